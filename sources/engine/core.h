#pragma once

#include <memory>

#include <glm/vec2.hpp>

#include "qxframework/qxexport.h"

class CSharpCallback;
class RoomManager;
class VolumeLibrary;
namespace QX
{
class VRWorldTransform;
}

// The engine's service container: builds and owns one instance of every
// engine service and hands them out by getters. Services reach each other
// only through these getters, so a service may use, from its constructor, only
// the services built before it (see the construction order in core.cpp).
// Built, used and destroyed on the main thread; no lock.
class ORV_API Core
{
public:
    // The full constructor. dpi is the screen density (horizontal, vertical)
    // the application received; without graphics only the content libraries
    // are built.
    Core(glm::ivec2 dpi, bool withGraphics = true, bool torchMode = false);
    // The data-only constructor: the content libraries and the card manager,
    // for hosts without a window or graphics context.
    Core();
    // Deletes the services in one fixed order (see core.cpp).
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    QX::VRWorldTransform* GetVRWorldTransform() const;
    RoomManager* GetRoom() const;
    VolumeLibrary* GetVolumeLibrary() const;

    // The host's close-application callback (not owned; none at start).
    void SetCloseOrvaneFromLayoutManagerCallback(CSharpCallback* callback);
    // Asks the host to close the application; does nothing while no callback
    // is set.
    void CloseOrvaneFromLayoutManager();

    // The host window's native handle; only stored.
    void* GetHWND() const;
    void InjectHWND(void* hwnd);
    // The OpenGL parameter name with which free video memory is queried
    // (0x9049 with GL_NVX_gpu_memory_info, else 0x87FC); 0 until set.
    int GetVRamSizeGLint() const;
    void SetVRamSizeGLint(int queryName);
    // The running build's number; 0 until set.
    int GetBuildNumber() const;
    void SetBuildNumber(int buildNumber);
    bool GetTorchMode() const;
    void SetTorchMode(bool torchMode);

private:
    // Services in declaration order. A service whose subsystem is not part of
    // the engine yet has no slot; its place is kept by a comment.
    //  1 event manager, 2 input manager, 3 geometry renderer,
    //  4 user-geometry sync, 5 main virtual display, 6 narrator virtual
    //  display, 7 object scene, 8 menu state machine, 9 material factory
    std::unique_ptr<QX::VRWorldTransform> m_vrWorldTransform; // 10
    std::unique_ptr<RoomManager> m_roomManager;               // 11
    // 12 data-sharing relay, 13 user authenticator,
    // 14 label texture factory, 15 current project, 16 attached project,
    // 17 voice command manager
    std::unique_ptr<VolumeLibrary> m_volumeLibrary; // 18
    // 19 supplemental library,
    // 20 narration library, 21 presentation library, 22 Python script
    // library, 23 teleprompter script library, 24 shader setting library,
    // 25 supplemental file manager, 26 card manager, 27 camera, 28 key-frame
    // manager, 29 VR device selector, 30 monitor pointer, 31 screen saver,
    // 32 capture manager, 33 studio camera, 34 teleprompter, 35 local
    // multiplayer server, 36 multiplayer client, 37 audio scene, 38 narration
    // player, 39 shared world state, 40 tablet, 41 rooms-service client,
    // 42 wristwatch, 43 flip menu, 44 presentation manager, 45 confetti
    // manager, 46 audio recorder, 47 wave writer, 48 head-up display, 49 DDE
    // handler, 50 podium, 51 view catalogue supplier, 52 image display,
    // 53 image arc, 54 previews, 55 presentation catalogue supplier, 56 IPC
    // listener, 57 avatar manager, 58 instanced mesh renderer,
    // 59 confirmation prompt, 60 voice prompt, 61 mask octree extractor,
    // 62-64 cloud storage, compute and command handlers, 65 learning-module
    // state, 66 learning-module recorder state, 67 cloud-streaming concierge
    CSharpCallback* m_closeCallback = nullptr; // 68, not owned
    // 69 speech transcriber (shared), 70 video decoder, 71 question library,
    // 72 exercise library, 73 classroom file sync, 74 free-flight camera
    // controller
    void* m_hwnd = nullptr;  // 75, not owned
    int m_vramSizeGLint = 0; // 76
    int m_buildNumber = 0;   // 77
    bool m_torchMode = false; // 78
};
