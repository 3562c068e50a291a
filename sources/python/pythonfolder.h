#pragma once

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"

// The folder "python" of the installation (the folder of libOrvane.so): the
// home of the engine's Python files, with one folder per outside runner.
ORV_API boost::filesystem::path GetPythonFolder();
