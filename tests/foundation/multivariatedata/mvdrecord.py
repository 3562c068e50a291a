# Decodes a stored multivariate data set and its row count from a store, by
# the record's layout: argv store folder, experiment, set name.
# Prints "count=N", then one line per variable: name|kind|values|max|min|categories.
import struct
import sys

import plyvel

db = plyvel.DB(sys.argv[1], create_if_missing=False)
experiment, name = sys.argv[2], sys.argv[3]
record = db.get(("%s::multivariateData::%s" % (experiment, name)).encode())
count = db.get(("%s::mvdCount" % experiment).encode())
db.close()
if record is None:
    print("absent")
    sys.exit(0)
print("count=%s" % (struct.unpack("<i", count)[0] if count is not None else "absent"))
pos = 0


def take(fmt):
    global pos
    values = struct.unpack_from(fmt, record, pos)
    pos += struct.calcsize(fmt)
    return values


def text():
    (n,) = take("<i")
    global pos
    value = record[pos:pos + n].decode("utf-8", "replace")
    pos += n
    return value


def number(v):
    return "lowest" if v == -3.4028234663852886e38 else "%g" % v


(n,) = take("<i")
set_name = text()
(k,) = take("<i")
kinds = take("<%di" % k)
print("set=%s" % set_name)
for i in range(n):
    var = text()
    (m,) = take("<i")
    if kinds[i] == 0:
        values = [number(v) for v in take("<%df" % m)]
    elif kinds[i] == 1:
        values = [str(v) for v in take("<%di" % m)]
    else:
        values = [text() for _ in range(m)]
    hi, lo = take("<2f")
    (c,) = take("<i")
    cats = []
    for _ in range(c):
        t = text()
        (x,) = take("<i")
        cats.append("%s=%d" % (t, x))
    print("%s|%s|%s|%s|%s|%s" % (var, "FLOAT INT TEXT".split()[min(kinds[i], 2)], ";".join(values),
                                 number(hi), number(lo), ";".join(cats)))
assert pos == len(record), "trailing bytes"
