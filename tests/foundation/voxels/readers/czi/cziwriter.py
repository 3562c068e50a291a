"""Writes CZI files from the segment layout: a ZISRAWFILE header segment, a
metadata segment, one sub-block segment per tile and a directory segment at
the end. Little-endian throughout.

A tile is a dict:
  dims        [(name, start, size[, stored size])], in file order
  pixels      the pixel bytes as stored (rows y by y, each holding its row of
              every plane); None for a sub-block without pixels
  metadata    bytes of sub-block metadata (default none)
  compression, pyramid   the directory entry's fields (default 0)
  entry_dims  dimension count of the directory entry (default len(dims)); 0
              writes an entry without dimensions and no sub-block
"""

import struct

import numpy as np


def segment(identifier, data):
    return struct.pack("<16sqq", identifier, len(data), len(data)) + data


def dimension(name, start, size, stored=None):
    return struct.pack("<4siifi", name.encode(), start, size, float(start), size if stored is None else stored)


def entry_fixed(position, count, compression=0, pyramid=0, pixel_type=0):
    return struct.pack("<2siqiiB5xI", b"DV", pixel_type, position, 0, compression, pyramid, count)


def pixel_bytes(tile):
    """Tile samples (z, y, x) in the order a sub-block stores them."""
    return np.ascontiguousarray(np.asarray(tile).transpose(1, 0, 2)).tobytes()


def subblock_fixed_part(count):
    return max(256, 48 + 20 * count)


def write_czi(path, xml, tiles, first=b"ZISRAWFILE", directory_id=b"ZISRAWDIRECTORY"):
    """Writes the file; returns where things lie: {"metadata", "directory",
    "subblocks": [data part offsets], "pixels": [pixel offsets], "size"}."""
    out = bytearray()
    where = {"subblocks": [], "pixels": []}
    out += segment(first, bytes(80))
    where["metadata"] = len(out)
    xml = xml.encode() if isinstance(xml, str) else xml
    out += segment(b"ZISRAWMETADATA", struct.pack("<ii248x", len(xml), 0) + xml)
    entries = bytearray()
    count = 0
    for tile in tiles:
        dims = b"".join(dimension(*d) for d in tile["dims"])
        n = tile.get("entry_dims", len(tile["dims"]))
        count += 1
        if n == 0:
            entries += entry_fixed(0, 0)
            where["subblocks"].append(None)
            where["pixels"].append(None)
            continue
        pixels = tile.get("pixels") or b""
        metadata = tile.get("metadata", b"")
        fields = entry_fixed(0, n, tile.get("compression", 0), tile.get("pyramid", 0))
        head = struct.pack("<iiq", len(metadata), 0, len(pixels)) + fields + dims
        head += bytes(subblock_fixed_part(len(tile["dims"])) - len(head))
        position = len(out)
        out += segment(b"ZISRAWSUBBLOCK", head + metadata + pixels)
        where["subblocks"].append(position + 32)
        where["pixels"].append(position + 32 + len(head) + len(metadata))
        entries += entry_fixed(position, n, tile.get("compression", 0), tile.get("pyramid", 0)) + dims
    where["directory"] = len(out)
    out += segment(directory_id, struct.pack("<I124x", count) + bytes(entries))
    struct.pack_into("<qq", out, 32 + 52, where["directory"], where["metadata"])
    with open(path, "wb") as f:
        f.write(out)
    where["size"] = len(out)
    return where


def metadata_xml(size=(0, 0, 0), channels=None, frames=None, pixel_type="Gray8", distances=None, names=None,
                 size_z=True):
    """The metadata document; None leaves an element out."""
    image = "<SizeX>%d</SizeX><SizeY>%d</SizeY>" % size[:2]
    if size_z:
        image += "<SizeZ>%d</SizeZ>" % size[2]
    if channels is not None:
        image += "<SizeC>%d</SizeC>" % channels
    if frames is not None:
        image += "<SizeT>%d</SizeT>" % frames
    if pixel_type is not None:
        image += "<PixelType>%s</PixelType>" % pixel_type
    if names is not None:
        image += "<Dimensions><Channels>%s</Channels></Dimensions>" % "".join(
            '<Channel Id="Channel:%d" Name="%s"><Color>#FFFFFFFF</Color></Channel>' % (i, n)
            for i, n in enumerate(names))
    scaling = ""
    for axis, value in (distances or {}).items():
        scaling += '<Distance Id="%s"><Value>%s</Value><DefaultUnitFormat>um</DefaultUnitFormat></Distance>' % (
            axis, value)
    return ('<?xml version="1.0" encoding="utf-8"?>\n<ImageDocument><Metadata><Information><Image>%s</Image>'
            '</Information><Scaling><Items>%s</Items></Scaling></Metadata></ImageDocument>' % (image, scaling))
