#include "foundation/voxels/readers/unavailable/unavailablereader.h"

#include "logging/logging.h"

DataProvider UnavailableReader(const char* format, const std::vector<std::string>& files)
{
    const std::string first = files.empty() ? std::string("(no file)") : files.front();
    if (files.size() > 1)
        Print(PRINT_ERROR, "Cannot open %s and %zu more files: %s files cannot be read, this build has no %s reader.",
              first.c_str(), files.size() - 1, format, format);
    else
        Print(PRINT_ERROR, "Cannot open %s: %s files cannot be read, this build has no %s reader.", first.c_str(),
              format, format);
    return DataProvider();
}
