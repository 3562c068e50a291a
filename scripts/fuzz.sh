#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, AddressSanitizer and UBSan) into
# build-fuzz/ and runs each for SECONDS (default 60), or only over their
# committed seed corpora with --regression (what scripts/test.sh runs).
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#        scripts/fuzz.sh --regression
#        scripts/fuzz.sh --build-only
# Targets are the names in fuzz/CMakeLists.txt (tiff, zipreader, ...); all by
# default. New corpus entries are kept in build-fuzz/corpus/<target>/ for the
# next run, crashing inputs go to build-fuzz/artifacts/<target>/ and each
# target's output to build-fuzz/logs/<target>.log; fuzz/dict/<target>.dict,
# when there is one, gives the target the words of its format.
# ORV_FUZZ_PARALLEL targets run at once (default 1). Exit status 1 when any
# target failed.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ -n "${ORV_SKIP_DEPS:-}" ] || "$top/scripts/install-deps.sh"

build="${ORV_FUZZ_BUILD_DIR:-$top/build-fuzz}"
jobs="${ORV_JOBS:-$(nproc)}"
. "$top/scripts/ccache-env.sh"
# The targets' scratch folders; an input that kills its target leaves one.
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR"
# Memory the OpenGL driver, X11 and the embedded Python keep for the life of
# the process is no finding (targets that start the engine have them).
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$top/scripts/lsan-suppressions.txt}"
# Targets that start the engine with its window need a display.
display=()
if [ -z "${DISPLAY:-}" ]; then display=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset"); fi
# libFuzzer's own advice: -O1 with line tables for the crash reports.
flags="-O1 -gline-tables-only -DNDEBUG"
CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
  -DORV_FUZZ=ON -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target orv_fuzzers

if [ "${1:-}" = "--build-only" ]; then exit 0; fi

if [ "${1:-}" = "--regression" ]; then
  cd "$build"
  exec "${display[@]}" ctest --output-on-failure -j "$jobs" -L fuzz
fi

seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then mapfile -t targets < "$build/fuzz-targets.txt"; fi
parallel="${ORV_FUZZ_PARALLEL:-1}"
mkdir -p "$build/logs"

run_one() {
  local t="$1"
  local dict=()
  [ -f "$top/fuzz/dict/$t.dict" ] && dict=(-dict="$top/fuzz/dict/$t.dict")
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  # The first folder receives new entries; the committed seeds are only read.
  "${display[@]}" "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" "${dict[@]}" \
    "$build/corpus/$t" "$top/fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1
}

declare -A pids
failed=()
for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$t" ]; then echo "no fuzz target $t" >&2; exit 2; fi
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "fuzzing $t for ${seconds}s"
  run_one "$t" &
  pids[$t]=$!
done
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    echo "$t: clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$') runs)"
  else
    echo "$t: FAILED, see $build/logs/$t.log and $build/artifacts/$t/"
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
echo "all ${#targets[@]} targets ran ${seconds}s each without a finding"
