#include "datalibraries/presentationlibrary/presentationlibrary.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include <boost/filesystem/operations.hpp>
#include <json/json.h>

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/libraryfolders/libraryfolders.h"
#include "datalibraries/presentationlibrary/presentationdetail.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;
using namespace PresentationDetail;

namespace
{
fs::path IndexPath()
{
    return LibraryFolders::DataFolder() / kIndexFile;
}

// The number at the start of the text of "Version" (a number stands for
// itself); false when there is none.
bool VersionOf(const Json::Value& root, double& version)
{
    const Json::Value& value = root["Version"];
    if (value.isNumeric())
    {
        version = value.asDouble();
        return true;
    }
    if (!value.isString())
        return false;
    const std::string text = value.asString();
    char* end = nullptr;
    version = std::strtod(text.c_str(), &end);
    return end != text.c_str();
}

// path with its leading folder (whole names) replaced by to.
fs::path Reparented(const fs::path& path, const fs::path& from, const fs::path& to)
{
    fs::path result = to;
    auto p = path.begin();
    for (auto f = from.begin(); f != from.end(); ++f)
        ++p;
    for (; p != path.end(); ++p)
        result /= *p;
    return result;
}

// The directory of a library folder on disk: made with its parents when
// missing; false, logged, when it could not be.
bool MakeDirectory(const fs::path& folder)
{
    fs::path directory;
    std::string reason;
    boost::system::error_code ec;
    if (FolderOnDisk(folder, directory, reason) && (fs::create_directories(directory, ec), !ec) &&
        fs::is_directory(directory, ec))
        return true;
    Print(PRINT_ERROR, "Presentation library: the folder %s cannot be made: %s", folder.c_str(),
          ec ? ec.message().c_str() : reason.empty() ? "something else is in its place" : reason.c_str());
    return false;
}

enum class Moved
{
    Renamed,
    NothingThere, // no such file or folder on disk: only the index moves
    Refused,
};

// Renames "presentation" / from to "presentation" / to, never over
// something of that name.
Moved MoveOnDisk(const fs::path& from, const fs::path& to)
{
    fs::path source;
    fs::path target;
    std::string reason;
    if (!FolderOnDisk(from, source, reason) || !FolderOnDisk(to.parent_path(), target, reason))
    {
        LIBRARY_WARNING("Presentation library: %s is not moved: %s", from.c_str(), reason.c_str());
        return Moved::Refused;
    }
    target /= to.filename();
    if (!LibraryFiles::Exists(source))
    {
        if (!LibraryFiles::Exists(target))
            return Moved::NothingThere;
        LIBRARY_WARNING("Presentation library: %s is not moved: %s exists.", from.c_str(), to.c_str());
        return Moved::Refused;
    }
    std::string error;
    switch (LibraryFolders::RenameNoReplace(source, target, error))
    {
    case LibraryFolders::RenameResult::Renamed: return Moved::Renamed;
    case LibraryFolders::RenameResult::TargetExists:
        LIBRARY_WARNING("Presentation library: %s is not moved: %s exists.", from.c_str(), to.c_str());
        return Moved::Refused;
    case LibraryFolders::RenameResult::Failed: break;
    }
    Print(PRINT_ERROR, "Presentation library: %s could not be moved to %s: %s", from.c_str(), to.c_str(),
          error.c_str());
    return Moved::Refused;
}
} // namespace

PresentationLibrary::PresentationLibrary(VolumeLibrary* volumeLibrary) : m_volumeLibrary(volumeLibrary) {}

// --- The index file ---------------------------------------------------------------------

std::string PresentationLibrary::IndexFromFolder()
{
    Json::Value root(Json::objectValue);
    Json::Value& presentations = root["Presentations"];
    std::vector<std::string> names;
    if (LibraryFolders::IsFolder(kTop))
        names = LibraryFolders::List(kTop);
    for (const std::string& name : names)
    {
        Json::Value entry(Json::objectValue);
        entry["FileName"] = name;
        const std::string thumbnail = ThumbnailText(GetThumbnailImage(fs::path(kTop) / name));
        if (!thumbnail.empty())
            entry["Thumbnail"] = thumbnail;
        presentations.append(entry);
    }
    root["Version"] = "2.0";
    return Json::StyledWriter().write(root);
}

bool PresentationLibrary::ReadIndex(const std::string& text, std::string& errors)
{
    Json::Value root;
    double version = 0.0;
    if (!ParseJson(text, root, &errors, JsonComments::Dropped))
        return false;
    if (!root.isObject() || !VersionOf(root, version))
    {
        errors = "it is no object with a numeric \"Version\"";
        return false;
    }
    static const Json::Value none(Json::arrayValue);
    const bool withFolders = version > 1.0;
    const Json::Value& presentations = root["Presentations"];
    if (!presentations.isNull() && !presentations.isArray())
        LIBRARY_WARNING("Presentation library: \"Presentations\" is no list; no presentation is read.");
    for (const Json::Value& element : presentations.isArray() ? presentations : none)
    {
        const Json::Value& name = element.isObject() ? element["FileName"] : Json::Value::nullSingleton();
        const Json::Value& thumbnail = element.isObject() ? element["Thumbnail"] : Json::Value::nullSingleton();
        const Json::Value& parent = element.isObject() ? element["ParentPath"] : Json::Value::nullSingleton();
        std::string reason;
        PresentationEntry entry;
        if (!name.isString() || !(thumbnail.isNull() || thumbnail.isString()) ||
            (withFolders && !(parent.isNull() || parent.isString())))
            reason = "a member is of the wrong type";
        else if (!(reason = QX::SafePath::CheckFileName(name.asString())).empty())
            reason = "its \"FileName\" " + reason;
        else if (withFolders && !CheckFolder(parent.isString() ? parent.asString() : std::string(), true,
                                             entry.parentPath, reason))
            reason = "its \"ParentPath\" " + reason;
        if (!reason.empty())
        {
            LIBRARY_WARNING("Presentation library: an entry is skipped: %s.", reason.c_str());
            continue;
        }
        entry.fileName = name.asString();
        entry.thumbnailString = thumbnail.isString() ? thumbnail.asString() : std::string();
        m_entries.push_back(std::move(entry));
    }
    m_folders.clear();
    const Json::Value& folders = withFolders ? root["Folders"] : Json::Value::nullSingleton();
    if (!folders.isNull() && !folders.isArray())
        LIBRARY_WARNING("Presentation library: \"Folders\" is no list; no folder is read.");
    for (const Json::Value& element : folders.isArray() ? folders : none)
    {
        fs::path folder;
        std::string reason = "it is no text";
        if (element.isString() && CheckFolder(element.asString(), false, folder, reason))
            m_folders.push_back(folder);
        else
            LIBRARY_WARNING("Presentation library: a folder is skipped: %s.", reason.c_str());
    }
    return true;
}

void PresentationLibrary::ReloadLibrary()
{
    m_entries.clear();
    try
    {
        const fs::path index = IndexPath();
        std::string text;
        std::string errors;
        if (!LibraryFiles::Exists(index))
        {
            text = IndexFromFolder();
            std::string error;
            if (!Replace(index, text, error))
                Print(PRINT_ERROR, "The presentation library %s was not made: %s", index.c_str(), error.c_str());
        }
        else if (!QX::FileSystem::OpenFile(index, QX::IFile::FILE_READ, QX::Location::WorkingDir).ReadAll(text))
        {
            // Made again, it would replace what may still be whole.
            Print(PRINT_ERROR, "The presentation library %s cannot be read; it is left alone.", index.c_str());
            return;
        }
        if (ReadIndex(text, errors))
            return;
        m_entries.clear();
        LIBRARY_WARNING("Failed to parse presentation library: %s", errors.c_str());
        std::string kept;
        std::string error;
        if (!LibraryFiles::KeepCopy(index, text, kept, error))
        {
            Print(PRINT_ERROR, "The unreadable presentation library %s could not be kept, so it is left alone: %s",
                  index.c_str(), error.c_str());
            return;
        }
        if (!kept.empty())
            LIBRARY_WARNING("The unreadable presentation library is kept as %s; the library is made again from its "
                            "folder.",
                            kept.c_str());
        text = IndexFromFolder();
        if (!Replace(index, text, error))
            Print(PRINT_ERROR, "The presentation library %s was not made again: %s", index.c_str(), error.c_str());
        if (!ReadIndex(text, errors))
            m_entries.clear();
    }
    catch (const std::exception& e)
    {
        m_entries.clear();
        Print(PRINT_ERROR, "The presentation library could not be read: %s", e.what());
    }
}

bool PresentationLibrary::SaveLibrary()
{
    Json::Value root(Json::objectValue);
    Json::Value& folders = root["Folders"] = Json::Value(Json::arrayValue);
    for (const fs::path& folder : m_folders)
        folders.append(folder.string());
    Json::Value& presentations = root["Presentations"] = Json::Value(Json::arrayValue);
    for (const PresentationEntry& entry : m_entries)
    {
        Json::Value element(Json::objectValue);
        element["FileName"] = entry.fileName;
        element["Thumbnail"] = entry.thumbnailString;
        element["ParentPath"] = entry.parentPath.string();
        presentations.append(element);
    }
    root["Version"] = "2.0";
    fs::path rootFolder;
    std::string error = "the program data folder cannot be used";
    if (QX::FileSystem::EnsureLocationRoot(QX::Location::ProgramData, rootFolder) &&
        Replace(IndexPath(), Json::StyledWriter().write(root), error))
        return true;
    Print(PRINT_ERROR, "The presentation library %s was not saved: %s", IndexPath().c_str(), error.c_str());
    return false;
}

// --- Queries ----------------------------------------------------------------------------

const PresentationLibrary::PresentationEntry* PresentationLibrary::Find(const std::string& fileName) const
{
    for (const PresentationEntry& entry : m_entries)
        if (entry.fileName == fileName)
            return &entry;
    return nullptr;
}

std::vector<PresentationLibrary::PresentationEntry> PresentationLibrary::GetEntries() const
{
    return m_entries;
}

std::vector<fs::path> PresentationLibrary::GetFolders() const
{
    return m_folders;
}

bool PresentationLibrary::HasFile(const std::string& fileName) const
{
    return Find(fileName) != nullptr;
}

bool PresentationLibrary::HasFolder(const fs::path& folder) const
{
    return folder.empty() || std::find(m_folders.begin(), m_folders.end(), folder) != m_folders.end();
}

fs::path PresentationLibrary::GetPathFromFilename(const std::string& fileName) const
{
    const PresentationEntry* entry = Find(fileName);
    return entry ? fs::path(kTop) / entry->parentPath / entry->fileName : fs::path();
}

// --- Folders ----------------------------------------------------------------------------

bool PresentationLibrary::CreateFolder(const fs::path& given)
{
    fs::path folder;
    std::string reason;
    if (!CheckFolder(given.string(), false, folder, reason))
    {
        LIBRARY_WARNING("Presentation library: the folder \"%s\" is refused: %s.", given.c_str(), reason.c_str());
        return false;
    }
    if (HasFolder(folder))
        return true;
    if (!MakeDirectory(folder))
        return false;
    m_folders.push_back(folder);
    SaveLibrary();
    return true;
}

void PresentationLibrary::RemoveFolder(const fs::path& folder)
{
    const auto found = std::find(m_folders.begin(), m_folders.end(), folder);
    if (found == m_folders.end() || folder.empty())
        return;
    m_folders.erase(found);
    fs::path directory;
    std::string reason;
    boost::system::error_code ec;
    if (!FolderOnDisk(folder, directory, reason))
        LIBRARY_WARNING("Presentation library: the folder %s is not deleted on disk: %s", folder.c_str(),
                        reason.c_str());
    else if (fs::remove_all(directory, ec), ec)
        Print(PRINT_ERROR, "Presentation library: the folder %s could not be deleted: %s", folder.c_str(),
              ec.message().c_str());
    m_folders.erase(std::remove_if(m_folders.begin(), m_folders.end(),
                                   [&](const fs::path& other) { return LiesIn(other, folder); }),
                    m_folders.end());
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const PresentationEntry& entry) { return LiesIn(entry.parentPath, folder); }),
                    m_entries.end());
    SaveLibrary();
}

void PresentationLibrary::RenameFolder(const fs::path& folder, const fs::path& newName)
{
    const std::string refused = QX::SafePath::CheckFileName(newName.string());
    if (folder.empty() || !refused.empty())
    {
        LIBRARY_WARNING("Presentation library: the folder %s is not renamed to \"%s\": %s", folder.c_str(),
                        newName.c_str(), refused.empty() ? "the presentation folder keeps its name" : refused.c_str());
        return;
    }
    const fs::path renamed = folder.parent_path() / newName;
    for (fs::path& other : m_folders)
        if (LiesIn(other, folder))
            other = Reparented(other, folder, renamed);
    for (PresentationEntry& entry : m_entries)
        if (LiesIn(entry.parentPath, folder))
            entry.parentPath = Reparented(entry.parentPath, folder, renamed);
    SaveLibrary();
}

void PresentationLibrary::ChangeFolderLocation(const fs::path& folder, const fs::path& givenParent)
{
    if (folder.empty() || std::find(m_folders.begin(), m_folders.end(), folder) == m_folders.end())
        return;
    fs::path parent;
    std::string reason;
    if (!CheckFolder(givenParent.string(), true, parent, reason))
    {
        LIBRARY_WARNING("Presentation library: %s is not moved to \"%s\": %s.", folder.c_str(), givenParent.c_str(),
                        reason.c_str());
        return;
    }
    if (LiesIn(parent, folder))
    {
        LIBRARY_WARNING("Presentation library: %s is not moved into itself.", folder.c_str());
        return;
    }
    const fs::path moved = parent / folder.filename();
    if (moved == folder || !MakeDirectory(parent) || MoveOnDisk(folder, moved) == Moved::Refused)
        return;
    if (!HasFolder(parent))
        m_folders.push_back(parent);
    for (fs::path& other : m_folders)
        if (LiesIn(other, folder))
            other = Reparented(other, folder, moved);
    for (PresentationEntry& entry : m_entries)
        if (LiesIn(entry.parentPath, folder))
            entry.parentPath = Reparented(entry.parentPath, folder, moved);
    SaveLibrary();
}

void PresentationLibrary::ChangeFileLocation(const std::string& fileName, const fs::path& givenParent)
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const PresentationEntry& entry) { return entry.fileName == fileName; });
    if (found == m_entries.end())
        return;
    fs::path parent;
    std::string reason;
    if (!CheckFolder(givenParent.string(), true, parent, reason))
    {
        LIBRARY_WARNING("Presentation library: %s is not moved to \"%s\": %s.", fileName.c_str(),
                        givenParent.c_str(), reason.c_str());
        return;
    }
    if (found->parentPath == parent || !MakeDirectory(parent) ||
        MoveOnDisk(found->parentPath / fileName, parent / fileName) == Moved::Refused)
        return;
    if (!HasFolder(parent))
        m_folders.push_back(parent);
    found->parentPath = parent;
    SaveLibrary();
}

void PresentationLibrary::RemoveFile(const fs::path& file)
{
    fs::path absolute;
    std::string reason;
    if (!CheckLibraryFile(file, absolute, reason))
    {
        LIBRARY_WARNING("Presentation library: %s is not removed: %s", file.c_str(), reason.c_str());
        return;
    }
    boost::system::error_code ec;
    const fs::file_status status = fs::symlink_status(absolute, ec);
    if (fs::is_directory(status))
    {
        LIBRARY_WARNING("Presentation library: %s is not removed: it is a folder.", file.c_str());
        return;
    }
    const std::string name = file.filename().string();
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const PresentationEntry& entry) { return entry.fileName == name; });
    if (found != m_entries.end())
        m_entries.erase(found);
    if (fs::exists(status) && (fs::remove(absolute, ec), ec))
        Print(PRINT_ERROR, "Presentation library: %s could not be deleted: %s", file.c_str(), ec.message().c_str());
    SaveLibrary();
}
