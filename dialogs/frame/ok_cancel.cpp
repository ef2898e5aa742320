/*
 * Turns the two buttons into exit statuses.
 */
#include "ok_cancel.h"

#include "frame.h"

Evas_Object *entry_field;

void ok_button_1_clicked(void *, Evas_Object *, void *)
{
  if (entry_field) {
    const char *text = elm_object_part_text_get(entry_field, NULL);
    // Ends the process, so finish(0) below serves dialogs without a field.
    finish_with_answer(text ? text : "");
  }
  finish(0);
}

void ok_button_2_clicked(void *, Evas_Object *, void *)
{
  finish(255);
}
