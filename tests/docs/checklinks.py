#!/usr/bin/python3
"""Checks the manual's relative links: every link of README.md and docs/*.md
that is not a web address must name a file or folder of the checkout, and a
#anchor must name a heading of the Markdown file it points into, spelt as
GitHub spells heading anchors. README.md must link every file of docs/.
Links inside code (fenced blocks and `spans`) are text, not links.
Prints each broken link as FILE:LINE and exits with 1.

Usage: checklinks.py ROOT          checks the checkout at ROOT
       checklinks.py --self-test   checks this checker against a table of cases
"""
import glob
import os
import re
import sys
import tempfile
import urllib.parse

FENCE = re.compile(r'^ {0,3}(```+|~~~+)')
HEADING = re.compile(r'^ {0,3}(#{1,6})[ \t]+(.*?)[ \t]*#*[ \t]*$')
CODE_SPAN = re.compile(r'(`+)(.+?)(?<!`)\1(?!`)', re.S)
LINK = re.compile(r'!?\[((?:[^\[\]]|\[[^\[\]]*\])*)\]\(\s*<?([^)\s>]*)>?(?:\s+"[^"]*")?\s*\)', re.S)
REFERENCE = re.compile(r'^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)')
SCHEME = re.compile(r'^[A-Za-z][A-Za-z0-9+.-]*:')


def prose_lines(text):
    """The file's lines with fenced code blocks blanked (line numbers kept)."""
    lines = text.split('\n')
    fence = None
    for i, line in enumerate(lines):
        match = FENCE.match(line)
        if fence:
            if match and match.group(1)[0] == fence[0] and len(match.group(1)) >= len(fence):
                fence = None
            lines[i] = ''
        elif match:
            fence = match.group(1)
            lines[i] = ''
    return lines


def blank_code_spans(text):
    return CODE_SPAN.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text)


def slug(heading):
    """GitHub's anchor of a heading: its text without markup, lower case,
    punctuation dropped, spaces turned into hyphens."""
    text = re.sub(r'`+([^`]*)`+', r'\1', heading)
    text = re.sub(r'!?\[([^\]]*)\]\([^)]*\)', r'\1', text)
    text = re.sub(r'<[^>]+>', '', text)
    text = text.replace('*', '').lower()
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path):
    found = set()
    seen = {}
    for line in prose_lines(open(path, encoding='utf-8').read()):
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        found.add(base if count == 0 else '%s-%d' % (base, count))
    return found


def links(path):
    """(line number, target) of every link and link reference of the file."""
    lines = prose_lines(open(path, encoding='utf-8').read())
    result = []
    for number, line in enumerate(lines, 1):
        match = REFERENCE.match(line)
        if match:
            result.append((number, match.group(1)))
    text = blank_code_spans('\n'.join(lines))
    for match in LINK.finditer(text):
        number = text.count('\n', 0, match.start(2)) + 1
        result.append((number, match.group(2)))
    return sorted(result)


def check(root):
    """The broken links of the manual at root, as (file, line, target, reason)."""
    root = os.path.realpath(root)
    files = [os.path.join(root, 'README.md')] + sorted(glob.glob(os.path.join(root, 'docs', '*.md')))
    cache = {}
    broken = []
    listed = set()
    for path in files:
        name = os.path.relpath(path, root)
        for number, target in links(path):
            if SCHEME.match(target):
                continue
            file_part, _, anchor = target.partition('#')
            where = os.path.realpath(os.path.join(os.path.dirname(path), urllib.parse.unquote(file_part))) \
                if file_part else path
            if os.path.relpath(where, root).startswith('..'):
                broken.append((name, number, target, 'outside the checkout'))
                continue
            if not os.path.exists(where):
                broken.append((name, number, target, 'no such file'))
                continue
            if name == 'README.md':
                listed.add(where)
            if not anchor:
                continue
            if not where.endswith('.md') or os.path.isdir(where):
                broken.append((name, number, target, 'an anchor into a file that is not Markdown'))
                continue
            if where not in cache:
                cache[where] = anchors(where)
            if anchor not in cache[where]:
                broken.append((name, number, target, 'no such heading'))
    for path in files[1:]:
        if os.path.realpath(path) not in listed:
            broken.append(('README.md', 0, os.path.relpath(path, root), 'not in the README\'s table of contents'))
    return broken


# name: (lines of docs/a.md, line numbers expected to be broken)
SELF_TEST_CASES = {
    'same file, heading with code and punctuation':
        (['# A', '## The `orvane` command: view, render', '[x](#the-orvane-command-view-render)'], []),
    'same file, missing heading': (['# A', '[x](#nowhere)'], [2]),
    'other file and its heading': (['[x](b.md#b-heading)'], []),
    'other file, missing heading': (['[x](b.md#b-headings)'], [1]),
    'second heading of one text': (['## Twice', '## Twice', '[x](#twice-1)', '[y](#twice-2)'], [4]),
    'missing file': (['[x](c.md)'], [1]),
    'folder and file of the checkout': (['[x](../src/)', '[y](../src/code.cpp)'], []),
    'outside the checkout': (['[x](../../elsewhere.md)'], [1]),
    'anchor into a source file': (['[x](../src/code.cpp#L3)'], [1]),
    'web addresses are not checked':
        (['[x](https://example.org/missing.md#none)', '[y](mailto:someone@example.org)'], []),
    'link text over two lines': (['a [long', 'text](c.md) here'], [2]),
    'code span and code block are text': (['`[x](c.md)`', '```', '[y](c.md)', '```', '[z](c.md)'], [5]),
    'heading inside a code block is no heading': (['```', '## Hidden', '```', '[x](#hidden)'], [4]),
    'reference definition': (['[x][r]', '', '[r]: c.md'], [3]),
    'image': (['![x](missing.png)'], [1]),
}


def self_test():
    failures = 0
    for case, (lines, expected) in SELF_TEST_CASES.items():
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'docs'))
            os.makedirs(os.path.join(root, 'src'))
            open(os.path.join(root, 'src', 'code.cpp'), 'w').write('int main() {}\n')
            open(os.path.join(root, 'README.md'), 'w').write('[a](docs/a.md) [b](docs/b.md)\n')
            open(os.path.join(root, 'docs', 'a.md'), 'w').write('\n'.join(lines) + '\n')
            open(os.path.join(root, 'docs', 'b.md'), 'w').write('# B heading\n')
            found = sorted(line for name, line, _, _ in check(root) if name == os.path.join('docs', 'a.md'))
            if found != sorted(expected):
                print('%s: broken lines %s, expected %s' % (case, found, sorted(expected)))
                failures += 1
    # A file of docs/ that the README does not list.
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'docs'))
        open(os.path.join(root, 'README.md'), 'w').write('[a](docs/a.md)\n')
        open(os.path.join(root, 'docs', 'a.md'), 'w').write('# A\n')
        open(os.path.join(root, 'docs', 'b.md'), 'w').write('# B\n')
        found = [(name, target) for name, _, target, _ in check(root)]
        if found != [('README.md', os.path.join('docs', 'b.md'))]:
            print('unlisted file: found %s' % found)
            failures += 1
    print('%d of %d cases failed' % (failures, len(SELF_TEST_CASES) + 1))
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    broken = check(argv[1])
    for name, line, target, reason in broken:
        print('%s:%d: %s: %s' % (name, line, target, reason))
    return 1 if broken else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
