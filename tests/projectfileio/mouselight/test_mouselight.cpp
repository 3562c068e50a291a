// MouseLight folders written by python (numpy, lz4) and opened in place:
// node folders, blocks, gaps, descriptions that cannot be used, the skeleton
// transform, the archived store and the memory budget.

#include <gtest/gtest.h>
#include "common/sanitizers.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"
#include "projectfileio/mouselight/projectimplmouselight.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"

namespace
{
namespace stdfs = std::filesystem;
using ProjectIO::Project;

// A parse error is recorded with the offending text, but the function still returns, since a gtest
// ASSERT cannot be used where a value is returned.
Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors << text;
    return value;
}

// Runs makemouselight.py over config; its JSON answer.
Json::Value MakeFolder(const Json::Value& config)
{
    // The config lies beside the folder, not in it, so the folder holds what the script puts
    // there. The script's whole output is parsed as JSON, so it must print nothing else.
    const std::string path = config["folder"].asString() + ".config.json";
    OrvTest::WriteFile(path, Json::writeString(Json::StreamWriterBuilder(), config));
    const OrvTest::ProcessResult r =
        OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/makemouselight.py"), {path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return ParseJson(r.output);
}

// The settings the tests share; callers add keys such as "missing" or "pattern" before MakeFolder.
// The fixed seed keeps the input the same from run to run.
Json::Value Config(const std::string& folder, int levels, glm::ivec3 block, const std::string& dtype)
{
    Json::Value c;
    c["folder"] = folder;
    c["name"] = "tree";
    c["levels"] = levels;
    for (int i = 0; i < 3; ++i)
        c["block"].append(block[i]);
    c["dtype"] = dtype;
    c["seed"] = 7;
    return c;
}

// Starting from arrayValue makes an empty list come out as [] and not as null.
Json::Value List(std::initializer_list<int> items)
{
    Json::Value list(Json::arrayValue);
    for (int i : items)
        list.append(i);
    return list;
}

// The block, asked for frame by frame until it comes or its read failed.
Raster Stream(Project& p, int path)
{
    // A steady clock keeps the 20 second limit independent of changes to the system time. When it
    // runs out the invalid raster is returned, and the caller's check fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;)
    {
        Raster r = p.GetBlock(0, path, true);
        if (r.Valid() || std::chrono::steady_clock::now() > deadline)
            return r;
        // A block found to be a gap will not come, so waiting ends here instead of at the
        // deadline.
        if (p.GetStatus() != ProjectIO::PS_VALID || !p.DoesBlockExist(0, path))
            return Raster();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The voxels of a raster with its rows unpadded.
std::string Unpadded(const Raster& r)
{
    // The reference bytes have no row padding, so rows are copied one at a time at their own
    // length. A uint8 row of 5 voxels adds 5 bytes, whatever the distance between rows in memory.
    std::string bytes;
    const glm::ivec3 size = r.GetSize();
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            bytes.append(reinterpret_cast<const char*>(r.GetScanLinePtr(y, z)), r.GetScanLineSize());
    return bytes;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

TEST(MouselightFolder, EveryNodeReadsItsOwnBlockFileAndBrokenOnesAreGaps)
{
    // Two levels below the root give 1 + 8 + 64 = 73 nodes, paths 0 to 72. Paths 10 to 13 and 30
    // are spoiled in four ways: no file, cut short, wrong size and wrong type.
    const std::string folder = OrvTest::MakeScratchDir("ml") + "/brain";
    Json::Value config = Config(folder, 2, {5, 6, 3}, "uint8");
    config["missing"] = List({10});
    config["truncated"] = List({11, 30});
    config["othersize"] = List({12});
    config["othertype"] = List({13});
    config["expected"] = folder + ".expected";
    const Json::Value made = MakeFolder(config);
    const uint64_t blockBytes = made["blockBytes"].asUInt64();
    const std::string expected = OrvTest::ReadFile(folder + ".expected");

    OrvTest::LogCapture log;
    // An unknown path reaches the MouseLight opener.
    Project p = ProjectIO::OpenProject(folder + "/tree.json");
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID) << log.Text();
    EXPECT_TRUE(Contains(log.Text(), "Reading projectFile: " + folder + "/tree.json"));
    EXPECT_TRUE(Contains(log.Text(), "Creating index table sized for 128 blocks.")) << log.Text();
    EXPECT_EQ(p.GetPyramidHeight(), 2);
    EXPECT_EQ(p.GetTreeK(), 8);
    EXPECT_EQ(p.GetFrameCount(), 1);
    EXPECT_EQ(p.GetBlockSize(), glm::ivec3(5, 6, 3));
    EXPECT_EQ(p.GetDataType(), ProjectIO::UINT8);
    EXPECT_EQ(p.GetChannelCount(), ProjectIO::SingleChannel);
    EXPECT_EQ(p.GetVoxelSize(), glm::vec3(0.25f, 0.5f, 1.5f));
    // Each axis is block size times voxel size times 2^2 for the two levels: 5 * 0.25 * 4 = 5, 6 *
    // 0.5 * 4 = 12 and 3 * 1.5 * 4 = 18.
    EXPECT_EQ(p.GetProjectDimensions(), glm::vec3(5.0f, 12.0f, 18.0f));
    EXPECT_TRUE(p.GetPathToOrvFile().empty());
    EXPECT_EQ(p.GetPathToMeshes(), folder + "/tree_meshes");
    // The synchronous call gives no raster even for the root, whose file is good; blocks are
    // fetched through GetBlock.
    EXPECT_FALSE(p.GetBlockSynchronous(0, 0, MemoryReservation(), true).Valid());

    // The node folders of the examples, as the back end and python find them.
    auto impl = ProjectIO::ProjectImplMouselight::Create();
    // A second back end with a made-up block file name, used for its path arithmetic alone; no
    // b.bin has to exist.
    impl->SetDescription(ProjectIO::MouselightDescription{{1, 1, 1}, {}, {}, {}, 2, "b.bin"});
    ASSERT_TRUE(impl->SetPaths(folder, "tree"));
    // The children of path p are 8p + 1 to 8p + 8, and folders are named 1 to 8. So 17 = 8 * 2 + 1
    // is child 1 of node 2, "2/1", and 72 = 8 * 8 + 8 is "8/8".
    const std::vector<std::pair<int, std::string>> folders = {
        {0, ""}, {1, "1"}, {8, "8"}, {9, "1/1"}, {17, "2/1"}, {72, "8/8"}};
    for (const auto& f : folders)
    {
        EXPECT_EQ(ProjectIO::ProjectImplMouselight::NodeFolder(f.first), f.second);
        const std::string file = f.second.empty() ? "b.bin" : f.second + "/b.bin";
        EXPECT_EQ(impl->GetBlockFilePath(f.first), folder + "/" + file);
        EXPECT_EQ(made["files"][std::to_string(f.first)].asString(),
                  f.second.empty() ? "default.0.tif.bin" : f.second + "/default.0.tif.bin");
    }

    for (int path = 0; path < 73; ++path)
    {
        const Raster r = Stream(p, path);
        const bool broken = (path >= 10 && path <= 13) || path == 30;
        EXPECT_EQ(r.Valid(), !broken) << path;
        EXPECT_EQ(p.DoesBlockExist(0, path), !broken) << path;
        // The project has one frame, yet timepoint 3 gets the same answer as timepoint 0.
        EXPECT_EQ(p.DoesBlockExist(3, path), !broken) << path;
        if (!broken)
        {
            // The reference file holds the blocks in path order, each blockBytes long, so path 9
            // starts at 9 * blockBytes.
            EXPECT_EQ(Unpadded(r), expected.substr(static_cast<size_t>(path) * blockBytes, blockBytes)) << path;
        }
    }
    // A gap is read once: the file that appears afterwards is not looked at.
    stdfs::create_directories(folder + "/1/2");
    // Path 10 = 8 * 1 + 2 lives in "1/2". It now gets a good block of the right size, so a second
    // read of the file would succeed and be noticed.
    stdfs::copy_file(folder + "/1/default.0.tif.bin", folder + "/1/2/default.0.tif.bin");
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(p.GetBlock(0, 10, true).Valid());
    // Lets queued work finish, so that a late read could not slip past the checks after it.
    p.Wait();
    EXPECT_FALSE(p.GetBlock(0, 10, true).Valid());
    EXPECT_FALSE(p.DoesBlockExist(0, 10));
    // Outside the tree.
    log.Clear();
    // 73 is the first path past the last node, 72.
    EXPECT_FALSE(p.GetBlock(0, 73, true).Valid());
    EXPECT_TRUE(Contains(log.Text(), "Out of index.")) << log.Text();
}

TEST(MouselightFolder, LoadOffPendingAndUnwantedReads)
{
    const std::string folder = OrvTest::MakeScratchDir("ml") + "/reads";
    Json::Value config = Config(folder, 1, {8, 4, 4}, "uint16");
    config["pattern"] = "gradient";
    config["missing"] = List({6});
    MakeFolder(config);
    // The opener's steps by hand, to reach the back end.
    auto impl = ProjectIO::ProjectImplMouselight::Create();
    // The order matters: the description gives the block file name, SetPaths the folder, and then
    // the root block can be read. The store and the index come after that, and the status is
    // checked once all steps are done.
    ProjectIO::MouselightDescription d;
    std::string why;
    ASSERT_TRUE(ProjectIO::ReadMouselightDescription(ParseJson(OrvTest::ReadFile(folder + "/tree.json")), folder, d,
                                                     why));
    impl->SetDescription(d);
    ASSERT_TRUE(impl->SetPaths(folder, "tree") && impl->ReadRootBlock());
    impl->OpenStore();
    impl->CreateIndex();
    // The project shares the back end with impl, so the test can load through one and ask the
    // other about failures.
    Project p(impl);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);

    // A missing block fails for good; the waiting callers stop.
    EXPECT_FALSE(Stream(p, 6).Valid());
    EXPECT_TRUE(impl->HasBlockLoadFailed(0, 6));
    // Path 5 was not asked for yet, and not read is different from failed.
    EXPECT_FALSE(impl->HasBlockLoadFailed(0, 5));

    // Load off queues nothing.
    EXPECT_FALSE(p.GetBlock(0, 3, false).Valid());
    // Had the call queued a load by mistake, it would be finished after this wait and the next
    // call would find the block.
    p.Wait();
    EXPECT_FALSE(p.GetBlock(0, 3, false).Valid());
    // A read that is no longer wanted leaves the block not read, and a later
    // request reads it.
    int asked = 0;
    // The comma expression counts the call and then answers false, meaning not wanted. The count
    // is looked at after Wait, when the queued read has been dealt with.
    EXPECT_FALSE(p.GetBlock(0, 4, true, [&asked] { return ++asked, false; }).Valid());
    p.Wait();
    EXPECT_EQ(asked, 1);
    // With load off this looks without queueing, so it shows that the dropped read left no block
    // behind.
    EXPECT_FALSE(p.GetBlock(0, 4, false).Valid());
    EXPECT_FALSE(impl->HasBlockLoadFailed(0, 4));
    EXPECT_TRUE(Stream(p, 4).Valid());
    // Hits come from the cache, not the file.
    stdfs::remove(folder + "/4/default.0.tif.bin");
    EXPECT_TRUE(p.GetBlock(0, 4, true).Valid());
}

TEST(MouselightFolder, DescriptionsThatCannotBeOpened)
{
    // change edits the script's config before the folder is made; says is a piece of text the log
    // must contain, so a case cannot pass by failing for another reason.
    struct Case
    {
        const char* what;
        std::function<void(Json::Value&)> change;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"no levels", [](Json::Value& c) { c["drop"] = Json::Value(Json::arrayValue), c["drop"].append("levels"); },
         "\"levels\" is not a pyramid height"},
        {"levels as text", [](Json::Value& c) { c["description"]["levels"] = "2"; }, "\"levels\" is not"},
        {"levels beyond the index", [](Json::Value& c) { c["description"]["levels"] = 10; }, "\"levels\" is not"},
        {"negative levels", [](Json::Value& c) { c["description"]["levels"] = -1; }, "\"levels\" is not"},
        {"voxel size of text",
         [](Json::Value& c) {
             // One text among two numbers is enough to refuse the whole entry.
             Json::Value v(Json::arrayValue);
             v.append("a"), v.append(1), v.append(2);
             c["description"]["voxelsize_used_um"] = v;
         },
         "\"voxelsize_used_um\" is not three numbers"},
        {"two numbers of origin",
         [](Json::Value& c) {
             Json::Value v(Json::arrayValue);
             v.append(1), v.append(2);
             c["description"]["origin_um"] = v;
         },
         "\"origin_um\" is not three numbers"},
        {"no swc offset",
         [](Json::Value& c) { c["drop"] = Json::Value(Json::arrayValue), c["drop"].append("swc_offset_um"); },
         "\"swc_offset_um\" is not three numbers"},
        {"block file up a folder", [](Json::Value& c) { c["description"]["block_filename"] = "../b.bin"; },
         "\"block_filename\" is not a file name"},
        {"block file in a folder", [](Json::Value& c) { c["description"]["block_filename"] = "1/b.bin"; },
         "\"block_filename\" is not a file name"},
        {"block file of a number", [](Json::Value& c) { c["description"]["block_filename"] = 4; },
         "\"block_filename\" is not a file name"},
        {"no root block", [](Json::Value& c) { c["missing"] = List({0}); }, "root block"},
        {"root block cut short", [](Json::Value& c) { c["truncated"] = List({0}); }, "root block"},
    };
    const std::string root = OrvTest::MakeScratchDir("mlbad");
    int n = 0;
    for (const Case& k : cases)
    {
        // Each case gets its own folder, so files of one cannot help or hinder the next.
        const std::string folder = root + "/f" + std::to_string(n++);
        Json::Value config = Config(folder, 1, {4, 4, 4}, "uint8");
        k.change(config);
        MakeFolder(config);
        {
            // The inner scope closes the project before the folder is searched, since closing is
            // when a metadata archive is written.
            OrvTest::LogCapture log;
            Project p = ProjectIO::OpenProject(folder + "/tree.json");
            EXPECT_EQ(p.GetStatus(), ProjectIO::PS_INVALID) << k.what;
            EXPECT_TRUE(Contains(log.Text(), k.says)) << k.what << ":\n" << log.Text();
            EXPECT_FALSE(p.GetBlock(0, 0, true).Valid()) << k.what;
        }
        // Nothing is written into a folder that was not opened.
        EXPECT_FALSE(stdfs::exists(folder + "/.tree_meta")) << k.what;
        EXPECT_FALSE(stdfs::exists(folder + "/tree.ovm")) << k.what;
    }

    // Text that is not JSON, and a description that is not there.
    OrvTest::WriteFile(root + "/garbage.json", "{ \"levels\": 2, oops");
    {
        // A capture per opening keeps the message of one attempt from satisfying the check of the
        // next.
        OrvTest::LogCapture log;
        EXPECT_EQ(ProjectIO::OpenMouselight(root + "/garbage.json").GetStatus(), ProjectIO::PS_INVALID);
        EXPECT_TRUE(Contains(log.Text(), "Error parsing json file\n")) << log.Text();
    }
    // Nesting past the JSON reader's limit makes it throw, not fail.
    OrvTest::WriteFile(root + "/deep.json", std::string(2000, '[') + std::string(2000, ']'));
    {
        // The text nests 2000 arrays, while jsoncpp's default stack limit is 1000. The opener has
        // to turn the exception into an invalid project with the same message as a plain parse
        // error.
        OrvTest::LogCapture log;
        EXPECT_EQ(ProjectIO::OpenMouselight(root + "/deep.json").GetStatus(), ProjectIO::PS_INVALID);
        EXPECT_TRUE(Contains(log.Text(), "Error parsing json file\n")) << log.Text();
    }
    OrvTest::LogCapture log;
    EXPECT_EQ(ProjectIO::OpenProject(root + "/none.json").GetStatus(), ProjectIO::PS_INVALID);
    EXPECT_TRUE(Contains(log.Text(), "Missing file: " + root + "/none.json")) << log.Text();
}

TEST(MouselightFolder, SkeletonPlacementAndSkeletonPaths)
{
    const std::string root = OrvTest::MakeScratchDir("mlswc");
    const std::string folder = root + "/big";
    // Three levels would mean 1 + 8 + 64 + 512 = 585 blocks of 4 MiB. The transform needs the
    // description and a readable root, so "nodes" limits the files to path 0.
    Json::Value config = Config(folder, 3, {256, 256, 64}, "uint8");
    config["pattern"] = "zeros";
    config["nodes"] = List({0});
    config["description"]["voxelsize_used_um"] = ParseJson("[0.5, 0.5, 2]");
    config["description"]["origin_um"] = ParseJson("[10, 20, 30]");
    config["description"]["swc_offset_um"] = ParseJson("[0, 0, 0]");
    MakeFolder(config);
    Project p = ProjectIO::OpenMouselight(folder + "/tree.json");
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    const glm::mat4 t = p.GetSWCTransform();
    // The translation is minus the centre of the volume. In x the finest level spans 256 * 8 * 0.5
    // = 1024, so the centre is 10 + 512 = 522; y gives 20 + 512. In z, 64 * 8 * 2 is 1024 again,
    // giving 30 + 512 = 542.
    EXPECT_EQ(t[3], glm::vec4(-522.0f, -532.0f, -542.0f, 1.0f));
    // The rest is the identity: skeletons are moved, neither scaled nor turned.
    EXPECT_EQ(glm::mat3(t), glm::mat3(1.0f));

    // "swc" names a file inside the folder, or is ignored.
    const std::vector<std::pair<std::string, std::string>> swcs = {
        {"\"tracing.swc\"", folder + "/tracing.swc"},
        {"\"sub/t.swc\"", folder + "/sub/t.swc"},
        {"\"../t.swc\"", ""},
        {"\"/etc/passwd\"", ""},
        {"7", ""},
    };
    // The first string is JSON text, quotes included, so 7 is a number. The second is the resolved
    // path, empty where the entry is ignored: a step up, an absolute path or no text.
    for (const auto& s : swcs)
    {
        ProjectIO::MouselightDescription d;
        std::string why;
        Json::Value json = ParseJson(OrvTest::ReadFile(folder + "/tree.json"));
        json["swc"] = ParseJson(s.first);
        OrvTest::LogCapture log;
        // A bad "swc" entry must not refuse the whole description; it costs the skeleton path and
        // a log line.
        ASSERT_TRUE(ProjectIO::ReadMouselightDescription(json, folder, d, why)) << why;
        EXPECT_EQ(d.swcPath.string(), s.second) << s.first;
        EXPECT_EQ(Contains(log.Text(), "is ignored"), s.second.empty()) << s.first;
    }
}

TEST(MouselightFolder, TheStoreIsArchivedDeflatedBesideTheData)
{
    const std::string folder = OrvTest::MakeScratchDir("mlstore") + "/tree";
    MakeFolder(Config(folder, 1, {4, 4, 4}, "uint8"));
    {
        // Both handles live in this scope. The store is a folder while they are open and becomes
        // the archive when the last one goes.
        Project p = ProjectIO::OpenProject(folder + "/tree.json");
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        // A second opening shares the back end (the store admits one user).
        Project again = ProjectIO::OpenProject(folder + "/tree.json");
        EXPECT_EQ(again.GetStatus(), ProjectIO::PS_VALID);
        // Written through the second handle and looked for in the archive later, which shows that
        // both share one store.
        again.GetDBAccessor().Put("note", std::string("kept"));
        EXPECT_TRUE(stdfs::is_directory(folder + "/.tree_meta"));
        EXPECT_TRUE(Stream(p, 5).Valid());
    }
    EXPECT_FALSE(stdfs::exists(folder + "/.tree_meta"));
    ASSERT_TRUE(stdfs::is_regular_file(folder + "/tree.ovm"));
    // unzip -t reads every entry and checks its CRC without extracting; exit code 0 means no
    // errors.
    EXPECT_EQ(OrvTest::RunCommand("unzip -tq " + OrvTest::ShellQuote(folder + "/tree.ovm") + " >/dev/null").exitCode,
              0);
    // Collects the compression methods in use, then opens the extracted files as a LevelDB store.
    // Keys are matched by part or ending, because the stored key may carry more than the name
    // given to Put.
    const std::string check = R"(
import io, sys, zipfile, tempfile, plyvel
z = zipfile.ZipFile(sys.argv[1])
methods = sorted({i.compress_type for i in z.infolist()})
out = tempfile.mkdtemp()
z.extractall(out)
db = plyvel.DB(out)
keys = [k for k, v in db]
print(methods, any(b"voxelSize" in k for k in keys), any(k.endswith(b"note") for k in keys))
)";
    // 8 is the zip number for Deflate; as the sole member of the list it covers each entry.
    EXPECT_EQ(OrvTest::RunPython(check, {folder + "/tree.ovm"}).output, "[8] True True\n");

    // Opened again, the store comes back from the archive; a look leaves the
    // archive alone, a change replaces it and the archive it replaces
    // becomes the backup.
    {
        Project p = ProjectIO::OpenProject(folder + "/tree.json");
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        EXPECT_EQ(p.GetDBAccessor().Get("note", ""), "kept");
    }
    // Neither the first archive, which replaced nothing, nor the opening that just read leaves a
    // backup.
    EXPECT_FALSE(stdfs::exists(folder + "/tree.bak"));
    {
        Project p = ProjectIO::OpenProject(folder + "/tree.json");
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        // This change is what makes closing write a new archive and keep the old one as tree.bak.
        p.GetDBAccessor().Put("note", std::string("changed"));
    }
    EXPECT_TRUE(stdfs::is_regular_file(folder + "/tree.bak"));
    EXPECT_FALSE(stdfs::exists(folder + "/.tree_meta"));
}

TEST(MouselightFolder, ABackEndNeverIndexedLeavesItsStoreAlone)
{
    const std::string folder = OrvTest::MakeScratchDir("mlnoindex") + "/tree";
    MakeFolder(Config(folder, 1, {4, 4, 4}, "uint8"));
    // Stands in for a store folder already in use. CURRENT is the file LevelDB starts from, so
    // opening or rebuilding a store here would disturb its text.
    stdfs::create_directories(folder + "/.tree_meta");
    OrvTest::WriteFile(folder + "/.tree_meta/CURRENT", "left by another program\n");
    {
        // Goes through the opener's steps but stops before OpenStore and CreateIndex, then drops
        // the back end at the end of the scope.
        auto impl = ProjectIO::ProjectImplMouselight::Create();
        std::string why;
        ProjectIO::MouselightDescription d;
        ASSERT_TRUE(ProjectIO::ReadMouselightDescription(ParseJson(OrvTest::ReadFile(folder + "/tree.json")), folder,
                                                         d, why));
        impl->SetDescription(d);
        ASSERT_TRUE(impl->SetPaths(folder, "tree"));
        ASSERT_TRUE(impl->ReadRootBlock());
        // Even with a good root block the status stays invalid until the index exists.
        EXPECT_EQ(impl->GetStatus(), ProjectIO::PS_INVALID);
    }
    // Dropping the back end must neither archive nor remove a folder it did not open as its store.
    EXPECT_EQ(OrvTest::ReadFile(folder + "/.tree_meta/CURRENT"), "left by another program\n");
    EXPECT_FALSE(stdfs::exists(folder + "/tree.ovm"));
}

namespace
{
// A figure of /proc/self/status in bytes.
uint64_t ProcStatus(const std::string& field)
{
    // Lines look like "VmRSS:    1234 kB". The colon in the comparison keeps a name from matching
    // a longer one, and stoull skips the blanks and stops before the unit, so 1234 becomes 1263616
    // bytes.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    // A missing field or file gives 0.
    return 0;
}
} // namespace

TEST(MouselightBudget, AFewBlocksOfBudgetBoundMemoryWhileEveryBlockStreams)
{
    const std::string folder = OrvTest::MakeScratchDir("mlbudget") + "/big";
    Json::Value config = Config(folder, 2, {128, 128, 64}, "uint8");
    config["pattern"] = "gradient";
    config["raw"] = "none";
    MakeFolder(config);
    // 128 * 128 * 64 is 1 MiB, so the budget set below is 4 MiB for a tree of 73 MiB.
    const uint64_t block = 128 * 128 * 64;
    Project p = ProjectIO::OpenMouselight(folder + "/tree.json");
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    p.SetMaxCacheSize(4 * block);

    // Taken after opening, so what the process and the open project already use is not counted
    // against the blocks.
    const uint64_t before = ProcStatus("VmRSS");
    // Resets the peak to what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    uint64_t mostUsed = 0;
    for (int path = 0; path < 73; ++path)
    {
        // The raster lives for one pass, so the test itself holds no more than one block at a
        // time.
        const Raster r = Stream(p, path);
        ASSERT_TRUE(r.Valid()) << path;
        mostUsed = std::max(mostUsed, p.GetReserver().GetUsed());
        bool same = true;
        for (int z = 0; z < 64 && same; ++z)
            for (int y = 0; y < 128 && same; ++y)
            {
                // The value follows from position and path, so a block delivered for the wrong
                // node is caught too. Path 5 at x 1, y 2, z 3 holds 1 + 4 + 9 + 5 = 19. The loops
                // stop at the first difference.
                const unsigned char* line = r.GetScanLinePtr(y, z);
                for (int x = 0; x < 128 && same; ++x)
                    same = line[x] == static_cast<unsigned char>((x + 2 * y + 3 * z + path) % 256);
            }
        EXPECT_TRUE(same) << path;
    }
    // Checks the highest use seen after any block, not just the final figure.
    EXPECT_LE(mostUsed, 4 * block);
    EXPECT_LE(p.GetCacheSize(), 4 * block);
#if !defined(ORV_THREAD_SANITIZER) && !defined(ORV_ADDRESS_SANITIZER)
    // All 73 blocks would take 73 MiB.
    const uint64_t peak = ProcStatus("VmHWM");
    // std::min keeps the unsigned difference from wrapping if the peak is below the starting
    // figure. The limit of 24 MiB leaves room beyond the 4 MiB budget for reading and decoding,
    // yet stays far under the whole tree. Sanitizer builds skip this, as their own bookkeeping
    // adds to resident memory.
    EXPECT_LT(peak - std::min(peak, before), 24 * block) << "peak " << peak << ", before " << before;
#else
    (void)before;
#endif
}
