// What the camera toolchain binds to the oldest symbol versions, in use:
// constructors (the start), stat, fcntl and a thread; and the binding's own
// single-threaded flag, which must read 0 before and after the thread,
// whatever the C library writes into its own. Prints one line that
// tools/camera-bundle --test compares.
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>

extern "C" char __libc_single_threaded;

static int constructors = 0;
static struct Counted {
  Counted() { constructors++; }
} counted;
__attribute__((constructor)) static void counted_too()
{
  constructors += 10;
}

static void *thread_body(void *)
{
  return (void *)42;
}

int main(int, char **argv)
{
  struct stat st;
  bool stat_ok = stat(argv[0], &st) == 0 && st.st_size > 0 && lstat(argv[0], &st) == 0;
  int fd = open(argv[0], O_RDONLY);
  bool fcntl_ok =
      fd >= 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 && fcntl(fd, F_GETFD) == FD_CLOEXEC;
  int flag_before = __libc_single_threaded;
  pthread_t thread;
  void *result = NULL;
  bool thread_ok = pthread_create(&thread, NULL, thread_body, NULL) == 0 &&
                   pthread_join(thread, &result) == 0 && result == (void *)42;
  printf("constructors %d stat %s fcntl %s thread %s flag %d %d\n", constructors,
         stat_ok ? "ok" : "failed", fcntl_ok ? "ok" : "failed", thread_ok ? "ok" : "failed",
         flag_before, __libc_single_threaded);
  return 0;
}
