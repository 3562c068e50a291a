"""The sky the settings call "Nebulae" (skybox 0) as PIL reads its six faces:
the dark of space (most pixels near black, none of a day sky's blue above a
ground), glowing gas of more than one colour, and stars (small points far
brighter than what is around them).

Usage: checkskies.py CHECKOUT"""

import os
import sys

import numpy as np
from PIL import Image
from scipy.ndimage import maximum_filter, median_filter

folder = os.path.join(sys.argv[1], 'resources-src', 'Textures', 'skybox_0.cube')
faces = {name: np.asarray(Image.open(os.path.join(folder, name + '.png')).convert('RGB')).astype(np.float64)
         for name in ('posx', 'negx', 'posy', 'negy', 'posz', 'negz')}
pixels = np.concatenate([face.reshape(-1, 3) for face in faces.values()])
luminance = pixels @ np.array([0.2126, 0.7152, 0.0722])
dark = (luminance < 40).mean()
# Gas: pixels clearly coloured, by the hue family of their strongest channel.
saturated = (pixels.max(axis=1) - pixels.min(axis=1) > 40) & (luminance < 200)
families = {int(c) for c, n in zip(*np.unique(pixels[saturated].argmax(axis=1), return_counts=True))
            if n > 0.002 * len(pixels)}
stars = 0
for face in faces.values():
    grey = face.mean(axis=2)
    peaks = (grey > 180) & (grey == maximum_filter(grey, 3)) & (median_filter(grey, 7) < 60)
    stars += int(peaks.sum())
# A day sky is brighter and bluer overhead than underfoot; space is alike.
updown = abs(faces['posz'].mean() - faces['negz'].mean())
print('dark %.2f, gas in %d colour families, %d stars, up and down differ by %.1f' %
      (dark, len(families), stars, updown))
sys.exit(0 if dark >= 0.6 and len(families) >= 2 and stars >= 200 and updown < 15 else 1)
