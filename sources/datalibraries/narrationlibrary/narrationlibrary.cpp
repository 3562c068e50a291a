#include "datalibraries/narrationlibrary/narrationlibrary.h"

#include <algorithm>

#include "bindings/csharpcallback.h"
#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/libraryfolders/indexedfolder.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;
using namespace LibraryFolders;

namespace
{
const char* const kTop = "narration";
const char* const kLibraryFile = "narrationLibrary.json";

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
