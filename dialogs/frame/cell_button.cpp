// A button in a coloured table cell, and the CANCEL row, for askpick and
// waitbar; apart from the frame, so that the dialogs without them do not
// import their functions.
#include "cell.h"
#include "frame.h"

static const int row_width = 720, row_height = 80;
static const rgb cancel_colour = {120, 0, 0};

Evas_Object *make_cell_button(Evas_Object *table, int column, int row, const char *style,
                              const char *text, Evas_Smart_Cb clicked, int width, int height,
                              const rgb &colour)
{
  Evas_Object *button = make_button(style, text, clicked, width, height);
  Evas_Object *rect = pack_cell(table, column, row, button, colour);
  // A little smaller than the cell: the background shows between cells.
  evas_object_size_hint_min_set(rect, width - 2, height - 4);
  return button;
}

void cancel_clicked(void *, Evas_Object *, void *)
{
  finish(255);
}

Evas_Object *make_cancel_row(const char *style, const char *text)
{
  Evas_Object *row = elm_table_add(win);
  elm_box_pack_end(box, row);
  Evas_Object *button = make_cell_button(row, 0, 0, style, text, cancel_clicked, row_width,
                                         row_height, cancel_colour);
  evas_object_show(row);
  return button;
}
