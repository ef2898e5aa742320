// xrun: starts one program on the current X display and measures it from
// outside: exec to its window mapped, to its first frame drawn, to its exit,
// and its peak memory and CPU time from wait4.
//
//   xrun [options] -- PROGRAM [ARGS...]
//   xrun --shell-floor LOG PATTERN CMD1 CMD2
//
// Options:
//   --key KEYSYM      at ready, focus the window and send KEYSYM (XTest);
//                     up to 4 of them, in their order
//   --tap DX DY       at ready (after --tap-move), tap the window at (DX, DY);
//                     a negative DX counts from the right edge
//   --tap-move LOG PATTERN DX DY
//                     at ready, tap (DX, DY) and time the release until a
//                     line holding PATTERN is appended to LOG
//   --input TEXT      the program's standard input is a pipe, empty until
//                     ready; then a child of xrun writes TEXT into it
//                     (--input-repeat times) and closes it
//   --input-repeat N  write TEXT N times (default 1)
//   --stdout FILE     the program's standard output (default /dev/null)
//   --stderr FILE     the program's standard error (default /dev/null)
//   --timeout MS      kill the program after MS (default 20000)
//   --no-wm           the display has no window manager
//
// "Mapped": a new top-level window has WM_STATE NormalState from the window
// manager and is viewable (with --no-wm: is viewable). "Ready": the first
// Damage report of more than one pixel on that window after it is mapped,
// i.e. the program has drawn into it. Keys and taps are sent at ready.
//
// Prints one line of key=value pairs; times are milliseconds since the fork.
// With --input also frames=N: the frames that the program drew into its
// window from ready to its exit (DAMAGE reports with server times within
// 3 ms of each other count as one frame), and input_ms: from ready until
// the writer had written all of TEXT.
// Exits 0 when the measurement worked (whatever the program's status), 1 on
// a time-out or a failure of its own.
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static Display *dpy;
static Window root;
static Atom wm_state_atom, wm_protocols_atom, wm_delete_atom;
static int damage_event, damage_error;
static double t0;
static int managed = 1;  // a window manager runs: a mapped window has WM_STATE

static double now_ms(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static void sleep_ms(double ms)
{
  struct timespec t = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000) * 1e6)};
  nanosleep(&t, NULL);
}

static int ignore_errors(Display *d, XErrorEvent *e)
{
  (void)d;
  (void)e;
  return 0;  // windows come and go under us; a BadWindow is no failure
}

// Watches a log file for an appended line holding a pattern.
struct log_watch {
  int fd;
  const char *path, *pattern;
  off_t offset;
};

static void log_open(struct log_watch *w, const char *path, const char *pattern)
{
  w->path = path;
  w->pattern = pattern;
  w->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (w->fd < 0 || inotify_add_watch(w->fd, path, IN_MODIFY) < 0) {
    perror("xrun: inotify");
    exit(1);
  }
  FILE *f = fopen(path, "r");
  w->offset = 0;
  if (f) {
    fseeko(f, 0, SEEK_END);
    w->offset = ftello(f);
    fclose(f);
  }
}

// Reads what was appended since the last call; true if a line holds the
// pattern. Partial last lines are read again next time.
static int log_check(struct log_watch *w)
{
  char buf[64];
  while (read(w->fd, buf, sizeof(buf)) > 0) {
  }
  FILE *f = fopen(w->path, "r");
  if (!f)
    return 0;
  fseeko(f, w->offset, SEEK_SET);
  char line[1024];
  int found = 0;
  while (fgets(line, sizeof(line), f)) {
    size_t n = strlen(line);
    if (n == 0 || line[n - 1] != '\n')
      break;
    w->offset += n;
    if (strstr(line, w->pattern))
      found = 1;
  }
  fclose(f);
  return found;
}

// Waits until the pattern appears (returns its time) or timeout_ms passes (-1).
static double log_wait(struct log_watch *w, double timeout_ms)
{
  double end = now_ms() + timeout_ms;
  for (;;) {
    if (log_check(w))
      return now_ms();
    double left = end - now_ms();
    if (left <= 0)
      return -1;
    struct pollfd p = {w->fd, POLLIN, 0};
    poll(&p, 1, (int)left + 1);
  }
}

// Waits until the log has had no new line for quiet_ms.
static void log_settle(struct log_watch *w, double quiet_ms, double timeout_ms)
{
  double end = now_ms() + timeout_ms;
  while (now_ms() < end) {
    struct pollfd p = {w->fd, POLLIN, 0};
    if (poll(&p, 1, (int)quiet_ms) == 0)
      return;
    log_check(w);
  }
}

static int shell_floor(const char *log, const char *pattern, const char *cmd1, const char *cmd2)
{
  struct log_watch w;
  log_open(&w, log, pattern);
  double start = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    // What the bar does for a recall: read the reply, then run the move.
    FILE *reply = popen(cmd1, "r");
    if (reply) {
      char line[256];
      if (!fgets(line, sizeof(line), reply)) {
      }
      pclose(reply);
    }
    if (system(cmd2) == -1) {
    }
    _exit(0);
  }
  double seen = log_wait(&w, 10000);
  int status;
  waitpid(pid, &status, 0);
  if (seen < 0) {
    fprintf(stderr, "xrun: no line with \"%s\" in %s\n", pattern, log);
    return 1;
  }
  printf("tap=%.3f\n", seen - start);
  return 0;
}

static int long_property(Window w, Atom name, Atom type, long *value)
{
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char *data = NULL;
  if (XGetWindowProperty(dpy, w, name, 0, 1, False, type, &actual, &format, &count, &after,
                         &data) != Success ||
      !data)
    return 0;
  int found = count >= 1 && format == 32;
  if (found)
    *value = ((long *)data)[0];
  XFree(data);
  return found;
}

static int is_mapped_normal(Window w)
{
  long state;
  XWindowAttributes a;
  return (!managed ||
          (long_property(w, wm_state_atom, wm_state_atom, &state) && state == NormalState)) &&
         XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

static void window_geometry(Window w, int *x, int *y, int *width, int *height)
{
  XWindowAttributes a;
  Window child;
  XGetWindowAttributes(dpy, w, &a);
  XTranslateCoordinates(dpy, w, root, 0, 0, x, y, &child);
  *width = a.width;
  *height = a.height;
}

static void send_key(Window w, const char *name)
{
  KeySym sym = XStringToKeysym(name);
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (!code) {
    fprintf(stderr, "xrun: no key code for %s\n", name);
    exit(1);
  }
  XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
  XTestFakeKeyEvent(dpy, code, True, 0);
  XTestFakeKeyEvent(dpy, code, False, 0);
  XSync(dpy, False);
}

static void pointer_to(Window w, int dx, int dy)
{
  int x, y, width, height;
  window_geometry(w, &x, &y, &width, &height);
  if (dx < 0)
    dx += width;
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x + dx, y + dy, 0);
  XSync(dpy, False);
}

static void button(int down)
{
  XTestFakeButtonEvent(dpy, 1, down, 0);
  XSync(dpy, False);
}

int main(int argc, char **argv)
{
  const char *keys[4];
  int nkeys = 0;
  const char *out_path = "/dev/null", *err_path = "/dev/null";
  const char *move_log = NULL, *move_pattern = NULL, *input = NULL;
  long input_repeat = 1;
  int tap = 0, tap_dx = 0, tap_dy = 0, move_dx = 0, move_dy = 0;
  double timeout = 20000;
  int i = 1;
  if (argc == 6 && !strcmp(argv[1], "--shell-floor"))
    return shell_floor(argv[2], argv[3], argv[4], argv[5]);
  for (; i < argc && strcmp(argv[i], "--"); i++) {
    if (!strcmp(argv[i], "--key") && i + 1 < argc && nkeys < 4)
      keys[nkeys++] = argv[++i];
    else if (!strcmp(argv[i], "--tap") && i + 2 < argc) {
      tap = 1;
      tap_dx = atoi(argv[++i]);
      tap_dy = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--tap-move") && i + 4 < argc) {
      move_log = argv[++i];
      move_pattern = argv[++i];
      move_dx = atoi(argv[++i]);
      move_dy = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--input") && i + 1 < argc)
      input = argv[++i];
    else if (!strcmp(argv[i], "--input-repeat") && i + 1 < argc)
      input_repeat = atol(argv[++i]);
    else if (!strcmp(argv[i], "--stdout") && i + 1 < argc)
      out_path = argv[++i];
    else if (!strcmp(argv[i], "--stderr") && i + 1 < argc)
      err_path = argv[++i];
    else if (!strcmp(argv[i], "--timeout") && i + 1 < argc)
      timeout = atof(argv[++i]);
    else if (!strcmp(argv[i], "--no-wm"))
      managed = 0;
    else {
      fprintf(stderr, "xrun: unknown option %s\n", argv[i]);
      return 1;
    }
  }
  if (i + 1 >= argc) {
    fprintf(stderr, "usage: xrun [options] -- PROGRAM [ARGS...]\n");
    return 1;
  }
  char **program = argv + i + 1;

  dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "xrun: cannot open the display\n");
    return 1;
  }
  int opcode, event, error, major, minor;
  if (!XQueryExtension(dpy, "XTEST", &opcode, &event, &error) ||
      !XDamageQueryExtension(dpy, &damage_event, &damage_error) ||
      !XDamageQueryVersion(dpy, &major, &minor)) {
    fprintf(stderr, "xrun: the display lacks XTEST or DAMAGE\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  root = DefaultRootWindow(dpy);
  wm_state_atom = XInternAtom(dpy, "WM_STATE", False);
  wm_protocols_atom = XInternAtom(dpy, "WM_PROTOCOLS", False);
  wm_delete_atom = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  // Before the fork, so that no window of the program is created unseen.
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);

  struct log_watch move_watch;
  if (move_log)
    log_open(&move_watch, move_log, move_pattern);

  int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = open(err_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || err < 0) {
    perror("xrun: output file");
    return 1;
  }
  int input_pipe[2] = {-1, -1};
  if (input && pipe2(input_pipe, O_CLOEXEC) != 0) {
    perror("xrun: pipe");
    return 1;
  }
  t0 = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    int in = input ? input_pipe[0] : open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(program[0], program);
    perror(program[0]);
    _exit(127);
  }
  close(out);
  close(err);
  if (input)
    close(input_pipe[0]);
  int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);

  Window win = 0;
  double mapped = -1, ready = -1, exited = -1, tap_ms = -1, input_ms = -1;
  long frames = 0;
  Time last_damage = 0;
  int input_status[2] = {-1, -1};  // the writer's end of a pipe that says when it is done
  pid_t writer = -1;
  int acted = 0;
  Window watched[64];
  double drawn[64];  // first damage while viewable, per window
  int nwatched = 0;
  int debug = getenv("XRUN_DEBUG") != NULL;
  int xfd = ConnectionNumber(dpy);

  while (exited < 0) {
    double elapsed = now_ms() - t0;
    if (elapsed > timeout) {
      kill(pid, SIGKILL);
      waitpid(pid, NULL, 0);
      printf("error=timeout mapped=%.3f ready=%.3f\n", mapped, ready);
      return 1;
    }
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == CreateNotify && e.xcreatewindow.parent == root &&
          !e.xcreatewindow.override_redirect && !win && nwatched < 64) {
        Window w = e.xcreatewindow.window;
        drawn[nwatched] = -1;
        watched[nwatched++] = w;
        XSelectInput(dpy, w, StructureNotifyMask | PropertyChangeMask);
        XDamageCreate(dpy, w, XDamageReportRawRectangles);
        XSync(dpy, False);
      } else if (e.type == damage_event + XDamageNotify) {
        XDamageNotifyEvent *d = (XDamageNotifyEvent *)&e;
        double t = now_ms() - t0;
        // One pixel is not a frame: EFL 1.7 draws one at the window's
        // corner before its first frame.
        for (int k = 0; k < nwatched; k++) {
          XWindowAttributes a;
          if (watched[k] == d->drawable && drawn[k] < 0 &&
              (d->area.width > 1 || d->area.height > 1) &&
              XGetWindowAttributes(dpy, d->drawable, &a) && a.map_state == IsViewable)
            drawn[k] = t;
        }
        if (win && d->drawable == win && ready >= 0 && writer > 0) {
          if (!frames || d->timestamp - last_damage > 3)
            frames++;
          last_damage = d->timestamp;
        }
        if (debug)
          fprintf(stderr, "damage %.3f 0x%lx %dx%d+%d+%d\n", t, d->drawable, d->area.width,
                  d->area.height, d->area.x, d->area.y);
      }
    }
    // Checked after every batch of events, and so also right after a
    // window was first watched (it may have been mapped before that).
    for (int k = 0; k < nwatched && !win; k++) {
      if (is_mapped_normal(watched[k])) {
        win = watched[k];
        mapped = now_ms() - t0;
        if (debug)
          fprintf(stderr, "mapped %.3f 0x%lx\n", mapped, win);
      }
    }
    // Drawn while viewable, and the window manager has made it normal.
    for (int k = 0; k < nwatched && win && ready < 0; k++)
      if (watched[k] == win && drawn[k] >= 0)
        ready = drawn[k] > mapped ? drawn[k] : mapped;
    if (win && ready >= 0 && !acted) {
      acted = 1;
      if (move_log) {
        // The pointer goes there first: a focus change on entering runs
        // the bar's touch restore, which is not what is timed here.
        pointer_to(win, move_dx, move_dy);
        log_settle(&move_watch, 150, 3000);
        button(1);
        sleep_ms(40);
        button(0);
        double released = now_ms();
        double seen = log_wait(&move_watch, 10000);
        tap_ms = seen < 0 ? -1 : seen - released;
        log_settle(&move_watch, 100, 3000);
      }
      if (input) {
        // A child writes, so that events are read meanwhile; it closes its
        // status pipe when it is done.
        if (pipe2(input_status, O_CLOEXEC) != 0) {
          perror("xrun: pipe");
          return 1;
        }
        writer = fork();
        if (writer == 0) {
          close(input_status[0]);
          size_t length = strlen(input);
          for (long k = 0; k < input_repeat; k++)
            for (size_t done = 0; done < length;) {
              ssize_t n = write(input_pipe[1], input + done, length - done);
              if (n <= 0)
                _exit(1);
              done += (size_t)n;
            }
          _exit(0);
        }
        close(input_pipe[1]);
        close(input_status[1]);
      }
      for (int k = 0; k < nkeys; k++)
        send_key(win, keys[k]);
      if (tap) {
        pointer_to(win, tap_dx, tap_dy);
        button(1);
        sleep_ms(20);
        button(0);
      }
    }
    struct pollfd p[3] = {{xfd, POLLIN, 0}, {pidfd, POLLIN, 0}, {input_status[0], POLLIN, 0}};
    int wait = XEventsQueued(dpy, QueuedAlready) ? 0 : pidfd >= 0 ? 50 : 1;
    int n = poll(p, pidfd >= 0 ? 3 : 1, wait);
    if (n < 0 && errno != EINTR)
      break;
    if (input_status[0] >= 0 && (p[2].revents & (POLLIN | POLLHUP))) {
      input_ms = now_ms() - t0 - ready;
      close(input_status[0]);
      input_status[0] = -1;
    }
    if (pidfd < 0 || (p[1].revents & POLLIN)) {
      int status;
      struct rusage ru;
      pid_t done = wait4(pid, &status, pidfd >= 0 ? 0 : WNOHANG, &ru);
      if (done == pid) {
        exited = now_ms() - t0;
        double cpu = ru.ru_utime.tv_sec * 1000.0 + ru.ru_utime.tv_usec / 1000.0 +
                     ru.ru_stime.tv_sec * 1000.0 + ru.ru_stime.tv_usec / 1000.0;
        printf("mapped=%.3f ready=%.3f answered=%.3f status=%d rss_kb=%ld cpu_ms=%.3f", mapped,
               ready, exited, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
               ru.ru_maxrss, cpu);
        if (move_log)
          printf(" tap=%.3f", tap_ms);
        if (input) {
          // The last damage reports may still be on their way.
          XSync(dpy, False);
          while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            XDamageNotifyEvent *d = (XDamageNotifyEvent *)&e;
            if (e.type == damage_event + XDamageNotify && d->drawable == win) {
              if (!frames || d->timestamp - last_damage > 3)
                frames++;
              last_damage = d->timestamp;
            }
          }
          printf(" frames=%ld input_ms=%.3f", frames, input_ms);
          if (writer > 0)
            waitpid(writer, NULL, 0);
        }
        printf("\n");
      }
    }
  }
  return mapped < 0 ? 1 : 0;
}
