# Shared by the install and package tests (sourced): an installed Kel run as a person's
# shell runs it, from a folder of its own, with nothing of the source or build tree in
# reach, and the checks that say what went wrong.

failures=0
# check DESCRIPTION COMMAND...: runs the command; a failure is counted and named.
check() {
  local what="$1"
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}
# same DESCRIPTION GOT WANT
same() {
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n  got:  %s\n  want: %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}

# A fresh temporary folder, removed when the script ends.
scratch() {
  local d
  d=$(mktemp -d /tmp/kel-installtest.XXXXXX)
  _scratch_dirs+=("$d")
  echo "$d"
}
_scratch_dirs=()
_cleanup() {
  local d
  for d in "${_scratch_dirs[@]}"; do rm -rf "$d"; done
}
trap _cleanup EXIT

# as_person HOME PREFIX COMMAND...: the command with an environment of its own: PATH is the
# prefix's programs and the system's, the home and every XDG folder inside HOME, no display.
as_person() {
  local home="$1" prefix="$2"
  shift 2
  mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  timeout 60 env -i HOME="$home" PATH="$prefix/bin:/usr/bin:/bin" LANG=C.UTF-8 USER="${USER:-root}" \
    XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" ${KEL_EXTRA_ENV:-} "$@"
}

# headless_rows HOME PREFIX FILE: what the installed kel, found through PATH and started
# in HOME/work, prints for a patcher file (standard error after standard output).
headless_rows() {
  mkdir -p "$1/work"
  (cd "$1/work" && as_person "$1" "$2" kel --headless "$3" 2>&1)
}

# The rows a patcher file of the tests prints once its bundle's classes load.
bundle_rows=$'item: 7\nitem: 8\nitem: 9'

# run_installed_headless PREFIX FIXTURES: the installed program's headless runs: the example
# gives the rows the build tree's program gives, the bundle fixture (a class a shipped
# bundle registers under another name) its rows, from a folder outside the tree.
run_installed_headless() {
  local prefix="$1" fixtures="$2" home
  home=$(scratch)
  local example="$prefix/share/kel/examples/hello.kelpat"
  local got
  got=$(headless_rows "$home" "$prefix" "$example")
  check "the installed example prints rows" test -n "$got"
  same "the installed example's rows are the build tree's" "$got" "${KEL_EXPECTED_HELLO:-$got}"
  cp "$fixtures/bundles.kelpat" "$home/bundles.kelpat"
  same "a shipped bundle's class runs in the installed program" \
    "$(headless_rows "$home" "$prefix" "$home/bundles.kelpat")" "$bundle_rows"
  local version
  version=$(cd "$home" && as_person "$home" "$prefix" kel --version 2>&1)
  check "the installed program answers --version ($version)" \
    grep -Eqx "Kel Version ${KEL_PROJECT_VERSION:-[0-9.]+} \(([0-9a-f]+|unknown)\) \(64-bit linux\)" <<<"$version"
}

# start_display HOME: a virtual display of the run's own; sets display (its number) and
# xvfb (the server's id).
start_display() {
  local fd i
  exec {fd}<>"$1/displayfd"
  Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp >"$1/xvfb.log" 2>&1 &
  xvfb=$!
  display=""
  for i in $(seq 100); do
    display=$(head -1 "$1/displayfd" 2>/dev/null)
    [ -n "$display" ] && break
    sleep 0.1
  done
  check "a display of the test's own" test -n "$display"
}
stop_display() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
}
# window_named TITLE: the id of the visible window of that whole title, once it shows (15 s at most).
window_named() {
  local i wid
  for i in $(seq 150); do
    wid=$(DISPLAY=:$display xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  echo "$wid"
}
