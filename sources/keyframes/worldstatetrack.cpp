#include "keyframes/worldstatetrack.h"

#include <cmath>
#include <stdexcept>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "keyframes/keyframedrawing.h"
#include "keyframes/keyframemanager.h"
#include "keyframes/keyframetimeline.h"
#include "logging/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/vrworldtransform.h"

using namespace KeyFrameTimeline;
using StateSync::WorldState;

WorldStateTrack::WorldStateTrack(Core* core) : m_core(core) {}

WorldStateTrack::~WorldStateTrack() = default;

void WorldStateTrack::InjectDB(std::shared_ptr<ProjectIO::DBAccessor> db)
{
    m_db = std::move(db);
    std::string bytes;
    std::map<int32_t, WorldStateKey> keys;
    if (m_db->GetRaw(KeyFrameStore::RawKey(m_db->GetExperiment(), KeyFrameStore::k_worldStateItem), &bytes))
    {
        try
        {
            keys = KeyFrameStore::ReadWorldStateKeys(bytes);
        }
        catch (const std::runtime_error& error)
        {
            // The bytes stay until the track is edited; another project's
            // keys must not be saved here.
            Print(PRINT_WARNING, "Key frames: the stored key frames do not read (%s)", error.what());
        }
    }
    m_keys = std::move(keys);
}

void WorldStateTrack::Save()
{
    if (!m_db->IsOpen())
        return;
    m_db->PutRaw(KeyFrameStore::RawKey(m_db->GetExperiment(), KeyFrameStore::k_worldStateItem),
                 KeyFrameStore::WriteWorldStateKeys(m_keys));
}

glm::mat4 WorldStateTrack::HeadAt(int32_t time) const
{
    const WorldState value = Evaluate(time);
    const glm::mat4 head = value.GetGlobalRecord()->HeadTransform[0];
    return head;
}

void WorldStateTrack::AddKeyFrame(int32_t time, int32_t hold, bool keepLiveHead)
{
    if (!m_core || !m_core->GetWorldState())
        return;
    WorldState copy = m_core->GetWorldState()->Clone();
    if (keepLiveHead)
    {
        m_cachedTime = -1;
    }
    else
    {
        // The viewpoint of the key at or before time; with none the live
        // viewpoint stays.
        auto it = m_keys.upper_bound(time);
        if (it != m_keys.begin())
            copy.GetGlobalRecord()->HeadTransform[0] = HeadAt(std::prev(it)->first);
    }
    KeyFrameManager* manager = m_core->GetKeyFrameManager();
    if (manager && manager->GetUsePrevCamera())
    {
        if (m_keys.empty())
        {
            manager->SetUsePrevCamera(false);
            manager->SetIsCapturingPreview(false);
            return;
        }
        auto it = m_keys.lower_bound(time);
        if (it != m_keys.begin())
            copy.GetGlobalRecord()->HeadTransform[0] = HeadAt(std::prev(it)->first);
        manager->SetUsePrevCamera(false);
    }
    const auto target = AddTarget(m_keys, time, hold);
    target.first->second.state = copy.Clone();
    if (!target.second)
        target.first->second.hold = hold;
    if (manager)
        manager->SetLastAddedCameraTransform(copy.GetGlobalRecord()->HeadTransform[0]);
    Save();
}

bool WorldStateTrack::MoveKeyFrame(int32_t oldTime, int32_t newTime, int32_t hold)
{
    const bool moved = Move(m_keys, oldTime, newTime, hold);
    Save();
    return moved;
}

void WorldStateTrack::DeleteAllKeyFrames()
{
    m_keys.clear();
    m_cachedTime = -1;
    if (m_db->IsOpen())
        m_db->Delete(KeyFrameStore::k_worldStateItem);
}

void WorldStateTrack::DeleteKeyFrame(int32_t time)
{
    const auto it = FindShowing(m_keys, time);
    if (it != m_keys.end())
        m_keys.erase(it);
    m_cachedTime = -1;
    Save();
}

WorldState WorldStateTrack::Evaluate(int32_t time) const
{
    if (m_keys.empty())
    {
        WorldState empty;
        empty.Reset();
        return empty;
    }
    const auto seg = Locate(m_keys, time);
    if (!seg.blend)
        return seg.k->second.state.Clone();
    return BlendWorldStates(seg.p0->second.state, seg.k->second.state, seg.r->second.state, seg.p3->second.state,
                            seg.u);
}

bool WorldStateTrack::HasRotation(int32_t time) const
{
    const WorldState value = Evaluate(time);
    return value.GetGlobalRecord()->RotationCount > 0;
}

void WorldStateTrack::ApplyAtTime(int32_t time)
{
    if (m_keys.empty() || !m_core || !m_core->GetWorldState())
        return;
    WorldState* live = m_core->GetWorldState();
    const WorldState value = Evaluate(time);
    // In place: the live record's address is kept by its readers.
    live->SetRawGlobalRecord(value.GetRawGlobalRecord());
    live->CopySlots(value);
    live->SetIsDirty(true);
    const glm::mat4 head = live->GetGlobalRecord()->HeadTransform[0];
    const glm::vec3 p(head[3]);
    const glm::quat q = KeyFrameBlend::RotationOf(head);
    KeyFrameManager* manager = m_core->GetKeyFrameManager();
    if (manager && (manager->GetIsCapturing() || manager->GetShouldStartCapture()))
    {
        QX::Camera* camera = m_core->GetCamera();
        camera->SetDirection(KeyFrameBlend::ViewDirection(q));
        camera->SetPosition(p);
        const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
        if (mode == "Stereo 360" || mode == "Stereo 180" || mode == "Mono 360")
        {
            const glm::vec3 d = camera->GetDirection();
            m_core->GetVRWorldTransform()->SetAngle(std::atan2(d.y, d.x) - 1.5707964f);
        }
    }
    if (VoxelProject* project = m_core->GetCurrentProject())
    {
        project->GetOctree()->SetFakeHeadPosition(p);
        if (CutPlaneManager* planes = project->GetCutPlaneManager())
            planes->SetAreMenusDirty(0x0101);
    }
}

void WorldStateTrack::DrawKeyFrames(int32_t time)
{
    const bool changed = time != m_cachedTime;
    if (changed)
    {
        m_poseCache.clear();
        for (const auto& entry : m_keys)
        {
            const glm::mat4 head = HeadAt(entry.first);
            m_poseCache.push_back({glm::vec3(head[3]), KeyFrameBlend::RotationOf(head)});
        }
        if (!m_keys.empty())
        {
            const glm::mat4 head = HeadAt(time);
            m_currentPose = {glm::vec3(head[3]), KeyFrameBlend::RotationOf(head)};
        }
    }
    if (m_core)
    {
        int number = 1;
        for (const Pose& pose : m_poseCache)
            DrawCameraGlyph(m_core, pose.position, pose.rotation, glm::ivec3(255, 255, 255), std::to_string(number++));
        KeyFrameManager* manager = m_core->GetKeyFrameManager();
        if (manager && !m_poseCache.empty())
            if (std::shared_ptr<QX::Texture> preview = manager->GetPreviewTexture())
                DrawCameraPreview(m_core, manager->GetLastAddedCameraTransform(), preview);
        if (!m_keys.empty())
            DrawCameraGlyph(m_core, m_currentPose.position, m_currentPose.rotation, glm::ivec3(230, 0, 0), "");
    }
    if (changed && !m_keys.empty())
        ApplyAtTime(time);
    m_cachedTime = time;
}

int32_t WorldStateTrack::GetEndTime() const
{
    return EndTime(m_keys);
}

std::pair<int32_t, int32_t> WorldStateTrack::GetKeyFrameTime(int32_t time) const
{
    return KeyFrameTime(m_keys, time);
}

std::map<int32_t, int32_t> WorldStateTrack::GetKeyFrames() const
{
    return KeyFrames(m_keys);
}
