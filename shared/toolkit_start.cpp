#include "toolkit_start.h"

#include <Elementary.h>
#include <stdlib.h>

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

int start_toolkit(int argc, char **argv)
{
  note_start_signals();
  // Ecore's system modules connect to the system bus to watch power, host
  // name, time zone and locale changes, which none of these programs uses;
  // without them a start is shorter and smaller (docs/bench/analysis.md)
  // and prints no bus errors where there is no system bus. The back traces
  // would bury a start's one line without a display under some 200 lines;
  // the log's error lines stay.
  static const char *const names[] = {"ECORE_NO_SYSTEM_MODULES", "EINA_LOG_BACKTRACE"};
  static const char *const values[] = {"1", "-1"};
  bool set_here[2];
  for (int i = 0; i < 2; i++) {
    set_here[i] = !getenv(names[i]);
    if (set_here[i])
      setenv(names[i], values[i], 1);
  }
  // Ecore's start catches the ending signals and unblocks them; ours take
  // their place at once, before the long rest of the toolkit's start.
  // Until then the default action ends the program.
  ecore_init();
  take_ending_signals();
  ecore_event_handler_add(ECORE_EVENT_SIGNAL_EXIT, caught_by_toolkit, NULL);
  ecore_event_handler_add(ECORE_EVENT_SIGNAL_HUP, caught_by_toolkit, NULL);
  ecore_event_handler_add(ECORE_EVENT_SIGNAL_USER, caught_by_toolkit, NULL);
  int result = elm_init(argc, argv);
  for (int i = 0; i < 2; i++)
    if (set_here[i])
      unsetenv(names[i]);
  return result;
}
