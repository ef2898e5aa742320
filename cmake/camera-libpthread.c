/* Stands in for libpthread.so.0 at link time only, when the sysroot's C
   library is 2.34 or newer (the threads are in libc.so.6 there): the program
   that starts a thread then names libpthread.so.0 for its GLIBC_2.4 thread
   calls, which is where the older C libraries have them. The loader finds
   them in libc.so.6 on the newer ones. Never installed or run. */
void pthread_create(void) {}
void pthread_detach(void) {}
void pthread_join(void) {}
