#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under a virtual X
# server; then builds the tests of the thread-heavy components with
# ThreadSanitizer (into build-tsan/) and those of the engine's start-up and
# shutdown with AddressSanitizer (into build-asan/) and runs them too; last,
# every fuzz target once over its committed corpus (scripts/fuzz.sh
# --regression, into build-fuzz/). Tests labelled "slow" run only with --slow.
# Usage: scripts/test.sh [--slow] [extra ctest arguments...]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Test executables that also run under ThreadSanitizer: components whose
# correctness depends on many threads. Add a component's test target here.
TSAN_TEST_TARGETS=(
  test_taskmanager
  test_memorymanagement
  test_qxfilesystem
  test_nrrdreader
  test_tiffreader
  test_configsettings
  test_project
  test_projectwrapped
  test_mouselight
  test_conversion
  test_liveprojectbuilder
  test_enginedriver
  test_http
  test_volumelibrary
  test_collision
  test_octree
  test_drawmodes
  test_usage
  test_profilerwindow
  test_projectscene
  test_dvidgrabber
  test_platform_splash
  test_cards
  test_raycastercast
)

# Test executables that also run under AddressSanitizer with its leak checker
# (into build-asan/): the engine's start-up and shutdown, the event bus
# and key bindings whose receivers and owners go mid-dispatch, texture
# and model files cut at every length, and the text engine (fonts, 300-point
# glyphs, restarts of the engine and the atlas), and the VR devices
# (headsets started without a runtime and over the fakes). Leaks inside the
# OpenGL driver, X11 or GLFW are suppressed by scripts/lsan-suppressions.txt.
ASAN_TEST_TARGETS=(
  test_engine
  test_enginedriver
  test_qxgui
  test_qxguielements
  test_http
  test_qxtexture
  test_qxtextengine
  test_qxmodels
  test_profilerwindow
  test_projects
  test_projectscene
  test_qxvr
  test_dvidgrabber
  test_projectopening
  test_confirmationprompt
  test_platform_splash
  test_cardrestore
)

slow=0
if [ "${1:-}" = "--slow" ]; then slow=1; shift; fi

"$top/scripts/build.sh"
build="${ORV_BUILD_DIR:-$top/build}"
jobs="${ORV_JOBS:-$(nproc)}"

filter=(-LE slow)
if [ "$slow" = 1 ]; then filter=(); fi

(
  cd "$build"
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --output-on-failure --timeout 600 -j "$jobs" "${filter[@]}" "$@"
)

export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1

# sanitized_build FOLDER SANITIZER TARGET...: builds only the listed test
# executables with the sanitizer. Executables left from an earlier list would
# run too: they are removed. Tests of executables that are not built carry no
# label, so "-L unit" skips them.
sanitized_build() {
  local folder="$1" sanitizer="$2"
  shift 2
  cmake -S "$top" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORV_SANITIZE="$sanitizer" -DORV_BUILD_BENCH=OFF >/dev/null
  cmake --build "$folder" -j "$jobs" --target "$@"
  local exe t keep
  while IFS= read -r exe; do
    keep=0
    for t in "$@"; do [ "$(basename "$exe")" = "$t" ] && keep=1; done
    [ "$keep" = 1 ] || rm -f "$exe"
  done < <(find "$folder/tests" -type f -name 'test_*' -perm -u+x)
}

# ThreadSanitizer run: only the listed executables are built and run.
tsan_build="${ORV_TSAN_BUILD_DIR:-$top/build-tsan}"
sanitized_build "$tsan_build" thread "${TSAN_TEST_TARGETS[@]}"
# ThreadSanitizer cannot map its shadow memory under some address-space
# layouts; running without address randomisation avoids that.
norandom=()
if setarch "$(uname -m)" -R true >/dev/null 2>&1; then norandom=(setarch "$(uname -m)" -R); fi
(
  cd "$tsan_build"
  TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1 suppressions=$top/scripts/tsan-suppressions.txt}" \
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    "${norandom[@]}" ctest --output-on-failure --timeout 600 -j "$jobs" -L unit "${filter[@]}" "$@"
)

# AddressSanitizer run: only the listed executables are built and run.
asan_build="${ORV_ASAN_BUILD_DIR:-$top/build-asan}"
sanitized_build "$asan_build" address "${ASAN_TEST_TARGETS[@]}"
cd "$asan_build"
# The scene drawing tests and the scripted headset's GL tests leave out: at
# their exit the leak checker's tracer crashes ("Tracer caught signal 11")
# while stopping the GL driver's threads; they run in the main set, and the
# model files the scene tests load are cut at every length by the loader's
# tests, which stay.
asan_ctest() {
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
    LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$top/scripts/lsan-suppressions.txt}" \
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --output-on-failure --timeout 600 -j "$jobs" -L unit -E '^(DrawingTest|ScriptedVRGLTest)\.' "${filter[@]}" "$@"
}
# The same tracer crash hits other GL tests now and then, after the test has
# passed. A failure that is only that crash runs once more; any other
# failure, or the crash again, fails the run.
if ! asan_ctest "$@"; then
  /usr/bin/python3 "$top/scripts/tracercrashes.py" Testing/Temporary/LastTest.log \
    Testing/Temporary/LastTestsFailed.log || exit 1
  asan_ctest --rerun-failed "$@"
fi

# Fuzz regression run: every fuzz target over its committed corpus only.
"$top/scripts/fuzz.sh" --regression
