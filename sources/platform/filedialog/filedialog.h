#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qxframework/qxexport.h"

// Modal file choosers. As with the message boxes, the engine draws none
// itself: a provider shows them. The default shows nothing, logs the request
// and answers "cancelled", so a process without a display never blocks.
namespace Platform
{
struct FileDialogRequest
{
    // "Open dialog" or "Save dialog".
    std::string title;
    // (description, patterns) pairs in the order offered; the first is
    // selected. Patterns are separated by ';' ("*.png;*.jpg").
    std::vector<std::pair<std::string, std::string>> filters;
    bool save = false;
};

class ORV_API IFileDialogProvider
{
public:
    virtual ~IFileDialogProvider();
    // Shows the dialog and blocks until it is closed. True with the chosen
    // path; false (path untouched) when nothing was chosen.
    virtual bool Show(const FileDialogRequest& request, std::string& path) = 0;
};

class ORV_API HeadlessFileDialogProvider : public IFileDialogProvider
{
public:
    bool Show(const FileDialogRequest& request, std::string& path) override;
};

// The user's desktop: the file chooser portal over the session bus, else
// zenity, else the headless answer. parentWindow is the X11 window the
// dialog belongs to (0 for none).
class ORV_API DesktopFileDialogProvider : public IFileDialogProvider
{
public:
    explicit DesktopFileDialogProvider(unsigned long parentWindow = 0);
    bool Show(const FileDialogRequest& request, std::string& path) override;

    enum class Outcome
    {
        Chosen,
        Cancelled,
        // The way is not there (no bus or portal, no zenity program).
        Unavailable,
    };
    // Each way alone (for tests).
    Outcome ShowPortal(const FileDialogRequest& request, std::string& path) const;
    Outcome ShowZenity(const FileDialogRequest& request, std::string& path) const;

private:
    unsigned long m_parentWindow;
};

// Installs the provider every file dialog goes to; null restores the
// headless one.
ORV_API void SetFileDialogProvider(std::shared_ptr<IFileDialogProvider> provider);
ORV_API std::shared_ptr<IFileDialogProvider> GetFileDialogProvider();

// Splits "desc|pattern|desc|pattern|" into pairs; text past 2047 characters
// is cut, and the list ends at the first empty description.
ORV_API std::vector<std::pair<std::string, std::string>> ParseFileFilter(const std::string& filter);
// "*.png;*.jpg" as its patterns, empty ones left out.
ORV_API std::vector<std::string> SplitFilterPatterns(const std::string& patterns);
// Decodes a file:// URI to a local path; empty for anything else.
ORV_API std::string PathFromFileUri(const std::string& uri);
} // namespace Platform

namespace FileDialog
{
struct Result
{
    // The chosen full path; empty when nothing was chosen.
    std::string m_path;
    bool m_isOk = false;
};

// Shows the open (or save) dialog with the filter's pairs and fills the
// result. Both kinds accept only a file that exists.
ORV_API void Show(Result& result, const std::string& filter, bool save);
ORV_API std::string CopyPath(const Result& result);
// Asks for a project's file (block file, Imaris file or OME-Zarr metadata,
// all offered together first); on a choice writes it to path, prints
// "Opening file: <path>" and returns true, else leaves path alone.
ORV_API bool OpenProjectFile(std::string& path);
} // namespace FileDialog
