#!/usr/bin/env bash
# Builds the drawing tests with the toolkit under AddressSanitizer and runs them with
# leak checking: the drawing layer's own, and those of the colour widgets and the drawing
# test box that paint through it. Leaks that belong to the toolkit itself are listed in
# tests/graphics/lsan.supp. Extra arguments go to each test program (e.g. --gtest_filter=...).
set -euo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KEL_ROOT/scripts/env.sh"
JOBS="${KEL_JOBS:-6}"

kel_configure build-gasan -DCMAKE_BUILD_TYPE=Debug -DKEL_WITH_JUCE=ON -DKEL_SANITIZE=address -DKEL_WERROR=ON
programs=(test_graphics test_ui_widgets_colour test_ui_widgets_controls)
kel_build build-gasan --target "${programs[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$KEL_ROOT/tests/graphics/lsan.supp:print_suppressions=0"
# The drawing tests paint into software images; only set KEL_GASAN_DISPLAY=1 when a
# test needs a real display, and a virtual one is started when none is there.
for p in "${programs[@]}"; do
  cmd=("$KEL_ROOT/build-gasan/tests/$p" "$@")
  if [ "${KEL_GASAN_DISPLAY:-0}" = 1 ] && [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "${cmd[@]}"
  else
    "${cmd[@]}"
  fi
done
kel_done build-gasan
