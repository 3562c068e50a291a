#!/usr/bin/python3
"""Writes the wristwatch's and the VR selector's source assets:
- Textures/7_segment_0.png ... 7_segment_9.png: 32 x 64 seven-segment digits,
  lit segments white on a transparent face (the build makes the PVRs);
- Textures/vr_icon_on.png, vr_icon_off.png, vr_icon_notselected.png: 64 x 64
  headset glyphs for the VR button (filled, outlined, outlined and struck);
- models/Wristwatch/Wristwatch.obj and .mtl: a watch body "WatchBody", its
  face "WatchBody2" and four digit quads "segDisplay_0" to "segDisplay_3"
  (hours' tens, hours' units, minutes' tens, minutes' units), each digit
  with its own textured material (the build makes Wristwatch.bdae);
- the wrist menu's item models: models/FlipMenu/Hand.obj (an open hand
  "Open" and a fist "Closed"), Podium.obj, Cut.obj and
  models/Microphone/Microphone.obj (the microphone and its strike-through
  "MicSign"), each about 4 cm across;
- models/Tablet/Tablet.obj: the tablet's body "Body" (0.46 x 0.03 x 0.32,
  from its origin) and its screen "Screen" on the y = 0 face, whose texture
  the tablet replaces by its GUI (Textures/TabletScreen.png until then).
Run it again to change them.
"""
import os
import sys

import numpy as np
from PIL import Image, ImageDraw

DIGIT_SIZE = (32, 64)
# Segments a to g of each digit.
SEGMENTS = {
    0: 'abcdef', 1: 'bc', 2: 'abged', 3: 'abgcd', 4: 'fgbc',
    5: 'afgcd', 6: 'afgedc', 7: 'abc', 8: 'abcdefg', 9: 'abcdfg',
}


def digits(folder):
    w, h = DIGIT_SIZE
    t = 5
    boxes = {
        'a': (t, 2, w - t - 1, 2 + t), 'g': (t, h // 2 - t // 2, w - t - 1, h // 2 + t // 2),
        'd': (t, h - 3 - t, w - t - 1, h - 3),
        'f': (2, t, 2 + t, h // 2 - 2), 'b': (w - 3 - t, t, w - 3, h // 2 - 2),
        'e': (2, h // 2 + 2, 2 + t, h - t - 1), 'c': (w - 3 - t, h // 2 + 2, w - 3, h - t - 1),
    }
    target = os.path.join(folder, 'Textures')
    os.makedirs(target, exist_ok=True)
    for digit, lit in SEGMENTS.items():
        picture = Image.new('RGBA', DIGIT_SIZE, (0, 0, 0, 0))
        draw = ImageDraw.Draw(picture)
        for segment in 'abcdefg':
            colour = (255, 255, 255, 255) if segment in lit else (255, 255, 255, 24)
            draw.rectangle(boxes[segment], fill=colour)
        picture.save(os.path.join(target, '7_segment_%d.png' % digit))


def icons(folder):
    side = 64
    target = os.path.join(folder, 'Textures')
    for name, filled, struck in (('vr_icon_on', True, False), ('vr_icon_off', False, False),
                                 ('vr_icon_notselected', False, True)):
        picture = Image.new('RGBA', (side, side), (0, 0, 0, 0))
        draw = ImageDraw.Draw(picture)
        body = (6, 18, side - 7, side - 19)
        draw.rounded_rectangle(body, radius=8, outline=(255, 255, 255, 255), width=4,
                               fill=(255, 255, 255, 255) if filled else None)
        # The nose cut-out between the lenses.
        draw.pieslice((side // 2 - 8, side - 30, side // 2 + 8, side - 14), 180, 360, fill=(0, 0, 0, 0))
        if struck:
            draw.line((8, side - 8, side - 8, 8), fill=(255, 255, 255, 255), width=4)
        picture.save(os.path.join(target, name + '.png'))


def box(lines, name, material, lo, hi, first):
    """A box; name starts a new object (None continues the last one)."""
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    corners = [(x, y, z) for z in (z0, z1) for y in (y0, y1) for x in (x0, x1)]
    if name:
        lines.append('o ' + name)
    for c in corners:
        lines.append('v %.5f %.5f %.5f' % c)
    lines.append('usemtl ' + material)
    faces = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    for f in faces:
        lines.append('f ' + ' '.join(str(first + i) for i in f))
    return first + 8


def watch(folder):
    lines = ['# The wristwatch (makewristassets.py): body, face and four digits', 'mtllib Wristwatch.mtl']
    v = 1
    v = box(lines, 'WatchBody', 'Body', (-0.02, -0.016, -0.006), (0.02, 0.016, 0.0), v)
    v = box(lines, 'WatchBody2', 'Face', (-0.018, -0.014, 0.0), (0.018, 0.014, 0.0005), v)
    # Digits on the face, facing +z, left to right.
    vt = 1
    for i in range(4):
        x0 = -0.0165 + i * 0.0085 + (0.0015 if i >= 2 else 0.0)
        x1 = x0 + 0.0065
        y0, y1, z = -0.0115, 0.0115, 0.0007
        lines.append('o segDisplay_%d' % i)
        for (x, y) in ((x0, y0), (x1, y0), (x1, y1), (x0, y1)):
            lines.append('v %.5f %.5f %.5f' % (x, y, z))
        for (s, t) in ((0, 0), (1, 0), (1, 1), (0, 1)):
            lines.append('vt %d %d' % (s, t))
        lines.append('usemtl Digit%d' % i)
        lines.append('f %d/%d %d/%d %d/%d %d/%d' % (v, vt, v + 1, vt + 1, v + 2, vt + 2, v + 3, vt + 3))
        v += 4
        vt += 4
    target = os.path.join(folder, 'models', 'Wristwatch')
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, 'Wristwatch.obj'), 'w') as out:
        out.write('\n'.join(lines) + '\n')
    materials = ['newmtl Body\nKa 0 0 0\nKd 0.3 0.3 0.3\nKs 0.2 0.2 0.2\nNs 20\nd 1\nillum 2\n',
                 'newmtl Face\nKa 0 0 0\nKd 0.02 0.02 0.02\nKs 0.3 0.3 0.3\nNs 40\nd 1\nillum 2\n']
    for i in range(4):
        materials.append('newmtl Digit%d\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\nd 1\nillum 1\n'
                         'map_Ka 7_segment_8.png\nmap_Kd 7_segment_8.png\n' % i)
    with open(os.path.join(target, 'Wristwatch.mtl'), 'w') as out:
        out.write('\n'.join(materials))


def write_model(folder, sub, name, parts):
    """parts: (part name, material, list of boxes (lo, hi))."""
    lines = ['# %s (makewristassets.py)' % name, 'mtllib %s.mtl' % name]
    v = 1
    for part, material, boxes in parts:
        for i, (lo, hi) in enumerate(boxes):
            # Every box of a part joins the part's object.
            v = box(lines, part if i == 0 else None, material, lo, hi, v)
    target = os.path.join(folder, 'models', sub)
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, name + '.obj'), 'w') as out:
        out.write('\n'.join(lines) + '\n')
    with open(os.path.join(target, name + '.mtl'), 'w') as out:
        out.write('newmtl Item\nKa 0 0 0\nKd 0.8 0.8 0.8\nKs 0.2 0.2 0.2\nNs 20\nd 1\nillum 2\n'
                  'newmtl Sign\nKa 0 0 0\nKd 0.9 0.1 0.1\nKs 0 0 0\nd 1\nillum 1\n')


def flip_items(folder):
    s = 0.004
    palm = ((-0.012, -0.014, -s), (0.012, 0.006, s))
    fingers = [((-0.012 + 0.0065 * i, 0.006, -s), (-0.0075 + 0.0065 * i, 0.02, s)) for i in range(4)]
    thumb = ((0.012, -0.01, -s), (0.02, -0.004, s))
    fist = ((-0.012, 0.006, -s), (0.012, 0.012, s + 0.004))
    write_model(folder, 'FlipMenu', 'Hand', [('Open', 'Item', [palm, thumb] + fingers),
                                             ('Closed', 'Item', [palm, fist])])
    write_model(folder, 'FlipMenu', 'Podium', [('Podium', 'Item', [((-0.014, -0.01, -0.014), (0.014, 0.01, 0.014)),
                                                                   ((-0.01, 0.01, -0.01), (0.01, 0.02, 0.0))])])
    write_model(folder, 'FlipMenu', 'Cut', [('Cut', 'Item', [((-0.018, -0.0015, -0.018), (0.018, 0.0015, 0.018)),
                                                             ((-0.008, -0.012, -0.008), (0.008, 0.012, 0.008))])])
    write_model(folder, 'Microphone', 'Microphone',
                [('Microphone', 'Item', [((-0.005, -0.004, -0.005), (0.005, 0.016, 0.005)),
                                         ((-0.0015, -0.016, -0.0015), (0.0015, -0.004, 0.0015))]),
                 ('MicSign', 'Sign', [((-0.016, -0.0015, 0.006), (0.016, 0.0015, 0.008))])])


def tablet(folder):
    Image.new('RGBA', (4, 4), (0, 0, 0, 255)).save(os.path.join(folder, 'Textures', 'TabletScreen.png'))
    lines = ['# The tablet (makewristassets.py)', 'mtllib Tablet.mtl']
    v = box(lines, 'Body', 'Body', (0.0, 0.0, 0.0), (0.46, 0.03, 0.32), 1)
    lines.append('o Screen')
    x0, x1, z0, z1, y = 0.0225, 0.4375, 0.01, 0.31, -0.0005
    for (x, z) in ((x0, z0), (x1, z0), (x1, z1), (x0, z1)):
        lines.append('v %.5f %.5f %.5f' % (x, y, z))
    # The converter stores 1 - v; the GUI's frame buffer has its first row
    # at the bottom.
    for (s_, t) in ((0, 0), (1, 0), (1, 1), (0, 1)):
        lines.append('vt %d %d' % (s_, 1 - t))
    lines.append('usemtl Screen')
    lines.append('f %d/1 %d/2 %d/3 %d/4' % (v, v + 1, v + 2, v + 3))
    target = os.path.join(folder, 'models', 'Tablet')
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, 'Tablet.obj'), 'w') as out:
        out.write('\n'.join(lines) + '\n')
    with open(os.path.join(target, 'Tablet.mtl'), 'w') as out:
        out.write('newmtl Body\nKa 0 0 0\nKd 0.15 0.15 0.17\nKs 0.3 0.3 0.3\nNs 30\nd 1\nillum 2\n'
                  'newmtl Screen\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\nd 1\nillum 1\n'
                  'map_Ka TabletScreen.png\nmap_Kd TabletScreen.png\n')


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    digits(folder)
    icons(folder)
    watch(folder)
    flip_items(folder)
    tablet(folder)


if __name__ == '__main__':
    main()
