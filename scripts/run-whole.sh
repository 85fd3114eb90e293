#!/usr/bin/env bash
# Runs every test program of a build tree whole, each once, side by side: tests of one
# program share its process, so state one test leaves behind (a folder, a singleton, a
# window) shows up here and not in ctest's one test per process. The person tests, which
# run themselves again in a child on a display of their own (tests/app/xdisplay.cpp), share
# nothing with the program's process: the whole run skips them, as their run one test a
# process already did all there is.
#   scripts/run-whole.sh BUILD_DIR [JOBS]
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
JOBS="${2:-$(nproc)}"
LOGS="$BUILD/whole-logs"
mkdir -p "$LOGS"
export KEL_SKIP_OWN_DISPLAY_TESTS=1
run_one() {
  local bin="$1" logs="$2" name
  name="$(basename "$bin")"
  if (cd "$(dirname "$bin")" && timeout 1200 "$bin" >"$logs/$name.log" 2>&1); then
    return 0
  fi
  echo "== $name failed run whole:"
  grep -E '^\[  FAILED  \]' "$logs/$name.log" | sort -u || true
  # what each failed check said, then the end of the log (a crash shows there)
  grep -E -A8 '^[^ ]+:[0-9]+: Failure' "$logs/$name.log" | head -120 || true
  tail -40 "$logs/$name.log"
  return 1
}
export -f run_one
# The longest programs start first, so none is left running alone at the end.
find "$BUILD/tests" -type f -executable -name 'test_*' -not -path '*/CMakeFiles/*' -printf '%s %p\n' | sort -rn | cut -d' ' -f2- |
  xargs -P "$JOBS" -I{} bash -c 'run_one "$1" "$2"' _ {} "$LOGS"
echo "== every test program passed run whole"
