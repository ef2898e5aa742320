/*
 * Turns the command line into choices and maps keys and grid cells onto them. read_arguments has
 * to run first: it points choices into argv without copying and sets the choice_count that
 * choice_of_key checks against. plain_label changes only the text shown, never the choice itself.
 */
#include "settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "frame.h"

// askpick's rows of the frame (rows.h).
const char program_name[] = "askpick";
const char default_message[] = "No message given";
const size_t message_bytes = 210;
const Elm_Win_Type window_type = ELM_WIN_BASIC;
const bool window_at_origin = true;
const bool background_coloured = true;
const int box_padding = no_padding;
// "KP_Enter" and "Return" are the toolkit's: a press of the focused button.
const Evas_Smart_Cb accept_action = NULL;
const Evas_Smart_Cb reject_action = cancel_clicked;
// Closing is no choice.
const Evas_Smart_Cb close_action = cancel_clicked;
const key_choice menu_choice = key_reject;
void (*const other_key)(const char *) = pick_key;
const bool debug = false;

char **choices;
int choice_count;

const char usage_text[] = "Usage:\naskpick message choice choice [choice...] (2 to 8 choices)\n";

bool read_choices(int argc, char **argv)
{
  // Leaves out the program name and the message: argc 4 gives 2 choices.
  int count = argc - 2;
  if (count < fewest_choices || count > most_choices) {
    choices = NULL;
    choice_count = 0;
    return false;
  }
  choices = argv + 2;
  choice_count = count;
  return true;
}

void read_arguments(int argc, char **argv)
{
  if (read_choices(argc, argv))
    return;
  fputs(usage_text, stderr);
  exit(1);
}

int grid_columns(int count)
{
  // Rounds up, so 5 choices give 3 columns, in rows of 3 and 2.
  return count <= 4 ? count : (count + 1) / 2;
}

int choice_of_key(const char *key)
{
  if (!strncmp(key, "KP_", 3))
    key += 3;
  // key[1] turns away longer names such as "10"; an empty key already fails the first test.
  if (key[0] < '1' || key[0] > '8' || key[1])
    return -1;
  int choice = key[0] - '1';
  // With 3 choices, "4" gets this far but gives -1.
  return choice < choice_count ? choice : -1;
}

void plain_label(label_text label, const char *choice)
{
  char *out = label;
  for (size_t i = 0, n = field_length(choice); i < n; i++) {
    const char *entity = choice[i] == '<'   ? "&lt;"
                         : choice[i] == '>' ? "&gt;"
                         : choice[i] == '&' ? "&amp;"
                                            : NULL;
    // An ampersand grows from 1 byte to 5, the worst case, hence the factor 5 in label_text.
    if (entity) {
      size_t n = strlen(entity);
      memcpy(out, entity, n);
      out += n;
    } else {
      *out++ = choice[i];
    }
  }
  *out = '\0';
}
