# What the two camera toolchain files share: cmake/arm-linux-gnueabihf.cmake
# (hard float) and cmake/arm-linux-gnueabi.cmake (soft float) set
# CAMSCRIPT_TRIPLET and include this file.
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
#         -DCAMSCRIPT_SYSROOT=/path/to/camera/sysroot
#
# CAMSCRIPT_SYSROOT (or the environment variable of that name) is a copy of
# the camera's root file system with EFL's development files: headers under
# usr/include, libraries and pkg-config files under usr/lib/TRIPLET
# (Debian's layout) or usr/lib. Absolute symbolic links in it must be made
# relative. tools/arm-sysroot makes such a folder from Debian's packages.
#
# pkg-config looks only into the sysroot; edje_cc, Python and the other tools
# of the build come from the build machine. Where qemu-arm is installed,
# ctest runs the ARM test programs under it, with the sysroot's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE ${CAMSCRIPT_TRIPLET})
set(CMAKE_C_COMPILER ${CAMSCRIPT_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CAMSCRIPT_TRIPLET}-g++)

if(NOT CAMSCRIPT_SYSROOT AND DEFINED ENV{CAMSCRIPT_SYSROOT})
  set(CAMSCRIPT_SYSROOT $ENV{CAMSCRIPT_SYSROOT})
endif()
if(NOT CAMSCRIPT_SYSROOT OR NOT IS_DIRECTORY "${CAMSCRIPT_SYSROOT}")
  message(FATAL_ERROR "set CAMSCRIPT_SYSROOT to the camera's sysroot folder")
endif()
set(sysroot ${CAMSCRIPT_SYSROOT})

# Debian's cross compiler searches its own C library (that of the build
# machine's release) before the sysroot's: the sysroot's headers, start
# files and libraries are named first, so that the programs take the symbol
# versions of the sysroot's C library. The compiler's own headers (C++ and
# its built-ins) stay.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -x c++ -E -v /dev/null
                OUTPUT_QUIET ERROR_VARIABLE search RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not run")
endif()
string(REGEX REPLACE ".*#include <...> search starts here:\n(.*)End of search list.*" "\\1"
       search "${search}")
string(REGEX REPLACE "[ \n]+" ";" search "${search}")
set(includes "")
foreach(folder ${search})
  get_filename_component(folder ${folder} ABSOLUTE)
  if(folder MATCHES "/c\\+\\+/|/gcc(-cross)?/[^/]+/[0-9.]+/include(-fixed)?$")
    string(APPEND includes " -isystem ${folder}")
  endif()
endforeach()
foreach(folder usr/include/${CAMSCRIPT_TRIPLET} usr/include)
  if(IS_DIRECTORY ${sysroot}/${folder})
    string(APPEND includes " -isystem ${sysroot}/${folder}")
  endif()
endforeach()
set(compile_flags "-nostdinc${includes}")
set(link_flags "")
foreach(folder usr/lib/${CAMSCRIPT_TRIPLET} lib/${CAMSCRIPT_TRIPLET} usr/lib lib)
  if(EXISTS ${sysroot}/${folder}/crt1.o)
    string(APPEND link_flags " -B${sysroot}/${folder}")
  endif()
  if(IS_DIRECTORY ${sysroot}/${folder})
    string(APPEND link_flags " -L${sysroot}/${folder}")
  endif()
endforeach()

# Every compile starts with camera-glibc.h, which binds the C library calls to
# their oldest symbol versions, and every program links camera-glibc.cpp
# (compiled here into the build folder). Against a C library of 2.34 or
# newer, the start of the programs is bound so too, and the thread calls
# are taken from a stand-in libpthread.so.0 (camera-libpthread.c).
string(APPEND compile_flags " -include ${CMAKE_CURRENT_LIST_DIR}/camera-glibc.h")
set(compat ${CMAKE_BINARY_DIR}/camera-link)
file(MAKE_DIRECTORY ${compat})
separate_arguments(flags UNIX_COMMAND "--sysroot=${sysroot} -nostdinc${includes} -O2")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} -c ${CMAKE_CURRENT_LIST_DIR}/camera-glibc.cpp
                        -o ${compat}/camera-glibc.o
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "camera-glibc.cpp does not compile")
endif()
set(compat_objects ${compat}/camera-glibc.o)
file(STRINGS ${sysroot}/usr/include/features.h minor REGEX "^#define[ \t]+__GLIBC_MINOR__")
string(REGEX REPLACE ".*__GLIBC_MINOR__[ \t]+([0-9]+).*" "\\1" minor "${minor}")
if(minor GREATER_EQUAL 34)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -x c -shared -nostdlib -Wl,-soname,libpthread.so.0
                          -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/camera-libpthread.map
                          ${CMAKE_CURRENT_LIST_DIR}/camera-libpthread.c -o ${compat}/libpthread.so.0
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "camera-libpthread.c does not link")
  endif()
  string(APPEND link_flags " -Wl,--wrap=__libc_start_main")
  # At the end of the link line: --as-needed keeps it only where a thread
  # call is left by then.
  set(CMAKE_CXX_STANDARD_LIBRARIES_INIT ${compat}/libpthread.so.0)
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
  string(APPEND link_flags " -static-libstdc++ -static-libgcc -Wl,--as-needed")
endif()
# The loader of glibc before 2.5 reads only the SysV hash table of a
# program's symbols (the toolkit's modules bind to its shmget and shmat):
# both tables, the GNU one for the newer loaders.
string(APPEND link_flags " -Wl,--hash-style=both")
# On every link line, also those of CMake's own checks.
string(APPEND link_flags " ${compat_objects}")
# Set, not appended: CMake reads this file more than once.
set(CMAKE_C_FLAGS_INIT "${compile_flags}")
set(CMAKE_CXX_FLAGS_INIT "${compile_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link_flags}")
# try_compile projects read this file again and need the settings too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CAMSCRIPT_SYSROOT CAMSCRIPT_STATIC_RUNTIME)

set(CMAKE_SYSROOT ${sysroot})
set(CMAKE_FIND_ROOT_PATH ${sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} ${sysroot})
set(ENV{PKG_CONFIG_LIBDIR}
    "${sysroot}/usr/lib/${CAMSCRIPT_TRIPLET}/pkgconfig:${sysroot}/usr/lib/pkgconfig:${sysroot}/usr/share/pkgconfig")

find_program(CAMSCRIPT_QEMU_ARM qemu-arm)
if(CAMSCRIPT_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CAMSCRIPT_QEMU_ARM} -L ${sysroot})
endif()
