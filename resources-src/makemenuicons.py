#!/usr/bin/python3
"""Writes the icons of the menu panels as 64 x 64 white glyphs on a
transparent ground, under Textures/ (the build makes the PVRs):
- the navigation bar's: nav_projects, nav_image_settings, nav_export,
  nav_exit, nav_tutorials, nav_settings, pin and pin_off (the position lock),
  grab_bar;
- the tool bars' and tool menus': dropdown, close, visible and lock_visible
  (a tool menu that stays open);
- the viewer podium's: play_icon_white, pause_icon_white, sound, mute,
  back_ten, forward_ten, speed_down, speed_up;
- the mesh review list's: someMeshIcon (a shaded lump of surface).
Run it again to change them.
"""
import math
import os
import sys

from PIL import Image, ImageDraw

SIDE = 64
SCALE = 4  # drawn large and reduced, for smooth edges
WHITE = (255, 255, 255, 255)


def canvas():
    picture = Image.new('RGBA', (SIDE * SCALE, SIDE * SCALE), (255, 255, 255, 0))
    return picture, ImageDraw.Draw(picture)


def s(*values):
    return [v * SCALE for v in values]


def save(picture, folder, name):
    picture.resize((SIDE, SIDE), Image.LANCZOS).save(os.path.join(folder, name + '.png'))


def arrow(draw, x, y, size, direction):
    d = 1 if direction > 0 else -1
    draw.polygon(s(x, y - size, x + d * size, y, x, y + size), fill=WHITE)


def icons():
    def projects(d):
        for row in range(2):
            for column in range(2):
                d.rectangle(s(12 + column * 22, 12 + row * 22, 30 + column * 22, 30 + row * 22), fill=WHITE)

    def image_settings(d):
        for i, x in enumerate((18, 32, 46)):
            d.line(s(x, 10, x, 54), fill=WHITE, width=4 * SCALE)
            y = (22, 40, 28)[i]
            d.ellipse(s(x - 7, y - 7, x + 7, y + 7), fill=WHITE)

    def export(d):
        d.rectangle(s(12, 34, 52, 54), outline=WHITE, width=4 * SCALE)
        d.line(s(32, 8, 32, 40), fill=WHITE, width=5 * SCALE)
        d.polygon(s(20, 20, 32, 6, 44, 20), fill=WHITE)

    def exit_(d):
        d.rectangle(s(10, 10, 36, 54), outline=WHITE, width=4 * SCALE)
        d.line(s(26, 32, 54, 32), fill=WHITE, width=5 * SCALE)
        arrow(d, 46, 32, 10, 1)

    def tutorials(d):
        d.ellipse(s(8, 8, 56, 56), outline=WHITE, width=4 * SCALE)
        d.arc(s(22, 16, 42, 36), 180, 90, fill=WHITE, width=5 * SCALE)
        d.line(s(32, 34, 32, 40), fill=WHITE, width=5 * SCALE)
        d.ellipse(s(29, 45, 35, 51), fill=WHITE)

    def settings(d):
        for k in range(8):
            a = k * math.pi / 4
            d.line(s(32 + 16 * math.cos(a), 32 + 16 * math.sin(a), 32 + 26 * math.cos(a), 32 + 26 * math.sin(a)),
                   fill=WHITE, width=7 * SCALE)
        d.ellipse(s(14, 14, 50, 50), outline=WHITE, width=7 * SCALE)

    def pin(d, struck=False):
        d.ellipse(s(20, 8, 44, 32), fill=WHITE)
        d.polygon(s(26, 28, 38, 28, 32, 56), fill=WHITE)
        if struck:
            d.line(s(10, 54, 54, 10), fill=WHITE, width=5 * SCALE)

    def grab_bar(d):
        for y in (22, 32, 42):
            d.line(s(10, y, 54, y), fill=WHITE, width=4 * SCALE)

    def dropdown(d):
        d.polygon(s(14, 22, 50, 22, 32, 44), fill=WHITE)

    def close(d):
        d.line(s(14, 14, 50, 50), fill=WHITE, width=6 * SCALE)
        d.line(s(50, 14, 14, 50), fill=WHITE, width=6 * SCALE)

    def visible(d, locked=False):
        d.ellipse(s(6, 18, 58, 46), outline=WHITE, width=4 * SCALE)
        d.ellipse(s(24, 24, 40, 40), fill=WHITE)
        if locked:
            d.rectangle(s(38, 38, 60, 60), fill=WHITE)
            d.arc(s(42, 28, 56, 44), 180, 360, fill=WHITE, width=3 * SCALE)

    def play(d):
        d.polygon(s(18, 10, 54, 32, 18, 54), fill=WHITE)

    def pause(d):
        d.rectangle(s(16, 10, 28, 54), fill=WHITE)
        d.rectangle(s(36, 10, 48, 54), fill=WHITE)

    def speaker(d):
        d.rectangle(s(8, 24, 20, 40), fill=WHITE)
        d.polygon(s(20, 24, 34, 10, 34, 54, 20, 40), fill=WHITE)

    def sound(d):
        speaker(d)
        d.arc(s(30, 18, 50, 46), 300, 60, fill=WHITE, width=4 * SCALE)
        d.arc(s(30, 8, 60, 56), 300, 60, fill=WHITE, width=4 * SCALE)

    def mute(d):
        speaker(d)
        d.line(s(40, 22, 58, 42), fill=WHITE, width=4 * SCALE)
        d.line(s(58, 22, 40, 42), fill=WHITE, width=4 * SCALE)

    def ten(d, forward):
        d.arc(s(10, 10, 54, 54), 200 if forward else -20, 160 if forward else 340, fill=WHITE, width=4 * SCALE)
        d.line(s(24, 24, 24, 42), fill=WHITE, width=3 * SCALE)
        d.ellipse(s(30, 24, 42, 42), outline=WHITE, width=3 * SCALE)
        arrow(d, 50 if forward else 14, 18, 7, 1 if forward else -1)

    def speed(d, up):
        arrow(d, 14 if up else 50, 32, 14, 1 if up else -1)
        arrow(d, 30 if up else 34, 32, 14, 1 if up else -1)

    def mesh(d):
        # A triangulated lump: its outline and the edges of a few faces.
        outline = [(32, 6), (54, 18), (56, 42), (34, 58), (10, 46), (8, 20)]
        d.polygon(s(*[v for p in outline for v in p]), outline=WHITE, width=3 * SCALE)
        for a, b in (((32, 6), (30, 30)), ((54, 18), (30, 30)), ((56, 42), (30, 30)), ((34, 58), (30, 30)),
                     ((10, 46), (30, 30)), ((8, 20), (30, 30))):
            d.line(s(*a, *b), fill=WHITE, width=2 * SCALE)

    return {
        'nav_projects': projects, 'nav_image_settings': image_settings, 'nav_export': export,
        'nav_exit': exit_, 'nav_tutorials': tutorials, 'nav_settings': settings,
        'pin': pin, 'pin_off': lambda d: pin(d, True), 'grab_bar': grab_bar,
        'dropdown': dropdown, 'close': close, 'visible': visible,
        'lock_visible': lambda d: visible(d, True),
        'play_icon_white': play, 'pause_icon_white': pause, 'sound': sound, 'mute': mute,
        'back_ten': lambda d: ten(d, False), 'forward_ten': lambda d: ten(d, True),
        'speed_down': lambda d: speed(d, False), 'speed_up': lambda d: speed(d, True),
        'someMeshIcon': mesh,
    }


def write_icons(drawings):
    """Draws each icon of the map (name -> drawing function) under
    FOLDER/Textures, FOLDER being the first argument or this folder; the
    tools' icon scripts share it."""
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(folder, 'Textures')
    os.makedirs(target, exist_ok=True)
    for name, draw in drawings.items():
        picture, d = canvas()
        draw(d)
        save(picture, target, name)


def main():
    write_icons(icons())


if __name__ == '__main__':
    main()
