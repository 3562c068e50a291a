#include "datalibraries/narrationlibrary/narrationlibrary.h"

#include <algorithm>

#include "bindings/csharpcallback.h"
#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/libraryfolders/libraryfolders.h"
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

NarrationLibrary::NarrationLibrary() = default;

// --- The index file ---------------------------------------------------------------------

int NarrationLibrary::ReloadLibrary()
{
    std::vector<IndexElement> elements;
    bool scanned = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const IndexState state = LoadIndex(kLibraryFile, kTop, "narration", elements);
        if (state == IndexState::Unreadable)
            return 1;
        if (state != IndexState::Read)
        {
            m_files.clear();
            ScanFolder(kTop);
            scanned = true;
        }
    }
    if (scanned)
    {
        SaveLibrary();
        elements = ElementsOf(m_indices);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folders.clear();
    m_files.clear();
    for (const IndexElement& element : elements)
    {
        m_indices[element.path] = element.index;
        (IsListedFile(element.path) ? m_files : m_folders).push_back(element.path);
    }
    return 0;
}

void NarrationLibrary::ScanFolder(const fs::path& folder)
{
    Scan(folder, m_indices,
         [this](const fs::path& path, bool isFolder) { (isFolder ? m_folders : m_files).push_back(path); });
}

bool NarrationLibrary::SaveLibrary()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return SaveIndex(kLibraryFile, m_indices, "narration");
}

void NarrationLibrary::CollectFolderContents(const fs::path& folder, std::vector<fs::path>& folders,
                                             std::vector<fs::path>& files) const
{
    Collect(folder, CollectOrder::NamesDescending, folders, files);
}

bool NarrationLibrary::Accept(const fs::path& path, const char* operation, fs::path& result,
                              bool refuseLinkedFolders) const
{
    std::string reason;
    if (CheckLibraryPath(path.string(), kTop, result, reason, refuseLinkedFolders))
        return true;
    LIBRARY_WARNING("Narration library: %s \"%s\" is refused: %s.", operation, path.c_str(), reason.c_str());
    return false;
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

int NarrationLibrary::GetIndexByPath(const fs::path& given)
{
    fs::path path;
    if (!Accept(given, "the index of", path))
        return 0;
    return IndexOf(m_indices, path);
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

void NarrationLibrary::UpdateIndex(int newIndex, int oldIndex, const fs::path& given)
{
    if (newIndex == oldIndex)
        return;
    fs::path path;
    if (!Accept(given, "reordering", path))
        return;
    Reorder(m_indices, path, newIndex, oldIndex);
    SaveLibrary();
}

void NarrationLibrary::MoveFilePath(const fs::path& givenOld, const fs::path& givenNew, int newIndex)
{
    fs::path oldPath;
    fs::path newPath;
    if (!Accept(givenOld, "moving", oldPath) || !Accept(givenNew, "moving to", newPath))
        return;
    if (!RenumberAfterMove(m_indices, oldPath, newPath, newIndex))
    {
        LIBRARY_WARNING("Narration library: the move to %s is not numbered: the library does not hold it.",
                        newPath.c_str());
        return;
    }
    SaveLibrary();
}

void NarrationLibrary::CreateFolder(const fs::path& folder)
{
    fs::path path;
    std::string reason;
    if (!CheckLibraryPath(LibraryPathOf(folder).string(), kTop, path, reason))
    {
        LIBRARY_WARNING("Narration library: the folder %s is not made: it does not lie below the narration folder "
                        "(%s).",
                        folder.c_str(), reason.c_str());
        return;
    }
    const int32_t count = Count(path.parent_path());
    QX::FileSystem::MkDir(Absolute(path));
    m_indices[path] = count;
    m_folders.push_back(path);
    SaveLibrary();
}

bool NarrationLibrary::RemoveFile(const fs::path& given)
{
    fs::path path;
    if (!Accept(given, "removing", path, true))
        return false;
    const auto found = m_indices.find(path);
    if (found == m_indices.end())
        return false;
    const int32_t index = found->second;
    m_indices.erase(found);
    CloseGap(m_indices, path, index);
    if (IsFolder(path))
    {
        RemoveFirst(m_folders, path);
        std::vector<fs::path> folders;
        std::vector<fs::path> files;
        CollectFolderContents(path, folders, files);
        for (const fs::path& folder : folders)
        {
            RemoveFirst(m_folders, folder);
            m_indices.erase(folder);
        }
        for (const fs::path& file : files)
        {
            RemoveFirst(m_files, file);
            m_indices.erase(file);
        }
    }
    else
        RemoveFirst(m_files, path);
    QX::FileSystem::Delete(path, QX::Location::ProgramData);
    SaveLibrary();
    return true;
}

int NarrationLibrary::RenameFile(const fs::path& givenOld, const fs::path& givenNew)
{
    fs::path oldPath;
    fs::path newPath;
    if (!Accept(givenOld, "renaming", oldPath, true) || !Accept(givenNew, "renaming to", newPath, true))
        return 1;
    const bool folder = IsFolder(oldPath);
    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    if (folder)
        CollectFolderContents(oldPath, folders, files);
    std::string error;
    switch (RenameNoReplace(oldPath, newPath, error))
    {
        case RenameResult::TargetExists:
            LIBRARY_WARNING("Narration library: %s is not renamed: %s exists.", oldPath.c_str(), newPath.c_str());
            return 1;
        case RenameResult::Failed:
            Print(PRINT_ERROR, "Narration library: %s could not be renamed to %s: %s", oldPath.c_str(),
                  newPath.c_str(), error.c_str());
            break;
        case RenameResult::Renamed: break;
    }
    if (folder)
    {
        for (const std::vector<fs::path>* list : {&folders, &files})
        {
            for (const fs::path& entry : *list)
            {
                const fs::path renamed = Reparent(entry, oldPath, newPath);
                MoveIndex(m_indices, entry, renamed);
                ReplaceIn(list == &folders ? m_folders : m_files, entry, renamed);
            }
        }
        MoveIndex(m_indices, oldPath, newPath);
        ReplaceIn(m_folders, oldPath, newPath);
    }
    else
    {
        ReplaceIn(m_files, oldPath, newPath);
        MoveIndex(m_indices, oldPath, newPath);
    }
    return SaveLibrary() ? 0 : 1;
}

void NarrationLibrary::ImportFile(const fs::path& source, const std::string& folderPrefix)
{
    fs::path path;
    if (!Accept(std::string(kTop) + "/" + folderPrefix + source.filename().string(), "importing to", path))
        return;
    const int32_t count = Count(kTop);
    QX::FileSystem::Copy(source, QX::Location::WorkingDir, path, QX::Location::ProgramData);
    m_files.push_back(path);
    m_indices[path] = count;
    SaveLibrary();
}

void NarrationLibrary::AddLearningModuleFile(const fs::path& given)
{
    fs::path path;
    if (!Accept(given, "adding", path))
        return;
    m_files.push_back(path);
    m_indices[path] = Count(kTop);
    SaveLibrary();
}

bool NarrationLibrary::ExportNarration(const fs::path& given, const fs::path& destination)
{
    fs::path source;
    if (!Accept(given, "exporting", source))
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
