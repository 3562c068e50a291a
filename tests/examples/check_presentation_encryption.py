"""presentation_encryption.py: the two copies read with python's struct (the
header's version, bit 15 marking a scrambled body), the question's text
only in the plain one, and the key nowhere in the output or the files."""
import os
import struct

KEY = 'example key: not in any file'


def environment(work, peers):
    return {'ORVANE_PRESENTATION_KEY': KEY}


def check(work, output, peers):
    plain = open(os.path.join(work, 'plain.ovp'), 'rb').read()
    scrambled = open(os.path.join(work, 'encrypted.ovp'), 'rb').read()
    assert len(plain) == len(scrambled), (len(plain), len(scrambled))
    version, = struct.unpack_from('<H', plain)
    assert version == 5, version
    assert struct.unpack_from('<H', scrambled)[0] == version | 0x8000, scrambled[:2]
    prompt = b'Which organ pumps the blood?'
    assert prompt in plain and prompt not in scrambled
    assert b'Heart' in scrambled[:64]  # the title, in the header
    assert 'with the key it plays' in output
    assert KEY not in output
    for folder, _, names in os.walk(work):
        for name in names:
            with open(os.path.join(folder, name), 'rb') as f:
                assert KEY.encode() not in f.read(), os.path.join(folder, name)
