#pragma once

#include <string>
#include <utility>
#include <vector>

#include "foundation/voxels/imageprocessing/registration/seriesimage.h"

// One registration by the elastix program: the images go to it as MetaImage
// files (.mhd header, .raw samples) with parameter files we write, and the
// registered image comes back from its output folder.
namespace Registration
{
// One parameter map: named settings, each with one or more values.
struct ParameterMap
{
    std::string name;
    std::vector<std::pair<std::string, std::vector<std::string>>> settings;
};

// The maps applied one after another: translation, affine, then B-spline,
// four resolutions each. Only the last writes a result image (floats, so that
// the stretch to 16 bits loses nothing).
std::vector<ParameterMap> DefaultParameterMaps();
// A map as elastix reads it: one "(Name value ...)" line per setting, text
// quoted and numbers bare.
std::string ParameterFileText(const ParameterMap& map);

// Writes header (a .mhd path) and its samples beside it under dataName.
bool WriteMetaImage(const Image& image, const std::string& header, const std::string& dataName, std::string& reason);
// Reads an uncompressed 3-D single-channel MetaImage whose samples lie in a
// file next to the header.
bool ReadMetaImage(const std::string& header, Image& image, std::string& reason);

struct ElastixSettings
{
    // Looked up on the PATH when it holds no '/'.
    std::string program = "elastix";
    int timeLimitSeconds = 3600;
};
// From the configuration ("elastixPath", "elastixTimeLimitSeconds"); an empty
// path or a limit below one second keeps the default.
ElastixSettings ElastixSettingsFromConfiguration();

// Registers moving onto the fixed image already written as fixedHeader, in a
// new folder below workFolder. The result lies on the fixed image's grid.
// False, with the reason, when elastix is missing, fails, runs out of time
// or leaves no usable result.
bool RunElastix(const ElastixSettings& settings, const std::string& workFolder, const std::string& fixedHeader,
                const Image& fixed, const Image& moving, int index, Image& result, std::string& reason);
} // namespace Registration
