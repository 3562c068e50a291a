#include "platform/filedialog/filedialog.h"

#include <sys/stat.h>

#include <cstdio>
#include <cctype>
#include <cstring>
#include <mutex>

#include "logging/logging.h"

namespace Platform
{
namespace
{
// The filter text's room, terminators included.
constexpr size_t kFilterCapacity = 2048;

std::mutex& ProviderMutex()
{
    static std::mutex* s_mutex = new std::mutex;
    return *s_mutex;
}

std::shared_ptr<IFileDialogProvider>& ProviderSlot()
{
    static auto* s_provider =
        new std::shared_ptr<IFileDialogProvider>(std::make_shared<HeadlessFileDialogProvider>());
    return *s_provider;
}

std::string FilterText(const FileDialogRequest& request)
{
    std::string text;
    for (const auto& filter : request.filters)
        text += (text.empty() ? "" : ", ") + filter.first;
    return text;
}
} // namespace

IFileDialogProvider::~IFileDialogProvider() = default;

bool HeadlessFileDialogProvider::Show(const FileDialogRequest& request, std::string&)
{
    Print(PRINT_INFO, "%s (%s): no file dialog without a desktop, taken as cancelled", request.title.c_str(),
          FilterText(request).c_str());
    return false;
}

DesktopFileDialogProvider::DesktopFileDialogProvider(unsigned long parentWindow) : m_parentWindow(parentWindow)
{
}

bool DesktopFileDialogProvider::Show(const FileDialogRequest& request, std::string& path)
{
    Outcome outcome = ShowPortal(request, path);
    if (outcome == Outcome::Unavailable)
        outcome = ShowZenity(request, path);
    if (outcome != Outcome::Unavailable)
        return outcome == Outcome::Chosen;
    Print(PRINT_WARNING, "No file dialog could be shown: install xdg-desktop-portal (with a back end such as "
                         "xdg-desktop-portal-gtk) or zenity");
    return HeadlessFileDialogProvider().Show(request, path);
}

void SetFileDialogProvider(std::shared_ptr<IFileDialogProvider> provider)
{
    if (!provider)
        provider = std::make_shared<HeadlessFileDialogProvider>();
    std::lock_guard<std::mutex> lock(ProviderMutex());
    ProviderSlot() = std::move(provider);
}

std::shared_ptr<IFileDialogProvider> GetFileDialogProvider()
{
    std::lock_guard<std::mutex> lock(ProviderMutex());
    return ProviderSlot();
}

std::vector<std::pair<std::string, std::string>> ParseFileFilter(const std::string& filter)
{
    // The text as the dialog takes it: '|' ends each part, and an empty part
    // (two terminators in a row) ends the list.
    const std::string text = filter.substr(0, kFilterCapacity - 1);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('|', start);
        if (end == std::string::npos)
            end = text.size();
        if (end == start)
            break;
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        pairs.emplace_back(parts[i], parts[i + 1]);
    return pairs;
}

std::vector<std::string> SplitFilterPatterns(const std::string& patterns)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= patterns.size())
    {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        if (end > start)
            out.push_back(patterns.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string PathFromFileUri(const std::string& uri)
{
    const std::string scheme = "file://";
    if (uri.compare(0, scheme.size(), scheme) != 0)
        return std::string();
    std::string rest = uri.substr(scheme.size());
    // "file://host/path": only the local host.
    const size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return std::string();
    const std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost")
        return std::string();
    rest = rest.substr(slash);
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        if (rest[i] == '%')
        {
            if (i + 2 >= rest.size() || !std::isxdigit(static_cast<unsigned char>(rest[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(rest[i + 2])))
                return std::string();
            const char value = static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            if (value == '\0')
                return std::string();
            path += value;
            i += 2;
        }
        else
            path += rest[i];
    }
    return path;
}
} // namespace Platform

namespace FileDialog
{
void Show(Result& result, const std::string& filter, bool save)
{
    Platform::FileDialogRequest request;
    request.title = save ? "Save dialog" : "Open dialog";
    request.filters = Platform::ParseFileFilter(filter);
    request.save = save;
    std::string path;
    const bool chosen = Platform::GetFileDialogProvider()->Show(request, path);
    // Both kinds want a path and a file that exist.
    struct stat info;
    result.m_isOk = chosen && !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (chosen && !result.m_isOk)
        Print(PRINT_WARNING, "%s: %s is not an existing file", request.title.c_str(), path.c_str());
    result.m_path = result.m_isOk ? path : std::string();
}

std::string CopyPath(const Result& result)
{
    return result.m_path;
}

bool OpenProjectFile(std::string& path)
{
    // The files a project is opened by (ProjectIO::ParseProjectPath): all of
    // them first, as the first filter is the one selected.
    static const char kProjectFilter[] =
        "Project files (*.orv, *.ims, .zattrs, zarr.json)|*.orv;*.ims;.zattrs;zarr.json|"
        "Orvane projects (*.orv)|*.orv|"
        "Imaris files (*.ims)|*.ims|"
        "OME-Zarr stores (.zattrs, zarr.json)|.zattrs;zarr.json|";
    Result result;
    Show(result, kProjectFilter, false);
    if (!result.m_isOk)
        return false;
    path = result.m_path;
    std::printf("Opening file: %s\n", path.c_str());
    std::fflush(stdout);
    return true;
}
} // namespace FileDialog
