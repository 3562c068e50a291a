#include "engine/ovapplication.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <boost/filesystem/path.hpp>
#include <epoxy/gl.h>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "audio/mp4decoder.h"
#include "configsettings/configmanager.h"
#include "dronecamera/dronecamera.h"
#include "engine/aboutjsonparser.h"
#include "engine/confettimanager.h"
#include "engine/core.h"
#include "interactiveobject/flipmenu/flipmenu.h"
#include "interactiveobject/tablet/tablet.h"
#include "interactiveobject/wristwatch/wristwatch.h"
#include "engine/startuphelpers.h"
#include "engine/usage/usagereporter.h"
#include "engine/usage/versionchecker.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "projects/itransformation.h"
#include "qxframework/qxvr/vrdevice.h"
#include "cardmanager/cardmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "projectfileio/project/projectio.h"
#include "interactiveobject/objectscene.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "monitorlaser/monitorlaser.h"
#include "multiplayer/multiplayerclient.h"
#include "online/http/service.h"
#include "orvbuildsettings.h"
#include "profiler/profiler.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/postprocessfilters.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxcamerafreeflightcontroller.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxtimer.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace fs = boost::filesystem;
using QX::FileHandle;
using QX::FileSystem;
using QX::IFile;
using QX::Location;

namespace Constants
{
const glm::vec3 start_look_at_direction(0.0f, 1.0f, 0.0f);
const glm::vec3 start_monitor_mode_position(0.0f, -1.5f, 1.5f);
} // namespace Constants

namespace
{
constexpr const char* kSourceName = "ovapplication";
constexpr const char* kResourceArchive = "data.qx";
// The hot key the execution driver registers: Alt+P.
constexpr int kProfilerHotKey = 100;
// How long shutdown waits for the web requests' last callbacks.
constexpr int kWebShutdownWaitMs = 5000;
} // namespace

ovApplication::ovApplication() = default;

ovApplication::~ovApplication()
{
    Free();
}

ovApplication::ovApplication(ovApplication&& other) noexcept = default;
ovApplication& ovApplication::operator=(ovApplication&& other) noexcept = default;

void ovApplication::SetupFileSystem()
{
    FileSystem::DumpSystemPaths();

    // Beside a development checkout's working folder first, then the
    // resource folder (next to libOrvane.so, or $ORVANE_RESOURCES).
    const fs::path candidates[] = {fs::path("..") / kResourceArchive, fs::path(kResourceArchive),
                                   FileSystem::GetLocationPath(Location::Resources) / kResourceArchive};
    FileHandle zipfile;
    for (const fs::path& candidate : candidates)
    {
        zipfile = FileSystem::OpenFile(candidate, IFile::FILE_READ, Location::WorkingDir);
        if (zipfile.Valid())
            break;
    }
    OVASSERT(zipfile.Valid(), "Missing data.qx. Did you run 'buildDataWithArchive.py'?");
    FileSystem::AddArchive(std::make_shared<QX::ZipReader>(zipfile, ORV_RESOURCE_ARCHIVE_KEY));

    FileHandle buildInfo = FileSystem::OpenFile("buildInfo.txt", IFile::FILE_READ, Location::Resources);
    if (buildInfo.Valid())
        Engine::ParseBuildInfo(buildInfo.ReadAll(), m_buildNumber, m_gitDescribe);

    ConfigManager::LoadConfig();
    QX::ShaderManager::GetInstance()->SetPath("shaders/");
    // Loads the colour variables too.
    GUILoader::GetInstance()->SetBaseDirectory("Menus/");
    QX::TextureManager::GetInstance()->SetPath("Textures/");
}

int ovApplication::Init()
{
    ConfigManager::Init();
    Engine::SetProcessLocale();
    if (m_hasGlfw)
    {
        // Before Core loads the fonts.
        TextEngine::GetInstance()->SetShader(
            QX::ShaderManager::GetInstance()->GetShader("textShader.fs", "textShader.vs", ""));
        // Only with the window's context; without one there is nothing to set.
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepth(1.0);
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Web requests: three connections, libcurl's tracing off (a script may
    // turn it on).
    WebUtils::Service::GetInstance()->Init(
        3, WebUtils::ConnectionSettings(5, 20, true, true, 1, true, "Orvane", false));
    // Embedded Python's threads.

    m_core.reset(new Core(glm::ivec2(m_dpiX, m_dpiY), m_hasGlfw, m_torchMode));
    // Free video memory is queried with the NVIDIA name where that extension
    // exists, else with the ATI one. The extension list can only be read with
    // a context.
    m_core->SetVRamSizeGLint(m_hasGlfw && CheckExtension("GL_NVX_gpu_memory_info")
                                 ? GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX
                                 : GL_TEXTURE_FREE_MEMORY_ATI);
    m_about.reset(new AboutJSONParser());
    m_about->ParseAboutInfo();
    m_versionChecker.reset(new VersionChecker(m_buildNumber, m_licenseID));
    m_usageReporter.reset(new UsageReporter(m_buildNumber, m_licenseID));
    m_core->SetBuildNumber(Engine::BuildNumberFromText(m_buildNumber));

    if (!m_hasGlfw)
        return 0;
    QX::Camera* camera = m_core->GetCamera();
    camera->SetNearFar(0.07f, 100.0f);
    camera->SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    // Skybox: -1 is "none"; anything lower is taken as none too. The room
    // node is fetched with "skyboxID" at -1 once the room manager exists.
    const int skyboxID = std::max(-1, ConfigManager::GetIntVariable("skyboxID"));
    if (skyboxID != ConfigManager::GetIntVariable("skyboxID"))
        ConfigManager::SetIntVariable("skyboxID", skyboxID);
    // Introduction camera path; tutorial.
    m_core->GetVRWorldTransform()->SetPosition(Constants::start_monitor_mode_position);
    // After the input manager, which Core registered first.
    m_cameraController = m_core->GetCameraController();
    m_cameraController->SetCamera(camera);
    m_cameraController->SetSpeed(1.0f);
    QX::EventManager* events = m_core->GetEventManager();
    events->Register<QX::BasicEvents::OnMouseButtonEvent>(m_cameraController, QX::k_allEventsMask);
    events->Register<QX::BasicEvents::OnMouseMoveEvent>(m_cameraController, QX::k_allEventsMask);
    events->Register<QX::BasicEvents::OnKeyEvent>(m_cameraController, QX::k_allEventsMask);
    events->Register<QX::BasicEvents::OnJoystickMoveEvent>(m_cameraController, QX::k_allEventsMask);
    // Orbit-and-zoom camera controller; idle menu state; voice-command
    // manager.
    // The sun and the sky, for the programs that declared them global.
    QX::MaterialManager* materials = QX::MaterialManager::GetInstance();
    const std::pair<const char*, glm::vec3> globals[] = {{"u_sunDirection", glm::vec3(1.0f)},
                                                         {"u_sunLuminance", glm::vec3(1.0f)},
                                                         {"u_skyLuminance", glm::vec3(0.5f)}};
    for (const auto& global : globals)
        if (QX::Parameter* parameter = materials->GetGlobalParameter(global.first))
            parameter->SetVec3(materials->GetGlobalValues(), global.second);
    // Tool chain.
    VRSelector* selector = m_core->GetVRSelector();
    selector->Init(events, m_core->GetMenuStateMachine());
    events->Register<QX::BasicEvents::OnMouseButtonEvent>(selector, QX::k_allEventsMask);
    events->Register<QX::BasicEvents::OnMouseMoveEvent>(selector, QX::k_allEventsMask);
    events->Register<QX::BasicEvents::GUIAction>(selector, QX::k_allEventsMask);
    m_renderList.reset(new QX::RenderList());
    m_renderList->SetupSkybox(true, skyboxID);
    // Room television picture; N-key room toggle.
    ConfigManager::SetBoolVariable("dvrStressTest", false);
    // Grown to the window's size when drawn.
    m_sceneFrameBuffer.reset(new QX::FrameBuffer());
    m_sceneFrameBuffer->Create(1, 1, true, false, true, true);
    m_multisampleFrameBuffer.reset(new QX::FrameBuffer());
    m_multisampleFrameBuffer->CreateMultisample(1, 1, true, false, true, true);
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    DICOMReader::RegisterDecoderCodecs();
    if (ConfigManager::GetStringVariable("avatarName").empty())
        ConfigManager::SetStringVariable("avatarName", Engine::GetLoginName());
    // Default avatar; DDE server.
    m_postProcessFilters.reset(new PostProcessFilters());
    m_postProcessFilters->Init();
    m_postProcessFrameBuffer.reset(new QX::FrameBuffer());
    m_postProcessFrameBuffer->Create(1, 1, true, true, true, true);
    // Cloud SDK; the user's audio gain.
    return 0;
}

void ovApplication::Free()
{
    if (!m_core)
    {
        Print(PRINT_WARNING, "ovApplication::Free() was called, but ovApplication has already been freed!");
        PrintFunc("File:%s\nline:%d\n", kSourceName, __LINE__);
        return;
    }
    // No finished callback may run on a service that is gone.
    WebUtils::Service* web = WebUtils::Service::GetInstance();
    web->CancelAll();
    const uint64_t waitUntil = QX::GetTimeMilliseconds() + kWebShutdownWaitMs;
    while (!web->Finished() && QX::GetTimeMilliseconds() < waitUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!web->Finished())
    {
        Print(PRINT_WARNING, "Web requests still run after %d ms", kWebShutdownWaitMs);
        PrintFunc("File:%s\nline:%d\n", kSourceName, __LINE__);
    }
    RenderSchemes::Free();
    m_renderList.reset();
    // Orbit-and-zoom controller.
    m_postProcessFilters.reset();
    m_postProcessFrameBuffer.reset();
    m_multisampleFrameBuffer.reset();
    m_sceneFrameBuffer.reset();
    m_about.reset();
    m_versionChecker.reset();
    m_usageReporter.reset();
    // This object's share of the tool chain.
    m_cameraController = nullptr;
    m_core.reset();
    TextEngine::GetInstance()->Shutdown();
    // Model loader cache.
    DICOMReader::CleanupDecoderCodecs();
    // DDE; cloud SDK.
}

void ovApplication::Update(float seconds)
{
    if (!m_core)
        return;
    if (m_usageReporter)
        m_usageReporter->Update(seconds);
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    VRSelector* selector = m_core->GetVRSelector();
    // Without graphics Core has no scene services: nothing below applies.
    if (!keyFrames || !selector)
    {
        QX::FrameRateCounter::GetInstance()->Update(seconds);
        TaskManager::GetInstance()->Update();
        return;
    }
    const bool capturing = keyFrames->GetIsCapturing();
    const std::string captureMode = ConfigManager::GetStringVariable("videoCaptureMode");
    const bool wideCapture = captureMode == "Stereo 360" || captureMode == "Stereo 180" || captureMode == "Mono 360";
    const std::shared_ptr<VRDevice> device = selector->GetVR();
    // A high-quality or 360/180 capture drives the view itself: the headset
    // is neither updated nor polled meanwhile.
    if (device && !(capturing && (ConfigManager::GetBoolVariable("useHighDataQuality") || wideCapture)))
    {
        device->Update(seconds);
        // The tool chain receives the controllers once it exists.
        device->PollEvents(nullptr);
    }
    // Multiplayer client and session changes; HUD.
    if (ConfettiManager* confetti = m_core->GetConfettiManager())
        confetti->Update(seconds);
    // Audio scene and listener.
    if (QX::VRWorldTransform* transform = m_core->GetVRWorldTransform())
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
    // Tutorial.
    if (ObjectScene* objects = m_core->GetObjectScene())
        objects->RemoveOrphans();
    QX::FrameRateCounter::GetInstance()->Update(seconds);
    TaskManager::GetInstance()->Update();
    if (m_cameraController && !capturing && !keyFrames->GetShouldStartCapture())
        m_cameraController->Update(seconds, m_stopCameraRotation);
    if (VirtualDisplay* display = m_core->GetVirtualDisplay())
        display->Update(seconds);
    if (Tablet* tablet = m_core->GetTablet())
        tablet->Update(seconds);
    // Wristwatch pose.
    if (Wristwatch* watch = m_core->GetWristwatch())
        watch->Update();
    if (FlipMenu* flipMenu = m_core->GetFlipMenu())
        flipMenu->Update();
    // Prompts; narration and
    // learning modules; presentations; shared projects; capture, podium,
    // previews, image arc and display, avatars, key frames; orbit-and-zoom
    // controller.
    if (BaseProject* project = m_core->GetProject())
    {
        project->Update(seconds);
        if (VoxelProject* attached = m_core->GetAttachedProject())
            attached->Update(seconds);
    }
    // Room text; transform synchronisation; tool chain; name tags; hardware
    // type.
    if (UserGeometrySync* sync = m_core->GetUserGeometrySync())
    {
        sync->Flush();
        sync->ApplyRemoteUserGeometry();
    }
    // Menu machine, studio camera, teleprompter.
    const float dpiX = static_cast<float>(m_dpiX > 0 ? m_dpiX : 72);
    const float dpiY = static_cast<float>(m_dpiY > 0 ? m_dpiY : 72);
    selector->Update(m_screenSizes, glm::vec2(72.0f / dpiX, 72.0f / dpiY), seconds);
    // Room, supplemental files, monitor pointer.
    if (device)
        m_core->GetVRWorldTransform()->SetHead(device->GetHeadPosition());
    // Seating; studio camera; tracking kind; world state; cloud transfers,
    // launch links, video decoder.
}

glm::mat4 ovApplication::MonitorEyeMatrix(const glm::vec3& d)
{
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    const glm::mat4 pitch(glm::vec4(0.0f, -1.0f, 0.0f, 0.0f), glm::vec4(-d.z, 0.0f, h, 0.0f),
                          glm::vec4(-h, 0.0f, -d.z, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    return glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(0.0f, 0.0f, 1.0f)) * pitch;
}

bool ovApplication::DrawsAttachedFirst(const glm::vec3& current, const glm::vec3& attached, const glm::vec3& viewer)
{
    return glm::distance(attached, viewer) > glm::distance(current, viewer);
}

void ovApplication::DrawAll()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, m_screenSizes.m_framebufferWidth, m_screenSizes.m_framebufferHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (!m_core || !m_core->GetVRSelector())
        return;
    PreDrawGUI();
    // Off-screen capture; HUD frame.
    VRSelector* selector = m_core->GetVRSelector();
    if (m_iconified && !selector->ShouldUseVirtualDisplay())
        return;
    const std::shared_ptr<VRDevice> device = selector->GetVR();
    QX::Camera* camera = m_core->GetCamera();
    QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
    if (device)
    {
        device->Resize(m_screenSizes);
        // Orthogonal patches of the projects.
        for (int i = 0; i < device->GetViewCount(); ++i)
        {
            EyeView eye;
            device->BeginEye(i, eye);
            m_vrSizes = QX::ScreenBufferSizes{eye.width, eye.height, eye.width, eye.height};
            m_core->GetMenuStateMachine()->UpdateScreenSize(m_vrSizes);
            SetFOV(eye.tangentLeft, eye.tangentRight, eye.tangentUp, eye.tangentDown);
            const bool multisample = ConfigManager::GetBoolVariable("MSAA");
            device->RefreshMSAA();
            glm::mat4 eyeMatrix = eye.orientation;
            if (device->GetViewCount() == 1)
                eyeMatrix = MonitorEyeMatrix(camera->GetDirection());
            world->SetDeviceMatrix(eyeMatrix);
            world->SetAnchor(eye.position);
            const unsigned texture = device->GetEyeDepthTexture(i);
            device->BindDrawTarget();
            NonGUIDraw(static_cast<int>(texture), device->UsesMultisampling(), true, false, false, 60.0f);
            if (multisample)
                device->EndEyeMultisampled(i, 16);
            else
                device->EndEye(i);
            // Monitor pointer's eye cameras.
        }
        const glm::mat4 head =
            glm::translate(glm::mat4(1.0f), world->GetHeadInWorld()) * world->GetRotatedDeviceMatrix();
        if (MultiplayerClient* client = m_core->GetMultiplayerClient())
            client->UpdateHeadTransform(head);
        QX::ScreenBufferSizes present = m_screenSizes;
        DroneCamera* drone = m_core->GetDroneCamera();
        if (drone && drone->GetIsDroneEnabled() && !m_core->GetKeyFrameManager()->GetIsCapturing())
            present = QX::ScreenBufferSizes{0, 0, 0, 0};
        device->Submit(present);
    }
    // Capture hook.
    if (GeometryRenderer* geometry = m_core->GetGeometryRenderer())
        geometry->Clear(false);
    if (PrimativeMeshRenderer* instanced = m_core->GetInstancedMeshRenderer())
        instanced->Clear();
    // Highlighted chair.
    if (VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject()))
    {
        project->ResetDataSliceRenderer();
        if (VoxelProject* attached = m_core->GetAttachedProject())
            attached->ResetDataSliceRenderer();
    }
    if (!m_iconified)
        DrawMonitorOnly();
    glEnable(GL_FRAMEBUFFER_SRGB);
    m_stopCameraRotation = false;
    CheckGLError(false);
    QX::s_currentProgram = 0xFFFFFFFFu;
}

void ovApplication::PreDrawGUI()
{
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    glDisable(GL_DEPTH_TEST);
    // Teleprompter.
    if (Tablet* tablet = m_core->GetTablet())
        tablet->PreDrawGUI();
    // Menus, narrator menus and HUD render their panels here.
    CheckGLError(false);
}

void ovApplication::DrawGUI(bool, bool)
{
    glEnable(GL_FRAMEBUFFER_SRGB);
    // Menus.
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    CheckGLError(false);
}

void ovApplication::DrawPostProcessing(bool)
{
    if (!m_postProcessFilters || !m_postProcessFrameBuffer)
        return;
    m_postProcessFilters->UpdateFromConfig();
    if (!m_postProcessFilters->IsAnyEnabled())
        return;
    GLint target = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    const int width = m_vrSizes.m_windowWidth;
    const int height = m_vrSizes.m_windowHeight;
    m_postProcessFrameBuffer->Resize(width, height);
    m_postProcessFrameBuffer->BindForDraw();
    glBlitFramebuffer(0, 0, m_vrSizes.m_framebufferWidth, m_vrSizes.m_framebufferHeight, 0, 0,
                      m_vrSizes.m_framebufferWidth, m_vrSizes.m_framebufferHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    m_postProcessFilters->SetFilterTextureSize(glm::vec2(static_cast<float>(width), static_cast<float>(height)));
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
    m_postProcessFrameBuffer->GetColorTexture()->Bind(0);
    // A screen-space pass: the scene's depth and winding do not apply.
    const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    m_postProcessFilters->Apply();
    if (depthTest)
        glEnable(GL_DEPTH_TEST);
    if (culling)
        glEnable(GL_CULL_FACE);
}

void ovApplication::DrawMonitorOnly()
{
    glViewport(0, 0, m_screenSizes.m_framebufferWidth, m_screenSizes.m_framebufferHeight);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    TextEngine::GetInstance()->SetScreenSize(m_screenSizes.m_framebufferWidth, m_screenSizes.m_framebufferHeight);
    TextEngine::GetInstance()->SetDPI(92, 92);
    m_core->GetVRSelector()->Draw();
    CheckGLError(false);
}

void ovApplication::NonGUIDraw(int eyeTexture, bool multisampled, bool spare, bool offScreen, bool capture,
                               float fieldOfView)
{
    if (multisampled)
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);
    const bool live = !capture;
    VRSelector* selector = m_core->GetVRSelector();
    const bool virtualDisplay = selector->ShouldUseVirtualDisplay();
    const std::shared_ptr<VRDevice> device = selector->GetVR();
    const bool headTracked = (virtualDisplay || (device && device->GetViewCount() == 2)) && live && !offScreen;
    // Room television.
    glEnable(GL_STENCIL_TEST);
    glViewport(0, 0, m_vrSizes.m_framebufferWidth, m_vrSizes.m_framebufferHeight);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glStencilMask(0);

    QX::Camera* camera = m_core->GetCamera();
    if (headTracked)
    {
        if (m_cameraController)
            m_cameraController->SyncCameraToWorld();
    }
    else
    {
        if (!offScreen || capture)
            camera->SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
        const float height = static_cast<float>(std::max(1, m_vrSizes.m_framebufferHeight));
        camera->SetFieldOfView(fieldOfView, static_cast<float>(m_vrSizes.m_framebufferWidth) / height);
        camera->SetPixelsPerRadian(height * 0.95492965f);
    }
    camera->UpdateProjection();
    // Scale bar.
    if (m_renderList)
        m_renderList->DrawSkybox(*camera, ConfigManager::GetIntVariable("skyboxID"));
    // Room, podium, drone, mesh sets, tools, narrator UI, hands, avatars.
    if (GeometryRenderer* geometry = m_core->GetGeometryRenderer())
        geometry->Draw(*camera);
    if (live && !offScreen)
        DrawPostProcessing(spare);
    DrawGUI(!capture, true);
    // The menus write their depth at the near plane, so nothing drawn later
    // covers them.
    glDepthRange(0.0, 0.0);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    if (VirtualDisplay* display = m_core->GetVirtualDisplay())
    {
        if (live && m_core->GetMenuStateMachine()->IsMenuOpen())
            display->Draw(camera, true, false);
        else if (display->HasHandleMenu())
            display->Draw(camera, false, false);
    }
    glDepthRange(0.0, 1.0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Room furniture.
    if (PrimativeMeshRenderer* instanced = m_core->GetInstancedMeshRenderer(); instanced && m_renderList)
    {
        glDisable(GL_DEPTH_TEST);
        instanced->Draw(*m_renderList);
        glEnable(GL_DEPTH_TEST);
    }
    BaseProject* project = m_core->GetProject();
    VoxelProject* attached = m_core->GetAttachedProject();
    if (project)
    {
        const uint32_t depth = static_cast<uint32_t>(eyeTexture);
        const glm::vec3 viewer = m_core->GetVRWorldTransform()->GetAnchorInWorld();
        const auto position = [](BaseProject* p) {
            return p->GetTransformation() ? glm::vec3(p->GetTransformation()->GetMatrix()[3]) : glm::vec3(0.0f);
        };
        if (attached && DrawsAttachedFirst(position(project), position(attached), viewer))
        {
            attached->OnNonUIRender(depth, multisampled, camera);
            project->OnNonUIRender(depth, multisampled, camera);
        }
        else
        {
            project->OnNonUIRender(depth, multisampled, camera);
            if (attached)
                attached->OnNonUIRender(depth, multisampled, camera);
        }
    }
    CheckGLError(false);
    glStencilMask(0xFF);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
}

void ovApplication::OnKeyPressed(const QX::BasicEvents::OnKeyEvent& event)
{
    if (!m_core || !m_core->GetEventManager())
        return;
    if (event.m_action == QX::KEY_ACTION_RELEASE && !ApplyKeyShortcut(event.m_key))
        return;
    m_core->GetEventManager()->Dispatch(event, QX::k_allEventsMask);
}

bool ovApplication::ApplyKeyShortcut(int key)
{
    switch (key)
    {
        case QX::KEY_BACKSPACE:
            if (BaseProject* project = m_core->GetProject())
                project->ResetPositionInRoom();
            if (VoxelProject* attached = m_core->GetAttachedProject())
                attached->ResetPositionInRoom();
            m_core->GetKeyFrameManager()->ResetCameraTransformation();
            return true;
        case QX::KEY_ESCAPE:
            if (m_core->GetVRSelector()->GetFullscreen())
                m_core->GetVRSelector()->SetFullscreen(false);
            return true;
        case QX::KEY_V:
            m_core->GetVRSelector()->SetIsHidden(!m_core->GetVRSelector()->GetIsHidden());
            return true;
        case QX::KEY_O:
        {
            // Saved at once, and the host told, as every setting the user changes.
            const bool demoMode = !ConfigManager::GetBoolVariable("demoMode");
            ConfigManager::SetBoolVariable("demoMode", demoMode);
            if (demoMode)
                m_core->GetHUD()->ShowText("Demo mode activated. Press the O key on your keyboard to exit.", 3000, 0);
            return true;
        }
        case QX::KEY_SPACE:
        {
            MP4Decoder* decoder = m_core->GetMP4Decoder();
            if (decoder->GetIsPlaying())
                decoder->Stop();
            else
                decoder->Play();
            return true;
        }
        case QX::KEY_R:
            m_core->GetKeyFrameManager()->SetAreKeyFramesActive(true);
            m_core->GetKeyFrameManager()->RecordMP4();
            return false;
        default:
            break;
    }

    BaseProject* project = m_core->GetProject();
    if (!project)
        return true;
    MultiplayerClient* session = m_core->GetMultiplayerClient();
    const bool inSession = session->IsActiveState();
    const bool recording = session->GetState() == MultiplayerClient::Recording;
    switch (key)
    {
        case QX::KEY_F6:
            project->SetRotateX(true);
            return false;
        case QX::KEY_F7:
            project->SetRotateY(true);
            return false;
        case QX::KEY_F8:
            // In a session the shared state starts the spin, except while
            // recording, where it is started here too.
            if (inSession)
                session->UpdateSpinData(true);
            if (!inSession || recording)
                project->SetRotateZ(true);
            return false;
        case QX::KEY_F9:
            project->SetRotateX(false);
            project->SetRotateY(false);
            if (inSession)
                session->UpdateSpinData(false);
            if (!inSession || recording)
                project->SetRotateZ(false);
            return false;
        default:
            return true;
    }
}

void ovApplication::OnCharEvent(const QX::BasicEvents::OnCharEvent& event)
{
    if (m_core && m_core->GetEventManager())
        m_core->GetEventManager()->Dispatch(event, QX::k_allEventsMask);
}

void ovApplication::OnJoystickMove(const QX::BasicEvents::OnJoystickMoveEvent& event)
{
    if (m_core && m_core->GetEventManager())
        m_core->GetEventManager()->Dispatch(event, QX::k_allEventsMask);
}

MenuViewIntersection ovApplication::IntersectMonitorLaser() const
{
    const MonitorLaser* laser = m_core->GetMonitorLaser();
    return m_core->GetVirtualDisplay()->GetIntersection(laser->GetOrigin(), laser->GetDirection(), 0,
                                                        m_core->GetMenuStateMachine()->IsMenuOpen(), false);
}

void ovApplication::OnMouseMove(const QX::BasicEvents::OnMouseMoveEvent& event)
{
    if (!m_core || !m_core->GetEventManager())
        return;
    m_core->GetEventManager()->Dispatch(event, QX::k_allEventsMask);
    // A minimised window has no height: the cursor stays where it was.
    const float width = static_cast<float>(m_screenSizes.m_windowWidth);
    const float height = static_cast<float>(m_screenSizes.m_windowHeight);
    if (height <= 0.0f)
        return;
    m_mousePosition = glm::vec2((2.0f * event.m_x - width) / height, 1.0f - 2.0f * event.m_y / height);
    m_core->GetMonitorLaser()->UpdateFromCursor(m_mousePosition, m_screenSizes);
    m_core->GetVirtualDisplay()->CursorMove(IntersectMonitorLaser());
}

void ovApplication::OnMousePressed(const QX::BasicEvents::OnMouseButtonEvent& event)
{
    if (!m_core || !m_core->GetEventManager())
        return;
    m_core->GetEventManager()->Dispatch(event, QX::k_allEventsMask);
    if (event.m_button != QX::KEY_MOUSE_LEFT)
        return;
    if (event.m_action == QX::KEY_ACTION_PRESS)
    {
        m_core->GetVirtualDisplay()->CursorDown(IntersectMonitorLaser());
        m_core->GetMonitorLaser()->SetPressed(true);
    }
    else if (event.m_action == QX::KEY_ACTION_RELEASE)
    {
        m_core->GetVirtualDisplay()->CursorUp(IntersectMonitorLaser());
        m_core->GetMonitorLaser()->SetPressed(false);
    }
}

void ovApplication::OnScrollEvent(const QX::BasicEvents::OnScrollEvent& event)
{
    if (!m_core || !m_core->GetEventManager())
        return;
    m_core->GetEventManager()->Dispatch(event, QX::k_allEventsMask);
    m_core->GetVirtualDisplay()->CursorScroll(IntersectMonitorLaser(), event.m_delta);
}

void ovApplication::OnHotKey(int id)
{
    if (id == kProfilerHotKey)
    {
        Print(PRINT_INFO, "Hot key Alt+P: opening the profiler window");
        Profiler::GetInstance()->Open();
    }
}

void ovApplication::OnIconifyEvent(bool iconified)
{
    m_iconified = iconified;
}

bool ovApplication::IsIconified() const
{
    return m_iconified;
}

void ovApplication::OnShow()
{
    if (!m_core || !m_core->GetVRSelector() || m_core->GetVRSelector()->ShouldUseVirtualDisplay())
        return;
    if (m_core->GetProject())
        m_core->GetKeyFrameManager()->SetPlayIntroSequence(true);
}

glm::vec2 ovApplication::GetNormalizedMousePosition() const
{
    return m_mousePosition;
}

void ovApplication::ResetCameraTransformation()
{
    if (!m_core || !m_core->GetVRSelector() || m_core->GetVRSelector()->ShouldUseVirtualDisplay())
        return;
    SetCameraTransformation(Constants::start_monitor_mode_position, Constants::start_look_at_direction);
}

void ovApplication::SetCameraTransformation(const glm::vec3& position, const glm::vec3& direction)
{
    if (!m_core || !m_core->GetCamera())
        return;
    m_core->GetCamera()->SetDirection(direction);
    QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
    // Looking straight up or down has no heading: the user keeps the one
    // they had.
    if (direction.x != 0.0f || direction.y != 0.0f)
        world->SetAngle(std::atan2(direction.y, direction.x));
    world->SetPosition(position);
}

void ovApplication::SetCameraTransformation(const glm::vec3& position, const glm::quat& orientation)
{
    SetCameraTransformation(position, orientation * glm::vec3(0.0f, 0.0f, -1.0f));
}

void ovApplication::SetFOV(float left, float right, float up, float down)
{
    if (!m_core || !m_core->GetCamera())
        return;
    QX::Camera* camera = m_core->GetCamera();
    camera->SetFrustum(left, right, up, down);
    // The headset's vertical resolution.
    camera->SetPixelsPerRadian(static_cast<float>(m_vrSizes.m_framebufferHeight) /
                               (std::atan(up) + std::atan(down)));
}

void ovApplication::SetDPI(int horizontal, int vertical)
{
    m_dpiX = horizontal;
    m_dpiY = vertical;
}

void ovApplication::SetHasGlfw(bool hasGlfw)
{
    m_hasGlfw = hasGlfw;
}

bool ovApplication::GetHasGlfw() const
{
    return m_hasGlfw;
}

void ovApplication::SetTorchMode(bool torchMode)
{
    m_torchMode = torchMode;
}

bool ovApplication::GetTorchMode() const
{
    return m_torchMode;
}

void ovApplication::InjectHWND(void* hwnd)
{
    m_hwnd = hwnd;
    if (m_core)
        m_core->InjectHWND(hwnd);
}

void ovApplication::SetScreenViewportSize(const QX::ScreenBufferSizes& sizes)
{
    m_screenSizes = sizes;
    if (m_core && m_core->GetDroneCamera())
        m_core->GetDroneCamera()->SetCaptureSize(sizes);
}

void ovApplication::SetVRViewportSize(const QX::ScreenBufferSizes& sizes)
{
    m_vrSizes = sizes;
    if (m_core && m_core->GetMenuStateMachine())
        m_core->GetMenuStateMachine()->UpdateScreenSize(sizes);
}

void ovApplication::SetLicenseID(const std::string& licenseID)
{
    m_licenseID = licenseID;
}

VersionChecker* ovApplication::GetVersionChecker() const
{
    return m_versionChecker.get();
}

UsageReporter* ovApplication::GetUsageReporter() const
{
    return m_usageReporter.get();
}

std::string ovApplication::GetBuildNumber() const
{
    return m_buildNumber;
}

std::string ovApplication::GetGitDescribe() const
{
    return m_gitDescribe;
}

AboutJSONParser* ovApplication::GetAboutJSONParser() const
{
    return m_about.get();
}

Core* ovApplication::GetCore() const
{
    return m_core.get();
}

QX::RenderList* ovApplication::GetRenderList() const
{
    return m_renderList.get();
}

QX::CameraFreeFlightController* ovApplication::GetCameraController() const
{
    return m_cameraController;
}

int ovApplication::GetSwapInterval() const
{
    return 1;
}

void ovApplication::CloseOpenedProject()
{
    // Then: reset the menu machine to its idle state and the camera unless a
    // narration plays or a presentation runs.
    if (m_core && m_core->GetProject())
        m_core->CloseProjects();
}

namespace
{
// The library's entry for a project file: a new one named after the file's
// stem when the library lacks that name or the name is the placeholder's
// (whose path changes every time).
VolumeLibrary::LibraryEntry RecordInLibrary(VolumeLibrary& library, const std::string& path,
                                            const std::string& placeholder)
{
    const std::string name = fs::path(path).stem().string();
    if (library.HasEntry(name) && name != placeholder)
        return library.GetEntry(name);
    VolumeLibrary::LibraryEntry entry;
    entry.path = path;
    entry.name = name;
    library.PutEntry(entry, std::string(), true);
    return entry;
}
} // namespace

bool ovApplication::OpenProjectByPath(const std::string& path, const std::string& attachedPath,
                                      bool restoreWithoutCompare)
{
    if (!m_core)
        return false;
    if (!ProjectIO::IsAProjectFile(fs::path(path)))
        return false;
    if (!attachedPath.empty() && !ProjectIO::IsAProjectFile(fs::path(attachedPath)))
        return false;
    VolumeLibrary* library = m_core->GetVolumeLibrary();
    const VolumeLibrary::LibraryEntry first = RecordInLibrary(*library, path, "empty");
    std::string secondName = "\n";
    if (!attachedPath.empty())
        secondName = RecordInLibrary(*library, attachedPath, "empty2").name;
    CardManager* cards = m_core->GetCardManager();
    const bool restoringShared = cards->GetIsRestoringSharedCard();
    CardRecord card = cards->GetCurrentCard();
    card.m_projectName = first.name;
    card.m_projectName_2 = secondName;
    card.m_has_2 = !attachedPath.empty();
    cards->RestoreState(card, restoringShared, restoreWithoutCompare);
    return true;
}

void ovApplication::OpenProjectList()
{
    if (m_core && m_core->GetProject())
        m_core->CloseProjects();
    // The menu machine resets and shows the main menu over the idle state.
    if (m_core)
        m_core->GetMenuStateMachine()->Reset();
}
