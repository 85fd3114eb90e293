#!/usr/bin/env bash
# Builds every fuzz target (tests/fuzz/*.cpp) with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer in build-fuzz/, then runs each for the given number of
# seconds. UBSan's "function" check is left out: the method table calls handlers through
# one untyped pointer type, which that check refuses by design.
set -euo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KEL_ROOT/scripts/env.sh"
SECONDS_EACH="${1:-20}"
BUILD="$KEL_ROOT/build-fuzz"
JOBS="${JOBS:-$(nproc)}"

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi

# The engine itself is instrumented for coverage, addresses and undefined behaviour; the targets add the fuzzer's main.
CC=clang CXX=clang++ cmake -S "$KEL_ROOT" -B "$BUILD" -G Ninja -DKEL_WITH_JUCE=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DKEL_SANITIZE=address,undefined -DKEL_WERROR=ON -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
ninja -C "$BUILD" -j "$JOBS" kel_engine kel_core

SAN="-fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize=function -fno-sanitize-recover=all"
LIBS="$(pkg-config --libs libpcre2-8 expat libcrypto zlib sqlite3) -ldl -lpthread"
# Runs one built target over its corpus and seeds; stops the script on a finding.
run_target() {
  local bin="$1" name="$2"
  local corpus="$BUILD/corpus-$name"
  mkdir -p "$corpus"
  local seeds="$KEL_ROOT/tests/fuzz/seeds/$name"
  local dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  echo "fuzz: running $name for ${SECONDS_EACH}s"
  local status=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$bin" -max_total_time="$SECONDS_EACH" -max_len=65536 -timeout=10 \
    -artifact_prefix="$BUILD/$name-" -print_final_stats=1 "${dirs[@]}" >"$BUILD/$name.log" 2>&1 || status=$?
  tail -n 40 "$BUILD/$name.log"
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $name failed (exit $status); the input is saved under $BUILD/$name-*" >&2
    exit "$status"
  fi
}

shopt -s nullglob
for src in "$KEL_ROOT"/tests/fuzz/*.cpp; do
  name="$(basename "$src" .cpp)"
  echo "fuzz: building $name"
  # shellcheck disable=SC2086
  clang++ -std=c++20 -g -O1 $SAN -I"$KEL_ROOT" "$src" \
    -Wl,--whole-archive "$BUILD/libkel_engine.a" "$BUILD/libkel_core.a" -Wl,--no-whole-archive $LIBS -rdynamic -o "$BUILD/$name"
  run_target "$BUILD/$name" "$name"
done
kel_done build-fuzz
# Targets that read through the toolkit: the toolkit is built with the same instruments.
# Its warnings are held to errors by the main build (g++); clang's own extra ones are not.
TBUILD="$KEL_ROOT/build-fuzz-toolkit"
CC=clang CXX=clang++ cmake -S "$KEL_ROOT" -B "$TBUILD" -G Ninja -DKEL_WITH_JUCE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DKEL_SANITIZE=address,undefined -DKEL_WERROR=OFF -DKEL_FUZZ_TOOLKIT=ON -DKEL_WITH_TEST_DEPS=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fsanitize-ignorelist=$KEL_ROOT/tests/fuzz/toolkit/toolkit.ignorelist" >/dev/null
BUILD="$TBUILD"   # their corpora and findings live in their own tree
for src in "$KEL_ROOT"/tests/fuzz/toolkit/*.cpp; do
  name="$(basename "$src" .cpp)"
  echo "fuzz: building $name"
  ninja -C "$TBUILD" -j "$JOBS" "$name"
  run_target "$TBUILD/$name" "$name"
done
kel_done build-fuzz-toolkit
echo "fuzz: all targets ran clean"
