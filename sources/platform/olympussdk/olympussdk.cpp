/*
 * Fills the table of Olympus calls by handing the shared SDK loader the library's names and a list
 * that pairs each export name with the table slot for its address.
 */
#include "platform/olympussdk/olympussdk.h"

#include "platform/sdklibrary/sdklibrary.h"

// Takes both halves from one token, so name and slot cannot drift apart: Open gives "Open" and the
// address of calls.Open. It needs a variable named calls in scope.
#define ORV_OLYMPUS_SYMBOL(name) {#name, reinterpret_cast<void**>(&calls.name)}

namespace OlympusSdk
{
const Api* Load(std::string& why)
{
    return Platform::LoadSdkCalls<Api>(
        {"Olympus image", "olympusSdkLibrary", "libIdaldll.so"},
        [](Api& calls) {
            // A call added to Api has to be added here as well, or the loader is not told to look
            // it up.
            return std::vector<Platform::SdkSymbol>{
                ORV_OLYMPUS_SYMBOL(Initialize),      ORV_OLYMPUS_SYMBOL(Terminate),
                ORV_OLYMPUS_SYMBOL(GetAccessor),     ORV_OLYMPUS_SYMBOL(Connect),
                ORV_OLYMPUS_SYMBOL(Disconnect),      ORV_OLYMPUS_SYMBOL(ReleaseAccessor),
                ORV_OLYMPUS_SYMBOL(Open),            ORV_OLYMPUS_SYMBOL(Close),
                ORV_OLYMPUS_SYMBOL(GetNumOfGroups),  ORV_OLYMPUS_SYMBOL(GetGroup),
                ORV_OLYMPUS_SYMBOL(GetNumOfLevels),  ORV_OLYMPUS_SYMBOL(GetNumOfArea),
                ORV_OLYMPUS_SYMBOL(GetArea),         ORV_OLYMPUS_SYMBOL(ReleaseArea),
                ORV_OLYMPUS_SYMBOL(ReleaseGroup),    ORV_OLYMPUS_SYMBOL(GetAreaProperty),
                ORV_OLYMPUS_SYMBOL(GetPropertyValue), ORV_OLYMPUS_SYMBOL(ReleaseProperty),
                ORV_OLYMPUS_SYMBOL(GetLUT),          ORV_OLYMPUS_SYMBOL(GetImage),
                ORV_OLYMPUS_SYMBOL(GetImageBody),    ORV_OLYMPUS_SYMBOL(ReleaseImage),
            };
        },
        why);
}
} // namespace OlympusSdk
