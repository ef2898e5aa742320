#pragma once
// Device tool commands through the shell, as system() and popen() run
// them, with descriptors 0, 1 and 2 only, and ended with the bar: while
// one runs, an ending signal that reaches the bar goes to the command too
// (by its PID), and the bar does not wait for it.
#include <stdio.h>
#include <sys/types.h>

// Marks every open descriptor above 2 close-on-exec, as listed in
// fd_folder (/proc/self/fd), or each number below the limit of open files
// when it cannot be read: a command gets 0, 1 and 2 and nothing that the
// toolkit opened (a theme on the card, its pipes). Both start functions
// below call it.
void keep_descriptors_from_commands(const char *fd_folder);

// Runs command, one simple command of at most 254 bytes, as /bin/sh -c
// "exec COMMAND" and waits for it; returns its wait status, or -1 when it
// could not be started.
int run_shell(const char *command);

// Starts command as run_shell does, its standard output a pipe that the
// returned stream reads; NULL when it could not be started. *pid is for
// close_shell_reader.
FILE *open_shell_reader(const char *command, pid_t *pid);

// Closes the stream, then waits for the command; returns its wait status.
int close_shell_reader(FILE *reply, pid_t pid);
