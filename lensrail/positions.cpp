// The position table and its text: what a load takes from the file and what
// a save writes. Where the text lives on the card is position_file.cpp's.
#include "positions.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "position_file.h"

int32_t af_positions[max_buttons];

void reset_af_positions()
{
  for (unsigned i = 0; i < max_buttons; i++)
    af_positions[i] = i < button_number ? default_af_position : 0;
}

const char byte_order_mark[4] = "\xEF\xBB\xBF";

// Slot k from line k of the text of buffer: the lines that getline gave,
// split again at each carriage return that no line feed follows.
static void load_lines(char *buffer, ssize_t size, unsigned *k)
{
  for (char *line = buffer; line < buffer + size && *k < max_buttons; ++*k) {
    char *end = (char *)memchr(line, '\r', (size_t)(buffer + size - line));
    end = end && end + 1 < buffer + size && end[1] != '\n' ? end + 1 : buffer + size;
    char held = *end;
    *end = '\0';
    int value = parse_int(line);
    af_positions[*k] = value;
    if (debug)
      printf("%u %d %s -> %d\n", *k, value, line, af_positions[*k]);
    *end = held;
    line = end;
  }
}

void load_af_positions()
{
  int fd = open_positions_to_load();
  if (fd < 0)
    return;
  old_text text;
  FILE *file = read_old_text(fd, &text) && text.table ? fdopen(fd, "r") : NULL;
  if (!file) {
    if (debug && !text.table)
      printf("Positions not loaded from %s: %s\n", af_positions_file, not_text);
    close(fd);
    return;
  }
  fseeko(file, (off_t)text.keep_start, SEEK_SET);
  char *line = NULL;
  size_t size = 0;
  ssize_t n;
  // The table has no slot beyond the 40th line, so the load ends there.
  for (unsigned k = 0; k < max_buttons && (n = getline(&line, &size, file)) != -1;)
    load_lines(line, n, &k);
  fclose(file);
  free(line);
}

size_t table_lines(char *text)
{
  size_t n = 0;
  for (unsigned i = 0; i < button_number; i++) {
    char line[16];  // and sprintf's zero, which text has no room for
    size_t length = (size_t)sprintf(line, "%d\n", af_positions[i]);
    memcpy(text + n, line, length);
    n += length;
  }
  return n;
}

bool read_old_text(int fd, old_text *text)
{
  static char piece[65536];
  *text = old_text{0, -1, true};
  unsigned lines = button_number;
  bool cr = false;  // the byte before was a carriage return
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, piece, sizeof(piece), at);
    if (n < 0)
      return false;
    if (n == 0)
      break;
    if (memchr(piece, '\0', (size_t)n)) {
      text->table = false;
      return true;
    }
    ssize_t i = 0;
    if (at == 0 && n >= 3 && memcmp(piece, byte_order_mark, 3) == 0)
      i = (ssize_t)(text->keep_start = 3);
    // A line ends at a line feed, a carriage return and a line feed, or a
    // carriage return alone.
    for (; i < n && text->kept_from < 0; i++) {
      char c = piece[i];
      if (cr && c != '\n' && --lines == 0)
        text->kept_from = at + i;
      else if (c == '\n' && --lines == 0)
        text->kept_from = at + i + 1;
      cr = c == '\r';
    }
    at += n;
  }
  // Fewer lines than the bar's: the whole file is the bar's.
  if (text->kept_from < 0)
    text->kept_from = at;
  return true;
}

void save_af_positions()
{
  char head[table_lines_max];
  save_positions(head, table_lines(head));
}
