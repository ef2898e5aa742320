#pragma once
// What the toolkit's start needs of the environment and the locale, which a
// camera's scripts do not give (no XDG_RUNTIME_DIR, HOME unwritable or
// unset, no locale variables), given to the start alone: what the
// programs run afterwards sees the environment as the user left it.
// Nothing here needs a display.
#include <stddef.h>

// Whether the toolkit finds a runtime folder by itself: runtime (the value
// of XDG_RUNTIME_DIR) is set, or home (of HOME) holds a folder ".run" of
// this user, or can be given one. Without, its start aborts the program.
// A HOME that is not set is not counted on.
bool runtime_folder_found(const char *runtime, const char *home);

// The private runtime folder of the start, "" when there is none. Made
// and removed by the functions below; an end by a signal during the start
// removes it too (process_start.cpp).
extern char start_runtime_folder[4096];

// Makes start_runtime_folder, mode 0700, in temporary (the value of
// TMPDIR; /tmp when it is not set or empty). False, with errno, when it
// cannot be made.
bool make_start_runtime_folder(const char *temporary);

// Removes start_runtime_folder, if there is one; safe in a signal
// handler.
void remove_start_runtime_folder();

// Gives the process a UTF-8 character type for the toolkit when the
// locale of the environment has none (as with no locale variable, or C):
// the first of C.UTF-8 and en_US.UTF-8 that the system has, so that a
// letter beyond ASCII that is typed on the keyboard reaches the toolkit.
// Only the locale of the process changes, not the environment. Returns
// whether the character type is UTF-8 now.
bool use_utf8_character_type();
