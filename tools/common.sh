#!/bin/sh
# What the tools share; sourced, not run: '. "$(dirname "$0")/common.sh"'
# first of all, before the tool changes folder, so that $0 names the tool.

# A tool's usage is its opening comment: from the second line to the first
# line that is no comment, without the "# ".
case $0 in
  /*) tool_file=$0 ;;
  *) tool_file=$(pwd)/$0 ;;
esac
tool_name=${0##*/}
usage() {
  sed -n '1d; /^#/!q; s/^# \{0,1\}//p' "$tool_file"
}

# help_if_asked ARG...: -h or --help as the first argument prints the usage
# on standard output and ends the tool with status 0.
help_if_asked() {
  case ${1:-} in
    -h|--help) usage; exit 0 ;;
  esac
}

# usage_error [MESSAGE]: a wrong argument; the message and the usage on
# standard error, and status 2.
usage_error() {
  [ $# -eq 0 ] || echo "$tool_name: $*" >&2
  usage >&2
  exit 2
}

# no_arguments ARG...: for a tool that takes none, besides -h or --help.
no_arguments() {
  help_if_asked "$@"
  [ $# -eq 0 ] || usage_error "takes no arguments: $1"
}

# folder_argument ARG...: for a tool whose one optional argument is a
# folder (a build folder).
folder_argument() {
  help_if_asked "$@"
  case $# in
    0) ;;
    1) case $1 in -*) usage_error "unknown option $1" ;; esac ;;
    *) usage_error "takes one folder at most" ;;
  esac
}

# ctest_selection ARG...: for a tool that hands ctest's choice of tests on
# to it: -R REGEX, -E REGEX, -L LABEL or -LE LABEL, any number of them.
ctest_selection() {
  help_if_asked "$@"
  while [ $# -gt 0 ]; do
    case $1 in
      -R|-E|-L|-LE) [ $# -ge 2 ] || usage_error "$1 takes a value"; shift 2 ;;
      *) usage_error "unknown argument $1 (-R, -E, -L or -LE and a value)" ;;
    esac
  done
}

# without_x_noise FOLDER COMMAND [ARG...]: runs the command with its standard
# error, and that of what it starts, through a filter that drops the one
# line that every program start prints on an X server without the DPMS
# extension (Xvfb, Xephyr): 'Xlib:  extension "DPMS" missing on display
# ":N".' Returns the command's status. The filter ignores the terminal's
# signals and ends when the last of those writers is gone; the command's
# lines are all through it before this returns, unless something the
# command started in the background still holds its standard error.
without_x_noise() {
  noise=$1/x-noise
  shift
  rm -f "$noise" "$noise.done"
  mkfifo "$noise"
  (
    trap '' HUP INT QUIT TERM
    grep --line-buffered -v -e '^Xlib:  extension "DPMS" missing on display' <"$noise" >&2 || :
    : >"$noise.done"
  ) &
  noise_status=0
  "$@" 2>"$noise" || noise_status=$?
  noise_tries=0
  while [ ! -e "$noise.done" ] && [ "$noise_tries" -lt 20 ]; do
    sleep 0.05
    noise_tries=$((noise_tries + 1))
  done
  return "$noise_status"
}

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

# build_suite BUILD: builds the whole suite of tools/test into the folder
# BUILD, its end-to-end tests on Debian's EFL and, from BUILD-efl17/ (the
# same sources against tools/efl-1.7's EFL 1.7), on the camera's toolkit.
build_suite() {
  efl17=$(tools/efl-1.7 x86_64)
  pc_libdir="$efl17/lib/pkgconfig:$efl17/system-pkgconfig"
  # cmake keeps what pkg-config found: another prefix is found anew.
  fresh=""
  [ ! -f "$1-efl17/CMakeCache.txt" ] ||
    grep -qxF "CAMSCRIPT_PKG_CONFIG_LIBDIR:STRING=$pc_libdir" "$1-efl17/CMakeCache.txt" ||
    fresh=--fresh
  cmake $fresh -S . -B "$1-efl17" -DBUILD_TESTING=ON -DCAMSCRIPT_PKG_CONFIG_LIBDIR="$pc_libdir"
  cmake --build "$1-efl17" -j "$(nproc)"
  cmake -S . -B "$1" -DBUILD_TESTING=ON -DCAMSCRIPT_EFL17_BUILD="$(pwd)/$1-efl17"
  cmake --build "$1" -j "$(nproc)"
}

# fonts_listed: whether fontconfig lists every scalable font of
# /usr/share/fonts (programs learn of them from its caches, not from a
# scan); when not, says so with the remedy on standard error. Short of
# address space (prlimit --as), a program's fontconfig can store, as root,
# caches that list no fonts over the machine's; every test that looks for
# drawn text then fails.
fonts_listed() {
  fonts=$({ fc-list --format 'listed|%{file}\n' :scalable=true
    fc-scan --format 'found|%{scalable}|%{file}\n' /usr/share/fonts; } 2>/dev/null |
    awk -F'|' '$1 == "listed" { listed[$2] = 1 }
      $1 == "found" && $2 == "True" { found[$3] = 1 }
      END { n = 0; m = 0; for (f in found) { n++; if (f in listed) m++ }; print m, n }')
  # shellcheck disable=SC2086 # two numbers
  set -- $fonts
  [ "$1" -lt "$2" ] || return 0
  echo "$tool_name: fontconfig lists $1 of the $2 fonts in /usr/share/fonts: its caches" \
    "in /var/cache/fontconfig miss fonts (fc-cat -v FILE shows one), and the tests of" \
    "drawn text fail; fc-cache -f writes them anew" >&2
  return 1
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

# camera_abi_arguments ARG...: checks the arguments of a tool that takes
# [--test] [ABI...]; test is yes after --test (which the tool then shifts).
camera_abi_arguments() {
  help_if_asked "$@"
  # shellcheck disable=SC2034 # read by the tool
  test=no
  if [ "${1:-}" = "--test" ]; then
    # shellcheck disable=SC2034 # read by the tool
    test=yes
    shift
  fi
  for abi in "$@"; do
    case $abi in
      -*) usage_error "unknown option $abi" ;;
    esac
    camera_triplet "$abi" >/dev/null || usage_error
  done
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
