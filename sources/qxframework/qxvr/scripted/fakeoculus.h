#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "platform/oculus/oculusapi.h"
#include "qxframework/qxvr/scripted/fakeruntime.h"

// An Oculus runtime without hardware, for tests and benchmarks: the
// scripted headset's steps (head and hand poses, eye size as the
// recommended size, tangents as the default fields of view, separation,
// the headset on the head, a hand's "present" as its tracking) plus their
// "oculus" keys (button and touch masks, triggers, thumbsticks, tracking,
// refresh rate, and the switches noSession, noSwapChain and noMirror).
// Create applies frame 0; each ovr_GetTrackingState the next frame.
// Swap chains and the mirror are real GL textures (two per chain);
// ovr_SubmitFrame2 copies the last committed image of each eye into the
// mirror, top row first: side by side, or the left eye alone with the
// left-eye-only option. It writes down chain sizes asked for, mirrors made,
// vibrations and the time of each submission.
class ORV_API FakeOculus : public FakeRuntimeScript, public OculusRuntime::Runtime
{
public:
    struct Vibration
    {
        ovrControllerType type;
        float frequency;
        float amplitude;
    };
    struct MirrorMade
    {
        int width;
        int height;
        unsigned options;
    };

    explicit FakeOculus(std::vector<VRScript::Step> steps);
    ~FakeOculus() override;
    static std::shared_ptr<FakeOculus> FromText(const std::string& text, std::string& error);
    static std::shared_ptr<FakeOculus> FromFile(const std::string& path, std::string& error);
    // The installed fake, made from text; null (nothing installed) for a bad script.
    static std::shared_ptr<FakeOculus> InstallText(const std::string& text, std::string& error);

    ovrResult Create(ovrSession* session) override;
    void Destroy(ovrSession session) override;
    const char* LastError() override;
    ovrHmdDesc GetHmdDesc(ovrSession session) override;
    ovrResult GetSessionStatus(ovrSession session, ovrSessionStatus* status) override;
    ovrSizei GetFovTextureSize(ovrSession session, ovrEyeType eye, ovrFovPort fov, float density) override;
    ovrEyeRenderDesc GetRenderDesc(ovrSession session, ovrEyeType eye, ovrFovPort fov) override;
    ovrResult CreateSwapChain(ovrSession session, const ovrTextureSwapChainDesc& desc,
                              ovrTextureSwapChain* chain) override;
    ovrResult GetSwapChainLength(ovrSession session, ovrTextureSwapChain chain, int* length) override;
    ovrResult GetSwapChainBuffer(ovrSession session, ovrTextureSwapChain chain, int index, unsigned* texture) override;
    ovrResult GetSwapChainCurrentIndex(ovrSession session, ovrTextureSwapChain chain, int* index) override;
    ovrResult CommitSwapChain(ovrSession session, ovrTextureSwapChain chain) override;
    void DestroySwapChain(ovrSession session, ovrTextureSwapChain chain) override;
    ovrResult CreateMirror(ovrSession session, const ovrMirrorTextureDesc& desc, ovrMirrorTexture* mirror) override;
    ovrResult GetMirrorBuffer(ovrSession session, ovrMirrorTexture mirror, unsigned* texture) override;
    void DestroyMirror(ovrSession session, ovrMirrorTexture mirror) override;
    double GetPredictedDisplayTime(ovrSession session, long long frameIndex) override;
    double GetTimeInSeconds() override;
    ovrTrackingState GetTrackingState(ovrSession session, double absTime, bool latencyMarker) override;
    ovrResult GetInputState(ovrSession session, ovrControllerType type, ovrInputState* state) override;
    ovrResult SetControllerVibration(ovrSession session, ovrControllerType type, float frequency,
                                     float amplitude) override;
    ovrResult SubmitFrame(ovrSession session, long long frameIndex, const ovrViewScaleDesc* viewScale,
                          ovrLayerHeader const* const* layers, unsigned layerCount) override;

    bool HasSession() const { return m_session != nullptr; }
    int GetLiveChains() const { return m_liveChains; }
    int GetLiveMirrors() const { return m_liveMirrors; }
    const std::vector<ovrSizei>& GetChainRequests() const { return m_chainRequests; }
    const std::vector<MirrorMade>& GetMirrorsMade() const { return m_mirrorsMade; }
    const std::vector<Vibration>& GetVibrations() const { return m_vibrations; }
    const std::vector<double>& GetSubmitTimes() const { return m_submitTimes; }
    // From now on the clock starts at 1000 s and moves on by step at every read, so
    // timing is the same however busy the machine is; 0 goes back to the
    // steady clock.
    void UseSteppedClock(double step);
    // The mirror's GL texture, 0 without one.
    unsigned GetMirrorTexture() const;

private:
    void Reset() override;
    void ApplyStep(const VRScript::Step& step) override;
    void Fail(const std::string& reason);

    std::unique_ptr<ovrHmdStruct> m_session;
    std::string m_lastError;
    int m_liveChains = 0;
    int m_liveMirrors = 0;
    ovrMirrorTexture m_mirror = nullptr;
    unsigned m_copyFramebuffers[2] = {0, 0};

    bool m_tracked[2] = {true, true};
    uint32_t m_buttons = 0;
    uint32_t m_touches = 0;
    float m_indexTrigger[2] = {0.0f, 0.0f};
    float m_handTrigger[2] = {0.0f, 0.0f};
    glm::vec2 m_thumbstick[2] = {glm::vec2(0.0f), glm::vec2(0.0f)};
    float m_refreshRate = 90.0f;
    bool m_noSession = false;
    bool m_noSwapChain = false;
    bool m_noMirror = false;

    std::vector<ovrSizei> m_chainRequests;
    std::vector<MirrorMade> m_mirrorsMade;
    std::vector<Vibration> m_vibrations;
    std::vector<double> m_submitTimes;
    double m_clockStep = 0.0;
    double m_clock = 0.0;
};
