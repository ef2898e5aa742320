// Small X11 helper for the end-to-end tests: finds a program's window,
// reads its geometry and screen pixels, sends the close request that a
// window manager sends, waits for the window manager, and adds a key to
// the keyboard.
//
//   xprobe wait PID TIMEOUT_MS   print "WID X Y W H" of PID's mapped window
//   xprobe geometry WID          print "X Y W H" (root coordinates)
//   xprobe close WID             send WM_DELETE_WINDOW
//   xprobe pixel X Y             print "R G B" of the screen at (X, Y)
//   xprobe wm TIMEOUT_MS         wait until a window manager runs
//   xprobe bind KEYSYM           put KEYSYM on a keycode that has none, as a
//                                keyboard layout with that letter has it
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Display *dpy;

static bool long_property(Window w, const char *name, Atom type, long *value)
{
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char *data = NULL;
  Atom atom = XInternAtom(dpy, name, False);
  if (XGetWindowProperty(dpy, w, atom, 0, 1, False, type, &actual, &format, &count, &after,
                         &data) != Success ||
      !data)
    return false;
  bool found = count >= 1 && format == 32;
  if (found)
    *value = ((long *)data)[0];
  XFree(data);
  return found;
}

// A client window of PID that the window manager has made normal and mapped.
// A window that goes between the listing of its parent's children and the
// look at it (its program ended meanwhile) is passed over; Xlib's own
// handler would end the walk, and xprobe, at the first such window.
static int pass_over_gone_windows(Display *display, XErrorEvent *error)
{
  if (error->error_code == BadWindow)
    return 0;
  char text[160];
  XGetErrorText(display, error->error_code, text, sizeof text);
  fprintf(stderr, "xprobe: X error: %s\n", text);
  exit(1);
}

static Window find_window(Window w, long pid)
{
  long wm_state, wm_pid;
  Atom wm_state_atom = XInternAtom(dpy, "WM_STATE", False);
  if (long_property(w, "_NET_WM_PID", XA_CARDINAL, &wm_pid) && wm_pid == pid &&
      long_property(w, "WM_STATE", wm_state_atom, &wm_state) && wm_state == NormalState) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(dpy, w, &attributes) && attributes.map_state == IsViewable)
      return w;
  }
  Window root, parent, *children = NULL;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; i++)
      found = find_window(children[i], pid);
    if (children)
      XFree(children);
  }
  return found;
}

static void print_geometry(Window w)
{
  XWindowAttributes attributes;
  Window child;
  int x, y;
  XGetWindowAttributes(dpy, w, &attributes);
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  printf("%d %d %d %d\n", x, y, attributes.width, attributes.height);
}

// A keysym that the keyboard lacks is sent by xdotool through a keycode that
// it maps for each event and unmaps right after; a client that looks the
// key up only after the unmapping finds nothing there. Bound for good,
// the key is looked up as any other.
static int bind_keysym(const char *name)
{
  KeySym sym = XStringToKeysym(name);
  if (sym == NoSymbol) {
    fprintf(stderr, "xprobe: no keysym %s\n", name);
    return 2;
  }
  if (XKeysymToKeycode(dpy, sym))
    return 0;
  int low, high, per_code;
  XDisplayKeycodes(dpy, &low, &high);
  KeySym *map = XGetKeyboardMapping(dpy, (KeyCode)low, high - low + 1, &per_code);
  int free_code = 0;
  for (int code = high; code >= low && !free_code; code--) {
    const KeySym *syms = map + (code - low) * per_code;
    bool empty = true;
    for (int i = 0; i < per_code; i++)
      empty = empty && syms[i] == NoSymbol;
    if (empty)
      free_code = code;
  }
  XFree(map);
  if (!free_code) {
    fprintf(stderr, "xprobe: no free keycode for %s\n", name);
    return 1;
  }
  XChangeKeyboardMapping(dpy, free_code, 1, &sym, 1);
  XSync(dpy, False);
  return 0;
}

static double now_ms()
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static void pause_a_little()
{
  struct timespec pause = {0, 20 * 1000 * 1000};
  nanosleep(&pause, NULL);
}

// A window manager is the one client that redirects the root window's
// structure requests; the server lists the masks that clients selected.
static bool window_manager_runs()
{
  XWindowAttributes attributes;
  return XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &attributes) &&
         (attributes.all_event_masks & SubstructureRedirectMask);
}

int main(int argc, char **argv)
{
  if (argc < 3) {
    fprintf(stderr, "usage: xprobe wait PID MS | geometry WID | close WID | pixel X Y | wm MS | "
                    "bind KEYSYM\n");
    return 2;
  }
  dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "xprobe: cannot open display\n");
    return 2;
  }
  const char *command = argv[1];
  if (!strcmp(command, "wait") && argc == 4) {
    long pid = atol(argv[2]);
    double deadline = now_ms() + atof(argv[3]);
    XSetErrorHandler(pass_over_gone_windows);
    while (now_ms() < deadline) {
      Window w = find_window(DefaultRootWindow(dpy), pid);
      if (w) {
        XSetErrorHandler(NULL);
        printf("%lu ", w);
        print_geometry(w);
        return 0;
      }
      pause_a_little();
    }
    fprintf(stderr, "xprobe: no window of pid %ld\n", pid);
    return 1;
  }
  if (!strcmp(command, "wm")) {
    double deadline = now_ms() + atof(argv[2]);
    while (!window_manager_runs()) {
      if (now_ms() > deadline) {
        fprintf(stderr, "xprobe: no window manager\n");
        return 1;
      }
      pause_a_little();
    }
    return 0;
  }
  if (!strcmp(command, "geometry")) {
    print_geometry(strtoul(argv[2], NULL, 0));
    return 0;
  }
  if (!strcmp(command, "close")) {
    Window w = strtoul(argv[2], NULL, 0);
    XEvent event;
    memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &event);
    XSync(dpy, False);
    return 0;
  }
  if (!strcmp(command, "bind"))
    return bind_keysym(argv[2]);
  if (!strcmp(command, "pixel") && argc == 4) {
    XImage *image = XGetImage(dpy, DefaultRootWindow(dpy), atoi(argv[2]), atoi(argv[3]), 1, 1,
                              AllPlanes, ZPixmap);
    if (!image)
      return 1;
    unsigned long p = XGetPixel(image, 0, 0);
    printf("%lu %lu %lu\n", (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
    return 0;
  }
  fprintf(stderr, "xprobe: unknown command %s\n", command);
  return 2;
}
