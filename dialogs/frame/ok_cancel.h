#pragma once
// The OK and CANCEL buttons of askline and askyes: their texts from the
// 2nd and 3rd argument, and their actions.
#include <Elementary.h>

#include "dialog.h"

extern text_field label_ok;
extern text_field label_cancel;

// askline's text field, whose text OK writes to standard output before it
// accepts; none (NULL) in askyes.
extern Evas_Object *entry_field;

// Reads label_ok and label_cancel, "OK" and "CANCEL" where not given.
void read_ok_cancel(int argc, char **argv);

// The accept action (status 0) and the reject action (status 255).
void ok_button_1_clicked(void *data, Evas_Object *obj, void *event_info);
void ok_button_2_clicked(void *data, Evas_Object *obj, void *event_info);
