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
#include <unistd.h>

// The last private segment made here and not attached yet; -1 when none.
static volatile sig_atomic_t unattached = -1;
// Set once the program ends by a signal: another thread may still make a
// segment before the process is gone.
static volatile sig_atomic_t ending;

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
  int id = (int)syscall(SYS_shmget, key, size, flags);
  int error = errno;
  // A segment with a key is made for others to find.
  if (id != -1 && key == IPC_PRIVATE) {
    unattached = id;
    // Written before ending is read, as the end writes ending before it
    // reads unattached: one of the two sees the other.
    __sync_synchronize();
    if (ending)
      remove_own(id);
  }
  sigprocmask(SIG_SETMASK, &before, NULL);
  errno = error;
  return id;
}

void *shmat(int id, const void *address, int flags) __THROW
{
  long attached = syscall(SYS_shmat, id, address, flags);
  if (attached != -1) {
    remove_own(id);
    if (unattached == id)
      unattached = -1;
  }
  // The system call gives the address as a number, -1 for none.
  return (void *)attached;  // NOLINT(performance-no-int-to-ptr)
}

void remove_unattached_shared_memory()
{
  ending = 1;
  __sync_synchronize();
  int id = unattached;
  if (id != -1)
    remove_own(id);
}
