# A stand-in for the outside runners in the tests: records how it was started
# (its arguments and working folder) as JSON, then does what the environment
# asks and exits with FAKE_RUNNER_EXIT (0 when unset).
#   FAKE_RUNNER_LOG   the record's path (else runner.json where it starts)
#   FAKE_RUNNER_MODE  labels: FAKE_LABELS (a .npy) as projectMask.tiff where
#                     it starts; cut: the same with its second half cut off;
#                     tail: the same, written plane by plane, without the
#                     last 16 bytes of the last plane's data; link:
#                     projectMask.tiff a symbolic link to FAKE_LINK_TARGET;
#                     folder: projectMask.tiff a folder
import json
import os
import sys

log = os.environ.get('FAKE_RUNNER_LOG') or 'runner.json'
with open(log, 'w') as f:
    json.dump({'argv': sys.argv, 'cwd': os.getcwd()}, f)
mode = os.environ.get('FAKE_RUNNER_MODE', '')
result = 'projectMask.tiff'
if mode in ('labels', 'cut', 'tail'):
    import numpy
    import tifffile
    labels = numpy.load(os.environ['FAKE_LABELS'])
    if mode == 'tail':
        # Each plane's directory before its data: the file ends with the
        # last plane's data.
        with tifffile.TiffWriter(result) as tiff:
            for plane in labels:
                tiff.write(plane, contiguous=False)
    else:
        tifffile.imwrite(result, labels)
    size = os.path.getsize(result)
    with open(result, 'r+b') as f:
        if mode == 'cut':
            f.truncate(size // 2)
        elif mode == 'tail':
            f.truncate(size - 16)
elif mode == 'link':
    os.symlink(os.environ['FAKE_LINK_TARGET'], result)
elif mode == 'folder':
    os.mkdir(result)
sys.exit(int(os.environ.get('FAKE_RUNNER_EXIT', '0')))
