// The position file on the card: which file a name means, the lock that
// saving bars take in its folder, and how a save puts new text in its place.
// What the text says is positions.cpp's.
#pragma once
#include <stddef.h>

// The file that every saving bar locks, beside the position file.
extern const char lock_name[];
// The new file that a save writes beside the old one and renames over it,
// a name no one picks by chance. Short, so that it fits in any folder.
extern const char save_temp_name[];

// How long a bar waits for another's lock before it goes on without it.
static const unsigned lock_tries = 50;
static const unsigned lock_pause_us = 20000;

// Opens the position file to read; -1 when there is nothing to read, with a
// line on standard output saying why when the file is there.
int open_positions_to_load();

// Saves head, the bar's lines, in the file, with what read_old_text says to
// keep of the old one: a new file renamed over the old one where it can be
// what the old one was, else one write in place. A save that fails, wholly
// or part way, says so on standard output. Ending signals wait until it is
// over.
void save_positions(const char *head, size_t size);

// The largest new text that a save writes in place, as one write.
static const size_t in_place_max = 65536;

// Opens path with flags if it is a regular file, without blocking and
// without opening anything else. Returns -1 and sets *reason to why, or to
// NULL when there is no such file.
int open_regular(const char *path, int flags, const char **reason);

// Follows path's chain of symbolic links to the file it names, which need not
// exist yet, into target. In a sticky folder that everyone may write, a link
// is followed only when its owner is this user or the folder's owner, as the
// kernel does for its own walks. Returns NULL, or why it cannot.
const char *resolve_links(const char *path, char *target, size_t size);

// Why a link is not followed.
extern const char foreign_link[];
// Why a file with NUL bytes is neither loaded nor saved over.
extern const char not_text[];
