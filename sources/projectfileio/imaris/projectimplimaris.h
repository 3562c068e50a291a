#pragma once

// An Imaris file opened in place as a read-only project: the octree's nodes
// are boxes of the file's own resolution levels, read through its
// HDF5Reader. Its metadata archive (N.ovm), meshes (N_meshes) and mask files
// (N.ovk, N_E.ovk) lie beside the file; on every open the file's spots
// become counting points of the project.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "foundation/voxels/readers/imaris/hdf5reader.h"
#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/wrapped/projectimpllevelsource.h"
#include "qxframework/qxexport.h"

namespace ProjectIO
{
class ORV_API ProjectImplImaris : public ProjectImplLevelSource
{
public:
    // The coarsest level's size, doubled until a block of the tree's factor
    // holds 64 MiB, at most up to level 0; a flat stack small enough gets a
    // quadtree whose blocks span the whole depth. A block is enlarged where
    // the tree would not cover the whole image (odd sizes), and its sides
    // are rounded up to a multiple of 4.
    static Sizing ComputeSizing(const glm::ivec3& size, int levels, uint64_t bytesPerVoxel);

    ProjectImplImaris();
    ~ProjectImplImaris() override;
    // A back end ready for Open, held by its own pointer.
    static std::shared_ptr<ProjectImplImaris> Create();

    // Opens folder/name.ims and reads its spots; false, with the reason
    // logged, when the file cannot be read.
    bool Open(const boost::filesystem::path& folder, const std::string& name);
    const DataProvider& GetReader() const { return m_reader; }

    // The experiment stays as it is; a store without a voxel size takes the
    // file's, with its unit.
    void SetExperiment(const std::string& name) override;
    boost::filesystem::path GetPathToOrvFile() override { return m_dataPath; }
    // The file's voxel size, whatever the store holds.
    glm::vec3 GetVoxelSize() override;
    void CreateIndex() override;
    // The store's "includedChannels", when it lists any, go to the reader.
    void ApplyIncludedChannels() override;
    int GetFrameCount() const override;
    Channels GetChannelCount() override;
    DataType GetDataType() override;

    // The spots read at open, one list per spot object.
    std::vector<std::vector<glm::vec3>> GetCounts() const { return m_spots; }
    // The file's filaments as one skeleton, imported at open.
    SWCP::Graph GetSWCGraph();
    // The file's full-resolution size.
    glm::ivec3 GetImageSize() const;

protected:
    int GetSourceLevelCount() override;
    Raster ReadSourceBox(const glm::ivec3& offset, const glm::ivec3& size, int timepoint, int level) override;
    const char* GetSourceKind() const override { return "Imaris"; }

private:
    DataProvider m_reader;
    HDF5Reader* m_native = nullptr;
    boost::filesystem::path m_dataPath;
    std::vector<std::vector<glm::vec3>> m_spots;
};
} // namespace ProjectIO
