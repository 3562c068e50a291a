#include "keyframes/cameravaluetrack.h"

#include <cmath>
#include <stdexcept>

#include "engine/core.h"
#include "keyframes/keyframedrawing.h"
#include "keyframes/keyframetimeline.h"
#include "logging/logging.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "screensaver/screensaver.h"
#include "vrselector/vrselector.h"

using namespace KeyFrameTimeline;

CameraValueTrack::CameraValueTrack(Core* core) : m_core(core) {}

CameraValueTrack::~CameraValueTrack() = default;

const std::vector<glm::vec4>& CameraValueTrack::ClipCorners()
{
    static const std::vector<glm::vec4> corners = [] {
        std::vector<glm::vec4> out;
        for (int i = 0; i < 8; ++i)
            out.emplace_back(2 * (i & 1) - 1, 2 * ((i >> 1) & 1) - 1, 2 * ((i >> 2) & 1) - 1, 1.0f);
        return out;
    }();
    return corners;
}

void CameraValueTrack::InjectDB(std::shared_ptr<ProjectIO::DBAccessor> db)
{
    m_db = std::move(db);
    m_db->Delete(KeyFrameStore::k_legacyCameraItem);
    std::string bytes;
    std::map<int32_t, CameraKey> keys;
    if (m_db->GetRaw(KeyFrameStore::RawKey(m_db->GetExperiment(), KeyFrameStore::k_cameraItem), &bytes))
    {
        try
        {
            keys = KeyFrameStore::ReadCameraKeys(bytes);
        }
        catch (const std::runtime_error& error)
        {
            // The bytes stay until the track is edited; another store's
            // keys must not be saved here.
            Print(PRINT_WARNING, "Key frames: the stored camera track does not read (%s)", error.what());
        }
    }
    m_keys = std::move(keys);
    m_hasStore = true;
}

void CameraValueTrack::Save()
{
    if (!m_hasStore || !m_db->IsOpen())
        return;
    m_db->PutRaw(KeyFrameStore::RawKey(m_db->GetExperiment(), KeyFrameStore::k_cameraItem),
                 KeyFrameStore::WriteCameraKeys(m_keys));
}

void CameraValueTrack::AddKeyFrame(int32_t time, int32_t hold, const glm::mat4& camera)
{
    const auto target = AddTarget(m_keys, time, hold);
    CameraKey& key = target.first->second;
    key.primary.position = glm::vec3(camera[3]);
    key.primary.rotation = KeyFrameBlend::RotationOf(camera);
    key.primary.scale = 1.0f;
    key.secondary = KeyTransform();
    if (!target.second)
        key.hold = hold;
    Save();
}

bool CameraValueTrack::MoveKeyFrame(int32_t oldTime, int32_t newTime, int32_t hold)
{
    const bool moved = Move(m_keys, oldTime, newTime, hold);
    Save();
    return moved;
}

void CameraValueTrack::DeleteAllKeyFrames()
{
    m_keys.clear();
    if (m_hasStore && m_db->IsOpen())
        m_db->Delete(KeyFrameStore::k_cameraItem);
}

void CameraValueTrack::DeleteKeyFrame(int32_t time)
{
    const auto it = FindShowing(m_keys, time);
    if (it != m_keys.end())
        m_keys.erase(it);
    Save();
}

CameraKey CameraValueTrack::Evaluate(int32_t time) const
{
    if (m_keys.empty())
        return CameraKey();
    const auto seg = Locate(m_keys, time);
    if (!seg.blend)
        return seg.k->second;
    CameraKey out;
    out.primary = KeyFrameBlend::CatmullRom(seg.p0->second.primary, seg.k->second.primary, seg.r->second.primary,
                                            seg.p3->second.primary, seg.u);
    out.secondary = KeyFrameBlend::CatmullRom(seg.p0->second.secondary, seg.k->second.secondary,
                                              seg.r->second.secondary, seg.p3->second.secondary, seg.u);
    return out;
}

void CameraValueTrack::ApplyAtTime(int32_t time)
{
    // An empty track has no viewpoint to give.
    if (!m_core || m_keys.empty())
        return;
    const CameraKey value = Evaluate(time);
    const glm::quat q = value.primary.rotation;
    const glm::vec3 p = value.primary.position;
    VRSelector* selector = m_core->GetVRSelector();
    ScreenSaver* saver = m_core->GetScreenSaver();
    const bool saverOn = saver && saver->GetIsScreenSaverOn();
    if (!(selector && selector->ShouldUseVirtualDisplay()) || saverOn)
    {
        const glm::vec3 d = KeyFrameBlend::ViewDirection(q);
        m_core->GetCamera()->SetDirection(d);
        // A vertical view leaves the yaw as it is.
        if (d.x != 0.0f || d.y != 0.0f)
            m_core->GetVRWorldTransform()->SetAngle(std::atan2(d.y, d.x));
        if (saverOn)
            m_core->GetCamera()->SetPosition(p);
        else
            m_core->GetVRWorldTransform()->SetPosition(p);
    }
    if (VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject()))
        project->GetOctree()->SetFakeHeadPosition(p);
}

void CameraValueTrack::DrawKeyFrames(int32_t time)
{
    if (!m_core)
        return;
    int number = 1;
    for (const auto& entry : m_keys)
    {
        const CameraKey value = Evaluate(entry.first);
        DrawCameraGlyph(m_core, value.primary.position, value.primary.rotation, glm::ivec3(255, 255, 255),
                        " " + std::to_string(number++) + " ");
    }
    if (!m_keys.empty())
    {
        const CameraKey value = Evaluate(time);
        DrawCameraGlyph(m_core, value.primary.position, value.primary.rotation, glm::ivec3(200, 0, 0), "");
    }
}

int32_t CameraValueTrack::GetEndTime() const
{
    return EndTime(m_keys);
}

std::pair<int32_t, int32_t> CameraValueTrack::GetKeyFrameTime(int32_t time) const
{
    return KeyFrameTime(m_keys, time);
}

std::map<int32_t, int32_t> CameraValueTrack::GetKeyFrames() const
{
    return KeyFrames(m_keys);
}
