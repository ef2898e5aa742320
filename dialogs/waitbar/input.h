#pragma once
// waitbar's standard input, line by line, in pieces of any size and in
// bounded memory: a line that is a whole number sets the percentage, one
// that starts with "#" the message; other lines are ignored.
#include <stddef.h>

#include "text_field.h"

// What the lines so far have set: the percentage, clamped to 0..100; the
// rest of the last "#" line, after its leading blanks, its first 254 bytes
// (and a line end's carriage return left out), and whether there was one.
extern int input_percent;
extern text_field input_message;
extern bool input_message_set;

// Reads the next size bytes of input; true when a line in them changed
// the percentage or the message.
bool read_input(const char *bytes, size_t size);

// The end of input: a last line without a line end counts as a line.
// True when it changed the percentage or the message.
bool end_input();

// Back to the start: 0 %, no message, at the start of a line.
void reset_input();
