# An independent reader of block files (".orv") and mask files (".ovk") for
# the tests, written from the file format with struct and lz4 only.
#
#   orvreader.py FILE [EXPECTED]
#
# For a mask file the index backup FILE.mib (same stem), when present, must
# hold the table's offset, the file's size and a copy of the table; entries
# with bit 0 set are stale (1: no record), the rest of the entry its offset.
#
# Prints one JSON object: the header, the index table, every record it points
# to (a mask record with the ids it holds), a walk over the record area, and
# a list of problems. EXPECTED, when given, holds the source voxels of blocks:
# records of i32 timepoint, i32 path, i32 length and that many bytes; every
# one must be stored and decode to exactly those bytes.
import json
import os
import struct
import sys

import lz4.block

MAGIC_BLOCK = b'orva'
MAGIC_MASK = bytes([0x6D, 0x8A, 0xDA, 0x5E])
BLOCK_START = 0x75677666
BLOCK_END = 0x46687869
BYTES_PER_SAMPLE = {0: 1, 1: 2, 2: 4, 3: 2, 4: 4}


def read_expected(path):
    blocks = {}
    data = open(path, 'rb').read()
    pos = 0
    while pos < len(data):
        t, p, n = struct.unpack_from('<3i', data, pos)
        pos += 12
        blocks[(t, p)] = data[pos:pos + n]
        pos += n
    return blocks


def raster_bytes(header):
    x, y, z = header['blockSize']
    sample = BYTES_PER_SAMPLE.get(header['dataType'], 0) * header['channels']
    stride = (x * sample + 3) // 4 * 4
    return stride * y * z


def read_record(data, pos, problems, where):
    if pos + 24 > len(data):
        problems.append('%s: record at %d runs past the end' % (where, pos))
        return None
    marker, size, t, p, kind = struct.unpack_from('<I4i', data, pos)
    if marker != BLOCK_START:
        problems.append('%s: no start marker at %d' % (where, pos))
        return None
    if size < 1 or size > 1 << 30 or pos + 24 + size > len(data):
        problems.append('%s: bad size %d at %d' % (where, size, pos))
        return None
    end, = struct.unpack_from('<I', data, pos + 20 + size)
    if end != BLOCK_END:
        problems.append('%s: no end marker after record at %d' % (where, pos))
        return None
    return {'offset': pos, 'byteSize': size, 't': t, 'p': p, 'kind': kind,
            'payload': data[pos + 20:pos + 20 + size]}


def main():
    data = open(sys.argv[1], 'rb').read()
    expected = read_expected(sys.argv[2]) if len(sys.argv) > 2 else None
    out = {'problems': [], 'fileSize': len(data)}
    problems = out['problems']
    if len(data) < 36:
        problems.append('file shorter than its header')
        print(json.dumps(out))
        return
    magic = data[0:4]
    version, = struct.unpack_from('<I', data, 4)
    bx, by, bz, frames, height, channels, dtype = struct.unpack_from('<7i', data, 8)
    mask = magic == MAGIC_MASK
    header = {'magic': magic.hex(), 'isBlockFile': magic == MAGIC_BLOCK, 'isMaskFile': mask,
              'version': version, 'blockSize': [bx, by, bz], 'frames': frames,
              'pyramidHeight': height, 'channels': channels, 'dataType': dtype}
    out['header'] = header
    out['endsWithINDX'] = data[-4:] == b'INDX'
    if not out['endsWithINDX']:
        problems.append('the file does not end with INDX')
        print(json.dumps(out))
        return

    table, = struct.unpack_from('<Q', data, len(data) - 12)
    if table < 36 or table + 24 > len(data):
        problems.append('index offset %d outside the file' % table)
        print(json.dumps(out))
        return
    size, per_frame, n = struct.unpack_from('<3i', data, table)
    if table + 24 + 8 * n != len(data):
        problems.append('the index table of %d entries does not end the file' % n)
        print(json.dumps(out))
        return
    offsets = struct.unpack_from('<%dQ' % n, data, table + 12)
    own, = struct.unpack_from('<Q', data, table + 12 + 8 * n)
    if own != table:
        problems.append('the table holds offset %d, not its own %d' % (own, table))
    want_per_frame = (8 ** (height + 1) - 1) // 7
    if per_frame != want_per_frame:
        problems.append('blocksPerFrame %d, expected %d' % (per_frame, want_per_frame))
    need = frames * want_per_frame
    want_size = 1
    while want_size < need:
        want_size *= 2
    if need == 0:
        want_size = 0
    if size != want_size or n != size:
        problems.append('index size %d with %d entries, expected %d' % (size, n, want_size))
    out['index'] = {'offset': table, 'size': size, 'blocksPerFrame': per_frame, 'count': n,
                    'stored': sum(1 for o in offsets if o > 1)}

    raw_bytes = raster_bytes(header)
    records = []
    seen = set()
    stale = 0
    mask_body = (bx * 2 + 3) // 4 * 4 * by * bz
    if mask:
        if version != 2 or channels != 1 or dtype != 1:
            problems.append('mask header: version %d, channels %d, type %d' % (version, channels, dtype))
        if min(bx, by, bz) <= 0 or bx % 4 or by % 4 or bz % 4:
            problems.append('mask block size %r is not a multiple of 4' % ([bx, by, bz],))
    for i, off in enumerate(offsets):
        if mask and off & 1:
            stale += 1
            off -= 1
        if off == 0:
            continue
        if off == 1 or off >= table:
            problems.append('entry %d has offset %d' % (i, off))
            continue
        rec = read_record(data, off, problems, 'entry %d' % i)
        if rec is None:
            continue
        t, p = rec['t'], rec['p']
        if t * per_frame + p != i:
            problems.append('entry %d holds the record of (%d, %d)' % (i, t, p))
        payload = rec.pop('payload')
        if mask:
            voxels = payload
            if len(payload) != mask_body or rec['kind'] != 2:
                problems.append('(%d, %d): mask record of %d bytes, kind %d' % (t, p, len(payload), rec['kind']))
            rec['compSize'] = None
            rec['rawSize'] = len(payload)
            rec['ids'] = sorted(set(struct.unpack_from('<%dH' % (len(payload) // 2), payload)) - {0})
        else:
            comp, raw = struct.unpack_from('<2i', payload)
            rec['compSize'] = comp
            rec['rawSize'] = raw
            if raw != raw_bytes:
                problems.append('(%d, %d): rawSize %d, the block holds %d bytes' % (t, p, raw, raw_bytes))
            if comp == -1:
                voxels = payload[8:]
                if len(voxels) != raw:
                    problems.append('(%d, %d): stored payload of %d bytes for %d' % (t, p, len(voxels), raw))
            else:
                if comp + 8 != len(payload) or comp >= raw:
                    problems.append('(%d, %d): compSize %d in a payload of %d' % (t, p, comp, len(payload)))
                try:
                    voxels = lz4.block.decompress(payload[8:], uncompressed_size=raw)
                except Exception as error:
                    problems.append('(%d, %d): LZ4 data does not decode: %s' % (t, p, error))
                    voxels = b''
        if expected is not None:
            if (t, p) not in expected:
                problems.append('(%d, %d) was stored but never added' % (t, p))
            elif expected[(t, p)] != voxels:
                problems.append('(%d, %d): decoded voxels differ from the source' % (t, p))
        seen.add((t, p))
        records.append(rec)
    if expected is not None:
        for key in sorted(set(expected) - seen):
            problems.append('(%d, %d) was added but is not in the index' % key)
    out['records'] = sorted(records, key=lambda r: (r['t'], r['p']))

    # Every byte between the header and the table belongs to a record.
    walked = 0
    pos = 36
    while pos < table:
        rec = read_record(data, pos, [], 'walk')
        if rec is None:
            break
        pos += 24 + rec['byteSize']
        walked += 1
    out['walk'] = {'records': walked, 'end': pos, 'reachesIndex': pos == table}
    if mask:
        out['index']['stale'] = stale
        if not out['walk']['reachesIndex']:
            problems.append('the mask records do not reach the index')
        backup = sys.argv[1][:-4] + '.mib' if sys.argv[1].endswith('.ovk') else None
        if backup and os.path.exists(backup):
            mib = open(backup, 'rb').read()
            out['backup'] = {'size': len(mib)}
            if len(mib) < 16:
                problems.append('backup shorter than its head')
            else:
                where, saved = struct.unpack_from('<2Q', mib, 0)
                out['backup'].update({'offset': where, 'savedSize': saved})
                if where != table or saved != len(data) or mib[16:] != data[table:]:
                    problems.append('backup (offset %d, size %d) does not describe the file' % (where, saved))
    print(json.dumps(out))


main()
