#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

// One presentation of the catalogue of shared presentations.
struct ORV_API PresentationEntry
{
    int32_t id = 0;
    std::string title;
    std::string author;
    std::string creationDateString;
    std::string description;
    std::string dataURL;
    std::string thumbnailURL;
    bool published = false;
    // Megabytes (10^6 bytes).
    float dataSizeMB = 0.0f;
};

// One view project of the catalogue of shared views.
struct ORV_API ViewProject
{
    int32_t id = 0;
    std::string projectName;
    std::string dataURL;
    std::string thumbnailURL;
    // Base64 of the thumbnail; left to the host.
    std::string thumbnailData;
    std::string citation;
    float dataSizeMB = 0.0f;
    bool published = false;
};

typedef std::vector<PresentationEntry> PresentationEntryList;
typedef std::vector<ViewProject> ViewProjectList;

namespace Catalogue
{
// A reply body read into the entry. False, the entry untouched, for a body
// that is no JSON object or an entry that is not active ("is_active" not
// true). Members of the wrong type are skipped; a "dataSize" text that is
// empty or no number leaves the size as it was.
ORV_API bool ReadPresentationEntry(const std::string& body, PresentationEntry& entry);
ORV_API bool ReadViewProject(const std::string& body, ViewProject& project);
} // namespace Catalogue
