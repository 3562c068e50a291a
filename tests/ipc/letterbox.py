"""Checks a television canvas against the saved slide, with numpy.

Usage: letterbox.py PNG RAW WIDTH HEIGHT STRIDE

RAW holds the canvas's bytes, bottom row first, WIDTH x HEIGHT, each row
STRIDE bytes apart (the end of a row may be padding).
The expected canvas is the picture (read by PIL) turned bottom-up and padded
with zeros to 3:2: as wide as the picture and int(width * 0.6666667) high
when width / height >= 1.5, else int(height * 1.5) wide; the picture at
x = (canvas width - width) // 2, y = int((canvas height - height) * 0.5).
Prints "OK x y" or what differs.
"""
import sys

import numpy as np
from PIL import Image

png, raw, width, height, stride = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:6])
image = np.asarray(Image.open(png))
if image.ndim == 2:
    image = image[:, :, None]
h, w = image.shape[:2]
if np.float32(w) / np.float32(h) >= 1.5:
    cw, ch = w, int(np.float32(w) * np.float32(0.6666667))
else:
    cw, ch = int(np.float32(h) * np.float32(1.5)), h
x, y = (cw - w) // 2, int(np.float32(ch - h) * np.float32(0.5))
expected = np.pad(image[::-1], ((y, ch - h - y), (x, cw - w - x), (0, 0)))
got = np.fromfile(raw, dtype=np.uint8)
channels = image.shape[2]
if (width, height) != (cw, ch):
    print("size %dx%d, expected %dx%d" % (width, height, cw, ch))
elif got.size != stride * ch or stride < cw * channels:
    print("bytes %d in rows of %d, expected %d rows of %d" % (got.size, stride, ch, cw * channels))
else:
    rows = got.reshape(ch, stride)[:, : cw * channels].reshape(expected.shape)
    if not np.array_equal(rows, expected):
        print("pixels differ at %s" % (np.argwhere(rows != expected)[0],))
    else:
        print("OK %d %d" % (x, y))
