#pragma once
#include <stdint.h>

#include "text_field.h"

// Diagnostic lines on standard output.
static const bool debug = true;

static const int bar_width = 540;
static const unsigned max_buttons = 40;

extern uint32_t button_number;
extern int32_t button_width;
extern int32_t button_height;
extern uint32_t button_longpress;
extern int32_t af_speed;
extern text_field af_positions_file;
// Set when the 5th argument does not fit in af_positions_file: the bar then
// uses no file at all rather than the other file that a cut path may name.
extern bool af_positions_file_too_long;

extern const char usage_text[];

// Reads a decimal integer the way atoi does (leading blanks, an optional
// sign, digits up to the first other character, no digits gives 0), but
// clamps to the int range where atoi would be undefined.
int parse_int(const char *text);

// Reads text as parse_int does into *value; returns whether it holds an
// integer within the int range (digits, and no clamping needed).
bool read_int(const char *text, int *value);

// Sets the settings from the command line. Returns false when the first
// argument gives no buttons: the caller shows the usage text.
bool read_settings(int argc, char **argv);
