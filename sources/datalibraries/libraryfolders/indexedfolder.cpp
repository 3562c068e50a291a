#include "datalibraries/libraryfolders/indexedfolder.h"

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace LibraryFolders
{
IndexedFolder::IndexedFolder(const char* top, const char* fileName, const char* what, CollectOrder order)
    : m_top(top), m_fileName(fileName), m_what(what), m_order(order)
{
}

bool IndexedFolder::Load(std::vector<IndexElement>& elements)
{
    bool scanned = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const IndexState state = LoadIndex(m_fileName, m_top, m_what, elements);
        if (state == IndexState::Unreadable)
            return false;
        if (state == IndexState::Read)
        {
            for (const IndexElement& element : elements)
                m_indices[element.path] = element.index;
        }
        else
        {
            // The folder alone: what an earlier load held may be gone.
            m_indices.clear();
            Scan(m_top, m_indices);
            scanned = true;
        }
    }
    if (scanned)
    {
        Save();
        elements = ElementsOf(m_indices);
    }
    return true;
}

bool IndexedFolder::Save()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return SaveIndex(m_fileName, m_indices, m_what);
}

bool IndexedFolder::Accept(const Path& given, const char* operation, Path& result, bool refuseLinkedFolders) const
{
    std::string reason;
    if (CheckLibraryPath(given.string(), m_top, result, reason, refuseLinkedFolders))
        return true;
    LIBRARY_WARNING("The %s library: %s \"%s\" is refused: %s.", m_what, operation, given.c_str(), reason.c_str());
    return false;
}

int32_t IndexedFolder::GetIndex(const Path& given)
{
    Path path;
    return Accept(given, "the index of", path) ? IndexOf(m_indices, path) : 0;
}

void IndexedFolder::CollectEntries(const Path& folder, std::vector<Path>& folders, std::vector<Path>& files) const
{
    Collect(folder, m_order, folders, files);
}

bool IndexedFolder::UpdateIndex(int32_t newIndex, int32_t oldIndex, const Path& given)
{
    Path path;
    if (newIndex == oldIndex || !Accept(given, "reordering", path))
        return false;
    Reorder(m_indices, path, newIndex, oldIndex);
    return true;
}

bool IndexedFolder::MoveFilePath(const Path& givenFrom, const Path& givenTo, int32_t newIndex)
{
    Path from;
    Path to;
    if (!Accept(givenFrom, "moving", from) || !Accept(givenTo, "moving to", to))
        return false;
    if (RenumberAfterMove(m_indices, from, to, newIndex))
        return true;
    LIBRARY_WARNING("The %s library: the move to %s is not numbered: the library does not hold it.", m_what,
                    to.c_str());
    return false;
}

bool IndexedFolder::MakeFolder(const Path& absolute, Path& made)
{
    std::string reason;
    if (!CheckLibraryPath(LibraryPathOf(absolute).string(), m_top, made, reason))
    {
        LIBRARY_WARNING("The %s library: the folder %s is not made: it does not lie below \"%s\" (%s).", m_what,
                        absolute.c_str(), m_top, reason.c_str());
        return false;
    }
    const int32_t count = Count(made.parent_path());
    QX::FileSystem::MkDir(Absolute(made));
    m_indices[made] = count;
    return true;
}

bool IndexedFolder::Remove(const Path& given, bool heldOnly, Change& change)
{
    if (!Accept(given, "removing", change.path, true))
        return false;
    const auto found = m_indices.find(change.path);
    if (found != m_indices.end())
    {
        const int32_t index = found->second;
        m_indices.erase(found);
        CloseGap(m_indices, change.path, index);
    }
    else if (heldOnly)
        return false;
    change.folder = IsFolder(change.path);
    if (change.folder)
    {
        CollectEntries(change.path, change.folders, change.files);
        for (const std::vector<Path>* list : {&change.folders, &change.files})
            for (const Path& entry : *list)
                m_indices.erase(entry);
    }
    QX::FileSystem::Delete(change.path, QX::Location::ProgramData);
    return true;
}

bool IndexedFolder::Rename(const Path& givenFrom, const Path& givenTo, Change& change)
{
    if (!Accept(givenFrom, "renaming", change.path, true) || !Accept(givenTo, "renaming to", change.to, true))
        return false;
    change.folder = IsFolder(change.path);
    if (change.folder)
        CollectEntries(change.path, change.folders, change.files);
    std::string error;
    switch (RenameNoReplace(change.path, change.to, error))
    {
        case RenameResult::TargetExists:
            LIBRARY_WARNING("The %s library: %s is not renamed: %s exists.", m_what, change.path.c_str(),
                            change.to.c_str());
            return false;
        case RenameResult::Failed:
            // The entry stays where the file is.
            Print(PRINT_ERROR, "The %s library: %s could not be renamed to %s: %s", m_what, change.path.c_str(),
                  change.to.c_str(), error.c_str());
            return false;
        case RenameResult::Renamed: break;
    }
    for (const std::vector<Path>* list : {&change.folders, &change.files})
        for (const Path& entry : *list)
            MoveIndex(m_indices, entry, Reparent(entry, change.path, change.to));
    MoveIndex(m_indices, change.path, change.to);
    return true;
}
} // namespace LibraryFolders
