#include "keyframes/keyframemanager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <boost/filesystem.hpp>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "audio/audiostreamsource.h"
#include "capture/captureexport.h"
#include "capture/capturemanager.h"
#include "capture/capturereceiver.h"
#include "capture/keyframecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "dronecamera/dronecamera.h"
#include "engine/ovapplication.h"
#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/cameravaluetrack.h"
#include "keyframes/worldstatetrack.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "vrselector/vrselector.h"

namespace
{
// The rotation that turns +z into axis (unit).
glm::mat4 RotationBetweenZ(const glm::vec3& axis)
{
    return glm::mat4_cast(glm::rotation(glm::vec3(0.0f, 0.0f, 1.0f), axis));
}
} // namespace

KeyFrameManager::KeyFrameManager(Core* core) : m_core(core), m_db(std::make_shared<ProjectIO::DBAccessor>())
{
    m_tracks[k_introTrack] = std::make_shared<CameraValueTrack>(core);
    m_tracks[k_userTrack] = std::make_shared<WorldStateTrack>(core);
    m_rotationHandle = std::make_shared<InteractivePoint>();
    m_rotationHandle->m_enabled = false;
    if (core && core->GetObjectScene())
        core->GetObjectScene()->AddObject(m_rotationHandle, "Default");
    if (core && core->GetGeometryRenderer())
    {
        m_previewTexture = QX::Texture::Create();
        m_previewTexture->Bind(0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        m_previewTexture->Unbind();
    }
    m_previewBorder = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(k_previewWidth, k_previewBorder, 1));
    unsigned char* border = m_previewBorder.GetData();
    for (size_t i = 0; i + 3 <= m_previewBorder.GetDataSize(); i += 3)
    {
        border[i] = 0x31;
        border[i + 1] = 0x64;
        border[i + 2] = 0x79;
    }
}

KeyFrameManager::~KeyFrameManager() = default;

void KeyFrameManager::InjectDB(std::shared_ptr<ProjectIO::DBAccessor> db)
{
    m_db = db;
    m_tracks[k_userTrack]->InjectDB(std::move(db));
}

int32_t KeyFrameManager::GetEndTime() const
{
    int32_t end = std::max(0, m_tracks[k_userTrack]->GetEndTime());
    if (m_playIntroSequence)
        end = std::max(end, m_tracks[k_introTrack]->GetEndTime());
    return end;
}

void KeyFrameManager::UpdateTotalTime()
{
    // In 64 bits: a stored key near the end of the int32 range must not wrap.
    const int64_t margin = static_cast<int64_t>(static_cast<double>(m_totalTime) * 0.05);
    const int64_t total = std::max<int64_t>(
        {k_minTotalTime, m_time + margin, static_cast<int64_t>(m_tracks[k_userTrack]->GetEndTime()) + margin});
    m_totalTime = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

void KeyFrameManager::ApplyPlaying(int32_t time)
{
    m_tracks[m_playIntroSequence ? k_introTrack : k_userTrack]->ApplyAtTime(time);
}

void KeyFrameManager::UpdateProjectFrames()
{
    VoxelProject* p = m_core ? BaseProject::ToVoxelProject(m_core->GetProject()) : nullptr;
    if (!p)
        return;
    const float seconds = static_cast<float>(m_time) * 0.001f;
    const int f = static_cast<int>(p->GetFrameHzValue() * seconds);
    VoxelProject* a = m_core->GetAttachedProject();
    if (!a)
    {
        const int count = p->GetFrameCount();
        if (f >= 0 && count > 0)
            p->LoadFrame(f % count, true);
        return;
    }
    const int count = std::max(p->GetFrameCount(), a->GetFrameCount());
    if (count <= 0)
        return;
    if (f >= 0)
        p->LoadFrame(f % count, true);
    const int g = static_cast<int>(a->GetFrameHzValue() * seconds);
    if (g >= 0)
        a->LoadFrame(g % count, true);
}

void KeyFrameManager::SetTime(int32_t time, bool apply)
{
    if (time < 0)
        return;
    m_lastTime = m_time;
    m_time = time;
    UpdateTotalTime();
    if (apply)
        ApplyPlaying(m_time);
    UpdateProjectFrames();
}

void KeyFrameManager::JumpTimeToKeyFrame(int track, bool forward)
{
    const std::map<int32_t, int32_t> keys = m_tracks[track]->GetKeyFrames();
    if (keys.empty())
        return;
    int32_t target;
    if (forward)
    {
        const auto it = keys.upper_bound(m_time);
        target = it == keys.end() ? keys.begin()->first : it->first;
    }
    else
    {
        const auto it = keys.lower_bound(m_time);
        target = it == keys.begin() ? std::prev(keys.end())->first : std::prev(it)->first;
    }
    SetTime(target, true);
}

void KeyFrameManager::SetTimeAndMoveKeyFrame(int track, int32_t newTime)
{
    const std::shared_ptr<ITrack>& t = m_tracks[track];
    const int32_t diff = newTime - m_time;
    const std::pair<int32_t, int32_t> key = t->GetKeyFrameTime(m_time);
    if (!t->MoveKeyFrame(key.first, key.first + diff, key.second))
        return;
    if (newTime >= 0)
    {
        m_lastTime = m_time;
        m_time = newTime;
        UpdateTotalTime();
        UpdateProjectFrames();
    }
    // Later keys follow in the order that never meets a key not yet moved.
    const std::map<int32_t, int32_t> keys = t->GetKeyFrames();
    std::vector<std::pair<int32_t, int32_t>> after;
    for (const auto& entry : keys)
        if (entry.first > key.first + diff)
            after.push_back(entry);
    if (diff > 0)
        std::reverse(after.begin(), after.end());
    if (diff != 0)
        for (const auto& entry : after)
            t->MoveKeyFrame(entry.first, entry.first + diff, entry.second);
}

void KeyFrameManager::DeleteCurrentKeyFrame(int track)
{
    m_tracks[track]->DeleteKeyFrame(m_time);
}

void KeyFrameManager::DeleteAllKeyFrames()
{
    m_tracks[k_userTrack]->DeleteAllKeyFrames();
    BaseProject* project = m_core ? m_core->GetProject() : nullptr;
    if (project && project->GetROIManager())
        project->GetROIManager()->ResetROI();
    m_lastTime = m_time;
    m_time = 0;
    UpdateTotalTime();
    ApplyPlaying(0);
    UpdateProjectFrames();
}

void KeyFrameManager::ResetUserKeyFrames()
{
    // The closing project's store may still be open: unbound first, its keys
    // leave memory only, never the store.
    m_db = std::make_shared<ProjectIO::DBAccessor>();
    m_tracks[k_userTrack]->InjectDB(m_db);
    m_tracks[k_userTrack]->DeleteAllKeyFrames();
    m_totalTime = k_minTotalTime;
    m_playKeyFrameSequence = false;
    m_time = 0;
    m_areMenusDirty[0] = m_areMenusDirty[1] = true;
    m_previewValid = false;
}

std::string KeyFrameManager::VideoFolderName(std::string name)
{
    // A name from a project file must not lead the video anywhere else.
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    return name == "." || name == ".." ? std::string() : name;
}

bool KeyFrameManager::RecordMP4(const std::string& given)
{
    // The preview's receiver holds the capture until its shot is taken; the
    // video's would be put aside and come out empty.
    if (m_isCapturingPreview)
    {
        m_exportQueued = true;
        m_queuedExportPath = given;
        return true;
    }
    CaptureManager* capture = m_core ? m_core->GetCaptureManager() : nullptr;
    if (!capture)
    {
        Print(PRINT_ERROR, "The key frames cannot be recorded: there is no capture to record them with.");
        return false;
    }
    m_exportQueued = false;
    m_queuedExportPath.clear();
    m_playKeyFrameSequence = false;
    m_time -= m_time % 100;
    boost::filesystem::path path(given);
    if (given.empty())
    {
        std::string name = QX::FileSystem::GenDateTimeSecStr();
        BaseProject* project = m_core ? m_core->GetProject() : nullptr;
        const std::string folder = project ? VideoFolderName(project->GetProjectName()) : std::string();
        if (!folder.empty())
            name = (boost::filesystem::path(folder) / name).string();
        path = QX::FileSystem::GetAbsolutePath(name, QX::Location::UserVideos);
        boost::system::error_code error;
        boost::filesystem::create_directories(path.parent_path(), error);
        if (error || !boost::filesystem::is_directory(path.parent_path()))
        {
            Print(PRINT_ERROR, "The key frames cannot be recorded: the folder %s cannot be made (%s).",
                  path.parent_path().string().c_str(),
                  error ? error.message().c_str() : "a file of that name is there");
            return false;
        }
    }
    const glm::ivec2 size = CaptureExportSize(ConfigManager::GetStringVariable("videoCaptureMode"),
                                              ConfigManager::GetIntVariable("videoCaptureResolution"));
    capture->SetReciever(
        std::make_shared<KeyFrameCaptureReceiver>(path.string(), size, s_captureSampleRate, GetEndTime(), m_core));
    m_shouldStartCapture = true;
    if (m_core && m_core->GetGeometryRenderer())
        m_core->GetGeometryRenderer()->Clear(false);
    m_lastTime = m_time;
    m_time = 0;
    UpdateTotalTime();
    ApplyPlaying(0);
    UpdateProjectFrames();
    if (m_core && m_core->GetRoom())
        m_core->GetRoom()->SetProgressBarCancelAction(1);
    return true;
}

void KeyFrameManager::SetIsCapturing(bool capturing)
{
    m_isCapturing = capturing;
    VoxelProject* p = m_core ? BaseProject::ToVoxelProject(m_core->GetProject()) : nullptr;
    VoxelProject* a = m_core ? m_core->GetAttachedProject() : nullptr;
    const bool highQuality = ConfigManager::GetBoolVariable("useHighDataQuality");
    if (!capturing)
    {
        m_time -= m_time % 100;
        for (VoxelProject* project : {p, a})
            if (project)
            {
                project->GetOctree()->SetForceHighRes(false);
                RecoverStrideAndFoveation(project);
            }
        m_qualityRaised = false;
    }
    // The capture manager calls this again on frames that need no picture:
    // only the first call of a capture keeps the user's settings.
    else if (highQuality && p && !m_qualityRaised)
    {
        if (m_core->GetMenuStateMachine())
            m_core->GetMenuStateMachine()->SetIsMenuOpen(false, true);
        for (VoxelProject* project : {p, a})
            if (project)
            {
                project->GetOctree()->SetForceHighRes(true);
                SaveStrideAndFoveation(project);
                if (std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock())
                    dvr->SetFoveated(false);
            }
        m_qualityRaised = true;
    }
    if (highQuality && m_core && m_core->GetVRSelector())
        m_core->GetVRSelector()->TrySetState(0);
}

void KeyFrameManager::SaveStrideAndFoveation(VoxelProject* project)
{
    if (!project)
        return;
    const int slot = m_core && project == m_core->GetAttachedProject() ? 1 : 0;
    RenderSchemes* schemes = project->GetRenderSchemes();
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    if (RenderSchemes::Render::FloatParameter* quality = render ? render->FindFloatParameter("Quality") : nullptr)
    {
        m_savedQuality[slot] = quality->value;
        quality->value = quality->min;
    }
    if (std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock())
        m_savedFoveated[slot] = dvr->GetIsFoveated();
}

void KeyFrameManager::RecoverStrideAndFoveation(VoxelProject* project)
{
    if (!project)
        return;
    const int slot = m_core && project == m_core->GetAttachedProject() ? 1 : 0;
    RenderSchemes* schemes = project->GetRenderSchemes();
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    RenderSchemes::Render::FloatParameter* quality = render ? render->FindFloatParameter("Quality") : nullptr;
    if (m_savedQuality[slot] != -1.0f && quality)
    {
        quality->value = m_savedQuality[slot];
        m_savedQuality[slot] = -1.0f;
    }
    if (std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock())
        dvr->SetFoveated(m_savedFoveated[slot]);
}

void KeyFrameManager::SetPlayIntroSequence(bool play)
{
    // A room without camera places has no intro: playing an empty track
    // would put the viewpoint at the origin and hold the projects at frame 0.
    if (play && m_tracks[k_introTrack]->GetKeyFrames().empty())
        return;
    m_playIntroSequence = play;
    m_areKeyFramesActive = play;
    // Only the clock: the projects keep the frames they show.
    if (!play)
        m_time = 0;
}

void KeyFrameManager::SetPlayKeyFrameSequence(bool play)
{
    m_playKeyFrameSequence = play;
    if (play)
        m_areKeyFramesActive = true;
    else
        m_time -= m_time % 100;
}

void KeyFrameManager::SetAreMenusDirty(bool first, bool second)
{
    m_areMenusDirty[0] = first;
    m_areMenusDirty[1] = second;
    if (first || second)
        UpdateTotalTime();
}

void KeyFrameManager::SetShowRotationHandle(bool show)
{
    m_showRotationHandle = show;
    m_rotationHandle->m_enabled = show;
}

std::shared_ptr<QX::Texture> KeyFrameManager::GetPreviewTexture() const
{
    return m_previewValid ? m_previewTexture : nullptr;
}

void KeyFrameManager::UpdatePreviewTexture()
{
    if (!m_core || !m_core->GetCaptureManager() || !m_previewTexture)
        return;
    const Raster image = m_core->GetCaptureManager()->GetLastRaster();
    const glm::ivec3 size = image.GetSize();
    if (image.GetDataType() != Raster::RGB8 || !image.GetData() || size.x != k_previewWidth ||
        size.y != k_previewHeight)
        return;
    m_previewTexture->Bind(0);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8, size.x, size.y, 0, GL_RGB, GL_UNSIGNED_BYTE, image.GetData());
    const unsigned char* border = m_previewBorder.GetData();
    const int b = k_previewBorder;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, k_previewWidth, b, GL_RGB, GL_UNSIGNED_BYTE, border);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, b, k_previewHeight, GL_RGB, GL_UNSIGNED_BYTE, border);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, k_previewHeight - b, k_previewWidth, b, GL_RGB, GL_UNSIGNED_BYTE, border);
    glTexSubImage2D(GL_TEXTURE_2D, 0, k_previewWidth - b, 0, b, k_previewHeight, GL_RGB, GL_UNSIGNED_BYTE, border);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    m_previewTexture->Unbind();
    m_previewTexture->width = k_previewWidth;
    m_previewTexture->height = k_previewHeight;
    m_previewValid = true;
}

void KeyFrameManager::Update(float dt)
{
    if (!m_areKeyFramesActive)
        return;
    CaptureManager* capture = m_core ? m_core->GetCaptureManager() : nullptr;
    // Once per shot, and never over a video being written: a receiver put in
    // every frame would take the place of whatever came after it. One that
    // another capture replaced comes back when the capture manager has let
    // go of it.
    const std::shared_ptr<CaptureReciever> preview = m_previewReceiver.lock();
    if (m_isCapturingPreview && capture && !m_isCapturing && !m_shouldStartCapture &&
        (!preview || capture->GetCaptureReceiver() != preview))
    {
        KeyFrameManager* self = this;
        const auto receiver = std::make_shared<SingleFrameCaptureReceiver>(
            glm::ivec2(k_previewWidth, k_previewHeight), false, [self](Raster) {
                // OpenGL and the capture manager's image belong to the main
                // thread.
                TaskManager::GetInstance()->AddCallback(
                    new std::function<void()>([self] { self->UpdatePreviewTexture(); }));
            });
        capture->SetReciever(receiver);
        m_previewReceiver = receiver;
    }
    if (m_exportQueued && !m_isCapturingPreview)
        RecordMP4(m_queuedExportPath);
    bool advance = true;
    if (m_playIntroSequence)
        m_tracks[k_introTrack]->ApplyAtTime(m_time);
    else if (m_playKeyFrameSequence)
        m_tracks[k_userTrack]->ApplyAtTime(m_time);
    else
    {
        advance = false;
        if (!m_isCapturing && !m_isCapturingPreview && !m_shouldStartCapture)
            m_tracks[k_userTrack]->DrawKeyFrames(m_time);
    }
    if (advance)
    {
        const float x = dt * 1000.0f + m_timeFraction;
        m_time += static_cast<int32_t>(x);
        m_timeFraction = x - static_cast<float>(static_cast<int32_t>(x));
        VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
        if (selector && selector->ShouldUseVirtualDisplay() && !m_playIntroSequence)
            m_tracks[k_userTrack]->DrawKeyFrames(m_time);
        const int32_t end = m_tracks[m_playIntroSequence ? k_introTrack : k_userTrack]->GetEndTime();
        if (m_time > end)
            m_time = 0;
        UpdateProjectFrames();
    }
    UpdateRotationHandle();
}

void KeyFrameManager::UpdateRotationHandle()
{
    BaseProject* project = m_core ? m_core->GetProject() : nullptr;
    ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    if (!transformation)
        return;
    InteractivePoint& handle = *m_rotationHandle;
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    if (m_showRotationHandle && !m_isCapturing && !m_isCapturingPreview && geometry)
    {
        const glm::ivec3 accent(GUILoader::GetInstance()->GetColorVariable("Accent") * 255.0f);
        if (handle.m_isGrabbed)
            geometry->AddVertex(handle.m_position, 0.007f, glm::ivec4(255, 175, 0, 255));
        geometry->AddOpaqueVertex(handle.m_position, 0.005f, accent);
        geometry->EndPoints();
        glm::vec3 d = glm::normalize(glm::vec3(handle.m_rotation[2]));
        if (std::isnan(d.x) || std::isnan(d.y) || std::isnan(d.z))
            d = glm::vec3(0.0f, 0.0f, -1.0f);
        geometry->AddOpaqueVertex(handle.m_position, 0.002f, accent);
        geometry->AddOpaqueVertex(handle.m_position + 0.05f * d, 0.002f, accent);
        geometry->EndLineStrip();
        geometry->AddOpaqueVertex(handle.m_position + 0.04f * d, 0.007f, accent);
        geometry->AddOpaqueVertex(handle.m_position + 0.055f * d, 0.0001f, accent);
        geometry->EndSWCCylinders();
        // Drawn the first time the handle shows: most sessions, and every
        // still picture, never show it.
        if (!m_pivotLabelMade && m_core->GetLabelTextureFactory())
        {
            m_pivotLabelMade = true;
            TextEngine* text = TextEngine::GetInstance();
            const int style = text->GetFontStyleIndex("Large");
            m_pivotLabelSize = text->GetTextSize("Pivot Point", glm::ivec4(255), style);
            m_pivotLabelTexture = m_core->GetLabelTextureFactory()->GetLabelTexture(
                "Pivot Point", glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style, m_pivotLabelSize, false);
        }
        if (m_pivotLabelTexture)
        {
            geometry->SetQuadTexture(m_pivotLabelTexture, m_pivotLabelSize, m_pivotLabelSize / 2);
            geometry->AddVertex(handle.m_position - 0.025f * d, 0.00025f, glm::ivec4(255));
            geometry->EndBillboards();
        }
    }
    if (!handle.m_isGrabbed && m_handleWasGrabbed)
    {
        m_handleWasGrabbed = false;
        if (MultiplayerClient* client = m_core->GetMultiplayerClient())
        {
            client->UpdateRotationPoint(transformation->WorldToModel(handle.m_position));
            const glm::vec3 axis =
                glm::normalize(glm::vec3(transformation->GetInverseMatrix() * glm::vec4(glm::vec3(handle.m_rotation[2]), 0.0f)));
            client->UpdateRotationDirection(axis);
        }
        m_tracks[k_userTrack]->AddKeyFrame(m_time, 0, false);
    }
    else if (!handle.m_isGrabbed)
    {
        const StateSync::WorldState* world = m_core->GetWorldState();
        const StateSync::WorldState::GlobalRecord* record = world ? world->GetGlobalRecord() : nullptr;
        if (record)
        {
            const glm::vec3 point = record->RotationPoint;
            const glm::vec3 direction = record->RotationDirection;
            const glm::vec3 position = transformation->ModelToWorld(point);
            const glm::vec3 axis = glm::normalize(glm::vec3(transformation->GetMatrix() * glm::vec4(direction, 0.0f)));
            const glm::mat4 placed = glm::translate(glm::mat4(1.0f), position) * RotationBetweenZ(axis);
            handle.m_position = position;
            handle.m_rotation = glm::mat4(glm::mat3(placed));
        }
    }
    else
    {
        m_handleWasGrabbed = true;
    }
}

glm::vec3 KeyFrameManager::GetRotationDirection() const
{
    BaseProject* project = m_core ? m_core->GetProject() : nullptr;
    ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    if (!transformation)
        return glm::vec3(0.0f);
    return glm::normalize(
        glm::vec3(transformation->GetInverseMatrix() * glm::vec4(glm::vec3(m_rotationHandle->m_rotation[2]), 0.0f)));
}

void KeyFrameManager::ResetCameraTransformation()
{
    m_playIntroSequence = false;
    if (!m_core)
        return;
    VRSelector* selector = m_core->GetVRSelector();
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    const bool connected = client && client->GetState() == MultiplayerClient::Connected;
    QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
    QX::Camera* camera = m_core->GetCamera();
    if (!world || !camera)
        return;
    const bool headset = selector && selector->ShouldUseVirtualDisplay();
    if (!headset && !connected)
    {
        world->SetAngle(0.0f);
        camera->SetDirection(Constants::start_look_at_direction);
        world->SetPosition(Constants::start_monitor_mode_position);
        return;
    }
    DroneCamera* drone = m_core->GetDroneCamera();
    if (m_isCapturing || connected || (drone && drone->GetIsDroneEnabled()))
        return;
    float bottom = 0.0f;
    BaseProject* project = m_core->GetProject();
    if (ITransformation* transformation = project ? project->GetTransformation() : nullptr)
    {
        transformation->Reset();
        bottom = transformation->ModelToWorld(transformation->GetBoundingBox().second).y;
    }
    const float z = selector && selector->GetCurrentState() == VRSelector::VR_STATE_OCULUS ? world->GetPosition().z : 0.0f;
    // Face the project: turn the world so that the view's heading becomes +y.
    // Looking straight up or down has no heading to turn.
    const glm::vec3 direction = camera->GetDirection();
    const glm::vec2 heading(direction.x, direction.y);
    if (glm::dot(heading, heading) > 0.0f)
    {
        const glm::vec2 h = glm::normalize(heading);
        const float angle = std::acos(glm::clamp(h.y, -1.0f, 1.0f));
        const glm::vec2 turned(h.x * std::cos(angle) - h.y * std::sin(angle),
                               h.x * std::sin(angle) + h.y * std::cos(angle));
        const bool positive = std::abs(turned.x) < 0.0001f && std::abs(turned.y - 1.0f) < 0.0001f;
        world->SetAngle(world->GetAngle() + (positive ? angle : -angle));
    }
    world->SetPosition(glm::vec3(0.0f, 0.0f, z));
    const glm::vec3 pivot = world->GetHeadInWorld();
    world->SetPosition(glm::vec3(-pivot.x, -pivot.y - (bottom + 0.5f), z));
}
