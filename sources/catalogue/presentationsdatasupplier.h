#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

#include "catalogue/catalogueentries.h"
#include "qxframework/qxexport.h"

// The client of the catalogue of shared presentations ("presentation/"):
// submissions for review, reading, publishing, thumbnails and downloads.
// Address: "presentationCatalogueAddress"; the reviewers' token for
// deleting and publishing: "presentationCatalogueToken". Every operation
// blocks its caller.
class ORV_API PresentationsDataSupplier
{
public:
    // Probes the link for its size first; false, with a notification, when
    // the link gives none.
    bool CreateEntry(const std::string& hyperlink, const std::string& title, const std::string& author,
                     const std::string& description, const std::string& contact, const std::string& thumbnailUrl);
    bool DeleteEntry(int id);
    bool DownloadPresentation(const std::string& url, const boost::filesystem::path& destination);
    // Empty texts unless an active entry was answered.
    PresentationEntry GetPresentation(int id);
    // Base64 of the image; empty when it was not fetched.
    std::string GetThumbnail(const std::string& url);
    bool SetPublished(int id, bool published);
    // Whole percent of the running download; 0 when none runs. Any thread.
    int GetDownloadPercentage() const { return m_downloadPercentage.load(); }

private:
    std::atomic<int32_t> m_downloadPercentage{0};
};
