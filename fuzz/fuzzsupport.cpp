#include "fuzzsupport.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/voxels/readers/ireader.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = std::filesystem;

namespace OrvFuzz
{
namespace
{
std::string g_scratch;
volatile unsigned g_sink = 0;

// A block that comes back has exactly the size that was asked for, and the
// bytes of its type and size.
void Check(const Raster& r, const glm::ivec3& size)
{
    if (!r.Valid())
        return;
    if (r.GetSize() != size)
        std::abort();
    const Raster same = Raster::ConstructEmpty(r.GetDataType(), size);
    if (r.GetDataSize() != same.GetDataSize())
        std::abort();
    // Every byte readable: uninstrumented decoders are caught here when
    // they hand over a short buffer.
    unsigned sum = 0;
    for (uint64_t i = 0; i < r.GetDataSize(); i += 64)
        sum += r.GetData()[i];
    if (r.GetDataSize() > 0)
        sum += r.GetData()[r.GetDataSize() - 1];
    g_sink = sum;
}

std::atomic<bool> g_errorSaid{false};

// The log of a RefusalWatch: notes an error whose text is not blank.
void WatchLog(const char* format, va_list args)
{
    thread_local bool inError = false;
    if (std::strcmp(format, "E: ") == 0)
    {
        inError = true;
        return;
    }
    if (std::strcmp(format, "\n") == 0)
    {
        inError = false;
        return;
    }
    if (!inError)
        return;
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    for (const char* c = text; *c != '\0'; ++c)
        if (!std::isspace(static_cast<unsigned char>(*c)))
        {
            g_errorSaid = true;
            return;
        }
}

void RemoveScratch()
{
    std::error_code ec;
    if (!g_scratch.empty())
        fs::remove_all(g_scratch, ec);
}
} // namespace

void Init()
{
    LoggingFunc = nullptr;
    (void)Scratch();
}

void UseOwnSettings()
{
    const std::string data = Scratch() + "/data";
    const std::string config = Scratch() + "/config";
    std::error_code ec;
    fs::create_directories(data, ec);
    fs::create_directories(config, ec);
    if (setenv("XDG_DATA_HOME", data.c_str(), 1) != 0 || setenv("XDG_CONFIG_HOME", config.c_str(), 1) != 0)
        std::abort();
    QX::FileSystem::AddResourcesSearchPath(ORV_FUZZ_RESOURCES);
}

RefusalWatch::RefusalWatch()
{
    g_errorSaid = false;
    LoggingFunc = &WatchLog;
}

RefusalWatch::~RefusalWatch()
{
    LoggingFunc = nullptr;
}

bool RefusalWatch::Said() const
{
    return g_errorSaid;
}

bool Opened(const DataProvider& reader)
{
    return reader.Valid() && glm::all(glm::greaterThan(reader.GetSize(), glm::ivec3(0))) && reader.GetFrameCount() >= 1;
}

void RequireRefusalSaid(const DataProvider& reader, const RefusalWatch& watch)
{
    Require(Opened(reader) || watch.Said());
}

const std::string& Scratch()
{
    if (g_scratch.empty())
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orvfuzz-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr)
            std::abort();
        g_scratch = pattern;
        std::atexit(RemoveScratch);
    }
    return g_scratch;
}

std::string WriteFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = Scratch() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out)
        std::abort();
    return path;
}

std::string WriteFile(const std::string& name, const std::string& bytes)
{
    return WriteFile(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string FreshFolder(const std::string& name)
{
    const fs::path folder = fs::path(Scratch()) / name;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    return folder.string();
}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<std::string> SplitFiles(const uint8_t* data, size_t size)
{
    static const std::string marker = "\nORVFUZZ-FILE\n";
    const std::string all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;)
    {
        const size_t at = all.find(marker, start);
        if (at == std::string::npos)
            break;
        pieces.push_back(all.substr(start, at - start));
        start = at + marker.size();
    }
    pieces.push_back(all.substr(start));
    return pieces;
}

void Exercise(DataProvider& reader, uint64_t planeLimit)
{
    if (!reader.Valid())
        return;
    const glm::ivec3 size = reader.GetSize();
    const int frames = reader.GetFrameCount();
    (void)reader.GetDataType();
    (void)reader.GetChannelsCount();
    (void)reader.GetVoxelDimensions();
    (void)reader.GetVoxelUnit();
    (void)reader.GetChannelNames();
    (void)reader.GetVolumeInfo();
    (void)reader.GetNIfTIAffine();
    (void)reader.GetDCMBiasAndScale();
    (void)reader.GetWindowString();
    (void)reader.GetContrastString();
    (void)reader.GetResolutionLayersCount();
    if (size.x <= 0 || size.y <= 0 || size.z <= 0 || frames <= 0)
        return;
    const uint64_t bytes = reader.GetBytesPerVoxel();
    const uint64_t plane = bytes * static_cast<uint64_t>(size.x) * static_cast<uint64_t>(size.y);
    if (bytes == 0 || plane > planeLimit)
        return;
    for (int frame : {0, frames - 1})
        for (int z : {0, size.z - 1})
        {
            const glm::ivec3 box(size.x, size.y, 1);
            Check(reader.ReadBlock(glm::ivec3(0, 0, z), box, frame), box);
        }
    if (reader.HasSupportOfArbitraryReads())
    {
        const glm::ivec3 offset = size / 3;
        const glm::ivec3 box = glm::max(glm::ivec3(1), glm::min(size - offset, glm::ivec3(7, 5, 3)));
        Check(reader.ReadBlock(offset, box, frames - 1), box);
    }
}

void ReadEveryPlane(DataProvider& reader, uint64_t planeLimit, int maxReads)
{
    if (!reader.Valid())
        return;
    const glm::ivec3 size = reader.GetSize();
    const int frames = reader.GetFrameCount();
    const uint64_t bytes = reader.GetBytesPerVoxel();
    if (size.x <= 0 || size.y <= 0 || size.z <= 0 || frames <= 0 || bytes == 0 ||
        bytes * static_cast<uint64_t>(size.x) * static_cast<uint64_t>(size.y) > planeLimit)
        return;
    const glm::ivec3 box(size.x, size.y, 1);
    int reads = 0;
    for (int frame = 0; frame < frames; ++frame)
        for (int z = 0; z < size.z; ++z)
        {
            if (reads++ >= maxReads)
                return;
            Check(reader.ReadBlock(glm::ivec3(0, 0, z), box, frame), box);
        }
}
} // namespace OrvFuzz
