/*
 * Sets up the frame for a notice that can only be accepted, and reads how long it stays.
 * read_arguments must run before window_shown, which starts the countdown from timeout.
 */
#include "settings.h"

#include <math.h>
#include <stdlib.h>

// flashnote's rows of the frame (rows.h).
const char program_name[] = "flashnote";
const char default_message[] = "No message given.";
const size_t message_bytes = 200;
const Elm_Win_Type window_type = ELM_WIN_DIALOG_BASIC;
const bool window_at_origin = false;
const bool background_coloured = false;
const int box_padding = no_padding;
const Evas_Smart_Cb accept_action = on_done;
const Evas_Smart_Cb reject_action = NULL;
const Evas_Smart_Cb close_action = on_done;
const key_choice menu_choice = key_accept;
void (*const other_key)(const char *) = NULL;
const bool debug = true;

int32_t timeout = 3;

int32_t parse_seconds(const char *text)
{
  double seconds = strtod(text, NULL);
  // Not-a-number fails both comparisons below and would reach the cast, which is undefined for it.
  if (isnan(seconds))
    return 0;
  if (seconds >= INT32_MAX)
    return INT32_MAX;
  if (seconds <= INT32_MIN)
    return INT32_MIN;
  // Drops the fraction: 2.9 gives 2.
  return (int32_t)seconds;
}

void read_arguments(int argc, char **argv)
{
  if (argc > 2)
    timeout = parse_seconds(argv[2]);
}
