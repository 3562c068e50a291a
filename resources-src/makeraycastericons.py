#!/usr/bin/python3
"""Writes the ray caster tool's radial menu icons as 64 x 64 white glyphs on a
transparent ground, under Textures/ (the build makes the PVRs):
Drone_SelfieStickUP and Drone_SelfieStickDOWN (a longer and a shorter ray),
Cutplane_ResetCut (a circular arrow) and roiButton (a box with a tick: save
the site). Run it again to change them.
"""
import os
import sys

from PIL import Image, ImageDraw

SIDE = 64
SCALE = 4  # drawn large and reduced, for smooth edges
WHITE = (255, 255, 255, 255)


def s(*values):
    return [v * SCALE for v in values]


def ray(d, longer):
    # A stick from the lower left with an arrow head at its free end.
    d.line(s(10, 54, 40, 24), fill=WHITE, width=5 * SCALE)
    if longer:
        d.polygon(s(54, 10, 30, 18, 46, 34), fill=WHITE)
    else:
        d.polygon(s(18, 46, 30, 22, 42, 34), fill=WHITE)
        d.line(s(44, 20, 54, 10), fill=WHITE, width=3 * SCALE)


def reset(d):
    d.arc(s(12, 12, 52, 52), 40, 330, fill=WHITE, width=5 * SCALE)
    d.polygon(s(40, 4, 56, 18, 38, 24), fill=WHITE)


def save_site(d):
    d.rectangle(s(10, 10, 54, 54), outline=WHITE, width=4 * SCALE)
    d.line(s(20, 33, 29, 43, 45, 22), fill=WHITE, width=5 * SCALE, joint='curve')


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(folder, 'Textures')
    os.makedirs(target, exist_ok=True)
    icons = {
        'Drone_SelfieStickUP': lambda d: ray(d, True),
        'Drone_SelfieStickDOWN': lambda d: ray(d, False),
        'Cutplane_ResetCut': reset,
        'roiButton': save_site,
    }
    for name, draw in icons.items():
        picture = Image.new('RGBA', (SIDE * SCALE, SIDE * SCALE), (255, 255, 255, 0))
        draw(ImageDraw.Draw(picture))
        picture.resize((SIDE, SIDE), Image.LANCZOS).save(os.path.join(target, name + '.png'))


if __name__ == '__main__':
    main()
