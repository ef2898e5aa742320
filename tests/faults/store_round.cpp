// One store of the bar without its window: loads the position file, stores
// the lens position for one button and saves, as a long press does. The
// kill rounds end it with SIGKILL at random moments.
//   store_round BUTTONS FILE LABEL
#include <stdio.h>

#include "positions.h"
#include "press.h"
#include "settings.h"

int main(int argc, char **argv)
{
  if (argc != 4) {
    fprintf(stderr, "usage: store_round BUTTONS FILE LABEL\n");
    return 2;
  }
  char *args[] = {argv[0], argv[1], (char *)"45", (char *)"1000", (char *)"255", argv[2], NULL};
  if (!read_settings(6, args))
    return 2;
  reset_af_positions();
  load_af_positions();
  button_longclick(argv[3]);
  return 0;
}
