// lensrail's command line: NUL bytes split the input into arguments.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "check.h"
#include "settings.h"

// Runs read_settings on arguments cut from the input, then checks the globals it sets against
// values worked out separately from the same arguments, defaults included.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  command_line line;
  split_arguments(line, "lensrail", data, size, 7);
  int argc = line.argc;
  std::vector<std::string> &args = line.args;
  std::vector<char *> &argv = line.argv;

  // Globals outlive one input, so a width that read_settings left unset would show as -1, not as
  // an earlier run's result.
  button_number = 99, button_width = -1;
  bool shown = read_settings(argc, argv.data());

  // A negative count wraps: "-1" becomes 4294967295 and is capped to max_buttons below, so only 0
  // shows no bar.
  uint32_t wanted = argc > 1 ? (uint32_t)(int32_t)clamped_int(argv[1]) : 6;
  CHECK(shown == (wanted != 0));
  if (!shown)
    return 0;
  CHECK(button_number >= 1 && button_number <= max_buttons);
  CHECK(button_number == (wanted > max_buttons ? max_buttons : wanted));
  // One more cell than the numbered buttons, for the "X" that quits.
  CHECK(button_width == (int32_t)(bar_width / (button_number + 1)));
  CHECK(button_height == (argc > 2 ? clamped_int(argv[2]) : 45));
  CHECK(button_longpress == (argc > 3 ? (uint32_t)(int32_t)clamped_int(argv[3]) : 1000u));
  CHECK(af_speed == (argc > 4 ? clamped_int(argv[4]) : 255));
  // The file name whole, or, when it does not fit, none at all: never cut.
  size_t length = strnlen(af_positions_file, sizeof(text_field));
  CHECK(length <= sizeof(text_field) - 1);
  std::string file = argc > 5 ? args[5] : "/mnt/mmc/scripts/af_positions.txt";
  CHECK(af_positions_file_too_long == (file.size() > 254));
  CHECK(std::string(af_positions_file) == (af_positions_file_too_long ? "" : file));
  return 0;
}
