#!/usr/bin/env bash
# Configures and builds Orvane into build/ (or $ORV_BUILD_DIR).
# Usage: scripts/build.sh [extra cmake -D options...]
# ORV_BUILD_BENCH=OFF leaves the benchmarks out (default ON); ORV_CC and
# ORV_CXX name the compilers (default clang-14 and clang++-14).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ -n "${ORV_SKIP_DEPS:-}" ] || "$top/scripts/install-deps.sh"

build="${ORV_BUILD_DIR:-$top/build}"
. "$top/scripts/ccache-env.sh"
jobs="${ORV_JOBS:-$(nproc)}"

# clang 14, as the sanitizer trees: it compiles the engine in about four
# fifths of GCC's time and the unoptimised tests in about three fifths.
# ORV_CC and ORV_CXX choose others (a tree made by another compiler starts
# afresh).
cc="${ORV_CC:-clang-14}"
cxx="${ORV_CXX:-clang++-14}"

# Named every time: a tree configured once without them gets them back.
# ORV_TESTS_NOT_IN_ALL (test executables separated by ";", default none) are
# left out of the build unless named as targets.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_BENCH="${ORV_BUILD_BENCH:-ON}" \
  -DORV_TESTS_NOT_IN_ALL="${ORV_TESTS_NOT_IN_ALL:-}" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
