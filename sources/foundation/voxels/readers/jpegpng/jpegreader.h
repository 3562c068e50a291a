#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/voxels/readers/ireader.h"

struct jpeg_common_struct;

// A stack of JPEG pictures, one z plane each, in the order given. 8-bit
// samples: grey (R8), colour as red, green, blue (RGB8), or the four
// components of CMYK files as they are stored (RGBA8).
class ORV_API JPEGReader : public IReader
{
public:
    // What decoding one file yields.
    struct Description
    {
        ProjectIO::DataType dataType = ProjectIO::UINT8;
        int32_t channels = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        int32_t bitsPerSample = 0;
        uint16_t components = 0;
        // Why decoding failed; empty after success.
        std::string error;
    };

    JPEGReader() = default;
    ~JPEGReader() override;

    // Stores the list and decodes the first file for the size and format of
    // the stack. False (and an error in the log) when that file cannot be
    // decoded; the stack then has size 0.
    bool OpenFiles(const std::vector<std::string>& files);

    using IReader::ReadBlock;
    // Whole planes only: offset (0, 0, z), size (width, height, 1). Plane z
    // is file z modulo the number of files; the frame is ignored.
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override;
    int GetFrameCount() const override { return 1; }
    ProjectIO::DataType GetDataType() const override { return m_description.dataType; }
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override { return false; }

    // Hooks of libjpeg's error manager: a fatal error returns to the
    // decoding call; messages go to the log.
    static void ErrorExit(jpeg_common_struct* info);
    static void OutputMsg(jpeg_common_struct* info);

private:
    // Decodes a file. With a target raster, its rows go straight into the
    // raster (a picture of another size is cropped or padded); the decoding
    // stops there when the pixel format differs from the raster's.
    static Description ReadJPEG(const std::string& path, Raster* target);
    Raster ReadImagePlane(int z) const;

    std::vector<std::string> m_files;
    Description m_description;
};
