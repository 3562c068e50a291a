"""Checks the client's setters from a dump (test_clientsetters): the live
record and slot table after each call, and the items the call put on the
wire or into the recording, against the item layouts and the setters'
rules written out here.

Usage: setters.py DUMP      prints "ok" or the failures; exit status 0 or 1.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'statesync'))
import worldstate as ws  # noqa: E402

DISCONNECTED, CONNECTING, CONNECTED, RECORDING, PAUSED = range(5)
HEAD = 34
MAX = 1400

# --- the item layouts: per id, whether a slot field leads, and the value ---
FIXED = {201: 64, 202: 64, 204: 64, 205: 128, 206: 4, 207: 4, 208: 4, 209: 4, 210: 16, 211: 16, 212: 4, 213: 4,
         214: 4, 215: 24, 216: 64, 217: 64, 218: 4, 219: 1, 220: 4, 221: 4, 222: 1, 223: 9, 224: 1, 225: 4,
         226: 1, 228: 1, 229: 8, 230: 1, 231: 2, 232: 64, 233: 12, 234: 12, 235: 4, 236: 1, 237: 64, 238: 16,
         239: 1, 240: 1, 241: 1, 242: 1, 243: 4, 244: 4, 245: 4, 246: 1, 247: 1, 248: 1, 249: 1, 250: 65,
         251: 1, 252: 1, 253: 1, 254: 4, 255: 64, 256: 1, 257: 64, 258: 1, 259: 4, 260: 1, 261: 1, 262: 1, 263: 1,
         264: 4, 265: 1, 266: 1, 267: 4, 268: 1, 512: 36, 516: 84, 526: 50}
USER = {204, 205, 218, 222, 223, 228, 239, 240, 253, 254, 260, 261, 264, 265, 504, 505, 510, 511, 525, 526}
BULK = {502, 503, 505, 506, 508, 509, 513, 514, 515, 517, 518, 519, 520, 521, 522, 523, 524, 530}


def r_string(r):
    n, = r.take('i')
    return struct.pack('<i', n) + r.raw(n)


def r_list(size):
    def read(r):
        n, = r.take('i')
        return struct.pack('<i', n) + r.raw(size * n)
    return read


def r_empty(r):
    n, = r.take('i')
    if n != 0:
        raise ValueError('only empty lists are sent here')
    return struct.pack('<i', n)


def r_string_map(r):
    n, = r.take('i')
    out = struct.pack('<i', n)
    for _ in range(n):
        out += r_string(r) + r.raw(4)
    return out


def r_lists(r):
    n, = r.take('i')
    return struct.pack('<i', n) + b''.join(r_list(20)(r) for _ in range(n))


VARIABLE = {203: r_list(16), 500: r_string, 501: r_string, 502: r_string, 503: r_string,
            504: lambda r: r_string(r) + r_string(r), 505: r_string, 506: r_list(20), 507: r_list(8),
            508: r_empty, 509: r_empty, 510: r_string, 511: r_string, 513: r_list(40), 514: r_lists,
            515: r_string_map, 517: r_list(16), 518: r_list(8), 519: lambda r: r_string(r) + r.raw(64),
            522: r_string, 523: r_string, 524: r_empty, 525: r_string, 528: r_string, 529: r_list(6),
            530: r_list(36)}


def decode_items(body):
    """(id, slot or None, value bytes) of every item of a body."""
    r = ws.Reader(body)
    items = []
    while r.pos < len(body):
        item, = r.take('I')
        slot = r.take('I')[0] if item in USER else None
        if item in FIXED:
            value = r.raw(FIXED[item])
        elif item in VARIABLE:
            value = VARIABLE[item](r)
        else:
            raise ValueError('unknown item %d' % item)
        items.append((item, slot, value))
    return items


def bodies(datagrams, errors, what):
    """The update bodies, fragment groups joined; each with its group size."""
    out, groups = [], {}
    for d in datagrams:
        if len(d) < HEAD or len(d) > MAX or d[:4] != b'ov01':
            errors.append('%s: bad datagram of %d bytes' % (what, len(d)))
            continue
        seq, ack, bits, typ, retries, t, slots, gid, gsize = struct.unpack_from('<IIIBBQIHH', d, 4)
        if typ != 104 or retries != 0 or slots != 0:
            errors.append('%s: header type %d retries %d slots %d' % (what, typ, retries, slots))
        if gsize == 1:
            out.append((d[HEAD:], 1))
            continue
        groups.setdefault(seq, {})[gid] = d
    for seq, parts in groups.items():
        n = len(parts)
        if sorted(parts) != list(range(n)):
            errors.append('%s: group %d has fragments %s' % (what, seq, sorted(parts)))
            continue
        body = parts[0][HEAD:]
        for g in range(1, n):
            if parts[g][HEAD:HEAD + 4] != parts[0][HEAD:HEAD + 4]:
                errors.append('%s: fragment %d does not repeat the id' % (what, g))
            body += parts[g][HEAD + 4:]
        for g in range(n - 1):
            if len(parts[g]) != MAX:
                errors.append('%s: fragment %d of %d bytes' % (what, g, len(parts[g])))
        out.append((body, n))
    return out


def records(data, errors, what):
    r, out = ws.Reader(data), []
    try:
        while r.pos < len(data):
            r.take('d')
            n, = r.take('I')
            out.append(r.raw(n))
    except ws.Cut:
        errors.append('%s: recording cut short' % what)
    return out


# --- the setters: values as test_clientsetters passes them ---
M = [0.5 + i for i in range(16)]
M100 = [100.0 + i for i in range(16)]
M10 = [10.0 + i for i in range(16)]
IDENTITY = [1.0 if c == r else 0.0 for c in range(4) for r in range(4)]
IV = [1, -2, 3, 4]
V3 = [0.25, 0.5, 0.75]


def p(fmt, *v):
    return struct.pack('<' + fmt, *v)


# name: id, user, guard, local ('all', 'rec', None), field, entry (None
# whole, 0, 'own'), value list. The sent value is the field's encoding.
RECORD = {
    'UpdateProjectTransform': (201, 0, 'N', 'all', 'ProjectTransformation', None, M),
    'UpdateAttachedProjectTransform': (202, 0, 'N', 'all', 'AttachedProjectTransformation', None, M),
    'UpdateHeadTransform': (204, 1, 'L', 'all', 'HeadTransform', 0, M),
    'UpdateShaderVariant': (206, 0, 'N', 'all', 'ShaderVariant', None, [5]),
    'UpdateAttachedShaderVariant': (207, 0, 'N', 'all', 'AttachedShaderVariant', None, [5]),
    'UpdateShaderRenderID': (208, 0, 'N', 'all', 'ShaderRenderID', None, [5]),
    'UpdateAttachedShaderRenderID': (209, 0, 'N', 'all', 'AttachedShaderRenderID', None, [5]),
    'UpdateColorMatrix': (210, 0, 'N', 'all', 'ColorMatrix', None, IV),
    'UpdateAttachedColorMatrix': (211, 0, 'N', 'all', 'AttachedColorMatrix', None, IV),
    'UpdateColorPalette': (212, 0, 'N', 'all', 'ColorPalette', None, [5]),
    'UpdateAttachedColorPalette': (213, 0, 'N', 'all', 'AttachedColorPalette', None, [5]),
    'UpdateCountingPointUniqueID': (214, 0, 'N', 'all', 'CountingPointUniqueID', None, [5]),
    'UpdateMeshTransform': (216, 0, 'N', 'all', 'MeshTransformation', None, M),
    'UpdateAttachedMeshTransform': (217, 0, 'N', 'all', 'AttachedMeshTransformation', None, M),
    'UpdateUserColor': (218, 1, 'L', 'rec', 'UserColors', 'own', [5]),
    'UpdateShouldClearWhiteboard': (219, 0, 'L', 'rec', 'ShouldClearWhiteboard', None, [True]),
    'UpdateSurfaceGlobalOpacity': (221, 0, 'N', 'all', 'SurfaceGlobalOpacity', None, [0.375]),
    'UpdateAvatarEmotion': (222, 1, 'L', 'all', 'UserEmotions', 0, [30]),
    'UpdateIsRoomOn': (224, 0, 'N', 'rec', 'IsRoomOn', None, [False]),
    'UpdateSkyboxID': (225, 0, 'N', 'rec', 'SkyboxID', None, [5]),
    'UpdateNarrationState': (226, 0, 'L', 'rec', 'NarrationState', None, [30]),
    'UpdatePartyMode': (229, 0, 'L', 'all', 'PartyMode', None, [12.5]),
    'UpdateNarrationMenuState': (231, 0, 'L', 'rec', 'NarrationMenuState', None, [0x0201]),
    'UpdateNarrationMenuTransform': (232, 0, 'N', 'rec', 'NarrationMenuTransform', None, M),
    'UpdateNarrationViewerPosition': (233, 0, 'N', 'rec', 'NarrationViewerPosition', None, V3),
    'UpdateNarrationViewerLookDirection': (234, 0, 'N', 'rec', 'NarrationViewerLookDirection', None, V3),
    'UpdateRoomBrightnessValue': (235, 0, 'N', 'all', 'RoomBrightness', None, [0.375]),
    'UpdateAutoBrightness': (236, 0, 'N', 'all', 'UseAutoBrightness', None, [False]),
    'UpdateMVDTransform': (237, 0, 'N', 'all', 'MVDTransformation', None, M),
    'UpdateMVDAxisIndex': (238, 0, 'N', 'all', 'MVDAxisIndex', None, IV),
    'UpdateCutMeshes': (242, 0, 'N', 'all', 'CutMeshes', None, [True]),
    'UpdateMeshCutDistance': (243, 0, 'N', 'all', 'MeshCutDistance', None, [0.375]),
    'UpdateTimepointID': (244, 0, 'N', 'all', 'TimepointID', None, [0x01020304]),
    'UpdateAttachedTimepointID': (245, 0, 'N', 'all', 'AttachedTimepointID', None, [0x01020304]),
    'UpdateIsMoviePlaying': (246, 0, 'N', 'all', 'IsMoviePlaying', None, [True]),
    'UpdateIsAttachedMoviePlaying': (247, 0, 'N', 'all', 'IsAttachedMoviePlaying', None, [True]),
    'UpdateFrameHz': (248, 0, 'N', 'all', 'FrameHz', None, [30]),
    'UpdateAttachedFrameHz': (249, 0, 'N', 'all', 'AttachedFrameHz', None, [30]),
    'UpdateConferenceTableID': (251, 0, 'N', 'rec', 'FurnitureSettingID', None, [30]),
    'UpdateChairCount': (252, 0, 'N', 'rec', 'ChairCount', None, [30]),
    'UpdateRayCasterTransform': (255, 0, 'N', 'all', 'RayCasterTransform', None, M),
    'UpdateIsRayCasterSaved': (256, 0, 'N', 'all', 'IsRayCasterSaved', None, [True]),
    'UpdateDroneCameraTransform': (257, 0, 'N', 'all', 'DroneCameraTransform', None, M),
    'UpdateMVDSource': (258, 0, 'N', 'all', 'MVDSource', None, [30]),
    'UpdateShowHideMasks': (259, 0, 'N', 'all', 'IsShowingMasks', None, [5]),
    'UpdateRightRadialSelection': (260, 1, '-', 'all', 'RightRadialMenuSelection', 'own', [30]),
    'UpdateLeftRadialSelection': (261, 1, '-', 'all', 'LeftRadialMenuSelection', 'own', [30]),
    'UpdateIsMirrorModeEnabled': (262, 0, 'N', 'all', 'IsMirrorModeEnabled', None, [True]),
    'UpdateSpinData': (263, 0, 'N', 'all', 'SpinData', None, [True]),
    'UpdateCutplaneAngleOffset': (264, 1, '-', 'all', 'CutplaneAngleOffset', 'own', [0.375]),
    'UpdateHardwareType': (265, 1, '-', 'all', 'HardwareType', 0, [30]),
    'UpdateUseHighestTagOpacity': (266, 0, 'N', 'all', 'UseHighestTagOpacity', None, [True]),
    'UpdateMenuPanelVisibility': (267, 0, 'N', 'all', 'MenuPanelVisibility', None, [0x01020304]),
    'UpdateIsPassthroughModeEnabled': (268, 0, 'N', 'all', 'IsPassthroughModeEnabled', None, [True]),
    'UpdateConfetti': (223, 1, 'L', 'all', 'ConfettiBuffer', 0, [(12.5, True)]),
    # The flag goes as one byte; the record keeps it as a whole word.
    'UpdateAreRightRadialMenusOpen': (240, 1, '-', 'rec', 'AreRightRadialMenusOpen', None, [1], b'\x01'),
    'UpdateAreLeftRadialMenusOpen': (239, 1, '-', 'rec', 'AreLeftRadialMenusOpen', None, [1], b'\x01'),
    'UpdateMultiTrackingHash': (250, 0, 'N', 'all', 'MultiTrackingHash', None, list(b'a' * 64 + b'\0')),
    'UpdateMultiTrackingHashLong': (250, 0, 'N', 'all', 'MultiTrackingHash', None, list(b'b' * 64 + b'\0')),
}


def encode_field(field, values):
    fmt = ws.FIELD[field][2]
    if fmt == 'c':
        return b''.join(p('d?', *v) + bytes(7) for v in values)
    return p(fmt * len(values), *values)


def put(record, field, entry, values):
    _, offset, fmt, count, _ = ws.FIELD[field]
    size = (16 if fmt == 'c' else struct.calcsize('<' + fmt)) * len(values)
    at = offset + (entry or 0) * size
    record[at:at + size] = encode_field(field, values)


# Slot setters: id, user, guard, local, {slot: bytes} given the own entry,
# sent value.
def per_user(entry, text):
    names = [''] * 32
    names[entry] = text
    return ws.s_list(names, ws.s_string)


NODE = (1.0, 2.0, 3.0, 0.0, 1.0, 0.0, 255.0, 0.0, 64.0, 0.25, 9, 1, 1)
STROKE = p('8if', 1, 2, 3, 4, 255, 128, 0, 255, 2.5)
MASK = p('4fI16f', 1.0, 2.0, 3.0, 0.5, 0x00010007, *M10)
EMPTY = p('i', 0)
S = ws.s_string


def nodes(entry):
    all_nodes = [ws.ZERO_NODE] * 32
    all_nodes[entry] = NODE
    return ws.s_list(all_nodes, ws.drawing_node)


SLOTS = {
    'UpdateOpenedProject': (500, 0, 'N', 'all', lambda e: {0: S('brain')}, S('brain')),
    'UpdateOpenedProjectLong': (500, 0, 'N', 'all', lambda e: {0: S('p' * 2000)}, S('p' * 2000)),
    'UpdateAttachedProject': (501, 0, 'N', 'all', lambda e: {1: S('liver')}, S('liver')),
    'UpdateShaderUniforms': (502, 0, 'N', 'all', lambda e: {2: S('{"gamma":2}')}, S('{"gamma":2}')),
    'UpdateAttachedShaderUniforms': (503, 0, 'N', 'all', lambda e: {3: S('{}')}, S('{}')),
    'UpdateToolNames': (504, 1, 'L', 'all', lambda e: {4: per_user(0, 'A'), 5: per_user(0, 'B')}, S('A') + S('B')),
    'UpdateUserGeometry': (505, 1, 'L', 'all', lambda e: {6: per_user(0, 'geometry')}, S('geometry')),
    'UpdateCountingPoints': (506, 0, 'N', 'all', lambda e: {7: EMPTY}, EMPTY),
    'UpdateCountingPointColorMap': (507, 0, 'N', 'all', lambda e: {8: p('i4i', 2, 1, 2, 3, 4)}, p('i4i', 2, 1, 2, 3, 4)),
    'UpdateArrowDecorations': (508, 0, 'N', 'all', lambda e: {9: EMPTY}, EMPTY),
    'UpdateBoxDecorations': (509, 0, 'N', 'all', lambda e: {10: EMPTY}, EMPTY),
    'UpdateUserName': (510, 1, 'L', None, lambda e: {}, S('Ann')),
    'UpdateUserAffiliation': (511, 1, 'L', 'rec', lambda e: {12: per_user(e, 'Lab')}, S('Lab')),
    'UpdateWhiteboardStrokes': (512, 0, 'L', 'rec', lambda e: {13: p('i', 1) + STROKE}, STROKE),
    'UpdateAngleMeasurements': (513, 0, 'N', 'all', lambda e: {14: EMPTY}, EMPTY),
    'UpdateLengthMeasurements': (514, 0, 'N', 'all', lambda e: {15: EMPTY}, EMPTY),
    'UpdateSurfaceTagOpacities': (515, 0, 'N', 'all', lambda e: {16: p('i', 1) + S('tag') + p('f', 0.5)},
                                  p('i', 1) + S('tag') + p('f', 0.5)),
    'UpdateRoiMask': (516, 0, 'L', 'rec', lambda e: {17: p('i', 1) + MASK}, MASK),
    'UpdateTransferFunctionColors': (517, 0, 'N', 'all', lambda e: {18: p('i4f', 1, 0.5, 1.0, 0.0, 0.25)},
                                     p('i4f', 1, 0.5, 1.0, 0.0, 0.25)),
    'UpdateTransferFunctionOpacity': (518, 0, 'N', 'all', lambda e: {19: p('i2f', 1, 0.25, 0.75)},
                                      p('i2f', 1, 0.25, 0.75)),
    'UpdateMeshTransforms': (519, 0, 'L', 'all', lambda e: {20: p('i', 1) + S('mesh') + p('16f', *M)},
                             S('mesh') + p('16f', *M)),
    'UpdateMeshTransformsIdentity': (519, 0, 'L', 'all', lambda e: {20: EMPTY}, S('mesh') + p('16f', *IDENTITY)),
    'UpdateNewColorPalette': (522, 0, 'N', 'all', lambda e: {21: S('palette')}, S('palette')),
    'UpdateNewAttachedColorPalette': (523, 0, 'N', 'all', lambda e: {24: S('other')}, S('other')),
    'UpdateMultiTrackingSeries': (524, 0, 'N', 'all', lambda e: {25: EMPTY}, EMPTY),
    'UpdateDrawingPoints': (526, 1, 'N', 'rec', lambda e: {27: nodes(e)}, ws.drawing_node(NODE)),
    'UpdateSelectedMesh': (528, 0, 'N', 'rec', lambda e: {29: S('mesh')}, S('mesh')),
    'UpdateMaskTexelByID': (529, 0, 'N', 'all', lambda e: {30: p('iHI', 1, 7, 0x11223344)}, p('iHI', 1, 7, 0x11223344)),
    'UpdateLabels': (530, 0, 'N', 'all', lambda e: {31: EMPTY}, EMPTY),
}


def guard_passes(guard, state, narration):
    return not narration or guard == '-' or (guard == 'L' and state in (CONNECTED, PAUSED))


def local_applies(local, state):
    return local == 'all' and state in (DISCONNECTED, RECORDING, PAUSED) or local == 'rec' and state == RECORDING


def expect(name, state, narration, slot):
    """(record bytes, {slot: bytes}, [items]) that the call must leave."""
    record = bytearray(ws.raw_record(ws.default_values()))
    slots = {}
    items = []
    own = slot if slot >= 0 else 0
    sending = state in (CONNECTING, CONNECTED, RECORDING)
    wire_slot = slot & 0xFFFFFFFF
    if name in RECORD:
        item, user, guard, local, field, entry, values = RECORD[name][:7]
        sent = RECORD[name][7] if len(RECORD[name]) > 7 else encode_field(field, values)
        if field == 'ConfettiBuffer':
            sent = sent[:9]
        if guard_passes(guard, state, narration):
            if local_applies(local, state):
                put(record, field, own if entry == 'own' else entry, values)
            if sending:
                items.append((item, wire_slot if user else None, sent))
    elif name in SLOTS:
        item, user, guard, local, changes, value = SLOTS[name]
        if guard_passes(guard, state, narration):
            if local_applies(local, state):
                slots = changes(own)
            if sending:
                items.append((item, wire_slot if user else None, value))
    elif name in ('UpdateUserAvatarInfo', 'UpdateUserAvatarInfoNarrator'):
        if guard_passes('L', state, narration):
            if state == RECORDING:
                slots = {26: per_user(own, 'http://a/b.glb')}
                put(record, 'UserAvatarVersions', own, [3])
            if sending:
                sent = 0 if name.endswith('Narrator') else wire_slot
                items += [(525, sent, S('http://a/b.glb')), (253, sent, p('B', 3))]
    elif name == 'UpdateAreMenusOpen':
        if guard_passes('L', state, narration) and state not in (DISCONNECTED, PAUSED):
            mask = 0b0101 & ~(1 << (own % 32))
            if state == RECORDING:
                put(record, 'AreMenusOpen', None, [mask])
            items.append((220, None, p('I', mask)))
    elif name == 'UpdateHandleTransforms':
        if guard_passes('L', state, narration):
            if local_applies('all', state):
                put(record, 'HandleTransformsFirst', 0, M)
                put(record, 'HandleTransformsSecond', 0, M100)
            if sending:
                items.append((205, wire_slot, p('32f', *(M + M100))))
    elif name == 'UpdateIsMuted':
        if guard_passes('L', state, narration) and sending and slot >= 0:
            items.append((228, slot, b'\x01'))
    elif name == 'UpdateROI':
        if guard_passes('N', state, narration):
            if local_applies('all', state):
                put(record, 'ROI', None, V3 + [1.0, 2.0, 3.0])
                put(record, 'RoiLocked', None, [True])
                put(record, 'OverlapMasks', None, [True])
            if sending:
                items += [(215, None, p('6f', *(V3 + [1.0, 2.0, 3.0]))), (230, None, b'\x01'), (241, None, b'\x01')]
    elif name in ('UpdateCutplanes', 'UpdateCutplanesMany'):
        if name == 'UpdateCutplanes':
            planes = [[1, 0, 0, 0.5], [0, 1, 0, 0.25], [0, 0, 1, 0.125]]
        else:
            planes = [[i + 1.0, 0, 0, 1.0] for i in range(12)]
        if guard_passes('N', state, narration):
            if local_applies('all', state):
                for i, plane in enumerate(planes[:10]):
                    put(record, 'Cutplanes', i, plane)
            if sending:
                ten = (planes + [[0, 0, 0, 0]] * 10)[:10]
                items.append((203, None, p('i', 10) + b''.join(p('4f', *x) for x in ten)))
    elif name.startswith('UpdateRotation'):
        field, values = {'UpdateRotationCount': ('RotationCount', [7]),
                         'UpdateRotationDirection': ('RotationDirection', V3),
                         'UpdateRotationPoint': ('RotationPoint', [1.0, 2.0, 3.0])}[name]
        if guard_passes('N', state, narration) and local_applies('all', state):
            put(record, field, None, values)
    else:
        raise KeyError(name)
    return bytes(record), slots, items


def split_slots(table):
    offsets, data = ws.read_slot_table(ws.Reader(table))
    ends = [min([o for o in offsets if o > a] + [len(data)]) for a in offsets]
    return [data[a:b] for a, b in zip(offsets, ends)]


def main(path):
    data = open(path, 'rb').read()
    r = ws.Reader(data)
    errors = []
    default_slots = ws.default_slots()
    cases = 0
    while r.pos < len(data):
        n, = r.take('I')
        name, _, variant = r.raw(n).decode().partition('#')
        state, narration = r.take('BB')
        slot, = r.take('i')
        record = r.raw(ws.RECORD_SIZE)
        n, = r.take('I')
        table = r.raw(n)
        count, = r.take('I')
        datagrams = [r.raw(r.take('I')[0]) for _ in range(count)]
        n, = r.take('I')
        recording = r.raw(n)
        cases += 1
        what = '%s state %d narration %d slot %d' % (name, state, narration, slot)
        want_record, want_slots, want_items = expect(name, state, narration, slot)
        if record != want_record:
            at = next(i for i in range(len(record)) if record[i] != want_record[i])
            errors.append('%s: record differs at %d (%s)' % (what, at, ws.field_at(at)))
        got_slots = split_slots(table)
        offsets = ws.read_slot_table(ws.Reader(table))[0]
        last = offsets.index(max(offsets))
        before = list(default_slots)
        if variant == 'two':
            before[20] = p('i', 2) + S('keep') + p('16f', *M100) + S('mesh') + p('16f', *M)
            want_slots = {20: p('i', 1) + S('keep') + p('16f', *M100)}
        if variant == 'short':
            # Stored without entries: the own entry's list is padded first.
            for i in (12, 26, 27):
                before[i] = EMPTY
        for i in range(32):
            want = want_slots.get(i, before[i])
            got = got_slots[i]
            if i == last:
                # The file may hold spare bytes after the last value.
                got = got[:len(want)]
            if got != want:
                errors.append('%s: slot %d is %r, want %r' % (what, i, got_slots[i][:80], want[:80]))
        got_items = []
        try:
            for body, group in bodies(datagrams, errors, what):
                decoded = decode_items(body)
                if any(i[0] in BULK or len(body) > MAX - HEAD for i in decoded) and len(decoded) > 1:
                    errors.append('%s: a bulk item shares its datagram' % what)
                got_items += decoded
            for rec in records(recording, errors, what):
                got_items += decode_items(rec)
        except (ws.Cut, ValueError) as e:
            errors.append('%s: items do not decode (%r)' % (what, e))
            continue
        if got_items != want_items:
            errors.append('%s: items %r, want %r' % (what, [(i, s, v[:24]) for i, s, v in got_items],
                                                      [(i, s, v[:24]) for i, s, v in want_items]))
    if cases == 0:
        errors.append('no cases in the dump')
    print('\n'.join(errors[:60]) if errors else 'ok')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
