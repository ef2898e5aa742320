#pragma once
#include "dialog.h"

const int fewest_choices = 2, most_choices = 8;

// The choices: the arguments from the 2nd on, as the script gave them.
extern char **choices;
extern int choice_count;

extern const char usage_text[];

// Points choices at the arguments after the message; false, and no
// choices, when there are fewer than 2 or more than 8.
bool read_choices(int argc, char **argv);

// Reads the choices, or writes the usage to standard error and ends with
// status 1.
void read_arguments(int argc, char **argv);

// The columns of the grid for count choices: one row of up to 4, else two
// rows, the second no longer than the first.
int grid_columns(int count);

// The choice (0 for the first) that a key chooses: "1" to "8", on the main
// keyboard or the keypad, up to the number of choices; -1 for any other.
int choice_of_key(const char *key);

// A button's text: the first 254 bytes of a choice, with the characters
// that markup reserves written as entities, so that it shows as it is.
typedef char label_text[sizeof(text_field) * 5];
void plain_label(label_text label, const char *choice);

// Chooses by key (choice_of_key).
void pick_key(const char *key);
