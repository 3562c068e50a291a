#include "platform/nd2sdk/nd2sdk.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/sdklibrary/sdklibrary.h"

namespace Nd2Sdk
{
const Api* Load(std::string& why)
{
    static std::mutex mutex;
    // Each library file is resolved once; readers keep the calls they
    // opened their files with, so none is ever released.
    static std::map<std::string, std::unique_ptr<Api>> loaded;
    const Platform::SdkLibrary library = {"Nikon ND2", "nd2SdkLibrary", "libNd2ReadSdk.so"};
    std::lock_guard<std::mutex> lock(mutex);
    const std::string file = Platform::SdkLibraryFile(library);
    const auto known = loaded.find(file);
    if (known != loaded.end())
        return known->second.get();
    auto found = std::make_unique<Api>();
    const std::vector<Platform::SdkSymbol> symbols = {
        {"Lim_FileOpenForReadUtf8", reinterpret_cast<void**>(&found->Lim_FileOpenForReadUtf8)},
        {"Lim_FileGetAttributes", reinterpret_cast<void**>(&found->Lim_FileGetAttributes)},
        {"Lim_FileGetMetadata", reinterpret_cast<void**>(&found->Lim_FileGetMetadata)},
        {"Lim_FileFreeString", reinterpret_cast<void**>(&found->Lim_FileFreeString)},
        {"Lim_FileGetCoordSize", reinterpret_cast<void**>(&found->Lim_FileGetCoordSize)},
        {"Lim_FileGetCoordInfo", reinterpret_cast<void**>(&found->Lim_FileGetCoordInfo)},
        {"Lim_InitPicture", reinterpret_cast<void**>(&found->Lim_InitPicture)},
        {"Lim_FileGetImageData", reinterpret_cast<void**>(&found->Lim_FileGetImageData)},
        {"Lim_DestroyPicture", reinterpret_cast<void**>(&found->Lim_DestroyPicture)},
        {"Lim_FileClose", reinterpret_cast<void**>(&found->Lim_FileClose)},
    };
    // A failure is tried again next time: the user may have installed the
    // library or changed the setting meanwhile.
    if (!Platform::LoadSdkLibrary(library, file, symbols, why))
        return nullptr;
    return (loaded[file] = std::move(found)).get();
}
} // namespace Nd2Sdk
