#include "platform/olympussdk/olympussdk.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/sdklibrary/sdklibrary.h"

#define ORV_OLYMPUS_SYMBOL(name) {#name, reinterpret_cast<void**>(&found->name)}

namespace OlympusSdk
{
const Api* Load(std::string& why)
{
    static std::mutex mutex;
    // Each library file is resolved once; readers keep the calls they
    // opened their files with, so none is ever released.
    static std::map<std::string, std::unique_ptr<Api>> loaded;
    const Platform::SdkLibrary library = {"Olympus image", "olympusSdkLibrary", "libIdaldll.so"};
    std::lock_guard<std::mutex> lock(mutex);
    const std::string file = Platform::SdkLibraryFile(library);
    const auto known = loaded.find(file);
    if (known != loaded.end())
        return known->second.get();
    auto found = std::make_unique<Api>();
    const std::vector<Platform::SdkSymbol> symbols = {
        ORV_OLYMPUS_SYMBOL(Initialize),     ORV_OLYMPUS_SYMBOL(Terminate),       ORV_OLYMPUS_SYMBOL(GetAccessor),
        ORV_OLYMPUS_SYMBOL(Connect),        ORV_OLYMPUS_SYMBOL(Disconnect),      ORV_OLYMPUS_SYMBOL(ReleaseAccessor),
        ORV_OLYMPUS_SYMBOL(Open),           ORV_OLYMPUS_SYMBOL(Close),           ORV_OLYMPUS_SYMBOL(GetNumOfGroups),
        ORV_OLYMPUS_SYMBOL(GetGroup),       ORV_OLYMPUS_SYMBOL(GetNumOfLevels),  ORV_OLYMPUS_SYMBOL(GetNumOfArea),
        ORV_OLYMPUS_SYMBOL(GetArea),        ORV_OLYMPUS_SYMBOL(ReleaseArea),     ORV_OLYMPUS_SYMBOL(ReleaseGroup),
        ORV_OLYMPUS_SYMBOL(GetAreaProperty), ORV_OLYMPUS_SYMBOL(GetPropertyValue), ORV_OLYMPUS_SYMBOL(ReleaseProperty),
        ORV_OLYMPUS_SYMBOL(GetLUT),         ORV_OLYMPUS_SYMBOL(GetImage),        ORV_OLYMPUS_SYMBOL(GetImageBody),
        ORV_OLYMPUS_SYMBOL(ReleaseImage),
    };
    // A failure is tried again next time: the user may have installed the
    // library or changed the setting meanwhile.
    if (!Platform::LoadSdkLibrary(library, file, symbols, why))
        return nullptr;
    return (loaded[file] = std::move(found)).get();
}
} // namespace OlympusSdk
