#pragma once
#include "dialog.h"

extern text_field label_ok;
extern text_field label_cancel;

// Reads the OK and CANCEL texts from the 2nd and 3rd argument.
void read_arguments(int argc, char **argv);
