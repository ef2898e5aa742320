// The start of each dialog; apart from the frame, so that the unit tests
// link a whole dialog with a main of their own.
#include "frame.h"
#include "toolkit_start.h"

int main(int argc, char **argv)
{
  open_standard_descriptors();
  keep_streams_for_script();
  start_toolkit(argc, argv, program_name);
  return elm_main(argc, argv);
}
