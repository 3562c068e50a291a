#pragma once

// The file work of the volume library: moving a project's files to a new
// name.

#include <string>

#include <boost/filesystem/path.hpp>

namespace VolumeLibraryFiles
{
// Moves the standard project at projectPath and its companions (".ovm",
// ".bak", ".meshz", the "_meshes" folder and every experiment's mask file
// and its backup) to the stem newName in the same folder. Nothing moves
// when any of the new names exists already. Missing companions are skipped.
// The project's log (".log") moves too unless a log of the new name is
// there.
bool MoveProjectFiles(const boost::filesystem::path& projectPath, const std::string& newName, std::string& error);
} // namespace VolumeLibraryFiles
