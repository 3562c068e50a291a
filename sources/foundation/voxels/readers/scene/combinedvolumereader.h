#pragma once

// The current and the attached project of the scene resampled onto one grid
// that covers both in world space, each placed by its own transformation as
// it stood when the reader was made; a source like any other, so the pair
// can be converted into one project. The projects either add their channels
// (the first project's, then the second's) or, in stitch mode, share them,
// the brighter sample winning. Samples of a narrower type are scaled to the
// combined type by the ratio of the types' largest values (8 to 16 bits:
// x 257). A project with fewer frames repeats its last frame. Floating
// sample types cannot be combined: the reader is then empty. Without
// stitching, channels beyond the fourth are left out, with a warning.

#include <array>
#include <memory>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxexport.h"

class Core;
class ITransformation;
class OctreeDriver;

class ORV_API CombinedVolumeReader : public IReader
{
public:
    // Over the core's current and attached projects; without both the
    // reader is empty (size 0).
    explicit CombinedVolumeReader(Core* core);
    ~CombinedVolumeReader() override;
    CombinedVolumeReader(const CombinedVolumeReader&) = delete;
    CombinedVolumeReader& operator=(const CombinedVolumeReader&) = delete;

    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override;
    int GetFrameCount() const override;
    ProjectIO::DataType GetDataType() const override;
    ProjectIO::Channels GetChannelsCount() const override;
    // Any box can be read, but plane by plane keeps the lookups local.
    bool HasSupportOfArbitraryReads() const override { return false; }
    // Grid voxels along the union box's diagonal.
    float GetSampleMagnitude() const override { return m_magnitude; }
    void SetSampleMagnitude(float magnitude) override;
    void SetStitchMode(bool stitch) override { m_stitch = stitch; }
    // A grid voxel measured in the first project's physical units, and that
    // project's unit: the combination is a volume of the same world.
    using IReader::GetVoxelDimensions;
    glm::vec3 GetVoxelDimensions() override;
    std::string GetVoxelUnit() const override { return m_unit; }

private:
    struct Source
    {
        ProjectIO::Project project;
        std::unique_ptr<ITransformation> transformation;
        glm::mat4 worldToLocal{1.0f};
        glm::vec3 localMin{0.0f};
        glm::vec3 localMax{0.0f};
        glm::vec3 voxelSize{1.0f};
        std::unique_ptr<OctreeDriver> octree;
        int channels = 0;
        int frames = 0;
        ProjectIO::DataType type = ProjectIO::UINT8;
    };

    std::array<Source, 2> m_sources;
    bool m_usable = false;
    glm::vec3 m_unionMin{0.0f};
    glm::vec3 m_unionMax{0.0f};
    glm::vec3 m_direction{0.0f};
    float m_magnitude = 0.0f;
    glm::vec3 m_spacing{0.0f};
    bool m_stitch = false;
    std::string m_unit;
    // Channels beyond the fourth are left out; told once.
    bool m_toldChannelLimit = false;
};

// A source over a new combination of the core's current and attached projects.
ORV_API DataProvider GetCombinedDataProvider(Core* core);
