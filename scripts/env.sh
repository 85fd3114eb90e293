# Common settings for the build scripts (sourced).
# The test programs share precompiled headers (tests/CMakeLists.txt), which ccache takes only so.
export CCACHE_SLOPPINESS=time_macros,pch_defines,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR="${KEL_ROOT}"
export CCACHE_MAXSIZE=5G
JOBS="${KEL_JOBS:-$(nproc)}"

kel_configure() {   # dir, extra cmake args...
  local dir="$1"; shift
  cmake -S "$KEL_ROOT" -B "$KEL_ROOT/$dir" -G Ninja "$@" >/dev/null
}
kel_build() {       # dir, targets... (none: the default ones)
  local dir="$1"; shift
  if [ "$#" -gt 0 ]; then set -- --target "$@"; fi
  cmake --build "$KEL_ROOT/$dir" -j "$JOBS" "$@"
}
kel_done() {        # dir: a CI run frees each build tree once its stage has passed
  if [ "${CI:-}" = true ]; then
    echo "(done with $1: $(du -sh "$KEL_ROOT/$1" 2>/dev/null | cut -f1), freed)"
    rm -rf "${KEL_ROOT:?}/$1"
  fi
}
# The drawing tests run with leak checks in that tree (scripts/gasan.sh).
KEL_GASAN_PROGRAMS=(test_graphics test_ui_widgets_colour test_ui_widgets_controls)
# The clang tree under AddressSanitizer and UndefinedBehaviorSanitizer, compiled for
# libFuzzer's coverage: the drawing tests (scripts/gasan.sh) and the fuzz targets
# (scripts/fuzz.sh) share it, so the toolkit is compiled under the sanitizers once.
kel_configure_clang() {   # dir
  if ! command -v clang++ >/dev/null; then
    echo "clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2
    return 1
  fi
  CC=clang CXX=clang++ kel_configure "$1" -DCMAKE_BUILD_TYPE=Debug -DKEL_WITH_JUCE=ON \
    -DKEL_SANITIZE=address,undefined -DKEL_WERROR=ON -DKEL_FUZZ=ON -DKEL_WITH_TEST_DEPS=OFF -DKEL_TEST_PCH=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fsanitize-ignorelist=$KEL_ROOT/tests/fuzz/toolkit/toolkit.ignorelist"
}
