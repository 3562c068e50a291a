#pragma once

// The metadata half of every project back end: the operations on the
// project's metadata store, shared by all back ends. Objects are deleted
// through ProjectIO::ProjectImplInterface, whose destructor is virtual.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/projecttypes/projecttypes.h"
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

    // Project-level settings; a getter of a key never stored returns its
    // default (the acquisition coordinate (0, 0, 0), empty texts, 0 files
    // per image, density ratio 1, median filter size 23, sample weight 0,
    // unpadded dimensions (0, 0, 0), gray-level totals 0).
    virtual void SetAcquisitionCoordinate(const glm::vec3& coordinate);
    virtual glm::vec3 GetAcquisitionCoordinate();
    virtual void SetBlockHash(const std::string& hash);
    virtual std::string GetBlockHash();
    virtual void SetCitation(const std::string& citation);
    virtual std::string GetCitation();
    virtual void SetLiveAcquisitionDirectory(const std::string& folder);
    virtual std::string GetLiveAcquisitionDirectory();
    virtual void SetLiveFilesPerImage(int count);
    virtual int GetLiveFilesPerImage();
    void SetGrayLevelDensityRatio(float ratio);
    float GetGrayLevelDensityRatio();
    void SetMedianFilterSize(uint16_t size);
    uint16_t GetMedianFilterSize();
    void SetSampleWeight(float weight);
    float GetSampleWeight();
    void SetUseDensityRatio(bool use);
    bool GetUseDensityRatio();
    void SetUnpaddedImageDimensions(const glm::ivec3& dimensions);
    glm::ivec3 GetUnpaddedImageDimensions();
    // Sum of the gray values of a channel (counted from 0).
    uint64_t GetTotalGrayLevelEstimate(int channel);

    // Settings of an experiment; an experiment that is not registered is
    // reported and gives the empty result.
    virtual std::vector<glm::vec4> GetCutplanes(const std::string& experiment);
    virtual bool SetDVIDFields(const std::string& experiment, const std::string& server, const std::string& uuid,
                               const std::string& dataTypeName);
    virtual std::string GetDVIDServer(const std::string& experiment);
    virtual std::string GetDVIDUUID(const std::string& experiment);
    virtual std::string GetDVIDDataTypeName(const std::string& experiment);
    // The (low, high) intensity window of each of the channels that the
    // active shader of a renderer (0 and up) shows, from its threshold
    // settings, within 0 to the type's largest value (255, 65535 or
    // 4294967295). A stored number that does not parse is left out.
    std::vector<glm::uvec2> GetThresholds(const std::string& experiment, int renderer, ProjectIO::DataType dataType,
                                          ProjectIO::Channels channels);
    // Render defaults of a new project, written for experiment "default".
    virtual void ApplyAbsorptionModel();
    virtual void ApplyMIPModel();
    // The source's contrast text: one number, or one per channel.
    virtual void ApplyContrastDefaults(const std::string& contrast);
    // The source's window text: "low high", or a (low, high) pair per channel.
    virtual void ApplyWindowDefaults(const std::string& window);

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
