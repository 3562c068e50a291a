#include "datalibraries/volumelibrary/volumelibrary.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <utility>

#include <boost/filesystem/operations.hpp>
#include <json/json.h>

#include "bindings/csharpcallback.h"
#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/volumelibrary/volumelibraryfiles.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "projectfileio/project/projectsigning.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;
using LibraryEntry = VolumeLibrary::LibraryEntry;

namespace
{
const char* const kLibraryFile = "OrvaneProjectsLibrary.json";
// The same shape under an older name, and the oldest, flat form.
const char* const kOlderLibraryFile = "OrvaneLibrary.json";
const char* const kOldestLibraryFile = "ProjectLibrary.json";
const char* const kMandatoryFolder = "mandatory";
const char* const kVersion = "1.2";
// The former root folder of the project browser.
const std::string kFormerRoot = "Library";

fs::path InProgramData(const char* name)
{
    return QX::FileSystem::GetLocationRoot(QX::Location::ProgramData) / name;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The value is the folder or lies below it.
bool InFolder(const std::string& value, const std::string& folder)
{
    return value == folder || StartsWith(value, folder + "\\");
}

// --- Reading the library file --------------------------------------------------------

// The kinds of value a member may have are those jsoncpp converts without
// throwing; anything else skips what holds it.
enum class Kind
{
    Text,
    Integer,
    Boolean,
};

bool HasKind(const Json::Value& value, Kind kind)
{
    switch (kind)
    {
        case Kind::Text: return value.isConvertibleTo(Json::stringValue);
        case Kind::Integer: return value.isConvertibleTo(Json::intValue);
        case Kind::Boolean: return value.isConvertibleTo(Json::booleanValue);
    }
    return false;
}

const char* KindName(Kind kind)
{
    switch (kind)
    {
        case Kind::Text: return "a text";
        case Kind::Integer: return "an integer";
        case Kind::Boolean: return "a boolean";
    }
    return "";
}

// Why the member of "Projects" cannot be read, or an empty text.
std::string EntryProblem(const Json::Value& value)
{
    if (!value.isObject())
        return "it is not an object";
    static const std::pair<const char*, Kind> members[] = {
        {"name", Kind::Text},          {"path", Kind::Text},        {"voxelSize", Kind::Text},
        {"displayPath", Kind::Text},   {"notes", Kind::Text},       {"thumbnail", Kind::Text},
        {"grade", Kind::Integer},      {"citation", Kind::Text},    {"signed", Kind::Integer},
        {"local", Kind::Boolean},      {"mandatory", Kind::Boolean}, {"type", Kind::Text},
        {"creationDate", Kind::Text},  {"dataType", Kind::Text},
    };
    for (const auto& member : members)
    {
        const Json::Value& v = value[member.first];
        if (!HasKind(v, member.second))
            return std::string("\"") + member.first + "\" is not " + KindName(member.second);
    }
    return std::string();
}

// The display path without the former root folder.
std::string WithoutFormerRoot(std::string path)
{
    if (StartsWith(path, kFormerRoot))
        path.erase(0, kFormerRoot.size());
    if (!path.empty() && path[0] == '\\')
        path.erase(0, 1);
    return path;
}

// The project's metadata store takes over a citation the library once held.
void MoveCitationIntoProject(const std::string& path, const std::string& citation)
{
    if (!ProjectIO::IsAProjectFile(path))
    {
        LIBRARY_WARNING("The citation of %s cannot move into the project, which is missing: %s", path.c_str(),
                        citation.c_str());
        return;
    }
    ProjectIO::Project project = ProjectIO::OpenProject(path);
    if (project.GetStatus() != ProjectIO::PS_VALID)
    {
        LIBRARY_WARNING("The citation of %s cannot move into the project, which does not open: %s", path.c_str(),
                        citation.c_str());
        return;
    }
    project.SetCitation(citation);
    project.Close();
}

LibraryEntry ReadEntry(const Json::Value& value, bool legacy)
{
    LibraryEntry entry;
    entry.name = value["name"].asString();
    entry.path = value["path"].asString();
    entry.voxelSize = value["voxelSize"].asString();
    entry.displayPath = value["displayPath"].asString();
    entry.notes = value["notes"].asString();
    entry.thumbnail = value["thumbnail"].asString();
    entry.grade = value["grade"].asInt();
    const std::string citation = value["citation"].asString();
    if (!citation.empty())
        MoveCitationIntoProject(entry.path, citation);
    if (legacy)
        entry.displayPath = WithoutFormerRoot(entry.displayPath);
    if (value.isMember("signed"))
    {
        int state = value["signed"].asInt();
        if (state == LibraryEntry::UNKNOWN && ProjectIO::IsAProjectFile(entry.path))
            state = ProjectIO::IsProjectSigned(entry.path) ? LibraryEntry::SIGNED : LibraryEntry::NOT_SIGNED;
        entry.isSigned = static_cast<LibraryEntry::Signed>(state);
    }
    entry.local = value.isMember("local") ? value["local"].asBool() : true;
    entry.mandatory = value.isMember("mandatory") ? value["mandatory"].asBool() : false;
    entry.type = value.isMember("type") && value["type"].asString() == "sparse" ? LibraryEntry::SPARSE
                                                                                 : LibraryEntry::DENSE;
    if (value.isMember("creationDate"))
        entry.creationDate = value["creationDate"].asString();
    if (value.isMember("dataType"))
        entry.dataType = value["dataType"].asString();
    return entry;
}

// The texts of an array of texts; false for another value.
bool ReadTexts(const Json::Value& value, const char* member, std::vector<std::string>& texts)
{
    if (!value.isArray())
    {
        LIBRARY_WARNING("Volume library: \"%s\" is not a list; it is left out.", member);
        return false;
    }
    for (const Json::Value& element : value)
    {
        if (element.isString())
            texts.push_back(element.asString());
        else
            LIBRARY_WARNING("Volume library: an element of \"%s\" is not a text; it is left out.", member);
    }
    return true;
}

bool Parse(const std::string& text, Json::Value& root, std::string& errors)
{
    if (!ParseJson(text, root, &errors, JsonComments::Dropped))
        return false;
    if (!root.isObject())
    {
        errors = "the library is not a JSON object";
        return false;
    }
    return true;
}

// --- Writing the library file --------------------------------------------------------

Json::Value EntryToJson(const std::string& name, const LibraryEntry& entry)
{
    Json::Value value(Json::objectValue);
    value["creationDate"] = entry.creationDate;
    value["dataType"] = entry.dataType;
    value["displayPath"] = entry.displayPath;
    value["grade"] = entry.grade;
    value["local"] = entry.local;
    value["mandatory"] = entry.mandatory;
    value["name"] = name;
    value["notes"] = entry.notes;
    value["path"] = entry.path;
    value["signed"] = static_cast<int>(entry.isSigned);
    value["thumbnail"] = entry.thumbnail;
    value["type"] = LibraryEntry::GetTypeString(entry.type);
    value["voxelSize"] = entry.voxelSize;
    return value;
}

using LibraryFiles::TextArray;
} // namespace

// --- Entries ---------------------------------------------------------------------------

std::string VolumeLibrary::LibraryEntry::GetTypeString(Type type)
{
    switch (type)
    {
        case DENSE: return "dense";
        case SPARSE: return "sparse";
    }
    return std::string();
}

void VolumeLibrary::SetRemoteProjectOpenedCallback(CSharpCallback* callback)
{
    m_remoteProjectOpenedCallback = callback;
}

void VolumeLibrary::TriggerRemoteProjectOpenedCallback(const std::string& name)
{
    if (m_remoteProjectOpenedCallback)
        m_remoteProjectOpenedCallback->PerformVoidCallbackStringArg(name);
}

// --- The library file ------------------------------------------------------------------

void VolumeLibrary::InitLibrary()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_migratedFromProjectLibrary = false;
    fs::path root;
    if (!QX::FileSystem::EnsureLocationRoot(QX::Location::ProgramData, root))
    {
        Print(PRINT_ERROR, "The program data folder %s cannot be used; the volume library stays empty.",
              root.c_str());
        return;
    }
    const fs::path library = root / kLibraryFile;
    if (QX::FileSystem::IsFile(library, QX::Location::WorkingDir))
        return;
    // An older library is copied, never moved: the older file stays. No
    // library that appeared meanwhile is replaced.
    for (const char* older : {kOlderLibraryFile, kOldestLibraryFile})
    {
        const fs::path source = root / older;
        if (!QX::FileSystem::IsFile(source, QX::Location::WorkingDir))
            continue;
        std::string bytes;
        std::string error;
        if (!QX::FileSystem::OpenFile(source, QX::IFile::FILE_READ, QX::Location::WorkingDir).ReadAll(bytes))
            Print(PRINT_ERROR, "The volume library %s cannot be read.", source.c_str());
        else if (!LibraryFiles::WriteWholeFile(library, bytes, false, error))
            Print(PRINT_ERROR, "The volume library %s cannot be made from %s: %s", library.c_str(), older,
                  error.c_str());
        else
            m_migratedFromProjectLibrary = older == kOldestLibraryFile;
        return;
    }
    std::string error;
    if (!LibraryFiles::WriteWholeFile(library, "{}", false, error) &&
        !QX::FileSystem::IsFile(library, QX::Location::WorkingDir))
        Print(PRINT_ERROR, "The volume library %s cannot be created: %s", library.c_str(), error.c_str());
}

std::string VolumeLibrary::GetFilePath()
{
    InitLibrary();
    return InProgramData(kLibraryFile).string();
}

void VolumeLibrary::KeepUnreadableFile(const std::string& bytes)
{
    const fs::path library = InProgramData(kLibraryFile);
    std::string kept;
    std::string error;
    if (LibraryFiles::KeepCopy(library, bytes, kept, error))
    {
        if (!kept.empty())
            LIBRARY_WARNING("The unreadable volume library is kept as %s.", kept.c_str());
    }
    else
        Print(PRINT_ERROR, "The unreadable volume library %s could not be kept: %s", library.c_str(),
              error.c_str());
}

void VolumeLibrary::ReloadLibrary()
{
    InitLibrary();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const fs::path library = InProgramData(kLibraryFile);
        std::string text;
        const bool read =
            QX::FileSystem::OpenFile(library, QX::IFile::FILE_READ, QX::Location::WorkingDir).ReadAll(text);
        m_entries.clear();
        m_hashes.clear();
        m_folders.clear();
        m_syncedFolders.clear();

        Json::Value root;
        std::string errors = "the file cannot be read";
        if (!read || !Parse(text, root, errors))
        {
            LIBRARY_WARNING("Failed to parse volume library: %s", errors.c_str());
            if (read)
                KeepUnreadableFile(text);
            return;
        }
        const Json::Value version = root.get("Version", "1.0");
        const bool legacy = m_migratedFromProjectLibrary || (version.isString() && version.asString() == "1.1");
        if (m_migratedFromProjectLibrary)
        {
            Json::Value projects(Json::objectValue);
            for (const std::string& name : root.getMemberNames())
                projects[name] = root[name];
            root = Json::Value(Json::objectValue);
            root["Folders"] = Json::Value(Json::arrayValue);
            root["Projects"] = projects;
            root["Version"] = "1.0";
        }

        const Json::Value& projects = root["Projects"];
        if (projects.isObject())
        {
            for (const std::string& key : projects.getMemberNames())
            {
                const Json::Value& value = projects[key];
                const std::string problem = EntryProblem(value);
                if (!problem.empty())
                {
                    LIBRARY_WARNING("Volume library: the entry %s is left out: %s.", key.c_str(), problem.c_str());
                    continue;
                }
                LibraryEntry entry = ReadEntry(value, legacy);
                m_entries[entry.name] = entry;
            }
        }
        else if (!projects.isNull())
            LIBRARY_WARNING("Volume library: \"Projects\" is not an object; no entry is read.");

        std::vector<std::string> folders;
        if (root.isMember("Folders") && ReadTexts(root["Folders"], "Folders", folders))
        {
            for (std::string folder : folders)
            {
                if (legacy && folder == kFormerRoot)
                    continue;
                if (legacy && StartsWith(folder, kFormerRoot + "\\"))
                    folder.erase(0, kFormerRoot.size() + 1);
                m_folders.push_back(folder);
            }
        }
        if (root.isMember("SyncedFolders"))
            ReadTexts(root["SyncedFolders"], "SyncedFolders", m_syncedFolders);
        const Json::Value& hashes = root["Hashes"];
        if (hashes.isObject())
        {
            for (const std::string& hash : hashes.getMemberNames())
            {
                if (hashes[hash].isString())
                    m_hashes[hash] = hashes[hash].asString();
                else
                    LIBRARY_WARNING("Volume library: the hash %s does not name an entry; it is left out.",
                                    hash.c_str());
            }
        }
        else if (!hashes.isNull())
            LIBRARY_WARNING("Volume library: \"Hashes\" is not an object; no hash is read.");
    }
    AddMandatoryProjects();
    SaveLibrary();
}

void VolumeLibrary::SaveLibrary()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Json::Value root(Json::objectValue);
    root["Projects"] = Json::Value();
    root["Version"] = kVersion;
    for (const auto& pair : m_hashes)
        root["Hashes"][pair.first] = pair.second;
    root["Folders"] = TextArray(m_folders);
    root["SyncedFolders"] = TextArray(m_syncedFolders);
    Json::Value& projects = root["Projects"];
    for (const auto& pair : m_entries)
        projects[pair.first] = EntryToJson(pair.first, pair.second);
    const std::string text = Json::StyledWriter().write(root);

    LibraryFiles::SaveInProgramData(kLibraryFile, text, "volume library");
}

void VolumeLibrary::AddMandatoryProjects()
{
    const fs::path folder = QX::FileSystem::GetAbsolutePath(kMandatoryFolder, QX::Location::ProgramData);
    if (!QX::FileSystem::IsDirectory(folder, QX::Location::WorkingDir))
        return;
    std::vector<std::string> files;
    QX::FileSystem::GetFileList((folder / "*.orv").string(), files, false);
    for (const std::string& file : files)
    {
        const fs::path path = folder / file;
        const std::string stem = path.stem().string();
        if (HasEntry(stem) || !QX::FileSystem::IsFile(path, QX::Location::WorkingDir))
            continue;
        LibraryEntry entry;
        entry.name = stem;
        entry.path = path.string();
        entry.type = LibraryEntry::DENSE;
        entry.isSigned = LibraryEntry::SIGNED;
        entry.mandatory = true;
        entry.local = true;
        std::string hash;
        ProjectIO::Project project = ProjectIO::OpenProject(path);
        if (project.GetStatus() == ProjectIO::PS_VALID)
        {
            entry.creationDate = project.GetProjectCreationTime();
            entry.dataType = ProjectIO::GetDataTypeAsString(project.GetDataType());
            hash = project.GetProjectHash();
        }
        project.Close();
        PutEntry(entry, hash, true);
    }
}

// --- Entries ---------------------------------------------------------------------------

bool VolumeLibrary::HasEntry(const std::string& name) const
{
    return m_entries.count(name) != 0;
}

bool VolumeLibrary::IsProjectGone(const LibraryEntry& entry)
{
    if (!entry.local || entry.path.empty())
        return false;
    boost::system::error_code error;
    return !fs::exists(fs::symlink_status(fs::path(entry.path), error));
}

LibraryEntry VolumeLibrary::GetEntry(const std::string& name) const
{
    const auto found = m_entries.find(name);
    return found == m_entries.end() ? LibraryEntry() : found->second;
}

LibraryEntry VolumeLibrary::GetEntryFromPath(const std::string& path) const
{
    for (const auto& pair : m_entries)
        if (pair.second.path == path)
            return pair.second;
    return LibraryEntry();
}

bool VolumeLibrary::HasProjectFile(const std::string& path) const
{
    for (const auto& pair : m_entries)
        if (pair.second.path == path)
            return true;
    return false;
}

std::vector<LibraryEntry> VolumeLibrary::GetLibraryEntries() const
{
    std::vector<LibraryEntry> entries;
    entries.reserve(m_entries.size());
    for (const auto& pair : m_entries)
        entries.push_back(pair.second);
    return entries;
}

void VolumeLibrary::PutEntry(const LibraryEntry& entry, const std::string& hash, bool save)
{
    if (entry.name.empty())
        return;
    const auto replaced = m_entries.find(entry.name);
    if (replaced != m_entries.end() && replaced->second.path != entry.path)
        ForgetHashesOf(entry.name);
    m_entries[entry.name] = entry;
    if (!hash.empty())
        m_hashes[hash] = entry.name;
    if (save)
        SaveLibrary();
}

LibraryEntry VolumeLibrary::CreateEntryFromPath(const std::string& path, const std::string& name,
                                                const std::string& folder, bool synced)
{
    LibraryEntry entry;
    entry.path = path;
    entry.name = name;
    const std::vector<std::string>& list = synced ? m_syncedFolders : m_folders;
    if (std::find(list.begin(), list.end(), folder) == list.end())
    {
        DeleteFolder(folder, false, synced, true);
        (synced ? m_syncedFolders : m_folders).push_back(folder);
        AddMandatoryProjects();
        SaveLibrary();
    }
    entry.displayPath = folder;
    return entry;
}

bool VolumeLibrary::ImportProject(const fs::path& path)
{
    if (!ProjectIO::IsAProjectFile(path))
        return false;
    LibraryEntry entry;
    entry.path = path.string();
    entry.name = path.stem().string();
    entry.isSigned = ProjectIO::IsProjectSigned(path) ? LibraryEntry::SIGNED : LibraryEntry::NOT_SIGNED;
    PutEntry(entry, std::string(), true);
    return true;
}

bool VolumeLibrary::ImportProject(const std::string& path)
{
    return ImportProject(fs::path(path));
}

void VolumeLibrary::DeleteEntry(const std::string& name)
{
    OVASSERT(HasEntry(name), "No such entry in the volume library: %s", name.c_str());
    m_entries.erase(name);
    for (auto it = m_hashes.begin(); it != m_hashes.end(); ++it)
    {
        if (it->second == name)
        {
            m_hashes.erase(it);
            break;
        }
    }
    SaveLibrary();
    ReloadLibrary();
}

std::string VolumeLibrary::RenameEntry(const std::string& newName, const std::string& projectPath)
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const std::pair<const std::string, LibraryEntry>& pair) {
                                        return pair.second.path == projectPath;
                                    });
    if (found == m_entries.end())
        return std::string();
    const std::string refused = QX::SafePath::CheckFileName(newName);
    if (!refused.empty())
    {
        Print(PRINT_WARNING, "The project %s is not renamed to \"%s\": %s", projectPath.c_str(), newName.c_str(),
              refused.c_str());
        return std::string();
    }

    const auto holder = m_entries.find(newName);
    if (holder != m_entries.end() && holder != found && !IsProjectGone(holder->second))
    {
        Print(PRINT_WARNING, "The project %s is not renamed to %s: the library holds another project of that name (%s).",
              projectPath.c_str(), newName.c_str(), holder->second.path.c_str());
        return std::string();
    }

    const fs::path oldPath(projectPath);
    ProjectIO::ProjectType type = ProjectIO::STANDARD;
    ProjectIO::IsAProjectFile(oldPath, type);
    const fs::path newPath = type == ProjectIO::STANDARD ? oldPath.parent_path() / (newName + ".orv") : oldPath;
    if (newPath != oldPath)
    {
        std::string error;
        if (!VolumeLibraryFiles::MoveProjectFiles(oldPath, newName, error))
        {
            Print(PRINT_WARNING, "The project %s is not renamed to %s: %s", projectPath.c_str(), newName.c_str(),
                  error.c_str());
            return std::string();
        }
    }

    LibraryEntry entry = found->second;
    entry.name = newName;
    entry.path = newPath.string();
    entry.mandatory = false;
    m_entries.erase(found);
    // The gone project that held the name leaves with its hashes.
    if (m_entries.count(newName) != 0)
        ForgetHashesOf(newName);
    m_entries[newName] = entry;
    const std::string oldStem = oldPath.stem().string();
    for (auto& pair : m_hashes)
    {
        if (pair.second == oldStem)
        {
            pair.second = newName;
            break;
        }
    }
    SaveLibrary();
    return entry.path;
}

void VolumeLibrary::ForgetHashesOf(const std::string& name)
{
    for (auto it = m_hashes.begin(); it != m_hashes.end();)
        it = it->second == name ? m_hashes.erase(it) : std::next(it);
}

std::string VolumeLibrary::GetHashByProject(const std::string& name) const
{
    for (const auto& pair : m_hashes)
        if (pair.second == name)
            return pair.first;
    return std::string();
}

LibraryEntry VolumeLibrary::GetProjectByHash(const std::string& hash) const
{
    const auto found = m_hashes.find(hash);
    return found == m_hashes.end() ? LibraryEntry() : GetEntry(found->second);
}

// --- Folders ---------------------------------------------------------------------------

std::vector<std::string> VolumeLibrary::GetFolders(bool synced) const
{
    return synced ? m_syncedFolders : m_folders;
}

void VolumeLibrary::AddFolder(const std::string& folder, bool synced, bool save)
{
    DeleteFolder(folder, false, synced, save);
    (synced ? m_syncedFolders : m_folders).push_back(folder);
    AddMandatoryProjects();
    if (save)
        SaveLibrary();
}

void VolumeLibrary::DeleteFolder(const std::string& folder, bool deleteEntries, bool synced, bool save)
{
    std::vector<std::string>& list = synced ? m_syncedFolders : m_folders;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::string& value) { return InFolder(value, folder); }),
               list.end());
    if (deleteEntries)
    {
        for (auto it = m_entries.begin(); it != m_entries.end();)
        {
            if (!InFolder(it->second.displayPath, folder))
            {
                ++it;
                continue;
            }
            if (!synced && it->second.mandatory)
            {
                it->second.displayPath.clear();
                ++it;
                continue;
            }
            it = m_entries.erase(it);
        }
    }
    if (save)
        SaveLibrary();
}

void VolumeLibrary::UpdateFolder(const std::string& oldFolder, const std::string& newFolder, bool synced)
{
    std::vector<std::string>& list = synced ? m_syncedFolders : m_folders;
    if (std::find(list.begin(), list.end(), newFolder) != list.end())
        return;
    const auto renamed = [&](std::string& value) {
        if (InFolder(value, oldFolder))
            value = newFolder + value.substr(oldFolder.size());
    };
    for (std::string& value : list)
        renamed(value);
    for (auto& pair : m_entries)
        renamed(pair.second.displayPath);
    SaveLibrary();
}

namespace
{
// Whether a stored project path names the file at wanted (absolute and
// normal): the same file on disk, or while either is missing, the same path.
bool SameProjectFile(const fs::path& stored, const fs::path& wanted)
{
    boost::system::error_code error;
    return fs::equivalent(stored, wanted, error) || fs::absolute(stored).lexically_normal() == wanted;
}
} // namespace

LibraryEntry VolumeLibrary::RecordProject(const std::string& given, const std::string& placeholder)
{
    const fs::path path = fs::absolute(fs::path(given)).lexically_normal();
    const std::string stem = path.stem().string();
    LibraryEntry entry;
    entry.path = path.string();
    entry.name = stem;
    if (stem != placeholder)
    {
        for (const LibraryEntry& known : GetLibraryEntries())
            if (known.local && !known.path.empty() && SameProjectFile(known.path, path))
                return known;
        for (int suffix = 2; HasEntry(entry.name); ++suffix)
        {
            const LibraryEntry known = GetEntry(entry.name);
            boost::system::error_code error;
            if (known.local && !known.mandatory && !fs::exists(known.path, error))
            {
                // Its file is gone: the entry is this project's now, in the
                // same place of the browser.
                entry.displayPath = known.displayPath;
                break;
            }
            entry.name = stem + " (" + std::to_string(suffix) + ")";
        }
    }
    PutEntry(entry, std::string(), true);
    return entry;
}
