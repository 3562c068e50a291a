#pragma once

// Opening a standard project's metadata store (inside the project layer).

#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

namespace ProjectIO
{
class ProjectImplStandard;

// Opens the store; restores it from the metadata archive, else from its
// backup, when it is missing or unreadable; creates it empty when neither
// holds one. With a custom key, every file restored from an archive is
// unscrambled with it.
void RestoreProjectStore(ProjectImplStandard& impl, const std::string* customKey);

// The whole file; false when it cannot be opened or read to its end.
bool ReadWholeFile(const boost::filesystem::path& path, std::string& bytes);
// Syncs a file, or a folder's entries, to the disk; false when it cannot be
// opened or synced.
bool SyncPath(const boost::filesystem::path& path, bool folder);
// Renames a folder, in one step, to a fresh name beside it that starts with
// the folder's name and tag. The new path; empty, with error set, when the
// folder could not be moved.
boost::filesystem::path MoveFolderAside(const boost::filesystem::path& folder, const std::string& tag,
                                        boost::system::error_code& error);
// Deletes a store so that no later opening finds a part of it (which could
// open with some of its records gone): the folder is moved aside whole
// first, then removed. A missing store is no error.
void RemoveStoreFolder(const boost::filesystem::path& store, boost::system::error_code& error);
} // namespace ProjectIO
