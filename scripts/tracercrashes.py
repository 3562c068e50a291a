#!/usr/bin/env python3
# Exits 0 when every failed test of a ctest run passed its own checks and
# failed only because the leak checker's tracer crashed at its exit; else 1.
# Usage: tracercrashes.py LastTest.log LastTestsFailed.log
import re
import sys

log = open(sys.argv[1], encoding='utf-8', errors='replace').read()
failed = [line.split(':', 1)[1].strip() for line in open(sys.argv[2]) if ':' in line]
if not failed:
    sys.exit(1)
for name in failed:
    # Each test's output in LastTest.log sits between its "Test: NAME" line
    # and "<end of output>".
    match = re.search(r'^\d+/\d+ Test: ' + re.escape(name) + r'\n(.*?)<end of output>', log, re.S | re.M)
    if not match:
        print('tracercrashes: no output of %s' % name)
        sys.exit(1)
    output = match.group(1)
    passed = re.search(r'^\[  PASSED  \] \d+ tests?\.', output, re.M) and '[  FAILED  ]' not in output
    crashed = 'Tracer caught signal' in output and 'LeakSanitizer has encountered a fatal error' in output
    memory_error = 'ERROR: AddressSanitizer' in output or 'ERROR: LeakSanitizer: detected memory leaks' in output
    if not (passed and crashed) or memory_error:
        print('tracercrashes: %s failed on its own' % name)
        sys.exit(1)
    print('tracercrashes: %s passed; only the leak checker crashed at its exit: it runs again' % name)
sys.exit(0)
