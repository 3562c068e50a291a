#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

// A DICOMDIR: the index of a DICOM file set (a CD, an export) that names the
// files of each series. It holds no image itself.
namespace DICOMDirectory
{
// One series the index lists.
struct DICOMDIRSeries
{
    // The folder of its first file, below the DICOMDIR's folder ('/'
    // separated, as the index names it).
    std::string folder;
    int32_t number = 0;
    bool numbered = false;
    std::string modality;
    std::string description;
    // Files the index lists for the series.
    size_t files = 0;
};

// Whether the file is a DICOMDIR: a DICOM file of the Media Storage
// Directory class.
ORV_API bool IsDICOMDIR(const std::string& path);

// The series the DICOMDIR lists, in its order; false with why when it cannot
// be read.
ORV_API bool ListDICOMDIRSeries(const std::string& path, std::vector<DICOMDIRSeries>& series, std::string& error);
} // namespace DICOMDirectory
