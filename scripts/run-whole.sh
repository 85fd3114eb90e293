#!/usr/bin/env bash
# Runs every test program of a build tree whole, each once, side by side: tests of one
# program share its process, so state one test leaves behind (a folder, a singleton, a
# window) shows up here and not in ctest's one test per process. As in the ctest run,
# a program gets three tries, so a fault that stays fails and a lost X race does not.
#   scripts/run-whole.sh BUILD_DIR [JOBS]
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
JOBS="${2:-$(nproc)}"
LOGS="$BUILD/whole-logs"
mkdir -p "$LOGS"
run_one() {
  local bin="$1" logs="$2" tries="${3:-3}" limit="${4:-1200}" name
  name="$(basename "$bin")"
  for try in $(seq 1 "$tries"); do
    if (cd "$(dirname "$bin")" && timeout "$limit" "$bin" >"$logs/$name.log" 2>&1); then
      [ "$try" = 1 ] || echo "== $name passed whole at try $try"
      return 0
    fi
    # What failed at each try stays readable after a later one passes.
    cp "$logs/$name.log" "$logs/$name.try$try.log"
    echo "== $name try $try failed:" $(grep -E '^\[  FAILED  \] [A-Za-z]' "$logs/$name.log" | sed 's/ (.*//; s/.*\] //' | sort -u)
  done
  echo "== $name failed run whole; the end of its last try:"
  grep -E '^\[  FAILED  \]' "$logs/$name.log" | sort -u || true
  tail -40 "$logs/$name.log"
  return 1
}
export -f run_one
# The programs of windows driven on screen (one kel after another, each racing the X
# server) run on their own once the others are done: beside fourteen other programs their
# presses and repaints lost races at every try.
ALONE="test_ui_windows"
find "$BUILD/tests" -type f -executable -name 'test_*' -not -path '*/CMakeFiles/*' | sort | grep -v -x -F "$BUILD/tests/$ALONE" |
  xargs -P "$JOBS" -I{} bash -c 'run_one "$1" "$2"' _ {} "$LOGS"
# Its two hundred person tests take some twenty minutes, and each already gets three tries
# on fresh displays (tests/app/xdisplay.cpp): two whole tries, forty minutes each at most.
if [ -x "$BUILD/tests/$ALONE" ]; then run_one "$BUILD/tests/$ALONE" "$LOGS" 2 2400; fi
echo "== every test program passed run whole"
