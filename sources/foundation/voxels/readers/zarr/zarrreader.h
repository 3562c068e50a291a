#pragma once

// OME-Zarr images: a multiscale image ("multiscales", "axes", "datasets",
// "coordinateTransformations", "omero") whose levels are Zarr arrays of
// format version 2 (".zattrs", ".zarray") or 3 ("zarr.json"), in a local
// folder, behind an HTTP address or in an S3 bucket. Each dataset is one
// resolution level; blocks are read chunk by chunk on the reader's own pool.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>
#include <json/value.h>

#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/zarr/zarrcodec.h"
#include "foundation/voxels/zarr/zarrstore.h"

class TaskManager;

namespace Zarr
{
// What the reader keeps of one level's array.
struct ORV_API ArrayInfo
{
    explicit ArrayInfo(const boost::filesystem::path& arrayPath) : path(arrayPath) {}

    // Folder of the array below the store's root.
    boost::filesystem::path path;
    // Put before every chunk key: "c" and the separator under the version 3
    // default key encoding.
    std::string chunkKeyPrefix;
    uint32_t sizeX = 0;
    uint32_t sizeY = 0;
    uint32_t sizeZ = 0;
    int32_t channelCount = 1;
    uint32_t frameCount = 1;
    int32_t chunkX = 0;
    int32_t chunkY = 0;
    int32_t chunkZ = 0;
    int32_t chunkC = 1;
    int32_t chunkT = 1;
    std::string separator = "/";
    ProjectIO::DataType dataType = ProjectIO::HALF_FLOAT;
    // Two's-complement samples, shifted to unsigned after a block is read.
    bool isSigned = false;
    // An integer, or a 32-bit float in the low 32 bits.
    uint64_t fillValue = 0;
    // Version 2; none means raw chunks.
    BytesCodecPtr compressor;
    bool bigEndian = false;
    // Version 3.
    CodecChain codecChain;
};
} // namespace Zarr

class ORV_API ZarrReader : public IReader
{
public:
    ZarrReader();
    ZarrReader(const ZarrReader&) = delete;
    ZarrReader& operator=(const ZarrReader&) = delete;
    // Stops the pool's workers before anything they use goes.
    ~ZarrReader() override;

    // Opens the store at path (a folder, "http..." or "s3://...") with the
    // cache folder handed to the store, and reads the image's metadata. False,
    // with a notification where there is something to say, when the image
    // cannot be read; the reason is also kept in GetOpenError. Never throws.
    bool OpenFile(const std::string& path, const std::string& cacheFolder = std::string());
    // The same over a store that is already open.
    bool OpenStore(Zarr::StorePtr store);
    // file is the root metadata file (".zattrs" or "zarr.json"); the ratio
    // of the first two levels is not checked.
    bool OpenFileDeprecated(const std::string& file);
    // Whether a store can be opened at path; no metadata is read. The store
    // built replaces the reader's, also when it does not open.
    bool DoesFileExist(const std::string& path, const std::string& cacheFolder = std::string());
    const std::string& GetOpenError() const { return m_openError; }

    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame, int level) override;
    glm::ivec3 GetSize() const override;
    int GetFrameCount() const override;
    ProjectIO::DataType GetDataType() const override;
    // The array's channels after opening (possibly more than four); the
    // number of included channels after SetIncludedChannels.
    ProjectIO::Channels GetChannelsCount() const override;
    std::vector<std::string> GetChannelNames() override;
    int GetResolutionLayersCount() const override { return static_cast<int>(m_levels.size()); }
    bool HasSupportOfArbitraryReads() const override;
    std::vector<int> GetIncludedChannels() const override;
    // One to four distinct channels of the array; any other list is refused
    // with a message and the included channels stay as they were.
    void SetIncludedChannels(const std::vector<int>& channels) override;
    using IReader::GetVoxelDimensions;
    glm::vec3 GetVoxelDimensions() override { return m_voxelSize; }
    std::string GetVoxelUnit() const override { return m_voxelUnit; }

    // 8 when level n + 1 halves level n in x, y and z; 4 when in x and y.
    int GetTreeK() const { return m_treeK; }
    int GetZarrVersion() const { return m_zarrVersion; }
    Zarr::StoreType GetStoreType() const;
    boost::filesystem::path GetLocalPath() const;
    // The store's cache; these need a store (after OpenFile or DoesFileExist).
    uint64_t GetLocalCacheSize();
    uint64_t GetLocalCacheLimit();
    void SetLocalCacheLimit(unsigned long long limit);
    // Clears the cached chunks of every level.
    void ClearLocalCache();

    const std::vector<Zarr::ArrayInfo>& GetLevels() const { return m_levels; }
    const Zarr::AxisLayout& GetAxisLayout() const { return m_layout; }
    const boost::filesystem::path& GetSeriesPath() const { return m_seriesPath; }
    // The array's own channel count at level 0, whatever is included.
    int GetArrayChannelCount() const { return m_arrayChannelCount; }

private:
    bool OpenImage();
    bool Refuse(const std::string& message, bool notify = true);
    // False when the file is missing (unreadable set) or is no JSON.
    bool ReadJson(const boost::filesystem::path& key, Json::Value& value, bool* unreadable = nullptr);
    bool FindSeriesPath(const Json::Value& metadata, boost::filesystem::path& series);
    bool ParseMultiscales(const Json::Value& metadata);
    bool ParseMultiscalesLegacy(const Json::Value& metadata);
    bool AddLevels(const Json::Value& multiscale);
    void ReadChannelNames(const Json::Value& metadata);
    bool ApplyShape(const Json::Value& shape, Zarr::ArrayInfo& level);
    void ApplyChunks(const Json::Value& chunks, Zarr::ArrayInfo& level) const;
    // A number, or "NaN", "Infinity", "-Infinity" or a number as text; other
    // text refuses the level.
    bool ReadFloatFill(const Json::Value& fill, Zarr::ArrayInfo& level);
    bool ParseArrayMetadataV2(const Json::Value& array, Zarr::ArrayInfo& level);
    bool ParseArrayMetadataV3(const Json::Value& array, Zarr::ArrayInfo& level);

    Raster AssembleBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame, int level);
    Raster LoadChunk(const Zarr::ArrayInfo& level, const std::string& blockPrefix, int channel, int frame,
                     const glm::ivec3& chunk, const glm::ivec3& offset, const glm::ivec3& size, glm::ivec3& placeAt);
    Raster ReadChunkV2(const std::string& key, const glm::ivec3& start, const glm::ivec3& size,
                       const Zarr::ArrayInfo& level, int channelInChunk, int frameInChunk);
    Raster ReadChunkV3(const std::string& key, const glm::ivec3& start, const glm::ivec3& size,
                       const Zarr::ArrayInfo& level, int channelInChunk, int frameInChunk);
    static void FillWithFillValue(Raster& raster, const Zarr::ArrayInfo& level);

    Zarr::AxisLayout m_layout;
    std::vector<std::string> m_channelNames;
    glm::vec3 m_voxelSize{1.0f};
    std::string m_voxelUnit;
    int m_treeK = 8;
    int m_zarrVersion = 2;
    std::vector<Zarr::ArrayInfo> m_levels;
    Zarr::StorePtr m_store;
    boost::filesystem::path m_seriesPath;
    std::unique_ptr<TaskManager> m_pool;
    bool m_downscalingCheck = true;
    bool m_angstrom = false;
    int m_arrayChannelCount = 1;
    std::string m_openError;
    mutable std::mutex m_channelMutex;
};

// A provider over an opened reader; an invalid provider when it does not
// open. OpenZarr takes the store's root metadata file, OpenZarrStore the store.
ORV_API DataProvider OpenZarr(std::string file);
ORV_API DataProvider OpenZarrStore(std::string path);
