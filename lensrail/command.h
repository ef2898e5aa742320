#pragma once
// Device tool commands through the shell, as system() and popen() run
// them, but ended with the bar: while one runs, an ending signal that
// reaches the bar goes to the command's process group too, and the bar
// does not wait for it.
#include <stdio.h>
#include <sys/types.h>

// Runs command with /bin/sh -c and waits for it; returns its wait status,
// or -1 when it could not be started.
int run_shell(const char *command);

// Starts command with /bin/sh -c, its standard output a pipe that the
// returned stream reads; NULL when it could not be started. *pid is for
// close_shell_reader.
FILE *open_shell_reader(const char *command, pid_t *pid);

// Closes the stream, then waits for the command; returns its wait status.
int close_shell_reader(FILE *reply, pid_t pid);
