#include "toolkit_start.h"

#include <Elementary.h>
#include <stdlib.h>

int start_toolkit(int argc, char **argv)
{
  hold_ending_signals();
  // Ecore's system modules connect to the system bus to watch power, host
  // name, time zone and locale changes, which none of these programs uses;
  // without them each start runs about 4% fewer instructions, needs about
  // 0.7 MiB less memory and prints no bus errors where there is no system
  // bus. The back traces would bury a start's one line without a display
  // under some 200 lines; the log's error lines stay.
  static const char *const names[] = {"ECORE_NO_SYSTEM_MODULES", "EINA_LOG_BACKTRACE"};
  static const char *const values[] = {"1", "-1"};
  bool set_here[2];
  for (int i = 0; i < 2; i++) {
    set_here[i] = !getenv(names[i]);
    if (set_here[i])
      setenv(names[i], values[i], 1);
  }
  int result = elm_init(argc, argv);
  for (int i = 0; i < 2; i++)
    if (set_here[i])
      unsetenv(names[i]);
  take_ending_signals();
  return result;
}
