#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "audio/audioscene.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filesystem.h"

class PresentationFile;

// Collects captured microphone chunks in memory and writes them at once as a
// 16-bit mono PCM RIFF/WAVE file. Meant for short utterances: the whole
// recording stays in memory until Write. The main thread collects; the
// speech transcriber writes the file from a worker, so every member takes
// the writer's lock.
class ORV_API WaveWriter
{
public:
    WaveWriter() = default;

    // Stores the path with its extension replaced by (or, without one,
    // extended with) ".wav", and the location it is taken from.
    void SetPath(const boost::filesystem::path& path, QX::Location::Type location);
    boost::filesystem::path GetPath() const;
    QX::Location::Type GetLocation() const;

    // From Start to Stop the audio scene appends every captured chunk. Start
    // labels the file with the capture rate of that moment.
    void Start();
    void Stop();
    // One chunk holding a copy of the bytes (at most one chunk's worth; a
    // shorter piece is padded with silence).
    void Append(const void* samples, int bytes);
    void Clear();
    size_t GetChunkCount() const;

    // The header and every chunk's samples; false (and no file) without
    // chunks, false when the file cannot be written. The chunks stay.
    bool Write();
    // The narrator's voice (slot 0's voice items) of every narration of the
    // presentation, in order, as one 12000 Hz file at the path; what Write
    // gives. Defined with the presentations (orv_narrationaudio).
    bool WriteNarrationAudio(const PresentationFile& presentation, const boost::filesystem::path& path,
                             QX::Location::Type location);

    std::atomic<int32_t> m_state{0}; // 0 idle, 1 collecting

private:
    // The file header, in file order.
    char m_chunkId[4] = {'R', 'I', 'F', 'F'};
    uint32_t m_chunkSize = 0;
    char m_format[4] = {'W', 'A', 'V', 'E'};
    char m_formatChunkId[4] = {'f', 'm', 't', ' '};
    uint32_t m_formatChunkSize = 16;
    uint16_t m_audioFormat = 1; // PCM
    uint16_t m_channels = 1;
    uint32_t m_sampleRate = 48000;
    uint32_t m_byteRate = 96000;
    uint16_t m_blockAlign = 2;
    uint16_t m_bitsPerSample = 16;
    char m_dataChunkId[4] = {'d', 'a', 't', 'a'};
    uint32_t m_dataSize = 0;

    mutable std::mutex m_mutex;
    boost::filesystem::path m_path;
    QX::Location::Type m_location = QX::Location::ProgramData;
    std::vector<AudioScene::AudioBuffer> m_chunks;
};

// The presentation's narrator voice as "whisperInput/<name>.wav" in the
// program data, for transcription; name is the title when empty. False for a
// name that cannot name a file.
ORV_API bool ExportPresentationAudio(WaveWriter& writer, const PresentationFile& presentation,
                                     const std::string& name = std::string());
