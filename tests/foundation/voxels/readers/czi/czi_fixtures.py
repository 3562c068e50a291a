"""Synthetic CZI segment files for the segment-kind and metadata functions.

Usage: czi_fixtures.py <output folder>

segments.czi holds one 32-byte segment header per identifier (each followed
by 16 bytes of data); cases.json lists each header's position with the kind
the identifier names. The metadata files hold an XML document whose
ImageDocument/Metadata/Information/Image/SizeX value is 321.
"""

import json
import os
import struct
import sys

OUT = sys.argv[1]
XML = ('<?xml version="1.0" encoding="utf-8"?>\n<ImageDocument><Metadata><Information><Image>'
       '<SizeX>321</SizeX><SizeY>123</SizeY></Image></Information></Metadata></ImageDocument>').encode()

KINDS = {"File": 0, "Directory": 1, "SubBlock": 2, "Metadata": 3, "Attachment": 4,
         "AttachmentDirectory": 5, "Deleted": 6, "Unknown": 7}


def header(identifier, allocated=0, used=0):
    return struct.pack("<16sqq", identifier, allocated, used)


def metadata(xml_size, xml=XML):
    return struct.pack("<ii248x", xml_size, 0) + xml


cases = {"segments": []}
identifiers = [
    (b"ZISRAWFILE", "File"), (b"ZISRAWDIRECTORY", "Directory"), (b"ZISRAWSUBBLOCK", "SubBlock"),
    (b"ZISRAWMETADATA", "Metadata"), (b"ZISRAWATTACH", "Attachment"), (b"ZISRAWATTDIR", "AttachmentDirectory"),
    (b"DELETED", "Deleted"), (b"DELETED\x00IRECTORY", "Deleted"), (b"DELETEDX", "Unknown"),
    (b"\x00" * 16, "Unknown"), (b"ZISRAWFILEX", "Unknown"), (b"zisrawfile", "Unknown"),
    (b"ZISRAWMETADATAXY", "Unknown"), (b"ZISRAWSUBBLOCK\x00Z", "SubBlock"), (b"ZISRAW", "Unknown"),
]
with open(os.path.join(OUT, "segments.czi"), "wb") as f:
    for identifier, kind in identifiers:
        cases["segments"].append({"position": f.tell(), "kind": KINDS[kind], "identifier": identifier.hex()})
        f.write(header(identifier, 16, 16) + b"\x01" * 16)

# A file header, a sub-block, then the metadata segment at the end.
with open(os.path.join(OUT, "metadata.czi"), "wb") as f:
    f.write(header(b"ZISRAWFILE", 32, 32) + b"\x00" * 32)
    sub_block = f.tell()
    f.write(header(b"ZISRAWSUBBLOCK", 16, 16) + b"\x00" * 16)
    position = f.tell()
    body = metadata(len(XML))
    f.write(header(b"ZISRAWMETADATA", len(body), len(body)) + body)
cases["metadata"] = {"file": "metadata.czi", "position": position, "subBlock": sub_block}

# A position that points at a sub-block whose data happens to read as a
# metadata header and document.
with open(os.path.join(OUT, "wrongposition.czi"), "wb") as f:
    body = metadata(len(XML))
    f.write(header(b"ZISRAWSUBBLOCK", len(body), len(body)) + body)
cases["wrongposition"] = {"file": "wrongposition.czi", "position": 0}

# XML sizes that do not fit the file: far too large, and negative.
with open(os.path.join(OUT, "oversize.czi"), "wb") as f:
    body = metadata(0x7FFFFFF0)
    f.write(header(b"ZISRAWMETADATA", len(body), len(body)) + body)
cases["oversize"] = {"file": "oversize.czi", "position": 0}
with open(os.path.join(OUT, "negative.czi"), "wb") as f:
    body = metadata(-5)
    f.write(header(b"ZISRAWMETADATA", len(body), len(body)) + body)
cases["negative"] = {"file": "negative.czi", "position": 0}
# Cut inside the metadata header.
with open(os.path.join(OUT, "cut.czi"), "wb") as f:
    f.write(header(b"ZISRAWMETADATA", 300, 300) + struct.pack("<i", len(XML)) + b"\x00" * 20)
cases["cut"] = {"file": "cut.czi", "position": 0}

with open(os.path.join(OUT, "cases.json"), "w") as f:
    json.dump(cases, f, indent=1)
