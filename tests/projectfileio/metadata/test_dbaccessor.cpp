#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <json/json.h>
#include <leveldb/env.h>

#include "storefixture.h"

using ProjectIO::DBAccessor;
using ProjectIO::MAX_KEY;
using StoreTest::Entries;
using StoreTest::Keys;
using StoreTest::OpenStore;
using StoreTest::RawEntries;
using Strings = std::vector<std::string>;

namespace
{
class Store : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = OrvTest::MakeScratchDir("store") + "/.project_meta";
        m_db = OpenStore(m_dir);
    }

    void Reopen()
    {
        m_db.Close();
        m_db = OpenStore(m_dir, false);
    }

    std::string m_dir;
    DBAccessor m_db;
};
} // namespace

TEST_F(Store, TypedValuesRoundTripThroughAReopen)
{
    glm::mat4 m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m[c][r] = static_cast<float>(c * 4 + r) + 0.5f;
    Json::Value doc;
    doc["unit"] = "\xc2\xb5m";
    doc["sizes"].append(0.25);
    const std::string unit("\xb5m\0x", 4); // a zero byte inside a value is kept
    const std::vector<std::pair<float, glm::vec3>> colours{{0.0f, {1, 0, 0}}, {1.0f, {0, 0, 1}}};
    const std::map<std::string, float> opacities{{"skin", 0.5f}, {"bone", 1.0f}};
    const std::vector<std::vector<glm::vec4>> nested{{{1, 2, 3, 4}}, {}, {{5, 6, 7, 8}, {9, 10, 11, 12}}};

    ASSERT_TRUE(m_db.Put("b", true));
    ASSERT_TRUE(m_db.Put("i8", int8_t(-5)));
    ASSERT_TRUE(m_db.Put("u16", uint16_t(65535)));
    ASSERT_TRUE(m_db.Put("i32", int32_t(-123456)));
    ASSERT_TRUE(m_db.Put("u32", uint32_t(4000000000u)));
    ASSERT_TRUE(m_db.Put("i64", int64_t(-(int64_t(1) << 40))));
    ASSERT_TRUE(m_db.Put("u64", uint64_t(0xfedcba9876543210ull)));
    ASSERT_TRUE(m_db.Put("f", 0.1f));
    ASSERT_TRUE(m_db.Put("d", 0.1));
    ASSERT_TRUE(m_db.Put("s", unit));
    ASSERT_TRUE(m_db.Put("v2", glm::vec2(1, -2)));
    ASSERT_TRUE(m_db.Put("v4", glm::vec4(1, 2, 3, 4)));
    ASSERT_TRUE(m_db.Put("iv3", glm::ivec3(-1, 0, 7)));
    ASSERT_TRUE(m_db.Put("m4", m));
    ASSERT_TRUE(m_db.Put("colours", colours));
    ASSERT_TRUE(m_db.Put("opacities", opacities));
    ASSERT_TRUE(m_db.Put("nested", nested));
    ASSERT_TRUE(m_db.Put("json", doc));
    ASSERT_TRUE(m_db.PutInExperiment("u_opacity", 0.75f));
    ASSERT_TRUE(m_db.PutIntInExperiment("count", -7));
    Reopen();

    EXPECT_EQ(m_db.Get("b", false), true);
    EXPECT_EQ(m_db.Get("i8", int8_t(0)), -5);
    EXPECT_EQ(m_db.Get("u16", uint16_t(0)), 65535);
    EXPECT_EQ(m_db.Get("i32", int32_t(0)), -123456);
    EXPECT_EQ(m_db.Get("u32", uint32_t(0)), 4000000000u);
    EXPECT_EQ(m_db.Get("i64", int64_t(0)), -(int64_t(1) << 40));
    EXPECT_EQ(m_db.Get("u64", uint64_t(0)), 0xfedcba9876543210ull);
    EXPECT_EQ(m_db.Get("f", 0.0f), 0.1f);
    EXPECT_EQ(m_db.Get("d", 0.0), 0.1);
    EXPECT_EQ(m_db.Get("s", ""), unit);
    EXPECT_EQ(m_db.Get("v2", glm::vec2()), glm::vec2(1, -2));
    EXPECT_EQ(m_db.Get("v4", glm::vec4()), glm::vec4(1, 2, 3, 4));
    EXPECT_EQ(m_db.Get("iv3", glm::ivec3()), glm::ivec3(-1, 0, 7));
    EXPECT_EQ(m_db.Get("m4", glm::mat4(0.0f)), m);
    EXPECT_EQ(m_db.Get("colours", decltype(colours)()), colours);
    EXPECT_EQ(m_db.Get("opacities", decltype(opacities)()), opacities);
    EXPECT_EQ(m_db.Get("nested", decltype(nested)()), nested);
    EXPECT_EQ(m_db.Get("json", Json::Value()), doc);
    EXPECT_EQ(m_db.GetInExperiment("u_opacity", 0.0f), 0.75f);
    EXPECT_EQ(m_db.Get("default::u_opacity", 0.0f), 0.75f);
    EXPECT_EQ(m_db.GetIntInExperiment("count", 0), -7);
    EXPECT_EQ(m_db.Get("default::count", int32_t(0)), -7); // the same bytes as a serialised int

    // Absent keys give the fallback.
    EXPECT_EQ(m_db.Get("missing", glm::vec3(4, 5, 6)), glm::vec3(4, 5, 6));
    EXPECT_EQ(m_db.GetInExperiment("missing", "none"), "none");
    EXPECT_EQ(m_db.GetIntInExperiment("missing", 42), 42);
    std::string raw;
    EXPECT_FALSE(m_db.GetRaw("missing", &raw));
}

TEST_F(Store, ExperimentsAreListedInKeyOrderAndTheSelectionPersists)
{
    EXPECT_EQ(m_db.GetDirectories(), Strings{"default"});
    EXPECT_EQ(m_db.GetCurrentExperiment(), "default");
    EXPECT_EQ(m_db.GetExperiment(), "default");

    ASSERT_TRUE(m_db.AddDirectory("zeta"));
    ASSERT_TRUE(m_db.AddDirectory("alpha"));
    ASSERT_TRUE(m_db.AddDirectory("alpha")); // again: the same entry
    EXPECT_EQ(m_db.GetDirectories(), (Strings{"alpha", "default", "zeta"}));
    EXPECT_TRUE(m_db.HasDirectory("alpha"));
    EXPECT_FALSE(m_db.HasDirectory("beta"));

    // An unregistered name changes nothing, in memory or in the store.
    EXPECT_FALSE(m_db.SetDirectory("beta"));
    EXPECT_EQ(m_db.GetExperiment(), "default");
    EXPECT_FALSE(m_db.GetRaw("currentExp", nullptr));

    // Copies share the state: a selection through one scopes keys of the other.
    DBAccessor copy = m_db;
    ASSERT_TRUE(copy.SetDirectory("alpha"));
    EXPECT_EQ(m_db.GetExperiment(), "alpha");
    ASSERT_TRUE(m_db.PutInExperiment("u_contrast", 2.0f));
    EXPECT_EQ(copy.Get("alpha::u_contrast", 0.0f), 2.0f);
    EXPECT_EQ(copy.GetInExperiment("u_contrast", 0.0f), 2.0f);
    EXPECT_FALSE(copy.GetRaw("default::u_contrast", nullptr));

    Reopen();
    EXPECT_EQ(m_db.GetCurrentExperiment(), "alpha");
    EXPECT_EQ(m_db.GetExperiment(), "default"); // a new state starts at "default"
    EXPECT_EQ(copy.GetExperiment(), "alpha");   // the old state lives on with its copy
    EXPECT_FALSE(copy.IsOpen());
}

TEST_F(Store, DeleteDirectoryRemovesOnlyThatExperiment)
{
    for (const char* name : {"x", "xy", "current"})
        ASSERT_TRUE(m_db.AddDirectory(name));
    ASSERT_TRUE(m_db.SetDirectory("xy"));
    for (const char* key : {"x::a", "x::labels::b", "xy::a", "current::a", "x"})
        ASSERT_TRUE(m_db.Put(key, 1));

    ASSERT_TRUE(m_db.DeleteDirectory("x"));
    ASSERT_TRUE(m_db.DeleteDirectory("current")); // a leading part of "currentExp"
    EXPECT_EQ(Keys(m_db), (Strings{"::dirs::default", "::dirs::xy", "currentExp", "x", "xy::a"}));
    EXPECT_EQ(m_db.GetCurrentExperiment(), "xy");
    EXPECT_EQ(m_db.GetDirectories(), (Strings{"default", "xy"}));
}

TEST_F(Store, CopiesReplaceTheDestinationWithTheSource)
{
    ASSERT_TRUE(m_db.PutRaw("x::a", "1"));
    ASSERT_TRUE(m_db.PutRaw("x::b", "")); // empty values are copied too
    ASSERT_TRUE(m_db.PutRaw("x::labels::c", "3"));
    ASSERT_TRUE(m_db.PutRaw("y::a", "old"));
    ASSERT_TRUE(m_db.PutRaw("y::stale", "old"));
    ASSERT_TRUE(m_db.PutRaw("y::labels::z", "old"));
    ASSERT_TRUE(m_db.PutRaw("xy::a", "keep"));

    ASSERT_TRUE(m_db.CopyAnnotationKeys("labels::", "x", "y"));
    EXPECT_EQ(RawEntries(m_db, "y::"), (Entries{{"y::a", "old"}, {"y::labels::c", "3"}, {"y::stale", "old"}}));

    ASSERT_TRUE(m_db.CopyExperimentKeys("x", "y"));
    EXPECT_EQ(RawEntries(m_db, "y::"), (Entries{{"y::a", "1"}, {"y::b", ""}, {"y::labels::c", "3"}}));
    EXPECT_EQ(RawEntries(m_db, "x"),
              (Entries{{"x::a", "1"}, {"x::b", ""}, {"x::labels::c", "3"}, {"xy::a", "keep"}}));

    // Into an experiment that has no keys yet; the destination is not registered.
    ASSERT_TRUE(m_db.CopyExperimentKeys("x", "w"));
    EXPECT_EQ(Keys(m_db, "w::"), (Strings{"w::a", "w::b", "w::labels::c"}));
    EXPECT_FALSE(m_db.HasDirectory("w"));
}

TEST_F(Store, CopyOntoItselfKeepsEveryKey)
{
    ASSERT_TRUE(m_db.PutRaw("x::a", "1"));
    ASSERT_TRUE(m_db.PutRaw("x::labels::c", "3"));
    const Entries before = RawEntries(m_db);
    EXPECT_TRUE(m_db.CopyExperimentKeys("x", "x"));
    EXPECT_TRUE(m_db.CopyAnnotationKeys("labels::", "x", "x"));
    EXPECT_TRUE(m_db.CopyKeysFrom("", "x", m_db));
    EXPECT_EQ(RawEntries(m_db), before);
}

TEST_F(Store, CopyKeysFromAnotherStore)
{
    DBAccessor other = OpenStore(OrvTest::MakeScratchDir("other") + "/.other_meta");
    ASSERT_TRUE(other.PutRaw("e::meshes::a", "A"));
    ASSERT_TRUE(other.PutRaw("e::meshes::b", "B"));
    ASSERT_TRUE(other.PutRaw("e::labels::a", "L"));
    ASSERT_TRUE(m_db.PutRaw("e::meshes::old", "gone"));
    ASSERT_TRUE(m_db.PutRaw("e::labels::mine", "kept"));

    ASSERT_TRUE(m_db.CopyKeysFrom("meshes::", "e", other));
    EXPECT_EQ(RawEntries(m_db, "e::"),
              (Entries{{"e::labels::mine", "kept"}, {"e::meshes::a", "A"}, {"e::meshes::b", "B"}}));
    EXPECT_EQ(Keys(other, "e::"), (Strings{"e::labels::a", "e::meshes::a", "e::meshes::b"}));
}

TEST_F(Store, GetAllStaysInsideThePrefixAndSkipsEmptyValues)
{
    ASSERT_TRUE(m_db.Put("default::labels::2", 2.0f));
    ASSERT_TRUE(m_db.Put("default::labels::1", 1.0f));
    ASSERT_TRUE(m_db.PutRaw("default::labels::3", ""));
    ASSERT_TRUE(m_db.Put("default::labelsX", 9.0f));
    ASSERT_TRUE(m_db.Put("default::label", 9.0f));

    std::vector<std::pair<std::string, float>> list;
    EXPECT_TRUE(m_db.GetAll("default::labels::", list));
    EXPECT_EQ(list, (std::vector<std::pair<std::string, float>>{{"default::labels::1", 1.0f},
                                                                 {"default::labels::2", 2.0f}}));
    std::map<std::string, float> map;
    EXPECT_TRUE(m_db.GetAll("default::labels", map));
    EXPECT_EQ(map, (std::map<std::string, float>{
                       {"default::labels::1", 1.0f}, {"default::labels::2", 2.0f}, {"default::labelsX", 9.0f}}));
    EXPECT_TRUE(m_db.GetAll("nothing::", list));
    EXPECT_TRUE(list.empty());
}

TEST_F(Store, DeletesByNameAndByPrefix)
{
    for (const char* key : {"default::labels::1", "default::labels::2", "default::meshes::1", "other::labels::1",
                            "labels::1"})
        ASSERT_TRUE(m_db.PutRaw(key, "v"));
    EXPECT_TRUE(m_db.Delete("absent"));
    EXPECT_TRUE(m_db.Delete("meshes::1"));
    EXPECT_TRUE(m_db.DeleteWithPrefix("labels::"));
    EXPECT_EQ(Keys(m_db), (Strings{"::dirs::default", "labels::1", "other::labels::1"}));
    EXPECT_TRUE(m_db.DeleteWithRawPrefix("other::"));
    EXPECT_TRUE(m_db.DeleteWithRawPrefix("nothing")); // an empty batch is fine
    EXPECT_EQ(Keys(m_db), (Strings{"::dirs::default", "labels::1"}));
}

// An import's replacement lands whole or not at all.
TEST_F(Store, ReplaceRawRecordsIsOneBatch)
{
    ASSERT_TRUE(m_db.PutRaw("default::tracking::Red", "old"));
    ASSERT_TRUE(m_db.PutRaw("default::tracking::Blue", "old"));
    ASSERT_TRUE(m_db.PutRaw("default::trackingX", "kept"));
    ASSERT_TRUE(m_db.PutRaw("default::multiTracking::1", "old"));
    const Entries before = RawEntries(m_db);

    // A key too long refuses everything, deletions included.
    EXPECT_FALSE(m_db.ReplaceRawRecords({"default::tracking::"},
                                        {{"default::tracking::Red", "new"}, {std::string(MAX_KEY, 'k'), "x"}}));
    EXPECT_FALSE(m_db.ReplaceRawRecords({"default::tracking::"}, {{"", "x"}}));
    EXPECT_EQ(RawEntries(m_db), before);

    ASSERT_TRUE(m_db.ReplaceRawRecords({"default::tracking::", "default::multiTracking::"},
                                       {{"default::tracking::Red", "new"}, {"default::nextID", "7"}}));
    std::string value;
    EXPECT_FALSE(m_db.GetRaw("default::tracking::Blue", &value));
    EXPECT_FALSE(m_db.GetRaw("default::multiTracking::1", &value));
    EXPECT_TRUE(m_db.GetRaw("default::tracking::Red", &value));
    EXPECT_EQ(value, "new");
    EXPECT_TRUE(m_db.GetRaw("default::trackingX", &value));
    EXPECT_TRUE(m_db.GetRaw("default::nextID", &value));
    EXPECT_EQ(value, "7");
}

// Records written together without a prefix to clear: a refused key stops
// all of them, of two records of one key the later counts, and a key under
// a prefix that a record puts back as it was stays.
TEST_F(Store, ReplaceRawRecordsWritesLastOfEachKey)
{
    ASSERT_TRUE(m_db.PutRaw("default::mask::1", "old"));
    ASSERT_TRUE(m_db.PutRaw("default::mask::3", "three"));
    const Entries before = RawEntries(m_db);
    EXPECT_FALSE(m_db.ReplaceRawRecords({}, {{"default::mask::1", "new"}, {std::string(MAX_KEY, 'k'), "x"}}));
    EXPECT_FALSE(m_db.ReplaceRawRecords({}, {{"default::mask::2", "new"}, {"", "x"}}));
    EXPECT_EQ(RawEntries(m_db), before);
    ASSERT_TRUE(m_db.ReplaceRawRecords(
        {}, {{"default::mask::1", "first"}, {"default::mask::2", "two"}, {"default::mask::1", "last"}}));
    EXPECT_EQ(RawEntries(m_db, "default::mask::"),
              (Entries{{"default::mask::1", "last"}, {"default::mask::2", "two"}, {"default::mask::3", "three"}}));
    ASSERT_TRUE(m_db.ReplaceRawRecords({"default::mask::"}, {{"default::mask::3", "three"}}));
    EXPECT_EQ(RawEntries(m_db, "default::mask::"), (Entries{{"default::mask::3", "three"}}));
}

// Keys are refused whole rather than cut to the key buffer.
TEST_F(Store, KeysUpToTheLimitWorkLongerOnesAreRefused)
{
    OrvTest::LogCapture log;
    const std::string longest(MAX_KEY - 1, 'k');
    ASSERT_TRUE(m_db.PutRaw(longest, "v"));
    std::string value;
    EXPECT_TRUE(m_db.GetRaw(longest, &value));
    EXPECT_EQ(value, "v");

    const std::string tooLong(MAX_KEY, 'k');
    EXPECT_FALSE(m_db.PutRaw(tooLong, "w"));
    EXPECT_FALSE(m_db.Put(tooLong, 1));
    EXPECT_FALSE(m_db.GetRaw(tooLong, &value));
    EXPECT_EQ(m_db.Get(tooLong, 5), 5);

    // Scoped: "default::" + name must fit as well.
    const std::string name(MAX_KEY - 1 - 9, 'n');
    EXPECT_TRUE(m_db.PutInExperiment(name, 1));
    EXPECT_FALSE(m_db.PutInExperiment(name + "n", 2));
    EXPECT_FALSE(m_db.PutIntInExperiment(name + "n", 2));
    EXPECT_FALSE(m_db.Delete(name + "n"));
    EXPECT_EQ(m_db.GetInExperiment(name + "n", 3), 3);

    // A zero byte would end the key early in a C string; it is refused too.
    EXPECT_FALSE(m_db.PutRaw(std::string("a\0b", 3), "v"));
    EXPECT_EQ(Keys(m_db), (Strings{"::dirs::default", "default::" + name, longest}));
    EXPECT_NE(log.Text().find("Metadata key refused"), std::string::npos);
}

// The name starts every key of the experiment and names its mesh folder.
TEST_F(Store, UnsafeExperimentNamesAreRefused)
{
    ASSERT_TRUE(m_db.PutRaw("a::k", "1"));
    ASSERT_TRUE(m_db.PutRaw("a:::k", "2"));
    const Entries before = RawEntries(m_db);
    OrvTest::LogCapture log;
    for (const std::string& name : Strings{"", ".", "..", "a::b", "::dirs", "a:", "../a", "a/b", "a\\b",
                                           "/abs", "tab\there", std::string("nul\0", 4),
                                           std::string(MAX_KEY, 'e')})
    {
        EXPECT_FALSE(DBAccessor::IsValidExperimentName(name)) << name;
        EXPECT_FALSE(m_db.AddDirectory(name)) << name;
        EXPECT_FALSE(m_db.HasDirectory(name)) << name;
        EXPECT_FALSE(m_db.SetDirectory(name)) << name;
        EXPECT_FALSE(m_db.DeleteDirectory(name)) << name;
        EXPECT_FALSE(m_db.CopyExperimentKeys("a", name)) << name;
        EXPECT_FALSE(m_db.CopyExperimentKeys(name, "a")) << name;
        EXPECT_FALSE(m_db.CopyAnnotationKeys("k", name, "a")) << name;
        EXPECT_FALSE(m_db.CopyKeysFrom("", name, m_db)) << name;
    }
    EXPECT_EQ(RawEntries(m_db), before);
    EXPECT_EQ(m_db.GetExperiment(), "default");
    EXPECT_NE(log.Text().find("Experiment name refused"), std::string::npos);
    for (const char* name : {"a", ":a", "a:b", "Exp 1", "\xc2\xb5m", "dots.in.name"})
        EXPECT_TRUE(DBAccessor::IsValidExperimentName(name)) << name;
}

TEST_F(Store, MalformedValuesFallBackToTheDefault)
{
    ASSERT_TRUE(m_db.PutInExperiment("n", int32_t(5)));
    ASSERT_TRUE(m_db.PutRaw("default::short", std::string("\x01\x02", 2)));
    ASSERT_TRUE(m_db.PutRaw("default::hugeCount", std::string("\xff\xff\xff\x7f", 4)));
    OrvTest::LogCapture log;

    EXPECT_EQ(m_db.GetInExperiment("n", 7), 5);
    EXPECT_EQ(m_db.GetInExperiment("n", glm::vec3(-1)), glm::vec3(-1));
    EXPECT_NE(log.Text().find("IO Error. Failed on ReadFloat in QXSerialisation line 239"), std::string::npos);
    EXPECT_EQ(m_db.GetIntInExperiment("short", 11), 11);
    EXPECT_EQ(m_db.Get("default::short", 12.0f), 12.0f);
    EXPECT_EQ(m_db.GetInExperiment("hugeCount", std::vector<int>{1}), std::vector<int>{1});
    EXPECT_EQ(m_db.GetInExperiment("hugeCount", std::string("s")), "s");

    // An enumeration drops the malformed entry, keeps the rest, and says so.
    ASSERT_TRUE(m_db.Put("default::v::1", glm::vec3(1)));
    ASSERT_TRUE(m_db.PutRaw("default::v::2", "bad"));
    ASSERT_TRUE(m_db.Put("default::v::3", glm::vec3(3)));
    std::vector<std::pair<std::string, glm::vec3>> all;
    EXPECT_FALSE(m_db.GetAll("default::v::", all));
    EXPECT_EQ(all, (std::vector<std::pair<std::string, glm::vec3>>{{"default::v::1", glm::vec3(1)},
                                                                    {"default::v::3", glm::vec3(3)}}));
    EXPECT_NE(log.Text().find("default::v::2"), std::string::npos);
}

TEST_F(Store, ClosedStoreFailsPolitelyAndReopens)
{
    ASSERT_TRUE(m_db.PutRaw("default::a", "1"));
    ASSERT_TRUE(m_db.PutRaw("default::b", "2"));
    DBAccessor::PrefixIterator it(m_db, "default::");
    ASSERT_TRUE(it.Valid());

    m_db.Close();
    EXPECT_FALSE(m_db.IsOpen());
    // The enumeration that was running goes on over the store it started on.
    EXPECT_EQ(it.GetKey(), "default::a");
    it.Next();
    EXPECT_EQ(it.GetKey(), "default::b");

    OrvTest::LogCapture log;
    EXPECT_FALSE(m_db.PutRaw("default::c", "3"));
    EXPECT_FALSE(m_db.Put("default::c", 3));
    EXPECT_FALSE(m_db.Delete("a"));
    EXPECT_FALSE(m_db.DeleteWithRawPrefix("default::"));
    EXPECT_FALSE(m_db.CopyExperimentKeys("default", "x"));
    EXPECT_FALSE(m_db.AddDirectory("x"));
    EXPECT_EQ(m_db.Get("default::a", "none"), "none");
    std::map<std::string, std::string> all;
    EXPECT_FALSE(m_db.GetAll("", all));
    EXPECT_TRUE(m_db.GetDirectories().empty());
    EXPECT_FALSE(DBAccessor::PrefixIterator(m_db, "").Valid());
    m_db.Compact();
    EXPECT_NE(log.Text().find("not open"), std::string::npos);

    // Reopening fails while the old enumeration still holds the store, and
    // works once it is gone.
    std::string error;
    leveldb::Options options;
    EXPECT_FALSE(m_db.Open(options, &error));
    EXPECT_NE(error.find("lock"), std::string::npos) << error;
    it.Next();
    EXPECT_FALSE(it.Valid());
}

TEST_F(Store, CompactKeepsEverything)
{
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(m_db.PutInExperiment("k" + std::to_string(i), i));
    const Entries before = RawEntries(m_db);
    m_db.Compact();
    Reopen();
    EXPECT_EQ(RawEntries(m_db), before);
}

TEST(StoreOpen, OpeningFailuresAreReported)
{
    const std::string dir = OrvTest::MakeScratchDir("open") + "/.p_meta";
    DBAccessor db;
    leveldb::Options options;
    std::string error;
    EXPECT_FALSE(db.Open(options, &error)); // no folder set
    EXPECT_FALSE(error.empty());

    db.SetPath(Utf8ToWString(dir));
    EXPECT_FALSE(db.Open(options, &error)); // missing and not to be created
    EXPECT_FALSE(db.IsOpen());
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;

    options.create_if_missing = options.error_if_exists = true;
    ASSERT_TRUE(db.Open(options, &error)) << error;
    EXPECT_TRUE(db.GetOptions().error_if_exists);
    db.Close();
    EXPECT_FALSE(db.Open(options, &error)); // a new project must not reuse a store
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    EXPECT_EQ(WStringToUtf8(db.GetPath()), dir);
}

namespace
{
// Passes file operations to the real environment until told to fail writes.
class FailingEnv : public leveldb::EnvWrapper
{
public:
    FailingEnv() : leveldb::EnvWrapper(leveldb::Env::Default()) {}
    std::atomic<bool> failWrites{false};
    std::atomic<bool> failReads{false};

    leveldb::Status NewRandomAccessFile(const std::string& name, leveldb::RandomAccessFile** result) override
    {
        leveldb::Status status = target()->NewRandomAccessFile(name, result);
        if (status.ok())
            *result = new ReadFile(*result, this);
        return status;
    }

    leveldb::Status NewWritableFile(const std::string& name, leveldb::WritableFile** result) override
    {
        return Wrap(target()->NewWritableFile(name, result), result);
    }
    leveldb::Status NewAppendableFile(const std::string& name, leveldb::WritableFile** result) override
    {
        return Wrap(target()->NewAppendableFile(name, result), result);
    }

private:
    class File : public leveldb::WritableFile
    {
    public:
        File(leveldb::WritableFile* inner, FailingEnv* env) : m_inner(inner), m_env(env) {}
        ~File() override { delete m_inner; }
        leveldb::Status Append(const leveldb::Slice& data) override
        {
            if (m_env->failWrites)
                return leveldb::Status::IOError("injected write failure");
            return m_inner->Append(data);
        }
        leveldb::Status Close() override { return m_inner->Close(); }
        leveldb::Status Flush() override { return m_inner->Flush(); }
        leveldb::Status Sync() override { return m_inner->Sync(); }

    private:
        leveldb::WritableFile* m_inner;
        FailingEnv* m_env;
    };

    class ReadFile : public leveldb::RandomAccessFile
    {
    public:
        ReadFile(leveldb::RandomAccessFile* inner, FailingEnv* env) : m_inner(inner), m_env(env) {}
        ~ReadFile() override { delete m_inner; }
        leveldb::Status Read(uint64_t offset, size_t n, leveldb::Slice* result, char* scratch) const override
        {
            if (m_env->failReads)
                return leveldb::Status::IOError("injected read failure");
            return m_inner->Read(offset, n, result, scratch);
        }

    private:
        leveldb::RandomAccessFile* m_inner;
        FailingEnv* m_env;
    };

    leveldb::Status Wrap(leveldb::Status status, leveldb::WritableFile** result)
    {
        if (status.ok())
            *result = new File(*result, this);
        return status;
    }
};
} // namespace

TEST(StoreWrites, FailedWritesAreReportedAndChangeNothing)
{
    FailingEnv env;
    DBAccessor db = OpenStore(OrvTest::MakeScratchDir("failing") + "/.f_meta", true, &env);
    ASSERT_TRUE(db.AddDirectory("x"));
    ASSERT_TRUE(db.PutRaw("x::a", "1"));
    ASSERT_TRUE(db.PutRaw("y::a", "old"));
    // Something to delete in the current experiment ("default").
    ASSERT_TRUE(db.PutInExperiment("a", 1.0f));
    const Entries before = RawEntries(db);

    OrvTest::LogCapture log;
    env.failWrites = true;
    EXPECT_FALSE(db.PutRaw("x::b", "2"));
    EXPECT_FALSE(db.Put("x::b", 2.0f));
    EXPECT_FALSE(db.PutInExperiment("b", 2.0f));
    EXPECT_FALSE(db.PutIntInExperiment("b", 2));
    EXPECT_FALSE(db.Delete("a"));
    EXPECT_FALSE(db.DeleteWithPrefix(""));
    EXPECT_FALSE(db.DeleteWithRawPrefix("x::"));
    EXPECT_FALSE(db.AddDirectory("z"));
    EXPECT_FALSE(db.DeleteDirectory("x"));
    EXPECT_FALSE(db.CopyExperimentKeys("x", "y"));
    EXPECT_FALSE(db.CopyAnnotationKeys("", "x", "y"));
    EXPECT_FALSE(db.CopyKeysFrom("", "x", db));
    // The selection holds for the session but is reported as not recorded.
    EXPECT_FALSE(db.SetDirectory("x"));
    EXPECT_EQ(db.GetExperiment(), "x");
    EXPECT_NE(log.Text().find("injected write failure"), std::string::npos);

    env.failWrites = false;
    EXPECT_EQ(RawEntries(db), before);
    EXPECT_EQ(db.GetCurrentExperiment(), "default");
    EXPECT_TRUE(db.PutRaw("x::b", "2"));
    db.Close();
}

TEST(StoreWrites, AVanishedStoreFolderIsReported)
{
    const std::string dir = OrvTest::MakeScratchDir("vanish") + "/.v_meta";
    DBAccessor db = OpenStore(dir, true, nullptr, 64 << 10);
    ASSERT_TRUE(db.PutRaw("default::first", "1"));
    std::filesystem::remove_all(dir);

    // Writes go to the open log file until the store needs a new file, which
    // it cannot create any more; from then on every write must fail.
    OrvTest::LogCapture log;
    const std::string value(1024, 'v');
    int firstFailure = -1;
    for (int i = 0; i < 1000 && firstFailure < 0; ++i)
    {
        if (!db.PutInExperiment("k" + std::to_string(i), value))
            firstFailure = i;
    }
    ASSERT_GE(firstFailure, 0) << "no write failed";
    EXPECT_FALSE(db.PutInExperiment("after", value));
    EXPECT_FALSE(db.CopyExperimentKeys("default", "copy"));
    EXPECT_NE(log.Text().find("Metadata store: write of \"default::k"), std::string::npos) << log.Text();
}

// A scan cut short by a read error must not pass for the whole prefix.
TEST(StoreWrites, ScansThatFailToReadChangeNothing)
{
    FailingEnv env;
    const std::string dir = OrvTest::MakeScratchDir("readfail") + "/.r_meta";
    DBAccessor db = OpenStore(dir, true, &env);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(db.PutRaw("x::" + std::to_string(i), "v"));
    db.Compact(); // the keys now live in table files, read through the environment
    db.Close();
    // Opened without a read (OpenStore would look up "default"): a block read
    // before the failure would stay in the cache and the scan would not fail.
    db = DBAccessor();
    db.SetPath(Utf8ToWString(dir));
    leveldb::Options options;
    options.env = &env;
    ASSERT_TRUE(db.Open(options));

    OrvTest::LogCapture log;
    env.failReads = true;
    EXPECT_FALSE(db.DeleteWithRawPrefix("x::"));
    EXPECT_FALSE(db.DeleteDirectory("x"));
    EXPECT_FALSE(db.CopyExperimentKeys("x", "y"));
    std::map<std::string, std::string> all;
    EXPECT_FALSE(db.GetAll("x::", all));
    EXPECT_NE(log.Text().find("reading the keys that begin with \"x::\" failed"), std::string::npos);

    env.failReads = false;
    EXPECT_EQ(Keys(db, "x::").size(), 100u);
    EXPECT_TRUE(Keys(db, "y::").empty());
    EXPECT_TRUE(db.PutRaw("x::after", "v")); // the store itself is still sound
}
