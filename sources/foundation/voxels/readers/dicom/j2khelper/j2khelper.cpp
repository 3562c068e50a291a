#include "foundation/voxels/readers/dicom/j2khelper/j2khelper.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/voxels/readers/dicom/samplenormalisation.h"
#include "logging/logging.h"

namespace
{
const char* const k_sourceName = "foundation/voxels/readers/dicom/j2khelper/j2khelper";

// The byte range OpenJPEG reads from.
struct MemoryStream
{
    const unsigned char* data;
    size_t length;
    size_t position;
};

OPJ_SIZE_T ReadStream(void* destination, OPJ_SIZE_T count, void* userData)
{
    MemoryStream* stream = static_cast<MemoryStream*>(userData);
    if (stream->position >= stream->length)
        return static_cast<OPJ_SIZE_T>(-1);
    const size_t available = std::min<size_t>(count, stream->length - stream->position);
    if (available == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    std::memcpy(destination, stream->data + stream->position, available);
    stream->position += available;
    return available;
}

OPJ_SIZE_T WriteStream(void*, OPJ_SIZE_T, void*)
{
    return 0;
}

OPJ_OFF_T SkipStream(OPJ_OFF_T count, void* userData)
{
    MemoryStream* stream = static_cast<MemoryStream*>(userData);
    if (count < 0 && static_cast<size_t>(-count) > stream->position)
        return -1;
    stream->position = static_cast<size_t>(static_cast<OPJ_OFF_T>(stream->position) + count);
    return count;
}

OPJ_BOOL SeekStream(OPJ_OFF_T offset, void* userData)
{
    if (offset < 0)
        return OPJ_FALSE;
    static_cast<MemoryStream*>(userData)->position = static_cast<size_t>(offset);
    return OPJ_TRUE;
}

void ReleaseStreamData(void*)
{
}

// The decoder's messages end with a line break of their own.
std::string Trimmed(const char* message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void InfoHandler(const char* message, void*)
{
    Print(PRINT_INFO, "[INFO] %s", Trimmed(message).c_str());
}

void WarningHandler(const char* message, void*)
{
    Print(PRINT_WARNING, "[WARNING] %s", Trimmed(message).c_str());
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
}

// The decoder cannot be unwound through, so its error is noted here and
// thrown once the failing call has returned.
void ErrorHandler(const char* message, void* userData)
{
    const std::string text = Trimmed(message);
    Print(PRINT_ERROR, "[ERROR] %s", text.c_str());
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
    std::string* firstError = static_cast<std::string*>(userData);
    if (firstError->empty())
        *firstError = text;
}

struct CodecDeleter
{
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter
{
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter
{
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
} // namespace

DICOMReader::Description DecodeJ2K(const unsigned char* bytes, size_t length, DICOMFileInfo& info)
{
    if (!bytes || length == 0)
        throw std::logic_error("input data is null");

    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);

    std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(0x100000, OPJ_TRUE));
    if (!stream)
        throw std::logic_error("fail to ceate stream:opj_stream_create");
    MemoryStream memory{bytes, length, 0};
    opj_stream_set_user_data(stream.get(), &memory, ReleaseStreamData);
    opj_stream_set_user_data_length(stream.get(), length);
    opj_stream_set_read_function(stream.get(), ReadStream);
    opj_stream_set_write_function(stream.get(), WriteStream);
    opj_stream_set_skip_function(stream.get(), SkipStream);
    opj_stream_set_seek_function(stream.get(), SeekStream);

    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_decompress(OPJ_CODEC_J2K));
    if (!codec)
        throw std::logic_error("[ERROR] openjpeg - failed to setup the decoder");
    std::string decoderError;
    opj_set_info_handler(codec.get(), InfoHandler, nullptr);
    opj_set_warning_handler(codec.get(), WarningHandler, nullptr);
    opj_set_error_handler(codec.get(), ErrorHandler, &decoderError);
    auto fail = [&decoderError](const char* text) {
        throw std::logic_error(decoderError.empty() ? std::string(text) : decoderError);
    };

    if (!opj_setup_decoder(codec.get(), &parameters))
        fail("[ERROR] openjpeg - failed to setup the decoder");
    opj_image_t* rawImage = nullptr;
    const bool headerRead = opj_read_header(stream.get(), codec.get(), &rawImage);
    std::unique_ptr<opj_image_t, ImageDeleter> image(rawImage);
    if (!headerRead)
        fail("[ERROR] openjpeg - failed to read the header");
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        fail("[ERROR] openjpeg - failed to decode image");
    codec.reset();
    return ImageToDescription(image.get(), info);
}

DICOMReader::Description ImageToDescription(const opj_image_t* image, DICOMFileInfo& info)
{
    DICOMReader::Description description;
    if (!image || image->numcomps == 0 || !image->comps)
        return description;
    const opj_image_comp_t& first = image->comps[0];
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i)
    {
        const opj_image_comp_t& component = image->comps[i];
        if (component.w != first.w || component.h != first.h || component.prec != first.prec)
            throw std::logic_error("Components have different sizes or precisions.");
        if (!component.data)
            throw std::logic_error("[ERROR] openjpeg - failed to decode image");
    }
    const int precision = static_cast<int>(first.prec);
    if (precision < 1 || precision > 16)
        throw std::logic_error("JPEG 2000 samples of " + std::to_string(precision) +
                               " bits are not supported (1 to 16 bits are).");

    const uint32_t channels = std::min<OPJ_UINT32>(image->numcomps, 4);
    description.m_width = first.w;
    description.m_height = first.h;
    description.m_depth = 1;
    description.m_channels = static_cast<int32_t>(channels);
    description.m_colorchannels = static_cast<uint16_t>(channels);

    const float scale = info.m_fScale != 0.0f ? info.m_fScale : 1.0f;
    float centre = (info.m_fWindowCenter - info.m_fBias) / scale;
    float width = info.m_fWindowWidth / scale;

    // The file's stored depth and signedness decide the normalisation, as
    // for its uncompressed slices: a code stream may keep 14 stored bits in
    // 16, and its own sign flag may disagree with the file's. Without file
    // facts the code stream's own are taken.
    const bool facts = info.m_iAllocated > 0;
    const int allocated = facts ? info.m_iAllocated : (precision > 8 ? 16 : 8);
    const int stored = facts && info.m_iStored > 0 && info.m_iStored <= std::min(allocated, 16)
                           ? info.m_iStored
                           : std::min(facts ? allocated : precision, 16);
    const bool isSigned = facts ? info.m_bSigned : first.sgnd != 0;
    const bool sixteen = allocated > 8;
    const float factor = sixteen ? DICOMSamples::StretchFactor(stored) : 1.0f;
    const int32_t shift = isSigned ? DICOMSamples::SignedShift(stored) : 0;
    const int32_t mask = static_cast<int32_t>((uint32_t(1) << stored) - 1);
    // A lossy code stream overshoots the stored range: its samples are held
    // to it.
    const int32_t low = isSigned ? -shift : 0;
    const int32_t high = isSigned ? shift - 1 : mask;
    description.m_bitDepth = sixteen ? 16 : 8;
    description.m_dataType = sixteen ? ProjectIO::UINT16 : ProjectIO::UINT8;

    const size_t pixels = size_t(first.w) * first.h;
    const size_t sampleBytes = sixteen ? 2 : 1;
    description.m_pData.assign(pixels * channels * sampleBytes, 0);
    unsigned char* out = description.m_pData.data();
    for (size_t p = 0; p < pixels; ++p)
        for (uint32_t c = 0; c < channels; ++c)
        {
            int32_t value = image->comps[c].data[p];
            // An unsigned code stream of signed samples holds their bit
            // patterns.
            if (isSigned && !image->comps[c].sgnd && value >= 0 && value <= mask)
                value = (value & shift) ? value - mask - 1 : value;
            value = std::clamp(value, low, high) + shift;
            if (sixteen)
            {
                const uint16_t delivered = DICOMSamples::Stretch(static_cast<uint32_t>(value), factor);
                *out++ = static_cast<unsigned char>(delivered & 0xFF);
                *out++ = static_cast<unsigned char>(delivered >> 8);
            }
            else
                *out++ = static_cast<unsigned char>(value);
        }

    centre = (centre + static_cast<float>(shift)) * factor;
    width *= factor;
    info.m_fWindowCenter = centre;
    info.m_fWindowWidth = width;
    return description;
}
