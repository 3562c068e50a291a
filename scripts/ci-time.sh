#!/usr/bin/env bash
# Measures what CI costs on a small machine: runs scripts/test.sh in fresh
# clones of the commit HEAD, pinned to a few cores with taskset, and prints
# the stage table of each run.
#   cold: an empty ccache, shader cache, media cache and SWIG cache (scratch
#         CCACHE_DIR, MESA_SHADER_CACHE_DIR, ORV_TEST_MEDIA_CACHE and
#         ORV_SWIG_CACHE)
#   warm: the caches as they are (ccache's and scripts/test.sh's own)
#   both: cold, then warm with the caches the cold run filled, in a second
#         clone (a previous build of the same commit in another folder, as
#         CI's fresh clone finds it)
# Usage: scripts/ci-time.sh [--cores LIST] [both|cold|warm] [test.sh arguments...]
# LIST is taskset's (default 0,1). The clones, the runs' logs and the scratch
# cache go to ORV_CI_TIME_DIR (default: a new folder under /tmp); the clones
# and the scratch cache are removed when done, the logs stay. Exit status 1
# when a run failed.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

cores="0,1"
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    *) break ;;
  esac
done
mode="${1:-both}"
[ $# -gt 0 ] && shift
case "$mode" in both | cold | warm) ;; *) echo "usage: $0 [--cores LIST] [both|cold|warm] [test.sh arguments...]" >&2; exit 2 ;; esac

"$top/scripts/install-deps.sh"
work="${ORV_CI_TIME_DIR:-$(mktemp -d /tmp/orvane-ci-time-XXXXXX)}"
mkdir -p "$work"
trap 'rm -rf "$work/ccache" "$work/cold" "$work/warm"' EXIT
revision="$(git -C "$top" rev-parse --short HEAD)"
echo "measuring $revision on cores $cores in $work"

failed=0
tables=()
# run NAME CCACHE_DIR [test.sh arguments...]: one CI run in a fresh clone (an
# empty CCACHE_DIR: ccache's own).
run() {
  local name="$1" cache="${2:-}" clone="$work/$1"
  # The rest are test.sh's.
  shift 2
  rm -rf "$clone"
  git clone -q --no-hardlinks "$top" "$clone"
  git -C "$clone" checkout -q "$revision"
  local status=0
  # The log keeps everything; each stage's line shows here as it ends.
  set +e
  (
    cd "$clone"
    # A cold run starts without the tests' shader and media caches as well.
    [ -n "$cache" ] && export CCACHE_DIR="$cache" MESA_SHADER_CACHE_DIR="$cache/shaders" \
      ORV_TEST_MEDIA_CACHE="$cache/media" ORV_SWIG_CACHE="$cache/swig"
    taskset -c "$cores" scripts/test.sh "$@"
  ) 2>&1 | tee "$work/$name.log" | sed -u -n "s/^CI stage: /$name: /p"
  status=${PIPESTATUS[0]}
  set -e
  [ "$status" = 0 ] || failed=1
  tables+=("== $name run of $revision (status $status, log $work/$name.log)
$(sed -n '/^CI stages:/,$p' "$work/$name.log")")
  # The clone's build trees are not needed once the run is measured.
  rm -rf "$clone"
}

case "$mode" in
  cold) run cold "$work/ccache" "$@" ;;
  warm) run warm "" "$@" ;;
  both)
    run cold "$work/ccache" "$@"
    run warm "$work/ccache" "$@"
    ;;
esac

for t in "${tables[@]}"; do
  echo
  echo "$t"
done
exit "$failed"
