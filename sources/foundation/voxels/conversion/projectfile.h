#pragma once

// A standard project at a path of the caller's choosing, for converting into,
// the display hints of its source, and the removal of what an unfinished
// conversion left there.

#include <string>

#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxexport.h"

// Makes a new, empty standard project whose block file is exactly path
// (which ends in ".orv"); its metadata archive and the conversion log
// ("log.txt") go beside it, the folder is created when missing. Nothing
// there is overwritten: an existing block file or archive, or a "log.txt"
// that is not a conversion log, is refused. False, with the reason in
// error, when the project cannot be made.
ORV_API bool CreateProjectFile(const std::string& path, ProjectIO::Project& project, std::string& error);

// What the source suggests for showing its data, stored as the new
// project's render settings: its window and contrast texts when they are
// not empty, and the absorption or maximum-projection model when it names
// one (the default model changes nothing).
ORV_API void ApplyReaderDisplayDefaults(ProjectIO::Project& project, const DataProvider& source);

// Deletes what a conversion into path left behind: the block file, its
// metadata archive, an empty meshes folder and the conversion
// log. Call it once every handle on the project is gone.
ORV_API void RemoveProjectFile(const std::string& path);
