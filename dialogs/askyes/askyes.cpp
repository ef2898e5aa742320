// askyes: a question with OK and CANCEL; the exit status is the answer.
#include <Elementary.h>

#include "frame.h"
#include "settings.h"

static const int label_width = 720, label_height = 80;
static const int button_width = 360, button_height = 80;

static Evas_Object *lab;
static Evas_Object *box2;
static Evas_Object *button_ok;
static Evas_Object *button_cancel;

// The label sets its own minimum size from its text whenever it lays the
// text out again; this keeps the height it is given at least.
static void lab_changed_size_hints(void *, Evas *, Evas_Object *obj, void *)
{
  int w, h;
  evas_object_size_hint_min_get(obj, &w, &h);
  if (h < label_height)
    evas_object_size_hint_min_set(obj, w, label_height);
}

void build_content()
{
  lab = elm_label_add(win);
  elm_label_line_wrap_set(lab, ELM_WRAP_WORD);
  // A wrapping label takes its width from here, not from its size hint.
  elm_label_wrap_width_set(lab, label_width);
  elm_object_part_text_set(lab, NULL, message_out);
  evas_object_size_hint_min_set(lab, label_width, label_height);
  evas_object_event_callback_add(lab, EVAS_CALLBACK_CHANGED_SIZE_HINTS, lab_changed_size_hints,
                                 NULL);
  elm_box_pack_end(box, lab);
  evas_object_show(lab);

  box2 = elm_box_add(win);
  elm_box_horizontal_set(box2, EINA_TRUE);
  elm_box_pack_end(box, box2);
  evas_object_show(box2);

  button_ok = make_button(NULL, label_ok, ok_button_1_clicked, button_width, button_height);
  elm_box_pack_end(box2, button_ok);
  button_cancel = make_button(NULL, label_cancel, ok_button_2_clicked, button_width, button_height);
  elm_box_pack_end(box2, button_cancel);

  elm_object_focus_set(button_cancel, EINA_TRUE);
}

void window_shown() {}
