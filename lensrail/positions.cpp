#include "positions.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

int32_t af_positions[max_buttons];

void reset_af_positions()
{
  for (unsigned i = 0; i < max_buttons; i++)
    af_positions[i] = i < button_number ? default_af_position : 0;
}

const char save_temp_name[] = ".lensrail-save";

static const char not_regular[] = "not a regular file";
static const char name_too_long[] = "the file name is longer than 254 bytes";

int open_regular(const char *path, int flags, const char **reason)
{
  // Only a regular file is opened at all: opening a device may act on it,
  // and a FIFO would block until a writer came.
  struct stat st;
  if (stat(path, &st) != 0) {
    *reason = errno == ENOENT ? NULL : strerror(errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *reason = S_ISDIR(st.st_mode) ? strerror(EISDIR) : not_regular;
    return -1;
  }
  // It may have been swapped since: O_NONBLOCK keeps a FIFO from blocking.
  int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *reason = errno == ENOENT ? NULL : strerror(errno);
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *reason = not_regular;
    return -1;
  }
  return fd;
}

// The folder that holds target, opened and locked, or -1 when it cannot be
// opened. Sets *name to target's last part.
static int lock_folder(const char *target, const char **name)
{
  char folder_path[PATH_MAX];
  snprintf(folder_path, sizeof(folder_path), "%s", target);
  char *slash = strrchr(folder_path, '/');
  *name = slash ? target + (slash - folder_path) + 1 : target;
  if (!slash)
    snprintf(folder_path, sizeof(folder_path), ".");
  else if (slash == folder_path)
    folder_path[1] = '\0';
  else
    *slash = '\0';
  int folder = open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0)
    while (flock(folder, LOCK_EX) != 0 && errno == EINTR) {
    }
  return folder;
}

void load_af_positions()
{
  if (af_positions_file_too_long) {
    if (debug)
      printf("Positions not loaded: %s\n", name_too_long);
    return;
  }
  // Not while another bar loads or saves in the folder: on fusefat a rename
  // is not one step, and two reads of one file at once can give zero bytes.
  char target[PATH_MAX];
  const char *name;
  int folder =
      resolve_links(af_positions_file, target, sizeof(target)) ? lock_folder(target, &name) : -1;
  const char *reason = NULL;
  int fd = open_regular(af_positions_file, O_RDONLY, &reason);
  FILE *file = fd >= 0 ? fdopen(fd, "r") : NULL;
  if (!file) {
    if (debug && reason)
      printf("Positions not loaded from %s: %s\n", af_positions_file, reason);
    if (fd >= 0)
      close(fd);
    if (folder >= 0)
      close(folder);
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
  if (folder >= 0)
    close(folder);
}

bool resolve_links(const char *path, char *target, size_t size)
{
  if ((size_t)snprintf(target, size, "%s", path) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  // As many links as the kernel follows in one path.
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(target, &st) != 0)
      return errno == ENOENT;
    if (!S_ISLNK(st.st_mode))
      return true;
    char link[PATH_MAX];
    ssize_t n = readlink(target, link, sizeof(link) - 1);
    if (n < 0)
      return false;
    link[n] = '\0';
    // A relative link is relative to the folder that holds it.
    const char *slash = strrchr(target, '/');
    size_t keep = link[0] == '/' || !slash ? 0 : (size_t)(slash - target) + 1;
    if (keep + (size_t)n >= size) {
      errno = ENAMETOOLONG;
      return false;
    }
    memcpy(target + keep, link, (size_t)n + 1);
  }
  errno = ELOOP;
  return false;
}

char *table_text(const char *old, size_t old_size, size_t *size)
{
  // Lines past the bar's own slots may belong to a larger bar's buttons.
  size_t at = 0;
  for (unsigned i = 0; i < button_number && at < old_size; i++) {
    const char *end = (const char *)memchr(old + at, '\n', old_size - at);
    at = end ? (size_t)(end - old) + 1 : old_size;
  }
  size_t kept = old_size - at;
  // "-2147483648\n" is the longest line; one byte more for sprintf's zero.
  char *text = (char *)malloc((size_t)button_number * 12 + kept + 1);
  if (!text)
    return NULL;
  size_t n = 0;
  for (unsigned i = 0; i < button_number; i++)
    n += (size_t)sprintf(text + n, "%d\n", af_positions[i]);
  if (kept)
    memcpy(text + n, old + at, kept);
  *size = n + kept;
  return text;
}

// Reads the whole file into *data (malloc'd), its length into *size.
static bool read_all(int fd, char **data, size_t *size)
{
  *data = NULL;
  *size = 0;
  size_t room = 0;
  for (;;) {
    if (room - *size < 65536) {
      char *grown = (char *)realloc(*data, room + 65536);
      if (!grown) {
        errno = ENOMEM;
        return false;
      }
      *data = grown;
      room += 65536;
    }
    ssize_t n = read(fd, *data + *size, room - *size);
    if (n == 0)
      return true;
    if (n < 0 && errno != EINTR)
      return false;
    if (n > 0)
      *size += (size_t)n;
  }
}

static bool write_all(int fd, const char *text, size_t size, off_t at)
{
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(fd, text + done, size - done, at + (off_t)done);
    if (n == 0)
      errno = EIO;  // no progress: never loop on it
    if (n == 0 || (n < 0 && errno != EINTR))
      return false;
    if (n > 0)
      done += (size_t)n;
  }
  return true;
}

// A new file beside the old one that is what the old one is: owner, group
// and mode. Returns -1 when the folder takes no new file or the new file
// cannot be made so (another's file saved without the power to give it
// away); then the old file is written in place.
static int make_like(int folder, const struct stat *old)
{
  int fd = openat(folder, save_temp_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  old ? 0600 : 0666);
  if (fd < 0 || !old)
    return fd;
  struct stat made;
  if (fstat(fd, &made) == 0 && (made.st_uid != old->st_uid || made.st_gid != old->st_gid)) {
    if (fchown(fd, old->st_uid, old->st_gid) != 0) {
      // Nothing to do: the check below finds the owner that it could not give.
    }
  }
  // A file system without modes (FAT) gives every file the same one.
  if (fstat(fd, &made) == 0 && (made.st_mode & 07777) != (old->st_mode & 07777)) {
    if (fchmod(fd, old->st_mode & 07777) != 0) {
      // Nothing to do: the check below finds it.
    }
  }
  if (fstat(fd, &made) != 0 || made.st_uid != old->st_uid || made.st_gid != old->st_gid ||
      (made.st_mode & 07777) != (old->st_mode & 07777)) {
    close(fd);
    unlinkat(folder, save_temp_name, 0);
    return -1;
  }
  return fd;
}

// Writes text to a new file and renames it over name, so that a cut leaves
// the old file or the new one. Returns 0, or the errno of what failed.
static int replace(int folder, int fd, const char *name, const char *text, size_t size)
{
  int error = 0;
  if (!write_all(fd, text, size, 0) || fsync(fd) != 0)
    error = errno;
  if (close(fd) != 0 && !error)
    error = errno;
  if (!error && renameat(folder, save_temp_name, folder, name) != 0)
    error = errno;
  if (error) {
    unlinkat(folder, save_temp_name, 0);
    return error;
  }
  // The rename itself must reach the card too.
  fsync(folder);
  return 0;
}

// Writes text over the old file, the only way where a new one cannot take
// its place (other names, another owner, a folder without room for one).
static int write_in_place(int fd, const char *text, size_t size)
{
  if (!write_all(fd, text, size, 0) || ftruncate(fd, (off_t)size) != 0 || fsync(fd) != 0)
    return errno;
  return 0;
}

static void not_saved(const char *reason)
{
  if (debug)
    printf("Positions not saved to %s: %s\n", af_positions_file, reason);
}

void save_af_positions()
{
  if (af_positions_file_too_long) {
    if (debug)
      printf("Positions not saved: %s\n", name_too_long);
    return;
  }
  // The file that a chain of symbolic links names, even one not made yet.
  char target[PATH_MAX];
  if (!resolve_links(af_positions_file, target, sizeof(target))) {
    not_saved(strerror(errno));
    return;
  }
  // One save at a time in a folder, so that two bars saving at once leave
  // one whole table, and a leftover temporary file is nobody's.
  const char *name;
  int folder = lock_folder(target, &name);
  bool temp_free = folder >= 0 && strcmp(name, save_temp_name) != 0;
  // What a save cut off before its rename left: this save holds the
  // folder's lock, so no other save is using it.
  if (temp_free)
    unlinkat(folder, save_temp_name, 0);

  // A file that the bar may not read or may not write is left as it is: its
  // positions were not loaded, and a plain write would have failed.
  const char *reason = NULL;
  int old = open_regular(target, O_RDWR, &reason);
  // A folder that cannot be opened to be locked: the file is, at least.
  if (folder < 0 && old >= 0)
    while (flock(old, LOCK_EX) != 0 && errno == EINTR) {
    }
  char *file_text = NULL, *text = NULL;
  size_t file_size = 0, size = 0;
  struct stat old_stat = {};
  int error = 0;
  if (old < 0 && reason) {
    not_saved(reason);
  } else if (old >= 0 && (fstat(old, &old_stat) != 0 || !read_all(old, &file_text, &file_size))) {
    not_saved(strerror(errno));
  } else if (!(text = table_text(file_text, file_size, &size))) {
    not_saved(strerror(ENOMEM));
  } else {
    int fresh = -1;
    if (temp_free && (old < 0 || old_stat.st_nlink == 1))
      fresh = make_like(folder, old >= 0 ? &old_stat : NULL);
    if (fresh >= 0) {
      error = replace(folder, fresh, name, text, size);
    } else if (old >= 0) {
      error = write_in_place(old, text, size);
    } else {
      int made = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      error = made < 0 ? errno : write_in_place(made, text, size);
      if (made >= 0)
        close(made);
    }
    if (error)
      not_saved(strerror(error));
  }
  free(file_text);
  free(text);
  // What was written is on the card already (fsync): a failed close adds nothing.
  if (old >= 0)
    close(old);
  if (folder >= 0)
    close(folder);
}
