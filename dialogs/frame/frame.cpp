#include "frame.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "process_start.h"
#include "theme.h"
#include "window_end.h"

Evas_Object *win;
Evas_Object *bg;
Evas_Object *box;

// Opens the window with its background and main box; a program without a
// display ends here with status 1.
static void open_window()
{
  win = elm_win_add(NULL, "Info", window_type);
  if (!win) {
    // Without a window the main loop would wait for ever; a script must not
    // read this as OK (0) or CANCEL (255).
    fprintf(stderr, "%s: cannot open a window (no display?)\n", program_name);
    exit(1);
  }
  watch_window(win, program_name);
  if (window_at_origin) {
    // A new window already counts as being at (0, 0), so a move there alone
    // sends the window manager no position and it places the window itself.
    evas_object_move(win, 1, 1);
    evas_object_move(win, 0, 0);
  }
  elm_win_title_set(win, "Info");
  evas_object_smart_callback_add(win, "delete,request", close_action, NULL);

  bg = elm_bg_add(win);
  if (background_coloured)
    elm_bg_color_set(bg, 0, 20, 30);
  elm_win_resize_object_add(win, bg);
  evas_object_show(bg);

  box = elm_box_add(win);
  elm_win_resize_object_add(win, box);
  if (box_padding != no_padding)
    evas_object_size_hint_padding_set(box, box_padding, box_padding, box_padding, box_padding);
  evas_object_show(box);
}

int elm_main(int argc, char **argv)
{
  read_message(argc, argv);
  read_arguments(argc, argv);
  build_markup();
  load_theme(program_name);
  open_window();
  build_content();
  evas_object_show(win);
  window_shown();
  ecore_event_handler_add(ECORE_EVENT_KEY_DOWN, key_down_callback, NULL);
  elm_run();
  return 0;
}

void finish(int status)
{
  elm_exit();
  exit(status);
}

void finish_with_answer(const char *text)
{
  // Status 0 tells the script that the answer is on its standard output.
  if (standard_closed[STDOUT_FILENO])
    errno = EBADF;
  else if (write_answer(script_output, text))
    finish(0);
  fprintf(stderr, "%s: cannot write the answer: %s\n", program_name, strerror(errno));
  finish(1);
}

Evas_Object *make_button(const char *style, const char *text, Evas_Smart_Cb clicked, int width,
                         int height)
{
  Evas_Object *button = elm_button_add(win);
  if (style)
    elm_object_style_set(button, style);
  elm_object_part_text_set(button, NULL, text);
  evas_object_size_hint_min_set(button, width, height);
  evas_object_smart_callback_add(button, "clicked", clicked, NULL);
  evas_object_show(button);
  return button;
}

Eina_Bool key_down_callback(void *, int, void *event)
{
  const char *key = ((Ecore_Event_Key *)event)->key;
  switch (choose_key(key)) {
  case key_accept:
    if (accept_action)
      accept_action(NULL, NULL, NULL);
    break;
  case key_reject:
    if (reject_action)
      reject_action(NULL, NULL, NULL);
    break;
  case key_ignored:
    if (other_key)
      other_key(key);
    if (debug) {
      fprintf(script_output, "Key: %s\n", key);
      fflush(script_output);
    }
    break;
  }
  return ECORE_CALLBACK_PASS_ON;
}
