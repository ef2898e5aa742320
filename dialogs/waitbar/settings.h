#pragma once
#include "dialog.h"
#include "input.h"

// The CANCEL button's text, and whether there is one: only when a 2nd
// argument is given.
extern text_field cancel_text;
extern bool cancel_given;

// Reads the CANCEL text from the 2nd argument.
void read_arguments(int argc, char **argv);
