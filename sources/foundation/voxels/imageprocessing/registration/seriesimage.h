#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

// The images the registration holds and hands to elastix: one 3-D volume of
// one channel in the sample type of its source, with its voxel spacing.
namespace Registration
{
// Sample types, numbered as the pixel ids of the image library whose calls
// the registration follows (2 is 16-bit signed, 3 16-bit unsigned).
enum class PixelType : int
{
    Int8 = 0,
    UInt8 = 1,
    Int16 = 2,
    UInt16 = 3,
    Int32 = 4,
    UInt32 = 5,
    Float32 = 8,
    Float64 = 9,
};

// Bytes of one sample of the type.
int BytesPerSample(PixelType type);

struct Image
{
    PixelType type = PixelType::UInt16;
    glm::ivec3 size{0};
    glm::dvec3 spacing{1.0};
    // Samples in the machine's byte order, x fastest, then y, then z; no row
    // padding.
    std::vector<unsigned char> samples;

    uint64_t VoxelCount() const;
};

// Reads a list of files as one volume through the engine's reader of their
// format (chosen from the first file's extension; DICOM files may have none).
// Signed TIFF samples stay signed; the other readers deliver signed samples
// already moved into the unsigned range. False, with the reason, when the
// files are not one readable single-channel volume.
bool ReadImageSeries(const std::vector<std::string>& files, Image& image, std::string& reason);

// The image as unsigned 16-bit samples that span 0 to 65535: a 16-bit signed
// image has its sign bits flipped (v + 32768, order kept) before the
// stretch; every image is stretched linearly from its minimum to 0 and its
// maximum to 65535, then truncated. A constant image becomes 0; NaN becomes 0.
std::vector<uint16_t> ToFullRangeUInt16(const Image& image);
} // namespace Registration
