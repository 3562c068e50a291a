"""No "// pending: NAME" placeholder is left under sources/: every subsystem
is built, and a new placeholder would be a part the README does not tell
users is missing.

Usage: checkpending.py <checkout>; prints each placeholder with its file and
line, or "ok".
"""
import os
import re
import sys

root = sys.argv[1]
found = []
for folder, _, files in os.walk(os.path.join(root, 'sources')):
    for name in sorted(files):
        path = os.path.join(folder, name)
        with open(path, encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                if re.search(r'//\s*pending:', line):
                    found.append('%s:%d: %s' % (os.path.relpath(path, root), number, line.strip()))
print('\n'.join(found) if found else 'ok')
sys.exit(1 if found else 0)
