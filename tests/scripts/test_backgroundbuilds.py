#!/usr/bin/python3
"""scripts/background-builds.sh, as test.sh uses it, with small shell jobs in
place of the sanitizer builds: a step's output, stage and ccache figures
reach the foreground; a failed step fails its wait and the steps after it
never run nor hang their waits; the job runs at idle priority; stopping it
ends what it still runs."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HELPERS = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), '..', '..', 'scripts', 'background-builds.sh')

# The stage table of test.sh, reduced to a line per ended stage.
PRELUDE = r'''
set -euo pipefail
current=""
current_start=0
end_stage_at() { echo "STAGE|$current|$(($1 - current_start))|$2"; current=""; }
. "%s"
''' % HELPERS


def run(script, timeout=60):
    done = subprocess.run(['bash', '-c', PRELUDE + script], capture_output=True, text=True, timeout=timeout)
    stages = [line.split('|')[1:] for line in done.stdout.splitlines() if line.startswith('STAGE|')]
    return done, stages


class BackgroundBuilds(unittest.TestCase):
    def test_steps_report_in_order_and_a_failure_stops_the_rest(self):
        clock = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, clock, True)
        done, stages = run(r'''
job() {
  background_step first bash -c 'date +%%s >"%s/start"; chrt -p $$; printf "# a.cpp\ndirect_cache_hit\n# b.cpp\ncache_miss\n# c.cpp\npreprocessed_cache_hit\n" >"$CCACHE_STATSLOG"; sleep 2; echo first built; date +%%s >"%s/end"' &&
    background_step second bash -c 'echo second broken; exit 3' &&
    background_step third bash -c 'echo third built'
}
start_background job
wait_build first "first build" && echo "first: ok"
wait_build second "second build" || echo "second: failed"
wait_build third "third build" || echo "third: failed"
stop_background_builds
''' % (clock, clock))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        out = done.stdout
        # The step's output appears in the foreground's, before its stage.
        self.assertIn('first built', out)
        self.assertLess(out.index('first built'), out.index('STAGE|first build'))
        self.assertIn('SCHED_IDLE', out, 'the job runs at idle priority')
        self.assertIn('second broken', out)
        self.assertNotIn('third built', out)
        self.assertIn('first: ok', out)
        self.assertIn('second: failed', out)
        self.assertIn('third: failed', out)
        self.assertIn('the second build failed (status 3)', done.stderr)
        names = [s[0] for s in stages]
        self.assertEqual(names, ['first build', 'second build', 'third build'])
        first, second, third = stages
        # The step's own time, as its own clock saw it (at idle priority on a
        # busy machine it may take longer than its 2 s of sleep), not the
        # time since the script began.
        own = int(open(os.path.join(clock, 'end')).read()) - int(open(os.path.join(clock, 'start')).read())
        self.assertGreaterEqual(int(first[1]), 2, first)
        self.assertLessEqual(abs(int(first[1]) - own), 1, (first, own))
        self.assertTrue(first[2].startswith('beside the suites, waited 0:0'), first)
        self.assertTrue(first[2].endswith('ccache 2 hits, 1 misses'), first)
        self.assertTrue(second[2].startswith('FAILED, beside the suites'), second)
        self.assertTrue(third[2].startswith('FAILED, not run'), third)

    def test_stopping_ends_a_running_step(self):
        with tempfile.TemporaryDirectory() as scratch:
            pid_file = os.path.join(scratch, 'pid')
            started = time.time()
            done, stages = run(r'''
job() { background_step long bash -c 'echo $$ >"%s"; sleep 300'; }
start_background job
while [ ! -s "%s" ]; do sleep 0.1; done
folder="$background_dir"
stop_background_builds
[ -e "$folder" ] && echo "files left" || true
''' % (pid_file, pid_file))
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertLess(time.time() - started, 30)
            self.assertNotIn('files left', done.stdout)
            with open(pid_file) as f:
                pid = int(f.read())
            for _ in range(50):
                if not os.path.exists('/proc/%d' % pid):
                    break
                time.sleep(0.1)
            self.assertFalse(os.path.exists('/proc/%d' % pid), 'the step still runs')


if __name__ == '__main__':
    unittest.main()
