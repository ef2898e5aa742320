// askline: asks for one line of text. OK writes the text to standard output
// (as the entry's markup, with no line end); the exit status is the answer.
#include <Elementary.h>
#include <string.h>

#include "cell.h"
#include "frame.h"
#include "settings.h"

static const int button_width = 360;
static const int button_height = 80;

static Evas_Object *lab;
static Evas_Object *button_ok;
static Evas_Object *button_cancel;
static Evas_Object *bg2;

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
  // In a box of its own: a wrapping label changes its size hints when it
  // is resized, and EFL 1.7's table frees its layout while it lays out the
  // cells if a cell's hints change then. The box passes them on later.
  Evas_Object *message_box = elm_box_add(win);
  evas_object_size_hint_weight_set(message_box, 1.0, 1.0);
  elm_box_pack_end(message_box, lab);
  evas_object_show(message_box);
  bg2 = pack_cell(table, 1, 1, message_box, {60, 60, 60});
  // No minimum size: it takes its cell's size.
  evas_object_size_hint_align_set(bg2, EVAS_HINT_FILL, EVAS_HINT_FILL);

  entry_field = elm_entry_add(win);
  elm_entry_single_line_set(entry_field, EINA_TRUE);
  // Scrolls its text to keep the cursor in view, and no longer widens to it.
  elm_entry_scrollable_set(entry_field, EINA_TRUE);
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
  bg2 = pack_cell(table, 2, 1, entry_field, {20, 30, 40});
  evas_object_size_hint_min_set(bg2, button_width - 2, button_height);

  button_ok =
      make_button("transparent", label_ok, ok_button_1_clicked, button_width, button_height);
  bg2 = pack_cell(table, 2, 2, button_ok, {60, 120, 60});
  evas_object_size_hint_min_set(bg2, button_width - 2, button_height - 4);

  button_cancel =
      make_button("transparent", label_cancel, ok_button_2_clicked, button_width, button_height);
  bg2 = pack_cell(table, 1, 2, button_cancel, {120, 0, 0});
  evas_object_size_hint_min_set(bg2, button_width - 2, button_height - 4);

  elm_object_focus_set(entry_field, EINA_TRUE);
  evas_object_show(table);
}

void window_shown() {}
