#include "capture/capturemanager.h"

#include <functional>
#include <string>
#include <utility>

#include <boost/filesystem/path.hpp>

#include "capture/captureexport.h"
#include "cloudxr/cloudxrconcierge.h"
#include "aws/s3handler.h"
#include "online/login/userauthenticator.h"
#include "configsettings/configmanager.h"
#include "dronecamera/dronecamera.h"
#include "engine/core.h"
#include "engine/ovapplication.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/roommanager.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "vrselector/vrselector.h"

namespace
{
bool NarrationPlaying(Core* core)
{
    NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
    return narration && narration->GetState() == 2;
}

bool PresentationPlaying(Core* core)
{
    PresentationManager* presentations = core ? core->GetPresentationManager() : nullptr;
    return presentations && presentations->GetState() == 1;
}
} // namespace

CaptureManager::CaptureManager(Core* core) : m_core(core)
{
    // Goes to the manager of the core the receiver renders for, so any
    // number of engines may share it.
    SingleFrameCaptureReceiver::SetHighResSwitch(&CaptureManager::RouteHighRes);
}

CaptureManager::~CaptureManager()
{
    // A video receiver finishes its file when it goes.
    m_receiver.reset();
}

void CaptureManager::RouteHighRes(Core* core, bool on)
{
    if (CaptureManager* manager = core ? core->GetCaptureManager() : nullptr)
        manager->SwitchHighRes(core, on);
}

void CaptureManager::DoOffScreenRender(ovApplication* app)
{
    if (!m_receiver || !m_receiver->IsOffscreen() || !app)
        return;
    // The receiver may replace itself from its own callback.
    const std::shared_ptr<CaptureReciever> receiver = m_receiver;
    // An export that the end of its narration or presentation finished in
    // this frame's update takes no frame after that end; the next update
    // lets it go.
    if (receiver->IsDone())
        return;
    const glm::ivec2 size = receiver->GetSize();
    const bool alpha = receiver->IsAlphaNeeded();
    KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    if ((keyFrames && keyFrames->GetShouldStartCapture()) || !receiver->IsFrameNeeded())
    {
        if (keyFrames)
        {
            keyFrames->SetIsCapturing(true);
            keyFrames->SetShouldStartCapture(false);
        }
        return;
    }
    const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
    const bool stereo = mode == "Stereo 360" || mode == "Stereo 180";
    const bool mono360 = mode == "Mono 360";
    const bool anaglyphMode = mode == "Anaglyph";
    const bool toolAnaglyph = ConfigManager::GetBoolVariable("cameraToolAnaglyph");
    const bool capturing = keyFrames && keyFrames->GetIsCapturing();
    const bool narrationPlaying = NarrationPlaying(m_core);
    const bool presentationPlaying = PresentationPlaying(m_core);
    DroneCamera* drone = m_core ? m_core->GetDroneCamera() : nullptr;
    const bool droneOn = drone && drone->GetIsDroneEnabled();
    const bool anaglyph = (anaglyphMode && capturing) || (toolAnaglyph && !capturing && !droneOn);

    receiver->PreRender(m_core);
    Raster frame;
    if (stereo && capturing)
        frame = app->OffScreenRenderStereoVR(size, alpha);
    else if (mono360 && capturing)
        frame = app->OffScreenRenderMonoVR(size, alpha);
    else
        frame = app->OffScreenRender(size, alpha, receiver->GetFOV(), anaglyph);
    receiver->PostRender(m_core);

    if (capturing && (narrationPlaying || presentationPlaying))
    {
        bool headUnset = false;
        if (StateSync::WorldState* world = m_core->GetWorldState())
        {
            const glm::mat4& head = world->GetGlobalRecord()->HeadTransform[0];
            headUnset = head[3][0] == 0.0f && head[3][1] == 0.0f && head[3][2] == 0.0f && head[3][3] == 0.0f;
        }
        // Also while the player has not placed the viewer yet.
        NarrationPlayer* narration = m_core->GetNarrationPlayer();
        if (narrationPlaying && narration && !narration->GetHasAppliedViewerPosition())
            headUnset = true;
        if (headUnset)
        {
            // The video starts with the presenter's view.
            receiver->PushFrame(Raster());
            return;
        }
    }
    receiver->PushFrame(frame);
    m_lastRaster = frame;
}

void CaptureManager::OnScreenRenderDone(ovApplication* app)
{
    if (!m_receiver || m_receiver->IsOffscreen() || !m_receiver->IsFrameNeeded() || !app)
        return;
    const std::shared_ptr<CaptureReciever> receiver = m_receiver;
    Raster frame = app->GrabScreen(receiver->GetSize(), receiver->IsAlphaNeeded());
    receiver->PushFrame(frame);
    m_lastRaster = frame;
}

void CaptureManager::Update(float dt)
{
    if (!m_receiver)
        return;
    const std::shared_ptr<CaptureReciever> receiver = m_receiver;
    KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    RoomManager* room = m_core ? m_core->GetRoom() : nullptr;
    const bool narrationPlaying = NarrationPlaying(m_core);
    const bool presentationPlaying = PresentationPlaying(m_core);
    if (receiver->IsDone())
    {
        if (room && room->HasProgressBar())
            room->CloseProgressBar();
        // An export whose receiver failed before its first frame ends here
        // too, still asking to start.
        if (keyFrames && (keyFrames->GetIsCapturing() || keyFrames->GetShouldStartCapture()))
        {
            UploadCapturedVideo();
            keyFrames->SetIsCapturing(false);
            keyFrames->SetShouldStartCapture(false);
            if (room)
                room->UpdateDisplayContent();
            if (!narrationPlaying)
            {
                keyFrames->SetAreMenusDirty(true, true);
                keyFrames->SetTime(0, false);
                // A video that never got its file says so.
                const bool written = !receiver->GetFilePath().empty();
                Core* core = m_core;
                TaskManager::GetInstance()->AddCallback(new std::function<void()>([core, written] {
                    if (MenuStateMachine* menus = core->GetMenuStateMachine())
                        menus->ShowPrompt(written ? "Video export complete" : "Video export failed", 1.0f);
                }));
            }
        }
        else if (keyFrames && keyFrames->GetIsCapturingPreview())
        {
            keyFrames->SetIsCapturingPreview(false);
        }
        DroneCamera* drone = m_core ? m_core->GetDroneCamera() : nullptr;
        if (drone && drone->GetIsDroneEnabled())
            m_receiver = drone->GetCaptureReceiver();
        else
            m_receiver.reset();
        if (room && room->HasProgressBar())
            room->CloseProgressBar();
        return;
    }
    if (keyFrames && keyFrames->GetIsCapturing() && receiver->IsFrameNeeded())
    {
        const float t = receiver->GetNextFrameTime();
        if (presentationPlaying)
            m_core->GetNarrationPlayer()->Update(t - m_core->GetPresentationManager()->GetElapsedSeconds());
        else if (narrationPlaying)
            m_core->GetNarrationPlayer()->Update(t - static_cast<float>(m_core->GetNarrationPlayer()->GetElapsedSeconds()));
        else
            keyFrames->SetTime(static_cast<int>(t * 1000.0f), true);
    }
    receiver->Update(dt);
}

void CaptureManager::UploadCapturedVideo()
{
    UserAuthenticator* users = m_core ? m_core->GetUserAuthenticator() : nullptr;
    S3Handler* storage = m_core ? m_core->GetS3Handler() : nullptr;
    if (!users || !storage || !users->IsLoggedIn() || !m_receiver)
        return;
    const std::string path = m_receiver->GetFilePath();
    if (path.empty())
        return;
    const std::wstring widePath = boost::filesystem::path(path).wstring();
    const std::string account = storage->GetAccountID();
    VRSelector* selector = m_core->GetVRSelector();
    if (selector && selector->GetAutoBindSteamVR())
    {
        const std::string key = CaptureUploadKey(users->GetAdminID(), account, path);
        if (!key.empty())
            storage->AddUploadTask(widePath, key);
    }
    CloudXRConcierge* concierge = m_core->GetCloudXRConcierge();
    if (concierge && concierge->GetHasJoinedClass())
    {
        const std::string classCode = concierge->GetHardwareClassCode();
        const std::string key = classCode.empty() ? std::string() : CaptureUploadKey(classCode, account, path);
        if (!key.empty())
            storage->AddUploadTask(widePath, key);
    }
}

void CaptureManager::SwitchHighRes(Core* core, bool on)
{
    if (!core || !ConfigManager::GetBoolVariable("highResCameraCapture") || m_isThumbnailCapture ||
        m_isSeekThumbnailCapture)
        return;
    KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    if (keyFrames && keyFrames->GetIsCapturingPreview())
        return;
    for (VoxelProject* project : {BaseProject::ToVoxelProject(core->GetProject()), core->GetAttachedProject()})
    {
        if (!project)
            continue;
        OctreeDriver* driver = project->GetOctree();
        driver->SetForceHighRes(on);
        driver->Update();
        if (keyFrames)
        {
            if (on)
                keyFrames->SaveStrideAndFoveation(project);
            else
                keyFrames->RecoverStrideAndFoveation(project);
        }
    }
}
