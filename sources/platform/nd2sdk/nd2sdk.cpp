#include "platform/nd2sdk/nd2sdk.h"

#include "platform/sdklibrary/sdklibrary.h"

#define ORV_ND2_SYMBOL(name) {#name, reinterpret_cast<void**>(&calls.name)}

namespace Nd2Sdk
{
const Api* Load(std::string& why)
{
    return Platform::LoadSdkCalls<Api>(
        {"Nikon ND2", "nd2SdkLibrary", "libNd2ReadSdk.so"},
        [](Api& calls) {
            return std::vector<Platform::SdkSymbol>{
                ORV_ND2_SYMBOL(Lim_FileOpenForReadUtf8), ORV_ND2_SYMBOL(Lim_FileGetAttributes),
                ORV_ND2_SYMBOL(Lim_FileGetMetadata),     ORV_ND2_SYMBOL(Lim_FileFreeString),
                ORV_ND2_SYMBOL(Lim_FileGetCoordSize),    ORV_ND2_SYMBOL(Lim_FileGetCoordInfo),
                ORV_ND2_SYMBOL(Lim_InitPicture),         ORV_ND2_SYMBOL(Lim_FileGetImageData),
                ORV_ND2_SYMBOL(Lim_DestroyPicture),      ORV_ND2_SYMBOL(Lim_FileClose),
            };
        },
        why);
}
} // namespace Nd2Sdk
