#pragma once

// An OME-Zarr store opened in place as a read-only project: the octree's
// nodes are boxes of the store's own scales, read through its ZarrReader.
// What the project adds (metadata archive N.ovm, meshes N_meshes, mask files
// N.ovk and N_E.ovk) lies in the companion folder P/.Orvane, so that a store
// that is remote or read-only opens through a small pointer folder P whose
// ".Orvane/storePath.txt" names it; a remote store's chunks are cached in P.

#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "foundation/voxels/readers/zarr/zarrreader.h"
#include "projectfileio/wrapped/projectimpllevelsource.h"
#include "qxframework/qxexport.h"

namespace ProjectIO
{
class ORV_API ProjectImplZarr : public ProjectImplLevelSource
{
public:
    // The coarsest scale's size (each halving rounded up), doubled while a
    // block of the tree's factor holds fewer than 2^26 voxels, at most up
    // to level 0; a tree of factor 4 spans the whole depth. Sides rounded
    // up to a multiple of 4.
    static Sizing ComputeSizing(const glm::ivec3& size, int levels, int treeK);

    // Where the store lies, from the text of "storePath.txt": trailing line
    // ends and blanks dropped; a local path or an http://, https:// or s3://
    // address. False for anything else.
    static bool ParseStorePath(const std::string& text, std::string& location);
    // The store of the folder P: what P/.Orvane/storePath.txt names (a
    // relative path counts from P), else P itself. False, with why, when that
    // file names no store.
    static bool FindStoreLocation(const boost::filesystem::path& folder, std::string& location, std::string& why);

    ProjectImplZarr();
    ~ProjectImplZarr() override;
    static std::shared_ptr<ProjectImplZarr> Create();

    // Opens the store of the folder P (the store itself, or a pointer
    // folder) named name. False, with the reason in GetOpenError and the
    // log, when the store does not open; the back end then stays PS_INVALID.
    bool Open(const boost::filesystem::path& folder, const std::string& name);
    const std::string& GetOpenError() const { return m_openError; }
    std::shared_ptr<ZarrReader> GetReader() const { return m_reader; }

    // The experiment stays as it is; a store without a voxel size takes the
    // reader's, with its unit.
    void SetExperiment(const std::string& name) override;
    // P/.Orvane/N.zattrs, whether it exists or not.
    boost::filesystem::path GetPathToOrvFile() override;
    // The store's "voxelSize", or the reader's when none is stored.
    glm::vec3 GetVoxelSize() override;
    void CreateIndex() override;
    // The store's "includedChannels" go to the reader; without any, the
    // reader's current choice is stored.
    void ApplyIncludedChannels() override;
    int GetFrameCount() const override;
    // The included channels.
    Channels GetChannelCount() override;
    DataType GetDataType() override;
    glm::ivec3 GetImageSize() const;

protected:
    int GetSourceLevelCount() override;
    Raster ReadSourceBox(const glm::ivec3& offset, const glm::ivec3& size, int timepoint, int level) override;
    const char* GetSourceKind() const override { return "OME-Zarr"; }
    void OnLoaderRead(int path, std::chrono::steady_clock::time_point start) override;

private:
    bool Fail(const std::string& why);
    void ReadIncludedChannels(const boost::filesystem::path& file);

    std::shared_ptr<ZarrReader> m_reader;
    boost::filesystem::path m_companionFolder;
    std::string m_name;
    std::string m_openError;
};
} // namespace ProjectIO
