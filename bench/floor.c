// The floor: the least a dialog on this toolkit can be. A window, a
// background, a label, and a key handler that ends on "KP_Enter".
#include <Elementary.h>
#include <stdlib.h>
#include <string.h>

static Eina_Bool key_down(void *data, int type, void *event)
{
  (void)data;
  (void)type;
  if (!strcmp(((Ecore_Event_Key *)event)->key, "KP_Enter"))
    exit(0);
  return ECORE_CALLBACK_PASS_ON;
}

int main(int argc, char **argv)
{
  // Started as our programs start the toolkit: without Ecore's system-bus
  // modules, which no dialog needs.
  setenv("ECORE_NO_SYSTEM_MODULES", "1", 1);
  elm_init(argc, argv);
  Evas_Object *win = elm_win_add(NULL, "floor", ELM_WIN_BASIC);
  if (!win)
    return 1;
  Evas_Object *bg = elm_bg_add(win);
  elm_win_resize_object_add(win, bg);
  evas_object_show(bg);
  Evas_Object *label = elm_label_add(win);
  elm_object_text_set(label, argc > 1 ? argv[1] : "floor");
  elm_win_resize_object_add(win, label);
  evas_object_show(label);
  evas_object_show(win);
  ecore_event_handler_add(ECORE_EVENT_KEY_DOWN, key_down, NULL);
  elm_run();
  return 0;
}
