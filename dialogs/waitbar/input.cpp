#include "input.h"

#include <string.h>

int input_percent;
text_field input_message;
bool input_message_set;

// Where in its line the reader is: at its start, in leading blanks, after
// the sign, in the digits, in trailing blanks; in a "#" line; or in a line
// that sets nothing.
enum line_part {
  line_start,
  line_blanks,
  line_sign,
  line_digits,
  line_trailing,
  line_message,
  line_ignored
};

static line_part part = line_start;
static bool negative;
// The digits' value, held at most_value: any more is clamped to 100 all
// the same.
static const int most_value = 1000;
static int value;
static text_field message_line;
static size_t message_length;

static bool blank(char c)
{
  return c == ' ' || c == '\t' || c == '\r';
}

static bool digit(char c)
{
  return c >= '0' && c <= '9';
}

// The line is over: what it sets takes effect.
static bool end_line()
{
  bool changed = false;
  if (part == line_digits || part == line_trailing) {
    int percent = negative ? 0 : value > 100 ? 100 : value;
    changed = percent != input_percent;
    input_percent = percent;
  } else if (part == line_message) {
    if (message_length > 0 && message_line[message_length - 1] == '\r')
      message_length--;
    message_line[message_length] = '\0';
    changed = !input_message_set || memcmp(input_message, message_line, message_length + 1) != 0;
    memcpy(input_message, message_line, message_length + 1);
    input_message_set = true;
  }
  part = line_start;
  negative = false;
  value = 0;
  message_length = 0;
  return changed;
}

static void read_byte(char c)
{
  switch (part) {
  case line_start:
    if (c == '#') {
      part = line_message;
      break;
    }
    [[fallthrough]];
  case line_blanks:
    if (c == '+' || c == '-')
      part = line_sign, negative = c == '-';
    else if (digit(c))
      part = line_digits, value = c - '0';
    else
      part = blank(c) ? line_blanks : line_ignored;
    break;
  case line_sign:
    if (digit(c))
      part = line_digits, value = c - '0';
    else
      part = line_ignored;
    break;
  case line_digits:
    if (digit(c))
      value = value >= most_value ? most_value : value * 10 + (c - '0');
    else if (blank(c))
      part = line_trailing;
    else
      part = line_ignored;
    break;
  case line_trailing:
    if (!blank(c))
      part = line_ignored;
    break;
  case line_message:
    if (message_length == 0 && (c == ' ' || c == '\t'))
      break;
    if (message_length < sizeof(message_line) - 1)
      message_line[message_length++] = c;
    break;
  case line_ignored:
    break;
  }
}

bool read_input(const char *bytes, size_t size)
{
  bool changed = false;
  const char *end = bytes + size;
  while (bytes < end) {
    // The rest of a line that sets nothing more goes by unread.
    if (part == line_ignored ||
        (part == line_message && message_length == sizeof(message_line) - 1)) {
      const char *line_end = (const char *)memchr(bytes, '\n', end - bytes);
      if (!line_end)
        break;
      bytes = line_end;
    }
    char c = *bytes++;
    if (c == '\n')
      changed |= end_line();
    else
      read_byte(c);
  }
  return changed;
}

bool end_input()
{
  return end_line();
}

void reset_input()
{
  input_percent = 0;
  input_message[0] = '\0';
  input_message_set = false;
  part = line_start;
  negative = false;
  value = 0;
  message_length = 0;
}
