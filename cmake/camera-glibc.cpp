// Linked into every program of the camera toolchain, beside the forced
// include camera-glibc.h.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" {

// The C++ runtime of the compiler was built against a newer C library and
// may read this flag of glibc 2.32 and later. The programs' own copy says
// "not known to be single-threaded" always, so the runtime takes its safe
// path and the programs need no GLIBC_2.32. Hidden: an exported copy would
// take the place of the C library's own, which glibc 2.32 and later write.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

// The runtime's std::random_device calls arc4random of glibc 2.36, which
// an older sysroot's C library lacks (the unit tests' GoogleTest pulls it in;
// the programs do not).
#if !__GLIBC_PREREQ(2, 36)
unsigned int arc4random(void)
{
  unsigned int value = 0;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || read(fd, &value, sizeof value) != (ssize_t)sizeof value)
    abort();
  close(fd);
  return value;
}
#endif

// Against a C library of 2.34 or newer, the toolchain links with
// -Wl,--wrap=__libc_start_main. That library's start file calls
// __libc_start_main@GLIBC_2.34 with no init function, since that version
// runs the program's constructors itself; the first version (GLIBC_2.4)
// runs only the init function it is given. So the start goes to the first
// version with an init function that runs them, as the start files of the
// older libraries did.
typedef int main_function(int, char **, char **);
typedef void init_function(int, char **, char **);
int old_libc_start_main(main_function *, int, char **, void (*)(void), void (*)(void),
                        void (*)(void), void *);
__asm__(".symver old_libc_start_main,__libc_start_main@GLIBC_2.4");

void _init(void);
extern init_function *__init_array_start[] __attribute__((visibility("hidden")));
extern init_function *__init_array_end[] __attribute__((visibility("hidden")));

static void run_constructors(int argc, char **argv, char **envp)
{
  _init();
  for (init_function **f = __init_array_start; f < __init_array_end; f++)
    (*f)(argc, argv, envp);
}

int __wrap___libc_start_main(main_function *main, int argc, char **argv, void (*)(void),
                             void (*fini)(void), void (*rtld_fini)(void), void *stack_end)
{
  return old_libc_start_main(main, argc, argv, (void (*)(void))run_constructors, fini, rtld_fini,
                             stack_end);
}
}
