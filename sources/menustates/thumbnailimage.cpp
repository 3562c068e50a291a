#include "menustates/thumbnailimage.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

// stb's decoder stays private to this file, for the other kinds of
// picture: JPEG goes to libjpeg, since stb's JPEG decoder reads and writes
// out of bounds on crafted files.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_JPEG
#define STBI_FAILURE_USERMSG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace
{
uint32_t BigEndian32(const std::string& bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// A PNG without its empty "IDAT" chunks, which add no data: the decoder
// would copy an empty first one to a buffer it has not made yet. False for
// a PNG with a chunk that runs past the end of the bytes (its check value
// included): the decoder makes room for a chunk's length before it reads
// it, so a hundred bytes could ask for gigabytes. Other bytes, and those
// after "IEND", are left as they are.
bool WithoutEmptyDataChunks(const std::string& bytes, std::string& kept)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (bytes.compare(0, 8, signature, 8) != 0)
    {
        kept = bytes;
        return true;
    }
    kept = bytes.substr(0, 8);
    size_t at = 8;
    while (at + 8 <= bytes.size())
    {
        const uint64_t length = BigEndian32(bytes, at);
        if (length == 0 && bytes.compare(at + 4, 4, "IDAT") == 0)
        {
            // Its check value may be cut off too.
            at = std::min(bytes.size(), at + 12);
            continue;
        }
        if (length + 12 > bytes.size() - at)
            return false;
        const bool end = bytes.compare(at + 4, 4, "IEND") == 0;
        kept.append(bytes, at, static_cast<size_t>(length) + 12);
        at += static_cast<size_t>(length) + 12;
        if (end)
            break;
    }
    kept.append(bytes, at, std::string::npos);
    return true;
}

bool IsJpeg(const std::string& bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8;
}

// Progressive pictures are decoded scan after scan over the whole picture:
// a stream of many empty scans would keep a worker busy for minutes.
constexpr int kMaxJpegScans = 128;

// libjpeg's error manager with where a fatal error returns to and why it
// did. The manager comes first, so libjpeg's pointer to it is a pointer to
// the whole.
struct JpegErrors
{
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf recovery;
    char reason[JMSG_LENGTH_MAX];
};

JpegErrors& ErrorsOf(j_common_ptr info)
{
    return *reinterpret_cast<JpegErrors*>(info->err);
}

// libjpeg's own words for its last message.
[[noreturn]] void JpegFail(j_common_ptr info)
{
    (*info->err->format_message)(info, ErrorsOf(info).reason);
    std::longjmp(ErrorsOf(info).recovery, 1);
}

// Warnings about the coded data (cut short, bad codes, a broken
// progression) mean libjpeg filled in what was not there: such a picture is
// refused at once. Only those about side information pass, silently.
void JpegMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    const int code = info->err->msg_code;
    if (code != JWRN_ADOBE_XFORM && code != JWRN_JFIF_MAJOR && code != JWRN_BOGUS_ICC)
        JpegFail(info);
}

void JpegProgress(j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kMaxJpegScans)
        return;
    std::snprintf(ErrorsOf(info).reason, JMSG_LENGTH_MAX, "more than %d scans", kMaxJpegScans);
    std::longjmp(ErrorsOf(info).recovery, 1);
}

// PIL's conversion of Adobe (inverted) CMYK, which is what JPEG files hold.
uint8_t FromInvertedCmyk(unsigned stored, unsigned storedBlack)
{
    const unsigned ink = 255 - stored;
    const unsigned product = ink * storedBlack + 128;
    const unsigned scaled = ((product >> 8) + product) >> 8;
    return static_cast<uint8_t>(storedBlack > scaled ? storedBlack - scaled : 0);
}

// Runs libjpeg over the bytes into pixels (RGBA, rows top first). Nothing
// in this frame owns memory: a fatal error jumps back here, and what lives
// on is the caller's.
bool DecodeJpeg(jpeg_decompress_struct& info, JpegErrors& errors, const std::string& bytes, int maxSide,
                int& width, int& height, std::vector<uint8_t>& pixels, std::vector<uint8_t>& row)
{
    if (setjmp(errors.recovery) != 0)
        return false;
    jpeg_create_decompress(&info);
    info.progress = &errors.progress;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // The size from the header, before anything is made for the picture.
    if (info.image_width < 1 || info.image_height < 1 || info.image_width > static_cast<JDIMENSION>(maxSide) ||
        info.image_height > static_cast<JDIMENSION>(maxSide))
    {
        std::snprintf(errors.reason, JMSG_LENGTH_MAX, "%u x %u pixels, more than %d a side",
                      static_cast<unsigned>(info.image_width), static_cast<unsigned>(info.image_height), maxSide);
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    // libjpeg's working memory (the whole picture's coefficients for a
    // progressive one): at most what four full-size components need.
    info.mem->max_memory_to_use =
        static_cast<long>(info.image_width + 32) * static_cast<long>(info.image_height + 32) * 4 * 2 + (16L << 20);
    jpeg_start_decompress(&info);
    if (info.output_components != 4 || info.output_width != info.image_width ||
        info.output_height != info.image_height)
    {
        std::snprintf(errors.reason, JMSG_LENGTH_MAX, "unsupported layout");
        return false;
    }
    const size_t stride = static_cast<size_t>(info.output_width) * 4;
    // Made whole but filled row by row: a picture whose data ends early
    // has not had all its pages touched.
    pixels.reserve(stride * info.output_height);
    if (cmyk)
        row.resize(stride);
    while (info.output_scanline < info.output_height)
    {
        pixels.resize(pixels.size() + stride);
        uint8_t* line = pixels.data() + stride * info.output_scanline;
        JSAMPROW target = cmyk ? row.data() : line;
        if (jpeg_read_scanlines(&info, &target, 1) != 1)
        {
            std::snprintf(errors.reason, JMSG_LENGTH_MAX, "no rows");
            return false;
        }
        if (cmyk)
        {
            for (size_t x = 0; x < stride; x += 4)
            {
                for (size_t c = 0; c < 3; ++c)
                    line[x + c] = FromInvertedCmyk(row[x + c], row[x + 3]);
                line[x + 3] = 255;
            }
        }
    }
    // To the end of the stream, so a picture cut after its last row fails too.
    jpeg_finish_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    return true;
}

// The picture decoded by libjpeg; false, nothing kept and why, when it
// does not decode whole.
bool JpegRGBA(const std::string& bytes, int maxSide, int& width, int& height, std::vector<uint8_t>& pixels,
              std::string& why)
{
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof(info));
    JpegErrors errors;
    errors.reason[0] = '\0';
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFail;
    errors.manager.emit_message = JpegMessage;
    std::memset(&errors.progress, 0, sizeof(errors.progress));
    errors.progress.progress_monitor = JpegProgress;
    std::vector<uint8_t> row;
    bool decoded = false;
    try
    {
        decoded = DecodeJpeg(info, errors, bytes, maxSide, width, height, pixels, row);
    }
    catch (const std::bad_alloc&)
    {
        decoded = false;
        std::snprintf(errors.reason, JMSG_LENGTH_MAX, "out of memory");
    }
    jpeg_destroy_decompress(&info);
    if (!decoded)
    {
        width = height = 0;
        pixels.clear();
        why = std::string("JPEG: ") + errors.reason;
    }
    return decoded;
}

// What a refusal of stb_image's says first: the kind of picture.
std::string StbKind(const std::string& bytes)
{
    return bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0 ? "PNG: " : "";
}

// stb_image's words for its last refusal.
std::string StbRefusal(const std::string& bytes)
{
    const char* reason = stbi_failure_reason();
    return StbKind(bytes) + (reason ? reason : "not decoded");
}

bool Decode(const std::string& given, int& width, int& height, std::vector<uint8_t>& pixels, int maxSide,
            std::string& why)
{
    if (given.empty())
    {
        why = "no bytes";
        return false;
    }
    if (given.size() > static_cast<size_t>(INT32_MAX) || maxSide < 1)
    {
        why = "too large";
        return false;
    }
    if (IsJpeg(given))
        return JpegRGBA(given, maxSide, width, height, pixels, why);
    std::string bytes;
    if (!WithoutEmptyDataChunks(given, bytes))
    {
        why = "PNG: a chunk runs past the end of the file";
        return false;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int w = 0;
    int h = 0;
    int channels = 0;
    // The header alone first: a picture that claims a huge size is refused
    // before anything is allocated for it.
    if (!stbi_info_from_memory(data, length, &w, &h, &channels))
    {
        why = StbRefusal(bytes);
        return false;
    }
    if (w <= 0 || h <= 0 || w > maxSide || h > maxSide)
    {
        why = StbKind(bytes) + std::to_string(w) + " x " + std::to_string(h) + " pixels, more than " +
              std::to_string(maxSide) + " a side";
        return false;
    }
    stbi_uc* decoded = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (!decoded)
    {
        why = StbRefusal(bytes);
        return false;
    }
    pixels.assign(decoded, decoded + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(decoded);
    width = w;
    height = h;
    return true;
}
} // namespace

namespace ThumbnailDecoder
{
bool DecodeRGBA(const std::string& given, int& width, int& height, std::vector<uint8_t>& pixels, int maxSide,
                std::string* why)
{
    width = height = 0;
    pixels.clear();
    std::string reason;
    const bool decoded = Decode(given, width, height, pixels, maxSide, reason);
    if (why)
        *why = decoded ? std::string() : reason;
    return decoded;
}
} // namespace ThumbnailDecoder
