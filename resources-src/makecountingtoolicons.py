#!/usr/bin/python3
"""Writes the counting tool's icons as 64 x 64 pictures on a transparent
ground, under Textures/ (the build makes the PVRs):
- the radial menu's: show and hide (the counting points, an eye open or
  struck through), Counting_SHOWOutsideROI and Counting_HIDEOutsideROI (the
  points outside the region of interest: a dashed box with dots beside it,
  open or struck through), next_icon and previous_icon (proofreading's
  regions);
- the question about two automatic counts: checkMarkCyan and
  checkMarkMagenta, a check mark in the colour each result is drawn in.
Run it again to change them.
"""
import os
import sys

# The canvas, its scale and the writing of the icons are the menu panels'.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makemenuicons import SCALE, WHITE, s, write_icons  # noqa: E402


CYAN = (0, 255, 255, 255)
MAGENTA = (255, 0, 255, 255)


def strike(d):
    d.line(s(10, 54, 54, 10), fill=WHITE, width=5 * SCALE)


def eye(d, struck=False):
    d.ellipse(s(6, 18, 58, 46), outline=WHITE, width=4 * SCALE)
    d.ellipse(s(24, 24, 40, 40), fill=WHITE)
    if struck:
        strike(d)


def outside(d, struck=False):
    for x in range(14, 42, 8):
        d.line(s(x, 14, x + 4, 14), fill=WHITE, width=3 * SCALE)
        d.line(s(x, 42, x + 4, 42), fill=WHITE, width=3 * SCALE)
    for y in range(14, 42, 8):
        d.line(s(14, y, 14, y + 4), fill=WHITE, width=3 * SCALE)
        d.line(s(42, y, 42, y + 4), fill=WHITE, width=3 * SCALE)
    for x, y in ((52, 20), (50, 50), (22, 54)):
        d.ellipse(s(x - 4, y - 4, x + 4, y + 4), fill=WHITE)
    if struck:
        strike(d)


def step(d, forward):
    sign = 1 if forward else -1
    x0 = 18 if forward else 46
    d.polygon(s(x0, 14, x0 + sign * 24, 32, x0, 50), fill=WHITE)
    bar = 46 if forward else 12
    d.rectangle(s(bar, 14, bar + 6, 50), fill=WHITE)


def check(d, colour):
    d.line(s(10, 34, 26, 50, 54, 14), fill=colour, width=8 * SCALE, joint='curve')


def icons():
    return {
        'show': eye, 'hide': lambda d: eye(d, True),
        'Counting_SHOWOutsideROI': outside, 'Counting_HIDEOutsideROI': lambda d: outside(d, True),
        'next_icon': lambda d: step(d, True), 'previous_icon': lambda d: step(d, False),
        'checkMarkCyan': lambda d: check(d, CYAN), 'checkMarkMagenta': lambda d: check(d, MAGENTA),
    }


if __name__ == '__main__':
    write_icons(icons())
