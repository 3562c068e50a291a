// What an import reads: image files, folders and series, OME-Zarr stores,
// BossDB addresses.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/voxels/conversion/directorydescription/directorydescription.h"
#include "foundation/voxels/readers/openreaders.h"

namespace OrvaneHost
{
using DD = DirectoryDescription;

// The choices of the command line about what to import.
struct ImportOptions
{
    // DICOM series number; -1: the reference's own series.
    long long series = -1;
    // Key position of the file names that numbers the channels; -1: none.
    int channelKey = -1;
    // Indexes of the channels to keep, as listed; empty: all.
    std::vector<int> channels;
    // A TCF file's image: "ri", "fl", or empty.
    std::string image;
    // A SlideBook file's capture; -1: the first.
    long long volume = -1;
    // The named file by itself, without the other files of its series.
    bool alone = false;
};

// What an import found and the volume it reads.
struct Import
{
    DataProvider input;
    // Printed before converting.
    std::vector<std::string> found;
};

std::string LowerExtension(const std::filesystem::path& path);
// The makers' reading libraries are named by the user's settings: they are
// loaded before such a file is looked at. Whether path is such a file.
bool LoadSettingsForMakersFile(const std::string& path);
// An http://, https:// or s3:// address of an OME-Zarr store.
bool IsStoreAddress(const std::string& text);
// The OME-Zarr store a store or pointer folder names, as one line; false
// with why when it does not open. True with nothing for other paths.
bool DescribeZarrStore(const std::string& path, std::string& line);
// What a file that no reader takes is, as one sentence that names it and
// says what to do: a DICOMDIR, or a DICOM file whose coding or content is
// not read. Empty for other files.
std::string DescribeRefusedDicom(const std::string& path);
// Works out what the inputs are and opens them; false after saying why.
bool PrepareImport(const std::vector<std::string>& inputs, const ImportOptions& options, Import& import);

bool IsBossDB(const std::string& text);
// "bossdb://C/E/CH" -> {C, E, CH}; empty names are refused.
bool SplitBossDB(const std::string& text, std::vector<std::string>& names);
} // namespace OrvaneHost
