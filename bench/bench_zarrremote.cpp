// Remote Zarr reads against the tests' python3 server on 127.0.0.1: one chunk
// from the cache next to the same chunk fetched; 64 chunks from a server
// that adds 20 ms to each reply, read in parallel next to one at a time; and
// the cache's eviction of 100,000 entries next to a bare walk of a map of as
// many. Same machine, same run.
// Usage: bench_zarrremote [work folder, default $TMPDIR]
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "benchsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/zarr/remotestores.h"

namespace fs = boost::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The server of zarrservers.py, each reply delayed by delayMs.
struct Server : OrvBench::PythonServer
{
    Server(const std::string& folder, int delayMs)
        : OrvBench::PythonServer({ORV_ZARR_SERVERS, folder + "/requests-" + std::to_string(delayMs) + ".jsonl",
                                  "http", folder, "--delay-ms", std::to_string(delayMs)})
    {
    }
};

void WriteFile(const std::string& path, size_t bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    std::vector<char> data(bytes, 'z');
    std::fwrite(data.data(), 1, data.size(), file);
    std::fclose(file);
    // Older than the cache's "still being written" window.
    struct utimbuf old = {1000000000, 1000000000};
    utime(path.c_str(), &old);
}

std::string Key(int i)
{
    return std::to_string(i / 8) + "." + std::to_string(i % 8);
}

void ReadAndCached(const std::string& folder, int port)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/image.zarr";
    Zarr::HttpStore store;
    store.Open(url, folder + "/cache-one");
    const int runs = 200;
    auto start = Clock::now();
    for (int i = 0; i < runs; ++i)
        store.Read("0.0", true);
    const double remote = Milliseconds(start) / runs;
    store.GetCache().WaitForWrites();
    start = Clock::now();
    for (int i = 0; i < runs; ++i)
        store.Read("0.0").ReadAll();
    const double cached = Milliseconds(start) / runs;
    std::printf("%-44s %10.3f ms  (remote: %.3f ms)\n", "one 256 KiB chunk from the cache", cached, remote);
}

void ParallelAndSerial(const std::string& folder, int port)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/image.zarr";
    double serial = 0, parallel = 0;
    {
        Zarr::HttpStore store;
        store.Open(url, folder + "/cache-serial");
        const auto start = Clock::now();
        for (int i = 0; i < 64; ++i)
            store.Read(Key(i), true);
        serial = Milliseconds(start);
    }
    {
        Zarr::HttpStore store;
        store.Open(url, folder + "/cache-parallel");
        const auto start = Clock::now();
        std::vector<std::thread> readers;
        for (int i = 0; i < 64; ++i)
            readers.emplace_back([&store, i] { store.Read(Key(i), true); });
        for (std::thread& reader : readers)
            reader.join();
        parallel = Milliseconds(start);
    }
    std::printf("%-44s %10.1f ms  (one at a time: %.1f ms)\n", "64 chunks, 20 ms per reply, in parallel",
                parallel, serial);
}

void Eviction(const std::string& folder)
{
    const int count = 100000;
    const std::string cacheFolder = folder + "/cache-evict";
    for (int i = 0; i < count; ++i)
        WriteFile(cacheFolder + "/" + std::to_string(i / 1000) + "/" + std::to_string(i % 1000), 16);
    Zarr::LocalCache cache;
    auto start = Clock::now();
    cache.Open("/bench/image.zarr", cacheFolder);
    const double scan = Milliseconds(start);
    std::map<uint64_t, std::string> order;
    for (const auto& entry : cache.GetTimestamps())
        order[entry.second] = entry.first;
    start = Clock::now();
    size_t walked = 0;
    for (const auto& entry : order)
        walked += entry.second.size();
    const double walk = Milliseconds(start);
    cache.SetLocalCacheLimit(0);
    start = Clock::now();
    cache.Evict();
    const double evict = Milliseconds(start);
    std::printf("%-44s %10.1f ms  (bare walk of the map: %.2f ms, %zu bytes of keys; scan at open: %.1f ms)\n",
                "eviction of 100,000 entries (files deleted)", evict, walk, walked, scan);
    std::printf("%-44s %10llu\n", "entries left after eviction",
                static_cast<unsigned long long>(cache.GetTimestamps().size()));
}
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(argc > 1 ? argv[1] : (tmp ? tmp : "/tmp")) + "/bench_zarrremote-XXXXXX";
    if (!mkdtemp(&folder[0]))
    {
        std::perror("mkdtemp");
        return 1;
    }
    // The settings stay in the work folder.
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    ConfigManager::SetFloatVariable("defaultZarrCacheLimit", 1e12f);
    const std::string served = folder + "/served";
    WriteFile(served + "/image.zarr/.zattrs", 2);
    for (int i = 0; i < 64; ++i)
        WriteFile(served + "/image.zarr/" + Key(i), 256 * 1024);
    {
        Server quick(served, 0);
        Server slow(served, 20);
        if (quick.port == 0 || slow.port == 0)
        {
            std::fprintf(stderr, "the python server did not start\n");
            return 1;
        }
        ReadAndCached(folder, quick.port);
        ParallelAndSerial(folder, slow.port);
    }
    Eviction(folder);
    fs::remove_all(folder);
    return 0;
}
