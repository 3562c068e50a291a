/*
 * Turns a PVR file into an uploaded OpenGL texture. The header is read and copied into the
 * texture's public fields, the image data is located in memory or read into a temporary buffer,
 * and PVR::WalkImages then calls back once per image so that each goes straight to GL. The file's
 * own level count serves only until the walk reports how many levels arrived, which then sets the
 * mip count, the minifying filter and the highest level sampled. The texture is bound to unit 0
 * throughout the upload and unbound at the end.
 */
#include "qxframework/qxtexture/qxpvrreader.h"

#include <memory>
#include <vector>

#include <epoxy/gl.h>

#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxtexture/qxpvrformat.h"

namespace QX
{
namespace
{
constexpr const char* kPvrReaderSourceName = "qxframework/qxtexture/qxpvrreader";

// The header's checks, each reported with its own expression. Reading goes
// on with the values as they are.
void CheckHeader(const PVR::Header& header)
{
    // Copied into locals so that each condition reads as a short expression when OVASSERT reports
    // it.
    const uint32_t flags = header.flags;
    const uint32_t depth = header.depth;
    const uint32_t channelType = header.channelType;
    const uint32_t numSurfaces = header.numSurfaces;
    const uint32_t numFaces = header.numFaces;
    OVASSERT(flags == 0 || flags == 2, "");
    OVASSERT(depth == 1, "");
    OVASSERT(header.colourSpace == 1 || header.colourSpace == 0, "");
    OVASSERT(channelType == 0, "");
    OVASSERT(numSurfaces == 1, "");
    OVASSERT(numFaces == 1 || numFaces == 6, "");
}

// DXT1 maps to the formats without alpha, so its texels are opaque. The default branch also covers
// Unsupported, whose value goes unused because the walk then delivers no image.
GLenum InternalFormat(PVR::Encoding encoding, bool sRGB)
{
    switch (encoding)
    {
        case PVR::Encoding::RGBA8: return sRGB ? GL_SRGB8_ALPHA8 : GL_RGBA8;
        case PVR::Encoding::DXT1: return sRGB ? GL_COMPRESSED_SRGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
        default: return sRGB ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    }
}
} // namespace

void ReadPVR(const std::shared_ptr<Texture>& texture, FileHandle file, bool sRGB)
{
    if (!texture || !file.Valid())
        return;
    // The handle may arrive at any position, while the header is expected at byte 0.
    file.Seek(0);
    uint8_t headerBytes[PVR::kHeaderSize];
    PVR::Header header;
    const bool headerRead = file.Read(reinterpret_cast<char*>(headerBytes), sizeof(headerBytes)) &&
                            PVR::ParseHeader(headerBytes, sizeof(headerBytes), header);
    // These fields are filled before the version test, so a rejected file still leaves its header
    // values in the texture. When the header could not be read, they are all 0.
    texture->pixelFormat = header.pixelFormatLow;
    texture->pixelFormatHigh = header.pixelFormatHigh;
    texture->colourSpace = header.colourSpace;
    texture->height = header.height;
    texture->width = header.width;
    texture->mipCount = header.mipMapCount;
    if (!headerRead || header.version != PVR::kVersion)
    {
        Print(PRINT_WARNING, "Error reading texture\n");
        PrintFunc("File:%s\nline:%d\n", kPvrReaderSourceName, __LINE__);
        return;
    }
    CheckHeader(header);
    // Must be set before Bind below, which chooses between the 2-D and the cube map target by it.
    texture->cube = header.numFaces == 6;

    // The image data: in place when the file is in memory, else read whole.
    const uint64_t fileSize = file.GetSize();
    // The image data follows the header and the metadata: with 15 bytes of metadata it starts at
    // 52 + 15 = 67. The sum is made in 64 bits so that a huge metadata size can't wrap, and the
    // cap at the file size keeps the subtraction on the next line from going below 0.
    const uint64_t start = std::min<uint64_t>(fileSize, PVR::kHeaderSize + static_cast<uint64_t>(header.metaDataSize));
    const uint64_t available = fileSize - start;
    const char* data = file.GetPointerConst();
    // Owns the bytes only when the file is not in memory. It must live until the walk has
    // finished, because data points into it; GL takes its own copy during each upload call.
    std::unique_ptr<char[]> copy;
    if (data)
        data += start;
    else if (available > 0)
    {
        // The nothrow form gives null for a size that can't be allocated, so a huge file ends in
        // the warning below instead of an exception.
        copy.reset(new (std::nothrow) char[available]);
        file.Seek(start);
        if (!copy || !file.Read(copy.get(), available))
        {
            Print(PRINT_WARNING, "Error reading texture\n");
            PrintFunc("File:%s\nline:%d\n", kPvrReaderSourceName, __LINE__);
            return;
        }
        data = copy.get();
    }

    texture->Bind(0);
    const PVR::Encoding encoding = PVR::EncodingOf(header);
    const GLenum internalFormat = InternalFormat(encoding, sRGB);
    const PVR::Walk walk = PVR::WalkImages(header, available, [&](const PVR::Image& image) {
        // GL numbers the six face targets consecutively in the file's own face order, so adding
        // the index is enough: face 3 gives the -Y target.
        const GLenum target = texture->cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + image.face : GL_TEXTURE_2D;
        const GLint level = static_cast<GLint>(image.level);
        const GLsizei width = static_cast<GLsizei>(image.width);
        const GLsizei height = static_cast<GLsizei>(image.height);
        const char* pixels = data + image.offset;
        if (encoding == PVR::Encoding::RGBA8)
            glTexImage2D(target, level, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, pixels);
        else
            glCompressedTexImage2D(target, level, internalFormat, width, height, 0,
                                   static_cast<GLsizei>(image.size), pixels);
    });
    if (walk.unsupported)
        OVASSERT(false, "Texture pixel format %u:%u is not supported", header.pixelFormatHigh, header.pixelFormatLow);
    // Both byte counts in the message are measured from the start of the image data, not of the
    // file.
    OVASSERT(!walk.cutShort, "Texture data ends inside level %u, face %u (%llu bytes of %llu)",
             walk.missing.level, walk.missing.face, static_cast<unsigned long long>(available),
             static_cast<unsigned long long>(walk.missing.offset + walk.missing.size));
    // Replaces the header's count with the levels that arrived whole: a header promising 10 whose
    // data ends inside level 4 leaves 4 here, levels 0 to 3.
    texture->mipCount = walk.levels;

    const GLenum target = texture->cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    if (texture->cube)
    {
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    }
    else
    {
        // A mipmap filter is chosen only when there is more than one level. The wrap modes are not
        // set for 2-D textures, which keep GL's default of repeating.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, walk.levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    // Sampling stays within the levels received, so a file with a short
    // chain (or cut short) still draws its image instead of black.
    if (walk.levels > 0)
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(walk.levels - 1));
    texture->Unbind();
}
} // namespace QX
