# A reader of SWC text written from the format, independent of the engine:
# "#" lines are comments, other non-blank lines hold seven white-space
# separated fields: id, type, x, y, z, radius, parent id (-1 for a root).
# Prints one line per row: id type x y z radius parent, numbers as python
# reads them, or "bad <line number>" for a row that breaks the format.
import sys

rows = []
for number, line in enumerate(open(sys.argv[1], newline='').read().splitlines(), 1):
    text = line.strip()
    if not text or text.startswith('#'):
        continue
    fields = text.split()
    try:
        if len(fields) != 7:
            raise ValueError
        rows.append((int(fields[0]), int(fields[1]), float(fields[2]), float(fields[3]), float(fields[4]),
                     float(fields[5]), int(fields[6])))
    except ValueError:
        print('bad %d' % number)
        sys.exit(0)
for r in rows:
    print('%d %d %r %r %r %r %d' % r)
