#pragma once

#include <memory>
#include <string>

#include <glm/vec2.hpp>

#include "engine/screenbuffersizes.h"
#include "qxframework/qxexport.h"

class Core;
class MenuStateMachine;
class VRDevice;
namespace QX
{
class EventManager;
}

// Chooses how the scene is shown and owns the engine's current VR device: a
// plain window (NullVR), red/cyan stereo on the window (AnaglyphVR) or a
// headset. Never without a device after Init. Main thread only.
class ORV_API VRSelector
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
    ~VRSelector();
    VRSelector(const VRSelector&) = delete;
    VRSelector& operator=(const VRSelector&) = delete;

    // Makes the null device; state 0.
    void Init(QX::EventManager* events, MenuStateMachine* menus);

    // The current device (null only before Init).
    std::shared_ptr<VRDevice> GetVR() const { return m_device; }
    int GetCurrentState() const { return m_state; }
    // In a headset state.
    bool ShouldUseVirtualDisplay() const;
    bool ShouldUseHeadTrackedPointer() const;
    // Switches to a state; true when the state reached is the one asked for.
    // No headset runtime is part of this build, so 2 and 3 fall back to the
    // selection state with the runtime's "not detected" message.
    bool TrySetState(int state);
    // The prompt line and whether it is shown in red.
    std::string GetMessage() const { return m_message; }
    bool IsMessageRed() const { return m_messageRed; }

    bool GetFullscreen() const
    {
        // pending: vrselector
        return false;
    }
    void SetFullscreen(bool)
    {
        // pending: vrselector
    }
    bool GetIsHidden() const
    {
        // pending: vrselector
        return false;
    }
    void SetIsHidden(bool)
    {
        // pending: vrselector
    }
    void Draw()
    {
        // pending: vrselector
    }
    // Lays out its window for the screen (points per pixel per axis).
    void Update(const QX::ScreenBufferSizes&, const glm::vec2& /*pointsPerPixel*/, float)
    {
        // pending: vrselector
    }

private:
    void CreateNullDevice();
    void CreateAnaglyphDevice();
    void SetMessage(const std::string& message, bool red);
    // Foveated rendering of the open volume projects.
    void SetProjectsFoveated(bool foveated);

    Core* m_core = nullptr;
    MenuStateMachine* m_menus = nullptr;
    QX::EventManager* m_events = nullptr;
    std::shared_ptr<VRDevice> m_device;
    int m_state = VR_STATE_OFF;
    int m_lastHeadsetState = VR_STATE_OFF;
    std::string m_message;
    bool m_messageRed = false;
};
