#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under a virtual X
# server. Tests labelled "slow" run only with --slow.
# Usage: scripts/test.sh [--slow] [extra ctest arguments...]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

slow=0
if [ "${1:-}" = "--slow" ]; then slow=1; shift; fi

"$top/scripts/build.sh"
build="${ORV_BUILD_DIR:-$top/build}"

filter=(-LE slow)
if [ "$slow" = 1 ]; then filter=(); fi

cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure --timeout 600 -j "${ORV_JOBS:-$(nproc)}" "${filter[@]}" "$@"
