#pragma once
// Where the dialogs differ: each dialog defines these rows, all in its
// settings.cpp, and the frame reads them.
#include <Elementary.h>
#include <stddef.h>

enum key_choice { key_accept, key_reject, key_ignored };

// Names the program in its message when it has no display.
extern const char program_name[];
extern const char default_message[];
// How much of the message goes into the markup.
extern const size_t message_bytes;
extern const Elm_Win_Type window_type;
extern const bool window_at_origin;
// Background colour 0, 20, 30; else the theme's.
extern const bool background_coloured;
// Padding hint of the main box on each side; no_padding: no hint.
extern const int box_padding;
extern const Evas_Smart_Cb accept_action;  // status 0, for "KP_Enter"; NULL: none
extern const Evas_Smart_Cb reject_action;  // status 255; NULL: none
// What the window manager's close request does.
extern const Evas_Smart_Cb close_action;
// What "Menu" does.
extern const key_choice menu_choice;
// Gets every other key, by its symbol; NULL: they end nothing.
extern void (*const other_key)(const char *key);
// Diagnostic lines on standard output.
extern const bool debug;

const int no_padding = -1;
