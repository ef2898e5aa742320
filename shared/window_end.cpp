#include "window_end.h"

#include <stdio.h>
#include <stdlib.h>

static void end_without_window(void *name, const char *what)
{
  fprintf(stderr, "%s: %s\n", (const char *)name, what);
  exit(1);
}

// Nothing of ours deletes the window: it is gone from the display.
static void window_deleted(void *name, Evas *, Evas_Object *, void *)
{
  end_without_window(name, "the window was closed by another program");
}

// Called before the toolkit would end the program itself.
static void display_lost(void *name, Evas_Object *, void *)
{
  end_without_window(name, "the display was lost");
}

void watch_window(Evas_Object *win, const char *name)
{
  evas_object_event_callback_add(win, EVAS_CALLBACK_DEL, window_deleted, (void *)name);
  evas_object_smart_callback_add(win, "ioerr", display_lost, (void *)name);
}
