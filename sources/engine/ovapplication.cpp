#include "engine/ovapplication.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include <boost/filesystem/path.hpp>
#include <boost/filesystem/operations.hpp>
#include <epoxy/gl.h>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "audio/audioscene.h"
#include "audio/mp4decoder.h"
#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "interactiveobject/wristwatch/wristwatch.h"
#include "interactiveobject/tablet/tablet.h"
#include "interactiveobject/flipmenu/flipmenu.h"
#include "teleprompter/teleprompter.h"
#include "studio/podium.h"
#include "statesync/worldstate.h"
#include "screensaver/screensaver.h"
#include "presentations/presentationmanager.h"
#include "learningmodules/learningmodulerecorderstate.h"
#include "learningmodules/learningmodulestate.h"
#include "narration/narrationplayer.h"
#include "foundation/meshset/meshset.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "launchlinks/ddehandler.h"
#include "multiplayer/roommanager.h"
#include "capture/capturemanager.h"
#include "dronecamera/dronecamera.h"
#include "engine/aboutjsonparser.h"
#include "engine/confettimanager.h"
#include "engine/core.h"
#include "engine/startuphelpers.h"
#include "engine/usage/usagereporter.h"
#include "engine/usage/versionchecker.h"
#include "python/pythonbridge.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "projects/itransformation.h"
#include "toolchain/toolchain.h"
#include "qxframework/qxvr/vrdevice.h"
#include "cards/cardmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "projectfileio/project/projectio.h"
#include "interactiveobject/objectscene.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "keyframes/keyframemanager.h"
#include "qxframework/qxscene/scenenode.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "monitorlaser/monitorlaser.h"
#include "mouseorbitcontroller/mouseorbitcontroller.h"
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
#include "qxframework/qxgui/inputmanager.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxtimer.h"
#include "platform/aws/awsapi.h"
#include "taskmanager/taskmanager.h"
#include "tutorial/tutorial.h"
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
constexpr const char* kovApplicationSourceName = "ovapplication";
constexpr const char* kResourceArchive = "data.qx";
// How long shutdown waits for the web requests' last callbacks.
constexpr int kWebShutdownWaitMs = 5000;
constexpr int kPoolShutdownWaitMs = 10000;

// Beside a development checkout's working folder first, then the resource
// folder (next to libOrvane.so, or $ORVANE_RESOURCES); invalid when none.
FileHandle OpenResourceArchive()
{
    const fs::path candidates[] = {fs::path("..") / kResourceArchive, fs::path(kResourceArchive),
                                   FileSystem::GetLocationPath(Location::Resources) / kResourceArchive};
    FileHandle zipfile;
    for (const fs::path& candidate : candidates)
    {
        zipfile = FileSystem::OpenFile(candidate, IFile::FILE_READ, Location::WorkingDir);
        if (zipfile.Valid())
            break;
    }
    return zipfile;
}
} // namespace

ovApplication::ovApplication() = default;

ovApplication::~ovApplication()
{
    // An object that was freed already, or never started, has nothing left:
    // its end is no second free to warn about.
    if (m_core)
        Free();
}

ovApplication::ovApplication(ovApplication&& other) noexcept = default;
ovApplication& ovApplication::operator=(ovApplication&& other) noexcept = default;

bool ovApplication::AddResourceArchive()
{
    FileHandle zipfile = OpenResourceArchive();
    if (!zipfile.Valid())
        return false;
    FileSystem::AddArchive(std::make_shared<QX::ZipReader>(zipfile, ORV_RESOURCE_ARCHIVE_KEY));
    return true;
}

void ovApplication::SetupFileSystem()
{
    FileSystem::DumpSystemPaths();
    FileHandle zipfile = OpenResourceArchive();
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
    InitThreads();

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
    // node is fetched with "skyboxID" at -1, then the value read goes back;
    // the -1 stays in memory, so that no stop in between leaves it stored.
    const int storedSkyboxID = ConfigManager::GetIntVariable("skyboxID");
    const int skyboxID = std::max(-1, storedSkyboxID);
    ConfigManager::SetIntVariableInMemory("skyboxID", -1);
    QX::SceneNode* roomNode = m_core->GetRoom()->GetNode();
    if (skyboxID != storedSkyboxID)
        ConfigManager::SetIntVariable("skyboxID", skyboxID);
    else
        ConfigManager::SetIntVariableInMemory("skyboxID", skyboxID);
    // Introduction camera path.
    Tutorial::GetInstance()->Init(m_core.get());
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
    // After the free-flight controller, so it sees each event second.
    m_mouseOrbit.reset(new MouseOrbitController(m_core.get(), camera));
    events->Register<QX::BasicEvents::OnKeyEvent>(m_mouseOrbit.get(), QX::k_allEventsMask);
    events->Register<QX::BasicEvents::OnScrollEvent>(m_mouseOrbit.get(), QX::k_allEventsMask);
    events->Register<QX::BasicEvents::OnMouseButtonEvent>(m_mouseOrbit.get(), QX::k_allEventsMask);
    events->Register<QX::BasicEvents::OnMouseMoveEvent>(m_mouseOrbit.get(), QX::k_allEventsMask);
    m_core->GetMenuStateMachine()->PushState<IdleMenuState>();
    m_voiceCommandManager = m_core->GetVoiceCommandManager();
    // The sun and the sky, for the programs that declared them global.
    QX::MaterialManager* materials = QX::MaterialManager::GetInstance();
    const std::pair<const char*, glm::vec3> globals[] = {{"u_sunDirection", glm::vec3(1.0f)},
                                                         {"u_sunLuminance", glm::vec3(1.0f)},
                                                         {"u_skyLuminance", glm::vec3(0.5f)}};
    for (const auto& global : globals)
        if (QX::Parameter* parameter = materials->GetGlobalParameter(global.first))
            parameter->SetVec3(materials->GetGlobalValues(), global.second);
    m_toolchain = std::make_shared<Toolchain>(m_core.get());
    m_toolchain->Init();
    m_toolchain->SetUsageReporter(m_usageReporter.get());
    m_core->GetMenuStateMachine()->SetToolchain(m_toolchain);
    m_core->GetScreenSaver()->SetToolchain(m_toolchain);
    m_core->GetNarrationPlayer()->SetToolchain(m_toolchain);
    m_core->GetLearningModuleState()->SetToolchain(m_toolchain);
    m_core->GetLearningModuleRecorderState()->SetToolchain(m_toolchain);
    VRSelector* selector = m_core->GetVRSelector();
    selector->Init(events, m_core->GetMenuStateMachine(), m_toolchain);
    events->Register<QX::BasicEvents::OnMouseButtonEvent>(selector, QX::k_allEventsMask);
    events->Register<QX::BasicEvents::OnMouseMoveEvent>(selector, QX::k_allEventsMask);
    events->Register<QX::BasicEvents::GUIAction>(selector, QX::k_allEventsMask);
    m_renderList.reset(new QX::RenderList());
    m_renderList->SetupSkybox(true, skyboxID);
    // The room television starts with the voice-command help.
    m_core->GetRoom()->DisplayRasterWhenSeen(
        [] { return VRSelector::MakeTelevisionPicture(VRSelector::ReadHelpPicture("VoiceCommandTVOculus.png")); });
    // The attract mode's intro: the room model's camera nodes, the pairs one
    // millisecond apart cutting.
    if (roomNode)
    {
        const int32_t starts[] = {0, 3000, 6000, 6001, 9000, 9001, 15000, 15001, 19000};
        std::shared_ptr<ITrack> intro = m_core->GetKeyFrameManager()->GetKeyFrameTrack(KeyFrameManager::k_introTrack);
        for (int i = 0; i < 9; ++i)
        {
            char name[16];
            std::snprintf(name, sizeof name, "Camera_%03d", i);
            if (QX::SceneNode* node = roomNode->FindNode(name))
                intro->AddKeyFrame(starts[i], 0, node->GetWorldMatrix());
        }
    }
    // N-key room toggle.
    m_core->GetInputManager()->AddBinding(
        QX::KEY_N, QX::KEY_ACTION_RELEASE,
        new MethodInputBinding<ovApplication>(QX::KEY_ACTION_RELEASE, this, &ovApplication::ToggleVisibleRoom));
    ConfigManager::SetBoolVariable("dvrStressTest", false);
    // Grown to the window's size when drawn.
    m_sceneFrameBuffer.reset(new QX::FrameBuffer());
    m_sceneFrameBuffer->Create(1, 1, true, false, true, true);
    m_multisampleFrameBuffer.reset(new QX::FrameBuffer());
    m_multisampleFrameBuffer->CreateMultisample(1, 1, true, false, true, true);
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    if (ConfigManager::GetStringVariable("avatarName").empty())
        ConfigManager::SetStringVariable("avatarName", Engine::GetLoginName());
    m_core->GetAvatarManager()->AddModel(-1);
    // DDE server.
    m_core->GetDDEHandler()->Init();
    m_postProcessFilters.reset(new PostProcessFilters());
    m_postProcessFilters->Init();
    m_postProcessFrameBuffer.reset(new QX::FrameBuffer());
    m_postProcessFrameBuffer->Create(1, 1, true, true, true, true);
    // Cloud SDK. Without SteamVR's automatic binding the machine is not a
    // cloud instance: nothing asks for instance metadata.
    m_cloudOptions.logLevel = CloudApi::LogLevel::Info;
    CloudApi::InitApi(m_cloudOptions);
    if (!m_core->GetVRSelector()->GetAutoBindSteamVR())
        setenv("AWS_EC2_METADATA_DISABLED", "true", 1);
    // The user's audio gain.
    m_core->GetAudioScene()->SetUserGain(0, 1.0f);
    return 0;
}

void ovApplication::Free()
{
    if (!m_core)
    {
        Print(PRINT_WARNING, "ovApplication::Free() was called, but ovApplication has already been freed!");
        PrintFunc("File:%s\nline:%d\n", kovApplicationSourceName, __LINE__);
        return;
    }
    // The frames run the pool's completions a few milliseconds at a time;
    // the rest runs now, while everything it reaches is there. The pool
    // outlives the engine: work still queued or running finishes
    // first, or its completion would run in a later engine of this process
    // and reach this one's freed parts. While it runs, its steps on the main
    // thread run here (a conversion waits for them); a task that does not end
    // within the limit is reported. Then the completions are handed over;
    // callbacks waiting after that are frames' work, and no frame comes.
    TaskManager* pool = TaskManager::GetInstance();
    try
    {
        const uint64_t poolUntil = QX::GetTimeMilliseconds() + kPoolShutdownWaitMs;
        // (A callback may queue itself again every time: only running work
        // keeps this loop going.)
        while (!pool->WaitFor(std::chrono::milliseconds(5)))
        {
            pool->Drain();
            if (QX::GetTimeMilliseconds() >= poolUntil)
            {
                Print(PRINT_WARNING, "Work still runs on the pool after %d ms; the engine ends without it",
                      kPoolShutdownWaitMs);
                PrintFunc("File:%s\nline:%d\n", kovApplicationSourceName, __LINE__);
                break;
            }
        }
        pool->DrainCompletions();
    }
    catch (const std::exception& e)
    {
        Print(PRINT_ERROR, "A task's completion failed at shutdown: %s", e.what());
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
        PrintFunc("File:%s\nline:%d\n", kovApplicationSourceName, __LINE__);
    }
    RenderSchemes::Free();
    m_renderList.reset();
    m_mouseOrbit.reset();
    m_postProcessFilters.reset();
    m_postProcessFrameBuffer.reset();
    m_multisampleFrameBuffer.reset();
    m_sceneFrameBuffer.reset();
    m_about.reset();
    m_versionChecker.reset();
    m_usageReporter.reset();
    m_toolchain.reset();
    m_cameraController = nullptr;
    m_voiceCommandManager = nullptr;
    m_core.reset();
    TextEngine::GetInstance()->Shutdown();
    // Model loaders keep their tables per loader and die with it: no model
    // cache outlives a load, so there is none to clear here. DCMTK's
    // decoders belong to the process, not to one engine: hosts read DICOM
    // without an engine and before or after one.
    // DDE.
    DDEHandler::Free();
    CloudApi::ShutdownApi(m_cloudOptions);
    // What is left waiting belongs to this engine alone: no later engine of
    // the process may run it.
    pool->ClearWaiting();
}

glm::mat4 ovApplication::MonitorEyeMatrix(const glm::vec3& d)
{
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    const glm::mat4 pitch(glm::vec4(0.0f, -1.0f, 0.0f, 0.0f), glm::vec4(-d.z, 0.0f, h, 0.0f),
                          glm::vec4(-h, 0.0f, -d.z, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    return glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(0.0f, 0.0f, 1.0f)) * pitch;
}

float ovApplication::ViewPixelsPerRadian(float height, float fieldOfView)
{
    // A view of 60 degrees or wider keeps the 60 degree scale (3 / pi), so
    // wide panorama faces load no coarser than the window; a narrower one
    // gets its real scale, or its blocks would come coarser than it shows.
    const float sixty = height * 0.95492965f;
    if (!(fieldOfView > 0.0f))
        return sixty;
    return std::max(sixty, height / glm::radians(fieldOfView));
}

bool ovApplication::DrawsAttachedFirst(const glm::vec3& current, const glm::vec3& attached, const glm::vec3& viewer)
{
    return glm::distance(attached, viewer) > glm::distance(current, viewer);
}

void ovApplication::DrawCaptureFrame()
{
    if (!m_core || !m_core->GetVRSelector())
        return;
    PreDrawGUI();
    m_core->GetCaptureManager()->DoOffScreenRender(this);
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
    m_core->GetCaptureManager()->DoOffScreenRender(this);
    VRSelector* selector = m_core->GetVRSelector();
    if (m_iconified && !selector->ShouldUseVirtualDisplay())
        return;
    const std::shared_ptr<VRDevice> device = selector->GetVR();
    QX::Camera* camera = m_core->GetCamera();
    QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
    if (device)
    {
        device->Resize(m_screenSizes);
        if (VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject()))
        {
            project->GetOctree()->RenderOrthogonalPatches();
            if (VoxelProject* attached = m_core->GetAttachedProject())
                attached->GetOctree()->RenderOrthogonalPatches();
        }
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
            // The eyes share the frame's geometry: the panels go in once,
            // at the first eye.
            if (i == 0)
                m_core->GetHUD()->Draw();
            const unsigned texture = device->GetEyeDepthTexture(i);
            device->BindDrawTarget();
            SceneView view;
            view.depthTexture = static_cast<int>(texture);
            view.multisampled = device->UsesMultisampling();
            NonGUIDraw(view);
            if (multisample)
                device->EndEyeMultisampled(i, 16);
            else
                device->EndEye(i);
            m_core->GetMonitorLaser()->SetEyeView(i & 1, camera->GetPosition(), camera->GetProjectionMatrix(),
                                                  camera->GetViewMatrix());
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
    m_core->GetCaptureManager()->OnScreenRenderDone(this);
    if (GeometryRenderer* geometry = m_core->GetGeometryRenderer())
        geometry->Clear(false);
    if (PrimativeMeshRenderer* instanced = m_core->GetInstancedMeshRenderer())
        instanced->Clear();
    m_core->GetRoom()->SetHighlightedChair(false, glm::mat4(1.0f));
    if (BaseProject* current = m_core->GetProject())
    {
        if (VoxelProject* project = BaseProject::ToVoxelProject(current))
            project->ResetDataSliceRenderer();
        VoxelProject* attached = m_core->GetAttachedProject();
        if (attached)
            attached->ResetDataSliceRenderer();
        if (DrawingManager* drawings = current->GetDrawingManager())
            drawings->ClearRenderLists();
        if (attached && attached->GetDrawingManager())
            attached->GetDrawingManager()->ClearRenderLists();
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
    // The panels' targets are sRGB and the GUI's colours linear: the writes
    // encode, whatever the last frame left switched.
    glEnable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    glDisable(GL_DEPTH_TEST);
    m_core->GetTeleprompter()->PreDrawGUI();
    m_core->GetTablet()->PreDrawGUI();
    m_core->GetMenuStateMachine()->OnUIPreRender();
    m_core->GetMenuStateMachine()->OnNarratorUIPreRender();
    m_core->GetHUD()->PreDrawGUI();
    CheckGLError(false);
}

void ovApplication::DrawGUI(bool drawMenus, bool)
{
    glEnable(GL_FRAMEBUFFER_SRGB);
    if (drawMenus)
        m_core->GetMenuStateMachine()->OnUIRender(m_core->GetCamera());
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

struct ovApplication::ViewState
{
    bool live = false;
    bool virtualDisplay = false;
    bool capturing = false;
    bool narrationPlaying = false;
    bool narrationPaused = false;
    bool thumbnail = false;
    bool stereo = false;
    bool mono360 = false;
    bool anaglyphCapture = false;
    bool anaglyph = false;
    int eye = 0;
    bool headTracked = false;
    MultiplayerClient::State session = MultiplayerClient::State();
    const StateSync::WorldState::GlobalRecord* shared = nullptr;
    bool passthrough = false;
};

struct ovApplication::ThumbnailPose
{
    std::optional<glm::mat4> placement;
    glm::vec3 direction{0.0f};
};

namespace
{
// An anaglyph view shows the interface in eye 1 only, in every channel.
void InterfaceColourMask(bool anaglyph, int eye)
{
    if (!anaglyph)
        return;
    const GLboolean on = eye == 1 ? GL_TRUE : GL_FALSE;
    glColorMask(on, on, on, on);
}

// Each eye's colour filter again after the interface.
void EyeColourMask(bool anaglyph, int eye)
{
    if (anaglyph)
        glColorMask(eye != 1, eye == 1, eye == 1, GL_TRUE);
    else
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// The state every view starts from: the whole target cleared, depth and
// back faces on, no blending, the stencil kept.
void StartViewState(int width, int height)
{
    glEnable(GL_STENCIL_TEST);
    glViewport(0, 0, width, height);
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
}
} // namespace

ovApplication::ViewState ovApplication::DescribeView(const SceneView& view) const
{
    ViewState state;
    state.live = !view.capture;
    VRSelector* selector = m_core->GetVRSelector();
    state.virtualDisplay = selector->ShouldUseVirtualDisplay();
    const std::shared_ptr<VRDevice> device = selector->GetVR();
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    state.capturing = keyFrames->GetIsCapturing();
    state.narrationPlaying = narration->GetState() == 2;
    state.narrationPaused = narration->GetState() == 3;
    state.thumbnail = m_core->GetCaptureManager()->GetIsThumbnailCapture();
    const std::string captureMode = ConfigManager::GetStringVariable("videoCaptureMode");
    state.stereo = captureMode == "Stereo 360" || captureMode == "Stereo 180";
    state.mono360 = captureMode == "Mono 360";
    state.anaglyphCapture = captureMode == "Anaglyph" && view.offScreen && state.capturing;
    state.anaglyph = (selector->GetCurrentState() == VRSelector::VR_STATE_ANAGLYPH && !view.offScreen) ||
                     state.anaglyphCapture ||
                     (ConfigManager::GetBoolVariable("cameraToolAnaglyph") && view.offScreen && !state.capturing &&
                      !m_core->GetDroneCamera()->GetIsDroneEnabled());
    state.eye = device ? device->GetCurrentEye() : 0;
    state.headTracked = (state.virtualDisplay || (device && device->GetViewCount() == 2)) && state.live &&
                        !view.offScreen && !m_core->GetScreenSaver()->GetIsScreenSaverOn();
    state.shared = m_core->GetWorldState()->GetGlobalRecord();
    state.session = m_core->GetMultiplayerClient()->GetState();
    state.passthrough =
        state.session == MultiplayerClient::Connected && state.shared && state.shared->IsPassthroughModeEnabled;
    return state;
}

void ovApplication::ShowCaptureProgress(const SceneView& view, const ViewState& state)
{
    RoomManager* room = m_core->GetRoom();
    CaptureManager* captures = m_core->GetCaptureManager();
    if (view.capture)
    {
        room->DisplaySlideRaster();
        return;
    }
    if (!state.capturing)
        return;
    // The television and the HUD show how far the capture is.
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    PresentationManager* presentations = m_core->GetPresentationManager();
    float fraction = 0.0f;
    if (presentations->GetState() == 1)
        fraction = presentations->GetElapsedSeconds() /
                   std::max(1e-6f, presentations->GetCurrentPlayingPresentationDuration());
    else if (state.narrationPlaying)
        fraction = m_core->GetNarrationPlayer()->GetPlaybackPercentage();
    else if (keyFrames->GetEndTime() != 0)
        fraction = static_cast<float>(keyFrames->GetTime()) / static_cast<float>(keyFrames->GetEndTime());
    room->DisplayOffscreenCapture(captures->GetLastRaster(), fraction);
    m_core->GetHUD()->SetProgress(fraction);
}

void ovApplication::PlaceViewCamera(const SceneView& view, const ViewState& state, ThumbnailPose& thumbnail)
{
    QX::Camera* camera = m_core->GetCamera();
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    if (state.headTracked)
    {
        if (state.capturing && (ConfigManager::GetBoolVariable("useHighDataQuality") || state.stereo || state.mono360))
        {
            camera->SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
            camera->SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
            camera->SetPosition(glm::vec3(0.0f, 1.5f, 2.0f));
        }
        if (m_cameraController)
            m_cameraController->SyncCameraToWorld();
        camera->UpdateProjection();
        return;
    }
    // A thumbnail moves the project and turns the camera; both come back
    // after the view.
    BaseProject* shown = m_core->GetProject();
    VoxelProject* shownVolume = BaseProject::ToVoxelProject(shown);
    if (state.thumbnail && shownVolume && shown->GetTransformation())
    {
        thumbnail.placement = shown->GetTransformation()->GetMatrix();
        thumbnail.direction = camera->GetDirection();
        const glm::vec3 from = ThumbnailCameraPosition(shownVolume->GetStackSize());
        shown->ResetPositionInRoom();
        camera->SetPosition(from);
        camera->SetTarget(glm::vec3(0.0f, 0.0f, 1.4f));
    }
    if (!view.offScreen || (view.capture && (!state.narrationPlaying || state.stereo || state.mono360)) ||
        state.thumbnail)
    {
        if (keyFrames->GetIsCapturingPreview())
        {
            const glm::mat4 pose = keyFrames->GetLastAddedCameraTransform();
            camera->SetPosition(glm::vec3(pose[3]));
            camera->SetUp(glm::vec3(pose[1]));
            camera->SetDirection(-glm::vec3(pose[2]));
            camera->UpdateViewMatrix();
        }
        else if (state.anaglyphCapture && state.shared)
        {
            AnaglyphEyePose(state.eye, state.shared->HeadTransform[0], glm::vec3(state.shared->HeadTransform[0][3]),
                            *camera);
        }
        else
        {
            camera->SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
        }
    }
    else if (view.capture && state.narrationPlaying && state.capturing)
    {
        NarrationCaptureCamera(*camera, state.anaglyph, state.stereo, state.mono360);
    }
    // The camera tool's anaglyph picture poses each eye before the view
    // (OffScreenRender) and restores the camera after both.
    if (!(state.narrationPlaying && state.capturing))
    {
        m_smoothedPosition = glm::vec3(0.0f);
        m_smoothedRotation = glm::mat4(1.0f);
    }
    const float height = static_cast<float>(std::max(1, m_vrSizes.m_framebufferHeight));
    camera->SetFieldOfView(view.fieldOfView, static_cast<float>(m_vrSizes.m_framebufferWidth) / height);
    const bool detail = view.offScreen && m_offScreenDetailHeight > 0;
    camera->SetPixelsPerRadian(
        ViewPixelsPerRadian(detail ? static_cast<float>(m_offScreenDetailHeight) : height, view.fieldOfView));
    camera->UpdateProjection();
}

int ovApplication::ApplySessionSky(const ViewState& state)
{
    RoomManager* room = m_core->GetRoom();
    int skybox = ConfigManager::GetIntVariable("skyboxID");
    if ((state.session == MultiplayerClient::Connected || state.narrationPlaying || state.narrationPaused) &&
        state.shared)
    {
        room->SetRoomVisibleState(state.shared->IsRoomOn);
        // A shared id of 8 or more (or -8 or less) also keeps the floor and
        // the television; bit 3 carries that.
        const int shown = state.shared->SkyboxID;
        const bool keep = shown / 8 != 0;
        skybox = keep ? shown ^ 8 : shown;
        // Another sky under the same flag changes which parts stay (-2
        // leaves the floor and TV alone): the engine that changed it
        // re-applied the flag, the others do it here.
        if (room->GetKeepTVandFloor() != keep || (keep && skybox != m_lastSkyboxId))
            room->KeepFloorAndTV(keep);
    }
    if (state.session != MultiplayerClient::Recording && skybox != m_lastSkyboxId)
    {
        room->HideWindows(skybox < 0);
        if (QX::EventManager* guiEvents = m_core->GetMenuStateMachine()->GetEventManager())
        {
            QX::BasicEvents::GUIAction refresh;
            refresh.m_action = "button_octreeTab";
            refresh.m_argument = "refresh";
            refresh.m_value = 0;
            refresh.m_hand = 1;
            guiEvents->Dispatch(refresh, 1);
        }
        m_lastSkyboxId = skybox;
    }
    return skybox;
}

void ovApplication::DrawRoomAndDrone(const ViewState& state, int skybox)
{
    QX::Camera* camera = m_core->GetCamera();
    RoomManager* room = m_core->GetRoom();
    DroneCamera* drone = m_core->GetDroneCamera();
    if (!state.thumbnail && m_renderList)
        m_renderList->DrawSkybox(*camera, state.passthrough ? -2 : skybox);
    if (QX::SceneNode* node = room->GetNode(); node && !state.thumbnail && m_renderList)
    {
        m_renderList->AddNode(node);
        m_renderList->Draw(*camera);
    }
    if (state.virtualDisplay && !state.capturing && m_core->GetPodium()->GetIsEnabled() && m_renderList)
        m_core->GetPodium()->NonGUIDraw(*m_renderList);
    const bool narratorView = state.live && state.capturing && state.narrationPlaying;
    if (!narratorView && drone->GetIsDroneEnabled() && m_renderList)
        if (QX::SceneNode* node = drone->GetNode(); node && node->IsVisible())
        {
            m_renderList->AddNode(node);
            m_renderList->Draw(*camera);
        }
}

void ovApplication::DrawToolsAndInterfaces(const SceneView& view, const ViewState& state)
{
    QX::Camera* camera = m_core->GetCamera();
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    CaptureManager* captures = m_core->GetCaptureManager();
    DroneCamera* drone = m_core->GetDroneCamera();
    const bool scaleBar = (view.capture || view.offScreen) && !state.stereo && !state.mono360 &&
                          ConfigManager::GetBoolVariable("renderScaleBar") && !captures->GetIsSeekThumbnailCapture() &&
                          (!state.anaglyph || state.eye == 1);
    BaseProject* project = m_core->GetProject();
    VoxelProject* current = BaseProject::ToVoxelProject(project);
    VoxelProject* attached = m_core->GetAttachedProject();
    for (VoxelProject* p : {current, attached})
        if (p && p->GetMeshSetPtr())
            p->GetMeshSetPtr()->DrawHighlights(camera);
    const bool toolsInView = !view.offScreen || ConfigManager::GetBoolVariable("RenderToolsForScreenshot");
    const bool drawTools = toolsInView && (state.live || drone->GetIsDroneEnabled()) && !state.passthrough;
    if (drawTools && state.virtualDisplay && m_toolchain)
    {
        m_toolchain->DrawLocalTools(*camera);
        if (!(state.capturing && state.narrationPlaying))
        {
            if (m_toolchain->GetSecondaryController())
                m_core->GetWristwatch()->Draw();
            if (m_renderList)
                m_core->GetFlipMenu()->Draw(*m_renderList);
            m_core->GetTablet()->Draw();
        }
    }
    const bool interfaces = !state.thumbnail && toolsInView && !narration->InterfacesShouldHide();
    if (interfaces)
    {
        InterfaceColourMask(state.anaglyph, state.eye);
        menus->OnNarratorUIRender(camera);
        if (state.anaglyph)
            EyeColourMask(state.anaglyph, state.eye);
    }
    if (drawTools && m_toolchain)
        m_toolchain->Draw(*camera);
    const bool avatarStep = !state.capturing || narration->GetIsThirdPerson();
    const bool narratorView = state.live && state.capturing && state.narrationPlaying;
    if (avatarStep && !state.thumbnail)
        DrawAvatars(*camera, state.live, view.capture, narratorView);
    if (avatarStep || !state.thumbnail)
    {
        if (GeometryRenderer* geometry = m_core->GetGeometryRenderer())
            geometry->Draw(*camera);
        for (BaseProject* p : {project, static_cast<BaseProject*>(attached)})
            if (p && p->GetDrawingManager())
                p->GetDrawingManager()->Draw(camera);
        // The picture's own scale bar, drawn with the frame's geometry but
        // not kept in it: the views drawn after this one (the eyes, the next
        // picture) must not show it.
        if (scaleBar)
            m_core->GetHUD()->DrawScaleBar();
    }
    if (state.live && !view.offScreen)
        DrawPostProcessing(view.spare);
    if (!interfaces)
        return;
    InterfaceColourMask(state.anaglyph, state.eye);
    DrawGUI(!view.capture, true);
    // The menus write their depth at the near plane, so nothing drawn later
    // covers them.
    glDepthRange(0.0, 0.0);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    if (VirtualDisplay* display = m_core->GetVirtualDisplay())
    {
        if (state.live && menus->IsMenuOpen())
            display->Draw(camera, true, false);
        else if (display->HasHandleMenu())
            display->Draw(camera, false, false);
    }
    glDepthRange(0.0, 1.0);
    EyeColourMask(state.anaglyph, state.eye);
}

void ovApplication::DrawTablesAndInstances(const ViewState& state)
{
    QX::Camera* camera = m_core->GetCamera();
    RoomManager* room = m_core->GetRoom();
    if (room->GetTableMode() && !state.passthrough && m_renderList)
    {
        for (QX::SceneNode* node : {room->GetTable(), room->GetRoundTable()})
            if (node && node->m_enabled)
            {
                m_renderList->AddNode(node);
                m_renderList->Draw(*camera);
            }
        if (QX::SceneNode* chair = room->GetChair(); chair && chair->m_enabled)
            room->RenderNodes(*m_renderList);
    }
    if (PrimativeMeshRenderer* instanced = m_core->GetInstancedMeshRenderer(); instanced && m_renderList)
    {
        glDisable(GL_DEPTH_TEST);
        instanced->Draw(*m_renderList);
        glEnable(GL_DEPTH_TEST);
    }
}

void ovApplication::DrawVolumes(const SceneView& view, const ViewState& state)
{
    QX::Camera* camera = m_core->GetCamera();
    DroneCamera* drone = m_core->GetDroneCamera();
    ScreenSaver* screenSaver = m_core->GetScreenSaver();
    BaseProject* project = m_core->GetProject();
    VoxelProject* current = BaseProject::ToVoxelProject(project);
    VoxelProject* attached = m_core->GetAttachedProject();
    if (drone->GetIsDroneEnabled() || screenSaver->GetIsScreenSaverOn())
        for (VoxelProject* p : {current, attached})
            if (p)
                p->GetOctree()->SetUseFakeHeadPosition(!state.live || screenSaver->GetIsScreenSaverOn());
    if (!project || (state.capturing && state.live))
        return;
    const bool dilation = state.virtualDisplay && state.session != MultiplayerClient::Connected &&
                          !state.narrationPlaying && !state.narrationPaused;
    for (VoxelProject* p : {current, attached})
        if (p)
            p->AllowMaskDilation(dilation);
    const uint32_t depth = static_cast<uint32_t>(view.depthTexture);
    const glm::vec3 viewer = m_core->GetVRWorldTransform()->GetAnchorInWorld();
    const auto position = [](BaseProject* p) {
        return p->GetTransformation() ? glm::vec3(p->GetTransformation()->GetMatrix()[3]) : glm::vec3(0.0f);
    };
    if (attached && DrawsAttachedFirst(position(project), position(attached), viewer))
    {
        attached->OnNonUIRender(depth, view.multisampled, camera);
        project->OnNonUIRender(depth, view.multisampled, camera);
    }
    else
    {
        project->OnNonUIRender(depth, view.multisampled, camera);
        if (attached)
            attached->OnNonUIRender(depth, view.multisampled, camera);
    }
}

void ovApplication::NonGUIDraw(const SceneView& view)
{
    if (view.multisampled)
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);
    const ViewState state = DescribeView(view);
    ShowCaptureProgress(view, state);
    StartViewState(m_vrSizes.m_framebufferWidth, m_vrSizes.m_framebufferHeight);
    ThumbnailPose thumbnail;
    PlaceViewCamera(view, state, thumbnail);
    DrawRoomAndDrone(state, ApplySessionSky(state));
    DrawToolsAndInterfaces(view, state);
    DrawTablesAndInstances(state);
    DrawVolumes(view, state);
    QX::Camera* camera = m_core->GetCamera();
    if (!m_core->GetNarrationPlayer()->InterfacesShouldHide())
        m_core->GetMenuStateMachine()->OnNonUIRender(camera);
    BaseProject* project = m_core->GetProject();
    if (thumbnail.placement && project && project->GetTransformation())
    {
        project->GetTransformation()->SetWorldMatrix(*thumbnail.placement);
        if (!state.virtualDisplay)
            camera->SetDirection(thumbnail.direction);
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

void ovApplication::OpenHelpMenu()
{
    if (!m_core)
        return;
    VirtualDisplay* display = m_core->GetVirtualDisplay();
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    if (display)
        display->SetViewVisible(0, true);
    menus->PopToBase();
    if (display)
        display->SetViewVisible(0, true);
    menus->PushState<HelpMenuState>();
    menus->SetIsMenuOpen(true, true);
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

MultiplayerServer* ovApplication::GetLocalServer() const
{
    return m_core ? m_core->GetLocalServer() : nullptr;
}

void ovApplication::ToggleVisibleRoom()
{
    RoomManager* room = m_core->GetRoom();
    const bool on = !room->GetRoomVisibilityState();
    room->SetRoomVisibleState(on);
    m_core->GetMultiplayerClient()->UpdateIsRoomOn(on);
    QX::BasicEvents::GUIAction action;
    action.m_action = "button_octreeTab";
    action.m_argument = "refresh";
    action.m_value = 0.0f;
    action.m_hand = 1;
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine())
        if (QX::EventManager* events = menus->GetEventManager())
            events->Dispatch(action, 1);
}

std::vector<ServerInfo> ovApplication::DiscoverLocalServers(const std::string& address)
{
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (!client)
        return {};
    return client->DiscoverAndList(address, std::chrono::milliseconds(300));
}

void ovApplication::CloseOpenedProject()
{
    if (!m_core || !m_core->GetProject())
        return;
    m_core->CloseProjects();
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    menus->Reset();
    menus->PushState<IdleMenuState>();
    // A narration or presentation keeps its own camera.
    if (m_core->GetNarrationPlayer()->GetState() != 2 && m_core->GetPresentationManager()->GetState() != 1)
        ResetCameraTransformation();
}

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
    const VolumeLibrary::LibraryEntry first = library->RecordProject(path, "empty");
    std::string secondName = "\n";
    if (!attachedPath.empty())
        secondName = library->RecordProject(attachedPath, "empty2").name;
    CardManager* cards = m_core->GetCardManager();
    const std::pair<bool, CardRecord> shared = cards->GetIsRestoringSharedCard();
    const bool restoringShared = shared.first;
    CardRecord card = shared.second;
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
    // The main menu over the idle state, over an empty scene.
    if (m_core)
    {
        MenuStateMachine* menus = m_core->GetMenuStateMachine();
        menus->Reset();
        menus->PushState<IdleMenuState>();
        menus->PushState<MainMenuState>();
    }
}
