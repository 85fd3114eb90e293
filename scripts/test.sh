#!/usr/bin/env bash
# Builds Kel and runs every test: the main build (one test per process, then each test
# program whole), then the engine again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the drawing tests with
# the toolkit under AddressSanitizer, the thread stress tests
# under ThreadSanitizer, then the fuzz targets briefly.
set -euo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KEL_ROOT/scripts/env.sh"
"$KEL_ROOT/scripts/setup.sh"

echo "== main build without the libraries only tests and benchmarks use"
kel_configure build-main -DCMAKE_BUILD_TYPE=Release -DKEL_WITH_TEST_DEPS=OFF -DKEL_WERROR=ON
kel_build build-main
kel_done build-main

echo "== main build"
kel_configure build -DCMAKE_BUILD_TYPE=Release -DKEL_WERROR=ON
kel_build build
echo "== tests"
# Screen images of runs that were killed (some tests kill Kel on purpose) stay behind as
# shared memory; a full system table makes windows stop taking keys.
reap_shared_memory() {
  [ -r /proc/sysvipc/shm ] || return 0
  awk -v uid="$(id -u)" 'NR > 1 && $1 == 0 && $7 == 0 && $8 == uid { print $2, $5 }' /proc/sysvipc/shm |
    while read -r id maker; do kill -0 "$maker" 2>/dev/null || ipcrm -m "$id" 2>/dev/null || true; done
}
# A test driven through the X server by xdotool can lose a race with a loaded machine (an
# event before the window maps, a shot before the repaint); so every test gets three tries,
# so a fault that stays fails and a lost race does not.
RETRY="--repeat until-pass:3"
# ctest's tries stand for the person tests' own here (tests/app/xdisplay.cpp).
export KEL_X_TRIES=1
run_ctest() {
  local dir="$1"
  reap_shared_memory
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" ctest --test-dir "$KEL_ROOT/$dir" -j "$JOBS" --output-on-failure --timeout 300 $RETRY
  else
    ctest --test-dir "$KEL_ROOT/$dir" -j "$JOBS" --output-on-failure --timeout 300 $RETRY
  fi
}
run_ctest build
echo "== each test program run whole"
unset KEL_X_TRIES
reap_shared_memory
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$KEL_ROOT/scripts/run-whole.sh" "$KEL_ROOT/build" "$JOBS"
else
  "$KEL_ROOT/scripts/run-whole.sh" "$KEL_ROOT/build" "$JOBS"
fi
echo "== Debian package"
deb_start=$SECONDS
"$KEL_ROOT/tests/install/deb_test.sh" "$KEL_ROOT/build" "$KEL_ROOT"
echo "(the package and its checks: $((SECONDS - deb_start)) s)"
kel_done build

echo "== sanitizer build (address, undefined)"
kel_configure build-asan -DCMAKE_BUILD_TYPE=Debug -DKEL_WITH_JUCE=OFF -DKEL_SANITIZE=address,undefined -DKEL_WERROR=ON
kel_build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$KEL_ROOT/build-asan" -j "$JOBS" --output-on-failure --timeout 600
kel_done build-asan

if [ -x "$KEL_ROOT/scripts/gasan.sh" ]; then
  echo "== drawing tests under AddressSanitizer with leak checking"
  "$KEL_ROOT/scripts/gasan.sh"
fi

if [ -x "$KEL_ROOT/scripts/tsan.sh" ]; then
  "$KEL_ROOT/scripts/tsan.sh"
fi

if [ -x "$KEL_ROOT/scripts/fuzz.sh" ]; then
  echo "== fuzz targets"
  "$KEL_ROOT/scripts/fuzz.sh" "${KEL_FUZZ_SECONDS:-20}"
fi
echo "== all tests passed"
