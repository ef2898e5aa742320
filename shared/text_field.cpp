#include "text_field.h"

#include <string.h>

static bool continuation(unsigned char byte)
{
  return (byte & 0xC0) == 0x80;
}

// Where a cut after n bytes of text keeps whole the UTF-8 character that
// it would split: before that character's lead byte. Text that is not
// UTF-8 there is cut at n.
static size_t whole_characters(const char *text, size_t n)
{
  size_t start = n;
  while (start > 0 && n - start < 3 && continuation(text[start]))
    start--;
  auto lead = (unsigned char)text[start];
  size_t length = lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (start == n || start + length <= n)
    return n;
  for (size_t i = start + 1; i < start + length; i++)
    if (!continuation(text[i]))
      return n;
  return start;
}

size_t field_length(const char *text)
{
  size_t n = strnlen(text, sizeof(text_field) - 1);
  return text[n] != '\0' ? whole_characters(text, n) : n;
}

void copy_text(text_field field, const char *text)
{
  size_t n = field_length(text);
  memcpy(field, text, n);
  field[n] = '\0';
}
