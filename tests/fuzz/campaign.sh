#!/usr/bin/env bash
# The long fuzz campaign, outside CI: every fuzz target (built in build-clang/ as
# scripts/fuzz.sh builds them) seeded from Kel's own fixtures, examples
# and seeds and from hostile variants made by mutate_patchers.py, run SECONDS each with
# AddressSanitizer and UndefinedBehaviorSanitizer, at most JOBS targets at a time. A
# target that finds something stops; its input is kept as build-clang/campaign/NAME-*.
# The figures go to build-clang/campaign/summary.txt, one line per target.
#
#     tests/fuzz/campaign.sh [SECONDS] [TARGET...]     (JOBS=4, RSS_LIMIT_MB=3072 by default)
set -uo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
SECONDS_EACH="${1:-1800}"
shift || true
RUN_JOBS="${JOBS:-4}"
. "$KEL_ROOT/scripts/env.sh"
BUILD="$KEL_ROOT/build-clang"
OUT="$BUILD/campaign"
mkdir -p "$OUT"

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

# The targets are built as CI builds them: one clang tree under ASan and UBSan with
# libFuzzer's coverage (scripts/env.sh's kel_configure_clang), so a campaign never links
# against a library layout of its own that the engine's split has left behind.
build_targets() {
  [ -f "$BUILD/build.ninja" ] || kel_configure_clang "$(basename "$BUILD")" >/dev/null
  JOBS="${BUILD_JOBS:-4}" kel_build "$(basename "$BUILD")" fuzz_targets >/dev/null ||
    { echo "campaign: the fuzz targets do not build" >&2; exit 1; }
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
[ -n "${NO_BUILD:-}" ] || build_targets
for t in "${targets[@]}"; do
  bin="$BUILD/fuzz/$t"
  while [ "$(jobs -rp | wc -l)" -ge "$RUN_JOBS" ]; do wait -n; done
  run_one "$bin" "$t" &
done
wait
echo "campaign: done; see $OUT/summary.txt"
