// askyes: a question with OK and CANCEL; the exit status is the answer.
#include <Elementary.h>

#include "frame.h"
#include "settings.h"

static const int label_width = 720, label_height = 80;
// Two buttons of 360 side by side span the label's 720.
static const int button_width = 360, button_height = 80;

static Evas_Object *lab;
static Evas_Object *box2;
static Evas_Object *button_ok;
static Evas_Object *button_cancel;

void build_content()
{
  lab = make_message_label(NULL, label_width, label_height);

  box2 = elm_box_add(win);
  // Without this the two buttons would be stacked one above the other.
  elm_box_horizontal_set(box2, EINA_TRUE);
  elm_box_pack_end(box, box2);
  evas_object_show(box2);

  button_ok = make_button(NULL, label_ok, ok_button_1_clicked, button_width, button_height);
  elm_box_pack_end(box2, button_ok);
  button_cancel = make_button(NULL, label_cancel, ok_button_2_clicked, button_width, button_height);
  elm_box_pack_end(box2, button_cancel);

  // Needs the finished button; the focus starts on CANCEL rather than OK.
  elm_object_focus_set(button_cancel, EINA_TRUE);
}

// elm_main calls this in every dialog, so it must exist; here nothing runs after showing.
void window_shown() {}
