#pragma once

// Opening, archiving and removing a project's metadata store (inside the
// project layer).

#include <functional>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

namespace ProjectIO
{
class ProjectImplInterface;
class ProjectImplStandard;

// Opens the store; restores it from the metadata archive, else from its
// backup, when it is missing or unreadable; creates it empty when neither
// holds one. With a custom key, every file restored from an archive is
// unscrambled with it.
void RestoreProjectStore(ProjectImplStandard& impl, const std::string* customKey);
// The same for any back end: its store folder (the accessor's path) is
// store, its archive archive (backup: the same with ".bak"); data names the
// project in messages.
void RestoreProjectStore(ProjectImplInterface& impl, const boost::filesystem::path& archive,
                         const boost::filesystem::path& store, const boost::filesystem::path& data,
                         const std::string* customKey);

// Archives the files of the store folder into archive with the zip method
// (0 stored, 8 deflate), each passed through transform when one is given.
// The archive is written to a temporary file beside it, synced and read back
// entry by entry; only then does the old archive become backup and the new
// one take its place, and only then is the store folder removed. False, with
// the store folder and the old archive left as they were and the reason
// logged, when any step fails.
bool ArchiveStoreFolder(const boost::filesystem::path& store, const boost::filesystem::path& archive,
                        const boost::filesystem::path& backup, int zipMethod,
                        const std::function<void(std::string&)>& transform = {});

// Removes what runs killed while they restored, removed or archived this
// store left behind: "<store>.restoring-*" and "<store>.removed-*" folders,
// "<archive>.tmp" and the backup's temporary file. Another project's files,
// and those a running process still works on (it holds their lock), stay.
void RemoveStoreLeftovers(const boost::filesystem::path& store, const boost::filesystem::path& archive);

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
