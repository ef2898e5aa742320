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

#include "positions.h"
#include "process_start.h"
#include "settings.h"

const char lock_name[] = ".lensrail-lock";
const char save_temp_name[] = ".lensrail-save~9c4e";
const char foreign_link[] = "a link of another user";
const char not_text[] = "not a text file (it holds NUL bytes)";

static const char not_regular[] = "not a regular file";
static const char name_too_long[] = "the file name is longer than 254 bytes";

// The start of the new text (the old file's byte-order mark and the bar's
// lines), then the old file's lines after them: whole for a save in place,
// in pieces for a new file, so that memory does not grow with the file.
static char text[in_place_max];

// Why path is there but is not a regular file; NULL when it is one, or when
// there is none (st_mode 0).
static const char *not_regular_file(const char *path, struct stat *st)
{
  if (stat(path, st) != 0) {
    st->st_mode = 0;
    return errno == ENOENT ? NULL : strerror(errno);
  }
  if (S_ISREG(st->st_mode))
    return NULL;
  return S_ISDIR(st->st_mode) ? strerror(EISDIR) : not_regular;
}

int open_regular(const char *path, int flags, const char **reason)
{
  // Only a regular file is opened at all: opening a device may act on it,
  // and a FIFO would block until a writer came.
  struct stat st;
  *reason = not_regular_file(path, &st);
  if (*reason || !st.st_mode)
    return -1;
  // It may have been swapped since: O_NONBLOCK keeps a FIFO from blocking.
  int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    *reason = errno == ENOENT ? NULL : strerror(errno);
  else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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
    if (errno != EWOULDBLOCK)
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

// All size bytes of data to fd at `at`; 0, or the errno of what failed.
static int write_all(int fd, const char *data, size_t size, off_t at)
{
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(fd, data + done, size - done, at + (off_t)done);
    if (n < 0)
      return errno;
    done += (size_t)n;
  }
  return 0;
}

// A new file beside the old one that is what the old one is: owner, group
// and mode. On FAT every file has the mount's, which a user other than its
// owner may not set but which the new file has already. -1 with errno set
// when the folder takes no new file, or when the new file cannot be made so
// (EPERM).
static int make_like(int folder, const char *temp, const struct stat *old)
{
  int fd =
      openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, old ? 0600 : 0666);
  struct stat made;
  if (fd < 0 || !old ||
      (fchown(fd, old->st_uid, old->st_gid) == 0 && fchmod(fd, old->st_mode & 07777) == 0) ||
      (fstat(fd, &made) == 0 && made.st_uid == old->st_uid && made.st_gid == old->st_gid &&
       (made.st_mode & 07777) == (old->st_mode & 07777)))
    return fd;
  close(fd);
  unlinkat(folder, temp, 0);
  errno = EPERM;
  return -1;
}

// Writes the new text, the first `start` bytes of text and then the old
// file's bytes from kept_from on, to a new file, flushes it and renames it
// over name, so that a cut leaves the old file or the new one. Returns 0, or
// the errno of what failed, the new file gone again; *made says whether
// there was one.
static int replace(int folder, const char *temp, const char *name, int old, const struct stat *st,
                   size_t start, off_t kept_from, bool *made)
{
  int fd = make_like(folder, temp, old >= 0 ? st : NULL);
  *made = fd >= 0;
  if (fd < 0)
    return errno;
  int error = write_all(fd, text, start, 0);
  // The old bytes go in pieces through the rest of text: its start stays
  // for a save in place, should this one find no room.
  ssize_t n = 1;
  for (off_t from = kept_from; !error && old >= 0 && n > 0; from += n) {
    n = pread(old, text + start, sizeof(text) - start, from);
    error = n < 0 ? errno : write_all(fd, text + start, (size_t)n, (off_t)start + from - kept_from);
  }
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

// In place: the whole text over the old file in one write, then the old
// file's end cut off, then a flush, so that a cut at any point leaves the
// bar's lines all old or all new. The text must fit in one write, and a
// write that must grow the file must find room for it first.
static void write_in_place(int fd, const struct stat *old, size_t start, off_t kept_from)
{
  off_t rest = old->st_size - kept_from;
  if (rest > (off_t)(sizeof(text) - start)) {
    said("not saved to", "too large to save in place");
    return;
  }
  // Not below 0 either: a file that another program changed since.
  ssize_t n = rest >= 0 ? pread(fd, text + start, (size_t)rest, kept_from) : 0;
  size_t size = start + (size_t)rest;
  off_t held = (off_t)old->st_blocks * 512;  // the room that the file has
  struct statvfs fs;
  int error = n != rest ? (n < 0 ? errno : EIO) : 0;
  if (!error && (off_t)size > held && fstatvfs(fd, &fs) == 0 &&
      (unsigned long long)fs.f_bavail * fs.f_frsize < (unsigned long long)((off_t)size - held))
    error = ENOSPC;
  if (error) {
    said("not saved to", strerror(error));
    return;
  }
  n = pwrite(fd, text, size, 0);
  error = n < 0 ? errno : write_all(fd, text + n, size - (size_t)n, n);
  if (!error && (off_t)size < old->st_size && ftruncate(fd, (off_t)size) != 0)
    error = errno;
  if (!error && fsync(fd) != 0)
    error = errno;
  if (error)
    said(n < 0 ? "not saved to" : "partly saved to", strerror(error));
}

// Under the lock, what cut saves left: the temporary file of a locked save,
// and those of saves without the lock whose process has ended. Never the
// position file itself, whatever its name.
static void remove_leftovers(const char *folder, const char *name)
{
  DIR *dir = opendir(folder);
  if (!dir)
    return;
  size_t n = strlen(save_temp_name);
  while (struct dirent *e = readdir(dir)) {
    if (strncmp(e->d_name, save_temp_name, n) != 0 || strcmp(e->d_name, name) == 0)
      continue;
    const char *pid = e->d_name + n;
    char *end = NULL;
    long number = pid[0] == '.' && isdigit((unsigned char)pid[1]) ? strtol(pid + 1, &end, 10) : 0;
    bool ended = end && !*end && number <= INT_MAX && kill((pid_t)number, 0) != 0 && errno == ESRCH;
    struct stat st;
    if ((ended || !pid[0]) && fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode))
      unlinkat(dirfd(dir), e->d_name, 0);
  }
  closedir(dir);
}

// Saves through the old file (old < 0: none yet): a new file renamed over
// it, or in place where the new file cannot be what the old one is (other
// names, another's owner, the bar's own names) or cannot be made or find
// room (a full card or quota). Returns whether it renamed.
static bool store(int folder, const char *name, const char *temp, int old, const struct stat *st,
                  const char *head, size_t size)
{
  old_text t = {0, 0, true};
  const char *why = old >= 0 && !read_old_text(old, &t) ? strerror(errno) : NULL;
  if (why || !t.table) {
    said("not saved to", why ? why : not_text);
    return false;
  }
  memcpy(text, byte_order_mark, t.keep_start);
  memcpy(text + t.keep_start, head, size);
  size_t start = t.keep_start + size;
  bool made = false;
  int error = -1;
  if (old < 0 ||
      (st->st_nlink == 1 && strcmp(name, save_temp_name) != 0 && strcmp(name, lock_name) != 0))
    error = replace(folder, temp, name, old, st, start, t.kept_from, &made);
  if (old >= 0 && error && (!made || error == ENOSPC || error == EDQUOT))
    write_in_place(old, st, start, t.kept_from);
  else if (error)
    said("not saved to", strerror(error));
  return error == 0;
}

void save_positions(const char *head, size_t size)
{
  if (af_positions_file_too_long) {
    if (debug)
      printf("Positions not saved: %s\n", name_too_long);
    return;
  }
  // The file that a chain of symbolic links names, even one not made yet: a
  // regular file, or none yet; no lock file is made for anything else.
  char target[PATH_MAX], folder_path[PATH_MAX];
  struct stat st;
  const char *reason = resolve_links(af_positions_file, target, sizeof(target));
  if (!reason)
    reason = not_regular_file(target, &st);
  const char *name = split(target, folder_path, sizeof(folder_path));
  if (!reason && !*name)
    reason = strerror(ENOENT);  // no file name
  int folder = reason ? -1 : open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!reason && folder < 0)
    reason = strerror(errno);
  if (reason) {
    said("not saved to", reason);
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
    remove_leftovers(folder_path, name);
  // The file as the lock finds it. One that the bar may not read or may not
  // write is left as it is: its positions were not loaded, and a plain
  // write would have failed.
  int old = open_regular(target, O_RDWR | O_NOFOLLOW, &reason);
  if (old >= 0 && locked < 0)
    lock_bounded(old);  // a folder that takes no lock file
  if (old >= 0 && fstat(old, &st) != 0)
    reason = strerror(errno);
  bool renamed = false;
  if (reason)
    said("not saved to", reason);
  else
    renamed = store(folder, name, temp, old, &st, head, size);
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
