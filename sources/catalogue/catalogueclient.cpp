#include "catalogue/catalogueclient.h"

#include <cstdio>
#include <memory>

#include <json/value.h>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "online/backend/backendcalls.h"
#include "online/http/replylimits.h"
#include "online/http/service.h"
#include "online/http/syncrequest.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/atomicfile.h"

namespace Catalogue
{
const Kind kPresentations = {"presentationCatalogueAddress", "presentationCatalogueToken", "presentation/",
                             "publishPresentation",          "unpublishPresentation",       "Your presentation has been submitted for review."};
const Kind kViews = {"viewCatalogueAddress", "viewCatalogueToken", "project/", "publishProject", "unpublishProject",
                     "Your project has been submitted for review."};

namespace
{
// The configured address, ending with "/".
bool Base(const Kind& kind, std::string& base)
{
    // The reviewers' token goes only where it cannot be read on the way.
    const bool carriesToken = !ConfigManager::GetStringVariable(kind.tokenVariable).empty();
    if (!(carriesToken ? BackEnd::ConfiguredSecretBase(kind.addressVariable, base)
                       : BackEnd::ConfiguredBase(kind.addressVariable, base)))
        return false;
    base += "/";
    return true;
}

WebUtils::UrlResponsePtr Run(WebUtils::UrlRequest request, QX::FileHandle file = QX::FileHandle())
{
    return WebUtils::RunAndWait(*WebUtils::Service::GetInstance(), request, file);
}

bool Succeeded(const WebUtils::UrlResponsePtr& response)
{
    return response && response->IsFinished();
}

// A request carrying the reviewers' token from the settings.
WebUtils::UrlRequest Authorised(const Kind& kind, int method, const std::string& url)
{
    WebUtils::UrlRequest request;
    request.SetMethod(method);
    request.SetUrl(url);
    request.SetHeader("Authorization", "Bearer " + ConfigManager::GetStringVariable(kind.tokenVariable));
    request.SetCarriesSecret(true);
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kAnswer);
    return request;
}

// The total size the link announces, 0 when it announces none. The
// transfer stops as soon as the size is known.
double ProbeSize(const std::string& hyperlink)
{
    const std::shared_ptr<std::atomic<double>> size = std::make_shared<std::atomic<double>>(0.0);
    WebUtils::UrlRequest request;
    request.SetMethod(WebUtils::UrlRequest::GET);
    request.SetUrl(hyperlink);
    request.SetSizeCallback([size](double bytes) { size->store(bytes); });
    Run(request);
    return size->load();
}
} // namespace

std::string WithEncodedBlanks(const std::string& url)
{
    std::string out;
    out.reserve(url.size());
    for (char c : url)
    {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

bool CreateEntry(const Kind& kind, const std::string& hyperlink, const std::string& title, const std::string& author,
                 const std::string& description, const std::string& contact, const std::string& thumbnailUrl)
{
    Json::Value entry(Json::objectValue);
    entry["hyperlink"] = hyperlink;
    entry["title"] = title;
    entry["author"] = author;
    entry["description"] = description;
    entry["contact"] = contact;
    entry["thumbnailUrl"] = thumbnailUrl;
    const double size = ProbeSize(hyperlink);
    if (size <= 0.0)
    {
        NotificationMessage("No data was found at the link provided. Please contact %s for support.",
                            ConfigManager::GetStringVariable("supportEmail").c_str());
        return false;
    }
    char megabytes[64];
    std::snprintf(megabytes, sizeof(megabytes), "%f", size * 1e-6);
    entry["dataSize"] = megabytes;
    std::string base;
    if (!Base(kind, base))
        return false;
    WebUtils::UrlRequest request;
    request.SetMethod(WebUtils::UrlRequest::POST);
    request.SetUrl(base + kind.entryPath);
    request.SetData(BackEnd::CompactJson(entry));
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kAnswer);
    const bool succeeded = Succeeded(Run(request));
    if (succeeded)
        NotificationMessage("%s", kind.submittedNotice);
    return succeeded;
}

bool DeleteEntry(const Kind& kind, int id)
{
    std::string base;
    if (!Base(kind, base))
        return false;
    return Succeeded(Run(Authorised(kind, WebUtils::UrlRequest::DELETE, base + kind.entryPath + std::to_string(id))));
}

bool SetPublished(const Kind& kind, int id, bool published)
{
    std::string base;
    if (!Base(kind, base))
        return false;
    WebUtils::UrlRequest request = Authorised(
        kind, WebUtils::UrlRequest::POST,
        base + (published ? kind.publishPath : kind.unpublishPath) + "/" + std::to_string(id));
    request.SetData("");
    return Succeeded(Run(request));
}

bool GetEntry(const Kind& kind, int id, std::string& body)
{
    std::string base;
    if (!Base(kind, base))
        return false;
    WebUtils::UrlRequest request;
    request.SetMethod(WebUtils::UrlRequest::GET);
    request.SetUrl(base + kind.entryPath + std::to_string(id));
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kCatalogue);
    const WebUtils::UrlResponsePtr response = Run(request);
    if (!response || response->GetStatusCode() != 200)
        return false;
    response->GetString(body);
    return true;
}

std::string GetThumbnail(const std::string& url)
{
    WebUtils::UrlRequest request;
    request.SetMethod(WebUtils::UrlRequest::GET);
    request.SetUrl(WithEncodedBlanks(url));
    const WebUtils::UrlResponsePtr response = Run(request);
    if (!Succeeded(response))
        return std::string();
    const char* data = nullptr;
    size_t size = 0;
    response->GetData(data, size);
    return data ? Base64Encode(reinterpret_cast<const unsigned char*>(data), static_cast<unsigned int>(size))
                : std::string();
}

bool Download(const std::string& url, const boost::filesystem::path& destination, std::atomic<int32_t>& percentage)
{
    bool written = false;
    {
        // The body goes to disk as it arrives; the destination is replaced
        // only by a whole download.
        QX::AtomicFileWriter writer(destination);
        if (writer.Valid())
        {
            WebUtils::UrlRequest request;
            request.SetMethod(WebUtils::UrlRequest::GET);
            request.SetUrl(WithEncodedBlanks(url));
            std::atomic<int32_t>* shown = &percentage;
            request.SetProgressCallback([shown](int percent) { shown->store(percent); });
            written = Succeeded(Run(request, writer.GetHandle())) && writer.Commit();
            if (!written)
                writer.Discard();
        }
        else
        {
            Print(PRINT_WARNING, "A download's file cannot be written: %s", writer.GetError().c_str());
        }
    }
    percentage.store(0);
    return written;
}
} // namespace Catalogue
