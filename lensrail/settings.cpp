/*
 * Turns the command line into the global settings that press.cpp and positions.cpp read.
 * read_settings puts in the numbers' defaults first and then overwrites them argument by argument,
 * so arguments left out at the end keep theirs. Numbers go through parse_int to read_int, which
 * clamps instead of failing; only a button count of 0 is refused.
 */
#include "settings.h"

#include <ctype.h>
#include <limits.h>
#include <string.h>

uint32_t button_number;
int32_t button_width;
int32_t button_height;
uint32_t button_longpress;
int32_t af_speed;
text_field af_positions_file;
bool af_positions_file_too_long;

const char usage_text[] =
    "Usage:\nlensrail [number of buttons [button height in px [longpress in ms "
    "[focus speed 1-255 [filename for focus positions]]]]]\n";

static const char default_positions_file[] = "/mnt/mmc/scripts/af_positions.txt";

bool read_int(const char *text, int *value)
{
  while (isspace((unsigned char)*text))
    text++;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+')
    text++;
  bool digits = isdigit((unsigned char)*text);
  long long wide = 0;
  for (; isdigit((unsigned char)*text); text++) {
    wide = wide * 10 + (*text - '0');
    // The limit lies one past INT_MIN's magnitude, so -2147483648 still counts as in range while
    // -2147483649 stops here and returns false.
    if (wide > (long long)INT_MAX + 2)
      wide = (long long)INT_MAX + 2;  // saturate: beyond either end of the range
  }
  if (negative)
    wide = -wide;
  *value = wide > INT_MAX ? INT_MAX : wide < INT_MIN ? INT_MIN : (int)wide;
  return digits && wide >= INT_MIN && wide <= INT_MAX;
}

int parse_int(const char *text)
{
  int value;
  // The result can be dropped: read_int sets value even for text without digits.
  read_int(text, &value);
  return value;
}

static void set_button_number(uint32_t number)
{
  button_number = number;
  // One share more than there are buttons: 6 buttons get 540 / 7 = 77 px each.
  button_width = (int32_t)(bar_width / (button_number + 1));
}

bool read_settings(int argc, char **argv)
{
  set_button_number(6);
  button_height = 45;
  button_longpress = 1000;
  af_speed = 255;

  if (argc > 1) {
    // Negative numbers wrap to large unsigned values and so become 40.
    uint32_t number = (uint32_t)parse_int(argv[1]);
    if (number == 0)
      return false;
    set_button_number(number > max_buttons ? max_buttons : number);
  }
  if (argc > 2)
    button_height = parse_int(argv[2]);
  if (argc > 3)
    button_longpress = (uint32_t)parse_int(argv[3]);
  if (argc > 4)
    af_speed = parse_int(argv[4]);
  const char *file = argc > 5 ? argv[5] : default_positions_file;
  af_positions_file_too_long = strlen(file) >= sizeof(text_field);
  copy_text(af_positions_file, af_positions_file_too_long ? "" : file);
  return true;
}
