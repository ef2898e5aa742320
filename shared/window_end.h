#pragma once
// The ends of a window that the program does not choose.
#include <Elementary.h>

// When another program destroys win, or the display goes away, ends the
// program at once with status 1 and one line "name: what happened" on
// standard error. Without it the main loop would wait on with no window,
// and the toolkit would end a lost display with a status of its own (also
// from one of its own threads, where no callback of the window runs).
void watch_window(Evas_Object *win, const char *name);
