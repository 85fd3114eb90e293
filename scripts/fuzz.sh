#!/usr/bin/env bash
# Builds every fuzz target (tests/fuzz/*.cpp) with clang's libFuzzer and
# AddressSanitizer in build-fuzz/, then runs each for the given number of seconds.
set -euo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_EACH="${1:-20}"
BUILD="$KEL_ROOT/build-fuzz"
JOBS="${JOBS:-$(nproc)}"

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi

# The engine itself is instrumented for coverage and addresses; the targets add the fuzzer's main.
CC=clang CXX=clang++ cmake -S "$KEL_ROOT" -B "$BUILD" -G Ninja -DKEL_WITH_JUCE=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DKEL_SANITIZE=address -DKEL_WERROR=ON -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
ninja -C "$BUILD" -j "$JOBS" kel_engine

LIBS="$(pkg-config --libs libpcre2-8 expat libcrypto zlib sqlite3) -ldl -lpthread"
shopt -s nullglob
for src in "$KEL_ROOT"/tests/fuzz/*.cpp; do
  name="$(basename "$src" .cpp)"
  echo "fuzz: building $name"
  # shellcheck disable=SC2086
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -I"$KEL_ROOT" "$src" \
    -Wl,--whole-archive "$BUILD/libkel_engine.a" -Wl,--no-whole-archive $LIBS -rdynamic -o "$BUILD/$name"
  corpus="$BUILD/corpus-$name"
  mkdir -p "$corpus"
  seeds="$KEL_ROOT/tests/fuzz/seeds/$name"
  dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  echo "fuzz: running $name for ${SECONDS_EACH}s"
  status=0
  ASAN_OPTIONS=detect_leaks=1 "$BUILD/$name" -max_total_time="$SECONDS_EACH" -max_len=65536 -timeout=10 \
    -artifact_prefix="$BUILD/$name-" -print_final_stats=1 "${dirs[@]}" >"$BUILD/$name.log" 2>&1 || status=$?
  tail -n 40 "$BUILD/$name.log"
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $name failed (exit $status); the input is saved under $BUILD/$name-*" >&2
    exit "$status"
  fi
done
echo "fuzz: all targets ran clean"
