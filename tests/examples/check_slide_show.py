"""slide_show.py: the archive as python's zipfile and json read it, and the
second machine's slides as PIL reads them against the pictures drawn."""
import json
import os
import zipfile

import numpy as np
from PIL import Image


def check(work, output, peers):
    with zipfile.ZipFile(os.path.join(work, 'Cells.ovSlides')) as archive:
        assert archive.testzip() is None
        names = archive.namelist()
        assert names[-1] == 'indices.json', names
        assert all(i.compress_type == zipfile.ZIP_STORED for i in archive.infolist()), names
        index = json.loads(archive.read('indices.json'))
        pictures = sorted(n for n in names if n.endswith('.png'))
        assert [os.path.basename(n) for n in pictures] == ['slide1.png', 'slide2.png', 'slide3.png'], names
    library = json.load(open(os.path.join(work, 'machine-b', 'supplementalLibrary.json'), encoding='utf-8'))
    listed = json.dumps(library)
    for number in (1, 2, 3):
        drawn = np.asarray(Image.open(os.path.join(work, 'slide%d.png' % number)).convert('RGB'))
        copy = os.path.join(work, 'machine-b', 'supplemental', 'Cells', 'slide%d.png' % number)
        got = np.asarray(Image.open(copy).convert('RGB'))
        assert got.shape == drawn.shape and np.array_equal(got, drawn), copy
        assert 'supplemental/Cells/slide%d.png' % number in listed, library
    assert index, index
