#!/usr/bin/python3
"""Writes the key frame tool's icon as a 64 x 64 picture on a transparent
ground, under Textures/ (the build makes the PVR): captureButton, the radial
menu's copy of the previous key frame (a camera body with its lens). The
tool's other icons are the counting tool's (makecountingtoolicons.py).
Run it again to change it.
"""
import os
import sys

# The canvas, its scale and the writing of the icons are the menu panels'.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makemenuicons import SCALE, WHITE, s, write_icons  # noqa: E402


def camera(d):
    d.rounded_rectangle(s(6, 18, 58, 52), radius=6 * SCALE, outline=WHITE, width=4 * SCALE)
    d.rectangle(s(22, 11, 42, 18), fill=WHITE)
    d.ellipse(s(20, 23, 44, 47), outline=WHITE, width=4 * SCALE)
    d.ellipse(s(28, 31, 36, 39), fill=WHITE)


def icons():
    return {'captureButton': camera}


if __name__ == '__main__':
    write_icons(icons())
