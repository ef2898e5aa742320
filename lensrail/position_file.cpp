// The position file on the card: links, the lock, and a save by a new file
// renamed over the old one or by one write in place.
#include "position_file.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "process_start.h"
#include "settings.h"

const char lock_name[] = ".lensrail-lock";
const char save_temp_name[] = ".lensrail-save~9c4e";
const char foreign_link[] = "a link of another user";
const char not_text[] = "not a text file (it holds NUL bytes)";

static const char not_regular[] = "not a regular file";
static const char name_too_long[] = "the file name is longer than 254 bytes";

// The new text, whole when it fits; and pieces of a copy of the old file's
// kept bytes when it does not, so that memory does not grow with the file.
static char text[in_place_max];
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

// The lock file in folder dir, or -1 when there is none to be had: no link
// is followed, and only a regular file serves. Read-only is enough for
// flock, so a lock file that another user made serves too.
static int open_lock(int dir)
{
  int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = openat(dir, lock_name, flags);
  if (fd < 0 && errno == ENOENT) {
    fd = openat(dir, lock_name, flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST)
      fd = openat(dir, lock_name, flags);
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

int open_positions_to_load()
{
  if (af_positions_file_too_long) {
    if (debug)
      printf("Positions not loaded: %s\n", name_too_long);
    return -1;
  }
  char target[PATH_MAX];
  const char *reason = resolve_links(af_positions_file, target, sizeof(target));
  int fd = reason ? -1 : open_regular(target, O_RDONLY | O_NOFOLLOW, &reason);
  if (fd < 0 && reason && debug)
    printf("Positions not loaded from %s: %s\n", af_positions_file, reason);
  return fd;
}

static void said(const char *what, const char *reason)
{
  if (debug)
    printf("Positions %s %s: %s\n", what, af_positions_file, reason);
}

// No room for a new file: the card is full, or the user's quota is. (A
// file-size limit would stop a write in place as well.)
static bool out_of_room(int error)
{
  return error == ENOSPC || error == EDQUOT;
}

// All size bytes at `at`, written (out) or read; 0, or the errno of what
// failed.
static int transfer(bool out, int fd, char *data, size_t size, off_t at)
{
  for (size_t done = 0; done < size;) {
    ssize_t n = out ? pwrite(fd, data + done, size - done, at + (off_t)done)
                    : pread(fd, data + done, size - done, at + (off_t)done);
    if (n == 0)
      return EIO;  // no progress, or a file that got shorter: never loop on it
    if (n < 0 && errno != EINTR)
      return errno;
    done += n > 0 ? (size_t)n : 0;
  }
  return 0;
}

// Copies the old file's bytes from `from` on to fd at `to`, in pieces.
static int copy_rest(int old, off_t from, int fd, off_t to)
{
  for (;;) {
    ssize_t n = pread(old, piece, sizeof(piece), from);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n < 0 ? errno : 0;
    if (int error = transfer(true, fd, piece, (size_t)n, to))
      return error;
    from += n;
    to += n;
  }
}

// A new file beside the old one that is what the old one is: owner, group
// and mode (a file system without them, FAT, gives every file the same).
// -1 with errno set when the folder takes no new file, or when the new
// file cannot be made so (another's file saved without the power to give
// it away: EPERM).
static int make_like(int folder, const char *temp, const struct stat *old)
{
  int fd =
      openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, old ? 0600 : 0666);
  struct stat made;
  if (fd < 0 || !old ||
      (fchown(fd, old->st_uid, old->st_gid) == 0 && fchmod(fd, old->st_mode & 07777) == 0))
    return fd;
  if (fstat(fd, &made) != 0 || made.st_uid != old->st_uid || made.st_gid != old->st_gid ||
      (made.st_mode & 07777) != (old->st_mode & 07777)) {
    close(fd);
    unlinkat(folder, temp, 0);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Writes text and, when rest >= 0, the old file's bytes from rest_at on to
// a new file, flushes it and renames it over name, so that a cut leaves the
// old file or the new one. Returns 0, or the errno of what failed, the new
// file gone again; *made says whether there was one.
static int replace(int folder, const char *temp, const char *name, const struct stat *old,
                   size_t size, int rest, off_t rest_at, bool *made)
{
  int fd = make_like(folder, temp, old);
  *made = fd >= 0;
  if (fd < 0)
    return errno;
  int error = transfer(true, fd, text, size, 0);
  if (!error && rest >= 0)
    error = copy_rest(rest, rest_at, fd, (off_t)size);
  if (!error && fsync(fd) != 0)
    error = errno;
  if (!error && renameat(folder, temp, folder, name) != 0)
    error = errno;
  if (error)
    unlinkat(folder, temp, 0);
  // FAT keeps a file's size and first cluster in its folder entry, which
  // the kernel's vfat writes with the file, not the folder: without this
  // flush the new name could stay empty on the card after a cut.
  else if (fsync(fd) != 0)
    said("not flushed to", strerror(errno));
  close(fd);
  return error;
}

// The whole text over the old file in one write, then the old file's end
// cut off, then a flush: a cut at any point leaves the bar's lines all old
// or all new. A write that must grow the file first finds room for it.
static void write_in_place(int fd, size_t size, const struct stat *old)
{
  struct statvfs fs;
  off_t held = (off_t)old->st_blocks * 512;  // the room that the file has
  if ((off_t)size > held && fstatvfs(fd, &fs) == 0 &&
      (unsigned long long)fs.f_bavail * fs.f_frsize < (unsigned long long)((off_t)size - held)) {
    said("not saved to", strerror(ENOSPC));
    return;
  }
  ssize_t n = pwrite(fd, text, size, 0);
  int error = n < 0 ? errno : transfer(true, fd, text + n, size - (size_t)n, n);
  if (!error && (off_t)size < old->st_size && ftruncate(fd, (off_t)size) != 0)
    error = errno;
  if (!error && fsync(fd) != 0)
    error = errno;
  if (error)
    said(n < 0 ? "not saved to" : "partly saved to", strerror(error));
}

// Under the lock, what cut saves left: the temporary file of a locked save,
// and those of saves without the lock whose process has ended.
static void remove_leftovers(int folder)
{
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = fd >= 0 ? fdopendir(fd) : NULL;
  if (!dir && fd >= 0)
    close(fd);
  size_t n = strlen(save_temp_name);
  while (struct dirent *e = dir ? readdir(dir) : NULL) {
    const char *pid = e->d_name + n;
    char *end = NULL;
    long number = strncmp(e->d_name, save_temp_name, n) == 0 && pid[0] == '.' &&
                          isdigit((unsigned char)pid[1])
                      ? strtol(pid + 1, &end, 10)
                      : 0;
    bool ended = end && !*end && number <= INT_MAX && kill((pid_t)number, 0) != 0 && errno == ESRCH;
    struct stat st;
    if ((ended || strcmp(e->d_name, save_temp_name) == 0) &&
        fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      unlinkat(folder, e->d_name, 0);
  }
  if (dir)
    closedir(dir);
}

// Saves through the old file (old < 0: none yet) a new file renamed over
// it, or in place where the new file cannot be what the old one is (other
// names, another's owner, the bar's own names) or cannot be made or filled.
// Returns whether it renamed.
static bool store(int folder, const char *name, const char *target, const char *temp, int old,
                  const struct stat *st, const char *head, size_t size, old_text_reader read_old)
{
  old_text t = {0, 0, true};
  off_t rest = 0;
  int error = old >= 0 && !read_old(old, &t) ? errno : 0;
  if (!error && !t.table) {
    said("not saved to", not_text);
    return false;
  }
  if (old >= 0) {
    rest = st->st_size - t.kept_from;
    error = error ? error : transfer(false, old, text, t.keep_start, 0);
  }
  size_t start = t.keep_start + size;
  bool whole = (off_t)(sizeof(text) - start) >= rest;
  memcpy(text + t.keep_start, head, size);
  if (!error && whole && old >= 0)
    error = transfer(false, old, text + start, (size_t)rest, t.kept_from);
  if (error) {
    said("not saved to", strerror(error));
    return false;
  }
  size_t total = whole ? start + (size_t)rest : start;

  bool made = false, own_name = !strcmp(name, save_temp_name) || !strcmp(name, lock_name);
  error = !own_name && (old < 0 || st->st_nlink == 1)
              ? replace(folder, temp, name, old >= 0 ? st : NULL, total, whole ? -1 : old,
                        t.kept_from, &made)
              : -1;
  if (error == 0 || (made && !out_of_room(error))) {
    if (error)
      said("not saved to", strerror(error));
    return error == 0;
  }
  // In place. One write holds the whole text.
  int fd = old >= 0 ? old : open(target, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  struct stat none = {};
  if (!whole || fd < 0)
    said("not saved to", whole ? strerror(errno) : "too large to save in place");
  else
    write_in_place(fd, total, old >= 0 ? st : &none);
  if (fd >= 0 && fd != old)
    close(fd);
  return false;
}

void save_positions(const char *head, size_t size, old_text_reader read_old)
{
  if (af_positions_file_too_long) {
    if (debug)
      printf("Positions not saved: %s\n", name_too_long);
    return;
  }
  // The file that a chain of symbolic links names, even one not made yet: a
  // regular file, or none yet; no lock file is made for anything else.
  char target[PATH_MAX], folder_path[PATH_MAX];
  const char *reason = resolve_links(af_positions_file, target, sizeof(target));
  struct stat st = {};
  if (!reason && stat(target, &st) != 0 && errno != ENOENT)
    reason = strerror(errno);
  else if (!reason && st.st_mode && !S_ISREG(st.st_mode))
    reason = S_ISDIR(st.st_mode) ? strerror(EISDIR) : not_regular;
  const char *name = split(target, folder_path, sizeof(folder_path));
  int folder = reason ? -1 : open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!reason && (folder < 0 || !*name))
    reason = strerror(folder < 0 ? errno : ENOENT);
  if (reason) {
    said("not saved to", reason);
    if (folder >= 0)
      close(folder);
    return;
  }

  hold_ends();
  // One save at a time in a folder, so that two bars saving at once leave
  // one whole table and a leftover temporary file is nobody's. A save that
  // went on without the lock has a temporary name of its own.
  int lock = open_lock(folder);
  int locked = lock >= 0 ? lock_bounded(lock) : -1;
  char temp[sizeof(save_temp_name) + 24];
  snprintf(temp, sizeof(temp), locked == 1 ? "%s" : "%s.%ld", save_temp_name, (long)getpid());
  if (locked == 1)
    remove_leftovers(folder);
  // A file that the bar may not read or may not write is left as it is: its
  // positions were not loaded, and a plain write would have failed.
  int old = st.st_mode ? open_regular(target, O_RDWR | O_NOFOLLOW, &reason) : -1;
  if (old >= 0 && locked < 0)
    lock_bounded(old);  // a folder that takes no lock file
  if (old >= 0 && fstat(old, &st) != 0)
    reason = strerror(errno);
  bool renamed = false;
  if (st.st_mode && (old < 0 || reason))
    said("not saved to", reason ? reason : strerror(ENOENT));
  else
    renamed = store(folder, name, target, temp, old, &st, head, size, read_old);
  if (old >= 0)
    close(old);
  // The folder once the old file is closed: on FAT its clusters then reach
  // the card as free. EINVAL: a file system without the step.
  if (renamed && fsync(folder) != 0 && errno != EINVAL)
    said("not flushed to", strerror(errno));
  if (lock >= 0)
    close(lock);
  close(folder);
  release_ends();
}
