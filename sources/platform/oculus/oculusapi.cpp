/*
 * Forwards the ovr_ calls to one process-wide Runtime object and supplies a fallback that refuses
 * sessions while none is installed. The object is looked up through Current on each forwarded
 * call, so a runtime set by Install answers from the next call on. Around the forwarding, output
 * handles are cleared before a create and null handles are dropped before a destroy.
 * ovr_Initialize and ovr_Shutdown touch no runtime, so its absence first shows in the headset
 * description or in a failed ovr_Create.
 */
#include "platform/oculus/oculusapi.h"

#include <chrono>
#include <cstring>

namespace OculusRuntime
{
namespace
{
// A machine without a runtime: no session can be made, no headset is there.
class AbsentRuntime : public Runtime
{
public:
    ovrResult Create(ovrSession*) override { return ovrError_NoRuntime; }
    void Destroy(ovrSession) override {}
    const char* LastError() override { return "no Oculus runtime on this system"; }
    ovrHmdDesc GetHmdDesc(ovrSession) override
    {
        // All zero means Type is ovrHmd_None, which tells a caller that no headset is there. The
        // refresh rate is zero too, so Type has to be checked before dividing by it.
        ovrHmdDesc desc;
        std::memset(&desc, 0, sizeof(desc));
        return desc;
    }
    ovrResult GetSessionStatus(ovrSession, ovrSessionStatus* status) override
    {
        // Written although the call fails, so a caller that reads the flag without looking at the
        // result sees an unworn headset.
        status->HmdMounted = false;
        return ovrError_NoRuntime;
    }
    ovrSizei GetFovTextureSize(ovrSession, ovrEyeType, ovrFovPort, float) override { return ovrSizei{0, 0}; }
    ovrEyeRenderDesc GetRenderDesc(ovrSession, ovrEyeType eye, ovrFovPort fov) override
    {
        ovrEyeRenderDesc desc;
        std::memset(&desc, 0, sizeof(desc));
        desc.Eye = eye;
        desc.Fov = fov;
        // A zero quaternion is no rotation; w = 1 with x, y and z at 0 is the identity, so a
        // matrix built from this pose stays usable.
        desc.HmdToEyePose.Orientation.w = 1.0f;
        return desc;
    }
    ovrResult CreateSwapChain(ovrSession, const ovrTextureSwapChainDesc&, ovrTextureSwapChain*) override
    {
        return ovrError_NoRuntime;
    }
    ovrResult GetSwapChainLength(ovrSession, ovrTextureSwapChain, int*) override { return ovrError_NoRuntime; }
    ovrResult GetSwapChainBuffer(ovrSession, ovrTextureSwapChain, int, unsigned*) override
    {
        return ovrError_NoRuntime;
    }
    ovrResult GetSwapChainCurrentIndex(ovrSession, ovrTextureSwapChain, int*) override { return ovrError_NoRuntime; }
    ovrResult CommitSwapChain(ovrSession, ovrTextureSwapChain) override { return ovrError_NoRuntime; }
    void DestroySwapChain(ovrSession, ovrTextureSwapChain) override {}
    ovrResult CreateMirror(ovrSession, const ovrMirrorTextureDesc&, ovrMirrorTexture*) override
    {
        return ovrError_NoRuntime;
    }
    ovrResult GetMirrorBuffer(ovrSession, ovrMirrorTexture, unsigned*) override { return ovrError_NoRuntime; }
    void DestroyMirror(ovrSession, ovrMirrorTexture) override {}
    // Goes through the entry point and so through Current, which puts the prediction on the same
    // clock as ovr_GetTimeInSeconds: predicted minus now comes out near 0.
    double GetPredictedDisplayTime(ovrSession, long long) override { return ovr_GetTimeInSeconds(); }
    ovrTrackingState GetTrackingState(ovrSession, double, bool) override
    {
        // Zero status flags mean that neither head nor hands are tracked, while the poses still
        // carry identity rotations and can be used in calculations.
        ovrTrackingState state;
        std::memset(&state, 0, sizeof(state));
        state.HeadPose.ThePose.Orientation.w = 1.0f;
        state.HandPoses[0].ThePose.Orientation.w = 1.0f;
        state.HandPoses[1].ThePose.Orientation.w = 1.0f;
        return state;
    }
    ovrResult GetInputState(ovrSession, ovrControllerType, ovrInputState* state) override
    {
        // Cleared even though the call fails, so no stale button or trigger from an earlier frame
        // stays in the caller's record.
        std::memset(state, 0, sizeof(*state));
        return ovrError_NoRuntime;
    }
    ovrResult SetControllerVibration(ovrSession, ovrControllerType, float, float) override
    {
        return ovrError_NoRuntime;
    }
    ovrResult SubmitFrame(ovrSession, long long, const ovrViewScaleDesc*, ovrLayerHeader const* const*,
                          unsigned) override
    {
        return ovrError_NoRuntime;
    }
};

std::shared_ptr<Runtime>& Current()
{
    // Built on the first call, so it is there even for calls made during static initialization
    // elsewhere. It stays non-null because Install replaces a null with AbsentRuntime, and it is
    // returned by reference so that Install can assign to it.
    static std::shared_ptr<Runtime> runtime = std::make_shared<AbsentRuntime>();
    return runtime;
}
} // namespace

Runtime::~Runtime() = default;

double Runtime::GetTimeInSeconds()
{
    // The steady clock never runs backwards, but its zero point is unspecified, so only
    // differences between two readings mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Install(std::shared_ptr<Runtime> runtime)
{
    // Drops the hold on the previous runtime. Handles it made are not carried over, so a session
    // has to be destroyed before the switch, or it would reach a runtime that did not create it.
    Current() = runtime ? std::move(runtime) : std::make_shared<AbsentRuntime>();
}

std::shared_ptr<Runtime> Installed()
{
    return Current();
}
} // namespace OculusRuntime

using OculusRuntime::Current;

ovrResult ovr_Initialize(const ovrInitParams*)
{
    return ovrSuccess;
}

void ovr_Shutdown() {}

void ovr_GetLastErrorInfo(ovrErrorInfo* errorInfo)
{
    if (!errorInfo)
        return;
    // Clearing first and copying at most 511 of the 512 characters keeps the last one NUL, since
    // strncpy adds no terminator when the text is too long. A null text gives an empty string.
    std::memset(errorInfo, 0, sizeof(*errorInfo));
    const char* text = Current()->LastError();
    std::strncpy(errorInfo->ErrorString, text ? text : "", sizeof(errorInfo->ErrorString) - 1);
}

ovrResult ovr_Create(ovrSession* session, ovrGraphicsLuid* luid)
{
    if (luid)
        std::memset(luid, 0, sizeof(*luid));
    *session = nullptr;
    return Current()->Create(session);
}

void ovr_Destroy(ovrSession session)
{
    if (session)
        Current()->Destroy(session);
}

ovrHmdDesc ovr_GetHmdDesc(ovrSession session)
{
    return Current()->GetHmdDesc(session);
}

ovrResult ovr_GetSessionStatus(ovrSession session, ovrSessionStatus* status)
{
    return Current()->GetSessionStatus(session, status);
}

ovrSizei ovr_GetFovTextureSize(ovrSession session, ovrEyeType eye, ovrFovPort fov, float pixelsPerDisplayPixel)
{
    return Current()->GetFovTextureSize(session, eye, fov, pixelsPerDisplayPixel);
}

ovrEyeRenderDesc ovr_GetRenderDesc2(ovrSession session, ovrEyeType eye, ovrFovPort fov)
{
    return Current()->GetRenderDesc(session, eye, fov);
}

ovrResult ovr_CreateTextureSwapChainGL(ovrSession session, const ovrTextureSwapChainDesc* desc,
                                       ovrTextureSwapChain* chain)
{
    *chain = nullptr;
    // desc must not be null, as it is turned into a reference. The handle was nulled above so that
    // a failed create leaves a value ovr_DestroyTextureSwapChain ignores.
    return Current()->CreateSwapChain(session, *desc, chain);
}

ovrResult ovr_GetTextureSwapChainLength(ovrSession session, ovrTextureSwapChain chain, int* length)
{
    return Current()->GetSwapChainLength(session, chain, length);
}

ovrResult ovr_GetTextureSwapChainBufferGL(ovrSession session, ovrTextureSwapChain chain, int index,
                                          unsigned* texture)
{
    return Current()->GetSwapChainBuffer(session, chain, index, texture);
}

ovrResult ovr_GetTextureSwapChainCurrentIndex(ovrSession session, ovrTextureSwapChain chain, int* index)
{
    return Current()->GetSwapChainCurrentIndex(session, chain, index);
}

ovrResult ovr_CommitTextureSwapChain(ovrSession session, ovrTextureSwapChain chain)
{
    return Current()->CommitSwapChain(session, chain);
}

void ovr_DestroyTextureSwapChain(ovrSession session, ovrTextureSwapChain chain)
{
    if (chain)
        Current()->DestroySwapChain(session, chain);
}

ovrResult ovr_CreateMirrorTextureWithOptionsGL(ovrSession session, const ovrMirrorTextureDesc* desc,
                                               ovrMirrorTexture* mirror)
{
    *mirror = nullptr;
    return Current()->CreateMirror(session, *desc, mirror);
}

ovrResult ovr_GetMirrorTextureBufferGL(ovrSession session, ovrMirrorTexture mirror, unsigned* texture)
{
    return Current()->GetMirrorBuffer(session, mirror, texture);
}

void ovr_DestroyMirrorTexture(ovrSession session, ovrMirrorTexture mirror)
{
    // A null mirror, as a failed create leaves it, is not passed on.
    if (mirror)
        Current()->DestroyMirror(session, mirror);
}

double ovr_GetPredictedDisplayTime(ovrSession session, long long frameIndex)
{
    return Current()->GetPredictedDisplayTime(session, frameIndex);
}

double ovr_GetTimeInSeconds()
{
    return Current()->GetTimeInSeconds();
}

ovrTrackingState ovr_GetTrackingState(ovrSession session, double absTime, bool latencyMarker)
{
    return Current()->GetTrackingState(session, absTime, latencyMarker);
}

ovrResult ovr_GetInputState(ovrSession session, ovrControllerType type, ovrInputState* state)
{
    return Current()->GetInputState(session, type, state);
}

ovrResult ovr_SetControllerVibration(ovrSession session, ovrControllerType type, float frequency, float amplitude)
{
    return Current()->SetControllerVibration(session, type, frequency, amplitude);
}

ovrResult ovr_SubmitFrame2(ovrSession session, long long frameIndex, const ovrViewScaleDesc* viewScale,
                           ovrLayerHeader const* const* layers, unsigned layerCount)
{
    return Current()->SubmitFrame(session, frameIndex, viewScale, layers, layerCount);
}
