# Cross-builds for the camera (32-bit ARM, hard float) with Debian's cross
# compiler (g++-arm-linux-gnueabihf):
#
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
#         -DCAMSCRIPT_SYSROOT=/path/to/camera/sysroot
#
# CAMSCRIPT_SYSROOT (or the environment variable of that name) is a copy of
# the camera's root file system with EFL's development files: headers under
# usr/include, libraries and pkg-config files under usr/lib/arm-linux-gnueabihf
# (Debian's layout) or usr/lib. Absolute symbolic links in it must be made
# relative. tools/cross-build makes such a folder from Debian's armhf packages.
#
# pkg-config looks only into the sysroot; edje_cc, Python and the other tools
# of the build come from the build machine. Where qemu-arm is installed,
# ctest runs the armhf test programs under it, with the sysroot's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

if(NOT CAMSCRIPT_SYSROOT AND DEFINED ENV{CAMSCRIPT_SYSROOT})
  set(CAMSCRIPT_SYSROOT $ENV{CAMSCRIPT_SYSROOT})
endif()
if(NOT CAMSCRIPT_SYSROOT OR NOT IS_DIRECTORY "${CAMSCRIPT_SYSROOT}")
  message(FATAL_ERROR "set CAMSCRIPT_SYSROOT to the camera's sysroot folder")
endif()
# The camera's firmware brings its own, older C++ runtime, if any: the
# programs carry theirs, and take from the camera only the C library and EFL.
# --as-needed keeps out the libraries that EFL's pkg-config data lists but the
# programs never call. -DCAMSCRIPT_STATIC_RUNTIME=OFF links the runtime as
# the build machine does.
if(NOT DEFINED CAMSCRIPT_STATIC_RUNTIME)
  set(CAMSCRIPT_STATIC_RUNTIME ON)
endif()
if(CAMSCRIPT_STATIC_RUNTIME)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -static-libstdc++ -static-libgcc -Wl,--as-needed")
endif()
# try_compile projects read this file again and need the settings too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CAMSCRIPT_SYSROOT CAMSCRIPT_STATIC_RUNTIME)

set(CMAKE_SYSROOT ${CAMSCRIPT_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${CAMSCRIPT_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CAMSCRIPT_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "${CAMSCRIPT_SYSROOT}/usr/lib/arm-linux-gnueabihf/pkgconfig:${CAMSCRIPT_SYSROOT}/usr/lib/pkgconfig:${CAMSCRIPT_SYSROOT}/usr/share/pkgconfig")

find_program(CAMSCRIPT_QEMU_ARM qemu-arm)
if(CAMSCRIPT_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CAMSCRIPT_QEMU_ARM} -L ${CAMSCRIPT_SYSROOT})
endif()
