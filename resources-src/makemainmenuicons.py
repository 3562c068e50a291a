#!/usr/bin/python3
"""Writes the pictures of the main menu under Textures/ (the build makes the
PVRs):
- folderClosed, 256 x 180: a closed folder on the grey of
  defaultProjectThumbnail, the picture of a library folder;
- folderClosedSynced: the same folder with two turning arrows on its front,
  the picture of a synced folder;
- lock, 64 x 64: a white padlock, shown on signed projects;
- ovGuy, 192 x 192: ovGuyFace.png centred on a transparent square, the
  picture of a presentation without a thumbnail.
Run it again to change them.
"""
import os
import sys

from PIL import Image, ImageDraw

SCALE = 4  # drawn large and reduced, for smooth edges
GREY = (70, 76, 86, 255)
FOLDER = (232, 186, 82, 255)
FOLDER_DARK = (196, 150, 58, 255)
WHITE = (255, 255, 255, 255)


def s(*values):
    return [v * SCALE for v in values]


def folder(synced):
    w, h = 256, 180
    picture = Image.new('RGBA', (w * SCALE, h * SCALE), GREY)
    d = ImageDraw.Draw(picture)
    d.rounded_rectangle(s(64, 40, 120, 64), radius=6 * SCALE, fill=FOLDER_DARK)
    d.rounded_rectangle(s(64, 52, 192, 140), radius=8 * SCALE, fill=FOLDER_DARK)
    d.rounded_rectangle(s(64, 62, 192, 140), radius=8 * SCALE, fill=FOLDER)
    if synced:
        d.arc(s(106, 76, 150, 120), 200, 340, fill=WHITE, width=5 * SCALE)
        d.arc(s(106, 76, 150, 120), 20, 160, fill=WHITE, width=5 * SCALE)
        d.polygon(s(146, 82, 156, 96, 138, 94), fill=WHITE)
        d.polygon(s(110, 114, 100, 100, 118, 102), fill=WHITE)
    return picture.resize((w, h), Image.LANCZOS)


def lock():
    side = 64
    picture = Image.new('RGBA', (side * SCALE, side * SCALE), (255, 255, 255, 0))
    d = ImageDraw.Draw(picture)
    d.arc(s(20, 8, 44, 38), 180, 360, fill=WHITE, width=5 * SCALE)
    d.line(s(22, 23, 22, 30), fill=WHITE, width=5 * SCALE)
    d.line(s(42, 23, 42, 30), fill=WHITE, width=5 * SCALE)
    d.rounded_rectangle(s(14, 28, 50, 56), radius=4 * SCALE, fill=WHITE)
    d.ellipse(s(29, 36, 35, 42), fill=(255, 255, 255, 0))
    return picture.resize((side, side), Image.LANCZOS)


def guy(folder_path):
    face = Image.open(os.path.join(folder_path, 'ovGuyFace.png')).convert('RGBA')
    side = max(face.size)
    picture = Image.new('RGBA', (side, side), (255, 255, 255, 0))
    picture.paste(face, ((side - face.size[0]) // 2, (side - face.size[1]) // 2), face)
    return picture


def main():
    folder_path = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(folder_path, 'Textures')
    os.makedirs(target, exist_ok=True)
    folder(False).save(os.path.join(target, 'folderClosed.png'))
    folder(True).save(os.path.join(target, 'folderClosedSynced.png'))
    lock().save(os.path.join(target, 'lock.png'))
    guy(target).save(os.path.join(target, 'ovGuy.png'))


if __name__ == '__main__':
    main()
