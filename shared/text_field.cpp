#include "text_field.h"

#include <string.h>

void copy_text(text_field field, const char *text)
{
  size_t n = strnlen(text, sizeof(text_field) - 1);
  memcpy(field, text, n);
  field[n] = '\0';
}
