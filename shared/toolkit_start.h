#pragma once
// The toolkit's start, the same in every program.
#include "process_start.h"

// elm_init without Ecore's system modules, the back traces of its log and
// the window frame group, unless the environment asks for them, and without
// starting the desktop cache daemon. The toolkit would make a quit of its
// main loop of the ending signals; they end the program at every moment
// instead. The device tool that the bar runs gets the environment as it
// was.
int start_toolkit(int argc, char **argv);
