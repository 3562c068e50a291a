#pragma once

// A standard project at a path of the caller's choosing, for converting into,
// and the removal of what an unfinished conversion left there.

#include <string>

#include "projectfileio/project/project.h"
#include "qxframework/qxexport.h"

// Makes a new, empty standard project whose block file is exactly path
// (which ends in ".orv"); its metadata archive and the conversion log
// ("log.txt") go beside it, the folder is created when missing. Nothing
// there is overwritten: an existing block file or archive, or a "log.txt"
// that is not a conversion log, is refused. False, with the reason in
// error, when the project cannot be made.
ORV_API bool CreateProjectFile(const std::string& path, ProjectIO::Project& project, std::string& error);

// Deletes what a conversion into path left behind: the block file, its
// metadata archive, an empty meshes folder and the conversion
// log. Call it once every handle on the project is gone.
ORV_API void RemoveProjectFile(const std::string& path);
