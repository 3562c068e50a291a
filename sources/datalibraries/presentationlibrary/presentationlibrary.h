#pragma once

// The catalogue of presentations that the main menu lists beside the volume
// projects, with the folders they are arranged in. Not built yet: it holds
// no presentation and no folder.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

class ORV_API PresentationLibrary
{
public:
    struct PresentationEntry
    {
        std::string fileName;
        // Base64 text of an encoded picture; empty for none.
        std::string thumbnail;
        // The presentation's folder in the library; empty for the root.
        boost::filesystem::path parentPath;
    };

    std::vector<boost::filesystem::path> GetFolders() const;
    std::vector<PresentationEntry> GetEntries() const;
    // The full path of the presentation of that file name; empty for none.
    boost::filesystem::path GetPathFromFilename(const std::string& fileName) const;
    // The presentation's thumbnail as 8-bit RGB; an invalid raster for none.
    Raster GetThumbnail(const boost::filesystem::path& presentation) const;
};
