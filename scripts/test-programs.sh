#!/usr/bin/env bash
# Prints the test programs of a configured build tree that hold a test whose name
# (SUITE.NAME) the extended regular expression matches, one target name a line: a
# sanitizer stage that runs only those tests builds only those programs.
#   scripts/test-programs.sh BUILD_DIR PATTERN
set -euo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "$1" && pwd)"
PATTERN="$2"
# The test sources that define a matching test.
sources="$(mktemp)"
trap 'rm -f "$sources"' EXIT
grep -rlE 'TEST(_F|_P)?\(' "$KEL_ROOT/tests" --include='*.cpp' | while read -r f; do
  if grep -oE 'TEST(_F|_P)?\( *[A-Za-z0-9_]+ *, *[A-Za-z0-9_]+' "$f" | sed -E 's/^TEST(_F|_P)?\( *//; s/ *, */./' |
    grep -qE -- "$PATTERN"; then
    echo "\"file\": \"$f\""
  fi
done >"$sources"
# The programs they are compiled into, from the object each compile writes.
grep -B1 -F -f "$sources" "$BUILD/compile_commands.json" | grep -oE ' -o [^ ]*/CMakeFiles/test_[A-Za-z0-9_]+\.dir/' |
  sed -E 's|.*/CMakeFiles/||; s|\.dir/$||' | sort -u
