/*
 * Routes the VR_ calls to one installed Runtime and builds VR_Init on top of them. VR_Init starts
 * the runtime, checks the version of the system interface and then fetches that interface,
 * shutting the runtime down again if either later step fails. The installed runtime and the token
 * of the last successful start are the shared state.
 */
#include "platform/openvr/openvrapi.h"

#include <cstring>

namespace vr
{
namespace
{
// A machine without a runtime: every start fails and says why.
class AbsentRuntime : public Runtime
{
public:
    uint32_t Init(EVRInitError* error, EVRApplicationType) override
    {
        *error = VRInitError_Init_NoRuntime;
        return 0;
    }
    void Shutdown() override {}
    bool IsInterfaceVersionValid(const char*) override { return false; }
    void* GetGenericInterface(const char*, EVRInitError* error) override
    {
        if (error)
            *error = VRInitError_Init_NoRuntime;
        return nullptr;
    }
    const char* ErrorDescription(EVRInitError) override { return nullptr; }
};

std::shared_ptr<Runtime>& Installed()
{
    static std::shared_ptr<Runtime> runtime = std::make_shared<AbsentRuntime>();
    return runtime;
}

uint32_t g_initToken = 0;
} // namespace

Runtime::~Runtime() = default;

void InstallRuntime(std::shared_ptr<Runtime> runtime)
{
    Installed() = runtime ? std::move(runtime) : std::make_shared<AbsentRuntime>();
}

std::shared_ptr<Runtime> InstalledRuntime()
{
    return Installed();
}

uint32_t VR_InitInternal2(EVRInitError* error, EVRApplicationType type, const char*)
{
    EVRInitError ignored = VRInitError_None;
    // The runtime gets a real address even when the caller passes null, and the value starts at
    // VRInitError_None, so a runtime needs to write it only on failure.
    EVRInitError& result = error ? *error : ignored;
    result = VRInitError_None;
    const uint32_t token = Installed()->Init(&result, type);
    if (result == VRInitError_None)
        g_initToken = token;
    return token;
}

void VR_ShutdownInternal()
{
    Installed()->Shutdown();
}

bool VR_IsInterfaceVersionValid(const char* version)
{
    return version && Installed()->IsInterfaceVersionValid(version);
}

void* VR_GetGenericInterface(const char* version, EVRInitError* error)
{
    if (!version)
        return nullptr;
    return Installed()->GetGenericInterface(version, error);
}

uint32_t VR_GetInitToken()
{
    return g_initToken;
}

const char* VR_GetVRInitErrorAsEnglishDescription(EVRInitError error)
{
    // The runtime's own text wins. The table below covers codes it returns null for, and the final
    // return catches values without an enumerator, which the fixed int32_t type allows.
    if (const char* text = Installed()->ErrorDescription(error))
        return text;
    switch (error)
    {
    case VRInitError_None:
        return "no error";
    case VRInitError_Init_InterfaceNotFound:
        return "the runtime does not offer the interface version asked for";
    case VRInitError_Init_NoRuntime:
        return "no OpenVR runtime on this system";
    case VRInitError_Init_NoHeadset:
        return "no headset connected";
    }
    return "unknown OpenVR error";
}

IVRSystem* VR_Init(EVRInitError* error, EVRApplicationType type)
{
    VR_InitInternal2(error, type, nullptr);
    // error must not be null here. A start that failed is not followed by a shutdown; only the
    // later steps undo it.
    if (*error != VRInitError_None)
        return nullptr;
    if (!VR_IsInterfaceVersionValid(IVRSystem_Version))
    {
        VR_ShutdownInternal();
        *error = VRInitError_Init_InterfaceNotFound;
        return nullptr;
    }
    IVRSystem* system = static_cast<IVRSystem*>(VR_GetGenericInterface(IVRSystem_Version, error));
    if (!system)
    {
        // Keeps a reason the runtime gave and fills one in otherwise, so a null return never comes
        // with VRInitError_None.
        if (*error == VRInitError_None)
            *error = VRInitError_Init_InterfaceNotFound;
        VR_ShutdownInternal();
    }
    return system;
}

IVRCompositor* VRCompositor()
{
    EVRInitError error = VRInitError_None;
    // A static_cast from void* adjusts nothing, so the runtime must hand out a pointer that was
    // converted to IVRCompositor* first; this matters when one object implements several
    // interfaces.
    return static_cast<IVRCompositor*>(VR_GetGenericInterface(IVRCompositor_Version, &error));
}
} // namespace vr
