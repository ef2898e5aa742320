#include "process_start.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "shared_memory.h"
#include "start_environment.h"

bool standard_closed[3];
volatile sig_atomic_t ending_command;
const int ending_signals[7] = {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM};
// The signals whose actions and mask bits are ours.
static const int own_signals[] = {SIGTERM, SIGINT,  SIGQUIT, SIGHUP,
                                  SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};
sigset_t start_mask;
sigset_t start_defaults;
volatile sig_atomic_t ends_held;
// An ending signal that another thread took while ends were held.
static volatile sig_atomic_t held_signal;
static sigset_t mask_before_hold;

void open_standard_descriptors()
{
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
    if (fcntl(fd, F_GETFD) != -1)
      continue;
    standard_closed[fd] = true;
    // The lowest free number, so this one: those below it are open by now.
    int null = open("/dev/null", O_RDWR);
    if (null > fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

sigset_t ending_set()
{
  sigset_t set;
  sigemptyset(&set);
  for (int s : ending_signals)
    sigaddset(&set, s);
  return set;
}

void note_start_signals()
{
  sigprocmask(SIG_BLOCK, NULL, &start_mask);
  sigemptyset(&start_defaults);
  for (int s : own_signals) {
    struct sigaction at_start = {};
    sigaction(s, NULL, &at_start);
    if (at_start.sa_handler != SIG_IGN)
      sigaddset(&start_defaults, s);
  }
}

bool default_at_start(int signal_number)
{
  return sigismember(&start_defaults, signal_number) == 1;
}

// The default action, with the running command ended first by the same
// signal.
static void end_by_signal(int signal_number)
{
  // Looked at again after the note: the save may have ended in between,
  // and then this thread acts on it.
  if (ends_held) {
    held_signal = signal_number;
    if (ends_held)
      return;
  }
  pid_t command = (pid_t)ending_command;
  if (command > 0)
    kill(command, signal_number);
  remove_unattached_shared_memory();
  remove_start_runtime_folder();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, NULL);
  // Pending until this handler returns, then delivered to this thread,
  // whichever it is, and it ends the whole process.
  raise(signal_number);
}

// Caught, not ignored: a program started from here gets the default
// action back at exec.
static void pipe_closed(int) {}

static void set_action(int signal_number, void (*handler)(int))
{
  struct sigaction action = {};
  action.sa_handler = default_at_start(signal_number) ? handler : SIG_IGN;
  // One ending signal at a time: the command gets one signal.
  action.sa_mask = ending_set();
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, NULL);
}

void take_ending_signals()
{
  for (int s : ending_signals)
    set_action(s, end_by_signal);
  set_action(SIGPIPE, pipe_closed);
  // The toolkit unblocks what it catches: these get back their state of the
  // start, the others stay as the toolkit needs them.
  sigset_t blocked, unblocked;
  sigemptyset(&blocked);
  sigemptyset(&unblocked);
  for (int s : own_signals)
    sigaddset(sigismember(&start_mask, s) == 1 ? &blocked : &unblocked, s);
  sigprocmask(SIG_BLOCK, &blocked, NULL);
  sigprocmask(SIG_UNBLOCK, &unblocked, NULL);
}

void hold_ends()
{
  sigset_t set = ending_set();
  sigprocmask(SIG_BLOCK, &set, &mask_before_hold);
  ends_held = 1;
}

void release_ends()
{
  ends_held = 0;
  int held = held_signal;
  if (held)
    end_by_signal(held);
  // A signal that came to this thread is delivered here.
  sigprocmask(SIG_SETMASK, &mask_before_hold, NULL);
}
