#!/usr/bin/env bash
# Builds Kel and runs every test: the main build (one test per process, then each test
# program whole, side by side), the proof that the main build needs no test library, the
# engine under AddressSanitizer and UndefinedBehaviorSanitizer (g++), the drawing tests with
# leak checking and the fuzz targets in one clang tree under both, and the thread stress
# tests under ThreadSanitizer. Ends with a table of its stages and their wall times, and the
# tests that passed only at a later try.
set -euo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KEL_ROOT/scripts/env.sh"

# ---- the stage table ----
T0=$(date +%s)
STAGES=()    # "name|from|to|state"
STAGE=""
STAGE_FROM=0
STAGE_STATE=passed
FAILED_STAGES=0
RETRIED="$(mktemp)"
# What each failed test said, kept for the end of the log: a long log is often read by its
# end alone, and ctest prints a failure's output where it happened, in the middle.
FAILED_SAYS="$(mktemp)"
stage_end() {
  [ -n "$STAGE" ] || return 0
  STAGES+=("$STAGE|$((STAGE_FROM - T0))|$(($(date +%s) - T0))|${1:-$STAGE_STATE}")
  STAGE=""
  STAGE_STATE=passed
}
# A stage of tests that failed is marked so and the later stages still run (they need
# nothing it makes), so one log shows every fault and every stage's time; the run fails.
stage_failed() {
  STAGE_STATE=FAILED
  FAILED_STAGES=$((FAILED_STAGES + 1))
}
stage() {
  stage_end
  STAGE="$1"
  STAGE_FROM=$(date +%s)
  echo "== $1"
}
# The tests that passed only at a later try, from the outputs of a run (files or folders).
note_retried() {
  grep -rhoE '^== [^ ]+: passed at try [0-9]+ of [0-9]+' "$@" 2>/dev/null | sed 's/^== //' >>"$RETRIED" || true
}
report() {
  local status=$?
  [ "$status" = 0 ] || STAGE_STATE=FAILED
  stage_end
  if [ "$status" = 0 ] && [ "$FAILED_STAGES" -gt 0 ]; then status=1; fi
  echo
  echo "== stages (wall times; ${JOBS} jobs)"
  echo "| stage | from – to (s) | wall | result |"
  echo "|---|---|---|---|"
  local s name from to state
  for s in "${STAGES[@]}"; do
    IFS='|' read -r name from to state <<<"$s"
    printf '| %s | %d – %d | %d:%02d | %s |\n' "$name" "$from" "$to" $(((to - from) / 60)) $(((to - from) % 60)) "$state"
  done
  printf '| total | 0 – %d | %d:%02d | |\n' $(($(date +%s) - T0)) $((($(date +%s) - T0) / 60)) $((($(date +%s) - T0) % 60))
  echo "== tests that passed only at a later try: $(sort -u "$RETRIED" | wc -l)"
  sort -u "$RETRIED" | sed 's/^/  /'
  if [ -s "$FAILED_SAYS" ]; then
    echo "== what the failed tests said (the end of each test's output)"
    cat "$FAILED_SAYS"
  fi
  rm -f "$RETRIED" "$FAILED_SAYS"
  exit "$status"
}
trap report EXIT

# ctest's log of one stage, TREE/ctest.log: each failed test's name and the last lines
# of its output, into FAILED_SAYS.
note_failed() {
  local tree="$1" log="$1/ctest.log" n=0 name
  [ -r "$tree/Testing/Temporary/LastTestsFailed.log" ] || return 0
  while IFS=: read -r _ name; do
    n=$((n + 1))
    if [ "$n" -gt 4 ]; then
      echo "  (and more: $tree/Testing/Temporary/LastTestsFailed.log)" >>"$FAILED_SAYS"
      break
    fi
    echo "-- $name ($(basename "$tree"))" >>"$FAILED_SAYS"
    awk -v name="$name" '
      $0 ~ ("Test +#[0-9]+: " name " ") { on = 1; n = 0; next }
      on && ($0 ~ /^ +Start +[0-9]+: / || $0 ~ /^ *[0-9]+\/[0-9]+ Test +#/) { on = 0 }
      on { buf[n++ % 30] = $0 }
      END { s = n > 30 ? n - 30 : 0; for (i = s; i < n; i++) print "   " buf[i % 30] }
    ' "$log" >>"$FAILED_SAYS" 2>/dev/null || true
  done <"$tree/Testing/Temporary/LastTestsFailed.log"
}

stage "set-up"
"$KEL_ROOT/scripts/setup.sh"

stage "configure the main build"
kel_configure build -DCMAKE_BUILD_TYPE=Release -DKEL_WERROR=ON
stage "main build"
kel_build build
stage "main build without the test libraries"
"$KEL_ROOT/scripts/test-deps-check.sh" build build-main
kel_done build-main

# Screen images of runs that were killed (some tests kill Kel on purpose) stay behind as
# shared memory; a full system table makes windows stop taking keys.
reap_shared_memory() {
  [ -r /proc/sysvipc/shm ] || return 0
  awk -v uid="$(id -u)" 'NR > 1 && $1 == 0 && $7 == 0 && $8 == uid { print $2, $5 }' /proc/sysvipc/shm |
    while read -r id maker; do kill -0 "$maker" 2>/dev/null || ipcrm -m "$id" 2>/dev/null || true; done
}
# Each test runs once; only the person tests tests/app/xdisplay.cpp names keep a second try.
on_a_display() {
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$@"
  else
    "$@"
  fi
}
stage "tests, one a process"
reap_shared_memory
status=0
rm -f "$KEL_ROOT/build/Testing/Temporary/LastTestsFailed.log"
on_a_display ctest --test-dir "$KEL_ROOT/build" -j "$JOBS" --output-on-failure --timeout 300 2>&1 |
  tee "$KEL_ROOT/build/ctest.log" || status=$?
note_retried "$KEL_ROOT/build/Testing/Temporary"
[ "$status" = 0 ] || { stage_failed; note_failed "$KEL_ROOT/build"; }
stage "each test program whole, side by side"
reap_shared_memory
status=0
on_a_display "$KEL_ROOT/scripts/run-whole.sh" "$KEL_ROOT/build" "$JOBS" || status=$?
note_retried "$KEL_ROOT/build/whole-logs"
[ "$status" = 0 ] || stage_failed
stage "Debian package"
"$KEL_ROOT/tests/install/deb_test.sh" "$KEL_ROOT/build" "$KEL_ROOT" || stage_failed
kel_done build

stage "engine under AddressSanitizer and UndefinedBehaviorSanitizer: build"
kel_configure build-asan -DCMAKE_BUILD_TYPE=Debug -DKEL_WITH_JUCE=OFF -DKEL_SANITIZE=address,undefined -DKEL_WERROR=ON
kel_build build-asan
stage "engine under AddressSanitizer and UndefinedBehaviorSanitizer: tests"
status=0
rm -f "$KEL_ROOT/build-asan/Testing/Temporary/LastTestsFailed.log"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$KEL_ROOT/build-asan" -j "$JOBS" --output-on-failure --timeout 600 2>&1 |
  tee "$KEL_ROOT/build-asan/ctest.log" || status=$?
note_retried "$KEL_ROOT/build-asan/Testing/Temporary"
[ "$status" = 0 ] || { stage_failed; note_failed "$KEL_ROOT/build-asan"; }
kel_done build-asan

# One clang tree under AddressSanitizer and UndefinedBehaviorSanitizer, the toolkit in it
# compiled once, serves the drawing tests with leak checks and every fuzz target.
stage "drawing tests and fuzz targets (clang): build"
kel_configure_clang build-clang
kel_build build-clang "${KEL_GASAN_PROGRAMS[@]}" fuzz_targets
stage "drawing tests under AddressSanitizer with leak checking"
"$KEL_ROOT/scripts/gasan.sh" 2>&1 | tee "$KEL_ROOT/build-clang/drawing-tests.log" || stage_failed
note_retried "$KEL_ROOT/build-clang/drawing-tests.log"
stage "fuzz targets, side by side, ${KEL_FUZZ_SECONDS:-20} s each"
"$KEL_ROOT/scripts/fuzz.sh" "${KEL_FUZZ_SECONDS:-20}" || stage_failed
kel_done build-clang

stage "thread sanitizer: build"
"$KEL_ROOT/scripts/tsan.sh" --build-only
stage "thread sanitizer: stress tests"
"$KEL_ROOT/scripts/tsan.sh" --run-only || stage_failed
kel_done build-tsan
stage_end
if [ "$FAILED_STAGES" -gt 0 ]; then
  echo "== $FAILED_STAGES stage(s) of tests failed (above)"
  exit 1
fi
echo "== all tests passed"
