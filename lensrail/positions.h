#pragma once
#include <stdint.h>

#include "settings.h"

static const int default_af_position = 1000;

// One focus position per possible button; slot i belongs to button i + 1.
extern int32_t af_positions[max_buttons];

// Fills slots from the position file, one line per slot. A file that cannot
// be read leaves the slots as they are.
void load_af_positions();

// Writes the slots of the existing buttons, one "%d\n" line each. The file
// is replaced whole or not at all.
void save_af_positions();
