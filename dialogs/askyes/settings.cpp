#include "settings.h"

const char default_message[] = "No message given";
const size_t message_bytes = 210;
const key_choice menu_choice = key_reject;
const bool debug = false;

text_field label_ok;
text_field label_cancel;

void read_arguments(int argc, char **argv)
{
  copy_text(label_ok, "OK");
  copy_text(label_cancel, "CANCEL");
  if (argc > 2)
    copy_text(label_ok, argv[2]);
  if (argc > 3)
    copy_text(label_cancel, argv[3]);
}
