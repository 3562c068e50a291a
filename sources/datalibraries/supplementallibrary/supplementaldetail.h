#pragma once

// Names the parts of the supplemental library share.

namespace SupplementalDetail
{
// The library's folder in the program data folder, and its file beside it.
constexpr const char* kTop = "supplemental";
constexpr const char* kLibraryFile = "supplementalLibrary.json";
constexpr const char* kActiveFolderSetting = "activeSupplementalDirectory";
// Slides are stored at most this many pixels on their longer side.
constexpr int kLongestSide = 1080;
} // namespace SupplementalDetail
