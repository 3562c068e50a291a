/*
 * Plays the part of the Oculus runtime from a script, so the device code can run without a
 * headset. ApplyStep turns script steps into state, and the runtime calls answer from that state;
 * GetTrackingState is the call here that advances the script. Swap chains and mirrors are real GL
 * textures, and SubmitFrame draws the committed eyes into the mirror. Requests, submissions and
 * vibrations are also recorded, and live chains and mirrors are counted, so that a test can check
 * them.
 */
#include "qxframework/qxvr/scripted/fakeoculus.h"

#include <algorithm>
#include <cstring>

#include <epoxy/gl.h>

// Stands behind the session handle; the code here compares only its address.
struct ovrHmdStruct
{
    int serial = 0;
};

// The image being drawn and the image last handed over are kept apart, so SubmitFrame does not
// show an unfinished one.
struct ovrTextureSwapChainData
{
    int width = 0;
    int height = 0;
    std::vector<GLuint> textures;
    int current = 0;
    // The image handed over by the last commit; -1 before the first.
    int committed = -1;
};

struct ovrMirrorTextureData
{
    int width = 0;
    int height = 0;
    unsigned options = 0;
    GLuint texture = 0;
};

namespace
{
constexpr int k_chainLength = 2;

ovrPosef Pose(const glm::vec3& position, const glm::quat& orientation)
{
    return ovrPosef{ovrQuatf{orientation.x, orientation.y, orientation.z, orientation.w},
                    ovrVector3f{position.x, position.y, position.z}};
}

GLuint MakeTexture(int width, int height)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // The texture has a single level; limiting it to level 0 keeps it complete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}
} // namespace

// The virtual call runs this class's own Reset, which in turn runs the base's.
FakeOculus::FakeOculus(std::vector<VRScript::Step> steps) : FakeRuntimeScript(std::move(steps))
{
    Reset();
}

// Defaulted here, where ovrHmdStruct is a complete type that m_session can delete.
FakeOculus::~FakeOculus() = default;

std::shared_ptr<FakeOculus> FakeOculus::FromText(const std::string& text, std::string& error)
{
    return FakeRuntimeScript::FromText<FakeOculus>(text, error);
}

std::shared_ptr<FakeOculus> FakeOculus::FromFile(const std::string& path, std::string& error)
{
    return FakeRuntimeScript::FromFile<FakeOculus>(path, error);
}

// A text that yields no fake returns null and leaves the installed runtime as it was.
std::shared_ptr<FakeOculus> FakeOculus::InstallText(const std::string& text, std::string& error)
{
    std::shared_ptr<FakeOculus> fake = FromText(text, error);
    if (fake)
        OculusRuntime::Install(fake);
    return fake;
}

// The defaults describe a working headset: both hands tracked, no input, 90 Hz and nothing
// refused. A script states only what differs.
void FakeOculus::Reset()
{
    FakeRuntimeScript::Reset();
    for (int hand = 0; hand < 2; ++hand)
    {
        m_tracked[hand] = true;
        m_indexTrigger[hand] = 0.0f;
        m_handTrigger[hand] = 0.0f;
        m_thumbstick[hand] = glm::vec2(0.0f);
    }
    m_buttons = 0;
    m_touches = 0;
    m_refreshRate = 90.0f;
    m_noSession = false;
    m_noSwapChain = false;
    m_noMirror = false;
}

// Changes only what the step mentions. Negative numbers mean "not given", while the button masks
// and the thumbstick carry separate flags, because zero is a real value for them.
void FakeOculus::ApplyStep(const VRScript::Step& step)
{
    FakeRuntimeScript::ApplyStep(step);
    const VRScript::OculusStep& oculus = step.oculus;
    for (int hand = 0; hand < 2; ++hand)
    {
        if (step.hands[hand].present >= 0)
            m_tracked[hand] = step.hands[hand].present == 1;
        const VRScript::OculusHandStep& raw = oculus.hands[hand];
        // Applied after the general present value, so it wins: present 1 with tracked 0 leaves the
        // hand untracked.
        if (raw.tracked >= 0)
            m_tracked[hand] = raw.tracked == 1;
        if (raw.indexTrigger >= 0.0f)
            m_indexTrigger[hand] = raw.indexTrigger;
        if (raw.handTrigger >= 0.0f)
            m_handTrigger[hand] = raw.handTrigger;
        if (raw.hasThumbstick)
            m_thumbstick[hand] = raw.thumbstick;
    }
    if (oculus.hasButtons)
        m_buttons = oculus.buttons;
    if (oculus.hasTouches)
        m_touches = oculus.touches;
    // Zero is accepted, which lets a script show a headset without a usable rate.
    if (oculus.refreshRate >= 0.0f)
        m_refreshRate = oculus.refreshRate;
    if (oculus.noSession >= 0)
        m_noSession = oculus.noSession == 1;
    if (oculus.noSwapChain >= 0)
        m_noSwapChain = oculus.noSwapChain == 1;
    if (oculus.noMirror >= 0)
        m_noMirror = oculus.noMirror == 1;
}

void FakeOculus::Fail(const std::string& reason)
{
    m_lastError = reason;
}

// One session at a time. A second request is refused before Restart, so it does not disturb the
// script that is running.
ovrResult FakeOculus::Create(ovrSession* session)
{
    if (m_session)
    {
        Fail("a session is open already");
        return ovrError_Refused;
    }
    // Comes before the check of m_noSession, so the refusal depends on the state the restart
    // leaves.
    Restart();
    if (m_noSession)
    {
        Fail("the runtime refused a session");
        return ovrError_Refused;
    }
    m_session.reset(new ovrHmdStruct());
    *session = m_session.get();
    return ovrSuccess;
}

// A handle other than the open session's is ignored.
void FakeOculus::Destroy(ovrSession session)
{
    if (session != m_session.get())
        return;
    m_session.reset();
    // The session's GL objects go with it, while the context is still there.
    if (m_copyFramebuffers[0])
        glDeleteFramebuffers(2, m_copyFramebuffers);
    // Zero marks the pair as not made, so SubmitFrame generates new names in a later session.
    m_copyFramebuffers[0] = m_copyFramebuffers[1] = 0;
}

const char* FakeOculus::LastError()
{
    return m_lastError.c_str();
}

ovrHmdDesc FakeOculus::GetHmdDesc(ovrSession)
{
    ovrHmdDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    // The zeroed description has no headset type, so OculusVR::IsAvailable answers false.
    if (m_noSession)
        return desc;
    desc.Type = ovrHmd_Any;
    // Copying one character less than the size leaves the last zero in place, so the name stays
    // terminated.
    std::strncpy(desc.ProductName, "Scripted headset", sizeof(desc.ProductName) - 1);
    std::strncpy(desc.Manufacturer, "Orvane test runtime", sizeof(desc.Manufacturer) - 1);
    // ovrFovPort lists up, down, left, right, while m_tangents holds left, right, up, down; hence
    // the indices 2, 3, 0, 1.
    for (ovrFovPort& fov : desc.DefaultEyeFov)
        fov = ovrFovPort{m_tangents[2], m_tangents[3], m_tangents[0], m_tangents[1]};
    desc.DisplayRefreshRate = m_refreshRate;
    return desc;
}

ovrResult FakeOculus::GetSessionStatus(ovrSession, ovrSessionStatus* status)
{
    status->HmdMounted = m_mounted;
    return m_session ? ovrSuccess : ovrError_Refused;
}

// The field of view and the scale are ignored, so a script knows the size exactly. OculusVR
// doubles it: 100 x 80 here leads to a request for 200 x 160.
ovrSizei FakeOculus::GetFovTextureSize(ovrSession, ovrEyeType, ovrFovPort, float)
{
    return ovrSizei{m_eyeWidth, m_eyeHeight};
}

ovrEyeRenderDesc FakeOculus::GetRenderDesc(ovrSession, ovrEyeType eye, ovrFovPort fov)
{
    ovrEyeRenderDesc desc;
    desc.Eye = eye;
    desc.Fov = fov;
    // Each eye sits half the separation from the centre: 0.064 gives -0.032 and 0.032, and
    // OculusVR::GetEyeSeparation gets 0.064 back.
    const float x = (eye == ovrEye_Left ? -0.5f : 0.5f) * m_separation;
    desc.HmdToEyePose = Pose(glm::vec3(x, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    return desc;
}

ovrResult FakeOculus::CreateSwapChain(ovrSession session, const ovrTextureSwapChainDesc& desc,
                                      ovrTextureSwapChain* chain)
{
    // Recorded before the checks, so refused requests are listed as well.
    m_chainRequests.push_back(ovrSizei{desc.Width, desc.Height});
    if (!session || m_noSwapChain)
    {
        Fail("the runtime refused a swap chain");
        return ovrError_Refused;
    }
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Format != OVR_FORMAT_R8G8B8A8_UNORM_SRGB)
    {
        Fail("a swap chain needs a positive size and the sRGB format");
        return ovrError_Refused;
    }
    // Owned by the caller from here on, until DestroySwapChain deletes it and lowers the count.
    auto* made = new ovrTextureSwapChainData();
    made->width = desc.Width;
    made->height = desc.Height;
    for (int i = 0; i < k_chainLength; ++i)
        made->textures.push_back(MakeTexture(desc.Width, desc.Height));
    *chain = made;
    ++m_liveChains;
    return ovrSuccess;
}

ovrResult FakeOculus::GetSwapChainLength(ovrSession, ovrTextureSwapChain chain, int* length)
{
    *length = chain ? static_cast<int>(chain->textures.size()) : 0;
    return chain ? ovrSuccess : ovrError_Refused;
}

ovrResult FakeOculus::GetSwapChainBuffer(ovrSession, ovrTextureSwapChain chain, int index, unsigned* texture)
{
    if (!chain || index < 0 || index >= static_cast<int>(chain->textures.size()))
        return ovrError_Refused;
    *texture = chain->textures[index];
    return ovrSuccess;
}

ovrResult FakeOculus::GetSwapChainCurrentIndex(ovrSession, ovrTextureSwapChain chain, int* index)
{
    if (!chain)
        return ovrError_Refused;
    *index = chain->current;
    return ovrSuccess;
}

ovrResult FakeOculus::CommitSwapChain(ovrSession, ovrTextureSwapChain chain)
{
    if (!chain)
        return ovrError_Refused;
    // Remembers the finished image, then moves to the next one with wrap-around: with two images,
    // current goes 0, 1, 0.
    chain->committed = chain->current;
    chain->current = (chain->current + 1) % static_cast<int>(chain->textures.size());
    return ovrSuccess;
}

// Reads the chain without a check, so the handle must not be null; TextureBuffer calls this only
// when it has one.
void FakeOculus::DestroySwapChain(ovrSession, ovrTextureSwapChain chain)
{
    glDeleteTextures(static_cast<GLsizei>(chain->textures.size()), chain->textures.data());
    delete chain;
    --m_liveChains;
}

ovrResult FakeOculus::CreateMirror(ovrSession session, const ovrMirrorTextureDesc& desc, ovrMirrorTexture* mirror)
{
    if (!session || m_noMirror)
    {
        Fail("the runtime refused a mirror texture");
        return ovrError_Refused;
    }
    if (desc.Width <= 0 || desc.Height <= 0)
    {
        Fail("a mirror texture needs a positive size");
        return ovrError_Refused;
    }
    auto* made = new ovrMirrorTextureData();
    made->width = desc.Width;
    made->height = desc.Height;
    made->options = desc.MirrorOptions;
    made->texture = MakeTexture(desc.Width, desc.Height);
    m_mirrorsMade.push_back(MirrorMade{desc.Width, desc.Height, desc.MirrorOptions});
    *mirror = made;
    // The latest mirror is the one SubmitFrame fills.
    m_mirror = made;
    ++m_liveMirrors;
    return ovrSuccess;
}

ovrResult FakeOculus::GetMirrorBuffer(ovrSession, ovrMirrorTexture mirror, unsigned* texture)
{
    if (!mirror)
        return ovrError_Refused;
    *texture = mirror->texture;
    return ovrSuccess;
}

void FakeOculus::DestroyMirror(ovrSession, ovrMirrorTexture mirror)
{
    glDeleteTextures(1, &mirror->texture);
    // Destroying an older mirror leaves the pointer to a newer one alone; destroying the latest
    // clears it, so SubmitFrame does not use freed memory.
    if (m_mirror == mirror)
        m_mirror = nullptr;
    delete mirror;
    --m_liveMirrors;
}

unsigned FakeOculus::GetMirrorTexture() const
{
    return m_mirror ? m_mirror->texture : 0;
}

// One refresh interval after now: at 90 Hz about 11.1 ms ahead.
double FakeOculus::GetPredictedDisplayTime(ovrSession, long long)
{
    return ovr_GetTimeInSeconds() + 1.0 / m_refreshRate;
}

// With a step set, each reading moves the clock. A step of 0.001 gives 1000.001, then 1000.002, so
// a loop that polls this clock ends after a fixed number of readings.
double FakeOculus::GetTimeInSeconds()
{
    if (m_clockStep <= 0.0)
        return Runtime::GetTimeInSeconds();
    m_clock += m_clockStep;
    return m_clock;
}

void FakeOculus::UseSteppedClock(double step)
{
    m_clockStep = step;
    // Starting far above zero means that a device which has not submitted yet does not wait for
    // its first frame. A step of zero or less returns to the real clock.
    m_clock = 1000.0;
}

// The requested time is ignored; the poses are those in force after Advance. OculusVR::Update asks
// once, so one update makes one advance, and the input it reads next belongs to the same state.
ovrTrackingState FakeOculus::GetTrackingState(ovrSession, double, bool)
{
    Advance();
    ovrTrackingState state;
    std::memset(&state, 0, sizeof(state));
    state.HeadPose.ThePose = Pose(m_headPosition, m_headOrientation);
    state.StatusFlags = ovrStatus_OrientationTracked;
    for (int hand = 0; hand < 2; ++hand)
    {
        state.HandPoses[hand].ThePose = Pose(m_handPositions[hand], m_handOrientations[hand]);
        state.HandStatusFlags[hand] = m_tracked[hand] ? ovrStatus_OrientationTracked : 0;
    }
    return state;
}

// The controller type is ignored and both hands are filled in each time; OculusController picks
// its own by index and by button bits.
ovrResult FakeOculus::GetInputState(ovrSession, ovrControllerType, ovrInputState* state)
{
    std::memset(state, 0, sizeof(*state));
    state->TimeInSeconds = ovr_GetTimeInSeconds();
    state->Buttons = m_buttons;
    state->Touches = m_touches;
    for (int hand = 0; hand < 2; ++hand)
    {
        state->IndexTrigger[hand] = m_indexTrigger[hand];
        state->HandTrigger[hand] = m_handTrigger[hand];
        state->Thumbstick[hand] = ovrVector2f{m_thumbstick[hand].x, m_thumbstick[hand].y};
    }
    return ovrSuccess;
}

ovrResult FakeOculus::SetControllerVibration(ovrSession, ovrControllerType type, float frequency, float amplitude)
{
    // Calls with zero amplitude are recorded too, so the list also shows when a vibration stopped.
    m_vibrations.push_back(Vibration{type, frequency, amplitude});
    return ovrSuccess;
}

// Accepts exactly one eye layer. Without a mirror it only records the time; with one it copies the
// last committed image of each eye into it, restoring the caller's frame-buffer bindings
// afterwards.
ovrResult FakeOculus::SubmitFrame(ovrSession session, long long, const ovrViewScaleDesc*,
                                  ovrLayerHeader const* const* layers, unsigned layerCount)
{
    if (!session || !layers || layerCount != 1 || !layers[0] || layers[0]->Type != ovrLayerType_EyeFov)
    {
        Fail("a frame needs one eye-field-of-view layer");
        return ovrError_Refused;
    }
    // Noted before the mirror check, so the pacing of frames can be tested without a mirror.
    m_submitTimes.push_back(ovr_GetTimeInSeconds());
    if (!m_mirror)
        return ovrSuccess;
    // The header is the layer's first member and its type was checked above, so the pointer can be
    // read as the full layer.
    const auto* layer = reinterpret_cast<const ovrLayerEyeFov*>(layers[0]);
    if (!m_copyFramebuffers[0])
        glGenFramebuffers(2, m_copyFramebuffers);
    GLint readBefore = 0;
    GLint drawBefore = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBefore);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBefore);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFramebuffers[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_mirror->texture, 0);
    const bool leftOnly = (m_mirror->options & ovrMirrorOption_LeftEyeOnly) != 0;
    const int W = m_mirror->width;
    const int H = m_mirror->height;
    for (int eye = 0; eye < (leftOnly ? 1 : 2); ++eye)
    {
        const ovrTextureSwapChain chain = layer->ColorTexture[eye];
        // An eye that was never committed has no finished image, so its part of the mirror is left
        // as it was.
        if (!chain || chain->committed < 0)
            continue;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_copyFramebuffers[0]);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               chain->textures[chain->committed], 0);
        // Both eyes compute the shared edge in the same way, so an odd width leaves no gap: 101
        // gives 0 to 50 and 50 to 101.
        const int x0 = leftOnly ? 0 : eye * W / 2;
        const int x1 = leftOnly ? W : (eye + 1) * W / 2;
        // Top row first: the image lands upside down in GL's terms.
        glBlitFramebuffer(0, 0, chain->width, chain->height, x0, H, x1, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    // The textures are detached because the chain or the mirror may be deleted before the next
    // frame, while these frame buffers live on.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_copyFramebuffers[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFramebuffers[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBefore));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBefore));
    return ovrSuccess;
}
