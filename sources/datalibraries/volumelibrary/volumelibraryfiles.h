#pragma once

// The file work of the volume library: putting its file in place, keeping a
// copy of an unreadable one, and moving a project's files to a new name.

#include <string>

#include <boost/filesystem/path.hpp>

namespace VolumeLibraryFiles
{
// Writes bytes to the file at path in one step, readable by every user:
// the file is there whole or not at all. An existing file is replaced only
// when replace is set (false otherwise, as for any failure, with the reason);
// the old file stays whole until the new one is complete.
bool WriteWholeFile(const boost::filesystem::path& path, const std::string& bytes, bool replace,
                    std::string& error);
// Keeps bytes as path + ".corrupt" (then ".corrupt.2", ...), replacing none;
// kept receives the copy's path, or stays empty when one of those files
// already holds the same bytes.
bool KeepCopy(const boost::filesystem::path& path, const std::string& bytes, std::string& kept,
              std::string& error);
// Moves the standard project at projectPath and its companions (".ovm",
// ".bak", ".meshz", the "_meshes" folder and every experiment's mask file
// and its backup) to the stem newName in the same folder. Nothing moves
// when any of the new names exists already. Missing companions are skipped.
bool MoveProjectFiles(const boost::filesystem::path& projectPath, const std::string& newName, std::string& error);
} // namespace VolumeLibraryFiles
