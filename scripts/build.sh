#!/usr/bin/env bash
# Configures and builds Orvane into build/ (or $ORV_BUILD_DIR).
# Usage: scripts/build.sh [extra cmake -D options...]
# ORV_BUILD_BENCH=OFF leaves the benchmarks out (default ON).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ -n "${ORV_SKIP_DEPS:-}" ] || "$top/scripts/install-deps.sh"

build="${ORV_BUILD_DIR:-$top/build}"
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs="${ORV_JOBS:-$(nproc)}"

# Named every time: a tree configured once without them gets them back.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_BENCH="${ORV_BUILD_BENCH:-ON}" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
