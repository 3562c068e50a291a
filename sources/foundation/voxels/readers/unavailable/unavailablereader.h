#pragma once

#include <string>
#include <vector>

#include "foundation/voxels/readers/ireader.h"

// The answer of an opening function whose reader is not in this build: an
// invalid provider, with an error in the log naming the format and the source.
DataProvider UnavailableReader(const char* format, const std::vector<std::string>& files);
