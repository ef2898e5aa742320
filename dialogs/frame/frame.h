#pragma once
// The "Info" window that the dialogs share: their start, background, main
// box, the camera's keys and the exit statuses. Each dialog adds its rows
// (rows.h), its arguments and its content.
#include <Elementary.h>

#include "cell.h"
#include "dialog.h"

extern Evas_Object *win;
extern Evas_Object *bg;
extern Evas_Object *box;

// What each dialog defines: its own arguments (from the 2nd on), its
// content in box, and what it does once the window is shown.
void read_arguments(int argc, char **argv);
void build_content();
void window_shown();

// The start-up of every dialog, then its main loop.
int elm_main(int argc, char **argv);

// Stops the main loop and ends the process with status.
void finish(int status);

// Writes text to the script's standard output and ends with status 0; when
// it cannot, ends with status 1 and one line on standard error that says
// why.
void finish_with_answer(const char *text);

// The message label at the end of box: message_out, word-wrapped at width
// and at least width by height; style NULL keeps the theme's default.
Evas_Object *make_message_label(const char *style, int width, int height);

// A button that keeps the given minimum size and calls clicked; style NULL
// keeps the theme's default.
Evas_Object *make_button(const char *style, const char *text, Evas_Smart_Cb clicked, int width,
                         int height);

// make_button's button over a rectangle of colour in the cell (column,
// row) of table; the rectangle a little smaller, so that the background
// shows between cells.
Evas_Object *make_cell_button(Evas_Object *table, int column, int row, const char *style,
                              const char *text, Evas_Smart_Cb clicked, int width, int height,
                              const rgb &colour);

// The CANCEL row of askpick and waitbar at the end of box: a cell button
// of style and text across the whole width, on dark red, that ends with
// status 255 (cancel_clicked, also their "Menu" and close request).
Evas_Object *make_cancel_row(const char *style, const char *text);
void cancel_clicked(void *data, Evas_Object *obj, void *event_info);

Eina_Bool key_down_callback(void *data, int type, void *event);
