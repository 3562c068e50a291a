#include "audio/audioplayer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>

#include "platform/ffmpeg/ffmpeg.h"

#include "audio/audiostreamsource.h"
#include "audio/ffmpegsupport.h"
#include "audio/mp3utils.h"
#include "capture/capturemanager.h"
#include "engine/core.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"

namespace
{
constexpr const char* kPlayerSourceName = "audio/audioplayer";

#define PLAYER_ERROR(...)                                                                                  \
    do                                                                                                     \
    {                                                                                                      \
        Print(PRINT_ERROR, __VA_ARGS__);                                                                   \
        PrintFunc("File:%s\nline:%d\n", kPlayerSourceName, __LINE__);                                      \
    } while (0)

// Seek and tempo share the message and its line.
void ReportNotOpen()
{
    PLAYER_ERROR("Audio file must be open to seek");
}

} // namespace

AudioPlayer::AudioPlayer(Core* core) : m_core(core)
{
    // The thread is running before the constructor returns.
    m_decodeThread = FFmpegSupport::StartedThread([this] { DecodeLoop(); });
    MakeSource();
}

AudioPlayer::~AudioPlayer()
{
    Close();
    m_threadRunning = false;
    if (m_decodeThread.joinable())
        m_decodeThread.join();
    m_source.reset();
    m_chunks.clear();
}

void AudioPlayer::MakeSource()
{
    m_source.reset();
    // Without an output device there is no context to make one in.
    if (!alcGetCurrentContext())
        return;
    m_source.reset(new AudioStreamSource());
    m_source->SetGain(m_volume);
}

void AudioPlayer::ResetSource()
{
    // The old source's names went with its context when that was destroyed;
    // deleting them could delete the new context's objects.
    if (m_source && m_source->IsStale())
        m_source->Forget();
    MakeSource();
}

void AudioPlayer::BuildFilterGraph()
{
    char tempo[64];
    std::snprintf(tempo, sizeof tempo, "%f", m_tempo.load());
    const std::string description = std::string("atempo=") + tempo +
                                    ",aformat=sample_fmts=s16:channel_layouts=mono|stereo,asetnsamples=n=" +
                                    std::to_string(k_chunkSamples) + ":p=0";
    AVCodecContext* decoders[1] = {m_audioCodecContext};
    AVFilterContext* sources[1] = {nullptr};
    if (!MP3Utils::CreateFilterGraph(&m_filterGraph, 1, sources, decoders, &m_sinkFilter, description))
    {
        m_filterGraph = nullptr;
        m_sourceFilter = nullptr;
        m_sinkFilter = nullptr;
        return;
    }
    m_sourceFilter = sources[0];
    m_chunkTimeBase = av_buffersink_get_time_base(m_sinkFilter);
    m_chunkRate = av_buffersink_get_sample_rate(m_sinkFilter);
    m_chunkChannels = av_buffersink_get_channels(m_sinkFilter);
}

void AudioPlayer::FreeFilterGraph()
{
    if (m_filterGraph)
        avfilter_graph_free(&m_filterGraph);
    m_filterGraph = nullptr;
    m_sourceFilter = nullptr;
    m_sinkFilter = nullptr;
}

void AudioPlayer::ClearQueue()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_chunks.clear();
}

bool AudioPlayer::Open(const std::string& path)
{
    std::unique_lock<std::mutex> lock(m_decoderMutex);
    if (m_isOpen)
    {
        lock.unlock();
        Close();
        lock.lock();
    }
    m_isPlaying = false;
    if (!MP3Utils::OpenInputFile(path, &m_formatContext, &m_audioCodecContext))
        return false;
    m_audioStreamIndex = MP3Utils::GetAudioStreamIndex(m_formatContext);
    BuildFilterGraph();
    m_queuedEnd = -1.0;
    m_endOfFile = false;
    MakeSource();
    m_position = 0.0;
    m_isOpen = true;
    return true;
}

void AudioPlayer::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_decoderMutex);
        if (m_isOpen)
        {
            MP3Utils::CloseInputFile(&m_formatContext, &m_audioCodecContext);
            FreeFilterGraph();
            m_audioStreamIndex = -1;
            m_isOpen = false;
            m_isPlaying = false;
        }
        m_queuedEnd = -1.0;
        m_endOfFile = false;
        ClearQueue();
    }
}

void AudioPlayer::Play()
{
    m_isPlaying = true;
    // A paused source goes on with what it holds; an empty one starts with
    // its first chunk (told to play while empty, it would stop again by
    // itself and leave that chunk unplayed).
    if (m_source)
    {
        ALint state = 0;
        alGetSourcei(m_source->GetSource(), AL_SOURCE_STATE, &state);
        if (state == AL_PAUSED)
            alSourcePlay(m_source->GetSource());
    }
}

void AudioPlayer::Pause()
{
    m_isPlaying = false;
    if (m_source)
        alSourcePause(m_source->GetSource());
}

bool AudioPlayer::RewindForPosition()
{
    // From the very start: only a whole decode knows the time stamps of a
    // file without an exact index.
    if (av_seek_frame(m_formatContext, m_audioStreamIndex, 0, AVSEEK_FLAG_ANY) < 0)
        return false;
    // The decoder may hold frames from before, or have been drained at the
    // end of the file.
    avcodec_flush_buffers(m_audioCodecContext);
    FreeFilterGraph();
    BuildFilterGraph();
    m_queuedEnd = -1.0;
    m_endOfFile = false;
    ClearQueue();
    return true;
}

bool AudioPlayer::Seek(double seconds)
{
    if (!m_isOpen)
    {
        ReportNotOpen();
        return false;
    }
    if (!std::isfinite(seconds))
        return false;
    std::lock_guard<std::mutex> lock(m_decoderMutex);
    if (!m_isOpen || !RewindForPosition())
        return false;
    m_position = seconds;
    MakeSource();
    return true;
}

void AudioPlayer::SetTempo(float factor)
{
    if (!std::isfinite(factor) || factor <= 0.0f)
    {
        Print(PRINT_WARNING, "A tempo must be above 0; %f is not taken", static_cast<double>(factor));
        PrintFunc("File:%s\nline:%d\n", kPlayerSourceName, __LINE__);
        return;
    }
    if (static_cast<double>(factor) == m_tempo)
        return;
    m_tempo = factor;
    const double position = m_position;
    if (!m_isOpen)
    {
        ReportNotOpen();
        return;
    }
    std::lock_guard<std::mutex> lock(m_decoderMutex);
    if (!m_isOpen || !RewindForPosition())
        return;
    m_position = position;
    MakeSource();
}

void AudioPlayer::SetVolume(float gain)
{
    m_volume = gain;
    if (m_source)
        m_source->SetGain(gain);
}

int AudioPlayer::GetSampleRate() const
{
    return m_audioCodecContext ? m_audioCodecContext->sample_rate : s_captureSampleRate;
}

void AudioPlayer::DrainSink()
{
    FFmpegSupport::FramePtr filtered(av_frame_alloc());
    if (!filtered)
        return;
    const double base = av_q2d(m_chunkTimeBase);
    while (av_buffersink_get_frame(m_sinkFilter, filtered.get()) >= 0)
    {
        const double start = filtered->pts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(filtered->pts) * base;
        const double end = start + static_cast<double>(filtered->nb_samples) / m_chunkRate;
        if (end >= PositionInStream())
        {
            AudioChunk chunk;
            chunk.byteCount = filtered->nb_samples * filtered->ch_layout.nb_channels *
                              av_get_bytes_per_sample(static_cast<AVSampleFormat>(filtered->format));
            chunk.bytes.assign(filtered->data[0], filtered->data[0] + chunk.byteCount);
            chunk.presentationTimestamp = filtered->pts;
            chunk.bestEffortTimestamp = filtered->best_effort_timestamp;
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_chunks.push_back(std::move(chunk));
            m_queuedEnd = end;
        }
        av_frame_unref(filtered.get());
    }
}

bool AudioPlayer::DecodeAvailable()
{
    if (!m_isOpen || m_endOfFile || !m_filterGraph)
        return false;
    FFmpegSupport::PacketPtr packet(av_packet_alloc());
    FFmpegSupport::FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return false;
    const AVRational streamBase = m_formatContext->streams[m_audioStreamIndex]->time_base;
    const int rate = m_audioCodecContext->sample_rate;
    double decoded = 0.0;

    // Every frame the decoder has ready, through the graph.
    auto receiveAll = [&]() {
        for (;;)
        {
            const int received = avcodec_receive_frame(m_audioCodecContext, frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            if (received < 0)
            {
                PLAYER_ERROR("Error: Failed to receive frame from decoder");
                return;
            }
            decoded += static_cast<double>(frame->nb_samples) / rate;
            if (frame->pts != AV_NOPTS_VALUE)
                frame->pts = av_rescale_q(frame->pts, streamBase, m_audioCodecContext->time_base);
            if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
                frame->best_effort_timestamp =
                    av_rescale_q(frame->best_effort_timestamp, streamBase, m_audioCodecContext->time_base);
            if (av_buffersrc_add_frame(m_sourceFilter, frame.get()) < 0)
            {
                av_frame_unref(frame.get());
                PLAYER_ERROR("Error submitting the frame to the filtergraph:");
                continue;
            }
            DrainSink();
        }
    };

    while (m_queuedEnd < PositionInStream() + k_decodeAheadSeconds && decoded < k_passSeconds)
    {
        if (av_read_frame(m_formatContext, packet.get()) < 0)
        {
            // The end: what the decoder and the graph still hold, the last
            // chunk shorter.
            avcodec_send_packet(m_audioCodecContext, nullptr);
            receiveAll();
            if (av_buffersrc_add_frame(m_sourceFilter, nullptr) >= 0)
                DrainSink();
            m_endOfFile = true;
            break;
        }
        // Only the audio stream: another stream's packets would be taken for
        // sound.
        if (packet->stream_index != m_audioStreamIndex)
        {
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(m_audioCodecContext, packet.get());
        av_packet_unref(packet.get());
        if (sent < 0)
        {
            PLAYER_ERROR("Error: Failed to send packet to decoder");
            continue;
        }
        receiveAll();
    }
    return true;
}

void AudioPlayer::DecodeLoop()
{
    while (m_threadRunning)
    {
        if (m_decoderMutex.try_lock())
        {
            DecodeAvailable();
            m_decoderMutex.unlock();
        }
        // Always a pause after a pass: a main-thread call waiting for the
        // lock gets it then, not only once the passes have become short.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void AudioPlayer::Update(double seconds)
{
    if (!m_isOpen)
        return;
    if (m_source)
        m_source->RecycleBuffers();
    if (!m_isPlaying)
        return;
    KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    CaptureManager* capture = m_core ? m_core->GetCaptureManager() : nullptr;
    const bool capturing = keyFrames && keyFrames->GetIsCapturing();
    // A source that is playing gets the next chunks a little early, so that
    // it never runs dry between them; one that is not starts on time.
    const double ahead =
        !capturing && m_source && m_source->HoldsSound() ? AudioStreamSource::k_playAheadSeconds : 0.0;
    std::vector<AudioChunk> due;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_position = m_position + seconds * m_tempo;
        const double until = PositionInStream() + ahead;
        const double base = av_q2d(m_chunkTimeBase);
        while (!m_chunks.empty())
        {
            const AudioChunk& oldest = m_chunks.front();
            if (static_cast<double>(oldest.presentationTimestamp) * base > until)
                break;
            due.push_back(std::move(m_chunks.front()));
            m_chunks.pop_front();
        }
    }
    const int format = m_chunkChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    for (const AudioChunk& chunk : due)
    {
        if (!capturing && m_source)
            m_source->QueueBuffer(chunk.bytes.data(), chunk.byteCount, m_chunkRate, format);
        if (capture)
            capture->PushAudioBuffer(chunk.bytes.data(), chunk.byteCount);
    }
}
