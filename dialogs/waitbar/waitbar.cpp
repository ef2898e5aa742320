// waitbar: a message and a progress bar that standard input drives, and
// CANCEL when it has a text. The end of input ends it with status 0;
// CANCEL, "Menu" or a close request with 255, which closes the pipe of a
// script that writes to it.
#include <Elementary.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "frame.h"
#include "process_start.h"
#include "settings.h"

static const int screen_width = 720, row_height = 80;
static const int bar_width = 700, bar_height = 40;

static Evas_Object *lab;
static Evas_Object *bar;
static Evas_Object *track;
static Evas_Object *fill;
static Evas_Object *button_cancel;
static Ecore_Fd_Handler *input_handler;
// Set while a draw of what input has set waits for the screen's next frame.
static Ecore_Animator *drawing;

// What the window shows of input.
static int percent_shown;
static text_field message_shown;

// A rectangle of the bar: both sit in the same cell, 10 pixels from its
// sides and 20 from its top and bottom, the fill at its left end.
static Evas_Object *bar_part(int red, int green, int blue, double align)
{
  Evas_Object *rect = evas_object_rectangle_add(evas_object_evas_get(win));
  evas_object_color_set(rect, red, green, blue, 255);
  evas_object_size_hint_padding_set(rect, (screen_width - bar_width) / 2,
                                    (screen_width - bar_width) / 2, (row_height - bar_height) / 2,
                                    (row_height - bar_height) / 2);
  evas_object_size_hint_align_set(rect, align, 0.5);
  elm_table_pack(bar, rect, 0, 0, 1, 1);
  evas_object_show(rect);
  return rect;
}

void build_content()
{
  lab = make_message_label("transparent", screen_width, row_height);

  bar = elm_table_add(win);
  elm_box_pack_end(box, bar);
  track = bar_part(20, 40, 60, 0.5);
  evas_object_size_hint_min_set(track, bar_width, bar_height);
  fill = bar_part(60, 120, 60, 0.0);
  evas_object_size_hint_min_set(fill, 0, bar_height);
  evas_object_show(bar);

  if (cancel_given) {
    button_cancel = make_cancel_row("transparent", cancel_text);
    // Never the focus, which would make Return and KP_Enter a press of it:
    // a tap or "Menu" cancels, no key by chance.
    elm_object_focus_allow_set(button_cancel, EINA_FALSE);
  }
}

// Ends with status 1 and one line that says why (errno) input cannot be
// read.
static void input_failed()
{
  fprintf(stderr, "%s: cannot read standard input: %s\n", program_name, strerror(errno));
  finish(1);
}

// Shows what input has set, once a frame: input may come far faster than
// the screen can show it.
static Eina_Bool draw_input(void *)
{
  drawing = NULL;
  if (input_percent != percent_shown) {
    percent_shown = input_percent;
    evas_object_size_hint_min_set(fill, percent_shown * bar_width / 100, bar_height);
  }
  if (input_message_set && strcmp(input_message, message_shown) != 0) {
    memcpy(message_shown, input_message, sizeof(message_shown));
    message = message_shown;
    build_markup();
    elm_object_part_text_set(lab, NULL, message_out);
  }
  return ECORE_CALLBACK_CANCEL;
}

// Reads what standard input has; never more than is there, so the main
// loop goes on at once.
static Eina_Bool input_ready(void *, Ecore_Fd_Handler *)
{
  static char chunk[65536];
  ssize_t n = read(script_input, chunk, sizeof(chunk));
  if (n > 0) {
    if (read_input(chunk, (size_t)n) && !drawing)
      drawing = ecore_animator_add(draw_input, NULL);
    return ECORE_CALLBACK_RENEW;
  }
  if (n == 0)
    finish(0);
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
    return ECORE_CALLBACK_RENEW;
  input_failed();
  return ECORE_CALLBACK_CANCEL;
}

void window_shown()
{
  // Closed at start, it holds /dev/null, whose end at once would pass for
  // the end of the script's loop.
  if (standard_closed[STDIN_FILENO]) {
    errno = EBADF;
    input_failed();
  }
  // The handler for files also takes pipes, terminals and /dev/null, which
  // the one for pipes and sockets alone would refuse.
  input_handler =
      ecore_main_fd_handler_file_add(script_input, ECORE_FD_READ, input_ready, NULL, NULL, NULL);
  if (!input_handler)
    input_failed();
}
