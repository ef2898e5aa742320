#pragma once
// The toolkit's start, the same in every program.
#include "process_start.h"

// elm_init without Ecore's system modules, the back traces of its log and
// the window frame group, unless the environment asks for them, and without
// starting the desktop cache daemon. The toolkit would make a quit of its
// main loop of the ending signals; they end the program at every moment
// instead. It gets a runtime folder of its own where the environment gives
// none, and a UTF-8 character type where the locale has none
// (start_environment.h). The device tool that the bar runs gets the
// environment as it was. A start that the toolkit refuses, or one with too
// few descriptors, too small an address space or no runtime folder, ends the
// program with status 1 and one line that names it, as a start without a
// display does.
void start_toolkit(int argc, char **argv, const char *name);
