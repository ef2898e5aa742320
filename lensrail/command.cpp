#include "command.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "process_start.h"

extern char **environ;

static void close_at_exec(int fd)
{
  int flags = fcntl(fd, F_GETFD);
  if (flags != -1 && !(flags & FD_CLOEXEC))
    fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void keep_descriptors_from_commands(const char *fd_folder)
{
  DIR *folder = opendir(fd_folder);
  if (!folder) {
    // Without /proc: every number that can be open (without a limit, the
    // first 65536).
    long last = sysconf(_SC_OPEN_MAX);
    if (last < 0)
      last = 65536;
    for (long fd = STDERR_FILENO + 1; fd < last && fd <= 0x7fffffff; fd++)
      close_at_exec((int)fd);
    return;
  }
  int own = dirfd(folder);
  while (struct dirent *entry = readdir(folder)) {
    char *end;
    long fd = strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && fd > STDERR_FILENO && fd != own && fd <= 0x7fffffff)
      close_at_exec((int)fd);
  }
  closedir(folder);
}

// The controlling terminal, and whether the bar's group has it in the
// foreground; -1 without one.
static int open_terminal(bool *foreground)
{
  *foreground = false;
  int terminal = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (terminal < 0)
    return -1;
  fcntl(terminal, F_SETFD, FD_CLOEXEC);
  *foreground = tcgetpgrp(terminal) == getpgrp();
  return terminal;
}

// The terminal lent to the running command, kept open until it is back.
static int command_terminal = -1;

// Makes the command's group the terminal's foreground one, as a command
// of the script would be under system(): it reads and sets the terminal.
static void lend_terminal(int terminal, pid_t group)
{
  terminal_owner = getpgrp();
  lent_terminal = terminal;
  if (set_foreground_group(terminal, group) == 0)
    command_terminal = terminal;
  else
    lent_terminal = -1;
  // A process of the command that met the terminal before it was its own
  // was stopped for that: it goes on now.
  kill(-group, SIGCONT);
}

// The command gets what a command of the calling script would: the signal
// mask and the default or ignored actions of the bar's start. It runs in a
// process group of its own, so that one signal reaches the shell and what
// the shell started. From a terminal the group has it in the foreground
// while it runs; a bar in the background gives the command SIGTTIN and
// SIGTTOU ignored instead, so that it reads no terminal (EIO) and sets
// one without being stopped for ever.
static pid_t start_shell(const char *command, int output)
{
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &start_mask);
  posix_spawnattr_setsigdefault(&attributes, &start_defaults);
  if (output >= 0)
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  bool foreground;
  int terminal = open_terminal(&foreground);
  keep_descriptors_from_commands("/proc/self/fd");
  struct sigaction ignore = {}, ttin, ttou;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  bool background = terminal >= 0 && !foreground;
  if (background) {
    sigaction(SIGTTIN, &ignore, &ttin);
    sigaction(SIGTTOU, &ignore, &ttou);
  }

  // Held while the group is not yet noted, so that no signal misses it.
  sigset_t held = ending_set(), before;
  sigprocmask(SIG_BLOCK, &held, &before);
  pid_t pid;
  char shell[] = "/bin/sh", option[] = "-c";
  char *argv[] = {shell, option, const_cast<char *>(command), NULL};
  if (posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ) != 0)
    pid = -1;
  if (pid > 0) {
    // Also here: an older C library's posix_spawn may return before the
    // child has made its group.
    setpgid(pid, pid);
    ending_group = pid;
    if (foreground)
      lend_terminal(terminal, pid);
  }
  sigprocmask(SIG_SETMASK, &before, NULL);

  if (background) {
    sigaction(SIGTTIN, &ttin, NULL);
    sigaction(SIGTTOU, &ttou, NULL);
  }
  if (terminal >= 0 && terminal != command_terminal)
    close(terminal);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Takes the report of the command's stop, if it has stopped, and lets its
// group go on.
static void continue_if_stopped(pid_t pid)
{
  siginfo_t info;
  info.si_pid = 0;
  if (waitid(P_PID, pid, &info, WSTOPPED | WNOHANG) == 0 && info.si_pid == pid)
    kill(-pid, SIGCONT);
}

static int wait_shell(pid_t pid)
{
  // Waited for without reaping first, so that the group is no more noted
  // before its number can be given to another process. A command that
  // stops (Ctrl-Z on the terminal it has, SIGSTOP) would hold the bar for
  // ever: it goes on at once.
  siginfo_t info;
  info.si_code = 0;
  for (;;) {
    if (waitid(P_PID, pid, &info, WEXITED | WSTOPPED | WNOWAIT) == -1) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (info.si_code != CLD_STOPPED)
      break;
    continue_if_stopped(pid);
  }
  ending_group = 0;
  int from_terminal = 0;
  if (command_terminal >= 0) {
    take_terminal_back();
    close(command_terminal);
    command_terminal = -1;
    // A process of the bar's group that met the terminal meanwhile (the
    // script, when it runs the bar in the background) was stopped for
    // that: it goes on now.
    kill(-(pid_t)terminal_owner, SIGCONT);
    // Ctrl-C and Ctrl-\ on the terminal reached only the command's group,
    // which had it: the script's group, the bar in it, gets the same, as
    // it would from the terminal without the loan.
    bool killed = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    if (killed && (info.si_status == SIGINT || info.si_status == SIGQUIT))
      from_terminal = info.si_status;
  }
  int status = -1;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  if (from_terminal)
    kill(-(pid_t)terminal_owner, from_terminal);
  return status;
}

int run_shell(const char *command)
{
  pid_t pid = start_shell(command, -1);
  return pid > 0 ? wait_shell(pid) : -1;
}

// The command's output, read so that a command that stops before it has
// written its line is continued rather than waited for.
struct reply_pipe {
  int fd;
  pid_t pid;
};

static ssize_t read_reply(void *cookie, char *buffer, size_t size)
{
  auto *reply = (reply_pipe *)cookie;
  for (;;) {
    struct pollfd ready = {reply->fd, POLLIN, 0};
    int n = poll(&ready, 1, 250);
    if (n > 0) {
      ssize_t got = read(reply->fd, buffer, size);
      if (got >= 0 || errno != EINTR)
        return got;
    } else if (n == 0) {
      continue_if_stopped(reply->pid);
    } else if (errno != EINTR) {
      return -1;
    }
  }
}

static int close_reply(void *cookie)
{
  auto *reply = (reply_pipe *)cookie;
  int result = close(reply->fd);
  free(reply);
  return result;
}

FILE *open_shell_reader(const char *command, pid_t *pid)
{
  int ends[2];
  // pipe and fcntl, not pipe2: the camera's C library may predate it. The
  // bar starts no other process meanwhile, so no child inherits the ends.
  if (pipe(ends) != 0)
    return NULL;
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  *pid = start_shell(command, ends[1]);
  close(ends[1]);
  FILE *reply = NULL;
  if (*pid > 0) {
    cookie_io_functions_t functions = {read_reply, NULL, NULL, close_reply};
    auto *cookie = (reply_pipe *)malloc(sizeof(reply_pipe));
    if (cookie) {
      cookie->fd = ends[0];
      cookie->pid = *pid;
      reply = fopencookie(cookie, "r", functions);
    }
    if (!reply)
      free(cookie);
  }
  if (!reply) {
    close(ends[0]);
    if (*pid > 0)
      wait_shell(*pid);
  }
  return reply;
}

int close_shell_reader(FILE *reply, pid_t pid)
{
  fclose(reply);
  return wait_shell(pid);
}
