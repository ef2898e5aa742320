/*
 * Sets up the frame for a question answered by exit status alone: 0 for OK, 255 for CANCEL.
 */
#include "settings.h"

// askyes's rows of the frame (rows.h).
const char program_name[] = "askyes";
const char default_message[] = "No message given";
const size_t message_bytes = 210;
const Elm_Win_Type window_type = ELM_WIN_BASIC;
const bool window_at_origin = true;
const bool background_coloured = true;
const int box_padding = 5;
const Evas_Smart_Cb accept_action = ok_button_1_clicked;
const Evas_Smart_Cb reject_action = ok_button_2_clicked;
// A close request ends with status 0 like OK, whereas "Menu" gives 255.
const Evas_Smart_Cb close_action = ok_button_1_clicked;
const key_choice menu_choice = key_reject;
void (*const other_key)(const char *) = NULL;
const bool debug = false;

void read_arguments(int argc, char **argv)
{
  read_ok_cancel(argc, argv);
}
