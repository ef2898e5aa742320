// The position file on the card: links, the lock, and a save by a new file
// renamed over the old one or in place.
#include "position_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings.h"

const char lock_name[] = ".lensrail-lock";
const char save_temp_name[] = ".lensrail-save~9c4e";
const char foreign_link[] = "a link of another user";

static const char not_regular[] = "not a regular file";
static const char name_too_long[] = "the file name is longer than 254 bytes";

// Pieces of a copy: the memory of a save does not grow with the file.
static char piece[65536];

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

// The folder part of path into folder ("." or "/" for a path without one);
// returns path's last part.
static const char *split(const char *path, char *folder, size_t size)
{
  snprintf(folder, size, "%s", path);
  char *slash = strrchr(folder, '/');
  if (!slash) {
    snprintf(folder, size, ".");
    return path;
  }
  const char *name = path + (slash - folder) + 1;
  if (slash == folder)
    folder[1] = '\0';
  else
    *slash = '\0';
  return name;
}

// Whether the kernel's own walk would follow the link at path (st, its
// lstat) with protected_symlinks on: the bar follows links itself, so the
// kernel's rule would not apply otherwise.
static bool link_followed(const char *path, const struct stat *st)
{
  if (st->st_uid == geteuid())
    return true;
  char folder[PATH_MAX];
  split(path, folder, sizeof(folder));
  struct stat f;
  if (stat(folder, &f) != 0)
    return false;
  if ((f.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
    return true;
  return st->st_uid == f.st_uid;
}

const char *resolve_links(const char *path, char *target, size_t size)
{
  if ((size_t)snprintf(target, size, "%s", path) >= size)
    return strerror(ENAMETOOLONG);
  // As many links as the kernel follows in one path.
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(target, &st) != 0)
      return errno == ENOENT ? NULL : strerror(errno);
    if (!S_ISLNK(st.st_mode))
      return NULL;
    if (!link_followed(target, &st))
      return foreign_link;
    char link[PATH_MAX];
    ssize_t n = readlink(target, link, sizeof(link) - 1);
    if (n < 0)
      return strerror(errno);
    link[n] = '\0';
    // A relative link is relative to the folder that holds it.
    const char *slash = strrchr(target, '/');
    size_t keep = link[0] == '/' || !slash ? 0 : (size_t)(slash - target) + 1;
    if (keep + (size_t)n >= size)
      return strerror(ENAMETOOLONG);
    memcpy(target + keep, link, (size_t)n + 1);
  }
  return strerror(ELOOP);
}

// The lock file name in folder dir, or -1 when there is none to be had: no
// link is followed, and only a regular file serves. Read-only is enough for
// flock, so a lock file that another user made serves too.
static int open_lock(int dir, const char *name, bool create)
{
  int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = openat(dir, name, flags);
  if (fd < 0 && errno == ENOENT && create) {
    fd = openat(dir, name, flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST)
      fd = openat(dir, name, flags);
  }
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// Takes fd's lock, waiting about a second at most for another's: a bar
// stopped in the middle of its save, or a script's own flock, must not hold
// every later bar. Returns 1 when locked, 0 when the wait ran out (and says
// so), -1 when the file takes no lock.
static int lock_bounded(int fd)
{
  for (unsigned i = 1;; i++) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
      return 1;
    if (errno != EWOULDBLOCK && errno != EINTR)
      return -1;
    if (i == lock_tries)
      break;
    usleep(lock_pause_us);
  }
  if (debug)
    printf("Positions not locked for %s: another holds the lock\n", af_positions_file);
  return 0;
}

static int load_lock = -1;

int open_positions_to_load()
{
  if (af_positions_file_too_long) {
    if (debug)
      printf("Positions not loaded: %s\n", name_too_long);
    return -1;
  }
  char target[PATH_MAX];
  const char *reason = resolve_links(af_positions_file, target, sizeof(target));
  if (reason) {
    if (debug)
      printf("Positions not loaded from %s: %s\n", af_positions_file, reason);
    return -1;
  }
  // Not while another bar saves: on fusefat a rename is not one step, and
  // two reads of one file at once can give zero bytes. Only a file that is
  // there makes a lock file, so that a bar that never saves adds nothing.
  char lock_path[PATH_MAX];
  split(target, lock_path, sizeof(lock_path));
  size_t n = strlen(lock_path);
  int lock = -1, locked = -1;
  if (n + 1 + sizeof(lock_name) <= sizeof(lock_path)) {
    snprintf(lock_path + n, sizeof(lock_path) - n, "/%s", lock_name);
    struct stat st;
    lock = open_lock(AT_FDCWD, lock_path, stat(target, &st) == 0);
    locked = lock >= 0 ? lock_bounded(lock) : -1;
    if (locked != 1 && lock >= 0) {
      close(lock);
      lock = -1;
    }
  }
  int fd = open_regular(target, O_RDONLY | O_NOFOLLOW, &reason);
  if (fd < 0) {
    if (debug && reason)
      printf("Positions not loaded from %s: %s\n", af_positions_file, reason);
    if (lock >= 0)
      close(lock);
    return -1;
  }
  // A folder that takes no lock file: the file itself, which no rename
  // replaces there.
  if (locked < 0)
    lock_bounded(fd);
  load_lock = lock;
  return fd;
}

void end_positions_load()
{
  if (load_lock >= 0)
    close(load_lock);
  load_lock = -1;
}

static void said(const char *what, const char *reason)
{
  if (debug)
    printf("Positions %s %s: %s\n", what, af_positions_file, reason);
}

// No room for a new file: the card is full (fusefat says EPERM then), the
// user's quota is, or the file-size limit is below the table.
static bool out_of_room(int error)
{
  return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EPERM;
}

// 0, or the errno of what failed.
static int write_all(int fd, const char *text, size_t size, off_t at)
{
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(fd, text + done, size - done, at + (off_t)done);
    if (n == 0)
      return EIO;  // no progress: never loop on it
    if (n < 0 && errno != EINTR)
      return errno;
    if (n > 0)
      done += (size_t)n;
  }
  return 0;
}

static int read_exact(int fd, char *data, size_t size, off_t at)
{
  for (size_t done = 0; done < size;) {
    ssize_t n = pread(fd, data + done, size - done, at + (off_t)done);
    if (n == 0)
      return EIO;  // the file got shorter under the save
    if (n < 0 && errno != EINTR)
      return errno;
    if (n > 0)
      done += (size_t)n;
  }
  return 0;
}

// A new file beside the old one that is what the old one is: owner, group
// and mode. Returns -1 when the folder takes no new file or the new file
// cannot be made so (another's file saved without the power to give it
// away); then the old file is written in place.
static int make_like(int folder, const char *temp, const struct stat *old)
{
  int fd =
      openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, old ? 0600 : 0666);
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
    unlinkat(folder, temp, 0);
    return -1;
  }
  return fd;
}

// Writes head and the old file's bytes from at on (reader < 0: none) to a
// new file and renames it over name, so that a cut leaves the old file or
// the new one. Returns 0; -1 when no new file could be made; or the errno of
// what failed, the new file gone again.
static int replace(int folder, const char *temp, const char *name, const struct stat *old,
                   const char *head, size_t size, int reader, off_t at)
{
  int fd = make_like(folder, temp, old);
  if (fd < 0)
    return -1;
  int error = write_all(fd, head, size, 0);
  for (off_t to = (off_t)size; !error && reader >= 0;) {
    ssize_t n = pread(reader, piece, sizeof(piece), at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      error = n < 0 ? errno : 0;
      break;
    }
    error = write_all(fd, piece, (size_t)n, to);
    at += n;
    to += n;
  }
  if (!error && fsync(fd) != 0)
    error = errno;
  if (close(fd) != 0 && !error)
    error = errno;
  if (!error && renameat(folder, temp, folder, name) != 0)
    error = errno;
  if (error) {
    unlinkat(folder, temp, 0);
    return error;
  }
  // The rename itself must reach the card too. EINVAL: a file system
  // without the step.
  if (fsync(folder) != 0 && errno != EINVAL)
    said("not flushed to", strerror(errno));
  return 0;
}

// Gives fd's file size bytes, unless it has them: fusefat refuses any
// truncate on a full card, even to the size a file has.
static bool set_size(int fd, off_t size)
{
  struct stat st;
  return (fstat(fd, &st) == 0 && st.st_size == size) || ftruncate(fd, size) == 0;
}

// Bytes lo to hi of the new text, in place: head, then the old bytes from
// the end of the old lines on, moved by shift. Kept bytes that move towards
// the end go from the far end first, so that each is read before a write
// covers it; the head, which covers old bytes, goes last.
static int put(int reader, int writer, const char *head, size_t size, off_t shift, off_t lo,
               off_t hi)
{
  off_t from = lo > (off_t)size ? lo : (off_t)size;
  for (off_t done = 0; from + done < hi;) {
    size_t n = hi - from - done > (off_t)sizeof(piece) ? sizeof(piece) : (size_t)(hi - from - done);
    off_t p = shift > 0 ? hi - done - (off_t)n : from + done;
    int error = read_exact(reader, piece, n, p - shift);
    if (!error)
      error = write_all(writer, piece, n, p);
    if (error)
      return error;
    done += (off_t)n;
  }
  if (lo < (off_t)size)
    return write_all(writer, head + lo, (size_t)((hi < (off_t)size ? hi : (off_t)size) - lo), lo);
  return 0;
}

// Writes the new text over the old file, through a descriptor that has
// never been read (fusefat ignores the offset of a write on one that has).
// A save that fails part way puts the old bytes back where it kept them,
// and otherwise says that the file holds part of the new table.
static void write_in_place(int reader, int writer, off_t old_size, const char *head, size_t size,
                           off_t at)
{
  off_t shift = (off_t)size - at, new_size = old_size + shift;
  static char undo[65536];
  off_t kept = shift == 0 ? (off_t)size : old_size;
  bool undoable = kept <= (off_t)sizeof(undo) && read_exact(reader, undo, (size_t)kept, 0) == 0;
  int error = 0;
  if (shift > 0) {
    // The growth first: where the card has no room for it, nothing of the
    // old file has changed when that write fails.
    error = put(reader, writer, head, size, shift, old_size, new_size);
    if (error) {
      said(set_size(writer, old_size) ? "not saved to" : "partly saved to", strerror(error));
      return;
    }
    error = put(reader, writer, head, size, shift, 0, old_size);
  } else {
    error = put(reader, writer, head, size, shift, 0, shift == 0 ? (off_t)size : new_size);
    if (!error && shift < 0 && !set_size(writer, new_size))
      error = errno;
  }
  if (!error && fsync(writer) != 0)
    error = errno;
  if (!error)
    return;
  bool restored = undoable && write_all(writer, undo, (size_t)kept, 0) == 0 &&
                  set_size(writer, old_size) && fsync(writer) == 0;
  said(restored ? "not saved to" : "partly saved to", strerror(error));
}

// A leftover of a save cut off before its rename, under the lock no other
// save's: a regular file of the bar's temporary name.
static void remove_leftover(int folder, const char *temp)
{
  struct stat st;
  if (fstatat(folder, temp, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    unlinkat(folder, temp, 0);
}

static void store(int folder, const char *name, const char *temp, const char *target, int reader,
                  int writer, const struct stat *old, const char *head, size_t size, off_t at)
{
  bool own_names = strcmp(name, save_temp_name) != 0 && strcmp(name, lock_name) != 0;
  int error = -1;
  if (folder >= 0 && own_names && (reader < 0 || old->st_nlink == 1))
    error = replace(folder, temp, name, reader >= 0 ? old : NULL, head, size, reader, at);
  if (error == 0)
    return;
  // Other names, another's owner, a folder that takes no new file, or no
  // room for one: the old file in place.
  if (reader >= 0 && (error < 0 || out_of_room(error))) {
    write_in_place(reader, writer, old->st_size, head, size, at);
    return;
  }
  if (error > 0) {
    said("not saved to", strerror(error));
    return;
  }
  int made = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  error = made < 0 ? errno : write_all(made, head, size, 0);
  if (!error && fsync(made) != 0)
    error = errno;
  if (made >= 0) {
    close(made);
    if (error)
      unlink(target);  // made by this save, with the O_EXCL
  }
  if (error)
    said("not saved to", strerror(error));
}

void save_positions(const char *head, size_t size, kept_from kept)
{
  if (af_positions_file_too_long) {
    if (debug)
      printf("Positions not saved: %s\n", name_too_long);
    return;
  }
  // The file that a chain of symbolic links names, even one not made yet.
  char target[PATH_MAX];
  const char *reason = resolve_links(af_positions_file, target, sizeof(target));
  if (reason) {
    said("not saved to", reason);
    return;
  }
  char folder_path[PATH_MAX];
  const char *name = split(target, folder_path, sizeof(folder_path));
  int folder = open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // One save at a time in a folder, so that two bars saving at once leave
  // one whole table and a leftover temporary file is nobody's. A save that
  // went on without the lock has a temporary name of its own.
  int lock = folder >= 0 ? open_lock(folder, lock_name, true) : -1;
  int locked = lock >= 0 ? lock_bounded(lock) : -1;
  char temp[sizeof(save_temp_name) + 24];
  if (locked == 1) {
    snprintf(temp, sizeof(temp), "%s", save_temp_name);
    remove_leftover(folder, temp);
  } else {
    snprintf(temp, sizeof(temp), "%s.%ld", save_temp_name, (long)getpid());
  }

  // A file that the bar may not read or may not write is left as it is: its
  // positions were not loaded, and a plain write would have failed.
  int reader = open_regular(target, O_RDONLY | O_NOFOLLOW, &reason);
  if (locked < 0 && reader >= 0)
    lock_bounded(reader);  // a folder that takes no lock file
  int writer = reader >= 0 ? open_regular(target, O_WRONLY | O_NOFOLLOW, &reason) : -1;
  struct stat old = {};
  off_t at = 0;
  if (reader < 0 && reason)
    said("not saved to", reason);
  else if (reader >= 0 && writer < 0)
    said("not saved to", reason ? reason : strerror(ENOENT));
  else if (reader >= 0 && (fstat(reader, &old) != 0 || (at = kept(reader)) < 0))
    said("not saved to", strerror(errno));
  else
    store(folder, name, temp, target, reader, writer, &old, head, size, at);
  // What was written is on the card already (fsync): a failed close adds nothing.
  if (writer >= 0)
    close(writer);
  if (reader >= 0)
    close(reader);
  if (lock >= 0)
    close(lock);
  if (folder >= 0)
    close(folder);
}
