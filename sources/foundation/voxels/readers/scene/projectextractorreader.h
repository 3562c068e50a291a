#pragma once

// The region of interest of the project open in the scene as a volume of its
// own: the voxels inside the current region box, at full resolution, with a
// chosen list of channels, ready to be converted into a new, smaller
// project. CopyColorsToROIProject carries the source's colours and display
// settings over to that project, reduced to the chosen channels.

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxexport.h"

class BaseProject;
class Core;
class VoxelProject;

class ORV_API ProjectExtractorReader : public IReader
{
public:
    // Over the core's current project; without one the reader is empty
    // (size 0) and must not be read.
    explicit ProjectExtractorReader(Core* core);

    using IReader::ReadBlock;
    // The box at offset of the region, all included channels; the region is
    // read afresh on every call.
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    // The region's extent in voxels, each side rounded up.
    glm::ivec3 GetSize() const override;
    int GetFrameCount() const override;
    ProjectIO::DataType GetDataType() const override;
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override { return true; }
    // Project channels to deliver, in output order; an empty list delivers
    // every channel. Indices the project lacks, and any past the fourth, are
    // dropped with a log line.
    void SetIncludedChannels(const std::vector<int>& channels) override;

    // Carries the colour switch list and the current render's parameters of
    // shader preset preset (0 to 13) from source to target, reduced to
    // channels (source channel indices, in target order). False, with the
    // reason logged, when nothing could be carried.
    static bool CopyColorsToROIProject(VoxelProject* source, ProjectIO::Project target, int preset,
                                       const std::vector<int>& channels);

private:
    ProjectIO::Project m_project;
    BaseProject* m_sceneProject = nullptr;
    int m_outputChannels = 0;
    int m_projectChannels = 0;
    glm::vec3 m_voxelSize{1.0f};
};

// A source over a new extractor of the core's current project.
ORV_API DataProvider GetProjectExtractorDataProvider(Core* core);
