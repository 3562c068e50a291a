#pragma once

// The metadata half of every project back end: the operations on the
// project's metadata store, shared by all back ends. Objects are deleted
// through ProjectIO::ProjectImplInterface, whose destructor is virtual.

#include <string>

#include <boost/filesystem/path.hpp>

#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

class ORV_API ProjectMeta
{
public:
    ProjectMeta();
    ProjectMeta(const ProjectMeta&) = delete;
    ProjectMeta& operator=(const ProjectMeta&) = delete;

    // Experiments. The mesh folder of an experiment lives inside the meshes
    // folder and is named like the experiment.
    virtual void DeleteExperiment(const std::string& name);
    virtual void AddExperiment(const std::string& name);
    virtual void SetExperiment(const std::string& name);
    virtual bool CopyAnnotations(const std::string& prefix, const std::string& from, const std::string& to);
    virtual bool CopyExperiment(const std::string& from, const std::string& to);
    virtual std::string GetCurrentExperiment();

    virtual void SetCoordinateFrame(const ProjectIO::CoordinateFrame& frame);

    virtual std::string GetProjectName() = 0;
    virtual bool IsSigned() const;

    // Selects a registered experiment (and records the choice in the store);
    // reports and returns false for any other name.
    bool SelectExperiment(const std::string& name);
    const boost::filesystem::path& GetPathToMeshes() const { return m_pathToMeshes; }
    const ProjectIO::CoordinateFrame& GetCoordinateFrame() const { return m_coordinateFrame; }

protected:
    ~ProjectMeta() = default;

    ProjectIO::DBAccessor m_dbAccessor;
    boost::filesystem::path m_pathToMeshes;
    ProjectIO::CoordinateFrame m_coordinateFrame;

private:
    // The experiment's mesh folder, when the meshes folder is set and the
    // name is a single safe folder name.
    bool ExperimentMeshFolder(const std::string& name, boost::filesystem::path& folder) const;
};
