// The local chunk cache on folders made here: what it tracks, counts, evicts
// and saves, checked on disk and through python's base64 and struct.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "configsettings/configtestsupport.h"
#include "foundation/voxels/zarr/localcache.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace stdfs = std::filesystem;

namespace
{
// A float holds 123456 exactly, so the limit survives the trip through SetFloatVariable and the
// later comparison as uint64_t. A large value that a float must round would break those
// comparisons.
const double kDefaultLimit = 123456.0;

class ZarrCache : public ::testing::Test
{
protected:
    // Setting the default before each test gives every cache opened in this fixture a known limit.
    // It also restores the value after the test below that clears the settings, so the order of
    // the tests doesn't matter.
    void SetUp() override { ConfigManager::SetFloatVariable("defaultZarrCacheLimit", float(kDefaultLimit)); }
};

// Lays down a file as if an earlier run had left it. A file with a fresh modification time could
// be taken for one still being written, and the cache might then not track it at Open.
void PutSettled(const std::string& path, const std::string& bytes)
{
    stdfs::create_directories(stdfs::path(path).parent_path());
    OrvTest::WriteFile(path, bytes);
    // Older than the "still being written" window.
    struct utimbuf old = {1000000000, 1000000000};
    // Must come after the write, because writing sets the modification time to now.
    utime(path.c_str(), &old);
}

// Wraps the bytes in a memory file with an empty path, so what Put receives has no file on disk
// behind it.
QX::FileHandle Object(const std::string& bytes)
{
    return QX::FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), boost::filesystem::path());
}

// A cache folder holding ".Orvane" (so that the info file is kept) and files.
std::string CacheFolder(const std::string& name, const std::map<std::string, std::string>& files)
{
    const std::string folder = OrvTest::MakeScratchDir(name);
    // Made before any cache opens the folder: the cache saves its info file where this folder
    // already exists and doesn't create it itself.
    stdfs::create_directories(folder + "/.Orvane");
    for (const auto& file : files)
        PutSettled(folder + "/" + file.first, file.second);
    return folder;
}

// The saved info decoded by python: "limit", then "key time" lines in
// least-recently-used order.
std::string SavedInfo(const std::string& folder)
{
    // The decoded layout is little-endian: an int32 count, then for each entry an int32 key
    // length, the key's bytes and a uint64 time. Sorting by time puts the least recently used key
    // first, so callers can compare one string.
    const OrvTest::ProcessResult result = OrvTest::RunPython(R"(
import base64, json, struct, sys
info = json.load(open(sys.argv[1] + '/.Orvane/cacheInfo.json'))
data = base64.b64decode(info['chunkTimestamps'])
(count,), at = struct.unpack_from('<i', data, 0), 4
entries = []
for _ in range(count):
    (n,) = struct.unpack_from('<i', data, at); at += 4
    key = data[at:at + n].decode(); at += n
    (time,) = struct.unpack_from('<Q', data, at); at += 8
    entries.append((time, key))
assert at == len(data), 'trailing bytes'
print(info['maxCacheSize'])
for time, key in sorted(entries):
    print(key, time)
)",
                                                             {folder});
    // ASSERT can't be used in a function that returns a value. A failed script is recorded here
    // and its output still goes back to the caller.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

// Writes an info file as python's struct packs it.
void WriteInfo(const std::string& folder, const std::string& limit, const std::string& entries)
{
    // An empty limit leaves "maxCacheSize" out. The entries are written sorted by key, so the
    // order of use has to come from the times and not from the position in the file. The length is
    // counted in characters, which equals the byte count for ASCII keys only.
    const OrvTest::ProcessResult result = OrvTest::RunPython(R"(
import base64, json, struct, sys
entries = json.loads(sys.argv[3])
data = struct.pack('<i', len(entries))
for key, time in sorted(entries.items()):
    data += struct.pack('<i', len(key)) + key.encode() + struct.pack('<Q', time)
info = {'chunkTimestamps': base64.b64encode(data).decode()}
if sys.argv[2]:
    info['maxCacheSize'] = int(sys.argv[2])
json.dump(info, open(sys.argv[1] + '/.Orvane/cacheInfo.json', 'w'), indent=2)
)",
                                                             {folder, limit, entries});
    // ASSERT leaves this helper but not the test that called it, which runs on after recording the
    // failure.
    ASSERT_EQ(result.exitCode, 0) << result.output;
}
} // namespace

TEST_F(ZarrCache, TemporaryFolderIsMadeForTheStoreAndDeletedAtClose)
{
    boost::filesystem::path temp;
    ASSERT_TRUE(QX::FileSystem::EnsureLocationRoot(QX::Location::Temp, temp));
    std::string folder;
    {
        Zarr::LocalCache cache;
        // The empty second argument asks for a temporary folder. The later tests pass a folder of
        // their own, which stays on disk after the close.
        EXPECT_TRUE(cache.Open("http://127.0.0.1:1/data/image.zarr", ""));
        // Copied out because the cache is gone by the time the folder's deletion is checked.
        folder = cache.GetLocalPath().string();
        EXPECT_EQ(stdfs::path(folder).parent_path(), stdfs::path(temp.string()));
        // rfind with position 0 is a "starts with" test. The folder's name is the store's last
        // component, a dash and something more.
        EXPECT_EQ(stdfs::path(folder).filename().string().rfind("image.zarr-", 0), 0u) << folder;
        cache.Put("0/0/0", Object("chunk"));
        // Put may return before the file is on disk, so reading it back without this wait would be
        // a race.
        cache.WaitForWrites();
        EXPECT_EQ(OrvTest::ReadFile(folder + "/0/0/0"), "chunk");
        EXPECT_EQ(cache.GetLocalCacheLimit(), uint64_t(kDefaultLimit));
    }
    // The cache went out of scope above, and closing it took the folder and the chunk with it. The
    // root that holds the temporary folders must stay.
    EXPECT_FALSE(stdfs::exists(folder));
    EXPECT_TRUE(stdfs::is_directory(temp.string()));

    // A path without a usable last component still gets a folder of its own.
    Zarr::LocalCache cache;
    // This URL ends in a slash. If the cache settled for the temporary root itself, closing it
    // would delete the root with everything in it.
    cache.Open("http://127.0.0.1:1/", "");
    EXPECT_NE(cache.GetLocalPath(), temp);
    EXPECT_EQ(cache.GetLocalPath().parent_path(), temp);
}

TEST_F(ZarrCache, OpenTracksFilesOnDiskAndTheInfoFile)
{
    struct Case
    {
        const char* name;
        std::string limit;   // "maxCacheSize" of the info file ("" none)
        std::string entries; // its timestamps as JSON ("" no info file)
        uint64_t expectedLimit;
        // Compared as a whole map, so a key too many fails the case just like a missing key or a
        // wrong time.
        std::map<std::string, uint64_t> expectedTimes;
        uint64_t expectedSize;
    };
    // Three of these are chunks, of 4, 3 and 2 bytes, which gives the size of 9 in each case. The
    // other four are metadata or project files and must appear neither in the times nor in the
    // size.
    const std::map<std::string, std::string> files = {
        {"0/1/0", "bbbb"}, {"0/0/0", "aaa"}, {"1/0/0", "cc"}, {".zattrs", "{}"}, {"0/.zarray", "{}"},
        {"meta.json", "{}"}, {"project.ovm", "x"}};
    // New times count on from the highest time in the info file, even if that entry itself is
    // dropped. In the last case "9/9/9" holds 40 but has no file, so "0/1/0" keeps 8 while "0/0/0"
    // and "1/0/0" get 41 and 42.
    const Case cases[] = {
        // Without an info file: the default limit, files in sorted order.
        {"noinfo", "", "", uint64_t(kDefaultLimit), {{"0/0/0", 1}, {"0/1/0", 2}, {"1/0/0", 3}}, 9},
        // The info file's limit wins; its times stay, untracked files come after.
        {"limit", "77", R"({"1/0/0": 5})", 77, {{"1/0/0", 5}, {"0/0/0", 6}, {"0/1/0", 7}}, 9},
        // Keys whose files are gone are dropped, and keys that are no plain
        // path below the folder.
        {"gone", "", R"({"9/9/9": 40, "0/1/0": 8, "../x": 3})", uint64_t(kDefaultLimit),
         {{"0/1/0", 8}, {"0/0/0", 41}, {"1/0/0", 42}}, 9},
    };
    for (const Case& c : cases)
    {
        const std::string folder = CacheFolder(c.name, files);
        // Without entries no info file is written at all, so the case's limit isn't used either.
        if (!c.entries.empty())
            WriteInfo(folder, c.limit, c.entries);
        Zarr::LocalCache cache;
        EXPECT_TRUE(cache.Open("/unused/image.zarr", folder));
        EXPECT_EQ(cache.GetLocalCacheLimit(), c.expectedLimit) << c.name;
        EXPECT_EQ(cache.GetTimestamps(), c.expectedTimes) << c.name;
        EXPECT_EQ(cache.GetLocalCacheSize(), c.expectedSize) << c.name;
        EXPECT_EQ(cache.GetLocalPath(), boost::filesystem::path(folder));
    }
}

TEST_F(ZarrCache, BrokenInfoFilesAreDroppedWithAWarning)
{
    const std::string cut = "AQAAAAUAAAAwLzAvMAEAAAA="; // one entry, its time cut short
    // The texts fail at different depths: one isn't JSON, two hold a value of the wrong type, and
    // two are valid JSON whose timestamp data can't be read as entries.
    const std::string cases[] = {"{ not json", R"({"maxCacheSize": "big"})", R"({"chunkTimestamps": 5})",
                                 R"({"chunkTimestamps": ")" + cut + R"("})", R"({"chunkTimestamps": "/////w=="})"};
    for (const std::string& text : cases)
    {
        const std::string folder = CacheFolder("broken", {{"0/0/0", "abc"}});
        OrvTest::WriteFile(folder + "/.Orvane/cacheInfo.json", text);
        // Created before Open so that it catches what loading the info file logs.
        OrvTest::LogCapture log;
        Zarr::LocalCache cache;
        EXPECT_NO_THROW(cache.Open("/unused/image.zarr", folder)) << text;
        EXPECT_NE(log.Text().find("W: "), std::string::npos) << text;
        EXPECT_EQ(cache.GetLocalCacheLimit(), uint64_t(kDefaultLimit)) << text;
        // The chunk is still found on disk and numbered from 1, as if there had been no info file.
        EXPECT_EQ(cache.GetTimestamps(), (std::map<std::string, uint64_t>{{"0/0/0", 1}})) << text;
        EXPECT_EQ(cache.GetLocalCacheSize(), 3u);
    }
}

TEST_F(ZarrCache, MetadataIsCachedButNeverCountedOrTouched)
{
    const std::string folder = CacheFolder("metadata", {});
    Zarr::LocalCache cache;
    cache.Open("/unused/image.zarr", folder);
    for (const char* key : {"zarr.json", ".zattrs", "0/.zarray"})
        cache.Put(key, Object("{\"a\": 1}"));
    // This chunk shares its folder with "0/.zarray", so the two must be told apart by the file's
    // name and not by the folder.
    cache.Put("0/0", Object("12345"));
    cache.WaitForWrites();
    EXPECT_EQ(OrvTest::ReadFile(folder + "/0/.zarray"), "{\"a\": 1}");
    // Just the 5 bytes of the chunk. The three metadata files of 8 bytes each would make it 29.
    EXPECT_EQ(cache.GetLocalCacheSize(), 5u);
    EXPECT_EQ(cache.GetTimestamps(), (std::map<std::string, uint64_t>{{"0/0", 1}}));
    // Reads of metadata never touch; a chunk read makes it the newest.
    for (const char* key : {"zarr.json", ".zattrs", "0/.zarray"})
        EXPECT_TRUE(cache.Read(key).Valid());
    EXPECT_EQ(cache.GetTimestamps(), (std::map<std::string, uint64_t>{{"0/0", 1}}));
    EXPECT_TRUE(cache.Read("0/0").Valid());
    EXPECT_EQ(cache.GetTimestamps(), (std::map<std::string, uint64_t>{{"0/0", 2}}));
    EXPECT_FALSE(cache.IsPending("0/0"));
}

TEST_F(ZarrCache, RewritesReplaceTheirCountAndTime)
{
    const std::string folder = CacheFolder("rewrite", {});
    Zarr::LocalCache cache;
    cache.Open("/unused/image.zarr", folder);
    // Marks the key by hand, so the check after the wait shows that a finished Put takes the mark
    // away again.
    cache.MarkPending("0/0");
    cache.Put("0/0", Object("1234567890"));
    cache.Put("0/1", Object("ab"));
    cache.WaitForWrites();
    EXPECT_FALSE(cache.IsPending("0/0"));
    cache.Put("0/0", Object("xyz"));
    cache.WaitForWrites();
    EXPECT_EQ(OrvTest::ReadFile(folder + "/0/0"), "xyz");
    // The new 3 bytes of "0/0" and the 2 of "0/1". Adding the rewrite without taking off the old
    // 10 bytes would give 15.
    EXPECT_EQ(cache.GetLocalCacheSize(), 5u);
    const std::map<std::string, uint64_t> times = cache.GetTimestamps();
    // Has to stop the test on failure, since at() throws for a missing key.
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GT(times.at("0/0"), times.at("0/1"));
}

TEST_F(ZarrCache, ClosingWithLimitZeroEvictsLeastRecentlyUsedAndSaves)
{
    // Opening numbers the chunks in sorted order: a/0 gets 1, a/1 gets 2 and b/0 gets 3. They hold
    // 9 bytes together.
    const std::string folder =
        CacheFolder("evict", {{"a/0", "1111"}, {"a/1", "22"}, {"b/0", "333"}, {".zattrs", "{}"}});
    {
        Zarr::LocalCache cache;
        cache.Open("/unused/image.zarr", folder);
        // Closing has to bring 9 bytes down to 4. The read below moves a/0 from time 1 to 4, so
        // a/1 goes first (7 bytes left), then b/0 (4 left), and eviction stops there. Without the
        // read a/0 would be the first to go.
        cache.SetLocalCacheLimit(4);
        EXPECT_TRUE(cache.Read("a/0").Valid()); // now the newest
    }
    // a/1 and b/0 (the oldest) went; a/0 fits the limit of 4 bytes.
    EXPECT_TRUE(stdfs::exists(folder + "/a/0"));
    EXPECT_FALSE(stdfs::exists(folder + "/a/1"));
    EXPECT_FALSE(stdfs::exists(folder + "/b/0"));
    // The first 4 is the saved limit, the second the time of a/0.
    EXPECT_EQ(SavedInfo(folder), "4\na/0 4\n");
    {
        Zarr::LocalCache cache;
        cache.Open("/unused/image.zarr", folder);
        // A limit of 0 set on an open cache is obeyed and evicts every chunk. A 0 read from the
        // settings or from the info file is treated differently, as the next test shows.
        cache.SetLocalCacheLimit(0);
    }
    EXPECT_FALSE(stdfs::exists(folder + "/a/0"));
    // Metadata isn't counted, so no limit, not even 0, evicts it.
    EXPECT_TRUE(stdfs::exists(folder + "/.zattrs"));
    EXPECT_EQ(SavedInfo(folder), "0\n");
}

// A process that never loaded the settings reads the limit as 0, and an
// earlier such process may have saved 0: either means the shipped limit.
TEST(ZarrCacheWithoutSettings, KeepsItsChunksAcrossCloseAndReopen)
{
    const uint64_t shipped = uint64_t(10) << 30; // DefaultVarConfig.xml's "defaultZarrCacheLimit"
    struct Case
    {
        const char* name;
        bool zeroSetting; // the setting is 0 rather than missing
        bool savedZero;   // the folder's info file holds the limit 0
    };
    const Case cases[] = {{"unset", false, false}, {"zero", true, false}, {"savedzero", false, true}};
    for (const Case& c : cases)
    {
        // The settings are shared by the whole process, so values set by the fixture's tests have
        // to go before a missing setting can be tested.
        ConfigManagerTestAccess::Variables().Clear();
        if (c.zeroSetting)
            ConfigManager::SetFloatVariable("defaultZarrCacheLimit", 0.0f);
        const std::string folder = CacheFolder(std::string("nosettings-") + c.name, {{"a/0", "1111"}, {"b/0", "22"}});
        if (c.savedZero)
            WriteInfo(folder, "0", R"({"a/0": 1, "b/0": 2})");
        {
            Zarr::LocalCache cache;
            cache.Open("/unused/image.zarr", folder);
            // All three cases must end at 10 GiB, 10737418240 bytes. Taking the 0 at its word
            // would delete every chunk at the close below.
            EXPECT_EQ(cache.GetLocalCacheLimit(), shipped) << c.name;
            cache.Put("c/0", Object("333"));
            cache.WaitForWrites();
        }
        for (const char* key : {"a/0", "b/0", "c/0"})
            EXPECT_TRUE(stdfs::is_regular_file(folder + "/" + key)) << c.name << " lost " << key;
        // The existing chunks have the times 1 and 2, from the sorted order or from the info file,
        // so the new one gets 3. The saved limit is the shipped one, which also replaces a saved
        // 0.
        EXPECT_EQ(SavedInfo(folder), std::to_string(shipped) + "\na/0 1\nb/0 2\nc/0 3\n") << c.name;
        {
            Zarr::LocalCache cache;
            cache.Open("/unused/image.zarr", folder);
            // 4, 2 and 3 bytes, all found again. This second round shows that the limit just saved
            // also keeps the chunks through another close.
            EXPECT_EQ(cache.GetLocalCacheSize(), 9u) << c.name;
            EXPECT_TRUE(cache.Read("a/0").Valid()) << c.name;
        }
        for (const char* key : {"a/0", "b/0", "c/0"})
            EXPECT_TRUE(stdfs::is_regular_file(folder + "/" + key)) << c.name << " lost " << key << " at reopening";
    }
}

TEST_F(ZarrCache, SavedTimesGiveTheOrderOfUse)
{
    const std::string folder = CacheFolder("order", {});
    {
        Zarr::LocalCache cache;
        cache.Open("/unused/image.zarr", folder);
        for (const char* key : {"c/0", "a/0", "b/0"})
        {
            cache.Put(key, Object(key));
            // Waiting after each Put fixes the times: c/0 gets 1, a/0 gets 2 and b/0 gets 3. The
            // read below then lifts c/0 to 4, so it is saved last although it was written first.
            cache.WaitForWrites();
        }
        EXPECT_TRUE(cache.Read("c/0").Valid());
    }
    EXPECT_EQ(SavedInfo(folder), std::to_string(uint64_t(kDefaultLimit)) + "\na/0 2\nb/0 3\nc/0 4\n");
    // Without ".Orvane" nothing is saved.
    const std::string bare = OrvTest::MakeScratchDir("bare");
    {
        Zarr::LocalCache cache;
        cache.Open("/unused/image.zarr", bare);
        // No WaitForWrites here: the file checked below exists because closing finishes the writes
        // still queued.
        cache.Put("0", Object("x"));
    }
    EXPECT_TRUE(stdfs::exists(bare + "/0"));
    EXPECT_FALSE(stdfs::exists(bare + "/.Orvane"));
}

TEST_F(ZarrCache, ClearRemovesOnlyFoldersInsideTheCache)
{
    const std::string outside = OrvTest::MakeScratchDir("outside");
    OrvTest::WriteFile(outside + "/keep", "x");
    const std::string folder = CacheFolder("clear", {{"0/0/0", "aaa"}, {"1/0/0", "bb"}, {".zattrs", "{}"}});
    Zarr::LocalCache cache;
    cache.Open("/unused/image.zarr", folder);
    // Not waited for, so the clear has to deal with a write that may still be queued. Were it to
    // land afterwards, folder "1" and its bytes would come back.
    cache.Put("1/0/1", Object("queued"));
    // Climbs out of the cache folder to the scratch folder made above, whose file "keep" shows
    // whether the clear followed it.
    const std::string escape = "../" + stdfs::path(outside).filename().string();
    // "0" and "1" are real folders of the cache. The last two entries would stand for the cache
    // folder itself if joined to its path, and clearing that would also delete ".zattrs".
    cache.ClearLocalCache({"0", "1", escape, "/", ""});
    EXPECT_EQ(cache.GetLocalCacheSize(), 0u);
    EXPECT_TRUE(cache.GetTimestamps().empty());
    EXPECT_FALSE(stdfs::exists(folder + "/0"));
    EXPECT_FALSE(stdfs::exists(folder + "/1"));
    EXPECT_TRUE(stdfs::exists(folder + "/.zattrs"));
    EXPECT_TRUE(stdfs::exists(outside + "/keep"));
}
