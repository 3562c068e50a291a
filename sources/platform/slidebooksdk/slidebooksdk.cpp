#include "platform/slidebooksdk/slidebooksdk.h"

#include "platform/sdklibrary/sdklibrary.h"

namespace SlideBookSdk
{
namespace
{
struct Calls
{
    NewSBReadFile create = nullptr;
};
} // namespace

NewSBReadFile Load(std::string& why)
{
    const Calls* calls = Platform::LoadSdkCalls<Calls>(
        {"3i SlideBook", "slidebookSdkLibrary", "libSBReadFile.so"},
        [](Calls& found) {
            return std::vector<Platform::SdkSymbol>{{"III_NewSBReadFile", reinterpret_cast<void**>(&found.create)}};
        },
        why);
    return calls != nullptr ? calls->create : nullptr;
}
} // namespace SlideBookSdk
