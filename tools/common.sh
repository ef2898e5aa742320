#!/bin/sh
# What the tools share; sourced (". tools/common.sh") from the top of the
# checkout, not run.

# The four programs, as they are built and installed.
# shellcheck disable=SC2034 # read by the tools that source this file
programs="lensrail askline askyes flashnote"

# as_root COMMAND [ARG...]: runs the command as root, through sudo when this
# user is not root (a root machine often has no sudo).
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo "$@"
  fi
}

# smoke_run TESTS_BUILD TEST...: runs end-to-end tests of tests/install/ with
# the test tools (xprobe) of the build folder TESTS_BUILD, which it builds
# there first (configured with tests). The caller's environment names the
# programs under test (CAMSCRIPT_BIN, CAMSCRIPT_EMULATOR and the others that
# tests/install/smoke_e2e.py reads).
smoke_run() {
  tests_build=$1
  shift
  cmake -S . -B "$tests_build" -DBUILD_TESTING=ON >/dev/null
  cmake --build "$tests_build" --target xprobe >/dev/null
  CAMSCRIPT_TOOLS=$(cd "$tests_build" && pwd)/tests/tools ST_SIM="$(pwd)/tools/st-sim" \
  PYTHONPATH="$(pwd)/tests/e2e:$(pwd)/tests/install" PYTHONDONTWRITEBYTECODE=1 \
    python3 -m unittest -v "$@"
}
