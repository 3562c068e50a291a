#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests under a virtual X
# server; then builds the tests of the thread-heavy components with
# ThreadSanitizer (into build-tsan/) and those of the engine's start-up and
# shutdown with AddressSanitizer and UBSan (into build-asan/) and runs them
# there (the main build and suite leave those executables to them; see
# MAIN_SUITE_KEEPS); last, every fuzz target once over its committed corpus, built in that
# same tree without libFuzzer (its objects are the tests'). The sanitizer
# trees and the fuzz targets build at idle priority beside the suites, from
# the end of the main build (scripts/background-builds.sh). Tests labelled
# "slow" run only with --slow, and so does the corpus replay by the libFuzzer
# build of scripts/fuzz.sh (clang, into build-fuzz/), and the build of the
# benchmarks (bench/), which are not run.
# A failed suite does not stop the stages after it; at its end, failed or not,
# it prints each stage's wall time.
# Usage: scripts/test.sh [--slow] [extra ctest arguments...]
# ORV_JOBS sets the build's parallel jobs (default: the cores this process may
# use), ORV_TEST_JOBS the tests' (default: one more than ORV_JOBS);
# ORV_SANITIZER_CC and ORV_SANITIZER_CXX the sanitizer trees' compilers
# (default: clang-14 and clang++-14).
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
  test_login
  test_aws
  test_profilerwindow
  test_projectscene
  test_dvidgrabber
  test_platform_splash
  test_cards
  test_raycastercast
  test_platform_dialogs
  test_zarr
  test_zarrreader
  test_tiffwriter
  test_molecules
  test_moleculedownload
  test_pdbmanager
  test_meshmanager
  test_meshstorage
  test_meshio
  test_marchingcubes
  test_imarisreader
  test_swcmanager
  test_countingpointmanager
  test_network
  test_multiplayerclient
  test_multiplayerserver
  test_roimanager
  test_maskstats
  test_czireader
  test_lifreader
  test_registration
  test_swctool
  test_avatarmanager
  test_roomsclient
  test_audioplayer
  test_mp4decoder
  test_classroomsync
  test_cloudxr
  test_presentationmanager
)

# Test executables that also run under AddressSanitizer with its leak checker
# (into build-asan/): the engine's start-up and shutdown, the event bus
# and key bindings whose receivers and owners go mid-dispatch, texture
# and model files cut at every length, and the text engine (fonts, 300-point
# glyphs, restarts of the engine and the atlas), and the VR devices
# (headsets started without a runtime and over the fakes), and the menu
# states that are pushed, paused and deleted a frame later, the label tool
# whose moved label the other hand's edits reallocate, and the measuring tool
# whose dragged point the other hand's edits take away, and narration and
# presentation files cut at every 97th byte, the meeting room, whose
# television takes pictures of any layout and whose models may lack their
# nodes, and the command socket's listener stopped under waiting commands,
# and avatar models from other users checked, expanded and drawn, the
# video decoder, whose pictures come from files of any size, wave files the
# voice-activity detector reads and speech decoded from them, and thumbnails
# and legacy pictures decoded from damaged JPEG and PNG files, the
# narration player, which plays recordings damaged and arbitrary, and spoken
# commands matched from any text.
# Leaks inside the
# OpenGL driver, X11 or GLFW are suppressed by scripts/lsan-suppressions.txt.
ASAN_TEST_TARGETS=(
  test_catalogue
  test_testmain
  test_ipc
  test_labviewfacade
  test_aws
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
  test_meshrecords
  test_meshset
  test_enginerestarts
  test_menustates
  test_registration
  test_labeltool
  test_swctool
  test_measuringtool
  test_multiplayerclient
  test_narrationfile
  test_narrationlibrary
  test_narrationplayer
  test_presentationfile
  test_presentationlibrary
  test_thumbnailimage
  test_legacyimport
  test_roommanager
  test_roomrender
  test_avatarmodel
  test_avatarmanager
  test_mp4decoder
  test_audio
  test_narrationaudio
  test_speech
  test_sphinxvoicecontroller
)

slow=0
if [ "${1:-}" = "--slow" ]; then slow=1; shift; fi

# The main suite leaves to the sanitizer suites the executables they run
# whole, case for case: each case runs once, under the stricter runtime (with
# --slow, the main suite runs them too). These stay in the main suite as well:
# a sanitizer tree registers only some of their cases (SANITIZED_FILTER in
# their CMakeLists.txt), or some of their cases change or skip under a
# sanitizer (tests/common/sanitizers.h), or run only in the plain tree (the
# real elastix's registrations).
MAIN_SUITE_KEEPS=(
  test_menustates
  test_labeltool
  test_swctool
  test_measuringtool
  test_testmain
  test_mouselight
  test_enginedriver
  test_tiffreader
  test_octree
  test_registration
)
left_to_sanitizers=()
for t in "${TSAN_TEST_TARGETS[@]}" "${ASAN_TEST_TARGETS[@]}"; do
  keep=0
  for k in "${MAIN_SUITE_KEEPS[@]}"; do [ "$t" = "$k" ] && keep=1; done
  for k in "${left_to_sanitizers[@]}"; do [ "$t" = "$k" ] && keep=1; done
  [ "$keep" = 1 ] || left_to_sanitizers+=("$t")
done
# CTest names a suite's test after its executable's component, "engine/Core".
# The main build leaves those executables out too (their cases would not run
# there); an executable that was not built has the one test
# "test_<component>_NOT_BUILT".
main_exclude=()
main_not_built=""
if [ "$slow" = 0 ] && [ "${#left_to_sanitizers[@]}" -gt 0 ]; then
  components="$(printf '%s\n' "${left_to_sanitizers[@]}" | sed 's/^test_//' | paste -sd '|')"
  main_exclude=(-E "^(($components)/|test_($components)_NOT_BUILT\$)")
  main_not_built="$(IFS=';'; echo "${left_to_sanitizers[*]}")"
fi

jobs="${ORV_JOBS:-$(nproc)}"
# Many tests wait on python checks, child processes and servers: one job more
# than there are cores keeps the cores busy (measured on 2 cores).
test_jobs="${ORV_TEST_JOBS:-$((jobs + 1))}"
export ORV_JOBS="$jobs"
# The tests already run side by side: llvmpipe draws on the calling thread
# rather than starting a thread per core in every test process.
export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
# The drawing tests' compiled shaders are kept where ccache keeps objects,
# outside the checkout, so a fresh clone's run finds those of the last run
# (a minute of a two-core main suite otherwise, measured; Mesa keys each
# entry by its driver's build and checks it when read).
export MESA_SHADER_CACHE_DIR="${MESA_SHADER_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane-test-shaders}"
# So are the sound and video files the media tests make with ffmpeg (about
# 8 s of the ThreadSanitizer MP4 decoder tests on two cores otherwise,
# measured; each file is named after its ffmpeg command and ffmpeg's version).
export ORV_TEST_MEDIA_CACHE="${ORV_TEST_MEDIA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane-test-media}"

# Each stage's wall time, printed at the end whether the run passed or not.
stage_names=()
stage_times=()
stage_notes=()
current=""
current_start=0
run_start=0
stage_ccache_log=""

# Each stage counts its own compiles: ccache appends a line per result to
# the stage's statistics log (see ccache_log_note), so a build beside it in
# the background is not counted in.
begin_stage() {
  current="$1"
  current_start=$(date +%s)
  [ "$run_start" -gt 0 ] || run_start=$current_start
  stage_ccache_log="$(mktemp)"
  export CCACHE_STATSLOG="$stage_ccache_log"
}

end_stage() {
  local note="${1:-}"
  if [ "${2:-}" = build ] && command -v ccache >/dev/null 2>&1; then
    note="${note:+$note, }$(ccache_log_note "$stage_ccache_log")"
  fi
  rm -f "$stage_ccache_log"
  unset CCACHE_STATSLOG
  end_stage_at "$(date +%s)" "$note"
}

# end_stage_at TIME NOTE: ends the current stage as of TIME.
end_stage_at() {
  local note="$2"
  local took=$(($1 - current_start))
  stage_names+=("$current")
  stage_times+=("$took")
  stage_notes+=("$note")
  # One line a stage as it ends, for CI's log.
  printf 'CI stage: %s %d:%02d %s\n' "$current" $((took / 60)) $((took % 60)) "$note"
  current=""
}

# The sanitizer trees build in the background from the end of the main
# build (scripts/background-builds.sh).
. "$top/scripts/background-builds.sh"

# A suite that fails ends its stage and the run goes on, so one run shows
# every failing suite; the run's status is then 1.
failed_suites=()
suite_failed() {
  failed_suites+=("$current")
  end_stage "FAILED"
}

report() {
  local status=$?
  [ "$status" = 0 ] && [ "${#failed_suites[@]}" -gt 0 ] && status=1
  stop_python_server
  [ -n "$current" ] && end_stage "FAILED"
  stop_background_builds
  local total=0 i
  [ "$run_start" -gt 0 ] && total=$(($(date +%s) - run_start))
  echo
  echo "CI stages: $(nproc) cores usable, build jobs $jobs, test jobs $test_jobs, LP_NUM_THREADS=$LP_NUM_THREADS"
  printf '%-28s %9s  %s\n' "stage" "wall" ""
  for i in "${!stage_names[@]}"; do
    printf '%-28s %6d:%02d  %s\n' "${stage_names[$i]}" $((stage_times[i] / 60)) $((stage_times[i] % 60)) "${stage_notes[$i]}"
  done
  printf '%-28s %6d:%02d  %s\n' "total" $((total / 60)) $((total % 60)) "$([ "$status" = 0 ] && echo passed || echo "FAILED (status $status)")"
  [ "${#failed_suites[@]}" = 0 ] || echo "failed: ${failed_suites[*]}"
  exit "$status"
}
trap report EXIT

# The tests check our output with python scripts, hundreds of them, most
# importing numpy and a format module first. A server started once runs each
# in a process forked from an interpreter that has imported them
# (tests/common/pyforkserver.py); the tests' python, orvpython, uses it when
# ORV_PYTHON_SERVER names its socket and runs /usr/bin/python3 otherwise.
python_server_dir=""
python_server_pid=""
start_python_server() {
  python_server_dir="$(mktemp -d)"
  /usr/bin/python3 "$top/tests/common/pyforkserver.py" "$python_server_dir/socket" \
    >"$python_server_dir/server.log" 2>&1 &
  python_server_pid=$!
  local i
  for i in $(seq 120); do
    [ -S "$python_server_dir/socket" ] && break
    kill -0 "$python_server_pid" 2>/dev/null || break
    sleep 0.5
  done
  if [ -S "$python_server_dir/socket" ]; then
    export ORV_PYTHON_SERVER="$python_server_dir/socket"
  else
    echo "python fork server did not start; the tests run python3 itself" >&2
    cat "$python_server_dir/server.log" >&2 || true
  fi
}
stop_python_server() {
  [ -n "$python_server_pid" ] && kill "$python_server_pid" 2>/dev/null || true
  [ -n "$python_server_dir" ] && rm -rf "$python_server_dir" || true
  python_server_pid=""
  python_server_dir=""
  unset ORV_PYTHON_SERVER
}

xvfb() {
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
}

filter=(-LE slow)
if [ "$slow" = 1 ]; then filter=(); fi

begin_stage "install check"
"$top/scripts/install-deps.sh"
end_stage

. "$top/scripts/ccache-env.sh"

start_python_server
begin_stage "main build"
# The benchmarks run by hand, never here: their compile (a tenth of the main
# build's) is checked by --slow runs.
bench=OFF
if [ "$slow" = 1 ]; then bench=ON; fi
ORV_SKIP_DEPS=1 ORV_BUILD_BENCH="$bench" ORV_TESTS_NOT_IN_ALL="$main_not_built" "$top/scripts/build.sh"
end_stage "" build
build="${ORV_BUILD_DIR:-$top/build}"

# Sanitizer trees: optimised enough to run the suites quickly, with line
# tables (-g1) for the reports' stack traces and no further debug information.
# clang compiles them in about three quarters of GCC's time.
sanitized_flags="-O1 -g1 -DNDEBUG"
sanitizer_cc="${ORV_SANITIZER_CC:-clang-14}"
sanitizer_cxx="${ORV_SANITIZER_CXX:-clang++-14}"

# sanitized_build FOLDER SANITIZER CMAKE_ARGS TARGET...: builds only the
# listed test executables with the sanitizer (CMAKE_ARGS: one word of further
# cmake arguments, or ""). Executables left from an earlier list would run
# too: they are removed. Tests of executables that are not built carry no
# label, so "-L unit" skips them.
sanitized_build() {
  local folder="$1" sanitizer="$2" extra=()
  [ -n "$3" ] && extra=("$3")
  shift 3
  # Named on the command line, not through CC and CXX: CMake starts a tree
  # made by another compiler afresh instead of keeping that compiler.
  cmake -S "$top" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="$sanitizer_cc" -DCMAKE_CXX_COMPILER="$sanitizer_cxx" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitized_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitized_flags" \
    -DORV_SANITIZE="$sanitizer" -DORV_BUILD_BENCH=OFF "${extra[@]}" >/dev/null || return
  # Checked here: called where a failure does not end the script.
  cmake --build "$folder" -j "$jobs" --target "$@" || return
  local exe t keep
  while IFS= read -r exe; do
    keep=0
    for t in "$@"; do [ "$(basename "$exe")" = "$t" ] && keep=1; done
    [ "$keep" = 1 ] || rm -f "$exe"
  done < <(find "$folder/tests" -type f -name 'test_*' -perm -u+x)
}

# ThreadSanitizer run: only the listed executables are built and run.
tsan_build="${ORV_TSAN_BUILD_DIR:-$top/build-tsan}"
# AddressSanitizer run: only the listed executables are built and run, with
# UBSan too. The test executables turn off the runtime's __tls_get_addr
# interception (see tests/common/testmain.cpp): it made the leak checker's
# tracer crash.
asan_build="${ORV_ASAN_BUILD_DIR:-$top/build-asan}"

# One after the other, beside the suites: the ThreadSanitizer tree, the
# AddressSanitizer tree, its fuzz targets.
sanitizer_builds() {
  background_step tsan sanitized_build "$tsan_build" thread "" "${TSAN_TEST_TARGETS[@]}" &&
    background_step asan sanitized_build "$asan_build" address,undefined -DORV_FUZZ_REPLAY=ON \
      "${ASAN_TEST_TARGETS[@]}" &&
    background_step fuzz cmake --build "$asan_build" -j "$jobs" --target orv_fuzzers
}
start_background sanitizer_builds

begin_stage "main suite"
if (
  cd "$build"
  xvfb ctest --output-on-failure --timeout 600 -j "$test_jobs" "${filter[@]}" "${main_exclude[@]}" "$@"
); then end_stage; else suite_failed; fi

# The registrations by the real elastix spend a minute each in elastix itself,
# which no sanitizer instruments; the fake elastix's cases drive the same code
# of ours in the sanitizer trees.
sanitized_skip=(-E '/ElastixRegistrationWithElastix$')

wait_build tsan "ThreadSanitizer build" || exit 1
# ThreadSanitizer cannot map its shadow memory under some address-space
# layouts; running without address randomisation avoids that.
norandom=()
if setarch "$(uname -m)" -R true >/dev/null 2>&1; then norandom=(setarch "$(uname -m)" -R); fi
begin_stage "ThreadSanitizer suite"
if (
  cd "$tsan_build"
  TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1 suppressions=$top/scripts/tsan-suppressions.txt}" \
    xvfb "${norandom[@]}" ctest --output-on-failure --timeout 600 -j "$test_jobs" -L unit "${filter[@]}" \
    "${sanitized_skip[@]}" "$@"
); then end_stage; else suite_failed; fi

asan_options="${ASAN_OPTIONS:-detect_leaks=1}"
lsan_options="${LSAN_OPTIONS:-suppressions=$top/scripts/lsan-suppressions.txt}"
wait_build asan "AddressSanitizer build" || exit 1
begin_stage "AddressSanitizer suite"
if (
  cd "$asan_build"
  ASAN_OPTIONS="$asan_options" LSAN_OPTIONS="$lsan_options" \
    xvfb ctest --output-on-failure --timeout 600 -j "$test_jobs" -L unit "${filter[@]}" "${sanitized_skip[@]}" "$@"
); then end_stage; else suite_failed; fi

# Fuzz regression: every fuzz target over its committed corpus, linked from
# the AddressSanitizer tree's objects with a replaying main instead of
# libFuzzer; under the virtual X server, for the targets that start the
# engine with its window.
wait_build fuzz "fuzz build" || exit 1
stop_background_builds
begin_stage "fuzz regression"
if (
  cd "$asan_build"
  ASAN_OPTIONS="$asan_options" LSAN_OPTIONS="$lsan_options" \
    xvfb ctest --output-on-failure --timeout 600 -j "$test_jobs" -L fuzz
); then end_stage; else suite_failed; fi

# With --slow, the libFuzzer build (clang) replays the corpora as well.
if [ "$slow" = 1 ]; then
  begin_stage "libFuzzer build"
  ORV_SKIP_DEPS=1 "$top/scripts/fuzz.sh" --build-only
  end_stage "" build
  begin_stage "libFuzzer regression"
  ORV_SKIP_DEPS=1 "$top/scripts/fuzz.sh" --regression
  end_stage
fi
