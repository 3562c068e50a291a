// Changing the supplemental library: files brought in, folders made, entries
// removed, renamed, moved and reordered. Every change keeps the indices of
// each touched folder 0, 1, 2, ... and saves the library file.
#include <algorithm>
#include <string>

#include "capture/imagewriters/imagewriters.h"
#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/libraryfolders/indexedfolder.h"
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
    if (!m_index->Accept(std::string(kTop) + "/" + name + source.filename().string(), "adding", path))
        return;
    const SupplementalFileFormat kind = GetFileFormat(source);
    // The last entry of its own folder: the name may place it in a subfolder.
    const int32_t count = Count(path.parent_path());
    if (kind == PNG)
        StorePicture(source, path);
    else
        QX::FileSystem::Copy(source, QX::Location::WorkingDir, path, QX::Location::ProgramData);
    m_files[kind].push_back(path);
    m_index->Indices()[path] = count;
    Refresh();
}

void SupplementalLibrary::AddPath(const fs::path& given)
{
    fs::path path;
    if (!m_index->Accept(given, "adding", path))
        return;
    m_files[GetFileFormat(path)].push_back(path);
    m_index->Indices()[path] = Count(path.parent_path()) - 1;
    Refresh();
}

void SupplementalLibrary::AddFolder(const fs::path& folder)
{
    fs::path path;
    if (!m_index->MakeFolder(folder, path))
        return;
    m_folders.push_back(path);
    SaveLibrary();
}

void SupplementalLibrary::RemoveFile(const fs::path& given)
{
    IndexedFolder::Change removed;
    if (!m_index->Remove(given, false, removed))
        return;
    if (removed.folder)
    {
        Unlist(removed.path);
        for (const PathList* list : {&removed.folders, &removed.files})
            for (const fs::path& entry : *list)
                Unlist(entry);
    }
    else
    {
        RemoveFirst(m_files[GetFileFormat(removed.path)], removed.path);
        RemoveFirst(m_activeFiles, removed.path);
    }
    Refresh();
}

void SupplementalLibrary::RenameFile(const fs::path& from, const fs::path& to)
{
    IndexedFolder::Change renamed;
    if (!m_index->Rename(from, to, renamed))
        return;
    const auto replace = [](PathList& list, const fs::path& entry, const fs::path& with) {
        RemoveFirst(list, entry);
        list.push_back(with);
    };
    if (renamed.folder)
    {
        for (const fs::path& entry : renamed.folders)
            if (RemoveFirst(m_folders, entry))
                m_folders.push_back(Reparent(entry, renamed.path, renamed.to));
        for (const fs::path& entry : renamed.files)
            replace(m_files[GetFileFormat(entry)], entry, Reparent(entry, renamed.path, renamed.to));
        replace(m_folders, renamed.path, renamed.to);
    }
    else
    {
        // The entry stays in the list of its former kind until a reload.
        replace(m_files[GetFileFormat(renamed.path)], renamed.path, renamed.to);
    }
    Refresh();
}

void SupplementalLibrary::MoveFilePath(const fs::path& from, const fs::path& to, int newIndex)
{
    if (m_index->MoveFilePath(from, to, newIndex))
        Refresh();
}

void SupplementalLibrary::UpdateIndex(int newIndex, int oldIndex, const fs::path& path)
{
    if (m_index->UpdateIndex(newIndex, oldIndex, path))
        Refresh();
}
