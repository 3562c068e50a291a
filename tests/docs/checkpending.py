"""Every name a placeholder waits for ("// pending: NAME" under sources/)
stands, in backquotes, in the README's "Not there yet" section, so the
README never keeps quiet about a subsystem the code still lacks.

Usage: checkpending.py <checkout>; prints the names missing, or "ok".
"""
import os
import re
import sys

root = sys.argv[1]
names = set()
for folder, _, files in os.walk(os.path.join(root, 'sources')):
    for name in files:
        with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
            names.update(re.findall(r'// pending: ([a-z/]+)', f.read()))
readme = open(os.path.join(root, 'README.md'), encoding='utf-8').read()
start = readme.find('## Not there yet')
section = readme[start:readme.find('\n## ', start + 1)] if start >= 0 else ''
missing = sorted(n for n in names if '`%s`' % n not in section)
if start < 0:
    print('README.md has no "Not there yet" section')
elif missing:
    print('"Not there yet" does not name: ' + ', '.join(missing))
else:
    print('ok')
sys.exit(0 if start >= 0 and not missing else 1)
