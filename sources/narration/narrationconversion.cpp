// The narration player's conversion of old-format narrations: a replay at
// one narration second per frame that copies the records, snapshots and
// thumbnails as a recording would, with the narrator's voice into an MP3.
#include "narration/narrationplayer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include <glm/geometric.hpp>

#include "audio/audiorecorder.h"
#include "capture/capturemanager.h"
#include "capture/capturereceiver.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "presentations/presentationmanager.h"
#include "projectfileio/project/projectio.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
constexpr char kConversionSourceName[] = "narrationconversion.cpp";

#define CONVERSION_ERROR(...)                                                                                  \
    do                                                                                                         \
    {                                                                                                          \
        Print(PRINT_ERROR, __VA_ARGS__);                                                                       \
        PrintFunc("File:%s\nline:%d\n", kConversionSourceName, __LINE__);                                      \
    } while (false)

constexpr size_t k_voiceChunkBytes = 2708;

// Steps of the conversion running now; 0 between conversions.
int s_conversionSteps = 0;

bool IsJoinedToSession(const Core* core)
{
    const MultiplayerClient* client = core ? const_cast<Core*>(core)->GetMultiplayerClient() : nullptr;
    return client && client->GetState() == MultiplayerClient::Connected;
}

QX::FileHandle ReadWorkingFile(const std::string& name, QX::Location::Type location)
{
    QX::FileHandle in = QX::FileSystem::OpenFile(name, QX::IFile::FILE_READ, location);
    std::string bytes;
    if (!in.Valid() || !in.ReadAll(bytes))
        return QX::FileHandle();
    QX::FileHandle copy(new QX::MemoryFileAppenable(), "");
    if (!bytes.empty())
        copy.Write(bytes.data(), bytes.size());
    copy.Seek(0);
    return copy;
}
} // namespace

bool NarrationPlayer::StartConversion(uint16_t formatVersion, QX::FileHandle audioTrack)
{
    m_conversionRecording = QX::FileHandle(new QX::MemoryFileAppenable(), m_playingName);
    m_recordingIndex.clear();
    m_recordingThumbnails.clear();
    boost::filesystem::path root;
    QX::FileSystem::EnsureLocationRoot(QX::Location::UserMusic, root);
    const std::string audio = ConversionAudioName();
    if (formatVersion >= 2)
    {
        QX::FileHandle out = QX::FileSystem::OpenFile(audio + ".mp3", QX::IFile::FILE_WRITE, QX::Location::UserMusic);
        std::string bytes;
        if (audioTrack.Valid())
        {
            audioTrack.Seek(0);
            audioTrack.ReadAll(bytes);
            audioTrack.Seek(0);
        }
        if (!out.Valid() || (!bytes.empty() && !out.Write(bytes.data(), bytes.size())))
            CONVERSION_ERROR("The narration's audio could not be written for its conversion.");
    }
    else if (!m_conversionAudioRecorder->StartRecording(
                 QX::FileSystem::GetAbsolutePath(audio, QX::Location::UserMusic).string(), 0))
        CONVERSION_ERROR("The narration's voice cannot be recorded; the converted narration will be silent.");

    if (StateSync::WorldState* world = m_core->GetWorldState())
        world->Reset();
    m_hasAppliedViewerPosition = false;
    m_lastViewerPosition = glm::vec3(0.0f);
    m_recording.Seek(0);
    m_state = Playing;
    m_elapsedSeconds = 0.1f;
    m_convertingOldFormat = true;
    s_conversionSteps = 0;
    m_areMenusDirty = {true, true};
    return true;
}

void NarrationPlayer::ConvertNarrationToNewFormat(const std::string& name)
{
    PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
    if (presentations && presentations->GetState() == 1)
    {
        CONVERSION_ERROR("Unable to play scene because a narration is playing.");
        return;
    }
    if (m_state == Recording)
    {
        CONVERSION_ERROR("NarrationPlayer is in wrong state for playing.");
        return;
    }
    // Joined, the replay would go to the session and the world state could
    // not start clean.
    if (IsJoinedToSession(m_core))
    {
        CONVERSION_ERROR("Narrations cannot be converted while connected to a session.");
        return;
    }
    if (m_state == Playing || m_state == Paused)
        StopPlaying();
    m_playingFile = ReadNarrationFile(name);
    m_recording = m_playingFile.narration.recording;
    if (!m_recording.Valid())
    {
        CONVERSION_ERROR("Corrupted scene file.");
        return;
    }
    if (m_playingFile.header.formatVersion >= 5)
    {
        Print(PRINT_WARNING, "Scene '%s' is already in new format.", name.c_str());
        m_playingFile = NarrationFile();
        m_recording = QX::FileHandle();
        return;
    }
    const NarrationLibrary* library = m_core->GetNarrationLibrary();
    const boost::filesystem::path path = library ? library->FindNarration(name) : boost::filesystem::path();
    m_playingName = path.empty() ? name : path.stem().string();
    m_playingPath = path.generic_string();
    m_playingDuration = GetTrueRecordingDuration(m_recording);
    m_recordingDurationSeconds = m_playingFile.narration.narrationDurationSeconds;
    StartConversion(m_playingFile.header.formatVersion, m_playingFile.audioTrack);
}

void NarrationPlayer::ConvertPresentationNarrationToNewFormat(const PresentationFile::Narration& narration)
{
    if (m_state == Recording)
    {
        CONVERSION_ERROR("NarrationPlayer is in wrong state for playing.");
        return;
    }
    if (IsJoinedToSession(m_core))
    {
        CONVERSION_ERROR("Narrations cannot be converted while connected to a session.");
        return;
    }
    if (m_state == Playing || m_state == Paused)
        StopPlaying();
    m_playingFile = NarrationFile();
    m_playingFile.header.formatVersion = narration.narrationFormatVersion;
    m_playingFile.narration.recording = narration.narrationRecording;
    m_playingFile.narration.narrationDurationSeconds = narration.narrationDurationSeconds;
    m_preview = narration.narrationThumbnail;
    m_recording = narration.narrationRecording;
    if (!m_recording.Valid())
    {
        CONVERSION_ERROR("Corrupted scene file.");
        return;
    }
    m_playingName = narration.narrationName;
    m_playingPath.clear();
    m_recordingDurationSeconds = narration.narrationDurationSeconds;
    m_playingDuration = GetTrueRecordingDuration(m_recording);
    StartConversion(narration.narrationFormatVersion, narration.narrationAudioTrack);
}

bool NarrationPlayer::IsConversionHeldBack() const
{
    VoxelProject* project = m_core->GetCurrentProject();
    if (project && project->GetTransformation())
    {
        bool meshes = false;
        for (VoxelProject* p : {project, m_core->GetAttachedProject()})
            if (p && p->GetMeshSetPtr() && p->GetMeshSetPtr()->HasMeshes())
                meshes = true;
        if (meshes && project->GetTransformation()->GetMatrix() == glm::mat4(1.0f))
            return true;
    }
    const StateSync::WorldState* world = m_core->GetWorldState();
    std::string opened;
    if (!world || !world->GetSlot(StateSync::WorldState::OpenedProject, opened) || opened.empty() || opened == "\n")
        return false;
    const VolumeLibrary* volumes = m_core->GetVolumeLibrary();
    if (!volumes)
        return false;
    const std::string path = volumes->GetEntry(opened).path;
    if (path.empty() || !ProjectIO::IsAProjectFile(path))
        return false;
    return !project || !project->GetOctree()->IsRootReady();
}

void NarrationPlayer::ConvertOldFormatStep()
{
    ++s_conversionSteps;
    const size_t size = m_recording.GetSize();
    while (true)
    {
        const size_t at = m_recording.Tell();
        if (size - at < 12)
        {
            // The end (a cut record ends the recording too).
            FinishConversion();
            return;
        }
        double time = 0.0;
        uint32_t length = 0;
        m_recording.Read(reinterpret_cast<char*>(&time), 8);
        m_recording.Read(reinterpret_cast<char*>(&length), 4);
        if (length > size - at - 12)
        {
            FinishConversion();
            return;
        }
        if (time > m_elapsedSeconds)
        {
            m_recording.Seek(at);
            break;
        }
        m_packetBuffer.resize(length);
        if (length > 0)
            m_recording.Read(m_packetBuffer.data(), length);
        ConvertRecord(time, m_packetBuffer.data(), length);
        if (StateSync::WorldState* world = m_core->GetWorldState())
            world->SetIsDirty(true);
    }

    PlaceConversionViewer();
    if (s_conversionSteps % 3 == 0)
    {
        NarrationFile::NarrationIndexEntry entry;
        entry.state = m_core->GetWorldState()->Clone();
        entry.fileOffset = m_conversionRecording.GetSize();
        VoxelProject* project = m_core->GetCurrentProject();
        if (project && project->GetDrawingManager())
            entry.drawingNodes = project->GetDrawingManager()->GetCurrentUserDrawing();
        m_recordingIndex[m_elapsedSeconds] = entry;
    }
    if (CaptureManager* captures = m_core->GetCaptureManager())
    {
        const double key = m_elapsedSeconds;
        captures->SetIsSeekThumbnailCapture(true);
        captures->SetReciever(std::make_shared<SingleFrameCaptureReceiver>(
            glm::ivec2(160, 90), false, [this, key](Raster frame) {
                m_recordingThumbnails[key] = frame;
                if (CaptureManager* manager = m_core->GetCaptureManager())
                    manager->SetIsSeekThumbnailCapture(false);
            }));
    }
    m_elapsedSeconds += 1.0f;
}

void NarrationPlayer::ConvertRecord(double time, const char* packet, size_t length)
{
    StateSync::WorldState* world = m_core->GetWorldState();
    QX::FileHandle source(new QX::MemoryFileNoCopy(packet, length), "");
    QX::FileHandle kept(new QX::MemoryFileAppenable(), "");
    while (source.Tell() < length)
    {
        const size_t start = source.Tell();
        uint32_t id = 0;
        uint32_t slot = 0xFFFFFFFFu;
        if (length - start >= 4)
            std::memcpy(&id, packet + start, 4);
        if (length - start >= 8)
            std::memcpy(&slot, packet + start + 4, 4);
        if (id == IStateProcessor::UserAudioBuffer && slot == 0 && length - start >= 20)
        {
            uint32_t count = 0;
            std::memcpy(&count, packet + start + 16, 4);
            if (count <= length - start - 20)
            {
                // The narrator's voice leaves the recording for the MP3: one
                // chunk, the first 2708 bytes of a longer item, a shorter
                // one padded with silence.
                int16_t chunk[k_voiceChunkBytes / 2] = {};
                std::memcpy(chunk, packet + start + 20, std::min<size_t>(count, k_voiceChunkBytes));
                if (m_conversionAudioRecorder->m_state == 1)
                    m_conversionAudioRecorder->WriteSamples(chunk, static_cast<int>(k_voiceChunkBytes));
                source.Seek(start + 20 + count);
                continue;
            }
        }
        if (!CopyStatePacket(source, kept, static_cast<uint32_t>(start), world))
        {
            // What cannot be walked is kept as it stands.
            kept.Write(packet + start, length - start);
            break;
        }
        if (id == IStateProcessor::DrawingPoints)
        {
            VoxelProject* project = m_core->GetCurrentProject();
            if (project && project->GetDrawingManager())
                project->GetDrawingManager()->ReceiveWorldStateDrawings();
        }
    }
    // A record left without items is not written: its length would lie.
    const uint32_t keptLength = static_cast<uint32_t>(kept.GetSize());
    if (keptLength == 0)
        return;
    m_conversionRecording.Write(reinterpret_cast<const char*>(&time), 8);
    m_conversionRecording.Write(reinterpret_cast<const char*>(&keptLength), 4);
    m_conversionRecording.Write(kept.GetPointerConst(), keptLength);
}

void NarrationPlayer::PlaceConversionViewer()
{
    StateSync::WorldState* world = m_core->GetWorldState();
    const StateSync::WorldState::GlobalRecord* shared = world ? world->GetGlobalRecord() : nullptr;
    if (!shared)
        return;
    const glm::vec3 viewer = shared->NarrationViewerPosition;
    const glm::mat4 head = shared->HeadTransform[0];
    const glm::vec3 headPosition(head[3]);
    if (!m_hasAppliedViewerPosition || viewer != m_lastViewerPosition)
    {
        m_isThirdPerson = glm::distance(headPosition, viewer) > 0.05f;
        m_lastViewerPosition = viewer;
        m_hasAppliedViewerPosition = true;
    }
    QX::Camera* camera = m_core->GetCamera();
    QX::VRWorldTransform* vrWorld = m_core->GetVRWorldTransform();
    if (!camera || !vrWorld)
        return;
    glm::vec3 position = headPosition;
    glm::vec3 direction = -glm::vec3(head[2]);
    if (m_isThirdPerson)
    {
        position = viewer;
        direction = shared->NarrationViewerLookDirection;
    }
    if (direction == glm::vec3(0.0f))
        direction = camera->GetDirection();
    vrWorld->SetAngle(0.0f);
    vrWorld->SetPosition(position);
    camera->SetDirection(direction);
    camera->SetPosition(vrWorld->LocalToWorld(glm::vec3(0.0f)));
    camera->UpdateViewMatrix();
    if (VirtualDisplay* display = m_core->GetVirtualDisplay())
        display->ResetPosition(false, true);
}

void NarrationPlayer::FinishConversion()
{
    s_conversionSteps = 0;
    if (m_conversionAudioRecorder->m_state == 1)
        m_conversionAudioRecorder->StopRecording();
    const std::string audio = ConversionAudioName() + ".mp3";
    // In memory: the working file goes before the narration is used.
    QX::FileHandle track = ReadWorkingFile(audio, QX::Location::UserMusic);
    if (!track.Valid())
    {
        CONVERSION_ERROR("The converted narration's audio '%s' could not be read; it is saved without it.",
                         audio.c_str());
        track = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    }
    m_conversionRecording.Seek(0);
    PresentationManager* presentations = m_core->GetPresentationManager();
    if (presentations && presentations->GetState() == 2)
        FinishPresentationNarrationConversion(track);
    else
        FinishNarrationConversion(track);
    DeleteWorkingFile(audio, QX::Location::UserMusic);
    m_convertingOldFormat = false;
    m_conversionRecording = QX::FileHandle();
    m_recording = QX::FileHandle();
    m_playingFile = NarrationFile();
    m_playingName.clear();
    m_playingPath.clear();
    m_playingDuration = 0.0f;
    m_recordingIndex.clear();
    m_recordingThumbnails.clear();
    if (CaptureManager* captures = m_core->GetCaptureManager())
        captures->SetIsSeekThumbnailCapture(false);
    m_state = Idle;
    m_areMenusDirty = {true, true};
}

void NarrationPlayer::FinishNarrationConversion(QX::FileHandle audio)
{
    NarrationFile converted;
    converted.header.formatVersion = NarrationFile::k_currentFormatVersion;
    converted.header.minBuildNumber = m_playingFile.header.minBuildNumber;
    converted.preview = m_playingFile.preview;
    converted.projectNames = m_playingFile.projectNames;
    converted.supplementaryFilePaths = m_playingFile.supplementaryFilePaths;
    converted.narration.narrationDurationSeconds = m_playingFile.narration.narrationDurationSeconds;
    converted.narration.recording = m_conversionRecording;
    converted.audioTrack = audio;
    converted.narrationIndex = m_recordingIndex;
    converted.seekThumbnails = m_recordingThumbnails;
    SaveEditedNarration(converted, PlayingTarget());
}

void NarrationPlayer::FinishPresentationNarrationConversion(QX::FileHandle audio)
{
    PresentationFile::Narration converted;
    converted.narrationName = m_playingName;
    converted.narrationDurationSeconds = m_recordingDurationSeconds;
    converted.narrationRecording = m_conversionRecording;
    converted.narrationThumbnail = m_preview;
    converted.narrationAudioTrack = audio;
    converted.narrationIndex = m_recordingIndex;
    converted.seekThumbnails = m_recordingThumbnails;
    converted.narrationFormatVersion = NarrationFile::k_currentFormatVersion;
    m_preview = QX::FileHandle();
    if (PresentationManager* presentations = m_core->GetPresentationManager())
        presentations->UpdateCurrentNarration(converted);
}

void NarrationPlayer::AbandonConversion()
{
    s_conversionSteps = 0;
    if (m_conversionAudioRecorder && m_conversionAudioRecorder->m_state == 1)
        m_conversionAudioRecorder->StopRecording();
    if (!m_playingName.empty())
        DeleteWorkingFile(ConversionAudioName() + ".mp3", QX::Location::UserMusic);
    m_convertingOldFormat = false;
    m_conversionRecording = QX::FileHandle();
    m_recording = QX::FileHandle();
    m_playingFile = NarrationFile();
    m_playingName.clear();
    m_playingPath.clear();
    m_playingDuration = 0.0f;
    m_recordingIndex.clear();
    m_recordingThumbnails.clear();
    if (m_core)
        if (CaptureManager* captures = m_core->GetCaptureManager())
            captures->SetIsSeekThumbnailCapture(false);
}
