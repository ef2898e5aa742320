#pragma once
#include "dialog.h"
#include "ok_cancel.h"

extern text_field sample_text;
extern int entry_number_only;

// Reads the OK and CANCEL texts, the initial text and the keypad flag from
// the 2nd to 5th argument.
void read_arguments(int argc, char **argv);
