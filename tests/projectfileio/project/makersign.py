# The maker's side of project signing, for the tests, written from the key
# and file formats with python3-cryptography and hashlib only.
#
#   makersign.py sign "A:B"      a fresh maker key pair signs the request;
#                                prints JSON: the maker's public key and the
#                                four base64 fields of the signature file
#   makersign.py check FILE KEY  reads the signature block of a signed block
#                                file and checks it against the maker's
#                                public key KEY (base64); prints JSON
import base64
import hashlib
import json
import struct
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey

P = 2 ** 255 - 19
RAW = serialization.Encoding.Raw


def b64(data):
    return base64.b64encode(data).decode()


def public_bytes(key):
    return key.public_bytes(RAW, serialization.PublicFormat.Raw)


def montgomery(ed_public):
    # The X25519 form of an Ed25519 public key: u = (1 + y) / (1 - y).
    y = int.from_bytes(ed_public, 'little') & ((1 << 255) - 1)
    u = (1 + y) * pow((1 - y) % P, P - 2, P) % P
    return u.to_bytes(32, 'little')


def expanded(seed):
    # RFC 8032: SHA-512 of the seed, the first half clamped.
    h = bytearray(hashlib.sha512(seed).digest())
    h[0] &= 248
    h[31] &= 63
    h[31] |= 64
    return bytes(h)


def sign(request):
    a_text, b_text = request.strip().split(':')
    a = base64.b64decode(a_text)
    b = base64.b64decode(b_text)
    maker = Ed25519PrivateKey.generate()
    seed = maker.private_bytes(RAW, serialization.PrivateFormat.Raw, serialization.NoEncryption())
    c = maker.sign(a)
    scalar = expanded(seed)[:32]
    d = X25519PrivateKey.from_private_bytes(scalar).exchange(X25519PublicKey.from_public_bytes(montgomery(b)))
    project = Ed25519PrivateKey.from_private_bytes(a)
    print(json.dumps({
        'maker': b64(public_bytes(maker.public_key())),
        'A': b64(a), 'B': b64(b), 'C': b64(c), 'D': b64(d),
        'requestKeyIsTheHashsKey': public_bytes(project.public_key()) == b,
    }))


def check(path, maker_text):
    data = open(path, 'rb').read()
    version, = struct.unpack_from('<I', data, 4)
    e = len(data)
    if version & 0x40000:
        e -= 256
    if version & 0x20000:
        length, = struct.unpack_from('<Q', data, e - 8)
        e -= 8 + length
    block = data[e - 160:e]
    content, key, signature = block[:32], block[32:96], block[96:]
    maker = Ed25519PublicKey.from_public_bytes(base64.b64decode(maker_text))
    try:
        maker.verify(signature, content)
        verifies = True
    except Exception:
        verifies = False
    print(json.dumps({'signatureVerifies': verifies, 'keyIsTheProjectsKey': key == expanded(content),
                      'contentHash': b64(content)}))


if sys.argv[1] == 'sign':
    sign(sys.argv[2])
else:
    check(sys.argv[2], sys.argv[3])
