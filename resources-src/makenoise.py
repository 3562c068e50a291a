#!/usr/bin/python3
"""Writes Textures/noise.png, the 128 x 128 noise that the volume programs
read on unit 2 to offset where each ray starts (against banding): uniform
random bytes in every channel from a fixed seed, so every build ships the
same picture. The build turns it into noise.pvr. Run it again to change it.
"""
import os
import sys

import numpy as np
from PIL import Image

SIDE = 128
SEED = 20261214


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'Textures')
    rng = np.random.default_rng(SEED)
    pixels = rng.integers(0, 256, size=(SIDE, SIDE, 4), dtype=np.uint8)
    pixels[..., 3] = 255
    Image.fromarray(pixels, 'RGBA').save(os.path.join(folder, 'noise.png'))


if __name__ == '__main__':
    main()
