#include "platform/ffmpeg/ffmpeg.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace FFmpegLibraries
{
namespace
{
constexpr int kFunctionCount = static_cast<int>(Function::count);

const char* const kFunctionNames[kFunctionCount] = {
#define ORV_FFMPEG_NAME(name) #name,
    ORV_FFMPEG_FUNCTIONS(ORV_FFMPEG_NAME)
#undef ORV_FFMPEG_NAME
};

// The versions the engine was compiled against: a library of another major
// version has another interface.
#define ORV_FFMPEG_SONAME(lib, major) "lib" lib ".so." AV_STRINGIFY(major)
const char* const kLibraryFiles[] = {
    ORV_FFMPEG_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    ORV_FFMPEG_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    ORV_FFMPEG_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    ORV_FFMPEG_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    ORV_FFMPEG_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
    ORV_FFMPEG_SONAME("avfilter", LIBAVFILTER_VERSION_MAJOR),
};
#undef ORV_FFMPEG_SONAME
constexpr size_t kLibraryCount = sizeof(kLibraryFiles) / sizeof(kLibraryFiles[0]);

struct Libraries
{
    std::array<void*, kLibraryCount> handles{};
    std::string failures; // what could not be opened, for the message
};

const Libraries& Open()
{
    static Libraries libraries;
    static std::once_flag opened;
    std::call_once(opened,
                   []
                   {
                       for (size_t i = 0; i < kLibraryCount; ++i)
                       {
                           // Local: FFmpeg's names stay out of the lookups of
                           // everything loaded after it.
                           libraries.handles[i] = dlopen(kLibraryFiles[i], RTLD_LAZY | RTLD_LOCAL);
                           if (!libraries.handles[i])
                           {
                               const char* error = dlerror();
                               libraries.failures += std::string("\n  ") + (error ? error : kLibraryFiles[i]);
                           }
                       }
                   });
    return libraries;
}

std::array<std::atomic<void*>, kFunctionCount> g_found{};
} // namespace

void* Find(Function function)
{
    const int index = static_cast<int>(function);
    void* found = g_found[index].load(std::memory_order_acquire);
    if (found)
        return found;
    const Libraries& libraries = Open();
    // Each handle's search covers the libraries it depends on.
    for (void* handle : libraries.handles)
        if (handle && (found = dlsym(handle, kFunctionNames[index])) != nullptr)
            break;
    if (!found)
    {
        std::string searched;
        for (const char* file : kLibraryFiles)
            searched += std::string(searched.empty() ? "" : ", ") + file;
        std::fprintf(stderr, "orvane: FFmpeg's %s is in none of %s%s\n", kFunctionNames[index], searched.c_str(),
                     libraries.failures.c_str());
        std::fflush(stderr);
        std::abort();
    }
    g_found[index].store(found, std::memory_order_release);
    return found;
}
} // namespace FFmpegLibraries
