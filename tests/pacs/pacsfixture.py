"""Independent parts of the PACS tests: the studies (pydicom), the reading of
findscu's extracted responses and of retrieved files (pydicom, numpy), and a
peer written from DICOM PS3.8 that takes a C-MOVE and never answers it."""
import os
import socket
import struct
import sys
import time

import numpy as np
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

CT = "1.2.840.10008.5.1.4.1.1.2"
MR = "1.2.840.10008.5.1.4.1.1.4"
SC = "1.2.840.10008.5.1.4.1.1.7"


def instance(path, patient, name, study, date, modality, sop_class, number, modalities=True, uid=None, series=1):
    meta = FileMetaDataset()
    uid = uid or generate_uid()
    meta.MediaStorageSOPClassUID = sop_class
    meta.MediaStorageSOPInstanceUID = uid
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = uid
    ds.PatientID = patient
    ds.PatientName = name
    ds.StudyInstanceUID = study
    ds.StudyDate = date
    ds.StudyTime = "101010"
    ds.StudyID = "S" + study[-1]
    ds.StudyDescription = modality + " study of " + patient
    ds.AccessionNumber = ""
    ds.Modality = modality
    if modalities:
        ds.ModalitiesInStudy = modality
    ds.SeriesInstanceUID = study + "." + str(series)
    ds.SeriesNumber = series
    ds.InstanceNumber = number + 1
    ds.Rows = 16
    ds.Columns = 12
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.ImagePositionPatient = [0, 0, number * 2.0]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing = [0.5, 0.5]
    ds.SliceThickness = 2.0
    rng = np.random.default_rng(hash((study, number)) & 0xFFFFFFFF)
    ds.PixelData = rng.integers(0, 4000, size=(16, 12), dtype=np.uint16).tobytes()
    ds.save_as(path, write_like_original=False)


def studies(out, ct_slices=12):
    """Two patients, three studies; prints PATIENT STUDY COUNT per study.
    The MR study holds two series: its first three slices series 1, the
    others series 2."""
    table = [("P1", "Doe^John", "1.2.826.0.1.3680043.8.498.71", "20200101", "CT", CT, ct_slices, True),
             ("P2", "Roe^Jane", "1.2.826.0.1.3680043.8.498.72", "20210101", "MR", MR, 5, True),
             ("P1", "Doe^John", "1.2.826.0.1.3680043.8.498.73", "20220202", "OT", SC, 2, False)]
    for patient, name, study, date, modality, sop_class, count, modalities in table:
        folder = os.path.join(out, study)
        os.makedirs(folder, exist_ok=True)
        for number in range(count):
            instance(os.path.join(folder, "%03d.dcm" % number), patient, name, study, date, modality, sop_class,
                     number, modalities, series=2 if modality == "MR" and number >= 3 else 1)
        print(patient, study, count)


def text(ds, keyword):
    value = ds.get(keyword)
    if value is None:
        return ""
    if isinstance(value, pydicom.multival.MultiValue):
        return "\\".join(str(v) for v in value)
    return str(value)


def rows(folder):
    """findscu --extract's responses, in order, as tab-separated rows."""
    for name in sorted(n for n in os.listdir(folder) if n.startswith("rsp")):
        ds = pydicom.dcmread(os.path.join(folder, name))
        print("\t".join(text(ds, k) for k in ("StudyInstanceUID", "PatientName", "PatientID", "StudyDate",
                                               "StudyDescription", "ModalitiesInStudy")))


def compare(source, got, ae, syntax):
    """The received folder holds exactly the source instances, named
    MODALITY.UID, with their pixels, our meta header's source AE and the
    received transfer syntax."""
    want = {}
    for name in os.listdir(source):
        ds = pydicom.dcmread(os.path.join(source, name))
        want[ds.SOPInstanceUID] = ds
    names = sorted(os.listdir(got))
    problems = []
    seen = set()
    for name in names:
        ds = pydicom.dcmread(os.path.join(got, name))
        uid = ds.SOPInstanceUID
        seen.add(uid)
        if uid not in want:
            problems.append("unexpected instance " + uid)
            continue
        if name != "%s.%s" % ({CT: "CT", MR: "MR", SC: "SC"}[want[uid].SOPClassUID], uid):
            problems.append("file name " + name)
        if not np.array_equal(ds.pixel_array, want[uid].pixel_array):
            problems.append("pixels of " + uid)
        if ae is not None and str(ds.file_meta.get("SourceApplicationEntityTitle", "")).strip() != ae:
            problems.append("source AE of %s: %r" % (name, ds.file_meta.get("SourceApplicationEntityTitle")))
        if syntax is not None and ds.file_meta.TransferSyntaxUID != syntax:
            problems.append("transfer syntax of %s: %s" % (name, ds.file_meta.TransferSyntaxUID))
    for uid in sorted(set(want) - seen):
        problems.append("missing instance " + uid)
    print("\n".join(problems) if problems else "SAME %d" % len(names))


# --- A peer from PS3.8 -----------------------------------------------------------------------

def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_pdu(conn):
    head = read_exact(conn, 6)
    kind, length = head[0], struct.unpack(">I", head[2:6])[0]
    return kind, read_exact(conn, length)


def item(kind, body):
    return struct.pack(">BBH", kind, 0, len(body)) + body


def associate_ac(rq):
    """An A-ASSOCIATE-AC accepting every proposed context with its first
    transfer syntax."""
    called, calling = rq[4:20], rq[20:36]
    items = item(0x10, b"1.2.840.10008.3.1.1.1")
    at = 68
    while at < len(rq):
        kind, length = rq[at], struct.unpack(">H", rq[at + 2:at + 4])[0]
        body = rq[at + 4:at + 4 + length]
        if kind == 0x20:
            context = body[0]
            sub = 4
            syntax = None
            while sub < len(body):
                sub_kind, sub_length = body[sub], struct.unpack(">H", body[sub + 2:sub + 4])[0]
                if sub_kind == 0x40 and syntax is None:
                    syntax = body[sub + 4:sub + 4 + sub_length]
                sub += 4 + sub_length
            items += item(0x21, bytes([context, 0, 0, 0]) + item(0x40, syntax))
        at += 4 + length
    items += item(0x50, item(0x51, struct.pack(">I", 16384)))
    body = struct.pack(">HH", 1, 0) + called + calling + b"\0" * 32 + items
    return struct.pack(">BBI", 0x02, 0, len(body)) + body


def silent_peer():
    """Accepts one association, takes its C-MOVE and never answers."""
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    print("PORT", server.getsockname()[1])
    print("READY", flush=True)
    conn, _ = server.accept()
    kind, rq = read_pdu(conn)
    assert kind == 0x01
    conn.sendall(associate_ac(rq))
    try:
        while True:
            kind, body = read_pdu(conn)
            if kind == 0x04 and body[5] & 0x02 and body[5] & 0x01:
                print("MOVE", flush=True)
            if kind in (0x05, 0x07):
                print("ENDED", flush=True)
                return
    except EOFError:
        print("ENDED", flush=True)


def element(group, number, value):
    return struct.pack("<HHI", group, number, len(value)) + value


def bad_command(port, calling, called):
    """Opens a storage association and sends a C-FIND request on it; prints
    ABORTED when the other side ends the association without answering."""
    conn = socket.create_connection(("127.0.0.1", port), timeout=30)
    ct = CT.encode() + b"\0"
    context = item(0x20, bytes([1, 0, 0, 0]) + item(0x30, ct) + item(0x40, b"1.2.840.10008.1.2\0"))
    items = item(0x10, b"1.2.840.10008.3.1.1.1") + context + item(0x50, item(0x51, struct.pack(">I", 16384)))
    body = struct.pack(">HH", 1, 0) + called.ljust(16).encode() + calling.ljust(16).encode() + b"\0" * 32 + items
    conn.sendall(struct.pack(">BBI", 0x01, 0, len(body)) + body)
    kind, _ = read_pdu(conn)
    if kind != 0x02:
        print("REFUSED", kind)
        return
    command = (element(0, 0x0002, ct) + element(0, 0x0100, struct.pack("<H", 0x0020)) +
               element(0, 0x0110, struct.pack("<H", 7)) + element(0, 0x0700, struct.pack("<H", 0)) +
               element(0, 0x0800, struct.pack("<H", 0x0001)))
    command = element(0, 0x0000, struct.pack("<I", len(command))) + command
    pdv = struct.pack(">IBB", len(command) + 2, 1, 0x03) + command
    conn.sendall(struct.pack(">BBI", 0x04, 0, len(pdv)) + pdv)
    try:
        kind, _ = read_pdu(conn)
        print("ABORTED" if kind == 0x07 else "ANSWERED %d" % kind)
    except (EOFError, ConnectionResetError):
        print("ABORTED")


def stack(folder, out, series=None):
    """pydicom's pixel arrays stacked by slice position, as (1, z, y, x, 1);
    of one series when it is given."""
    slices = [pydicom.dcmread(os.path.join(folder, name)) for name in os.listdir(folder)]
    slices = [ds for ds in slices if series is None or int(ds.SeriesNumber) == int(series)]
    slices.sort(key=lambda ds: float(ds.ImagePositionPatient[2]))
    volume = np.stack([ds.pixel_array for ds in slices])
    np.save(out, volume[np.newaxis, ..., np.newaxis])


def bad_uid(path):
    instance(path, "P9", "Bad^Uid", "1.2.3.9", "20230101", "CT", CT, 0, uid="1.2/../x")


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "studies":
        studies(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 12)
    elif what == "rows":
        rows(sys.argv[2])
    elif what == "compare":
        compare(sys.argv[2], sys.argv[3], sys.argv[4] or None, sys.argv[5] or None)
    elif what == "peer":
        silent_peer()
    elif what == "badcommand":
        bad_command(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    elif what == "stack":
        stack(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
    elif what == "baduid":
        bad_uid(sys.argv[2])
