#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/voxels/readers/ireader.h"

// NIfTI-1, NIfTI-2 and ANALYZE 7.5 volumes (".nii", ".hdr"/".img", ".nia",
// each also gzip-compressed). The whole file, every frame, is read into memory
// at opening and handed out one z plane at a time. A plane reader: only whole
// planes.
//
// Samples reach the raster as unsigned integers of the stored width: signed
// types in offset binary (the stored value plus half the range), and where the
// header gives a scale, the scaled value truncated toward zero and clamped to
// the sample's range. 32- and 64-bit floating-point elements reach it as
// 32-bit floats, values that are not finite as 0 before and after the scale.
// 64-bit integer and complex files are not supported: they report FLOAT and
// their planes are empty.
class ORV_API NIFTIReader : public IReader, public SignedSampleSource
{
public:
    NIFTIReader();
    // Copies hold their own voxel buffer.
    NIFTIReader(const NIFTIReader& other);
    NIFTIReader& operator=(const NIFTIReader& other);
    NIFTIReader(NIFTIReader&& other) noexcept;
    NIFTIReader& operator=(NIFTIReader&& other) noexcept;
    ~NIFTIReader() override;

    // Reads the file; false (after a notification) when it could not be read
    // or its data type is not supported.
    bool OpenFile(std::string path);

    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override { return m_size; }
    int GetFrameCount() const override { return m_frameCount; }
    ProjectIO::DataType GetDataType() const override { return m_dataType; }
    ProjectIO::Channels GetChannelsCount() const override;
    glm::vec3 GetVoxelDimensions() override { return m_voxelDimensions; }
    std::string GetVoxelUnit() const override { return m_voxelUnit; }
    // The header's sform (or qform) as rows, in the columns of the result;
    // zero when the header sets neither.
    glm::mat4 GetNIfTIAffine() override { return m_affine; }
    bool HasSupportOfArbitraryReads() const override { return false; }
    int64_t GetSampleOffset() const override { return m_sampleOffset; }

private:
    void ReadNIFTI(const std::string& path);
    Raster ReadImagePlane(int z, int frame) const;

    ProjectIO::DataType m_dataType = ProjectIO::FLOAT;
    bool m_typeSupported = false;
    int64_t m_sampleOffset = 0;
    int32_t m_channelCount = 0;
    uint16_t m_bitsPerSample = 0;
    int32_t m_frameCount = 0;
    glm::ivec3 m_size{0};
    glm::vec3 m_voxelDimensions{0.0f};
    std::string m_voxelUnit;
    glm::mat4 m_affine{0.0f};

    // Memory from the C allocator: the NIfTI library allocates the data and
    // frees it itself when a load fails, so it never reads into memory of
    // ours. Copies duplicate it.
    class VoxelBuffer
    {
    public:
        VoxelBuffer() = default;
        // Takes over bytes allocated with malloc.
        VoxelBuffer(void* bytes, size_t size) : m_bytes(static_cast<unsigned char*>(bytes)), m_size(size) {}
        VoxelBuffer(const VoxelBuffer& other);
        VoxelBuffer& operator=(const VoxelBuffer& other);
        VoxelBuffer(VoxelBuffer&& other) noexcept;
        VoxelBuffer& operator=(VoxelBuffer&& other) noexcept;
        ~VoxelBuffer();
        const unsigned char* data() const { return m_bytes; }
        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }

    private:
        unsigned char* m_bytes = nullptr;
        size_t m_size = 0;
    };

    // Every element of the file in the machine's byte order, with its NIfTI
    // datatype code and the header's scale.
    VoxelBuffer m_voxels;
    int32_t m_niftiDatatype = 0;
    int32_t m_elementSize = 0;
    double m_sclSlope = 1.0;
    double m_sclIntercept = 0.0;
};
