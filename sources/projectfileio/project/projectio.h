#pragma once

// Turning a path into a project: recognising project folders and files,
// creating a new standard project, opening an existing one (with the
// restore of its metadata store) and telling whether another program has
// a project open.

#include <string>

#include <boost/filesystem/path.hpp>

#include "projectfileio/project/project.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "qxframework/qxexport.h"

namespace ProjectIO
{
// Works out which project a path names: a block file "F/N.orv", an Imaris
// file "F/N.ims", an OME-Zarr attribute file or store folder, or a project
// folder that holds one of these. folder is the absolute project folder,
// name the project's name. False when the path names no project; relative
// paths are taken from the working folder. Names and extensions are
// compared exactly.
ORV_API bool ParseProjectPath(const boost::filesystem::path& path, boost::filesystem::path& folder,
                              std::string& name, ProjectType& type);

// Whether the path names a project that can be opened; the second form also
// gives its type, the third whether it is an Imaris file.
ORV_API bool IsAProjectFile(const boost::filesystem::path& path);
ORV_API bool IsAProjectFile(const boost::filesystem::path& path, ProjectType& type);
ORV_API bool IsAProjectFile(const boost::filesystem::path& path, bool* isImaris);
// The type of an openable project, else INVALID_PROJECT.
ORV_API ProjectType GetProjectType(const boost::filesystem::path& path);

// What is at folder / name, the place CreateProject(folder, name) empties:
// nothing, a standard project folder (it holds name + ".orv", a project
// file), or something else, which is not a project's to replace.
enum class ProjectDestination
{
    Missing,
    Project,
    Other,
};
ORV_API ProjectDestination InspectProjectDestination(const boost::filesystem::path& folder, const std::string& name);

// A new, empty standard project in folder / name, with a new metadata store;
// whatever was at folder / name is deleted first. The caller goes on with
// Init, AddBlock and FinilizeConversion. With mask, a new mask file named
// exactly name in folder, without a project folder or store. name must be
// one safe file name; otherwise nothing is touched and the returned
// project's status stays PS_INVALID (as it does after any failure, which is
// reported).
ORV_API Project CreateProject(const boost::filesystem::path& folder, const std::string& name, bool mask = false);

// Opens a project for reading (see ParseProjectPath for the paths it takes).
// Opening a project that is open already returns a handle on the same back
// end. The result's GetStatus tells what came of it: PS_VALID when its
// blocks can be read; PS_CONVERSION_WAS_INTERRUPTED,
// PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANE or PS_INVALID
// otherwise, with the reason in the log. The metadata store is restored
// from the project's ".ovm" archive, or from its ".bak" backup when the
// archive is damaged. A path that names no project is handed to
// OpenMouselight.
ORV_API Project OpenProject(const boost::filesystem::path& path);
// Opens a standard project scrambled with a custom key (SignWithCustomKey):
// its blocks are read, and its metadata restored, with the first 32 bytes of
// key. A shorter key is refused. A wrong key leaves the project PS_INVALID
// and its metadata untouched. Any other path opens as with OpenProject.
ORV_API Project OpenProjectWithKey(const boost::filesystem::path& path, const std::string& key);
// A handle on a sealed project whose block file is open for update, with
// nothing of it read (status PS_INVALID), for a host's importer. OpenProject
// gives this for a project scrambled with a custom key.
ORV_API Project OpenProjectForImportingEncrypted(const boost::filesystem::path& path);
// Opens a MouseLight project from its JSON description.
ORV_API Project OpenMouselight(const boost::filesystem::path& path);

// True when a program (this one included) holds the project's metadata
// store open. Asking never disturbs a store this program holds.
ORV_API bool WasProjectFileOpened(const boost::filesystem::path& path);

// A new private folder beside folder / name (".NAME.new-XXXXXX") in which a
// project that is to take the place of folder / name is made whole first:
// CreateProject(staging, name), converted and closed, then PutProjectInPlace.
// Empty when none can be made.
ORV_API boost::filesystem::path MakeProjectStaging(const boost::filesystem::path& folder, const std::string& name);
// Puts the closed project staged (a folder holding name.orv and its
// companions) in the place of folder / name: renamed there whole when
// nothing is there; into a standard project folder, by replacing only the
// old project's own files (its block file, metadata archive and backup,
// meshes, mask files and logs), so the folder's other files stay. Every
// move is a rename within folder's file system, the old block file first
// and the new one last; on a failure what was moved goes back and false
// comes with the reason in why.
ORV_API bool PutProjectInPlace(const boost::filesystem::path& staged, const boost::filesystem::path& folder,
                               const std::string& name, std::string& why);
// Whether file lies in folder or below it, links followed: a source that a
// replacement of folder's project would take from under its conversion.
ORV_API bool LiesInFolder(const std::string& file, const boost::filesystem::path& folder);
} // namespace ProjectIO
