#include "datalibraries/narrationlibrary/narrationlibrary.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <boost/filesystem/operations.hpp>

#include "bindings/csharpcallback.h"
#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/libraryfolders/indexedfolder.h"
#include "logging/logging.h"
#include "narration/narrationfile/narrationfilewriter.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace fs = boost::filesystem;
using namespace LibraryFolders;

namespace
{
const char* const kTop = "narration";
const char* const kLibraryFile = "narrationLibrary.json";
const char* const kNarrationExtension = ".ovn";
const char* const kLearningModuleExtension = ".ova";

// Narrations and learning modules; anything else in the index is a folder.
bool IsListedFile(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return extension == ".OVN" || extension == ".OVA";
}

void ReplaceIn(std::vector<fs::path>& list, const fs::path& from, const fs::path& to)
{
    RemoveFirst(list, from);
    list.push_back(to);
}

// A narration name from a host as the stem of one file name, or false after
// a warning.
bool NarrationStem(const std::string& name, std::string& stem)
{
    stem = QX::SafePath::ReplaceSeparatorsAndControls(name);
    const std::string refused = QX::SafePath::CheckFileName(stem);
    if (refused.empty())
        return true;
    LIBRARY_WARNING("The narration library: the narration name \"%s\" is refused: %s.", stem.c_str(),
                    refused.c_str());
    return false;
}

// The audio as the record keeps it: a memory file as large as the source's
// file, read from the source's position. A source that cannot give that many
// bytes fails as a read, so no track of unknown bytes is ever stored.
QX::FileHandle CopyAudio(const QX::FileHandle& source)
{
    const size_t size = source.Valid() ? source.GetSize() : 0;
    QX::FileHandle copy(new QX::MemoryFileAppenable(size), "");
    if (size == 0)
        return copy;
    if (copy.GetSize() != size || copy.GetPointer() == nullptr || !source.Read(copy.GetPointer(), size))
        QXSerialisation::Fail("Read", 159);
    return copy;
}

// A regular file at the library path opened for reading; no folder is made
// for a missing one. The handle is not valid when there is none.
QX::FileHandle OpenExisting(const fs::path& path)
{
    const fs::path absolute = Absolute(path);
    if (!QX::FileSystem::IsFile(absolute, QX::Location::WorkingDir))
        return QX::FileHandle();
    return QX::FileSystem::OpenFile(absolute, QX::IFile::FILE_READ, QX::Location::WorkingDir);
}
} // namespace

NarrationLibrary::NarrationLibrary()
    : m_index(new IndexedFolder(kTop, kLibraryFile, "narration", CollectOrder::NamesDescending))
{
}

NarrationLibrary::~NarrationLibrary() = default;

// --- The index file ---------------------------------------------------------------------

int NarrationLibrary::ReloadLibrary()
{
    std::vector<IndexElement> elements;
    if (!m_index->Load(elements))
        return 1;
    m_folders.clear();
    m_files.clear();
    for (const IndexElement& element : elements)
        (IsListedFile(element.path) ? m_files : m_folders).push_back(element.path);
    return 0;
}

// --- Queries ----------------------------------------------------------------------------

std::vector<fs::path> NarrationLibrary::GetFiles() const
{
    return m_files;
}

std::vector<fs::path> NarrationLibrary::GetFolders() const
{
    return m_folders;
}

std::vector<std::string> NarrationLibrary::GetFileNames() const
{
    std::vector<std::string> names;
    for (const fs::path& file : m_files)
        names.push_back(file.stem().string());
    return names;
}

int NarrationLibrary::GetIndexByPath(const fs::path& path)
{
    return m_index->GetIndex(path);
}

fs::path NarrationLibrary::GetPathFromFilename(const std::string& fileName) const
{
    const fs::path name(fileName);
    for (const fs::path& file : m_files)
        if (file.filename() == name)
            return file;
    return fs::path();
}

fs::path NarrationLibrary::FindNarration(const std::string& nameOrPath) const
{
    return FindListed(nameOrPath, kNarrationExtension);
}

fs::path NarrationLibrary::FindLearningModule(const std::string& nameOrPath) const
{
    return FindListed(nameOrPath, kLearningModuleExtension);
}

fs::path NarrationLibrary::FindListed(const std::string& nameOrPath, const char* extension) const
{
    if (nameOrPath.find_first_of("/\\") == std::string::npos)
        return GetPathFromFilename(nameOrPath + extension);
    fs::path path;
    if (!m_index->Accept(nameOrPath, "finding", path) || path.extension() != extension)
        return fs::path();
    for (const fs::path& file : m_files)
        if (file.generic_string() == path.generic_string())
            return file;
    return fs::path();
}

bool NarrationLibrary::HasFile(const std::string& fileName) const
{
    return !GetPathFromFilename(fileName).empty();
}

bool NarrationLibrary::HasCollision(const std::string& fileName) const
{
    return std::any_of(m_files.begin(), m_files.end(),
                       [&fileName](const fs::path& file) { return file.filename().string() == fileName; });
}

// --- Changes ----------------------------------------------------------------------------

void NarrationLibrary::UpdateIndex(int newIndex, int oldIndex, const fs::path& path)
{
    if (m_index->UpdateIndex(newIndex, oldIndex, path))
        m_index->Save();
}

void NarrationLibrary::MoveFilePath(const fs::path& oldPath, const fs::path& newPath, int newIndex)
{
    if (m_index->MoveFilePath(oldPath, newPath, newIndex))
        m_index->Save();
}

void NarrationLibrary::CreateFolder(const fs::path& folder)
{
    fs::path path;
    if (!m_index->MakeFolder(folder, path))
        return;
    m_folders.push_back(path);
    m_index->Save();
}

bool NarrationLibrary::RemoveFile(const fs::path& path)
{
    IndexedFolder::Change removed;
    if (!m_index->Remove(path, true, removed))
        return false;
    RemoveFirst(removed.folder ? m_folders : m_files, removed.path);
    for (const fs::path& folder : removed.folders)
        RemoveFirst(m_folders, folder);
    for (const fs::path& file : removed.files)
        RemoveFirst(m_files, file);
    m_index->Save();
    return true;
}

int NarrationLibrary::RenameFile(const fs::path& oldPath, const fs::path& newPath)
{
    IndexedFolder::Change renamed;
    if (!m_index->Rename(oldPath, newPath, renamed))
        return 1;
    for (const fs::path& folder : renamed.folders)
        ReplaceIn(m_folders, folder, Reparent(folder, renamed.path, renamed.to));
    for (const fs::path& file : renamed.files)
        ReplaceIn(m_files, file, Reparent(file, renamed.path, renamed.to));
    ReplaceIn(renamed.folder ? m_folders : m_files, renamed.path, renamed.to);
    return m_index->Save() ? 0 : 1;
}

void NarrationLibrary::ImportFile(const fs::path& source, const std::string& folderPrefix)
{
    fs::path path;
    if (!m_index->Accept(std::string(kTop) + "/" + folderPrefix + source.filename().string(), "importing to", path))
        return;
    const int32_t count = Count(kTop);
    QX::FileSystem::Copy(source, QX::Location::WorkingDir, path, QX::Location::ProgramData);
    m_files.push_back(path);
    m_index->Indices()[path] = count;
    m_index->Save();
}

void NarrationLibrary::AddLearningModuleFile(const fs::path& given)
{
    fs::path path;
    if (!m_index->Accept(given, "adding", path))
        return;
    m_files.push_back(path);
    m_index->Indices()[path] = Count(kTop);
    m_index->Save();
}

bool NarrationLibrary::ExportNarration(const fs::path& given, const fs::path& destination)
{
    fs::path source;
    if (!m_index->Accept(given, "exporting", source))
        return false;
    std::string error;
    if (LibraryFiles::CopyWholeFile(Absolute(source), destination, error))
        return true;
    Print(PRINT_ERROR, "Narration library: %s was not exported to %s: %s", source.c_str(), destination.c_str(),
          error.c_str());
    return false;
}

// --- The host's callbacks ---------------------------------------------------------------

void NarrationLibrary::SetNarrationSavedCallback(CSharpCallback* callback)
{
    m_narrationSavedCallback = callback;
}

void NarrationLibrary::SetNarrationStrSavedCallback(CSharpCallback* callback)
{
    m_narrationStrSavedCallback = callback;
}

void NarrationLibrary::SetNarrationVRDeleteCallback(CSharpCallback* callback)
{
    m_narrationVRDeleteCallback = callback;
}

void NarrationLibrary::NarrationDeletedFromVR()
{
    if (m_narrationVRDeleteCallback)
        m_narrationVRDeleteCallback->PerformVoidCallback();
}

// --- Narration files ----------------------------------------------------------------------

bool NarrationLibrary::AcceptNarrationPath(const fs::path& given, const char* operation, fs::path& path) const
{
    if (!m_index->Accept(given, operation, path, true))
        return false;
    boost::system::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(Absolute(path), ec)))
        return true;
    LIBRARY_WARNING("The narration library: %s \"%s\" is refused: it is a symbolic link.", operation, path.c_str());
    return false;
}

fs::path NarrationLibrary::AddNewNarration(const NarrationFile& narration, const std::string& stem, std::string& used)
{
    fs::path path;
    for (long n = 1;; ++n)
    {
        used = n == 1 ? stem : stem + std::to_string(n);
        path = fs::path(kTop) / (used + kNarrationExtension);
        // A file on disk that the library does not list is never replaced
        // either.
        if (HasCollision(used + kNarrationExtension) || LibraryFiles::Exists(Absolute(path)))
            continue;
        if (NarrationFiles::WriteNewAtomically(NarrationFiles::ProgramDataPath(path), [&](QX::FileHandle& file) {
                QXSerialisation::WriteNarrationFile(file, narration);
            }))
            break;
    }

    // First in the narration folder: it is entered last, then moved to 0.
    m_files.push_back(path);
    const int32_t count = Count(kTop);
    m_index->Indices()[path] = count;
    UpdateIndex(0, count, path);
    ReloadLibrary();
    if (std::find(m_files.begin(), m_files.end(), path) == m_files.end())
        m_files.push_back(path);
    if (m_narrationStrSavedCallback)
        m_narrationStrSavedCallback->PerformVoidCallbackStringArg(path.string());
    m_index->Save();
    return path;
}

fs::path NarrationLibrary::CreateNarrationFile(int minBuildNumber, std::string& name, QX::FileHandle recording,
                                               int durationSeconds, std::vector<std::string> projectNames,
                                               std::vector<std::string> supplementaryFilePaths,
                                               QX::FileHandle preview, QX::FileHandle audioTrack,
                                               std::map<double, NarrationFile::NarrationIndexEntry> index,
                                               std::map<double, Raster> seekThumbnails)
{
    std::string stem;
    if (!NarrationStem(name, stem))
        return fs::path();
    NarrationFile narration;
    narration.header.formatVersion = NarrationFile::k_currentFormatVersion;
    narration.header.minBuildNumber = static_cast<uint32_t>(minBuildNumber);
    narration.projectNames = std::move(projectNames);
    narration.supplementaryFilePaths = std::move(supplementaryFilePaths);
    narration.narration.narrationDurationSeconds = durationSeconds;
    narration.narration.recording = recording;
    narration.preview = preview;
    narration.audioTrack = CopyAudio(audioTrack);
    narration.narrationIndex = std::move(index);
    narration.seekThumbnails = std::move(seekThumbnails);
    std::string used;
    const fs::path path = AddNewNarration(narration, stem, used);
    name = used;
    return path;
}

fs::path NarrationLibrary::CreateNarrationFile(NarrationFile narration, std::string name)
{
    std::string stem;
    if (!NarrationStem(name, stem))
        return fs::path();
    std::string used;
    return AddNewNarration(narration, stem, used);
}

void NarrationLibrary::UpdateNarrationFile(NarrationFile narration, const std::string& nameOrPath)
{
    const bool isPath = nameOrPath.find_first_of("/\\") != std::string::npos;
    std::string stem;
    if (!isPath && !NarrationStem(nameOrPath, stem))
        return;
    fs::path path;
    const fs::path listed = FindNarration(isPath ? nameOrPath : stem);
    if (listed.empty())
    {
        LIBRARY_WARNING("The narration library: \"%s\" is not updated: no listed narration has that name.",
                        (isPath ? nameOrPath : stem).c_str());
        return;
    }
    if (!AcceptNarrationPath(listed, "updating", path))
        return;
    NarrationFileWriter().WriteFile(std::move(narration), path);

    // The entry leaves its place, closing the gap, and comes back after the
    // other listed files.
    IndexMap& indices = m_index->Indices();
    const auto found = indices.find(path);
    if (found != indices.end())
    {
        const int32_t old = found->second;
        indices.erase(found);
        CloseGap(indices, path, old);
    }
    RemoveFirst(m_files, path);
    indices[path] = static_cast<int32_t>(m_files.size());
    m_files.push_back(path);
    m_index->Save();
}

Raster NarrationLibrary::GetThumbnailImage(const fs::path& given) const
{
    fs::path path;
    if (!AcceptNarrationPath(given, "the thumbnail of", path))
        return Raster();
    const QX::FileHandle file = OpenExisting(path);
    if (!file.Valid())
        return Raster();
    try
    {
        NarrationFile narration;
        QXSerialisation::ReadNarrationFile(file, narration);
        if (!narration.preview.Valid() || narration.preview.GetSize() == 0)
            return Raster();
        narration.preview.Seek(0);
        Raster raster;
        QXSerialisation::ReadRaster(narration.preview, raster);
        return raster;
    }
    catch (const std::exception& e)
    {
        Print(PRINT_ERROR, "Ignoring the thumbnail for narration scene \"%s\" because its file is corrupt: %s",
              path.filename().c_str(), e.what());
        PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
        return Raster();
    }
}

void NarrationLibrary::SetThumbnailImage(const fs::path& given, const Raster& raster)
{
    fs::path path;
    if (!AcceptNarrationPath(given, "setting the thumbnail of", path))
        return;
    NarrationFile narration;
    {
        const QX::FileHandle file = OpenExisting(path);
        if (!file.Valid())
            return;
        QXSerialisation::ReadNarrationFile(file, narration);
    }
    narration.preview = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    QXSerialisation::Serialiser s(narration.preview, true);
    QXSerialisation::WriteRaster(s, raster);
    NarrationFileWriter().WriteFile(std::move(narration), path);
}

uint16_t NarrationLibrary::GetNarrationFormatVersion(const fs::path& given) const
{
    fs::path path;
    if (!AcceptNarrationPath(given, "the version of", path))
        return k_unknownFormatVersion;
    const QX::FileHandle file = OpenExisting(path);
    if (!file.Valid() || file.GetSize() <= 5)
        return k_unknownFormatVersion;
    try
    {
        NarrationFile::NarrationFileHeader header;
        QXSerialisation::ReadNarrationFileHeader(file, header);
        return header.formatVersion;
    }
    catch (const std::exception&)
    {
        Print(PRINT_ERROR, "Skipping version check for corrupted presentation file: %s.", path.filename().c_str());
        PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
        return k_unknownFormatVersion;
    }
}

bool NarrationLibrary::DoOldFormatNarrationsExist() const
{
    for (const fs::path& file : m_files)
    {
        if (file.extension().string() == kNarrationExtension &&
            GetNarrationFormatVersion(file) < NarrationFile::k_currentFormatVersion)
            return true;
    }
    return false;
}
