#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "qxframework/qxvr/vrdevice.h"

namespace QX
{
class FrameBuffer;
class Texture;
} // namespace QX

// A headset without hardware, for headless runs and tests: head and hand
// poses, buttons and axes come from a script file (JSON Lines, read at
// Init) or from the calls below, both acting on one model. Two eyes, each
// drawn into frame buffers of its own (multisampled while "MSAA" is on);
// Submit mirrors eye 0 into the window. Poses are given in the runtime
// convention (y-up, metres) and reach the world through the same
// conversion as a headset's.
//
// Frames: Init applies the script's frame-0 steps; the n-th Update applies
// those of frame n, then hands the current poses to the headset and hand
// objects. The calls below change the model at once; poses reach the
// tracked-device objects at the next Update. PollEvents reports what changed
// since the previous poll.
class ORV_API ScriptedVR : public VRDevice
{
public:
    // Only the calls below drive it.
    ScriptedVR();
    // The script is read at Init.
    explicit ScriptedVR(const std::string& scriptPath);
    ~ScriptedVR() override;

    // Starts the model afresh and reads the script; false, with "line N:"
    // and the reason logged, for a script that cannot be used. The sizes are
    // not used (the eyes' size is the script's).
    bool Init(int width, int height) override;
    bool IsAvailable() override;
    bool CreateFramebuffers() override;
    // The eye's pose: the head's moved by -+ half the separation along the
    // head's x axis; the model's size and tangents. Binds the eye's draw
    // target.
    void BeginEye(int eye, EyeView& view) override;
    // Resolves the eye's draw target into its image.
    void EndEye(int eye) override;
    unsigned GetEyeDepthTexture(int eye) override;
    void Resize(const QX::ScreenBufferSizes& sizes) override;
    void RefreshMSAA() override;
    int GetViewCount() override;
    glm::vec3 GetHeadPosition() override;
    void Update(float seconds) override;
    // Copies eye 0's image over the window's frame buffer (none for a size
    // of 0).
    void Submit(const QX::ScreenBufferSizes& sizes) override;
    // SetControllers (the left hand as the secondary, the right as the
    // primary, as a headset's) when a hand appeared, went or changed hands
    // (and on the first poll), then the button changes of the left hand and of the
    // right, by button code.
    void PollEvents(VRDeviceListener* listener) override;
    // The headset, then the hands that are present.
    VRControllerList GetDevices() override;
    int GetTrackingSpace() override;
    bool UsesMultisampling() override;
    void BindDrawTarget() override;
    int GetHardwareType() override;
    std::string GetControllerModel(bool primary) override;
    bool IsHeadsetMounted() override;
    bool HasAButton() override;
    float GetEyeSeparation() override;

    // The model. hand is VRScript::HAND_LEFT or HAND_RIGHT; false for a hand,
    // button or axis out of range, an absent hand, or a value out of range.
    bool SetHeadPose(const glm::vec3& position, const glm::quat& orientation);
    bool SetHandPose(int hand, const glm::vec3& position, const glm::quat& orientation);
    bool SetTouched(int hand, int button, bool touched);
    bool SetPressed(int hand, int button, bool pressed);
    bool SetAxis(int hand, int axis, float x, float y);
    // A hand that comes back is a new controller, at rest.
    bool SetHandPresent(int hand, bool present);
    // The controllers change hands (with their names).
    void SwapHands();
    bool SetHardwareType(int type);
    void SetHasAButton(bool has);
    void SetHeadsetMounted(bool mounted);
    void SetControllerModels(const std::string& primary, const std::string& secondary);
    bool SetEyeSize(int width, int height);
    bool SetTangents(float left, float right, float up, float down);
    bool SetEyeSeparation(float metres);

    // The hand's controller; empty while the hand is absent.
    std::shared_ptr<ScriptedController> GetHand(int hand) const;
    // Eye's finished image (what a headset would be handed); empty before
    // the frame buffers exist.
    std::shared_ptr<QX::Texture> GetEyeTexture(int eye) const;
    // The script's frame: updates since Init, less those spent waiting.
    int GetFrame() const { return m_frame; }
    // True when the last Update found the script waiting for a condition.
    bool IsWaiting() const { return m_waiting; }

    // Tells whether a step's condition ("microphone", "listening", "hud")
    // holds; set by
    // the host that knows the engine. Without one, a script that waits is
    // refused at Init.
    using WaitCheck = std::function<bool(const std::string& condition)>;
    static void SetWaitCheck(WaitCheck check);
    // Starts what a step names in "play" ("microphone"); set by the host, as
    // the wait check. Without one, a script that plays is refused at Init.
    using PlayAction = std::function<void(const std::string& what)>;
    static void SetPlayAction(PlayAction action);
    // A wait given up after this long goes on with a warning: a condition
    // that never holds must not hold the run for ever.
    static constexpr double k_maxWaitSeconds = 120.0;

private:
    struct HandSlot
    {
        std::shared_ptr<ScriptedController> controller;
        glm::vec3 position = glm::vec3(0.0f);
        glm::quat orientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        // The button words at the last poll.
        std::vector<int> polled = std::vector<int>(VRScript::k_buttonCount, 0);
    };

    void Reset();
    void ApplyStep(const VRScript::Step& step);
    // True while the next step due waits for a condition that does not hold.
    bool Waiting();
    // The head's runtime pose with the eye's offset, in the world.
    glm::mat4 EyePose(int eye) const;
    bool ValidHand(int hand) const;
    void EnsureFramebuffers();
    static const char* HandName(int hand);

    std::string m_scriptPath;
    std::vector<VRScript::Step> m_steps;
    size_t m_nextStep = 0;
    int m_frame = 0;
    bool m_ready = false;
    // When the step waited for began to wait (steady clock, seconds); below
    // zero while none waits.
    double m_waitSince = -1.0;
    // The step whose wait is over (held or given up).
    size_t m_waitedStep = static_cast<size_t>(-1);
    bool m_waiting = false;

    glm::vec3 m_headPosition = glm::vec3(0.0f);
    glm::quat m_headOrientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    std::shared_ptr<ScriptedHeadset> m_headset;
    HandSlot m_hands[2];
    bool m_controllersSent = false;
    VRControllerPtr m_sentHands[2];

    int m_hardwareType = VR_HARDWARE_OTHER;
    bool m_hasAButton = true;
    bool m_mounted = false;
    std::string m_primaryModel;
    std::string m_secondaryModel;
    int m_eyeWidth = 320;
    int m_eyeHeight = 240;
    float m_tangents[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_separation = 0.063f;

    // Per eye: the target drawn into and the single-sampled image it is
    // resolved into.
    std::unique_ptr<QX::FrameBuffer> m_drawTargets[2];
    std::unique_ptr<QX::FrameBuffer> m_images[2];
    bool m_multisampled = false;
};
