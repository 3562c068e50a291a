// Where the monitor camera stands for thumbnails and narration captures, and
// the other users' avatars drawn into a view.
#include "engine/ovapplication.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "dronecamera/dronecamera.h"
#include "engine/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxvr/vrdevice.h"
#include "statesync/worldstate.h"
#include "vrselector/vrselector.h"

namespace
{
glm::mat4 RotationOf(const glm::mat4& m)
{
    glm::mat4 rotation = m;
    rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    return rotation;
}

glm::ivec3 ColorBytes(uint32_t argb)
{
    return glm::ivec3((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// A marker plane over a user's head, through three points of the head frame.
void HeadMarker(GeometryRenderer& geometry, const glm::mat4& head, const glm::vec3& corner, const glm::vec3& along,
                const glm::vec3& down, const char* texture)
{
    for (const glm::vec3& p : {corner, along, down})
        geometry.AddVertex(glm::vec3(head * glm::vec4(p, 1.0f)), 0.0f, glm::ivec4(0));
    geometry.SetQuadTexture(QX::TextureManager::GetInstance()->GetTexture(texture, true), glm::ivec2(256),
                            glm::ivec2(0));
    geometry.EndAlphaPlanes(false);
}
} // namespace

glm::vec3 ovApplication::ThumbnailCameraPosition(const glm::vec3& s)
{
    glm::vec3 position(0.0f, 0.0f, 1.4f);
    if (s.x <= s.y && s.x <= s.z)
        position.x = -1.0f;
    else if (s.y <= s.z)
        position.y = -1.0f;
    else
    {
        position.z = 2.4f;
        position.y = -0.001f;
    }
    return position;
}

float ovApplication::CaptureSmoothingFactor(int frameRate, float smoothing)
{
    if (frameRate <= 0)
        return 1.0f;
    const float fps = static_cast<float>(frameRate);
    return ((smoothing - 1.0f) * (1.0f - fps) * 0.25f + fps) / fps;
}

void ovApplication::NarrationCaptureCamera(QX::Camera& camera, bool anaglyph, bool stereo, bool mono360)
{
    const StateSync::WorldState::GlobalRecord* shared = m_core->GetWorldState()->GetGlobalRecord();
    if (!shared)
        return;
    glm::mat4 rotation = RotationOf(shared->HeadTransform[0]);
    glm::vec3 position(shared->HeadTransform[0][3]);
    if (m_smoothedPosition != glm::vec3(0.0f))
    {
        const float a = CaptureSmoothingFactor(ConfigManager::GetIntVariable("captureFrameRate"),
                                               ConfigManager::GetFloatVariable("cameraSmoothing"));
        rotation = glm::mat4_cast(glm::slerp(glm::quat_cast(m_smoothedRotation), glm::quat_cast(rotation), a));
        position = m_smoothedPosition + (position - m_smoothedPosition) * a;
    }
    m_smoothedRotation = rotation;
    m_smoothedPosition = position;
    glm::vec3 viewer = shared->NarrationViewerPosition;
    glm::vec3 look = shared->NarrationViewerLookDirection;
    glm::vec3 up(0.0f, 0.0f, 1.0f);
    const bool thirdPerson = m_core->GetNarrationPlayer()->GetIsThirdPerson();
    if (anaglyph)
    {
        const std::shared_ptr<VRDevice> device = m_core->GetVRSelector()->GetVR();
        const int eye = device ? device->GetCurrentEye() : 0;
        const float half = (eye != 0 ? 0.5f : -0.5f) * AnaglyphSeparation(thirdPerson ? viewer : position);
        position += glm::vec3(rotation[0]) * half;
        viewer += half * glm::vec3(look.y, -look.x, 0.0f);
        up = glm::vec3(-look.x * look.z, -look.y * look.z, look.x * look.x + look.y * look.y);
        if (glm::length(up) > 0.0f)
            look = glm::vec3(glm::rotate(glm::mat4(1.0f), eye != 0 ? 0.01745328f : -0.01745328f,
                                         glm::normalize(up)) *
                             glm::vec4(look, 0.0f));
    }
    if (thirdPerson)
    {
        camera.SetPosition(viewer);
        camera.SetUp(up);
        camera.SetDirection(look);
        camera.UpdateViewMatrix();
    }
    else if (!stereo && !mono360)
    {
        camera.SetPosition(position);
        camera.SetUp(glm::vec3(rotation * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f)));
        camera.SetDirection(glm::vec3(rotation * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f)));
        camera.UpdateViewMatrix();
    }
    const glm::vec3 head = thirdPerson ? viewer : position;
    for (VoxelProject* p : {BaseProject::ToVoxelProject(m_core->GetProject()), m_core->GetAttachedProject()})
        if (p)
            p->GetOctree()->SetFakeHeadPosition(head);
}

void ovApplication::DrawAvatars(QX::Camera& camera, bool live, bool capture, bool narratorView)
{
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    StateSync::WorldState* world = m_core->GetWorldState();
    const StateSync::WorldState::GlobalRecord* shared = world->GetGlobalRecord();
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    AvatarManager* avatars = m_core->GetAvatarManager();
    QX::VRWorldTransform* vrWorld = m_core->GetVRWorldTransform();
    const MultiplayerClient::State session = client->GetState();
    const bool narrationOn = narration->GetState() == 2 || narration->GetState() == 3;
    if (shared && geometry && (session == MultiplayerClient::Connected || session == MultiplayerClient::Paused ||
                               narrationOn))
    {
        const int self = client->GetUserId();
        const uint32_t slots = client->GetClientSlots();
        const bool mirror = world->IsMirrorModeEnabled();
        const glm::vec3 viewer = live ? vrWorld->GetHeadInWorld() : camera.GetPosition();
        AudioScene* audio = m_core->GetAudioScene();
        for (int j = 0; j < 32; ++j)
        {
            if (!((narrationOn && j == 0) || (j != self && (slots & (1u << j)))))
                continue;
            if ((j > 10 && mirror) || shared->IsPassthroughModeEnabled)
                break;
            glm::mat4 head = shared->HeadTransform[j];
            const glm::vec3 h(head[3]);
            const glm::vec3 forward(head * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f));
            const float d = glm::distance(h, viewer);
            const bool facing = (glm::dot(viewer - h, forward) > 0.0f && d > 0.3f) || mirror;
            if (d < 0.5f && !mirror)
                continue;
            const glm::ivec3 c = ColorBytes(shared->UserColors[j]);
            const float amplitude = (audio ? audio->GetUserAmplitude(j) : 0.0f) * 0.00012207031f;
            if (mirror)
            {
                const glm::quat seated = glm::slerp(glm::quat_cast(RotationOf(head)),
                                                    glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0)), 0.9f);
                glm::mat4 turned = glm::mat4_cast(seated);
                turned[3] = head[3];
                GetSeatTransform(turned, j, self, m_core->GetRoom());
                head = turned;
            }
            const int emotion = shared->InactiveUsers[j] ? 5 : shared->UserEmotions[j];
            if (avatars->HasUserAvatar(j))
            {
                avatars->Draw(&camera, j, head, amplitude, static_cast<Avatar::Emotion>(emotion));
                if (emotion == 4)
                    geometry->DrawRemoteController(c, head);
            }
            else
            {
                geometry->DrawRemoteUser(c, head, amplitude, facing, emotion);
            }
            if (shared->AreMenusOpen & (1u << j))
            {
                for (float x : {-0.1f, 0.0f, 0.1f})
                    geometry->AddVertex(glm::vec3(head * glm::vec4(x, 0.2f, 0.0f, 1.0f)), 0.015f,
                                        glm::ivec4(c, 127));
                geometry->EndSpheres();
            }
            if (shared->MutedUsers & (1u << j))
                HeadMarker(*geometry, head, {-0.05f, 0.25f, -0.02f}, {0.05f, 0.25f, -0.02f},
                           {-0.05f, 0.15f, -0.02f}, "micOffRed.pvr");
            if (j != 0 && j == shared->NarrationMenuState[1])
                HeadMarker(*geometry, head, {-0.1f, 0.225f, -0.02f}, {-0.05f, 0.225f, -0.02f},
                           {-0.1f, 0.175f, -0.02f}, "starGold.pvr");
        }
    }
    // The studio camera films the presenter in a capture.
    DroneCamera* drone = m_core->GetDroneCamera();
    if (capture && drone->GetShouldDrawAvatarMesh() && !narratorView)
    {
        const glm::mat4 head =
            glm::translate(glm::mat4(1.0f), vrWorld->GetHeadInWorld()) * vrWorld->GetRotatedDeviceMatrix();
        const int emotion = ConfigManager::GetIntVariable("avatarEmotion");
        avatars->Draw(&camera, -1, head, drone->GetAvatarMouthOpen(), static_cast<Avatar::Emotion>(emotion));
        if (emotion == 4 && geometry)
            geometry->DrawRemoteController(
                ColorBytes(static_cast<uint32_t>(ConfigManager::GetIntVariable("avatarColorARGB"))), head);
    }
}
