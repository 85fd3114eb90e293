#!/usr/bin/env bash
# The installed Kel: `cmake --install` of this build tree into a temporary prefix outside
# the tree, then the installed program and its desktop files used as a person's desktop
# uses them. One step a run (CTest runs each as a test; "prefix" first, "remove" last):
#   install_test.sh STEP BUILD_DIR SOURCE_DIR
set -uo pipefail
step="$1" build="$2" source="$3"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
state="$build/.install-test"
prefix() { cat "$state/prefix"; }

# The build tree's program on the example, in the same kind of environment.
expected_hello() {
  local home
  home=$(scratch)
  (cd "$home" && as_person "$home" /nonexistent "$build/kel" --headless "$source/examples/hello.kelpat" 2>&1)
}

step_prefix() {
  rm -rf "$state"
  mkdir -p "$state"
  local p
  p=$(mktemp -d /tmp/kel-prefix.XXXXXX)
  echo "$p" >"$state/prefix"
  cmake --install "$build" --prefix "$p" >"$state/install.log" || { cat "$state/install.log"; exit 1; }
  # The type database of the prefix, as the shared-MIME-info package's trigger writes it.
  local home
  home=$(scratch)
  KEL_EXTRA_ENV="XDG_DATA_DIRS=$p/share:/usr/share" as_person "$home" "$p" update-mime-database "$p/share/mime" ||
    exit 1
}

step_remove() {
  [ -f "$state/prefix" ] && rm -rf "$(prefix)"
  rm -rf "$state"
}

# What is installed, and what is not: every shipped bundle (the list the build wrote the
# reference pages for), none of the tests' bundles, the desktop's files in its folders.
step_layout() {
  local p
  p=$(prefix)
  local f
  for f in bin/kel libexec/kel/relaunch share/kel/documenttypes.json share/kel/examples/hello.kelpat \
    share/kel/interfaces/kelinterface.json share/kel/interfaces/themes/default.keltheme \
    share/kel/lessons/kel_lesson1_firstbox.kellesson share/kel/docs/refpages/print.kelref.xml \
    share/kel/init/lyst-objectmappings.txt lib/kel/externals/mididrivers/alsa.klo/alsa.so \
    share/applications/kel.desktop share/mime/packages/kel.xml share/icons/hicolor/scalable/apps/kel.svg \
    share/icons/hicolor/48x48/apps/kel.png share/icons/hicolor/256x256/apps/kel.png share/doc/kel/copyright; do
    check "installed: $f" test -s "$p/$f"
  done
  check "bin/kel is a program" test -x "$p/bin/kel"
  if [ -x "$build/kel-webview" ]; then check "the web view's program beside kel" test -x "$p/bin/kel-webview"; fi
  local b name
  while read -r b; do
    [ -n "$b" ] || continue
    name=$(basename "$b" .klo)
    check "bundle $name installed" test -s "$p/lib/kel/externals/$name.klo/$name.so"
    check "bundle $name's information installed" test -s "$p/lib/kel/externals/$name.klo/Info.json"
  done <"$build/refpages-bundles.txt"
  for f in lib/kel/externals/kelapptest.klo lib/kel/externals/rovitest.klo share/kel/init/rovitest-objectmappings.txt \
    lib/kel/externals/mididrivers/loopback.klo share/kel/desktop; do
    check "not installed: $f" test ! -e "$p/$f"
  done
  same "the reference pages installed are those the build wrote" \
    "$(ls "$p/share/kel/docs/refpages" | wc -l)" "$(ls "$build/refpages" | grep -c '\.kelref\.xml$')"
  for size in 48 256; do
    check "the ${size} px icon is ${size} px square" \
      grep -q "PNG image data, $size x $size," <<<"$(file "$p/share/icons/hicolor/${size}x${size}/apps/kel.png")"
  done
}

# The installed program, found through PATH, run from a folder outside the tree: the
# example's rows, a shipped bundle's class, --version; the folders it searches are the
# prefix's; and nothing it opens lies in the source or build tree.
step_headless() {
  local p
  p=$(prefix)
  KEL_EXPECTED_HELLO=$(expected_hello) run_installed_headless "$p" "$here"
  local home
  home=$(scratch)
  cp "$here/paths.kelpat" "$home/paths.kelpat"
  local listed
  listed=$(headless_rows "$home" "$p" "$home/paths.kelpat")
  check "the reference pages are on the search path" grep -qx " $p/share/kel/docs/refpages" <<<"$listed"
  check "the bundles' folder is on the search path" grep -qx " $p/lib/kel/externals" <<<"$listed"
  check "no search-path folder outside the prefix and the run's own" \
    test -z "$(sed -n '/^-- search paths:/,/^-- /p' <<<"$listed" | grep '^ /' | grep -v "^ $p/")"
  cp "$here/bundles.kelpat" "$home/bundles.kelpat"
  (cd "$home" && as_person "$home" "$p" strace -f -qq -e trace=%file -o "$home/trace" kel --headless "$home/bundles.kelpat" >/dev/null 2>&1)
  check "the run was traced" test -s "$home/trace"
  local touched
  touched=$(grep -F -e "$source" -e "$build" "$home/trace" | head -5)
  same "files of the tree the installed program looked at" "$touched" ""
}

# --help names every option README.md's "Running patchers" names; --version is the About window's line (the
# same text); both answer before anything starts (no display is opened).
step_version() {
  local p home
  p=$(prefix)
  home=$(scratch)
  local help
  help=$(cd "$home" && KEL_EXTRA_ENV="DISPLAY=:9999" as_person "$home" "$p" kel --help 2>&1)
  same "--help's status" "$?" 0
  local opt
  local options
  options=$(sed -n '/^## Running patchers/,/^## [^R]/p' "$source/README.md" | grep -o -- '--[a-z][a-z-]*' | sort -u)
  check "README.md names options" test "$(wc -l <<<"$options")" -ge 4
  for opt in $options; do
    check "--help lists $opt" grep -q -- "^  $opt\b" <<<"$help"
  done
  check "--help says what other options do" grep -q 'Other arguments that begin with "-" are skipped' <<<"$help"
  local v status
  v=$(cd "$home" && KEL_EXTRA_ENV="DISPLAY=:9999" as_person "$home" "$p" kel --version 2>&1)
  status=$?
  same "--version's status" "$status" 0
  same "--version prints one line" "$(wc -l <<<"$v")" 1
  check "--version is the About window's version line ($v)" \
    grep -Eqx "Kel Version $KEL_PROJECT_VERSION \(([0-9a-f]+|unknown)\) \(64-bit linux\)" <<<"$v"
  # Another argument that begins with "-" is still skipped, the file after it opened.
  cp "$here/bundles.kelpat" "$home/bundles.kelpat"
  same "an unknown option is skipped" \
    "$(cd "$home" && as_person "$home" "$p" kel --headless --no-such-option "$home/bundles.kelpat" 2>&1)" "$bundle_rows"
}

# The desktop entry is valid and names Kel's types; each of Kel's document kinds of the
# document-type table has its type with its globs (text stays text/plain, "*.pat" is
# another program's); the system's type database, with the prefix in it, names each file.
step_desktop() {
  local p
  p=$(prefix)
  local entry="$p/share/applications/kel.desktop" types="$p/share/mime/packages/kel.xml"
  same "desktop-file-validate" "$(desktop-file-validate "$entry" 2>&1)" ""
  check "the entry opens files with %F" grep -qx 'Exec=kel %F' "$entry"
  local declared listed
  declared=$(grep -o '<mime-type type="[^"]*"' "$types" | cut -d'"' -f2 | sort)
  listed=$(grep '^MimeType=' "$entry" | cut -d= -f2 | tr ';' '\n' | grep . | sort)
  same "the entry names Kel's types and text/plain" "$listed" "$(printf '%s\ntext/plain\n' "$declared" | sort)"
  check "every type is Kel's own (text/plain is not redefined)" test -z "$(grep -v '^application/x-kel-' <<<"$declared")"
  # Each row of the table but text: its name is a type's comment, its suffixes the type's globs.
  local row name exts want
  while IFS=$'\t' read -r name exts; do
    [ "$name" = Text ] && continue
    want=$(for e in $exts; do [ "$e" = pat ] || echo "*.$e"; done | sort)
    same "the globs of \"$name\"" \
      "$(awk -v n="<comment>$name</comment>" 'index($0, n) {on = 1} on && /<glob/ {split($0, a, "\""); print a[2]} /<\/mime-type>/ {on = 0}' "$types" | sort)" "$want"
  done < <(sed -n 's/.*"name": "\([^"]*\)".*"extensions": \[\([^]]*\)\].*/\1\t\2/p' "$p/share/kel/documenttypes.json" | tr -d '",')
  check "no glob *.pat" test -z "$(grep -F 'pattern="*.pat"' "$types")"

  local home
  home=$(scratch)
  check "the prefix's type database" test -s "$p/share/mime/mime.cache"
  local w="$home/files"
  mkdir -p "$w"
  printf '{\n\t"patcher" : {}\n}\n' >"$w/song.kelpat"
  printf '{\n\t"patcher" : {}\n}\n' >"$w/help.kelhelp"
  printf '{ "snapshot" : {} }\n' >"$w/take.kelsnap"
  printf '\002\000abcd' >"$w/old.klb"
  printf 'kl@c\000\000\000\000' >"$w/set.klf"
  printf 'ampf\004\000\000\000aaaa' >"$w/synth.bkld"
  printf 'kl@c\000\000\000\000' >"$w/collective"
  printf 'ampf\004\000\000\000aaaa' >"$w/device"
  printf '\003\000abcd' >"$w/oldpatcher"
  printf 'some words\n' >"$w/notes.txt"
  printf 'GPAT\000\000\000\030' >"$w/texture.pat"
  local query="xdg-mime query filetype"
  local name_type file type
  while read -r file type; do
    same "type of $file" "$(KEL_EXTRA_ENV="XDG_DATA_DIRS=$p/share:/usr/share" as_person "$home" "$p" $query "$w/$file")" "$type"
  done <<'EOF'
song.kelpat application/x-kel-patcher
help.kelhelp application/x-kel-help
take.kelsnap application/x-kel-snapshot
old.klb application/x-kel-binary-patcher
set.klf application/x-kel-collective
synth.bkld application/x-kel-device
collective application/x-kel-collective
device application/x-kel-device
oldpatcher application/x-kel-binary-patcher
notes.txt text/plain
texture.pat image/x-gimp-pat
EOF
  # The default for a patcher: chosen with xdg-mime, and on a fresh system where Kel is the
  # only program for the type (the entries' cache written, no choice made).
  local chosen="$home/chosen" fresh="$home/fresh"
  mkdir -p "$chosen" "$fresh"
  KEL_EXTRA_ENV="XDG_DATA_DIRS=$p/share:/usr/share" as_person "$chosen" "$p" xdg-mime default kel.desktop application/x-kel-patcher
  same "xdg-mime query default, chosen" \
    "$(KEL_EXTRA_ENV="XDG_DATA_DIRS=$p/share:/usr/share" as_person "$chosen" "$p" xdg-mime query default application/x-kel-patcher)" kel.desktop
  cp -r "$p/share" "$fresh/share"
  check "update-desktop-database" update-desktop-database "$fresh/share/applications"
  same "xdg-mime query default, Kel the only program" \
    "$(KEL_EXTRA_ENV="XDG_DATA_DIRS=$fresh/share" as_person "$fresh" "$p" xdg-mime query default application/x-kel-patcher)" kel.desktop
}

# A patcher opened by xdg-open, as a file manager without a desktop environment opens it:
# the installed kel starts with the file on a display of the test's own and shows the
# patcher's window with its boxes; its Save As finds the installed document-type table.
step_xdg_open() {
  local p home
  p=$(prefix)
  home=$(scratch)
  mkdir -p "$home/work"
  cp "$here/bundles.kelpat" "$home/work/song.kelpat"
  start_display "$home"
  # Dialogs are answered by the test switch: Cancel, without showing them.
  local env="DISPLAY=:$display XDG_DATA_DIRS=$p/share:/usr/share KEL_TEST_DIALOGS=cancel"
  KEL_EXTRA_ENV="$env" as_person "$home" "$p" xdg-mime default kel.desktop application/x-kel-patcher
  (cd "$home/work" && KEL_EXTRA_ENV="$env" as_person "$home" "$p" \
    strace -f -qq -e trace=openat -e status=successful -o "$home/trace" xdg-open song.kelpat >"$home/open.log" 2>&1) &
  local opener=$!
  local wid i
  wid=$(window_named song)
  check "the patcher's window came" test -n "$wid"
  local pid
  pid=$(DISPLAY=:$display xdotool getwindowpid "$wid" 2>/dev/null)
  if [ -n "$pid" ]; then
    same "the program xdg-open started" "$(readlink "/proc/$pid/exe")" "$p/bin/kel"
    same "its arguments" "$(tr '\0' ' ' <"/proc/$pid/cmdline")" "$p/bin/kel song.kelpat "
  else
    check "the window's program" false
  fi
  # The canvas (the window's one large white area) shows the boxes: dark pixels in it.
  local dark=0
  for i in $(seq 30); do
    sleep 0.2
    DISPLAY=:$display import -window "$wid" "$home/window.png" 2>/dev/null || continue
    local canvas
    canvas=$(convert "$home/window.png" -fill black -fuzz 4% +opaque white -morphology Erode Square:4 -trim \
      -format '%wx%h%X%Y' info: 2>/dev/null)
    dark=$(convert "$home/window.png" -crop "$canvas" +repage -colorspace gray -threshold 50% -format '%[fx:int(1000*(1-mean))]' info: 2>/dev/null)
    [ "${dark:-0}" -ge 20 ] && break
  done
  check "the window shows the patcher's boxes (dark share of the canvas ${dark:-0}/1000)" test "${dark:-0}" -ge 20
  [ -n "${KEL_TEST_SHOTS:-}" ] && cp "$home/window.png" "$KEL_TEST_SHOTS/install-xdg-open.png"
  # Save As (shift+ctrl+S in the window) names the formats of the document-type table,
  # which the installed program reads from its support folder.
  local table="$p/share/kel/documenttypes.json"
  for i in $(seq 25); do
    grep -qF "\"$table\"" "$home/trace" && break
    DISPLAY=:$display xdotool windowfocus --sync "$wid" key --window "$wid" ctrl+shift+s 2>/dev/null
    sleep 0.2
  done
  check "Save As read the document-type table of the prefix" grep -qF "\"$table\"" "$home/trace"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  wait "$opener" 2>/dev/null
  same "the patcher ran: its rows" "$(grep '^item: ' "$home/open.log")" "$bundle_rows"
  stop_display
}

"step_${step//-/_}"
finish
