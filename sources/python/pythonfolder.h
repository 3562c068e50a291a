#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"

// The folder "python" of the installation (the folder of libOrvane.so): the
// home of the engine's Python files, with one folder per outside runner.
ORV_API boost::filesystem::path GetPythonFolder();

// The same folder as wide text, for the interpreter and the runners of
// outside programs. Empty when the library cannot tell where it was loaded
// from: the current folder is never taken in its place.
ORV_API std::wstring GetPythonHomePath();
