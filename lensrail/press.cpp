#include "press.h"

#include <limits.h>
#include <stdio.h>

#include "device.h"
#include "positions.h"
#include "settings.h"

button_press presses[max_buttons];

// The slot of a button from its label, or -1 for a label of no position button.
static int slot_of(const char *label)
{
  int slot = parse_int(label ? label : "") - 1;
  return slot >= 0 && slot < (int)button_number ? slot : -1;
}

static button_press *press_of(const char *label)
{
  int slot = slot_of(label);
  return slot < 0 ? NULL : &presses[slot];
}

// A press beyond the room is dropped: its signals then find nothing and do
// nothing, and the presses after it still meet their own signals.
static void put(pending_times *q, event_time t)
{
  if (q->count == pending_max)
    return;
  q->time[(q->first + q->count) % pending_max] = t;
  q->count++;
}

static bool take(pending_times *q, event_time *t)
{
  if (q->count == 0)
    return false;
  *t = q->time[q->first];
  q->first = (q->first + 1) % pending_max;
  q->count--;
  return true;
}

void pointer_down(const char *label, event_time timestamp)
{
  if (button_press *p = press_of(label)) {
    p->ts1 = timestamp;
    p->down = true;
  }
}

// Unsigned arithmetic keeps the length right across the wrap of the clock.
void pointer_up(const char *label, event_time timestamp)
{
  button_press *p = press_of(label);
  if (p && p->down) {
    put(&p->held, timestamp - p->ts1);
    p->down = false;
  }
}

void press_started(const char *label)
{
  if (button_press *p = press_of(label))
    p->released = false;
}

bool release_stores(const char *label)
{
  button_press *p = press_of(label);
  if (!p)
    return false;
  p->released = take(&p->held, &p->length);
  if (!p->released || p->length <= button_longpress)
    return false;
  p->released = false;
  return true;
}

bool click_recalls(const char *label)
{
  button_press *p = press_of(label);
  if (!p || !p->released)
    return false;
  p->released = false;
  return p->length < button_longpress;
}

void button_shortclick(const char *label)
{
  int slot = slot_of(label);
  if (slot < 0)
    return;
  int target = af_positions[slot];
  int current;
  if (get_af_position(&current)) {
    // Both ends come from outside: keep the difference within the int range.
    int64_t wide = (int64_t)target - current;
    int distance = wide > INT_MAX ? INT_MAX : wide < INT_MIN ? INT_MIN : (int)wide;
    if (debug)
      printf("Focus to position: %s at %d by %d\n", label, target, distance);
    move_af_position(distance);
  } else if (debug) {
    printf("No focus position read: lens not moved\n");
  }
  restore_touch();
}

void button_longclick(const char *label)
{
  if (debug)
    printf("Save position: %s\n", label);
  int slot = slot_of(label);
  if (slot < 0)
    return;
  int current;
  if (get_af_position(&current)) {
    af_positions[slot] = current;
    if (debug)
      printf("Current position: %d\n", af_positions[slot]);
    save_af_positions();
  } else if (debug) {
    printf("No focus position read: nothing stored\n");
  }
  restore_touch();
}
