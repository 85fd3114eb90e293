# Common settings for the build scripts (sourced).
export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="${KEL_ROOT}"
export CCACHE_MAXSIZE=5G
JOBS="${KEL_JOBS:-$(nproc)}"

kel_configure() {   # dir, extra cmake args...
  local dir="$1"; shift
  cmake -S "$KEL_ROOT" -B "$KEL_ROOT/$dir" -G Ninja "$@" >/dev/null
}
kel_build() {       # dir, targets...
  local dir="$1"; shift
  cmake --build "$KEL_ROOT/$dir" -j "$JOBS" "$@"
}
kel_done() {        # dir: a CI run frees each build tree once its stage has passed
  if [ "${CI:-}" = true ]; then
    echo "(done with $1: $(du -sh "$KEL_ROOT/$1" 2>/dev/null | cut -f1), freed)"
    rm -rf "${KEL_ROOT:?}/$1"
  fi
}
