#include "platform/sdklibrary/sdklibrary.h"

#include <dlfcn.h>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"

namespace Platform
{
std::string SdkLibraryFile(const SdkLibrary& library)
{
    const std::string file = ConfigManager::GetStringVariable(library.setting);
    return file.empty() ? std::string(library.defaultName) : file;
}

bool LoadSdkLibrary(const SdkLibrary& library, const std::string& name, const std::vector<SdkSymbol>& symbols,
                    std::string& why)
{
    const std::string advice =
        std::string("; set \"") + library.setting + "\" to the path of the installed library";
    // Local binding: the maker's symbols must not stand in for anyone else's.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* error = ::dlerror();
        why = std::string("the ") + library.title + " reading library " + name + " cannot be loaded (" +
              (error != nullptr ? error : "unknown error") + ")" + advice;
        return false;
    }
    for (const SdkSymbol& symbol : symbols)
    {
        ::dlerror();
        *symbol.second = ::dlsym(handle, symbol.first);
        if (*symbol.second == nullptr)
        {
            why = std::string("the ") + library.title + " reading library " + name + " has no " + symbol.first +
                  advice;
            ::dlclose(handle);
            return false;
        }
    }
    // Kept loaded for the life of the process: readers hold its handles.
    return true;
}

void ReportSdkMissing(const std::string& why)
{
    Print(PRINT_ERROR, "%s", why.c_str());
    NotificationMessage("%s", why.c_str());
}
} // namespace Platform
