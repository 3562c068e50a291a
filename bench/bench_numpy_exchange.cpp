// Copies between blocks and numpy arrays in the embedded interpreter: a
// 256^3 uint16 block to an array and back (bytes per second), printed next
// to numpy.copy of the same array measured in the same run.
#include <Python.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "benchsupport.h"
#include "python/pythonbridge.h"

int main()
{
    InitThreads();
    const glm::ivec3 size(256);
    Raster block = Raster::ConstructEmpty(Raster::R16, size);
    std::mt19937 random(1);
    // Each draw fills two 16-bit voxels. The block has 256^3 times 2, or 33,554,432 bytes, a
    // multiple of 4, so no voxel is left unset.
    for (uint64_t i = 0; i + 4 <= block.GetDataSize(); i += 4)
    {
        const uint32_t value = random();
        std::memcpy(block.GetData() + i, &value, 4);
    }
    const double bytes = static_cast<double>(block.GetDataSize());

    PyObject* array = nullptr;
    const double toNumpy = OrvBench::BestSeconds(
        [&] {
            PyGILState_STATE gil = PyGILState_Ensure();
            // Drops the array of the run before, under the GIL as any reference count change must
            // be. The first run has none, hence the X form. The last run's array stays for the
            // steps below.
            Py_XDECREF(array);
            PyGILState_Release(gil);
            array = Quillet::GetRasterAsNumpyArray(block, false);
        },
        5);
    Raster back;
    const double fromNumpy = OrvBench::BestSeconds([&] { back = GetRasterFromNumpyArray(array); }, 5);
    PyGILState_STATE gil = PyGILState_Ensure();
    // Looked up once, so the baseline times the copy and not the attribute lookup. The GIL is held
    // from here until both references are dropped.
    PyObject* copy = PyObject_GetAttrString(array, "copy");
    const double numpyCopy = OrvBench::BestSeconds(
        [&] {
            PyObject* result = PyObject_CallNoArgs(copy);
            Py_XDECREF(result);
        },
        5);
    Py_DECREF(copy);
    Py_DECREF(array);
    PyGILState_Release(gil);

    // The sizes are compared first, so memcmp never reads past the shorter block.
    const bool same = back.GetDataSize() == block.GetDataSize() &&
                      std::memcmp(back.GetData(), block.GetData(), block.GetDataSize()) == 0;
    std::printf("256^3 uint16, %.1f MiB%s\n", bytes / 1048576.0, same ? "" : "  (ROUND TRIP DIFFERS)");
    // Bytes over seconds in units of 1e9: 33,554,432 bytes in 0.01 s print as 3.36 GB/s.
    std::printf("%-28s %7.2f GB/s\n", "block to numpy array", bytes / toNumpy / 1e9);
    std::printf("%-28s %7.2f GB/s\n", "numpy array to block", bytes / fromNumpy / 1e9);
    std::printf("%-28s %7.2f GB/s   (baseline)\n", "numpy.copy", bytes / numpyCopy / 1e9);
    return same ? 0 : 1;
}
