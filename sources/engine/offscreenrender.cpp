// The application's views that never reach the window: off-screen renders,
// screen grabs, 360/180 panoramas and the room's cube map.
#include "engine/ovapplication.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <epoxy/gl.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "dronecamera/dronecamera.h"
#include "engine/core.h"
#include "engine/cubetoequirectangularmapper.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/roommanager.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/vrdevice.h"
#include "statesync/worldstate.h"
#include "vrselector/vrselector.h"

namespace
{
// Half the distance between the eyes of a panorama, in world units.
constexpr float kPanoramaEyeOffset = 0.032f;
// Half a turn (180 degrees) in radians.
constexpr double kHalfTurn = 3.14159265358979323846;
constexpr int kCubeMapSize = 512;

// Both projects' octree drivers, when they are volume projects.
std::vector<OctreeDriver*> ProjectOctrees(Core* core)
{
    std::vector<OctreeDriver*> octrees;
    if (VoxelProject* current = BaseProject::ToVoxelProject(core->GetProject()))
        octrees.push_back(current->GetOctree());
    if (VoxelProject* attached = core->GetAttachedProject())
        octrees.push_back(attached->GetOctree());
    return octrees;
}

bool FrameBufferComplete()
{
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// An uncompressed 24-bit TGA of the bottom-up RGB rows, origin bottom left.
bool WriteTga(const std::string& name, const std::vector<uint8_t>& rgb, int size)
{
    const boost::filesystem::path target = QX::FileSystem::GetWritePath(name, QX::Location::WorkingDir);
    QX::AtomicFileWriter writer(target);
    if (!writer.Valid())
    {
        Print(PRINT_ERROR, "The cube map face %s cannot be written: %s", target.c_str(), writer.GetError().c_str());
        return false;
    }
    uint8_t header[18] = {};
    header[2] = 2;
    header[12] = static_cast<uint8_t>(size & 0xFF);
    header[13] = static_cast<uint8_t>(size >> 8);
    header[14] = static_cast<uint8_t>(size & 0xFF);
    header[15] = static_cast<uint8_t>(size >> 8);
    header[16] = 24;
    std::vector<uint8_t> bgr(rgb.size());
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    {
        bgr[i] = rgb[i + 2];
        bgr[i + 1] = rgb[i + 1];
        bgr[i + 2] = rgb[i];
    }
    QX::FileHandle& file = writer.GetHandle();
    if (!file.Write(reinterpret_cast<const char*>(header), sizeof header) ||
        !file.Write(reinterpret_cast<const char*>(bgr.data()), bgr.size()) || !writer.Commit())
    {
        Print(PRINT_ERROR, "The cube map face %s was not written: %s", target.c_str(),
              writer.GetError().empty() ? "the write failed" : writer.GetError().c_str());
        return false;
    }
    return true;
}
} // namespace

glm::ivec2 LargestOffScreenSize()
{
    GLint renderbuffer = 0;
    GLint texture = 0;
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    return glm::ivec2(std::min({renderbuffer, texture, viewport[0]}), std::min({renderbuffer, texture, viewport[1]}));
}

Raster ovApplication::OffScreenRender(const glm::ivec2& size, bool withAlpha, float fieldOfView, bool anaglyph)
{
    if (!m_core || !m_sceneFrameBuffer || !m_multisampleFrameBuffer || !m_core->GetVRSelector())
    {
        Print(PRINT_ERROR, "Off-screen render: the engine has no window to draw with.");
        return Raster();
    }
    const glm::ivec2 largest = LargestOffScreenSize();
    const int maxWidth = largest.x;
    const int maxHeight = largest.y;
    if (size.x < 1 || size.y < 1 || size.x > maxWidth || size.y > maxHeight)
    {
        Print(PRINT_ERROR, "Off-screen render of %d x %d refused: sizes from 1 x 1 to %d x %d can be drawn.", size.x,
              size.y, maxWidth, maxHeight);
        return Raster();
    }
    // 1: foveation is off for this render only.
    VoxelProject* current = BaseProject::ToVoxelProject(m_core->GetProject());
    VoxelProject* attached = m_core->GetAttachedProject();
    const bool currentFoveated = current && current->GetIsFoveatedEnabled();
    const bool attachedFoveated = attached && attached->GetIsFoveatedEnabled();
    if (currentFoveated)
        current->SetFoveated(false);
    if (attachedFoveated)
        attached->SetFoveated(false);
    // 2: the studio camera's view is drawn without head clipping.
    DroneCamera* droneCamera = m_core->GetDroneCamera();
    const bool drone = droneCamera && droneCamera->GetIsDroneEnabled();
    if (drone && m_core->GetProject())
        for (OctreeDriver* octree : ProjectOctrees(m_core.get()))
            octree->SetUseHeadClipping(false);
    // 3, 4.
    const bool msaa = ConfigManager::GetBoolVariable("useMSAA");
    if (HUD* hud = m_core->GetHUD())
        hud->UpdateScaleBar();
    const bool multisampled = !drone && !anaglyph && msaa;
    m_sceneFrameBuffer->Resize(size.x, size.y);
    m_sceneFrameBuffer->Bind();
    bool complete = FrameBufferComplete();
    if (multisampled)
    {
        m_sceneFrameBuffer->Unbind();
        m_multisampleFrameBuffer->ResizeMultisample(size.x, size.y);
        m_multisampleFrameBuffer->Bind();
        complete = complete && FrameBufferComplete();
    }
    if (complete)
    {
        // 5.
        QX::Camera* camera = m_core->GetCamera();
        camera->SetFieldOfView(fieldOfView, static_cast<float>(size.x) / static_cast<float>(size.y));
        const int detailHeight = m_offScreenDetailHeight > 0 ? m_offScreenDetailHeight : size.y;
        camera->SetPixelsPerRadian(ViewPixelsPerRadian(static_cast<float>(detailHeight), fieldOfView));
        SetVRViewportSize(QX::ScreenBufferSizes{size.x, size.y, size.x, size.y});
        // 6.
        KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
        const bool capture = keyFrames->GetIsCapturing() || drone;
        const bool preview = keyFrames->GetIsCapturingPreview();
        // The volume is clipped by the depth of what the scene drew before
        // it, as in the window: the target's depth texture, not its colour.
        const auto depthOf = [](QX::FrameBuffer& target) {
            return target.GetDepthTexture() ? static_cast<int>(target.GetDepthTexture()->name) : 0;
        };
        SceneView view;
        view.depthTexture = depthOf(*m_sceneFrameBuffer);
        view.offScreen = true;
        view.capture = capture || preview;
        view.fieldOfView = fieldOfView;
        if (drone)
        {
            // 8.
            view.capture = capture;
            NonGUIDraw(view);
            const GLboolean sRGB = glIsEnabled(GL_FRAMEBUFFER_SRGB);
            glDisable(GL_FRAMEBUFFER_SRGB);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(0, 0, m_screenSizes.m_framebufferWidth, m_screenSizes.m_framebufferHeight, 0, 0,
                              m_screenSizes.m_framebufferWidth, m_screenSizes.m_framebufferHeight,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            if (sRGB)
                glEnable(GL_FRAMEBUFFER_SRGB);
            if (m_core->GetProject())
                for (OctreeDriver* octree : ProjectOctrees(m_core.get()))
                    octree->SetUseHeadClipping(true);
        }
        else if (anaglyph)
        {
            // 7: red for eye 0, green and blue for eye 1, into one picture.
            const std::shared_ptr<VRDevice> device = m_core->GetVRSelector()->GetVR();
            QX::Camera* camera = m_core->GetCamera();
            const QX::Camera base = *camera;
            for (int eye = 0; eye < 2; ++eye)
            {
                if (device)
                    device->SetCurrentEye(eye);
                AnaglyphEyePose(eye, base, *camera);
                glColorMask(eye == 0, eye == 1, eye == 1, GL_TRUE);
                NonGUIDraw(view);
            }
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            *camera = base;
            camera->UpdateProjection();
        }
        else if (multisampled)
        {
            view.depthTexture = depthOf(*m_multisampleFrameBuffer);
            view.multisampled = true;
            NonGUIDraw(view);
            // One resolve of the off-screen size: the window's size has
            // nothing to do with it (it is 0 x 0 before the first frame).
            // A program of ours, which the shader cache keeps: llvmpipe
            // builds its blit's again in every process (40 ms a picture).
            if (!QX::ResolveMultisample(*m_multisampleFrameBuffer, *m_sceneFrameBuffer, size.x, size.y))
            {
                m_multisampleFrameBuffer->BindForRead();
                m_sceneFrameBuffer->BindForDraw();
                glBlitFramebuffer(0, 0, size.x, size.y, 0, 0, size.x, size.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            }
        }
        else
        {
            NonGUIDraw(view);
        }
    }
    else
    {
        Print(PRINT_ERROR, "Off-screen render of %d x %d refused: the frame buffer cannot take that size.", size.x,
              size.y);
    }
    // 9.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    m_sceneFrameBuffer->BindTexture(0);
    // 10.
    if (attachedFoveated)
        attached->SetFoveated(true);
    Raster result = complete ? GrabScreen(size, withAlpha) : Raster();
    if (currentFoveated)
        current->SetFoveated(true);
    return result;
}

void ovApplication::AnaglyphEyePose(int eye, const QX::Camera& base, QX::Camera& camera) const
{
    // The base's matrices may predate its last move.
    QX::Camera current = base;
    current.UpdateViewMatrix();
    AnaglyphEyePose(eye, current.GetCameraTransform(), current.GetPosition(), camera);
}

void ovApplication::AnaglyphEyePose(int eye, const glm::mat4& rotation, const glm::vec3& position,
                                    QX::Camera& camera) const
{
    // Each eye turns 1 degree inwards and stands half the separation aside;
    // with a project the separation makes both views meet at its origin.
    const float angle = eye != 0 ? 0.01745328f : -0.01745328f;
    const glm::mat4 turned = rotation * glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 1.0f, 0.0f));
    const float side = eye != 0 ? 0.5f : -0.5f;
    camera.SetPosition(position + glm::vec3(turned[0]) * AnaglyphSeparation(position) * side);
    camera.SetUp(glm::vec3(turned[1]));
    camera.SetDirection(-glm::vec3(turned[2]));
    camera.UpdateViewMatrix();
}

float ovApplication::AnaglyphSeparation(const glm::vec3& from) const
{
    const std::shared_ptr<VRDevice> device = m_core->GetVRSelector()->GetVR();
    float separation = device ? device->GetEyeSeparation() : 0.0f;
    if (BaseProject* project = m_core->GetProject())
        if (const ITransformation* transformation = project->GetTransformation())
            separation = 0.0349101f * glm::distance(from, glm::vec3(transformation->GetMatrix()[3]));
    return separation;
}

Raster ovApplication::GrabScreen(const glm::ivec2& size, bool withAlpha)
{
    glActiveTexture(GL_TEXTURE0);
    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    // Reading a texture of another size would overrun the raster.
    if (size.x < 1 || size.y < 1 || width != size.x || height != size.y)
    {
        Print(PRINT_ERROR, "Screen grab of %d x %d refused: the bound texture is %d x %d.", size.x, size.y, width,
              height);
        return Raster();
    }
    Raster raster = Raster::ConstructEmpty(withAlpha ? Raster::RGBA8 : Raster::RGB8, glm::ivec3(size.x, size.y, 1));
    if (!raster.GetData())
    {
        Print(PRINT_ERROR, "Screen grab of %d x %d: no memory for the picture.", size.x, size.y);
        return Raster();
    }
    // Rows padded to 4 bytes, as the raster keeps them.
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, withAlpha ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, raster.GetData());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    return raster;
}

void ovApplication::PanoramaViewer(glm::vec3& position, glm::vec3& direction, glm::vec3& top) const
{
    QX::Camera* camera = m_core->GetCamera();
    position = camera->GetPosition();
    direction = camera->GetDirection();
    StateSync::WorldState* world = m_core->GetWorldState();
    StateSync::WorldState::GlobalRecord* record = world ? world->GetGlobalRecord() : nullptr;
    if (m_core->GetKeyFrameManager()->GetIsCapturing() && m_core->GetNarrationPlayer()->GetState() == 2 && record)
    {
        position = record->NarrationViewerPosition;
        direction = record->NarrationViewerLookDirection;
        const float heading = std::atan2(direction.y, direction.x);
        top = glm::vec3(std::cos(heading) * 0.00001f, std::sin(heading) * 0.00001f, 1.0f);
    }
    else
    {
        const float angle = m_core->GetVRWorldTransform()->GetAngle();
        top = glm::vec3(-std::sin(angle) * 0.00001f, std::cos(angle) * 0.00001f, 1.0f);
    }
}

void ovApplication::RenderCubeFaces(const glm::vec3& e, const glm::vec3& forward, const glm::vec3& right,
                                    const glm::vec3& top, int faceSize, bool withBack, std::array<Raster, 6>& faces)
{
    QX::Camera* camera = m_core->GetCamera();
    camera->SetPosition(e);
    for (OctreeDriver* octree : ProjectOctrees(m_core.get()))
        octree->SetFakeHeadPosition(e);
    struct Face
    {
        int index;
        glm::vec3 target;
    };
    // The order the stereo panorama draws them in; the back face last.
    const Face order[] = {{1, e - right},
                          {3, e + right},
                          {2, e + forward},
                          {5, e + top},
                          {0, e + glm::vec3(top.x, top.y, -1.0f)},
                          {4, e - forward}};
    for (const Face& face : order)
    {
        if (face.index == 4 && !withBack)
            continue;
        camera->SetTarget(face.target);
        faces[static_cast<size_t>(face.index)] = OffScreenRender(glm::ivec2(faceSize), false, 90.0f, false);
    }
}

namespace
{
// The viewer's horizontal heading and its right-hand perpendicular.
void HorizontalAxes(const glm::vec3& direction, glm::vec3& forward, glm::vec3& right)
{
    glm::vec2 f(direction.x, direction.y);
    f = glm::length(f) > 0.0f ? glm::normalize(f) : glm::vec2(0.0f, 1.0f);
    forward = glm::vec3(f, 0.0f);
    right = glm::vec3(f.y, -f.x, 0.0f);
}

// Faces for the panorama: absent faces (a refused render) stay black.
void FillMissingFaces(std::array<Raster, 6>& faces, int faceSize)
{
    for (Raster& face : faces)
        if (face.GetSize() != glm::ivec3(faceSize, faceSize, 1) || !face.GetData())
            face = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(faceSize, faceSize, 1));
}
} // namespace

Raster ovApplication::OffScreenRenderMonoVR(const glm::ivec2& size, bool)
{
    if (!m_core || !m_core->GetCamera() || !m_sceneFrameBuffer || !m_core->GetVRSelector())
    {
        Print(PRINT_ERROR, "A panorama needs the engine's window to draw with.");
        return Raster();
    }
    const int faceSize = size.x / 4;
    CubeToEquirectangularMapper mapper;
    if (faceSize < 1 || !mapper.Configure(static_cast<uint32_t>(faceSize), kHalfTurn, 2.0 * kHalfTurn) ||
        !mapper.BuildTable())
    {
        Print(PRINT_ERROR, "A 360 panorama %d pixels wide cannot be made.", size.x);
        return Raster();
    }
    Raster result = Raster::ConstructEmpty(
        Raster::RGB8, glm::ivec3(mapper.GetOutputWidth(), mapper.GetOutputHeight(), 1));
    glm::vec3 position, direction, top, forward, right;
    PanoramaViewer(position, direction, top);
    HorizontalAxes(direction, forward, right);
    std::array<Raster, 6> faces;
    RenderCubeFaces(position + kPanoramaEyeOffset * right, forward, right, top, faceSize, true, faces);
    FillMissingFaces(faces, faceSize);
    mapper.Resample(faces, result);
    QX::Camera* camera = m_core->GetCamera();
    camera->SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
    camera->SetPosition(glm::vec3(0.0f, 1.0f, 2.0f));
    return result;
}

Raster ovApplication::OffScreenRenderStereoVR(const glm::ivec2& size, bool)
{
    if (!m_core || !m_core->GetCamera() || !m_sceneFrameBuffer || !m_core->GetVRSelector())
    {
        Print(PRINT_ERROR, "A panorama needs the engine's window to draw with.");
        return Raster();
    }
    const bool stereo180 = ConfigManager::GetStringVariable("videoCaptureMode") == "Stereo 180";
    const int faceSize = size.y / 4;
    CubeToEquirectangularMapper mapper;
    if (faceSize < 1 ||
        !mapper.Configure(static_cast<uint32_t>(faceSize), kHalfTurn, stereo180 ? kHalfTurn : 2.0 * kHalfTurn) ||
        !mapper.BuildTable())
    {
        Print(PRINT_ERROR, "A stereo panorama %d pixels high cannot be made.", size.y);
        return Raster();
    }
    const glm::ivec3 eyeSize(mapper.GetOutputWidth(), mapper.GetOutputHeight(), 1);
    glm::vec3 position, direction, top, forward, right;
    PanoramaViewer(position, direction, top);
    HorizontalAxes(direction, forward, right);
    std::array<Raster, 2> eyes;
    for (int eye = 0; eye < 2; ++eye)
    {
        const float offset = eye == 0 ? kPanoramaEyeOffset : -kPanoramaEyeOffset;
        std::array<Raster, 6> faces;
        RenderCubeFaces(position + offset * right, forward, right, top, faceSize, !stereo180, faces);
        FillMissingFaces(faces, faceSize);
        eyes[static_cast<size_t>(eye)] = Raster::ConstructEmpty(Raster::RGB8, eyeSize);
        mapper.Resample(faces, eyes[static_cast<size_t>(eye)]);
    }
    QX::Camera* camera = m_core->GetCamera();
    camera->SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
    camera->SetPosition(glm::vec3(0.0f, 1.0f, 2.0f));
    Raster result = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(eyeSize.x, 2 * eyeSize.y, 1));
    result.Place(eyes[0], glm::ivec3(0));
    result.Place(eyes[1], glm::ivec3(0, eyeSize.y, 0));
    return result;
}

void ovApplication::GenerateCubeMap()
{
    if (!m_core || !m_core->GetCamera() || !m_renderList)
    {
        Print(PRINT_ERROR, "The cube map needs the engine's window.");
        return;
    }
    QX::FrameBuffer target;
    if (target.Create(kCubeMapSize, kCubeMapSize, false, false, false, true) != 0)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        Print(PRINT_ERROR, "The cube map's frame buffer cannot be made.");
        return;
    }
    target.Bind();
    glViewport(0, 0, kCubeMapSize, kCubeMapSize);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    target.Unbind();
    RoomManager* room = m_core->GetRoom();
    QX::SceneNode* node = room ? room->GetNode() : nullptr;
    QX::Camera* camera = m_core->GetCamera();
    camera->SetPosition(glm::vec3(0.0f, 0.0f, 1.5f));

    struct Face
    {
        const char* file;
        glm::vec3 up;
        glm::vec3 direction;
    };
    const Face faces[] = {
        {"xp.tga", {0, 1, 0}, {1, 0, 0}},  {"xn.tga", {0, 1, 0}, {-1, 0, 0}}, {"yp.tga", {0, 0, -1}, {0, -1, 0}},
        {"yn.tga", {0, 0, 1}, {0, 1, 0}},  {"zp.tga", {0, 1, 0}, {0, 0, 1}},  {"zn.tga", {0, 1, 0}, {0, 0, -1}},
    };
    std::vector<uint8_t> pixels(static_cast<size_t>(kCubeMapSize) * kCubeMapSize * 3);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (const Face& face : faces)
    {
        camera->SetUp(face.up);
        camera->SetFieldOfView(90.0f, 1.0f);
        camera->SetDirection(face.direction);
        camera->UpdateProjection();
        target.Bind();
        m_renderList->Clear();
        if (node)
            m_renderList->AddNode(node);
        m_renderList->Draw(*camera);
        target.Unbind();
        target.BindTexture(0);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        WriteTga(face.file, pixels, kCubeMapSize);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}
