"""Writes LIF files from the block layout: a header block (test value 112,
block length, test byte, character count, the XML description in UTF-16),
then memory blocks (test value, description length, test byte, memory size of
4 bytes in version 1 or 8 in version 2, test byte, identifier length and
identifier in UTF-16, data). Little-endian throughout."""

import struct


def image_xml(version=2, channels=((8, None),), dimensions=(), timestamps=0, header=True):
    """channels: (Resolution, BytesInc or None); dimensions: (NumberOfElements,
    Length, BytesInc or None)."""
    chans = "".join('<ChannelDescription DataType="0" ChannelTag="0" Resolution="%d"%s LUTName="Gray"/>' % (
        r, "" if inc is None else ' BytesInc="%d"' % inc) for r, inc in channels)
    dims = "".join('<DimensionDescription DimID="%d" NumberOfElements="%d" Origin="0" Length="%s" Unit="m"%s/>' % (
        i + 1, n, length, "" if inc is None else ' BytesInc="%d"' % inc) for i, (n, length, inc) in
        enumerate(dimensions))
    stamps = "".join('<TimeStamp HighInteger="30" LowInteger="%d"/>' % i for i in range(timestamps))
    body = ('<Element Name="Series001"><Data><Image><ImageDescription><Channels>%s</Channels>'
            '<Dimensions>%s</Dimensions></ImageDescription><TimeStampList>%s</TimeStampList></Image></Data>'
            '</Element>' % (chans, dims, stamps))
    if not header:
        return body
    return '<LMSDataContainerHeader Version="%d">%s</LMSDataContainerHeader>' % (version, body)


def write_lif(path, xml, blocks, version=2, test=112, length=None):
    """Writes the file; returns the data position of each memory block."""
    text = xml.encode("utf-16-le")
    out = bytearray(struct.pack("<II", test, len(text) + 5 if length is None else length))
    out += b"\x2a" + struct.pack("<I", len(text) // 2) + text
    positions = []
    for i, data in enumerate(blocks):
        name = ("MemBlock_%d" % (100 + i)).encode("utf-16-le")
        size = struct.pack("<I" if version == 1 else "<Q", len(data))
        out += struct.pack("<II", 112, 20) + b"\x2a" + size + b"\x2a" + struct.pack("<I", len(name) // 2) + name
        positions.append(len(out))
        out += data
    with open(path, "wb") as f:
        f.write(out)
    return positions
