// The narration player's edits of stored and loaded narrations.
#include "narration/narrationplayer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <iterator>
#include <thread>
#include <vector>

#include "audio/audioplayer.h"
#include "audio/mp3utils.h"
#include "capture/captureexport.h"
#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "engine/core.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"

namespace
{
constexpr char kEditingSourceName[] = "narrationediting.cpp";

#define EDITING_ERROR(...)                                                                                     \
    do                                                                                                         \
    {                                                                                                          \
        Print(PRINT_ERROR, __VA_ARGS__);                                                                       \
        PrintFunc("File:%s\nline:%d\n", kEditingSourceName, __LINE__);                                         \
    } while (false)

// One microphone chunk: 1354 mono 16-bit samples.
constexpr size_t k_chunkBytes = 2708;
// Item 400 of slot 0 with a whole chunk: id, slot, time, count, samples.
constexpr uint32_t k_voiceItemBytes = 4 + 4 + 8 + 4 + k_chunkBytes;

template <typename T>
void Put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <typename T>
T Get(const std::string& bytes, size_t at)
{
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

std::string AllBytes(const QX::FileHandle& file)
{
    std::string bytes;
    if (!file.Valid())
        return bytes;
    const size_t position = file.Tell();
    bytes.resize(file.GetSize());
    file.Seek(0);
    if (!bytes.empty() && !file.Read(&bytes[0], bytes.size()))
        bytes.clear();
    file.Seek(position);
    return bytes;
}

QX::FileHandle MemoryOf(const std::string& bytes, const std::string& name = std::string())
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), name);
    if (!bytes.empty())
        file.Write(bytes.data(), bytes.size());
    file.Seek(0);
    return file;
}

struct ItemSpan
{
    uint32_t id;
    uint32_t slot; // the first u32 of the value (a user item's slot)
    size_t start;
    size_t end;
};

// The items of a packet as their processors read them on a scratch state;
// false when one is unknown or cut short.
bool SplitItems(const char* data, size_t n, StateSync::WorldState& scratch, std::vector<ItemSpan>& items)
{
    items.clear();
    QX::FileHandle packet(new QX::MemoryFileNoCopy(data, n), "");
    while (packet.Tell() < n)
    {
        const size_t start = packet.Tell();
        ItemSpan item{0, 0xFFFFFFFFu, start, start};
        if (n - start >= 4)
            std::memcpy(&item.id, data + start, 4);
        if (n - start >= 8)
            std::memcpy(&item.slot, data + start + 4, 4);
        try
        {
            if (!StateProcessorRegister::ProcessState(&scratch, packet, false))
                return false;
        }
        catch (const std::exception&)
        {
            return false;
        }
        item.end = packet.Tell();
        items.push_back(item);
    }
    return true;
}

// A record of a recording's bytes: its time, and where its packet lies.
struct RecordSpan
{
    double time;
    size_t head;   // where the record starts
    size_t packet; // where its packet starts
    uint32_t length;
};

// The whole records in order; a cut record ends the list.
std::vector<RecordSpan> Records(const std::string& bytes)
{
    std::vector<RecordSpan> records;
    size_t at = 0;
    while (bytes.size() - at >= 12)
    {
        const double time = Get<double>(bytes, at);
        const uint32_t length = Get<uint32_t>(bytes, at + 8);
        if (length > bytes.size() - at - 12)
            break;
        records.push_back({time, at, at + 12, length});
        at += 12 + length;
    }
    return records;
}

StateSync::WorldState ScratchState()
{
    StateSync::WorldState scratch;
    scratch.InitializeSlots();
    scratch.Reset();
    return scratch;
}

std::string Absolute(const std::string& name, QX::Location::Type location)
{
    return QX::FileSystem::GetAbsolutePath(name, location).string();
}

bool WriteWhole(const QX::FileHandle& source, const std::string& path, QX::Location::Type location)
{
    const std::string bytes = AllBytes(source);
    QX::FileHandle out = QX::FileSystem::OpenFile(path, QX::IFile::FILE_WRITE, location);
    const bool written = out.Valid() && (bytes.empty() || out.Write(bytes.data(), bytes.size()));
    if (out.Valid())
        out.Flush();
    return written;
}

QX::FileHandle ReadWhole(const std::string& path, QX::Location::Type location)
{
    QX::FileHandle in = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, location);
    std::string bytes;
    if (!in.Valid() || !in.ReadAll(bytes))
        return QX::FileHandle();
    return MemoryOf(bytes);
}
} // namespace

void NarrationPlayer::DeleteWorkingFile(const std::string& name, QX::Location::Type location)
{
    const boost::filesystem::path path = QX::FileSystem::GetAbsolutePath(name, location);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int attempt = 0; attempt < 301; ++attempt)
    {
        if (path.empty() || !QX::FileSystem::IsFile(path.string(), QX::Location::WorkingDir))
            return;
        if (!QX::FileSystem::IsBeingWritten(path))
        {
            QX::FileSystem::Delete(path.string(), QX::Location::WorkingDir);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Print(PRINT_WARNING, "The working file '%s' is still being written; it stays.", path.string().c_str());
}

bool NarrationPlayer::SaveEditedNarration(const NarrationFile& narration, const std::string& name)
{
    NarrationLibrary* library = m_core ? m_core->GetNarrationLibrary() : nullptr;
    if (!library || library->FindNarration(name).empty())
    {
        const bool isPath = name.find_first_of("/\\") != std::string::npos;
        EDITING_ERROR("Narration Library does not contain file '%s'", (isPath ? name : name + ".ovn").c_str());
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
    const std::string name = PlayingTarget();
    const NarrationFile edited = m_playingFile;
    const bool saved = SaveEditedNarration(edited, name);
    StopPlaying();
    m_areMenusDirty = {true, true};
    return saved;
}

void NarrationPlayer::TrimNarration(const std::string& name, float startSeconds, float endSeconds)
{
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (m_state != Idle || (client && client->GetState() == MultiplayerClient::Connected))
    {
        EDITING_ERROR("Narration can only be trimmed when Idle");
        return;
    }
    const NarrationFile old = ReadNarrationFile(name);
    if (!old.narration.recording.Valid())
    {
        EDITING_ERROR("Narration could not be trimmed because it doesn't exist.");
        return;
    }
    if (old.header.formatVersion <= 3)
    {
        EDITING_ERROR("Narration must be in new format to trim");
        return;
    }
    const float duration = GetTrueRecordingDuration(old.narration.recording);
    const float start = std::clamp(startSeconds, 0.0f, duration);
    const float end = std::clamp(endSeconds, 0.0f, duration);
    if (!(start < end))
    {
        EDITING_ERROR("Narration must have positive duration. Not trimming.");
        return;
    }
    NarrationFile trimmed;
    trimmed.header = old.header;
    trimmed.preview = old.preview;
    trimmed.projectNames = old.projectNames;
    trimmed.supplementaryFilePaths = old.supplementaryFilePaths;
    trimmed.audioTrack = old.audioTrack;

    if (old.audioTrack.Valid() && old.audioTrack.GetSize() > 0)
    {
        const std::string base = WorkingFileName(name);
        const std::string audio = base + ".audio";
        const std::string wave = base + ".wav";
        boost::filesystem::path root;
        QX::FileSystem::EnsureLocationRoot(QX::Location::UserMusic, root);
        QX::FileHandle cut;
        if (WriteWhole(old.audioTrack, audio, QX::Location::UserMusic) &&
            MP3Utils::TrimAudioFile(Absolute(audio, QX::Location::UserMusic), start, end,
                                    Absolute(wave, QX::Location::UserMusic)))
            cut = ReadWhole(wave, QX::Location::UserMusic);
        if (cut.Valid() && cut.GetSize() > 0)
            trimmed.audioTrack = cut;
        else
            Print(PRINT_WARNING, "Failed to trim audio file. Including untrimmed audio file.");
        DeleteWorkingFile(audio, QX::Location::UserMusic);
        DeleteWorkingFile(wave, QX::Location::UserMusic);
    }

    // Every record up to the end, the earlier ones at 0 so that the state
    // they set is still there; no record changes size, so offsets hold.
    const std::string bytes = AllBytes(old.narration.recording);
    std::string kept;
    for (const RecordSpan& r : Records(bytes))
    {
        if (r.time > end)
            break;
        Put(kept, std::max(r.time - start, 0.0));
        kept.append(bytes, r.head + 8, 4 + r.length);
    }
    trimmed.narration.recording = MemoryOf(kept, name);
    trimmed.narration.narrationDurationSeconds = static_cast<int>(static_cast<int>(end) - start);
    for (const auto& thumbnail : old.seekThumbnails)
    {
        const double k = thumbnail.first;
        if (start <= k + 1.0 && k - 1.0 <= end)
            trimmed.seekThumbnails.emplace(std::clamp(k - start, 0.0, static_cast<double>(duration)),
                                           thumbnail.second);
    }
    for (const auto& entry : old.narrationIndex)
    {
        const double k = entry.first;
        if (start <= k && k <= end)
            trimmed.narrationIndex.emplace(std::clamp(k - start, 0.0, static_cast<double>(duration)), entry.second);
    }
    SaveEditedNarration(trimmed, name);
}

QX::FileHandle NarrationPlayer::RewriteVoiceMeans(QX::FileHandle recording, const std::string& audioPath)
{
    const FloatIntListPair magnitudes = MP3Utils::GetAudioMagnitudes(audioPath, 1354);
    const std::vector<int32_t> means(magnitudes.second.begin(), magnitudes.second.end());
    const double rate = magnitudes.first > 0.0f ? means.size() / static_cast<double>(magnitudes.first) : 0.0;
    std::string bytes = AllBytes(recording);
    StateSync::WorldState scratch = ScratchState();
    std::vector<ItemSpan> items;
    for (const RecordSpan& r : Records(bytes))
    {
        SplitItems(bytes.data() + r.packet, r.length, scratch, items);
        for (const ItemSpan& item : items)
        {
            if (item.id != IStateProcessor::UserAudioBufferMeans || item.slot != 0 || item.end - item.start < 12)
                continue;
            const double at = rate * r.time;
            const int32_t value = at >= 0.0 && at < static_cast<double>(means.size())
                                      ? means[static_cast<size_t>(at)]
                                      : 0;
            std::memcpy(&bytes[r.packet + item.start + 8], &value, 4);
        }
    }
    QX::FileHandle rewritten = MemoryOf(bytes, recording.GetPath().string());
    rewritten.Seek(recording.Valid() ? std::min(recording.Tell(), bytes.size()) : 0);
    return rewritten;
}

void NarrationPlayer::ReplaceAudioTrack(const std::string& name, const std::string& audioPath)
{
    NarrationFile narration = ReadNarrationFile(name);
    if (!narration.narration.recording.Valid())
    {
        EDITING_ERROR("Invalid narration file");
        return;
    }
    if (narration.header.formatVersion <= 3)
    {
        EDITING_ERROR("Replacing audio is not supported for old scenes");
        return;
    }
    QX::FileHandle audio = ReadWhole(audioPath, QX::Location::WorkingDir);
    if (!audio.Valid() || audio.GetSize() == 0)
    {
        EDITING_ERROR("The audio file '%s' could not be read. Not replacing.", audioPath.c_str());
        return;
    }
    narration.audioTrack = audio;
    narration.narration.recording = RewriteVoiceMeans(narration.narration.recording, audioPath);
    SaveEditedNarration(narration, name);
}

void NarrationPlayer::ExportAudioTrack(const std::string& name, const std::string& folder)
{
    const NarrationFile narration = ReadNarrationFile(name);
    if (!narration.narration.recording.Valid())
    {
        EDITING_ERROR("Invalid narration file");
        return;
    }
    if (narration.header.formatVersion <= 3)
    {
        EDITING_ERROR("Exporting audio is not supported for old scenes");
        return;
    }
    if (!narration.audioTrack.Valid() || narration.audioTrack.GetSize() == 0)
        return;
    const std::string head = AllBytes(narration.audioTrack).substr(0, 4);
    // The file keeps the narration's name, and only as one file name.
    const std::string plain = QX::SafePath::ReplaceSeparatorsAndControls(name);
    const std::string fileName = plain + (head == "RIFF" ? ".wav" : ".mp3");
    if (!QX::SafePath::IsSafeFileName(fileName))
    {
        EDITING_ERROR("The narration's name '%s' cannot name a file. Not exporting.", name.c_str());
        return;
    }
    const std::string path = (boost::filesystem::path(folder) / fileName).string();
    if (!WriteWhole(narration.audioTrack, path, QX::Location::WorkingDir))
        EDITING_ERROR("The audio could not be written to '%s'.", path.c_str());
}

void NarrationPlayer::TemporarilyReplacePlayingAudio(const std::string& audioPath)
{
    if (m_audioPlayer->IsOpen())
        m_audioPlayer->Close();
    if (!m_audioPlayer->Open(audioPath))
    {
        EDITING_ERROR("The audio file '%s' could not be opened.", audioPath.c_str());
        return;
    }
    m_audioPlayer->Seek(m_elapsedSeconds);
    if (m_recording.Valid())
    {
        m_recording = RewriteVoiceMeans(m_recording, audioPath);
        m_playingFile.narration.recording = m_recording;
    }
    if (m_state == Playing)
        m_audioPlayer->Play();
}

void NarrationPlayer::RestoreOriginalPlayingAudio()
{
    TemporarilyReplacePlayingAudio(Absolute(WorkingFileName(m_playingName) + ".audio", QX::Location::UserMusic));
}

std::string NarrationPlayer::OverlayAudioTrackOnOpenNarration(const std::string& audioPath, float narrationWeight,
                                                              float overlayWeight)
{
    const std::string own = Absolute(WorkingFileName(m_playingName) + ".audio", QX::Location::UserMusic);
    boost::filesystem::path root;
    QX::FileSystem::EnsureLocationRoot(QX::Location::UserMusic, root);
    const std::string mix = Absolute("overlayed.wav", QX::Location::UserMusic);
    if (!MP3Utils::CombineAudioFiles(own, audioPath, mix, narrationWeight, overlayWeight))
    {
        EDITING_ERROR("The audio files could not be mixed.");
        return std::string();
    }
    TemporarilyReplacePlayingAudio(mix);
    return mix;
}

std::pair<float, std::list<int32_t>> NarrationPlayer::GetFrameMagnitudesOfPlayingScene() const
{
    return MP3Utils::GetAudioMagnitudes(Absolute(WorkingFileName(m_playingName) + ".audio", QX::Location::UserMusic),
                                        300);
}

bool NarrationPlayer::CopyStatePacket(QX::FileHandle source, QX::FileHandle destination, uint32_t offset,
                                      StateSync::WorldState* world)
{
    if (!source.Valid() || !destination.Valid() || !world || offset > source.GetSize())
        return false;
    source.Seek(offset);
    try
    {
        if (!StateProcessorRegister::ProcessState(world, source, false))
            return false;
    }
    catch (const std::exception&)
    {
        return false;
    }
    const size_t end = source.Tell();
    std::vector<char> bytes(end - offset);
    source.Seek(offset);
    const bool copied = bytes.empty() || (source.Read(bytes.data(), bytes.size()) &&
                                          destination.Write(bytes.data(), bytes.size()));
    source.Seek(end);
    return copied;
}

bool NarrationPlayer::RewriteConstants(NarrationFile& narration, bool changeAvatar, bool changeColour,
                                       const std::string& avatarURL, int avatarVersion, int colour) const
{
    if (!narration.narration.recording.Valid())
    {
        EDITING_ERROR("Invalid narration file");
        return false;
    }
    const std::string bytes = AllBytes(narration.narration.recording);
    const std::vector<RecordSpan> records = Records(bytes);
    std::string out;
    out.reserve(bytes.size());
    std::map<float, int64_t> growth;
    StateSync::WorldState scratch = ScratchState();
    std::vector<ItemSpan> items;
    size_t done = 0;
    for (const RecordSpan& r : records)
    {
        Put(out, r.time);
        const size_t lengthAt = out.size();
        Put(out, r.length);
        if (!SplitItems(bytes.data() + r.packet, r.length, scratch, items))
        {
            // A packet that cannot be walked stays as it is.
            out.append(bytes, r.packet, r.length);
            done = r.packet + r.length;
            continue;
        }
        bool rewritten = false;
        for (const ItemSpan& item : items)
        {
            const uint32_t id = item.id;
            if (item.slot == 0 && changeAvatar && id == IStateProcessor::UserAvatarURLs)
            {
                Put(out, id);
                Put(out, uint32_t(0));
                Put(out, static_cast<int32_t>(avatarURL.size()));
                out += avatarURL;
                rewritten = true;
            }
            else if (item.slot == 0 && changeAvatar && id == IStateProcessor::UserAvatarVersions)
            {
                Put(out, id);
                Put(out, uint32_t(0));
                Put(out, static_cast<uint8_t>(avatarVersion & 0xFF));
                rewritten = true;
            }
            else if (item.slot == 0 && changeColour && id == IStateProcessor::UserColors)
            {
                Put(out, id);
                Put(out, uint32_t(0));
                Put(out, static_cast<int32_t>(colour));
                rewritten = true;
            }
            else
                out.append(bytes, r.packet + item.start, item.end - item.start);
        }
        if (rewritten)
        {
            const int64_t delta = static_cast<int64_t>(out.size() - lengthAt - 4) - static_cast<int64_t>(r.length);
            const uint32_t length = static_cast<uint32_t>(static_cast<int64_t>(r.length) + delta);
            std::memcpy(&out[lengthAt], &length, 4);
            growth[static_cast<float>(r.time)] += delta;
        }
        done = r.packet + r.length;
    }
    // A cut last record stays as it was.
    out.append(bytes, done, std::string::npos);

    for (auto& entry : narration.narrationIndex)
    {
        int64_t grown = 0;
        for (const auto& g : growth)
            if (g.first <= static_cast<float>(entry.first))
                grown += g.second;
        NarrationFile::NarrationIndexEntry& e = entry.second;
        e.fileOffset = static_cast<uint64_t>(static_cast<int64_t>(e.fileOffset) + grown);
        // Its own state: copies of the file share the record.
        e.state = e.state.Clone();
        StateSync::WorldState::GlobalRecord* shared = e.state.GetGlobalRecord();
        if (changeColour && shared)
            shared->UserColors[0] = static_cast<uint32_t>(colour);
        if (changeAvatar)
        {
            if (shared)
                shared->UserAvatarVersions[0] = static_cast<uint8_t>(avatarVersion & 0xFF);
            std::vector<std::string> urls;
            e.state.GetSlot(StateSync::WorldState::UserAvatarURLs, urls);
            if (urls.empty())
                urls.push_back(avatarURL);
            else
                urls[0] = avatarURL;
            e.state.SetSlot(StateSync::WorldState::UserAvatarURLs, urls);
        }
    }
    narration.narration.recording = MemoryOf(out, narration.narration.recording.GetPath().string());
    return true;
}

void NarrationPlayer::EditConstants(const std::string& name, bool changeAvatar, bool changeColour,
                                    const std::string& avatarURL, int avatarVersion, int colour)
{
    NarrationFile narration = ReadNarrationFile(name);
    if (RewriteConstants(narration, changeAvatar, changeColour, avatarURL, avatarVersion, colour))
        SaveEditedNarration(narration, name);
}

void NarrationPlayer::EditCurrentPlayingConstants(bool changeAvatar, bool changeColour, const std::string& avatarURL,
                                                  int avatarVersion, int colour)
{
    if (!RewriteConstants(m_playingFile, changeAvatar, changeColour, avatarURL, avatarVersion, colour))
        return;
    m_recording = m_playingFile.narration.recording;
    if (m_state == Playing || m_state == Paused)
        Seek(m_elapsedSeconds);
}

void NarrationPlayer::SetIsRedubbingAudio(bool redubbing)
{
    if (redubbing)
        m_redubRecording = QX::FileHandle(new QX::MemoryFileAppenable(), m_recordingName);
    m_isRedubbingAudio = redubbing;
}

void NarrationPlayer::UpdateAudioBuffer(const int16_t* samples, size_t bytes, double timeStamp)
{
    // One chunk's worth; the rest of a longer piece is not ours to keep.
    const size_t taken = samples ? std::min(bytes, k_chunkBytes) : 0;
    std::memset(m_audioBuffer, 0, sizeof(m_audioBuffer));
    if (taken > 0)
        std::memcpy(m_audioBuffer, samples, taken);
    if (timeStamp != m_lastAudioBufferTime)
    {
        m_lastAudioBufferTime = timeStamp;
        m_hasNewAudioBuffer = true;
    }
}

void NarrationPlayer::RedubAudioBuffer(QX::FileHandle packet, QX::FileHandle output, double time, int length)
{
    if (!output.Valid())
        return;
    const std::string bytes = AllBytes(packet).substr(0, static_cast<size_t>(std::max(length, 0)));
    StateSync::WorldState scratch = ScratchState();
    std::vector<ItemSpan> items;
    SplitItems(bytes.data(), bytes.size(), scratch, items);
    std::string kept;
    for (const ItemSpan& item : items)
        if (item.id != IStateProcessor::UserAudioBuffer)
            kept.append(bytes, item.start, item.end - item.start);
    std::string out;
    if (!kept.empty())
    {
        Put(out, time);
        Put(out, static_cast<uint32_t>(kept.size()));
        out += kept;
    }
    if (m_hasNewAudioBuffer)
    {
        Put(out, time);
        Put(out, k_voiceItemBytes);
        Put(out, static_cast<uint32_t>(IStateProcessor::UserAudioBuffer));
        Put(out, uint32_t(0));
        Put(out, time);
        Put(out, static_cast<uint32_t>(k_chunkBytes));
        out.append(reinterpret_cast<const char*>(m_audioBuffer), k_chunkBytes);
        m_hasNewAudioBuffer = false;
    }
    if (!out.empty())
    {
        output.Seek(output.GetSize());
        output.Write(out.data(), out.size());
    }
}

int NarrationPlayer::GetVideoExportState() const
{
    return m_videoExportState ? m_videoExportState->load() : NoVideoExport;
}

void NarrationPlayer::RecordVideo(const std::string& given)
{
    if (!m_core)
        return;
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    if (keyFrames)
        keyFrames->SetPlayKeyFrameSequence(false);
    std::string chosen = given;
    if (chosen.empty())
    {
        // The video is named after the narration, and only as one file name.
        std::string base = QX::SafePath::ReplaceSeparatorsAndControls(m_playingName);
        if (!QX::SafePath::IsSafeFileName(base + "0000.mp4"))
            base = "Narration";
        boost::filesystem::path root;
        QX::FileSystem::EnsureLocationRoot(QX::Location::UserVideos, root);
        const std::string path = Absolute(base, QX::Location::UserVideos);
        chosen = path;
        for (int suffix = 2; QX::FileSystem::IsFile(chosen + ".mp4", QX::Location::WorkingDir); ++suffix)
            chosen = path + std::to_string(suffix);
    }
    const glm::ivec2 size = CaptureExportSize(ConfigManager::GetStringVariable("videoCaptureMode"),
                                              ConfigManager::GetIntVariable("videoCaptureResolution"));
    auto receiver = std::make_shared<KeyFrameCaptureReceiver>(chosen, size, GetAudioSampleRate(), 2147483647, m_core);
    // The receiver sets the outcome as it finishes its file.
    auto state = std::make_shared<std::atomic<int>>(receiver->GetFilePath().empty() ? VideoExportFailed
                                                                                    : VideoExporting);
    receiver->SetFinishedCallback([state](bool written) { *state = written ? VideoExported : VideoExportFailed; });
    m_videoExportState = state;
    m_videoExportPath = chosen + ".mp4";
    if (CaptureManager* capture = m_core->GetCaptureManager())
        capture->SetReciever(receiver);
    if (keyFrames)
        keyFrames->SetShouldStartCapture(true);
    if (RoomManager* room = m_core->GetRoom())
        room->SetProgressBarCancelAction(0);
}
