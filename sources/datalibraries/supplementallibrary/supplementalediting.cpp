// Changing the supplemental library: files brought in, folders made, entries
// removed, renamed, moved and reordered. Every change keeps the indices of
// each touched folder 0, 1, 2, ... and saves the library file.
#include <algorithm>

#include "capture/imagewriters/imagewriters.h"
#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/libraryfolders/libraryfolders.h"
#include "datalibraries/supplementallibrary/supplementaldetail.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "foundation/voxels/readers/jpegpng/pngreader.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;
using namespace LibraryFolders;
using namespace SupplementalDetail;

namespace
{
// The picture upright (the writer turns rows over) and at most the slide
// size on its longer side.
void StorePicture(const fs::path& source, const fs::path& libraryPath)
{
    PNGReader reader;
    if (!reader.OpenFiles({source.string()}))
    {
        Print(PRINT_ERROR, "Supplemental library: %s cannot be read as a PNG picture.", source.c_str());
        return;
    }
    const glm::ivec3 size = reader.GetSize();
    Raster picture = reader.ReadBlock(glm::ivec3(0), size, 0).MirrorY();
    if (size.x > kLongestSide || size.y > kLongestSide)
    {
        const float factor = static_cast<float>(kLongestSide) / static_cast<float>(std::max(size.x, size.y));
        const glm::ivec3 scaled(static_cast<int>(static_cast<float>(size.x) * factor),
                                static_cast<int>(static_cast<float>(size.y) * factor), size.z);
        picture = picture.Resize(scaled, true);
    }
    WritePngFile(picture, libraryPath.string(), QX::Location::ProgramData, false);
}
} // namespace

void SupplementalLibrary::AddFile(const fs::path& source, const std::string& name)
{
    fs::path path;
    if (!Accept(std::string(kTop) + "/" + name + source.filename().string(), "adding", path))
        return;
    const SupplementalFileFormat kind = GetFileFormat(source);
    const int32_t count = Count(kTop);
    if (kind == PNG)
        StorePicture(source, path);
    else
        QX::FileSystem::Copy(source, QX::Location::WorkingDir, path, QX::Location::ProgramData);
    m_files[kind].push_back(path);
    m_indices[path] = count;
    Refresh();
}

void SupplementalLibrary::AddPath(const fs::path& given)
{
    fs::path path;
    if (!Accept(given, "adding", path))
        return;
    m_files[GetFileFormat(path)].push_back(path);
    m_indices[path] = Count(kTop) - 1;
    Refresh();
}

void SupplementalLibrary::AddFolder(const fs::path& folder)
{
    fs::path path;
    std::string reason;
    const fs::path inLibrary = LibraryPathOf(folder);
    if (!CheckLibraryPath(inLibrary.string(), kTop, path, reason))
    {
        LIBRARY_WARNING("Supplemental library: the folder %s is not made: it does not lie below the supplemental "
                        "folder (%s).",
                        folder.c_str(), reason.c_str());
        return;
    }
    const int32_t count = Count(path.parent_path());
    QX::FileSystem::MkDir(Absolute(path));
    m_indices[path] = count;
    m_folders.push_back(path);
    SaveLibrary();
}

void SupplementalLibrary::RemoveFile(const fs::path& given)
{
    fs::path path;
    if (!Accept(given, "removing", path, true))
        return;
    const auto found = m_indices.find(path);
    if (found != m_indices.end())
    {
        const int32_t index = found->second;
        m_indices.erase(found);
        CloseGap(m_indices, path, index);
    }
    if (IsFolder(path))
    {
        Unlist(path);
        PathList folders;
        PathList files;
        CollectEntries(path, folders, files);
        for (const PathList* list : {&folders, &files})
        {
            for (const fs::path& entry : *list)
            {
                Unlist(entry);
                m_indices.erase(entry);
            }
        }
    }
    else
    {
        RemoveFirst(m_files[GetFileFormat(path)], path);
        RemoveFirst(m_activeFiles, path);
    }
    QX::FileSystem::Delete(path, QX::Location::ProgramData);
    Refresh();
}

void SupplementalLibrary::RenameFile(const fs::path& givenFrom, const fs::path& givenTo)
{
    fs::path from;
    fs::path to;
    if (!Accept(givenFrom, "renaming", from, true) || !Accept(givenTo, "renaming to", to, true))
        return;
    const bool folder = IsFolder(from);
    PathList folders;
    PathList files;
    if (folder)
        CollectEntries(from, folders, files);
    std::string error;
    switch (RenameNoReplace(from, to, error))
    {
        case RenameResult::TargetExists:
            LIBRARY_WARNING("Supplemental library: %s is not renamed: %s exists.", from.c_str(), to.c_str());
            return;
        case RenameResult::Failed:
            Print(PRINT_ERROR, "Supplemental library: %s could not be renamed to %s: %s", from.c_str(), to.c_str(),
                  error.c_str());
            break;
        case RenameResult::Renamed: break;
    }
    if (folder)
    {
        for (const fs::path& entry : folders)
        {
            const fs::path renamed = Reparent(entry, from, to);
            MoveIndex(m_indices, entry, renamed);
            if (RemoveFirst(m_folders, entry))
                m_folders.push_back(renamed);
        }
        for (const fs::path& entry : files)
        {
            const fs::path renamed = Reparent(entry, from, to);
            PathList& list = m_files[GetFileFormat(entry)];
            RemoveFirst(list, entry);
            list.push_back(renamed);
            MoveIndex(m_indices, entry, renamed);
        }
        MoveIndex(m_indices, from, to);
        RemoveFirst(m_folders, from);
        m_folders.push_back(to);
    }
    else
    {
        // The entry stays in the list of its former kind until a reload.
        PathList& list = m_files[GetFileFormat(from)];
        RemoveFirst(list, from);
        list.push_back(to);
        MoveIndex(m_indices, from, to);
    }
    Refresh();
}

void SupplementalLibrary::MoveFilePath(const fs::path& givenFrom, const fs::path& givenTo, int newIndex)
{
    fs::path from;
    fs::path to;
    if (!Accept(givenFrom, "moving", from) || !Accept(givenTo, "moving to", to))
        return;
    if (!RenumberAfterMove(m_indices, from, to, newIndex))
    {
        LIBRARY_WARNING("Supplemental library: the move to %s is not numbered: the library does not hold it.",
                        to.c_str());
        return;
    }
    Refresh();
}

void SupplementalLibrary::UpdateIndex(int newIndex, int oldIndex, const fs::path& given)
{
    if (newIndex == oldIndex)
        return;
    fs::path path;
    if (!Accept(given, "reordering", path))
        return;
    Reorder(m_indices, path, newIndex, oldIndex);
    Refresh();
}
