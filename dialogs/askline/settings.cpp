/*
 * Sets every text field to a default first, then overwrites those that the command line supplies.
 */
#include "settings.h"

#include <string.h>

const char default_message[] = "No message given";
const size_t message_bytes = 210;
const key_choice menu_choice = key_reject;
const bool debug = false;

text_field label_ok;
text_field label_cancel;
text_field sample_text;
int entry_number_only = 0;

void read_arguments(int argc, char **argv)
{
  copy_text(label_ok, "OK");
  copy_text(label_cancel, "CANCEL");
  copy_text(sample_text, "");
  // Arguments are positional: a sample text can be given only after both labels.
  if (argc > 2)
    copy_text(label_ok, argv[2]);
  if (argc > 3)
    copy_text(label_cancel, argv[3]);
  if (argc > 4)
    copy_text(sample_text, argv[4]);
  if (argc > 5 && !strcmp(argv[5], "number"))
    entry_number_only = 1;
}
