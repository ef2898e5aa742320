#pragma once
#include "dialog.h"
#include "ok_cancel.h"

// Reads the OK and CANCEL texts from the 2nd and 3rd argument.
void read_arguments(int argc, char **argv);
