#pragma once

#include <memory>
#include <string>

#include "qxframework/qxexport.h"

namespace ProjectIO
{
class DBAccessor;
}

namespace MVD
{
// Comma-separated tables into a stored data set and its row count.
class ORV_API Loader
{
public:
    // Column kinds come from the first data row; no quoting is recognised.
    // False (the store untouched) when the file cannot be read, the first
    // data row has fewer than 3 fields, a number is too large for its
    // column or the store refuses the write.
    static bool IngestFromCSV(const std::shared_ptr<ProjectIO::DBAccessor>& accessor, const std::string& path,
                              bool hasHeader);
};
} // namespace MVD
