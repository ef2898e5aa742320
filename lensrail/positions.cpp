#include "positions.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int32_t af_positions[max_buttons];

void load_af_positions()
{
  FILE *file = fopen(af_positions_file, "r");
  if (!file)
    return;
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
}

// Flushes a rename to the disk, so that it survives a power cut.
static void sync_folder(const char *path)
{
  char folder[PATH_MAX];
  snprintf(folder, sizeof(folder), "%s", path);
  char *slash = strrchr(folder, '/');
  if (!slash)
    snprintf(folder, sizeof(folder), ".");
  else if (slash == folder)
    folder[1] = '\0';
  else
    *slash = '\0';
  int fd = open(folder, O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

void save_af_positions()
{
  // Write beside the real file (through a symbolic link, if it is one), so
  // the rename stays within one folder and the link is kept.
  char target[PATH_MAX];
  if (!realpath(af_positions_file, target))
    snprintf(target, sizeof(target), "%s", af_positions_file);
  // A file that the bar may not write stays as it is, as an open for writing
  // would fail: the rename would replace it all the same, and with it the
  // positions that it holds and that an unreadable file kept from the load.
  int existing = open(target, O_WRONLY | O_NONBLOCK);
  if (existing >= 0)
    close(existing);
  else if (errno != ENOENT)
    return;
  char temp[PATH_MAX + 8];
  snprintf(temp, sizeof(temp), "%s.XXXXXX", target);
  int fd = mkstemp(temp);
  if (fd < 0)
    return;

  // Keep the old file's mode; a new file gets what fopen would give it.
  struct stat old;
  mode_t mode;
  if (stat(target, &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);

  FILE *file = fdopen(fd, "w");
  if (!file) {
    close(fd);
    unlink(temp);
    return;
  }
  bool written = true;
  for (unsigned i = 0; i < button_number; i++)
    written = fprintf(file, "%d\n", af_positions[i]) > 0 && written;
  written = fflush(file) == 0 && written;
  written = fsync(fd) == 0 && written;
  written = fclose(file) == 0 && written;
  if (!written || rename(temp, target) != 0) {
    unlink(temp);
    return;
  }
  sync_folder(target);
}
