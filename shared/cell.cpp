/*
 * Creates the rectangle on the widget's own canvas, so the widget must exist first; showing the
 * widget is left to the caller.
 */
#include "cell.h"

Evas_Object *pack_cell(Evas_Object *table, int column, int row, Evas_Object *widget,
                       const rgb &colour)
{
  Evas_Object *rect = evas_object_rectangle_add(evas_object_evas_get(widget));
  evas_object_color_set(rect, colour.red, colour.green, colour.blue, 255);
  evas_object_show(rect);
  elm_table_pack(table, rect, column, row, 1, 1);
  elm_table_pack(table, widget, column, row, 1, 1);
  return rect;
}
