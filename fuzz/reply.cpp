// The device tool's reply: the first line as fgets gives it to the parser.
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "check.h"
#include "device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  // As get_af_position reads it: up to the first line end, at most 253
  // bytes, NUL bytes included.
  const size_t most = sizeof(message_out) - 2;
  size_t n = 0;
  while (n < size && n < most && data[n] != '\n')
    n++;
  if (n < size && n < most && data[n] == '\n')
    n++;
  // A buffer of exactly the line's size, so ASan sees any read beyond it.
  char *line = (char *)malloc(n + 1);
  memcpy(line, data, n);
  line[n] = '\0';
  std::string text(line);  // up to the first NUL, as the parser sees it

  const char *third = (const char *)1;
  int position = 12345;
  bool found = parse_position_reply(line, &third, &position);

  // The expected words: the first byte counts as a letter, " " alone splits.
  std::string s = text;
  if (!s.empty())
    s[0] = '_';
  size_t at = 0, word = 0, start = std::string::npos;
  while (word < 3) {
    while (at < s.size() && s[at] == ' ')
      at++;
    if (at == s.size())
      break;
    start = at;
    while (at < s.size() && s[at] != ' ')
      at++;
    word++;
  }
  if (word < 3) {
    CHECK(!found);
    CHECK(third == NULL);
    CHECK(position == 12345);
  } else {
    std::string expected = s.substr(start, at - start);
    CHECK(third != NULL);
    CHECK(third >= line && third + strlen(third) <= line + n);
    CHECK(expected == third);
    const char *p = expected.c_str();
    while (isspace((unsigned char)*p))
      p++;
    if (*p == '+' || *p == '-')
      p++;
    // A position only when the number fits in an int: beyond it, none.
    errno = 0;
    long long value = strtoll(expected.c_str(), NULL, 10);
    bool fits = errno != ERANGE && value >= INT_MIN && value <= INT_MAX;
    CHECK(found == (isdigit((unsigned char)*p) && fits));
    if (found)
      CHECK(position == value);
    else
      CHECK(position == 12345);
  }
  if (n > 0)
    CHECK(line[0] == '_' || text.empty());
  free(line);
  return 0;
}
