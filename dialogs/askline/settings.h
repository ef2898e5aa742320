#pragma once
#include "dialog.h"

extern text_field label_ok;
extern text_field label_cancel;
extern text_field sample_text;
extern int entry_number_only;

// Reads the OK and CANCEL texts, the initial text and the keypad flag from
// the 2nd to 5th argument.
void read_arguments(int argc, char **argv);
