#pragma once
#include <stddef.h>
#include <stdint.h>

#include "settings.h"

static const int default_af_position = 1000;

// One focus position per possible button; slot i belongs to button i + 1.
extern int32_t af_positions[max_buttons];

// Gives the slots of the existing buttons their default and the others 0,
// as they are before the position file is loaded.
void reset_af_positions();

// The name of the new file that a save writes beside the old one and then
// renames over it. Short, so that it fits in any folder that holds the file.
extern const char save_temp_name[];

// Fills slots from the position file, one line per slot. A file that cannot
// be read, or is not a regular file, leaves the slots as they are.
void load_af_positions();

// Writes the slots of the existing buttons, one "%d\n" line each, and keeps
// the file's lines after them. A new file takes the old one's place by a
// rename where it can be what the old one was (one link, same owner, group
// and mode); otherwise the old file is written in place. A file that is not
// regular, or that the bar may not read or write, is left alone. A save that
// fails says so on standard output.
void save_af_positions();

// Opens path with flags if it is a regular file (following symbolic links),
// without blocking and without opening anything else. Returns -1 and sets
// *reason to why, or to NULL when there is no such file.
int open_regular(const char *path, int flags, const char **reason);

// Follows path's chain of symbolic links to the file it names, which need not
// exist yet, into target. Returns false with errno set (ELOOP for a loop).
bool resolve_links(const char *path, char *target, size_t size);

// What a save writes: the slots of the existing buttons, then the lines of
// old (the file as it is, old_size bytes) after line button_number, as they
// are. Returns it in memory from malloc, its length in *size; NULL when
// there is no memory for it.
char *table_text(const char *old, size_t old_size, size_t *size);
