#include "audio/audioplayer.h"

#include <algorithm>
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
    // At the file's own speed the samples go through as they are: the tempo
    // filter would move and round them (more so after a seek, where it
    // starts on what the decoder makes of a frame without its predecessors).
    const std::string stretch = m_tempo.load() == 1.0 ? std::string("anull") : std::string("atempo=") + tempo;
    const std::string description = stretch + ",aformat=sample_fmts=s16:channel_layouts=mono|stereo,asetnsamples=n=" +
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
    // Update reads them under the queue lock; a seek rebuilds the graph on
    // the decoder thread.
    std::lock_guard<std::mutex> lock(m_queueMutex);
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

int64_t AudioPlayer::StartStamp() const
{
    const AVStream* stream = m_formatContext->streams[m_audioStreamIndex];
    return stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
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
    m_pendingSeek = -1.0;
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
        m_pendingSeek = -1.0;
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

bool AudioPlayer::RewindForPosition(double seconds)
{
    // From the key frame before a little ahead of the position: the decoder
    // (an MP3's bit reservoir, AAC's overlap) and the tempo filter have
    // settled by the position, and what lies before it is dropped.
    AVStream* stream = m_formatContext->streams[m_audioStreamIndex];
    const double from = std::max(seconds - k_seekPrerollSeconds, 0.0);
    const int64_t target = static_cast<int64_t>(std::floor(from / av_q2d(stream->time_base))) + StartStamp();
    m_seekLanding = seconds;
    if (seconds <= 0.0 || av_seek_frame(m_formatContext, m_audioStreamIndex, target, AVSEEK_FLAG_BACKWARD) < 0)
    {
        // The very start, or a file that cannot seek: decoded from there.
        m_seekLanding = -1.0;
        if (av_seek_frame(m_formatContext, m_audioStreamIndex, 0, AVSEEK_FLAG_ANY) < 0)
            return false;
    }
    // The decoder may hold frames from before, or have been drained at the
    // end of the file.
    avcodec_flush_buffers(m_audioCodecContext);
    FreeFilterGraph();
    BuildFilterGraph();
    m_queuedEnd = -1.0;
    m_endOfFile = false;
    m_trimToPosition = true;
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
    if (!m_isOpen)
        return false;
    // The decoder thread finds the place: a demuxer may read its way there.
    m_pendingSeek = seconds;
    m_queuedEnd = -1.0;
    ClearQueue();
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
    m_pendingSeek = -1.0;
    if (!m_isOpen || !RewindForPosition(position))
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
        const double position = PositionInStream();
        if (end >= position)
        {
            // After a seek the sound starts at the position's sample, not at
            // the start of the chunk it falls in.
            int skip = 0;
            if (m_trimToPosition && start < position)
                skip = std::min(static_cast<int>(std::llround((position - start) * m_chunkRate)),
                                filtered->nb_samples);
            m_trimToPosition = false;
            const int frameBytes = filtered->ch_layout.nb_channels *
                                   av_get_bytes_per_sample(static_cast<AVSampleFormat>(filtered->format));
            const int64_t shift = av_rescale_q(skip, AVRational{1, m_chunkRate}, m_chunkTimeBase);
            AudioChunk chunk;
            chunk.byteCount = (filtered->nb_samples - skip) * frameBytes;
            chunk.bytes.assign(filtered->data[0] + skip * frameBytes,
                               filtered->data[0] + skip * frameBytes + chunk.byteCount);
            chunk.presentationTimestamp = filtered->pts == AV_NOPTS_VALUE ? filtered->pts : filtered->pts + shift;
            chunk.bestEffortTimestamp = filtered->best_effort_timestamp == AV_NOPTS_VALUE
                                            ? filtered->best_effort_timestamp
                                            : filtered->best_effort_timestamp + shift;
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_chunks.push_back(std::move(chunk));
            m_queuedEnd = end;
        }
        av_frame_unref(filtered.get());
    }
}

bool AudioPlayer::DecodeAvailable()
{
    if (m_isOpen && m_pendingSeek >= 0.0)
    {
        const double seconds = m_pendingSeek;
        m_pendingSeek = -1.0;
        if (!RewindForPosition(seconds))
        {
            PLAYER_ERROR("The sound file cannot seek to %.3f s", seconds);
            m_endOfFile = true;
            return false;
        }
    }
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
        const auto received = FFmpegSupport::ReceiveFrames(m_audioCodecContext, frame.get(), [&](AVFrame*) {
            decoded += static_cast<double>(frame->nb_samples) / rate;
            // The tempo filter counts its output from the first frame's time
            // stamp: given in played time, the chunks' stamps are too, from
            // wherever decoding began.
            // Second 0 is the first sample the file presents (an MP3's
            // encoder delay is skipped).
            if (frame->pts != AV_NOPTS_VALUE)
                frame->pts = std::llround(static_cast<double>(av_rescale_q(frame->pts - StartStamp(), streamBase,
                                                                           m_audioCodecContext->time_base)) /
                                          m_tempo);
            if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
                frame->best_effort_timestamp =
                    av_rescale_q(frame->best_effort_timestamp, streamBase, m_audioCodecContext->time_base);
            if (av_buffersrc_add_frame(m_sourceFilter, frame.get()) < 0)
            {
                av_frame_unref(frame.get());
                PLAYER_ERROR("Error submitting the frame to the filtergraph:");
                return true;
            }
            DrainSink();
            return true;
        });
        if (received == FFmpegSupport::Received::Failed)
            PLAYER_ERROR("Error: Failed to receive frame from decoder");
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
        if (m_seekLanding >= 0.0)
        {
            // A seek that landed past the position (a demuxer's guess)
            // decodes from the start instead.
            const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            const bool past = stamp != AV_NOPTS_VALUE &&
                              static_cast<double>(stamp - StartStamp()) * av_q2d(streamBase) > m_seekLanding;
            m_seekLanding = -1.0;
            if (past)
            {
                av_packet_unref(packet.get());
                if (av_seek_frame(m_formatContext, m_audioStreamIndex, 0, AVSEEK_FLAG_ANY) < 0)
                {
                    m_endOfFile = true;
                    break;
                }
                avcodec_flush_buffers(m_audioCodecContext);
                continue;
            }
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
    int rate = 0;
    int channels = 1;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        rate = m_chunkRate;
        channels = m_chunkChannels;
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
    const int format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    for (const AudioChunk& chunk : due)
    {
        if (!capturing && m_source)
            m_source->QueueBuffer(chunk.bytes.data(), chunk.byteCount, rate, format);
        if (capture)
            capture->PushAudioBuffer(chunk.bytes.data(), chunk.byteCount);
    }
}
