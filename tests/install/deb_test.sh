#!/usr/bin/env bash
# The Debian package: `cpack -G DEB` in the build tree, then the package read and used
# without installing it on the machine: its control fields (Depends from dpkg-shlibdeps
# and the libraries and fonts Kel opens while running), its files (those `cmake --install`
# installs), and its kel unpacked into a temporary root and run from there.
#   deb_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build="$1" source="$2"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"

rm -rf "$build/.package"
(cd "$build" && cpack -G DEB >"$build/.package.log" 2>&1) || { cat "$build/.package.log"; exit 1; }
rm -rf "$build/.package/_CPack_Packages"   # the staging copy
deb=$(ls "$build"/.package/kel_*.deb 2>/dev/null | head -1)
check "the package was made" test -s "$deb"
[ -s "$deb" ] || finish
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

same "Package" "$(dpkg-deb -f "$deb" Package)" kel
same "Version" "$(dpkg-deb -f "$deb" Version)" "$version"
same "Architecture" "$(dpkg-deb -f "$deb" Architecture)" "$(dpkg --print-architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
# The package names a relation field lists, one a line (alternatives too).
names_of() { tr ',|' '\n\n' <<<"$1" | sed 's/(.*//; s/:.*//; s/ //g' | grep . | sort -u; }
depends_names=$(names_of "$depends")

# Every library the programs and bundles are linked with is in Depends, by its package.
root=$(scratch) work=$(scratch)
dpkg-deb -x "$deb" "$root"
for f in $(find "$root/usr" -type f \( -name '*.so' -o -perm -u+x \)); do
  objdump -p "$f" 2>/dev/null | awk '/NEEDED/ {print $2}'
done | sort -u >"$work/needed"
check "the programs need libraries" test -s "$work/needed"
while read -r soname; do
  lib=$(ldconfig -p | awk -v s="$soname" '$1 == s && /x86-64/ {print $NF; exit}')
  [ -n "$lib" ] || { check "$soname is on this machine" false; continue; }
  pkg=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$pkg" ] || pkg=$(dpkg -S "$lib" 2>/dev/null | head -1 | cut -d: -f1)
  check "Depends names $pkg (for $soname)" grep -qx "$pkg" <<<"$depends_names"
done <"$work/needed"

# The package holds what `cmake --install` installs, no more and no less.
prefix=$(scratch)
cmake --install "$build" --prefix "$prefix" >/dev/null
same "the package's files are the install rule's" \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)" \
  "$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)"

# The unpacked program, from another folder: the example, a bundle's class, --version.
KEL_EXPECTED_HELLO=$(home=$(scratch); cd "$home" && as_person "$home" /nonexistent "$build/kel" --headless \
  "$source/examples/hello.kelpat" 2>&1) run_installed_headless "$root/usr" "$here"

# The unpacked program on a display: every package owning a file it opens (a library the
# toolkit loads by name, a font, its configuration) is in Depends or what Depends brings.
home=$(scratch)
cp "$here/bundles.kelpat" "$home/song.kelpat"
start_display "$home"
(cd "$home" && KEL_EXTRA_ENV="DISPLAY=:$display" as_person "$home" "$root/usr" \
  strace -f -qq -e trace=open,openat -e status=successful -o "$home/trace" kel "$home/song.kelpat" >"$home/run.log" 2>&1) &
runner=$!
wid=$(window_named song)
check "the unpacked program's window came" test -n "$wid"
sleep 1
pid=$(DISPLAY=:$display xdotool getwindowpid "$wid" 2>/dev/null)
same "the window's program" "$(readlink "/proc/${pid:-0}/exe")" "$root/usr/bin/kel"
[ -n "$pid" ] && kill "$pid" 2>/dev/null
wait "$runner" 2>/dev/null
stop_display
# Every package's relations, then what the package's Depends bring, followed through: of
# alternatives the first, which is what the package manager installs.
dpkg-query -W -f='${Package}\t${Provides}\t${Depends}, ${Pre-Depends}\n' >"$home/relations"
first_names() { tr ',' '\n' <<<"$1" | sed 's/|.*//; s/(.*//; s/:.*//; s/ //g' | grep . | sort -u; }
closure=$(first_names "$depends" | awk -F'\t' '
  FILENAME == "-" { want[$1] = 1; next }
  {
    n = split($3, r, /,/)
    for (i = 1; i <= n; i++) { x = r[i]; sub(/\|.*/, "", x); sub(/\(.*/, "", x); sub(/:.*/, "", x); gsub(/ /, "", x); if (x != "") rel[$1] = rel[$1] " " x }
    m = split($2, p, /,/)
    for (i = 1; i <= m; i++) { x = p[i]; sub(/\(.*/, "", x); gsub(/ /, "", x); if (x != "") prov[x] = prov[x] " " $1 }
  }
  END {
    for (w in want) queue[++q] = w
    while (q > 0) {
      w = queue[q--]
      if (w in seen) continue
      seen[w] = 1
      k = split(rel[w] " " prov[w], more, " ")
      for (i = 1; i <= k; i++) if (more[i] != "" && !(more[i] in seen)) queue[++q] = more[i]
    }
    for (w in seen) print w
  }' - "$home/relations" | sort -u)
opened=$(grep -o '"/[^"]*"' "$home/trace" | tr -d '"' | grep -v -e "^$root/" -e "^$home" -e '^/proc/' -e '^/sys/' -e '^/dev/' \
  -e '^/tmp/' | sort -u)
check "the run opened files" test -n "$opened"
owners=$(for f in $opened; do [ -f "$f" ] && dpkg -S "$(readlink -f "$f")" 2>/dev/null | head -1 | cut -d: -f1; done | tr ',' '\n' |
  sed 's/ //g' | grep . | sort -u)
# Read when they are there, needed by nothing: the time zones, the locales, and the fonts
# the toolkit lists besides the faces Kel draws with (DejaVu Sans and DejaVu Sans Mono).
faces=$(dpkg -S /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 2>/dev/null | cut -d: -f1)
for pkg in $owners; do
  case "$pkg" in
  tzdata | locales | locales-all) continue ;;
  fonts-*) [ "$pkg" = "$faces" ] || continue ;;
  esac
  check "Depends brings $pkg (the running program opens its files)" grep -qx "$pkg" <<<"$closure"
done
finish
