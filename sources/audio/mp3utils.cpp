#include "audio/mp3utils.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "platform/ffmpeg/ffmpeg.h"
#include "platform/ffmpeg/packetloop.h"

#include "audio/ffmpegaudio.h"
#include "audio/ffmpegsupport.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kMP3UtilsSourceName = "audio/mp3utils";

void PrintMP3UtilsLocation(int line)
{
    PrintFunc("File:%s\nline:%d\n", kMP3UtilsSourceName, line);
}

#define MP3_ERROR(...)                                                                                     \
    do                                                                                                     \
    {                                                                                                      \
        Print(PRINT_ERROR, __VA_ARGS__);                                                                   \
        PrintMP3UtilsLocation(__LINE__);                                                                           \
    } while (0)

using FFmpegSupport::ErrorText;

std::string Fixed2(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

uint64_t LayoutMask(const AVChannelLayout& layout)
{
    return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

// ",aformat=" with what the encoder takes, so the graph delivers exactly that.
std::string OutputFormatSuffix(const AVCodecContext* encoder)
{
    const char* format = av_get_sample_fmt_name(encoder->sample_fmt);
    char text[256];
    std::snprintf(text, sizeof text, ",aformat=sample_rates=%d:sample_fmts=%s:channel_layouts=0x%llx",
                  encoder->sample_rate, format ? format : "none",
                  static_cast<unsigned long long>(LayoutMask(encoder->ch_layout)));
    return text;
}

// Fixed-frame encoders (MP3) take the sink's frames as they come.
void MatchSinkFrameSize(AVFilterContext* sink, const AVCodecContext* encoder)
{
    if (!(encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && encoder->frame_size > 0)
        av_buffersink_set_frame_size(sink, static_cast<unsigned>(encoder->frame_size));
}

// Every audio packet of the input through the decoder, each frame with its
// time stamps in the decoder's time base handed to push; then the frames the
// decoder still holds. Decoding errors are logged and skipped; false when
// push fails.
bool DecodeWholeFile(AVFormatContext* input, AVCodecContext* decoder, const std::function<bool(AVFrame*)>& push)
{
    const int audioIndex = MP3Utils::GetAudioStreamIndex(input);
    if (audioIndex < 0)
        return false;
    const AVRational streamBase = input->streams[audioIndex]->time_base;
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!packet || !frame)
        return false;

    auto receiveAll = [&]() {
        const auto received = FFmpegSupport::ReceiveFrames(decoder, frame.get(), [&](AVFrame*) {
            if (frame->pts != AV_NOPTS_VALUE)
                frame->pts = av_rescale_q(frame->pts, streamBase, decoder->time_base);
            if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
                frame->best_effort_timestamp =
                    av_rescale_q(frame->best_effort_timestamp, streamBase, decoder->time_base);
            const bool pushed = push(frame.get());
            av_frame_unref(frame.get());
            if (!pushed)
                return false;
            return true;
        });
        if (received == FFmpegSupport::Received::Failed)
            MP3_ERROR("Error: Failed to receive frame from decoder");
        return received != FFmpegSupport::Received::Stopped;
    };

    bool whole = true;
    return FFmpegPackets::Decode(input, audioIndex, decoder, packet.get(), [&](bool sent) {
        if (!sent)
        {
            MP3_ERROR("Error: Failed to send packet to decoder");
            return true;
        }
        whole = receiveAll();
        return whole;
    }) && whole;
}

struct GraphDeleter
{
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};

// A file only this user can read, made in the user's private temporary
// folder; empty when it cannot be made.
std::string MakeTempFile(const std::string& stem, const std::string& suffix)
{
    fs::path root;
    if (!QX::FileSystem::EnsureLocationRoot(QX::Location::Temp, root))
        return std::string();
    std::string name = (root / (stem + "XXXXXX" + suffix)).string();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = mkstemps(buffer.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        return std::string();
    close(fd);
    return std::string(buffer.data());
}

void RemoveQuietly(const std::string& path)
{
    if (path.empty())
        return;
    boost::system::error_code error;
    fs::remove(path, error);
}
} // namespace

// Closes the output as CloseOutputFile does; false when any of its last
// bytes could not be written (the file is then not whole).
static bool FinishOutputFile(AVFormatContext** outputContext, AVCodecContext** encoderContext)
{
    bool ok = true;
    AVCodecContext* encoder = encoderContext ? *encoderContext : nullptr;
    AVFormatContext* output = outputContext ? *outputContext : nullptr;
    if (output && encoder && avcodec_is_open(encoder) && (encoder->codec->capabilities & AV_CODEC_CAP_DELAY))
        ok = MP3Utils::EncodeWriteFrame(output, encoder, nullptr, MP3Utils::GetAudioStreamIndex(output));
    if (output)
    {
        ok = av_write_trailer(output) >= 0 && ok;
        if (!(output->oformat->flags & AVFMT_NOFILE) && output->pb)
        {
            avio_flush(output->pb);
            ok = output->pb->error == 0 && ok;
            ok = avio_closep(&output->pb) >= 0 && ok;
        }
        avformat_free_context(output);
        *outputContext = nullptr;
    }
    if (encoder)
        avcodec_free_context(encoderContext);
    return ok;
}

namespace AudioEncoding
{
void Configure(AVCodecContext* encoder, const AVCodec* codec, const AVOutputFormat* container, int sampleRate)
{
    AVSampleFormat format = AV_SAMPLE_FMT_S16;
    if (codec->sample_fmts)
    {
        bool packed = false;
        bool planar = false;
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        {
            packed |= *f == AV_SAMPLE_FMT_S16;
            planar |= *f == AV_SAMPLE_FMT_S16P;
        }
        if (!packed && planar)
            format = AV_SAMPLE_FMT_S16P;
    }
    encoder->sample_fmt = format;
    av_channel_layout_uninit(&encoder->ch_layout);
    encoder->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    encoder->sample_rate = sampleRate;
    encoder->time_base = AVRational{1, sampleRate};
    encoder->bit_rate = k_bitRate;
    // MP3 goes no higher than 320 kbit/s.
    if (codec->id == AV_CODEC_ID_MP3)
        encoder->bit_rate = 320000;
    if (container && (container->flags & AVFMT_GLOBALHEADER))
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

int OpenFileForWriting(AVFormatContext* output, const char* path)
{
    if (output->oformat->flags & AVFMT_NOFILE)
        return 0;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int result = avio_open2(&output->pb, path, AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    return result;
}
} // namespace AudioEncoding

bool MP3Utils::OpenInputFile(const std::string& path, AVFormatContext** inputContext, AVCodecContext** decoderContext)
{
    *inputContext = nullptr;
    *decoderContext = nullptr;
    const int result = FFmpegSupport::OpenLocalInput(inputContext, path.c_str());
    if (result < 0)
    {
        MP3_ERROR("Could not open file %s: %s\n", path.c_str(), ErrorText(result).c_str());
        *inputContext = nullptr;
        return false;
    }
    if (avformat_find_stream_info(*inputContext, nullptr) < 0)
    {
        MP3_ERROR("Could not find stream information");
        avformat_close_input(inputContext);
        return false;
    }
    const int index = GetAudioStreamIndex(*inputContext);
    const AVCodec* codec = index >= 0 ? avcodec_find_decoder((*inputContext)->streams[index]->codecpar->codec_id)
                                      : nullptr;
    if (!codec || (*inputContext)->streams[index]->codecpar->sample_rate <= 0 ||
        (*inputContext)->streams[index]->codecpar->ch_layout.nb_channels <= 0)
    {
        MP3_ERROR("Could not find audio stream");
        avformat_close_input(inputContext);
        return false;
    }
    AVStream* stream = (*inputContext)->streams[index];
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    if (!decoder)
    {
        MP3_ERROR("Could not allocate codec context");
        avformat_close_input(inputContext);
        return false;
    }
    auto fail = [&](const char* message) {
        MP3_ERROR("%s", message);
        avcodec_free_context(&decoder);
        avformat_close_input(inputContext);
        return false;
    };
    if (avcodec_parameters_to_context(decoder, stream->codecpar) < 0)
        return fail("Can't copy codecpar values to input codec context");
    decoder->pkt_timebase = stream->time_base;
    decoder->bit_rate = AudioEncoding::k_bitRate;
    if (avcodec_open2(decoder, codec, nullptr) < 0)
        return fail("Error: Could not open codec");
    if (decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0)
        return fail("Could not find audio stream");
    // Frames are timed in samples: the filter sources take the same base.
    decoder->time_base = AVRational{1, decoder->sample_rate};
    if (decoder->ch_layout.order != AV_CHANNEL_ORDER_NATIVE)
    {
        const int channels = decoder->ch_layout.nb_channels;
        av_channel_layout_uninit(&decoder->ch_layout);
        av_channel_layout_default(&decoder->ch_layout, channels);
        av_channel_layout_uninit(&stream->codecpar->ch_layout);
        av_channel_layout_copy(&stream->codecpar->ch_layout, &decoder->ch_layout);
    }
    av_dump_format(*inputContext, 0, path.c_str(), 0);
    *decoderContext = decoder;
    return true;
}

void MP3Utils::CloseInputFile(AVFormatContext** inputContext, AVCodecContext** decoderContext)
{
    if (inputContext && *inputContext)
        avformat_close_input(inputContext);
    if (decoderContext && *decoderContext)
        avcodec_free_context(decoderContext);
}

bool MP3Utils::OpenOutputFile(const std::string& path, AVFormatContext** outputContext,
                              AVCodecContext** encoderContext)
{
    *outputContext = nullptr;
    *encoderContext = nullptr;
    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, nullptr, path.c_str()) < 0 || !output)
    {
        MP3_ERROR("Could not create output context");
        return false;
    }
    AVCodecContext* encoder = nullptr;
    // Each step stops at its failure and frees what was made: no caller ever
    // gets a half-made muxer.
    auto fail = [&]() {
        avcodec_free_context(&encoder);
        if (output->pb && !(output->oformat->flags & AVFMT_NOFILE))
            avio_closep(&output->pb);
        avformat_free_context(output);
        return false;
    };
    const AVCodec* audioCodec = avcodec_find_encoder(output->oformat->audio_codec);
    OVASSERT(audioCodec != nullptr, "Audio codec not found");
    if (!audioCodec)
        return fail();
    AVStream* stream = avformat_new_stream(output, nullptr);
    encoder = stream ? avcodec_alloc_context3(audioCodec) : nullptr;
    if (!encoder)
    {
        MP3_ERROR("Could not create output context");
        return fail();
    }
    stream->id = static_cast<int>(output->nb_streams) - 1;
    AudioEncoding::Configure(encoder, audioCodec, output->oformat, 48000);
    int result = avcodec_open2(encoder, audioCodec, nullptr);
    OVASSERT(result == 0, "Could not open audio codec");
    if (result < 0)
        return fail();
    result = avcodec_parameters_from_context(stream->codecpar, encoder);
    OVASSERT(result == 0, "Could not copy codec parameters");
    if (result < 0)
        return fail();
    if (encoder->frame_size == 0)
        encoder->frame_size = AudioEncoding::k_pcmFrameSize;
    stream->time_base = encoder->time_base;
    av_dump_format(output, 0, path.c_str(), 1);
    result = AudioEncoding::OpenFileForWriting(output, path.c_str());
    OVASSERT(result == 0, "Cannot open file");
    if (result < 0)
        return fail();
    output->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    result = avformat_write_header(output, nullptr);
    OVASSERT(result >= 0, "Error occurred while writing file header");
    if (result < 0)
        return fail();
    *outputContext = output;
    *encoderContext = encoder;
    return true;
}

bool MP3Utils::OpenOutputFileLikeInputFile(const std::string& path, AVFormatContext** outputContext,
                                           AVCodecContext** encoderContext, AVFormatContext*,
                                           AVCodecContext* decoderContext)
{
    *outputContext = nullptr;
    *encoderContext = nullptr;
    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, nullptr, path.c_str()) < 0 || !output)
    {
        MP3_ERROR("Could not create output context");
        return false;
    }
    AVCodecContext* encoder = nullptr;
    auto fail = [&](const char* message) {
        MP3_ERROR("%s", message);
        avcodec_free_context(&encoder);
        if (output->pb && !(output->oformat->flags & AVFMT_NOFILE))
            avio_closep(&output->pb);
        avformat_free_context(output);
        return false;
    };
    AVStream* stream = avformat_new_stream(output, nullptr);
    if (!stream)
        return fail("Failed allocating output stream");
    const AVCodec* codec = avcodec_find_encoder(decoderContext->codec_id);
    if (!codec)
        return fail("Necessary encoder not found");
    encoder = avcodec_alloc_context3(codec);
    if (!encoder)
        return fail("Failed to allocate the encoder context");
    encoder->sample_rate = decoderContext->sample_rate;
    encoder->sample_fmt = decoderContext->sample_fmt;
    av_channel_layout_copy(&encoder->ch_layout, &decoderContext->ch_layout);
    encoder->time_base = decoderContext->time_base;
    encoder->bit_rate = decoderContext->bit_rate;
    if (codec->id == AV_CODEC_ID_MP3 && encoder->bit_rate > 320000)
        encoder->bit_rate = 320000;
    encoder->frame_size = decoderContext->frame_size;
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder, codec, nullptr) < 0)
    {
        char message[256];
        std::snprintf(message, sizeof message, "Cannot open %s encoder", codec->name);
        return fail(message);
    }
    if (avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
        return fail("Failed to copy encoder parameters to output stream");
    stream->time_base = encoder->time_base;
    av_dump_format(output, 0, path.c_str(), 1);
    if (AudioEncoding::OpenFileForWriting(output, path.c_str()) < 0)
    {
        char message[1024];
        std::snprintf(message, sizeof message, "Could not open output file '%s'", path.c_str());
        return fail(message);
    }
    if (avformat_write_header(output, nullptr) < 0)
        return fail("Error occurred when opening output file");
    *outputContext = output;
    *encoderContext = encoder;
    return true;
}

void MP3Utils::CloseOutputFile(AVFormatContext** outputContext, AVCodecContext** encoderContext)
{
    FinishOutputFile(outputContext, encoderContext);
}

int MP3Utils::GetAudioStreamIndex(AVFormatContext* context)
{
    if (!context)
        return -1;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (context->streams[i]->codecpar && context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return static_cast<int>(i);
    return -1;
}

std::string MP3Utils::GetFilterGraphText(int inputCount, AVCodecContext** decoderContexts,
                                         const std::string& description)
{
    std::string text;
    for (int i = 0; i < inputCount; ++i)
    {
        const AVCodecContext* decoder = decoderContexts[i];
        const char* format = av_get_sample_fmt_name(decoder->sample_fmt);
        char piece[256];
        std::snprintf(piece, sizeof piece, "sample_rate=%d:sample_fmt=%s:channel_layout=0x%llx[in%d],",
                      decoder->sample_rate, format ? format : "none",
                      static_cast<unsigned long long>(LayoutMask(decoder->ch_layout)), i);
        text += "abuffer=";
        text += piece;
    }
    for (int i = 0; i < inputCount; ++i)
        text += "[in" + std::to_string(i) + "]";
    return text + description + ",abuffersink";
}

bool MP3Utils::CreateFilterGraph(AVFilterGraph** graph, int inputCount, AVFilterContext** sourceContexts,
                                 AVCodecContext** decoderContexts, AVFilterContext** sinkContext,
                                 const std::string& description)
{
    *graph = avfilter_graph_alloc();
    if (!*graph)
    {
        MP3_ERROR("Unable to create filter graph.");
        return false;
    }
    const std::string text = GetFilterGraphText(inputCount, decoderContexts, description);
    AVFilterInOut* inputs = nullptr;
    AVFilterInOut* outputs = nullptr;
    int result = avfilter_graph_parse2(*graph, text.c_str(), &inputs, &outputs);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (result < 0)
    {
        avfilter_graph_free(graph);
        return false;
    }
    result = avfilter_graph_config(*graph, nullptr);
    if (result < 0)
    {
        MP3_ERROR("Error configuring the filter graph: %s", ErrorText(result).c_str());
        avfilter_graph_free(graph);
        return false;
    }
    if (char* dump = avfilter_graph_dump(*graph, nullptr))
    {
        Print(PRINT_INFO, "%s", dump);
        av_free(dump);
    }
    // The sources in input order; configuring may have added conversion
    // filters behind them.
    int found = 0;
    for (unsigned i = 0; i < (*graph)->nb_filters && found < inputCount; ++i)
        if (std::string((*graph)->filters[i]->filter->name) == "abuffer")
            sourceContexts[found++] = (*graph)->filters[i];
    *sinkContext = nullptr;
    for (unsigned i = (*graph)->nb_filters; i-- > 0;)
        if (std::string((*graph)->filters[i]->filter->name) == "abuffersink")
        {
            *sinkContext = (*graph)->filters[i];
            break;
        }
    if (found != inputCount || !*sinkContext)
    {
        avfilter_graph_free(graph);
        return false;
    }
    return true;
}

bool MP3Utils::EncodeWriteFrame(AVFormatContext* outputContext, AVCodecContext* encoderContext, AVFrame* frame,
                                int streamIndex)
{
    int result = avcodec_send_frame(encoderContext, frame);
    OVASSERT(result == 0, "Error encoding audio frame");
    if (result < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return false;
    bool ok = true;
    for (;;)
    {
        result = avcodec_receive_packet(encoderContext, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        OVASSERT(result == 0, "Error receiving audio packet");
        if (result < 0)
        {
            ok = false;
            break;
        }
        packet->stream_index = streamIndex;
        av_packet_rescale_ts(packet, encoderContext->time_base, outputContext->streams[streamIndex]->time_base);
        result = av_interleaved_write_frame(outputContext, packet);
        OVASSERT(result == 0, "Error writing audio frame");
        if (result < 0)
        {
            ok = false;
            break;
        }
    }
    av_packet_free(&packet);
    return ok;
}

bool MP3Utils::FilterEncodeWriteFrame(AVFilterContext* sourceContext, AVFilterContext* sinkContext,
                                      AVFormatContext* outputContext, AVCodecContext* encoderContext,
                                      AVFrame* frame, int streamIndex)
{
    const int pushed = av_buffersrc_add_frame_flags(sourceContext, frame, 0);
    if (pushed < 0)
    {
        if (frame)
            av_frame_unref(frame);
        MP3_ERROR("Error submitting the frame to the filtergraph:");
        return false;
    }
    AVFrame* pulled = frame ? frame : av_frame_alloc();
    if (!pulled)
        return false;
    const AVRational sinkBase = av_buffersink_get_time_base(sinkContext);
    bool ok = true;
    for (;;)
    {
        const int result = av_buffersink_get_frame(sinkContext, pulled);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0)
        {
            ok = false;
            break;
        }
        if (pulled->pts != AV_NOPTS_VALUE)
            pulled->pts = av_rescale_q(pulled->pts, sinkBase, encoderContext->time_base);
        const bool written = EncodeWriteFrame(outputContext, encoderContext, pulled, streamIndex);
        av_frame_unref(pulled);
        if (!written)
        {
            MP3_ERROR("Error writing frame to output file");
            ok = false;
            break;
        }
    }
    if (!frame)
        av_frame_free(&pulled);
    return ok;
}

bool MP3Utils::FilterAudio(const std::string& inputPath, const std::string& description,
                           const std::string& outputPath)
{
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    if (!OpenInputFile(inputPath, &input, &decoder))
        return false;

    // In place, the new file is written beside the input under a name of
    // its own and takes the input's place only once it is whole.
    const bool inPlace = outputPath.empty();
    std::string target = outputPath;
    if (inPlace)
    {
        const fs::path in(inputPath);
        fs::path folder = in.parent_path();
        if (folder.empty())
            folder = ".";
        std::string name = (folder / (".temp" + in.stem().string())).string() + "XXXXXX" + in.extension().string();
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back('\0');
        const int fd = mkstemps(buffer.data(), static_cast<int>(in.extension().string().size()));
        if (fd < 0)
        {
            MP3_ERROR("Could not create output context");
            CloseInputFile(&input, &decoder);
            return false;
        }
        close(fd);
        target = buffer.data();
    }

    AVFormatContext* output = nullptr;
    AVCodecContext* encoder = nullptr;
    const bool opened = inPlace ? OpenOutputFileLikeInputFile(target, &output, &encoder, input, decoder)
                                : OpenOutputFile(target, &output, &encoder);
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    bool ok = opened && CreateFilterGraph(&graph, 1, &source, &decoder, &sink, description + OutputFormatSuffix(encoder));
    if (ok)
    {
        MatchSinkFrameSize(sink, encoder);
        const int streamIndex = GetAudioStreamIndex(output);
        // A frame that cannot be written ends the operation: a file with a
        // hole must not pass for the result.
        ok = DecodeWholeFile(input, decoder, [&](AVFrame* frame) {
            return FilterEncodeWriteFrame(source, sink, output, encoder, frame, streamIndex);
        });
        ok = ok && FilterEncodeWriteFrame(source, sink, output, encoder, nullptr, streamIndex);
    }
    CloseInputFile(&input, &decoder);
    if (output)
        ok = FinishOutputFile(&output, &encoder) && ok;
    else
        avcodec_free_context(&encoder);
    avfilter_graph_free(&graph);

    if (inPlace)
    {
        boost::system::error_code error;
        if (ok)
        {
            const fs::file_status status = fs::status(inputPath, error);
            if (!error)
                fs::permissions(target, status.permissions(), error);
            fs::rename(target, inputPath, error);
            if (error)
            {
                MP3_ERROR("Could not replace %s: %s", inputPath.c_str(), error.message().c_str());
                ok = false;
            }
        }
        if (!ok)
            RemoveQuietly(target);
    }
    return ok;
}

bool MP3Utils::TrimAudioFile(const std::string& path, float start, float end, const std::string& outputPath)
{
    const std::string description = "atrim=start=" + Fixed2(start) + ":end=" + Fixed2(end) +
                                    ",afade=t=out:st=" + Fixed2(end - 0.5) + ":d=" + Fixed2(0.5);
    return FilterAudio(path, description, outputPath);
}

bool MP3Utils::TrimAndDelayAudioFile(const std::string& path, float start, float end, float delay,
                                     const std::string& outputPath)
{
    const std::string description = "aformat=channel_layouts=mono,atrim=start=" + Fixed2(start) +
                                    ":end=" + Fixed2(end) + ",afade=t=out:st=" + Fixed2(end - 0.5) +
                                    ":d=" + Fixed2(0.5) + ",adelay=" + Fixed2(delay * 1000.0);
    return FilterAudio(path, description, outputPath);
}

bool MP3Utils::CombineAudioFiles(const std::string& audioPath, const std::string& baseAudioPath,
                                 const std::string& outputPath, float weight1, float weight2)
{
    AVFormatContext* inputs[2] = {};
    AVCodecContext* decoders[2] = {};
    if (!OpenInputFile(audioPath, &inputs[0], &decoders[0]))
    {
        MP3_ERROR("Failed to open audio file");
        return false;
    }
    if (!OpenInputFile(baseAudioPath, &inputs[1], &decoders[1]))
    {
        MP3_ERROR("Failed to open original audio file");
        CloseInputFile(&inputs[0], &decoders[0]);
        return false;
    }
    AVFormatContext* output = nullptr;
    AVCodecContext* encoder = nullptr;
    auto closeInputs = [&]() {
        for (int i = 0; i < 2; ++i)
            CloseInputFile(&inputs[i], &decoders[i]);
    };
    if (!OpenOutputFile(outputPath, &output, &encoder))
    {
        MP3_ERROR("Failed to open output file");
        closeInputs();
        return false;
    }
    // The graph syntax quotes with single quotes: within double quotes the
    // weights are not read as numbers and the mix is wrong.
    const std::string description = "amix=inputs=2:duration=first:weights='" + Fixed2(weight1) + " " +
                                    Fixed2(weight2) + "'" + OutputFormatSuffix(encoder);
    AVFilterGraph* graph = nullptr;
    AVFilterContext* sources[2] = {};
    AVFilterContext* sink = nullptr;
    bool ok = CreateFilterGraph(&graph, 2, sources, decoders, &sink, description);
    if (!ok)
        MP3_ERROR("Failed to open create graph");
    const int streamIndex = GetAudioStreamIndex(output);
    if (ok)
    {
        MatchSinkFrameSize(sink, encoder);
        for (int i = 0; i < 2 && ok; ++i)
            ok = DecodeWholeFile(inputs[i], decoders[i], [&](AVFrame* frame) {
                if (FilterEncodeWriteFrame(sources[i], sink, output, encoder, frame, streamIndex))
                    return true;
                if (i == 1)
                    MP3_ERROR("Error: Failed to receive frame from decoder");
                return false;
            });
    }
    if (ok)
    {
        auto length = [&](int i) {
            const AVStream* stream = inputs[i]->streams[0];
            return stream->duration == AV_NOPTS_VALUE ? 0.0 : stream->duration * av_q2d(stream->time_base);
        };
        const int first = length(0) <= length(1) ? 0 : 1;
        ok = FilterEncodeWriteFrame(sources[first], sink, output, encoder, nullptr, streamIndex) &&
             FilterEncodeWriteFrame(sources[1 - first], sink, output, encoder, nullptr, streamIndex);
    }
    closeInputs();
    ok = FinishOutputFile(&output, &encoder) && ok;
    avfilter_graph_free(&graph);
    return ok;
}

QX::FileHandle MP3Utils::ConvertMemoryFileToMP3(QX::FileHandle file)
{
    if (!file.Valid())
        return file;
    const std::string audio = MakeTempFile("audio", "");
    if (audio.empty())
        return file;
    {
        const size_t size = file.GetSize();
        std::vector<char> bytes(size);
        file.Seek(0);
        size_t read = 0;
        const bool got = size == 0 || file.Read(bytes.data(), size, &read);
        file.Seek(0);
        FILE* out = std::fopen(audio.c_str(), "wb");
        const bool written = out && got && std::fwrite(bytes.data(), 1, size, out) == size;
        if (out && std::fclose(out) != 0)
            RemoveQuietly(audio);
        if (!written)
        {
            RemoveQuietly(audio);
            return file;
        }
    }
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    if (!OpenInputFile(audio, &input, &decoder))
    {
        RemoveQuietly(audio);
        return file;
    }
    const AVCodecID codec = input->nb_streams > 0 ? input->streams[0]->codecpar->codec_id : AV_CODEC_ID_NONE;
    CloseInputFile(&input, &decoder);
    if (codec == AV_CODEC_ID_MP3)
    {
        RemoveQuietly(audio);
        return file;
    }
    const std::string mp3 = MakeTempFile("audio", ".mp3");
    QX::FileHandle result = file;
    if (!mp3.empty() && FilterAudio(audio, "anull", mp3))
    {
        const std::string bytes = [&]() {
            std::string content;
            if (FILE* in = std::fopen(mp3.c_str(), "rb"))
            {
                char buffer[65536];
                size_t got = 0;
                while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
                    content.append(buffer, got);
                std::fclose(in);
            }
            return content;
        }();
        if (!bytes.empty())
            result = QX::FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), fs::path());
    }
    RemoveQuietly(audio);
    RemoveQuietly(mp3);
    return result;
}

FloatIntListPair MP3Utils::GetAudioMagnitudes(const std::string& path, int samplesPerValue)
{
    FloatIntListPair result(0.0f, {});
    if (samplesPerValue < 1)
        return result;
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    if (!OpenInputFile(path, &input, &decoder))
        return result;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    if (!CreateFilterGraph(&graph, 1, &source, &decoder, &sink,
                           "aformat=sample_rates=12000:sample_fmts=s16:channel_layouts=0x4"))
    {
        MP3_ERROR("Failed to open create graph");
        CloseInputFile(&input, &decoder);
        return result;
    }
    const AVRational sinkBase = av_buffersink_get_time_base(sink);
    AVFrame* pulled = av_frame_alloc();
    int64_t sum = 0;
    int count = 0;
    auto drain = [&]() {
        while (pulled && av_buffersink_get_frame(sink, pulled) >= 0)
        {
            const int16_t* samples = reinterpret_cast<const int16_t*>(pulled->data[0]);
            for (int i = 0; i < pulled->nb_samples; ++i)
            {
                const int value = samples[i];
                sum += value < 0 ? -value : value;
                if (++count == samplesPerValue)
                {
                    result.second.push_back(static_cast<int32_t>(sum / samplesPerValue));
                    sum = 0;
                    count = 0;
                }
            }
            if (pulled->pts != AV_NOPTS_VALUE)
                result.first = static_cast<float>(pulled->pts * av_q2d(sinkBase));
            av_frame_unref(pulled);
        }
    };
    bool ok = DecodeWholeFile(input, decoder, [&](AVFrame* frame) {
        if (av_buffersrc_add_frame_flags(source, frame, 0) < 0)
        {
            MP3_ERROR("Error submitting the frame to the filtergraph:");
            return false;
        }
        drain();
        return true;
    });
    // The resampler's last samples.
    if (ok && av_buffersrc_add_frame_flags(source, nullptr, 0) >= 0)
        drain();
    av_frame_free(&pulled);
    avfilter_graph_free(&graph);
    CloseInputFile(&input, &decoder);
    return result;
}
