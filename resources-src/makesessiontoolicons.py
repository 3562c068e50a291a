#!/usr/bin/python3
"""Writes the multiplayer and drone director tools' radial menu icons as
64 x 64 white glyphs on a transparent ground, under Textures/ (the build
makes the PVRs): confetti (scattered bits), micOff (a struck-through
microphone: mute) and micOn (a microphone: unmute), Drone_CameraON and
Drone_CameraOFF (a camera, struck through when it turns off),
Drone_FocusUSER (a head) and Drone_FocusDATA (a cube). Also the markers
drawn over other users' heads in a session: micOffRed (the struck-through
microphone in red: that user is muted) and starGold (a gold star: that user
holds the narration menu). Run it again to change them.
"""
import math
import os
import sys

from PIL import Image, ImageDraw

SIDE = 64
SCALE = 4  # drawn large and reduced, for smooth edges
WHITE = (255, 255, 255, 255)


def s(*values):
    return [v * SCALE for v in values]


def confetti(d):
    for x, y, w, h in ((10, 12, 8, 4), (40, 8, 5, 9), (26, 24, 9, 4), (48, 30, 8, 5), (12, 38, 5, 9),
                       (30, 44, 8, 5), (50, 50, 5, 8), (20, 54, 8, 4)):
        d.rectangle(s(x, y, x + w, y + h), fill=WHITE)


RED = (230, 40, 40, 255)
GOLD = (245, 190, 40, 255)


def microphone(d, struck, colour=WHITE):
    d.rounded_rectangle(s(24, 6, 40, 38), radius=8 * SCALE, fill=colour)
    d.arc(s(16, 18, 48, 46), 0, 180, fill=colour, width=3 * SCALE)
    d.line(s(32, 46, 32, 56), fill=colour, width=3 * SCALE)
    d.line(s(22, 57, 42, 57), fill=colour, width=3 * SCALE)
    if struck:
        d.line(s(10, 8, 54, 56), fill=colour, width=5 * SCALE)


def star(d):
    points = []
    for i in range(10):
        radius = 28 if i % 2 == 0 else 11.5
        angle = math.pi / 2 + i * math.pi / 5
        points += [32 + radius * math.cos(angle), 34 - radius * math.sin(angle)]
    d.polygon(s(*points), fill=GOLD)


def camera(d, struck):
    d.rectangle(s(8, 20, 42, 46), outline=WHITE, width=4 * SCALE)
    d.polygon(s(44, 33, 56, 22, 56, 44), fill=WHITE)
    if struck:
        d.line(s(8, 10, 56, 56), fill=WHITE, width=5 * SCALE)


def head(d):
    d.ellipse(s(22, 8, 42, 28), fill=WHITE)
    d.pieslice(s(12, 32, 52, 72), 180, 360, fill=WHITE)


def cube(d):
    d.polygon(s(32, 8, 54, 20, 32, 32, 10, 20), outline=WHITE, width=3 * SCALE)
    d.line(s(10, 20, 10, 44, 32, 56, 54, 44, 54, 20), fill=WHITE, width=3 * SCALE)
    d.line(s(32, 32, 32, 56), fill=WHITE, width=3 * SCALE)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(folder, 'Textures')
    os.makedirs(target, exist_ok=True)
    icons = {
        'confetti': confetti,
        'micOff': lambda d: microphone(d, True),
        'micOn': lambda d: microphone(d, False),
        'micOffRed': lambda d: microphone(d, True, RED),
        'starGold': star,
        'Drone_CameraON': lambda d: camera(d, False),
        'Drone_CameraOFF': lambda d: camera(d, True),
        'Drone_FocusUSER': head,
        'Drone_FocusDATA': cube,
    }
    for name, draw in icons.items():
        picture = Image.new('RGBA', (SIDE * SCALE, SIDE * SCALE), (255, 255, 255, 0))
        draw(ImageDraw.Draw(picture))
        picture.resize((SIDE, SIDE), Image.LANCZOS).save(os.path.join(target, name + '.png'))


if __name__ == '__main__':
    main()
