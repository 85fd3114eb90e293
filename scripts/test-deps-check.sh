#!/usr/bin/env bash
# Shows that the main build needs none of the libraries only benchmarks and tests use
# (KEL_WITH_TEST_DEPS), without compiling it twice: a second tree is configured without
# them, and every command of its build that is not the built tree's own (paths aside) is
# run there. Commands that are the same would make the same files, which the built tree
# has made and linked already.
#   scripts/test-deps-check.sh BUILT_DIR CHECK_DIR      (both relative to the source tree)
set -euo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KEL_ROOT/scripts/env.sh"
BUILT="$1"
CHECK="$2"
[ -f "$KEL_ROOT/$BUILT/build.ninja" ] || { echo "test-deps-check: $BUILT is not configured" >&2; exit 1; }
kel_configure "$CHECK" -DCMAKE_BUILD_TYPE="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$KEL_ROOT/$BUILT/CMakeCache.txt")" \
  -DKEL_WITH_TEST_DEPS=OFF -DKEL_WERROR=ON
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ninja -C "$KEL_ROOT/$BUILT" -t commands | sort >"$work/built"
ninja -C "$KEL_ROOT/$CHECK" -t commands | sed "s|$KEL_ROOT/$CHECK|$KEL_ROOT/$BUILT|g" | sort >"$work/check"
comm -13 "$work/built" "$work/check" >"$work/own"
total=$(wc -l <"$work/check")
own=$(wc -l <"$work/own")
if [ "$own" = 0 ]; then
  echo "test-deps-check: all $total commands of the build without test libraries are the main build's"
  exit 0
fi
# The files those commands make: an object or program (-o), an archive (ar qc).
outputs=()
while IFS= read -r line; do
  out=$(grep -oE -- ' -o [^ ]+' <<<"$line" | tail -n 1 | cut -c5- || true)
  [ -n "$out" ] || out=$(grep -oE -- ' ar qc [^ ]+' <<<"$line" | cut -c8- || true)
  if [ -z "$out" ]; then
    echo "test-deps-check: a command of its own makes no file it names; building it all:" >&2
    echo "  $line" | cut -c1-300 >&2
    kel_build "$CHECK"
    exit 0
  fi
  outputs+=("$out")
done <"$work/own"
echo "test-deps-check: $own of $total commands differ without the test libraries; running them:" "${outputs[@]}"
kel_build "$CHECK" "${outputs[@]}"
