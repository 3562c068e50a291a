#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qxframework/qxexport.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVStream;

// Encodes the microphone into an MP3 or WAV file as the audio arrives, one
// encoder frame at a time, so memory stays the same however long it runs.
// While m_state is 1 the audio scene feeds it every captured chunk. Main
// thread only.
class ORV_API AudioRecorder
{
public:
    AudioRecorder() = default;
    // A recording still running is closed with its trailer.
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Format 1 writes path + ".wav", any other path + ".mp3", at the capture
    // rate of this moment. False, with the recorder idle and nothing left
    // open, when any step fails or a recording runs already.
    bool StartRecording(const std::string& path, int format);
    // A new MP3 named after the date and time in this run's recordings
    // folder under UserMusic; a name taken already gets "_1", "_2", ...
    bool StartNewRecording();
    void WriteSamples(const int16_t* samples, int bytes);
    // Flushes what is left, writes the trailer and closes the file.
    void StopRecording();
    bool IsRecording() const { return m_avFormatContext != nullptr; }
    // The names in the recordings folder; empty before the first recording.
    std::vector<std::string> GetRecordings() const;
    // The file of the recording running or last started.
    const std::string& GetFileName() const { return m_fileName; }

    std::pair<bool, bool> GetAreMenusDirty() const { return {m_areMenusDirty[0], m_areMenusDirty[1]}; }
    void SetAreMenusDirty(const std::pair<bool, bool>& dirty)
    {
        m_areMenusDirty[0] = dirty.first;
        m_areMenusDirty[1] = dirty.second;
    }

private:
    // Sends the frame (full, or the last short one; null drains) and writes
    // every packet that comes back.
    void EncodeFrame(bool drain);
    void Release();

    AVFormatContext* m_avFormatContext = nullptr;
    AVStream* m_audio_avstream = nullptr;
    AVFrame* m_audioFrame = nullptr;
    int64_t m_samplesWritten = 0;
    int64_t m_lastWrittenTimestamp = -1;

public:
    int32_t m_state = 0; // 0 idle, 1 recording
    std::string m_folder;
    bool m_areMenusDirty[2] = {false, false};

private:
    AVCodecContext* m_encoder = nullptr;
    // Samples of the frame being filled: an encoder frame spans chunks.
    int m_frameFill = 0;
    std::string m_fileName;
};
