// askpick: a message, a large button for each of 2 to 8 choices, and
// CANCEL. A choice writes its argument to standard output as it was given
// (no line end) and ends with status 0; CANCEL ends with 255.
#include <Elementary.h>

#include "cell.h"
#include "frame.h"
#include "settings.h"

static const int screen_width = 720, row_height = 80;
static const rgb choice_colour = {20, 40, 60}, cancel_colour = {120, 0, 0};

static Evas_Object *lab;
static Evas_Object *grid;
static Evas_Object *choice_buttons[most_choices];
static Evas_Object *cancel_row;
static Evas_Object *button_cancel;

static void choice_clicked(void *, Evas_Object *obj, void *)
{
  for (int i = 0; i < choice_count; i++)
    if (choice_buttons[i] == obj)
      finish_with_answer(choices[i]);
}

void cancel_clicked(void *, Evas_Object *, void *)
{
  finish(255);
}

void pick_key(const char *key)
{
  int choice = choice_of_key(key);
  if (choice >= 0)
    finish_with_answer(choices[choice]);
}

// A button in its coloured cell, a little smaller than the cell so that
// the background shows between cells.
static Evas_Object *cell_button(Evas_Object *table, int column, int row, const char *text,
                                Evas_Smart_Cb clicked, int width, const rgb &colour)
{
  Evas_Object *button = make_button("choice", text, clicked, width, row_height);
  Evas_Object *rect = pack_cell(table, column, row, button, colour);
  evas_object_size_hint_min_set(rect, width - 2, row_height - 4);
  return button;
}

void build_content()
{
  lab = make_message_label("transparent", screen_width, row_height);

  grid = elm_table_add(win);
  elm_box_pack_end(box, grid);
  int columns = grid_columns(choice_count), width = screen_width / columns;
  for (int i = 0; i < choice_count; i++) {
    label_text label;
    plain_label(label, choices[i]);
    choice_buttons[i] =
        cell_button(grid, i % columns, i / columns, label, choice_clicked, width, choice_colour);
  }
  evas_object_show(grid);

  cancel_row = elm_table_add(win);
  elm_box_pack_end(box, cancel_row);
  button_cancel =
      cell_button(cancel_row, 0, 0, "CANCEL", cancel_clicked, screen_width, cancel_colour);
  evas_object_show(cancel_row);

  elm_object_focus_set(choice_buttons[0], EINA_TRUE);
}

void window_shown() {}
