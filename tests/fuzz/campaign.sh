#!/usr/bin/env bash
# The long fuzz campaign, outside CI: every fuzz target (built as scripts/fuzz.sh builds
# them, in build-fuzz/ and build-fuzz-toolkit/) seeded from Kel's own fixtures, examples
# and seeds and from hostile variants made by mutate_patchers.py, run SECONDS each with
# AddressSanitizer and UndefinedBehaviorSanitizer, at most JOBS targets at a time. A
# target that finds something stops; its input is kept as build-fuzz*/campaign/NAME-*.
# The figures go to build-fuzz/campaign/summary.txt, one line per target.
#
#     tests/fuzz/campaign.sh [SECONDS] [TARGET...]     (JOBS=4, RSS_LIMIT_MB=3072 by default)
set -uo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
SECONDS_EACH="${1:-1800}"
shift || true
JOBS="${JOBS:-4}"
BUILD="$KEL_ROOT/build-fuzz"
TBUILD="$KEL_ROOT/build-fuzz-toolkit"
OUT="$BUILD/campaign"
mkdir -p "$OUT"
SAN="-fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize=function -fno-sanitize-recover=all"
LIBS="$(pkg-config --libs libpcre2-8 expat libcrypto zlib sqlite3) -ldl -lpthread"

# The files of Kel's own tree that a target's input is made of.
sources_of() {
  case "$1" in
    patcher_loader_fuzz|clipboard_paste_fuzz|json_reader_fuzz|editor_log_fuzz|parameter_map_fuzz|preset_data_fuzz|interface_definition_fuzz)
      find "$KEL_ROOT/fixtures" "$KEL_ROOT/examples" "$KEL_ROOT/resources" -type f \( -name '*.kelpat' -o -name '*.json' -o -name '*.kellesson' \) 2>/dev/null ;;
    xml_reader_fuzz|vaultry_xml_fuzz) find "$KEL_ROOT/fixtures" "$KEL_ROOT/resources" "$KEL_ROOT/help" -type f -name '*.xml' 2>/dev/null | head -200 ;;
    midifile_fuzz) find "$KEL_ROOT/fixtures" "$KEL_ROOT/tests" -type f -name '*.mid' ;;
    soundfile_header_fuzz|soundfile_toolkit_fuzz) find "$KEL_ROOT/fixtures" "$KEL_ROOT/tests" -type f \( -name '*.wav' -o -name '*.aif' -o -name '*.au' \) -size -64k ;;
    zip_reader_fuzz) find "$KEL_ROOT/fixtures" "$KEL_ROOT/tests" -type f \( -name '*.zip' -o -name '*.kelz' \) -size -64k ;;
    collective_reader_fuzz) find "$KEL_ROOT/fixtures" "$KEL_ROOT/tests" -type f -name '*.klf' -size -64k ;;
    markup_toolkit_fuzz) find "$KEL_ROOT/fixtures" "$KEL_ROOT/help" -type f \( -name '*.html' -o -name '*.txt' \) -size -64k | head -100 ;;
    code_tokeniser_toolkit_fuzz) find "$KEL_ROOT/fixtures" "$KEL_ROOT/examples" -type f -size -64k ;;
    *) find "$KEL_ROOT/fixtures" -type f -name '*.txt' -size -64k ;;
  esac
}

build_engine_targets() {
  CC=clang CXX=clang++ cmake -S "$KEL_ROOT" -B "$BUILD" -G Ninja -DKEL_WITH_JUCE=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DKEL_SANITIZE=address,undefined -DKEL_WERROR=ON -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
  ninja -C "$BUILD" -j "${BUILD_JOBS:-4}" kel_engine >/dev/null
  for src in "$KEL_ROOT"/tests/fuzz/*.cpp; do
    local name; name="$(basename "$src" .cpp)"
    # shellcheck disable=SC2086
    clang++ -std=c++20 -g -O1 $SAN -I"$KEL_ROOT" "$src" -Wl,--whole-archive "$BUILD/libkel_engine.a" \
      -Wl,--no-whole-archive $LIBS -rdynamic -o "$BUILD/$name" || { echo "campaign: $name does not build" >&2; exit 1; }
  done
}

build_toolkit_targets() {
  CC=clang CXX=clang++ cmake -S "$KEL_ROOT" -B "$TBUILD" -G Ninja -DKEL_WITH_JUCE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DKEL_SANITIZE=address,undefined -DKEL_WERROR=OFF -DKEL_FUZZ_TOOLKIT=ON -DKEL_WITH_TEST_DEPS=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fsanitize-ignorelist=$KEL_ROOT/tests/fuzz/toolkit/toolkit.ignorelist" >/dev/null
  for src in "$KEL_ROOT"/tests/fuzz/toolkit/*.cpp; do
    ninja -C "$TBUILD" -j "${BUILD_JOBS:-4}" "$(basename "$src" .cpp)" >/dev/null || { echo "campaign: $src does not build" >&2; exit 1; }
  done
}

# Runs one target for its time; prints its summary line.
run_one() {
  local bin="$1" name="$2"
  local corpus="$OUT/corpus-$name" seeds="$KEL_ROOT/tests/fuzz/seeds/$name"
  mkdir -p "$corpus"
  local srcs; srcs="$(sources_of "$name")"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null
  # shellcheck disable=SC2086
  [ -n "$srcs" ] && for f in $srcs; do cp -n "$f" "$corpus/src-$(basename "$f")"; done
  # shellcheck disable=SC2086
  python3 "$KEL_ROOT/tests/fuzz/mutate_patchers.py" "$OUT/mutants-$name" --per-file 60 $srcs \
    $( [ -d "$seeds" ] && echo "$seeds" ) >/dev/null
  local status=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$bin" -max_total_time="$SECONDS_EACH" \
    -max_len=65536 -timeout=10 -rss_limit_mb="${RSS_LIMIT_MB:-3072}" -artifact_prefix="$OUT/$name-" -print_final_stats=1 \
    "$corpus" "$OUT/mutants-$name" >"$OUT/$name.log" 2>&1 || status=$?
  local execs; execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$OUT/$name.log" | grep -o '[0-9]*$' | tail -1)"
  local secs; secs="$(grep -o 'Done [0-9]* runs in [0-9]* second' "$OUT/$name.log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' | tail -1)"
  echo "$name status=$status executions=${execs:-?} seconds=${secs:-?} corpus=$(ls "$corpus" | wc -l)" | tee -a "$OUT/summary.txt"
}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$KEL_ROOT"/tests/fuzz/*.cpp "$KEL_ROOT"/tests/fuzz/toolkit/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
[ -n "${NO_BUILD:-}" ] || build_engine_targets
for t in "${targets[@]}"; do
  case "$t" in *_toolkit_fuzz) [ -n "${NO_BUILD:-}" ] || build_toolkit_targets; break ;; esac
done
for t in "${targets[@]}"; do
  bin="$BUILD/$t"
  case "$t" in *_toolkit_fuzz) bin="$TBUILD/$t" ;; esac
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
  run_one "$bin" "$t" &
done
wait
echo "campaign: done; see $OUT/summary.txt"
