#include "projectfileio/project/projectmeta.h"

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

ProjectMeta::ProjectMeta() = default;

bool ProjectMeta::ExperimentMeshFolder(const std::string& name, boost::filesystem::path& folder) const
{
    if (m_pathToMeshes.empty())
        return false;
    const std::string reason = QX::SafePath::CheckFileName(name);
    if (!reason.empty())
    {
        Print(PRINT_ERROR, "Experiment \"%s\" has no mesh folder: %s", name.c_str(), reason.c_str());
        return false;
    }
    folder = m_pathToMeshes / name;
    return true;
}

void ProjectMeta::DeleteExperiment(const std::string& name)
{
    boost::filesystem::path folder;
    if (ExperimentMeshFolder(name, folder))
    {
        boost::system::error_code error;
        boost::filesystem::remove_all(folder, error);
        if (error)
            Print(PRINT_ERROR, "Deleting the meshes of experiment \"%s\" failed: %s", name.c_str(),
                  error.message().c_str());
    }
    m_dbAccessor.DeleteDirectory(name);
}

void ProjectMeta::AddExperiment(const std::string& name)
{
    m_dbAccessor.AddDirectory(name);
}

void ProjectMeta::SetExperiment(const std::string& name)
{
    m_dbAccessor.SetDirectory(name);
}

bool ProjectMeta::CopyAnnotations(const std::string& prefix, const std::string& from, const std::string& to)
{
    return m_dbAccessor.CopyAnnotationKeys(prefix, from, to);
}

bool ProjectMeta::CopyExperiment(const std::string& from, const std::string& to)
{
    boost::filesystem::path source;
    boost::filesystem::path destination;
    if (ExperimentMeshFolder(from, source) && ExperimentMeshFolder(to, destination))
        QX::FileSystem::Copy(source, QX::Location::WorkingDir, destination, QX::Location::WorkingDir);
    return m_dbAccessor.CopyExperimentKeys(from, to);
}

std::string ProjectMeta::GetCurrentExperiment()
{
    return m_dbAccessor.GetCurrentExperiment();
}

void ProjectMeta::SetCoordinateFrame(const ProjectIO::CoordinateFrame& frame)
{
    m_coordinateFrame = frame;
}

bool ProjectMeta::IsSigned() const
{
    return false;
}

bool ProjectMeta::SelectExperiment(const std::string& name)
{
    if (m_dbAccessor.HasDirectory(name))
        return m_dbAccessor.SetDirectory(name);
    OVASSERT(false, "Specified dbAccessor directory does not exist");
    return false;
}
