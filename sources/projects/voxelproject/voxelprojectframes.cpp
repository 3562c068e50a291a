// The per-frame life of a volume project: time-series playback, streaming
// through the octree driver, and drawing one eye.
#include "projects/voxelproject/voxelproject.h"

#include <cmath>
#include <cstdio>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/voxels/autoannotation/autotracker/autotracker.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/conversion/live/liveprojectbuilder.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/roimanager/roimanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/tablet/tablet.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "narration/narrationplayer.h"
#include "projects/crosshair.h"
#include "projects/dataslicerenderer.h"
#include "projects/dvidgrabber.h"
#include "projects/headslabmanager.h"
#include "projects/itransformation.h"
#include "foundation/voxels/autoannotation/autocounting/autocounter.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "statesync/worldstate.h"

namespace
{
constexpr const char* kVoxelProjectFramesSourceName = "sources/projects/voxelproject/voxelproject";

bool IsCapturing(Core* core)
{
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    return keyFrames && keyFrames->GetIsCapturing();
}
} // namespace

// Scales each axis by root / v, which gives all three the same corrected voxel size, root. The
// squares of the factors add up to 3, as they do for (1, 1, 1). Voxels of (1, 1, 2) give e = 3 /
// 2.25 = 1.333, root = 1.155 and factors (1.155, 1.155, 0.577), so each axis becomes 1.155.
glm::vec3 VoxelProject::IsotropicCorrection(const glm::vec3& v)
{
    // A zero size would divide by zero below, so a file without usable voxel sizes is shown
    // uncorrected.
    if (v.x <= 0.0f || v.y <= 0.0f || v.z <= 0.0f)
        return glm::vec3(1.0f);
    const float e = 3.0f / (1.0f / (v.x * v.x) + 1.0f / (v.y * v.y) + 1.0f / (v.z * v.z));
    const float root = std::sqrt(e);
    return glm::vec3(root / v.x, root / v.y, root / v.z);
}

float VoxelProject::GetCurrentFrameTime()
{
    (void)GetFrameCount();
    return 0.0f;
}

void VoxelProject::LoadFrame(int32_t id, bool share)
{
    // Asking for the frame already shown does nothing: no reload and no message to peers. Ids
    // outside the range are dropped, not clamped.
    if (id < 0 || id >= GetFrameCount() || id == m_currentFrameId)
        return;
    m_currentFrameId = id;
    // SwitchFrame has already moved the position, so a matching one is left alone and keeps its
    // fraction: 4.4 stays for frame 4. A jump, such as a wrap from position 10 to frame 0, pulls
    // it along.
    if (std::fabs(static_cast<float>(id) - std::round(m_framePosition)) >= 1.0f)
        m_framePosition = static_cast<float>(id);
    m_octree.SetFrame(id);
    // 1 means the frame's blocks are still coming in. Update raises it to 2 when none is missing,
    // and StepMovie waits for that 2.
    m_frameLoadState = 1;
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    // No time points go out from here while playing; SetPlayState sends the frame when playback
    // stops.
    if (share && !m_playing && client)
    {
        if (attached)
            client->UpdateAttachedTimepointID(id);
        else
            client->UpdateTimepointID(id);
    }
}

void VoxelProject::LoadFirstFrame()
{
    if (GetFrameCount() > 0)
        LoadFrame(0, true);
}

void VoxelProject::SwitchFrame(bool forward)
{
    const int n = GetFrameCount();
    if (n == 1)
    {
        Print(PRINT_WARNING, "Can not load next frame! There only one frame.");
        PrintFunc("File:%s\nline:%d\n", kVoxelProjectFramesSourceName, __LINE__);
        return;
    }
    // Without frames there is nothing to step to.
    if (n <= 0)
        return;
    m_framePosition += forward ? 1.0f : -1.0f;
    int t = static_cast<int>(std::round(m_framePosition));
    // Moves the clock before its time is compared with the end below, so the test sees the new
    // position, unless a sequence or capture is holding the clock.
    UpdateKeyFrameTime();
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    const bool clockPastEnd = keyFrames && keyFrames->GetTime() > keyFrames->GetEndTime();
    // With the clock not yet past its end, t is left at n or more and the modulo at the bottom
    // wraps it: 10 of 10 frames becomes 0. Past the end, a looping movie goes to 0 and another
    // stays on the last frame, 9.
    if (t >= n)
    {
        if (m_looping && clockPastEnd)
            t = 0;
        else if (!m_looping && clockPastEnd)
            t = n - 1;
    }
    else if (t < 0)
        t = m_looping ? n - 1 : 0;
    LoadFrame(((t % n) + n) % n, true);
}

void VoxelProject::UpdateKeyFrameTime()
{
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    if (!keyFrames)
        return;
    // Rounded up to the millisecond: the clock gives the frames back (a
    // truncated time would reload the frame before this one).
    const int t = static_cast<int>(std::ceil(m_framePosition * 1000.0f / GetFrameHzValue()));
    // Playback leaves the clock alone during a sequence or capture; setting it here would pull
    // that run to the movie's time.
    if (keyFrames->GetPlayIntroSequence() || keyFrames->GetPlayKeyFrameSequence() || keyFrames->GetIsCapturing())
        return;
    keyFrames->SetTime(t, false);
    keyFrames->SetAreMenusDirty(true, true);
}

void VoxelProject::SetPlayState(bool playing, bool share)
{
    m_playing = playing;
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    if (!share || !client)
        return;
    if (attached)
    {
        client->UpdateIsAttachedMoviePlaying(playing);
        // LoadFrame shares nothing while playing, so the stop must also carry the frame it ended
        // on, or peers could stay on a different one.
        if (!playing)
            client->UpdateAttachedTimepointID(m_currentFrameId);
    }
    else
    {
        client->UpdateIsMoviePlaying(playing);
        if (!playing)
            client->UpdateTimepointID(m_currentFrameId);
    }
}

// The index wraps at both ends: -1 gives the last rate and k_frameHzCount gives the first.
void VoxelProject::SetFrameHzIndex(int index, bool share)
{
    // A true modulo: any index a host or peer sends lands in the table.
    m_frameHzIndex = ((index % k_frameHzCount) + k_frameHzCount) % k_frameHzCount;
    // The clock time depends on the rate, so it is worked out again after the index changes:
    // position 30 is 3000 ms at 10 Hz and 1500 ms at 20 Hz.
    UpdateKeyFrameTime();
    if (share)
        ShareFrameHz();
}

void VoxelProject::ResetFrameHz()
{
    m_frameHzIndex = m_defaultFrameHzIndex;
    ShareFrameHz();
}

// Peers get the table index, not the rate in hertz; FollowSharedPlayback reads it back as an
// index. It has to fit in a uint8_t.
void VoxelProject::ShareFrameHz() const
{
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    if (!client)
        return;
    if (attached)
        client->UpdateAttachedFrameHz(static_cast<uint8_t>(m_frameHzIndex));
    else
        client->UpdateFrameHz(static_cast<uint8_t>(m_frameHzIndex));
}

void VoxelProject::ResetDataSliceRenderer()
{
    if (m_dataSliceRenderer)
        m_dataSliceRenderer->ClearSlices();
}

void VoxelProject::StepMovie()
{
    const float period = 1.0f / GetFrameHzValue();
    if (m_frameTimer <= period || !m_playing)
    {
        if (!m_playing)
            m_movieStalling = false;
        return;
    }
    // Zeroed even if no step follows, so a frame that is still loading is tried again after
    // another full period. Time beyond the period is dropped: at 10 Hz a timer of 0.13 s loses
    // 0.03 s, and a long pause yields one step, not several.
    m_frameTimer = 0.0f;
    if (m_currentFrameId != m_stallingFrameId)
    {
        m_movieStalling = m_octree.GetCountOfMissingBlock() != 0;
        m_stallingFrameId = m_currentFrameId;
    }
    // A frame steps only once the previous one is complete: a slow disk
    // slows the movie instead of skipping frames.
    if (GetFrameCount() <= 1 || m_frameLoadState != 2)
        return;
    if (m_looping)
    {
        SwitchFrame(true);
        return;
    }
    // Without looping the movie runs back and forth: three frames play as 0, 1, 2, 1, 0, 1. The
    // direction turns before the step, so that the step stays inside the range.
    if (m_playingForward && m_currentFrameId >= GetFrameCount() - 1)
        m_playingForward = false;
    else if (!m_playingForward && m_currentFrameId <= 0)
        m_playingForward = true;
    SwitchFrame(m_playingForward);
}

void VoxelProject::Update(float dt)
{
    BaseProject::Update(dt);
    if (!core || !m_isOpen)
        return;
    if (m_blockSelector)
        m_blockSelector->Update(dt);
    if (m_autoTracker)
        m_autoTracker->Update(GetGrFront());
    UpdateSharedPlot();
    // Evaluated on each update, so a changed setting takes effect at once and switching it off
    // puts the factors back to 1.
    if (transformation)
        transformation->SetCorrection(ConfigManager::GetBoolVariable("forceIsotropicity")
                                          ? IsotropicCorrection(m_projectFile.GetVoxelSize())
                                          : glm::vec3(1.0f));
    if (m_liveProjectBuilder)
        FollowLiveProject();
    const bool capturing = IsCapturing(core);
    NarrationPlayer* narration = core->GetNarrationPlayer();
    const int captureRate = ConfigManager::GetIntVariable("captureFrameRate");
    // While a running narration is captured, time moves by one output frame per update, 1/30 s at
    // a rate of 30, however long the rendering took. The check for a rate above 0 also avoids a
    // division by zero.
    const float step =
        capturing && narration && narration->GetState() == 2 && captureRate > 0 ? 1.0f / captureRate : dt;
    m_frameTimer += step;
    m_octree.SetUseFakeHeadPosition(capturing);
    // The screen saver is not part of the engine yet: never on.
    m_octree.SetUseHeadClipping(!capturing);
    if (StateSync::WorldState* world = core->GetWorldState())
        if (world->GetIsDirty())
            ReceiveSharedProjectSettings();
    // The order matters: StepMovie may pick a new frame and set its state to 1, the octree's
    // update then works on that frame, and the count of missing blocks read afterwards belongs to
    // it.
    StepMovie();
    m_octree.Update();
    if (m_frameLoadState == 1 && m_octree.GetCountOfMissingBlock() == 0)
        m_frameLoadState = 2;
    if (ConfigManager::GetBoolVariable("showCitation") && m_citationLabelTexture)
        DrawCitationPanel();
    MultiplayerClient* client = core->GetMultiplayerClient();
    // In a session or a narration the shared switch decides.
    if (m_meshSet)
    {
        StateSync::WorldState* world = core->GetWorldState();
        const bool cutMeshes = FollowsSharedState() && world ? world->GetCutMeshes()
                                                            : ConfigManager::GetBoolVariable("cutMesh");
        // A count of 0 leaves the meshes whole while the volume stays cut.
        m_meshSet->SetCutPlaneCount(cutMeshes ? m_octree.GetCutPlaneCount() : 0);
    }
    RoomManager* room = core->GetRoom();
    if (room)
    {
        const RenderSchemes::Render* shown = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
        for (const std::string& line : StatusLines(GetProjectName(), m_currentExperiment, m_currentFrameId,
                                                    GetFrameCount(), shown ? shown->GetName() : std::string()))
            room->PushTextline(line);
    }
    if (m_autoCounter && room)
    {
        // The bar opens for a progress other than 1, so a counter that has finished does not bring
        // it back on the next update.
        const float progress = m_autoCounter->GetProgress();
        if (!room->HasProgressBar() && progress != 1.0f)
            room->OpenProgressBar("Auto Counting");
        room->UpdateProgressBar(progress);
        if (room->HasProgressBar() && progress >= 1.0f)
            room->CloseProgressBar();
    }
    UpdateStatisticsReadouts();
    if (slabManager && core->GetVRWorldTransform())
        slabManager->Update(*core->GetVRWorldTransform(), *this);
    RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    // A render chosen after the planes were set may have this option off. Checking on each update
    // makes the cut appear there too, and the changed variant then goes to the peers.
    if (render && !render->IsOptionEnabled("CUT_PLANE") && m_octree.GetCutPlaneCount() > 0)
    {
        render->EnableOption("CUT_PLANE", true, false);
        if (client)
        {
            if (attached)
                client->UpdateAttachedShaderVariant(render->GetActiveVariant());
            else
                client->UpdateShaderVariant(render->GetActiveVariant());
        }
    }
    if (m_meshSet && transformation)
    {
        const glm::vec3 pivot = core->GetVRWorldTransform()
                                    ? transformation->WorldToModel(core->GetVRWorldTransform()->GetAnchorInWorld())
                                    : glm::vec3(0.0f);
        m_meshSet->Update(GetGrFront(), pivot, dt);
    }
    if (m_liveProjectBuilder)
        m_liveProjectBuilder->Update();
    if (m_crosshair)
        m_crosshair->Draw();
    FollowSharedPlayback();
    m_taskQueue.Update();
}

std::vector<std::string> VoxelProject::StatusLines(const std::string& name, const std::string& experiment,
                                                   int frameId, int frameCount, const std::string& shader)
{
    // Frame ids start at 0 but are shown from 1: id 0 of 5 frames reads as frame 1.
    return {"Project name: <c#a0a010ff>" + name + "</c>", "Current experiment: <c#dd733cff>" + experiment + "</c>",
            "Frame: <c#a0a010ff>" + std::to_string(frameId + 1) + "</c>",
            "Total number of frames: <c#a0a010ff>" + std::to_string(frameCount) + "</c>",
            "Current shader: <c#a0a010ff>" + shader + "</c>"};
}

void VoxelProject::FollowLiveProject()
{
    const glm::vec3 size = m_projectFile.GetProjectDimensions();
    // When the size changes, the box must be set and the octree initialised again, since both were
    // made for the old dimensions. A size of (4, 2, 1) gives a box from (-2, -1, -0.5) to (2, 1,
    // 0.5).
    if (size != m_stackSize)
    {
        m_stackSize = size;
        if (transformation)
            transformation->SetBoundingBox(-0.5f * size, 0.5f * size);
        m_octree.Init(m_projectFile, transformation, m_renderSchemes.get(), m_dvr.get(), core, attached);
        if (MenuStateMachine* menus = core->GetMenuStateMachine())
            menus->ReloadWristMenu(static_cast<int>(m_projectFile.GetChannelCount()),
                                   core->GetAttachedProject() != nullptr);
        ResetPositionInRoom();
    }
    const int frames = m_projectFile.GetFrameCount();
    if (frames != m_frameCount)
    {
        m_frameCount = frames;
        // Jumps to the newest frame. A count that drops to 0 asks for frame -1, which LoadFrame
        // refuses.
        LoadFrame(frames - 1, true);
    }
    RoomManager* room = core->GetRoom();
    if (!room)
        return;
    // The check avoids a division by zero. The integer division cuts the fraction off: 1 dropped
    // frame of 8 shows as 12%.
    if (m_frameCount > 0)
        room->PushTextline("<c#ff7777ff>Live Project Frames Dropped:<b> " +
                           std::to_string(m_liveProjectBuilder->GetDroppedFramesCount() * 100 / m_frameCount) +
                           "%</b></c>");
    const double latency = m_liveProjectBuilder->GetLastFrameSeconds();
    if (latency != -1.0)
    {
        char line[96];
        std::snprintf(line, sizeof(line), "<c#ff7777ff>Latency for Last Frame:<b> %.2f seconds</b></c>", latency);
        room->PushTextline(line);
    }
}

void VoxelProject::OnNonUIRender(uint32_t sceneDepthTexture, bool multisampledDepth, QX::Camera* camera)
{
    if (!camera)
        return;
    if (m_dataSliceRenderer)
        m_dataSliceRenderer->Render(*camera, this);
    if (m_meshSet)
        m_meshSet->Draw(camera);
    if (GeometryRenderer* geometry = GetGrFront())
        if (transformation)
            geometry->Draw(*camera, transformation->GetCorrectedTransform());
    if (DVIDGrabber* dvid = GetDVIDGrabber())
        dvid->Render(*camera, this);
    if (!m_isOpen)
        return;
    // Comes before Draw, because it tells the octree which mask and histogram that draw has to
    // deal with.
    RequestMaskHistogram();
    m_octree.Draw(sceneDepthTexture, multisampledDepth, camera);
    m_octree.OnDrawFinish();
}

bool VoxelProject::FollowsSharedState() const
{
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
    return (client && client->GetState() == MultiplayerClient::Connected) || (narration && narration->GetState() == 2);
}

void VoxelProject::UpdateSharedPlot()
{
    StateSync::WorldState* world = core->GetWorldState();
    const int source = world ? world->GetMVDSource() : 0;
    if (source == 0)
        return;
    // A reference into the map: [] creates an empty entry at the first visit, and the assignment
    // below fills that entry itself.
    std::shared_ptr<MVD::Visualization>& plot = m_mvdMap[static_cast<MVD::DataSource>(source)];
    if (!plot)
        plot = std::make_shared<MVD::Visualization>(core, MVD::DataSet(), m_mvdPickGroup);
    plot->Update();
}

void VoxelProject::UpdateStatisticsReadouts()
{
    Tablet* tablet = core->GetTablet();
    // While mask ids are queued, a finished histogram belongs to a single mask and is kept from
    // the tablet.
    if (m_octree.GetIsHistogramReady() && m_pendingMaskIds.empty())
    {
        if (tablet)
        {
            tablet->SetHistogram(m_octree.GetHistogram(), GetColorMatrix());
            tablet->SetAverageIntensities(m_octree.GetAverageIntensities(), GetColorMatrix());
            tablet->SetPorosity(m_octree.GetPorosity());
        }
        // Cleared even without a tablet, so that the same result is not handled again on the next
        // update.
        m_octree.SetIsHistogramReady(false);
    }
    if (m_octree.GetIsColocReady())
    {
        if (tablet)
        {
            const glm::vec2 coefficients = m_octree.GetColocCoeff();
            tablet->SetColocalization(coefficients.x, coefficients.y);
        }
        m_octree.SetIsColocReady(false);
    }
}

void VoxelProject::FollowSharedPlayback()
{
    StateSync::WorldState* world = core->GetWorldState();
    if (!world || !FollowsSharedState())
        return;
    const bool playing = world->GetIsMoviePlaying(attached);
    if (playing != m_playing)
    {
        m_playing = playing;
        m_movieControlsDirty = true;
    }
    // An absent rate or time point reads as -1 and is not followed.
    const int rate = world->GetFrameHz(attached);
    if (rate >= 0 && rate != m_frameHzIndex)
    {
        m_frameHzIndex = (k_frameHzCount + rate) % k_frameHzCount;
        UpdateKeyFrameTime();
        m_movieControlsDirty = true;
    }
    const int timepoint = world->GetTimepointID(attached);
    // While playing, the local movie picks the frames; the shared time point counts once it is
    // stopped. Loading with share false keeps the frame from being sent back.
    if (!m_playing && timepoint >= 0 && timepoint != m_currentFrameId)
    {
        LoadFrame(timepoint, false);
        m_movieControlsDirty = true;
    }
}

// Queued ids are taken from the back. With {3, 7} the first draw handles 7, the second 3, and the
// third puts back the ROI manager's mask and asks for the ordinary histogram.
void VoxelProject::RequestMaskHistogram()
{
    // One mask per drawn frame; the driver hands its histogram to
    // UpdateMaskMVD.
    if (!m_pendingMaskIds.empty())
    {
        m_octree.SetMaskID(m_pendingMaskIds.back());
        m_pendingMaskIds.pop_back();
        m_octree.SetCreateHistogram(true, 0, true);
        // Remembers that the mask was replaced, so that the restore below runs once and not on
        // each draw.
        m_maskIdsApplied = true;
    }
    else if (m_maskIdsApplied)
    {
        if (roiManager)
            m_octree.SetMaskID(roiManager->GetMaskID());
        CreateHistogram();
        m_maskIdsApplied = false;
    }
}
