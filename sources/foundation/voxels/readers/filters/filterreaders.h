#pragma once

#include <memory>

#include "foundation/voxels/readers/ireader.h"
#include "qxframework/qxexport.h"

// Readers that transform the blocks of one to four other readers while they
// are read: channel merge, channel extraction, inversion, sample-type
// conversion and a linear value transform. A block request goes to every
// input with the same offset, size and frame; nothing is cached. Filters can
// be stacked and stand wherever a reader is expected.
//
// A filter reports what its own data is: size, frames, arbitrary-read support
// and the DICOM/NIfTI/window/contrast hints come from the first input, the
// sample type and channel count from the filter; everything else keeps the
// reader interface's defaults (voxel size (1, 1, 1), one resolution level, a
// level read answered at full resolution).

// The base of every filter: holds the first input.
class ORV_API FilterReader : public IReader
{
public:
    explicit FilterReader(std::shared_ptr<IReader> input);
    FilterReader(const FilterReader&) = default;
    FilterReader& operator=(const FilterReader&) = default;
    FilterReader(FilterReader&&) = default;
    FilterReader& operator=(FilterReader&&) = default;
    ~FilterReader() override;

    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override = 0;
    glm::ivec3 GetSize() const override;
    int GetFrameCount() const override;
    ProjectIO::DataType GetDataType() const override;
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override;
    // No filter changes the grid: a merged or converted volume keeps the
    // size of its voxels.
    using IReader::GetVoxelDimensions;
    glm::vec3 GetVoxelDimensions() override;
    std::string GetVoxelUnit() const override;
    glm::mat4 GetNIfTIAffine() override;
    glm::vec4 GetDCMBiasAndScale() override;
    std::string GetWindowString() const override;
    std::string GetContrastString() const override;
    OpticalModel GetDefaultOpticalModel() const override;

protected:
    // The block of an input; the empty raster (reported) when the filter was
    // built over no reader.
    static Raster ReadInput(const std::shared_ptr<IReader>& input, const glm::ivec3& offset, const glm::ivec3& size,
                            int frame);
    static int ChannelsOf(const std::shared_ptr<IReader>& input);

    std::shared_ptr<IReader> m_input;
};

// The channels of two volumes side by side: the first's, then the second's.
class ORV_API ChannelCombiner2 : public FilterReader
{
public:
    ChannelCombiner2(std::shared_ptr<IReader> a, std::shared_ptr<IReader> b);
    ~ChannelCombiner2() override;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    using FilterReader::ReadBlock;
    ProjectIO::Channels GetChannelsCount() const override;

private:
    std::shared_ptr<IReader> m_second;
};

class ORV_API ChannelCombiner3 : public FilterReader
{
public:
    ChannelCombiner3(std::shared_ptr<IReader> a, std::shared_ptr<IReader> b, std::shared_ptr<IReader> c);
    ~ChannelCombiner3() override;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    using FilterReader::ReadBlock;
    ProjectIO::Channels GetChannelsCount() const override;

private:
    std::shared_ptr<IReader> m_second;
    std::shared_ptr<IReader> m_third;
};

class ORV_API ChannelCombiner4 : public FilterReader
{
public:
    ChannelCombiner4(std::shared_ptr<IReader> a, std::shared_ptr<IReader> b, std::shared_ptr<IReader> c,
                     std::shared_ptr<IReader> d);
    ~ChannelCombiner4() override;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    using FilterReader::ReadBlock;
    ProjectIO::Channels GetChannelsCount() const override;

private:
    std::shared_ptr<IReader> m_second;
    std::shared_ptr<IReader> m_third;
    std::shared_ptr<IReader> m_fourth;
};

// One channel of a volume, as a one-channel volume of the same sample type.
class ORV_API ChannelExtracter : public FilterReader
{
public:
    ChannelExtracter(std::shared_ptr<IReader> input, int channel);
    ~ChannelExtracter() override;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    using FilterReader::ReadBlock;
    ProjectIO::Channels GetChannelsCount() const override;

private:
    int m_channel = 0;
};

// Integers complemented (255 - v, 65535 - v, 2^32 - 1 - v), floats 1 - v.
class ORV_API ColorInverse : public FilterReader
{
public:
    explicit ColorInverse(std::shared_ptr<IReader> input);
    ~ColorInverse() override;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    using FilterReader::ReadBlock;
};

// 16-bit samples: 8-bit values unchanged, 32-bit values' high half, floats
// times 65535 truncated.
class ORV_API ConverterTo16Bit : public FilterReader
{
public:
    explicit ConverterTo16Bit(std::shared_ptr<IReader> input);
    ~ConverterTo16Bit() override;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    using FilterReader::ReadBlock;
    ProjectIO::DataType GetDataType() const override;
};

// Float samples: integers scaled into [0, 1], floats copied.
class ORV_API ConverterToFloat : public FilterReader
{
public:
    explicit ConverterToFloat(std::shared_ptr<IReader> input);
    ~ConverterToFloat() override;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    using FilterReader::ReadBlock;
    ProjectIO::DataType GetDataType() const override;
};

// 8-bit samples: the top byte of integers, floats times 255 truncated.
class ORV_API ConvertorTo8Bit : public FilterReader
{
public:
    explicit ConvertorTo8Bit(std::shared_ptr<IReader> input);
    ~ConvertorTo8Bit() override;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    using FilterReader::ReadBlock;
    ProjectIO::DataType GetDataType() const override;
};

// v * scale + offset in single precision; truncated and clamped to the range
// of 8- and 16-bit samples.
class ORV_API LinearTransform : public FilterReader
{
public:
    LinearTransform(std::shared_ptr<IReader> input, float scale, float offset);
    ~LinearTransform() override;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    using FilterReader::ReadBlock;

private:
    float m_scale = 1.0f;
    float m_offset = 0.0f;
};

// Factories: each builds the filter over the readers the given providers
// wrap (first argument first) and returns a new provider over it, so a chain
// of filters wraps filters directly, never provider handles.
ORV_API DataProvider Combine2(DataProvider a, DataProvider b);
ORV_API DataProvider Combine3(DataProvider a, DataProvider b, DataProvider c);
ORV_API DataProvider Combine4(DataProvider a, DataProvider b, DataProvider c, DataProvider d);
ORV_API DataProvider ExtractChannel(DataProvider provider, int channel);
ORV_API DataProvider Invert(DataProvider provider);
ORV_API DataProvider ConvertTo8Bit(DataProvider provider);
ORV_API DataProvider ConvertTo16Bit(DataProvider provider);
ORV_API DataProvider ConvertToFloat(DataProvider provider);
ORV_API DataProvider ApplyTransform(DataProvider provider, float scale, float offset);
