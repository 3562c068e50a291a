"""Makes DICOM test files with pydicom and the DCMTK and OpenJPEG tools, and
writes what a reader must deliver for them: the pixel data offset (from
pydicom) and every plane after the delivered-sample rule, computed here with
numpy from pydicom's pixel arrays.

Usage: dicomfixtures.py <folder> <fixture>...
Writes <folder>/<fixture>/... and prints one JSON object describing them.

Delivered samples: signed data gains 2**(BitsStored-1); 16-bit words with
fewer than 16 stored bits are then multiplied by float32(65535 / (2**BitsStored
- 1)) in float32 and truncated; RGB is interleaved."""

import json
import math
import os
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate
from pydicom.filereader import data_element_generator
from pydicom.sequence import Sequence
from pydicom.uid import (ExplicitVRBigEndian, ExplicitVRLittleEndian,
                         ImplicitVRLittleEndian, generate_uid)

CT_IMAGE = "1.2.840.10008.5.1.4.1.1.2"
J2K_LOSSLESS = "1.2.840.10008.1.2.4.90"


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def make_dataset(pixels, bits_stored=None, signed=False, planar=None,
                 transfer_syntax=ExplicitVRLittleEndian, **attributes):
    """pixels: (frames, rows, cols) or (frames, rows, cols, 3), uint8/uint16/int16."""
    frames, rows, cols = pixels.shape[:3]
    samples = 3 if pixels.ndim == 4 else 1
    allocated = pixels.dtype.itemsize * 8
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT_IMAGE
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = transfer_syntax
    meta.ImplementationClassUID = "1.2.3.4.5.6"
    ds = Dataset()
    ds.file_meta = meta
    ds.preamble = b"\0" * 128
    ds.is_little_endian = transfer_syntax != ExplicitVRBigEndian
    ds.is_implicit_VR = transfer_syntax == ImplicitVRLittleEndian
    ds.SOPClassUID = CT_IMAGE
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.AcquisitionDate = "20240131"
    ds.AcquisitionTime = "101530.5"
    ds.Modality = "CT"
    ds.StudyDescription = "Head routine"
    ds.SeriesDescription = "Axial 2mm"
    ds.SliceThickness = "2.0"
    ds.StudyID = "S77"
    ds.SeriesNumber = 3
    ds.InstanceNumber = 1
    ds.ImagePositionPatient = ["-100", "-120", "50"]
    ds.ImageOrientationPatient = ["1", "0", "0", "0", "1", "0"]
    ds.SliceLocation = "50"
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = "RGB" if samples == 3 else "MONOCHROME2"
    if samples == 3:
        ds.PlanarConfiguration = planar or 0
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.Rows = rows
    ds.Columns = cols
    ds.PixelSpacing = ["0.5", "0.8"]
    ds.BitsAllocated = allocated
    ds.BitsStored = bits_stored or allocated
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = 1 if signed else 0
    ds.WindowCenter = "40"
    ds.WindowWidth = "400"
    ds.RescaleIntercept = "-1024"
    ds.RescaleSlope = "1"
    for name, value in attributes.items():
        if value is None:
            delattr(ds, name)
        else:
            setattr(ds, name, value)
    data = pixels
    if samples == 3 and planar == 1:
        data = np.ascontiguousarray(np.moveaxis(pixels, 3, 1))
    if allocated == 16:
        data = data.astype("<u2" if not signed else "<i2")
    ds.PixelData = data.tobytes()
    return ds


def padded_j2k(folder, name, plane, **attributes):
    """A lossy JPEG 2000 slice as archives hold them: signed samples of 14
    stored bits in a 16-bit code stream of opj_compress, of odd length, so
    that its fragment ends with the end-of-codestream marker and a padding
    byte, behind the group length (7FE0,0000) that DCMTK writes. Returns the
    path and opj_decompress's output held to 14 bits, delivered."""
    rows, cols = plane.shape
    raw = os.path.join(folder, name + ".rawl")
    plane.astype("<i2").tofile(raw)
    stream = os.path.join(folder, name + ".j2k")
    # Compression ratios from 1.5 on, until the length is odd.
    for quarter in range(6, 80):
        run("opj_compress", "-i", raw, "-o", stream, "-F", "%d,%d,1,16,s" % (cols, rows), "-r", str(quarter / 4),
            "-n", "2")
        with open(stream, "rb") as f:
            code = f.read()
        if len(code) % 2 == 1:
            break
    assert len(code) % 2 == 1 and code.endswith(b"\xff\xd9")
    decoded = os.path.join(folder, name + "_decoded.rawl")
    run("opj_decompress", "-i", stream, "-o", decoded)
    samples = np.fromfile(decoded, "<i2").reshape(rows, cols).astype(np.int64)
    expected = delivered(np.clip(samples, -8192, 8191)[np.newaxis], 16, 14, True)
    ds = make_dataset(plane[np.newaxis].astype(np.int16), bits_stored=14, signed=True,
                      transfer_syntax="1.2.840.10008.1.2.4.91", **attributes)
    ds.PixelData = encapsulate([code + b"\x00"])
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True
    plain = os.path.join(folder, name + "_plain.dcm")
    ds.save_as(plain, write_like_original=False)
    path = os.path.join(folder, name + ".dcm")
    run("dcmconv", "+g", plain, path)
    with open(path, "rb") as f:
        data = f.read()
    assert b"\xe0\x7f\x00\x00UL" in data and code + b"\x00" in data, "not the file meant"
    return path, expected


def delivered(array, allocated, stored, signed):
    """The delivered samples of a pixel array, by the rule in the docstring."""
    values = array.astype(np.int64)
    if signed:
        values = values + (1 << (stored - 1))
    if allocated == 8:
        return values.astype(np.uint8)
    if stored < 16:
        factor = np.float32(65535.0 / ((1 << stored) - 1))
        scaled = values.astype(np.float32) * factor
        return np.minimum(scaled, np.float32(65535)).astype(np.uint16)
    return values.astype(np.uint16)


def window_string(ds, allocated, stored, signed):
    """The default window text: centre and width in delivered units (float32
    steps, truncated), bounds mapped by ln(v / max * (1 - e^-4) + e^-4)."""
    f32 = np.float32
    factor = f32(65535.0 / ((1 << stored) - 1)) if allocated == 16 and stored < 16 else f32(1)
    shift = f32(1 << (stored - 1)) if signed else f32(0)
    intercept = f32(float(getattr(ds, "RescaleIntercept", 0)))
    slope = f32(float(getattr(ds, "RescaleSlope", 1)))
    centre = f32((f32(f32(f32(float(getattr(ds, "WindowCenter", 0))) - intercept) / slope) + shift) * factor)
    width = f32(f32(f32(float(getattr(ds, "WindowWidth", 0))) / slope) * factor)
    centre = min(max(int(centre), 0), 65535)
    width = min(max(int(width), 0), 65535)
    top = 65535 if allocated == 16 else 255
    half = width // 2
    upper = min(centre + half, top)
    lower = min(centre - half if centre - half > 0 else 0, top)
    mapped = [math.log(v / top * 0.9816843611112658 + 0.01831563888873418) for v in (lower, upper)]
    return "%f %f" % tuple(mapped)


def frames_of(ds):
    array = ds.pixel_array
    frames = int(getattr(ds, "NumberOfFrames", 1) or 1)
    if frames == 1:
        array = array[np.newaxis]
    return array


def pixel_offset(path, implicit=False):
    """Start of the pixel data value, or of the first fragment when
    encapsulated. Files without meta information are little endian with
    the given VR encoding."""
    with open(path, "rb") as f:
        little, compressed = True, False
        if f.read(132)[128:] == b"DICM":
            syntax = pydicom.filereader._read_file_meta_info(f).TransferSyntaxUID
            implicit, little, compressed = syntax.is_implicit_VR, syntax.is_little_endian, syntax.is_compressed
        else:
            f.seek(0)
        for element in data_element_generator(f, implicit, little, defer_size=64):
            if element.tag == 0x7FE00010:
                start = element.value_tell
                break
        if compressed:
            f.seek(start)
            table = int.from_bytes(f.read(8)[4:8], "little")
            start += 8 + table + 8
    return start


class Fixtures:
    def __init__(self, folder):
        self.folder = folder
        self.result = {}
        self.rng = np.random.RandomState(7)

    def path(self, name):
        return os.path.join(self.folder, name)

    def describe(self, name, path, expected_from=None, planes=None, allocated=None, stored=None, signed=None,
                 implicit=False):
        """Records a file; expected planes come from pydicom's array of
        expected_from (default: the file itself) unless given."""
        source = pydicom.dcmread(expected_from or path)
        allocated = allocated or int(source.BitsAllocated)
        stored = stored or int(source.BitsStored)
        signed = bool(source.PixelRepresentation) if signed is None else signed
        if planes is None:
            planes = delivered(frames_of(source), allocated, stored, signed)
        planes_path = path + ".planes"
        np.ascontiguousarray(planes).tofile(planes_path)
        entry = {
            "path": path,
            "planes": planes_path,
            "frames": int(planes.shape[0]),
            "rows": int(planes.shape[1]),
            "columns": int(planes.shape[2]),
            "channels": int(planes.shape[3]) if planes.ndim == 4 else 1,
            "bits": 16 if planes.dtype == np.uint16 else 8,
            "window": window_string(source, allocated, stored, signed),
        }
        entry["offset"] = pixel_offset(path, implicit)
        self.result[name] = entry
        return entry

    def bare(self, name, path):
        self.result[name] = {"path": path}

    # --- uncompressed files -------------------------------------------------
    def gradient(self, frames, rows, cols, low, high, dtype):
        values = self.rng.randint(low, high + 1, size=(frames, rows, cols))
        return values.astype(dtype)

    def explicit_u16(self):
        pixels = self.gradient(1, 20, 24, 0, 65535, np.uint16)
        path = self.path("explicit_u16.dcm")
        make_dataset(pixels, SpacingBetweenSlices="2.5").save_as(path, write_like_original=False)
        self.describe("explicit_u16", path)

    def tall(self):
        """40,000 rows: Rows is an unsigned 16-bit value above 32,767."""
        pixels = self.gradient(1, 40000, 2, 0, 255, np.uint8)
        path = self.path("tall.dcm")
        make_dataset(pixels).save_as(path, write_like_original=False)
        self.describe("tall", path)

    def implicit_s16(self):
        pixels = self.gradient(1, 16, 10, -32768, 32767, np.int16)
        path = self.path("implicit_s16.dcm")
        make_dataset(pixels, signed=True, transfer_syntax=ImplicitVRLittleEndian,
                     InstanceNumber=17).save_as(path, write_like_original=False)
        self.describe("implicit_s16", path)

    def signed12(self):
        pixels = self.gradient(1, 12, 14, -2048, 2047, np.int16)
        pixels[0, 0, 0] = -2048
        pixels[0, 0, 1] = 2047
        pixels[0, 0, 2] = -1024
        path = self.path("signed12.dcm")
        make_dataset(pixels, bits_stored=12, signed=True).save_as(path, write_like_original=False)
        self.describe("signed12", path)

    def big_endian(self):
        pixels = self.gradient(1, 9, 11, -2048, 2047, np.int16)
        source = self.path("big_endian_source.dcm")
        make_dataset(pixels, bits_stored=12, signed=True, RescaleSlope="2.5").save_as(
            source, write_like_original=False)
        path = self.path("big_endian.dcm")
        run("dcmconv", "+tb", source, path)
        self.describe("big_endian", path, expected_from=source)

    def no_preamble(self):
        pixels = self.gradient(1, 8, 6, 0, 4095, np.uint16)
        source = self.path("no_preamble_source.dcm")
        make_dataset(pixels, bits_stored=12).save_as(source, write_like_original=False)
        implicit = self.path("no_preamble_implicit.dcm")
        run("dcmconv", "-F", "+ti", source, implicit)
        self.describe("no_preamble_implicit", implicit, expected_from=source, implicit=True)
        explicit = self.path("no_preamble_explicit.dcm")
        run("dcmconv", "-F", "+te", source, explicit)
        self.describe("no_preamble_explicit", explicit, expected_from=source)

    def nested_sequences(self):
        """Nested undefined-length sequences holding decoy image elements,
        a long UN element and the VRs with 32-bit lengths, before the image
        elements; written in three encodings."""
        pixels = self.gradient(1, 10, 12, 0, 65535, np.uint16)
        ds = make_dataset(pixels)
        inner = Dataset()
        inner.Rows = 999
        inner.PixelSpacing = ["9", "9"]
        deeper = Dataset()
        deeper.Columns = 777
        deeper.InstanceNumber = 55
        inner.ReferencedSeriesSequence = Sequence([deeper, Dataset()])
        outer = Dataset()
        outer.Columns = 888
        outer.ReferencedImageSequence = Sequence([inner])
        ds.SourceImageSequence = Sequence([outer, Dataset()])
        ds.add_new(0x00091010, "UN", bytes(range(256)) * 300)  # 76800 bytes
        ds.add_new(0x00091011, "UT", "long text " * 7000)
        ds.add_new(0x00091012, "UC", "unlimited characters")
        ds.add_new(0x00091013, "UR", "http://example.org/a")
        ds.add_new(0x00091014, "OL", b"\x01\x02\x03\x04" * 3)
        ds.add_new(0x00091015, "OD", b"\x00" * 16)
        ds.add_new(0x00091016, "SV", [-5, 7])
        ds.add_new(0x00091017, "UV", [5, 7])
        source = self.path("nested_source.dcm")
        ds.save_as(source, write_like_original=False)
        explicit = self.path("nested_explicit.dcm")
        run("dcmconv", "-e", source, explicit)
        self.describe("nested_explicit", explicit, expected_from=source)
        implicit = self.path("nested_implicit.dcm")
        run("dcmconv", "-e", "+ti", source, implicit)
        self.describe("nested_implicit", implicit, expected_from=source)
        big = self.path("nested_big.dcm")
        run("dcmconv", "-e", "+tb", source, big)
        self.describe("nested_big", big, expected_from=source)

    def group_length(self):
        """Group length elements everywhere, (7FE0,0000) among them: the
        first element of group 7FE0 is not the pixel data."""
        pixels = self.gradient(1, 6, 8, 0, 65535, np.uint16)
        source = self.path("group_length_source.dcm")
        make_dataset(pixels).save_as(source, write_like_original=False)
        path = self.path("group_length.dcm")
        run("dcmconv", "+g", source, path)
        self.describe("group_length", path, expected_from=source)

    def affine(self):
        pixels = self.gradient(1, 4, 4, 0, 65535, np.uint16)
        path = self.path("affine.dcm")
        make_dataset(pixels, PixelSpacing=["0.5", "0.5"], SpacingBetweenSlices="2", RescaleIntercept="0").save_as(
            path, write_like_original=False)
        self.describe("affine", path)

    def multiframe(self):
        pixels = self.gradient(5, 7, 9, 0, 65535, np.uint16)
        path = self.path("multiframe.dcm")
        make_dataset(pixels).save_as(path, write_like_original=False)
        self.describe("multiframe", path)

    def rgb(self):
        # 7 x 5 x 3 bytes is odd: the pixel data value carries one pad byte.
        pixels = self.gradient(1, 5, 7, 0, 255, np.uint8)
        pixels = np.stack([pixels[0], 255 - pixels[0], pixels[0] // 2], axis=-1)[np.newaxis]
        for planar in (0, 1):
            path = self.path("rgb_planar%d.dcm" % planar)
            make_dataset(pixels, planar=planar).save_as(path, write_like_original=False)
            self.describe("rgb_planar%d" % planar, path)

    # --- JPEG through DCMTK's tools -----------------------------------------
    def jpeg(self):
        y, x = np.mgrid[0:24, 0:32]
        grey = ((x * 7 + y * 5) % 256).astype(np.uint8)[np.newaxis]
        source = self.path("jpeg_grey_source.dcm")
        make_dataset(grey).save_as(source, write_like_original=False)
        baseline = self.path("jpeg_baseline.dcm")
        run("dcmcjpeg", "+eb", source, baseline)
        decoded = self.path("jpeg_baseline_decoded.dcm")
        run("dcmdjpeg", baseline, decoded)
        self.describe("jpeg_baseline", baseline, expected_from=decoded)

        colour = np.stack([grey[0], 255 - grey[0], (x * 3 % 256).astype(np.uint8)], axis=-1)[np.newaxis]
        source = self.path("jpeg_rgb_source.dcm")
        make_dataset(colour).save_as(source, write_like_original=False)
        baseline = self.path("jpeg_baseline_rgb.dcm")
        run("dcmcjpeg", "+eb", source, baseline)
        decoded = self.path("jpeg_baseline_rgb_decoded.dcm")
        run("dcmdjpeg", baseline, decoded)
        self.describe("jpeg_baseline_rgb", baseline, expected_from=decoded)

        # Lossless: the decoded planes equal the source's.
        pixels = self.gradient(1, 13, 17, 0, 65535, np.uint16)
        source = self.path("jpeg_lossless_u16_source.dcm")
        make_dataset(pixels).save_as(source, write_like_original=False)
        lossless = self.path("jpeg_lossless_u16.dcm")
        run("dcmcjpeg", "+e1", source, lossless)
        self.describe("jpeg_lossless_u16", lossless, expected_from=source)

        pixels = self.gradient(1, 11, 9, -2048, 2047, np.int16)
        source = self.path("jpeg_lossless_s12_source.dcm")
        make_dataset(pixels, bits_stored=12, signed=True).save_as(source, write_like_original=False)
        lossless = self.path("jpeg_lossless_s12.dcm")
        run("dcmcjpeg", "+e1", source, lossless)
        self.describe("jpeg_lossless_s12", lossless, expected_from=source)

        pixels = self.gradient(4, 6, 5, 0, 65535, np.uint16)
        source = self.path("jpeg_lossless_frames_source.dcm")
        make_dataset(pixels).save_as(source, write_like_original=False)
        lossless = self.path("jpeg_lossless_frames.dcm")
        run("dcmcjpeg", "+e1", source, lossless)
        self.describe("jpeg_lossless_frames", lossless, expected_from=source)

    def jpeg_ls(self):
        """Lossless and near-lossless, against dcmdjpls's decompressed copies."""
        pixels = self.gradient(1, 8, 8, 0, 4095, np.uint16)
        source = self.path("jpegls_source.dcm")
        make_dataset(pixels, bits_stored=12).save_as(source, write_like_original=False)
        for name, options in (("jpegls", []), ("jpegls_near", ["+en"])):
            path = self.path(name + ".dcm")
            run("dcmcjpls", *options, source, path)
            decoded = self.path(name + "_decoded.dcm")
            run("dcmdjpls", path, decoded)
            self.describe(name, path, expected_from=decoded)

    def rle(self):
        pixels = self.gradient(1, 8, 8, 0, 255, np.uint8)
        source = self.path("rle_source.dcm")
        make_dataset(pixels).save_as(source, write_like_original=False)
        path = self.path("rle.dcm")
        run("dcmcrle", source, path)
        self.bare("rle", path)

    # --- JPEG 2000 through opj_compress -------------------------------------
    def code_stream(self, plane, signed=False, bits=None):
        """A lossless J2K code stream of one plane (rows, cols[, 3])."""
        self.streams = getattr(self, "streams", 0) + 1
        name = self.path("stream_%d" % self.streams)
        rows, cols = plane.shape[:2]
        components = 3 if plane.ndim == 3 else 1
        bits = bits or plane.dtype.itemsize * 8
        raw = name + ".rawl"
        if components == 3:
            plane = np.moveaxis(plane, -1, 0)  # raw input is component after component
        if plane.dtype.itemsize == 2:
            plane = plane.astype("<i2" if signed else "<u2")
        np.ascontiguousarray(plane).tofile(raw)
        shape = "%d,%d,%d,%d,%s" % (cols, rows, components, bits, "s" if signed else "u")
        # Two resolution levels suit these small planes.
        run("opj_compress", "-i", raw, "-o", name + ".j2k", "-F", shape, "-n", "2")
        with open(name + ".j2k", "rb") as f:
            return f.read()

    def j2k_file(self, name, pixels, streams, signed=False, bits_stored=None, **encaps):
        ds = make_dataset(pixels, bits_stored=bits_stored, signed=signed, transfer_syntax=J2K_LOSSLESS)
        ds.PixelData = encapsulate(streams, **encaps)
        ds["PixelData"].VR = "OB"
        ds["PixelData"].is_undefined_length = True
        path = self.path(name + ".dcm")
        ds.save_as(path, write_like_original=False)
        return path

    def expect_j2k(self, name, path, pixels, bits_stored, signed):
        """pydicom's decoding (through Pillow) where it can, else the source
        (the code streams are lossless)."""
        allocated = pixels.dtype.itemsize * 8
        expected = delivered(pixels, allocated, bits_stored, signed)
        try:
            decoded = delivered(frames_of(pydicom.dcmread(path)), allocated, bits_stored, signed)
            if not np.array_equal(decoded.reshape(expected.shape), expected):
                raise RuntimeError("pydicom's decoding differs from the lossless source")
        except (NotImplementedError, RuntimeError, ValueError, OSError) as error:
            sys.stderr.write("%s: expectation from the source (%s)\n" % (name, error))
        self.describe(name, path, planes=expected)

    def j2k(self):
        pixels = self.gradient(1, 19, 23, 0, 65535, np.uint16)
        path = self.j2k_file("j2k_u16", pixels, [self.code_stream(pixels[0])])
        self.expect_j2k("j2k_u16", path, pixels, 16, False)

        pixels = self.gradient(1, 15, 13, -2048, 2047, np.int16)
        pixels[0, 0, 0] = -2048
        path = self.j2k_file("j2k_s12", pixels, [self.code_stream(pixels[0], True, 12)], True, 12)
        self.expect_j2k("j2k_s12", path, pixels, 12, True)

        grey = self.gradient(1, 9, 10, 0, 255, np.uint8)[0]
        colour = np.stack([grey, 255 - grey, grey // 3], axis=-1)
        path = self.j2k_file("j2k_rgb", colour[np.newaxis], [self.code_stream(colour)])
        self.expect_j2k("j2k_rgb", path, colour[np.newaxis], 8, False)

        frames = self.gradient(3, 8, 12, 0, 65535, np.uint16)
        streams = [self.code_stream(frame) for frame in frames]
        path = self.j2k_file("j2k_frames", frames, streams, has_bot=True)
        self.expect_j2k("j2k_frames", path, frames, 16, False)
        # Two fragments per frame and no offset table.
        path = self.j2k_file("j2k_frames_split", frames, streams, has_bot=False, fragments_per_frame=2)
        self.describe("j2k_frames_split", path, planes=delivered(frames, 16, 16, False))

        y, x = np.mgrid[0:24, 0:20]
        signed = (120 * x - 90 * y + 2000 * ((x - 10) ** 2 + (y - 12) ** 2 < 30)).astype(np.int16)
        signed[0, :4] = [-8192, 8191, -8000, 8000]
        path, planes = padded_j2k(self.folder, "j2k_padded", signed)
        self.describe("j2k_padded", path, planes=planes, allocated=16, stored=14, signed=True)

        # A cut code stream inside an intact item structure.
        pixels = self.gradient(1, 16, 16, 0, 65535, np.uint16)
        stream = self.code_stream(pixels[0])
        path = self.j2k_file("j2k_cut", pixels, [stream[:len(stream) // 3]])
        self.bare("j2k_cut", path)

    # --- a DICOMDIR -----------------------------------------------------------
    def dicomdir(self):
        """DICOM/ST0/SE0 (series 5, 3 files) and DICOM/ST0/SE1 (series 6, 2
        files) of one study, indexed by dcmmkdir."""
        root = self.path("cd")
        study = generate_uid()
        listed = []
        for index, count in ((0, 3), (1, 2)):
            uid = generate_uid()
            folder = os.path.join(root, "DICOM", "ST0", "SE%d" % index)
            os.makedirs(folder, exist_ok=True)
            for i in range(count):
                make_dataset(self.gradient(1, 6, 5, 0, 999, np.uint16), StudyInstanceUID=study,
                             SeriesInstanceUID=uid, SeriesNumber=5 + index, InstanceNumber=i + 1,
                             ImagePositionPatient=["0", "0", str(i)], PatientName="Doe^J", PatientID="P1",
                             StudyDate="20240101", StudyTime="101010", ReferringPhysicianName="",
                             AccessionNumber="").save_as(os.path.join(folder, "IM%d" % i),
                                                          write_like_original=False)
            listed.append({"folder": "DICOM/ST0/SE%d" % index, "number": 5 + index, "files": count})
        subprocess.run(["dcmmkdir", "+r", "+id", ".", "DICOM"], check=True, cwd=root, stdout=subprocess.DEVNULL)
        self.result["dicomdir"] = {"path": os.path.join(root, "DICOMDIR"), "series": listed}

    # --- broken files -------------------------------------------------------
    def broken(self):
        pixels = self.gradient(1, 16, 16, 0, 65535, np.uint16)
        whole = self.path("whole.dcm")
        make_dataset(pixels).save_as(whole, write_like_original=False)
        with open(whole, "rb") as f:
            data = f.read()
        offset = pixel_offset(whole)
        for name, content in (("short131", data[:131]),
                              ("cut_in_pixels", data[:offset + 100]),
                              ("cut_in_header", data[:offset - 200])):
            path = self.path(name + ".dcm")
            with open(path, "wb") as f:
                f.write(content)
            self.bare(name, path)

        ds = make_dataset(pixels)
        del ds.PixelData
        path = self.path("no_pixel_data.dcm")
        ds.save_as(path, write_like_original=False)
        self.bare("no_pixel_data", path)

        # A UT value claiming almost 4 GiB in a small file.
        ds = make_dataset(pixels)
        ds.add_new(0x00091001, "UT", "ABCD")
        path = self.path("huge_length.dcm")
        ds.save_as(path, write_like_original=False)
        with open(path, "rb") as f:
            data = f.read()
        marker = b"\x09\x00\x01\x10UT\x00\x00\x04\x00\x00\x00ABCD"
        assert data.count(marker) == 1
        data = data.replace(marker, marker[:8] + b"\xf0\xff\xff\xff" + b"ABCD")
        with open(path, "wb") as f:
            f.write(data)
        self.bare("huge_length", path)

        # Sizes whose product is 2**64 bytes: wrapped to 64 bits it is 0.
        ds = make_dataset(pixels)
        ds.Rows, ds.Columns, ds.NumberOfFrames, ds.SamplesPerPixel = 16384, 16384, 2 ** 30, 32
        ds.PlanarConfiguration = 0
        path = self.path("huge_image.dcm")
        ds.save_as(path, write_like_original=False)
        self.bare("huge_image", path)

        path = self.path("not_dicom.dcm")
        with open(path, "wb") as f:
            f.write(b"\x10\x00\x10\x00" + b"\x00" * 300)
        self.bare("not_dicom", path)

    # --- series -------------------------------------------------------------
    def series(self, name, slices, **common):
        """slices: list of (pixels, attributes); files written in a shuffled
        order of names. Returns the paths in the order given."""
        folder = self.path(name)
        os.makedirs(folder, exist_ok=True)
        order = self.rng.permutation(len(slices))
        paths = []
        for index, (pixels, attributes) in enumerate(slices):
            path = os.path.join(folder, "f%03d.dcm" % order[index])
            settings = dict(common)
            settings.update(attributes)
            make_dataset(pixels, **settings).save_as(path, write_like_original=False)
            paths.append(path)
        return paths

    def describe_series(self, name, paths, expected_order, signed=False, stored=16):
        planes = []
        for index in expected_order:
            source = pydicom.dcmread(paths[index])
            planes.append(delivered(frames_of(source), 16, stored, signed))
        planes = np.concatenate(planes)
        planes_path = self.path(name + ".planes")
        planes.tofile(planes_path)
        self.result[name] = {"files": paths, "order": [int(i) for i in expected_order], "planes": planes_path,
                             "frames": int(planes.shape[0]), "rows": int(planes.shape[1]),
                             "columns": int(planes.shape[2]), "channels": 1, "bits": 16}

    def series_fixtures(self):
        def slab(low=0, high=65535, dtype=np.uint16):
            return self.gradient(1, 6, 5, low, high, dtype)

        # Distinct positions and instance numbers, numbered against z.
        count = 12
        zs = [10.0 + 2.5 * i for i in self.rng.permutation(count)]
        slices = [(slab(), {"ImagePositionPatient": ["0", "0", repr(z)], "InstanceNumber": int(100 - z)})
                  for z in zs]
        paths = self.series("by_position", slices)
        self.describe_series("by_position", paths, sorted(range(count), key=lambda i: zs[i]))

        # Two acquisitions at the same positions: instance order, all files.
        slices = []
        for acquisition in range(2):
            for i in range(4):
                slices.append((slab(), {"ImagePositionPatient": ["0", "0", str(5 * i)],
                                        "InstanceNumber": 1 + acquisition * 4 + (3 - i)}))
        paths = self.series("two_acquisitions", slices)
        numbers = [attributes["InstanceNumber"] for _, attributes in slices]
        self.describe_series("two_acquisitions", paths, sorted(range(len(slices)), key=lambda i: numbers[i]))

        # No instance numbers, distinct positions.
        zs = [-3.0, 7.5, 1.0, 4.25, -8.0]
        slices = [(slab(), {"ImagePositionPatient": ["0", "0", repr(z)], "InstanceNumber": None}) for z in zs]
        paths = self.series("unnumbered", slices)
        self.describe_series("unnumbered", paths, sorted(range(len(zs)), key=lambda i: zs[i]))

        # Sagittal slices: one z, positions along x, the plane's normal
        # (row x column) pointing to -x; numbered against that direction.
        xs = [30.0, 18.0, 24.0, 12.0, 6.0]
        slices = [(slab(), {"ImagePositionPatient": [repr(x), "0", "40"], "InstanceNumber": int(x),
                            "ImageOrientationPatient": ["0", "1", "0", "0", "0", "-1"]}) for x in xs]
        paths = self.series("sagittal", slices)
        self.describe_series("sagittal", paths, sorted(range(len(xs)), key=lambda i: -xs[i]))

        # A series turned part-way: three axial slices, then three sagittal
        # ones. Given axial first, the axial slices by z; given sagittal
        # first, the sagittal ones along their normal (-x).
        zs, xs = [0.0, 5.0, 2.5], [12.0, 6.0, 18.0]
        slices = [(slab(), {"ImagePositionPatient": ["0", "0", repr(z)], "InstanceNumber": i + 1})
                  for i, z in enumerate(zs)]
        slices += [(slab(), {"ImagePositionPatient": [repr(x), "0", "40"], "InstanceNumber": i + 4,
                             "ImageOrientationPatient": ["0", "1", "0", "0", "0", "-1"]}) for i, x in enumerate(xs)]
        paths = self.series("turned", slices)
        self.describe_series("turned", paths, sorted(range(3), key=lambda i: zs[i]))
        self.describe_series("turned_sagittal", paths[3:] + paths[:3], sorted(range(3), key=lambda i: -xs[i]))

        # Signed slices whose smallest samples differ: one shift for all.
        slices = []
        for i, (low, high) in enumerate(((-1000, 900), (-50, 2000), (20, 300))):
            slices.append((slab(low, high, np.int16), {"ImagePositionPatient": ["0", "0", str(i)],
                                                       "InstanceNumber": i + 1}))
        paths = self.series("signed_slices", slices, bits_stored=12, signed=True)
        self.describe_series("signed_slices", paths, [0, 1, 2], signed=True, stored=12)

        # One readable file of another size and one that is no DICOM file.
        slices = [(slab(), {"ImagePositionPatient": ["0", "0", str(i)], "InstanceNumber": i + 1}) for i in range(3)]
        paths = self.series("mixed", slices)
        odd = os.path.join(self.path("mixed"), "odd.dcm")
        make_dataset(self.gradient(1, 7, 5, 0, 9, np.uint16), ImagePositionPatient=["0", "0", "1.5"],
                     InstanceNumber=9).save_as(odd, write_like_original=False)
        junk = os.path.join(self.path("mixed"), "junk.dcm")
        with open(junk, "wb") as f:
            f.write(b"\x00" * 500)
        self.describe_series("mixed", paths, [0, 1, 2])
        self.result["mixed"]["odd"] = odd
        self.result["mixed"]["junk"] = junk

        # A slice missing: z 0, 2, 4 and 10; the largest gap, 6 mm, between
        # the third and the fourth.
        slices = [(slab(), {"ImagePositionPatient": ["0", "0", str(z)], "InstanceNumber": i + 1})
                  for i, z in enumerate((0, 2, 4, 10))]
        paths = self.series("uneven", slices)
        self.describe_series("uneven", paths, [0, 1, 2, 3])
        self.result["uneven"]["gap"] = [paths[2], paths[3], 6.0]

        # One multi-frame file of 20 frames.
        pixels = self.gradient(20, 6, 5, 0, 65535, np.uint16)
        path = self.path("frames20.dcm")
        make_dataset(pixels, SpacingBetweenSlices="3.5").save_as(path, write_like_original=False)
        self.describe_series("frames20", [path], [0])

    def everything(self):
        for step in (self.explicit_u16, self.tall, self.implicit_s16, self.signed12, self.big_endian, self.no_preamble,
                     self.nested_sequences, self.group_length, self.affine, self.multiframe, self.rgb, self.jpeg,
                     self.jpeg_ls, self.rle, self.j2k, self.dicomdir, self.broken, self.series_fixtures):
            step()


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    fixtures = Fixtures(folder)
    for name in sys.argv[2:] or ["everything"]:
        getattr(fixtures, name)()
    json.dump(fixtures.result, sys.stdout, indent=1)


if __name__ == "__main__":
    main()
