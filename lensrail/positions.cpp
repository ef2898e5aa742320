// The position table and its text: what a load takes from the file and what
// a save writes. Where the text lives on the card is position_file.cpp's.
#include "positions.h"

#include <errno.h>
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

void load_af_positions()
{
  int fd = open_positions_to_load();
  if (fd < 0)
    return;
  FILE *file = fdopen(fd, "r");
  if (!file) {
    close(fd);
    end_positions_load();
    return;
  }
  char *line = NULL;
  size_t size = 0;
  // The table has no slot beyond the 40th line, so the load ends there.
  for (unsigned k = 0; k < max_buttons && getline(&line, &size, file) != -1; k++) {
    int value = parse_int(line);
    af_positions[k] = value;
    if (debug)
      printf("%u %d %s -> %d\n", k, value, line, af_positions[k]);
  }
  fclose(file);
  free(line);
  end_positions_load();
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

size_t skip_lines(const char *data, size_t size, unsigned *lines)
{
  size_t at = 0;
  while (*lines > 0 && at < size) {
    const char *end = (const char *)memchr(data + at, '\n', size - at);
    if (!end)
      return size;
    at = (size_t)(end - data) + 1;
    --*lines;
  }
  return at;
}

// Where the lines after the bar's own begin in the old file: they may belong
// to a larger bar's buttons, and the save keeps them. Read in pieces, so
// that a large file costs no memory.
static off_t end_of_own_lines(int fd)
{
  static char piece[65536];
  off_t at = 0;
  unsigned lines = button_number;
  while (lines > 0) {
    ssize_t n = pread(fd, piece, sizeof(piece), at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    at += (off_t)skip_lines(piece, (size_t)n, &lines);
  }
  return at;
}

void save_af_positions()
{
  char head[table_lines_max];
  save_positions(head, table_lines(head), end_of_own_lines);
}
