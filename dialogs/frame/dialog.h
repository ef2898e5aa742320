#pragma once
// The dialog frame without display: message markup, the answer and the
// choice a key makes. The unit tests call these directly.
#include <stddef.h>
#include <stdio.h>

#include "rows.h"
#include "text_field.h"

extern const char *message;
extern text_field message_out;

// Standard output as the calling script gave it, for the answer and the
// diagnostic lines; standard input, for what a dialog reads.
extern FILE *script_output;
extern int script_input;

// Keeps standard output and input from the programs that the toolkit
// starts: its desktop cache daemon would otherwise hold the script's pipes
// open for many seconds after the dialog has ended (a script writing to a
// dialog that has ended would wait instead of getting EPIPE). Call before
// elm_init, after the standard descriptors are open.
void keep_streams_for_script();

// Writes text to out and flushes it; false, with errno telling why, when
// it did not get there whole.
bool write_answer(FILE *out, const char *text);

// Points message at the 1st argument, or at the default message.
void read_message(int argc, char **argv);

// Builds the centred label text of message in message_out. The message
// goes in as it is, so markup tags in it take effect.
void build_markup();

// "KP_Enter" accepts, "Menu" does what the dialog gives it; nothing else
// ends a dialog.
key_choice choose_key(const char *key);
