"""The quillet module in Debian's python3: numpy exchange, the engine's
utilities against Python's own, conversion with a Python log callback, the
host's callback object, a picture drawn from Python against `orvane render`'s
(the program ORVANE names; needs a display). Run with the module's folder on
PYTHONPATH."""
import fnmatch
import gc
import hashlib
import ipaddress
import atexit
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import weakref

# The engine's settings and caches go to a folder of this run.
_scratch = tempfile.mkdtemp(prefix='quillet-test-')
atexit.register(shutil.rmtree, _scratch, True)
for _name in ('HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'TMPDIR'):
    os.environ[_name] = os.path.join(_scratch, _name.lower())
    os.makedirs(os.environ[_name], exist_ok=True)

import numpy as np
import tifffile

import quillet

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, '..', '..', 'sources')
# The format writers of the readers' own suites.
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'common'))
for _folder in ('imaris', 'czi', 'lif'):
    sys.path.insert(0, os.path.join(HERE, '..', 'foundation', 'voxels', 'readers', _folder))
import projectstore  # noqa: E402
import publicnames  # noqa: E402

R = quillet.Raster


def run_python(code, timeout=120):
    """code in a new python3 (the module's folder on its path): exit status, output."""
    done = subprocess.run([sys.executable, '-c', code], capture_output=True, text=True, timeout=timeout,
                          env=dict(os.environ))
    return done.returncode, done.stdout + done.stderr


def half(a):
    """2 x 2 x 2 reduction: rounded mean of eight voxels, an odd last voxel dropped."""
    z, y, x = (s // 2 for s in a.shape[:3])
    b = a[:2 * z, :2 * y, :2 * x].astype(np.uint64)
    s = sum(b[i::2, j::2, k::2] for i in (0, 1) for j in (0, 1) for k in (0, 1))
    return ((s + 4) >> 3).astype(a.dtype)


class NumpyExchange(unittest.TestCase):
    def test_shapes_and_types(self):
        # (raster type, size x y z, channel flag, expected shape, dtype)
        cases = [
            (R.RGB16, (4, 3, 2), True, (2, 3, 4, 3), np.uint16),
            (R.RGB16, (4, 3, 2), False, (2, 3, 4), np.uint16),
            (R.R8, (5, 1, 2), True, (2, 1, 5, 1), np.uint8),
            (R.RGBA32, (3, 2, 1), True, (1, 2, 3, 4), np.uint32),
            (R.RGHF, (1, 1, 1), True, (1, 1, 1, 2), np.float16),
            (R.RGBF, (7, 3, 2), True, (2, 3, 7, 3), np.float32),
        ]
        for raster_type, size, axis, shape, dtype in cases:
            with self.subTest(raster_type=raster_type, size=size, axis=axis):
                a = quillet.GetRasterAsNumpyArray(R.ConstructEmpty(raster_type, size), axis)
                self.assertEqual(a.shape, shape)
                self.assertEqual(a.dtype, np.dtype(dtype))
                self.assertFalse(a.any())

    def test_arrays_become_rasters(self):
        rng = np.random.default_rng(177)
        # (array, raster type, size)
        base = rng.integers(0, 60000, size=(4, 5, 7), dtype=np.uint16)
        cases = [
            (rng.random((5, 6, 7), dtype=np.float32), R.RF, (7, 6, 5)),
            (rng.integers(0, 255, size=(5, 6, 8, 3), dtype=np.uint8), R.RGB8, (8, 6, 5)),
            (rng.integers(0, 255, size=(3, 5, 3), dtype=np.uint8), R.R8, (3, 5, 3)),
            (rng.integers(0, 255, size=(2, 3, 5, 2), dtype=np.uint8), R.RG8, (5, 3, 2)),
            (base.transpose(2, 1, 0), R.R16, (4, 5, 7)),
            (base[:, ::2, 1::3], R.R16, (2, 3, 4)),
            (rng.integers(0, 2**32, size=(2, 3, 3), dtype=np.uint32), R.R32, (3, 3, 2)),
            (rng.integers(0, 2**32, size=(2, 3, 3), dtype=np.uint32).astype('>u4'), R.R32, (3, 3, 2)),
            (rng.random((2, 2, 3, 4)).astype(np.float16), R.RGBAHF, (3, 2, 2)),
        ]
        for a, raster_type, size in cases:
            with self.subTest(dtype=a.dtype, shape=a.shape, strides=a.strides):
                r = quillet.GetRasterFromNumpyArray(a)
                self.assertEqual(r.GetDataType(), raster_type)
                self.assertEqual(r.GetSize(), size)
                back = quillet.GetRasterAsNumpyArray(r, a.ndim == 4)
                self.assertTrue(np.array_equal(back, a))
                # The engine's own mirror against numpy's: both directions
                # agree on where each voxel lies.
                mirrored = quillet.GetRasterAsNumpyArray(r.MirrorY(), a.ndim == 4)
                self.assertTrue(np.array_equal(mirrored, a[:, ::-1]))

    def test_halving_matches_numpy(self):
        rng = np.random.default_rng(5)
        for shape in [(4, 6, 8), (5, 7, 9), (3, 3, 3)]:
            with self.subTest(shape=shape):
                a = rng.integers(0, 65535, size=shape, dtype=np.uint16)
                r = quillet.GetRasterFromNumpyArray(a).DownSample2X()
                self.assertTrue(np.array_equal(quillet.GetRasterAsNumpyArray(r, False), half(a)))

    def test_refused_arrays(self):
        refused = [
            np.zeros((2, 3, 4), np.int16), np.zeros((2, 3, 4), np.float64), np.zeros((2, 3, 4), np.uint64),
            np.zeros((3, 4), np.uint8), np.zeros((4,), np.uint8), np.zeros((2, 3, 4, 5), np.uint8),
            np.zeros((2, 3, 4, 0), np.uint8), np.zeros((0, 3, 4), np.uint8), np.zeros((1, 2, 3, 4, 1), np.uint8),
            np.zeros((2, 2, 2), bool), [[[1, 2]]], None, 'text',
        ]
        for a in refused:
            with self.subTest(a=getattr(a, 'shape', a), dtype=getattr(a, 'dtype', None)):
                with self.assertRaises(ValueError):
                    quillet.GetRasterFromNumpyArray(a)

    def test_random_arrays(self):
        rng = np.random.default_rng(1770)
        accepted = refused = 0
        for _ in range(200):
            dtype = rng.choice(['uint8', 'uint16', 'uint32', 'float32', 'float16', 'int32', 'float64', '<u2', '>f4'])
            shape = tuple(int(n) for n in rng.integers(1, 6, size=int(rng.integers(2, 6))))
            a = (rng.random(shape) * 250).astype(dtype)
            a = a[tuple(slice(None, None, int(rng.integers(1, 3))) for _ in shape)]
            if a.ndim >= 3 and rng.random() < 0.3:
                a = a.swapaxes(0, 1)
            good = a.dtype.kind in 'uf' and a.dtype.itemsize <= 4 and a.ndim in (3, 4) and (a.ndim == 3 or a.shape[3] <= 4)
            with self.subTest(dtype=str(a.dtype), shape=a.shape, strides=a.strides):
                if not good:
                    with self.assertRaises(ValueError):
                        quillet.GetRasterFromNumpyArray(a)
                    refused += 1
                    continue
                back = quillet.GetRasterAsNumpyArray(quillet.GetRasterFromNumpyArray(a), a.ndim == 4)
                self.assertTrue(np.array_equal(back, a))
                accepted += 1
        self.assertGreater(accepted, 20)
        self.assertGreater(refused, 20)

    def test_failed_numpy_import(self):
        status, output = run_python(
            'import sys\n'
            'sys.modules["numpy.core.multiarray"] = None\n'
            'import quillet\n'
            'for call in (lambda: quillet.GetRasterAsNumpyArray(quillet.Raster.ConstructEmpty(0, (2, 2, 2))),\n'
            '             lambda: quillet.GetRasterFromNumpyArray([[[1]]])):\n'
            '    for attempt in range(2):\n'
            '        try:\n'
            '            call()\n'
            '            print("returned")\n'
            '        except ImportError as e:\n'
            '            print("ImportError", e)\n')
        self.assertEqual(status, 0, output)
        self.assertEqual(output.count('ImportError numpy.core.multiarray failed to import'), 4, output)
        self.assertNotIn('returned', output)


class PythonHost(unittest.TestCase):
    def test_init_threads_leaves_the_host_alone(self):
        # A second interpreter start, a swapped sys.stdout or a lock given
        # up twice shows as a changed stream, a crash or a hang.
        status, output = run_python(
            'import sys, threading, numpy as np, quillet\n'
            'out, err = sys.stdout, sys.stderr\n'
            'print(quillet.InitThreads(), sys.stdout is out, sys.stderr is err)\n'
            'def work():\n'
            '    for _ in range(50):\n'
            '        quillet.GetRasterAsNumpyArray(quillet.GetRasterFromNumpyArray(np.ones((3, 3, 3), np.uint8)))\n'
            'threads = [threading.Thread(target=work) for _ in range(4)]\n'
            '[t.start() for t in threads]\n'
            '[t.join() for t in threads]\n'
            'print("done")\n', timeout=60)
        self.assertEqual(status, 0, output)
        self.assertEqual(output, 'None True True\ndone\n')

    def test_init_skimage_appends_the_home_folder(self):
        # The home folder is "python" beside the libOrvane.so that the
        # process loaded (read from /proc/self/maps). InitSkimage works on
        # sys.path under the caller's lock: without it the call crashes.
        status, output = run_python(
            'import os, sys, quillet\n'
            'maps = open("/proc/self/maps").read().split("\\n")\n'
            'library = next(m.split()[-1] for m in maps if m.endswith("/libOrvane.so"))\n'
            'home = quillet.GetPythonHomePath()\n'
            'print(type(home).__name__, home == os.path.join(os.path.dirname(library), "python"))\n'
            'before = sys.path.count(home)\n'
            'quillet.InitSkimage()\n'
            'quillet.InitSkimage()\n'
            'print(sys.path.count(home) - before, sys.path[-2:] == [home, home])\n', timeout=60)
        self.assertEqual(status, 0, output)
        self.assertEqual(output, 'str True\n2 True\n')

    def test_callback_object_from_python(self):
        class Closer(quillet.CSharpCallback):
            def __init__(self):
                super().__init__()
                self.calls = []

            def PerformVoidCallback(self):
                self.calls.append(threading.get_ident())

        quillet.InitConfiguration()
        core = quillet.Core((96, 96), False, False)
        closer = Closer()
        core.SetCloseOrvaneFromLayoutManagerCallback(closer)
        core.CloseOrvaneFromLayoutManager()
        # From an engine-side thread too: the director takes the lock itself.
        worker = threading.Thread(target=core.CloseOrvaneFromLayoutManager)
        worker.start()
        worker.join(30)
        self.assertFalse(worker.is_alive())
        self.assertEqual(len(closer.calls), 2)
        del core


class Utilities(unittest.TestCase):
    def test_against_pythons_own(self):
        for text, pattern in [('abc', 'a*'), ('abc', '*c'), ('abc', 'a?c'), ('', '*'), ('abc', 'a?'), ('', '?'),
                              ('ABC', 'abc'), ('a.b.c', '*.*'), ('aXbXc', '*X*X?')]:
            self.assertEqual(quillet.WildCmp(text, pattern), fnmatch.fnmatchcase(text, pattern), (text, pattern))
        self.assertTrue(quillet.WildDigit('img0042.tif', 'img*.tif'))
        self.assertFalse(quillet.WildDigit('imgA42.tif', 'img*.tif'))
        for address in ['1.2.3.4', '0.0.0.0', '255.255.255.255', '10.20.30.40']:
            number = int(ipaddress.IPv4Address(address))
            self.assertEqual(quillet.ip2str(number), address)
            self.assertEqual(quillet.str2ip(address), [number, address.rsplit('.', 1)[1]])
        for value in [0, 255, -1, -2**31, 2**31 - 1, 123456789]:
            self.assertEqual(quillet.CountSetBits(value), bin(value & 0xffffffff).count('1'))
        table = {}
        quillet.FillTable(4, table, 0, 0, (0, 0, 0), 5)
        self.assertEqual(table, {0: (0, 0, 0, 0), 1: (0, 0, 0, 1), 2: (1, 0, 0, 1), 3: (0, 1, 0, 1), 4: (1, 1, 0, 1)})


    def test_datagram_start(self):
        # (sequence, ack, ack bits, type, retries, client slots, group, group size)
        cases = [(7, 5, 0xdeadbeef, quillet.PT_UPDATE, 2, 9, 3, 4),
                 (0, 0, 0, quillet.PT_KEEP_ALIVE, 0, 0, 0, 1),
                 (2**32 - 1, 2**31, 1, quillet.PT_REFUSAL, 255, 2**32 - 1, 65535, 65535)]
        for sequence, ack, bits, kind, retries, slots, group, group_size in cases:
            with self.subTest(sequence=sequence):
                h = quillet.UDPPacketHeader()
                h.sequence, h.ack, h.ackBitfield, h.type, h.retries = sequence, ack, bits, kind, retries
                h.clientSlots, h.groupID, h.groupSize = slots, group, group_size
                before = int(time.time())
                packet = quillet.ConstructPacket(h)
                after = int(time.time())
                self.assertEqual(len(packet), 34)
                stamp, = struct.unpack_from('<Q', packet, 18)
                self.assertTrue(before <= stamp <= after, (before, stamp, after))
                self.assertEqual(packet, b'ov01' + struct.pack('<IIIBBQIHH', sequence, ack, bits, kind, retries,
                                                               stamp, slots, group, group_size))
                # The file form writes into the caller's buffer and stands after the header.
                buffer = quillet.CharVector(40, '\x7f')
                before = int(time.time())
                handle = quillet.ConstructPacketBody(buffer, h)
                after = int(time.time())
                self.assertEqual((handle.Tell(), handle.GetSize()), (34, 40))
                data = buffer.tobytes()
                stamp, = struct.unpack_from('<Q', data, 18)
                self.assertTrue(before <= stamp <= after, (before, stamp, after))
                self.assertEqual(data, b'ov01' + struct.pack('<IIIBBQIHH', sequence, ack, bits, kind, retries, stamp,
                                                             slots, group, group_size) + b'\x7f' * 6)
        # Too small for tag and header: the serialiser's error, nothing past the end.
        for size in (0, 3, 33):
            with self.subTest(size=size), self.assertRaises(RuntimeError):
                quillet.ConstructPacketBody(quillet.CharVector(size), quillet.UDPPacketHeader())


    def test_sha256_against_hashlib(self):
        rng = np.random.default_rng(256)
        digest = quillet.SHA256()
        for length in [0, 1, 55, 56, 63, 64, 65, 1000, 100000]:
            with self.subTest(length=length):
                data = rng.integers(0, 256, size=length, dtype=np.uint8).tobytes()
                digest.init()
                # Pieces of uneven sizes: the pending bytes carry over.
                cuts = sorted(int(c) for c in rng.integers(0, length + 1, size=3))
                for start, end in zip([0] + cuts, cuts + [length]):
                    digest.update(data[start:end])
                self.assertEqual(digest.final(), hashlib.sha256(data).digest())
                self.assertEqual(quillet.sha256(data.hex()), hashlib.sha256(data.hex().encode()).hexdigest())


class Coverage(unittest.TestCase):
    def test_every_exported_name_is_wrapped(self):
        # The headers' ORV_API classes and functions (read by publicnames.py
        # on its own) are all in the module, unless the checked-in lists
        # leave them out or rename them.
        classes, functions = publicnames.expected(SOURCES, 'python')
        self.assertGreater(len(classes), 400)
        self.assertGreater(len(functions), 400)
        for kind, wanted in (('class', classes), ('function', functions)):
            missing = sorted(n for n, spellings in wanted.items() if not any(hasattr(quillet, s) for s in spellings))
            self.assertEqual(missing, [], kind)
        # The names, whichever way they are spelled.
        for name in ('DirectoryDescription', 'DataProvider', 'Raster', 'ConversionDriver', 'Project',
                     'ExecutionDriver', 'ovApplication', 'Core', 'VoxelProject', 'RenderSchemes', 'VolumeLibrary',
                     'ConfigManager', 'WritePngFile', 'CSharpCallback', 'SLIC', 'StateProcessorRegister',
                     'PresentationFileHeader', 'PrintFuncConsole', 'OpenZarr', 'OpenZarrStore', 'OpenHDF5',
                     'OpenCZI', 'OpenLIF', 'OpenOlympus', 'GetBossDBDataProvider'):
            self.assertTrue(hasattr(quillet, name), name)
        self.assertTrue(hasattr(quillet.ovApplication, 'OffScreenRender'))


def memory_handle_source():
    """memory_handle's source, for scripts run in another python3."""
    import inspect
    return 'import quillet\n' + inspect.getsource(memory_handle) + '\n'


def memory_handle(*parts):
    """A handle over a growable memory file holding the packed parts, at 0.
    The handle takes the file over (the Python object gives it up)."""
    handle = quillet.FileHandle(quillet.MemoryFileAppenable(), '')
    data = b''.join(parts)
    for byte in data:
        handle.WriteByte(byte - 256 if byte > 127 else byte)
    handle.Seek(0)
    return handle


class EngineHelpers(unittest.TestCase):
    def test_presentation_header_encrypted_flag(self):
        # (formatVersion, flag): bit 15 set or cleared, the low 15 bits kept.
        for version, flag in [(0x0003, True), (0x8003, False), (0x7FFF, True), (0x8005, True), (0, False)]:
            with self.subTest(version=hex(version), flag=flag):
                header = quillet.PresentationFileHeader()
                header.formatVersion = version
                returned = header.SetEncrypted(flag)
                self.assertEqual(header.formatVersion, (version | 0x8000) if flag else (version & 0x7FFF))
                self.assertEqual(returned, version & 0x7FFF)
                self.assertEqual(header.IsEncrypted(), flag)

    def test_process_state_applies_one_item(self):
        quillet.StateProcessorRegister()
        skybox = 225            # a field of the global record (i32)
        head = 204              # a user's head transform: slot, then 16 floats
        offsets = {'SkyboxID': 7366, 'HeadTransform': 296}

        def record(state):
            return state.GetRawGlobalRecord().encode('utf-8', 'surrogateescape')

        def fresh():
            state = quillet.WorldState()
            state.Reset()
            return state

        register = quillet.StateProcessorRegister
        # A room-wide item into the given state: applied, the state dirty.
        state = fresh()
        self.assertTrue(register.ProcessState(state, memory_handle(struct.pack('<Ii', skybox, 7)), False))
        self.assertEqual(struct.unpack_from('<i', record(state), offsets['SkyboxID']), (7,))
        self.assertTrue(state.GetIsDirty())
        # The same into the global state: the given one stays as it was.
        state = fresh()
        self.assertTrue(register.ProcessState(state, memory_handle(struct.pack('<Ii', skybox, 9)), True))
        self.assertEqual(struct.unpack_from('<i', record(register.GetGlobalState()), offsets['SkyboxID']), (9,))
        self.assertEqual(struct.unpack_from('<i', record(state), offsets['SkyboxID']), (-1,))
        self.assertFalse(state.GetIsDirty())
        # A user's item with the global flag still goes to the given state.
        matrix = [float(i) + 0.25 for i in range(16)]
        state = fresh()
        packet = memory_handle(struct.pack('<II16f', head, 3, *matrix))
        self.assertTrue(register.ProcessState(state, packet, True))
        self.assertEqual(list(struct.unpack_from('<16f', record(state), offsets['HeadTransform'] + 3 * 64)), matrix)
        self.assertTrue(state.GetIsDirty())
        # An unknown id: nothing applied, the packet ends.
        state = fresh()
        before = record(state)
        packet = memory_handle(struct.pack('<Ii', 9999, 5))
        self.assertFalse(register.ProcessState(state, packet, False))
        self.assertEqual(packet.Tell(), packet.GetSize())
        self.assertEqual(record(state), before)

    def test_render_parameter_statuses_reset(self):
        render = quillet.Render()
        lists = [(render.GetFloatVect(), quillet.FloatParameter, 0.5),
                 (render.GetVect2(), quillet.Vec2Parameter, (0.5, 1.0)),
                 (render.GetVect3(), quillet.Vec3Parameter, (0.5, 1.0, 2.0)),
                 (render.GetVect4(), quillet.Vec4Parameter, (0.5, 1.0, 2.0, 3.0))]
        for parameters, kind, value in lists:
            for i in range(3):
                p = kind()
                p.name, p.uniform, p.value, p.status = 'p%d' % i, 'u%d' % i, value, True
                parameters.append(p)
        render.ResetParametersStatus()
        for _, _, value in lists:
            parameters = {float: render.GetFloatVect(), 2: render.GetVect2(), 3: render.GetVect3(),
                          4: render.GetVect4()}[float if isinstance(value, float) else len(value)]
            self.assertEqual([p.status for p in parameters], [False] * 3)
            self.assertEqual([p.value for p in parameters], [value] * 3)

    def test_console_print_takes_text_as_it_stands(self):
        # Standard output and the log callback both get the text unread as
        # a format, as Print does.
        status, output = run_python(
            'import quillet\n'
            'got = []\n'
            'quillet.SetLoggingCallback(got.append)\n'
            'quillet.PrintFuncConsole("100%s %d%% done\\n")\n'
            'quillet.Print(4, "%n%s%p\\n")\n'
            'quillet.SetLoggingCallback(None)\n'
            'print(repr(got))\n', timeout=60)
        self.assertEqual(status, 0, output)
        self.assertIn('100%s %d%% done\n', output)
        self.assertIn("'100%s %d%% done\\n'", output)
        self.assertIn("'%n%s%p\\n'", output)

    def test_slic_makes_no_labels(self):
        block = quillet.GetRasterFromNumpyArray(np.ones((4, 5, 6), np.uint8))
        labels = quillet.SLIC(block, block, (1.0, 1.0, 2.0), 10.0, 8)
        self.assertEqual(labels.GetSize(), (0, 0, 0))
        self.assertFalse(labels.Valid())


class Readers(unittest.TestCase):
    def read(self, provider):
        self.assertTrue(provider.Valid())
        size = provider.GetSize()
        return quillet.GetRasterAsNumpyArray(provider.ReadBlock((0, 0, 0), size, 0), False)

    def test_factories_read_what_outside_writers_wrote(self):
        import h5py  # noqa: F401 (imswriter's)
        import zarr
        from cziwriter import metadata_xml, pixel_bytes, write_czi
        from imswriter import write_ims
        from lifwriter import image_xml, write_lif
        folder = tempfile.mkdtemp(dir=_scratch)
        rng = np.random.default_rng(122)
        volume = rng.integers(0, 65536, size=(5, 9, 13), dtype=np.uint16)
        small = rng.integers(0, 256, size=(3, 6, 7), dtype=np.uint8)

        ims = os.path.join(folder, 'v.ims')
        write_ims(ims, [[[volume]]], (13, 9, 5))

        store = os.path.join(folder, 'v.ome.zarr')
        group = zarr.open_group(store, mode='w')
        group.create_dataset('0', data=volume, chunks=(4, 4, 4))
        group.attrs['multiscales'] = [{
            'version': '0.4', 'axes': [{'name': a, 'type': 'space', 'unit': 'micrometer'} for a in 'zyx'],
            'datasets': [{'path': '0', 'coordinateTransformations': [{'type': 'scale', 'scale': [1.0, 1.0, 1.0]}]}]}]

        czi = os.path.join(folder, 'v.czi')
        tiles = [{'dims': [('X', 0, 13), ('Y', 0, 9), ('Z', z, 1), ('C', 0, 1), ('T', 0, 1)],
                  'pixels': pixel_bytes(volume[z:z + 1].astype('<u2'))} for z in range(5)]
        write_czi(czi, metadata_xml((13, 9, 5), channels=1, frames=1, pixel_type='Gray16'), tiles)

        lif = os.path.join(folder, 'v.lif')
        xml = image_xml(2, [(8, None)], [(7, '7e-006', None), (6, '6e-006', None), (3, '3e-006', None)], 1)
        write_lif(lif, xml, [np.ascontiguousarray(small).tobytes()])

        # (factory, path, numpy's array). TIFF stacks are read whole by the
        # conversion (Conversion, the tour), not by boxes.
        cases = [(quillet.OpenHDF5, ims, volume),
                 (quillet.OpenZarrStore, store, volume),
                 (quillet.OpenZarr, os.path.join(store, '.zattrs'), volume),
                 (quillet.OpenCZI, czi, volume),
                 (quillet.OpenLIF, lif, small)]
        for factory, path, expected in cases:
            with self.subTest(factory=factory.__name__):
                self.assertTrue(np.array_equal(self.read(factory(path)), expected))

    def test_factories_refuse_what_is_not_there(self):
        # Nothing to read: no provider, or one over a reader that did not
        # open (no voxels).
        missing = os.path.join(_scratch, 'no-such-file')
        for factory in (quillet.OpenHDF5, quillet.OpenZarrStore, quillet.OpenZarr, quillet.OpenCZI, quillet.OpenLIF,
                        quillet.OpenOlympus, quillet.OpenTIFF):
            with self.subTest(factory=factory.__name__):
                provider = factory(missing)
                self.assertTrue(not provider.Valid() or provider.GetSize() == (0, 0, 0))


def convert(test, provider, output):
    """The provider's volume converted into a new project at output: the
    project's metadata archive."""
    project = quillet.Project()
    created, error = quillet.CreateProjectFile(output, project)
    test.assertTrue(created, error)
    driver = quillet.ConversionDriver()
    driver.SetInput(provider)
    driver.SetOutput(project)
    driver.Start()
    test.assertEqual(driver.GetError(), '')
    test.assertEqual(project.GetStatus(), quillet.PS_CONVERSION_DONE)
    del driver
    project.Close()
    return os.path.splitext(output)[0] + '.ovm'


class Conversion(unittest.TestCase):
    def convert(self, source, output):
        convert(self, quillet.OpenTIFF(source), output)

    def rss_kb(self):
        with open('/proc/self/status') as f:
            return next(int(line.split()[1]) for line in f if line.startswith('VmRSS'))

    def test_log_callback_gets_workers_lines(self):
        folder = tempfile.mkdtemp(dir=_scratch)
        volume = np.random.default_rng(3).integers(0, 65535, size=(20, 40, 50), dtype=np.uint16)
        source = os.path.join(folder, 'small.tif')
        tifffile.imwrite(source, volume)
        lines = []
        threads = set()

        def log(text):
            lines.append(text)
            threads.add(threading.get_ident())

        quillet.SetLoggingCallback(log)
        try:
            sizes = []
            for run in range(10):
                output = os.path.join(folder, 'run%d.orv' % run)
                self.convert(source, output)
                if run in (2, 9):
                    sizes.append(self.rss_kb())
                project = quillet.OpenProject(output)
                height = project.GetPyramidHeight()
                block = quillet.GetCustomBlock(project, 0, height, (0, 0, 0), (50, 40, 20), True)
                self.assertTrue(np.array_equal(quillet.GetRasterAsNumpyArray(block, False), volume))
                project.Close()
        finally:
            quillet.SetLoggingCallback(None)
        self.assertTrue(any('index table' in line for line in lines), lines[:20])
        self.assertGreater(len(threads - {threading.get_ident()}), 0)
        # Seven more conversions hold no more memory than a few blocks' worth.
        self.assertLess(sizes[1] - sizes[0], 16 * 1024, sizes)
        count = len(lines)
        quillet.GetRasterAsNumpyArray(quillet.Raster.ConstructEmpty(0, (1, 1, 1)))
        self.convert(source, os.path.join(folder, 'after.orv'))
        self.assertEqual(len(lines), count)


class Geometry(unittest.TestCase):
    """A project a Python host converts keeps its source's voxel size, unit,
    orientation and rescale, as `orvane convert`'s projects do."""

    def test_scans_keep_size_unit_orientation_and_rescale(self):
        # nibabel's and pydicom's files; realunits.py compares the store
        # with what those libraries said of them.
        folder = tempfile.mkdtemp(dir=_scratch)
        host = os.path.join(HERE, '..', 'host')
        made = subprocess.run([sys.executable, os.path.join(host, 'ballscans.py'), folder], capture_output=True,
                              text=True)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        dicom = sorted(os.path.join(folder, 'dicom', n) for n in os.listdir(os.path.join(folder, 'dicom')))
        for name, provider in (('ball.nii', quillet.OpenNIFTI(os.path.join(folder, 'ball.nii'))),
                               ('dicom', quillet.OpenDICOMs(dicom))):
            with self.subTest(source=name):
                ovm = convert(self, provider, os.path.join(folder, name.replace('.', '_') + '.orv'))
                checked = subprocess.run([sys.executable, os.path.join(host, 'realunits.py'), folder, name, ovm],
                                         capture_output=True, text=True)
                self.assertEqual(checked.stdout.strip(), 'ok', checked.stderr)

    def test_dicom_of_every_coding_converts_without_an_engine(self):
        # No ExecutionDriver is started in this process: the reader brings
        # DCMTK's decoders itself. The volumes are DCMTK's decompressed
        # copies as pydicom reads them, and opj_decompress's output.
        folder = tempfile.mkdtemp(dir=_scratch)
        made = subprocess.run([sys.executable, os.path.join(HERE, '..', 'host', 'dicomcodings.py'), folder],
                              capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        for coding, where in (('baseline', 'codings/baseline'), ('lossless70', 'codings/lossless70'),
                              ('jpegls', 'codings/jpegls'), ('j2k', 'j2k')):
            with self.subTest(coding=coding):
                files = sorted(os.path.join(folder, where, n) for n in os.listdir(os.path.join(folder, where)))
                output = os.path.join(folder, coding + '.orv')
                convert(self, quillet.OpenDICOMs(files), output)
                expected = np.load(os.path.join(folder, coding + '.npy'))[0, ..., 0]
                project = quillet.OpenProject(output)
                z, y, x = expected.shape
                block = quillet.GetCustomBlock(project, 0, project.GetPyramidHeight(), (0, 0, 0), (x, y, z), True)
                self.assertTrue(np.array_equal(quillet.GetRasterAsNumpyArray(block, False), expected))
                project.Close()

    def test_microscope_files_keep_their_units(self):
        # LIF lengths in metres, CZI distances in metres stored as µm: the
        # store holds each size with its unit.
        from cziwriter import metadata_xml, pixel_bytes, write_czi
        from lifwriter import image_xml, write_lif
        folder = tempfile.mkdtemp(dir=_scratch)
        small = np.arange(3 * 6 * 7, dtype=np.uint8).reshape(3, 6, 7)
        lif = os.path.join(folder, 'v.lif')
        write_lif(lif, image_xml(2, [(8, None)], [(7, '7e-006', None), (6, '3e-006', None), (3, '6e-006', None)], 1),
                  [small.tobytes()])
        czi = os.path.join(folder, 'v.czi')
        tiles = [{'dims': [('X', 0, 7), ('Y', 0, 6), ('Z', z, 1), ('C', 0, 1), ('T', 0, 1)],
                  'pixels': pixel_bytes(small[z:z + 1])} for z in range(3)]
        write_czi(czi, metadata_xml((7, 6, 3), channels=1, frames=1, pixel_type='Gray8',
                                    distances={'X': '1.5e-07', 'Y': '2.5e-07', 'Z': '1e-06'}), tiles)
        for name, provider, want in (('v.lif', quillet.OpenLIF(lif), (1e-6, 0.5e-6, 2e-6)),
                                     ('v.czi', quillet.OpenCZI(czi), (1.5e-7, 2.5e-7, 1e-6))):
            with self.subTest(source=name):
                kv = projectstore.read_store(convert(self, provider,
                                                     os.path.join(folder, name.replace('.', '_') + '.orv')))
                self.assertIn(projectstore.voxel_unit(kv), ('m', '\u00b5m'))
                size = projectstore.voxel_size_metres(kv)
                self.assertTrue(size is not None and np.allclose(size, want, rtol=1e-4), (size, want))


class LibraryAndSettings(unittest.TestCase):
    def test_settings_reach_the_file(self):
        import xml.etree.ElementTree as ET
        config = quillet.ConfigManager
        config.LoadConfig()
        config.SetStringVariable('avatarName', 'quillet <7> & "co"')
        config.SetIntVariableInMemory('serverUDP', 4321)
        self.assertEqual(config.GetStringVariable('avatarName'), 'quillet <7> & "co"')
        self.assertEqual(config.GetIntVariable('serverUDP'), 4321)
        files = [os.path.join(d, f) for d, _, names in os.walk(_scratch) for f in names if f == 'config.xml']
        self.assertEqual(len(files), 1, files)
        values = {e.get('name'): e.get('value') for e in ET.parse(files[0]).getroot().iter() if e.get('name')}
        self.assertEqual(values['avatarName'], 'quillet <7> & "co"')
        # In memory only: the file keeps the earlier value.
        self.assertNotEqual(values.get('serverUDP'), '4321')

    def test_library_lists_an_imported_project(self):
        folder = tempfile.mkdtemp(dir=_scratch)
        source = os.path.join(folder, 'tiny.tif')
        tifffile.imwrite(source, np.arange(20 * 40 * 50, dtype=np.uint16).reshape(20, 40, 50))
        project = os.path.join(folder, 'tiny.orv')
        convert(self, quillet.OpenTIFF(source), project)
        library = quillet.VolumeLibrary()
        library.ReloadLibrary()
        self.assertTrue(library.ImportProject(project))
        names = [entry.name for entry in library.GetLibraryEntries()]
        self.assertIn('tiny', names)
        with open(library.GetFilePath(), encoding='utf-8') as f:
            self.assertIn(project, json.dumps(json.load(f)))
        self.assertEqual(library.GetEntry('tiny').path, project)

    def test_a_series_is_listed_in_counter_order(self):
        folder = tempfile.mkdtemp(dir=_scratch)
        for i in (3, 10, 0, 2, 1, 11):
            tifffile.imwrite(os.path.join(folder, 'plane%03d.tif' % i), np.full((5, 7), i, np.uint8))
        description = quillet.DirectoryDescription()
        description.InspectByReferenceFile(os.path.join(folder, 'plane002.tif'))
        self.assertEqual(description.GetFileType(), quillet.DirectoryDescription.TIFF)
        listed = [os.path.basename(path) for path in description.GetFileList()]
        self.assertEqual(listed, sorted(f for f in os.listdir(folder) if f.endswith('.tif')))


# Narrations saved through the library, read back by chained member reads of
# the temporaries the player returns (between other objects' allocations):
# each prints the recording's size and the stored whole seconds as JSON.
CHAINED = r'''
import gc, json, struct, weakref
import quillet
engine = quillet.ExecutionDriver()
engine.SetShowSplash(False)
assert engine.Initialize(False) == 0
core = engine.GetApp().GetCore()
player, library = core.GetNarrationPlayer(), core.GetNarrationLibrary()
names = []
for n, count in enumerate((3, 40, 700)):
    narration = quillet.NarrationFile()
    narration.header.formatVersion = quillet.NarrationFile.k_currentFormatVersion
    narration.narration.recording = memory_handle(b''.join(struct.pack('<dI', 0.1 * k, 0) for k in range(count)))
    narration.narration.narrationDurationSeconds = n + 1
    assert library.CreateNarrationFile(narration, 'Chained%d' % n)
    names.append('Chained%d' % n)
for round in range(20):
    for name in names:
        churn = [quillet.NarrationFile() for _ in range(20)]
        print(json.dumps([player.ReadNarrationFile(name).narration.recording.GetSize(),
                          player.ReadNarrationFile(name).narration.narrationDurationSeconds]))
read = player.ReadNarrationFile(names[0])
owner = weakref.ref(read)
recording = read.narration.recording
del read
gc.collect()
print(json.dumps(['owner', owner() is not None, recording.GetSize()]))
del engine
'''


class MemberViews(unittest.TestCase):
    def test_a_member_keeps_the_object_it_lies_in(self):
        narration = quillet.NarrationFile()
        narration.narration.recording = memory_handle(b'x' * 37)
        owner = weakref.ref(narration)
        data = narration.narration
        recording = data.recording
        del narration, data
        gc.collect()
        self.assertIsNotNone(owner())
        self.assertEqual(recording.GetSize(), 37)
        # The view writes into its owner.
        owner().narration.narrationDurationSeconds = 9
        self.assertEqual(owner().narration.narrationDurationSeconds, 9)
        del recording
        gc.collect()
        self.assertIsNone(owner())

    def test_chained_reads_of_a_returned_copy(self):
        status, output = run_python(memory_handle_source() + CHAINED, timeout=240)
        self.assertEqual(status, 0, output)
        lines = [json.loads(line) for line in output.splitlines() if line.startswith('[')]
        self.assertEqual(lines[:-1], [[12 * count, n + 1] for count, n in ((3, 0), (40, 1), (700, 2))] * 20)
        self.assertEqual(lines[-1], ['owner', True, 36])


# Draws a project off screen from Python: argv[1] the project, argv[2] the
# picture; prints each refused request's outcome and message as JSON lines.
DRAW = r'''
import json, sys
import quillet
engine = quillet.ExecutionDriver()
engine.SetShowSplash(False)
assert engine.Initialize(False) == 0
def request(**fields):
    r = quillet.StillRequest()
    r.size, r.side = (200, 150), 'front'
    for name, value in fields.items():
        setattr(r, name, value)
    return r
drawn = quillet.DrawStill(engine, sys.argv[1], request())
assert drawn.outcome == quillet.StillOutcome_Drawn, drawn.message
assert quillet.WritePngFile(drawn.GetPicture(), sys.argv[2], quillet.Location.WorkingDir, False)
for fields in ({'scheme': 99}, {'side': 'sideways'}, {'level': 40}):
    refused = quillet.DrawStill(engine, sys.argv[1], request(**fields))
    print(json.dumps([int(refused.outcome), refused.message]))
looks = request()
looks.look.options = ['NO_SUCH_OPTION']
refused = quillet.DrawStill(engine, sys.argv[1], looks)
print(json.dumps([int(refused.outcome), refused.message]))
missing = quillet.DrawStill(engine, sys.argv[1] + '.missing', request())
print(json.dumps([int(missing.outcome), missing.message]))
# Projects handed over: the core owns them, so letting go of the Python
# objects frees nothing twice; the next hand-over deletes the one before.
core = engine.GetApp().GetCore()
for _ in range(2):
    project = quillet.VoxelProject(core, False)
    project.Init()
    project.SetIsCurrent(True)
    core.SetProject(project)
    print(json.dumps(['owned', bool(project.thisown)]))
    project.OpenProjectFile(sys.argv[1], False, True)
    print(json.dumps(['open', core.GetCurrentProject().IsOpen()]))
    del project
import gc
gc.collect()
del engine
print(json.dumps(['ended', True]))
'''


class Rendering(unittest.TestCase):
    def test_the_picture_equals_orvane_renders(self):
        from PIL import Image
        folder = tempfile.mkdtemp(dir=_scratch)
        # A bright ball off the centre along x, on a faint gradient: the
        # back view is the front view mirrored.
        z, y, x = np.mgrid[0:48, 0:64, 0:80]
        volume = (20 + x // 4 + 200 * (((x - 58) ** 2 + (y - 30) ** 2 + (z - 26) ** 2) < 12 ** 2)).astype(np.uint8)
        source = os.path.join(folder, 'ball.tif')
        tifffile.imwrite(source, volume)
        project = os.path.join(folder, 'ball.orv')
        convert(self, quillet.OpenTIFF(source), project)
        ours = os.path.join(folder, 'python.png')
        status, output = run_python(DRAW.replace('sys.argv[1]', repr(project)).replace('sys.argv[2]', repr(ours)),
                                    timeout=240)
        self.assertEqual(status, 0, output)
        lines = [json.loads(line) for line in output.splitlines() if line.startswith('[')]
        self.assertEqual([line for line in lines if isinstance(line[0], str)],
                         [['owned', False], ['open', True]] * 2 + [['ended', True]], output)
        lines = [line for line in lines if not isinstance(line[0], str)]
        refused, not_opened = int(quillet.StillOutcome_Refused), int(quillet.StillOutcome_NotOpened)
        wanted = [(refused, 'scheme 99 is not a render scheme (there are '),
                  (refused, 'view sideways is not a side (front, back, left, right, top or bottom)'),
                  (refused, 'level 40 is not a level of %s (levels 0 to ' % project),
                  (refused, 'option NO_SUCH_OPTION: the render '),
                  (not_opened, '')]
        self.assertEqual(len(lines), len(wanted), output)
        for (outcome, message), (want_outcome, start) in zip(lines, wanted):
            self.assertEqual(outcome, want_outcome, message)
            self.assertTrue(message.startswith(start), (message, start))

        def render(view):
            png = os.path.join(folder, view + '.png')
            done = subprocess.run([os.environ['ORVANE'], 'render', project, '-o', png, '--size', '200x150',
                                   '--view', view], capture_output=True, text=True, timeout=240)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            return np.asarray(Image.open(png).convert('RGB'), dtype=np.float64)

        mine = np.asarray(Image.open(ours).convert('RGB'), dtype=np.float64)
        front, back = render('front'), render('back')
        self.assertEqual(mine.shape, (150, 200, 3))
        same = np.abs(mine - front).mean()
        mirrored = np.abs(mine - back).mean()
        # The ray caster's jitter: a level or two on average.
        self.assertLess(same, 3.0, (same, mirrored))
        self.assertGreater(mirrored, 4 * same + 5, (same, mirrored))
        # The ball shows, to the right of the centre seen from the front.
        bright = mine.max(axis=2) > mine.max() * 0.8
        self.assertGreater(bright.sum(), 50)
        self.assertGreater(np.nonzero(bright)[1].mean(), 100)


if __name__ == '__main__':
    unittest.main()
