#!/usr/bin/env bash
# Configures and builds Orvane into build/ (or $ORV_BUILD_DIR).
# Usage: scripts/build.sh [extra cmake -D options...]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ -n "${ORV_SKIP_DEPS:-}" ] || "$top/scripts/install-deps.sh"

build="${ORV_BUILD_DIR:-$top/build}"
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs="${ORV_JOBS:-$(nproc)}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j "$jobs"
