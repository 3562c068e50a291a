#!/usr/bin/python3
"""The users' pages tell what a user sees, types and gets: no code span of
README.md or docs/*.md names a class member (`Name::Member`), except on
architecture.md, testing.md and hosts.md, where such names belong. Keys of
the metadata store (`points::`, `<experiment>::countingPoints::<id>`,
`renders::NAME::UNIFORM`) are what the store holds, not class names, and
pass. Prints each name found as FILE:LINE and exits with 1.

Usage: checkclassnames.py ROOT          checks the checkout at ROOT
       checkclassnames.py --self-test   checks this checker against its cases
"""
import glob
import os
import re
import sys
import tempfile

ALLOWED = {'architecture.md', 'testing.md', 'hosts.md'}
CODE_SPAN = re.compile(r'(`+)(.+?)(?<!`)\1(?!`)', re.S)
# A scope and a member: neither side part of a longer key path, and the
# member not a placeholder.
MEMBER = re.compile(r'(?<![\w:<>])([A-Za-z_]\w*)::\s*([A-Za-z_~]\w*)(?!\w|::)')


def names(path):
    """(line number, name) of every Name::Member in the page's code spans
    and C++ blocks (other fenced blocks are shell lines and data)."""
    text = open(path, encoding='utf-8').read()
    found = []
    fenced = re.compile(r'^ {0,3}```([^\n]*)\n.*?^ {0,3}```', re.S | re.M)
    spans = [(m.start(), m.group(0)) for m in fenced.finditer(text) if m.group(1).strip() in ('cpp', 'c++')]
    rest = fenced.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text)
    spans += [(m.start(), m.group(2)) for m in CODE_SPAN.finditer(rest)]
    for start, span in spans:
        for match in MEMBER.finditer(span):
            line = text.count('\n', 0, start) + span.count('\n', 0, match.start()) + 1
            found.append((line, re.sub(r'\s+', '', match.group(0))))
    return sorted(found)


def check(root):
    faults = []
    pages = [os.path.join(root, 'README.md')] + sorted(glob.glob(os.path.join(root, 'docs', '*.md')))
    for page in pages:
        if os.path.basename(page) in ALLOWED or not os.path.isfile(page):
            continue
        for line, name in names(page):
            faults.append('%s:%d: %s' % (os.path.relpath(page, root), line, name))
    return faults


def self_test():
    page = '''# Cases

The viewer opens it (`ovApplication::OpenProjectByPath`).
Stored as `<experiment>::countingPoints::<id>`, old `points::` moved.
Keys `renders::NAME::UNIFORM` and `distanceMeasurements::<n>::<a>`.
A span over two lines: `QX::
FileSystem` and a plain `Core::GetCaptureManager` call.

```cpp
ScriptedVR device; device.SetPressed(VRScript::HAND_RIGHT, 4, true);
```

Prose Name::Member outside a code span is text.

```sh
python3 -c 'print("C:\\Orvane\\orvane.exe::k3x9q2")'
```
'''
    expected = [
        'docs/users.md:3: ovApplication::OpenProjectByPath',
        'docs/users.md:6: QX::FileSystem',
        'docs/users.md:7: Core::GetCaptureManager',
        'docs/users.md:10: VRScript::HAND_RIGHT',
    ]
    with tempfile.TemporaryDirectory() as root:
        os.mkdir(os.path.join(root, 'docs'))
        for name in ('users.md', 'architecture.md'):
            with open(os.path.join(root, 'docs', name), 'w', encoding='utf-8') as out:
                out.write(page)
        open(os.path.join(root, 'README.md'), 'w').write('# Orvane\n')
        faults = check(root)
    if faults != expected:
        print('the checker found:\n  ' + '\n  '.join(faults) + '\nand should have found:\n  ' +
              '\n  '.join(expected))
        return 1
    print('the checker finds the class names of its cases and passes the stored keys')
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == '--self-test':
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    faults = check(argv[1])
    for fault in faults:
        print(fault)
    if faults:
        print('%d class names on users\' pages; they belong on architecture.md (or hosts.md)' % len(faults))
        return 1
    print('the users\' pages name no class members')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
