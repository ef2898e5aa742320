// waitbar's input in pieces of any size: what it sets must be what its
// lines say, read whole by another road. The first byte picks the sizes of
// the pieces; the rest is the input.
#include <stdint.h>
#include <string.h>

#include <string>

#include "check.h"
#include "input.h"

static bool blank(char c)
{
  return c == ' ' || c == '\t' || c == '\r';
}

// The percentage that line sets, or -1.
static int percent_of(const std::string &line)
{
  size_t first = 0, last = line.size();
  while (first < last && blank(line[first]))
    first++;
  while (last > first && blank(line[last - 1]))
    last--;
  std::string text = line.substr(first, last - first);
  bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+'))
    text.erase(0, 1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  text.erase(0, text.find_first_not_of('0'));
  if (negative)
    return 0;
  return text.size() > 3 ? 100 : text.empty() ? 0 : std::min(std::stoi(text), 100);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size == 0)
    return 0;
  uint32_t seed = data[0];
  const char *input = (const char *)data + 1;
  size_t length = size - 1;

  int percent = 0;
  bool message_set = false;
  std::string message;
  size_t start = 0;
  while (start <= length) {
    const char *end = (const char *)memchr(input + start, '\n', length - start);
    size_t stop = end ? (size_t)(end - input) : length;
    std::string line(input + start, stop - start);
    if (!line.empty() && line[0] == '#') {
      std::string rest = line.substr(1);
      rest.erase(0, rest.find_first_not_of(" \t"));
      rest = rest.substr(0, 254);
      if (!rest.empty() && rest.back() == '\r')
        rest.pop_back();
      message = rest.c_str();  // up to a NUL, as the label shows it
      message_set = true;
    } else if (percent_of(line) >= 0) {
      percent = percent_of(line);
    }
    start = stop + 1;
  }

  reset_input();
  for (size_t at = 0; at < length;) {
    seed = seed * 1103515245 + 12345;
    size_t piece = std::min<size_t>((seed >> 16) % 64, length - at);
    read_input(input + at, piece);
    at += piece;
  }
  end_input();
  CHECK(input_percent >= 0 && input_percent <= 100);
  CHECK(strnlen(input_message, sizeof(input_message)) < sizeof(input_message));
  CHECK(input_percent == percent);
  CHECK(input_message_set == message_set);
  CHECK(message == input_message);
  return 0;
}
