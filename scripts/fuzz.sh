#!/usr/bin/env bash
# Builds every fuzz target (tests/fuzz/*.cpp over the engine, tests/fuzz/toolkit/*.cpp over
# the toolkit too) with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# in one build step, in the clang tree the drawing tests share, then runs them side by
# side, one a core, each for the given number of seconds. UBSan's "function" check is left
# out: the method table calls handlers through one untyped pointer type, which that check
# refuses by design.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KEL_ROOT/scripts/env.sh"
SECONDS_EACH="${1:-20}"
BUILD="$KEL_ROOT/build-clang"

[ -f "$BUILD/build.ninja" ] || kel_configure_clang build-clang
kel_build build-clang fuzz_targets

# Runs one built target over its corpus and seeds; its log and findings stay in fuzz/.
run_target() {
  local bin="$1" seconds="$2" name dir corpus seeds status=0
  name="$(basename "$bin")"
  dir="$(dirname "$bin")"
  corpus="$dir/corpus-$name"
  seeds="$KEL_ROOT/tests/fuzz/seeds/$name"
  mkdir -p "$corpus"
  local dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$bin" -max_total_time="$seconds" \
    -max_len=65536 -timeout=10 -artifact_prefix="$dir/$name-" -print_final_stats=1 "${dirs[@]}" >"$dir/$name.log" 2>&1 ||
    status=$?
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $name failed (exit $status); the input is saved under $dir/$name-*; the end of its log:"
    tail -n 60 "$dir/$name.log"
    return 1
  fi
  echo "fuzz: $name ran clean for ${seconds}s: $(grep -m1 -oE 'stat::number_of_executed_units: *[0-9]+' "$dir/$name.log" | grep -oE '[0-9]+$') runs"
}
export -f run_target
export KEL_ROOT
# One target a source file, as tests/fuzz/CMakeLists.txt makes them.
targets=""
for src in "$KEL_ROOT"/tests/fuzz/*.cpp "$KEL_ROOT"/tests/fuzz/toolkit/*.cpp; do
  bin="$BUILD/fuzz/$(basename "$src" .cpp)"
  [ -x "$bin" ] || { echo "fuzz: $bin was not built" >&2; exit 1; }
  targets+="$bin"$'\n'
done
targets="${targets%$'\n'}"
echo "fuzz: $(echo "$targets" | wc -l) targets, $JOBS at a time, ${SECONDS_EACH}s each"
status=0
echo "$targets" | xargs -P "$JOBS" -I{} bash -c 'run_target "$1" "$2"' _ {} "$SECONDS_EACH" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz: a target found a fault (above)" >&2
  exit 1
fi
echo "fuzz: all targets ran clean"
