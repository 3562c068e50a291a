// The embedded interpreter: start-up, the logger module and the numpy
// exchange, checked by numpy code run in that interpreter.

#include <gtest/gtest.h>

#include <Python.h>

#include <cstring>
#include <random>

#include "common/testsupport.h"
#include "python/pythonbridge.h"
#include "python/pythonfolder.h"

namespace
{
// Once per process, as the engine does.
void StartPython()
{
    // The static runs the start-up once, on the first call; later calls check the stored answer
    // again. Tests take a Gil after this, before they touch Python objects.
    static const bool started = [] {
        InitThreads();
        return Py_IsInitialized() != 0;
    }();
    ASSERT_TRUE(started);
}

// PyGILState_Ensure works whether or not this thread already holds the lock, and its result must
// go back to the matching Release on the same thread. The destructor also covers the early return
// of a failed ASSERT.
struct Gil
{
    PyGILState_STATE state = PyGILState_Ensure();
    ~Gil() { PyGILState_Release(state); }
};

// Runs code in __main__ with the given names bound; returns __main__'s
// "result" as text ("<error>" and the traceback on the log when it raised).
std::string RunCode(const std::string& code, const std::vector<std::pair<std::string, PyObject*>>& names = {})
{
    // The module, its dictionary and the items read from it are borrowed references, so they are
    // not released here. PyDict_SetItemString takes a reference of its own: callers still release
    // theirs, and the object stays bound in __main__ until the name is set again.
    PyObject* main = PyImport_AddModule("__main__");
    PyObject* globals = PyModule_GetDict(main);
    for (const auto& [name, value] : names)
        PyDict_SetItemString(globals, name.c_str(), value);
    // Reset on each run, so code that sets no result reads as None and not as the value of an
    // earlier run.
    PyDict_SetItemString(globals, "result", Py_None);
    PyObject* done = PyRun_String(code.c_str(), Py_file_input, globals, globals);
    if (!done)
    {
        PyErr_Print();
        return "<error>";
    }
    Py_DECREF(done);
    PyObject* text = PyObject_Str(PyDict_GetItemString(globals, "result"));
    // The UTF-8 buffer belongs to the text object, so it is copied into the string before that
    // object is released.
    std::string out = text ? PyUnicode_AsUTF8(text) : "<error>";
    Py_XDECREF(text);
    return out;
}

// A value per voxel and channel that numpy can rebuild from indices.
const char* kPattern = R"PY(
import numpy as np
def pattern(shape, dtype):
    z, y, x, c = np.indices(shape)
    v = x + 3 * y + 7 * z + 11 * c
    if np.dtype(dtype).kind == 'f':
        return (v * 0.5).astype(dtype)
    return (v % np.iinfo(dtype).max).astype(dtype)
)PY";

// Must stay in step with pattern() in kPattern. For x = 4, y = 2, z = 1, c = 2 the sum is 4 + 6 +
// 7 + 22 = 39, or 19.5 in a float type. The weights differ per axis, so swapped axes or channels
// change the values.
double PatternValue(Raster::DataType type, int x, int y, int z, int c)
{
    const long v = x + 3 * y + 7 * z + 11 * c;
    if (type >= Raster::RF)
        return v * 0.5;
    // The integer types come in threes, 8, 16 and 32 bits for each channel count, so type % 3
    // gives the width. The modulus is the type's maximum, not maximum + 1, as in pattern(): 255
    // becomes 0 in uint8.
    const long max = type <= Raster::RGBA32 && type % 3 == 0 ? 255 : type % 3 == 1 ? 65535 : 4294967295L;
    return static_cast<double>(v % max);
}

int ChannelsOf(Raster::DataType type)
{
    // Integer types hold three widths per channel count, float types four channel counts per
    // width. RGB16 is 7, so 7 / 3 + 1 = 3; RGHF lies 5 past RF, so 5 % 4 + 1 = 2.
    return type <= Raster::RGBA32 ? type / 3 + 1 : (type - Raster::RF) % 4 + 1;
}

// Sample c of voxel (x, y, z) as a double (float16 read by its bits).
double Sample(const Raster& raster, int x, int y, int z, int c)
{
    const Raster::DataType type = raster.GetDataType();
    const int channels = ChannelsOf(type);
    const unsigned char* row = raster.GetScanLinePtr(y, z);
    const size_t item = raster.GetBytesPerVoxel() / channels;
    // Channels are interleaved within a voxel. The row start comes from the raster, so padding
    // between rows does not enter this sum.
    const unsigned char* at = row + (static_cast<size_t>(x) * channels + c) * item;
    // Half floats lie above the 32-bit floats in the type order and must be tested first; the RF
    // test is true for them as well and would read four bytes.
    if (type >= Raster::RHF)
    {
        uint16_t h;
        std::memcpy(&h, at, 2);
        // Five exponent bits and ten mantissa bits. For 1.0 the exponent is 15 and the mantissa 0,
        // giving 1024 * 2^(15 - 25) = 1. Exponent 0 has no hidden leading bit, so those values are
        // mantissa * 2^-24.
        const int exponent = (h >> 10) & 31, mantissa = h & 1023;
        const double value = exponent ? std::ldexp(1024 + mantissa, exponent - 25) : std::ldexp(mantissa, -24);
        return (h & 0x8000) ? -value : value;
    }
    if (type >= Raster::RF)
    {
        float f;
        std::memcpy(&f, at, 4);
        return f;
    }
    uint32_t v = 0;
    std::memcpy(&v, at, item);
    return v;
}

void FillPattern(Raster& raster)
{
    const glm::ivec3 s = raster.GetSize();
    const Raster::DataType type = raster.GetDataType();
    const int channels = ChannelsOf(type);
    const size_t item = raster.GetBytesPerVoxel() / channels;
    for (int z = 0; z < s.z; ++z)
        for (int y = 0; y < s.y; ++y)
            for (int x = 0; x < s.x; ++x)
                for (int c = 0; c < channels; ++c)
                {
                    unsigned char* at = raster.GetScanLinePtr(y, z) + (static_cast<size_t>(x) * channels + c) * item;
                    const double v = PatternValue(type, x, y, z, c);
                    if (type >= Raster::RHF)
                    {
                        // Pattern values are small multiples of 0.5: exact in float16.
                        const float f = static_cast<float>(v);
                        uint32_t bits;
                        std::memcpy(&bits, &f, 4);
                        // The exponent bias goes from 127 to 15, hence the 112, and the mantissa
                        // loses its lower 13 bits. For 1.5 that gives exponent 15 and mantissa
                        // 512, or 0x3E00. Zero has exponent bits 0, which would underflow, so it
                        // is handled apart.
                        const uint16_t h = f == 0.0f ? 0
                                                     : static_cast<uint16_t>(((bits >> 16) & 0x8000) |
                                                                             ((((bits >> 23) & 255) - 112) << 10) |
                                                                             ((bits >> 13) & 1023));
                        std::memcpy(at, &h, 2);
                    }
                    else if (type >= Raster::RF)
                    {
                        const float f = static_cast<float>(v);
                        std::memcpy(at, &f, 4);
                    }
                    else
                    {
                        const uint32_t u = static_cast<uint32_t>(v);
                        std::memcpy(at, &u, item);
                    }
                }
}

const char* NumpyName(Raster::DataType type)
{
    if (type >= Raster::RHF)
        return "float16";
    if (type >= Raster::RF)
        return "float32";
    return type % 3 == 0 ? "uint8" : type % 3 == 1 ? "uint16" : "uint32";
}
} // namespace

TEST(PythonLogger, PrintReachesTheLogUnchanged)
{
    StartPython();
    OrvTest::LogCapture log;
    Gil gil;
    // The percent signs would be taken for conversions if the text were used as a format string.
    // print writes the text and the line end separately, which makes two pieces.
    ASSERT_NE(RunCode("print('50%s done, %d left %')\nimport sys\nresult = sys.stdout.flush()"), "<error>");
    const std::vector<std::string> pieces = log.PythonPieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], "50%s done, %d left %");
    EXPECT_EQ(pieces[1], "\n");
    // A write of anything but text is refused and logs nothing.
    EXPECT_EQ(RunCode("import sys\ntry:\n    sys.stderr.write(5)\n    result = 'accepted'\nexcept TypeError:\n"
                  "    result = 'TypeError'\n"),
              "TypeError");
    EXPECT_EQ(log.PythonPieces().size(), 2u);
}

TEST(PythonStartUp, SearchPathHasTheStandardLibraryAndThePythonFolder)
{
    StartPython();
    Gil gil;
    PyObject* folder = PyUnicode_FromString(GetPythonFolder().string().c_str());
    // The answers are, in order: os.py was found, how often the folder is listed, whether the
    // working directory is on the path, and whether an entry ends in \lib or \DLLs. sys.path lasts
    // for the process, so the count of 1 has to be taken before InitSkimage.
    const std::string answer = RunCode(R"PY(
import os, sys, json
standard = any(os.path.isfile(os.path.join(p, 'os.py')) for p in sys.path)
import numpy
result = json.dumps([standard, sys.path.count(folder), any(p in ('', '.', os.getcwd()) for p in sys.path),
                     any(p.endswith('\\lib') or p.endswith('\\DLLs') for p in sys.path)])
)PY",
                                   {{"folder", folder}});
    Py_DECREF(folder);
    EXPECT_EQ(answer, "[true, 1, false, false]");
    // The folder is a second time on the path after InitSkimage.
    InitSkimage();
    PyObject* again = PyUnicode_FromString(GetPythonFolder().string().c_str());
    EXPECT_EQ(RunCode("import sys\nresult = sys.path.count(folder)", {{"folder", again}}), "2");
    Py_DECREF(again);
    // A second start changes nothing and leaves the lock where it was.
    EXPECT_EQ(InitThreads(), nullptr);
    EXPECT_EQ(RunCode("import sys\nresult = type(sys.stdout).__name__ + ' ' + sys.stdout.__name__"), "module logger");
}

// Every type of the table, odd widths (row padding), with and without the
// channel axis: numpy rebuilds the expected array from indices.
TEST(NumpyExchange, RasterToArray)
{
    StartPython();
    const glm::ivec3 sizes[] = {{4, 3, 2}, {5, 3, 2}, {1, 1, 1}, {7, 2, 3}};
    for (int t = Raster::R8; t <= Raster::RGBAHF; ++t)
        for (const glm::ivec3& size : sizes)
            for (bool axis : {true, false})
            {
                const Raster::DataType type = static_cast<Raster::DataType>(t);
                SCOPED_TRACE("type " + std::to_string(t) + " size " + std::to_string(size.x) + "," +
                             std::to_string(size.y) + "," + std::to_string(size.z) + (axis ? "" : " no axis"));
                Raster raster = Raster::ConstructEmpty(type, size);
                FillPattern(raster);
                Gil gil;
                PyObject* array = Quillet::GetRasterAsNumpyArray(raster, axis);
                ASSERT_NE(array, nullptr);
                PyObject* shape = Py_BuildValue("(iiii)", size.z, size.y, size.x, ChannelsOf(type));
                PyObject* dtype = PyUnicode_FromString(NumpyName(type));
                PyObject* flag = PyBool_FromLong(axis);
                // Without the channel axis the array holds the first x * y * z samples in memory
                // order: the whole raster for one channel, but 24 of 72 samples for three channels
                // at 4 by 3 by 2. The contiguity flag shows that row padding was left out.
                const std::string answer = RunCode(std::string(kPattern) + R"PY(
want = pattern(shape, dtype)
if not axis:
    want = want.reshape(-1)[:shape[0] * shape[1] * shape[2]].reshape(shape[:3])
result = (a.dtype == np.dtype(dtype), a.shape == want.shape, bool(np.array_equal(a, want)),
          a.flags.c_contiguous, a.flags.writeable)
)PY",
                                               {{"a", array}, {"shape", shape}, {"dtype", dtype}, {"axis", flag}});
                EXPECT_EQ(answer, "(True, True, True, True, True)");
                Py_DECREF(array);
                Py_DECREF(shape);
                Py_DECREF(dtype);
                Py_DECREF(flag);
            }
}

// Arrays made by numpy, contiguous or not, become rasters whose padded rows
// hold numpy's values; arrays outside the table raise ValueError.
TEST(NumpyExchange, ArrayToRaster)
{
    StartPython();
    Gil gil;
    // The sizes are x, y, z while the shapes in make are z, y, x and channels. The transposed (5,
    // 4, 3) has shape (3, 4, 5) and so size {5, 4, 3}; the sliced (4, 6, 9, 3) keeps 2, 3 and 3
    // entries, giving {3, 3, 2}.
    const struct
    {
        const char* make; // sets `a`
        Raster::DataType type;
        glm::ivec3 size;
    } cases[] = {
        {"a = pattern((5, 6, 7, 1), 'float32')[..., 0]", Raster::RF, {7, 6, 5}},
        {"a = pattern((5, 6, 8, 3), 'uint8')", Raster::RGB8, {8, 6, 5}},
        {"a = pattern((2, 3, 4, 3), 'uint16')", Raster::RGB16, {4, 3, 2}},
        {"a = pattern((2, 3, 5, 1), 'uint16')", Raster::R16, {5, 3, 2}},
        {"a = pattern((3, 2, 3, 1), 'uint8')[..., 0]", Raster::R8, {3, 2, 3}},
        {"a = pattern((2, 2, 3, 4), 'uint32')", Raster::RGBA32, {3, 2, 2}},
        {"a = pattern((2, 3, 3, 2), 'float16')", Raster::RGHF, {3, 3, 2}},
        // Transposed and sliced views, and another byte order: numpy's values,
        // not its memory.
        {"a = pattern((5, 4, 3, 1), 'uint16')[..., 0].transpose(2, 1, 0)", Raster::R16, {5, 4, 3}},
        {"a = pattern((4, 6, 9, 3), 'uint8')[::2, 1::2, ::3]", Raster::RGB8, {3, 3, 2}},
        {"a = pattern((2, 3, 5, 1), '>u2')[..., 0]", Raster::R16, {5, 3, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.make);
        PyObject* main = PyImport_AddModule("__main__");
        ASSERT_NE(RunCode(std::string(kPattern) + c.make + "\nresult = a.shape"), "<error>");
        // A borrowed reference, valid until the next case binds a again.
        PyObject* array = PyDict_GetItemString(PyModule_GetDict(main), "a");
        Raster raster = GetRasterFromNumpyArray(array);
        ASSERT_FALSE(PyErr_Occurred());
        ASSERT_TRUE(raster.Valid());
        EXPECT_EQ(raster.GetDataType(), c.type);
        ASSERT_EQ(raster.GetSize(), c.size);
        // numpy's own element access gives the expectation.
        PyObject* item = PyObject_GetAttrString(array, "item");
        const int channels = ChannelsOf(c.type);
        const int dims = static_cast<int>(PyObject_Length(PyObject_GetAttrString(array, "shape")));
        int wrong = 0;
        for (int z = 0; z < c.size.z; ++z)
            for (int y = 0; y < c.size.y; ++y)
                for (int x = 0; x < c.size.x; ++x)
                    for (int ch = 0; ch < channels; ++ch)
                    {
                        PyObject* v = dims == 4 ? PyObject_CallFunction(item, "iiii", z, y, x, ch)
                                                : PyObject_CallFunction(item, "iii", z, y, x);
                        // Mismatches are counted instead of reported one by one. A double holds
                        // the 32-bit integers exactly, so comparing with != is sound.
                        wrong += PyFloat_AsDouble(v) != Sample(raster, x, y, z, ch);
                        Py_DECREF(v);
                    }
        Py_DECREF(item);
        EXPECT_EQ(wrong, 0);
    }

    // Covered are a signed type, types of eight bytes, too few and too many axes, five channels,
    // empty axes and an object that is no array.
    const char* refused[] = {
        "a = np.zeros((2, 3, 4), np.int16)",    "a = np.zeros((2, 3, 4), np.float64)",
        "a = np.zeros((3, 4), np.uint8)",        "a = np.zeros((2, 3, 4, 5), np.uint8)",
        "a = np.zeros((2, 3, 4, 0), np.uint8)",  "a = np.zeros((0, 3, 4), np.uint8)",
        "a = np.zeros((1, 2, 3, 4, 1), np.uint8)", "a = [[[1]]]",
        "a = np.zeros((2, 3, 4), np.uint64)",
    };
    for (const char* make : refused)
    {
        SCOPED_TRACE(make);
        ASSERT_NE(RunCode(std::string(kPattern) + make), "<error>");
        PyObject* array = PyDict_GetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "a");
        const Raster raster = GetRasterFromNumpyArray(array);
        EXPECT_FALSE(raster.Valid());
        EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_ValueError));
        // An exception left pending would disturb the next run of Python code, so it is cleared
        // once seen.
        PyErr_Clear();
    }
}

// Seeded random element types, shapes and strides: numpy's bytes of the
// array, row by row, or ValueError.
TEST(NumpyExchange, RandomArrays)
{
    StartPython();
    Gil gil;
    // ok is the acceptance rule: unsigned or float elements of at most four bytes, three or four
    // axes, and at most four channels. Steps of 2 and swapped axes can give arrays that are not
    // contiguous. '>u2' passes the rule, and its expected bytes are first turned to native order.
    // The fixed seed makes a failing index repeatable.
    ASSERT_NE(RunCode(R"PY(
import numpy as np
rng = np.random.default_rng(177)
arrays = []
for _ in range(150):
    dtype = rng.choice(['uint8', 'uint16', 'uint32', 'float32', 'float16', 'int8', 'float64', '>u2'])
    dims = int(rng.integers(2, 6))
    shape = tuple(int(n) for n in rng.integers(1, 7, size=dims))
    full = (rng.random(shape) * 200).astype(dtype)
    steps = tuple(slice(None, None, int(rng.integers(1, 3))) for _ in shape)
    a = full[steps]
    if dims >= 3 and rng.random() < 0.3:
        a = a.swapaxes(0, 2)
    ok = (np.dtype(dtype).kind in 'uf' and np.dtype(dtype).itemsize <= 4 and dims in (3, 4)
          and (dims == 3 or a.shape[3] <= 4))
    arrays.append((a, ok, np.ascontiguousarray(a).astype(a.dtype.newbyteorder('=')).tobytes()))
)PY"),
              "<error>");
    PyObject* arrays = PyDict_GetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "arrays");
    const Py_ssize_t count = PyList_Size(arrays);
    ASSERT_GT(count, 0);
    int accepted = 0, refused = 0;
    for (Py_ssize_t i = 0; i < count; ++i)
    {
        PyObject* entry = PyList_GetItem(arrays, i);
        PyObject* array = PyTuple_GetItem(entry, 0);
        const bool ok = PyObject_IsTrue(PyTuple_GetItem(entry, 1));
        char* bytes = nullptr;
        Py_ssize_t length = 0;
        // bytes points into the entry's own buffer, which the list in __main__ keeps alive. The
        // data can contain zero bytes, so the length is carried along.
        PyBytes_AsStringAndSize(PyTuple_GetItem(entry, 2), &bytes, &length);
        const Raster raster = GetRasterFromNumpyArray(array);
        SCOPED_TRACE("array " + std::to_string(i));
        if (!ok)
        {
            EXPECT_FALSE(raster.Valid());
            EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_ValueError));
            PyErr_Clear();
            ++refused;
            continue;
        }
        ASSERT_TRUE(raster.Valid());
        ++accepted;
        const glm::ivec3 s = raster.GetSize();
        // This is the row size without padding, as the length check shows. Rows are gathered one
        // at a time because padding may lie between them.
        const size_t row = raster.GetScanLineSize();
        ASSERT_EQ(static_cast<size_t>(length), row * s.y * s.z);
        std::string got;
        for (int z = 0; z < s.z; ++z)
            for (int y = 0; y < s.y; ++y)
                got.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, z)), row);
        EXPECT_TRUE(got == std::string(bytes, length));
    }
    // Guards against a generator that yields almost nothing of one kind, which would leave a
    // branch above nearly untested.
    EXPECT_GT(accepted, 10);
    EXPECT_GT(refused, 10);
}

// The array outlives the raster it was copied from.
TEST(NumpyExchange, ArrayOutlivesTheRaster)
{
    StartPython();
    Gil gil;
    PyObject* array = nullptr;
    {
        Raster raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(3, 2, 2));
        FillPattern(raster);
        array = Quillet::GetRasterAsNumpyArray(raster);
    }
    // The raster is gone by now. Over 3 by 2 by 2 voxels, x adds 12, 3 * y adds 18 and 7 * z adds
    // 42, together 72.
    EXPECT_EQ(RunCode("result = int(a.sum())", {{"a", array}}), "72");
    Py_DECREF(array);
    // The binding in __main__ still refers to the array after the release above; rebinding the
    // name drops it while the Gil is held.
    RunCode("a = None");
}

TEST(PythonEntryPoints, EmptyInThisBuild)
{
    EXPECT_EQ(Quillet::RunPythonScript("print(1)", {"x"}), "");
    EXPECT_EQ(GetPackageVersionString("numpy"), "");
}
