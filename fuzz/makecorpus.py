#!/usr/bin/python3
"""Makes the seed corpora of the fuzz targets in fuzz/corpus/ from the
fixtures the tests write (their python scripts, run into a scratch folder),
plus small records, archives and configuration files made here.

Usage: fuzz/makecorpus.py [ORVANE]   (ORVANE: a built orvane command, for the
block file seeds; default build/bin/orvane)

Pieces of a multi-file input are joined by "\\nORVFUZZ-FILE\\n" lines.
Inputs that once made a target fail are kept beside the seeds as
"regress-<what>" and are left alone here."""

import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

import numpy as np
import tifffile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
READERS = os.path.join(TOP, "tests", "foundation", "voxels", "readers")
CORPUS = os.path.join(TOP, "fuzz", "corpus")
SPLIT = b"\nORVFUZZ-FILE\n"


def fixtures(scratch, folder, script, *args):
    out = os.path.join(scratch, folder)
    os.makedirs(out, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(READERS, folder, script), out, *args], check=True,
                   stdout=subprocess.DEVNULL, cwd=out)
    return out


def read(*parts):
    with open(os.path.join(*parts), "rb") as f:
        return f.read()


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def copy(target, source, names, prefix=""):
    for name in names:
        put(target, prefix + os.path.basename(name).replace("/", "_"), read(source, name))


def serialisation():
    f = struct.pack
    def string(s):
        return f("<i", len(s)) + s
    color_point = f("<3f2i", 1.5, -2.0, 3.25, 0x00FF00, 7)
    put("serialisation", "colorpoints", bytes([0]) + f("<i", 2) + color_point + color_point)
    anchor = f("<5f", 1, 2, 3, 4, 5)
    put("serialisation", "anchors", bytes([1]) + f("<i", 3) + anchor * 3)
    put("serialisation", "leaderlabel", bytes([5]) + f("<i3f", 2, 1, 2, 3) + string(b"label text") + f("<4f", 1, 4, 5, 6))
    put("serialisation", "drawingnodes", bytes([7]) + f("<i", 1) + f("<10fH2i", *range(10), 3, 1, 2))
    onion = f("<3i", 255, 0, 128) + f("<i", 2) + f("<i3f", 0, 1, 1, 1) + f("<i3f", 5, 2, 2, 2)
    put("serialisation", "onionseries", bytes([8]) + f("<i", 1) + onion)
    put("serialisation", "maskstroke", bytes([9]) + f("<4fI16f", 1, 2, 3, 0.5, 3, *np.eye(4).flatten()))
    # A 3 x 2 x 2 raster of 16-bit samples (type 2), rows padded to 4 voxels.
    voxels = np.arange(16, dtype="<u2").tobytes()
    put("serialisation", "raster", bytes([12]) + f("<4i", 2, 3, 2, 2) + voxels)
    put("serialisation", "string", bytes([13]) + string(b"a string of the engine"))
    put("serialisation", "measurements", bytes([14]) + f("<i", 2) + f("<i", 1) + anchor + f("<i", 0))
    put("serialisation", "map", bytes([15]) + f("<i", 2) + string(b"a") + f("<i2f", 2, 1, 2) + string(b"b") + f("<i", 0))


def zips(ovm):
    def archive(name, build, **options):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", **options) as z:
            build(z)
        put("zipreader", name, buffer.getvalue())
    archive("stored.zip", lambda z: (z.writestr("a.txt", b"hello " * 20), z.writestr("dir/b.bin", bytes(range(256))),
                                      z.writestr("dir/sub/", b"")), compression=zipfile.ZIP_STORED)
    archive("deflated.zip", lambda z: (z.writestr("config.xml", read(TOP, "resources", "ConstantsConfig.xml")),
                                        z.writestr("x/y/z.txt", b"z" * 300)), compression=zipfile.ZIP_DEFLATED)
    def zip64(z):
        with z.open("big.txt", "w", force_zip64=True) as entry:
            entry.write(b"zip64 entry " * 10)
    archive("zip64.zip", zip64, compression=zipfile.ZIP_DEFLATED)
    archive("empty.zip", lambda z: None)
    if ovm:
        put("zipreader", "project.ovm", ovm)


def readers(scratch):
    tiff = fixtures(scratch, "tiff", "tiff_fixtures.py")
    copy("tiff", tiff, ["stack16.tif", "rgb.tif", "palette.tif", "deflate8.tif", "hyper.tif", "float.tif",
                        "bits.tif", "res_um.tif", "rgba16.tif", "extra.tif"])
    # A tiled TIFF and a strip-chopped one, which the fixtures do not have.
    buffer = io.BytesIO()
    tifffile.imwrite(buffer, np.arange(2 * 20 * 24, dtype=np.uint16).reshape(2, 20, 24), tile=(16, 16),
                     photometric="minisblack")
    put("tiff", "tiled.tif", buffer.getvalue())

    jp = fixtures(scratch, "jpegpng", "jpegpng_fixtures.py")
    copy("png", jp, ["grey8.png", "palette4.png", "RGBA16.png", "LA8.png", "grey1.png", "grey16.png"])
    put("png", "two.png", read(jp, "grey8.png") + SPLIT + read(jp, "RGB8.png"))
    copy("jpeg", jp, ["grey.jpg", "colour.jpg", "cmyk.jpg"])
    put("jpeg", "two.jpg", read(jp, "grey.jpg") + SPLIT + read(jp, "colour.jpg"))

    bmp = fixtures(scratch, "bmp", "bmp_fixtures.py")
    copy("bmp", bmp, ["grey8.bmp", "rle.bmp", "bits1.bmp", "bits4.bmp", "rgb565.bmp", "fields32.bmp", "os2.bmp",
                      "v5.bmp", "topdown.bmp"])
    put("bmp", "two.bmp", read(bmp, "grey8.bmp") + SPLIT + read(bmp, "rgb24.bmp"))

    nifti = fixtures(scratch, "nifti", "nifti_fixtures.py")
    copy("nifti", nifti, ["threed.nii", "nifti2.nii", "bigendian.nii", "scalergb.nii", "type2304.nii",
                          "twod.nii", "slope0.nii", "gzipped.nii.gz"])
    put("nifti", "pair", read(nifti, "pair.hdr") + SPLIT + read(nifti, "pair.img"))
    put("nifti", "analyze", read(nifti, "analyze.hdr") + SPLIT + read(nifti, "analyze.img"))

    mrc = fixtures(scratch, "mrc", "mrc_fixtures.py")
    copy("mrc", mrc, ["mode0.mrc", "mode1.mrc", "mode2.mrc", "mode6.mrc", "mode12.mrc", "mode16.mrc", "stack.mrc",
                      "extended.mrc", "axes.mrc"])

    nrrd = fixtures(scratch, "nrrd", "nrrd_fixtures.py")
    copy("nrrd", nrrd, ["uint8.nrrd", "gzip.nrrd", "planar.nrrd", "timefirst.nrrd", "colorfirst.nrrd",
                        "channels4.nrrd", "uint32big.nrrd", "float.nrrd", "directions.nrrd", "twolists.nrrd",
                        "text.nrrd", "skipend.nrrd"])
    for header, data in (("detached.nhdr", "detached.raw"), ("gzipdetached.nhdr", "gzipdetached.raw.gz"),
                         ("skipbytes.nhdr", "skipbytes.raw")):
        text = re.sub(rb"(?m)^data ?file: .*$", b"data file: data.raw", read(nrrd, header))
        put("nrrd", header, text + SPLIT + read(nrrd, data))

    dicom = os.path.join(scratch, "dicom")
    os.makedirs(dicom)
    subprocess.run([sys.executable, os.path.join(READERS, "dicom", "dicomfixtures.py"), dicom], check=True,
                   stdout=subprocess.DEVNULL)
    singles = ["explicit_u16.dcm", "implicit_s16.dcm", "big_endian.dcm", "no_preamble_explicit.dcm",
               "group_length.dcm", "signed12.dcm", "multiframe.dcm", "rgb_planar1.dcm", "jpeg_baseline.dcm",
               "jpeg_lossless_u16.dcm", "jpegls.dcm", "rle.dcm", "j2k_u16.dcm", "j2k_frames_split.dcm",
               "affine.dcm"]
    copy("dicomwalker", dicom, singles)
    copy("dicomseries", dicom, ["explicit_u16.dcm", "multiframe.dcm", "jpeg_baseline_rgb.dcm", "jpeg_lossless_frames.dcm",
                                "j2k_rgb.dcm", "rle.dcm", "jpegls.dcm", "signed12.dcm"])
    for series in ("by_position", "signed_slices", "mixed"):
        files = sorted(os.listdir(os.path.join(dicom, series)))[:3]
        put("dicomseries", series, SPLIT.join(read(dicom, series, f) for f in files))


def config():
    put("config", "constants.xml", read(TOP, "resources", "ConstantsConfig.xml"))
    text = read(TOP, "resources", "DefaultVarConfig.xml")
    # Each kind's first few elements keep the seed small.
    lines = text.splitlines(keepends=True)
    seen = {}
    kept = []
    for line in lines:
        m = re.match(rb"\s*<(\w+) name=", line)
        if m:
            seen[m.group(1)] = seen.get(m.group(1), 0) + 1
            if seen[m.group(1)] > 4:
                continue
        kept.append(line)
    put("config", "defaults.xml", b"".join(kept))
    put("config", "kinds.xml", b'<?xml version="1.0"?>\n<config>\n'
        b'\t<bool name="b" value="True" />\n\t<int name="i" value="-12" />\n'
        b'\t<float name="f" value="1.5e3" />\n\t<vec2 name="v2" value="1 2" />\n'
        b'\t<vec3 name="v3" value="1 2 3" />\n\t<vec4 name="v4" value="1 2 3 4" />\n'
        b'\t<quat name="q" value="1 0 0 0" />\n\t<mat3 name="m3" value="1 0 0 0 1 0 0 0 1" />\n'
        b'\t<mat4 name="m4" value="1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1" />\n'
        b'\t<string name="s" value="text &amp; more" />\n</config>\n')
    put("config", "utf16.xml", '<?xml version="1.0" encoding="UTF-16"?><config><int name="n" value="3"/></config>'
        .encode("utf-16"))


def projects(scratch, orvane):
    """Block files written by the orvane command from small stacks, and one
    metadata archive for the zip reader."""
    ovm = None
    if not orvane or not os.path.exists(orvane):
        print("no orvane command: block file seeds not made", file=sys.stderr)
        return ovm
    shapes = {"u8": (np.uint8, (3, 9, 11)), "u16": (np.uint16, (5, 16, 6)), "f32": (np.float32, (2, 7, 7))}
    for name, (dtype, shape) in shapes.items():
        stack = os.path.join(scratch, name + ".tif")
        data = (np.arange(np.prod(shape)) * 7 % 251).astype(dtype).reshape(shape)
        tifffile.imwrite(stack, data, photometric="minisblack")
        out = os.path.join(scratch, "p" + name, name + ".orv")
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(scratch, "data"), HOME=scratch)
        subprocess.run([orvane, "convert", stack, "-o", out], check=True, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        put("blockfile", name + ".orv", read(out))
        ovm = ovm or read(os.path.join(scratch, "p" + name, name + ".ovm"))
    return ovm


def main():
    orvane = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build", "bin", "orvane")
    # Seeds are made anew; the regression cases ("regress-*") stay.
    for target in os.listdir(CORPUS) if os.path.isdir(CORPUS) else []:
        for name in os.listdir(os.path.join(CORPUS, target)):
            if not name.startswith("regress-"):
                os.remove(os.path.join(CORPUS, target, name))
    scratch = tempfile.mkdtemp(prefix="orvcorpus-")
    try:
        serialisation()
        config()
        readers(scratch)
        zips(projects(scratch, orvane))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for target in sorted(os.listdir(CORPUS)):
        files = os.listdir(os.path.join(CORPUS, target))
        size = sum(os.path.getsize(os.path.join(CORPUS, target, f)) for f in files)
        print("%-14s %3d files %7d bytes" % (target, len(files), size))


if __name__ == "__main__":
    main()
