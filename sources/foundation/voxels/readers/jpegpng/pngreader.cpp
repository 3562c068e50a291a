/*
 * Turns a list of PNG files into a volume that is read one z plane at a time. Opening reads only
 * the header of the first file, which fixes the size and voxel format of the stack. For a plane,
 * ReadPNG decodes the whole file into a buffer with its samples still packed as stored, and Read
 * then converts the rows to the raster's layout. libpng's errors jump back into Decode, so
 * whatever needs destruction is owned by its caller.
 */
#include "foundation/voxels/readers/jpegpng/pngreader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <png.h>

#include "foundation/voxels/readers/jpegpng/planereader.h"
#include "foundation/voxels/readers/openreaders.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"

namespace
{
// Where libpng's messages about one file go.
struct Messages
{
    // Both are borrowed from ReadPNG and must stay valid until the read struct is destroyed.
    const std::string* path = nullptr;
    std::string* error = nullptr;
};

void OnPNGError(png_structp png, png_const_charp message)
{
    // The pointer is the Messages object given to png_create_read_struct.
    auto* messages = static_cast<Messages*>(png_get_error_ptr(png));
    *messages->error = message;
    // libpng does not allow an error handler to return. The message is copied first, as it may not
    // outlive the jump.
    png_longjmp(png, 1);
}

void OnPNGWarning(png_structp png, png_const_charp message)
{
    auto* messages = static_cast<Messages*>(png_get_error_ptr(png));
    Print(PRINT_WARNING, "PNG file %s: %s", messages->path->c_str(), message);
}

// Runs libpng on an open file. Everything that outlives an error's jump back
// here lives in the caller's frame.
bool Decode(png_structp png, png_infop info, FILE* file, PNGReader::Description& description, bool withRows,
            std::vector<png_bytep>& rowPointers)
{
    // Errors raised by the libpng calls below return here with a non-zero value; the reason is
    // already in the description.
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_init_io(png, file);
    // Reads up to the start of the image data, which is enough for the size, the format and the
    // palette.
    png_read_info(png, info);
    description.width = png_get_image_width(png, info);
    description.height = png_get_image_height(png, info);
    description.bitDepth = png_get_bit_depth(png, info);
    description.colorType = png_get_color_type(png, info);
    description.components = png_get_channels(png, info);
    description.channels = description.components;
    // libpng counts one channel for a palette picture, its index. The voxels handed out are the
    // colours behind the indices, so it is described as 3 channels, while bitDepth remains that of
    // the index.
    if (description.colorType == PNG_COLOR_TYPE_PALETTE)
    {
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &palette, &count) != 0 && palette != nullptr)
            for (int i = 0; i < count; ++i)
                description.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
        description.components = 3;
        description.channels = 3;
    }
    // Depths 1, 2, 4 and 8 all become 8-bit voxels; Read widens the smaller ones.
    description.dataType = description.bitDepth == 16 ? ProjectIO::UINT16 : ProjectIO::UINT8;
    if (!withRows)
        return true;

    // Must precede png_read_update_info, so that the passes of an interlaced picture are combined
    // into full rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Bytes per stored row, with samples below 8 bits still packed: 10 grey pixels of 1 bit take 2
    // bytes.
    description.rowBytes = png_get_rowbytes(png, info);
    // One block for the whole picture. The allocation may throw bad_alloc, which ReadPNG catches.
    description.pixels.reset(new unsigned char[description.rowBytes * description.height]);
    rowPointers.resize(description.height);
    // libpng needs the rows all at once, because an interlaced picture is filled in over several
    // passes.
    for (uint32_t y = 0; y < description.height; ++y)
        rowPointers[y] = description.pixels.get() + description.rowBytes * y;
    png_read_image(png, rowPointers.data());
    // Reads on to the end of the file, so an error after the image data also fails the picture.
    png_read_end(png, nullptr);
    return true;
}

// Sample i of a row of b-bit samples (b below 8), most significant bits
// first within each byte.
inline unsigned PackedSample(const unsigned char* row, size_t i, int bits)
{
    // For sample 5 of a 2-bit row, bit is 10: byte 10 >> 3 = 1, shifted right by 8 - 2 - 2 = 4 and
    // masked with 3. PNG depths of 1, 2 and 4 divide 8, so no sample crosses a byte boundary.
    const size_t bit = i * static_cast<size_t>(bits);
    return (row[bit >> 3] >> (8 - bits - static_cast<int>(bit & 7))) & ((1u << bits) - 1u);
}
} // namespace

PNGReader::~PNGReader() = default;

PNGReader::Description PNGReader::ReadPNG(const std::string& path, bool withRows)
{
    Description description;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        description.error = std::string("cannot open it: ") + std::strerror(errno);
        return description;
    }
    Messages messages{&path, &description.error};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, OnPNGError, OnPNGWarning);
    // Also null when the read struct could not be created, so the one test below covers both
    // failures.
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr)
    {
        description.error = "libpng could not start";
    }
    else
    {
        // Owned here and not in Decode, because a jump out of libpng would skip its destructor
        // there.
        std::vector<png_bytep> rowPointers;
        try
        {
            if (!Decode(png, info, file, description, withRows, rowPointers) && description.error.empty())
                description.error = "decoding failed";
        }
        catch (const std::bad_alloc&)
        {
            // Width and height are already known, since Decode reads them before it allocates
            // anything.
            description.error = "not enough memory for a picture of " + std::to_string(description.width) + " x " +
                                std::to_string(description.height);
        }
    }
    // Reached after success, a libpng error and a failed start alike; with a null read struct the
    // call does nothing.
    png_destroy_read_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr, nullptr);
    std::fclose(file);
    // After an error the buffer may be only partly filled, so it is not handed out.
    if (!description.error.empty())
        description.pixels.reset();
    return description;
}

// Copies what describes the picture and leaves out pixels and rowBytes, so the reader does not
// hold on to image data for as long as it lives. A new field that describes the format has to be
// added here to reach m_description.
PNGReader::Description PNGReader::Facts(const Description& description)
{
    Description facts;
    facts.dataType = description.dataType;
    facts.channels = description.channels;
    facts.components = description.components;
    facts.width = description.width;
    facts.height = description.height;
    facts.bitDepth = description.bitDepth;
    facts.colorType = description.colorType;
    facts.palette = description.palette;
    facts.error = description.error;
    return facts;
}

bool PNGReader::OpenFiles(const std::vector<std::string>& files)
{
    m_files = files;
    m_description = Description();
    if (!PlaneReader::HasFiles("PNG", files))
        return false;
    // Only the header is read here, so damaged image data shows up when the plane itself is read.
    Description first = ReadPNG(files.front(), false);
    if (!PlaneReader::Decoded("PNG", files.front(), first.error))
        return false;
    m_description = Facts(first);
    return true;
}

glm::ivec3 PNGReader::GetSize() const
{
    return PlaneReader::StackSize(m_description.width, m_description.height, m_files.size());
}

ProjectIO::Channels PNGReader::GetChannelsCount() const
{
    return static_cast<ProjectIO::Channels>(m_description.channels);
}

Raster PNGReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int)
{
    if (!PlaneReader::IsWholePlaneAsked(offset, size, m_description.width, m_description.height, ""))
        return Raster();
    return ReadImagePlane(offset.z);
}

Raster PNGReader::ReadImagePlane(int z) const
{
    const int file = PlaneReader::FileOfPlane(z, m_files.size());
    if (file < 0 || m_description.width == 0)
        return Raster();
    const std::string& path = m_files[static_cast<size_t>(file)];
    // Decoded on each call, as nothing is cached. The plane is allocated afterwards, so a file
    // that fails costs no raster.
    const Description decoded = ReadPNG(path, true);
    if (!PlaneReader::Decoded("PNG", path, decoded.error))
        return Raster();
    Raster plane =
        PlaneReader::EmptyPlane(m_description.dataType, GetChannelsCount(), m_description.width, m_description.height);
    // A plane too large to allocate is reported by the raster and not read.
    if (!plane.Valid() || !Read(plane, decoded, path))
        return Raster();
    return plane;
}

// Copies a decoded picture into a raster of the stack's size, converting palette, packed and
// 16-bit samples on the way. The raster's type comes from m_description, so the format test must
// come before any write: a picture with more channels would overrun the rows.
bool PNGReader::Read(Raster& raster, const Description& description, const std::string& path) const
{
    // Pictures of the stack's voxel format with any bit depth below 8 (grey
    // or palette) read alike; any other format is refused.
    if (description.dataType != m_description.dataType || description.channels != m_description.channels)
    {
        Print(PRINT_ERROR,
              "Cannot read PNG file %s: it has %d channels of %d bits, the first of its stack %d channels of %d bits",
              path.c_str(), description.channels, description.bitDepth, m_description.channels,
              m_description.bitDepth);
        return false;
    }
    PlaneReader::WarnOfOtherSize("PNG", path, description.width, description.height, raster);
    const glm::ivec3 size = raster.GetSize();
    const uint32_t rows = std::min<uint32_t>(description.height, static_cast<uint32_t>(size.y));
    const size_t columns = std::min<size_t>(description.width, static_cast<size_t>(size.x));
    // Counts for grey and colour pictures only. A palette row stores one index per pixel although
    // components is 3, so that branch goes by columns.
    const size_t samples = columns * static_cast<size_t>(description.components);
    const int bits = description.bitDepth;
    const bool palette = description.colorType == PNG_COLOR_TYPE_PALETTE;

    for (uint32_t y = 0; y < rows; ++y)
    {
        // Source rows step by this file's own rowBytes, while the target row comes from the
        // raster, whose rows may have another length.
        const unsigned char* src = description.pixels.get() + description.rowBytes * y;
        unsigned char* dst = raster.GetScanLinePtr(static_cast<int>(y), 0);
        if (palette)
        {
            // Indices outside the palette give black.
            for (size_t x = 0; x < columns; ++x)
            {
                // An 8-bit index is a whole byte; smaller ones are unpacked. Pixel x then fills
                // bytes 3x to 3x + 2 of the target row.
                const unsigned index = bits == 8 ? src[x] : PackedSample(src, x, bits);
                if (index < description.palette.size())
                    std::memcpy(dst + 3 * x, description.palette[index].data(), 3);
            }
        }
        else if (bits < 8)
        {
            // Stretches the range to 0..255: the factor is 255, 85 or 17 for 1, 2 or 4 bits, so a
            // 2-bit sample of 2 becomes 170 and the largest, 3, becomes 255.
            const unsigned scale = 255u / ((1u << bits) - 1u);
            for (size_t i = 0; i < samples; ++i)
                dst[i] = static_cast<unsigned char>(PackedSample(src, i, bits) * scale);
        }
        else if (bits == 8)
        {
            std::memcpy(dst, src, samples);
        }
        else
        {
            // Stored most significant byte first.
            for (size_t i = 0; i < samples; ++i)
            {
                // Bytes 0x12 0x34 give 0x1234 whatever the machine's byte order; memcpy then
                // stores the value in that order without needing an aligned target.
                const uint16_t value = static_cast<uint16_t>((src[2 * i] << 8) | src[2 * i + 1]);
                std::memcpy(dst + 2 * i, &value, 2);
            }
        }
    }
    return true;
}

DataProvider OpenPNGs(std::vector<std::string> files)
{
    // As with OpenJPEGs, a failed opening still yields a handle with a reader, whose size is 0.
    auto reader = std::make_shared<PNGReader>();
    reader->OpenFiles(files);
    return DataProvider(reader);
}
