# Cross-builds for the camera (32-bit ARM, soft float, armel) with Debian's cross
# compiler (g++-arm-linux-gnueabi):
#
#   cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake \
#         -DCAMSCRIPT_SYSROOT=/path/to/camera/sysroot
#
# The rest is cmake/arm-camera.cmake.
set(CAMSCRIPT_TRIPLET arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/arm-camera.cmake)
