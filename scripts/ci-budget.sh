#!/usr/bin/env bash
# What each part of the code costs CI to build: builds the main tree of the
# checkout as it is (uncommitted changes too) cold, without ccache, pinned to
# a few cores, and prints the CPU seconds (user + system) of its compiles per
# source folder, largest first, then its links per folder of their output.
# A batch of a batched compile (cmake/OrvaneUnity.cmake) counts as its files,
# its time shared evenly among them.
# Run it by hand before and after a change to see what the change adds.
# Usage: scripts/ci-budget.sh [--cores LIST] [--top N] [extra cmake -D options...]
# LIST is taskset's (default 0,1; the build runs one job per core). Only the
# N largest folders are listed (default 40; 0 lists them all). The build goes
# to ORV_BUDGET_DIR (default: a new folder under /tmp), removed when done; the
# raw figures stay in its times.txt when ORV_BUDGET_DIR is given.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

cores="0,1"
limit=40
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --top) limit="$2"; shift 2 ;;
    -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
  esac
done

[ -n "${ORV_SKIP_DEPS:-}" ] || "$top/scripts/install-deps.sh"
keep=1
work="${ORV_BUDGET_DIR:-}"
if [ -z "$work" ]; then
  keep=0
  work="$(mktemp -d /tmp/orvane-budget-XXXXXX)"
fi
mkdir -p "$work"
[ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
build="$work/build"
times="$work/times.txt"
rm -rf "$build" "$times"

# Every compile and link runs through this launcher: it runs the command and
# appends "cpu-seconds kind output source" to the figures.
launcher="$work/timed"
cat >"$launcher" <<'EOF'
#!/usr/bin/env bash
out="" src="" kind=link prev=""
for a in "$@"; do
  case "$prev" in -o) out="$a" ;; -c) src="$a"; kind=compile ;; esac
  case "$a" in -c) kind=compile ;; *.c | *.cc | *.cpp | *.cxx) [ "$kind" = compile ] && src="$a" ;; esac
  prev="$a"
done
"$@"
status=$?
# The children's user and system time of this shell: the one command above
# (the builtin, run in this shell, not in a subshell of its own).
tmp="$ORV_BUDGET_TIMES.$$"
times >"$tmp"
read -r _ _ cu cs < <(tr '\n' ' ' <"$tmp")
rm -f "$tmp"
secs() { local v="$1" m="${1%%m*}" s; s="${v#*m}"; s="${s%s}"; echo "$m $s" | awk '{printf "%.3f", $1 * 60 + $2}'; }
printf '%s %s %s %s\n' "$(echo "$(secs "$cu") $(secs "$cs")" | awk '{printf "%.3f", $1 + $2}')" \
  "$kind" "${out:--}" "${src:--}" >>"$ORV_BUDGET_TIMES"
exit "$status"
EOF
chmod +x "$launcher"

jobs=$(taskset -c "$cores" nproc)
echo "building the main tree of $top cold on cores $cores ($jobs jobs) in $build"
start=$(date +%s)
export ORV_BUDGET_TIMES="$times"
taskset -c "$cores" cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" \
  -DCMAKE_C_LINKER_LAUNCHER="$launcher" -DCMAKE_CXX_LINKER_LAUNCHER="$launcher" "$@" >/dev/null
taskset -c "$cores" cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1 || {
  tail -n 30 "$work/build.log"
  echo "the build failed (log $work/build.log)" >&2
  keep=1
  exit 1
}
wall=$(($(date +%s) - start))

# Sources are named by their folder in the checkout (generated ones by
# "(generated)"), links by the folder their output lands in.
python3 - "$times" "$top" "$build" "$limit" "$wall" <<'EOF'
import collections, os, sys
times, top, build, limit, wall = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
compile_cpu = collections.Counter()
compile_n = collections.Counter()
link_cpu = collections.Counter()
link_n = collections.Counter()
for line in open(times):
    cpu, kind, out, src = line.split(' ', 3)
    src = src.strip()
    cpu = float(cpu)
    if kind == 'compile':
        path = os.path.realpath(os.path.join(build, src)) if not os.path.isabs(src) else src
        # A batch of a batched compile shares its time among the files it
        # includes, each counted as a step of its folder.
        parts = [path]
        if os.path.dirname(path) == os.path.join(os.path.realpath(build), 'orvunity'):
            parts = [os.path.realpath(os.path.join(os.path.dirname(path), l.split('"')[1]))
                     for l in open(path) if l.startswith('#include "')] or [path]
        for part in parts:
            rel = os.path.relpath(os.path.dirname(part), top)
            folder = '(generated)' if rel.startswith('..') or part.startswith(os.path.realpath(build)) else rel
            compile_cpu[folder] += cpu / len(parts)
            compile_n[folder] += 1
    else:
        folder = os.path.dirname(out) or '.'
        link_cpu[folder] += cpu
        link_n[folder] += 1

def table(title, cpu, n):
    total = sum(cpu.values())
    print(f'\n{title}: {total:.0f} CPU seconds in {sum(n.values())} steps')
    print(f'{"CPU s":>8} {"share":>6} {"steps":>6}  folder')
    rows = cpu.most_common()
    for folder, c in (rows[:limit] if limit else rows):
        print(f'{c:8.1f} {100 * c / total:5.1f}% {n[folder]:6d}  {folder}')
    if limit and len(rows) > limit:
        rest = rows[limit:]
        print(f'{sum(c for _, c in rest):8.1f} {100 * sum(c for _, c in rest) / total:5.1f}% '
              f'{sum(n[f] for f, _ in rest):6d}  ({len(rest)} more folders)')
    return total

c = table('Compiles', compile_cpu, compile_n)
l = table('Links', link_cpu, link_n)
print(f'\nIn all: {c + l:.0f} CPU seconds; {wall // 60}:{wall % 60:02d} of wall time')
EOF
