// The per-frame update: every engine service with per-frame work, in one
// fixed order, and the open projects kept in step with the shared session.
#include "engine/ovapplication.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec4.hpp>

#include "audio/audioscene.h"
#include "audio/mp4decoder.h"
#include "audio/voiceprompt.h"
#include "avatarmanager/avatarmanager.h"
#include "capture/capturemanager.h"
#include "preview/preview.h"
#include "aws/s3handler.h"
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "dronecamera/dronecamera.h"
#include "engine/confettimanager.h"
#include "engine/core.h"
#include "engine/usage/usagereporter.h"
#include "foundation/meshset/meshset.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "launchlinks/ddehandler.h"
#include "learningmodules/learningmodulerecorderstate.h"
#include "learningmodules/learningmodulestate.h"
#include "menustates/menustatemachine.h"
#include "monitorlaser/monitorlaser.h"
#include "mouseorbitcontroller/mouseorbitcontroller.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/roommanager.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxcamerafreeflightcontroller.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxvr/vrdevice.h"
#include "screensaver/screensaver.h"
#include "statesync/worldstate.h"
#include "studio/imagearc.h"
#include "studio/imagerender.h"
#include "studio/podium.h"
#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "taskmanager/taskmanager.h"
#include "teleprompter/teleprompter.h"
#include "toolchain/toolchain.h"
#include "tutorial/tutorial.h"
#include "virtualdisplay/confirmationprompt.h"
#include "interactiveobject/flipmenu/flipmenu.h"
#include "interactiveobject/tablet/tablet.h"
#include "virtualdisplay/virtualdisplay.h"
#include "interactiveobject/wristwatch/wristwatch.h"
#include "vrselector/vrselector.h"

namespace
{
// The tracking kind of the previous frame; process-wide, so a second
// application object does not reset the camera again.
int s_lastTrackingKind = 1;

// Shown as a whole when a project is open. The welcome text takes only the first three entries, so
// a change in their number or order must be matched in RoomStatusLines.
const char* const k_demoLines[] = {
    "<b><c#FF3333FF>Demo Mode</c></b>",
    "<c#FF4444FF>No annotations will save.</c>",
    "<c#FF4444FF>Press the <b>O</b> key on your keyboard to exit demo mode.</c>",
    "<n>",
};

// SyncTransforms reads a NaN anywhere in a shared matrix as a request to send the local matrix
// again, and does not apply such a matrix. One bad element out of the sixteen is enough.
bool HasNaN(const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::isnan(m[c][r]))
                return true;
    return false;
}

// An all-zero matrix cannot be a real placement, so SyncTransforms takes it as "nothing shared
// yet" for meshes and for the attached project, and leaves the local matrix alone.
bool IsZero(const glm::mat4& m)
{
    return m == glm::mat4(0.0f);
}

// The project placement nobody has shared yet.
bool IsUnsetProjectPlacement(const glm::mat4& m)
{
    glm::mat4 unset(1.0f);
    unset[3][3] = 1.2f;
    return m == unset;
}

std::string Slot(const StateSync::WorldState& world, int slot)
{
    std::string text;
    world.GetSlot(slot, text);
    return text;
}
} // namespace

// Moves alpha from the front to the back, because the <c#...> text tag takes its digits as red,
// green, blue, alpha. For example 0xFF3366CC becomes "3366ccff".
std::string ovApplication::UserColorText(uint32_t argb)
{
    // Eight hex digits and the terminator. The masks keep each channel to two digits, so the text
    // fills the buffer exactly.
    char text[9];
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x", (argb >> 16) & 0xFFu, (argb >> 8) & 0xFFu, argb & 0xFFu,
                  (argb >> 24) & 0xFFu);
    return text;
}

// The top byte of ip is printed first, so the caller must pass the address in that order and not
// as raw network bytes on a little-endian machine.
std::string ovApplication::ServerClientLine(uint32_t ip, int port, int loss, const std::string& name)
{
    // Four numbers of at most three digits, three dots and the terminator make 16; the 0xFF masks
    // keep each number within that.
    char address[16];
    std::snprintf(address, sizeof(address), "%d.%d.%d.%d", static_cast<int>((ip >> 24) & 0xFFu),
                  static_cast<int>((ip >> 16) & 0xFFu), static_cast<int>((ip >> 8) & 0xFFu),
                  static_cast<int>(ip & 0xFFu));
    return std::string(address) + ":" + std::to_string(port) + " \t loss: " + std::to_string(loss) + "% \t " + name;
}

std::string ovApplication::UserListLine(uint32_t argb, const std::string& name)
{
    // A name of 24 chars or fewer passes unchanged, and an empty one is fine too, since substr
    // from position 0 does not throw. The cut keeps a long name from widening the list.
    return "<b><c#" + UserColorText(argb) + ">" + name.substr(0, 24) + " </c></b>";
}

// Three cases, tested in this order: with a project open only the demo banner can appear; without
// one but connected there is no text at all, not even the banner; otherwise the welcome text, with
// the banner inside it in demo mode. It reads no engine state, so the result depends on the three
// flags alone.
std::vector<std::string> ovApplication::RoomStatusLines(bool hasProject, bool connected, bool demoMode)
{
    std::vector<std::string> lines;
    if (hasProject)
    {
        if (demoMode)
            lines.assign(std::begin(k_demoLines), std::end(k_demoLines));
        return lines;
    }
    if (connected)
        return lines;
    lines.push_back("<b>Welcome to Orvane!</b>");
    if (demoMode)
    {
        lines.push_back("<n>");
        // Stops before the closing "<n>" of the banner, because the next push adds that break
        // whether or not demo mode is on.
        lines.insert(lines.end(), std::begin(k_demoLines), std::begin(k_demoLines) + 3);
    }
    lines.push_back("<n>");
    lines.push_back("Press the menu button to open the Project Menu.<n>In 2D mode, the keyboard menu button is the "
                    "<b>CTRL</b> button.");
    lines.push_back("Launch VR mode at the bottom-right corner of this screen,<n>or move around with the <b>WASD</b> "
                    "or <b>Arrow</b> keys and mouse. ");
    return lines;
}

// The order of the calls matters. The client runs early so that the rest of the frame sees the
// session's latest state; SyncSharedProjects comes before the project pointers are used, since it
// may close and reopen projects; SyncTransforms follows the projects' own updates; and the world
// state's dirty flag is cleared only near the end, once both have read it.
void ovApplication::Update(float seconds)
{
    if (!m_core)
        return;
    // Placed before the check for scene services, so usage is also reported when the engine runs
    // without graphics.
    if (m_usageReporter)
        m_usageReporter->Update(seconds);
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    VRSelector* selector = m_core->GetVRSelector();
    // Without graphics Core has no scene services: nothing below applies.
    if (!keyFrames || !selector)
    {
        m_core->UpdateCloudCredentials();
        QX::FrameRateCounter::GetInstance()->Update(seconds);
        TaskManager::GetInstance()->Update();
        return;
    }
    // Read once for the whole frame. A capture that starts or ends further down does not change
    // which branches run until the next frame.
    const bool capturing = keyFrames->GetIsCapturing();
    const std::string captureMode = ConfigManager::GetStringVariable("videoCaptureMode");
    const bool wideCapture = captureMode == "Stereo 360" || captureMode == "Stereo 180" || captureMode == "Mono 360";
    const std::shared_ptr<VRDevice> device = selector->GetVR();
    // A high-quality or 360/180 capture drives the view itself: the headset
    // is neither updated nor polled meanwhile.
    if (device && !(capturing && (ConfigManager::GetBoolVariable("useHighDataQuality") || wideCapture)))
    {
        device->Update(seconds);
        device->PollEvents(m_toolchain.get());
    }

    MultiplayerClient* client = m_core->GetMultiplayerClient();
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    StateSync::WorldState* world = m_core->GetWorldState();
    StateSync::WorldState::GlobalRecord* shared = world->GetGlobalRecord();
    const std::string refused = client->TakeRefusedImage();
    if (!refused.empty())
        m_core->GetHUD()->ShowTimedMessage(refused + " is too large to share (over 8 MB)", 5000);
    client->Update(seconds);
    // The flag is lowered as soon as the message is queued; left up, it would restart the
    // five-second message every frame.
    if (client->GetShowTCPWarning())
    {
        m_core->GetHUD()->ShowTimedMessage("Check Firewall (TCP)", 5000);
        client->SetShowTCPWarning(false);
    }
    // Runs only on the frame where the state changes. m_lastMultiplayerState still holds the old
    // state inside the block, which is how leaving a session is told from joining one, so it must
    // be stored after that test.
    if (client->GetState() != m_lastMultiplayerState)
    {
        // Leaving a session: nobody holds the narration menu any more.
        if (m_lastMultiplayerState == MultiplayerClient::Connected)
        {
            if (shared)
                shared->NarrationMenuState[0] = shared->NarrationMenuState[1] = 0;
            menus->UpdateNarrationMenuState(0);
        }
        m_lastMultiplayerState = client->GetState();
        menus->SetAreHiddenToolsDirty(true);
    }
    m_core->GetHUD()->Update(seconds);
    if (ConfettiManager* confetti = m_core->GetConfettiManager())
        confetti->Update(seconds);
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    const int userId = client->GetUserId();
    // Compared after client->Update, so a new id is acted on in the frame in which it shows up. An
    // id of -1 stands for having none.
    if (userId != m_lastUserId)
    {
        if (userId != -1 && narration->GetState() != 1)
            keyFrames->ResetCameraTransformation();
        // Arms the offer of the local project only on going from no id to a positive one: -1 to 3
        // gives 1, while -1 to 0 or 3 to 5 gives 0. SyncSharedProjects later moves the value to 2
        // or back to 0.
        m_offerProjectToRoom = userId > 0 && m_lastUserId == -1 ? 1 : 0;
        m_lastUserId = client->GetUserId();
    }
    AudioScene* audio = m_core->GetAudioScene();
    audio->Update(seconds);
    // Wider than capturing: it also covers a capture that is requested but not yet running, so the
    // camera already holds still and shared projects are not swapped in that gap.
    const bool busy = capturing || keyFrames->GetShouldStartCapture();
    const bool playing = narration->GetState() == 2;
    const bool connected = client->GetState() == MultiplayerClient::Connected;
    QX::VRWorldTransform* transform = m_core->GetVRWorldTransform();
    QX::Camera* camera = m_core->GetCamera();
    if (playing || connected)
    {
        // Sound is placed around the user's head only while a narration plays or a session is on;
        // otherwise the listener stays where it was last put. The up vector shows that the world
        // has Z pointing up.
        audio->SetListenerPosition(transform->GetHeadInWorld());
        audio->SetListenerOrientation(camera->GetDirection(), glm::vec3(0.0f, 0.0f, 1.0f));
    }
    transform->Update(seconds);
    const bool virtualDisplay = selector->ShouldUseVirtualDisplay();
    if (m_cameraController)
    {
        // The virtual display takes mouse and keyboard: no key held before
        // keeps the camera moving under it.
        m_cameraController->SetInputBlocked(virtualDisplay);
        if (virtualDisplay)
            m_cameraController->ReleaseMovementKeys();
    }
    Tutorial::GetInstance()->Update(seconds);
    if (ObjectScene* objects = m_core->GetObjectScene())
        objects->RemoveOrphans();
    QX::FrameRateCounter::GetInstance()->Update(seconds);
    TaskManager::GetInstance()->Update();
    if (m_cameraController && !busy)
        m_cameraController->Update(seconds, m_stopCameraRotation);

    if (VirtualDisplay* display = m_core->GetVirtualDisplay())
        display->Update(seconds);
    m_core->GetTablet()->Update(seconds);
    // The pose has to be set before the wristwatch's own update below, or the watch would work
    // with the pose of the previous frame.
    if (m_toolchain)
        m_toolchain->UpdateWristwatchPose();
    m_core->GetWristwatch()->Update();
    m_core->GetFlipMenu()->Update();
    m_core->GetVoicePrompt()->Update(seconds);
    // During a capture the narration must not also advance by real frame time, because the capture
    // steps it itself; both together would run it too fast.
    if (!capturing)
    {
        narration->Update(seconds);
        m_core->GetLearningModuleState()->Update(seconds);
        m_core->GetLearningModuleRecorderState()->Update(seconds);
    }
    PresentationManager* presentations = m_core->GetPresentationManager();
    presentations->Update(seconds);
    // Starting a narration (from a task's completion above, or the next
    // scene of a presentation) gives the world state a fresh record.
    shared = world->GetGlobalRecord();
    // The menu state is stored as two bytes, low byte first: bytes 2 and 1 give 2 + 1 * 256 = 258.
    // It is left alone during playback.
    if (connected && !playing && shared)
        menus->UpdateNarrationMenuState(
            static_cast<uint16_t>(shared->NarrationMenuState[0] | (shared->NarrationMenuState[1] << 8)));
    // A capture normally holds shared project changes back, but not while a narration plays, as
    // its scenes may need other projects. Changes held back are not lost, because the dirty flag
    // stays up while capturing.
    if (world->GetIsDirty() && (!busy || playing))
        SyncSharedProjects(playing);
    m_core->GetCaptureManager()->Update(seconds);
    m_core->GetPodium()->Update(seconds);
    m_core->GetPreview()->Update(seconds);
    m_core->GetImageArc()->Update(seconds);
    m_core->GetImageRender()->Update(seconds);
    m_core->GetAvatarManager()->Update(seconds);
    keyFrames->Update(seconds);

    // Fetched only now, since SyncSharedProjects may have closed the earlier project; a pointer
    // taken before it could dangle.
    BaseProject* project = m_core->GetProject();
    if (m_mouseOrbit)
    {
        m_mouseOrbit->SetDisabled(!m_core->GetCurrentProject() || virtualDisplay);
        m_mouseOrbit->SetMenuOpen(menus->IsMenuOpen());
    }
    RoomManager* room = m_core->GetRoom();
    const bool demoMode = ConfigManager::GetBoolVariable("demoMode");
    if (project)
    {
        for (const std::string& line : RoomStatusLines(true, connected, demoMode))
            room->PushTextline(line);
        project->Update(seconds);
        if (VoxelProject* attached = m_core->GetAttachedProject())
            attached->Update(seconds);
        if (m_mouseOrbit && m_core->GetCurrentProject())
            m_mouseOrbit->Update();
    }
    else
    {
        for (const std::string& line : RoomStatusLines(false, connected, demoMode))
            room->PushTextline(line);
    }
    ScreenSaver* screenSaver = m_core->GetScreenSaver();
    if (screenSaver->GetIsExhibitMode())
        screenSaver->Update(seconds);
    MultiplayerServer* server = m_core->GetLocalServer();
    if (server->IsRunning())
    {
        const std::vector<MultiplayerServer::ClientInfo> clients = server->GetClientInfo();
        room->PushTextline("<b>Running server: " + server->GetServerName() + "</b>");
        room->PushTextline("Users:");
        for (const MultiplayerServer::ClientInfo& info : clients)
            room->PushTextline(ServerClientLine(info.ip, info.port, info.loss, info.name));
    }
    if (connected)
        room->PushTextline("<b>Connected to Orvane Server:</b>");
    else if (client->GetState() == MultiplayerClient::Recording)
        room->PushTextline("<b>Recording...</b>");
    SyncTransforms();
    if (m_toolchain)
        m_toolchain->Update(seconds);
    if (connected)
        ShowNameTags(userId);
    if (device)
    {
        const int hardware = device->GetHardwareType();
        // Taken again: the capture's narration step above may have given
        // the world state a fresh record.
        shared = world->GetGlobalRecord();
        // Sent only when the shared record differs, so the value goes out on a change and not
        // every frame. The range test guards the 32-entry array, and the cast on both sides makes
        // the comparison use the byte that is really stored.
        if (userId != -1 && client->IsActiveState() && shared && userId >= 0 && userId < 32 &&
            shared->HardwareType[userId] != static_cast<uint8_t>(hardware))
            client->UpdateHardwareType(static_cast<uint8_t>(hardware));
    }
    if (UserGeometrySync* sync = m_core->GetUserGeometrySync())
    {
        sync->Flush();
        sync->ApplyRemoteUserGeometry();
    }
    menus->OnTick(seconds, camera);
    m_core->GetDroneCamera()->Update(seconds);
    m_core->GetTeleprompter()->Update(seconds);
    // Converts pixels to points at 72 points per inch: 96 dpi gives 0.75 and 144 dpi gives 0.5. An
    // unknown dpi of 0 falls back to 1 instead of dividing by zero.
    const glm::vec2 pointsPerPixel(m_dpiX > 0 ? 72.0f / static_cast<float>(m_dpiX) : 1.0f,
                                   m_dpiY > 0 ? 72.0f / static_cast<float>(m_dpiY) : 1.0f);
    selector->Update(m_screenSizes, pointsPerPixel, seconds);
    room->Update(seconds);
    m_core->GetSupplementalFileManager()->Update(seconds);
    m_core->GetMonitorLaser()->Update();
    if (device)
        transform->SetHead(device->GetHeadPosition());
    // Reapplied every frame, so mirror mode overrides whatever moved or turned the user earlier in
    // the frame. The position is the table centre less the anchor, which puts the anchor on the
    // table. The drone camera comes later and can still override this in demo mode.
    if (world->IsMirrorModeEnabled())
    {
        transform->SetPosition(GetTableCenter() - transform->GetAnchor());
        transform->SetAngle(0.0f);
    }
    shared = world->GetGlobalRecord();
    // With no record the identity is passed, which FollowDroneCamera treats as "no drone camera".
    FollowDroneCamera(shared ? shared->DroneCameraTransform : glm::mat4(1.0f));
    if (device)
    {
        const int kind = device->GetTrackingSpace();
        // Acts only on a change of tracking kind. As the stored value starts at 1, a device that
        // reports 1 on the first frame triggers nothing. Kind 0 locks camera motion and any other
        // kind frees it.
        if (kind != s_lastTrackingKind)
        {
            if (m_cameraController)
            {
                m_cameraController->SetMotionLocked(kind == 0);
                m_cameraController->SyncCameraToWorld();
            }
            keyFrames->ResetCameraTransformation();
            // The camera has just been reset, so a capture under way or about to start goes back
            // to time 0.
            if (busy)
                keyFrames->SetTime(0, true);
            s_lastTrackingKind = kind;
        }
    }
    // Kept up during a capture or while a narration restores its state, so that the shared values
    // are applied again on later frames. Clearing it any earlier in the frame would hide changes
    // from SyncTransforms.
    if (!capturing && !narration->GetIsRestoringState())
        world->SetIsDirty(false);
    m_core->UpdateCloudCredentials();
    m_core->GetS3Handler()->Update();
    m_core->GetDDEHandler()->CheckForPrivateServerLaunch();
    m_core->GetDDEHandler()->CheckForVaulteryLaunch();
    m_core->GetMP4Decoder()->Update(static_cast<double>(seconds));
}

// Brings the open projects in line with the names in the session, and runs only on frames where
// the world state is dirty. playing keeps a local project open when the session names none.
void ovApplication::SyncSharedProjects(bool playing)
{
    StateSync::WorldState* world = m_core->GetWorldState();
    // Each slot has three meanings: empty means nobody has shared anything, "\n" means that no
    // project is open on purpose, and any other text is a project name. The tests below depend on
    // telling the first two apart.
    std::string opened = Slot(*world, StateSync::WorldState::OpenedProject);
    std::string attachedName = Slot(*world, StateSync::WorldState::AttachedProject);
    VolumeLibrary* library = m_core->GetVolumeLibrary();
    PresentationManager* presentations = m_core->GetPresentationManager();
    // A presentation names its projects as its author's library did: the
    // hash finds the same project here.
    if (presentations->GetState() == 1)
        for (const PresentationFile::NarrationProject& reference : presentations->GetCurrentPresentation().projects)
            for (std::string* name : {&opened, &attachedName})
                if (reference.name == *name)
                {
                    const VolumeLibrary::LibraryEntry found = library->GetProjectByHash(reference.hash);
                    // If the hash finds nothing, the author's name is kept. The library lookup
                    // below then decides whether the placeholder is needed.
                    if (!found.name.empty())
                        *name = found.name;
                }
    BaseProject* project = m_core->GetProject();
    VoxelProject* attached = m_core->GetAttachedProject();
    // With no project open, "\n" counts as agreement. With "Heart" open, both "\n" and "Lung"
    // count as a difference, and so does an empty slot, which is why emptiness is tested
    // separately below.
    const bool openedDiffers = project ? opened != project->GetProjectName() : opened != "\n";
    const bool attachedDiffers = attached ? attachedName != attached->GetProjectName() : attachedName != "\n";
    if ((!opened.empty() && openedDiffers) || (!attachedName.empty() && attachedDiffers))
    {
        const VolumeLibrary::LibraryEntry first = library->GetEntry(opened);
        const VolumeLibrary::LibraryEntry second = library->GetEntry(attachedName);
        // An empty path alone does not mean a missing project, since "\n" asks for none; only a
        // real name without a path does.
        if ((first.path.empty() && opened != "\n") || (second.path.empty() && attachedName != "\n"))
        {
            // This user lacks a shared project: the installed placeholders
            // stand in for it.
            CloseOpenedProject();
            const std::string empty =
                QX::FileSystem::GetAbsolutePath("empty.orv", QX::Location::ProgramData).string();
            // The second placeholder is used only when an attached project was found in the
            // library; otherwise the attached place stays empty.
            const std::string empty2 = second.path.empty()
                                           ? std::string()
                                           : QX::FileSystem::GetAbsolutePath("empty2.orv", QX::Location::ProgramData)
                                                 .string();
            OpenProjectByPath(empty, empty2, true);
        }
        else
        {
            CloseOpenedProject();
            // When the session asks for no project the path is empty, and closing the old one
            // above is all there is to do.
            if (!first.path.empty())
                OpenProjectByPath(first.path, second.path, false);
        }
    }
    else if (opened.empty() && project && !playing && m_core->GetNarrationPlayer()->GetState() != 3)
    {
        MultiplayerClient* client = m_core->GetMultiplayerClient();
        // Reached when the session names no project but one is open here. It is offered to the
        // room if joining armed the offer; otherwise the empty slot means that the project must be
        // closed here too.
        if (m_offerProjectToRoom != 0 && client->GetState() == MultiplayerClient::Connected)
        {
            // A room nobody has shown a project in yet gets the one this
            // engine came with (its placement as every engine places it,
            // until someone moves it).
            client->UpdateOpenedProject(project->GetProjectName());
            // "\n" rather than an empty text, so that the others read it as "no attached project"
            // and not as "nothing shared".
            client->UpdateAttachedProject(attached ? attached->GetProjectName() : std::string("\n"));
            // The settings go out only the first time. After that the value is 2, and a later
            // dirty frame that still finds the slot empty sends just the names again instead of
            // closing the project.
            if (m_offerProjectToRoom == 1)
            {
                project->ShareProjectSettings();
                if (attached)
                    attached->ShareProjectSettings();
            }
            m_offerProjectToRoom = 2;
        }
        else
            CloseOpenedProject();
    }
    // The offer ends once the session names a project or none is open here. From then on an
    // emptied slot closes the local project.
    if (!opened.empty() || !project)
        m_offerProjectToRoom = 0;
}

// Works in both directions for each matrix, and a local change wins: it is sent and the shared
// value is not applied in that frame. Shared values are applied only when the world state is
// dirty, so an unchanged record does not overwrite local ones.
void ovApplication::SyncTransforms()
{
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    StateSync::WorldState* world = m_core->GetWorldState();
    const StateSync::WorldState::GlobalRecord* shared = world->GetGlobalRecord();
    const bool dirty = world->GetIsDirty();
    // Shared by the main and the attached project; attachedSet picks which of the two messages is
    // sent. It accepts a null owner, a project without meshes and a null shared matrix, where only
    // a local change can do anything.
    const auto syncMeshes = [&](VoxelProject* owner, const glm::mat4* sharedMatrix, bool attachedSet) {
        const std::shared_ptr<MeshSet> meshes = owner ? owner->GetMeshSetPtr() : nullptr;
        if (!meshes)
            return;
        if (meshes->GetTransformsChanged() || (sharedMatrix && HasNaN(*sharedMatrix)))
        {
            if (attachedSet)
                client->UpdateAttachedMeshTransform(meshes->GetTransform());
            else
                client->UpdateMeshTransform(meshes->GetTransform());
            // Without this the same matrix would be sent every frame and shared values would never
            // get through.
            meshes->SetTransformsChanged(false);
        }
        else if (dirty && sharedMatrix && !IsZero(*sharedMatrix))
        {
            meshes->SetTransform(*sharedMatrix);
        }
    };
    BaseProject* project = m_core->GetProject();
    if (project && project->GetTransformation())
    {
        ITransformation* placement = project->GetTransformation();
        if (project->GetIsTransformationDirty() || (shared && HasNaN(shared->ProjectTransformation)))
        {
            client->UpdateProjectTransform(placement->GetMatrix());
            project->SetIsTransformationDirty(false);
        }
        else if (dirty && shared && !IsUnsetProjectPlacement(shared->ProjectTransformation))
        {
            // Skipped for the unset placement, so a project keeps the position it was opened with
            // until someone really moves one.
            placement->SetMatrix(shared->ProjectTransformation);
        }
        syncMeshes(BaseProject::ToVoxelProject(project), shared ? &shared->MeshTransformation : nullptr, false);
    }
    VoxelProject* attached = m_core->GetAttachedProject();
    if (attached && attached->GetTransformation())
    {
        if (attached->GetIsTransformationDirty())
        {
            client->UpdateAttachedProjectTransform(attached->GetTransformation()->GetMatrix());
            attached->SetIsTransformationDirty(false);
        }
        else if (dirty && shared && !IsZero(shared->AttachedProjectTransformation))
        {
            attached->GetTransformation()->SetMatrix(shared->AttachedProjectTransformation);
        }
        syncMeshes(attached, shared ? &shared->AttachedMeshTransformation : nullptr, true);
    }
}

// Does two separate jobs: it draws floating labels by the other users' heads, which needs the
// shared record, and it adds every present user to the room's text list, which also works without
// that record.
void ovApplication::ShowNameTags(int userId)
{
    StateSync::WorldState* world = m_core->GetWorldState();
    const StateSync::WorldState::GlobalRecord* shared = world->GetGlobalRecord();
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    RoomManager* room = m_core->GetRoom();
    std::vector<std::string> names, affiliations;
    world->GetSlot(StateSync::WorldState::UserNames, names);
    world->GetSlot(StateSync::WorldState::UserAffiliations, affiliations);
    // One bit per user id: a value of 11 (binary 1011) means that users 0, 1 and 3 are present.
    const uint32_t slots = client->GetClientSlots();
    // The name lists may be shorter than the highest user id, so an index past the end gives an
    // empty text.
    const auto entry = [](const std::vector<std::string>& list, int i) {
        return i < static_cast<int>(list.size()) ? list[static_cast<size_t>(i)] : std::string();
    };
    const bool mirror = world->IsMirrorModeEnabled();
    if (shared)
    {
        TextEngine* text = TextEngine::GetInstance();
        const int style = text->GetFontStyleIndex("Large");
        const glm::vec3 localHead = m_core->GetVRWorldTransform()->GetHeadInWorld();
        // Passthrough mode drops the floating labels only; the user list after this block is still
        // filled.
        for (int i = 0; i < 32 && !shared->IsPassthroughModeEnabled; ++i)
        {
            if (i == userId || !(slots & (1u << i)))
                continue;
            // A copy, so that the seat placement in mirror mode does not change the shared record.
            glm::mat4 head = shared->HeadTransform[i];
            // Hides labels within 0.5 of the local head, where they would fill the view. Mirror
            // mode is exempt, since heads are moved to seats afterwards and the distance measured
            // here is not the one seen.
            if (glm::distance(glm::vec3(head[3]), localHead) < 0.5f && !mirror)
                continue;
            std::string label = "<b>" + entry(names, i) + "</b>";
            if (!entry(affiliations, i).empty())
                label += "<n>" + entry(affiliations, i);
            // The extra 25 pixels leave a margin around the measured text. The same size goes to
            // the texture and to the quad, and half of it is used as the quad's centre, so all
            // three must stay in step.
            const glm::ivec2 size = text->GetTextSize(label, glm::ivec4(221, 221, 221, 255), style) + glm::ivec2(25);
            const std::shared_ptr<QX::Texture> texture = m_core->GetLabelTextureFactory()->GetLabelTexture(
                label, glm::vec4(221.0f, 221.0f, 221.0f, 255.0f), glm::vec4(0.005f, 0.005f, 0.005f, 1.0f), style,
                size, true);
            if (mirror)
                GetSeatTransform(head, i, userId, room);
            const glm::vec3 t(head[3]);
            GeometryRenderer* geometry = m_core->GetGeometryRenderer();
            geometry->AddVertex(glm::vec3(t.x + 0.1f, t.y, t.z - 0.3f), 0.00065f, glm::ivec4(255));
            geometry->SetQuadTexture(texture, size, size / 2);
            geometry->EndBillboards();
        }
    }
    for (int j = 0; j < 32; ++j)
    {
        if (!(slots & (1u << j)))
            continue;
        const bool local = j == userId;
        // The local colour and name come from the settings, so the user's own line is right even
        // before the session has echoed them. Other users have colour 0 until there is a record.
        const uint32_t colour = local ? static_cast<uint32_t>(ConfigManager::GetIntVariable("avatarColorARGB"))
                                      : (shared ? shared->UserColors[j] : 0u);
        const std::string name = local ? ConfigManager::GetStringVariable("avatarName") : entry(names, j);
        room->PushTextline(UserListLine(colour, name));
    }
}

void ovApplication::FollowDroneCamera(const glm::mat4& drone)
{
    // Jumps only when the drone matrix has changed, so between two moves of the drone the user can
    // still look and walk around freely.
    if (drone != glm::mat4(1.0f) && ConfigManager::GetBoolVariable("demoMode") && drone != m_lastDroneTransform)
    {
        QX::VRWorldTransform* transform = m_core->GetVRWorldTransform();
        // A w of 0 makes these directions, so the translation in the matrices has no effect. The
        // drone looks along its +Z axis, the headset along its -Z axis.
        const glm::vec4 ahead = drone * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
        const glm::vec4 looking = transform->GetDeviceMatrix() * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f);
        const glm::vec2 a = glm::normalize(glm::vec2(ahead.x, ahead.y));
        const glm::vec2 b = glm::normalize(glm::vec2(looking.x, looking.y));
        // For unit vectors this cross product is the sine of the signed angle from a to b. The
        // clamp is needed because rounding can push it just past 1, where asin returns NaN.
        float angle = std::asin(glm::clamp(a.x * b.y - a.y * b.x, -1.0f, 1.0f));
        // asin covers only -90 to 90 degrees; a negative dot product means a wider angle. With a =
        // (1, 0) and b = (-0.6, 0.8) the sine is 0.8, asin gives about 53 degrees, and 180 - 53
        // gives the right 127.
        if (a.x * b.x + a.y * b.y < 0.0f)
            angle = glm::pi<float>() - angle;
        transform->SetAngle(angle);
        // Moves the world position by the gap between head and drone, so that the head lands on
        // the drone. With the head at x = 3, the drone at 5 and the position at 1, the new
        // position is 3.
        transform->SetPosition(glm::vec3(drone[3]) - transform->GetHeadInWorld() + transform->GetPosition());
        // An animation still running would pull the user away from the position just set.
        transform->StopAnimation();
    }
    // Stored even when nothing was followed, so turning demo mode on later does not cause a jump
    // to a drone that has not moved since.
    m_lastDroneTransform = drone;
}
