"""The line of hosts.md that gives a signed source's values back, run as
written on a project converted from a signed NIfTI volume that nibabel wrote:
the values must be nibabel's, the offset and signedness as said.

Usage: checksignedsamples.py CHECKOUT ORVANE (with quillet on PYTHONPATH)"""

import os
import re
import subprocess
import sys
import tempfile

import nibabel as nib
import numpy as np

import quillet

checkout, orvane = sys.argv[1:3]
page = open(os.path.join(checkout, 'docs', 'hosts.md')).read()
lines = [block.strip() for block in re.findall(r'```python\n(.*?)```', page, re.S) if 'GetSampleOffset' in block]
if len(lines) != 1:
    sys.exit('hosts.md holds %d python blocks that name GetSampleOffset, not one' % len(lines))
line = lines[0]

folder = tempfile.mkdtemp(prefix='signedsamples-')
rng = np.random.default_rng(11)
wanted = {'int16': rng.integers(-32768, 32767, (13, 11, 7), dtype=np.int16),
          'uint16': rng.integers(0, 65535, (13, 11, 7), dtype=np.uint16)}
failures = []
for name, data in wanted.items():
    source = os.path.join(folder, name + '.nii')
    nib.save(nib.Nifti1Image(data, np.eye(4)), source)
    output = os.path.join(folder, name + '.orv')
    converted = subprocess.run([orvane, 'convert', source, '-o', output], capture_output=True, text=True)
    if converted.returncode != 0:
        sys.exit(converted.stdout + converted.stderr)
    project = quillet.OpenProject(output)
    size = data.shape
    block = quillet.GetCustomBlock(project, 0, project.GetPyramidHeight(), (0, 0, 0), size, True)
    scope = {'quillet': quillet, 'np': np, 'project': project, 'block': block}
    exec(line, scope)
    got = scope['source_values']
    # nibabel's (x, y, z) against the block's (z, y, x).
    same = got.shape == data.T.shape and np.array_equal(got, data.T.astype(np.int64))
    signed = project.HasSignedSamples() == (name == 'int16')
    offset = project.GetSampleOffset() == (32768 if name == 'int16' else 0)
    print('%s: values %s, signed %s, offset %d' % (name, 'equal' if same else 'differ', project.HasSignedSamples(),
                                                    project.GetSampleOffset()))
    if not (same and signed and offset):
        failures.append(name)
    project.Close()
sys.exit(1 if failures else 0)
