// flashnote: shows a message for some seconds, or until "KP_Enter", "Menu"
// or a close request; always ends with status 0.
#include <Elementary.h>
#include <pthread.h>
#include <unistd.h>

#include "frame.h"
#include "settings.h"
#include "theme.h"
#include "toolkit_start.h"

static void on_done(void *, Evas_Object *, void *);

const Elm_Win_Type window_type = ELM_WIN_DIALOG_BASIC;
const bool window_at_origin = false;
const bool background_coloured = false;
const int box_padding = no_padding;
const Evas_Smart_Cb accept_action = on_done;
// Never called: "Menu" accepts here, and nothing else rejects.
const Evas_Smart_Cb reject_action = on_done;

static pthread_t pt;
static Evas_Object *lab;

static void on_done(void *, Evas_Object *, void *)
{
  finish(0);
}

static void countdown_over(void *)
{
  on_done(NULL, NULL, NULL);
}

// The countdown: never touches the toolkit itself, and leaves ending the
// process to the main loop, so whichever finish comes first wins.
static void *closePopup(void *)
{
  // Unsigned on purpose: a negative count waits 68 years or more.
  sleep((uint32_t)timeout);
  ecore_main_loop_thread_safe_call_async(countdown_over, NULL);
  for (;;)
    pause();
}

int elm_main(int argc, char **argv)
{
  load_theme();
  read_message(argc, argv);
  read_arguments(argc, argv);
  build_markup();
  open_window("flashnote");

  lab = elm_label_add(win);
  elm_object_part_text_set(lab, NULL, message_out);
  elm_box_pack_end(box, lab);
  evas_object_show(lab);

  evas_object_show(win);
  pthread_create(&pt, NULL, closePopup, NULL);
  return run_dialog();
}

int main(int argc, char **argv)
{
  open_standard_descriptors();
  keep_output_for_script();
  start_toolkit(argc, argv);
  return elm_main(argc, argv);
}
