#pragma once
// Argument text as every program keeps it.
#include <stddef.h>

// A copy of argument text: at most 254 bytes and the terminating zero.
typedef char text_field[255];

// How much of text a text field keeps: at most 254 bytes, cut after the
// last whole UTF-8 character that fits.
size_t field_length(const char *text);

// Copies text into a text field, cut to fit (field_length).
void copy_text(text_field field, const char *text);
