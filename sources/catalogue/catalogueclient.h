#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

// What the two catalogues' suppliers share: one synchronous exchange with
// the catalogue service per operation. The address and the token come from
// the settings; the token never reaches the log.
namespace Catalogue
{
struct Kind
{
    const char* addressVariable;
    const char* tokenVariable;
    // "presentation/" or "project/".
    const char* entryPath;
    const char* publishPath;
    const char* unpublishPath;
    const char* submittedNotice;
};

extern const Kind kPresentations;
extern const Kind kViews;

bool CreateEntry(const Kind& kind, const std::string& hyperlink, const std::string& title, const std::string& author,
                 const std::string& description, const std::string& contact, const std::string& thumbnailUrl);
bool DeleteEntry(const Kind& kind, int id);
bool SetPublished(const Kind& kind, int id, bool published);
// The reply body of an entry answered with status 200; false for any other.
bool GetEntry(const Kind& kind, int id, std::string& body);
std::string GetThumbnail(const std::string& url);
// Streams the body into a temporary file beside destination, renamed over
// it once the transfer succeeded; true only then. percentage follows the
// transfer and is 0 afterwards.
bool Download(const std::string& url, const boost::filesystem::path& destination, std::atomic<int32_t>& percentage);
// Every blank as "%20".
std::string WithEncodedBlanks(const std::string& url);
} // namespace Catalogue
