#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qxframework/qxexport.h"

namespace Platform
{
// A maker's reading library that the engine loads at run time: the library
// file is the string setting `setting` (defaultName when the setting is
// empty), and each symbol is resolved into its slot.
struct SdkLibrary
{
    const char* title;       // "Nikon ND2", for messages
    const char* setting;     // "nd2SdkLibrary"
    const char* defaultName; // "libNd2ReadSdk.so"
};

// One exported name and where its address goes.
using SdkSymbol = std::pair<const char*, void**>;

// The library file the setting names now (the default when it is empty).
ORV_API std::string SdkLibraryFile(const SdkLibrary& library);

// Opens the library file and resolves every symbol; on any failure nothing
// is kept open, the slots are unusable and why says what failed and which
// setting names the library. A library that loads stays loaded.
ORV_API bool LoadSdkLibrary(const SdkLibrary& library, const std::string& file, const std::vector<SdkSymbol>& symbols,
                            std::string& why);

// The calls of a library as a record of function pointers, resolved once
// per library file: readers keep the calls they opened their files with, so
// a library once loaded stays, even when the setting later names another.
// symbols(calls) lists where each name goes. Null, with why, when the
// library cannot be loaded; that is tried again on the next call, as the
// user may have installed the library or changed the setting meanwhile.
template <typename Calls, typename Symbols>
const Calls* LoadSdkCalls(const SdkLibrary& library, Symbols symbols, std::string& why)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Calls>> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string file = SdkLibraryFile(library);
    const auto known = loaded.find(file);
    if (known != loaded.end())
        return known->second.get();
    auto found = std::make_unique<Calls>();
    if (!LoadSdkLibrary(library, file, symbols(*found), why))
        return nullptr;
    return (loaded[file] = std::move(found)).get();
}

// Tells the user (a notification and the log) that a file cannot be opened
// because the library is missing.
ORV_API void ReportSdkMissing(const std::string& why);
} // namespace Platform
