#include "engine/core.h"

#include "bindings/csharpcallback.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "multiplayer/roommanager.h"
#include "qxframework/qxscene/vrworldtransform.h"

// Construction and deletion follow fixed orders. The steps of services that
// are not part of the engine yet are kept as comments at their places, so
// each one goes in where it belongs when it arrives.

Core::Core(glm::ivec2 dpi, bool withGraphics, bool torchMode) : m_torchMode(torchMode)
{
    // The density only reaches the virtual displays.
    (void)dpi;

    // With graphics: LoadFontStyles.
    // Content libraries, each reloaded before the next is created.
    m_volumeLibrary.reset(new VolumeLibrary());
    m_volumeLibrary->ReloadLibrary();
    // Supplemental, narration, presentation, Python script, teleprompter
    // script, shader setting, exercise, question; then the exercise library
    // converts the questions when there are any.
    if (!withGraphics)
        return;
    // Legacy database import; event manager; geometry renderer and its
    // shaders; user-geometry sync; input manager, subscribed for key,
    // mouse-button and scroll events; material factory and its material
    // file; object scene; main and narrator virtual displays with their
    // handle objects; tablet and wristwatch; audio recorder; wave writer; menu
    // state machine.
    m_roomManager.reset(new RoomManager());
    m_roomManager->Init(this);
    // User authenticator; data-sharing relay.
    m_vrWorldTransform.reset(new QX::VRWorldTransform());
    // Label texture factory; voice command manager; camera; key-frame
    // manager; VR device selector; card manager; monitor pointer; screen
    // saver; capture manager; image display; avatar manager; studio camera;
    // teleprompter; audio scene; narration player; local multiplayer server;
    // world state and multiplayer client; supplemental file manager;
    // presentation manager; confetti manager; rooms-service client; HUD; DDE
    // handler; view and presentation catalogue suppliers; IPC listener; image
    // arc; previews; podium; instanced mesh renderer; confirmation prompt;
    // voice prompt; flip menu; mask octree extractor; cloud storage, compute
    // and command handlers; cloud-streaming concierge; video decoder;
    // learning-module state; speech transcriber; classroom file sync;
    // learning-module recorder state; free-flight camera controller on the VR
    // world transform.
}

Core::Core()
{
    m_volumeLibrary.reset(new VolumeLibrary());
    m_volumeLibrary->ReloadLibrary();
    // Supplemental, narration, presentation, Python script, teleprompter
    // script and shader setting libraries, each reloaded before the next is
    // created; card manager; exercise and question libraries.
}

Core::~Core()
{
    m_volumeLibrary.reset();
    // Current project; attached project; label texture factory.
    m_roomManager.reset();
    // Data-sharing relay; user authenticator; menu
    // state machine; main and narrator virtual displays; tablet; wristwatch;
    // audio recorder; wave writer; object scene; material factory; input
    // manager; geometry renderer; user-geometry sync; voice command manager.
    m_vrWorldTransform.reset();
    // Card manager; key-frame manager; VR device selector; monitor pointer;
    // screen saver; capture manager; multiplayer client; audio scene;
    // narration player; local multiplayer server; world state; supplemental
    // library; supplemental file manager; narration library; confetti
    // manager; presentation library; presentation manager; rooms-service
    // client; HUD; Python script, teleprompter script and shader setting
    // libraries; teleprompter; DDE handler; podium; previews; view catalogue
    // supplier; image display; image arc; presentation catalogue supplier;
    // avatar manager; studio camera; IPC listener; flip menu; instanced mesh
    // renderer; confirmation prompt; mask octree extractor; cloud storage,
    // compute and command handlers; cloud-streaming concierge; the speech
    // transcriber is asked to stop; voice prompt; video decoder; free-flight
    // camera controller; the event manager with its dispatchers; the shared
    // speech transcriber reference. Camera, question and exercise libraries,
    // learning-module states and classroom file sync go after those.
}

QX::VRWorldTransform* Core::GetVRWorldTransform() const
{
    return m_vrWorldTransform.get();
}

RoomManager* Core::GetRoom() const
{
    return m_roomManager.get();
}

VolumeLibrary* Core::GetVolumeLibrary() const
{
    return m_volumeLibrary.get();
}

void Core::SetCloseOrvaneFromLayoutManagerCallback(CSharpCallback* callback)
{
    m_closeCallback = callback;
}

void Core::CloseOrvaneFromLayoutManager()
{
    if (m_closeCallback)
        m_closeCallback->PerformVoidCallback();
}

void* Core::GetHWND() const
{
    return m_hwnd;
}

void Core::InjectHWND(void* hwnd)
{
    m_hwnd = hwnd;
}

int Core::GetVRamSizeGLint() const
{
    return m_vramSizeGLint;
}

void Core::SetVRamSizeGLint(int queryName)
{
    m_vramSizeGLint = queryName;
}

int Core::GetBuildNumber() const
{
    return m_buildNumber;
}

void Core::SetBuildNumber(int buildNumber)
{
    m_buildNumber = buildNumber;
}

bool Core::GetTorchMode() const
{
    return m_torchMode;
}

void Core::SetTorchMode(bool torchMode)
{
    m_torchMode = torchMode;
}
