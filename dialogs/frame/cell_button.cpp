// A button in a coloured table cell, for askpick and waitbar; apart from
// the frame, so that the dialogs without it do not import its functions.
#include "cell.h"
#include "frame.h"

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
