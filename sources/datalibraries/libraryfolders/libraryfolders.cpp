#include "datalibraries/libraryfolders/libraryfolders.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <boost/filesystem/operations.hpp>
#include <json/json.h>

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

namespace LibraryFolders
{
namespace
{
std::string WithoutTrailingSlashes(std::string text)
{
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}
} // namespace

Path DataFolder()
{
    return Path(WithoutTrailingSlashes(QX::FileSystem::GetAbsolutePath(Path(), QX::Location::ProgramData).string()));
}

Path Absolute(const Path& libraryPath)
{
    return QX::FileSystem::GetAbsolutePath(libraryPath, QX::Location::ProgramData);
}

bool IsFolder(const Path& libraryPath)
{
    return QX::FileSystem::IsDirectory(libraryPath, QX::Location::ProgramData);
}

std::vector<std::string> List(const Path& libraryFolder)
{
    std::vector<std::string> names;
    QX::FileSystem::GetFileList(Absolute(libraryFolder).string() + "/*", names, false);
    return names;
}

int32_t Count(const Path& libraryFolder)
{
    return static_cast<int32_t>(List(libraryFolder).size());
}

Path LibraryPathOf(const Path& absolute)
{
    const Path data = DataFolder();
    Path walk(WithoutTrailingSlashes(absolute.string()));
    if (!walk.is_absolute())
        return Path();
    Path result = walk.filename();
    for (walk = walk.parent_path(); walk != data; walk = walk.parent_path())
    {
        if (!walk.has_relative_path())
            return Path();
        result = walk.filename() / result;
    }
    return result;
}

std::string WithSlashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

bool CheckLibraryPath(const std::string& text, const std::string& top, Path& result, std::string& reason,
                      bool refuseLinkedFolders)
{
    const std::string path = WithSlashes(text);
    reason = QX::SafePath::CheckRelativePath(path);
    if (!reason.empty())
        return false;
    const size_t slash = path.find('/');
    if (path.compare(0, slash, top) != 0 || slash != top.size())
    {
        reason = "it does not lie below \"" + top + "\"";
        return false;
    }
    // The library's own folder may be a link to another disk.
    const std::string within = Path(path.substr(slash + 1)).parent_path().string();
    Path checked;
    if (refuseLinkedFolders && !within.empty() &&
        !QX::SafePath::JoinUnder(DataFolder() / top, within, checked, &reason, true))
        return false;
    result = Path(path);
    return true;
}

// --- Index numbers ----------------------------------------------------------------------

int32_t IndexOf(IndexMap& indices, const Path& libraryPath)
{
    return indices.emplace(libraryPath, 0).first->second;
}

std::vector<Path> Siblings(const Path& libraryPath)
{
    const Path parent = libraryPath.parent_path();
    const std::string own = libraryPath.filename().string();
    std::vector<Path> siblings;
    for (const std::string& name : List(parent))
        if (name != own)
            siblings.push_back(parent / name);
    return siblings;
}

void CloseGap(IndexMap& indices, const Path& removed, int32_t removedIndex)
{
    for (const Path& sibling : Siblings(removed))
    {
        int32_t& index = indices.emplace(sibling, 0).first->second;
        if (index > removedIndex)
            --index;
    }
}

void Reorder(IndexMap& indices, const Path& libraryPath, int32_t newIndex, int32_t oldIndex)
{
    indices[libraryPath] = newIndex;
    for (const Path& sibling : Siblings(libraryPath))
    {
        int32_t& index = indices.emplace(sibling, 0).first->second;
        if (newIndex <= index && index < oldIndex)
            ++index;
        else if (oldIndex < index && index <= newIndex)
            --index;
    }
}

bool RenumberAfterMove(IndexMap& indices, const Path& from, const Path& to, int32_t newIndex)
{
    const auto moved = indices.find(to);
    if (moved == indices.end())
        return false;
    CloseGap(indices, from, moved->second);
    for (const Path& sibling : Siblings(to))
    {
        const auto found = indices.find(sibling);
        if (found != indices.end() && found->second >= newIndex)
            ++found->second;
    }
    indices[to] = newIndex;
    return true;
}

bool MoveIndex(IndexMap& indices, const Path& from, const Path& to)
{
    const auto found = indices.find(from);
    if (found == indices.end())
        return false;
    const int32_t index = found->second;
    indices.erase(found);
    indices[to] = index;
    return true;
}

// --- Walking folders --------------------------------------------------------------------

void Scan(const Path& libraryFolder, IndexMap& indices)
{
    const std::vector<std::string> names = List(libraryFolder);
    for (size_t i = 0; i < names.size(); ++i)
    {
        const Path entry = libraryFolder / names[i];
        indices[entry] = static_cast<int32_t>(i);
        if (IsFolder(entry))
            Scan(entry, indices);
    }
}

void Collect(const Path& libraryFolder, CollectOrder order, std::vector<Path>& folders, std::vector<Path>& files)
{
    std::vector<std::string> names = List(libraryFolder);
    if (order == CollectOrder::NamesDescending)
    {
        std::sort(names.begin(), names.end());
        std::reverse(names.begin(), names.end());
    }
    for (const std::string& name : names)
    {
        const Path entry = libraryFolder / name;
        if (IsFolder(entry))
        {
            folders.push_back(entry);
            Collect(entry, order, folders, files);
        }
        else
            files.push_back(entry);
    }
}

Path Reparent(const Path& path, const Path& from, const Path& to)
{
    return Path(to.string() + path.string().substr(from.string().size()));
}

RenameResult RenameNoReplace(const Path& from, const Path& to, std::string& error)
{
    const Path source = Absolute(from);
    const Path target = Absolute(to);
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return RenameResult::Renamed;
    int code = errno;
    // File systems without the flag: look first, then rename.
    if (code == EINVAL || code == ENOSYS)
    {
        if (LibraryFiles::Exists(target))
            return RenameResult::TargetExists;
        code = std::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
        if (code == 0)
            return RenameResult::Renamed;
    }
    if (code == EEXIST || code == ENOTEMPTY)
        return RenameResult::TargetExists;
    error = std::strerror(code);
    return RenameResult::Failed;
}

bool RemoveFirst(std::vector<Path>& list, const Path& path)
{
    const auto found = std::find(list.begin(), list.end(), path);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

// --- Index files ------------------------------------------------------------------------

bool ReadElements(const Json::Value& root, const char* what,
                  const std::function<bool(const std::string& text, Path& path, std::string& reason)>& check,
                  std::vector<IndexElement>& elements)
{
    if (root.isNull() || (root.isObject() && root.empty()))
        return true;
    if (!root.isArray())
        return false;
    for (Json::ArrayIndex i = 0; i < root.size(); ++i)
    {
        const Json::Value& element = root[i];
        std::string reason;
        IndexElement read;
        if (!element.isObject())
            reason = "it is not an object";
        else if (!element["index"].isNumeric() || !element["index"].isConvertibleTo(Json::intValue))
            reason = "\"index\" is not an integer";
        else if (!element["path"].isString())
            reason = "\"path\" is not a text";
        else if (check(element["path"].asString(), read.path, reason))
            read.index = element["index"].asInt();
        if (!reason.empty())
        {
            LIBRARY_WARNING("%s: element %u is left out: %s.", what, i, reason.c_str());
            continue;
        }
        elements.push_back(read);
    }
    return true;
}

std::string IndexText(const IndexMap& indices)
{
    Json::Value root;
    for (const auto& pair : indices)
    {
        Json::Value element(Json::objectValue);
        element["index"] = pair.second;
        element["path"] = pair.first.string();
        root.append(element);
    }
    return Json::StyledWriter().write(root);
}

std::vector<IndexElement> ElementsOf(const IndexMap& indices)
{
    std::vector<IndexElement> elements;
    for (const auto& pair : indices)
        elements.push_back({pair.first, pair.second});
    return elements;
}

IndexState LoadIndex(const std::string& fileName, const std::string& top, const char* what,
                     std::vector<IndexElement>& elements)
{
    elements.clear();
    const Path file = DataFolder() / fileName;
    if (!QX::FileSystem::IsFile(file, QX::Location::WorkingDir))
    {
        if (LibraryFiles::Exists(file))
        {
            Print(PRINT_ERROR, "The %s library %s is no file; it is left alone.", what, file.c_str());
            return IndexState::Unreadable;
        }
        return IndexState::Missing;
    }
    std::string text;
    if (!QX::FileSystem::OpenFile(file, QX::IFile::FILE_READ, QX::Location::WorkingDir).ReadAll(text))
    {
        Print(PRINT_ERROR, "The %s library %s cannot be read; it is left alone.", what, file.c_str());
        return IndexState::Unreadable;
    }
    Json::Value root;
    std::string errors;
    const std::string label = std::string(what) + " library";
    const auto check = [&top](const std::string& path, Path& result, std::string& reason) {
        return CheckLibraryPath(path, top, result, reason);
    };
    if (ParseJson(text, root, &errors, JsonComments::Dropped) && !ReadElements(root, label.c_str(), check, elements))
        errors = "it is not a list of entries";
    if (errors.empty())
        return IndexState::Read;

    elements.clear();
    LIBRARY_WARNING("Failed to parse %s library: %s", what, errors.c_str());
    std::string kept;
    std::string error;
    if (!LibraryFiles::KeepCopy(file, text, kept, error))
    {
        // Made again, it would replace the only copy.
        Print(PRINT_ERROR, "The unreadable %s library %s could not be kept, so it is left alone: %s", what,
              file.c_str(), error.c_str());
        return IndexState::Unreadable;
    }
    if (!kept.empty())
        LIBRARY_WARNING("The unreadable %s library is kept as %s; the library is made again from its folder.", what,
                        kept.c_str());
    return IndexState::Damaged;
}

bool SaveIndex(const std::string& fileName, const IndexMap& indices, const char* what)
{
    Path root;
    std::string error = "the program data folder cannot be used";
    if (QX::FileSystem::EnsureLocationRoot(QX::Location::ProgramData, root) &&
        LibraryFiles::WriteWholeFile(root / fileName, IndexText(indices), true, error))
        return true;
    Print(PRINT_ERROR, "The %s library %s was not saved: %s", what, (root / fileName).c_str(), error.c_str());
    return false;
}
} // namespace LibraryFolders
