#pragma once

#include <functional>
#include <memory>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/screenbuffersizes.h"
#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

class Core;
class SingleFrameCaptureReceiver;
class GUIElement;
class MenuStateMachine;
class Toolchain;
class VRDevice;
namespace QX
{
class Texture;
}

// Chooses how the scene is shown and owns the engine's current VR device: a
// plain window (NullVR), red/cyan stereo on the window (AnaglyphVR) or a
// headset of one of the device factory's families. Never without a device
// after Init. On the desktop window it draws a small GUI ("VRSelector.xml")
// whose buttons it feeds from the mouse itself, and over a volume the
// project's fading caption. Main thread only.
class ORV_API VRSelector : public QX::EventReceiver<QX::BasicEvents::OnMouseButtonEvent>,
                           public QX::EventReceiver<QX::BasicEvents::OnMouseMoveEvent>,
                           public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    enum State
    {
        VR_STATE_OFF = 0,
        VR_STATE_SELECT = 1,
        VR_STATE_OCULUS = 2,
        VR_STATE_OPENVR = 3,
        VR_STATE_ANAGLYPH = 4,
    };

    // Core may be null (a selector that only switches devices).
    explicit VRSelector(Core* core = nullptr);
    ~VRSelector() override;
    VRSelector(const VRSelector&) = delete;
    VRSelector& operator=(const VRSelector&) = delete;

    // Makes the null device and the GUI; state 0. The tool chain's tools are
    // reset whenever a headset starts.
    void Init(QX::EventManager* events, MenuStateMachine* menus, std::shared_ptr<Toolchain> toolchain = nullptr);
    // Per frame: caption age, layout, message expiry, headset binding and the
    // VR-off countdown. pointsPerPixel is 72 / the monitor's dots per inch.
    void Update(const QX::ScreenBufferSizes& sizes, const glm::vec2& pointsPerPixel, float dt);
    // The GUI and the caption on the monitor view.
    void Draw();

    // The current device (null only before Init).
    std::shared_ptr<VRDevice> GetVR() const { return m_device; }
    int GetCurrentState() const { return m_state; }
    // In a headset state.
    bool ShouldUseVirtualDisplay() const;
    bool ShouldUseHeadTrackedPointer() const;
    // Switches to a state; true when the state reached is the one asked for.
    bool TrySetState(int state);
    // The same, but errorText receives the OpenVR runtime's description of
    // a failed start (empty when the headset started) and the swap interval
    // is left alone.
    bool TrySetState(int state, std::string& errorText);
    // The prompt line and whether it is shown in red.
    std::string GetMessage() const { return m_message; }
    bool IsMessageRed() const { return m_messageColour.g < 255; }
    // Starts the countdown after which VR goes off (state 0).
    void SetVrOffTimer(float seconds);

    bool GetFullscreen() const;
    void SetFullscreen(bool fullscreen);
    bool GetIsHidden() const { return m_hidden; }
    void SetIsHidden(bool hidden) { m_hidden = hidden; }
    // Cloud streaming: keep trying to start an OpenVR headset.
    bool GetAutoBindSteamVR() const { return m_autoBindSteamVR; }
    void SetAutoBindSteamVR(bool autoBind) { m_autoBindSteamVR = autoBind; }
    // A local headset bound on start: setting it opens the first volume of
    // the library whose project file exists.
    bool GetAutoBindSteamVRLocal() const { return m_autoBindSteamVRLocal; }
    void SetAutoBindSteamVRLocal(bool autoBind);
    // With a locally bound headset, status reports and command pulls for
    // the streaming dashboard; handed on to the broker's client.
    void SetReportToDashboard(bool report);
    bool GetReportToDashboard() const { return m_reportToDashboard; }

    // The camera button on the desktop: asks the capture for one picture of
    // the view ("cameraHorizontalRes" wide, 16:9). Without a volume it is
    // saved as a screenshot; with one, the card of the view made now is
    // saved with it, the regions' boxes hidden until then. The receiver
    // handed to the capture (null without one).
    std::shared_ptr<SingleFrameCaptureReceiver> CaptureImage();

    // The headset help picture for the room television: the resource PNG,
    // read through a fresh private file in the temporary folder that is
    // removed afterwards. An empty raster when it cannot be read.
    static Raster ReadHelpPicture(const std::string& resourceName);
    // The picture turned bottom-up (the television's row order) and centred
    // on a 3:2 canvas of its own type.
    static Raster MakeTelevisionPicture(const Raster& picture);
    // Writes a screenshot as a PNG under a fresh name in the user's
    // pictures folder: the date and time, with "_1", "_2", ... appended when
    // that name is taken. The name is created exclusively before the
    // picture is written, so no file is ever replaced. Returns the name
    // (empty when nothing could be written); the writing itself runs on the
    // task pool, on a copy of the pixels.
    static std::string SaveScreenshot(const Raster& picture);
    // Creates folder/stem + extension, or the first free stem_N + extension,
    // exclusively (an existing file or link of that name is never opened)
    // and returns the file name; empty when none can be created.
    static std::string CreateFreshFile(const std::string& folder, const std::string& stem,
                                       const std::string& extension);

    // The GUI's root and the caption's style for a framebuffer of that size
    // at the text engine's resolution (for tests).
    GUIElement* GetRoot() const { return m_root.get(); }
    static const char* CaptionStyle(int width, int height, const glm::ivec2& dpi);

    // Replaceable for tests: how the OpenVR monitor process is ended (by
    // default the same user's processes of that name, signalled directly).
    typedef std::function<void(const std::string& processName)> ProcessKiller;
    static void SetProcessKiller(ProcessKiller killer);

    void OnEvent(const QX::BasicEvents::OnMouseButtonEvent& event) override;
    void OnEvent(const QX::BasicEvents::OnMouseMoveEvent& event) override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;

private:
    void CreateNullDevice();
    void CreateAnaglyphDevice();
    // Starts a headset of the state's family; false (with the null device
    // left in place by the caller) when it cannot be started.
    bool StartHeadset(int state, std::string* errorText);
    void EnterHeadsetState(int state);
    bool SetHeadsetState(int state, std::string* errorText);
    void SetMessage(const std::string& message, bool red);
    void RefreshButtons();
    void SetSwapInterval() const;
    // Foveated rendering of the open volume projects.
    void SetProjectsFoveated(bool foveated);
    bool Blocked() const;
    void UpdateCloudStreaming(float dt);
    void ReportToDashboard(float dt);
    void ReportPresentationStatus(const std::string& account, const std::string& admin, int32_t applicationState);
    void RestoreDefaultAudioDevices();
    void ShowHelpPictureOnTelevision(int state);
    void UpdateMuteCheckBox(bool muted);

    Core* m_core = nullptr;
    MenuStateMachine* m_menus = nullptr;
    QX::EventManager* m_events = nullptr;
    std::shared_ptr<Toolchain> m_toolchain;
    std::shared_ptr<VRDevice> m_device;
    std::unique_ptr<GUIElement> m_root;
    GUIElement* m_prompt = nullptr;
    GUIElement* m_vrButton = nullptr;
    GUIElement* m_oculusButton = nullptr;
    GUIElement* m_openVRButton = nullptr;
    GUIElement* m_anaglyphButton = nullptr;
    GUIElement* m_catalogueButton = nullptr;
    GUIElement* m_fullscreenHover = nullptr;
    GUIElement* m_micHover = nullptr;
    GUIElement* m_splitHover = nullptr;
    GUIElement* m_splitEye = nullptr;
    GUIElement* m_fullscreen = nullptr;
    GUIElement* m_mute = nullptr;
    QX::ScreenBufferSizes m_sizes;
    int m_state = VR_STATE_OFF;
    int m_lastHeadsetState = VR_STATE_OFF;
    std::shared_ptr<QX::Texture> m_iconOn;
    std::shared_ptr<QX::Texture> m_iconOff;
    std::shared_ptr<QX::Texture> m_iconNotSelected;
    std::string m_message;
    int m_promptFont = 0;
    float m_messageTimeLeft = 0.0f;
    float m_vrOffTimer = 0.0f;
    glm::ivec4 m_messageColour{255, 255, 255, 255};
    float m_captionAge = 0.0f;
    bool m_hidden = false;
    bool m_autoBindSteamVR = false;
    bool m_autoBindSteamVRLocal = false;
    bool m_reportToDashboard = false;
    bool m_fullscreenForced = false;
    float m_bindTimer = 0.0f;
    float m_reportTimer = 0.0f;
    float m_monitorTimer = 0.0f;
    float m_commandPullTimer = 0.0f;
    float m_headsetRunTime = 0.0f;
    bool m_monitorKilled = false;
};
