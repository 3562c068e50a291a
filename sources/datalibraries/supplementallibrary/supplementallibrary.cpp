#include "datalibraries/supplementallibrary/supplementallibrary.h"

#include <algorithm>

#include "configsettings/configmanager.h"
#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/libraryfolders/indexedfolder.h"
#include "datalibraries/supplementallibrary/supplementaldetail.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;
using namespace LibraryFolders;
using namespace SupplementalDetail;

SupplementalLibrary::SupplementalLibrary()
    : m_index(new IndexedFolder(kTop, kLibraryFile, "supplemental", CollectOrder::Listing))
{
}

SupplementalLibrary::~SupplementalLibrary() = default;

// --- The library file -------------------------------------------------------------------

void SupplementalLibrary::ReloadLibrary()
{
    std::vector<IndexElement> elements;
    if (!m_index->Load(elements))
        return;
    m_folders.clear();
    m_files.clear();
    for (const IndexElement& element : elements)
        List(element.path);
    SetActiveFilesList(ConfigManager::GetStringVariable(kActiveFolderSetting));
}

void SupplementalLibrary::SaveLibrary()
{
    m_index->Save();
}

void SupplementalLibrary::List(const fs::path& path)
{
    const SupplementalFileFormat kind = GetFileFormat(path);
    if (kind == FOLDER)
        m_folders.push_back(path);
    else
        m_files[kind].push_back(path);
}

void SupplementalLibrary::Unlist(const fs::path& path)
{
    const auto drop = [&path](PathList& list) { list.erase(std::remove(list.begin(), list.end(), path), list.end()); };
    drop(m_folders);
    const SupplementalFileFormat kind = GetFileFormat(path);
    if (kind != FOLDER)
        drop(m_files[kind]);
}

// --- Queries ----------------------------------------------------------------------------

SupplementalLibrary::SupplementalFileFormat SupplementalLibrary::GetFileFormat(const fs::path& path)
{
    std::string extension = path.extension().string();
    if (extension.empty())
        return FOLDER;
    if (extension.size() != 4)
        return Unknown;
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    if (extension == ".PNG")
        return PNG;
    if (extension == ".OVC")
        return OVC;
    if (extension == ".MP4")
        return MP4;
    return Unknown;
}

SupplementalLibrary::SupplementalFileMap SupplementalLibrary::GetFiles() const
{
    return m_files;
}

SupplementalLibrary::PathList SupplementalLibrary::GetFolders() const
{
    return m_folders;
}

std::map<fs::path, int32_t> SupplementalLibrary::GetIndexMap() const
{
    return m_index->Indices();
}

int SupplementalLibrary::GetIndexByPath(const fs::path& path)
{
    return m_index->GetIndex(path);
}

bool SupplementalLibrary::HasFile(const std::string& name)
{
    const fs::path stem = fs::path(name).stem();
    const PathList& list = m_files[GetFileFormat(name)];
    return std::any_of(list.begin(), list.end(), [&stem](const fs::path& path) { return path.stem() == stem; });
}

std::string SupplementalLibrary::GetPath(const std::string& name)
{
    const fs::path fileName(name);
    for (const fs::path& path : m_files[GetFileFormat(name)])
        if (path.filename() == fileName)
            return path.string();
    return std::string();
}

// --- The active folder ------------------------------------------------------------------

SupplementalLibrary::PathList SupplementalLibrary::GetActiveFilesList() const
{
    return m_activeFiles;
}

fs::path SupplementalLibrary::GetActivePath() const
{
    return m_activePath;
}

bool SupplementalLibrary::GetIsActiveDirectoryDirty() const
{
    return m_activeDirectoryDirty;
}

void SupplementalLibrary::SetIsActiveDirectoryDirty(bool dirty)
{
    m_activeDirectoryDirty = dirty;
}

void SupplementalLibrary::SetActiveFilesList(const fs::path& folder)
{
    const std::string text = WithSlashes(folder.string());
    if (!text.empty() && !QX::SafePath::IsSafeRelativePath(text))
    {
        LIBRARY_WARNING("Supplemental library: the active folder \"%s\" is refused: %s.", folder.c_str(),
                        QX::SafePath::CheckRelativePath(text).c_str());
        return;
    }
    m_activeFiles.clear();
    m_activePath = text;
    AppendActiveFiles(fs::path(kTop) / text);
    ConfigManager::SetStringVariable(kActiveFolderSetting, text);
    m_activeDirectoryDirty = true;
}

void SupplementalLibrary::AppendActiveFiles(const fs::path& folder)
{
    // A later entry of the same index takes the place of an earlier one.
    std::map<int32_t, fs::path> ordered;
    for (const std::string& name : LibraryFolders::List(folder))
    {
        const fs::path entry = folder / name;
        ordered[IndexOf(m_index->Indices(), entry)] = entry;
    }
    for (const auto& pair : ordered)
    {
        if (GetFileFormat(pair.second) == FOLDER)
            AppendActiveFiles(pair.second);
        else
            m_activeFiles.push_back(pair.second);
    }
}

void SupplementalLibrary::Refresh()
{
    SaveLibrary();
    SetActiveFilesList(m_activePath);
}
