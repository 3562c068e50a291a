#!/usr/bin/env bash
# Installs what is missing, builds, and runs the engine's main job: converts
# a sample volume (a synthetic 320 MB stack made once in build/sample/) into
# a project, describes the result and renders it to a PNG (under Xvfb when
# there is no display).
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
shot="$sample/project/sample.png"
if [ -n "${DISPLAY:-}" ]; then
  "$build/bin/orvane" render "$sample/project/sample.orv" -o "$shot" --size 800x600 --view front
else
  xvfb-run -a "$build/bin/orvane" render "$sample/project/sample.orv" -o "$shot" --size 800x600 --view front
fi
