"""saved_look.py: plyvel finds the look's keys of the first project's store
in the second's with the same bytes, and `orvane render` draws the second
as the first (within the renderer's jitter, numpy) and unlike the untouched
one."""
import os
import subprocess
import tempfile
import zipfile

import numpy as np
import plyvel
from PIL import Image


def store(archive):
    folder = tempfile.mkdtemp()
    zipfile.ZipFile(archive).extractall(folder)
    db = plyvel.DB(folder, create_if_missing=False)
    values = dict(db.iterator())
    db.close()
    return values


def check(work, output, peers):
    first = store(os.path.join(work, 'first', 'first.ovm'))
    second = store(os.path.join(work, 'second', 'second.ovm'))
    look = [k for k in first if k in (b'default::activeRenderer', b'default::palette')
            or k.startswith(b'default::renders::') or k.startswith(b'default::colorSwitch::')]
    assert b'default::activeRenderer' in look and len(look) > 2, sorted(first)
    for key in look:
        assert second.get(key) == first[key], (key, second.get(key), first[key])
    orvane = os.environ['ORVANE']
    pictures = {}
    for name in ('first', 'second', 'untouched'):
        picture = os.path.join(work, name + '.png')
        subprocess.run([orvane, 'render', os.path.join(work, name, name + '.orv'), '-o', picture, '--size', '160x120',
                        '--view', 'front'], check=True, stdin=subprocess.DEVNULL, capture_output=True,
                       env=dict(os.environ, HOME=os.path.join(work, 'home'), XDG_DATA_HOME=os.path.join(work, 'home'),
                                XDG_CONFIG_HOME=os.path.join(work, 'home'), XDG_CACHE_HOME=os.path.join(work, 'home'),
                                TMPDIR=os.path.join(work, 'home'),
                                ORVANE_PROGRAM_DATA=os.path.join(work, 'home', 'ProgramData')))
        pictures[name] = np.asarray(Image.open(picture).convert('RGB')).astype(int)
    same = np.abs(pictures['first'] - pictures['second']).mean()
    other = np.abs(pictures['second'] - pictures['untouched']).mean()
    # Two renders of one look differ by the ray caster's jitter (a few
    # levels on average over this ball); another look by ten times that.
    assert same < 8, same
    assert other > 10 * same and other > 20, (same, other)
