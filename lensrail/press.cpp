#include "press.h"

#include <limits.h>
#include <stdio.h>
#include <sys/time.h>

#include "device.h"
#include "positions.h"
#include "settings.h"

int64_t ts1;
int64_t (*press_clock)() = current_timestamp;

// Set by a recall, so that the same release cannot also store when the
// recall took longer than the long-press time.
static bool recalled_since_press;

int64_t current_timestamp()
{
  struct timeval now;
  gettimeofday(&now, NULL);
  return (int64_t)now.tv_sec * 1000 + now.tv_usec / 1000;
}

static int64_t elapsed()
{
  return press_clock() - ts1;
}

void press_started()
{
  ts1 = press_clock();
  recalled_since_press = false;
}

bool release_stores()
{
  return elapsed() > (int64_t)button_longpress && !recalled_since_press;
}

bool click_recalls()
{
  if (elapsed() < (int64_t)button_longpress) {
    recalled_since_press = true;
    return true;
  }
  return false;
}

// The slot of a button from its label, or -1 for a label of no position button.
static int slot_of(const char *label)
{
  int slot = parse_int(label ? label : "") - 1;
  return slot >= 0 && slot < (int)button_number ? slot : -1;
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
