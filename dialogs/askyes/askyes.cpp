// askyes: a question with OK and CANCEL; the exit status is the answer.
#include <Elementary.h>

#include "frame.h"
#include "settings.h"
#include "theme.h"
#include "toolkit_start.h"

static void ok_button_1_clicked(void *, Evas_Object *, void *);
static void ok_button_2_clicked(void *, Evas_Object *, void *);

const Elm_Win_Type window_type = ELM_WIN_BASIC;
const bool window_at_origin = true;
const bool background_coloured = true;
const int box_padding = 5;
const Evas_Smart_Cb accept_action = ok_button_1_clicked;
const Evas_Smart_Cb reject_action = ok_button_2_clicked;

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

static void ok_button_1_clicked(void *, Evas_Object *, void *)
{
  finish(0);
}

static void ok_button_2_clicked(void *, Evas_Object *, void *)
{
  finish(255);
}

int elm_main(int argc, char **argv)
{
  load_theme();
  read_message(argc, argv);
  read_arguments(argc, argv);
  build_markup();
  open_window("askyes");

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

  button_ok = elm_button_add(win);
  elm_object_part_text_set(button_ok, NULL, label_ok);
  evas_object_size_hint_min_set(button_ok, button_width, button_height);
  elm_box_pack_end(box2, button_ok);
  evas_object_show(button_ok);
  evas_object_smart_callback_add(button_ok, "clicked", ok_button_1_clicked, NULL);

  button_cancel = elm_button_add(win);
  elm_object_part_text_set(button_cancel, NULL, label_cancel);
  evas_object_size_hint_min_set(button_cancel, button_width, button_height);
  elm_box_pack_end(box2, button_cancel);
  evas_object_show(button_cancel);
  evas_object_smart_callback_add(button_cancel, "clicked", ok_button_2_clicked, NULL);

  elm_object_focus_set(button_cancel, EINA_TRUE);

  evas_object_show(win);
  return run_dialog();
}

int main(int argc, char **argv)
{
  open_standard_descriptors();
  keep_output_for_script();
  start_toolkit(argc, argv);
  return elm_main(argc, argv);
}
