/*
 * Turns a list of image files into one packed 3-D volume in memory and rescales such a volume to
 * 16 bits. ReadImageSeries picks the format from the first file, opens a provider for it and lets
 * ReadVolume check the shape, settle the sample type and copy the planes in order of z. Failures
 * found on the way come back as false with a reason. ToFullRangeUInt16 needs only the finished
 * Image, and relies on its type, size and samples agreeing with one another.
 */
#include "foundation/voxels/imageprocessing/registration/seriesimage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <type_traits>

#include <glm/gtc/packing.hpp>
#include <tiffio.h>

#include "foundation/voxels/readers/openreaders.h"

namespace Registration
{
namespace
{
std::string LowerCase(std::string text)
{
    // std::tolower is defined only for unsigned char values and EOF, so the lambda takes each byte
    // as unsigned; a byte above 127 passed as a negative char would be undefined behaviour.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    // The length test has to come first: for a text shorter than the ending the subtraction would
    // wrap around and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// DICOM files need no extension: the preamble is followed by "DICM".
bool HasDicomMagic(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // 128 bytes of preamble and the four of the magic. A file that is shorter or cannot be opened
    // fails the read and counts as not DICOM.
    char bytes[132] = {};
    return file.read(bytes, sizeof bytes) && std::memcmp(bytes + 128, "DICM", 4) == 0;
}

// Whether a TIFF file stores signed integers: its reader hands their bits on
// unchanged, as if they were unsigned.
bool TiffSamplesAreSigned(const std::string& path)
{
    // "m" turns off libtiff's memory mapping. Only the first directory of the file is looked at.
    TIFF* tif = TIFFOpen(path.c_str(), "rm");
    if (!tif)
        return false;
    uint16_t format = SAMPLEFORMAT_UINT;
    // The defaulted lookup also answers for files without the tag, which TIFF takes as unsigned.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFClose(tif);
    return format == SAMPLEFORMAT_INT;
}

enum class Format
{
    TIFF,
    PNG,
    JPEG,
    BMP,
    DICOM,
    NIFTI,
    NRRD,
    MRC,
    Unknown,
};

Format FormatOf(const std::string& path)
{
    const std::string name = LowerCase(path);
    struct Ending
    {
        const char* text;
        Format format;
    };
    // No ending is the tail of another, so at most one entry matches and their order is free.
    // ".nii.gz" needs its own entry because such a name does not end in ".nii".
    static const Ending k_endings[] = {
        {".tif", Format::TIFF},   {".tiff", Format::TIFF},  {".png", Format::PNG},    {".jpg", Format::JPEG},
        {".jpeg", Format::JPEG},  {".bmp", Format::BMP},    {".dcm", Format::DICOM},  {".nii", Format::NIFTI},
        {".nii.gz", Format::NIFTI}, {".hdr", Format::NIFTI}, {".img", Format::NIFTI}, {".nrrd", Format::NRRD},
        {".nhdr", Format::NRRD},  {".mrc", Format::MRC},
    };
    for (const Ending& ending : k_endings)
        if (EndsWith(name, ending.text))
            return ending.format;
    // The file is opened only when its name has no known ending, so a DICOM file called "scan.png"
    // is still taken as PNG.
    return HasDicomMagic(path) ? Format::DICOM : Format::Unknown;
}

bool IsOneFileFormat(Format format)
{
    return format == Format::NIFTI || format == Format::NRRD || format == Format::MRC;
}

// Needs a non-empty list. The one-file formats look at files[0] alone; ReadImageSeries turns
// longer lists away first, as the further names would otherwise be ignored silently.
DataProvider Open(Format format, const std::vector<std::string>& files)
{
    switch (format)
    {
        case Format::TIFF: return files.size() == 1 ? OpenTIFF(files[0]) : OpenTIFFs(files, false);
        case Format::PNG: return OpenPNGs(files);
        case Format::JPEG: return OpenJPEGs(files);
        case Format::BMP: return OpenBMPs(files);
        case Format::DICOM: return OpenDICOMs(files);
        case Format::NIFTI: return OpenNIFTI(files[0]);
        case Format::NRRD: return OpenNRRD(files[0], false);
        case Format::MRC: return OpenMRC(files[0]);
        case Format::Unknown: break;
    }
    return DataProvider();
}

// The held sample type of a reader's type; false for one the registration
// does not take.
bool PixelTypeOf(ProjectIO::DataType type, bool isSigned, PixelType& pixel)
{
    // isSigned matters only for the integer types. For a type not listed here, pixel keeps its old
    // value.
    switch (type)
    {
        case ProjectIO::UINT8: pixel = isSigned ? PixelType::Int8 : PixelType::UInt8; return true;
        case ProjectIO::UINT16: pixel = isSigned ? PixelType::Int16 : PixelType::UInt16; return true;
        case ProjectIO::UINT32: pixel = isSigned ? PixelType::Int32 : PixelType::UInt32; return true;
        case ProjectIO::FLOAT:
        // Half floats are declared as Float32 here and CopyPlane widens them to match, so the two
        // must change together.
        case ProjectIO::HALF_FLOAT: pixel = PixelType::Float32; return true;
    }
    return false;
}

// Copies one plane's rows (padded in the raster) into the image at slice z;
// half floats become floats.
void CopyPlane(const Raster& plane, bool half, Image& image, int z)
{
    // Row length in the image, not in the raster: a half float takes 4 bytes here against 2 in the
    // source. A UInt16 image of 10 x 4 has rows of 20 bytes, so slice 2 starts at byte 160.
    const size_t rowBytes = static_cast<size_t>(image.size.x) * static_cast<size_t>(BytesPerSample(image.type));
    unsigned char* slice = image.samples.data() + static_cast<size_t>(z) * rowBytes * static_cast<size_t>(image.size.y);
    for (int y = 0; y < image.size.y; ++y)
    {
        const unsigned char* row = plane.GetScanLinePtr(y, 0);
        unsigned char* out = slice + static_cast<size_t>(y) * rowBytes;
        if (!half)
        {
            std::memcpy(out, row, rowBytes);
            continue;
        }
        for (int x = 0; x < image.size.x; ++x)
        {
            uint16_t bits;
            std::memcpy(&bits, row + 2 * x, sizeof bits);
            const float value = glm::unpackHalf1x16(bits);
            std::memcpy(out + 4 * x, &value, sizeof value);
        }
    }
}

// Fills image step by step and leaves it partly written on failure, so the caller passes a scratch
// image. Type and size must be set before any plane is copied, because CopyPlane derives its
// offsets from them.
bool ReadVolume(DataProvider& provider, Format format, const std::string& first, Image& image, std::string& reason)
{
    const glm::ivec3 size = provider.GetSize();
    if (!provider.Valid() || glm::any(glm::lessThanEqual(size, glm::ivec3(0))))
    {
        reason = "the files could not be opened as an image";
        return false;
    }
    if (provider.GetFrameCount() != 1)
    {
        reason = "the files hold " + std::to_string(provider.GetFrameCount()) +
                 " time frames, where one 3-D image is needed";
        return false;
    }
    if (provider.GetChannelsCount() != ProjectIO::SingleChannel)
    {
        reason = "the image has " + std::to_string(static_cast<int>(provider.GetChannelsCount())) +
                 " channels, where a single channel is needed";
        return false;
    }
    const ProjectIO::DataType dataType = provider.GetDataType();
    // The first file answers for the whole series.
    const bool isSigned = format == Format::TIFF && TiffSamplesAreSigned(first);
    if (!PixelTypeOf(dataType, isSigned, image.type))
    {
        reason = "its sample type cannot be registered";
        return false;
    }
    const Raster::DataType planeType = ProjectIO::DataTypeAndChannelToRasterType(dataType, ProjectIO::SingleChannel);
    image.size = size;
    const glm::vec3 spacing = provider.GetVoxelDimensions();
    // A spacing that is zero, negative, NaN or infinite is replaced by 1, for that axis alone.
    for (int axis = 0; axis < 3; ++axis)
        image.spacing[axis] = std::isfinite(spacing[axis]) && spacing[axis] > 0.0f ? spacing[axis] : 1.0;
    image.samples.assign(image.VoxelCount() * static_cast<uint64_t>(BytesPerSample(image.type)), 0);
    for (int z = 0; z < size.z; ++z)
    {
        Raster plane;
        try
        {
            plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
        }
        catch (const std::exception& error)
        {
            reason = "plane " + std::to_string(z) + " could not be read (" + error.what() + ")";
            return false;
        }
        // CopyPlane copies by image.size and image.type and checks nothing itself, so a plane of
        // another size or type must stop here or it would be read out of bounds.
        if (!plane.Valid() || plane.GetSize() != glm::ivec3(size.x, size.y, 1) || plane.GetDataType() != planeType)
        {
            reason = "plane " + std::to_string(z) + " could not be read";
            return false;
        }
        CopyPlane(plane, dataType == ProjectIO::HALF_FLOAT, image, z);
    }
    return true;
}

// Copies the bytes out instead of casting the pointer, since a byte buffer promises no alignment
// for T.
template <typename T>
T SampleAt(const unsigned char* samples, uint64_t i)
{
    T value;
    std::memcpy(&value, samples + i * sizeof(T), sizeof(T));
    return value;
}

// (v - min) * 65535 / (max - min) in double precision, truncated.
template <typename T>
std::vector<uint16_t> Stretch(const unsigned char* samples, uint64_t count)
{
    // The limits start inverted, so the first sample that is not NaN sets both; if there is none,
    // high stays below low.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (uint64_t i = 0; i < count; ++i)
    {
        const double v = static_cast<double>(SampleAt<T>(samples, i));
        if (std::isnan(v))
            continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    std::vector<uint16_t> out(count, 0);
    // Catches constant, empty and all-NaN images, and those with an infinite sample, before the
    // division; the result is then all zeros.
    if (!(high > low) || !std::isfinite(high - low))
        return out;
    const double range = high - low;
    for (uint64_t i = 0; i < count; ++i)
    {
        const double v = static_cast<double>(SampleAt<T>(samples, i));
        if (std::isnan(v))
            continue;
        // With low 100 and high 300, v = 200 gives 100 * 65535 / 200 = 32767.5, stored as 32767.
        const double scaled = (v - low) * 65535.0 / range;
        // The bounds are tested before the cast, as converting a double outside the range of
        // uint16_t is undefined.
        out[i] = scaled >= 65535.0 ? uint16_t(65535) : scaled > 0.0 ? static_cast<uint16_t>(scaled) : uint16_t(0);
    }
    return out;
}
} // namespace

int BytesPerSample(PixelType type)
{
    switch (type)
    {
        case PixelType::Int8:
        case PixelType::UInt8: return 1;
        case PixelType::Int16:
        case PixelType::UInt16: return 2;
        case PixelType::Int32:
        case PixelType::UInt32:
        case PixelType::Float32: return 4;
        case PixelType::Float64: return 8;
    }
    return 0;
}

uint64_t Image::VoxelCount() const
{
    // Each factor is widened before multiplying: 2048 x 2048 x 1024 is 2^32, which would wrap to 0
    // in 32 bits. A negative size counts as 0.
    return static_cast<uint64_t>(std::max(size.x, 0)) * static_cast<uint64_t>(std::max(size.y, 0)) *
           static_cast<uint64_t>(std::max(size.z, 0));
}

bool ReadImageSeries(const std::vector<std::string>& files, Image& image, std::string& reason)
{
    if (files.empty())
    {
        reason = "no file names were given";
        return false;
    }
    const Format format = FormatOf(files[0]);
    if (format == Format::Unknown)
    {
        reason = "the file " + files[0] + " is not in an image format that can be registered";
        return false;
    }
    if (IsOneFileFormat(format) && files.size() != 1)
    {
        reason = "a " + files[0] + " file holds a whole volume: give that one file alone";
        return false;
    }
    // Read into a local image, so the caller's image stays untouched unless everything succeeds.
    Image read;
    try
    {
        DataProvider provider = Open(format, files);
        if (!ReadVolume(provider, format, files[0], read, reason))
        {
            reason = "the series starting with " + files[0] + " cannot be used: " + reason;
            return false;
        }
    }
    catch (const std::exception& error)
    {
        // ReadVolume handles exceptions from reading a plane itself; this catches the others, such
        // as a failed allocation of the samples.
        reason = "the series starting with " + files[0] + " could not be read: " + error.what();
        return false;
    }
    image = std::move(read);
    return true;
}

std::vector<uint16_t> ToFullRangeUInt16(const Image& image)
{
    const uint64_t count = image.VoxelCount();
    const unsigned char* samples = image.samples.data();
    switch (image.type)
    {
        case PixelType::Int16:
        {
            // The sign-bit flip: v + 32768 read as unsigned keeps the order.
            std::vector<unsigned char> shifted(image.samples.size());
            for (uint64_t i = 0; i < count; ++i)
            {
                // -32768 becomes 0, -1 (0xFFFF) becomes 0x7FFF = 32767, and 0 becomes 32768.
                const uint16_t flipped = static_cast<uint16_t>(SampleAt<uint16_t>(samples, i) ^ 0x8000u);
                std::memcpy(shifted.data() + 2 * i, &flipped, sizeof flipped);
            }
            return Stretch<uint16_t>(shifted.data(), count);
        }
        case PixelType::UInt16: return Stretch<uint16_t>(samples, count);
        case PixelType::Int8: return Stretch<int8_t>(samples, count);
        case PixelType::UInt8: return Stretch<uint8_t>(samples, count);
        case PixelType::Int32: return Stretch<int32_t>(samples, count);
        case PixelType::UInt32: return Stretch<uint32_t>(samples, count);
        case PixelType::Float32: return Stretch<float>(samples, count);
        case PixelType::Float64: return Stretch<double>(samples, count);
    }
    return std::vector<uint16_t>(count, 0);
}
} // namespace Registration
