// Shows the "transparent" button, label and single-line entry, each over a
// coloured rectangle in one table cell, for test_theme.py. Prints to stdout:
//   ready BX BY BW BH EX EY EW EH LX LY LW LH   (window coordinates of the
//                                               button, entry and label)
//   pressed / unpressed / clicked               (the button's smart signals)
//   text TEXT                                   (the entry, on clicked or Return)
#include <Elementary.h>
#include <stdio.h>

#include <initializer_list>

#include "cell.h"
#include "theme.h"
#include "toolkit_start.h"

static Evas_Object *table, *button, *entry, *label;
static const int win_width = 440, win_height = 320;

static void say(const char *line)
{
  printf("%s\n", line);
  fflush(stdout);
}

static void print_text()
{
  const char *text = elm_object_part_text_get(entry, NULL);
  printf("text %s\n", text ? text : "");
  fflush(stdout);
}

static void on_button(void *data, Evas_Object *, void *)
{
  say(static_cast<const char *>(data));
  if (static_cast<const char *>(data)[0] == 'c')
    print_text();
}

static void on_activated(void *, Evas_Object *, void *)
{
  print_text();
}

// The first frame with the cells laid out at the window's size: a toolkit
// may draw one before.
static void on_rendered(void *, Evas *evas, void *)
{
  int w, h;
  evas_object_geometry_get(table, NULL, NULL, &w, &h);
  if (w != win_width || h != win_height)
    return;
  evas_event_callback_del(evas, EVAS_CALLBACK_RENDER_POST, on_rendered);
  printf("ready");
  for (Evas_Object *o : {button, entry, label}) {
    int x, y, w, h;
    evas_object_geometry_get(o, &x, &y, &w, &h);
    printf(" %d %d %d %d", x, y, w, h);
  }
  printf("\n");
  fflush(stdout);
}

// A transparent widget over a coloured rectangle, both filling row `row`;
// boxed: the widget in a box of its own, as askline's message label is.
static void add_cell(Evas_Object *table, int row, const rgb &colour, Evas_Object *widget, int minw,
                     int minh, bool boxed = false)
{
  elm_object_style_set(widget, "transparent");
  evas_object_size_hint_min_set(widget, minw, minh);
  Evas_Object *cell = widget;
  if (boxed) {
    cell = elm_box_add(table);
    elm_box_pack_end(cell, widget);
  }
  for (Evas_Object *o : {widget, cell}) {
    evas_object_size_hint_weight_set(o, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
    evas_object_size_hint_align_set(o, EVAS_HINT_FILL, EVAS_HINT_FILL);
    evas_object_show(o);
  }
  Evas_Object *rect = pack_cell(table, 0, row, cell, colour);
  evas_object_size_hint_weight_set(rect, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
  evas_object_size_hint_align_set(rect, EVAS_HINT_FILL, EVAS_HINT_FILL);
}

static int show_styles()
{
  load_theme("style_probe");
  elm_policy_set(ELM_POLICY_QUIT, ELM_POLICY_QUIT_LAST_WINDOW_CLOSED);

  Evas_Object *win = elm_win_add(NULL, "style_probe", ELM_WIN_BASIC);
  elm_win_title_set(win, "style_probe");
  Evas_Object *bg = elm_bg_add(win);
  elm_bg_color_set(bg, 0, 0, 0);
  evas_object_size_hint_weight_set(bg, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
  elm_win_resize_object_add(win, bg);
  evas_object_show(bg);

  table = elm_table_add(win);
  elm_table_padding_set(table, 0, 8);
  evas_object_size_hint_weight_set(table, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
  elm_win_resize_object_add(win, table);
  evas_object_show(table);

  button = elm_button_add(win);
  elm_object_text_set(button, "Go");
  for (const char *name : {"pressed", "unpressed", "clicked"})
    evas_object_smart_callback_add(button, name, on_button, const_cast<char *>(name));
  add_cell(table, 0, {20, 40, 60}, button, 400, 120);

  label = elm_label_add(win);
  elm_label_line_wrap_set(label, ELM_WRAP_WORD);
  // As askline's: without a wrap width the label's height follows every
  // width it passes through while the table is laid out.
  elm_label_wrap_width_set(label, 400);
  elm_object_text_set(
      label, "<align=center>A label long enough to wrap onto a second line at this width</align>");
  add_cell(table, 1, {60, 60, 60}, label, 400, 80, true);

  entry = elm_entry_add(win);
  elm_entry_single_line_set(entry, EINA_TRUE);
  evas_object_smart_callback_add(entry, "activated", on_activated, NULL);
  add_cell(table, 2, {20, 30, 40}, entry, 400, 50);

  evas_event_callback_add(evas_object_evas_get(win), EVAS_CALLBACK_RENDER_POST, on_rendered, NULL);
  evas_object_resize(win, win_width, win_height);
  evas_object_show(win);
  elm_run();
  return 0;
}

// Started as the programs are: without the desktop cache daemon, which
// would leave its log file behind.
int main(int argc, char **argv)
{
  start_toolkit(argc, argv, "style_probe");
  return show_styles();
}
