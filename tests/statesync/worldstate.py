"""An independent reader and writer of the world state's forms, and a
builder of state items with the bytes each one must leave behind.

The layouts are written out here from the published record, slot and item
tables, not from the engine's code: little-endian, packed.

Usage:
  worldstate.py reset DIR            check DIR/record.bin and DIR/slots.bin
  worldstate.py stored-make DIR      write states at versions 20 and 31
  worldstate.py stored-check DIR     check what the engine read and wrote
  worldstate.py items-make DIR       write one packet per case and a list
  worldstate.py items-check DIR      check the engine's results per case
  worldstate.py names                print the item names in registration order
  worldstate.py scopes               print each item's id and scope (G or U)
  worldstate.py managers-make DIR    items for the managers' own decoders
Prints "ok" or the failures, exit status 0 or 1.
"""
import hashlib
import os
import struct
import sys

RECORD_SIZE = 8210
# name, offset, element format, element count, first stored version; in
# stored order. 'c' is a confetti entry (f64, bool; 16 bytes in the record).
FIELDS = [
    ('SnapshotID', 0, 'I', 1, 1),
    ('ClientCount', 132, 'I', 1, 1),
    ('ProjectTransformation', 4, 'f', 16, 1),
    ('AttachedProjectTransformation', 68, 'f', 16, 1),
    ('Cutplanes', 136, 'f', 40, 1),
    ('HeadTransform', 296, 'f', 512, 1),
    ('HandleTransformsFirst', 2344, 'f', 512, 1),
    ('HandleTransformsSecond', 4392, 'f', 512, 1),
    ('ShaderVariant', 6440, 'i', 1, 1),
    ('ShaderRenderID', 6444, 'i', 1, 1),
    ('ColorMatrix', 6448, 'i', 4, 1),
    ('ColorPalette', 6464, 'i', 1, 1),
    ('AttachedShaderVariant', 6468, 'i', 1, 1),
    ('AttachedShaderRenderID', 6472, 'i', 1, 1),
    ('AttachedColorMatrix', 6476, 'i', 4, 1),
    ('AttachedColorPalette', 6492, 'i', 1, 1),
    ('CountingPointUniqueID', 6496, 'i', 1, 1),
    ('ROI', 6500, 'f', 6, 1),
    ('RotationCount', 6524, 'i', 1, 1),
    ('RotationDirection', 6528, 'f', 3, 1),
    ('RotationPoint', 6540, 'f', 3, 1),
    ('Version', 6552, 'i', 1, 1),
    ('MeshTransformation', 6556, 'f', 16, 2),
    ('AttachedMeshTransformation', 6620, 'f', 16, 2),
    ('UserColors', 6684, 'i', 32, 3),
    ('ShouldClearWhiteboard', 6812, '?', 1, 4),
    ('AreMenusOpen', 6813, 'I', 1, 4),
    ('SurfaceGlobalOpacity', 6817, 'f', 1, 5),
    ('UserEmotions', 6821, 'B', 32, 6),
    ('ConfettiBuffer', 6853, 'c', 32, 7),
    ('IsRoomOn', 7365, '?', 1, 8),
    ('SkyboxID', 7366, 'i', 1, 8),
    ('NarrationState', 7370, 'B', 1, 9),
    ('InactiveUsers', 7371, '?', 32, 9),
    ('MutedUsers', 7403, 'I', 1, 10),
    ('PartyMode', 7407, 'd', 1, 10),
    ('RoiLocked', 7415, '?', 1, 11),
    ('NarrationMenuState', 7416, 'H', 1, 11),
    ('NarrationMenuTransform', 7418, 'f', 16, 11),
    ('NarrationViewerPosition', 7482, 'f', 3, 12),
    ('NarrationViewerLookDirection', 7494, 'f', 3, 12),
    ('RoomBrightness', 7506, 'f', 1, 13),
    ('UseAutoBrightness', 7510, '?', 1, 13),
    ('MVDTransformation', 7512, 'f', 16, 14),
    ('MVDAxisIndex', 7576, 'i', 4, 14),
    ('AreLeftRadialMenusOpen', 7592, 'I', 1, 15),
    ('AreRightRadialMenusOpen', 7596, 'I', 1, 15),
    ('OverlapMasks', 7600, '?', 1, 15),
    ('CutMeshes', 7733, '?', 1, 16),
    ('MeshCutDistance', 7734, 'f', 1, 16),
    ('TimepointID', 7738, 'I', 1, 17),
    ('AttachedTimepointID', 7742, 'I', 1, 17),
    ('IsMoviePlaying', 7746, '?', 1, 17),
    ('IsAttachedMoviePlaying', 7747, '?', 1, 17),
    ('FrameHz', 7748, 'B', 1, 17),
    ('AttachedFrameHz', 7749, 'B', 1, 17),
    ('MultiTrackingHash', 7750, 'B', 65, 18),
    ('FurnitureSettingID', 7815, 'B', 1, 19),
    ('ChairCount', 7816, 'B', 1, 20),
    ('UserAvatarVersions', 7817, 'B', 32, 21),
    ('IsMirrorModeEnabled', 7849, '?', 1, 22),
    ('UserAudioBufferMeans', 7850, 'i', 32, 23),
    ('RayCasterTransform', 7978, 'f', 16, 24),
    ('IsRayCasterSaved', 8042, '?', 1, 24),
    ('DroneCameraTransform', 8043, 'f', 16, 25),
    ('MVDSource', 7511, 'B', 1, 26),
    ('LeftRadialMenuSelection', 8107, 'B', 32, 27),
    ('RightRadialMenuSelection', 8139, 'B', 32, 27),
    ('IsShowingMasks', 7601, 'i', 1, 27),
    ('SpinData', 8171, '?', 1, 27),
    ('CutplaneAngleOffset', 7605, 'f', 32, 28),
    ('HardwareType', 8172, 'B', 32, 28),
    ('MenuPanelVisibility', 8205, 'I', 1, 29),
    ('IsPassthroughModeEnabled', 8209, '?', 1, 30),
]
# In the raw form only.
RAW_ONLY = [('UseHighestTagOpacity', 8204, '?', 1)]
FIELD = {f[0]: f for f in FIELDS}
FIELD['UseHighestTagOpacity'] = RAW_ONLY[0] + (None,)

IDENTITY = [1.0 if c == r else 0.0 for c in range(4) for r in range(4)]
UNSET_PLACEMENT = IDENTITY[:15] + [1.2]


def element_size(fmt):
    return 16 if fmt == 'c' else struct.calcsize('<' + fmt)


def default_values():
    v = {}
    for name, offset, fmt, count, version in FIELDS + [f + (None,) for f in RAW_ONLY]:
        zero = (0.0, False) if fmt == 'c' else (False if fmt == '?' else (0.0 if fmt in 'fd' else 0))
        v[name] = [zero] * count
    v['ProjectTransformation'] = list(UNSET_PLACEMENT)
    v['AttachedProjectTransformation'] = list(UNSET_PLACEMENT)
    for name in ('ShaderVariant', 'ShaderRenderID', 'ColorPalette', 'AttachedShaderVariant',
                 'AttachedShaderRenderID', 'AttachedColorPalette', 'SkyboxID'):
        v[name] = [-1]
    v['ColorMatrix'] = [-1] * 4
    v['AttachedColorMatrix'] = [-1] * 4
    v['Version'] = [31]
    v['UserColors'] = [struct.unpack('<i', struct.pack('<I', 0xFFDDDDDD))[0]] + [0] * 31
    v['IsRoomOn'] = [True]
    v['RoomBrightness'] = [1.0]
    v['UseAutoBrightness'] = [True]
    v['IsShowingMasks'] = [60]
    v['DroneCameraTransform'] = list(IDENTITY)
    v['HardwareType'] = [6] * 32
    return v


def pack_field(buf, name, values):
    _, offset, fmt, count, _ = FIELD[name]
    assert len(values) == count, name
    for k, value in enumerate(values):
        if fmt == 'c':
            struct.pack_into('<d?', buf, offset + 16 * k, value[0], value[1])
        else:
            struct.pack_into('<' + fmt, buf, offset + element_size(fmt) * k, value)


def raw_record(values):
    buf = bytearray(RECORD_SIZE)
    for name in values:
        pack_field(buf, name, values[name])
    return bytes(buf)


def unpack_raw(raw):
    v = {}
    for name, (_, offset, fmt, count, _) in FIELD.items():
        if fmt == 'c':
            v[name] = [struct.unpack_from('<d?', raw, offset + 16 * k) for k in range(count)]
        else:
            v[name] = list(struct.unpack_from('<%d%s' % (count, fmt), raw, offset))
    return v


def stored_record(values):
    version = values['Version'][0]
    out = bytearray()
    for name, offset, fmt, count, since in FIELDS:
        if since > 1 and version < since:
            continue
        for value in values[name]:
            out += struct.pack('<d?', *value) if fmt == 'c' else struct.pack('<' + fmt, value)
    return bytes(out)


class Cut(Exception):
    pass


class Reader:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def take(self, fmt):
        size = struct.calcsize('<' + fmt)
        if self.pos + size > len(self.data):
            raise Cut()
        value = struct.unpack_from('<' + fmt, self.data, self.pos)
        self.pos += size
        return value

    def raw(self, n):
        if self.pos + n > len(self.data):
            raise Cut()
        self.pos += n
        return self.data[self.pos - n:self.pos]


def read_stored_record(reader):
    values = default_values()
    version = None
    for name, offset, fmt, count, since in FIELDS:
        if since > 1 and version < since:
            continue
        if fmt == 'c':
            values[name] = [reader.take('d?') for _ in range(count)]
        else:
            values[name] = list(reader.take('%d%s' % (count, fmt)))
        if name == 'Version':
            version = values[name][0]
    return values


# Slot values, encoded as the slot table holds them.
def s_string(text):
    data = text.encode('utf-8') if isinstance(text, str) else text
    return struct.pack('<i', len(data)) + data


def s_list(items, encode):
    return struct.pack('<i', len(items)) + b''.join(encode(x) for x in items)


def drawing_node(node):  # 10 f32, u16, i32, i32
    return struct.pack('<10fHii', *node)


ZERO_NODE = (0.0,) * 10 + (0, 0, 0)
EMPTY_RASTER = struct.pack('<4i', 0, 0, 0, 0)


def default_slots():
    empty = struct.pack('<i', 0)
    per_user = s_list([''] * 32, s_string)
    slots = [empty] * 32
    for i in (4, 5, 6, 11, 12, 26):
        slots[i] = per_user
    slots[22] = slots[23] = EMPTY_RASTER
    slots[27] = s_list([ZERO_NODE] * 32, drawing_node)
    return slots


def slot_offsets(slots):
    offsets, at = [], 0
    for value in slots:
        offsets.append(at)
        at += len(value)
    return offsets


def stored_slot_table(offsets, data, count=None):
    count = len(offsets) if count is None else count
    return (struct.pack('<Q', count) + b''.join(struct.pack('<Q', o) for o in offsets[:count]) +
            struct.pack('<Q', len(data)) + data)


def read_slot_table(reader):
    count, = reader.take('Q')
    if count > 32:
        return None
    offsets = list(reader.take('%dQ' % count))
    n, = reader.take('Q')
    return offsets, reader.raw(n)


def stored_state(values, slots, image=None):
    out = stored_record(values) + stored_slot_table(slot_offsets(slots), b''.join(slots))
    if values['Version'][0] > 30:
        name, data = image or ('', b'')
        out += s_string(name) + struct.pack('<Q', len(data)) + data
    return out


def read_stored_state(data):
    reader = Reader(data)
    values = read_stored_record(reader)
    table = read_slot_table(reader)
    image = None
    if values['Version'][0] > 30:
        length, = reader.take('i')
        name = reader.raw(length)
        n, = reader.take('Q')
        image = (name, reader.raw(n))
    return values, table, image, reader.pos


def check_same(errors, what, got, want):
    if got != want:
        errors.append('%s: got %r, want %r' % (what, got[:200] if isinstance(got, (bytes, list)) else got,
                                                 want[:200] if isinstance(want, (bytes, list)) else want))


def field_at(offset):
    for name, (_, start, fmt, count, _) in FIELD.items():
        if start <= offset < start + element_size(fmt) * count:
            return name
    return 'no field'


def check_record(errors, what, got, want):
    """Names the fields whose bytes differ instead of showing the record."""
    if len(got) != len(want):
        errors.append('%s: %d bytes, want %d' % (what, len(got), len(want)))
        return
    fields = sorted({field_at(i) for i in range(len(got)) if got[i] != want[i]})
    for name in fields:
        _, start, fmt, count, _ = FIELD[name] if name in FIELD else (None, 0, 'B', 0, None)
        end = start + element_size(fmt) * count
        errors.append('%s: %s is %s, want %s' % (what, name, got[start:end].hex(), want[start:end].hex()))


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


# ---------------------------------------------------------------- reset
def check_reset(folder):
    errors = []
    raw = read(os.path.join(folder, 'record.bin'))
    check_same(errors, 'record size', len(raw), RECORD_SIZE)
    check_record(errors, 'default record', raw, raw_record(default_values()))
    # Named spot checks, and every byte outside the non-zero defaults is 0.
    check_same(errors, 'ShaderVariant', struct.unpack_from('<i', raw, 6440)[0], -1)
    check_same(errors, 'Version', struct.unpack_from('<i', raw, 6552)[0], 31)
    check_same(errors, 'IsShowingMasks', struct.unpack_from('<i', raw, 7601)[0], 60)
    check_same(errors, 'HardwareType', list(raw[8172:8204]), [6] * 32)
    check_same(errors, 'RoomBrightness', struct.unpack_from('<f', raw, 7506)[0], 1.0)
    nonzero = set()
    defaults = default_values()
    for name, values in defaults.items():
        _, offset, fmt, count, _ = FIELD[name]
        if any(values[k] not in (0, 0.0, False, (0.0, False)) for k in range(count)):
            nonzero.update(range(offset, offset + element_size(fmt) * count))
    stray = [i for i in range(RECORD_SIZE) if i not in nonzero and raw[i] != 0]
    check_same(errors, 'bytes outside the defaults', stray, [])

    reader = Reader(read(os.path.join(folder, 'slots.bin')))
    offsets, data = read_slot_table(reader)
    check_same(errors, 'offsets', offsets,
               [0, 4, 8, 12, 16, 148, 280, 412, 416, 420, 424, 428, 560, 692, 696, 700, 704, 708, 712, 716, 720,
                724, 728, 744, 760, 764, 768, 900, 2504, 2508, 2512, 2516])
    check_same(errors, 'slot file size', len(data), 2520)
    check_same(errors, 'slot 27', data[900:2504], struct.pack('<i', 32) + bytes(50 * 32))
    check_same(errors, 'slot file', data, b''.join(default_slots()))
    return errors


# ---------------------------------------------------------------- stored
def patterned_values(version):
    """A record whose every stored field differs from its default."""
    v = default_values()
    seed = 1
    for name, offset, fmt, count, since in FIELDS:
        values = []
        for k in range(count):
            seed = (seed * 1103515245 + 12345) % (1 << 31)
            if fmt == 'c':
                values.append((seed / 1000.0, bool(seed & 1)))
            elif fmt == '?':
                values.append(not v[name][k])
            elif fmt in 'fd':
                values.append(float(seed % 100000) / 8.0)
            elif fmt == 'B':
                values.append(seed % 251 + 1)
            elif fmt == 'H':
                values.append(seed % 65535 + 1)
            elif fmt == 'I':
                values.append(seed)
            else:
                values.append(seed - (1 << 30))
        v[name] = values
    v['Version'] = [version]
    v['UseHighestTagOpacity'] = [False]
    if version < 31:
        d = default_values()
        for name, offset, fmt, count, since in FIELDS:
            if since > version:
                v[name] = d[name]
    return v


def patterned_slots():
    slots = default_slots()
    slots[0] = s_string('brain.orv')
    slots[11] = s_list(['user%d' % i for i in range(32)], s_string)
    slots[7] = s_list([(1.0, 2.0, 3.0, 4, 17)], lambda p: struct.pack('<3fii', *p))
    slots[31] = s_list([(2, 0.5, 0.25, 1.0, 'tip', 1.5, 0.0, 0.0, 2.0)],
                       lambda l: struct.pack('<i3f', *l[:4]) + s_string(l[4]) + struct.pack('<4f', *l[5:]))
    return slots


def stored_make(folder):
    for version in (20, 31):
        values = patterned_values(version)
        write(os.path.join(folder, 'v%d.bin' % version),
              stored_state(values, patterned_slots(), ('slide.png', b'\x89PNG-bytes')))
        write(os.path.join(folder, 'v%d.raw' % version), raw_record(values))
    # Slot tables: count 30 and 33, and tables no reader should take.
    slots = patterned_slots()
    data = b''.join(slots)
    offsets = slot_offsets(slots)
    write(os.path.join(folder, 'table30.bin'), stored_slot_table(offsets, data, 30))
    write(os.path.join(folder, 'table33.bin'), stored_slot_table(offsets + [len(data)], data, 33))
    write(os.path.join(folder, 'table0.bin'), stored_slot_table([], data, 0))
    back = list(offsets)
    back[5], back[6] = back[6], back[5]
    write(os.path.join(folder, 'decreasing.bin'), stored_slot_table(back, data))
    past = list(offsets)
    past[31] = len(data) + 1
    write(os.path.join(folder, 'pastbytes.bin'), stored_slot_table(past, data))
    table = stored_slot_table(offsets, data)
    write(os.path.join(folder, 'beyondstream.bin'), table[:-1])
    write(os.path.join(folder, 'hugecount.bin'), table[:8 * 33] + struct.pack('<Q', 1 << 62))
    return []


def stored_check(folder):
    errors = []
    for version in (20, 31):
        source = read(os.path.join(folder, 'v%d.bin' % version))
        again = read(os.path.join(folder, 'v%d.again' % version))
        check_same(errors, 'v%d written back' % version, again, source)
        check_record(errors, 'v%d read into the record' % version,
                     read(os.path.join(folder, 'v%d.engine-raw' % version)),
                     read(os.path.join(folder, 'v%d.raw' % version)))
    # What the engine wrote of a record with every field set: this reader
    # takes it whole, with the flag that is never stored left out.
    raw = read(os.path.join(folder, 'engine.raw'))
    data = read(os.path.join(folder, 'engine.bin'))
    try:
        values, table, image, end = read_stored_state(data)
        check_same(errors, 'engine stream read to its end', end, len(data))
        want = unpack_raw(raw)
        check_same(errors, 'UseHighestTagOpacity in the engine record', want['UseHighestTagOpacity'], [True])
        want['UseHighestTagOpacity'] = [False]
        values['UseHighestTagOpacity'] = [False]
        check_record(errors, 'engine record fields', raw_record(values), raw_record(want))
        check_same(errors, 'engine image', image, (b'shot.png', b'12345'))
        slots = read(os.path.join(folder, 'engine.slots'))
        check_same(errors, 'engine slot table', stored_slot_table(*table), slots)
    except Cut:
        errors.append('the engine stream ends early')
    return errors


# ---------------------------------------------------------------- items
ITEM_NAMES = [
    'ProjectTransformation', 'AttachedProjectTransformation', 'OpenedProject', 'AttachedProject', 'Cutplanes',
    'HeadTransform', 'HandleTransforms', 'ToolNames', 'UserGeometry', 'UserAudioBuffer', 'CountingPointUniqueID',
    'ROI', 'ShaderVariant', 'ShaderUniforms', 'ShaderRenderID', 'ColorMatrix', 'ColorPalette', 'PaletteHash',
    'AttachedShaderVariant', 'AttachedShaderUniforms', 'AttachedShaderRenderID', 'AttachedColorMatrix',
    'AttachedColorPalette', 'AttachedPaletteHash', 'PaletteRaster', 'AttachedPaletteRaster', 'CountingPoints',
    'CountingPointColorMap', 'ArrowDecorations', 'BoxDecorations', 'UserNames', 'UserAffiliations', 'UserColors',
    'MeshTransformation', 'AttachedMeshTransformation', 'WhiteboardStrokes', 'ShouldClearWhiteboard',
    'AreMenusOpen', 'SupplementalImage', 'AngleMeasurements', 'LengthMeasurements', 'Labels', 'LeaderLabels',
    'SelectedMesh', 'SurfaceTagOpacities', 'SurfaceGlobalOpacity', 'TransferFunctionColors',
    'TransferFunctionOpacity', 'UserEmotions', 'ConfettiBuffer', 'IsRoomOn', 'FurnitureSettingID', 'ChairCount',
    'SkyboxID', 'NarrationState', 'NarrationMenuState', 'NarrationMenuTransform', 'InactiveUsers', 'MutedUsers',
    'PartyMode', 'RoiLocked', 'RoomBrightness', 'UseAutoBrightness', 'MaskStrokes', 'IndependentMeshTransforms',
    'NarrationViewerPosition', 'NarrationViewerLookDirection', 'MVDTransformation', 'MVDAxisIndex', 'MVDSource',
    'AreLeftRadialMenusOpen', 'AreRightRadialMenusOpen', 'RightRadialMenuSelection', 'LeftRadialMenuSelection',
    'OverlapMasks', 'CutMeshes', 'MeshCutDistance', 'TimepointID', 'AttachedTimepointID', 'IsMoviePlaying',
    'IsAttachedMoviePlaying', 'FrameHz', 'AttachedFrameHz', 'MultiTrackingSeries', 'MultiTrackingHash',
    'UserAvatarVersions', 'UserAvatarURLs', 'DrawingPoints', 'IsMirrorModeEnabled', 'UserAudioBufferMeans',
    'RayCasterTransform', 'IsRayCasterSaved', 'DroneCameraTransform', 'IsShowingMasks', 'MaskIdTexelPairs',
    'SpinData', 'CutplaneAngleOffset', 'HardwareType', 'UseHighestTagOpacity', 'MenuPanelVisibility',
    'IsPassthroughModeEnabled',
]
IDS = {
    'ProjectTransformation': 201, 'AttachedProjectTransformation': 202, 'Cutplanes': 203, 'HeadTransform': 204,
    'HandleTransforms': 205, 'ShaderVariant': 206, 'AttachedShaderVariant': 207, 'ShaderRenderID': 208,
    'AttachedShaderRenderID': 209, 'ColorMatrix': 210, 'AttachedColorMatrix': 211, 'ColorPalette': 212,
    'AttachedColorPalette': 213, 'CountingPointUniqueID': 214, 'ROI': 215, 'MeshTransformation': 216,
    'AttachedMeshTransformation': 217, 'UserColors': 218, 'ShouldClearWhiteboard': 219, 'AreMenusOpen': 220,
    'SurfaceGlobalOpacity': 221, 'UserEmotions': 222, 'ConfettiBuffer': 223, 'IsRoomOn': 224, 'SkyboxID': 225,
    'NarrationState': 226, 'InactiveUsers': 227, 'MutedUsers': 228, 'PartyMode': 229, 'RoiLocked': 230,
    'NarrationMenuState': 231, 'NarrationMenuTransform': 232, 'NarrationViewerPosition': 233,
    'NarrationViewerLookDirection': 234, 'RoomBrightness': 235, 'UseAutoBrightness': 236, 'MVDTransformation': 237,
    'MVDAxisIndex': 238, 'AreLeftRadialMenusOpen': 239, 'AreRightRadialMenusOpen': 240, 'OverlapMasks': 241,
    'CutMeshes': 242, 'MeshCutDistance': 243, 'TimepointID': 244, 'AttachedTimepointID': 245,
    'IsMoviePlaying': 246, 'IsAttachedMoviePlaying': 247, 'FrameHz': 248, 'AttachedFrameHz': 249,
    'MultiTrackingHash': 250, 'FurnitureSettingID': 251, 'ChairCount': 252, 'UserAvatarVersions': 253,
    'UserAudioBufferMeans': 254, 'RayCasterTransform': 255, 'IsRayCasterSaved': 256, 'DroneCameraTransform': 257,
    'MVDSource': 258, 'IsShowingMasks': 259, 'RightRadialMenuSelection': 260, 'LeftRadialMenuSelection': 261,
    'IsMirrorModeEnabled': 262, 'SpinData': 263, 'CutplaneAngleOffset': 264, 'HardwareType': 265,
    'UseHighestTagOpacity': 266, 'MenuPanelVisibility': 267, 'IsPassthroughModeEnabled': 268,
    'UserAudioBuffer': 400, 'OpenedProject': 500, 'AttachedProject': 501, 'ShaderUniforms': 502,
    'AttachedShaderUniforms': 503, 'ToolNames': 504, 'UserGeometry': 505, 'CountingPoints': 506,
    'CountingPointColorMap': 507, 'ArrowDecorations': 508, 'BoxDecorations': 509, 'UserNames': 510,
    'UserAffiliations': 511, 'WhiteboardStrokes': 512, 'AngleMeasurements': 513, 'LengthMeasurements': 514,
    'SurfaceTagOpacities': 515, 'MaskStrokes': 516, 'TransferFunctionColors': 517, 'TransferFunctionOpacity': 518,
    'IndependentMeshTransforms': 519, 'PaletteRaster': 520, 'AttachedPaletteRaster': 521, 'PaletteHash': 522,
    'AttachedPaletteHash': 523, 'MultiTrackingSeries': 524, 'UserAvatarURLs': 525, 'DrawingPoints': 526,
    'Labels': 527, 'SelectedMesh': 528, 'MaskIdTexelPairs': 529, 'LeaderLabels': 530, 'SupplementalImage': 700,
}
# Items of one user (G/U column U); every other is room-wide.
USER_ITEMS = {'HeadTransform', 'HandleTransforms', 'ToolNames', 'UserGeometry', 'UserAudioBuffer', 'UserNames',
              'UserAffiliations', 'UserColors', 'AreMenusOpen', 'UserEmotions', 'ConfettiBuffer', 'InactiveUsers',
              'MutedUsers', 'PartyMode', 'AreLeftRadialMenusOpen', 'AreRightRadialMenusOpen',
              'RightRadialMenuSelection', 'LeftRadialMenuSelection', 'UserAvatarVersions', 'UserAvatarURLs',
              'UserAudioBufferMeans', 'CutplaneAngleOffset', 'HardwareType'}
SLOT_OF = {'OpenedProject': 0, 'AttachedProject': 1, 'ShaderUniforms': 2, 'AttachedShaderUniforms': 3,
           'UserGeometry': 6, 'CountingPoints': 7, 'CountingPointColorMap': 8, 'ArrowDecorations': 9,
           'BoxDecorations': 10, 'UserNames': 11, 'UserAffiliations': 12, 'WhiteboardStrokes': 13,
           'AngleMeasurements': 14, 'LengthMeasurements': 15, 'SurfaceTagOpacities': 16, 'MaskStrokes': 17,
           'TransferFunctionColors': 18, 'TransferFunctionOpacity': 19, 'IndependentMeshTransforms': 20,
           'PaletteHash': 21, 'PaletteRaster': 22, 'AttachedPaletteRaster': 23, 'AttachedPaletteHash': 24,
           'MultiTrackingSeries': 25, 'UserAvatarURLs': 26, 'DrawingPoints': 27, 'Labels': 28, 'SelectedMesh': 29,
           'MaskIdTexelPairs': 30, 'LeaderLabels': 31}


def item(name, *parts):
    return struct.pack('<I', IDS[name]) + b''.join(parts)


def p(fmt, *values):
    return struct.pack('<' + fmt, *values)


MAT = [float(k + 1) / 4.0 for k in range(16)]
MAT2 = [float(16 - k) for k in range(16)]


def counting_point(pt):
    return p('3fii', *pt)


def arrow(a):
    return p('4f4f2f4i4i3fi', *a)


ARROW = tuple(float(k) for k in range(10)) + tuple(range(11, 19)) + (19.0, 20.0, 21.0, 22)
BOX = tuple(float(k) for k in range(1, 9)) + tuple(range(9, 17)) + (17.0, 18)
ANGLE = tuple(float(k) / 2 for k in range(10))
STROKE = (1, 2, 3, 4, 5, 6, 7, 8, 1.5)
MASK = (1.0, 2.0, 3.0, 4.0, 0x810005) + tuple(MAT)
NODE = tuple(float(k) for k in range(10)) + (65535, 2, 1)


def box(b):
    return p('4f4f4i4ifi', *b)


def label(l):
    return p('3f', *l[:3]) + s_string(l[3]) + p('f', l[4])


def leader(l):
    return p('i3f', *l[:4]) + s_string(l[4]) + p('4f', *l[5:])


def onion(entry):
    sid, colour, frames = entry
    return p('i3i', sid, *colour) + s_list(frames, lambda f: p('i3f', *f))


def raster(dtype, bpv, x, y, z, fill):
    row = x * bpv
    padded = (row + 3) // 4 * 4
    data = b''
    for line in range(y * z):
        data += bytes((fill + line * 7 + k) % 256 for k in range(row)) + bytes(padded - row)
    return p('4i', dtype, x, y, z) + data


class Case:
    def __init__(self, name, packet, record=None, slots=None, audio=None, image=None, to_global=False,
                 global_record=None, complete=True, sentinel=True, fails=False, slot_prefix=None):
        self.name, self.to_global = name, to_global
        self.record = record or []            # (field, element index, value)
        self.slots = slots or {}              # slot -> whole encoding
        self.slot_prefix = slot_prefix or {}  # slot -> leading bytes (the last slot keeps old bytes)
        self.audio = audio or {}              # user -> 2720 bytes
        self.image = image                    # (name, bytes)
        self.global_record = global_record    # changes of the room-wide state, with to_global
        self.complete, self.fails = complete, fails
        self.packet = packet
        self.sentinel = None
        if sentinel:
            field = 'AttachedTimepointID' if 'TimepointID' in [r[0] for r in self.record] else 'TimepointID'
            self.packet += item(field, p('I', 0xC0FFEE))
            self.sentinel = field


def record_cases():
    cases = []

    def field_case(name, fmt, value, label=None):
        values = value if isinstance(value, tuple) else (value,)
        cases.append(Case(label or name, item(name, p(fmt, *values)),
                          record=[(name, k, v) for k, v in enumerate(values)]))

    def user_case(name, fmt, user, value, field=None, user_format='I', label=None):
        values = value if isinstance(value, tuple) else (value,)
        count = FIELD[field or name][3] // 32
        cases.append(Case(label or name, item(name, p(user_format, user), p(fmt, *values)),
                          record=[(field or name, user * count + k, v) for k, v in enumerate(values)]
                          if user < 32 else []))

    field_case('ProjectTransformation', '16f', tuple(MAT))
    cases.append(Case('ProjectTransformation zero matrix', item('ProjectTransformation', p('16f', *[0.0] * 16))))
    cases.append(Case('ProjectTransformation identity', item('ProjectTransformation', p('16f', *IDENTITY)),
                      record=[('ProjectTransformation', 15, 1.0)]))
    field_case('AttachedProjectTransformation', '16f', tuple(MAT2))
    planes = tuple(float(k) + 0.5 for k in range(40))
    cases.append(Case('Cutplanes', item('Cutplanes', p('i40f', 10, *planes)),
                      record=[('Cutplanes', k, planes[k]) for k in range(40)]))
    # Fewer than ten planes: the others keep theirs.
    cases.append(Case('Cutplanes three after ten',
                      item('Cutplanes', p('i40f', 10, *planes)) + item('Cutplanes', p('i12f', 3, *[9.0] * 12)),
                      record=[('Cutplanes', k, 9.0 if k < 12 else planes[k]) for k in range(40)]))
    user_case('HeadTransform', '16f', 5, tuple(MAT))
    user_case('HeadTransform', '16f', 40, tuple(MAT), label='HeadTransform user 40')
    cases.append(Case('HandleTransforms', item('HandleTransforms', p('I16f16f', 7, *(MAT + MAT2))),
                      record=[('HandleTransformsFirst', 7 * 16 + k, MAT[k]) for k in range(16)] +
                      [('HandleTransformsSecond', 7 * 16 + k, MAT2[k]) for k in range(16)]))
    cases.append(Case('HandleTransforms user 40', item('HandleTransforms', p('I16f16f', 40, *(MAT + MAT2)))))
    for name, value in (('ShaderVariant', 3), ('AttachedShaderVariant', 4), ('ShaderRenderID', 5),
                        ('AttachedShaderRenderID', 6), ('ColorPalette', 7), ('AttachedColorPalette', 8),
                        ('CountingPointUniqueID', 123456), ('SkyboxID', 9 ^ 8), ('IsShowingMasks', 4 + 8 + 32)):
        field_case(name, 'i', value)
    field_case('ColorMatrix', '4i', (0, 1, 2, 3))
    field_case('AttachedColorMatrix', '4i', (3, 2, 1, -1))
    field_case('ROI', '6f', (0.1, 0.2, 0.3, 0.4, 0.5, 0.6))
    field_case('MeshTransformation', '16f', tuple(MAT))
    field_case('AttachedMeshTransformation', '16f', tuple(MAT2))
    user_case('UserColors', 'i', 2, -123456)
    field_case('ShouldClearWhiteboard', '?', True)
    cases.append(Case('AreMenusOpen', item('AreMenusOpen', p('I', 0x80000001)),
                      record=[('AreMenusOpen', 0, 0x80000001)]))
    field_case('SurfaceGlobalOpacity', 'f', 0.75)
    user_case('UserEmotions', 'B', 3, 4)
    cases.append(Case('ConfettiBuffer', item('ConfettiBuffer', p('Id?', 9, 12.5, True)),
                      record=[('ConfettiBuffer', 9, (12.5, True))]))
    cases.append(Case('ConfettiBuffer user 40', item('ConfettiBuffer', p('Id?', 40, 12.5, True))))
    field_case('IsRoomOn', '?', False)
    field_case('NarrationState', 'B', 2)
    user_case('InactiveUsers', '?', 31, True)
    cases.append(Case('MutedUsers 3', item('MutedUsers', p('I?', 3, True)), record=[('MutedUsers', 0, 8)]))
    cases.append(Case('MutedUsers 3 then cleared', item('MutedUsers', p('I?', 3, True)) +
                      item('MutedUsers', p('I?', 5, True)) + item('MutedUsers', p('I?', 3, False)),
                      record=[('MutedUsers', 0, 32)]))
    cases.append(Case('MutedUsers 35', item('MutedUsers', p('I?', 35, True)), record=[('MutedUsers', 0, 8)]))
    cases.append(Case('PartyMode', item('PartyMode', p('d', 1234.5)), record=[('PartyMode', 0, 1234.5)]))
    field_case('RoiLocked', '?', True)
    field_case('NarrationMenuState', 'H', 0x0502)
    field_case('NarrationMenuTransform', '16f', tuple(MAT))
    field_case('NarrationViewerPosition', '3f', (1.0, 2.0, 3.0))
    field_case('NarrationViewerLookDirection', '3f', (0.0, 1.0, 0.0))
    field_case('RoomBrightness', 'f', 0.25)
    field_case('UseAutoBrightness', '?', False)
    field_case('MVDTransformation', '16f', tuple(MAT))
    field_case('MVDAxisIndex', '4i', (0, -1, 2, 2))
    field_case('MVDSource', 'B', 1)
    cases.append(Case('AreLeftRadialMenusOpen', item('AreLeftRadialMenusOpen', p('i?', 4, True)),
                      record=[('AreLeftRadialMenusOpen', 0, 16)]))
    cases.append(Case('AreRightRadialMenusOpen', item('AreRightRadialMenusOpen', p('i?', -1, True)),
                      record=[('AreRightRadialMenusOpen', 0, 0x80000000)]))
    user_case('RightRadialMenuSelection', 'B', 8, 3, user_format='i')
    user_case('LeftRadialMenuSelection', 'B', 9, 5, user_format='i')
    user_case('LeftRadialMenuSelection', 'B', 33, 5, user_format='i', label='LeftRadialMenuSelection user 33')
    field_case('OverlapMasks', '?', True)
    field_case('CutMeshes', '?', True)
    field_case('MeshCutDistance', 'f', 0.125)
    field_case('TimepointID', 'I', 17)
    field_case('AttachedTimepointID', 'I', 18)
    field_case('IsMoviePlaying', '?', True)
    field_case('IsAttachedMoviePlaying', '?', True)
    field_case('FrameHz', 'B', 3)
    field_case('AttachedFrameHz', 'B', 4)
    digest = hashlib.sha256(b'series').hexdigest().encode() + b'\0'
    cases.append(Case('MultiTrackingHash', item('MultiTrackingHash', digest),
                      record=[('MultiTrackingHash', k, digest[k]) for k in range(65)]))
    field_case('FurnitureSettingID', 'B', 2)
    field_case('ChairCount', 'B', 7)
    user_case('UserAvatarVersions', 'B', 12, 3)
    field_case('IsMirrorModeEnabled', '?', True)
    user_case('UserAudioBufferMeans', 'i', 13, 4242)
    field_case('RayCasterTransform', '16f', tuple(MAT))
    field_case('IsRayCasterSaved', '?', True)
    field_case('DroneCameraTransform', '16f', tuple(MAT2))
    field_case('SpinData', '?', True)
    user_case('CutplaneAngleOffset', 'f', 14, 22.5)
    user_case('HardwareType', 'B', 15, 2)
    user_case('HardwareType', 'B', 32, 2, label='HardwareType user 32')
    field_case('UseHighestTagOpacity', '?', True)
    field_case('MenuPanelVisibility', 'I', 0x1F)
    field_case('IsPassthroughModeEnabled', '?', True)
    return cases


def audio_entry(data, time):
    return data + bytes(2712 - len(data)) + p('d', time)


def slot_cases():
    cases = []
    d = default_slots()

    def per_user(slot, user, text):
        values = [''] * 32
        values[user] = text
        return s_list(values, s_string)

    def replace(name, value_bytes, slot_bytes=None, label=None):
        cases.append(Case(label or name, item(name, value_bytes),
                          slots={SLOT_OF[name]: slot_bytes if slot_bytes is not None else value_bytes}))

    samples = bytes((k * 13) % 256 for k in range(2708))
    cases.append(Case('UserAudioBuffer', item('UserAudioBuffer', p('IdI', 6, 3.5, len(samples)), samples),
                      audio={6: audio_entry(samples, 3.5)}))
    full = bytes((k * 7) % 256 for k in range(2712))
    cases.append(Case('UserAudioBuffer 2712 bytes', item('UserAudioBuffer', p('IdI', 0, 1.0, 2712), full),
                      audio={0: audio_entry(full, 1.0)}))
    cases.append(Case('UserAudioBuffer 2713 bytes', item('UserAudioBuffer', p('IdI', 0, 1.0, 2713), full + b'x')))
    cases.append(Case('UserAudioBuffer user 40', item('UserAudioBuffer', p('IdI', 40, 1.0, 100), bytes(100))))
    replace('OpenedProject', s_string('h\u00e9llo.orv'))
    replace('AttachedProject', s_string('second'))
    replace('ShaderUniforms', s_string('{"gamma": 1.5}'))
    replace('AttachedShaderUniforms', s_string('{}'))
    cases.append(Case('ToolNames', item('ToolNames', p('I', 3), s_string('Pen'), s_string('Laser')),
                      slots={4: per_user(4, 3, 'Pen'), 5: per_user(5, 3, 'Laser')}))
    cases.append(Case('UserGeometry', item('UserGeometry', p('I', 0), s_string('L 0 0 0 1 1 1')),
                      slots={6: per_user(6, 0, 'L 0 0 0 1 1 1')}))
    points = [(1.0, 2.0, 3.0, 4, 10), (-1.0, 0.5, 9.0, 7, 11)]
    replace('CountingPoints', s_list(points, counting_point))
    cases.append(Case('CountingPointColorMap', item('CountingPointColorMap', p('i4i', 2, 1, 5, 1, 7)),
                      slots={8: p('i2i', 1, 1, 7)}))
    cases.append(Case('CountingPointColorMap in key order',
                      item('CountingPointColorMap', p('i4i', 2, 3, 0, -1, 6)), slots={8: p('i4i', 2, -1, 6, 3, 0)}))
    replace('ArrowDecorations', s_list([ARROW], arrow))
    replace('BoxDecorations', s_list([BOX, BOX], box))
    cases.append(Case('UserNames', item('UserNames', p('I', 31), s_string('Ada')), slots={11: per_user(11, 31, 'Ada')}))
    cases.append(Case('UserNames user 40', item('UserNames', p('I', 40), s_string('Nobody'))))
    cases.append(Case('UserAffiliations', item('UserAffiliations', p('I', 1), s_string('Lab')),
                      slots={12: per_user(12, 1, 'Lab')}))
    strokes = [STROKE, (9, 8, 7, 6, 5, 4, 3, 2, 0.5), (0, 0, 1, 1, 255, 0, 0, 255, 2.0)]
    cases.append(Case('WhiteboardStrokes three', b''.join(item('WhiteboardStrokes', p('8if', *s)) for s in strokes),
                      slots={13: s_list(strokes, lambda s: p('8if', *s))}))
    replace('AngleMeasurements', s_list([ANGLE], lambda a: p('10f', *a)))
    polylines = [[(1.0, 2.0, 3.0, 0.0, 0.0), (4.0, 6.0, 3.0, 3.6, 3.6)], []]
    replace('LengthMeasurements', s_list(polylines, lambda l: s_list(l, lambda a: p('5f', *a))))
    cases.append(Case('SurfaceTagOpacities', item('SurfaceTagOpacities', p('i', 2), s_string('b'), p('f', 0.5),
                                                  s_string('a'), p('f', 0.25)),
                      slots={16: p('i', 2) + s_string('a') + p('f', 0.25) + s_string('b') + p('f', 0.5)}))
    cases.append(Case('MaskStrokes two', item('MaskStrokes', p('4fI16f', *MASK)) + item('MaskStrokes', p('4fI16f', *MASK)),
                      slots={17: s_list([MASK, MASK], lambda m: p('4fI16f', *m))}))
    replace('TransferFunctionColors', s_list([(0.0, 1.0, 0.0, 0.0), (1.0, 0.0, 0.0, 1.0)], lambda c: p('4f', *c)))
    replace('TransferFunctionOpacity', s_list([(0.0, 0.0), (0.5, 1.0)], lambda c: p('2f', *c)))
    cases.append(Case('IndependentMeshTransforms', item('IndependentMeshTransforms', s_string('m1'), p('16f', *MAT)) +
                      item('IndependentMeshTransforms', s_string('m2'), p('16f', *MAT2)) +
                      item('IndependentMeshTransforms', s_string('m1'), p('16f', *IDENTITY)),
                      slots={20: p('i', 1) + s_string('m2') + p('16f', *MAT2)}))
    replace('PaletteRaster', raster(6, 3, 3, 2, 1, 5))
    replace('AttachedPaletteRaster', raster(1, 2, 1, 1, 1, 9))
    replace('PaletteHash', s_string('palette-1'))
    replace('AttachedPaletteHash', s_string('palette-2'))
    series = [(5, (1, 2, 3), [(0, 1.0, 2.0, 3.0), (3, 4.0, 5.0, 6.0)]), (2, (7, 8, 9), [(1, 0.5, 0.5, 0.5)])]
    cases.append(Case('MultiTrackingSeries', item('MultiTrackingSeries', s_list(series, onion)),
                      slots={25: s_list(sorted(series), onion)}))
    cases.append(Case('UserAvatarURLs', item('UserAvatarURLs', p('I', 30), s_string('https://a/b.glb')),
                      slots={26: per_user(26, 30, 'https://a/b.glb')}))
    nodes = [ZERO_NODE] * 32
    nodes[4] = NODE
    cases.append(Case('DrawingPoints', item('DrawingPoints', p('I', 4), drawing_node(NODE)),
                      slots={27: s_list(nodes, drawing_node)}))
    cases.append(Case('DrawingPoints user 40', item('DrawingPoints', p('I', 40), drawing_node(NODE))))
    labels = [(1.0, 2.0, 3.0, 'cell', 0.5), (0.0, 0.0, 0.0, '', 1.0)]
    replace('Labels', s_list(labels, label))
    replace('SelectedMesh', s_string('mesh 3'))
    replace('MaskIdTexelPairs', s_list([(1, 70000), (65535, 1)], lambda t: p('HI', *t)))
    leaders = [(2, 1.0, 2.0, 3.0, 'tip', 0.5, 4.0, 5.0, 6.0), (2, 0.0, 0.0, 0.0, 'other', 1.0, 0.0, 0.0, 0.0)]
    replace('LeaderLabels', s_list(leaders, leader))
    one = s_list(leaders[:1], leader)
    cases.append(Case('LeaderLabels shorter in place', item('LeaderLabels', s_list(leaders, leader)) +
                      item('LeaderLabels', one), slot_prefix={31: one}))
    cases.append(Case('LeaderLabels empty', item('LeaderLabels', p('i', 0)), slot_prefix={31: p('i', 0)}))
    cases.append(Case('SupplementalImage', item('SupplementalImage', s_string('slide.png'), p('Q', 5), b'12345'),
                      image=(b'slide.png', b'12345')))
    cases.append(Case('SupplementalImage n 0', item('SupplementalImage', s_string('empty.png'), p('Q', 0)),
                      image=(b'empty.png', b'')))
    return cases


def edge_cases():
    cases = []
    # Room-wide items go to the registry's own state when asked to; items of
    # one user never do.
    cases.append(Case('global item to the room state', item('ShaderVariant', p('i', 7)), to_global=True,
                      sentinel=False, global_record=[('ShaderVariant', 0, 7)]))
    cases.append(Case('user item with the room flag', item('HeadTransform', p('I16f', 2, *MAT)), to_global=True,
                      sentinel=False, record=[('HeadTransform', 2 * 16 + k, MAT[k]) for k in range(16)]))
    # An unknown id ends its packet: what follows is not read as items.
    for unknown in (0, 269):
        c = Case('unknown id %d' % unknown, p('I', unknown) + item('ChairCount', p('B', 9)), complete=False,
                 sentinel=False)
        cases.append(c)
    cases.append(Case('three stray bytes after an item', item('ChairCount', p('B', 9)) + b'\xfc\x00\x00',
                      record=[('ChairCount', 0, 9)], complete=False, sentinel=False))
    # Values cut short fail; nothing of them is kept.
    cases.append(Case('HeadTransform cut short', item('HeadTransform', p('I', 1), p('3f', 1, 2, 3)), fails=True,
                      sentinel=False))
    cases.append(Case('UserAudioBuffer longer than the packet', item('UserAudioBuffer', p('IdI', 1, 1.0, 4000),
                                                                       bytes(100)), fails=True, sentinel=False))
    cases.append(Case('CountingPoints count beyond the packet', item('CountingPoints', p('i', 1 << 28), bytes(20)),
                      fails=True, sentinel=False))
    cases.append(Case('negative label count', item('Labels', p('i', -1)), fails=True, sentinel=False))
    return cases


def all_cases():
    return record_cases() + slot_cases() + edge_cases()


def safe(name):
    return ''.join(ch if ch.isalnum() else '_' for ch in name)


def items_make(folder):
    cases = all_cases()
    names = set()
    covered = set()
    with open(os.path.join(folder, 'cases.txt'), 'w') as listing:
        for c in cases:
            assert safe(c.name) not in names, c.name
            names.add(safe(c.name))
            write(os.path.join(folder, safe(c.name) + '.item'), c.packet)
            listing.write('%s %d\n' % (safe(c.name), 1 if c.to_global else 0))
            covered.add(struct.unpack_from('<I', c.packet)[0])
    missing = sorted(set(IDS.values()) - covered)
    return ['ids without a case: %r' % missing] if missing else []


def expected_record(changes, defaults=None):
    values = defaults or default_values()
    for name, index, value in changes:
        values[name] = list(values[name])
        values[name][index] = value
    return raw_record(values)


def items_check(folder):
    errors = []
    for c in all_cases():
        base = os.path.join(folder, safe(c.name))
        outcome = read(base + '.outcome').decode().split()
        failed, complete, dirty = outcome[0] == 'threw', outcome[1] == 'complete', outcome[2] == 'dirty'
        what = c.name + ': '
        check_same(errors, what + 'threw', failed, c.fails)
        if c.fails:
            check_record(errors, what + 'record', read(base + '.record'), raw_record(default_values()))
            check_same(errors, what + 'slots', read(base + '.slots')[8 + 256 + 8:], b''.join(default_slots()))
            continue
        check_same(errors, what + 'every item applied', complete, c.complete)
        # The room flag keeps room-wide items out of the given state.
        check_same(errors, what + 'dirty', dirty, not (c.to_global and c.global_record is not None) and
                   c.name not in ('unknown id 0', 'unknown id 269'))
        changes = list(c.record)
        if c.sentinel:
            changes.append((c.sentinel, 0, 0xC0FFEE))
        check_record(errors, what + 'record', read(base + '.record'), expected_record(changes))
        if c.global_record is not None:
            check_record(errors, what + 'room-wide record', read(base + '.global'), expected_record(c.global_record))
        # Slots: every slot as expected, offsets following the encodings.
        want = default_slots()
        for slot, value in c.slots.items():
            want[slot] = value
        offsets, data = read_slot_table(Reader(read(base + '.slots')))
        if c.slot_prefix:
            check_same(errors, what + 'offsets', offsets, slot_offsets(want))
            for slot, prefix in c.slot_prefix.items():
                check_same(errors, what + 'slot %d' % slot, data[offsets[slot]:offsets[slot] + len(prefix)], prefix)
        else:
            check_same(errors, what + 'offsets', offsets, slot_offsets(want))
            got = [data[offsets[i]:(offsets[i + 1] if i < 31 else offsets[i] + len(want[i]))] for i in range(32)]
            for i in range(32):
                check_same(errors, what + 'slot %d' % i, got[i], want[i])
        audio = read(base + '.audio')
        check_same(errors, what + 'audio size', len(audio), 32 * 2720 + 4)
        for user in range(32):
            entry = audio[user * 2720:(user + 1) * 2720]
            check_same(errors, what + 'audio %d' % user, entry, c.audio.get(user, bytes(2720)))
        image = read(base + '.image')
        length, = struct.unpack_from('<i', image)
        got_image = (image[4:4 + length], image[4 + length:])
        check_same(errors, what + 'image', got_image, c.image or (b'', b''))
    return errors


def managers_make(folder):
    """Arrows, counting points and labels as items, with their values as
    text lines for the test to compare the managers' decoding with."""
    points = [(0.25, -1.5, 3.0, 2, 41), (7.0, 8.0, 9.0, 6, 42)]
    arrows = [ARROW, tuple(float(k) * 2 for k in range(10)) + (255, 0, 0, 255, 0, 255, 0, 255) + (1.0, 0.1, 0.2, 7)]
    labels = [(1.0, 2.0, 3.0, 'nucleus', 0.5)]
    leaders = [(2, 1.0, 2.0, 3.0, 'tip', 0.5, 4.0, 5.0, 6.0)]
    packet = (item('CountingPoints', s_list(points, counting_point)) +
              item('CountingPointColorMap', p('i4i', 2, 2, 1, 6, 1)) +
              item('ArrowDecorations', s_list(arrows, arrow)) + item('Labels', s_list(labels, label)) +
              item('LeaderLabels', s_list(leaders, leader)))
    write(os.path.join(folder, 'managers.item'), packet)
    with open(os.path.join(folder, 'managers.txt'), 'w') as out:
        for pt in points:
            out.write('point %r %r %r %d %d\n' % pt)
        for a in arrows:
            out.write('arrow ' + ' '.join(repr(x) for x in a) + '\n')
        for l in labels:
            out.write('label %r %r %r %s %r\n' % l)
        for l in leaders:
            out.write('leader %d %r %r %r %s %r %r %r %r\n' % l)
    return []


# ---------------------------------------------------------------- packets
# The value's wire form of every fixed-size item: a user item leads with its
# user (u32), a few carry their own layout.
WIRE = {
    'HeadTransform': 'I16f', 'HandleTransforms': 'I16f16f', 'UserColors': 'Ii', 'AreMenusOpen': 'I',
    'UserEmotions': 'IB', 'ConfettiBuffer': 'Id?', 'InactiveUsers': 'I?', 'MutedUsers': 'I?', 'PartyMode': 'd',
    'AreLeftRadialMenusOpen': 'i?', 'AreRightRadialMenusOpen': 'i?', 'RightRadialMenuSelection': 'iB',
    'LeftRadialMenuSelection': 'iB', 'UserAvatarVersions': 'IB', 'UserAudioBufferMeans': 'Ii',
    'CutplaneAngleOffset': 'If', 'HardwareType': 'IB', 'UseHighestTagOpacity': '?',
}
VOXEL_BYTES = {0: 1, 1: 1, 3: 2, 6: 3, 9: 4, 12: 4}


class _Cursor:
    def __init__(self, data, at):
        self.data, self.at = data, at

    def take(self, fmt):
        values = struct.unpack_from('<' + fmt, self.data, self.at)
        self.at += struct.calcsize('<' + fmt)
        return values

    def skip(self, n):
        if n < 0 or self.at + n > len(self.data):
            raise ValueError('an item runs past its packet')
        self.at += n

    def string(self):
        self.skip(self.take('i')[0])

    def items(self, each):
        for _ in range(self.take('i')[0]):
            each()


def _slot_value(name, c):
    fixed = {'CountingPoints': 20, 'ArrowDecorations': 88, 'BoxDecorations': 72, 'AngleMeasurements': 40,
             'TransferFunctionColors': 16, 'TransferFunctionOpacity': 8, 'MaskIdTexelPairs': 6}
    if name in ('OpenedProject', 'AttachedProject', 'ShaderUniforms', 'AttachedShaderUniforms', 'PaletteHash',
                'AttachedPaletteHash', 'SelectedMesh'):
        c.string()
    elif name in ('UserGeometry', 'UserNames', 'UserAffiliations', 'UserAvatarURLs'):
        c.take('I')
        c.string()
    elif name == 'ToolNames':
        c.take('I')
        c.string()
        c.string()
    elif name in fixed:
        c.items(lambda: c.skip(fixed[name]))
    elif name == 'LengthMeasurements':
        c.items(lambda: c.items(lambda: c.skip(20)))
    elif name == 'Labels':
        c.items(lambda: (c.skip(12), c.string(), c.skip(4)))
    elif name == 'LeaderLabels':
        c.items(lambda: (c.skip(16), c.string(), c.skip(16)))
    elif name == 'MultiTrackingSeries':
        c.items(lambda: (c.skip(16), c.items(lambda: c.skip(16))))
    elif name in ('PaletteRaster', 'AttachedPaletteRaster'):
        dtype, x, y, z = c.take('4i')
        c.skip((x * VOXEL_BYTES.get(dtype, 1) + 3) // 4 * 4 * y * z)
    elif name == 'IndependentMeshTransforms':
        c.string()
        c.skip(64)
    elif name == 'DrawingPoints':
        c.skip(4 + 50)
    elif name == 'WhiteboardStrokes':
        c.skip(36)
    elif name == 'MaskStrokes':
        c.skip(84)
    elif name == 'SurfaceTagOpacities':
        c.items(lambda: (c.string(), c.skip(4)))
    elif name == 'CountingPointColorMap':
        c.items(lambda: c.skip(8))
    elif name == 'UserAudioBuffer':
        c.take('Id')
        c.skip(c.take('I')[0])
    elif name == 'SupplementalImage':
        c.string()
        c.skip(c.take('Q')[0])
    else:
        raise ValueError('no wire form known for ' + name)


def split_packet(data):
    """The packet's items as (name, value bytes), in order."""
    names = {v: k for k, v in IDS.items()}
    out, c = [], _Cursor(data, 0)
    while c.at < len(data):
        ident, = c.take('I')
        if ident not in names:
            raise ValueError('unknown item %d at %d' % (ident, c.at - 4))
        name, start = names[ident], c.at
        if name == 'Cutplanes':
            c.skip(16 * c.take('i')[0])
        elif name in WIRE:
            c.skip(struct.calcsize('<' + WIRE[name]))
        elif name in FIELD and ident < 400:
            c.skip(element_size(FIELD[name][2]) * FIELD[name][3])
        else:
            _slot_value(name, c)
        out.append((name, data[start:c.at]))
    return out


def main():
    mode = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) > 2 else ''
    if mode == 'names':
        sys.stdout.write(''.join(ITEM_NAMES) + '15')
        return 0
    if mode == 'scopes':
        for name in ITEM_NAMES:
            print(IDS[name], 'U' if name in USER_ITEMS else 'G')
        return 0
    errors = {'reset': check_reset, 'stored-make': stored_make, 'stored-check': stored_check,
              'items-make': items_make, 'items-check': items_check, 'managers-make': managers_make}[mode](folder)
    for e in errors[:60]:
        print(e)
    if not errors:
        print('ok')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
