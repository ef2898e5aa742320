// The texts of OK and CANCEL, apart from their buttons: no display needed.
#include "ok_cancel.h"

text_field label_ok;
text_field label_cancel;

void read_ok_cancel(int argc, char **argv)
{
  copy_text(label_ok, argc > 2 ? argv[2] : "OK");
  copy_text(label_cancel, argc > 3 ? argv[3] : "CANCEL");
}
