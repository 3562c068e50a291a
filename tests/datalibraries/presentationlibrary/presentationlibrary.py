"""Presentation (.ovp) files written and read apart from the engine, from the
published layout: little-endian and packed; the header (u16 version whose
bit 15 marks a scrambled body, u32 build, four texts), the tags, the preview
blob holding one raster record, the projects, files, narrations, and from
version 3 the learning modules and the playing order. Narrations here have
empty recordings; from version 4 an empty index and no seek thumbnails.
Scrambled bodies go through tests/common/keystream.py.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'common'))
import keystream  # noqa: E402

# The scrambler's two seeds (QX::KeystreamScrambler).
SEED0 = 0x9E3779B97F4A7C15
SEED1 = 0xC2B2AE3D27D4EB4F

BYTES_PER_VOXEL = {0: 1, 6: 3, 9: 4}


def p(fmt, *values):
    return struct.pack('<' + fmt, *values)


def text(value):
    data = value.encode('utf-8') if isinstance(value, str) else value
    return p('i', len(data)) + data


def blob(data):
    return p('Q', len(data)) + data


def raster_rows(width, height, seed, dtype=6):
    """Rows of a raster, each unpadded, first row first."""
    row = width * BYTES_PER_VOXEL[dtype]
    return [bytes((seed * 17 + r * 29 + k * 7) % 256 for k in range(row)) for r in range(height)]


def raster(width, height, seed, dtype=6):
    """A raster record: type, width, height, depth 1, rows padded to 4."""
    out = p('4i', dtype, width, height, 1)
    for row in raster_rows(width, height, seed, dtype):
        out += row + bytes((-len(row)) % 4)
    return out


def header(version, title, author='', date='2024-05-01T09:30:00Z', description='', build=0):
    return p('HI', version, build) + b''.join(text(t) for t in (title, author, date, description))


def body(version, preview=b'', tags=(), projects=(), narrations=0, recordings=()):
    v = version & 0x7FFF
    out = p('i', len(tags)) + b''.join(text(t) for t in tags) + blob(preview)
    out += p('i', len(projects)) + b''.join(text(n) + text(h) + text(u) for n, h, u in projects)
    out += p('i', 0)  # files
    out += p('i', narrations)
    for k in range(narrations):
        out += text('Scene %d' % k) + p('i', 10 + k) + blob(recordings[k] if k < len(recordings) else b'')
        if v >= 2:
            out += blob(b'')
        if v >= 4:
            out += blob(b'') + p('i', 0) + p('H', 5) + p('i', 0)
    if v >= 3:
        out += p('i', 0) + p('i', narrations) + p('i', 0) * narrations
    return out


def presentation(version, title, preview=b'', tags=(), projects=(), narrations=0, recordings=(), **fields):
    return header(version, title, **fields) + body(version, preview, tags, projects, narrations, recordings)


def scramble(data, key):
    return keystream.scramble(data, key, SEED0, SEED1)


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if n < 0 or self.at + n > len(self.data):
            raise ValueError('cut short at %d' % self.at)
        out = self.data[self.at:self.at + n]
        self.at += n
        return out

    def num(self, fmt):
        return struct.unpack('<' + fmt, self.take(struct.calcsize('<' + fmt)))[0]

    def text(self):
        return self.take(self.num('i')).decode('utf-8')

    def blob(self):
        return self.take(self.num('Q'))


def read_header(data):
    r = Reader(data)
    h = {'formatVersion': r.num('H'), 'minBuildNumber': r.num('I')}
    for name in ('title', 'author', 'date', 'description'):
        h[name] = r.text()
    h['end'] = r.at
    return h


def read(data, key=None):
    """The whole file as a dict; a scrambled body is unscrambled with key.
    Raises ValueError for a file cut short or with bytes left over."""
    h = read_header(data)
    if h['formatVersion'] & 0x8000:
        if key is None:
            raise ValueError('scrambled and no key')
        data = data[:h['end']] + scramble(data[h['end']:], key)
    v = h['formatVersion'] & 0x7FFF
    r = Reader(data)
    r.at = h['end']
    h['tags'] = [r.text() for _ in range(r.num('i'))]
    h['preview'] = r.blob()
    h['projects'] = [[r.text(), r.text(), r.text()] for _ in range(r.num('i'))]
    h['files'] = [[r.text(), r.num('i'), r.blob()] for _ in range(r.num('i'))]
    narrations = []
    for _ in range(r.num('i')):
        n = {'name': r.text(), 'duration': r.num('i'), 'recording': r.blob()}
        if v >= 2:
            n['thumbnail'] = r.blob()
        if v >= 4:
            n['audio'] = r.blob()
            if r.num('i') != 0:
                raise ValueError('an index this reader does not take')
            n['formatVersion'] = r.num('H')
            if r.num('i') != 0:
                raise ValueError('seek thumbnails this reader does not take')
        narrations.append(n)
    h['narrations'] = narrations
    if v >= 3:
        modules = r.num('i')
        if modules != 0:
            raise ValueError('learning modules this reader does not take')
        h['order'] = [r.num('i') for _ in range(r.num('i'))]
    if r.at != len(data):
        raise ValueError('%d bytes left over' % (len(data) - r.at))
    return h


def read_raster(record):
    """(type, width, height, depth, unpadded rows) of a raster record."""
    r = Reader(record)
    dtype, width, height, depth = (r.num('i') for _ in range(4))
    row = width * BYTES_PER_VOXEL[dtype]
    rows = []
    for _ in range(height * depth):
        rows.append(r.take(row))
        r.take((-row) % 4)
    if r.at != len(record):
        raise ValueError('raster bytes left over')
    return dtype, width, height, depth, rows
