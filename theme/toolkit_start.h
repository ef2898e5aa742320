#pragma once
// elm_init without Ecore's system modules. They connect to the system bus to
// watch power, host name, time zone and locale changes, which none of these
// programs uses; without them each start runs about 4% fewer instructions,
// needs about 0.7 MiB less memory and prints no bus errors where there is no
// system bus. The device tool that the bar runs gets the environment as it
// was.
#include <Elementary.h>
#include <stdlib.h>

inline int start_toolkit(int argc, char **argv)
{
  static const char skip[] = "ECORE_NO_SYSTEM_MODULES";
  bool set_here = !getenv(skip);
  if (set_here)
    setenv(skip, "1", 1);
  int result = elm_init(argc, argv);
  if (set_here)
    unsetenv(skip);
  return result;
}
