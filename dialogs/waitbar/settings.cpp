/*
 * Sets up the frame so that "Menu" and a close request both cancel with status 255. read_arguments
 * must run before build_content, which adds the CANCEL row only when cancel_given is set.
 */
#include "settings.h"

#include "frame.h"

// waitbar's rows of the frame (rows.h).
const char program_name[] = "waitbar";
const char default_message[] = "No message given";
// Also limits later "#" messages, as draw_input calls build_markup again.
const size_t message_bytes = 210;
const Elm_Win_Type window_type = ELM_WIN_BASIC;
const bool window_at_origin = true;
const bool background_coloured = true;
const int box_padding = no_padding;
// Only the end of input accepts: "KP_Enter" ends nothing.
const Evas_Smart_Cb accept_action = NULL;
const Evas_Smart_Cb reject_action = cancel_clicked;
const Evas_Smart_Cb close_action = cancel_clicked;
const key_choice menu_choice = key_reject;
void (*const other_key)(const char *) = NULL;
const bool debug = false;

text_field cancel_text;
bool cancel_given;

void read_arguments(int argc, char **argv)
{
  cancel_given = argc > 2;
  copy_text(cancel_text, cancel_given ? argv[2] : "");
}
