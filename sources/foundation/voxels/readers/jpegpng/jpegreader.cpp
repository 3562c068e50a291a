/*
 * Turns a list of JPEG files into a volume that is read one z plane at a time. Opening decodes
 * only the start of the first file, and the size and format found there become the stack's. A
 * plane read then opens and decodes its own file afresh, cropped or padded to that size. Decoding
 * reports fatal errors by a jump back into Decode, so buffers and error text live in ReadJPEG,
 * which also releases libjpeg and the file on success and failure alike.
 */
#include "foundation/voxels/readers/jpegpng/jpegreader.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "foundation/voxels/readers/jpegpng/planereader.h"
#include "foundation/voxels/readers/openreaders.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"

namespace
{
// libjpeg's error manager with where a fatal error returns to. The manager
// comes first, so libjpeg's pointer to it is a pointer to the whole.
struct ErrorManager
{
    jpeg_error_mgr manager;
    // Filled by setjmp in Decode and valid only while Decode is running, so libjpeg calls that can
    // fail fatally belong in there.
    std::jmp_buf recovery;
    // Both pointers are borrowed from ReadJPEG, whose path and description outlive the decoding.
    const std::string* path = nullptr;
    std::string* error = nullptr;
    // libjpeg ran out of image data and filled the rest of the picture in.
    bool cutShort = false;
};

// libjpeg's own handling of messages, noting first the warnings that mean
// the picture is not all there.
void EmitMessage(jpeg_common_struct* info, int level)
{
    // Negative levels are warnings, the others trace messages. libjpeg goes on after these two and
    // returns rows as if nothing had happened, so the flag is the only trace left for Decode to
    // check.
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        reinterpret_cast<ErrorManager*>(info->err)->cutShort = true;
    // Only the first warning of a picture is printed unless the trace level is 3 or more, so a
    // damaged file does not flood the log.
    if (level < 0 && (info->err->num_warnings == 0 || info->err->trace_level >= 3))
        (*info->err->output_message)(info);
    if (level < 0)
        ++info->err->num_warnings;
    else if (info->err->trace_level >= level)
        (*info->err->output_message)(info);
}

// Runs libjpeg on an open file. Everything that outlives a fatal error's
// jump back here lives in the caller's frame.
bool Decode(jpeg_decompress_struct& info, ErrorManager& errors, FILE* file, JPEGReader::Description& description,
            Raster* target, std::vector<unsigned char>& row)
{
    // A fatal error anywhere below lands here a second time with a non-zero value. Locals changed
    // since then can no longer be relied on, so this branch only returns; ErrorExit has already
    // stored the reason.
    if (setjmp(errors.recovery) != 0)
        return false;
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    description.dataType = ProjectIO::UINT8;
    description.width = info.output_width;
    description.height = info.output_height;
    description.components = static_cast<uint16_t>(info.output_components);
    description.channels = info.output_components;
    description.bitsPerSample = info.data_precision;
    // The count becomes a ProjectIO::Channels value and selects the raster type, so anything
    // outside 1 to 4 is refused before a reader can adopt it.
    if (description.channels < 1 || description.channels > 4)
    {
        *errors.error = "pictures of " + std::to_string(description.channels) + " components cannot be read";
        jpeg_abort_decompress(&info);
        return false;
    }
    // Without a target only the facts about the picture are wanted, as in OpenFiles; no scan line
    // is read.
    if (target == nullptr)
    {
        jpeg_abort_decompress(&info);
        return true;
    }

    const uint64_t voxelBytes = target->GetBytesPerVoxel();
    // Samples are 8-bit, so bytes per voxel equals the component count: 1 for a grey stack, 3 for
    // a colour one. A grey file in a colour stack stops here, before its rows could be copied with
    // the wrong stride.
    if (voxelBytes != description.components)
    {
        *errors.error = "it has " + std::to_string(description.components) + " components per pixel, the first of " +
                        "its stack " + std::to_string(voxelBytes);
        jpeg_abort_decompress(&info);
        return false;
    }
    PlaneReader::WarnOfOtherSize("JPEG", *errors.path, description.width, description.height, *target);
    const glm::ivec3 size = target->GetSize();
    const uint32_t rows = std::min<uint32_t>(description.height, static_cast<uint32_t>(size.y));
    // Bytes taken from each row: a colour picture 100 wide in a stack 80 wide gives min(100, 80) *
    // 3 = 240 of its 300 bytes.
    const size_t copied = std::min<size_t>(description.width, static_cast<size_t>(size.x)) * voxelBytes;
    // libjpeg writes full rows of the file's own width, which may be longer than the raster's,
    // hence a separate buffer instead of decoding into the raster directly.
    row.resize(static_cast<size_t>(description.width) * description.components);
    while (info.output_scanline < rows)
    {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const uint32_t y = info.output_scanline;
        JSAMPROW line = row.data();
        // With no row delivered output_scanline would not move, and the loop would never end.
        if (jpeg_read_scanlines(&info, &line, 1) != 1)
            break;
        std::memcpy(target->GetScanLinePtr(static_cast<int>(y), 0), row.data(), copied);
    }
    // jpeg_finish_decompress is a fatal error while rows are still unread, so a picture cropped in
    // height is aborted instead. Finishing may itself raise warnings, which is why cutShort is
    // checked after it.
    if (info.output_scanline == info.output_height)
        jpeg_finish_decompress(&info);
    else
        jpeg_abort_decompress(&info);
    // What libjpeg filled in for missing data would pass for the picture.
    if (errors.cutShort)
    {
        *errors.error = "its image data is damaged or cut short";
        return false;
    }
    return true;
}
} // namespace

JPEGReader::~JPEGReader() = default;

void JPEGReader::ErrorExit(jpeg_common_struct* info)
{
    // Valid because info->err points at the first member of ErrorManager, as set in ReadJPEG.
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    *errors->error = text;
    // libjpeg requires that this hook does not return. The message is stored first, since the jump
    // abandons this frame.
    std::longjmp(errors->recovery, 1);
}

void JPEGReader::OutputMsg(jpeg_common_struct* info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    Print(PRINT_WARNING, "JPEG file %s: %s", errors->path->c_str(), text);
}

JPEGReader::Description JPEGReader::ReadJPEG(const std::string& path, Raster* target)
{
    Description description;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        description.error = std::string("cannot open it: ") + std::strerror(errno);
        return description;
    }
    jpeg_decompress_struct info;
    // Cleared so that jpeg_destroy_decompress finds null pointers if creating the decompressor
    // already fails.
    std::memset(&info, 0, sizeof(info));
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.manager);
    // The hooks replace the defaults that jpeg_std_error has just filled in, so they must be set
    // after it, and before Decode makes its first libjpeg call.
    errors.manager.error_exit = ErrorExit;
    errors.manager.output_message = OutputMsg;
    errors.manager.emit_message = EmitMessage;
    errors.path = &path;
    errors.error = &description.error;
    std::vector<unsigned char> row;
    // The general text is used only when neither ErrorExit nor Decode has given a reason.
    if (!Decode(info, errors, file, description, target, row) && description.error.empty())
        description.error = "decoding failed";
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return description;
}

bool JPEGReader::OpenFiles(const std::vector<std::string>& files)
{
    // The list is kept even if opening fails. The cleared description, with width 0, is then what
    // makes GetSize return 0 and plane reads return an empty raster.
    m_files = files;
    m_description = Description();
    if (!PlaneReader::HasFiles("JPEG", files))
        return false;
    Description first = ReadJPEG(files.front(), nullptr);
    if (!PlaneReader::Decoded("JPEG", files.front(), first.error))
        return false;
    m_description = first;
    return true;
}

glm::ivec3 JPEGReader::GetSize() const
{
    return PlaneReader::StackSize(m_description.width, m_description.height, m_files.size());
}

ProjectIO::Channels JPEGReader::GetChannelsCount() const
{
    return static_cast<ProjectIO::Channels>(m_description.channels);
}

Raster JPEGReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int)
{
    if (!PlaneReader::IsWholePlaneAsked(offset, size, m_description.width, m_description.height,
                                        "Reading arbitrary block from a sequence of jpegs is not supported"))
        return Raster();
    return ReadImagePlane(offset.z);
}

Raster JPEGReader::ReadImagePlane(int z) const
{
    // A z beyond the last file wraps around, and a negative one gives -1 and so an empty raster.
    const int file = PlaneReader::FileOfPlane(z, m_files.size());
    if (file < 0 || m_description.width == 0)
        return Raster();
    const std::string& path = m_files[static_cast<size_t>(file)];
    Raster plane =
        PlaneReader::EmptyPlane(m_description.dataType, GetChannelsCount(), m_description.width, m_description.height);
    // A plane too large to allocate is reported by the raster and not read.
    if (!plane.Valid())
        return Raster();
    const Description decoded = ReadJPEG(path, &plane);
    if (!PlaneReader::Decoded("JPEG", path, decoded.error))
        return Raster();
    return plane;
}

DataProvider OpenJPEGs(std::vector<std::string> files)
{
    // The handle holds a reader even when opening failed, so Valid is true then too; a size of 0
    // shows the failure.
    auto reader = std::make_shared<JPEGReader>();
    reader->OpenFiles(files);
    return DataProvider(reader);
}
