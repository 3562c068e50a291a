#!/usr/bin/python3
"""Writes the narrator and voice recorder tools' radial icons as 64 x 64
white glyphs on a transparent ground, under Textures/ (the build makes the
PVRs): playIcon, pauseIcon, captureIcon (a filled circle) and folderOpen,
the open folder of the narrator's list (folderClosed is the main menu's).
stopIcon, next_icon and previous_icon are shared with other tools.
Run it again to change them.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makemenuicons import SCALE, WHITE, s, write_icons  # noqa: E402


def play(d):
    d.polygon(s(18, 10, 54, 32, 18, 54), fill=WHITE)


def pause(d):
    d.rectangle(s(16, 10, 28, 54), fill=WHITE)
    d.rectangle(s(36, 10, 48, 54), fill=WHITE)


def capture(d):
    d.ellipse(s(10, 10, 54, 54), outline=WHITE, width=4 * SCALE)
    d.ellipse(s(20, 20, 44, 44), fill=WHITE)


def folder_open(d):
    d.polygon(s(6, 16, 24, 16, 28, 22, 50, 22, 50, 30, 16, 30, 6, 52), fill=WHITE)
    d.polygon(s(18, 34, 60, 34, 50, 54, 8, 54), fill=WHITE)


def icons():
    return {'playIcon': play, 'pauseIcon': pause, 'captureIcon': capture, 'folderOpen': folder_open}


if __name__ == '__main__':
    write_icons(icons())
