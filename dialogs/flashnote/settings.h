#pragma once
#include <stdint.h>

#include "dialog.h"

// Whole seconds until the notice closes by itself.
extern int32_t timeout;

// Reads seconds the way atof does, truncated toward zero and clamped to the
// int32_t range; infinity gives the nearer end, not-a-number gives 0.
int32_t parse_seconds(const char *text);

// Reads the seconds from the 2nd argument.
void read_arguments(int argc, char **argv);

// The accept action, also for "Menu" and the end of the countdown.
void on_done(void *data, Evas_Object *obj, void *event_info);
