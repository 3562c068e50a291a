#!/usr/bin/env bash
# Writes the tests' measured times from a log of scripts/test.sh (or of a
# scripts/ci-time.sh run) into tests/costs/: main.txt, tsan.txt and asan.txt
# for the main, ThreadSanitizer and AddressSanitizer suites, a line
# "name seconds" per test. Each tree's CTest tests take them as their COST
# (cmake/OrvaneTestGroups.cmake), so the longest start first, in a fresh
# clone too; a suite not listed is ordered by its case count. Refresh them
# from a two-core run when suites come or grow.
# Usage: scripts/test-costs.sh LOG
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# = 1 ] || { echo "usage: $0 LOG" >&2; exit 2; }
python3 - "$1" "$top/tests/costs" <<'PY'
import os, re, sys
log, out = sys.argv[1], sys.argv[2]
# Each suite's results come after its build's stage line.
builds = {'main build': 'main', 'ThreadSanitizer build': 'tsan', 'AddressSanitizer build': 'asan'}
times = {name: {} for name in builds.values()}
current = None
result = re.compile(r'^\s*\d+/\d+ Test\s+#\d+: (\S+) \.+.*?([\d.]+) sec')
for line in open(log, errors='replace'):
    stage = re.match(r'^CI stage: (.+?) \d+:\d\d', line)
    if stage:
        current = builds.get(stage.group(1))
        continue
    m = result.match(line)
    if current and m and 'Skipped' not in line and 'Not Run' not in line:
        times[current][m.group(1)] = float(m.group(2))
if not all(times.values()):
    sys.exit('%s: no test times for %s' % (log, ', '.join(k for k, v in times.items() if not v)))
os.makedirs(out, exist_ok=True)
for name, table in times.items():
    with open(os.path.join(out, name + '.txt'), 'w') as f:
        for test, secs in sorted(table.items(), key=lambda kv: -kv[1]):
            f.write('%s %.2f\n' % (test, secs))
    print('%s: %d tests, %.0f test-seconds' % (name, len(table), sum(table.values())))
PY
