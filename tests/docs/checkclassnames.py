#!/usr/bin/python3
"""The users' pages tell what a user sees, types and gets; the engine's
classes and the byte layouts of its records are told on architecture.md
(and testing.md and hosts.md, where such names belong). On every other page
of README.md and docs/*.md this finds:

- a class member (`Name::Member`) in a code span or a C++ block. Keys of
  the metadata store (`points::`, `<experiment>::countingPoints::<id>`,
  `renders::NAME::UNIFORM`) are what the store holds, not class names, and
  pass;
- a code span that is exactly the name of a class or struct defined in a
  header of sources/ (`class X {`, `struct ORV_API X : Base`; forward
  declarations and enums are not counted). What users type keeps a form of
  its own: a folder `Image/`, a key "Image", a command `orvane view`;
- a byte layout: a paragraph, list item, table row or non-shell block that
  gives fields as fixed-width types (two of int8 ... uint64, u8 ... u64,
  i8 ... i64, float32, float64, f32, f64, or one of them with a byte count such as "12 bytes" or
  a byte order), or byte counts with a byte order, or a table whose header
  has an "Offset" column. Quoted type names
  ("uint8", a format's own data type strings) are what users read in their
  files and pass.

Prints each finding as FILE:LINE: WHAT and exits with 1.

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
FENCED = re.compile(r'^ {0,3}```([^\n]*)\n(.*?)^ {0,3}```', re.S | re.M)
SHELL = ('sh', 'bash', 'shell', 'console')
# A scope and a member: neither side part of a longer key path, and the
# member not a placeholder.
MEMBER = re.compile(r'(?<![\w:<>])([A-Za-z_]\w*)::\s*([A-Za-z_~]\w*)(?!\w|::)')
# A class or struct definition: its name, then a base list, a body or the
# end of the line (the brace on the next); export macros and attributes may
# stand before the name, "final" after it.
DEFINITION = re.compile(
    r'^[ \t]*(?:template\s*<[^;{}]*>\s*)?(?:class|struct)\s+'
    r'(?:(?:[A-Z][A-Z0-9_]*_API|alignas\s*\([^)]*\)|\[\[[^\]]*\]\])\s+)*'
    r'([A-Za-z_]\w*)[ \t]*(?:final[ \t]*)?(?=[:{]|$|//)', re.M)
# Fixed-width field types, bare (a quoted or spanned "uint8" is a data type
# string of a format), and what makes one of them a layout: a byte count or
# a byte order.
FIELD_TYPE = re.compile(r'(?<![\w"\'`.-])(?:u?int(?:8|16|32|64)|[uif](?:8|16|32|64)|float(?:32|64))(?![\w"\'`])')
BYTE_COUNT = re.compile(r'(?<![\w"\'`.,-])\d[\d,]*[ -]bytes?(?![\w"\'`])')
BYTE_ORDER = re.compile(r'(?<![\w"\'`.-])(?:little|big)-endian(?![\w"\'`])', re.I)
OFFSET_HEADER = re.compile(r'\|\s*offsets?\s*\|', re.I)


def class_names(root):
    """The names of the classes and structs defined in the headers of
    ROOT/sources."""
    found = set()
    for folder, _, files in os.walk(os.path.join(root, 'sources')):
        for name in files:
            if name.endswith(('.h', '.hpp')):
                text = open(os.path.join(folder, name), encoding='utf-8', errors='replace').read()
                found.update(match.group(1) for match in DEFINITION.finditer(text))
    return found


def blank(match):
    """A fenced block as blank lines, so that line numbers stay."""
    return re.sub(r'[^\n]', ' ', match.group(0))


def blocks(text):
    """(first line, text) of every paragraph, list item and table row of a
    page (fenced shell blocks blanked), and of every other fenced block."""
    found = [(text.count('\n', 0, m.start()) + 2, m.group(2)) for m in FENCED.finditer(text)
             if m.group(1).strip() not in SHELL]
    lines = FENCED.sub(blank, text).split('\n')
    current, start = [], 0
    for number, line in enumerate(lines, 1):
        stripped = line.lstrip()
        opens = not stripped or stripped.startswith(('- ', '* ', '|', '#')) or re.match(r'\d+\. ', stripped)
        if opens and current:
            found.append((start, '\n'.join(current)))
            current = []
        if not stripped:
            continue
        if stripped.startswith(('|', '#')):
            found.append((number, line))
            continue
        if not current:
            start = number
        current.append(line)
    if current:
        found.append((start, '\n'.join(current)))
    return found


def layouts(text):
    """(line, what) of every byte layout of a page."""
    found = []
    rows = text.split('\n')
    for number, row in enumerate(rows, 1):
        if OFFSET_HEADER.search(row) and number < len(rows) and re.match(r'\s*\|[\s:|-]*-[\s:|-]*$', rows[number]):
            found.append((number, 'byte layout (a table of offsets)'))
    for start, block in blocks(text):
        # Code spans count as quoted: `uint16` names a type the user reads.
        plain = CODE_SPAN.sub(lambda m: '"' + ' ' * (len(m.group(0)) - 2) + '"', block)
        types, counts, orders = (list(word.finditer(plain)) for word in (FIELD_TYPE, BYTE_COUNT, BYTE_ORDER))
        if len(types) >= 2 or (types and (counts or orders)) or (counts and orders):
            words = sorted(types + counts + orders, key=lambda m: m.start())
            found.append((start + plain.count('\n', 0, words[0].start()),
                          'byte layout (%s)' % ', '.join(m.group(0) for m in words)))
    return found


def names(path, classes):
    """(line number, what) of every Name::Member in the page's code spans
    and C++ blocks (other fenced blocks are shell lines and data), of every
    code span that is a class name, and of every byte layout."""
    text = open(path, encoding='utf-8').read()
    found = []
    spans = [(m.start(), m.group(0)) for m in FENCED.finditer(text) if m.group(1).strip() in ('cpp', 'c++')]
    rest = FENCED.sub(blank, text)
    code = [(m.start(), m.group(2)) for m in CODE_SPAN.finditer(rest)]
    for start, span in spans + code:
        for match in MEMBER.finditer(span):
            line = text.count('\n', 0, start) + span.count('\n', 0, match.start()) + 1
            found.append((line, re.sub(r'\s+', '', match.group(0))))
    for start, span in code:
        if span.strip() in classes:
            found.append((text.count('\n', 0, start) + 1, span.strip() + ' (a class of sources/)'))
    found += layouts(text)
    return sorted(found)


def check(root):
    faults = []
    classes = class_names(root)
    pages = [os.path.join(root, 'README.md')] + sorted(glob.glob(os.path.join(root, 'docs', '*.md')))
    for page in pages:
        if os.path.basename(page) in ALLOWED or not os.path.isfile(page):
            continue
        for line, name in names(page, classes):
            faults.append('%s:%d: %s' % (os.path.relpath(page, root), line, name))
    return faults


HEADER = '''#pragma once
class Forward;
enum class Colour { Red };
class ORV_API Widget : public Base
{
    struct Part
    {
    };
};
template <typename T> struct Pair {
};
class Ending final : public Widget {};
'''

PAGE = '''# Cases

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
Widget --int32 a --float32 b
```

A `Widget` holds a `Part`, a `Pair` and an `Ending`; `Forward`, `Colour`,
`Widget/` (a folder), "Widget" (a key), `Widget.xml`, `Widgets` and
Widget in prose are no class names.

- A record: int32 count, then
  float32 values.
- One sample type only: exported as int16 for a 16-bit source.
- A key "k" holds the slot as a little-endian uint32.
- Zarr types "uint8" to "uint32" and `int16`, `float32` are the file's strings.
- The codec "bytes" is little- or big-endian.
- A datagram of 1,400 bytes; an item above 1,366 bytes goes on its own.
- A box of 28 bytes,
  six float32.
- Little-endian: a u32 version, 63 bytes per atom.
- Stored as an i32 id, then six f32.
- A little-endian record, counts first, values in row order.
- A big-endian head of 1,024 bytes.

| Offset | Field |
|---|---|
| 0 | count |

| Offset X,Y,Z | Meaning |
| `.ng` | uint32 count, uint32 indices |

```text
uint16 width, uint16 height
```
'''

EXPECTED = [
    'docs/users.md:3: ovApplication::OpenProjectByPath',
    'docs/users.md:6: QX::FileSystem',
    'docs/users.md:7: Core::GetCaptureManager',
    'docs/users.md:10: VRScript::HAND_RIGHT',
    'docs/users.md:20: Ending (a class of sources/)',
    'docs/users.md:20: Pair (a class of sources/)',
    'docs/users.md:20: Part (a class of sources/)',
    'docs/users.md:20: Widget (a class of sources/)',
    'docs/users.md:24: byte layout (int32, float32)',
    'docs/users.md:27: byte layout (little-endian, uint32)',
    'docs/users.md:31: byte layout (28 bytes, float32)',
    'docs/users.md:33: byte layout (Little-endian, u32, 63 bytes)',
    'docs/users.md:34: byte layout (i32, f32)',
    'docs/users.md:36: byte layout (big-endian, 1,024 bytes)',
    'docs/users.md:38: byte layout (a table of offsets)',
    'docs/users.md:43: byte layout (uint32, uint32)',
    'docs/users.md:46: byte layout (uint16, uint16)',
]


def self_test():
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'docs'))
        os.makedirs(os.path.join(root, 'sources', 'widgets'))
        with open(os.path.join(root, 'sources', 'widgets', 'widget.h'), 'w', encoding='utf-8') as out:
            out.write(HEADER)
        for name in ('users.md', 'architecture.md'):
            with open(os.path.join(root, 'docs', name), 'w', encoding='utf-8') as out:
                out.write(PAGE)
        open(os.path.join(root, 'README.md'), 'w').write('# Orvane\n')
        faults = check(root)
    if faults != EXPECTED:
        print('the checker found:\n  ' + '\n  '.join(faults) + '\nand should have found:\n  ' +
              '\n  '.join(EXPECTED))
        return 1
    print('the checker finds the class names and byte layouts of its cases and passes the stored keys')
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
        print('%d class names or byte layouts on users\' pages; they belong on architecture.md (or hosts.md)' %
              len(faults))
        return 1
    print('the users\' pages name no classes and give no byte layouts')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
