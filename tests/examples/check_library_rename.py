"""library_rename.py: the library file as python's json reads it, and the
project's files on disk."""
import json
import os


def check(work, output, peers):
    library = json.load(open(os.path.join(work, 'home', 'ProgramData', 'OrvaneProjectsLibrary.json'),
                             encoding='utf-8'))
    projects = library['Projects']
    assert list(projects) == ['Cortex'], projects
    entry = projects['Cortex']
    scans = os.path.join(work, 'scans')
    assert entry['path'] == os.path.join(scans, 'Cortex.orv'), entry
    assert entry['displayPath'] == 'Teaching\\Neurons', entry
    assert 'Teaching\\Neurons' in library['Folders'], library['Folders']
    names = sorted(os.listdir(scans))
    assert 'Cortex.orv' in names and 'Cortex.ovm' in names, names
    assert not [n for n in names if n.startswith('scan.') and n != 'scan.tif'], names
