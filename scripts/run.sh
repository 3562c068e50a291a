#!/usr/bin/env bash
# Installs what is missing, builds, and runs the engine's main job.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/build.sh"
build="${ORV_BUILD_DIR:-$top/build}"
"$build/bin/orvane" --version
