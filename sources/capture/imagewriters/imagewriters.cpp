#include "capture/imagewriters/imagewriters.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include <cstdio>

#include <jpeglib.h>
#include <png.h>
// The resampler, kept private to this file.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "taskmanager/taskmanager.h"

namespace
{
void AppendBlock(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool stored = true;
    try
    {
        bytes->insert(bytes->end(), data, data + length);
    }
    catch (const std::bad_alloc&)
    {
        stored = false;
    }
    // libpng leaves through longjmp, which must not start inside a handler.
    if (!stored)
        png_error(png, "out of memory");
}

void OnError(png_structp png, png_const_charp message)
{
    Print(PRINT_ERROR, "PNG encoding failed: %s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp message)
{
    Print(PRINT_WARNING, "PNG encoding: %s", message);
}

struct PngFormat
{
    int colorType;
    int bitDepth;
};

PngFormat FormatOf(Raster::DataType type)
{
    switch (type)
    {
        case Raster::R16: return {PNG_COLOR_TYPE_GRAY, 16};
        case Raster::RG8: return {PNG_COLOR_TYPE_GRAY_ALPHA, 8};
        case Raster::RG16: return {PNG_COLOR_TYPE_GRAY_ALPHA, 16};
        case Raster::RGB8: return {PNG_COLOR_TYPE_RGB, 8};
        case Raster::RGBA8: return {PNG_COLOR_TYPE_RGBA, 8};
        default: return {PNG_COLOR_TYPE_GRAY, 8};
    }
}

// Encodes the rows; false after a libpng error. Nothing here may own
// memory: an error leaves through longjmp.
bool Encode(png_structp png, png_infop info, const glm::ivec3& size, PngFormat format, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(size.x), static_cast<png_uint_32>(size.y), format.bitDepth,
                 format.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Each row as the difference from the one above: on rendered pictures
    // (flat backgrounds, smooth shading) smaller than libpng's choice per row
    // among all five filters, in half its time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    // Our 16-bit samples are little-endian; the file's are big-endian.
    if (format.bitDepth == 16)
        png_set_swap(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// libjpeg leaves through longjmp from its error exit.
struct JpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX] = {};
    info->err->format_message(info, message);
    Print(PRINT_ERROR, "JPEG encoding failed: %s", message);
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Encodes the rows into memory; false after a libjpeg error. Nothing here
// may own memory: an error leaves through longjmp.
bool EncodeJpeg(jpeg_compress_struct& info, const glm::ivec3& size, int quality, const uint8_t* data,
                uint64_t stride, unsigned char** out, unsigned long* outSize)
{
    JpegError* error = reinterpret_cast<JpegError*>(info.err);
    if (setjmp(error->jump))
        return false;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = static_cast<JDIMENSION>(size.x);
    info.image_height = static_cast<JDIMENSION>(size.y);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Full-resolution colour: rendered pictures have one-pixel coloured
    // edges (labels, lines, masks) that halved chroma would blur together.
    for (int c = 0; c < info.num_components; ++c)
    {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = const_cast<JSAMPROW>(data + static_cast<uint64_t>(size.y - 1 - static_cast<int>(info.next_scanline)) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

bool WriteBytes(const std::vector<uint8_t>& bytes, const std::string& path, QX::Location::Type location)
{
    if (bytes.empty())
    {
        Print(PRINT_ERROR, "The picture %s was not written: it cannot be encoded.", path.c_str());
        return false;
    }
    const boost::filesystem::path target = QX::FileSystem::GetWritePath(path, location);
    if (target.empty())
    {
        Print(PRINT_ERROR, "The picture %s was not written: its location cannot be used.", path.c_str());
        return false;
    }
    QX::AtomicFileWriter writer(target);
    if (!writer.Valid() || !writer.GetHandle().Write(reinterpret_cast<const char*>(bytes.data()), bytes.size()) || !writer.Commit())
    {
        Print(PRINT_ERROR, "The picture %s was not written: %s", target.c_str(),
              writer.GetError().empty() ? "the write failed" : writer.GetError().c_str());
        return false;
    }
    return true;
}

bool WriteNow(const Raster& r, const std::string& path, QX::Location::Type location)
{
    return WriteBytes(Raster2PNG(r), path, location);
}
} // namespace

std::vector<uint8_t> Raster2PNG(Raster r)
{
    OVASSERT(r.GetSize().z == 1, "This function is only for images");
    const glm::ivec3 size = r.GetSize();
    const uint64_t stride = r.GetScanLineSizeAligned();
    if (size.x <= 0 || size.y <= 0 || size.z <= 0 || !r.GetData() ||
        r.GetDataSize() < stride * static_cast<uint64_t>(size.y))
    {
        Print(PRINT_ERROR, "PNG encoding failed: the raster holds no picture.");
        return {};
    }
    std::vector<png_bytep> rows(static_cast<size_t>(size.y));
    for (int i = 0; i < size.y; ++i)
        rows[static_cast<size_t>(i)] = r.GetData() + static_cast<uint64_t>(size.y - 1 - i) * stride;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info)
    {
        png_destroy_write_struct(&png, nullptr);
        Print(PRINT_ERROR, "PNG encoding failed: libpng cannot start.");
        return {};
    }
    std::vector<uint8_t> bytes;
    png_set_write_fn(png, &bytes, AppendBlock, nullptr);
    const bool encoded = Encode(png, info, size, FormatOf(r.GetDataType()), rows.data());
    png_destroy_write_struct(&png, &info);
    if (!encoded)
        return {};
    return bytes;
}

Raster Resize(Raster r, glm::ivec2 size)
{
    OVASSERT(r.GetSize().z == 1, "This function is only for images");
    Raster out = Raster::ConstructEmpty(r.GetDataType(), glm::ivec3(glm::max(size, glm::ivec2(0)), 1));
    int channels = 0;
    switch (r.GetDataType())
    {
    case Raster::R8:
        channels = 1;
        break;
    case Raster::RGB8:
        channels = 3;
        break;
    case Raster::RGBA8:
        channels = 4;
        break;
    default:
        return out;
    }
    const glm::ivec3 from = r.GetSize();
    if (size.x <= 0 || size.y <= 0 || from.x <= 0 || from.y <= 0 || !r.GetData() || !out.GetData())
        return out;
    if (!stbir_resize_uint8(r.GetData(), from.x, from.y, static_cast<int>(r.GetScanLineSizeAligned()), out.GetData(),
                            size.x, size.y, static_cast<int>(out.GetScanLineSizeAligned()), channels))
        Print(PRINT_ERROR, "Resizing a %dx%d picture to %dx%d failed.", from.x, from.y, size.x, size.y);
    return out;
}

bool WritePngFile(Raster r, const std::string& path, QX::Location::Type location, bool async)
{
    if (!async)
        return WriteNow(r, path, location);
    TaskManager::GetInstance()->AddTaskFront(new TaskManager::Task(
        [r, path, location](std::function<void()>&) { WriteNow(r, path, location); }));
    return true;
}

std::vector<uint8_t> Raster2JPEG(Raster r, uint8_t quality)
{
    OVASSERT(r.GetSize().z == 1, "This function is only for images");
    const glm::ivec3 size = r.GetSize();
    const uint64_t stride = r.GetScanLineSizeAligned();
    if (r.GetDataType() != Raster::RGB8)
    {
        Print(PRINT_ERROR, "JPEG encoding needs an RGB8 raster.");
        return {};
    }
    if (size.x <= 0 || size.y <= 0 || size.z <= 0 || !r.GetData() ||
        r.GetDataSize() < stride * static_cast<uint64_t>(size.y))
    {
        Print(PRINT_ERROR, "JPEG encoding failed: the raster holds no picture.");
        return {};
    }
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool encoded = EncodeJpeg(info, size, quality, r.GetData(), stride, &out, &outSize);
    std::vector<uint8_t> bytes;
    if (encoded && out)
        bytes.assign(out, out + outSize);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

bool WriteJpegFile(Raster r, const std::string& path, QX::Location::Type location, uint8_t quality)
{
    TaskManager::GetInstance()->AddTaskFront(new TaskManager::Task(
        [r, path, location, quality](std::function<void()>&) { WriteBytes(Raster2JPEG(r, quality), path, location); }));
    return true;
}
