#include "narration/narrationplayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <iterator>
#include <stdexcept>

#include <boost/filesystem/path.hpp>
#include <json/json.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/geometric.hpp>

#include "audio/audioplayer.h"
#include "audio/audiorecorder.h"
#include "audio/audiostreamsource.h"
#include "aws/s3handler.h"
#include "capture/captureexport.h"
#include "capture/capturemanager.h"
#include "capture/capturereceiver.h"
#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "cloudxr/cloudxrconcierge.h"
#include "configsettings/configmanager.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/configmenustate.h"
#include "menustates/istate.h"
#include "misc/jsontext.h"
#include "multiplayer/roommanager.h"
#include "bindings/csharpcallback.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "dronecamera/dronecamera.h"
#include "engine/core.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/multivariatedata/visualization/mvdvisualization.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "interactiveobject/interactiveobject.h"
#include "toolchain/components/drawingtool/drawingtoollogic.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "projects/itransformation.h"
#include "learningmodules/learningmodulestate.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/packetheaders.h"
#include "network/packet.h"
#include "online/login/userauthenticator.h"
#include "presentations/presentationmanager.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "qxframework/qxtextengine/textengine.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "vrselector/vrselector.h"
#include "qxframework/qxvr/vrdevice.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
constexpr char kPlayerSourceName[] = "narrationplayer.cpp";

#define NARRATION_ERROR(...)                                                                                   \
    do                                                                                                         \
    {                                                                                                          \
        Print(PRINT_ERROR, __VA_ARGS__);                                                                       \
        PrintFunc("File:%s\nline:%d\n", kPlayerSourceName, __LINE__);                                          \
    } while (false)

const std::vector<float> k_playbackSpeeds = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
// Record head: f64 time, u32 length.
constexpr size_t k_timeSize = 8;
constexpr size_t k_recordHeadSize = 12;

// A time that no float holds (not a number, infinite, too large) is damage
// like a cut record: nothing could ever reach it.
bool ReadTime(const QX::FileHandle& recording, double& time)
{
    if (recording.GetSize() - recording.Tell() < k_timeSize)
        return false;
    if (!recording.Read(reinterpret_cast<char*>(&time), k_timeSize))
        return false;
    return std::isfinite(static_cast<float>(time));
}

bool ReadLength(const QX::FileHandle& recording, uint32_t& length)
{
    if (recording.GetSize() - recording.Tell() < 4)
        return false;
    return recording.Read(reinterpret_cast<char*>(&length), 4);
}

bool IsConnected(const MultiplayerClient* client)
{
    return client && client->GetState() == MultiplayerClient::Connected;
}

std::string TimeStampName()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof(text), "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

// The music folder with its parents.
void EnsureMusicFolder()
{
    boost::filesystem::path root;
    if (!QX::FileSystem::EnsureLocationRoot(QX::Location::UserMusic, root))
        Print(PRINT_WARNING, "The music folder cannot be made; the narration's audio has no place.");
}

// A project name as the world state records it; none is "\n".
std::string NameOrNone(const BaseProject* project)
{
    return project ? project->GetProjectName() : std::string("\n");
}
// A recording without an attached project never names one: an empty slot
// is none too.
std::string RecordedProject(const StateSync::WorldState& world, int slot)
{
    std::string name;
    world.GetSlot(slot, name);
    return name.empty() ? std::string("\n") : name;
}

// With the headset: the world turned to the recorded heading, its pivot on
// the recorded position, the camera as the turned world has it.
void PlaceHeadsetViewer(QX::VRWorldTransform& vrWorld, QX::Camera& camera, const glm::vec3& pos,
                        const glm::vec3& dir)
{
    // The tracked space turns about z and faces +y unturned: the world turns
    // by the heading from its facing to the recorded direction, in the
    // horizontal plane, so the wearer looks where the narrator looked.
    const glm::vec3 facing = vrWorld.RotateToWorld(glm::mat4(1.0f)) * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    glm::vec2 f(facing.x, facing.y);
    glm::vec2 d(dir.x, dir.y);
    float angle = vrWorld.GetAngle();
    if (glm::length(f) > 0.0f && glm::length(d) > 0.0f)
    {
        f = glm::normalize(f);
        d = glm::normalize(d);
        float turn = std::asin(std::clamp(d.y * f.x - d.x * f.y, -1.0f, 1.0f));
        if (d.x * f.x + d.y * f.y < 0.0f)
            turn = static_cast<float>(M_PI) - turn;
        angle += turn;
    }
    vrWorld.SetAngle(std::atan2(std::sin(angle), std::cos(angle)));
    // The pivot lands on the recorded position.
    vrWorld.SetPosition(pos - vrWorld.GetAnchorInWorld() + vrWorld.GetPosition());
    const glm::mat4 turned = vrWorld.RotateToWorld(glm::mat4(1.0f));
    camera.SetPosition(vrWorld.LocalToWorld(glm::vec3(0.0f)));
    camera.SetUp(glm::vec3(turned[2]));
    camera.SetDirection(glm::vec3(turned * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f)));
}
} // namespace

NarrationPlayer::NarrationPlayer(Core* core)
    : m_core(core), m_audioPlayer(new AudioPlayer(core)), m_conversionAudioRecorder(new AudioRecorder())
{
    m_recording = QX::FileHandle();
}

NarrationPlayer::~NarrationPlayer()
{
    if (m_convertingOldFormat)
        AbandonConversion();
    if (m_state == Playing || m_state == Paused)
        CloseAudio();
}

void NarrationPlayer::CloseAudio()
{
    if (m_audioPlayer->IsOpen())
        m_audioPlayer->Close();
    // Also when it did not open: the working copy was written.
    if (!m_playingAudioFile.empty())
        QX::FileSystem::Delete(m_playingAudioFile, QX::Location::UserMusic);
    m_playingAudioFile.clear();
}

void NarrationPlayer::Run(CSharpCallback* callback) const
{
    if (callback)
        callback->PerformVoidCallback();
}

void NarrationPlayer::TellClientNarrationState(uint8_t state)
{
    if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
        client->UpdateNarrationState(state);
}

std::string NarrationPlayer::WorkingFileName(const std::string& name)
{
    // Names come from hosts and files: they must stay one file name in the
    // working folder.
    const std::string safe = QX::SafePath::ReplaceSeparatorsAndControls(name);
    if (!QX::SafePath::IsSafeFileName(safe) || !QX::SafePath::IsSafeFileName(safe + ".audio"))
        return TimeStampName();
    return safe;
}

// --- the per-frame driver ----------------------------------------------------------------------

void NarrationPlayer::Update(float dt)
{
    if (m_state == Playing && m_convertingOldFormat)
    {
        if (!IsConversionHeldBack())
            ConvertOldFormatStep();
        return;
    }
    if (m_hideInterfacesFrames > 0)
        --m_hideInterfacesFrames;
    CountdownStep(dt);

    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr;
    const StateSync::WorldState::GlobalRecord* shared = world ? world->GetGlobalRecord() : nullptr;
    if (client)
    {
        if (client->GetState() != m_lastClientState)
        {
            m_areMenusDirty = {true, true};
            m_lastClientState = client->GetState();
        }
        // In a session the narration state follows the session's: the
        // host's narration playing, paused or stopped. Recording and its
        // save prompt are an engine's own, with a recording open, so a
        // guest never takes them (nor a value no state has).
        const int session = shared ? shared->NarrationState : m_state;
        if (IsConnected(client) && session != m_state &&
            (session == Idle || session == Playing || session == Paused))
        {
            m_state = shared->NarrationState;
            m_areMenusDirty = {true, true};
            if (m_state == Idle && menus)
                menus->UpdateNarrationMenuState(0);
        }
    }

    if ((m_state == Playing || m_state == Paused) && m_recording.Valid())
    {
        bool returnNow = false;
        PlaybackStep(dt, returnNow);
        if (returnNow)
            return;
    }
    if (m_state == Recording)
        RecordingStep(dt);
    SpinStep(dt);
    if ((m_state == Playing || m_state == Paused) && menus && shared)
    {
        uint16_t menuState = 0;
        std::memcpy(&menuState, shared->NarrationMenuState, 2);
        menus->UpdateNarrationMenuState(menuState);
    }
    Run(m_playingCallback);
}

void NarrationPlayer::PlaybackStep(float& dt, bool& returnNow)
{
    if (m_recording.GetSize() == 0 || m_recording.Tell() >= m_recording.GetSize())
    {
        m_playedToEnd = true;
        StopPlaying();
        return;
    }
    // A frame that took long (a project loading) does not jump the
    // narration ahead, nor do frames while an opened project with meshes is
    // not placed yet: its meshes are still coming in.
    if (m_state == Playing)
    {
        if (IsWaitingForMeshes() || dt > 0.5f)
            dt = 0.0f;
    }
    if (m_state == Playing && !FadeStep(dt))
    {
        returnNow = true;
        return;
    }
    if (m_state == Playing)
        m_elapsedSeconds += dt * m_timeMultiplier;
    UpdateSubtitles();
    if (!ApplyRecordedPackets())
    {
        returnNow = true;
        return;
    }
    m_audioPlayer->Update(dt);
    if (m_fastForwardPressed)
    {
        m_timeMultiplier = 1.0f;
        m_fastForwardPressed = false;
    }
    StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    const StateSync::WorldState::GlobalRecord* shared = world ? world->GetGlobalRecord() : nullptr;
    // Copied out: the packed record's vector may lie at any address.
    const glm::vec3 viewer = shared ? glm::vec3(shared->NarrationViewerPosition) : m_lastViewerPosition;
    if (shared && !m_hasAppliedViewerPosition && viewer != m_lastViewerPosition)
    {
        ApplyViewerPosition(dt);
        returnNow = true;
    }
}

bool NarrationPlayer::IsWaitingForMeshes() const
{
    VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
    if (!project || !project->GetTransformation() || m_elapsedSeconds <= 0.5f)
        return false;
    bool meshes = false;
    for (VoxelProject* p : {project, m_core->GetAttachedProject()})
        if (p && p->GetMeshSetPtr() && p->GetMeshSetPtr()->HasMeshes())
            meshes = true;
    return meshes && project->GetTransformation()->GetMatrix() == glm::mat4(1.0f);
}

bool NarrationPlayer::FadeStep(float dt)
{
    KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    HUD* hud = m_core ? m_core->GetHUD() : nullptr;
    if (keyFrames && keyFrames->GetIsCapturing())
    {
        ApplyStartState();
        return true;
    }
    if (m_fadeOutSeconds > 0.0f)
    {
        m_fadeOutSeconds = std::max(m_fadeOutSeconds - dt, 0.0f);
        if (hud)
            hud->SetFadeOpacity(std::min(2.0f - m_fadeOutSeconds, 1.0f));
        if (m_fadeOutSeconds > 0.0f)
            return false;
        // Dark: the scene changes.
        ApplyStartState();
        PresentationManager* presentations = m_core->GetPresentationManager();
        if (presentations && presentations->WillNarrationChangeProjects())
            m_core->CloseProjects();
        // The picture is back by the scene's end, however short the scene
        // (at its speed): dark for the first half, lighter over the second.
        const float speed = m_timeMultiplier > 0.0f ? m_timeMultiplier : 1.0f;
        m_fadeInTotal = std::clamp(m_playingDuration / speed, 0.0f, 2.0f);
        m_fadeInSeconds = m_fadeInTotal;
        if (hud && m_fadeInTotal <= 0.0f)
            hud->SetFadeOpacity(0.0f);
        return false;
    }
    if (m_fadeInSeconds > 0.0f)
    {
        m_fadeInSeconds = std::max(m_fadeInSeconds - dt, 0.0f);
        if (hud)
            hud->SetFadeOpacity(std::min(m_fadeInSeconds / (0.5f * m_fadeInTotal), 1.0f));
    }
    return true;
}

bool NarrationPlayer::ApplyRecordedPackets()
{
    if (!m_recording.Valid() || m_recording.Tell() >= m_recording.GetSize())
        return true;
    double time = 0.0;
    if (!ReadTime(m_recording, time))
    {
        NARRATION_ERROR("The narration's recording ends inside a record or holds no time. Stopping narration.");
        StopPlaying();
        return false;
    }
    while (time <= m_elapsedSeconds)
    {
        if (!ApplyPacket(time))
        {
            StopPlaying();
            return false;
        }
        if (m_recording.Tell() >= m_recording.GetSize())
            return true;
        if (!ReadTime(m_recording, time))
        {
            NARRATION_ERROR(
                "The narration's recording ends inside a record or holds no time. Stopping narration.");
            StopPlaying();
            return false;
        }
    }
    // Read again next frame.
    m_recording.Seek(m_recording.Tell() - k_timeSize);
    return true;
}

bool NarrationPlayer::ApplyPacket(double time)
{
    uint32_t n = 0;
    if (!ReadLength(m_recording, n) || n > m_recording.GetSize() - m_recording.Tell())
    {
        NARRATION_ERROR("The narration's record at %.3f s runs past its recording. Stopping narration.", time);
        return false;
    }
    m_packetBuffer.resize(n);
    if (n != 0 && !m_recording.Read(m_packetBuffer.data(), n))
    {
        NARRATION_ERROR("The narration's record at %.3f s could not be read. Stopping narration.", time);
        return false;
    }
    m_replayedBytes += k_recordHeadSize + n;
    if (m_isRedubbingAudio && m_redubRecording.Valid())
    {
        QX::FileHandle played(new QX::MemoryFileNoCopy(m_packetBuffer.data(), n), "");
        RedubAudioBuffer(played, m_redubRecording, time, static_cast<int>(n));
    }
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (IsConnected(client))
    {
        // Joined, the session re-enacts it for everybody, this engine too.
        if (n + PacketFormat::k_headSize > PacketFormat::k_maxDatagram)
        {
            QX::FileHandle item(new QX::MemoryFileNoCopy(m_packetBuffer.data(), n), "");
            client->WritePendingPacketFragments(item, true);
        }
        else if (n > 0)
        {
            std::vector<uint8_t> datagram(PacketFormat::k_maxDatagram, 0);
            UDPPacketHeader header;
            header.type = PT_UPDATE;
            header.groupID = 0;
            std::memcpy(datagram.data(), PacketFormat::k_tag, PacketFormat::k_tagSize);
            std::memcpy(datagram.data() + PacketFormat::k_tagSize, &header, sizeof(header));
            std::memcpy(datagram.data() + PacketFormat::k_headSize, m_packetBuffer.data(), n);
            Network::Packet packet(datagram.data(), static_cast<uint16_t>(PacketFormat::k_headSize + n));
            client->PushUpdatePacket(packet);
        }
        return true;
    }
    StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    if (!world)
        return true;
    QX::FileHandle packet(new QX::MemoryFileNoCopy(m_packetBuffer.data(), n), "");
    while (packet.Tell() < packet.GetSize())
    {
        const size_t start = packet.Tell();
        uint32_t id = 0;
        if (packet.GetSize() - start >= 4)
            std::memcpy(&id, m_packetBuffer.data() + start, 4);
        try
        {
            if (!StateProcessorRegister::ProcessState(world, packet, false))
            {
                NARRATION_ERROR("The narration's record at %.3f s holds an unknown item (%u). Stopping narration.",
                                time, id);
                return false;
            }
        }
        catch (const std::exception& e)
        {
            NARRATION_ERROR("The narration's item %u at %.3f s is cut short (%s). Stopping narration.", id, time,
                            e.what());
            return false;
        }
        if (id == IStateProcessor::DrawingPoints)
        {
            VoxelProject* project = m_core->GetCurrentProject();
            if (project && project->GetDrawingManager())
                project->GetDrawingManager()->ReceiveWorldStateDrawings();
        }
    }
    world->SetIsDirty(true);
    return true;
}

void NarrationPlayer::ApplyViewerPosition(float dt)
{
    StateSync::WorldState* world = m_core->GetWorldState();
    const StateSync::WorldState::GlobalRecord* shared = world->GetGlobalRecord();
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    QX::Camera* camera = m_core->GetCamera();
    QX::VRWorldTransform* vrWorld = m_core->GetVRWorldTransform();
    const bool connected = IsConnected(client);

    glm::vec3 dir = shared->NarrationViewerLookDirection;
    if (dir == glm::vec3(0.0f) && connected && camera)
        dir = camera->GetDirection();
    glm::vec3 pos = shared->NarrationViewerPosition;
    const glm::mat4 head = shared->HeadTransform[0];
    const glm::vec3 headPosition(head[3]);
    if (m_isRestoringState)
    {
        pos = headPosition;
        dir = -glm::vec3(head[2]);
    }
    if (!connected && vrWorld && camera)
    {
        vrWorld->StopAnimation();
        VRSelector* selector = m_core->GetVRSelector();
        if (selector && selector->ShouldUseVirtualDisplay())
            PlaceHeadsetViewer(*vrWorld, *camera, pos, dir);
        else
        {
            vrWorld->SetAngle(0.0f);
            camera->SetDirection(dir);
            vrWorld->SetPosition(pos);
            camera->SetPosition(vrWorld->LocalToWorld(glm::vec3(0.0f)));
        }
        camera->UpdateViewMatrix();
    }
    if (VirtualDisplay* display = m_core->GetVirtualDisplay())
        display->ResetPosition(false, true);
    m_hasAppliedViewerPosition = true;
    m_lastViewerPosition = shared->NarrationViewerPosition;
    m_isThirdPerson = glm::distance(headPosition, m_lastViewerPosition) > 0.05f;
    if (m_isRestoringState)
    {
        if (DroneCamera* drone = m_core->GetDroneCamera())
        {
            if (m_isThirdPerson)
                drone->SetDronePosition(m_lastViewerPosition);
            drone->SetDroneEnabled(m_isThirdPerson);
        }
        if (MenuStateMachine* menus = m_core->GetMenuStateMachine())
        {
            std::vector<std::string> names;
            if (world->GetSlot(StateSync::WorldState::PrimaryToolNames, names) && !names.empty() &&
                !names[0].empty())
                menus->SetTool(true, names[0]);
            names.clear();
            if (world->GetSlot(StateSync::WorldState::SecondaryToolNames, names) && !names.empty() &&
                !names[0].empty())
                menus->SetTool(false, names[0]);
        }
        StopPlaying();
    }
    (void)dt;
    Update(0.0f);
}

void NarrationPlayer::SpinStep(float dt)
{
    StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    StateSync::WorldState::GlobalRecord* shared = world ? world->GetGlobalRecord() : nullptr;
    if (!shared || !shared->SpinData || dt == 0.0f)
        return;
    glm::mat4 m = shared->ProjectTransformation;
    const glm::vec3 translation(m[3]);
    m[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    const glm::mat4 r = glm::rotate(glm::mat4(1.0f), dt * -0.5f, glm::vec3(0.0f, 0.0f, 1.0f));
    shared->ProjectTransformation = glm::translate(glm::mat4(1.0f), translation) * r * m;
}

// --- loading and playing -----------------------------------------------------------------------

NarrationFile NarrationPlayer::ReadNarrationFile(const std::string& name) const
{
    NarrationFile narration;
    // No recording: nothing was found to play.
    narration.narration.recording = QX::FileHandle();
    NarrationLibrary* library = m_core ? m_core->GetNarrationLibrary() : nullptr;
    const boost::filesystem::path path = library ? library->FindNarration(name) : boost::filesystem::path();
    if (path.empty())
    {
        const bool isPath = name.find_first_of("/\\") != std::string::npos;
        NARRATION_ERROR("Narration Library does not contain file '%s'", (isPath ? name : name + ".ovn").c_str());
        return narration;
    }
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::ProgramData);
    if (!file.Valid())
    {
        NARRATION_ERROR("Failed to open selected ovn file");
        return narration;
    }
    NarrationFile read;
    try
    {
        QXSerialisation::ReadNarrationFile(file, read);
    }
    catch (const std::exception& e)
    {
        NARRATION_ERROR("Failed to open selected ovn file: %s", e.what());
        return narration;
    }
    read.narration.recording.Seek(0);
    return read;
}

bool NarrationPlayer::MayStartPlaying() const
{
    if (m_state == Recording)
    {
        NARRATION_ERROR("NarrationPlayer is in wrong state for playing.");
        return false;
    }
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (IsConnected(client) && !client->GetIsHost())
    {
        // The server drops the narrator's items from anyone else.
        NARRATION_ERROR("Only the session's host narrates to the room.");
        return false;
    }
    return true;
}

bool NarrationPlayer::Play(const std::string& name)
{
    if (!MayStartPlaying())
        return false;
    if (PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr)
        presentations->ClearState();
    m_playingFile = ReadNarrationFile(name);
    m_recording = m_playingFile.narration.recording;
    if (!m_recording.Valid())
    {
        NARRATION_ERROR("Recording named '%s' not found. Not playing.", name.c_str());
        return false;
    }
    NarrationLibrary* library = m_core->GetNarrationLibrary();
    const boost::filesystem::path path = library ? library->FindNarration(name) : boost::filesystem::path();
    if (!StartPlaying(path.empty() ? name : path.stem().string(), true))
        return false;
    m_playingPath = path.generic_string();
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine())
        menus->ReloadViewerPodium();
    Run(m_playCallback);
    return true;
}

bool NarrationPlayer::PlayPresentation(const PresentationFile::Narration& narration)
{
    if (!MayStartPlaying())
        return false;
    if (m_state == Playing)
        StopPlaying();
    if (LearningModuleState* modules = m_core->GetLearningModuleState())
        if (modules->IsRunning())
            modules->Stop();
    NarrationFile file;
    file.header.formatVersion = narration.narrationFormatVersion;
    file.narration.narrationDurationSeconds = narration.narrationDurationSeconds;
    file.narration.recording = narration.narrationRecording;
    file.narrationIndex = narration.narrationIndex;
    file.seekThumbnails = narration.seekThumbnails;
    file.preview = narration.narrationThumbnail;
    // Files before version 2 carry no audio of their own.
    if (narration.narrationFormatVersion >= 2)
        file.audioTrack = narration.narrationAudioTrack;
    else
        file.audioTrack = QX::FileHandle();
    m_playingFile = file;
    m_playingPath.clear();
    m_recording = m_playingFile.narration.recording;
    if (!m_recording.Valid())
    {
        NARRATION_ERROR("Recording named '%s' not found. Not playing.", narration.narrationName.c_str());
        return false;
    }
    const float speed = m_timeMultiplier;
    // The scene before darkens as it stands; the new one's start state comes
    // under the dark. A video export has no fades.
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    const bool fades = !(keyFrames && keyFrames->GetIsCapturing());
    if (!StartPlaying(narration.narrationName, false, !fades))
        return false;
    m_timeMultiplier = speed;
    m_fadeOutSeconds = 2.0f;
    m_fadeInSeconds = 0.0f;
    LoadPresentationSubtitles();
    return true;
}

int NarrationPlayer::GetAudioSampleRate() const
{
    return m_audioPlayer->GetSampleRate();
}

void NarrationPlayer::LoadPresentationSubtitles()
{
    m_subtitles.clear();
    m_subtitlesLoaded = false;
    m_subtitleEndTime = 0.0f;
    m_subtitleIndex = 0;
    m_subtitleText.clear();
    PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
    if (!presentations)
        return;
    const std::string base = presentations->GetCurrentPresentationFilePath().stem().string();
    if (base.empty() || !QX::SafePath::IsSafeFileName(base + "Transcription.json"))
        return;
    const std::string name = "whisperTranscriptions/" + base + "Transcription.json";
    if (!QX::FileSystem::IsFile(name, QX::Location::ProgramData))
        return;
    QX::FileHandle file = QX::FileSystem::OpenFile(name, QX::IFile::FILE_READ, QX::Location::ProgramData);
    std::string text;
    Json::Value root;
    bool parsed = file.Valid() && file.ReadAll(text) && ParseJson(text, root) && root.isObject();
    for (int i = 0; parsed && root.isMember(std::to_string(i)); ++i)
    {
        const Json::Value& entry = root[std::to_string(i)];
        if (!entry.isObject() || !entry["end"].isNumeric() || !entry["text"].isString())
        {
            parsed = false;
            break;
        }
        m_subtitles.emplace_back(entry["end"].asFloat(), entry["text"].asString());
    }
    if (!parsed)
    {
        NARRATION_ERROR("We failed to properly process subtitles for the narration");
        m_subtitles.clear();
        return;
    }
    m_subtitlesLoaded = true;
}

void NarrationPlayer::AdvanceSubtitles(float t)
{
    while (t > m_subtitleEndTime)
    {
        if (m_subtitleIndex >= static_cast<int>(m_subtitles.size()))
        {
            m_subtitleEndTime = 2147483648.0f;
            return;
        }
        m_subtitleEndTime = m_subtitles[m_subtitleIndex].first;
        ++m_subtitleIndex;
    }
}

void NarrationPlayer::UpdateSubtitles()
{
    if (!m_subtitlesLoaded || !ConfigManager::GetBoolVariable("enableSubtitles"))
        return;
    PresentationManager* presentations = m_core->GetPresentationManager();
    const float t = presentations ? presentations->GetElapsedSeconds() : static_cast<float>(m_elapsedSeconds);
    HUD* hud = m_core->GetHUD();
    if (t > m_subtitleEndTime)
    {
        AdvanceSubtitles(t);
        if (m_subtitleEndTime >= 2147483648.0f)
            return;
    }
    else if (!hud || hud->IsShowingText())
        return;
    ShowSubtitle(t);
}

void NarrationPlayer::ShowSubtitle(float t)
{
    HUD* hud = m_core->GetHUD();
    if (m_subtitleIndex < 1 || m_subtitleIndex > static_cast<int>(m_subtitles.size()) || !hud)
        return;
    m_subtitleText = m_subtitles[m_subtitleIndex - 1].second;
    VRSelector* selector = m_core->GetVRSelector();
    const bool inVR = selector && (selector->GetCurrentState() == 0 || selector->GetCurrentState() == 1);
    const glm::vec2 position = inVR ? glm::vec2(-0.15f, -0.45f) : glm::vec2(0.0f, -0.35f);
    // Long subtitles break into lines that fit the HUD's panel.
    TextEngine* engine = TextEngine::GetInstance();
    const std::string shown =
        engine ? engine->GetWordWrappedString(m_subtitleText, 2000, engine->GetFontStyleIndex("Heading1"))
               : m_subtitleText;
    hud->ShowText(shown, static_cast<int32_t>((m_subtitleEndTime - t + 1.0f) * 1000.0f), position, 0);
}

bool NarrationPlayer::StartPlaying(const std::string& name, bool resetSpeed, bool startStateNow)
{
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    // The previous narration's working audio goes with it.
    CloseAudio();
    QX::FileHandle audio = m_playingFile.audioTrack;
    if (audio.Valid() && audio.GetSize() > 0)
    {
        const std::string audioName = WorkingFileName(name) + ".audio";
        EnsureMusicFolder();
        QX::FileHandle out = QX::FileSystem::OpenFile(audioName, QX::IFile::FILE_WRITE, QX::Location::UserMusic);
        std::vector<char> bytes(audio.GetSize());
        audio.Seek(0);
        const bool written = out.Valid() && audio.Read(bytes.data(), bytes.size()) &&
                             out.Write(bytes.data(), bytes.size());
        out = QX::FileHandle();
        m_playingAudioFile = audioName;
        const std::string audioPath = QX::FileSystem::GetAbsolutePath(audioName, QX::Location::UserMusic).string();
        if (written && m_audioPlayer->Open(audioPath))
            m_audioPlayer->Play();
        else
            NARRATION_ERROR("Audio recording for narration named '%s' could not be opened. Now playing silently.",
                            name.c_str());
    }
    else
    {
        NARRATION_ERROR("Audio recording for narration named '%s' not found. Now playing silently.", name.c_str());
    }
    m_playingName = name;
    m_playingDuration = GetTrueRecordingDuration(m_recording);
    m_recording.Seek(0);
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    if (menus)
        menus->SetIsMenuOpen(false, true);
    VoxelProject* project = m_core->GetCurrentProject();
    if (project && project->GetDrawingManager())
        project->GetDrawingManager()->InjectDB(m_dbAccessor);
    if (client)
        client->SetIsNarrationPlaying(true);
    m_elapsedSeconds = 0.0f;
    if (resetSpeed)
        SetNextTimeMultiplier(1.0f);
    m_state = Playing;
    TellClientNarrationState(Playing);
    m_startStatePending = true;
    if (startStateNow)
        ApplyStartState();
    m_hasAppliedViewerPosition = false;
    m_lastViewerPosition = glm::vec3(0.0f);
    return true;
}

void NarrationPlayer::ApplyStartState()
{
    if (!m_startStatePending || !m_core)
        return;
    m_startStatePending = false;
    StateSync::WorldState* world = m_core->GetWorldState();
    if (!IsConnected(m_core->GetMultiplayerClient()) && world)
        world->Reset();
    VoxelProject* project = m_core->GetCurrentProject();
    if (m_playingFile.header.formatVersion >= 5 && project && project->GetDrawingManager())
    {
        const auto& index = m_playingFile.narrationIndex;
        auto first = index.lower_bound(0.0);
        if (first != index.end() && first != index.begin() && std::prev(first)->first < 0.0)
            project->GetDrawingManager()->SetCurrentUserDrawing(std::prev(first)->second.drawingNodes);
    }
}

bool NarrationPlayer::RestoreState(const std::string& name)
{
    m_isRestoringState = true;
    const bool played = Play(name);
    if (!played)
        m_isRestoringState = false;
    return played;
}

bool NarrationPlayer::PausePlaying()
{
    if (m_state != Playing)
    {
        NARRATION_ERROR("Must be playing to pause. Not pausing.");
        return false;
    }
    if (m_audioPlayer->IsPlaying())
        m_audioPlayer->Pause();
    m_state = Paused;
    TellClientNarrationState(Paused);
    return true;
}

bool NarrationPlayer::ResumePlaying()
{
    if (m_state != Paused)
    {
        NARRATION_ERROR("Must be paused to resume. Not resuming.");
        return false;
    }
    if (!m_audioPlayer->IsPlaying())
        m_audioPlayer->Play();
    m_state = Playing;
    TellClientNarrationState(Playing);
    return true;
}

bool NarrationPlayer::StopPlaying()
{
    MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr;
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (menus)
        menus->UpdateNarrationMenuState(0);
    if (client)
        client->UpdateNarrationMenuState(0);
    if (m_state != Playing && m_state != Paused)
    {
        NARRATION_ERROR("NarrationPlayer is in wrong state to stop playing.");
        return false;
    }
    if (m_convertingOldFormat)
    {
        AbandonConversion();
        m_state = Idle;
        TellClientNarrationState(Idle);
        m_areMenusDirty = {true, true};
        Run(m_stopCallback);
        return true;
    }
    EndFollowingExport(m_playedToEnd);
    m_playedToEnd = false;
    if (m_isRedubbingAudio && m_redubRecording.Valid() && !m_playingName.empty())
    {
        // What was played, with the new voice, is the narration now: it
        // ends where playback stopped.
        m_redubRecording.Seek(0);
        m_playingFile.narration.recording = m_redubRecording;
        SaveEditedNarration(m_playingFile, PlayingTarget());
        m_redubRecording = QX::FileHandle(new QX::MemoryFileAppenable(), m_recordingName);
    }
    CloseAudio();
    m_playingName.clear();
    m_playingPath.clear();
    // Stopped inside a fade, the room must not stay dark.
    if (m_fadeOutSeconds > 0.0f || m_fadeInSeconds > 0.0f)
        if (HUD* hud = m_core ? m_core->GetHUD() : nullptr)
            hud->SetFadeOpacity(0.0f);
    m_fadeOutSeconds = m_fadeInSeconds = 0.0f;
    m_startStatePending = false;
    m_playingFile = NarrationFile();
    m_playingDuration = 0.0f;
    m_recording = QX::FileHandle();
    m_hasAppliedViewerPosition = m_isThirdPerson = false;
    m_state = Idle;
    TellClientNarrationState(Idle);
    if (client)
    {
        client->SetIsNarrationPlaying(false);
        client->UpdateUserAvatarInfo("", 0, true);
    }
    const bool restoring = m_isRestoringState;
    if (m_isRestoringState && m_core)
    {
        StateSync::WorldState* world = m_core->GetWorldState();
        // A recorded name is one file's name, never a path.
        const std::string image = world->GetSupplementalImageName();
        SupplementalFileManager* supplemental = m_core->GetSupplementalFileManager();
        if (supplemental && QX::SafePath::IsSafeFileName(image))
            supplemental->SetDisplayImage("supplemental/" + image);
        const BaseProject* current = m_core->GetProject();
        const BaseProject* attachedProject = m_core->GetAttachedProject();
        if (RecordedProject(*world, StateSync::WorldState::OpenedProject) == NameOrNone(current) &&
            RecordedProject(*world, StateSync::WorldState::AttachedProject) == NameOrNone(attachedProject))
            m_isRestoringState = false;
    }
    PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
    SupplementalFileManager* slides = m_core ? m_core->GetSupplementalFileManager() : nullptr;
    if (!restoring && slides && !(presentations && presentations->GetState() == 1))
        slides->SetSlideIndex(-1, true);
    if (VirtualDisplay* display = m_core ? m_core->GetVirtualDisplay() : nullptr)
        display->ResetPosition(false, true);
    Run(m_stopCallback);
    return true;
}

void NarrationPlayer::EndFollowingExport(bool playedToEnd)
{
    KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
    CaptureManager* captures = m_core ? m_core->GetCaptureManager() : nullptr;
    if (!keyFrames || !(keyFrames->GetIsCapturing() || keyFrames->GetShouldStartCapture()) ||
        (presentations && presentations->GetState() != 0))
        return;
    const std::shared_ptr<CaptureReciever> receiver = captures ? captures->GetCaptureReceiver() : nullptr;
    if (!receiver)
        return;
    if (!playedToEnd)
    {
        char reason[160];
        std::snprintf(reason, sizeof(reason), "the narration stopped at %.2f s, before its end at %.2f s",
                      m_elapsedSeconds, m_playingDuration);
        receiver->Abandon(reason);
        return;
    }
    receiver->SetEndTime(0);
    if (SupplementalFileManager* supplemental = m_core->GetSupplementalFileManager())
        supplemental->SetDisplayImage(std::string());
}

bool NarrationPlayer::Seek(double seconds)
{
    if (m_state != Playing && m_state != Paused)
    {
        NARRATION_ERROR("Narration is not in correct state for seeking.");
        return false;
    }
    if (!(seconds >= 0.0))
        seconds = 0.0;
    if (seconds >= m_playingDuration)
    {
        StopPlaying();
        Print(PRINT_INFO, "Seeking to end of narration. Stopping narration.");
        return true;
    }
    const int version = m_playingFile.header.formatVersion;
    if (version < 3)
    {
        NARRATION_ERROR("Narration file with version %d does not support seeking.", version);
        return false;
    }
    // A seek inside the fade out starts from the narration's own state.
    ApplyStartState();
    StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
    DrawingManager* drawings = project ? project->GetDrawingManager() : nullptr;
    const bool withDrawings = drawings && version >= 5;
    const auto& index = m_playingFile.narrationIndex;
    auto after = index.upper_bound(seconds);
    if (after != index.begin())
    {
        const NarrationFile::NarrationIndexEntry& entry = std::prev(after)->second;
        if (world)
        {
            // In place: whoever holds the live record keeps it.
            world->SetRawGlobalRecord(entry.state.GetRawGlobalRecord());
            world->CopySlots(entry.state);
            world->SetSupplementalImage(entry.state.GetSupplementalImageName(), entry.state.GetSupplementalImage());
            world->SetIsDirty(true);
        }
        if (withDrawings)
            drawings->SetCurrentUserDrawing(entry.drawingNodes);
        m_recording.Seek(static_cast<size_t>(std::min<uint64_t>(entry.fileOffset, m_recording.GetSize())));
    }
    else
    {
        if (withDrawings)
            drawings->SetCurrentUserDrawing(DrawingManager::Drawing());
        m_recording.Seek(0);
    }
    if (withDrawings)
        if (std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock())
            dvr->ResetPaintMask(true);
    m_elapsedSeconds = static_cast<float>(seconds);
    if (!ApplyRecordedPackets())
        return true;
    m_audioPlayer->Seek(seconds);
    if (m_subtitlesLoaded && ConfigManager::GetBoolVariable("enableSubtitles"))
    {
        m_subtitleEndTime = 0.0f;
        m_subtitleIndex = 0;
        PresentationManager* presentations = m_core->GetPresentationManager();
        const float t = presentations ? presentations->GetElapsedSeconds() : static_cast<float>(seconds);
        AdvanceSubtitles(t);
        // The text of the time sought replaces whatever still shows.
        if (m_subtitleEndTime < 2147483648.0f)
            ShowSubtitle(t);
    }
    return true;
}

// --- speeds --------------------------------------------------------------------------------------

std::vector<float> NarrationPlayer::GetPlaybackSpeeds()
{
    return k_playbackSpeeds;
}

void NarrationPlayer::ChangePlaybackSpeed(bool faster)
{
    const int last = static_cast<int>(k_playbackSpeeds.size()) - 1;
    const int next = std::min(std::max(m_playbackSpeedIndex + (faster ? 1 : -1), 0), last);
    if (next == m_playbackSpeedIndex)
        return;
    SetNextTimeMultiplier(k_playbackSpeeds[static_cast<size_t>(next)]);
    m_playbackSpeedIndex = next;
}

void NarrationPlayer::SetNextTimeMultiplier(float speed)
{
    if (speed != m_timeMultiplier)
    {
        auto it = std::find(k_playbackSpeeds.begin(), k_playbackSpeeds.end(), speed);
        m_playbackSpeedIndex = it == k_playbackSpeeds.end() ? static_cast<int>(k_playbackSpeeds.size()) - 1
                                                            : static_cast<int>(it - k_playbackSpeeds.begin());
    }
    m_timeMultiplier = speed;
    if (m_audioPlayer->IsOpen())
        m_audioPlayer->SetTempo(speed);
    if (MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr)
        menus->UpdatePlaybackSpeed();
    Run(m_playbackSpeedCallback);
}

void NarrationPlayer::PerformPlaybackSpeedCallback()
{
    Run(m_playbackSpeedCallback);
}

// --- accessors -----------------------------------------------------------------------------------

float NarrationPlayer::GetPlaybackPercentage() const
{
    if (!m_recording.Valid() || m_recording.GetSize() == 0)
        return 0.0f;
    return static_cast<float>(m_recording.Tell()) / static_cast<float>(m_recording.GetSize());
}

int NarrationPlayer::GetNarrationFormatVersion() const
{
    return m_state == Playing || m_state == Paused ? m_playingFile.header.formatVersion : -1;
}

Raster NarrationPlayer::GetSeekThumbnail(float seconds) const
{
    auto it = m_playingFile.seekThumbnails.lower_bound(seconds);
    return it == m_playingFile.seekThumbnails.end() ? Raster() : it->second;
}

float NarrationPlayer::GetTrueRecordingDuration(QX::FileHandle recording)
{
    if (!recording.Valid())
    {
        NARRATION_ERROR("Invalid narration file");
        return -1.0f;
    }
    const size_t position = recording.Tell();
    const size_t size = recording.GetSize();
    recording.Seek(0);
    double last = 0.0;
    // Up to the last whole record: a cut one adds no time.
    while (size - recording.Tell() >= k_recordHeadSize)
    {
        double time = 0.0;
        uint32_t n = 0;
        if (!ReadTime(recording, time) || !ReadLength(recording, n) || n > size - recording.Tell())
            break;
        recording.Seek(recording.Tell() + n);
        last = time;
    }
    recording.Seek(position);
    return static_cast<float>(last);
}

float NarrationPlayer::GetTrueRecordingDuration(const std::string& name) const
{
    if (name == m_playingName)
        return m_playingDuration;
    return GetTrueRecordingDuration(ReadNarrationFile(name).narration.recording);
}

int NarrationPlayer::GetRecordingDurationInt(const std::string& name) const
{
    return ReadNarrationFile(name).narration.narrationDurationSeconds;
}

std::vector<std::string> NarrationPlayer::GetRecordingNames() const
{
    std::vector<std::string> names;
    if (NarrationLibrary* library = m_core ? m_core->GetNarrationLibrary() : nullptr)
        for (const boost::filesystem::path& file : library->GetFiles())
            names.push_back(file.stem().string());
    return names;
}

std::vector<std::string> NarrationPlayer::GetRecordingRequiredProjects(const std::string& name) const
{
    return ReadNarrationFile(name).projectNames;
}

std::vector<std::string> NarrationPlayer::GetRecordingRequiredSupplementalFiles(const std::string& name) const
{
    return ReadNarrationFile(name).supplementaryFilePaths;
}

void NarrationPlayer::ClearSubtitles()
{
    m_subtitleEndTime = 0.0f;
    m_subtitleIndex = 0;
    m_subtitlesLoaded = false;
    m_subtitles.clear();
    m_subtitleText.clear();
}

void NarrationPlayer::ResetAudioSource()
{
    m_audioPlayer->ResetSource();
}

void NarrationPlayer::SetVolume(float gain)
{
    m_audioPlayer->SetVolume(gain);
}

void NarrationPlayer::PerformVolumeCallback()
{
    Run(m_volumeCallback);
    // The settings menu shows the new gain at once.
    MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr;
    if (IState* front = menus ? menus->GetFrontState() : nullptr)
        if (front->GetType() == IState::CONFIG)
            if (ConfigMenuState* settings = dynamic_cast<ConfigMenuState*>(front))
                settings->BuildTabs();
    m_shouldUpdateVolumeSlider = {true, true};
}

size_t NarrationPlayer::GetSerializedSize(const std::vector<std::string>& values)
{
    size_t size = 4;
    for (const std::string& value : values)
        size += 4 + value.size();
    return size;
}

size_t NarrationPlayer::GetSerializedSize(const std::string& value)
{
    return 4 + value.size();
}

// --- recording -----------------------------------------------------------------------------------

std::string NarrationPlayer::GetTimeStampFilename()
{
    return TimeStampName();
}

std::string NarrationPlayer::GetCurrentRecordingName() const
{
    return m_recording.GetPath().string();
}

void NarrationPlayer::RecordWithCountdown(const std::string& name)
{
    if (m_countdownSeconds != 0.0f)
        return;
    m_countdownSeconds = 3.0f;
    m_recordingName = name;
}

void NarrationPlayer::RequireSupplementalFile(const std::string& name)
{
    if (!name.empty())
        m_requiredSupplementalFiles.insert(name);
}

void NarrationPlayer::CountdownStep(float dt)
{
    if (m_countdownSeconds <= 0.0f)
        return;
    if (m_countdownSeconds >= 1.0f && std::floor(m_countdownSeconds) != std::floor(m_countdownSeconds - dt))
    {
        if (HUD* hud = m_core ? m_core->GetHUD() : nullptr)
        {
            hud->ShowText(" " + std::to_string(static_cast<int>(m_countdownSeconds)) + " ", 1000, 0);
            hud->ShowAvatarPreview(1000);
        }
    }
    m_countdownSeconds = std::max(m_countdownSeconds - dt, 0.0f);
    if (m_countdownSeconds == 0.0f)
        StartRecording();
}

bool NarrationPlayer::StartRecording()
{
    if (m_state != Idle)
    {
        NARRATION_ERROR("NarrationPlayer is in wrong state for recording.");
        return false;
    }
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    StateSync::WorldState* world = m_core->GetWorldState();
    if (!client || !world)
        return false;
    m_recording = QX::FileHandle(new QX::MemoryFileAppenable(), m_recordingName);
    m_requiredSupplementalFiles.clear();
    EnsureMusicFolder();
    if (AudioRecorder* recorder = m_core->GetAudioRecorder())
    {
        const std::string wave =
            QX::FileSystem::GetAbsolutePath(RecordingWaveName(), QX::Location::UserMusic).string();
        if (!recorder->StartRecording(wave, 1))
            Print(PRINT_WARNING, "The microphone does not record; the narration will be silent.");
    }
    m_elapsedSeconds = 0.0f;
    m_thumbnailTimer = m_indexTimer = 0.0f;
    m_recordingIndex.clear();
    m_recordingThumbnails.clear();
    // Alone, the recording sends nothing: no socket is bound for it.
    client->Init(client->GetState() != MultiplayerClient::Disconnected);
    client->Record(m_recording);
    m_state = Recording;
    RecordStartState();
    m_recordingIndex[-1.0] = IndexEntry(false);

    if (CaptureManager* captures = m_core->GetCaptureManager())
    {
        captures->SetIsThumbnailCapture(true);
        captures->SetReciever(std::make_shared<SingleFrameCaptureReceiver>(
            glm::ivec2(160, 90), false, [this](Raster frame) {
                if (CaptureManager* manager = m_core->GetCaptureManager())
                    manager->SetIsThumbnailCapture(false);
                m_preview = QX::FileHandle(new QX::MemoryFileAppenable(), "");
                QXSerialisation::Serialiser out(m_preview, true);
                QXSerialisation::WriteRaster(out, frame.MirrorY());
            }));
    }
    m_hideInterfacesFrames = 2;
    return true;
}

void NarrationPlayer::RecordStartState()
{
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    StateSync::WorldState* world = m_core->GetWorldState();
    // The slide on screen comes first; the file needs it to replay.
    const SupplementalFileManager* slides = m_core->GetSupplementalFileManager();
    const std::string slide = slides ? slides->GetDisplayImageName() : std::string();
    client->UpdateSupplementalImage(slide, QX::FileHandle());
    RequireSupplementalFile(slide);
    client->UpdateAvatarEmotion(static_cast<uint8_t>(ConfigManager::GetIntVariable("avatarEmotion")));
    client->UpdateUserColor(ConfigManager::GetIntVariable("avatarColorARGB"));
    RoomManager* room = m_core->GetRoom();
    if (room)
    {
        client->UpdateIsRoomOn(room->GetRoomVisibilityState());
        client->UpdateSkyboxID((room->GetKeepTVandFloor() ? 8 : 0) ^ ConfigManager::GetIntVariable("skyboxID"));
    }
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    const IState* front = menus ? menus->GetFrontState() : nullptr;
    client->UpdateNarrationMenuState(front ? static_cast<uint8_t>(front->GetType()) : 0);
    client->UpdateRoomBrightnessValue(ConfigManager::GetFloatVariable("roomBrightness"));
    client->UpdateAutoBrightness(ConfigManager::GetBoolVariable("useAutoRoomBrightness"));
    if (room)
    {
        client->UpdateConferenceTableID(room->GetTableMode());
        client->UpdateChairCount(static_cast<uint8_t>(room->GetChairCount()));
    }
    client->UpdateUserAvatarInfo(ConfigManager::GetStringVariable("avatarGlbURL"),
                                 static_cast<uint8_t>(ConfigManager::GetIntVariable("avatarGlbVersion")), true);
    const float cutOffset = ConfigManager::GetFloatVariable("surfaceCutOffset");
    const bool cutMeshes = ConfigManager::GetBoolVariable("cutMesh");
    client->UpdateMeshCutDistance(cutOffset);
    client->UpdateCutMeshes(cutMeshes);
    client->UpdateCutplaneAngleOffset(ConfigManager::GetFloatVariable("cutplaneAngleOffset"));
    VRSelector* selector = m_core->GetVRSelector();
    const std::shared_ptr<VRDevice> device = selector ? selector->GetVR() : nullptr;
    client->UpdateHardwareType(static_cast<uint8_t>(device ? device->GetHardwareType() : 0));
    client->UpdateUseHighestTagOpacity(ConfigManager::GetBoolVariable("useHighestMeshTagOpacity"));
    client->UpdateAreMenusOpen(0, menus && menus->IsMenuOpen());
    BaseProject* project = m_core->GetProject();
    if (project)
    {
        client->UpdateOpenedProject(project->GetProjectName());
        // The project's own placement: the shared record holds it only once
        // a tool or a session has sent it.
        ITransformation* transformation = project->GetTransformation();
        client->UpdateProjectTransform(transformation ? transformation->GetMatrix()
                                                      : world->GetGlobalRecord()->ProjectTransformation);
        RecordProjectStartState();
    }
    else
    {
        client->UpdateOpenedProject("\n");
    }
    if (VoxelProject* attached = m_core->GetAttachedProject())
    {
        client->UpdateAttachedProject(attached->GetProjectName());
        ITransformation* transformation = attached->GetTransformation();
        client->UpdateAttachedProjectTransform(transformation ? transformation->GetMatrix()
                                                              : world->GetGlobalRecord()->AttachedProjectTransformation);
        if (const std::shared_ptr<MeshSet> meshes = attached->GetMeshSetPtr())
        {
            client->UpdateAttachedMeshTransform(meshes->GetTransform());
            meshes->SyncMeshTransforms();
        }
        if (RenderSchemes* schemes = attached->GetRenderSchemes())
            client->UpdateAttachedRasterPalette(schemes->GetRaster());
        client->UpdateAttachedTimepointID(static_cast<uint32_t>(attached->GetCurrentFrameId()));
        client->UpdateIsAttachedMoviePlaying(attached->IsPlaying());
        // The attached project's rate goes to its own item: in the current
        // project's it would change that project's playback.
        client->UpdateAttachedFrameHz(static_cast<uint8_t>(attached->GetFrameHzIndex()));
    }
    QX::VRWorldTransform* vrWorld = m_core->GetVRWorldTransform();
    QX::Camera* camera = m_core->GetCamera();
    // With the studio camera on, the viewer is the camera, looking at its
    // focus.
    DroneCamera* drone = m_core->GetDroneCamera();
    if (drone && drone->GetIsDroneEnabled())
    {
        client->UpdateNarrationViewerPosition(drone->GetDronePosition());
        const glm::vec3 toFocus = drone->GetFocusPoint() - drone->GetDronePosition();
        client->UpdateNarrationViewerLookDirection(glm::length(toFocus) > 0.0f ? glm::normalize(toFocus) : toFocus);
    }
    else
    {
        if (vrWorld)
            client->UpdateNarrationViewerPosition(vrWorld->GetAnchorInWorld());
        if (camera)
            client->UpdateNarrationViewerLookDirection(camera->GetDirection());
    }
    if (vrWorld)
        client->UpdateHeadTransform(vrWorld->PlaceInWorld(glm::mat4(1.0f), vrWorld->GetAnchor()));
}

void NarrationPlayer::RecordProjectStartState()
{
    VoxelProject* project = m_core->GetCurrentProject();
    if (!project)
        return;
    MultiplayerClient& client = *m_core->GetMultiplayerClient();
    StateSync::WorldState& world = *m_core->GetWorldState();
    if (const std::shared_ptr<MeshSet> meshes = project->GetMeshSetPtr())
    {
        client.UpdateMeshTransform(meshes->GetTransform());
        meshes->SyncMeshTransforms();
    }
    if (DecoratorToolManager* decorations = project->GetDecoratorToolManager())
    {
        client.UpdateArrowDecorations(decorations->GetArrowContainer());
        client.UpdateBoxDecorations(decorations->GetBoxContainer());
    }
    for (const auto& entry : project->GetMultivariateDataMap())
    {
        const std::shared_ptr<MVD::Visualization>& shown = entry.second;
        if (!shown || !shown->IsVisible() || !shown->GetFrame())
            continue;
        client.UpdateMVDTransform(shown->GetFrame()->GetModelMatrix());
        client.UpdateMVDAxisIndex(shown->GetAxisIndex());
        break;
    }
    if (RenderSchemes* schemes = project->GetRenderSchemes())
        client.UpdateRasterPalette(schemes->GetRaster());
    if (OnionTrackingManager* onions = project->GetOnionTrackingManager())
        client.UpdateMultiTrackingSeries(onions->GetSeries());
    client.UpdateTimepointID(static_cast<uint32_t>(project->GetCurrentFrameId()));
    client.UpdateIsMoviePlaying(project->IsPlaying());
    client.UpdateFrameHz(static_cast<uint8_t>(project->GetFrameHzIndex()));
    if (CountingPointManager* counts = project->GetCountingPointManager())
        client.UpdateCountingPoints(counts->GetCountPointList());
    client.UpdateSpinData(world.GetGlobalRecord()->SpinData != 0);
    if (LabelManager* labels = project->GetLabelManager())
        client.UpdateLabels(labels->GetPlacedLabels());
    if (MeasuringToolManager* measures = project->GetMeasuringToolManager())
    {
        client.UpdateLengthMeasurements(measures->GetLengthMeasurements());
        client.UpdateAngleMeasurements(measures->GetAngleMeasurements());
    }
    if (const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock())
        client.UpdateShowHideMasks(4 | (renderer->GetShowMaskedVoxels() ? 8 : 0) |
                                   (renderer->GetShowUnmaskedVoxels() ? 16 : 0) |
                                   (renderer->GetShowMaskColors() ? 32 : 0));
    if (ROIManager* roi = project->GetROIManager())
        client.UpdateROI(roi->GetMin(), roi->GetMax(), roi->GetLocked(), false);
}

NarrationFile::NarrationIndexEntry NarrationPlayer::IndexEntry(bool withStrokes) const
{
    NarrationFile::NarrationIndexEntry entry;
    entry.state = m_core->GetWorldState()->Clone();
    entry.fileOffset = m_recording.GetSize();
    VoxelProject* project = m_core->GetCurrentProject();
    if (!project || !project->GetDrawingManager())
        return entry;
    entry.drawingNodes = project->GetDrawingManager()->GetCurrentUserDrawing();
    // A stroke still being drawn is not in the drawing yet: a seek to this
    // entry shows it all the same.
    ToolFactory* factory = withStrokes && m_toolchain ? m_toolchain->GetToolFactory() : nullptr;
    if (!factory)
        return entry;
    for (const std::shared_ptr<Tool>& tool : {factory->FindPrimaryTool("DrawingTool"),
                                              factory->FindSecondaryTool("DrawingTool")})
    {
        const DrawingToolLogic* logic = tool ? tool->GetComponent<DrawingToolLogic>() : nullptr;
        if (!logic)
            continue;
        std::vector<DrawingManager::DrawingNode> stroke = logic->GetCurrentStroke();
        if (!stroke.empty())
            entry.drawingNodes.push_back(std::move(stroke));
    }
    return entry;
}

void NarrationPlayer::RecordingStep(float dt)
{
    m_elapsedSeconds += dt;
    m_thumbnailTimer += dt;
    m_indexTimer += dt;
    CaptureManager* captures = m_core->GetCaptureManager();
    if (m_thumbnailTimer >= 1.0f && captures)
    {
        captures->SetIsSeekThumbnailCapture(true);
        captures->SetReciever(std::make_shared<SingleFrameCaptureReceiver>(
            glm::ivec2(160, 90), false, [this](Raster frame) {
                m_recordingThumbnails[m_elapsedSeconds] = frame;
                if (CaptureManager* manager = m_core->GetCaptureManager())
                    manager->SetIsSeekThumbnailCapture(false);
            }));
        m_thumbnailTimer = 0.0f;
    }
    if (m_indexTimer >= 3.0f)
    {
        m_recordingIndex[m_elapsedSeconds] = IndexEntry(true);
        m_indexTimer = 0.0f;
    }
}

bool NarrationPlayer::StopRecording()
{
    if (m_state != Recording)
    {
        NARRATION_ERROR("NarrationPlayer is in wrong state to stop recording.");
        return false;
    }
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    const std::set<std::string> projects = client->GetRecordedProjects();
    m_requiredProjects.assign(projects.begin(), projects.end());
    if (AudioRecorder* recorder = m_core->GetAudioRecorder())
        recorder->StopRecording();
    m_recordingDurationSeconds = static_cast<int>(client->GetTime());
    // The client leaves the recording it was put in; a session it has
    // joined meanwhile stays.
    if (client->GetState() == MultiplayerClient::Recording)
    {
        client->Disconnect();
        client->Deinit();
    }
    // What the recording changed goes back to what the projects store.
    for (BaseProject* project : {m_core->GetProject(), static_cast<BaseProject*>(m_core->GetAttachedProject())})
        if (project)
            project->ReinjectDB();
    m_state = AwaitingSave;
    ShowSavePrompt();
    return true;
}

void NarrationPlayer::ShowSavePrompt()
{
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    if (!menus)
        return;
    menus->ShowPrompt(
        "The narration will be saved to the narration list and can be<n>deleted at any time.", "Save narration?",
        "Cancel", "Save", "",
        [this] {
            DiscardRecording();
            m_hidePrompt = {true, true};
            m_nameHighlightedInToolMenus.clear();
        },
        [this] {
            SaveRecording();
            m_hidePrompt = {true, true};
        },
        nullptr);
}

void NarrationPlayer::SaveRecording()
{
    if (m_state != AwaitingSave)
    {
        NARRATION_ERROR("NarrationPlayer is in wrong state to save a recording.");
        return;
    }
    std::string name = GetCurrentRecordingName();
    const int build = m_core->GetBuildNumber();
    const std::string wave = RecordingWaveName() + ".wav";
    QX::FileHandle audio = QX::FileSystem::OpenFile(wave, QX::IFile::FILE_READ, QX::Location::UserMusic);
    if (!audio.Valid())
        Print(PRINT_WARNING, "The narration's audio '%s' does not open; it is saved without a voice.", wave.c_str());
    boost::filesystem::path saved;
    NarrationLibrary* library = m_core->GetNarrationLibrary();
    try
    {
        if (library)
            saved = library->CreateNarrationFile(
                build, name, m_recording, m_recordingDurationSeconds, m_requiredProjects,
                std::vector<std::string>(m_requiredSupplementalFiles.begin(), m_requiredSupplementalFiles.end()),
                m_preview, audio, m_recordingIndex, m_recordingThumbnails);
    }
    catch (const std::exception& e)
    {
        NARRATION_ERROR("The narration could not be saved: %s", e.what());
        saved.clear();
    }
    audio = QX::FileHandle();
    if (saved.empty())
    {
        // Nothing is lost: the recording and its voice wait for another try.
        NARRATION_ERROR("The narration was not saved; the recording is kept.");
        ShowSavePrompt();
        return;
    }
    m_nameHighlightedInToolMenus = name;
    UploadSavedNarration(saved);
    QX::FileSystem::Delete(wave, QX::Location::UserMusic);
    ClearRecording();
}

void NarrationPlayer::UploadSavedNarration(const boost::filesystem::path& saved)
{
    UserAuthenticator* users = m_core ? m_core->GetUserAuthenticator() : nullptr;
    S3Handler* storage = m_core ? m_core->GetS3Handler() : nullptr;
    if (!users || !storage || !users->IsLoggedIn())
        return;
    const boost::filesystem::path file = QX::FileSystem::GetAbsolutePath(saved, QX::Location::ProgramData);
    const std::string account = storage->GetAccountID();
    VRSelector* selector = m_core->GetVRSelector();
    if (selector && selector->GetAutoBindSteamVR())
    {
        const std::string key = CaptureUploadKey(users->GetAdminID(), account, file.string());
        if (!key.empty())
            storage->AddUploadTask(file, key);
    }
    CloudXRConcierge* concierge = m_core->GetCloudXRConcierge();
    const std::string classCode = concierge ? concierge->GetHardwareClassCode() : std::string();
    if (!classCode.empty())
    {
        const std::string key = CaptureUploadKey(classCode, account, file.string());
        if (!key.empty())
            storage->AddUploadTask(file, key);
    }
}

void NarrationPlayer::ClearRecording()
{
    m_recording = QX::FileHandle();
    m_preview = QX::FileHandle();
    m_recordingThumbnails.clear();
    m_recordingIndex.clear();
    m_state = Idle;
    m_areMenusDirty = {true, true};
    TellClientNarrationState(Idle);
}

void NarrationPlayer::DiscardRecording()
{
    if (m_state == Recording)
    {
        // Neither the microphone nor the client may go on recording.
        if (AudioRecorder* recorder = m_core->GetAudioRecorder())
            recorder->StopRecording();
        if (MultiplayerClient* client = m_core->GetMultiplayerClient())
        {
            client->Disconnect();
            client->Deinit();
        }
    }
    ClearRecording();
}
