#!/usr/bin/env bash
# Builds the engine under ThreadSanitizer in build-tsan/ and runs the thread
# stress tests, the file threads and the signal layer's driver thread; another pattern may be given.
set -euo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KEL_ROOT/scripts/env.sh"

PATTERN="${1:-Stress|AsyncFile|FolderWatch|Paths.TheTable|PhasorThreads|CuelogThreads}"
echo "== thread sanitizer build"
kel_configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DKEL_WITH_JUCE=OFF -DKEL_SANITIZE=thread -DKEL_WERROR=ON
kel_build build-tsan
echo "== thread stress tests ($PATTERN)"
# Real-time threads are not needed for the race check; the timer falls back on its own.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir "$KEL_ROOT/build-tsan" -j "$JOBS" -R "$PATTERN" --output-on-failure --timeout 600 --no-tests=error
kel_done build-tsan
