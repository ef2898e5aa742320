/* Forced into every compile of the camera toolchain (-include): binds the C
   library calls whose default symbol version is newer than GLIBC_2.4, the
   first version of the ARM EABI, to that first version, so that the
   programs load on any glibc of the ABI. tools/check-camera-build fails on
   any newer version that is left. docs/camera-glibc.md says how the old
   versions differ and why that does not matter here. */
#ifndef CAMERA_GLIBC_H
#define CAMERA_GLIBC_H
#include <features.h>

__asm__(".symver fcntl,fcntl@GLIBC_2.4");
__asm__(".symver posix_spawn,posix_spawn@GLIBC_2.4");

#if __GLIBC_PREREQ(2, 33)
/* glibc 2.33 made stat, fstat, lstat and fstatat functions of their own;
   before, they were inline calls of __xstat and its kin, which stay. */
#include <sys/stat.h>
#ifdef __cplusplus
extern "C" {
#endif
extern int __xstat(int, const char *, struct stat *);
extern int __fxstat(int, int, struct stat *);
extern int __lxstat(int, const char *, struct stat *);
extern int __fxstatat(int, int, const char *, struct stat *, int);
__asm__(".symver __xstat,__xstat@GLIBC_2.4");
__asm__(".symver __fxstat,__fxstat@GLIBC_2.4");
__asm__(".symver __lxstat,__lxstat@GLIBC_2.4");
__asm__(".symver __fxstatat,__fxstatat@GLIBC_2.4");
#ifdef __cplusplus
}
#endif
/* 3: the struct stat of the ARM EABI (_STAT_VER_LINUX). */
static inline int camera_stat(const char *path, struct stat *buf)
{
  return __xstat(3, path, buf);
}
static inline int camera_fstat(int fd, struct stat *buf)
{
  return __fxstat(3, fd, buf);
}
static inline int camera_lstat(const char *path, struct stat *buf)
{
  return __lxstat(3, path, buf);
}
static inline int camera_fstatat(int dirfd, const char *path, struct stat *buf, int flags)
{
  return __fxstatat(3, dirfd, path, buf, flags);
}
#define stat(path, buf) camera_stat(path, buf)
#define fstat(fd, buf) camera_fstat(fd, buf)
#define lstat(path, buf) camera_lstat(path, buf)
#define fstatat(dirfd, path, buf, flags) camera_fstatat(dirfd, path, buf, flags)
#endif

#if __GLIBC_PREREQ(2, 34)
/* glibc 2.34 moved the threads into libc.so.6 under a new version; the old
   one is found in libpthread.so.0 on the older libraries. */
__asm__(".symver pthread_create,pthread_create@GLIBC_2.4");
__asm__(".symver pthread_detach,pthread_detach@GLIBC_2.4");
__asm__(".symver pthread_join,pthread_join@GLIBC_2.4");
#endif
#endif
