#include "platform/slidebooksdk/slidebooksdk.h"

#include <map>
#include <mutex>

#include "platform/sdklibrary/sdklibrary.h"

namespace SlideBookSdk
{
NewSBReadFile Load(std::string& why)
{
    static std::mutex mutex;
    // Each library file is resolved once and never released: its file
    // objects live on in the readers.
    static std::map<std::string, NewSBReadFile> loaded;
    const Platform::SdkLibrary library{"3i SlideBook", "slidebookSdkLibrary", "libSBReadFile.so"};
    std::lock_guard<std::mutex> lock(mutex);
    const std::string file = Platform::SdkLibraryFile(library);
    const auto known = loaded.find(file);
    if (known != loaded.end())
        return known->second;
    NewSBReadFile found = nullptr;
    // A failure is tried again next time: the user may have installed the
    // library or changed the setting meanwhile.
    if (!Platform::LoadSdkLibrary(library, file, {{"III_NewSBReadFile", reinterpret_cast<void**>(&found)}}, why))
        return nullptr;
    return loaded[file] = found;
}
} // namespace SlideBookSdk
