#include "toolkit_start.h"

#include <Elementary.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include "start_environment.h"

// A start holds up to 37 descriptors at once, and the bar then opens its
// command's pipe, its position file and its lock. With a few less than 37
// elm_init fails; with fewer still it crashes inside, unchecked.
static const rlim_t toolkit_descriptors = 40;
// In a smaller address space the toolkit's start fails where it checks
// nothing and the program dies of a signal: here in some limits up to
// 89 MiB (inside elm_init, as it reads the theme), and from 90 MiB on
// every start tried came up.
static const rlim_t toolkit_address_space_kib = 131072;  // 128 MiB

// Efreet's switch for its cache daemon: weak, so that a toolkit that lacks
// it loads these programs all the same and leaves its address null.
extern "C" int efreet_cache_update __attribute__((weak));

// An ending signal that the toolkit caught before our handlers were in
// place comes as an event of its main loop: it ends the program there.
static Eina_Bool caught_by_toolkit(void *, int type, void *event)
{
  int number = SIGHUP;
  if (type == ECORE_EVENT_SIGNAL_EXIT) {
    auto *exit = (Ecore_Event_Signal_Exit *)event;
    number = exit->interrupt ? SIGINT : exit->quit ? SIGQUIT : SIGTERM;
  } else if (type == ECORE_EVENT_SIGNAL_USER) {
    number = ((Ecore_Event_Signal_User *)event)->number == 2 ? SIGUSR2 : SIGUSR1;
  }
  if (default_at_start(number))
    raise(number);
  return ECORE_CALLBACK_DONE;
}

void start_toolkit(int argc, char **argv, const char *name)
{
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < toolkit_descriptors) {
    fprintf(stderr, "%s: cannot start the toolkit: too few file descriptors (%lu, %lu needed)\n",
            name, (unsigned long)files.rlim_cur, (unsigned long)toolkit_descriptors);
    exit(1);
  }
  struct rlimit space;
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY &&
      space.rlim_cur / 1024 < toolkit_address_space_kib) {
    fprintf(stderr,
            "%s: cannot start the toolkit: too small an address space (%lu KiB, %lu needed)\n",
            name, (unsigned long)(space.rlim_cur / 1024), (unsigned long)toolkit_address_space_kib);
    exit(1);
  }
  note_start_signals();
  // Ecore's system modules connect to the system bus to watch power, host
  // name, time zone and locale changes, which none of these programs uses;
  // without them a start is shorter and smaller (docs/bench/analysis.md)
  // and prints no bus errors where there is no system bus. The back traces
  // would bury a start's one line without a display under some 200 lines;
  // the log's error lines stay. The window frame group is never shown
  // under an X window manager, and elm_init reads its switch once.
  static const char *const names[] = {"ECORE_NO_SYSTEM_MODULES", "EINA_LOG_BACKTRACE",
                                      "ELM_WIN_NO_BORDER"};
  static const char *const values[] = {"1", "-1", "1"};
  const int count = sizeof(names) / sizeof(names[0]);
  static_assert(sizeof(values) == sizeof(names), "a value for each name");
  bool set_here[count];
  for (int i = 0; i < count; i++) {
    set_here[i] = !getenv(names[i]);
    if (set_here[i])
      setenv(names[i], values[i], 1);
  }
  // The toolkit's start (from eina_init on) aborts the program when it finds
  // no runtime folder: where the environment gives none (as on a camera,
  // with HOME read-only and no XDG_RUNTIME_DIR), it gets a private one.
  bool own_runtime = !runtime_folder_found(getenv("XDG_RUNTIME_DIR"), getenv("HOME"));
  if (own_runtime) {
    const char *temporary = getenv("TMPDIR");
    if (!make_start_runtime_folder(temporary)) {
      fprintf(stderr,
              "%s: cannot start the toolkit: no runtime folder (none in XDG_RUNTIME_DIR or "
              "HOME, and %s: %s)\n",
              name, temporary && *temporary ? temporary : "/tmp", strerror(errno));
      exit(1);
    }
    setenv("XDG_RUNTIME_DIR", start_runtime_folder, 1);
  }
  // Ecore's start catches the ending signals and unblocks them; ours take
  // their place at once, before the long rest of the toolkit's start.
  // Until then the default action ends the program.
  ecore_init();
  take_ending_signals();
  // After ecore_init, which sets the character type of the environment's
  // locale: the display's key strings are read in it.
  use_utf8_character_type();
  ecore_event_handler_add(ECORE_EVENT_SIGNAL_EXIT, caught_by_toolkit, NULL);
  ecore_event_handler_add(ECORE_EVENT_SIGNAL_HUP, caught_by_toolkit, NULL);
  ecore_event_handler_add(ECORE_EVENT_SIGNAL_USER, caught_by_toolkit, NULL);
  // No desktop files or MIME types are read: elm_init need not start the
  // cache daemon and wait for its answer.
  if (&efreet_cache_update)
    efreet_cache_update = 0;
  bool started = elm_init(argc, argv);
  if (own_runtime) {
    unsetenv("XDG_RUNTIME_DIR");
    remove_start_runtime_folder();
  }
  if (!started) {
    fprintf(stderr, "%s: cannot start the toolkit (too little memory, or too many processes?)\n",
            name);
    exit(1);
  }
  for (int i = 0; i < count; i++)
    if (set_here[i])
      unsetenv(names[i]);
}
