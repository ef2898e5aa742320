#!/bin/sh
# What the tools share; sourced (". tools/common.sh") from the top of the
# checkout, not run.

# The programs, as they are built and installed.
# shellcheck disable=SC2034 # read by the tools that source this file
programs="lensrail askline askyes flashnote askpick waitbar"

# program_paths FOLDER: the programs' paths in FOLDER, one a line.
program_paths() {
  for p in $programs; do
    echo "$1/$p"
  done
}

# as_root COMMAND [ARG...]: runs the command as root, through sudo when this
# user is not root (a root machine often has no sudo).
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo "$@"
  fi
}

# suite_run BUILD [CTEST ARG...]: runs ctest in the build folder BUILD in a
# sandbox of its own (tools/suite-sandbox: its own /tmp, /dev/shm, processes
# and System V objects), which fails when the tests leave anything there.
# The namespaces need root; the tests run as this user all the same.
suite_run() {
  set -- unshare --mount --ipc --pid --fork --kill-child --mount-proc \
    python3 tools/suite-sandbox --user "$(id -u):$(id -g)" "$@"
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo --preserve-env "$@"
  fi
}

# smoke_run TESTS_BUILD TEST...: runs end-to-end tests of tests/install/ or
# tests/dialogs/ with the test tools (xprobe) of the build folder
# TESTS_BUILD, which it builds there first (configured with tests). The
# caller's environment names the programs under test (CAMSCRIPT_BIN,
# CAMSCRIPT_EMULATOR and the others that tests/install/smoke_e2e.py reads).
smoke_run() {
  tests_build=$1
  shift
  cmake -S . -B "$tests_build" -DBUILD_TESTING=ON >/dev/null
  cmake --build "$tests_build" --target xprobe >/dev/null
  CAMSCRIPT_TOOLS=$(cd "$tests_build" && pwd)/tests/tools ST_SIM="$(pwd)/tools/st-sim" \
  PYTHONPATH="$(pwd)/tests/e2e:$(pwd)/tests/install:$(pwd)/tests/dialogs" \
  PYTHONDONTWRITEBYTECODE=1 \
    python3 -m unittest -v "$@"
}

# The camera's two 32-bit ARM ABIs: armhf (hard float) and armel (soft
# float), the order in which the tools build them.
# shellcheck disable=SC2034 # read by the tools that source this file
camera_abis="armhf armel"

# camera_triplet ABI: the GNU triplet of the ABI's cross compiler.
camera_triplet() {
  case $1 in
    armhf) echo arm-linux-gnueabihf ;;
    armel) echo arm-linux-gnueabi ;;
    *) echo "unknown ABI $1 (armhf or armel)" >&2; return 1 ;;
  esac
}

# camera_suites ABI: the Debian releases that Debian's archive still offers
# for the ABI, oldest first: bullseye (glibc 2.31) and bookworm (glibc 2.36)
# for armhf; for armel bookworm alone, since the archive dropped armel from
# bullseye when bullseye became a long-term-support release.
camera_suites() {
  case $1 in
    armel) echo bookworm ;;
    *) echo bullseye bookworm ;;
  esac
}

# camera_suite ABI: the oldest of those, which the camera programs are built
# against. CAMSCRIPT_SUITE names another.
camera_suite() {
  if [ -n "${CAMSCRIPT_SUITE:-}" ]; then
    echo "$CAMSCRIPT_SUITE"
  else
    suites=$(camera_suites "$1")
    echo "${suites%% *}"
  fi
}

# camera_sysroot ABI: the sysroot to build against: CAMSCRIPT_SYSROOT, the
# camera's own, when it is set; else Debian's (tools/arm-sysroot).
camera_sysroot() {
  if [ -n "${CAMSCRIPT_SYSROOT:-}" ]; then
    echo "$CAMSCRIPT_SYSROOT"
  else
    tools/arm-sysroot "$1" "$(camera_suite "$1")"
  fi
}

# camera_draws SUITE: "no" for a Debian release whose toolkit, under
# qemu-arm, draws nothing in a window that the window manager manages
# (bullseye's EFL 1.25: the window maps, takes keys and ends, but stays
# black; without a window manager it draws), else "yes". The tests then
# check the window, the input and the statuses, not the colours.
camera_draws() {
  case $1 in
    bullseye) echo no ;;
    *) echo yes ;;
  esac
}
