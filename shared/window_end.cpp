#include "window_end.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "process_start.h"

static char lost_line[300];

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

// The toolkit ends a lost display with exit(101) on whichever of its
// threads finds it first; the window's callback runs only on the main
// thread. Every end of ours comes from the main thread, whose thread id
// is the process id (asked of the kernel, so that the programs without a
// thread of their own need no thread library).
static void ended_by_other_thread()
{
  if (syscall(SYS_gettid) == getpid())
    return;
  // The main thread is in the middle of a save: the end waits for it.
  while (ends_held)
    usleep(1000);
  ssize_t written = write(STDERR_FILENO, lost_line, strlen(lost_line));
  (void)written;
  _exit(1);
}

void watch_window(Evas_Object *win, const char *name)
{
  evas_object_event_callback_add(win, EVAS_CALLBACK_DEL, window_deleted, (void *)name);
  evas_object_smart_callback_add(win, "ioerr", display_lost, (void *)name);
  snprintf(lost_line, sizeof(lost_line), "%s: the display was lost\n", name);
  atexit(ended_by_other_thread);
}
