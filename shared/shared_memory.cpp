// The executables export shmget and shmat (exported.list): the engine is a
// module that the toolkit loads at run time, and it binds to the
// executable's definitions first. Each makes the system call that the C
// library's function makes.
#include "shared_memory.h"

#include <errno.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// The private segments made here and not attached yet, -1 in a free slot:
// each of the engine's threads may be between the two calls.
static volatile sig_atomic_t unattached[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
static const int slots = sizeof(unattached) / sizeof(unattached[0]);
// Set once the program ends by a signal: another thread may still make a
// segment before the process is gone.
static volatile sig_atomic_t ending;
// The shmget calls that have not yet noted what they made: the end waits
// for them, as the process may be gone before such a call would look at
// ending again.
static volatile int making;

// Marks id for removal if this process made it without a key: a segment
// of another program is that program's to remove, and one with a key is
// made for other processes to find by it (a marked one loses its key).
static void remove_own(int id) noexcept
{
  int errno_before = errno;
  struct shmid_ds ds;
  if (shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_cpid == getpid() &&
      ds.shm_perm.__key == IPC_PRIVATE && !(ds.shm_perm.mode & SHM_DEST))
    shmctl(id, IPC_RMID, NULL);
  errno = errno_before;
}

int shmget(key_t key, size_t size, int flags) __THROW
{
  // An ending signal that comes during the call is handled at its return:
  // signals are held until the segment is noted.
  sigset_t held, before;
  sigfillset(&held);
  sigprocmask(SIG_BLOCK, &held, &before);
  // A full barrier: ending is read after making is written, as the end
  // writes ending before it reads making, so one of the two sees the
  // other. A segment with a key is made for others to find.
  __sync_fetch_and_add(&making, 1);
  bool own = key == IPC_PRIVATE;
  int id = -1;
  int error = ENOMEM;
  if (!own || !ending) {
    id = (int)syscall(SYS_shmget, key, size, flags);
    error = errno;
  }
  if (id != -1 && own) {
    for (int i = 0; i < slots; i++)
      if (__sync_bool_compare_and_swap(&unattached[i], -1, id))
        break;
  }
  __sync_fetch_and_sub(&making, 1);
  sigprocmask(SIG_SETMASK, &before, NULL);
  errno = error;
  return id;
}

void *shmat(int id, const void *address, int flags) __THROW
{
  long attached = syscall(SYS_shmat, id, address, flags);
  if (attached != -1) {
    remove_own(id);
    for (int i = 0; i < slots; i++)
      __sync_bool_compare_and_swap(&unattached[i], id, -1);
  }
  // The system call gives the address as a number, -1 for none.
  return (void *)attached;  // NOLINT(performance-no-int-to-ptr)
}

void remove_unattached_shared_memory()
{
  ending = 1;
  __sync_synchronize();
  // A call in progress is a few microseconds; a thread stopped in one
  // holds the end up for a second at most.
  struct timespec pause = {0, 1000000};
  for (int waited = 0; making > 0 && waited < 1000; waited++)
    nanosleep(&pause, NULL);
  for (int i = 0; i < slots; i++) {
    int id = unattached[i];
    if (id != -1)
      remove_own(id);
  }
}
