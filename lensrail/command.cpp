#include "command.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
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

// The command gets what a command of the calling script would under
// system(): the bar's process group (so the terminal's Ctrl-C reaches it,
// the bar and the script alike, and in the background it stops with them),
// the signal mask and the default or ignored actions of the bar's start,
// and descriptors 0, 1 and 2 only. The shell runs it with exec, so that it
// keeps the shell's PID, by which the bar's end reaches it.
static pid_t start_shell(const char *command, int output)
{
  // A cut command must never run.
  char line[sizeof("exec ") + 254];
  int length = snprintf(line, sizeof(line), "exec %s", command);
  if (length < 0 || (size_t)length >= sizeof(line))
    return -1;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(&attributes, &start_mask);
  posix_spawnattr_setsigdefault(&attributes, &start_defaults);
  if (output >= 0)
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  keep_descriptors_from_commands("/proc/self/fd");

  // Held while the command is not yet noted, so that no signal misses it.
  sigset_t held = ending_set(), before;
  sigprocmask(SIG_BLOCK, &held, &before);
  pid_t pid;
  char shell[] = "/bin/sh", option[] = "-c";
  char *argv[] = {shell, option, line, NULL};
  if (posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ) != 0)
    pid = -1;
  if (pid > 0)
    ending_command = pid;
  sigprocmask(SIG_SETMASK, &before, NULL);

  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

static int wait_shell(pid_t pid)
{
  // Waited for without reaping first, so that the command is no more noted
  // before its PID can be given to another process.
  siginfo_t info;
  while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) == -1 && errno == EINTR) {
  }
  ending_command = 0;
  int status = -1;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  return status;
}

int run_shell(const char *command)
{
  pid_t pid = start_shell(command, -1);
  return pid > 0 ? wait_shell(pid) : -1;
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
  FILE *reply = *pid > 0 ? fdopen(ends[0], "r") : NULL;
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
