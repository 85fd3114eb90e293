#!/usr/bin/env bash
# Builds the engine under ThreadSanitizer in build-tsan/, with only the test programs that
# hold the thread stress tests (the file threads, the signal layer's driver thread), and
# runs those tests; another pattern may be given. --build-only and --run-only split it
# into its two stages.
#   scripts/tsan.sh [--build-only|--run-only] [PATTERN]
set -euo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KEL_ROOT/scripts/env.sh"

MODE=all
case "${1:-}" in --build-only|--run-only) MODE="${1#--}"; shift ;; esac
PATTERN="${1:-Stress|AsyncFile|FolderWatch|Paths.TheTable|PhasorThreads|CuelogThreads}"
if [ "$MODE" != run-only ]; then
  echo "== thread sanitizer build"
  kel_configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DKEL_WITH_JUCE=OFF -DKEL_SANITIZE=thread -DKEL_WERROR=ON
  programs=$("$KEL_ROOT/scripts/test-programs.sh" "$KEL_ROOT/build-tsan" "$PATTERN")
  if [ -z "$programs" ]; then
    echo "tsan: no test program holds a test matching $PATTERN" >&2
    exit 1
  fi
  echo "tsan: building" $programs
  # shellcheck disable=SC2086
  kel_build build-tsan $programs
fi
if [ "$MODE" != build-only ]; then
  echo "== thread stress tests ($PATTERN)"
  # Real-time threads are not needed for the race check; the timer falls back on its own.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    ctest --test-dir "$KEL_ROOT/build-tsan" -j "$JOBS" -R "$PATTERN" --output-on-failure --timeout 600 --no-tests=error
fi
