#pragma once
// What every program does with its standard descriptors and its signals
// before and after the toolkit starts; nothing here needs a display.
#include <signal.h>

// Which of descriptors 0, 1 and 2 were closed at start. Each now holds
// /dev/null, so that no descriptor the toolkit opens takes its number.
extern bool standard_closed[3];

// Opens /dev/null on each of 0, 1 and 2 that is closed. Call first in main.
void open_standard_descriptors();

// A process that gets the ending signal before the program ends by it
// (the bar's running device tool command); 0 when there is none.
extern volatile sig_atomic_t ending_command;

// SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2 and SIGALRM: they end
// a program as they end a plain one, so that the caller sees 128 + the
// signal's number. The toolkit would catch them all (the last three for
// events or nothing that it uses itself).
extern const int ending_signals[7];
// The ending signals as a set.
sigset_t ending_set();

// The signal mask at start, and which of the ending signals and SIGPIPE
// had the default action then (were not ignored): what a command that a
// program starts gets back.
extern sigset_t start_mask;
extern sigset_t start_defaults;

// Notes the signal mask and which actions were the default at start.
void note_start_signals();

// Puts the handlers in place and gives the ending signals and SIGPIPE their
// mask bits of the start (blocked stays blocked). A signal ignored at start
// stays ignored. SIGPIPE is caught by a handler that does nothing, so a
// write to a pipe without reader fails with EPIPE.
void take_ending_signals();

// Whether signal_number had the default action at start.
bool default_at_start(int signal_number);

// For the length of a save: the ending signals wait, on every thread, and
// act when it is over (a signal's default action too), and so does the end
// that a lost display brings (window_end.cpp), so that nothing ends the
// program half way through writing its file. Not nested.
extern volatile sig_atomic_t ends_held;
void hold_ends();
void release_ends();
