#include "foundation/voxels/zarr/localcache.h"

#include <stdlib.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "misc/stringconversions.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "taskmanager/taskmanager.h"

namespace fs = boost::filesystem;

namespace Zarr
{
namespace
{
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Keys read as metadata never change a chunk's recency.
bool IsMetadataRead(const std::string& key)
{
    return EndsWith(key, ".json") || EndsWith(key, ".zattrs") || EndsWith(key, ".zarray");
}

// Metadata objects are cached but never counted or evicted.
bool IsUncountedWrite(const std::string& key)
{
    const std::string name = fs::path(key).filename().string();
    return name == "zarr.json" || name == ".zattrs" || name == ".zarray";
}

// Project files and metadata that a scan of the folder leaves alone.
bool IsSkippedByScan(const std::string& name)
{
    static const char* const kSkipped[] = {".ovm", ".ovk", ".mib", ".bak", ".txt", ".json", ".zattrs", ".zarray"};
    for (const char* extension : kSkipped)
        if (EndsWith(name, extension))
            return true;
    return false;
}

uint64_t FileSize(const fs::path& path)
{
    boost::system::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

uint64_t AvailableBytes(const fs::path& folder)
{
    struct statvfs info;
    if (statvfs(folder.c_str(), &info) != 0)
        return UINT64_MAX;
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

// A name for the temporary folder made of the store path's last component,
// reduced to characters that are safe in a file name.
std::string TemporaryName(const fs::path& storePath)
{
    fs::path trimmed = storePath;
    while (!trimmed.empty() && (trimmed.filename() == "." || trimmed.filename() == "/"))
        trimmed = trimmed.parent_path();
    // A copy: string() refers into the path filename() gives, which a
    // range-for over it would outlive.
    const std::string last = trimmed.filename().string();
    std::string name;
    for (char c : last)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')
            name += c;
    if (name.empty() || name.find_first_not_of('.') == std::string::npos)
        name = "zarr";
    return name.substr(0, 100);
}

// The shipped "defaultZarrCacheLimit" (DefaultVarConfig.xml).
constexpr uint64_t kShippedLimit = uint64_t(10) << 30;

uint64_t ConfiguredLimit()
{
    // A process that has not loaded the settings reads 0: a limit of 0 would
    // empty the cache at close, so it means the shipped limit.
    const double bytes = ConfigManager::GetFloatVariable("defaultZarrCacheLimit");
    if (!(bytes > 0.0))
        return kShippedLimit;
    if (bytes >= 18446744073709551615.0)
        return UINT64_MAX;
    return static_cast<uint64_t>(bytes);
}

// Ends one write task: runs when the task has run, and also when a stopping
// pool destroys it unrun.
struct WriteTicket
{
    LocalCache* cache;
    std::string key;
    std::function<void()> ended;
    ~WriteTicket() { ended(); }
};
} // namespace

LocalCache::LocalCache() = default;

LocalCache::~LocalCache()
{
    WaitForWrites();
    if (!opened)
        return;
    if (isTemporary)
    {
        if (QX::FileSystem::IsDirectory(folder, QX::Location::WorkingDir))
            QX::FileSystem::Delete(folder, QX::Location::WorkingDir);
        return;
    }
    Evict();
    Save();
}

bool LocalCache::Open(const fs::path& path, const fs::path& cacheFolder)
{
    WaitForWrites();
    {
        std::lock_guard<std::mutex> lock(accountingMutex);
        timestamps.clear();
        lruOrder.clear();
        accounted.clear();
        clock = 1;
        maxCacheSize = ConfiguredLimit();
        totalSize = 0;
    }
    if (!cacheFolder.empty())
    {
        folder = QX::FileSystem::GetAbsolutePath(cacheFolder, QX::Location::WorkingDir);
        if (folder.empty())
            folder = cacheFolder;
        isTemporary = false;
        LoadInfo();
        Recount();
    }
    else
    {
        // A folder of its own, so that closing deletes nothing else.
        fs::path root;
        std::string made;
        if (QX::FileSystem::EnsureLocationRoot(QX::Location::Temp, root))
        {
            std::string pattern = (root / (TemporaryName(path) + "-XXXXXX")).string();
            if (mkdtemp(&pattern[0]))
                made = pattern;
        }
        if (made.empty())
            Print(PRINT_WARNING, "No temporary folder could be made for the cache of %s",
                  path.generic_string().c_str());
        folder = made;
        isTemporary = !made.empty();
    }
    opened = true;
    local.Open(folder, fs::path());
    return true;
}

fs::path LocalCache::InfoPath() const
{
    return folder / ".Orvane" / "cacheInfo.json";
}

void LocalCache::LoadInfo()
{
    if (!QX::FileSystem::IsDirectory(folder / ".Orvane", QX::Location::WorkingDir))
        return;
    QX::FileHandle file = QX::FileSystem::OpenFile(InfoPath(), QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!file.Valid())
        return;
    const std::string text = file.ReadAll();
    Json::Value info;
    if (!ParseJson(text, info) || !info.isObject())
    {
        Print(PRINT_WARNING, "The cache information %s does not parse and is not used", InfoPath().c_str());
        return;
    }
    if (info.isMember("maxCacheSize"))
    {
        // A saved 0 came from a process without settings: the configured
        // limit stands.
        if (info["maxCacheSize"].isUInt64())
        {
            if (info["maxCacheSize"].asUInt64() != 0)
                maxCacheSize = info["maxCacheSize"].asUInt64();
        }
        else
            Print(PRINT_WARNING, "The cache limit in %s is not a byte count and is not used", InfoPath().c_str());
    }
    if (!info.isMember("chunkTimestamps"))
        return;
    if (!info["chunkTimestamps"].isString())
    {
        Print(PRINT_WARNING, "The cache times in %s are not text and are not used", InfoPath().c_str());
        return;
    }
    const std::string bytes = Base64Decode(info["chunkTimestamps"].asString());
    std::map<std::string, uint64_t> loaded;
    try
    {
        QX::FileHandle handle(new QX::MemoryFileNoCopy(bytes.data(), bytes.size()), fs::path());
        QXSerialisation::Serialiser reader(handle, false);
        reader.Read(loaded);
    }
    catch (const std::exception& error)
    {
        Print(PRINT_WARNING, "The cache times in %s are cut short (%s) and are not used", InfoPath().c_str(),
              error.what());
        return;
    }
    std::lock_guard<std::mutex> lock(accountingMutex);
    for (const auto& entry : loaded)
    {
        // Two keys with one time would break the order: the later key waits
        // for Scan to give it a fresh time.
        if (lruOrder.count(entry.second) || entry.second == UINT64_MAX)
            continue;
        timestamps[entry.first] = entry.second;
        lruOrder[entry.second] = entry.first;
        clock = std::max(clock, entry.second);
    }
    if (!loaded.empty())
        clock += 1;
}

void LocalCache::Recount()
{
    std::lock_guard<std::mutex> lock(accountingMutex);
    uint64_t total = 0;
    const std::map<std::string, uint64_t> copy = timestamps;
    for (const auto& entry : copy)
    {
        fs::path path;
        if (KeyToPath(folder, entry.first, path) && QX::FileSystem::IsFile(path, QX::Location::WorkingDir))
        {
            const uint64_t size = FileSize(path);
            accounted[entry.first] = size;
            total += size;
        }
        else
        {
            timestamps.erase(entry.first);
            lruOrder.erase(entry.second);
        }
    }
    total += Scan(folder);
    totalSize = total;
}

uint64_t LocalCache::Scan(const fs::path& scanned)
{
    std::vector<std::string> names;
    QX::FileSystem::GetFileList((scanned / "*").string(), names);
    std::sort(names.begin(), names.end());
    uint64_t total = 0;
    for (const std::string& name : names)
    {
        if (IsSkippedByScan(name))
            continue;
        const fs::path path = scanned / name;
        if (QX::FileSystem::IsFile(path, QX::Location::WorkingDir))
        {
            const std::string key = path.string().substr(folder.string().size() + 1);
            if (timestamps.count(key))
                continue;
            const uint64_t size = FileSize(path);
            total += size;
            accounted[key] = size;
            timestamps[key] = clock;
            lruOrder[clock] = key;
            ++clock;
        }
        else if (QX::FileSystem::IsDirectory(path, QX::Location::WorkingDir))
            total += Scan(path);
    }
    return total;
}

bool LocalCache::Exists(const fs::path& key)
{
    return local.Exists(key);
}

QX::FileHandle LocalCache::Read(const fs::path& key, bool)
{
    return Read(key);
}

QX::FileHandle LocalCache::Read(const fs::path& key)
{
    QX::FileHandle handle = local.Read(key);
    const std::string text = key.generic_string();
    if (handle.Valid() && !IsMetadataRead(text))
    {
        std::lock_guard<std::mutex> lock(accountingMutex);
        auto found = timestamps.find(text);
        if (found != timestamps.end())
            lruOrder.erase(found->second);
        timestamps[text] = clock;
        lruOrder[clock] = text;
        ++clock;
    }
    return handle;
}

void LocalCache::ClearLocalCache(const std::vector<fs::path>& folders)
{
    WaitForWrites();
    for (const fs::path& relative : folders)
    {
        fs::path path;
        if (!KeyToPath(folder, relative, path))
        {
            Print(PRINT_WARNING, "The cache does not clear %s: not a folder inside it",
                  relative.generic_string().c_str());
            continue;
        }
        if (QX::FileSystem::IsFile(path, QX::Location::WorkingDir) ||
            QX::FileSystem::IsDirectory(path, QX::Location::WorkingDir))
            QX::FileSystem::Delete(path, QX::Location::WorkingDir);
    }
    std::lock_guard<std::mutex> lock(accountingMutex);
    totalSize = 0;
    timestamps.clear();
    lruOrder.clear();
    accounted.clear();
}

bool LocalCache::IsPending(const fs::path& key)
{
    std::lock_guard<std::mutex> lock(pendingMutex);
    return pending.count(key.generic_string()) != 0;
}

void LocalCache::MarkPending(const fs::path& key)
{
    std::lock_guard<std::mutex> lock(pendingMutex);
    pending.insert(key.generic_string());
}

void LocalCache::ClearPending(const fs::path& key)
{
    std::lock_guard<std::mutex> lock(pendingMutex);
    pending.erase(key.generic_string());
}

void LocalCache::Put(const fs::path& key, QX::FileHandle object)
{
    object.Seek(0);
    {
        std::lock_guard<std::mutex> lock(writesMutex);
        ++writes;
    }
    auto ticket = std::make_shared<WriteTicket>();
    ticket->cache = this;
    ticket->key = key.generic_string();
    ticket->ended = [this, text = ticket->key] { WriteEnded(text); };
    TaskManager::GetInstance()->AddTask(new TaskManager::Task([ticket, object](std::function<void()>&) {
        ticket->cache->Write(ticket->key, object);
    }));
}

void LocalCache::WriteEnded(const std::string& key)
{
    ClearPending(key);
    std::lock_guard<std::mutex> lock(writesMutex);
    --writes;
    writesEnded.notify_all();
}

void LocalCache::WaitForWrites()
{
    std::unique_lock<std::mutex> lock(writesMutex);
    writesEnded.wait(lock, [this] { return writes == 0; });
}

void LocalCache::Write(const std::string& key, const QX::FileHandle& object)
{
    // The reader may seek and read its copy of the handle meanwhile: only the
    // memory and its size are used here.
    const char* data = object.GetPointerConst();
    const uint64_t size = object.GetSize();
    fs::path path;
    if (!opened || folder.empty() || !data || !KeyToPath(folder, key, path))
        return;
    if (AvailableBytes(folder) <= size)
        Evict();
    boost::system::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    QX::AtomicFileWriter writer(path);
    if (!writer.Valid() || !writer.GetHandle().Write(data, size) || !writer.Commit())
    {
        Print(PRINT_WARNING, "The cache could not keep %s: %s", key.c_str(), writer.GetError().c_str());
        return;
    }
    if (IsUncountedWrite(key))
        return;
    std::lock_guard<std::mutex> lock(accountingMutex);
    TrackLocked(key, size);
}

void LocalCache::TrackLocked(const std::string& key, uint64_t size)
{
    auto found = timestamps.find(key);
    if (found != timestamps.end())
        lruOrder.erase(found->second);
    // A rewrite replaces what the key counted before.
    uint64_t& counted = accounted[key];
    totalSize = totalSize - std::min<uint64_t>(counted, totalSize) + size;
    counted = size;
    timestamps[key] = clock;
    lruOrder[clock] = key;
    ++clock;
}

std::map<std::string, uint64_t> LocalCache::GetTimestamps()
{
    std::lock_guard<std::mutex> lock(accountingMutex);
    return timestamps;
}

void LocalCache::Evict()
{
    std::lock_guard<std::mutex> lock(accountingMutex);
    EvictLocked();
}

void LocalCache::EvictLocked()
{
    uint64_t last = 0;
    int misses = 0;
    while (totalSize > maxCacheSize)
    {
        auto next = lruOrder.upper_bound(last);
        if (next == lruOrder.end())
            break;
        last = next->first;
        const uint64_t before = totalSize;
        RemoveLocked(next->second);
        if (totalSize == before && ++misses > 100)
            break;
    }
}

void LocalCache::RemoveLocked(const std::string& key)
{
    fs::path path;
    if (!KeyToPath(folder, key, path) || QX::FileSystem::IsBeingWritten(path))
        return;
    auto counted = accounted.find(key);
    if (counted != accounted.end())
    {
        totalSize = totalSize - std::min<uint64_t>(counted->second, totalSize);
        accounted.erase(counted);
    }
    auto found = timestamps.find(key);
    if (found != timestamps.end())
    {
        lruOrder.erase(found->second);
        timestamps.erase(found);
    }
    QX::FileSystem::Delete(path, QX::Location::WorkingDir);
}

void LocalCache::Save()
{
    if (!QX::FileSystem::IsDirectory(folder / ".Orvane", QX::Location::WorkingDir))
        return;
    std::string encoded;
    {
        std::lock_guard<std::mutex> lock(accountingMutex);
        QX::FileHandle memory(new QX::MemoryFileAppenable(), fs::path());
        QXSerialisation::Serialiser writer(memory, true);
        writer.Write(timestamps);
        encoded = Base64Encode(reinterpret_cast<const unsigned char*>(memory.GetPointerConst()),
                               static_cast<unsigned int>(memory.GetSize()));
    }
    Json::Value info(Json::objectValue);
    info["maxCacheSize"] = Json::UInt64(maxCacheSize);
    info["chunkTimestamps"] = encoded;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    const std::string text = Json::writeString(builder, info);
    QX::AtomicFileWriter writer(InfoPath());
    if (!writer.Valid() || !writer.GetHandle().Write(text.data(), text.size()) || !writer.Commit())
        Print(PRINT_WARNING, "The cache information %s could not be written: %s", InfoPath().c_str(),
              writer.GetError().c_str());
}
} // namespace Zarr
