#define PY_SSIZE_T_CLEAN
#include <Python.h>
// One table of numpy's C API for the whole library, filled by the first
// raster exchange rather than at load.
#define PY_ARRAY_UNIQUE_SYMBOL OrvaneNumpyApi
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include "python/pythonbridge.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "logging/logging.h"
#include "python/pythonfolder.h"

namespace
{
// Debian's prefix: the interpreter finds its standard library below it
// whatever the current folder is.
const wchar_t* const kDebianPrefix = L"/usr";

PyObject* LoggerWrite(PyObject*, PyObject* args)
{
    const char* text = nullptr;
    if (!PyArg_ParseTuple(args, "s", &text))
        return nullptr;
    // Data, never a format: "%" in Python's output stays as it is.
    Print(PRINT_CONSOLE, "%s", text);
    Py_RETURN_NONE;
}

PyObject* LoggerFlush(PyObject*, PyObject*)
{
    Py_RETURN_NONE;
}

PyMethodDef g_loggerMethods[] = {
    {"write", LoggerWrite, METH_VARARGS, "doc for write"},
    {"flush", LoggerFlush, METH_VARARGS, "doc for flush"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_loggerModule = {
    PyModuleDef_HEAD_INIT, "logger", "doc for logger", -1, g_loggerMethods, nullptr, nullptr, nullptr, nullptr,
};

// Under the global lock only.
bool g_numpyTried = false;
bool g_numpyReady = false;

// Under the global lock. False, with ImportError set, when numpy's C API is
// not there; the first attempt is the only one.
bool EnsureNumpy()
{
    if (!g_numpyTried)
    {
        g_numpyTried = true;
        if (_import_array() < 0)
        {
            PyErr_Print();
            PyErr_SetString(PyExc_ImportError, "numpy.core.multiarray failed to import");
            return false;
        }
        g_numpyReady = true;
    }
    if (!g_numpyReady)
    {
        PyErr_SetString(PyExc_ImportError, "numpy.core.multiarray failed to import");
        return false;
    }
    return true;
}

struct GilHold
{
    PyGILState_STATE state = PyGILState_Ensure();
    ~GilHold() { PyGILState_Release(state); }
};

int NumpyType(Raster::DataType type)
{
    if (type <= Raster::RGBA32)
    {
        switch (type % 3)
        {
            case 0: return NPY_UINT8;
            case 1: return NPY_UINT16;
            default: return NPY_UINT32;
        }
    }
    return type <= Raster::RGBAF ? NPY_FLOAT32 : NPY_FLOAT16;
}

int Channels(Raster::DataType type)
{
    return type <= Raster::RGBA32 ? type / 3 + 1 : (type - Raster::RF) % 4 + 1;
}

// Raster type for a numpy element type and channel count; false outside the
// table.
bool RasterType(int numpyType, npy_intp channels, Raster::DataType& type)
{
    if (channels < 1 || channels > 4)
        return false;
    const int c = static_cast<int>(channels) - 1;
    // Type numbers, not sizes: int16 and uint16 have the same size.
    if (numpyType == NPY_UINT8)
        type = static_cast<Raster::DataType>(3 * c);
    else if (numpyType == NPY_UINT16)
        type = static_cast<Raster::DataType>(3 * c + 1);
    else if (numpyType == NPY_UINT32)
        type = static_cast<Raster::DataType>(3 * c + 2);
    else if (numpyType == NPY_FLOAT32)
        type = static_cast<Raster::DataType>(Raster::RF + c);
    else if (numpyType == NPY_FLOAT16)
        type = static_cast<Raster::DataType>(Raster::RHF + c);
    else
        return false;
    return true;
}

Raster Refuse(const char* message)
{
    PyErr_SetString(PyExc_ValueError, message);
    return Raster();
}
} // namespace

PyObject* PyInit_logger()
{
    PyObject* module = PyModule_Create(&g_loggerModule);
    if (!module)
        return nullptr;
    PySys_SetObject("stdout", module);
    PySys_SetObject("stderr", module);
    return module;
}

PyThreadState* InitThreads()
{
    // Loaded into a Python process: the host owns the interpreter, its
    // output and its lock.
    if (Py_IsInitialized())
        return nullptr;
    PyImport_AppendInittab("logger", PyInit_logger);

    PyConfig config;
    // Isolated: no environment variables, no user site, the engine keeps
    // its signal handlers.
    PyConfig_InitIsolatedConfig(&config);
    PyConfig_SetString(&config, &config.home, kDebianPrefix);
    PyWideStringList_Append(&config.warnoptions, L"ignore");
    const PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status))
    {
        Print(PRINT_ERROR, "Python did not start: %s", status.err_msg ? status.err_msg : "unknown error");
        return nullptr;
    }

    PyObject* logger = PyImport_ImportModule("logger");
    if (!logger)
        PyErr_Print();
    Py_XDECREF(logger);

    const std::wstring home = GetPythonHomePath();
    if (!home.empty())
    {
        PyObject* path = PySys_GetObject("path"); // borrowed
        PyObject* folder = PyUnicode_FromWideChar(home.c_str(), static_cast<Py_ssize_t>(home.size()));
        if (!path || !folder || PyList_Append(path, folder) < 0)
            PyErr_Print();
        Py_XDECREF(folder);
    }
    return PyEval_SaveThread();
}

void InitSkimage()
{
    const std::wstring home = GetPythonHomePath();
    PyObject* path = PySys_GetObject("path"); // borrowed
    if (home.empty() || !path)
        return;
    PyObject* folder = PyUnicode_FromWideChar(home.c_str(), static_cast<Py_ssize_t>(home.size()));
    if (!folder || PyList_Append(path, folder) < 0)
        PyErr_Print();
    Py_XDECREF(folder);
}

PyObject* Quillet::GetRasterAsNumpyArray(const Raster& raster, bool channelAxis)
{
    GilHold gil;
    if (!EnsureNumpy())
        Py_RETURN_NONE;

    const glm::ivec3 size = raster.GetSize();
    const Raster::DataType type = raster.GetDataType();
    const int channels = Channels(type);
    npy_intp shape[4] = {size.z, size.y, size.x, channels};
    if (!raster.Valid())
        shape[0] = shape[1] = shape[2] = 0;
    // The array's rows are packed; the raster's start on 4-byte boundaries.
    // The three-axis form of a raster with several channels holds the first
    // z * y * x samples of the packed voxels.
    PyObject* array = PyArray_SimpleNew(channelAxis ? 4 : 3, shape, NumpyType(type));
    if (!array)
        return nullptr;
    uint64_t left = static_cast<uint64_t>(PyArray_NBYTES(reinterpret_cast<PyArrayObject*>(array)));
    const uint64_t row = raster.GetScanLineSize();
    char* out = static_cast<char*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    for (int z = 0; z < size.z && left > 0; ++z)
        for (int y = 0; y < size.y && left > 0; ++y)
        {
            const uint64_t n = std::min(row, left);
            std::memcpy(out, raster.GetScanLinePtr(y, z), n);
            out += n;
            left -= n;
        }
    return array;
}

Raster GetRasterFromNumpyArray(PyObject* object)
{
    GilHold gil;
    if (!EnsureNumpy())
        return Raster();
    if (!object || !PyArray_Check(object))
        return Refuse("expected a numpy array");
    PyArrayObject* given = reinterpret_cast<PyArrayObject*>(object);
    const int dims = PyArray_NDIM(given);
    if (dims < 3 || dims > 4)
        return Refuse("expected an array of shape (z, y, x) or (z, y, x, channels)");
    const npy_intp* shape = PyArray_DIMS(given);
    const npy_intp channels = dims == 4 ? shape[3] : 1;
    Raster::DataType type = Raster::R8;
    if (!RasterType(PyArray_TYPE(given), channels, type))
        return Refuse("expected uint8, uint16, uint32, float32 or float16 elements and 1 to 4 channels");
    for (int axis = 0; axis < 3; ++axis)
        if (shape[axis] < 1 || shape[axis] > std::numeric_limits<int>::max() / 16)
            return Refuse("array has an empty or too long axis");

    // Native byte order, C order, aligned: a copy when the array is not.
    PyArrayObject* packed = reinterpret_cast<PyArrayObject*>(
        PyArray_FromAny(object, PyArray_DescrFromType(PyArray_TYPE(given)), 0, 0,
                        NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED, nullptr));
    if (!packed)
        return Raster();
    const glm::ivec3 size(static_cast<int>(shape[2]), static_cast<int>(shape[1]), static_cast<int>(shape[0]));
    Raster raster = Raster::ConstructEmpty(type, size);
    if (!raster.Valid())
    {
        Py_DECREF(packed);
        return Refuse("array too large for a block");
    }
    const uint64_t row = raster.GetScanLineSize();
    const char* in = static_cast<const char*>(PyArray_DATA(packed));
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y, in += row)
            std::memcpy(raster.GetScanLinePtr(y, z), in, row);
    Py_DECREF(packed);
    return raster;
}

std::string Quillet::RunPythonScript(const std::string&, const std::vector<std::string>&)
{
    return std::string();
}

std::string GetPackageVersionString(std::string)
{
    return std::string();
}
