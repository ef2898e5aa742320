#pragma once
// The "Info" window that askline, askyes and flashnote share: background,
// main box, the camera's keys and the exit statuses.
#include <Elementary.h>

#include "dialog.h"

extern Evas_Object *win;
extern Evas_Object *bg;
extern Evas_Object *box;

// Where the dialogs differ, the rows with display; each program defines them.
extern const Elm_Win_Type window_type;
extern const bool window_at_origin;
extern const bool background_coloured;
extern const int box_padding;  // no_padding: no hint
extern const Evas_Smart_Cb accept_action;
extern const Evas_Smart_Cb reject_action;

const int no_padding = -1;

// Opens the window with its background and main box; a program without a
// display ends here with status 1.
void open_window(const char *program);

// Registers the key handler and runs the main loop.
int run_dialog();

// Stops the main loop and ends the process with status.
void finish(int status);

Eina_Bool key_down_callback(void *data, int type, void *event);
