#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "capture/capturereceiver.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;

// A video export's frames and sound as one MP4 file: H.264 (H.265 for the
// panorama modes of "videoCaptureMode") at "captureFrameRate", and AAC mono
// at the rate of the pushed sound. The file is complete once the receiver is
// destroyed. Main thread only.
class KeyFrameCaptureReceiver : public CaptureReciever
{
public:
    // path: the file without ".mp4"; endTimeMs: the end of the capture in
    // milliseconds (2147483647: none, the export ends it with SetEndTime).
    // When the encoders or the file do not open, the reason is logged and the
    // receiver is done at once, without a file path.
    KeyFrameCaptureReceiver(const std::string& path, glm::ivec2 size, int sampleRate, int endTimeMs, Core* core);
    ~KeyFrameCaptureReceiver() override;
    KeyFrameCaptureReceiver(const KeyFrameCaptureReceiver&) = delete;
    KeyFrameCaptureReceiver& operator=(const KeyFrameCaptureReceiver&) = delete;

    void Update(float) override {}
    // An RGB8 frame of the receiver's size, rows bottom-up; an empty raster,
    // or one of another size or type, is counted as a skipped frame.
    void PushFrame(Raster frame) override;
    // Signed 16-bit mono samples at the receiver's rate.
    void PushAudioBuffer(const uint8_t* bytes, int byteCount) override;
    // Not while the projects' meshes are still loading.
    bool IsFrameNeeded() override;
    bool IsDone() override;
    bool IsOffscreen() override { return true; }
    glm::ivec2 GetSize() override { return m_size; }
    bool IsAlphaNeeded() override { return false; }
    // (written + skipped frames) / frame rate, in seconds.
    float GetNextFrameTime() override;
    // The end in seconds; 0 ends the capture after the current frame.
    void SetEndTime(int seconds) override;
    // Done at once; the file goes.
    void Abandon(const std::string& reason) override;
    // Called once, when the file is finished (as the receiver ends), with
    // whether it holds the whole video.
    void SetFinishedCallback(std::function<void(bool written)> callback) { m_finished = std::move(callback); }
    float GetFOV() override { return 75.0f; }
    std::string GetFilePath() override;

    // Bytes of sound waiting for a whole encoder frame.
    int GetAudioBytesWaiting() const { return static_cast<int>(m_audioAccumulator.size()); }
    // Samples handed to the sound encoder so far.
    int64_t GetSamplesWritten() const { return m_samplesWritten; }

private:
    bool Open(const std::string& fileName, int frameRate);
    // Fails the receiver with a log line.
    bool Fail(const std::string& reason);
    // Sends the frame (null: end of stream) and writes what comes out.
    void Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
    void EncodeAudio(const uint8_t* samples, int sampleCount);
    void Finish();

    Core* m_core;
    AVFormatContext* m_avFormatContext = nullptr;
    AVStream* m_video_avstream = nullptr;
    AVStream* m_audio_avstream = nullptr;
    AVCodecContext* m_videoCodec = nullptr;
    AVCodecContext* m_audioCodec = nullptr;
    AVFrame* m_videoFrame = nullptr;
    AVFrame* m_audioFrame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    SwrContext* m_resampler = nullptr;
    glm::ivec2 m_size;
    int32_t m_sampleRate;
    int32_t m_frameRate = 0;
    int32_t m_framesWritten = 0;
    int32_t m_framesSkipped = 0;
    int64_t m_samplesWritten = 0;
    float m_endTime;
    std::vector<uint8_t> m_audioAccumulator;
    std::string m_fileName;
    bool m_failed = false;
    bool m_headerWritten = false;
    bool m_fileOpened = false;
    bool m_loggedBadFrame = false;
    bool m_loggedWriteError = false;
    std::function<void(bool)> m_finished;
};
