/*
 * Declares the C-style calls, the plain records they exchange and the abstract Runtime class
 * behind them. Calls that need an answer go to the installed Runtime, whose create methods take
 * their descriptions by reference instead of by pointer. A caller asks for the headset first,
 * creates a session, then passes that handle to the calls for swap chains, tracking, input and
 * frames; chains and mirrors are destroyed before their session. Eye and hand arrays have two
 * elements, with left at 0 and right at 1.
 */
#pragma once

// The engine's own narrow layer over an Oculus PC runtime: only the entry
// points, structures and constants the Oculus device uses. Which runtime
// answers is chosen by OculusRuntime::Install: none on a machine without one
// (the default), or a fake for tests.
#include <cstdint>
#include <memory>

#include "qxframework/qxexport.h"

typedef int32_t ovrResult;
constexpr ovrResult ovrSuccess = 0;
// Ours: nothing is installed that could answer.
constexpr ovrResult ovrError_NoRuntime = -9001;
// Ours: the runtime refused what was asked.
constexpr ovrResult ovrError_Refused = -9002;

// Tests the sign and not equality with ovrSuccess, so a positive code also counts as success;
// ovrError_NoRuntime, at -9001, does not.
inline bool OVR_SUCCESS(ovrResult result)
{
    return result >= 0;
}

// The structures behind the handles are declared but not defined here, so callers can only hold
// and pass pointers. A separate type for each handle lets the compiler reject a mirror passed
// where a swap chain is expected.
struct ovrHmdStruct;
typedef ovrHmdStruct* ovrSession;
struct ovrTextureSwapChainData;
typedef ovrTextureSwapChainData* ovrTextureSwapChain;
struct ovrMirrorTextureData;
typedef ovrMirrorTextureData* ovrMirrorTexture;

struct ovrGraphicsLuid
{
    char Reserved[8];
};

struct ovrInitParams
{
    uint32_t Flags;
};

enum ovrHmdType
{
    // Zero, so a headset description cleared with memset reads as no headset.
    ovrHmd_None = 0,
    // Ours: any headset.
    ovrHmd_Any = 1,
};

enum ovrEyeType
{
    // Used as an index into the two-element eye arrays, so the values must stay 0 and 1.
    ovrEye_Left = 0,
    ovrEye_Right = 1,
};

enum ovrHandType
{
    ovrHand_Left = 0,
    ovrHand_Right = 1,
};

enum ovrControllerType
{
    // Separate bits, not an index: the left hand is 1 here but 0 in ovrHandType, so one cannot be
    // used for the other.
    ovrControllerType_LTouch = 1,
    ovrControllerType_RTouch = 2,
};

enum ovrStatusBits
{
    ovrStatus_OrientationTracked = 0x1,
};

enum ovrButton
{
    // Bits of ovrInputState::Buttons, which holds both controllers in one word. The left-hand X, Y
    // and LThumb sit eight bits above A, B and RThumb: A is 0x1 and X is 0x1 << 8 = 0x100.
    ovrButton_A = 0x1,
    ovrButton_B = 0x2,
    ovrButton_RThumb = 0x4,
    ovrButton_X = 0x100,
    ovrButton_Y = 0x200,
    ovrButton_LThumb = 0x400,
    ovrButton_Enter = 0x100000,
};

enum ovrTouch
{
    // Bits of ovrInputState::Touches, a separate word from Buttons. The same shift by eight
    // applies: 0x10 for the right index trigger becomes 0x1000 for the left. The index triggers
    // have no bit in ovrButton; their pull is read from ovrInputState::IndexTrigger.
    ovrTouch_A = 0x1,
    ovrTouch_B = 0x2,
    ovrTouch_RThumb = 0x4,
    ovrTouch_RIndexTrigger = 0x10,
    ovrTouch_X = 0x100,
    ovrTouch_Y = 0x200,
    ovrTouch_LThumb = 0x400,
    ovrTouch_LIndexTrigger = 0x1000,
};

enum ovrTextureType
{
    ovrTexture_2D = 0,
};

enum ovrTextureFormat
{
    OVR_FORMAT_UNKNOWN = 0,
    OVR_FORMAT_R8G8B8A8_UNORM_SRGB = 1,
};

enum ovrMirrorOptions
{
    ovrMirrorOption_Default = 0,
    ovrMirrorOption_LeftEyeOnly = 0x4,
};

enum ovrLayerType
{
    ovrLayerType_EyeFov = 1,
};

enum ovrLayerFlags
{
    ovrLayerFlag_HighQuality = 0x1,
    ovrLayerFlag_TextureOriginAtBottomLeft = 0x2,
};

struct ovrVector2i
{
    int x, y;
};

struct ovrSizei
{
    int w, h;
};

struct ovrRecti
{
    ovrVector2i Pos;
    ovrSizei Size;
};

struct ovrVector2f
{
    float x, y;
};

struct ovrVector3f
{
    float x, y, z;
};

struct ovrQuatf
{
    float x, y, z, w;
};

struct ovrPosef
{
    ovrQuatf Orientation;
    ovrVector3f Position;
};

struct ovrPoseStatef
{
    ovrPosef ThePose;
};

// Tangents of the half-angles.
struct ovrFovPort
{
    // Each side has its own tangent, so the view may be off-centre: LeftTan 1 reaches 45 degrees
    // to the left, and with RightTan 0.8 the view is 1 + 0.8 = 1.8 units wide at a distance of 1.
    float UpTan;
    float DownTan;
    float LeftTan;
    float RightTan;
};

struct ovrHmdDesc
{
    ovrHmdType Type;
    char ProductName[64];
    char Manufacturer[64];
    ovrFovPort DefaultEyeFov[2];
    float DisplayRefreshRate;
};

struct ovrSessionStatus
{
    bool HmdMounted;
};

struct ovrEyeRenderDesc
{
    ovrEyeType Eye;
    ovrFovPort Fov;
    ovrPosef HmdToEyePose;
};

struct ovrTrackingState
{
    ovrPoseStatef HeadPose;
    uint32_t StatusFlags;
    ovrPoseStatef HandPoses[2];
    uint32_t HandStatusFlags[2];
};

struct ovrInputState
{
    double TimeInSeconds;
    uint32_t Buttons;
    uint32_t Touches;
    float IndexTrigger[2];
    float HandTrigger[2];
    ovrVector2f Thumbstick[2];
};

struct ovrTextureSwapChainDesc
{
    ovrTextureType Type;
    ovrTextureFormat Format;
    int ArraySize;
    int Width;
    int Height;
    int MipLevels;
    int SampleCount;
    bool StaticImage;
    unsigned MiscFlags;
    unsigned BindFlags;
};

struct ovrMirrorTextureDesc
{
    ovrTextureFormat Format;
    int Width;
    int Height;
    unsigned MiscFlags;
    unsigned MirrorOptions;
};

struct ovrErrorInfo
{
    ovrResult Result;
    char ErrorString[512];
};

struct ovrLayerHeader
{
    ovrLayerType Type;
    unsigned Flags;
};

struct ovrLayerEyeFov
{
    // Must stay the first member: frames are submitted as pointers to ovrLayerHeader, and only the
    // first member is sure to share the layer's address. A runtime can then read Type to learn
    // which structure the pointer leads to.
    ovrLayerHeader Header;
    ovrTextureSwapChain ColorTexture[2];
    ovrRecti Viewport[2];
    ovrFovPort Fov[2];
    ovrPosef RenderPose[2];
    double SensorSampleTime;
};

struct ovrViewScaleDesc
{
    ovrPosef HmdToEyePose[2];
    float HmdSpaceToWorldScaleInMeters;
};

ORV_API ovrResult ovr_Initialize(const ovrInitParams* params);
ORV_API void ovr_Shutdown();
ORV_API void ovr_GetLastErrorInfo(ovrErrorInfo* errorInfo);
// session is required and is null after a failure; luid may be null and otherwise receives zeros.
ORV_API ovrResult ovr_Create(ovrSession* session, ovrGraphicsLuid* luid);
ORV_API void ovr_Destroy(ovrSession session);
// Without a session: whether a headset is there.
ORV_API ovrHmdDesc ovr_GetHmdDesc(ovrSession session);
ORV_API ovrResult ovr_GetSessionStatus(ovrSession session, ovrSessionStatus* status);
ORV_API ovrSizei ovr_GetFovTextureSize(ovrSession session, ovrEyeType eye, ovrFovPort fov,
                                       float pixelsPerDisplayPixel);
ORV_API ovrEyeRenderDesc ovr_GetRenderDesc2(ovrSession session, ovrEyeType eye, ovrFovPort fov);
ORV_API ovrResult ovr_CreateTextureSwapChainGL(ovrSession session, const ovrTextureSwapChainDesc* desc,
                                               ovrTextureSwapChain* chain);
ORV_API ovrResult ovr_GetTextureSwapChainLength(ovrSession session, ovrTextureSwapChain chain, int* length);
ORV_API ovrResult ovr_GetTextureSwapChainBufferGL(ovrSession session, ovrTextureSwapChain chain, int index,
                                                  unsigned* texture);
ORV_API ovrResult ovr_GetTextureSwapChainCurrentIndex(ovrSession session, ovrTextureSwapChain chain, int* index);
ORV_API ovrResult ovr_CommitTextureSwapChain(ovrSession session, ovrTextureSwapChain chain);
ORV_API void ovr_DestroyTextureSwapChain(ovrSession session, ovrTextureSwapChain chain);
ORV_API ovrResult ovr_CreateMirrorTextureWithOptionsGL(ovrSession session, const ovrMirrorTextureDesc* desc,
                                                       ovrMirrorTexture* mirror);
ORV_API ovrResult ovr_GetMirrorTextureBufferGL(ovrSession session, ovrMirrorTexture mirror, unsigned* texture);
ORV_API void ovr_DestroyMirrorTexture(ovrSession session, ovrMirrorTexture mirror);
ORV_API double ovr_GetPredictedDisplayTime(ovrSession session, long long frameIndex);
ORV_API double ovr_GetTimeInSeconds();
ORV_API ovrTrackingState ovr_GetTrackingState(ovrSession session, double absTime, bool latencyMarker);
ORV_API ovrResult ovr_GetInputState(ovrSession session, ovrControllerType type, ovrInputState* state);
ORV_API ovrResult ovr_SetControllerVibration(ovrSession session, ovrControllerType type, float frequency,
                                             float amplitude);
// layers is an array of layerCount pointers to headers, not an array of structures, so layers of
// different sizes could stand side by side.
ORV_API ovrResult ovr_SubmitFrame2(ovrSession session, long long frameIndex, const ovrViewScaleDesc* viewScale,
                                   ovrLayerHeader const* const* layers, unsigned layerCount);

namespace OculusRuntime
{
// What answers the entry points. Sessions, chains and mirrors are the
// runtime's own handles.
class ORV_API Runtime
{
public:
    virtual ~Runtime();
    virtual ovrResult Create(ovrSession* session) = 0;
    // Receives no null session from ovr_Destroy, which drops it first. DestroySwapChain and
    // DestroyMirror can count on the same for their own handle, but the session passed along with
    // it is not checked.
    virtual void Destroy(ovrSession session) = 0;
    // Text of the last failure.
    virtual const char* LastError() = 0;
    // Can be called with a null session to find out whether a headset is there, so it must not
    // depend on Create having run.
    virtual ovrHmdDesc GetHmdDesc(ovrSession session) = 0;
    virtual ovrResult GetSessionStatus(ovrSession session, ovrSessionStatus* status) = 0;
    virtual ovrSizei GetFovTextureSize(ovrSession session, ovrEyeType eye, ovrFovPort fov, float density) = 0;
    virtual ovrEyeRenderDesc GetRenderDesc(ovrSession session, ovrEyeType eye, ovrFovPort fov) = 0;
    virtual ovrResult CreateSwapChain(ovrSession session, const ovrTextureSwapChainDesc& desc,
                                      ovrTextureSwapChain* chain) = 0;
    virtual ovrResult GetSwapChainLength(ovrSession session, ovrTextureSwapChain chain, int* length) = 0;
    virtual ovrResult GetSwapChainBuffer(ovrSession session, ovrTextureSwapChain chain, int index,
                                         unsigned* texture) = 0;
    virtual ovrResult GetSwapChainCurrentIndex(ovrSession session, ovrTextureSwapChain chain, int* index) = 0;
    virtual ovrResult CommitSwapChain(ovrSession session, ovrTextureSwapChain chain) = 0;
    virtual void DestroySwapChain(ovrSession session, ovrTextureSwapChain chain) = 0;
    virtual ovrResult CreateMirror(ovrSession session, const ovrMirrorTextureDesc& desc,
                                   ovrMirrorTexture* mirror) = 0;
    virtual ovrResult GetMirrorBuffer(ovrSession session, ovrMirrorTexture mirror, unsigned* texture) = 0;
    virtual void DestroyMirror(ovrSession session, ovrMirrorTexture mirror) = 0;
    virtual double GetPredictedDisplayTime(ovrSession session, long long frameIndex) = 0;
    // The runtime's clock in seconds; the steady clock unless a runtime keeps its own.
    virtual double GetTimeInSeconds();
    virtual ovrTrackingState GetTrackingState(ovrSession session, double absTime, bool latencyMarker) = 0;
    virtual ovrResult GetInputState(ovrSession session, ovrControllerType type, ovrInputState* state) = 0;
    virtual ovrResult SetControllerVibration(ovrSession session, ovrControllerType type, float frequency,
                                             float amplitude) = 0;
    virtual ovrResult SubmitFrame(ovrSession session, long long frameIndex, const ovrViewScaleDesc* viewScale,
                                  ovrLayerHeader const* const* layers, unsigned layerCount) = 0;
};

// Makes runtime answer from now on; null goes back to none. Main thread
// only, while no device is running.
ORV_API void Install(std::shared_ptr<Runtime> runtime);
// Returns shared ownership, so a caller can keep the current runtime alive across an Install and
// put it back afterwards.
ORV_API std::shared_ptr<Runtime> Installed();
} // namespace OculusRuntime
