#pragma once
#include <stdint.h>

// Wall-clock time in milliseconds.
int64_t current_timestamp();

// The clock the press timing reads; tests put their own in its place.
extern int64_t (*press_clock)();

// Time of the latest press of any position button; 0 before the first.
extern int64_t ts1;

// "pressed": remember when.
void press_started();
// "unpressed": whether this release ends a long press and so stores.
bool release_stores();
// "clicked": whether this click ends a short press and so recalls.
bool click_recalls();

// The recall: drives the lens to the position stored for the labelled button.
void button_shortclick(const char *label);
// The store: keeps the lens's position for the labelled button and saves.
void button_longclick(const char *label);
