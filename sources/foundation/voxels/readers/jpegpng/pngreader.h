#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/voxels/readers/ireader.h"

// A stack of PNG pictures, one z plane each, in the order given. 1, 2 and 4
// bit grey samples are scaled to 8 bits, palette pictures give their colours
// (RGB8), 16-bit samples come in the machine's byte order.
class ORV_API PNGReader : public IReader
{
public:
    // What decoding one file yields.
    struct Description
    {
        ProjectIO::DataType dataType = ProjectIO::UINT8;
        int32_t channels = 0;
        uint16_t components = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        int32_t bitDepth = 0;
        int32_t colorType = -1;
        std::vector<std::array<unsigned char, 3>> palette;
        // Decoded rows as stored (packed, big-endian), top first, rowBytes
        // apart; kept only when asked.
        std::unique_ptr<unsigned char[]> pixels;
        size_t rowBytes = 0;
        // Why decoding failed; empty after success.
        std::string error;
    };

    PNGReader() = default;
    ~PNGReader() override;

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

private:
    static Description ReadPNG(const std::string& path, bool withRows);
    // Copies the decoded rows into the raster (cropping or padding a picture
    // of another size); false when the pixel format differs from the stack's.
    bool Read(Raster& raster, const Description& description, const std::string& path) const;
    // The facts of the description without its pixels.
    static Description Facts(const Description& description);
    Raster ReadImagePlane(int z) const;

    std::vector<std::string> m_files;
    Description m_description;
};
