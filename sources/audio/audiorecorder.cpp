/*
 * Encodes mono 16-bit samples into an MP3 or WAV file through FFmpeg. StartRecording builds the
 * muxer, encoder and one reusable frame; WriteSamples fills that frame and passes it to
 * EncodeFrame whenever it is full; StopRecording flushes the rest and finishes the file. m_state
 * is 1 only between a successful start and the stop, and samples arriving outside that span are
 * ignored. Release frees the FFmpeg objects on both the failure path and the normal one.
 */
#include "audio/audiorecorder.h"

#include <algorithm>
#include <cstring>

#include <boost/filesystem/operations.hpp>

#include "audio/audiostreamsource.h"
#include "audio/ffmpegaudio.h"
#include "audio/mp3utils.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kAudioRecorderSourceName = "audio/audiorecorder";

// Callers pass their own __LINE__, so the log points at them and not at this helper.
void PrintRecorderLocation(int line)
{
    PrintFunc("File:%s\nline:%d\n", kAudioRecorderSourceName, line);
}
} // namespace

AudioRecorder::~AudioRecorder()
{
    // A recording still running is finished properly, so that its file gets a trailer.
    // StopRecording has then released everything, and the call below finds nothing left to free.
    if (m_state == 1)
        StopRecording();
    Release();
}

// Works from any stage of a half-finished start, and repeatedly, because each pointer is tested
// and cleared. The file handle is closed first since it hangs on the format context; the stream
// belongs to that context and is only forgotten here.
void AudioRecorder::Release()
{
    if (m_avFormatContext)
    {
        if (m_avFormatContext->pb && !(m_avFormatContext->oformat->flags & AVFMT_NOFILE))
            avio_closep(&m_avFormatContext->pb);
        avformat_free_context(m_avFormatContext);
        m_avFormatContext = nullptr;
    }
    // Only what is held: a recorder that never recorded must not load FFmpeg.
    if (m_encoder)
        avcodec_free_context(&m_encoder);
    if (m_audioFrame)
        av_frame_free(&m_audioFrame);
    m_audio_avstream = nullptr;
    m_frameFill = 0;
}

bool AudioRecorder::StartRecording(const std::string& path, int format)
{
    if (m_state == 1)
    {
        Print(PRINT_ERROR, "Cannot record; AudioRecorder is already recording.");
        PrintRecorderLocation(__LINE__);
        return false;
    }
    // Format 1 gives WAV, every other value MP3. The extension does the choosing: FFmpeg derives
    // the container from the file name, and the container's default audio codec picks the encoder.
    m_fileName = path + (format == 1 ? ".wav" : ".mp3");
    // The stream is declared at the rate the microphone delivers now: a
    // session's 12000 Hz recording plays at its own speed.
    const int sampleRate = s_captureSampleRate;
    m_samplesWritten = 0;
    m_lastWrittenTimestamp = -1;

    // Each step stops at its failure, frees what was made and leaves the
    // recorder idle.
    auto fail = [&]() {
        Release();
        m_state = 0;
        return false;
    };
    avformat_alloc_output_context2(&m_avFormatContext, nullptr, nullptr, m_fileName.c_str());
    OVASSERT(m_avFormatContext != nullptr, "Memory error");
    if (!m_avFormatContext)
        return fail();
    const AVCodec* audioCodec = avcodec_find_encoder(m_avFormatContext->oformat->audio_codec);
    OVASSERT(audioCodec != nullptr, "Audio codec not found");
    if (!audioCodec)
        return fail();
    m_audio_avstream = avformat_new_stream(m_avFormatContext, nullptr);
    OVASSERT(m_audio_avstream != nullptr, "Could not alloc audio stream");
    if (!m_audio_avstream)
        return fail();
    m_audio_avstream->id = static_cast<int>(m_avFormatContext->nb_streams) - 1;
    m_encoder = avcodec_alloc_context3(audioCodec);
    if (!m_encoder)
        return fail();
    AudioEncoding::Configure(m_encoder, audioCodec, m_avFormatContext->oformat, sampleRate);
    int result = avcodec_open2(m_encoder, audioCodec, nullptr);
    OVASSERT(result == 0, "Could not open audio codec");
    if (result < 0)
        return fail();
    // Copied only after the encoder is open, because opening can fill in parameters the file
    // header needs.
    result = avcodec_parameters_from_context(m_audio_avstream->codecpar, m_encoder);
    if (result < 0)
        return fail();
    // PCM encoders accept any frame length and report 0. WriteSamples needs a real size, as with 0
    // it would take no samples and never finish its loop.
    if (m_encoder->frame_size == 0)
        m_encoder->frame_size = AudioEncoding::k_pcmFrameSize;
    m_audio_avstream->time_base = m_encoder->time_base;
    av_dump_format(m_avFormatContext, 0, m_fileName.c_str(), 1);
    result = AudioEncoding::OpenFileForWriting(m_avFormatContext, m_fileName.c_str());
    OVASSERT(result == 0, "Cannot open file");
    if (result < 0)
        return fail();
    m_avFormatContext->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    result = avformat_write_header(m_avFormatContext, nullptr);
    if (result < 0)
    {
        Print(PRINT_ERROR, "The recording %s could not be started", m_fileName.c_str());
        PrintRecorderLocation(__LINE__);
        return fail();
    }
    m_audioFrame = av_frame_alloc();
    OVASSERT(m_audioFrame, "Could not allocate audio frame");
    if (!m_audioFrame)
        return fail();
    // Format, rate, layout and sample count must be set before av_frame_get_buffer, which sizes
    // the allocation from them.
    m_audioFrame->format = m_encoder->sample_fmt;
    m_audioFrame->sample_rate = m_encoder->sample_rate;
    av_channel_layout_copy(&m_audioFrame->ch_layout, &m_encoder->ch_layout);
    m_audioFrame->nb_samples = m_encoder->frame_size;
    if (av_frame_get_buffer(m_audioFrame, 0) < 0)
        return fail();
    m_frameFill = 0;
    // Set last, so WriteSamples takes nothing until the encoder, header and frame are all ready.
    m_state = 1;
    return true;
}

bool AudioRecorder::StartNewRecording()
{
    // The folder is named after the time it is first needed and then kept, so later recordings
    // gather in it.
    if (m_folder.empty())
        m_folder = QX::FileSystem::GetAbsolutePath(QX::FileSystem::GenDateTimeSecStr(), QX::Location::UserMusic)
                       .string();
    boost::system::error_code error;
    fs::create_directories(m_folder, error);
    const std::string name = QX::FileSystem::GenDateTimeSecStr();
    if (name.empty())
        return false;
    // Two recordings started within one second keep both files.
    std::string stem = (fs::path(m_folder) / name).string();
    // If "name.mp3" exists, "name_1" is tried, then "name_2", until one is free. Checking .mp3
    // alone fits the format 0 passed below.
    for (int n = 1; fs::exists(stem + ".mp3"); ++n)
        stem = (fs::path(m_folder) / (name + "_" + std::to_string(n))).string();
    return StartRecording(stem, 0);
}

// Sends the filled part of the frame, or with drain a null frame that tells the encoder no more
// input follows, then writes out every packet that is ready.
void AudioRecorder::EncodeFrame(bool drain)
{
    AVFrame* frame = nullptr;
    if (!drain)
    {
        frame = m_audioFrame;
        frame->nb_samples = m_frameFill;
        // Time stamps count samples: full frames of 1152 would get 0, 1152, 2304 and so on.
        frame->pts = m_samplesWritten;
        m_samplesWritten += m_frameFill;
        m_frameFill = 0;
    }
    int result = avcodec_send_frame(m_encoder, frame);
    if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF)
        OVASSERT(result == 0, "Error encoding audio frame");
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return;
    for (;;)
    {
        result = avcodec_receive_packet(m_encoder, packet);
        // EAGAIN means the encoder wants more input first, EOF that it is fully drained; both end
        // the loop normally.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        OVASSERT(result == 0, "Error receiving audio packet");
        if (result < 0)
            break;
        packet->stream_index = m_audio_avstream->index;
        // A packet repeating the previous stamp is dropped. The comparison uses encoder time,
        // before the rescaling below.
        if (packet->pts == m_lastWrittenTimestamp)
        {
            av_packet_unref(packet);
            continue;
        }
        m_lastWrittenTimestamp = packet->pts;
        // Writing the header may have changed the stream's time base, so it can differ from the
        // encoder's.
        av_packet_rescale_ts(packet, m_encoder->time_base, m_audio_avstream->time_base);
        // Takes over the packet's data and leaves it blank for the next round, so no unref is
        // needed here.
        result = av_interleaved_write_frame(m_avFormatContext, packet);
        OVASSERT(result == 0, "Error writing audio frame");
    }
    av_packet_free(&packet);
}

// Input of any length is cut into encoder frames. With a frame size of 1152, 5000 bytes are 2500
// samples: two full frames are encoded and 196 samples wait in m_frameFill for the next call.
void AudioRecorder::WriteSamples(const int16_t* samples, int bytes)
{
    if (m_state != 1 || !samples || bytes <= 0)
        return;
    const int frameSize = m_encoder->frame_size;
    int count = bytes / 2;
    while (count > 0)
    {
        // The encoder may still hold a reference to the buffer sent last; this gives the frame its
        // own copy before it is overwritten. Checking at the start of a frame is enough, as
        // nothing is sent midway.
        if (m_frameFill == 0 && av_frame_make_writable(m_audioFrame) < 0)
        {
            OVASSERT(false, "Error filling audio frame");
            return;
        }
        const int take = std::min(frameSize - m_frameFill, count);
        // Mono: packed and planar frames hold the same bytes.
        std::memcpy(m_audioFrame->data[0] + static_cast<size_t>(m_frameFill) * 2, samples,
                    static_cast<size_t>(take) * 2);
        m_frameFill += take;
        samples += take;
        count -= take;
        if (m_frameFill == frameSize)
            EncodeFrame(false);
    }
}

void AudioRecorder::StopRecording()
{
    if (m_state != 1)
        return;
    if (m_frameFill > 0)
    {
        // Only encoders that accept a short frame get the remainder; for others those last
        // samples, less than one frame, are dropped.
        if (m_encoder->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
            EncodeFrame(false);
        else
            m_frameFill = 0;
    }
    // Such encoders hold packets back, and the end of the sound would be missing without this
    // drain.
    if (m_encoder->codec->capabilities & AV_CODEC_CAP_DELAY)
        EncodeFrame(true);
    // Needs the open file and its context, so it comes after the last packet and before Release.
    av_write_trailer(m_avFormatContext);
    Release();
    m_state = 0;
}

std::vector<std::string> AudioRecorder::GetRecordings() const
{
    std::vector<std::string> list;
    // Until a folder has been set, the list is empty.
    if (!m_folder.empty())
        QX::FileSystem::GetFileList(m_folder + "/*", list);
    return list;
}
