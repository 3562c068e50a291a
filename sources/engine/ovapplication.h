#pragma once

#include <memory>
#include <string>

#include "engine/screenbuffersizes.h"
#include "qxframework/qxexport.h"

class AboutJSONParser;
class Core;
class PostProcessFilters;
namespace QX
{
class FrameBuffer;
}

// The application object. The execution driver holds one and calls, in this
// order: SetupFileSystem, SetTorchMode, SetDPI, SetHasGlfw, Init, then once
// per frame Update and (when the window is shown) DrawAll, and at the end
// Free. All on the engine's main thread (the one that owns the OpenGL
// context). Movable, not copyable: it owns what it creates.
class ORV_API ovApplication
{
public:
    ovApplication();
    // Frees what is left (only logs when Free already ran).
    ~ovApplication();
    ovApplication(const ovApplication&) = delete;
    ovApplication& operator=(const ovApplication&) = delete;
    ovApplication(ovApplication&& other) noexcept;
    ovApplication& operator=(ovApplication&& other) noexcept;

    // Mounts the resource archive "data.qx" (from "../data.qx", "data.qx" or
    // the resource folder), reads the build number and source revision from
    // its "buildInfo.txt" and loads the configuration.
    void SetupFileSystem();
    // Creates Core and the application's services; without GLFW it stops
    // before everything that needs the window's OpenGL context. Returns 0.
    int Init();
    // Deletes the services and Core; a second call only logs.
    void Free();

    // One frame's work (frame time in seconds), then drawing when the window
    // is shown.
    void Update(float seconds);
    void DrawAll();

    void SetDPI(int horizontal, int vertical);
    void SetHasGlfw(bool hasGlfw);
    bool GetHasGlfw() const;
    void SetTorchMode(bool torchMode);
    bool GetTorchMode() const;
    // Stores the native window handle here and in Core.
    void InjectHWND(void* hwnd);
    void SetScreenViewportSize(const QX::ScreenBufferSizes& sizes);

    // The texts "buildInfo.txt" gave; empty when it could not be read.
    std::string GetBuildNumber() const;
    std::string GetGitDescribe() const;
    AboutJSONParser* GetAboutJSONParser() const;
    // Null before Init and after Free.
    Core* GetCore() const;
    // The swap interval the driver sets.
    int GetSwapInterval() const;
    // Closes the open projects and returns to the idle menu.
    void CloseOpenedProject();

private:
    // Members whose subsystems are not part of the engine yet (camera
    // controllers, version checker, usage reporter, VR selector, tool chain,
    // render list, cloud SDK options) get their slots when those arrive.
    void* m_hwnd = nullptr;
    QX::ScreenBufferSizes m_screenSizes;
    int m_dpiX = 0;
    int m_dpiY = 0;
    std::unique_ptr<Core> m_core;
    bool m_hasGlfw = false;
    bool m_torchMode = false;
    std::unique_ptr<AboutJSONParser> m_about;
    std::string m_buildNumber;
    std::string m_gitDescribe;
    // Off-screen targets: the scene, its multisampled form and the copy the
    // anti-aliasing pass reads; made with the window's context.
    std::unique_ptr<QX::FrameBuffer> m_sceneFrameBuffer;
    std::unique_ptr<QX::FrameBuffer> m_multisampleFrameBuffer;
    std::unique_ptr<QX::FrameBuffer> m_postProcessFrameBuffer;
    std::unique_ptr<PostProcessFilters> m_postProcessFilters;
};
