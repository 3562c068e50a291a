#!/usr/bin/python3
"""Writes the meeting room's source models (the build makes the .bdae files):
- models/room/room_0_windows.obj, .mtl and .scene.xml: a 10 x 10 m room,
  z up, its floor "Box001" and rug "Plane007"; the television "TV" (a
  640:420 screen on the +y wall facing -y, textured), its frame "Box003",
  stand "Box002" and back "Plane014"; two smaller screens "TV001" (on the
  -x wall) and "TV002" (on the -y wall), each with a material of its own;
  the walls (the +x wall twice: closed
  "wall_px001" and with a window opening "wall_px002"), the ceiling and
  seven ceiling lights "Object004", "Object006" ... "Object011"; the
  corners of the walking area "WalkingDummyMin" and "WalkingDummyMax";
- models/ConferenceTable/ConferenceTable.obj: a table whose top spans the
  ten chairs' rows (x -2.5 ... 2.5 before its 0.8 scale);
- models/RoundTable/RoundTable.obj: a round top on a column (scaled 1.1);
- models/OfficeChair/OfficeChair.obj and .scene.xml: seat, back, column and
  foot as nodes below "Chair"; the seat faces -x (the back is at +x);
- Textures/RoomTV.png: the television's texture until the room draws into it.
Run it again to change them.
"""
import math
import os
import sys

from PIL import Image


class Obj:
    def __init__(self, title, mtl):
        self.lines = ['# ' + title + ' (makeroommodels.py)', 'mtllib ' + mtl]
        self.vertices = 0
        self.uvs = 0

    def part(self, name, material):
        self.lines += ['o ' + name, 'usemtl ' + material]

    def box(self, name, material, lo, hi):
        self.part(name, material)
        base = self.vertices
        for i in range(8):
            x = hi[0] if i & 1 else lo[0]
            y = hi[1] if i & 2 else lo[1]
            z = hi[2] if i & 4 else lo[2]
            self.lines.append('v %.5f %.5f %.5f' % (x, y, z))
        self.vertices += 8
        # Counter-clockwise seen from outside.
        for face in ((1, 3, 4, 2), (5, 6, 8, 7), (1, 2, 6, 5), (3, 7, 8, 4), (1, 5, 7, 3), (2, 4, 8, 6)):
            self.lines.append('f ' + ' '.join(str(base + i) for i in face))

    def quad(self, name, material, corners, uv=False):
        """corners counter-clockwise seen from the side the quad faces."""
        self.part(name, material)
        base = self.vertices
        for c in corners:
            self.lines.append('v %.5f %.5f %.5f' % c)
        self.vertices += 4
        if uv:
            for t in ((0, 0), (1, 0), (1, 1), (0, 1)):
                self.lines.append('vt %d %d' % t)
            ub = self.uvs
            self.uvs += 4
            self.lines.append('f ' + ' '.join('%d/%d' % (base + i, ub + i) for i in (1, 2, 3, 4)))
        else:
            self.lines.append('f ' + ' '.join(str(base + i) for i in (1, 2, 3, 4)))

    def cylinder(self, name, material, radius, z0, z1, sides=24):
        self.part(name, material)
        base = self.vertices
        for z in (z0, z1):
            for i in range(sides):
                a = 2 * math.pi * i / sides
                self.lines.append('v %.5f %.5f %.5f' % (radius * math.cos(a), radius * math.sin(a), z))
        self.vertices += 2 * sides
        for i in range(sides):
            j = (i + 1) % sides
            self.lines.append('f %d %d %d %d' % (base + 1 + i, base + 1 + j, base + 1 + sides + j, base + 1 + sides + i))
        self.lines.append('f ' + ' '.join(str(base + 1 + sides + i) for i in range(sides)))
        self.lines.append('f ' + ' '.join(str(base + sides - i) for i in range(sides)))

    def write(self, path):
        with open(path, 'w') as f:
            f.write('\n'.join(self.lines) + '\n')


def material(name, kd, texture=None, ke=None, ks=0.05):
    # The room's surfaces are matte (ks 0): their light is their colour's.
    lines = ['newmtl ' + name, 'Ka 0 0 0', 'Kd %.3f %.3f %.3f' % kd, 'Ks %.3f %.3f %.3f' % (ks, ks, ks), 'Ns 10',
             'd 1', 'illum 2']
    if ke:
        lines.append('Ke %.3f %.3f %.3f' % ke)
    if texture:
        lines += ['map_Ka ' + texture, 'map_Kd ' + texture]
    return '\n'.join(lines) + '\n'


def room(folder):
    out = os.path.join(folder, 'models', 'room')
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'room_0_windows.mtl'), 'w') as f:
        f.write(material('Floor', (0.45, 0.42, 0.38), ks=0) + material('Rug', (0.25, 0.3, 0.4), ks=0) +
                material('Wall', (0.8, 0.8, 0.78), ks=0) + material('Ceiling', (0.9, 0.9, 0.9), ks=0) +
                material('Light', (1.0, 1.0, 0.95), ke=(1.0, 1.0, 0.95), ks=0) +
                material('Dark', (0.08, 0.08, 0.09), ks=0) +
                ''.join(material(m, (1.0, 1.0, 1.0), texture='RoomTV.png', ks=0)
                        for m in ('Screen', 'Screen001', 'Screen002')))
    o = Obj('The meeting room', 'room_0_windows.mtl')
    h = 3.0
    o.box('Box001', 'Floor', (-5, -5, -0.1), (5, 5, 0))
    o.quad('Plane007', 'Rug', [(-3, -2.5, 0.002), (3, -2.5, 0.002), (3, 2.5, 0.002), (-3, 2.5, 0.002)])
    # Television on the +y wall, facing -y: 640:420 at 2.4 m wide.
    w, tv_h, zc, y = 2.4, 2.4 * 420 / 640, 1.6, 4.85
    o.box('Box002', 'Dark', (-0.8, 4.6, 0), (0.8, 4.95, 0.6))
    o.box('Box003', 'Dark', (-w / 2 - 0.05, y, zc - tv_h / 2 - 0.05), (w / 2 + 0.05, y + 0.06, zc + tv_h / 2 + 0.05))
    o.quad('Plane014', 'Dark', [(w / 2, y + 0.07, zc - tv_h / 2), (-w / 2, y + 0.07, zc - tv_h / 2),
                                (-w / 2, y + 0.07, zc + tv_h / 2), (w / 2, y + 0.07, zc + tv_h / 2)])
    o.quad('TV', 'Screen', [(-w / 2, y - 0.001, zc - tv_h / 2), (w / 2, y - 0.001, zc - tv_h / 2),
                            (w / 2, y - 0.001, zc + tv_h / 2), (-w / 2, y - 0.001, zc + tv_h / 2)], uv=True)
    # The other screens, high on the walls, 1.2 m wide.
    sw, sh, sz = 1.2, 1.2 * 420 / 640, 1.9
    o.quad('TV001', 'Screen001', [(-4.99, -sw / 2, sz - sh / 2), (-4.99, sw / 2, sz - sh / 2),
                                  (-4.99, sw / 2, sz + sh / 2), (-4.99, -sw / 2, sz + sh / 2)], uv=True)
    o.quad('TV002', 'Screen002', [(sw / 2, -4.99, sz - sh / 2), (-sw / 2, -4.99, sz - sh / 2),
                                  (-sw / 2, -4.99, sz + sh / 2), (sw / 2, -4.99, sz + sh / 2)], uv=True)
    # Walls face inwards (counter-clockwise seen from inside).
    o.quad('Wall_ny', 'Wall', [(5, -5, 0), (-5, -5, 0), (-5, -5, h), (5, -5, h)])
    o.quad('Wall_py', 'Wall', [(-5, 5, 0), (5, 5, 0), (5, 5, h), (-5, 5, h)])
    o.quad('Wall_nx', 'Wall', [(-5, -5, 0), (-5, 5, 0), (-5, 5, h), (-5, -5, h)])
    # The +x wall closed (shown while the windows are hidden) and with windows.
    o.quad('wall_px001', 'Wall', [(5, 5, 0), (5, -5, 0), (5, -5, h), (5, 5, h)])
    # The windowed wall: the same wall around an opening from y -3 to 3, z 0.9 to 2.4.
    o.part('wall_px002', 'Wall')
    base = o.vertices
    ring = [(-5, 0), (5, 0), (5, h), (-5, h), (-3, 0.9), (3, 0.9), (3, 2.4), (-3, 2.4)]
    for yy, zz in ring:
        o.lines.append('v 5.00000 %.5f %.5f' % (yy, zz))
    o.vertices += len(ring)
    for face in ((5, 6, 2, 1), (6, 7, 3, 2), (7, 8, 4, 3), (8, 5, 1, 4)):
        o.lines.append('f ' + ' '.join(str(base + i) for i in face))
    o.quad('Ceiling', 'Ceiling', [(-5, 5, h), (5, 5, h), (5, -5, h), (-5, -5, h)])
    lights = ['Object004', 'Object006', 'Object007', 'Object008', 'Object009', 'Object010', 'Object011']
    for i, name in enumerate(lights):
        x = -3 + i
        o.quad(name, 'Light', [(x - 0.3, 0.3, h - 0.01), (x + 0.3, 0.3, h - 0.01),
                               (x + 0.3, -0.3, h - 0.01), (x - 0.3, -0.3, h - 0.01)])
    o.write(os.path.join(out, 'room_0_windows.obj'))
    parts = (['Box001', 'Plane007', 'Box002', 'Box003', 'Plane014', 'TV', 'TV001', 'TV002', 'Wall_ny', 'Wall_py', 'Wall_nx',
              'wall_px001', 'wall_px002', 'Ceiling'] + lights)
    scene = ['<model>']
    for p in parts:
        if p == 'TV':
            continue
        if p == 'Box003':
            # The screen sits in its frame, which stays when the room is hidden.
            scene += ['  <node name="Box003" part="Box003">', '    <node name="TV" part="TV"/>', '  </node>']
        else:
            scene.append('  <node name="%s" part="%s"/>' % (p, p))
    scene += ['  <node name="WalkingDummyMin" translate="-4.5 -4.5 0"/>',
              '  <node name="WalkingDummyMax" translate="4.5 4.5 0"/>']
    scene.append('</model>')
    with open(os.path.join(out, 'room_0_windows.scene.xml'), 'w') as f:
        f.write('\n'.join(scene) + '\n')


def furniture(folder, name, title, materials):
    """The model's folder, its materials written, and an empty OBJ."""
    out = os.path.join(folder, 'models', name)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, name + '.mtl'), 'w') as f:
        f.write(''.join(material(*m) for m in materials))
    return out, Obj(title, name + '.mtl')


WOOD_AND_METAL = [('Wood', (0.42, 0.28, 0.16)), ('Metal', (0.3, 0.3, 0.32))]


def tables(folder):
    out, o = furniture(folder, 'ConferenceTable', 'The conference table', WOOD_AND_METAL)
    o.box('Top', 'Wood', (-3.0, -0.6, 0.72), (3.0, 0.6, 0.76))
    for i, (x, y) in enumerate(((-2.8, -0.5), (2.8, -0.5), (-2.8, 0.5), (2.8, 0.5))):
        o.box('Leg%d' % i, 'Metal', (x - 0.04, y - 0.04, 0), (x + 0.04, y + 0.04, 0.72))
    o.write(os.path.join(out, 'ConferenceTable.obj'))

    out, o = furniture(folder, 'RoundTable', 'The round table', WOOD_AND_METAL)
    o.cylinder('Top', 'Wood', 0.8, 0.72, 0.76, 36)
    o.cylinder('Column', 'Metal', 0.06, 0.0, 0.72, 12)
    o.write(os.path.join(out, 'RoundTable.obj'))


def chair(folder):
    out, o = furniture(folder, 'OfficeChair', 'The office chair',
                       [('Fabric', (0.12, 0.14, 0.2)), ('Metal', (0.3, 0.3, 0.32))])
    o.box('Seat', 'Fabric', (-0.23, -0.23, 0.42), (0.23, 0.23, 0.5))
    o.box('Back', 'Fabric', (0.2, -0.22, 0.5), (0.26, 0.22, 1.0))
    o.cylinder('Column', 'Metal', 0.03, 0.06, 0.42, 12)
    o.box('Foot', 'Metal', (-0.28, -0.28, 0.0), (0.28, 0.28, 0.06))
    o.write(os.path.join(out, 'OfficeChair.obj'))
    with open(os.path.join(out, 'OfficeChair.scene.xml'), 'w') as f:
        f.write('<model>\n  <node name="Chair">\n' +
                ''.join('    <node name="%s" part="%s"/>\n' % (p, p) for p in ('Seat', 'Back', 'Column', 'Foot')) +
                '  </node>\n</model>\n')


def tv_texture(folder):
    out = os.path.join(folder, 'Textures')
    os.makedirs(out, exist_ok=True)
    Image.new('RGB', (64, 42), (0, 0, 0)).save(os.path.join(out, 'RoomTV.png'))


if __name__ == '__main__':
    here = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    room(here)
    tables(here)
    chair(here)
    tv_texture(here)
