# Cross-builds for the camera (32-bit ARM, hard float, armhf) with Debian's cross
# compiler (g++-arm-linux-gnueabihf):
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
#         -DCAMSCRIPT_SYSROOT=/path/to/camera/sysroot
#
# The rest is cmake/arm-camera.cmake.
set(CAMSCRIPT_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/arm-camera.cmake)
