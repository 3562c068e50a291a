#include "dronecamera/dronecamera.h"

#include <cmath>

#include <epoxy/gl.h>
#include <glm/geometric.hpp>

#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "capture/capturemanager.h"
#include "capture/capturereceiver.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/modelloader.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "statesync/worldstate.h"
#include "studio/imagedisplay.h"
#include "studio/imagerender.h"
#include "studio/studiogeometry.h"
#include "teleprompter/teleprompter.h"

namespace
{
constexpr const char* kCameraModel = "models/DroneCamera/CameraModel.bdae";
constexpr const char* kSourceName = "sources/dronecamera/dronecamera";
constexpr int kMirrorKind = 2;

// The world's fallback for a capture size without a frame buffer.
constexpr int kDefaultCaptureWidth = 870;
constexpr int kDefaultCaptureHeight = 546;
} // namespace

DroneCamera::DroneCamera(Core* core) : m_core(core), m_mirrorFrameBuffer(new QX::FrameBuffer())
{
    m_position = ConfigManager::GetVec3Variable("lastDronePosition");
    m_savedPosition = m_position;
    QX::ModelLoader loader;
    loader.SetMaterialFactory(core ? core->GetMaterialFactory() : nullptr);
    try
    {
        m_model.reset(loader.Load(kCameraModel, false));
    }
    catch (const std::exception& error)
    {
        Print(PRINT_ERROR, "Cannot read %s: %s", kCameraModel, error.what());
        PrintFunc("File:%s\nline:%d\n", kSourceName, __LINE__);
    }
    if (m_model)
        m_model->UploadMeshes(true);
    std::shared_ptr<ImageDisplay> mirror = std::make_shared<ImageDisplay>();
    mirror->SetKind(kMirrorKind);
    mirror->SetTexture(QX::Texture::Create(), glm::vec2(0.0f));
    mirror->CreateInteractiveObject(false);
    if (ImageRender* render = core ? core->GetImageRender() : nullptr)
        render->AddDisplay(mirror);
}

DroneCamera::~DroneCamera()
{
    ConfigManager::SetVec3Variable("lastDronePosition", m_position);
    m_model.reset();
    m_mirrorFrameBuffer.reset();
    m_receiver.reset();
}

std::shared_ptr<ImageDisplay> DroneCamera::GetMirror() const
{
    ImageRender* render = m_core ? m_core->GetImageRender() : nullptr;
    if (!render)
        return nullptr;
    const std::vector<ImageRender::Entry> mirrors = render->GetDisplaysOfKind(kMirrorKind);
    return mirrors.empty() ? nullptr : mirrors.front().second;
}

bool DroneCamera::IsCapturingKeyFrames() const
{
    const KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    return keyFrames && keyFrames->GetIsCapturing();
}

int DroneCamera::NarrationState() const
{
    const NarrationPlayer* player = m_core ? m_core->GetNarrationPlayer() : nullptr;
    return player ? player->GetState() : 0;
}

void DroneCamera::SetDroneEnabled(bool enabled)
{
    CaptureManager* captures = m_core ? m_core->GetCaptureManager() : nullptr;
    if (m_isEnabled)
    {
        if (enabled)
            return;
        m_isEnabled = false;
        // While key frames are captured the capture keeps this receiver.
        if (!IsCapturingKeyFrames() && captures)
            captures->SetReciever(nullptr);
        return;
    }
    if (!enabled || IsCapturingKeyFrames())
        return;
    m_receiver = std::make_shared<StudioCameraReceiver>(
        glm::ivec2(m_captureSize.m_framebufferWidth, m_captureSize.m_framebufferHeight));
    if (captures)
        captures->SetReciever(m_receiver);
    m_isEnabled = true;
}

void DroneCamera::SetDronePosition(const glm::vec3& position)
{
    if (Teleprompter* teleprompter = m_core ? m_core->GetTeleprompter() : nullptr)
        teleprompter->SetPosition(
            Studio::KeepInCameraView(teleprompter->GetPosition(), m_position, position, m_focusPoint));
    m_position = position;
}

void DroneCamera::SetFocusMode(int mode)
{
    m_focusMode = mode;
    if (mode == 1)
    {
        const VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
        if (project && project->GetTransformation())
            m_focusPoint = project->GetTransformation()->ModelToWorld(glm::vec3(0.0f));
        return;
    }
    if (const QX::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr)
        m_focusPoint = world->GetAnchorInWorld();
}

glm::mat4 DroneCamera::GetTransform() const
{
    return Studio::StudioCameraFrame(m_position, m_focusPoint);
}

void DroneCamera::SetCaptureSize(const QX::ScreenBufferSizes& sizes)
{
    m_captureSize = sizes;
    m_captureSizeChanged = true;
}

void DroneCamera::Update(float)
{
    std::shared_ptr<ImageDisplay> mirror = GetMirror();
    const bool capturing = IsCapturingKeyFrames();
    if (m_model)
        m_model->SetVisible(m_isEnabled && !m_viewerNear);
    if (mirror)
        mirror->SetVisible(m_isEnabled && !capturing);
    m_shouldDrawAvatarMesh = false;
    if (m_enableRequested)
    {
        SetDroneEnabled(true);
        m_enableRequested = false;
        return;
    }
    if (!m_isEnabled)
        return;
    VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
    if (project)
        project->GetOctree()->SetFakeHeadPosition(m_position);
    if (m_captureSizeChanged)
    {
        if (m_captureSize.m_framebufferWidth == 0 || m_captureSize.m_framebufferHeight == 0)
            m_captureSize = QX::ScreenBufferSizes{kDefaultCaptureWidth, kDefaultCaptureHeight, kDefaultCaptureWidth,
                                                  kDefaultCaptureHeight};
        if (StudioCameraReceiver* receiver = dynamic_cast<StudioCameraReceiver*>(m_receiver.get()))
            receiver->SetSize(glm::ivec2(m_captureSize.m_framebufferWidth, m_captureSize.m_framebufferHeight));
        m_captureSizeChanged = false;
    }

    const int state = NarrationState();
    const bool playing = state == 2;
    const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    const int clientState = client ? static_cast<int>(client->GetState()) : 0;
    glm::mat4 recordedHead(1.0f);
    if (const StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr)
        recordedHead = world->GetGlobalRecord()->HeadTransform[0];
    const QX::VRWorldTransform* vrWorld = m_core ? m_core->GetVRWorldTransform() : nullptr;
    const glm::vec3 pivot = vrWorld ? vrWorld->GetHeadInWorld() : glm::vec3(0.0f);

    if (m_focusMode == 1)
    {
        if (project && project->GetTransformation())
            m_focusPoint = project->GetTransformation()->ModelToWorld(glm::vec3(0.0f));
    }
    else if (!playing || clientState == MultiplayerClient::Connected)
        m_focusPoint = pivot;
    else
        m_focusPoint = glm::vec3(recordedHead[3]);

    const bool recording = state == 1;
    if (recording)
        m_position = m_savedPosition;
    else
    {
        m_savedFocusPoint = m_focusPoint;
        m_savedPosition = m_position;
    }

    const bool replayingOutsideSession = playing && clientState != MultiplayerClient::Connected;
    if (QX::Camera* camera = m_core ? m_core->GetCamera() : nullptr)
    {
        if (replayingOutsideSession || (!capturing && !recording))
        {
            camera->SetPosition(m_position);
            camera->SetDirection(glm::normalize(m_focusPoint - m_position));
            if (m_model)
            {
                m_model->m_localMatrices[0] = GetTransform();
                m_model->MarkDirty();
            }
        }
        else
        {
            camera->SetPosition(m_savedPosition);
            camera->SetDirection(glm::normalize(m_savedFocusPoint - m_savedPosition));
        }
    }

    const glm::vec3 viewer = replayingOutsideSession ? glm::vec3(recordedHead[3]) : pivot;
    m_viewerNear = glm::distance(viewer, m_position) < 0.4f;

    UpdateAvatar(playing, clientState, recording, recordedHead);

    if (!mirror)
        return;
    mirror->SetVisible(!m_viewerNear && !playing);
    if (const CaptureManager* captures = m_core ? m_core->GetCaptureManager() : nullptr)
        SetMirrorPicture(captures->GetLastRaster());
    if (!recording)
    {
        const glm::mat4 frame = GetTransform();
        glm::mat4 mirrorFrame(1.0f);
        mirrorFrame[0] = frame[0];
        mirrorFrame[1] = frame[2];
        mirrorFrame[2] = frame[1];
        const glm::vec3 forward(frame[2]), up(frame[1]);
        const float lift = 0.01f - mirror->GetHalfHeightVector().z;
        mirror->SetPosition(m_position - 0.075f * forward + lift * up);
        mirror->SetRotation(mirrorFrame);
    }
}

void DroneCamera::UpdateAvatar(bool playing, int clientState, bool recording, const glm::mat4& recordedHead)
{
    const bool capturing = IsCapturingKeyFrames();
    const bool replaying = playing && capturing;
    const bool connected = clientState == MultiplayerClient::Connected;
    const glm::vec4 accent = GUILoader::GetInstance()->GetColorVariable("AccentSolid");
    glm::ivec3 colour(glm::vec3(accent) * 255.0f);
    if (connected || replaying || recording)
    {
        const uint32_t argb = static_cast<uint32_t>(ConfigManager::GetIntVariable("avatarColorARGB"));
        colour = glm::ivec3((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    }
    const AudioScene* audio = m_core ? m_core->GetAudioScene() : nullptr;
    float mouth = 0.0f;
    if (audio && (!playing || capturing))
        mouth = static_cast<float>(audio->GetUserAmplitude(0)) / 8192.0f;
    if (audio && (connected || clientState == MultiplayerClient::Paused))
        mouth = static_cast<float>(audio->GetCaptureAmplitude()) / 8192.0f;
    const int emotion = ConfigManager::GetIntVariable("avatarEmotion");
    glm::mat4 pose(1.0f);
    if (const QX::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr)
    {
        pose = world->GetRotatedDeviceMatrix();
        pose[3] = glm::vec4(world->GetHeadInWorld(), 1.0f);
    }
    if (replaying)
        pose = recordedHead;
    const AvatarManager* avatars = m_core ? m_core->GetAvatarManager() : nullptr;
    if (avatars && avatars->HasUserAvatar(-1))
    {
        m_shouldDrawAvatarMesh = true;
        m_avatarMouthOpen = mouth;
        return;
    }
    if (GeometryRenderer* geometry = m_core ? m_core->GetGeometryRenderer() : nullptr)
        geometry->DrawRemoteUser(colour, pose, mouth, true, emotion);
}

void DroneCamera::SetMirrorPicture(Raster raster)
{
    const std::shared_ptr<ImageDisplay> mirror = GetMirror();
    if (!mirror || !raster.Valid())
        return;
    if (raster.GetDataType() == Raster::R8)
        raster = Raster::Combine(raster, raster, raster);
    const glm::ivec3 size = raster.GetSize();
    const bool rgba = raster.GetDataType() == Raster::RGBA8;
    if (!rgba && raster.GetDataType() != Raster::RGB8)
        return;
    if (!m_mirrorFrameBuffer->IsMade())
        m_mirrorFrameBuffer->Create(size.x, size.y, false, true, false, true);
    else
        m_mirrorFrameBuffer->Resize(size.x, size.y);
    const std::shared_ptr<QX::Texture> texture = m_mirrorFrameBuffer->GetColorTexture();
    if (!texture)
        return;
    texture->Bind(0);
    // A raster's rows are padded to four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, rgba ? GL_SRGB8_ALPHA8 : GL_SRGB8, size.x, size.y, 0, rgba ? GL_RGBA : GL_RGB,
                 GL_UNSIGNED_BYTE, raster.GetData());
    texture->Unbind();
    mirror->SetTexture(texture, glm::vec2(static_cast<float>(size.x), static_cast<float>(size.y)));
    mirror->SetScale(ConfigManager::GetFloatVariable("mirrorSize"));
}
