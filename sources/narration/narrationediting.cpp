// The narration player's edits of stored and loaded narrations.
#include "narration/narrationplayer.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "engine/core.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace
{
constexpr char kEditingSourceName[] = "narrationediting.cpp";

#define EDITING_ERROR(...)                                                                                     \
    do                                                                                                         \
    {                                                                                                          \
        Print(PRINT_ERROR, __VA_ARGS__);                                                                       \
        PrintFunc("File:%s\nline:%d\n", kEditingSourceName, __LINE__);                                         \
    } while (false)
} // namespace

bool NarrationPlayer::SaveEditedNarration(const NarrationFile& narration, const std::string& name)
{
    NarrationLibrary* library = m_core ? m_core->GetNarrationLibrary() : nullptr;
    if (!library || !library->HasFile(name + ".ovn"))
    {
        EDITING_ERROR("Narration Library does not contain file '%s'", (name + ".ovn").c_str());
        return false;
    }
    try
    {
        library->UpdateNarrationFile(narration, name);
    }
    catch (const std::exception& e)
    {
        EDITING_ERROR("The narration '%s' could not be saved; the file stays as it was: %s", name.c_str(),
                      e.what());
        return false;
    }
    return true;
}

bool NarrationPlayer::TrimRemaining()
{
    if (m_state != Paused)
    {
        EDITING_ERROR("Must be paused to trim narration. Not trimming.");
        return false;
    }
    // Playback stands at the first record it has not applied yet.
    const size_t cut = std::min(m_recording.Tell(), m_recording.GetSize());
    std::vector<char> bytes(cut);
    m_recording.Seek(0);
    const bool read = cut == 0 || m_recording.Read(bytes.data(), cut);
    m_recording.Seek(cut);
    if (!read)
    {
        EDITING_ERROR("The narration's recording could not be read. Not trimming.");
        return false;
    }
    QX::FileHandle kept(new QX::MemoryFileAppenable(), m_playingName);
    if (cut > 0)
        kept.Write(bytes.data(), cut);
    kept.Seek(0);
    m_recording = kept;
    m_playingFile.narration.recording = kept;
    m_playingFile.narration.narrationDurationSeconds = static_cast<int>(m_elapsedSeconds);
    // Snapshots past the cut would send a seek beyond the recording, and
    // thumbnails past it show what is gone.
    auto& index = m_playingFile.narrationIndex;
    for (auto it = index.begin(); it != index.end();)
        it = it->second.fileOffset > cut ? index.erase(it) : std::next(it);
    auto& thumbnails = m_playingFile.seekThumbnails;
    thumbnails.erase(thumbnails.upper_bound(static_cast<double>(m_elapsedSeconds) + 1.0), thumbnails.end());
    const std::string name = m_playingName;
    const NarrationFile edited = m_playingFile;
    const bool saved = SaveEditedNarration(edited, name);
    StopPlaying();
    m_areMenusDirty = {true, true};
    return saved;
}
