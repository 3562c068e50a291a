#include "datalibraries/volumelibrary/volumelibraryfiles.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "foundation/meshmanager/storage/meshstorage.h"
#include "logging/logging.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

namespace VolumeLibraryFiles
{
namespace
{
// The experiments whose mask files travel with the project.
std::vector<std::string> Experiments(const fs::path& projectPath)
{
    std::vector<std::string> names;
    if (ProjectIO::IsAProjectFile(projectPath))
    {
        ProjectIO::Project project = ProjectIO::OpenProject(projectPath);
        if (project.GetStatus() == ProjectIO::PS_VALID)
            names = project.GetDBAccessor().GetDirectories();
        project.Close();
    }
    if (std::find(names.begin(), names.end(), "default") == names.end())
        names.push_back("default");
    return names;
}
} // namespace

bool MoveProjectFiles(const fs::path& projectPath, const std::string& newName, std::string& error)
{
    const fs::path folder = projectPath.parent_path();
    const std::string stem = projectPath.stem().string();
    std::vector<std::pair<fs::path, fs::path>> moves;
    moves.emplace_back(projectPath, folder / (newName + ".orv"));
    for (const char* extension : {".ovm", ".bak"})
        moves.emplace_back(folder / (stem + extension), folder / (newName + extension));
    // An older project's "my.meshz" as well, which the new name would not find.
    const fs::path meshes = MeshStorage::ExistingArchivePathFor(folder / (stem + "_meshes"));
    if (!meshes.empty())
        moves.emplace_back(meshes, folder / (newName + ".meshz"));
    moves.emplace_back(folder / (stem + "_meshes"), folder / (newName + "_meshes"));
    for (const std::string& experiment : Experiments(projectPath))
    {
        const std::string suffix = experiment == "default" ? std::string() : "_" + experiment;
        for (const char* extension : {".ovk", ".mib"})
        {
            const std::string from = stem + suffix + extension;
            const std::string to = newName + suffix + extension;
            if (!QX::SafePath::IsSafeFileName(from) || !QX::SafePath::IsSafeFileName(to))
            {
                Print(PRINT_WARNING, "The mask file of the experiment \"%s\" is not renamed: the name is unsafe.",
                      experiment.c_str());
                continue;
            }
            moves.emplace_back(folder / from, folder / to);
        }
    }
    // Every target is checked before anything moves: a rename would
    // replace a file of that name.
    for (const auto& move : moves)
    {
        if (LibraryFiles::Exists(move.second))
        {
            error = move.second.string() + " exists";
            return false;
        }
    }
    if (!QX::FileSystem::Rename(moves[0].first, moves[0].second, QX::Location::WorkingDir))
    {
        error = "the project file cannot be moved";
        return false;
    }
    // The project's log goes along where the new name holds none: a log
    // is never replaced, and a stale one holds no rename back.
    const fs::path log = folder / (stem + ".log");
    const fs::path newLog = folder / (newName + ".log");
    if (!LibraryFiles::Exists(newLog))
        moves.emplace_back(log, newLog);
    for (size_t i = 1; i < moves.size(); ++i)
    {
        if (LibraryFiles::Exists(moves[i].first) &&
            !QX::FileSystem::Rename(moves[i].first, moves[i].second, QX::Location::WorkingDir))
            Print(PRINT_ERROR, "%s could not be renamed to %s.", moves[i].first.c_str(), moves[i].second.c_str());
    }
    return true;
}
} // namespace VolumeLibraryFiles
