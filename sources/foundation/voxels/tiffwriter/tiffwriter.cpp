#include "foundation/voxels/tiffwriter/tiffwriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <tiffio.h>

#include "logging/logging.h"
#include "taskmanager/taskmanager.h"

namespace
{
// libtiff's messages for one file, kept for our own report.
int CollectMessage(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    std::string& messages = *static_cast<std::string*>(user);
    if (!messages.empty())
        messages += "; ";
    if (module && *module)
        messages += std::string(module) + ": ";
    messages += text;
    return 1;
}

struct PageLayout
{
    int width = 0;
    int height = 0;
    int pages = 0;
    uint64_t inStride = 0; // padded input row
    uint64_t outRow = 0;   // bytes of one written row
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t sampleFormat = 0; // 0: no tag
};

// Builds one output row from one input row.
using RowMaker = std::function<void(const unsigned char* in, unsigned char* out)>;

// A temporary file beside path, created exclusively with the usual mode
// (the umask applies); -1 when none can be made.
int CreateTemporary(const std::string& path, std::string& temporary)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        temporary = path + ".part-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        // Read access too: libtiff reads back the previous page's link.
        const int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

int WritePages(const PageLayout& layout, const unsigned char* data, const RowMaker& makeRow, const std::string& path)
{
    std::string temporary;
    const int fd = CreateTemporary(path, temporary);
    if (fd < 0)
    {
        Print(PRINT_ERROR, "TIFFOpen Error: %s: %s", path.c_str(), std::strerror(errno));
        return TIFF_NOT_CREATED;
    }
    const bool big = TiffWriter::NeedsBigTiff(layout.outRow, static_cast<uint64_t>(layout.height),
                                              static_cast<uint64_t>(layout.pages));
    std::string messages;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, CollectMessage, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, CollectMessage, &messages);
    TIFF* tif = TIFFFdOpenExt(fd, temporary.c_str(), big ? "w8" : "w", options);
    TIFFOpenOptionsFree(options);
    if (!tif)
    {
        close(fd);
        unlink(temporary.c_str());
        Print(PRINT_ERROR, "TIFFOpen Error: %s: %s", path.c_str(), messages.c_str());
        return TIFF_NOT_CREATED;
    }

    bool written = true;
    std::vector<unsigned char> line;
    for (int p = 0; p < layout.pages && written; ++p)
    {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(layout.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(layout.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        if (layout.sampleFormat != 0)
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, static_cast<uint32_t>(layout.width)));
        const uint64_t scanLine = static_cast<uint64_t>(std::max<tmsize_t>(TIFFScanlineSize64(tif), 0));
        line.assign(static_cast<size_t>(std::max(scanLine, layout.outRow)), 0);
        const unsigned char* page =
            data + static_cast<uint64_t>(p) * static_cast<uint64_t>(layout.height) * layout.inStride;
        for (int r = 0; r < layout.height; ++r)
        {
            makeRow(page + static_cast<uint64_t>(r) * layout.inStride, line.data());
            if (TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(r), 0) < 0)
            {
                written = false;
                break;
            }
        }
        if (written && !TIFFWriteDirectory(tif))
            written = false;
    }
    if (written && !TIFFFlush(tif))
        written = false;
    TIFFClose(tif);
    if (!written)
    {
        // A file with a page missing must never stand at the path.
        unlink(temporary.c_str());
        Print(PRINT_ERROR, "The TIFF file %s was not written: libtiff refused a row (%s).", path.c_str(),
              messages.c_str());
        return TIFF_ROW_REFUSED;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        const int error = errno;
        unlink(temporary.c_str());
        Print(PRINT_ERROR, "TIFFOpen Error: %s: %s", path.c_str(), std::strerror(error));
        return TIFF_NOT_CREATED;
    }
    return TIFF_WRITTEN;
}

bool CheckArguments(const void* data, int width, int height, int pages, int bytesPerVoxel, int channels,
                    const std::string& path)
{
    if (data && width > 0 && height > 0 && pages > 0 && channels > 0 && bytesPerVoxel > 0 &&
        bytesPerVoxel % channels == 0 && bytesPerVoxel / channels <= 8 && !path.empty())
        return true;
    Print(PRINT_ERROR, "TIFFOpen Error: %s: no pixels to write (%d x %d x %d, %d bytes, %d channels).", path.c_str(),
          width, height, pages, bytesPerVoxel, channels);
    return false;
}

uint64_t PaddedRow(int width, int bytesPerVoxel)
{
    return (static_cast<uint64_t>(width) * static_cast<uint64_t>(bytesPerVoxel) + 3) / 4 * 4;
}

int SampleFormatOf(Raster::DataType type)
{
    return Raster::IsIntegerType(type) ? SAMPLEFORMAT_UINT : SAMPLEFORMAT_IEEEFP;
}

uint8_t ChannelBits(const std::vector<int>& indices)
{
    uint8_t bits = 0;
    for (int index : indices)
    {
        if (index < 0 || index >= 8)
        {
            Print(PRINT_WARNING, "Channel %d cannot be written to a TIFF file; it is left out.", index);
            continue;
        }
        bits = static_cast<uint8_t>(bits | (1u << index));
    }
    return bits;
}

// Runs write now, or queues it at the head of the task pool with its own
// copies.
int RunOrQueue(std::function<int()> write, bool async)
{
    if (!async)
        return write();
    TaskManager::GetInstance()->AddTaskFront(new TaskManager::Task([write](std::function<void()>&) { write(); }));
    return TIFF_WRITTEN;
}
} // namespace

namespace TiffWriter
{
bool NeedsBigTiff(uint64_t rowBytes, uint64_t height, uint64_t pages)
{
    const unsigned __int128 total = static_cast<unsigned __int128>(rowBytes) * height * pages;
    return total >= (static_cast<unsigned __int128>(1) << 32);
}
} // namespace TiffWriter

int WriteTiffPages(const void* data, int width, int height, int pages, int bytesPerVoxel, int channels,
                   int sampleFormat, const std::string& path)
{
    if (!CheckArguments(data, width, height, pages, bytesPerVoxel, channels, path))
        return TIFF_NOT_CREATED;
    PageLayout layout;
    layout.width = width;
    layout.height = height;
    layout.pages = pages;
    layout.inStride = PaddedRow(width, bytesPerVoxel);
    layout.outRow = layout.inStride;
    layout.bitsPerSample = static_cast<uint16_t>(bytesPerVoxel * 8 / channels);
    layout.samplesPerPixel = static_cast<uint16_t>(channels);
    layout.sampleFormat = static_cast<uint16_t>(sampleFormat);
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerVoxel);
    return WritePages(
        layout, static_cast<const unsigned char*>(data),
        [rowBytes](const unsigned char* in, unsigned char* out) { std::memcpy(out, in, rowBytes); }, path);
}

int WriteTiffPagesOfChannels(const void* data, int width, int height, int pages, int bytesPerVoxel, int channels,
                             int sampleFormat, uint8_t channelBits, const std::string& path)
{
    if (!CheckArguments(data, width, height, pages, bytesPerVoxel, channels, path))
        return TIFF_NOT_CREATED;
    std::vector<int> chosen;
    for (int c = 0; c < std::min(channels, 8); ++c)
        if (channelBits & (1u << c))
            chosen.push_back(c);
    if (chosen.empty())
    {
        Print(PRINT_ERROR, "TIFFOpen Error: %s: none of the %d channels is chosen.", path.c_str(), channels);
        return TIFF_NOT_CREATED;
    }
    const size_t sampleBytes = static_cast<size_t>(bytesPerVoxel / channels);
    PageLayout layout;
    layout.width = width;
    layout.height = height;
    layout.pages = pages;
    layout.inStride = PaddedRow(width, bytesPerVoxel);
    layout.outRow = static_cast<uint64_t>(width) * chosen.size() * sampleBytes;
    layout.bitsPerSample = static_cast<uint16_t>(sampleBytes * 8);
    layout.samplesPerPixel = static_cast<uint16_t>(chosen.size());
    layout.sampleFormat = static_cast<uint16_t>(sampleFormat);
    const size_t voxelBytes = static_cast<size_t>(bytesPerVoxel);
    return WritePages(
        layout, static_cast<const unsigned char*>(data),
        [&](const unsigned char* in, unsigned char* out) {
            for (int x = 0; x < width; ++x, in += voxelBytes)
                for (int c : chosen)
                {
                    std::memcpy(out, in + static_cast<size_t>(c) * sampleBytes, sampleBytes);
                    out += sampleBytes;
                }
        },
        path);
}

int WriteTiffPagesWithExclusion(const uint16_t* data, int width, int height, int pages, const uint8_t* excluded,
                                const std::string& path)
{
    if (!CheckArguments(data, width, height, pages, 2, 1, path))
        return TIFF_NOT_CREATED;
    PageLayout layout;
    layout.width = width;
    layout.height = height;
    layout.pages = pages;
    layout.inStride = PaddedRow(width, 2);
    layout.outRow = layout.inStride;
    layout.bitsPerSample = 16;
    layout.samplesPerPixel = 1;
    return WritePages(
        layout, reinterpret_cast<const unsigned char*>(data),
        [width, excluded](const unsigned char* in, unsigned char* out) {
            for (int x = 0; x < width; ++x)
            {
                uint16_t v = 0;
                std::memcpy(&v, in + 2 * x, 2);
                if (v != 0 && excluded && (excluded[v / 8] & (1u << (v % 8))))
                    v = 0;
                std::memcpy(out + 2 * x, &v, 2);
            }
        },
        path);
}

int WriteTiffFile(Raster r, int channels, const std::string& path, bool async)
{
    if (!r.Valid())
    {
        Print(PRINT_ERROR, "The TIFF file %s was not written: the raster holds no pixels.", path.c_str());
        return TIFF_NOT_CREATED;
    }
    return RunOrQueue(
        [r, channels, path] {
            const glm::ivec3 size = r.GetSize();
            return WriteTiffPages(r.GetData(), size.x, size.y, size.z, static_cast<int>(r.GetBytesPerVoxel()),
                                  channels, SampleFormatOf(r.GetDataType()), path);
        },
        async);
}

int WriteTiffFile(Raster r, int channels, const std::vector<int>& channelIndices, const std::string& path,
                  bool async)
{
    if (!r.Valid())
    {
        Print(PRINT_ERROR, "The TIFF file %s was not written: the raster holds no pixels.", path.c_str());
        return TIFF_NOT_CREATED;
    }
    const uint8_t bits = ChannelBits(channelIndices);
    return RunOrQueue(
        [r, channels, bits, path] {
            const glm::ivec3 size = r.GetSize();
            return WriteTiffPagesOfChannels(r.GetData(), size.x, size.y, size.z,
                                            static_cast<int>(r.GetBytesPerVoxel()), channels,
                                            SampleFormatOf(r.GetDataType()), bits, path);
        },
        async);
}

int WriteTiffFileWithExclusion(Raster r, const uint8_t* excludedLabels, const std::string& path, bool async)
{
    if (!r.Valid() || r.GetDataType() != Raster::R16)
    {
        Print(PRINT_ERROR, "The TIFF file %s was not written: the raster holds no 16-bit labels.", path.c_str());
        return TIFF_NOT_CREATED;
    }
    auto excluded = std::make_shared<std::array<uint8_t, k_tiffExclusionBytes>>();
    excluded->fill(0);
    if (excludedLabels)
        std::memcpy(excluded->data(), excludedLabels, k_tiffExclusionBytes);
    return RunOrQueue(
        [r, excluded, path] {
            const glm::ivec3 size = r.GetSize();
            return WriteTiffPagesWithExclusion(reinterpret_cast<const uint16_t*>(r.GetData()), size.x, size.y,
                                               size.z, excluded->data(), path);
        },
        async);
}
