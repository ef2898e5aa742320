// lensrail: a bar of numbered buttons that store (long press) and recall
// (short press) focus lens positions through the camera's device tool.
#include <Elementary.h>
#include <stdio.h>
#include <stdlib.h>

#include "cell.h"
#include "device.h"
#include "positions.h"
#include "press.h"
#include "settings.h"
#include "theme.h"
#include "toolkit_start.h"
#include "window_end.h"

static const char program_name[] = "lensrail";
static const rgb cell_colour = {20, 40, 60};

static Evas_Object *win;
static Evas_Object *box;
static Evas_Object *button[max_buttons + 1];
static text_field label;

static void quit_app(void *, Evas_Object *, void *)
{
  elm_exit();
  exit(0);
}

// The pointer's own times, taken as its events reach the button: the
// signals below may come much later, once the bar is free again.
static void button_mouse_down(void *, Evas *, Evas_Object *obj, void *info)
{
  const Evas_Event_Mouse_Down *ev = (const Evas_Event_Mouse_Down *)info;
  if (ev->button == 1)
    pointer_down(elm_object_part_text_get(obj, NULL), ev->timestamp);
}

static void button_mouse_up(void *, Evas *, Evas_Object *obj, void *info)
{
  const Evas_Event_Mouse_Up *ev = (const Evas_Event_Mouse_Up *)info;
  if (ev->button == 1)
    pointer_up(elm_object_part_text_get(obj, NULL), ev->timestamp);
}

static void button_pressed(void *, Evas_Object *obj, void *)
{
  press_started(elm_object_part_text_get(obj, NULL));
}

static void button_unpressed(void *, Evas_Object *obj, void *)
{
  const char *text = elm_object_part_text_get(obj, NULL);
  if (release_stores(text))
    button_longclick(text);
}

static void button_clicked(void *, Evas_Object *obj, void *)
{
  const char *text = elm_object_part_text_get(obj, NULL);
  if (click_recalls(text))
    button_shortclick(text);
}

// A transparent button over a coloured rectangle, in column `column`.
static Evas_Object *add_cell(Evas_Object *table, int column, const char *text)
{
  Evas_Object *b = elm_button_add(win);
  elm_object_style_set(b, "transparent");
  elm_object_part_text_set(b, NULL, text);
  evas_object_show(b);
  evas_object_size_hint_min_set(b, button_width, button_height);
  Evas_Object *rect = pack_cell(table, column, 1, b, cell_colour);
  evas_object_size_hint_min_set(rect, button_width, button_height);
  return b;
}

int elm_main(int argc, char **argv)
{
  if (!read_settings(argc, argv)) {
    printf("%s\n", usage_text);
    exit(0);
  }

  load_theme(program_name);
  win = elm_win_add(NULL, "Focus puller", ELM_WIN_BASIC);
  if (!win) {
    fprintf(stderr, "%s: cannot open a window (no display?)\n", program_name);
    exit(1);
  }
  watch_window(win, program_name);
  // Cells are as large as the bar's settings make them (13 pixels wide for
  // 40 buttons); the toolkit would widen a button to its finger size.
  elm_config_finger_size_set(1);
  evas_object_move(win, 60, 0);
  evas_object_smart_callback_add(win, "delete,request", quit_app, NULL);

  box = elm_box_add(win);
  elm_box_horizontal_set(box, EINA_TRUE);
  elm_win_resize_object_add(win, box);
  evas_object_show(box);

  Evas_Object *table = elm_table_add(win);
  elm_box_pack_end(box, table);
  evas_object_size_hint_min_set(box, bar_width, button_height);

  reset_af_positions();
  for (unsigned i = 0; i < button_number; i++) {
    snprintf(label, sizeof(label), "%d", i + 1);
    button[i] = add_cell(table, (int)i + 1, label);
    evas_object_smart_callback_add(button[i], "clicked", button_clicked, NULL);
    evas_object_smart_callback_add(button[i], "pressed", button_pressed, NULL);
    evas_object_smart_callback_add(button[i], "unpressed", button_unpressed, NULL);
    evas_object_event_callback_add(button[i], EVAS_CALLBACK_MOUSE_DOWN, button_mouse_down, NULL);
    evas_object_event_callback_add(button[i], EVAS_CALLBACK_MOUSE_UP, button_mouse_up, NULL);
  }
  button[button_number] = add_cell(table, (int)button_number + 1, "X");
  evas_object_show(table);
  evas_object_smart_callback_add(button[button_number], "clicked", quit_app, NULL);

  evas_object_show(win);
  load_af_positions();
  restore_touch();
  evas_object_event_callback_add(win, EVAS_CALLBACK_FOCUS_IN, restore_touch, NULL);

  elm_run();
  return 0;
}

int main(int argc, char **argv)
{
  open_standard_descriptors();
  start_toolkit(argc, argv, program_name);
  return elm_main(argc, argv);
}
