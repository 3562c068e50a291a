#!/usr/bin/python3
"""Paints the six faces of the default sky, Textures/skybox_0.cube/, as PNG
pictures: a clear sky over a hazy ground in the engine's world, where +z is
up. A face pixel's direction follows the cube-map convention of OpenGL (row
0 of a picture is the first row the GL receives).

Usage: resources-src/makeskybox.py [SIZE]   (default 256)"""

import os
import sys

import numpy as np
from PIL import Image

SIZE = int(sys.argv[1]) if len(sys.argv) > 1 else 256
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Textures", "skybox_0.cube")

ZENITH = np.array([0.20, 0.40, 0.78])
HORIZON = np.array([0.78, 0.86, 0.94])
HAZE = np.array([0.58, 0.58, 0.56])
GROUND = np.array([0.24, 0.22, 0.20])

# Direction of a face pixel from sc, tc in [-1, 1].
FACES = {
    "posx": lambda s, t: (np.ones_like(s), -t, -s),
    "negx": lambda s, t: (-np.ones_like(s), -t, s),
    "posy": lambda s, t: (s, np.ones_like(s), t),
    "negy": lambda s, t: (s, -np.ones_like(s), -t),
    "posz": lambda s, t: (s, -t, np.ones_like(s)),
    "negz": lambda s, t: (-s, -t, -np.ones_like(s)),
}

os.makedirs(OUT, exist_ok=True)
centres = (np.arange(SIZE) + 0.5) / SIZE * 2 - 1
s, t = np.meshgrid(centres, centres)
for name, direction in FACES.items():
    x, y, z = direction(s, t)
    elevation = (z / np.sqrt(x * x + y * y + z * z))[..., None]
    up = np.sqrt(np.clip(elevation, 0, 1))
    down = np.sqrt(np.clip(-elevation, 0, 1))
    sky = HORIZON + (ZENITH - HORIZON) * up
    ground = HAZE + (GROUND - HAZE) * down
    colour = np.where(elevation >= 0, sky, ground)
    Image.fromarray(np.round(colour * 255).astype(np.uint8), "RGB").save(os.path.join(OUT, name + ".png"),
                                                                         optimize=True)
