"""Zarr version 3 chunks and shards, encoded here by the format's own rules
(codecs "bytes", "transpose", "gzip", "zstd", "blosc", "crc32c" and
"sharding_indexed"), for the codec chain tests.

Usage: zarr3_fixtures.py <output folder>

The store "v3" holds one folder per case with its chunks. cases.json gives
per case the "codecs" list, the data type, the array's dimensions (names
outermost first: t, c, z, y, x), the chunk shape, the fill value, and per
chunk its key and a file of the expected chunk: every sample of the chunk as
numpy holds it, C order over the array's dimensions with transposes undone,
little-endian. Cases whose "refused" text is set must not build.
"""

import gzip
import itertools
import json
import os
import subprocess
import sys

import crcmod.predefined
import numcodecs
import numpy as np

OUT = sys.argv[1]
ROOT = os.path.join(OUT, "v3")
os.makedirs(ROOT, exist_ok=True)
with open(os.path.join(ROOT, "zarr.json"), "w") as f:
    json.dump({"zarr_format": 3, "node_type": "group", "attributes": {}}, f)

crc32c = crcmod.predefined.mkCrcFun("crc-32c")
assert crc32c(b"123456789") == 0xE3069283
rng = np.random.default_rng(3119)
TYPES = {"uint8": np.uint8, "uint16": np.uint16, "uint32": np.uint32, "float32": np.float32,
         "int16": np.int16, "int32": np.int32}
cases = {}


def random_chunk(dtype, shape):
    dt = np.dtype(TYPES[dtype])
    if dt.kind == "f":
        return rng.normal(0, 100, shape).astype(dt)
    info = np.iinfo(dt)
    return rng.integers(info.min, info.max, shape, endpoint=True).astype(dt)


def encode(array, codecs):
    """Applies a codec list to an array in the order the list gives."""
    value = array
    for codec in codecs:
        name = codec["name"]
        conf = codec.get("configuration", {})
        if name == "transpose":
            value = np.transpose(value, conf["order"])
        elif name == "bytes":
            order = ">" if conf.get("endian") == "big" else "<"
            value = np.ascontiguousarray(value).astype(value.dtype.newbyteorder(order)).tobytes()
        elif name == "sharding_indexed":
            value = encode_shard(value, conf)
        elif name == "gzip":
            value = gzip.compress(value, compresslevel=conf.get("level", 5))
        elif name == "zstd":
            if conf.get("streamed"):
                # The command line tool reading a pipe writes no content size.
                value = subprocess.run(["zstd", "-q", "-c"], input=value, stdout=subprocess.PIPE, check=True).stdout
                assert value[4] & 0xC0 == 0 and not value[4] & 0x20, "frame states its size"
            else:
                value = numcodecs.Zstd(level=conf.get("level", 3)).encode(value)
        elif name == "blosc":
            shuffle = {"noshuffle": 0, "shuffle": 1, "bitshuffle": 2}[conf.get("shuffle", "shuffle")]
            value = numcodecs.Blosc(cname=conf.get("cname", "lz4"), clevel=conf.get("clevel", 5),
                                    shuffle=shuffle).encode(value)
        elif name == "crc32c":
            value = value + crc32c(value).to_bytes(4, "little")
        else:
            raise ValueError(name)
    return value


def spec_codecs(codecs):
    """The codec list as stored: our helper keys removed."""
    out = []
    for codec in codecs:
        codec = json.loads(json.dumps(codec))
        conf = codec.get("configuration")
        if conf is not None:
            conf.pop("streamed", None)
            conf.pop("missing", None)
            for key in ("codecs", "index_codecs"):
                if key in conf:
                    conf[key] = spec_codecs(conf[key])
        out.append(codec)
    return out


def encode_shard(shard, conf):
    inner = conf["chunk_shape"]
    counts = [s // c for s, c in zip(shard.shape, inner)]
    missing = set(tuple(m) for m in conf.get("missing", []))
    positions = list(itertools.product(*[range(n) for n in counts]))
    order = list(rng.permutation(len(positions)))  # inner chunks in no particular order
    index = np.full(counts + [2], np.iinfo(np.uint64).max, dtype=np.uint64)
    index_codecs = conf["index_codecs"]
    index_size = int(np.prod(counts)) * 16 + 4 * sum(c["name"] == "crc32c" for c in index_codecs)
    body = b""
    start = index_size if conf.get("index_location") == "start" else 0
    for i in order:
        position = positions[i]
        if position in missing:
            continue
        box = tuple(slice(p * c, (p + 1) * c) for p, c in zip(position, inner))
        data = encode(shard[box], conf["codecs"])
        index[position] = (start + len(body), len(data))
        body += data
    encoded_index = encode(index, index_codecs)
    assert len(encoded_index) == index_size
    return encoded_index + body if conf.get("index_location") == "start" else body + encoded_index


def fill_missing(expected, conf, fill):
    """fill is the fill value's raw bits: a float array holds the float in
    its low 32 bits."""
    if expected.dtype.kind == "f":
        fill = np.array([fill], dtype="<u4").view("<f4")[0]
    inner = conf["chunk_shape"]
    for position in conf.get("missing", []):
        box = tuple(slice(p * c, (p + 1) * c) for p, c in zip(position, inner))
        expected[box] = fill


def case(name, dtype, dims, shape, chunk, codecs, fill=0, refused=None, chunks=None, endless=False):
    """An array of the given dims (e.g. "czyx") and shape in chunks of chunk;
    the chunks listed (all by default) are written."""
    folder = os.path.join(ROOT, name)
    os.makedirs(folder, exist_ok=True)
    grid = [range((s + c - 1) // c) for s, c in zip(shape, chunk)]
    entries = []
    for ci in (chunks if chunks is not None else itertools.product(*grid)):
        expected = random_chunk(dtype, chunk)
        for codec in codecs:
            if codec["name"] == "sharding_indexed":
                fill_missing(expected, codec["configuration"], fill)
        key = name + "/c/" + "/".join(str(i) for i in ci)
        os.makedirs(os.path.dirname(os.path.join(ROOT, key)), exist_ok=True)
        if refused is None:
            with open(os.path.join(ROOT, key), "wb") as f:
                f.write(encode(expected, codecs))
        expected_file = key.replace("/", "_") + ".expected"
        with open(os.path.join(OUT, expected_file), "wb") as f:
            f.write(expected.astype(expected.dtype.newbyteorder("<")).tobytes())
        entries.append({"key": key, "expected": expected_file})
    by_axis = {d: chunk[i] for i, d in enumerate(dims)}
    cases[name] = {
        "codecs": spec_codecs(codecs), "dataType": dtype, "dims": dims, "chunk": chunk,
        "chunkShape": [by_axis.get(d, 1) for d in "xyzct"], "fill": fill,
        "chunks": entries, "refused": refused,
    }


LITTLE = {"name": "bytes", "configuration": {"endian": "little"}}
BIG = {"name": "bytes", "configuration": {"endian": "big"}}
CRC = {"name": "crc32c"}

case("bytesLittle", "uint16", "zyx", [5, 6, 7], [2, 3, 5], [LITTLE])
case("bytesBigGzip", "uint16", "zyx", [4, 4, 4], [2, 3, 4], [BIG, {"name": "gzip", "configuration": {"level": 6}}])
case("bytesZstdCrc", "float32", "zyx", [3, 5, 6], [3, 2, 6],
     [LITTLE, {"name": "zstd", "configuration": {"level": 3, "checksum": False}}, CRC])
case("zstdStreamed", "uint32", "zyx", [2, 4, 5], [2, 4, 5],
     [LITTLE, {"name": "zstd", "configuration": {"level": 3, "checksum": False, "streamed": True}}])
case("bloscLz4", "uint32", "czyx", [2, 3, 4, 5], [2, 3, 4, 5],
     [LITTLE, {"name": "blosc", "configuration": {"cname": "lz4", "clevel": 5, "shuffle": "shuffle",
                                                    "typesize": 4, "blocksize": 0}}])
case("bloscZstdBig", "int16", "zyx", [3, 5, 7], [3, 5, 7],
     [BIG, {"name": "blosc", "configuration": {"cname": "zstd", "clevel": 3, "shuffle": "noshuffle",
                                                 "typesize": 2, "blocksize": 0}}])
case("uint8Plain", "uint8", "yx", [3, 5], [3, 5], [{"name": "bytes"}])
case("channelsFrames", "uint16", "tczyx", [2, 3, 2, 3, 4], [2, 3, 2, 3, 4], [LITTLE])

# Every order of the three spatial dimensions, on a chunk whose extents differ.
for order in itertools.permutations(range(3)):
    case("transpose" + "".join(map(str, order)), "uint16", "zyx", [2, 3, 5], [2, 3, 5],
         [{"name": "transpose", "configuration": {"order": list(order)}}, LITTLE, CRC])
case("transposeChannels", "uint8", "czyx", [2, 3, 4, 5], [2, 3, 4, 5],
     [{"name": "transpose", "configuration": {"order": [0, 3, 1, 2]}}, LITTLE])
# Channels and frames exchanged: harmless while one of them is 1 in a chunk.
case("transposeOuterUnit", "uint16", "tczyx", [1, 3, 2, 3, 4], [1, 3, 2, 3, 4],
     [{"name": "transpose", "configuration": {"order": [1, 0, 4, 3, 2]}}, LITTLE])
case("transposeOuterMixed", "uint16", "tczyx", [2, 3, 2, 3, 4], [2, 3, 2, 3, 4],
     [{"name": "transpose", "configuration": {"order": [1, 0, 2, 3, 4]}}, LITTLE],
     refused="Only spacial dimension transposition is supported.")
# The channel axis moved among the spatial ones (channels last).
case("transposeChannelLast", "uint8", "czyx", [2, 3, 4, 5], [2, 3, 4, 5],
     [{"name": "transpose", "configuration": {"order": [1, 2, 3, 0]}}, LITTLE],
     refused="Only spacial dimension transposition is supported.")


def sharding(inner, codecs, index_codecs, location="end", missing=()):
    return {"name": "sharding_indexed", "configuration": {
        "chunk_shape": inner, "codecs": codecs, "index_codecs": index_codecs, "index_location": location,
        "missing": [list(m) for m in missing]}}


case("shardEnd", "uint16", "zyx", [8, 8, 8], [4, 4, 4],
     [sharding([2, 2, 2], [LITTLE], [LITTLE, CRC], "end", [(0, 1, 0), (1, 1, 1)])], fill=258)
case("shardStart", "uint16", "zyx", [4, 6, 4], [4, 6, 4],
     [sharding([2, 3, 2], [LITTLE, {"name": "gzip", "configuration": {"level": 5}}], [LITTLE, CRC], "start",
               [(1, 0, 1)])], fill=7)
case("shardChannels", "uint8", "czyx", [4, 2, 4, 4], [4, 2, 4, 4],
     [sharding([2, 1, 2, 2], [LITTLE, {"name": "zstd", "configuration": {"level": 1}}], [LITTLE, CRC], "end",
               [(1, 0, 1, 1)])], fill=9)
case("shardTransposedInner", "float32", "zyx", [4, 4, 6], [4, 4, 6],
     [sharding([2, 4, 3], [{"name": "transpose", "configuration": {"order": [2, 1, 0]}}, LITTLE, CRC],
               [LITTLE], "end")])
case("shardBigIndex", "uint16", "zyx", [4, 4, 4], [4, 4, 4],
     [sharding([2, 2, 2], [BIG], [BIG, CRC], "start", [(0, 0, 0)])], fill=1)
case("shardFloatFill", "float32", "zyx", [2, 2, 4], [2, 2, 4],
     [sharding([2, 2, 2], [LITTLE], [LITTLE], "end", [(0, 0, 1)])],
     fill=int(np.array([-1.5], dtype="<f4").view("<u4")[0]))
# 64 inner chunks of 4^3 in a 16^3 shard: the one-voxel read.
case("shard64", "uint16", "zyx", [16, 16, 16], [16, 16, 16],
     [sharding([4, 4, 4], [LITTLE, {"name": "zstd", "configuration": {"level": 1}}], [LITTLE, CRC])])

# Refused configurations (no chunk written).
case("shardZeroExtent", "uint16", "zyx", [4, 4, 4], [4, 4, 4],
     [sharding([0, 2, 2], [LITTLE], [LITTLE])], refused="Invalid sharding configuration.")
case("shardNotDividing", "uint16", "zyx", [4, 4, 4], [4, 4, 4],
     [sharding([3, 2, 2], [LITTLE], [LITTLE])], refused="Invalid sharding configuration.")
case("bloscSnappy", "uint16", "zyx", [2, 2, 2], [2, 2, 2],
     [LITTLE, {"name": "blosc", "configuration": {"cname": "snappy"}}],
     refused="This file uses an unsupported compression algorithm: blosc with snappy. Try decompressing it or "
             "converting it to blosc with lz4 outside of Orvane.")
case("v3Zlib", "uint16", "zyx", [2, 2, 2], [2, 2, 2], [LITTLE, {"name": "zlib"}],
     refused="This file uses an unsupported zarr codec: zlib.")
case("noArrayBytes", "uint16", "zyx", [2, 2, 2], [2, 2, 2], [{"name": "gzip"}],
     refused="This file uses a zarr codec chain without an array-to-bytes codec (\"bytes\" or "
             "\"sharding_indexed\").")

with open(os.path.join(OUT, "cases.json"), "w") as f:
    json.dump(cases, f, indent=1)
