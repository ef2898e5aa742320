// The message label of askyes, askpick and waitbar; apart from the frame, so that the
// dialogs without it do not import its toolkit functions.
#include "frame.h"

// The height the label is given: a dialog has one message label.
static int label_height;

// The label sets its own minimum size from its text whenever it lays the
// text out again; this keeps the height it is given at least.
static void lab_changed_size_hints(void *, Evas *, Evas_Object *obj, void *)
{
  int w, h;
  evas_object_size_hint_min_get(obj, &w, &h);
  if (h < label_height)
    evas_object_size_hint_min_set(obj, w, label_height);
}

Evas_Object *make_message_label(const char *style, int width, int height)
{
  Evas_Object *lab = elm_label_add(win);
  elm_label_line_wrap_set(lab, ELM_WRAP_WORD);
  // A wrapping label takes its width from here, not from its size hint.
  elm_label_wrap_width_set(lab, width);
  if (style)
    elm_object_style_set(lab, style);
  elm_object_part_text_set(lab, NULL, message_out);
  evas_object_size_hint_min_set(lab, width, height);
  label_height = height;
  evas_object_event_callback_add(lab, EVAS_CALLBACK_CHANGED_SIZE_HINTS, lab_changed_size_hints,
                                 NULL);
  elm_box_pack_end(box, lab);
  evas_object_show(lab);
  return lab;
}
