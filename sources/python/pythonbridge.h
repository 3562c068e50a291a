#pragma once

// The embedded interpreter and its exchange with the engine: start-up, the
// module "logger" that carries Python's output into the engine's log, and
// blocks copied to and from numpy arrays.

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"


#ifndef SWIG
// The interpreter's own declarations, repeated so that users need no Python.h.
struct _object;
typedef _object PyObject;
struct _ts;
typedef _ts PyThreadState;
#endif


// Starts Debian's interpreter for the engine: "logger" registered and made
// sys.stdout and sys.stderr, warnings ignored, the standard library's own
// search path plus the engine's python folder. Gives up the global lock at
// its end and returns the saved thread state, which callers drop.
// In a process where Python already runs (the engine loaded as an extension
// module) it changes nothing and returns null.
ORV_API PyThreadState* InitThreads();

// The init entry of the module "logger".
ORV_API PyObject* PyInit_logger();

// Appends the python folder to sys.path. The caller holds the global lock.
ORV_API void InitSkimage();

namespace Quillet
{
// A new numpy array (new reference) holding a copy of the raster's voxels,
// shaped (z, y, x, channels), or (z, y, x) without the channel axis. None,
// with ImportError set, when numpy's C API could not be imported. Takes the
// global lock itself.
ORV_API PyObject* GetRasterAsNumpyArray(const Raster& raster, bool channelAxis = true);

// Empty in this build: returns "" and runs nothing.
ORV_API std::string RunPythonScript(const std::string& script, const std::vector<std::string>& arguments);
} // namespace Quillet

// A raster holding a copy of a numpy array shaped (z, y, x) or (z, y, x,
// channels). Arrays of another element type, fewer than three or more than
// four dimensions, more than four channels or no elements give the empty
// raster with ValueError set; numpy missing gives it with ImportError set.
// Takes the global lock itself.
ORV_API Raster GetRasterFromNumpyArray(PyObject* array);

// Empty in this build: "".
ORV_API std::string GetPackageVersionString(std::string package);
