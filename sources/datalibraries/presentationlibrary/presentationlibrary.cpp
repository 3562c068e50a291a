#include "datalibraries/presentationlibrary/presentationlibrary.h"

std::vector<boost::filesystem::path> PresentationLibrary::GetFolders() const
{
    // pending: presentationlibrary
    return {};
}

std::vector<PresentationLibrary::PresentationEntry> PresentationLibrary::GetEntries() const
{
    // pending: presentationlibrary
    return {};
}

boost::filesystem::path PresentationLibrary::GetPathFromFilename(const std::string&) const
{
    // pending: presentationlibrary
    return {};
}

Raster PresentationLibrary::GetThumbnail(const boost::filesystem::path&) const
{
    // pending: presentationlibrary
    return Raster();
}
