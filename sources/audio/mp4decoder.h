#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <glm/vec2.hpp>

#include "audio/audiochunk.h"
#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

class AudioStreamSource;
class Core;
struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct SwrContext;
struct SwsContext;

// One decoded picture: RGBA8 at the output size, rows bottom-up, with its
// time stamp and duration in the video stream's time base.
struct VideoFrame
{
    Raster picture;
    int64_t timestamp = 0;
    int64_t duration = 0;
};

// Where a picture sits in its 4:3 output: the offsets are 0 or negative and
// say where the picture starts inside the output.
struct FrameLayout
{
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    float aspect = 4.0f / 3.0f;
    int32_t verticalOffset = 0;
    int32_t horizontalOffset = 0;
};

// Plays one video file at a time on the room's television, with its sound.
// A thread of its own decodes at most a second and a half of pictures ahead
// (one while paused at the start); Update, on the main thread, advances the
// clock, shows the picture that is due and plays the sound that is due. It
// never waits for the decoder: while the queue is busy it shows nothing.
// Every other operation belongs to the main thread, except GetThumbnail,
// which shares nothing.
class ORV_API MP4Decoder
{
public:
    // core may be null: then nothing is shown and no prompt appears.
    explicit MP4Decoder(Core* core);
    ~MP4Decoder();
    MP4Decoder(const MP4Decoder&) = delete;
    MP4Decoder& operator=(const MP4Decoder&) = delete;

    // Closes what is open, then opens a local file paused at its start.
    // Failures are printed and shown as a prompt for 5 seconds.
    bool Open(const char* path);
    void Close();
    // Both return the new playing state.
    bool Play();
    bool Stop();
    bool GetIsPlaying() const { return m_isPlaying; }
    bool IsOpen() const { return m_isOpen; }
    void Update(double seconds);
    // The file's first picture at its own size, bottom-up; empty when there
    // is none.
    Raster GetThumbnail(const char* path);

    // The output 4:3 frame for a picture of that size.
    static FrameLayout MakeLayout(int width, int height);
    // Pictures are scaled to fit what the screens show: the television is
    // 640 x 420, the largest screen no wider than this.
    static constexpr int k_maxPictureWidth = 1280;
    static constexpr int k_maxPictureHeight = 960;
    // The queued pictures never hold more than this.
    static constexpr size_t k_maxQueuedBytes = size_t(256) << 20;
    // A picture of the file's size as it is queued: within the largest
    // screen, the aspect kept, even sides.
    static glm::ivec2 PictureSize(int width, int height);

private:
    friend class MP4DecoderProbe;

    void DecodeLoop();
    void DecodeStep();
    void EndOfStream();
    bool TakeFrameForTime(double clock, Raster& picture);
    // Empty when the frame is not of the size and format the scaler takes
    // (width x height); the scaler makes pictures of picture's size (the
    // frame's own when it is 0).
    static Raster ConvertFrame(const AVFrame* frame, const FrameLayout& layout, SwsContext* scaler, int width,
                               int height, int format, std::vector<uint8_t>& scratch,
                               glm::ivec2 picture = glm::ivec2(0));
    void QueueAudioFrame(const AVFrame* frame);
    // Frees the demuxer, codecs, scaler and resampler (decoder lock held).
    void ReleaseFile();
    // Prints the message, shows it as the prompt and closes what was opened.
    bool Fail(const char* printed, const std::string& prompt, bool errorStream = false);

    Core* m_core;
    std::deque<VideoFrame> m_frames;
    std::deque<AudioChunk> m_audioChunks;
    FrameLayout m_layout;
    int32_t m_maxQueuedFrames = 90;
    std::atomic<double> m_clock{0.0};
    AVFormatContext* m_formatContext = nullptr;
    AVCodecContext* m_audioCodecContext = nullptr;
    AVCodecContext* m_videoCodecContext = nullptr;
    const AVCodec* m_videoDecoder = nullptr;
    SwsContext* m_scaler = nullptr;
    int m_audioStreamIndex = -1;
    int m_videoStreamIndex = -1;
    std::atomic<bool> m_isOpen{false};
    std::atomic<bool> m_isPlaying{false};
    std::atomic<bool> m_threadRunning{true};
    std::atomic<bool> m_lastFrameShown{false};
    int64_t m_decodedDuration = 0;
    std::atomic<bool> m_endOfStream{false};
    SwrContext* m_resampler = nullptr;
    std::shared_ptr<AudioStreamSource> m_audioSource;
    std::thread m_decodeThread;
    std::mutex m_queueMutex;
    std::mutex m_decoderMutex;

    // Set by Open (decoder lock held), read by both threads after.
    double m_videoTimeBase = 0.0;
    double m_audioTimeBase = 0.0;
    int m_audioRate = 0;
    int m_audioChannels = 0;
    int m_videoWidth = 0;
    int m_videoHeight = 0;
    int m_videoFormat = -1;
    // The size pictures are scaled to.
    glm::ivec2 m_picture{0};
    bool m_loops = false;
    // The scaler's own picture (decode thread).
    std::vector<uint8_t> m_scratch;
    // Pictures queued, readable without the queue lock.
    std::atomic<size_t> m_frameCount{0};
};
