#!/usr/bin/env bash
# Builds the drawing tests with the toolkit under AddressSanitizer (and UndefinedBehavior-
# Sanitizer) in the clang tree the fuzz targets share, and runs them with leak checking:
# the drawing layer's own, and those of the colour widgets and the drawing test box that
# paint through it. Leaks that belong to the toolkit itself are listed in
# tests/graphics/lsan.supp. Extra arguments go to each test program (e.g. --gtest_filter=...).
set -euo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KEL_ROOT/scripts/env.sh"
BUILD=build-clang

[ -f "$KEL_ROOT/$BUILD/build.ninja" ] || kel_configure_clang "$BUILD"
kel_build "$BUILD" "${KEL_GASAN_PROGRAMS[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$KEL_ROOT/tests/graphics/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The drawing tests paint into software images; only set KEL_GASAN_DISPLAY=1 when a
# test needs a real display, and a virtual one is started when none is there.
# Person tests (suites ending in X) start the main tree's kel, which this tree does not
# build: they run in the main stages.
for p in "${KEL_GASAN_PROGRAMS[@]}"; do
  cmd=("$KEL_ROOT/$BUILD/tests/$p" "--gtest_filter=-*X.*" "$@")
  if [ "${KEL_GASAN_DISPLAY:-0}" = 1 ] && [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "${cmd[@]}"
  else
    "${cmd[@]}"
  fi
done
