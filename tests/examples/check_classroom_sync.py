"""classroom_sync.py against the classroom back end of the run: python's
zlib finds each local copy equal to the published file, the back end's log
shows every file fetched once and the damaged one once more, and python's
json finds the presentations listed."""
import collections
import json
import os
import zlib

PEERS = ('classroom',)
PUBLISHED = {'T1/intro.ovp': 3000, 'T1/Biology/cells.ovp': 70000, 'T2/Physics/waves.ovp': 5000}


def prepare(work, peers):
    for number, (path, size) in enumerate(sorted(PUBLISHED.items())):
        target = os.path.join(peers['classroom'].store, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, 'wb') as f:
            f.write(bytes((i * 131 + number * 17) % 256 for i in range(size)))


def arguments(work, peers):
    return ['--teachers', 'T1,T2', '--backend', peers['classroom'].url()]


def check(work, output, peers):
    classroom = peers['classroom']
    programdata = os.path.join(work, 'home', 'ProgramData')
    for path in PUBLISHED:
        relative = path.split('/', 1)[1]
        with open(os.path.join(classroom.store, path), 'rb') as f:
            published = zlib.crc32(f.read())
        with open(os.path.join(programdata, 'presentation', relative), 'rb') as f:
            assert zlib.crc32(f.read()) == published, relative
    fetched = collections.Counter()
    for line in open(os.path.join(classroom.folder, 'requests.jsonl')):
        request = json.loads(line)
        if request['method'] == 'GET' and request['path'].startswith('/files/'):
            fetched[request['path'][len('/files/'):]] += 1
    damaged = [p for p in PUBLISHED if 'damaged presentation/' + p.split('/', 1)[1] in output]
    assert len(damaged) == 1, output
    assert fetched == collections.Counter({p: 2 if p in damaged else 1 for p in PUBLISHED}), fetched
    library = json.load(open(os.path.join(programdata, 'presentationLibrary.json'), encoding='utf-8'))
    listed = sorted(e['FileName'] for e in library['Presentations'])
    assert listed == ['cells.ovp', 'intro.ovp', 'waves.ovp'], listed
