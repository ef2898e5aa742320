// askline: asks for one line of text. OK writes the text to standard output
// (as the entry's markup, with no line end); the exit status is the answer.
#include <Elementary.h>
#include <string.h>

#include "frame.h"
#include "settings.h"

static const int button_width = 360;
static const int button_height = 80;

static Evas_Object *lab;
static Evas_Object *button_ok;
static Evas_Object *button_cancel;
static Evas_Object *bg2;

// Packs a rectangle of the given colour and minimum size, then widget, into
// one cell of table, so that the rectangle is the cell's background.
static void pack_cell(Evas_Object *table, Evas_Object *widget, int column, int row, int red,
                      int green, int blue, int min_width, int min_height)
{
  bg2 = evas_object_rectangle_add(evas_object_evas_get(widget));
  evas_object_color_set(bg2, red, green, blue, 255);
  evas_object_size_hint_min_set(bg2, min_width, min_height);
  // One with no minimum size takes its cell's size.
  if (!min_width && !min_height)
    evas_object_size_hint_align_set(bg2, EVAS_HINT_FILL, EVAS_HINT_FILL);
  evas_object_show(bg2);
  elm_table_pack(table, bg2, column, row, 1, 1);
  elm_table_pack(table, widget, column, row, 1, 1);
}

void build_content()
{
  Evas_Object *table = elm_table_add(win);
  elm_box_pack_end(box, table);

  lab = elm_label_add(win);
  elm_label_line_wrap_set(lab, ELM_WRAP_WORD);
  // A wrapping label takes its width from here, not from its size hint.
  elm_label_wrap_width_set(lab, button_width);
  elm_object_style_set(lab, "transparent");
  elm_object_part_text_set(lab, NULL, message_out);
  evas_object_size_hint_min_set(lab, button_width, button_height);
  evas_object_size_hint_weight_set(lab, 1.0, 1.0);
  evas_object_show(lab);
  pack_cell(table, lab, 1, 1, 60, 60, 60, 0, 0);

  entry_field = elm_entry_add(win);
  elm_entry_single_line_set(entry_field, EINA_TRUE);
  // Before the text: a new style puts the cursor back at the start.
  elm_object_style_set(entry_field, "transparent");
  elm_object_part_text_set(entry_field, NULL, sample_text);
  elm_entry_cursor_pos_set(entry_field, (int)strlen(sample_text));
  if (entry_number_only)
    elm_entry_input_panel_layout_set(entry_field, ELM_INPUT_PANEL_LAYOUT_NUMBERONLY);
  evas_object_resize(entry_field, button_width, button_height);
  // The table sets the size of what it holds; without this the field would
  // shrink to its text.
  evas_object_size_hint_align_set(entry_field, EVAS_HINT_FILL, EVAS_HINT_FILL);
  evas_object_show(entry_field);
  pack_cell(table, entry_field, 2, 1, 20, 30, 40, button_width - 2, button_height);

  button_ok =
      make_button("transparent", label_ok, ok_button_1_clicked, button_width, button_height);
  pack_cell(table, button_ok, 2, 2, 60, 120, 60, button_width - 2, button_height - 4);

  button_cancel =
      make_button("transparent", label_cancel, ok_button_2_clicked, button_width, button_height);
  pack_cell(table, button_cancel, 1, 2, 120, 0, 0, button_width - 2, button_height - 4);

  elm_object_focus_set(entry_field, EINA_TRUE);
  evas_object_show(table);
}

void window_shown() {}
