#!/usr/bin/env python3
"""Every folder of sources/ and every file of host/commands/ is placed on the
map of docs/architecture.md (its Layout section), and the map places no
folder that is not there, nor a folder or file of sources/ or host/commands/
where there is none (a name in a bullet is read relative to that bullet's
folder, so `narration/` in the bullet of `presentations/` means
sources/presentations/narration/); nor does the map's table name one.

    checkmap.py CHECKOUT      check the map
    checkmap.py --self-test   the checker finds the faults of its cases
"""
import os
import re
import sys
import tempfile

SPAN = re.compile(r'`([^`\n]+)`')


def layout_section(text):
    match = re.search(r'^## Layout\n(.*?)(?=^## |\Z)', text, re.S | re.M)
    return match.group(1) if match else None


def bullets(section):
    """(indent, text) of each bullet, its continuation lines joined."""
    found = []
    for line in section.splitlines():
        item = re.match(r'^( *)[-*] (.*)$', line)
        if item:
            found.append([len(item.group(1)), item.group(2)])
        elif found and line.strip():
            found[-1][1] += ' ' + line.strip()
    return found


def placed(section):
    """(folders named, folders a bullet stands for, files named): paths
    relative to the checkout."""
    named, defined, files = set(), set(), set()
    stack = []  # (indent, folder)
    for indent, text in bullets(section):
        while stack and stack[-1][0] >= indent:
            stack.pop()
        parent = stack[-1][1] if stack else ''
        spans = SPAN.findall(text)
        own = None
        first = spans[0] if spans else ''
        if first.endswith('/') and re.match(r'^[\w./-]+$', first):
            own = first.rstrip('/') if '/' in first.rstrip('/') and first.startswith(('sources/', 'host/')) \
                else os.path.normpath(os.path.join(parent, first.rstrip('/')))
            defined.add(own)
        folder = own if own is not None else parent
        for span in spans[1:] if own is not None else spans:
            if not re.match(r'^[\w./-]+$', span):
                continue
            if span.endswith('/'):
                base = '' if span.startswith(('sources/', 'host/')) else folder
                named.add(os.path.normpath(os.path.join(base, span.rstrip('/'))))
            elif re.search(r'\.(cpp|h)$', span):
                base = '' if span.startswith(('sources/', 'host/')) else folder
                files.add(os.path.normpath(os.path.join(base, span)))
        if own is not None:
            named.add(own)
        stack.append((indent, folder))
    return named, defined, files


def real_folders(checkout):
    """(folder, whether it holds files of its own) of every folder below
    sources/."""
    folders = []
    for root, dirs, files in os.walk(os.path.join(checkout, 'sources')):
        dirs[:] = sorted(d for d in dirs if not d.startswith('.'))
        if root != os.path.join(checkout, 'sources'):
            folders.append((os.path.relpath(root, checkout), any(not f.startswith('.') for f in files)))
    return folders


def command_files(checkout):
    folder = os.path.join(checkout, 'host', 'commands')
    return sorted(os.path.join('host', 'commands', name) for name in os.listdir(folder)
                  if name.endswith(('.cpp', '.h')))


def table_faults(text, checkout):
    """The folders and files the table of "## The map" names that are not
    there: a name is read below sources/ (or from the top for sources/ and
    host/), or below a folder named before it in the same cell
    ("`toolchain/components/` (`camera/`, ...)")."""
    match = re.search(r'^## The map\n(.*?)(?=^## |\Z)', text, re.S | re.M)
    if not match:
        return ['docs/architecture.md has no "## The map" section']
    faults = []
    for line in match.group(1).splitlines():
        cells = [cell.strip() for cell in line.strip().strip('|').split('|')]
        if len(cells) < 2 or not line.startswith('|') or set(cells[1]) <= set('-: '):
            continue
        before = []
        for span in SPAN.findall(cells[1]):
            if not re.match(r'^[\w./-]+$', span) or not (span.endswith('/') or re.search(r'\.(cpp|h)$', span)):
                continue
            name = span.rstrip('/')
            places = [name if name in ('sources', 'host') or name.startswith(('sources/', 'host/'))
                      else os.path.join('sources', name)]
            places += [os.path.join(folder, name) for folder in before]
            if not any(os.path.exists(os.path.join(checkout, place)) for place in places):
                faults.append('the map\'s table names %s for %s, which is not there' % (span, cells[0]))
            elif span.endswith('/'):
                before.append(next(place for place in places if os.path.exists(os.path.join(checkout, place))))
    return faults


def check(checkout):
    with open(os.path.join(checkout, 'docs', 'architecture.md'), encoding='utf-8') as page:
        text = page.read()
    section = layout_section(text)
    if section is None:
        return ['docs/architecture.md has no "## Layout" section']
    named, defined, files = placed(section)
    # A folder of nothing but folders is on the map with the first of them.
    within = {os.path.dirname(path) for path in named}
    while True:
        more = {os.path.dirname(path) for path in within} - within
        if not more:
            break
        within |= more
    faults = ['%s/ is not on the map' % folder for folder, own in real_folders(checkout)
              if folder not in named and (own or folder not in within)]
    faults += ['%s is not on the map' % path for path in command_files(checkout)
               if path not in files]
    checked = {folder for folder in named if inside(folder)} | defined
    faults += ['the map places %s/, which is not there' % folder for folder in sorted(checked)
               if not os.path.isdir(os.path.join(checkout, folder))]
    faults += ['the map places %s, which is not there' % path for path in sorted(files)
               if inside(path) and not os.path.isfile(os.path.join(checkout, path))]
    return faults + table_faults(text, checkout)


def inside(path):
    """Whether a name the map places is one of the folders or files it must
    tell (elsewhere a bullet may name what a folder's build makes)."""
    return path.startswith(('sources/', 'host/commands/'))


def self_test():
    layout = '''# Architecture

## The map

| Subsystem | Folders | Page |
|---|---|---|
| Sound | `audio/` (`decoders/`), `foundation/voxels/readers/` (`tiff/`, `mrc/`) | a.md |
| Host | `host/`, `video/`, `gone.cpp` | b.md |

## Layout

- `sources/` — the engine:
  - `audio/` — sound (`decoders/`: the decoders);
    see `network/` for what it sends.
  - `foundation/voxels/readers/` — readers
    - `tiff/` — TIFF.
  - `gone/` — a folder that was moved.
- `host/` — the command:
  - `commands/` — `convert.cpp`, `common.h`, `gone.cpp`.

## Layers
- `sources/video/` — not the map.
'''
    folders = ['sources/audio/decoders', 'sources/foundation/voxels/readers/tiff',
               'sources/foundation/voxels/readers/nrrd', 'sources/video', 'sources/network']
    # Folders with files of their own; sources/foundation/ holds only folders.
    owned = ['sources/audio', 'sources/foundation/voxels', 'sources/foundation/voxels/readers/tiff',
               'sources/foundation/voxels/readers/nrrd', 'sources/video', 'sources/network']
    files = ['host/commands/convert.cpp', 'host/commands/common.h', 'host/commands/render.cpp']
    expected = [
        'host/commands/render.cpp is not on the map',
        'sources/foundation/voxels/ is not on the map',
        'sources/network/ is not on the map',
        'sources/foundation/voxels/readers/nrrd/ is not on the map',
        'sources/video/ is not on the map',
        'the map places sources/gone/, which is not there',
        'the map places sources/audio/network/, which is not there',
        'the map places host/commands/gone.cpp, which is not there',
        "the map's table names mrc/ for Sound, which is not there",
        "the map's table names gone.cpp for Host, which is not there",
    ]
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'docs'))
        with open(os.path.join(root, 'docs', 'architecture.md'), 'w', encoding='utf-8') as page:
            page.write(layout)
        for folder in folders:
            os.makedirs(os.path.join(root, folder))
        for folder in owned:
            open(os.path.join(root, folder, 'a.cpp'), 'w').close()
        os.makedirs(os.path.join(root, 'host', 'commands'))
        for path in files:
            open(os.path.join(root, path), 'w').close()
        faults = check(root)
    if sorted(faults) != sorted(expected):
        print('the checker found:\n  ' + '\n  '.join(sorted(faults)) + '\nand should have found:\n  ' +
              '\n  '.join(expected))
        return 1
    print('the checker finds every fault of its cases')
    return 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    if len(argv) == 2:
        faults = check(argv[1])
        for fault in faults:
            print(fault)
        return 1 if faults else 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
