#!/usr/bin/env python3
"""Every `orvane` command line in a fenced sh block of README.md and
docs/*.md is one the program takes: `orvane help --check` parses it with the
program's own parser and validators and looks its verb up in the command's
list, as the program does before it runs anything.

    checkcommands.py CHECKOUT ORVANE      check the manual
    checkcommands.py --self-test ORVANE   the checker finds the faults of its cases
"""
import json
import re
import os
import shlex
import subprocess
import sys
import tempfile

import manual

SEPARATORS = {'&&', '||', '|', ';', '&'}
# Redirections are the shell's, not the command's: an operator alone takes
# the next word with it ("> out.txt"), one joined to its file is one word.
REDIRECTION = re.compile(r'^(\d*|&)(>>?|<)(&\d+|.+)?$')


def command_lines(path):
    """(line number, words after "orvane") of each orvane command in the
    page's sh blocks; (line number, None, reason) for a line that cannot be
    split as the shell would."""
    found = []
    for block in manual.blocks(path):
        if block.language not in manual.SHELL:
            continue
        pending = ''
        start = 0
        for number, text in block.lines:
            if not pending:
                start = number
            if text.endswith('\\'):
                pending += text[:-1] + ' '
                continue
            line = pending + text
            pending = ''
            try:
                words = shlex.split(line, comments=True)
            except ValueError as error:
                if 'orvane' in line:
                    found.append((start, None, 'cannot be split as the shell would: %s' % error))
                continue
            # A separator written against a word ("out.txt;") ends the command too.
            split = []
            for word in words:
                if len(word) > 1 and word.endswith(';'):
                    split += [word[:-1], ';']
                else:
                    split.append(word)
            segment = []
            redirected = False
            for word in split + [';']:
                if redirected:
                    redirected = False
                    continue
                redirection = REDIRECTION.match(word) if word not in SEPARATORS else None
                if redirection:
                    redirected = redirection.group(3) is None
                    continue
                if word in SEPARATORS:
                    for at, token in enumerate(segment):
                        if os.path.basename(token) == 'orvane':
                            found.append((start, segment[at + 1:], None))
                            break
                    segment = []
                else:
                    segment.append(word)
    return found


def check(pages, orvane, root):
    """The faults found: "PAGE:LINE: orvane WORDS: PROBLEM"."""
    faults = []
    lines = []
    for page in pages:
        for entry in command_lines(page):
            name = os.path.relpath(page, root)
            if entry[1] is None:
                faults.append('%s:%d: %s' % (name, entry[0], entry[2]))
            else:
                lines.append((name, entry[0], entry[1]))
    if not lines:
        return faults
    given = ''.join(json.dumps(words) + '\n' for _, _, words in lines)
    run = subprocess.run([orvane, 'help', '--check'], input=given, capture_output=True, text=True)
    answers = run.stdout.splitlines()
    if run.returncode != 0 or len(answers) != len(lines):
        return faults + ['orvane help --check answered %d of %d lines (status %d): %s' %
                         (len(answers), len(lines), run.returncode, run.stderr.strip())]
    for (name, number, words), answer in zip(lines, answers):
        if answer != 'ok':
            faults.append('%s:%d: orvane %s: %s' % (name, number, ' '.join(words), answer))
    return faults


def refused_status(orvane, words):
    """The status the program itself ends with for words, in a scratch home."""
    with tempfile.TemporaryDirectory() as home:
        env = {key: value for key, value in os.environ.items() if not key.startswith(('XDG_', 'ORVANE_'))}
        env.update(HOME=home, TMPDIR=home)
        return subprocess.run([orvane] + words, cwd=home, env=env, capture_output=True, timeout=60).returncode


def self_test(orvane):
    page = '''# Cases

```sh
build/bin/orvane convert stack.tif -o out/stack.orv   # fine
orvane convert stack.tif -o out/stack.orv --frobnicate
xvfb-run -a build/bin/orvane render p.orv --view top --size 640x480 && orvane info p.orv --stitch
ORVANE_ACCESS_CODE=x orvane server --port 40000
orvane nosuchcommand x
orvane combine a.orv b.orv -o c.orv [--stitch]
orvane masks p.orv stats \\
    --roi 1 --bogus
orvane convert 'unbalanced
orvane mesh p.orv lst
orvane render p.orv -o shot.png --size
orvane render p.orv -o shot.png --view sideways
orvane settings sett captureFrameRate 30
orvane convert
orvane mesh p.orv
orvane mesh p.orv list --experiment e1
orvane server --seconds 600 > server.txt 2>&1 &
orvane info p.orv >info.txt 2> errors.txt; orvane info p.orv >> info.txt
```

```json
{"orvane convert --nothing-here": 1}
```

```
orvane convert --not-a-shell-block
```
'''
    expected = [
        'README.md:5: orvane convert stack.tif -o out/stack.orv --frobnicate: unknown option --frobnicate',
        'README.md:6: orvane info p.orv --stitch: unknown option --stitch',
        'README.md:8: orvane nosuchcommand x: unknown command nosuchcommand',
        'README.md:10: orvane masks p.orv stats --roi 1 --bogus: unknown option --bogus',
        'README.md:12: cannot be split as the shell would: No closing quotation',
        'README.md:13: orvane mesh p.orv lst: unknown verb lst of mesh',
        'README.md:14: orvane render p.orv -o shot.png --size: --size needs a value',
        'README.md:15: orvane render p.orv -o shot.png --view sideways: '
        '--view must be front, back, left, right, top or bottom, not sideways',
        'README.md:16: orvane settings sett captureFrameRate 30: unknown verb sett of settings',
        'README.md:17: orvane convert: INPUT is required',
        'README.md:18: orvane mesh p.orv: mesh needs a verb',
    ]
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, 'docs'))
        with open(os.path.join(folder, 'README.md'), 'w', encoding='utf-8') as readme:
            readme.write(page)
        faults = check(manual.pages(folder), orvane, folder)
    if sorted(faults) != sorted(expected):
        print('the checker found:\n  ' + '\n  '.join(faults) + '\nand should have found:\n  ' +
              '\n  '.join(expected))
        return 1
    # What the checker refuses, the program refuses too, before it reads a file.
    for fault in expected:
        line = fault.split(': ', 1)[1]
        if not line.startswith('orvane '):
            continue
        words = shlex.split(line.split(': ')[0])[1:]
        status = refused_status(orvane, words)
        if status != 2:
            print('orvane %s ended with status %d, not the usage status 2' % (' '.join(words), status))
            return 1
    print('the checker finds every fault of its cases, and the program refuses each of them')
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == '--self-test':
        return self_test(argv[2])
    if len(argv) != 3:
        print(__doc__)
        return 2
    checkout, orvane = argv[1], argv[2]
    faults = check(manual.pages(checkout), orvane, checkout)
    for fault in faults:
        print(fault)
    if faults:
        print('%d command lines of the manual name what orvane lacks' % len(faults))
        return 1
    print('every orvane command line of the manual names a real command and its own options')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
