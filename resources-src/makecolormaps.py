#!/usr/bin/python3
"""Writes the sixteen built-in colour maps, Textures/ColorMap_1.png to
ColorMap_16.png: vertical strips 1 texel wide and 256 high, the highest
intensity in the top row. The build turns them into ColorMap_<n>.pvr; their
order is the legacy palette index (n - 1). Run it again after changing a map.
"""
import colorsys
import os
import sys

import numpy as np
from PIL import Image

ROWS = 256


def ramp(*stops):
    """Piecewise-linear colours through equally spaced stops (RGB 0..1)."""
    stops = np.array(stops, dtype=np.float64)
    x = np.linspace(0.0, 1.0, ROWS)
    at = np.linspace(0.0, 1.0, len(stops))
    return np.stack([np.interp(x, at, stops[:, c]) for c in range(3)], axis=1)


def hue():
    return np.array([colorsys.hsv_to_rgb(0.8 * (1.0 - v), 1.0, 1.0) for v in np.linspace(0.0, 1.0, ROWS)])


MAPS = [
    ramp((0, 0, 0), (1, 1, 1)),                                          # grey
    ramp((0, 0, 0), (0.9, 0, 0), (1, 0.9, 0), (1, 1, 1)),                 # hot
    ramp((0, 1, 1), (1, 0, 1)),                                          # cool
    ramp((0, 0, 0.5), (0, 0, 1), (0, 1, 1), (1, 1, 0), (1, 0, 0), (0.5, 0, 0)),  # rainbow
    ramp((0.27, 0.0, 0.33), (0.23, 0.32, 0.55), (0.13, 0.57, 0.55), (0.37, 0.79, 0.38), (0.99, 0.91, 0.14)),
    ramp((0.0, 0.0, 0.02), (0.32, 0.07, 0.50), (0.72, 0.21, 0.47), (0.99, 0.54, 0.38), (0.99, 0.99, 0.75)),
    ramp((0, 0, 0), (1, 0, 0)),                                          # red
    ramp((0, 0, 0), (0, 1, 0)),                                          # green
    ramp((0, 0, 0), (0, 0, 1)),                                          # blue
    ramp((0, 0, 0), (0, 1, 1)),                                          # cyan
    ramp((0, 0, 0), (1, 0, 1)),                                          # magenta
    ramp((0, 0, 0), (1, 1, 0)),                                          # yellow
    ramp((0, 0, 0), (0.8, 0.3, 0), (1, 0.75, 0.2), (1, 1, 1)),            # fire
    ramp((0, 0, 0), (0.1, 0.2, 0.7), (0.5, 0.8, 1), (1, 1, 1)),           # ice
    hue(),                                                               # spectrum
    ramp((1, 1, 1), (0, 0, 0)),                                          # inverted grey
]


def main(folder):
    for n, colours in enumerate(MAPS, start=1):
        rgb = np.round(np.clip(colours, 0.0, 1.0) * 255.0).astype(np.uint8)
        # Row 0 is the top of the picture: the highest intensity.
        strip = rgb[::-1].reshape(ROWS, 1, 3)
        Image.fromarray(strip, "RGB").save(os.path.join(folder, "ColorMap_%d.png" % n))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "Textures"))
