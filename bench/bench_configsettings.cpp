// Nanoseconds per ConfigManager::GetIntVariable on 1 and 8 threads, next to a
// plain std::unordered_map<std::string, int> lookup of the same names (no
// lock, key strings made beforehand) measured in the same run.
// Usage: bench_configsettings [lookups per thread, default 4000000]
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/filesystem.hpp>

#include "configsettings/configmanager.h"

namespace
{
using Clock = std::chrono::steady_clock;

// The int variables the engine names.
const char* const kNames[] = {
    "assistedTracingCh.L", "assistedTracingCh.R", "autoCountChn", "avatarColorARGB", "avatarEmotion",
    "avatarGlbVersion", "cameraHorizontalRes", "captureFrameRate", "captureResolution", "dilateDirLock",
    "greenScreenColorARGB", "imagingPlaneFor2DSegmentation", "localUDP", "maxLevel", "ROIBrushType",
    "shollRadiusInterval", "skyboxID", "sliceDistL", "sliceDistR", "sliceSizeL", "sliceSizeR",
    "stereoResolution", "teleprompterFontSize", "videoCaptureResolution", "voxel_render_target_size",
};
constexpr size_t kCount = sizeof(kNames) / sizeof(kNames[0]);

// Wall-clock nanoseconds per lookup of one thread when `threads` threads each
// run `lookups` lookups at once.
double Measure(int threads, long lookups, const std::function<long(long)>& body)
{
    std::atomic<int> waiting{threads};
    std::atomic<long> sink{0};
    std::vector<std::thread> workers;
    Clock::time_point start;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
            {
            }
            sink.fetch_add(body(lookups));
        });
    start = Clock::now();
    for (std::thread& worker : workers)
        worker.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (sink.load() == 42)
        std::printf(" ");
    return seconds * 1e9 / static_cast<double>(lookups);
}
} // namespace

int main(int argc, char** argv)
{
    const long lookups = argc > 1 ? std::atol(argv[1]) : 4000000;
    // Settings go to a folder of our own, not the user's.
    char folder[] = "/tmp/bench_configsettings-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    setenv("XDG_DATA_HOME", folder, 1);
    for (size_t i = 0; i < kCount; ++i)
        ConfigManager::SetIntVariable(kNames[i], static_cast<int>(i));

    std::unordered_map<std::string, int> plain;
    std::vector<std::string> keys;
    for (size_t i = 0; i < kCount; ++i)
    {
        plain[kNames[i]] = static_cast<int>(i);
        keys.push_back(kNames[i]);
    }

    auto config = [](long n) {
        long sum = 0;
        for (long i = 0; i < n; ++i)
            sum += ConfigManager::GetIntVariable(kNames[static_cast<size_t>(i) % kCount]);
        return sum;
    };
    auto baseline = [&](long n) {
        long sum = 0;
        for (long i = 0; i < n; ++i)
            sum += plain.find(keys[static_cast<size_t>(i) % kCount])->second;
        return sum;
    };

    std::printf("GetIntVariable over %zu names, %ld lookups per thread\n", kCount, lookups);
    std::printf("%-8s %22s %28s\n", "threads", "GetIntVariable ns/call", "unordered_map find ns/call");
    for (int threads : {1, 8})
    {
        const double ours = Measure(threads, lookups, config);
        const double theirs = Measure(threads, lookups, baseline);
        std::printf("%-8d %22.1f %28.1f\n", threads, ours, theirs);
    }
    boost::system::error_code error;
    boost::filesystem::remove_all(folder, error);
    return 0;
}
