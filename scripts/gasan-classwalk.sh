#!/usr/bin/env bash
# Builds kel and every bundle with the toolkit under AddressSanitizer (as scripts/gasan.sh
# builds the drawing tests) and runs the class walks against that kel: every registered
# box class typed, locked, pressed, resized and deleted, headless and in kel's window (on a
# virtual display when none is there). The test program is the regular build's; it finds
# the checked kel through KEL_TEST_BINARY_DIR. Extra arguments go to the test program.
set -euo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KEL_ROOT/scripts/env.sh"
JOBS="${KEL_JOBS:-6}"

kel_configure build-gasan -DCMAKE_BUILD_TYPE=Debug -DKEL_WITH_JUCE=ON -DKEL_SANITIZE=address -DKEL_WERROR=ON
kel_build build-gasan --target kel
kel_configure build -DCMAKE_BUILD_TYPE=Release -DKEL_WERROR=ON
kel_build build --target test_app

# Leaks are not looked for: kel keeps its classes and caches until the process ends.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export KEL_TEST_BINARY_DIR="$KEL_ROOT/build-gasan"
"$KEL_ROOT/build/tests/test_app" --gtest_filter='ClassWalk.*:ClassWalkX.*' "$@"
kel_done build-gasan
