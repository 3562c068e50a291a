#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "audio/wavewriter.h"
#include "logging/logging.h"
#include "presentations/presentationfile/presentationfile.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"

namespace
{
constexpr size_t k_chunkBytes = AudioScene::k_audioBufferBytes;

template <typename T>
bool Take(const std::string& bytes, size_t& at, T& value)
{
    if (bytes.size() - at < sizeof(T))
        return false;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    at += sizeof(T);
    return true;
}
} // namespace

bool WaveWriter::WriteNarrationAudio(const PresentationFile& presentation, const boost::filesystem::path& path,
                                     QX::Location::Type location)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sampleRate = 12000;
        m_byteRate = 24000;
        m_path = path;
        m_location = location;
        m_chunks.clear();
    }
    for (const PresentationFile::Narration& narration : presentation.narrations)
    {
        StateSync::WorldState world;
        world.InitializeSlots();
        world.Reset();
        std::string bytes;
        const QX::FileHandle& recording = narration.narrationRecording;
        if (!recording.Valid())
            continue;
        const size_t position = recording.Tell();
        recording.Seek(0);
        recording.ReadAll(bytes);
        recording.Seek(position);
        size_t at = 0;
        while (bytes.size() - at >= 12)
        {
            double time = 0.0;
            uint32_t length = 0;
            Take(bytes, at, time);
            Take(bytes, at, length);
            if (length > bytes.size() - at)
                break; // a cut record ends the recording
            const std::string packet = bytes.substr(at, length);
            at += length;
            QX::FileHandle items(new QX::MemoryFileNoCopy(packet.data(), packet.size()), "");
            while (items.Tell() < packet.size())
            {
                size_t item = items.Tell();
                uint32_t id = 0;
                uint32_t slot = 0;
                double stamp = 0.0;
                uint32_t count = 0;
                if (Take(packet, item, id) && id == IStateProcessor::UserAudioBuffer && Take(packet, item, slot) &&
                    slot == 0 && Take(packet, item, stamp) && Take(packet, item, count) &&
                    count <= packet.size() - item)
                {
                    // One chunk: a longer voice item gives its first chunk's
                    // worth, a shorter one is padded with silence.
                    AudioScene::AudioBuffer chunk{};
                    std::memcpy(chunk.buffer, packet.data() + item, std::min<size_t>(count, k_chunkBytes));
                    chunk.timestamp = stamp;
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_chunks.push_back(chunk);
                }
                // Every item, the voice too, goes through its processor,
                // which also finds where it ends.
                bool applied = false;
                try
                {
                    applied = StateProcessorRegister::ProcessState(&world, items, false);
                }
                catch (const std::exception& e)
                {
                    Print(PRINT_WARNING, "A narration's item is cut short (%s); the rest of its record is skipped.",
                          e.what());
                }
                if (!applied)
                    break;
            }
        }
    }
    return Write();
}

bool ExportPresentationAudio(WaveWriter& writer, const PresentationFile& presentation, const std::string& name)
{
    // The name (else the title) names one file in the transcription input
    // folder.
    const std::string title =
        QX::SafePath::ReplaceSeparatorsAndControls(name.empty() ? presentation.header.title : name);
    if (!QX::SafePath::IsSafeFileName(title) || !QX::SafePath::IsSafeFileName(title + ".wav"))
    {
        Print(PRINT_WARNING, "The presentation's name cannot name its audio file.");
        return false;
    }
    boost::filesystem::path root;
    QX::FileSystem::EnsureLocationRoot(QX::Location::ProgramData, root);
    const boost::filesystem::path folder = QX::FileSystem::GetAbsolutePath("whisperInput", QX::Location::ProgramData);
    if (!QX::FileSystem::IsDirectory(folder, QX::Location::WorkingDir))
        QX::FileSystem::MkDir(folder);
    const PresentationFile copy = presentation;
    return writer.WriteNarrationAudio(copy, boost::filesystem::path("whisperInput") / (title + ".wav"),
                                      QX::Location::ProgramData);
}
