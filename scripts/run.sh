#!/usr/bin/env bash
# Installs what is missing, builds, and runs the engine's main job: converts
# a sample volume (a synthetic 320 MB stack made once in build/sample/) into
# a project and describes the result.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/build.sh"
build="${ORV_BUILD_DIR:-$top/build}"
"$build/bin/orvane" --version

sample="$build/sample"
mkdir -p "$sample"
if [ ! -f "$sample/sample.tif" ]; then
  echo "Making the sample volume $sample/sample.tif ..."
  /usr/bin/python3 "$top/scripts/makesample.py" "$sample/sample.tif"
fi
# The project of an earlier run is replaced.
rm -rf "$sample/project"
"$build/bin/orvane" convert "$sample/sample.tif" -o "$sample/project/sample.orv"
"$build/bin/orvane" info "$sample/project/sample.orv"
