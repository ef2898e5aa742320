// askpick: a message, a large button for each of 2 to 8 choices, and
// CANCEL. A choice writes its argument to standard output as it was given
// (no line end) and ends with status 0; CANCEL ends with 255.
#include <Elementary.h>

#include "frame.h"
#include "settings.h"

static const int screen_width = 720, row_height = 80;
static const rgb choice_colour = {20, 40, 60};

static Evas_Object *lab;
static Evas_Object *grid;
static Evas_Object *choice_buttons[most_choices];
static Evas_Object *button_cancel;

static void choice_clicked(void *, Evas_Object *obj, void *)
{
  for (int i = 0; i < choice_count; i++)
    if (choice_buttons[i] == obj)
      finish_with_answer(choices[i]);
}

void pick_key(const char *key)
{
  int choice = choice_of_key(key);
  if (choice >= 0)
    finish_with_answer(choices[choice]);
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
    choice_buttons[i] = make_cell_button(grid, i % columns, i / columns, "choice", label,
                                         choice_clicked, width, row_height, choice_colour);
  }
  evas_object_show(grid);

  button_cancel = make_cancel_row("choice", "CANCEL");

  elm_object_focus_set(choice_buttons[0], EINA_TRUE);
}

void window_shown() {}
