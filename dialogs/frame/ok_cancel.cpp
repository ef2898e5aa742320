#include "ok_cancel.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "frame.h"
#include "process_start.h"

Evas_Object *entry_field;

void ok_button_1_clicked(void *, Evas_Object *, void *)
{
  if (entry_field) {
    const char *text = elm_object_part_text_get(entry_field, NULL);
    // Status 0 tells the script that the answer is on its standard output.
    if (standard_closed[STDOUT_FILENO])
      errno = EBADF;
    else if (write_answer(script_output, text ? text : ""))
      finish(0);
    fprintf(stderr, "%s: cannot write the answer: %s\n", program_name, strerror(errno));
    finish(1);
  }
  finish(0);
}

void ok_button_2_clicked(void *, Evas_Object *, void *)
{
  finish(255);
}
