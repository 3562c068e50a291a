#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "qxframework/qxexport.h"

// The HDF5 reader of the microscopy readers, reachable through readers built
// on it.
class HDF5Reader;

// The one interface through which a volume is read, whatever its source: a
// 4-D volume (x, y, z, frames) of one sample type with 1 to 4 channels,
// optionally with coarser resolution levels, from which any box is returned
// as a Raster of the reader's type and exactly the requested size.
//
// A reader implements the five pure operations and overrides the rest where
// its format has more to say. The order of the virtual operations is fixed.
class ORV_API IReader
{
public:
    // The rendering model a reader suggests for its data.
    enum OpticalModel : int32_t
    {
        DEFAULT = 0,
        ABSORPTION = 1,
        MIP = 2,
    };

    // One of several volumes held by one source, as text.
    struct VolumeInfo
    {
        std::string name;
        std::string comments;
        std::string date;
        std::string channelCount;
        std::string dimensions;
    };

    IReader() = default;
    IReader(const IReader&) = default;
    IReader& operator=(const IReader&) = default;

    // The box at offset of the given size from a resolution level (0 = full
    // resolution). Default: the full-resolution block; the level is ignored.
    virtual Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame, int level);
    // The box at offset of the given size of frame (0-based), full resolution.
    virtual Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) = 0;
    // Extent of the volume in voxels.
    virtual glm::ivec3 GetSize() const = 0;
    virtual int GetFrameCount() const = 0;
    // Default (0, 0, 0); no reader gives the unit form a meaning.
    virtual glm::vec3 GetVoxelDimensions(std::string unit);
    // Physical size of one voxel along x, y, z. Default (1, 1, 1).
    virtual glm::vec3 GetVoxelDimensions();
    virtual ProjectIO::DataType GetDataType() const = 0;
    virtual ProjectIO::Channels GetChannelsCount() const = 0;
    // True when ReadBlock accepts any box inside the volume; false for plane
    // readers, which accept only offset (0, 0, z) and size (x, y, 1).
    virtual bool HasSupportOfArbitraryReads() const = 0;
    // Bytes per voxel of the reader's raster type.
    virtual uint64_t GetBytesPerVoxel() const;
    // Bytes per voxel * (size.x rounded up to a multiple of 4) * y * z.
    virtual uint64_t GetDataSizeForBlock(glm::ivec3 size) const;
    // Default 1.
    virtual int GetResolutionLayersCount() const;
    // Sampling factor of readers that resample on read. Default: reports
    // that sampling is not supported and returns 0.
    virtual float GetSampleMagnitude() const;
    virtual void SetSampleMagnitude(float magnitude);
    // Tile stitching of tiled sources. Default: reports it is not supported.
    virtual void SetStitchMode(bool stitch);
    // Default "Channel 1" ... "Channel N".
    virtual std::vector<std::string> GetChannelNames();
    // The channels a reader that can leave channels out is to deliver.
    virtual std::vector<int> GetIncludedChannels() const;
    virtual void SetIncludedChannels(const std::vector<int>& channels);
    // Sources holding several volumes (series) list them; the selected one
    // is what the other operations describe. Defaults: 1, empty, nothing.
    virtual int GetVolumeCount() const;
    // NIfTI voxel-to-world transform. Default all zeros.
    virtual glm::mat4 GetNIfTIAffine();
    // DICOM rescale and window hints. Defaults zero and empty.
    virtual glm::vec4 GetDCMBiasAndScale();
    virtual std::vector<VolumeInfo> GetVolumeInfo() const;
    virtual void SetSelectedVolume(int volume);
    virtual std::string GetWindowString() const;
    virtual std::string GetContrastString() const;
    // Default null.
    virtual HDF5Reader* GetNativeHDF5Reader();
    // "m", "mm", "nm", "\xB5m" (Latin-1); empty when the source gives none.
    virtual std::string GetVoxelUnit() const;
    virtual OpticalModel GetDefaultOpticalModel() const;
    virtual ~IReader();

protected:
    std::vector<int> m_includedChannels;
};

// Readers of signed samples hand them out in offset binary (the value plus
// half the sample's range, so that their order survives as unsigned
// numbers); this is that half, so the source's values can be given back.
class ORV_API SignedSampleSource
{
public:
    virtual ~SignedSampleSource() = default;
    // 0 when the samples handed out are the source's own.
    virtual int64_t GetSampleOffset() const = 0;
};

// The copyable handle through which a reader is held and read: it shares one
// reader (copies read from the same object) and forwards every operation to
// it. A handle without a reader is not valid; callers check Valid first.
//
// Levels above 0 go to the wrapped reader's level form: a reader that
// transforms voxels (the filter readers of filters/, built on FilterReader)
// must have its level form reach the transform, as IReader's default does.
class ORV_API DataProvider : public IReader
{
public:
    DataProvider() = default;
    DataProvider(std::shared_ptr<IReader> reader);
    // Shares the reader; the handle's own included-channel list starts empty.
    DataProvider(const DataProvider& other);
    DataProvider& operator=(const DataProvider& other);
    ~DataProvider() override;

    std::shared_ptr<IReader> GetReader() const { return m_reader; }
    bool Valid() const { return m_reader != nullptr; }
    // The wrapped reader's offset of signed samples; 0 for readers that
    // hand out their source's values (filters included).
    int64_t GetSampleOffset() const;

    // Level 0 goes through the three-argument form (so that a filter's
    // override applies), other levels to the wrapped reader's level form.
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame, int level) override;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override;
    int GetFrameCount() const override;
    glm::vec3 GetVoxelDimensions(std::string unit) override;
    glm::vec3 GetVoxelDimensions() override;
    ProjectIO::DataType GetDataType() const override;
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override;
    uint64_t GetBytesPerVoxel() const override;
    uint64_t GetDataSizeForBlock(glm::ivec3 size) const override;
    int GetResolutionLayersCount() const override;
    float GetSampleMagnitude() const override;
    void SetSampleMagnitude(float magnitude) override;
    void SetStitchMode(bool stitch) override;
    std::vector<std::string> GetChannelNames() override;
    std::vector<int> GetIncludedChannels() const override;
    void SetIncludedChannels(const std::vector<int>& channels) override;
    int GetVolumeCount() const override;
    glm::mat4 GetNIfTIAffine() override;
    glm::vec4 GetDCMBiasAndScale() override;
    std::vector<VolumeInfo> GetVolumeInfo() const override;
    void SetSelectedVolume(int volume) override;
    std::string GetWindowString() const override;
    std::string GetContrastString() const override;
    HDF5Reader* GetNativeHDF5Reader() override;
    std::string GetVoxelUnit() const override;
    OpticalModel GetDefaultOpticalModel() const override;

    // The wrapped reader's block from a resolution level.
    virtual Raster ReadBlockAtResolution(const glm::ivec3& offset, const glm::ivec3& size, int frame, int level);
    // The wrapped reader's voxel size, for callers holding a const handle.
    virtual glm::vec3 GetVoxelDimensions() const;

protected:
    std::shared_ptr<IReader> m_reader;
};
