// Stores of the bar without its window: loads the position file, then
// stores the lens position for a button and saves, as a long press does.
// The kill rounds end it with SIGKILL at random moments.
//   store_round BUTTONS FILE LABEL
// With LABEL:LENS arguments the lens is not asked: each stores LENS for
// LABEL in turn and saves, then prints "saved LABEL:LENS" (the power cuts
// of the card's own kernel).
//   store_round BUTTONS FILE LABEL:LENS...
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "positions.h"
#include "press.h"
#include "settings.h"

int main(int argc, char **argv)
{
  if (argc < 4) {
    fprintf(stderr, "usage: store_round BUTTONS FILE LABEL | LABEL:LENS...\n");
    return 2;
  }
  char *args[] = {argv[0], argv[1], (char *)"45", (char *)"1000", (char *)"255", argv[2], NULL};
  if (!read_settings(6, args))
    return 2;
  reset_af_positions();
  load_af_positions();
  if (!strchr(argv[3], ':')) {
    button_longclick(argv[3]);
    return 0;
  }
  for (int i = 3; i < argc; i++) {
    int slot = atoi(argv[i]) - 1;
    if (slot < 0 || slot >= (int)button_number)
      return 2;
    af_positions[slot] = atoi(strchr(argv[i], ':') + 1);
    save_af_positions();
    printf("saved %s\n", argv[i]);
    fflush(stdout);
  }
  return 0;
}
