#pragma once
#include <stdint.h>

#include "settings.h"

// Pointer times in milliseconds as the toolkit's events carry them: the X
// server's clock, 32 bits wide, wrapping about every 49.7 days.
typedef uint32_t event_time;

// Lengths of one button's finished pointer presses that its signals have
// not taken yet. The toolkit hands out the signals after the pointer events,
// and when the bar was busy several presses' events may come at once; then it
// may also leave out a "pressed" or hand another button's signals out first.
static const unsigned pending_max = 16;
struct pending_times {
  event_time time[pending_max];
  unsigned first, count;
};

// One position button's pointer presses.
struct button_press {
  event_time ts1;      // pointer down of the press in progress
  event_time length;   // the latest release's press length
  pending_times held;  // lengths of finished presses, oldest first
  bool down;           // a press is in progress
  bool released;       // that release has started no action and had no click
};
extern button_press presses[max_buttons];

// Pointer events on the labelled button (primary button only).
void pointer_down(const char *label, event_time timestamp);
void pointer_up(const char *label, event_time timestamp);

// "pressed": a new press begins; the last release takes no more clicks.
void press_started(const char *label);
// "unpressed": whether this release ends a long press and so stores.
bool release_stores(const char *label);
// "clicked": whether this click ends a short press and so recalls. A click
// with no pointer release of its own (the keyboard's) does nothing.
bool click_recalls(const char *label);

// The recall: drives the lens to the position stored for the labelled button.
void button_shortclick(const char *label);
// The store: keeps the lens's position for the labelled button and saves.
void button_longclick(const char *label);
