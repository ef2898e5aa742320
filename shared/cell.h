#pragma once
// The look of every program: a coloured rectangle under a transparent
// widget in one table cell.
#include <Elementary.h>

struct rgb {
  int red, green, blue;
};

// Packs a rectangle of colour (opaque), then widget, into the cell (column,
// row) of table, so that the rectangle shows through the widget. Returns
// the rectangle, for its size hints.
Evas_Object *pack_cell(Evas_Object *table, int column, int row, Evas_Object *widget,
                       const rgb &colour);
