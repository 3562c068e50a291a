#include "engine/ovapplication.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include <boost/filesystem/path.hpp>
#include <epoxy/gl.h>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "configsettings/configmanager.h"
#include "engine/aboutjsonparser.h"
#include "engine/core.h"
#include "engine/startuphelpers.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "logging/logging.h"
#include "orvbuildsettings.h"
#include "qxframework/postprocessfilters.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "taskmanager/taskmanager.h"

namespace fs = boost::filesystem;
using QX::FileHandle;
using QX::FileSystem;
using QX::IFile;
using QX::Location;

namespace
{
constexpr const char* kSourceName = "ovapplication";
constexpr const char* kResourceArchive = "data.qx";
// Where the monitor-mode user stands at start.
const glm::vec3 k_startMonitorModePosition(0.0f, -1.5f, 1.5f);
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
    // The GUI loader's base folder ("Menus/") is set here once it exists.
    QX::TextureManager::GetInstance()->SetPath("Textures/");
}

int ovApplication::Init()
{
    ConfigManager::Init();
    Engine::SetProcessLocale();
    // The text engine receives its shader ("textShader.vs", "textShader.fs").
    if (m_hasGlfw)
    {
        // Only with the window's context; without one there is nothing to set.
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepth(1.0);
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Web request service (3 connections); embedded Python's threads.

    m_core.reset(new Core(glm::ivec2(m_dpiX, m_dpiY), m_hasGlfw, m_torchMode));
    // Free video memory is queried with the NVIDIA name where that extension
    // exists, else with the ATI one. The extension list can only be read with
    // a context.
    m_core->SetVRamSizeGLint(m_hasGlfw && CheckExtension("GL_NVX_gpu_memory_info")
                                 ? GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX
                                 : GL_TEXTURE_FREE_MEMORY_ATI);
    m_about.reset(new AboutJSONParser());
    m_about->ParseAboutInfo();
    // Version checker and usage reporter, with the build number text.
    m_core->SetBuildNumber(Engine::BuildNumberFromText(m_buildNumber));

    if (!m_hasGlfw)
        return 0;
    // Monitor camera.
    // Skybox: -1 is "none"; anything lower is taken as none too. The room
    // node is fetched with "skyboxID" at -1 once the room manager exists.
    const int skyboxID = std::max(-1, ConfigManager::GetIntVariable("skyboxID"));
    if (skyboxID != ConfigManager::GetIntVariable("skyboxID"))
        ConfigManager::SetIntVariable("skyboxID", skyboxID);
    // Introduction camera path; tutorial.
    m_core->GetVRWorldTransform()->SetPosition(k_startMonitorModePosition);
    // Free-flight and orbit-and-zoom camera controllers; idle menu state;
    // voice-command manager; global material parameters; tool chain; VR
    // device selector; render list; room television picture; N-key room
    // toggle.
    ConfigManager::SetBoolVariable("dvrStressTest", false);
    // Grown to the window's size when drawn.
    m_sceneFrameBuffer.reset(new QX::FrameBuffer());
    m_sceneFrameBuffer->Create(1, 1, true, false, true, true);
    m_multisampleFrameBuffer.reset(new QX::FrameBuffer());
    m_multisampleFrameBuffer->CreateMultisample(1, 1, true, false, true, true);
    // "shaders/RenderSchemes.xml".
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
    // Render schemes; render list; orbit-and-zoom controller.
    m_postProcessFilters.reset();
    m_postProcessFrameBuffer.reset();
    m_multisampleFrameBuffer.reset();
    m_sceneFrameBuffer.reset();
    m_about.reset();
    // Version checker; usage reporter; this object's share of the tool chain.
    m_core.reset();
    // Text engine fonts and resources; model loader cache.
    DICOMReader::CleanupDecoderCodecs();
    // DDE; cloud SDK.
}

void ovApplication::Update(float seconds)
{
    if (!m_core)
        return;
    // Usage reporter; VR device; multiplayer client and session changes; HUD
    // and confetti; audio scene and listener.
    if (QX::VRWorldTransform* transform = m_core->GetVRWorldTransform())
        transform->Update(seconds);
    // Camera controller's virtual-display flag; tutorial; object scene
    // clean-up.
    QX::FrameRateCounter::GetInstance()->Update(seconds);
    TaskManager::GetInstance()->Update();
    // Free-flight camera; VR interface objects; narration and learning
    // modules; presentations; shared projects; capture, podium, previews,
    // image arc and display, avatars, key frames; orbit-and-zoom controller
    // and the open projects; room text; transform synchronisation; tool
    // chain; name tags; hardware type; user geometry sync, menu machine,
    // studio camera, teleprompter, VR selector, room, supplemental files,
    // monitor pointer; head position and seating; tracking kind; world state;
    // cloud transfers, launch links, video decoder.
}

void ovApplication::DrawAll()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, m_screenSizes.m_framebufferWidth, m_screenSizes.m_framebufferHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // GUI pre-render; off-screen capture; HUD frame; the scene per eye; head
    // pose to the session; present; batched geometry clean-up; monitor-only
    // overlay.
    glEnable(GL_FRAMEBUFFER_SRGB);
    QX::s_currentProgram = 0xFFFFFFFFu;
    CheckGLError(false);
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
    // The studio camera takes them as its capture size.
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

int ovApplication::GetSwapInterval() const
{
    return 1;
}

void ovApplication::CloseOpenedProject()
{
    // Nothing can be open until Core holds projects; then: close them, reset
    // the menu machine to its idle state and reset the camera unless a
    // narration plays or a presentation runs.
}
