#!/usr/bin/python3
"""Runs the README's tour as written, in a scratch copy of what a fresh
clone holds after scripts/run.sh: build/bin (the built programs) and the
sample project that scripts/run.sh makes, here from a small stack of the
same kind so that the tour takes seconds. The tour's sh block runs whole
under bash -e, in a home of its own; every file it names after -o must be
there afterwards.

Usage: runtour.py CHECKOUT ORVANE
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import tifffile


def tour_block(readme):
    """The lines of the first sh block under the tour's heading."""
    text = open(readme, encoding='utf-8').read()
    section = re.search(r'^## A tour of `orvane`\n(.*?)(?=^## )', text, re.S | re.M)
    if not section:
        return None
    block = re.search(r'^```sh\n(.*?)^```', section.group(1), re.S | re.M)
    return block.group(1) if block else None


def written_files(block):
    """The paths the tour's commands write with -o."""
    paths = []
    for line in block.splitlines():
        words = shlex.split(line, comments=True)
        paths += [words[at + 1] for at, word in enumerate(words[:-1]) if word == '-o']
    return paths


def make_sample(root, orvane):
    """build/bin and build/sample as scripts/run.sh leaves them."""
    os.makedirs(os.path.join(root, 'build', 'sample'))
    os.symlink(os.path.dirname(os.path.abspath(orvane)), os.path.join(root, 'build', 'bin'))
    rng = np.random.default_rng(7)
    stack = rng.normal(800, 150, (12, 48, 40))
    z, y, x = np.mgrid[0:12, 0:48, 0:40]
    stack += 30000 * np.exp(-((x - 20) ** 2 + (y - 24) ** 2 + 4 * (z - 6) ** 2) / 60.0)
    tifffile.imwrite(os.path.join(root, 'build', 'sample', 'sample.tif'),
                     np.clip(stack, 0, 65535).astype(np.uint16))


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    checkout, orvane = argv[1], argv[2]
    block = tour_block(os.path.join(checkout, 'README.md'))
    if not block or 'orvane' not in block:
        print('README.md has no sh block of orvane commands under "## A tour of `orvane`"')
        return 1
    with tempfile.TemporaryDirectory() as root:
        make_sample(root, orvane)
        home = os.path.join(root, 'home')
        runtime = os.path.join(root, 'run')
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith('ORVANE_') and not key.startswith('XDG_')}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, TMPDIR=root)
        # As scripts/run.sh makes it.
        made = subprocess.run([orvane, 'convert', 'build/sample/sample.tif', '-o', 'build/sample/project/sample.orv'],
                              cwd=root, env=env, capture_output=True, text=True, timeout=120)
        if made.returncode != 0:
            print('the sample project could not be made:\n' + made.stdout + made.stderr)
            return 1
        script = os.path.join(root, 'tour.sh')
        with open(script, 'w', encoding='utf-8') as tour:
            tour.write('set -e -o pipefail\n' + block)
        command = ['bash', '-x', script]
        if not env.get('DISPLAY') and shutil.which('xvfb-run'):
            command = ['xvfb-run', '-a'] + command
        run = subprocess.run(command, cwd=root, env=env, capture_output=True, text=True, timeout=300)
        print(run.stdout + run.stderr)
        if run.returncode != 0:
            print('the tour stopped with status %d at its last command above' % run.returncode)
            return 1
        missing = [path for path in written_files(block) if not os.path.exists(os.path.join(root, path))]
        if missing:
            print('the tour did not write ' + ', '.join(missing))
            return 1
    print('the README\'s tour ran as written')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
