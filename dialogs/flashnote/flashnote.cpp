// flashnote: shows a message for some seconds, or until "KP_Enter", "Menu"
// or a close request; always ends with status 0.
#include <Elementary.h>
#include <pthread.h>
#include <unistd.h>

#include "frame.h"
#include "settings.h"

static pthread_t pt;
static Evas_Object *lab;

void on_done(void *, Evas_Object *, void *)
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

void build_content()
{
  lab = elm_label_add(win);
  elm_object_part_text_set(lab, NULL, message_out);
  elm_box_pack_end(box, lab);
  evas_object_show(lab);
}

static Eina_Bool countdown_timer(void *)
{
  on_done(NULL, NULL, NULL);
  return ECORE_CALLBACK_CANCEL;
}

void window_shown()
{
  // Without a thread (the process limit reached) the main loop counts.
  if (pthread_create(&pt, NULL, closePopup, NULL) != 0)
    ecore_timer_add((uint32_t)timeout, countdown_timer, NULL);
}
