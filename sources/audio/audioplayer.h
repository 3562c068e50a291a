#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/rational.h>
}

#include "audio/audiochunk.h"
#include "qxframework/qxexport.h"

class AudioStreamSource;
class Core;
struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFormatContext;

// Plays one sound file through OpenAL at a tempo that keeps the pitch, from
// any point. A thread of its own decodes ahead of the playback position
// (at most a second and a half, in bounded passes) into 4800-sample chunks;
// Update, on the main thread, hands on the chunks that have become due, to
// the output and to a running capture. Every other operation belongs to the
// main thread too.
class ORV_API AudioPlayer
{
public:
    // Samples per channel of every chunk but a file's last.
    static constexpr int k_chunkSamples = 4800;
    // How far decoding runs ahead of the position, in seconds of playback.
    static constexpr double k_decodeAheadSeconds = 1.5;
    // The most sound one pass decodes, in seconds of the file: the main
    // thread never waits longer than that for the decoder.
    static constexpr double k_passSeconds = 20.0;
    // A seek decodes from the key frame before this much ahead of its
    // position.
    static constexpr double k_seekPrerollSeconds = 0.5;

    // core may be null: then nothing goes to a capture.
    explicit AudioPlayer(Core* core);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Closes what is open, then opens the file's first audio stream (local
    // files only) paused at its start, at the tempo set last.
    bool Open(const std::string& path);
    void Close();
    void Play();
    void Pause();
    // Playback goes on from that second of the file, from its sample; the
    // decoder thread goes there from the key frame before it. False when
    // nothing is open.
    bool Seek(double seconds);
    // Speed without a change of pitch. Also taken while closed, for the next
    // file. Factors FFmpeg's tempo filter refuses (below 0.5, above 100)
    // leave the file silent; zero, negative or not a number are refused.
    void SetTempo(float factor);
    void SetVolume(float gain);
    void Update(double seconds);

    bool IsOpen() const { return m_isOpen; }
    bool IsPlaying() const { return m_isPlaying; }
    // The file's sample rate, or the capture rate while nothing is open.
    int GetSampleRate() const;
    // The OpenAL context was replaced: a new source in the current one (what
    // was queued is lost).
    void ResetSource();

private:
    friend class AudioPlayerProbe;

    void BuildFilterGraph();
    void FreeFilterGraph();
    // One pass (decoder lock held): false when there was nothing to do.
    bool DecodeAvailable();
    void DecodeLoop();
    // Hands every frame the graph has ready to the queue, or drops it when
    // it ends before the position.
    void DrainSink();
    // The decoder placed before the second of the file for a decode that
    // keeps only what lies from there on (decoder lock held).
    bool RewindForPosition(double seconds);
    void ClearQueue();
    // The stream's first stamp (its time base), second 0 of the file.
    int64_t StartStamp() const;
    // A new source in place of the old one.
    void MakeSource();
    double PositionInStream() const { return m_position / m_tempo; }

    Core* m_core;
    std::deque<AudioChunk> m_chunks;
    std::atomic<double> m_position{0.0};
    std::atomic<double> m_tempo{1.0};
    AVFormatContext* m_formatContext = nullptr;
    AVCodecContext* m_audioCodecContext = nullptr;
    AVFilterGraph* m_filterGraph = nullptr;
    AVFilterContext* m_sourceFilter = nullptr;
    AVFilterContext* m_sinkFilter = nullptr;
    int m_audioStreamIndex = -1;
    std::atomic<bool> m_isOpen{false};
    std::atomic<bool> m_isPlaying{false};
    std::atomic<bool> m_threadRunning{true};
    std::unique_ptr<AudioStreamSource> m_source;
    std::thread m_decodeThread;
    std::mutex m_queueMutex;
    std::mutex m_decoderMutex;

    // What the graph delivers (set with it, under the queue lock): time
    // base, sample rate and channels of its frames.
    AVRational m_chunkTimeBase{1, 48000};
    int m_chunkRate = 48000;
    int m_chunkChannels = 1;
    // Decode thread, under the decoder lock: the end (seconds of the
    // stream) of the newest chunk queued, and whether the file's end has
    // been drained.
    double m_queuedEnd = -1.0;
    bool m_endOfFile = false;
    // After a rewind: the first chunk kept starts at the position's sample;
    // the first packet read must not lie past m_seekLanding (seconds of the
    // file; -1 when there is nothing to check).
    bool m_trimToPosition = false;
    double m_seekLanding = -1.0;
    // A seek the decoder thread is still to make (seconds of the file;
    // below 0: none), under the decoder lock.
    double m_pendingSeek = -1.0;
    // The host's volume, kept for every new source.
    float m_volume = 1.0f;
};
