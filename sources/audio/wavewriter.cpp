#include "audio/wavewriter.h"

#include <algorithm>
#include <cstring>

#include <boost/filesystem/operations.hpp>

#include "audio/audiostreamsource.h"
#include "logging/logging.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kWaveWriterSourceName = "audio/wavewriter";

void PrintWaveWriterLocation(int line)
{
    PrintFunc("File:%s\nline:%d\n", kWaveWriterSourceName, line);
}

// Integers go out low byte first, whatever the machine.
void PutLE(std::vector<char>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void PutId(std::vector<char>& out, const char (&id)[4])
{
    out.insert(out.end(), id, id + 4);
}
} // namespace

void WaveWriter::SetPath(const fs::path& path, QX::Location::Type location)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path = path;
    m_path.replace_extension(".wav");
    m_location = location;
}

fs::path WaveWriter::GetPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

QX::Location::Type WaveWriter::GetLocation() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_location;
}

size_t WaveWriter::GetChunkCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chunks.size();
}

void WaveWriter::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = 1;
    m_sampleRate = static_cast<uint32_t>(s_captureSampleRate);
    m_byteRate = m_sampleRate * 2;
}

void WaveWriter::Stop()
{
    m_state = 0;
}

void WaveWriter::Append(const void* samples, int bytes)
{
    AudioScene::AudioBuffer chunk{};
    if (samples && bytes > 0)
        std::memcpy(chunk.buffer, samples,
                    static_cast<size_t>(std::min(bytes, AudioScene::k_audioBufferBytes)));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chunks.push_back(chunk);
}

void WaveWriter::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chunks.clear();
}

bool WaveWriter::Write()
{
    // The file's bytes, path and place are taken under the lock; the file is
    // written outside it.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_chunks.empty())
    {
        Print(PRINT_WARNING, "WaveWriter has no data to write");
        PrintWaveWriterLocation(__LINE__);
        return false;
    }
    m_dataSize = static_cast<uint32_t>(m_chunks.size() * AudioScene::k_audioBufferBytes);
    m_chunkSize = m_dataSize + 36;

    std::vector<char> bytes;
    bytes.reserve(44 + m_dataSize);
    PutId(bytes, m_chunkId);
    PutLE(bytes, m_chunkSize, 4);
    PutId(bytes, m_format);
    PutId(bytes, m_formatChunkId);
    PutLE(bytes, m_formatChunkSize, 4);
    PutLE(bytes, m_audioFormat, 2);
    PutLE(bytes, m_channels, 2);
    PutLE(bytes, m_sampleRate, 4);
    PutLE(bytes, m_byteRate, 4);
    PutLE(bytes, m_blockAlign, 2);
    PutLE(bytes, m_bitsPerSample, 2);
    PutId(bytes, m_dataChunkId);
    PutLE(bytes, m_dataSize, 4);
    for (const AudioScene::AudioBuffer& chunk : m_chunks)
        for (int16_t sample : chunk.buffer)
            PutLE(bytes, static_cast<uint16_t>(sample), 2);
    const fs::path path = m_path;
    const QX::Location::Type location = m_location;
    lock.unlock();

    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_WRITE, location);
    if (!file.Valid())
    {
        Print(PRINT_WARNING, "Wave file could not be opened for writing");
        PrintWaveWriterLocation(__LINE__);
        return false;
    }
    // A voice recording is its user's alone: owner read and write only,
    // before any sample is in the file.
    boost::system::error_code error;
    fs::permissions(file.GetPath(), fs::owner_read | fs::owner_write, error);
    const bool written = file.Write(bytes.data(), bytes.size());
    file.Flush();
    file.Close();
    if (!written)
    {
        Print(PRINT_WARNING, "Wave file could not be written");
        PrintWaveWriterLocation(__LINE__);
        return false;
    }
    return true;
}
