// The per-frame life of a volume project: time-series playback, streaming
// through the octree driver, and drawing one eye.
#include "projects/voxelproject/voxelproject.h"

#include <cmath>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/dataslicerenderer.h"
#include "projects/headslabmanager.h"
#include "projects/itransformation.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "statesync/worldstate.h"

namespace
{
constexpr const char* kSourceName = "sources/projects/voxelproject/voxelproject";

bool IsCapturing(Core* core)
{
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    return keyFrames && keyFrames->GetIsCapturing();
}
} // namespace

glm::vec3 VoxelProject::IsotropicCorrection(const glm::vec3& v)
{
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
    if (id < 0 || id >= GetFrameCount() || id == m_currentFrameId)
        return;
    m_currentFrameId = id;
    if (std::fabs(static_cast<float>(id) - std::round(m_framePosition)) >= 1.0f)
        m_framePosition = static_cast<float>(id);
    m_octree.SetFrame(id);
    m_frameLoadState = 1;
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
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
        PrintFunc("File:%s\nline:%d\n", kSourceName, __LINE__);
        return;
    }
    // Without frames there is nothing to step to.
    if (n <= 0)
        return;
    m_framePosition += forward ? 1.0f : -1.0f;
    int t = static_cast<int>(std::round(m_framePosition));
    UpdateKeyFrameTime();
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    const bool clockPastEnd = keyFrames && keyFrames->GetCurrentTime() > keyFrames->GetEndTime();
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
    const int t = static_cast<int>(m_framePosition * 1000.0f / GetFrameHzValue());
    if (keyFrames->GetPlayIntroSequence() || keyFrames->GetIsPlaying() || keyFrames->GetIsCapturing())
        return;
    keyFrames->SetTime(t, false);
    keyFrames->SetAreMenusDirty(true);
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

void VoxelProject::SetFrameHzIndex(int index, bool share)
{
    // A true modulo: any index a host or peer sends lands in the table.
    m_frameHzIndex = ((index % k_frameHzCount) + k_frameHzCount) % k_frameHzCount;
    UpdateKeyFrameTime();
    if (share)
        ShareFrameHz();
}

void VoxelProject::ResetFrameHz()
{
    m_frameHzIndex = m_defaultFrameHzIndex;
    ShareFrameHz();
}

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
    if (transformation)
        transformation->SetCorrection(ConfigManager::GetBoolVariable("forceIsotropicity")
                                          ? IsotropicCorrection(m_projectFile.GetVoxelSize())
                                          : glm::vec3(1.0f));
    const bool capturing = IsCapturing(core);
    NarrationPlayer* narration = core->GetNarrationPlayer();
    const int captureRate = ConfigManager::GetIntVariable("captureFrameRate");
    const float step =
        capturing && narration && narration->GetState() == 2 && captureRate > 0 ? 1.0f / captureRate : dt;
    m_frameTimer += step;
    m_octree.SetUseFakeHeadPosition(capturing);
    // The screen saver is not part of the engine yet: never on.
    m_octree.SetUseHeadClipping(!capturing);
    if (StateSync::WorldState* world = core->GetWorldState())
        if (world->GetIsDirty())
            ReceiveSharedProjectSettings();
    StepMovie();
    m_octree.Update();
    if (m_frameLoadState == 1 && m_octree.GetCountOfMissingBlock() == 0)
        m_frameLoadState = 2;
    if (ConfigManager::GetBoolVariable("showCitation") && m_citationLabelTexture)
        DrawCitationPanel();
    if (slabManager && core->GetVRWorldTransform())
        slabManager->Update(*core->GetVRWorldTransform(), *this);
    RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    if (render && !render->IsOptionEnabled("CUT_PLANE") && m_octree.GetCutPlaneCount() > 0)
    {
        render->EnableOption("CUT_PLANE", true, false);
        if (MultiplayerClient* client = core->GetMultiplayerClient())
        {
            if (attached)
                client->UpdateAttachedShaderVariant(render->GetActiveVariant());
            else
                client->UpdateShaderVariant(render->GetActiveVariant());
        }
    }
    m_taskQueue.Update();
}

void VoxelProject::OnNonUIRender(uint32_t sceneDepthTexture, bool multisampledDepth, QX::Camera* camera)
{
    if (!camera)
        return;
    if (m_dataSliceRenderer)
        m_dataSliceRenderer->Render(*camera, this);
    if (GeometryRenderer* geometry = GetGrFront())
        if (transformation)
            geometry->Draw(*camera, transformation->GetCorrectedTransform());
    if (!m_isOpen)
        return;
    m_octree.Draw(sceneDepthTexture, multisampledDepth, camera);
    m_octree.OnDrawFinish();
}
