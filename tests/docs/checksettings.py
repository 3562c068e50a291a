"""Every setting the manual names is one the program declares: the names in
'the setting "NAME"' (or 'settings "NAME"') and in `orvane settings get`,
`set` and `reset` lines of README.md and docs/*.md stand in
resources/DefaultVarConfig.xml, or `orvane settings set` would refuse them.

Usage: checksettings.py <checkout>; prints each undeclared name with its
file and line, or "ok". checksettings.py --self-test checks the checker on
a table of cases.
"""
import glob
import os
import re
import sys

NAMED = re.compile(r'\bsettings? "([A-Za-z][A-Za-z0-9_]*)"|orvane settings (?:get|set|reset) ([A-Za-z][A-Za-z0-9_]*)')


def undeclared(text, declared):
    """(line number, name) of each setting the text names that is not declared."""
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        for match in NAMED.finditer(line):
            name = match.group(1) or match.group(2)
            if name not in declared:
                found.append((number, name))
    return found


def self_test():
    declared = {'ipcAddress', 'captureFrameRate'}
    cases = [
        ('the setting "ipcAddress" holds it', []),
        ('the setting "slideServiceAddress": https', [(1, 'slideServiceAddress')]),
        ('two settings "captureFrameRate" and\nthe setting "nope"', [(2, 'nope')]),
        ('build/bin/orvane settings set captureFrameRate 30', []),
        ('build/bin/orvane settings reset missingOne', [(1, 'missingOne')]),
        ('"ipcAddress" alone is no claim: "whatever"', []),
    ]
    failed = [(text, want, undeclared(text, declared)) for text, want in cases if undeclared(text, declared) != want]
    for text, want, got in failed:
        print('%r: wanted %s, got %s' % (text, want, got))
    print('ok' if not failed else '%d case(s) failed' % len(failed))
    return 1 if failed else 0


def main():
    if sys.argv[1:2] == ['--self-test']:
        return self_test()
    root = sys.argv[1]
    with open(os.path.join(root, 'resources', 'DefaultVarConfig.xml'), encoding='utf-8') as f:
        declared = set(re.findall(r'\bname="([^"]+)"', f.read()))
    problems = []
    for path in [os.path.join(root, 'README.md')] + sorted(glob.glob(os.path.join(root, 'docs', '*.md'))):
        with open(path, encoding='utf-8') as f:
            for number, name in undeclared(f.read(), declared):
                problems.append('%s:%d: the setting "%s" is not declared' % (os.path.relpath(path, root), number, name))
    print('\n'.join(problems) if problems else 'ok')
    return 1 if problems else 0


sys.exit(main())
