#pragma once
// Argument text as every program keeps it.
#include <stddef.h>

// A copy of argument text: at most 254 bytes and the terminating zero.
typedef char text_field[255];

// Copies text into a text field, cut to fit: at a whole UTF-8 character.
void copy_text(text_field field, const char *text);
