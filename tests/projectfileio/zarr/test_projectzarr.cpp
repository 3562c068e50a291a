// OME-Zarr stores opened in place: the octree over the store's scales, the
// companions in ".Orvane" (of the store, or of a pointer folder naming it),
// the included channels, the masks.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "common/scriptserver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "projectfileio/zarr/projectimplzarr.h"

namespace stdfs = std::filesystem;
using ProjectIO::Project;
using ProjectIO::ProjectImplZarr;

namespace
{
// The reader tests' images, written once; each test copies what it opens.
const std::string& Images()
{
    // A local static, so python runs once per process, at the first call. A failed script is
    // reported in that first test only; later tests get the same folder without a new message.
    // Nothing may write into it, as the tests share it.
    static const std::string folder = [] {
        const std::string f = OrvTest::MakeScratchDir("zarrimages");
        const OrvTest::ProcessResult made =
            OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_ZARR_SCRIPTS) + "/makeomezarr.py"), {f});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return f;
    }();
    return folder;
}

// Keeps the image's own name under the new folder, because the companion files are named after it:
// img.ome.zarr gives img.ovk and img.ovm.
std::string CopyImage(const std::string& image, const std::string& to)
{
    const std::string target = OrvTest::MakeScratchDir(to) + "/" + image;
    stdfs::copy(Images() + "/" + image, target, stdfs::copy_options::recursive);
    return target;
}

// Loading is asked for again on each round. A failed read ends the wait early; after 30 seconds
// the invalid raster is returned, so callers have to look at Valid() to tell the cases apart.
Raster Stream(Project& p, int timepoint, int path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;)
    {
        Raster r = p.GetBlock(timepoint, path, true);
        if (r.Valid() || p.HasBlockLoadFailed(timepoint, path) || std::chrono::steady_clock::now() > deadline)
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The box of level (t, c, z, y, x, little-endian uint16) at frame, channels
// interleaved, zero beyond the level.
std::string Expected(const std::string& raw, const int shape[5], int frame, const std::vector<int>& channels,
                     glm::ivec3 offset, glm::ivec3 size)
{
    std::string out;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                for (int c : channels)
                {
                    const glm::ivec3 p = offset + glm::ivec3(x, y, z);
                    // Only the upper bounds are tested, so offset must not be negative. In a level
                    // 51 wide and a block 52 wide, x = 51 is the one padded column.
                    if (p.x >= shape[4] || p.y >= shape[3] || p.z >= shape[2])
                    {
                        out.append(2, '\0');
                        continue;
                    }
                    // The cast on frame makes the whole sum size_t. With shape {2, 2, 37, 45, 51},
                    // the first voxel of channel 1 in frame 1 is (1 * 2 + 1) * 37 * 45 * 51 =
                    // 254745, at byte 509490.
                    const size_t i =
                        ((((static_cast<size_t>(frame) * shape[1] + c) * shape[2] + p.z) * shape[3] + p.y) * shape[4] +
                         p.x);
                    // append throws when the position lies past the end of raw, so a raw file that
                    // is too short cannot pass for zeros.
                    out.append(raw, i * 2, 2);
                }
    return out;
}

// Collects the scan lines one by one, so bytes that a raster may keep between its rows do not
// enter the comparison with Expected.
std::string Unpadded(const Raster& r)
{
    std::string got;
    for (int z = 0; z < r.GetSize().z; ++z)
        for (int y = 0; y < r.GetSize().y; ++y)
            got.append(reinterpret_cast<const char*>(r.GetScanLinePtr(y, z)), r.GetScanLineSize());
    return got;
}
} // namespace

TEST(ZarrSizing, RoundsHalvingsUpAndCountsVoxels)
{
    struct Case
    {
        glm::ivec3 size;
        int levels;
        int k;
        glm::ivec3 block;
        int height;
    };
    // The first case in numbers: 1001 halves to 501 and 251, and 99 to 50 and 25. One doubling
    // gives 502 x 502 x 50, and rounding up to multiples of four gives 504 x 504 x 52. Rounding
    // before the doubling would give a depth of 56. The last case goes from 10 x 12 x 13 through
    // two doublings to 40 x 48 x 52, a little more than the volume itself.
    const Case cases[] = {
        // 251 x 251 x 25 before the doubling (truncation: 250 x 250 x 24).
        {{1001, 1001, 99}, 3, 8, {504, 504, 52}, 1},
        // One scale: one block of the whole volume.
        {{4096, 4096, 64}, 1, 4, {4096, 4096, 64}, 0},
        // 256^3 already holds 2^27 voxels in a tree of 8.
        {{2048, 2048, 2048}, 4, 8, {256, 256, 256}, 3},
        // A tree of 4 spans the depth; doubling stops at level 0.
        {{1000, 1000, 10}, 3, 4, {1000, 1000, 12}, 0},
        {{37, 45, 51}, 3, 8, {40, 48, 52}, 0},
    };
    for (const Case& c : cases)
    {
        const ProjectImplZarr::Sizing s = ProjectImplZarr::ComputeSizing(c.size, c.levels, c.k);
        EXPECT_EQ(s.blockSize, c.block) << c.size.x;
        // The height is what remains of the halvings after the doublings: three levels have two
        // halvings, and one doubling leaves height 1. Four levels without a doubling leave 3.
        EXPECT_EQ(s.pyramidHeight, c.height) << c.size.x;
        EXPECT_EQ(s.treeK, c.k);
    }
}

TEST(ZarrStorePath, OnlyOnePathOrAddressIsTaken)
{
    struct Case
    {
        std::string text;
        bool taken;
        std::string location;
    };
    // White space at the end is dropped, while a space inside the address stays. A second line
    // refuses the whole text. The length 14 in the last case keeps the zero byte and what follows
    // it; without it the string would end at "/data/a" and be taken.
    const Case cases[] = {
        {"/data/brain.ome.zarr\n", true, "/data/brain.ome.zarr"},
        {"http://127.0.0.1:8000/img.zarr \r\n", true, "http://127.0.0.1:8000/img.zarr"},
        {"https://example.org/a b.zarr", true, "https://example.org/a b.zarr"},
        {"s3://bucket/prefix/img.zarr\n\n", true, "s3://bucket/prefix/img.zarr"},
        {"relative/store.zarr", true, "relative/store.zarr"},
        {"ftp://example.org/img.zarr", false, ""},
        {"file:///data/img.zarr", false, ""},
        {"", false, ""},
        {" \n\t\n", false, ""},
        {"/data/a.zarr\n/data/b.zarr\n", false, ""},
        {std::string("/data/a\0b.zarr", 14), false, ""},
    };
    for (const Case& c : cases)
    {
        // A value no case expects as its location: it shows that a refused text leaves the output
        // untouched.
        std::string location = "unchanged";
        EXPECT_EQ(ProjectImplZarr::ParseStorePath(c.text, location), c.taken) << c.text;
        EXPECT_EQ(location, c.taken ? c.location : "unchanged") << c.text;
    }
}

// The image has 2 frames, 2 channels and 51 x 45 x 37 voxels. Its block of 52 x 48 x 40 covers all
// of it, so the tree has height 0 and path 0 is its only node, read from level 0.
TEST(ZarrProject, OpensInPlaceWithEveryNodeFromItsScale)
{
    const std::string store = CopyImage("img.ome.zarr", "zarrinplace");
    {
        // Captures from before the opening, so that a failed assertion can print why the store was
        // refused.
        OrvTest::LogCapture log;
        Project p = ProjectIO::OpenProject(store);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID) << log.Text();
        EXPECT_EQ(p.GetTreeK(), 8);
        EXPECT_EQ(p.GetPyramidHeight(), 0);
        EXPECT_EQ(p.GetBlockSize(), glm::ivec3(52, 48, 40));
        EXPECT_EQ(p.GetFrameCount(), 2);
        EXPECT_EQ(p.GetChannelCount(), ProjectIO::TwoChannels);
        EXPECT_EQ(p.GetDataType(), ProjectIO::UINT16);
        EXPECT_EQ(p.GetVoxelSize(), glm::vec3(0.5f, 0.5f, 2.0f));
        EXPECT_EQ(p.GetPathToOrvFile().string(), store + "/.Orvane/img.zattrs");
        EXPECT_EQ(p.GetPathToOvkFile().string(), store + "/.Orvane/img.ovk");

        // Read from the shared folder, as CopyImage copies the store alone and not the raw file
        // beside it.
        const std::string raw = OrvTest::ReadFile(Images() + "/img.ome.zarr.0.raw");
        const int shape[5] = {2, 2, 37, 45, 51};
        for (int frame = 0; frame < 2; ++frame)
        {
            const Raster block = Stream(p, frame, 0);
            ASSERT_TRUE(block.Valid()) << log.Text();
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 52 * 48 *
            // 40 * 2 * 2 = 399360 bytes.
            EXPECT_TRUE(Unpadded(block) == Expected(raw, shape, frame, {0, 1}, glm::ivec3(0), glm::ivec3(52, 48, 40)))
                << "frame " << frame;
        }
        EXPECT_NE(log.Text().find("Read block at path 0 took: "), std::string::npos);
        // The store holds the voxel size after the opening's SetExperiment.
        EXPECT_EQ(p.GetVoxelSize(), glm::vec3(0.5f, 0.5f, 2.0f));
        p.Close();
    }
    // Looked for after Close, because closing is what packs the metadata into this archive.
    EXPECT_TRUE(stdfs::is_regular_file(store + "/.Orvane/img.ovm"));
    EXPECT_FALSE(stdfs::exists(store + "/img.ovm"));
}

TEST(ZarrProject, IncludedChannelsFromTheFileThenFromTheStore)
{
    const std::string store = CopyImage("img.ome.zarr", "zarrchannels");
    stdfs::create_directories(store + "/.Orvane");
    // One usable number among a blank, a word and empty fields: channel 1 must survive, and the
    // word must be reported without stopping the opening.
    OrvTest::WriteFile(store + "/.Orvane/includedChannels.txt", " 1,x,,\n");
    {
        OrvTest::LogCapture log;
        Project p = ProjectIO::OpenProject(store);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        EXPECT_EQ(p.GetChannelCount(), ProjectIO::SingleChannel);
        EXPECT_NE(log.Text().find("\"x\" is no channel number"), std::string::npos) << log.Text();
        // The file is used up by the opening: it is gone while the project is still open.
        EXPECT_FALSE(stdfs::exists(store + "/.Orvane/includedChannels.txt"));
        const int shape[5] = {2, 2, 37, 45, 51};
        // Frame 1 with channel 1 alone: a reader that took the first channel or the first frame
        // instead would return other voxels than Expected picks.
        const Raster block = Stream(p, 1, 0);
        EXPECT_TRUE(Unpadded(block) == Expected(OrvTest::ReadFile(Images() + "/img.ome.zarr.0.raw"), shape, 1, {1},
                                                glm::ivec3(0), glm::ivec3(52, 48, 40)));
        p.Close();
    }
    // The choice was stored: a new file is taken at open, then the stored
    // list replaces it.
    OrvTest::WriteFile(store + "/.Orvane/includedChannels.txt", "0,1");
    Project again = ProjectIO::OpenProject(store);
    ASSERT_EQ(again.GetStatus(), ProjectIO::PS_VALID);
    // The new file asks for two channels, so a single one shows that the stored list won.
    EXPECT_EQ(again.GetChannelCount(), ProjectIO::SingleChannel);
}

// The companions take the name of the pointer folder, "brain", and not that of the store, "v3".
// The store may be one the user cannot write to, so the test also checks that nothing was added to
// it.
TEST(ZarrProject, APointerFolderOpensTheStoreItNamesAndKeepsTheCompanions)
{
    const std::string store = CopyImage("v3.ome.zarr", "zarrpointed");
    const std::string pointer = OrvTest::MakeScratchDir("zarrpointer") + "/brain";
    stdfs::create_directories(pointer + "/.Orvane");
    OrvTest::WriteFile(pointer + "/.Orvane/storePath.txt", store + "\n");
    // Asked before the first opening: storePath.txt alone must be enough to recognise the folder.
    EXPECT_EQ(ProjectIO::GetProjectType(pointer), ProjectIO::OME_ZARR);
    {
        Project p = ProjectIO::OpenProject(pointer);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        EXPECT_EQ(p.GetTreeK(), 8);
        EXPECT_EQ(p.GetPathToOvkFile().string(), pointer + "/.Orvane/brain.ovk");
        // One block of the whole image: the root is read from level 0.
        EXPECT_EQ(p.GetPyramidHeight(), 0);
        const int shape[5] = {1, 2, 40, 36, 34};
        const Raster root = Stream(p, 0, 0);
        ASSERT_TRUE(root.Valid());
        // The block size comes from the project, so Expected pads with zeros wherever the block is
        // larger than the 34 x 36 x 40 image.
        EXPECT_TRUE(Unpadded(root) == Expected(OrvTest::ReadFile(Images() + "/v3.ome.zarr.0.raw"), shape, 0, {0, 1},
                                               glm::ivec3(0), p.GetBlockSize()));
        p.Close();
    }
    EXPECT_TRUE(stdfs::is_regular_file(pointer + "/.Orvane/brain.ovm"));
    EXPECT_FALSE(stdfs::exists(store + "/.Orvane"));
}

// A relative storePath.txt counts from the pointer folder: the folder opens
// the same store wherever the process runs, even where the text would name
// another store.
TEST(ZarrProject, ARelativeStorePathCountsFromThePointerFolder)
{
    const std::string root = OrvTest::MakeScratchDir("zarrrelative");
    const std::string store = root + "/stores/brain.ome.zarr";
    stdfs::create_directories(root + "/stores");
    stdfs::copy(Images() + "/v3.ome.zarr", store, stdfs::copy_options::recursive);
    const std::string pointer = root + "/pointers/brain";
    stdfs::create_directories(pointer + "/.Orvane");
    // Two steps up from root/pointers/brain is root, which leads to root/stores/brain.ome.zarr.
    OrvTest::WriteFile(pointer + "/.Orvane/storePath.txt", "../../stores/brain.ome.zarr\n");
    // Seen from decoy/a/b the same text names this other store.
    stdfs::create_directories(root + "/decoy/a/b");
    stdfs::create_directories(root + "/decoy/stores");
    // The decoy is another image, with 51 x 45 x 37 voxels and two frames, so opening it by
    // mistake would also fail the voxel comparison and not just the path check.
    stdfs::copy(Images() + "/img.ome.zarr", root + "/decoy/stores/brain.ome.zarr", stdfs::copy_options::recursive);

    struct Case
    {
        std::string workingDir;
        std::string opened; // the pointer folder as given
    };
    // In the first case the working directory and the pointer folder lead to the same store; in
    // the second the working directory leads to the decoy. In the third the pointer folder is
    // itself relative, so it has to be resolved against the working directory before storePath.txt
    // is resolved against it.
    const Case cases[] = {
        {pointer, pointer},
        {root + "/decoy/a/b", pointer},
        {root, "pointers/brain"},
    };
    // The working directory belongs to the whole process. The destructor puts it back even when an
    // ASSERT leaves the test early, so later tests do not start in a folder of this one.
    struct Back
    {
        stdfs::path to;
        ~Back() { stdfs::current_path(to); }
    } back{stdfs::current_path()};
    const int shape[5] = {1, 2, 40, 36, 34};
    const std::string raw = OrvTest::ReadFile(Images() + "/v3.ome.zarr.0.raw");
    for (const Case& c : cases)
    {
        stdfs::current_path(c.workingDir);
        std::string location;
        std::string why;
        ASSERT_TRUE(ProjectImplZarr::FindStoreLocation(c.opened, location, why)) << c.workingDir << ": " << why;
        std::error_code error;
        // Compares the files behind the paths and not their text, since location may still contain
        // "..". With the error code a missing path gives false instead of an exception.
        EXPECT_TRUE(stdfs::equivalent(location, store, error)) << c.workingDir << ": " << location;

        OrvTest::LogCapture log;
        Project p = ProjectIO::OpenProject(c.opened);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID) << c.workingDir << ": " << log.Text();
        // The full path is expected even where the folder was given as "pointers/brain", so a
        // later change of the working directory cannot move the companions.
        EXPECT_EQ(p.GetPathToOvkFile().string(), pointer + "/.Orvane/brain.ovk") << c.workingDir;
        const Raster block = Stream(p, 0, 0);
        ASSERT_TRUE(block.Valid()) << c.workingDir;
        EXPECT_TRUE(Unpadded(block) == Expected(raw, shape, 0, {0, 1}, glm::ivec3(0), p.GetBlockSize()))
            << c.workingDir;
        p.Close();
    }
    EXPECT_FALSE(stdfs::exists(root + "/decoy/stores/brain.ome.zarr/.Orvane"));
}

TEST(ZarrProject, StoresThatDoNotOpenLeaveTheBackEndInvalid)
{
    struct Case
    {
        std::string storePath; // written to .Orvane/storePath.txt
        std::string message;
    };
    const std::string folder = OrvTest::MakeScratchDir("zarrbad");
    // Three ways to fail: an address that ParseStorePath refuses, a path that does not exist, and
    // a folder that exists but holds only this test's pointer folders and no store.
    const Case cases[] = {
        {"ftp://example.org/x.zarr\n", "storePath.txt does not name a store"},
        {"/nonexistent/store.zarr\n", "Unable to open zarr store at path: /nonexistent/store.zarr"},
        {folder + "\n", "Unable to open zarr store at path: " + folder},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // A new folder for each case (p1, p2, p3), so nothing that one opening left behind can
        // affect the next.
        const std::string pointer = folder + "/p" + std::to_string(++n);
        stdfs::create_directories(pointer + "/.Orvane");
        OrvTest::WriteFile(pointer + "/.Orvane/storePath.txt", c.storePath);
        OrvTest::LogCapture log;
        Project p = ProjectIO::OpenProject(pointer);
        EXPECT_EQ(p.GetStatus(), ProjectIO::PS_INVALID) << c.storePath;
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << c.storePath << ": " << log.Text();
        // An invalid project must still answer: no frames, and a plain default data type.
        EXPECT_EQ(p.GetFrameCount(), 0);
        EXPECT_EQ(p.GetDataType(), ProjectIO::UINT8);
    }
}

TEST(ZarrProject, MaskIdsOfTheRootBlockInTheCompanionFolder)
{
    const std::string store = CopyImage("fill16.zarr", "zarrmaskids");
    stdfs::create_directories(store + "/.Orvane");
    {
        Project p = ProjectIO::OpenProject(store);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        // Asked once before the mask file exists. The same open project must find the ids
        // afterwards, so the empty answer may not be remembered.
        EXPECT_TRUE(p.GetAllMaskIDs("").empty());
        const glm::ivec3 b = p.GetBlockSize();
        // Block size, height and tree are taken from the open project, so the mask file matches
        // its geometry whatever sizing the store gets.
        const OrvTest::ProcessResult made = OrvTest::RunPython(
            OrvTest::ReadFile(std::string(ORV_WRAPPED_SCRIPTS) + "/makeovk.py"),
            {store + "/.Orvane/fill16.ovk", std::to_string(b.x), std::to_string(b.y), std::to_string(b.z),
             std::to_string(p.GetPyramidHeight()), std::to_string(p.GetTreeK()), "1",
             R"([{"path": 0, "kind": "root"}])"});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        EXPECT_EQ(p.GetAllMaskIDs(""), (std::vector<uint16_t>{3, 7}));
    }
}

TEST(ZarrProject, APointerFolderToAServedStoreKeepsItsChunksThere)
{
    // The user's settings are not loaded here: the cache gets its limit.
    ConfigManager::SetFloatVariable("defaultZarrCacheLimit", 1e9f);
    // The server hands out its own copy, apart from the pointer folder, so chunks found under the
    // pointer can only have come through the server.
    const std::string served = OrvTest::MakeScratchDir("zarrserved");
    stdfs::copy(Images() + "/img.ome.zarr", served + "/img.ome.zarr", stdfs::copy_options::recursive);
    OrvTest::ScriptServer server(std::string(ORV_ZARR_STORE_SCRIPTS) + "/zarrservers.py", {"http", served});
    ASSERT_TRUE(server.Running());
    const std::string pointer = OrvTest::MakeScratchDir("zarrremote") + "/img";
    stdfs::create_directories(pointer + "/.Orvane");
    OrvTest::WriteFile(pointer + "/.Orvane/storePath.txt", server.Url("/img.ome.zarr") + "\n");
    const std::string raw = OrvTest::ReadFile(Images() + "/img.ome.zarr.0.raw");
    const int shape[5] = {2, 2, 37, 45, 51};
    // The first pass fetches the chunks and leaves them in the pointer folder; the second opens
    // the same folder anew and has to do without fetching them again.
    for (int pass = 0; pass < 2; ++pass)
    {
        // The server's list grows over both passes; the second looks only at the requests from
        // this index on.
        const size_t before = server.Requests().size();
        {
            Project p = ProjectIO::OpenProject(pointer);
            ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
            const Raster block = Stream(p, 1, 0);
            EXPECT_TRUE(Unpadded(block) == Expected(raw, shape, 1, {0, 1}, glm::ivec3(0), p.GetBlockSize()));
            p.Close();
        }
        // The chunk name counts in the order t, c, z, y, x after the scale: frame 1, channel 1,
        // then 2, 2, 3 in space. Streaming frame 1 with both channels needs it. In the second pass
        // requests other than GET are still allowed, as they bring no chunk data.
        if (pass == 0)
            EXPECT_GE(server.Count("GET", "/img.ome.zarr/0/1.1.2.2.3"), 1);
        else
            for (size_t i = before; i < server.Requests().size(); ++i)
                EXPECT_NE(server.Requests()[i]["method"].asString(), "GET")
                    << server.Requests()[i]["path"].asString();
    }
    // Chunks are kept under the same keys as in the store, directly in the pointer folder and
    // beside ".Orvane".
    EXPECT_TRUE(stdfs::is_regular_file(pointer + "/0/1.1.2.2.3"));
    EXPECT_TRUE(stdfs::is_regular_file(pointer + "/.Orvane/img.ovm"));
}
