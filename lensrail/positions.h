#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "settings.h"

static const int default_af_position = 1000;

// One focus position per possible button; slot i belongs to button i + 1.
extern int32_t af_positions[max_buttons];

// Gives the slots of the existing buttons their default and the others 0,
// as they are before the position file is loaded.
void reset_af_positions();

// Fills slots from the position file, one line per slot. A file that cannot
// be read, or is not a regular file, leaves the slots as they are.
void load_af_positions();

// Writes the slots of the existing buttons, one "%d\n" line each, and keeps
// the file's lines after them as they are (position_file.h says how the
// file on the card is treated). A save that fails says so on standard output.
void save_af_positions();

// "-2147483648\n" is the longest line.
static const size_t table_lines_max = (size_t)max_buttons * 12;

// The bar's own lines of a save into text (table_lines_max bytes of room);
// returns their length.
size_t table_lines(char *text);

// A text that starts with a byte-order mark, as some editors save one.
extern const char byte_order_mark[4];

// What a save keeps of the old text: its first keep_start bytes (a
// byte-order mark) go before the new lines, and its bytes from kept_from on
// after them. A text that is not a table is never saved over.
struct old_text {
  size_t keep_start;
  off_t kept_from;
  bool table;
};

// Reads the old text through fd: a byte-order mark at its start, and the
// lines after the bar's own (a line ends at a line feed, a carriage return
// and a line feed, or a carriage return alone). A text with a NUL byte
// anywhere is no table. False, with errno set, when fd cannot be read.
bool read_old_text(int fd, old_text *text);
