# The "files" the fake makers' libraries serve (JSON descriptions, see
# tests/foundation/voxels/readers/fakesdk) and, beside each, NAME.npy: the
# volume a conversion must give, (frames, z, y, x, channels), computed here
# from the fakes' sample rules.
#
#   vendorfixtures.py FOLDER
import json
import os
import sys

import numpy as np

folder = sys.argv[1]


def write(name, description):
    with open(os.path.join(folder, name), 'w') as f:
        json.dump(description, f)


# ND2: 13 x 6 voxels of 16 bits, loops Z (5) then time (2). Byte i of row y
# of sequence index s is (37 s + 11 y + 3 i) mod 256; plane z of frame t is
# sequence index z * 2 + t.
w, h, depth, frames = 13, 6, 5, 2
write('scan.nd2', {'attributes': {'widthPx': w, 'heightPx': h, 'bitsPerComponentInMemory': 16, 'componentCount': 1},
                   'metadata': {'channels': [{'volume': {'axesCalibration': [0.25, 0.25, 1.5]}}]},
                   'loops': [['ZStackLoop', depth], ['TimeLoop', frames]]})
volume = np.zeros((frames, depth, h, w, 1), np.uint16)
for t in range(frames):
    for z in range(depth):
        s = z * frames + t
        y, i = np.mgrid[0:h, 0:2 * w]
        raw = ((37 * s + 11 * y + 3 * i) % 256).astype(np.uint8)
        volume[t, z, :, :, 0] = np.ascontiguousarray(raw).view('<u2')
np.save(os.path.join(folder, 'scan.npy'), volume)

# Olympus: 7 x 5, three Z planes, two time points, two 16-bit channels.
# Sample (x, y) of image channel k at time t and plane z is
# k 1000 + t 100 + z 10 + y 3 + x.
w, h, depth, frames = 7, 5, 3, 2
olympus = {'size': [w, h], 'axes': {'ZSTACK': {'maxSize': depth}, 'TIMELAPSE': {'maxSize': frames}},
           'channels': [{'id': 'CH1', 'name': 'Alexa 488', 'depth': 2, 'bitCount': 12},
                        {'id': 'CH2', 'name': 'Alexa 594', 'depth': 2, 'bitCount': 12}]}
t, z, y, x, k = np.mgrid[0:frames, 0:depth, 0:h, 0:w, 0:2]
expected = (k * 1000 + t * 100 + z * 10 + y * 3 + x).astype(np.uint16)
for name in ('stack.oir', 'slide.vsi'):
    write(name, olympus)
    np.save(os.path.join(folder, name[:-4] + '.npy'), expected)

# SlideBook: two captures; capture 1 (9 x 4, three planes, two time points,
# two channels, two positions) is converted. Sample (x, y) of plane z,
# channel c, time t, position p of capture i is
# (7919 p + 1000 t + 250 c + 31 z + 7 y + x + 5 i) mod 65536.
captures = [
    {'name': 'Overview', 'comments': 'first look', 'date': '2024-05-06', 'width': 4, 'height': 4, 'planes': 2,
     'timepoints': 1, 'channels': 1, 'display': [[0, 65535]], 'contrast': [1.0], 'channelNames': ['GFP']},
    {'name': 'Cells', 'comments': '', 'date': '2024-05-07', 'width': 9, 'height': 4, 'planes': 3,
     'timepoints': 2, 'channels': 2, 'positions': 2, 'voxel': [0.2, 0.2, 0.8],
     'display': [[0, 65535], [1000, 32768]], 'contrast': [0.5, 1.25], 'channelNames': ['DAPI', 'Cy5']},
]
write('capture.sld', {'captures': captures})
t, z, y, x, c = np.mgrid[0:2, 0:3, 0:4, 0:9, 0:2]
np.save(os.path.join(folder, 'capture.npy'), ((7919 * 1 + 1000 * t + 250 * c + 31 * z + 7 * y + x + 5) % 65536)
        .astype(np.uint16))
