"""An independent writer and reader of narration (.ovn) and presentation
(.ovp) files, from the published layout tables: little-endian, packed.
World-state snapshots are written and skipped with the world state tests'
own reader (tests/statesync/worldstate.py).

Usage:
  (each mode takes the world state tests' folder as an optional third argument)
  narrationfiles.py make DIR     write every version and DIR/model.json
  narrationfiles.py check DIR    compare the engine's dumps and rewrites
  narrationfiles.py swap DIR     check swap-same.ovn, swap-long.ovn and swap-short.ovn
  narrationfiles.py parts DIR    check parts.ovn (a narration made from parts)
Prints "ok" or the failures.
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The world state tests' folder: the third argument, else beside this one.
sys.path.insert(0, sys.argv[3] if len(sys.argv) > 3 else os.path.join(HERE, '..', '..', 'statesync'))
import worldstate as ws  # noqa: E402

errors = []


def p(fmt, *values):
    return struct.pack('<' + fmt, *values)


def s_string(text):
    data = text.encode('utf-8')
    return p('i', len(data)) + data


def s_list(items):
    return p('i', len(items)) + b''.join(s_string(x) for x in items)


def blob(data):
    return p('Q', len(data)) + data


BYTES_PER_VOXEL = {0: 1, 3: 2, 6: 3, 9: 4, 12: 4}


def raster(dtype, x, y, z, seed):
    row = x * BYTES_PER_VOXEL[dtype]
    padded = (row + 3) // 4 * 4
    body = bytearray()
    for plane in range(z):
        for r in range(y):
            body += bytes((seed + plane * 31 + r * 7 + k) % 251 for k in range(row))
            body += bytes(padded - row)
    return {'type': dtype, 'size': [x, y, z], 'data': bytes(body).hex()}


def s_raster(r):
    return p('4i', r['type'], *r['size']) + bytes.fromhex(r['data'])


def node(k):
    return [float(k), 1.5, -2.0, 0.0, 1.0, 0.0, 255.0, 128.0, 0.0, 0.25, k & 0xFFFF, 1, k % 2]


def snapshot(version, project, image=None):
    values = ws.default_values()
    values['Version'] = [version]
    values['SurfaceGlobalOpacity'] = [0.5]
    slots = ws.default_slots()
    slots[0] = ws.s_string(project)
    return ws.stored_state(values, slots, image)


def item_opened(name):
    return ws.item('OpenedProject', s_string(name))


def item_opacity(value):
    return ws.item('SurfaceGlobalOpacity', p('f', value))


def item_image(name, data):
    return ws.item('SupplementalImage', s_string(name), p('Q', len(data)), data)


def recording(records):
    return b''.join(p('dI', t, len(body)) + body for t, body in records)


def base_recording():
    return recording([(0.0, item_opened('Brain') + item_opacity(0.75)),
                      (1.5, item_image('slide.png', b'12345') + item_opacity(0.25)),
                      (2.25, item_opened('Heart'))])


def index_model(with_drawings):
    entries = [(-1.0, 31, 'Brain', ('pic.png', b'xyz'), 0, [[node(1), node(2)], []]),
               (1.5, 30, 'Brain', None, 40, [[node(3)]]),
               (3.0, 31, 'Heart', ('', b''), 95, [])]
    return [{'time': t, 'version': v, 'slot0': name, 'image': list(image[0:1]) if image else [],
             'fileOffset': offset, 'drawings': drawings if with_drawings else [],
             'bytes': snapshot(v, name, image).hex()} for t, v, name, image, offset, drawings in entries]


def s_index(entries, with_drawings):
    out = p('i', len(entries))
    for e in entries:
        out += p('d', e['time']) + bytes.fromhex(e['bytes']) + p('Q', e['fileOffset'])
        if with_drawings:
            out += p('i', len(e['drawings']))
            for nodes in e['drawings']:
                out += p('i', len(nodes)) + b''.join(p('10fHii', *n) for n in nodes)
    return out


def thumbs_model():
    return [{'time': 0.5, 'raster': raster(6, 3, 2, 1, 5)}, {'time': 2.0, 'raster': raster(0, 5, 1, 2, 9)}]


def s_thumbs(thumbs):
    return p('i', len(thumbs)) + b''.join(p('d', t['time']) + s_raster(t['raster']) for t in thumbs)


def narration_model(v):
    return {'formatVersion': v, 'minBuildNumber': 1200 + v, 'projectNames': ['Brain', 'Heart'],
            'supplementaryFilePaths': ['slides/a.png'], 'duration': 42, 'recording': base_recording().hex(),
            'preview': s_raster(raster(9, 2, 2, 1, v)).hex(),
            'audio': b'ID3 audio bytes'.hex() if v >= 2 else '',
            'index': index_model(v >= 5) if v >= 3 else [], 'thumbnails': thumbs_model() if v >= 4 else []}


def s_narration(m):
    v = m['formatVersion']
    out = p('HI', v, m['minBuildNumber']) + s_list(m['projectNames']) + s_list(m['supplementaryFilePaths'])
    out += p('i', m['duration']) + blob(bytes.fromhex(m['recording'])) + blob(bytes.fromhex(m['preview']))
    if v >= 2:
        out += blob(bytes.fromhex(m['audio']))
    if v >= 3:
        out += s_index(m['index'], v >= 5)
    if v >= 4:
        out += s_thumbs(m['thumbnails'])
    return out


def pres_narration_model(v, k):
    return {'name': 'Scene %d' % k, 'duration': 10 + k, 'recording': base_recording().hex(),
            'thumbnail': s_raster(raster(0, 3, 1, 1, k)).hex() if v >= 2 else '',
            'audio': ('mp3-%d' % k).encode().hex() if v >= 4 else '',
            'index': index_model(v >= 5) if v >= 4 else [],
            'narrationFormatVersion': 5 if v >= 4 else 1,
            'thumbnails': thumbs_model() if v >= 4 else []}


def s_pres_narration(v, n):
    out = s_string(n['name']) + p('i', n['duration']) + blob(bytes.fromhex(n['recording']))
    if v >= 2:
        out += blob(bytes.fromhex(n['thumbnail']))
    if v >= 4:
        out += blob(bytes.fromhex(n['audio'])) + s_index(n['index'], v >= 5)
        out += p('H', n['narrationFormatVersion']) + s_thumbs(n['thumbnails'])
    return out


def presentation_model(stored):
    v = stored & 0x7FFF
    return {'formatVersion': stored, 'minBuildNumber': 900 + v, 'title': 'Anatomy %d' % v, 'author': 'Dr A',
            'date': '2024-05-01T09:30:00Z', 'description': 'Bones \u00e9', 'tags': ['bones', 'intro'],
            'preview': s_raster(raster(9, 1, 1, 1, 3)).hex(),
            'projects': [['Brain', 'h1', 'http://x'], ['Heart', 'h2', '']],
            'files': [['slide.png', 0, b'PNGDATA'.hex()], ['doc.pdf', 2, b'%PDF'.hex()]],
            'narrations': [pres_narration_model(v, k) for k in range(2)],
            'modules': [[1, 'Quiz', 0], [1, 'Tour', 0]] if v >= 3 else [],
            'order': [1, 0, 0, 1] if v >= 3 else []}


def s_presentation(m):
    v = m['formatVersion'] & 0x7FFF
    out = p('HI', m['formatVersion'], m['minBuildNumber'])
    out += b''.join(s_string(m[k]) for k in ('title', 'author', 'date', 'description'))
    out += s_list(m['tags']) + blob(bytes.fromhex(m['preview']))
    out += p('i', len(m['projects'])) + b''.join(b''.join(s_string(x) for x in pr) for pr in m['projects'])
    out += p('i', len(m['files'])) + b''.join(s_string(f[0]) + p('i', f[1]) + blob(bytes.fromhex(f[2]))
                                              for f in m['files'])
    out += p('i', len(m['narrations'])) + b''.join(s_pres_narration(v, n) for n in m['narrations'])
    if v >= 3:
        out += p('i', len(m['modules'])) + b''.join(p('i', mv) + s_string(name) + p('i', count)
                                                    for mv, name, count in m['modules'])
        out += p('i', len(m['order'])) + b''.join(p('i', t) for t in m['order'])
    return out


NARRATION_VERSIONS = [1, 2, 3, 4, 5, 6]
PRESENTATION_VERSIONS = [0, 1, 2, 3, 4, 5, 0x8005]


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def make(folder):
    model = {'narrations': {}, 'presentations': {}}
    for v in NARRATION_VERSIONS:
        m = narration_model(v)
        model['narrations']['n%d.ovn' % v] = m
        write(os.path.join(folder, 'n%d.ovn' % v), s_narration(m))
    for v in PRESENTATION_VERSIONS:
        m = presentation_model(v)
        model['presentations']['p%d.ovp' % v] = m
        write(os.path.join(folder, 'p%d.ovp' % v), s_presentation(m))
    # Two entries at one time: the later one is kept.
    m = narration_model(5)
    first = dict(m['index'][1], fileOffset=11)
    m['index'] = [m['index'][0], first, m['index'][1], m['index'][2]]
    write(os.path.join(folder, 'dup.ovn'), s_narration(m))
    m['index'] = [m['index'][0], m['index'][2], m['index'][3]]
    model['dup'] = m
    # For the project swap: a project the recording never opens stays listed.
    m = narration_model(5)
    m['projectNames'] = ['Brain', 'Heart', 'Kidney']
    write(os.path.join(folder, 'swap-before.ovn'), s_narration(m))
    with open(os.path.join(folder, 'model.json'), 'w') as f:
        json.dump(model, f)


def same(what, got, want):
    if got != want:
        errors.append('%s: got %r, want %r' % (what, str(got)[:300], str(want)[:300]))


def check_index(what, got, want):
    same(what + ' index times', [e['time'] for e in got], [e['time'] for e in want])
    for g, w in zip(got, want):
        for key in ('version', 'slot0', 'image', 'fileOffset', 'drawings'):
            same('%s index %r %s' % (what, w['time'], key), g[key], w[key])


def check_narration_members(what, got, want, keys):
    for key in keys:
        if key in ('index',):
            check_index(what, got[key], want[key])
        else:
            same('%s %s' % (what, key), got[key], want[key])


NARRATION_KEYS = ['formatVersion', 'minBuildNumber', 'projectNames', 'supplementaryFilePaths', 'duration',
                  'recording', 'preview', 'audio', 'index', 'thumbnails']
PRES_NARRATION_KEYS = ['name', 'duration', 'recording', 'thumbnail', 'audio', 'index',
                       'narrationFormatVersion', 'thumbnails']


def check(folder):
    model = json.load(open(os.path.join(folder, 'model.json')))
    for name, want in list(model['narrations'].items()) + [('dup.ovn', model['dup'])]:
        got = json.load(open(os.path.join(folder, name + '.dump.json')))
        check_narration_members(name, got, want, NARRATION_KEYS)
    for name, want in model['presentations'].items():
        got = json.load(open(os.path.join(folder, name + '.dump.json')))
        for key in ('formatVersion', 'minBuildNumber', 'title', 'author', 'date', 'description', 'tags',
                    'preview', 'projects', 'files', 'modules', 'order'):
            same('%s %s' % (name, key), got[key], want[key])
        same(name + ' narration count', len(got['narrations']), len(want['narrations']))
        for k, (g, w) in enumerate(zip(got['narrations'], want['narrations'])):
            check_narration_members('%s narration %d' % (name, k), g, w, PRES_NARRATION_KEYS)
    # What the engine writes back is, byte for byte, what this writer wrote.
    for name in list(model['narrations']) + list(model['presentations']):
        same(name + ' rewritten', read(os.path.join(folder, name + '.rewritten')) ==
             read(os.path.join(folder, name)), True)


# Reading a narration back (current layout only), snapshots skipped with the
# world state tests' reader.
class Reader(ws.Reader):
    def string(self):
        n, = self.take('i')
        return self.raw(n).decode('utf-8')

    def blob(self):
        n, = self.take('Q')
        return self.raw(n)


def read_narration(data):
    r = Reader(data)
    m = {}
    m['formatVersion'], m['minBuildNumber'] = r.take('HI')
    m['projectNames'] = [r.string() for _ in range(r.take('i')[0])]
    m['supplementaryFilePaths'] = [r.string() for _ in range(r.take('i')[0])]
    m['duration'], = r.take('i')
    m['recording'] = r.blob()
    m['preview'] = r.blob()
    m['audio'] = r.blob()
    m['index'] = []
    for _ in range(r.take('i')[0]):
        t, = r.take('d')
        values, table, image, used = ws.read_stored_state(r.data[r.pos:])
        r.pos += used
        offset, = r.take('Q')
        drawings = []
        for _ in range(r.take('i')[0]):
            drawings.append([list(r.take('10fHii')) for _ in range(r.take('i')[0])])
        m['index'].append({'time': t, 'values': values, 'table': table, 'fileOffset': offset,
                           'drawings': drawings})
    m['thumbnails'] = []
    for _ in range(r.take('i')[0]):
        t, = r.take('d')
        dtype, x, y, z = r.take('4i')
        padded = (x * BYTES_PER_VOXEL[dtype] + 3) // 4 * 4
        m['thumbnails'].append((t, dtype, x, y, z, r.raw(padded * y * z)))
    same('narration ends with its last field', r.pos, len(data))
    return m


def records(data):
    out, at = [], 0
    while at < len(data):
        t, n = struct.unpack_from('<dI', data, at)
        out.append((t, n, data[at + 12:at + 12 + n]))
        at += 12 + n
    same('records end with the recording', at, len(data))
    return out


def slot0(table):
    offsets, data = table
    n, = struct.unpack_from('<i', data, offsets[0])
    return data[offsets[0] + 4:offsets[0] + 4 + n].decode('utf-8')


def swap(folder):
    before = read_narration(read(os.path.join(folder, 'swap-before.ovn')))
    old_records = records(before['recording'])
    for case, new_name in (('same', 'Spine'), ('long', 'Cerebellum'), ('short', 'Eye')):
        after = read_narration(read(os.path.join(folder, 'swap-%s.ovn' % case)))
        new_records = records(after['recording'])
        same(case + ' record count', len(new_records), len(old_records))
        growth_by_time = []
        for (t, n, body), (t2, n2, body2) in zip(old_records, new_records):
            openings = []
            at = 0
            # Each record here is made of known items: count the openings.
            old_names = []
            while at < n:
                item_id, = struct.unpack_from('<I', body, at)
                if item_id == 500:
                    length, = struct.unpack_from('<i', body, at + 4)
                    old_names.append(length)
                    at += 8 + length
                elif item_id == ws.IDS['SurfaceGlobalOpacity']:
                    at += 8
                else:
                    at = n
            grow = sum(len(new_name) - length for length in old_names)
            same('%s record %r length' % (case, t), n2, n + grow)
            same('%s record %r time' % (case, t), t2, t)
            if old_names:
                same('%s record %r names the new project' % (case, t),
                     body2.count(s_string(new_name)), len(old_names))
            growth_by_time.append((struct.unpack('<f', struct.pack('<f', t))[0], grow))
        same(case + ' index count', len(after['index']), len(before['index']))
        for e, e2 in zip(before['index'], after['index']):
            moved = sum(g for t, g in growth_by_time if t <= e['time'])
            same('%s fileOffset at %r' % (case, e['time']), e2['fileOffset'], e['fileOffset'] + moved)
            same('%s slot 0 at %r' % (case, e['time']), slot0(e2['table']), new_name)
            shift = len(new_name) - len(slot0(e['table']))
            same('%s later slots at %r' % (case, e['time']), e2['table'][0][1:],
                 [o + shift for o in e['table'][0][1:]])
            old_data, new_data = e['table'][1], e2['table'][1]
            tail = old_data[e['table'][0][1]:]
            same('%s slots 1 to 31 bytes at %r' % (case, e['time']),
                 new_data[e2['table'][0][1]:e2['table'][0][1] + len(tail)], tail)
            # The world state's slot file never shrinks: after a shorter
            # name its last bytes belong to no slot.
            same('%s slot file size at %r' % (case, e['time']),
                 len(new_data), max(len(old_data), len(old_data) + shift))
            same('%s drawings at %r' % (case, e['time']), e2['drawings'], e['drawings'])
        same(case + ' project names', after['projectNames'], [new_name, 'Kidney'])


def parts(folder):
    data = read(os.path.join(folder, 'parts.ovn'))
    m = read_narration(data)
    same('parts version', m['formatVersion'], 5)
    same('parts build', m['minBuildNumber'], 77)
    same('parts projects', m['projectNames'], ['Brain'])
    same('parts files', m['supplementaryFilePaths'], [])
    same('parts duration', m['duration'], 9)
    same('parts recording', m['recording'], base_recording())
    same('parts preview', m['preview'], b'')
    same('parts audio', m['audio'], b'abc')
    same('parts ends with two zero counts', data[-8:], p('ii', 0, 0))


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    {'make': make, 'check': check, 'swap': swap, 'parts': parts}[mode](folder)
    print('ok' if not errors else '\n'.join(errors[:40]))


if __name__ == '__main__':
    main()
