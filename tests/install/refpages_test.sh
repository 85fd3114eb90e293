#!/usr/bin/env bash
# The build's reference-page step (kel --write-refpages) prints its summary and nothing
# the boxes it makes post; the step's own failures are still printed, and fail the step.
#   refpages_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build="$1" source="$2"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"

# write_pages HOME PAGES DIGESTS BUNDLES: the step's output (both streams), then its status.
write_pages() {
  local out status
  out=$(cd "$1" && as_person "$1" /nonexistent "$build/kel" --headless --write-refpages "$2" --refpage-digests "$3" \
    --refpage-bundles "$4" 2>&1)
  status=$?
  printf '%s\n%s' "$out" "$status"
}

home=$(scratch)
digests="$source/help/refdigests.txt" bundles="$build/refpages-bundles.txt"
mkdir -p "$home/pages"
got=$(write_pages "$home" "$home/pages" "$digests" "$bundles")
same "the step's output" "$got" "refpages: $(ls "$home/pages" | wc -l) pages written"$'\n0'
check "pages were written" test -s "$home/pages/print.kelref.xml"

# Each failure: its row printed, the step's status 1.
grep -v '^print	' "$digests" >"$home/digests-without-print.txt"
printf '%s\n' "$home/none.klo" >"$home/missing-bundle.txt"
mkdir -p "$home/more"
while IFS='|' read -r what pages digests_file bundles_file row; do
  got=$(write_pages "$home" "$pages" "$digests_file" "$bundles_file")
  check "$what: the row \"$row\"" grep -qxF "$row" <<<"$got"
  same "$what: the status" "$(tail -1 <<<"$got")" 1
done <<EOF2
no folder for the pages|$home/nowhere/pages|$digests|$bundles|refpages: could not write $home/nowhere/pages/!=.kelref.xml: No such file or directory
a bundle that does not load|$home/more|$digests|$home/missing-bundle.txt|refpages: could not load $home/none.klo
a class without its digest|$home/more|$home/digests-without-print.txt|$bundles|refpages: print has no digest in $home/digests-without-print.txt
EOF2
finish
