#!/usr/bin/python3
"""Stands in for the elastix program. Each call records, in
$FAKE_ELASTIX_RECORD/call-N/, its arguments (args.json), copies of the
parameter files (p0.txt, ...) and of the fixed and moving images (fixed.mhd,
fixed.raw, moving.mhd, moving.raw), then acts by $FAKE_ELASTIX_MODE:
  result    writes $FAKE_ELASTIX_RESULT (a float32 .npy) as the result image
  wait      first waits (at most 60 s) for the file release-N, then as result
  fail      prints an error and exits with status 3
  hang      sleeps for two minutes
  noresult  exits 0 without a result
  cut       writes a result whose samples are cut short
"""
import json
import os
import shutil
import sys
import time

import numpy as np


def option(name):
    return [sys.argv[i + 1] for i, a in enumerate(sys.argv) if a == name and i + 1 < len(sys.argv)]


def copy_image(header, name, folder):
    shutil.copy(header, os.path.join(folder, name + '.mhd'))
    data = [line.split('=', 1)[1].strip() for line in open(header) if line.startswith('ElementDataFile')][0]
    shutil.copy(os.path.join(os.path.dirname(header), data), os.path.join(folder, name + '.raw'))


def main():
    record = os.environ['FAKE_ELASTIX_RECORD']
    mode = os.environ.get('FAKE_ELASTIX_MODE', 'result')
    n = 1
    while os.path.exists(os.path.join(record, 'call-%d' % n)):
        n += 1
    call = os.path.join(record, 'call-%d.part' % n)
    os.makedirs(call)
    with open(os.path.join(call, 'args.json'), 'w') as f:
        json.dump(sys.argv, f)
    params = option('-p')
    for k, p in enumerate(params):
        shutil.copy(p, os.path.join(call, 'p%d.txt' % k))
    copy_image(option('-f')[0], 'fixed', call)
    copy_image(option('-m')[0], 'moving', call)
    os.rename(call, os.path.join(record, 'call-%d' % n))

    if mode == 'wait':
        release = os.path.join(record, 'release-%d' % n)
        for _ in range(600):
            if os.path.exists(release):
                break
            time.sleep(0.1)
        mode = 'result'
    if mode == 'fail':
        print('ERROR: the fake elastix was told to fail')
        sys.exit(3)
    if mode == 'hang':
        time.sleep(120)
    if mode == 'noresult':
        return
    out = option('-out')[0]
    known = np.load(os.environ['FAKE_ELASTIX_RESULT']).astype('<f4')
    stem = 'result.%d' % (len(params) - 1)
    with open(os.path.join(out, stem + '.mhd'), 'w') as f:
        f.write('ObjectType = Image\nNDims = 3\nBinaryData = True\nBinaryDataByteOrderMSB = False\n'
                'CompressedData = False\nElementSpacing = 1 1 1\nDimSize = %d %d %d\n'
                'ElementType = MET_FLOAT\nElementDataFile = %s.raw\n'
                % (known.shape[2], known.shape[1], known.shape[0], stem))
    data = known.tobytes()
    if mode == 'cut':
        data = data[:len(data) // 2]
    with open(os.path.join(out, stem + '.raw'), 'wb') as f:
        f.write(data)


main()
