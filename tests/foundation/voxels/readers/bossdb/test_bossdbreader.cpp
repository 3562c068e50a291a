// The BossDB reader against a loopback mock (bossdbserver.py): catalogue,
// opening, cutouts compared with numpy's volume, the octant split, failures
// and where the token goes.

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <sstream>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "common/scriptserver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/readers/bossdb/bossdbreader.h"

namespace
{
// Drives BossDBReader against a local server process and checks both ends of a call: the request
// paths the server logged and the voxels the reader returned. The fixture starts the server,
// points the bossdb settings at it and opens readers. Reference bytes come from numpy slicing the
// volume file the server was told to save, so they never pass through the reader. Tests note the
// request count before a call and hand it to Paths() to see that call's requests alone. Settings
// live in ConfigManager, outside the fixture, so they are written anew before each test and a test
// may change them.
const char* kToken = "qwerty";

class BossDB : public ::testing::Test
{
protected:
    // A test that needs other server flags calls Start again in its body, which replaces the
    // server begun here.
    void SetUp() override { Start({}); }

    // May run more than once in a test. A failed ASSERT in here returns from Start alone: after
    // SetUp gtest skips the test body, but a test that calls Start itself carries on.
    void Start(const std::vector<std::string>& extra)
    {
        // The old server object is gone before the folder and mode file it was given are set up
        // again.
        m_server.reset();
        m_folder = OrvTest::MakeScratchDir("bossdb");
        m_mode = m_folder + "/mode";
        // Tests rewrite this file while the server runs to make it misbehave; empty is the normal
        // mode.
        OrvTest::WriteFile(m_mode, "");
        std::vector<std::string> args = {m_mode, "--save-volume", m_folder + "/em.npy"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_server = std::make_unique<OrvTest::ScriptServer>(
            std::string(ORV_TEST_SOURCE_DIR) + "/bossdbserver.py", args);
        ASSERT_TRUE(m_server->Running());
        // The address can only be asked of a server that runs, so the settings come after the
        // start. The "/v1/" here is the prefix of the paths the tests expect.
        ConfigManager::SetStringVariable("bossdbBaseUrl", m_server->Url("/v1/"));
        ConfigManager::SetStringVariable("bossdbAccessToken", kToken);
        // Three attempts without a wait: a failing request shows up three times in the log, and
        // the tests stay quick.
        ConfigManager::SetIntVariable("bossdbMaxAttempts", 3);
        ConfigManager::SetIntVariable("bossdbRetrySeconds", 0);
    }

    // Paths of the logged requests, skipping the first ones. Pass the request count taken before a
    // call to get what that call sent; if it sent nothing the list is empty.
    std::vector<std::string> Paths(size_t from = 0) const
    {
        std::vector<std::string> paths;
        const std::vector<Json::Value> requests = m_server->Requests();
        for (size_t i = from; i < requests.size(); ++i)
            paths.push_back(requests[i]["path"].asString());
        return paths;
    }

    // The defaults open the mock's whole 160 x 120 x 24 frame. Opening sends requests of its own,
    // so a test that counts requests takes its count after this call. The outcome of the open is
    // not reported here; it shows in the caller's expectations.
    std::unique_ptr<BossDBReader> Opened(glm::ivec3 offset = glm::ivec3(0), glm::ivec3 size = glm::ivec3(160, 120, 24))
    {
        auto reader = std::make_unique<BossDBReader>();
        reader->OpenExperiment("coll", "exp", "em", offset, size);
        return reader;
    }

    // numpy's bytes of each "em" box (frame coordinates, offset and size),
    // packed; one python run for all.
    std::vector<std::string> Expected(const std::vector<std::pair<glm::ivec3, glm::ivec3>>& boxes) const
    {
        // Six numbers a box follow the file name, offset before size: the box at (1, 2, 0) of 59 x
        // 5 x 3 becomes 1 2 0 59 5 3. The script reads them back in the same steps of six.
        std::vector<std::string> args = {m_folder + "/em.npy"};
        for (const auto& box : boxes)
            for (const glm::ivec3& v : {box.first, box.second})
                for (int axis = 0; axis < 3; ++axis)
                    args.push_back(std::to_string(v[axis]));
        // The saved array is indexed z, y, x, so its packed bytes run along x first, then y, then
        // z, the order Packed() produces. Hex keeps each box on one line of text whatever its
        // bytes are.
        const OrvTest::ProcessResult result = OrvTest::RunPython(
            "import sys, numpy as np\n"
            "v = np.load(sys.argv[1])\n"
            "a = [int(x) for x in sys.argv[2:]]\n"
            "for i in range(0, len(a), 6):\n"
            "    x, y, z, sx, sy, sz = a[i:i+6]\n"
            "    print(np.ascontiguousarray(v[z:z+sz, y:y+sy, x:x+sx]).tobytes().hex())\n",
            args);
        EXPECT_EQ(result.exitCode, 0);
        std::vector<std::string> bytes;
        for (const std::string& line : OrvTest::SplitLines(result.output))
            bytes.push_back(OrvTest::FromHex(line));
        EXPECT_EQ(bytes.size(), boxes.size());
        // EXPECT does not stop the run, so the list is brought to one entry a box; callers can
        // then index it by case even when python failed.
        bytes.resize(boxes.size());
        return bytes;
    }

    std::unique_ptr<OrvTest::ScriptServer> m_server;
    std::string m_folder;
    std::string m_mode;
};

// The raster's rows without their padding.
std::string Packed(const Raster& raster)
{
    std::string bytes;
    const glm::ivec3 size = raster.GetSize();
    // Each row is fetched by its own pointer because a row may be followed by padding, which would
    // spoil a comparison with numpy's packed bytes.
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            bytes.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, z)), raster.GetScanLineSize());
    return bytes;
}

// Packed bytes of one byte a voxel: the box inside (its extent) at the
// corner of a block of the given size, zero elsewhere.
std::string ZeroPadded(const std::string& inside, const glm::ivec3& extent, const glm::ivec3& size)
{
    std::string bytes;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            // A row begins as zeros, so whatever lies outside the extent needs no further step.
            std::string row(size_t(size.x), '\0');
            // With an extent of 10 x 10 x 4 in a block of 16 x 16 x 8, row y = 2 of z = 1 takes 10
            // bytes from (1 * 10 + 2) * 10 = 120 on and keeps 6 zeros. The inside string must hold
            // the whole extent: a start past its end makes replace throw.
            if (z < extent.z && y < extent.y)
                row.replace(0, size_t(extent.x), inside, (size_t(z) * extent.y + y) * extent.x, size_t(extent.x));
            bytes += row;
        }
    return bytes;
}

// Full path of a cutout from "em". The ranges are x, y, z and time, each start:stop with the stop
// left out, so 50 voxels from 110 on are 110:160.
std::string Cutout(const std::string& ranges)
{
    return "/v1/cutout/coll/exp/em/0/" + ranges + "/";
}
} // namespace

// The catalogue calls work on a fresh reader, with no experiment opened.
TEST_F(BossDB, CatalogueListsAndBitDepths)
{
    BossDBReader reader;
    EXPECT_EQ(reader.GetCollections(), (std::vector<std::string>{"coll", "other"}));
    EXPECT_EQ(reader.GetCollectionExperiments("coll"), (std::vector<std::string>{"exp"}));
    EXPECT_EQ(reader.GetCollectionExperimentsChannels("coll", "exp"),
              (std::vector<std::string>{"em", "seg", "big"}));
    // A channel the service does not know has depth 0 instead of an error.
    const std::pair<const char*, int> depths[] = {{"em", 8}, {"seg", 16}, {"big", 64}, {"none", 0}};
    for (const auto& depth : depths)
        EXPECT_EQ(reader.GetChannelBitDepth("coll", "exp", depth.first), depth.second) << depth.first;
    // Names are single escaped path segments.
    EXPECT_TRUE(reader.GetCollectionExperiments("a/../b c").empty());
    // Unescaped, the slashes and dots in the name would make this a path to something else on the
    // service.
    EXPECT_EQ(Paths().back(), "/v1/collection/a%2F..%2Fb%20c/experiment/");
    // Holds for the lookup of the unknown collection as well, since its request is in the log too.
    for (const Json::Value& request : m_server->Requests())
        EXPECT_EQ(request["authorization"].asString(), std::string("Token ") + kToken);
}

// The opened region and the frame are separate sizes: GetSize is the region asked for,
// GetTotalSize the experiment's whole extent.
TEST_F(BossDB, OpeningReadsTheExperimentFrameAndChannels)
{
    auto reader = Opened(glm::ivec3(100, 0, 0), glm::ivec3(50, 60, 10));
    // "big" is described by the service and asked about below, but it is not among the opened
    // channels; the catalogue gives it 64 bits.
    EXPECT_EQ(reader->GetChannelNames(), (std::vector<std::string>{"em", "seg"}));
    EXPECT_EQ(reader->GetDataType(), ProjectIO::UINT8);
    EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::SingleChannel);
    EXPECT_EQ(reader->GetTotalSize(), glm::ivec3(160, 120, 24));
    EXPECT_EQ(reader->GetSize(), glm::ivec3(50, 60, 10));
    EXPECT_EQ(reader->GetVoxelDimensions(), glm::vec3(4.5f, 4.0f, 40.0f));
    EXPECT_EQ(reader->GetVoxelUnit(), "nm");
    EXPECT_EQ(reader->GetFrameCount(), 1);
    // The comparison fixes the order too: the experiment, its coordinate frame, the channel list,
    // then one request for each listed channel, left-out ones included.
    EXPECT_EQ(Paths(), (std::vector<std::string>{
                           "/v1/collection/coll/experiment/exp/", "/v1/coord/frame/",
                           "/v1/collection/coll/experiment/exp/channel/",
                           "/v1/collection/coll/experiment/exp/channel/em",
                           "/v1/collection/coll/experiment/exp/channel/seg",
                           "/v1/collection/coll/experiment/exp/channel/big"}));
}

// A frame is applied whole or not at all. The refused cases hold a usable x_stop of 4, yet size,
// voxel dimensions and unit stay as in a new reader.
TEST_F(BossDB, CoordinateFramesApplyTheirMembers)
{
    struct Case
    {
        const char* json;
        bool applies;
        glm::ivec3 size;
        glm::vec3 voxel;
        std::string unit;
    };
    // An extent is stop minus start, with a missing start taken as 0: y from 2 to 5 gives 3. A
    // missing voxel size is 1. Micrometers become the one-byte Latin-1 micro sign and "m", while a
    // unit the reader does not know is kept as written.
    const Case cases[] = {
        {R"({"x_stop": 7, "y_start": 2, "y_stop": 5, "z_stop": 1, "voxel_unit": "micrometers"})", true,
         glm::ivec3(7, 3, 1), glm::vec3(1.0f), "\xB5m"},
        {R"({"x_stop": 4, "y_stop": 4, "z_stop": 4, "x_voxel_size": 0.25, "voxel_unit": "parsecs"})", true,
         glm::ivec3(4), glm::vec3(0.25f, 1.0f, 1.0f), "parsecs"},
        {R"({"x_start": "ten", "x_stop": 4})", false, glm::ivec3(0), glm::vec3(1.0f), ""},
        {R"({"x_stop": 4, "x_voxel_size": [1]})", false, glm::ivec3(0), glm::vec3(1.0f), ""},
        {R"({"x_stop": 4, "voxel_unit": 3})", false, glm::ivec3(0), glm::vec3(1.0f), ""},
        {R"([1, 2])", false, glm::ivec3(0), glm::vec3(1.0f), ""},
    };
    for (const Case& c : cases)
    {
        Json::Value frame;
        Json::CharReaderBuilder builder;
        std::istringstream stream(c.json);
        std::string errors;
        ASSERT_TRUE(Json::parseFromStream(builder, stream, &frame, &errors));
        BossDBReader reader;
        EXPECT_EQ(reader.ApplyCoordFrame(frame), c.applies) << c.json;
        EXPECT_EQ(reader.GetTotalSize(), c.size) << c.json;
        EXPECT_EQ(reader.GetVoxelDimensions(), c.voxel) << c.json;
        EXPECT_EQ(reader.GetVoxelUnit(), c.unit) << c.json;
    }
}

// Offsets passed to ReadBlock count from the region's corner. With the region at x = 100, a block
// at x = 10 of 50 voxels must be requested as 110:160.
TEST_F(BossDB, BlocksAreCutoutsOfTheOpenedRegion)
{
    auto reader = Opened(glm::ivec3(100, 0, 0), glm::ivec3(60, 100, 20));
    struct Case
    {
        glm::ivec3 offset;
        glm::ivec3 size;
        int frame;
        std::string request;
    };
    const Case cases[] = {
        {glm::ivec3(10, 20, 3), glm::ivec3(50, 64, 8), 0, "110:160/20:84/3:11/0:1"},
        // An odd row length is repacked into the raster's padded rows.
        {glm::ivec3(1, 2, 0), glm::ivec3(63, 5, 3), 0, "101:160/2:7/0:3/0:1"},
        {glm::ivec3(0, 0, 0), glm::ivec3(1, 1, 1), 0, "100:101/0:1/0:1/0:1"},
    };
    // Voxels beyond the region (x from 60 on) are zero, not requested.
    std::vector<std::pair<glm::ivec3, glm::ivec3>> boxes;
    // The part of the block that lies in the region, in frame coordinates. In the second case x
    // gives min(1 + 63, 60) - 1 = 59, so 59 voxels are requested and the last 4 of each row are
    // filling.
    for (const Case& c : cases)
        boxes.emplace_back(glm::ivec3(100, 0, 0) + c.offset,
                           glm::min(c.offset + c.size, glm::ivec3(60, 100, 20)) - c.offset);
    const std::vector<std::string> expectations = Expected(boxes);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        const size_t before = m_server->Requests().size();
        const Raster block = reader->ReadBlock(c.offset, c.size, c.frame);
        ASSERT_TRUE(block.Valid());
        EXPECT_EQ(block.GetSize(), c.size);
        EXPECT_EQ(Paths(before), std::vector<std::string>{Cutout(c.request)});
        const glm::ivec3 inside = boxes[i].second;
        const std::string& expected = expectations[i];
        std::string got;
        const std::string all = Packed(block);
        // Cuts the filling off again. In the 63 x 5 x 3 block, row y = 2 of z = 1 starts at byte
        // (1 * 5 + 2) * 63 = 441, and 59 bytes of it are compared.
        for (int z = 0; z < inside.z; ++z)
            for (int y = 0; y < inside.y; ++y)
                got += all.substr((size_t(z) * c.size.y + y) * c.size.x, inside.x);
        EXPECT_EQ(got, expected);
        if (inside.x < c.size.x)
        {
            EXPECT_EQ(all.substr(inside.x, c.size.x - inside.x), std::string(c.size.x - inside.x, '\0'));
        }
    }
    // Frame 3 is the time range 3:4 (the mock has one frame: it fails).
    ConfigManager::SetIntVariable("bossdbMaxAttempts", 1);
    BossDBReader once;
    once.OpenExperiment("coll", "exp", "em", glm::ivec3(0), glm::ivec3(10));
    const size_t before = m_server->Requests().size();
    EXPECT_FALSE(once.ReadBlock(glm::ivec3(0), glm::ivec3(4), 3).Valid());
    EXPECT_EQ(Paths(before), std::vector<std::string>{Cutout("0:4/0:4/0:4/3:4")});
}

// Regions count from the frame's start; cutouts name the service's
// coordinates, also for the octants of a box split as too large.
TEST_F(BossDB, AFrameThatDoesNotStartAtZeroIsCutInItsOwnCoordinates)
{
    // Replaces the server from SetUp by one whose frame starts at (100, 200, 10) and which refuses
    // cutouts of more than 4000 voxels.
    Start({"--frame-start", "100,200,10", "--max-voxels", "4000"});
    const glm::ivec3 region(10, 20, 4);
    auto reader = Opened(region, glm::ivec3(150, 100, 20));
    EXPECT_EQ(reader->GetTotalSize(), glm::ivec3(160, 120, 24));
    struct Case
    {
        glm::ivec3 offset;
        glm::ivec3 size;
        std::vector<std::string> requests;
    };
    // A requested coordinate is frame start + region + block offset, so x = 0 of a block becomes
    // 100 + 10 + 0 = 110. The third box has 40 * 30 * 6 = 7200 voxels, over the limit, and is
    // followed by its eight octants of 900 each.
    const Case cases[] = {
        {glm::ivec3(0), glm::ivec3(8, 8, 2), {"110:118/220:228/14:16"}},
        // Beyond the region's end (150, 100, 20) voxels are zero.
        {glm::ivec3(140, 90, 16), glm::ivec3(16, 16, 8), {"250:260/310:320/30:34"}},
        {glm::ivec3(0),
         glm::ivec3(40, 30, 6),
         {"110:150/220:250/14:20", "110:130/220:235/14:17", "110:130/220:235/17:20", "110:130/235:250/14:17",
          "110:130/235:250/17:20", "130:150/220:235/14:17", "130:150/220:235/17:20", "130:150/235:250/14:17",
          "130:150/235:250/17:20"}},
    };
    // The saved volume is indexed from the frame's start.
    std::vector<std::pair<glm::ivec3, glm::ivec3>> boxes;
    // The frame start is left out here, unlike in the requested ranges.
    for (const Case& c : cases)
        boxes.emplace_back(region + c.offset, glm::min(c.offset + c.size, glm::ivec3(150, 100, 20)) - c.offset);
    const std::vector<std::string> expectations = Expected(boxes);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        const size_t before = m_server->Requests().size();
        const Raster block = reader->ReadBlock(c.offset, c.size, 0);
        ASSERT_TRUE(block.Valid()) << i;
        std::vector<std::string> requests;
        for (const std::string& ranges : c.requests)
            requests.push_back(Cutout(ranges + "/0:1"));
        EXPECT_EQ(Paths(before), requests);
        EXPECT_EQ(Packed(block), ZeroPadded(expectations[i], boxes[i].second, c.size)) << i;
    }
    // The region is given from the frame's start, where (10, 20, 4) plus (150, 100, 20) ends
    // exactly at (160, 120, 24). The second call passes the service's own coordinates and so falls
    // outside the frame.
    EXPECT_TRUE(GetBossDBDataProvider("coll", "exp", "em", glm::ivec3(10, 20, 4), glm::ivec3(150, 100, 20)).Valid());
    EXPECT_FALSE(GetBossDBDataProvider("coll", "exp", "em", glm::ivec3(100, 200, 10), glm::ivec3(10, 10, 10)).Valid());
}

// The reader learns the limit from the server's refusal: it asks for the whole box, then for the
// parts. The parts must cover the box without gap or overlap, or the bytes would differ from
// numpy's.
TEST_F(BossDB, LargeBoxesSplitIntoOctantsOnOddExtentsToo)
{
    Start({"--max-voxels", "4000"});
    auto reader = Opened();
    struct Case
    {
        glm::ivec3 size;
        std::vector<std::string> parts;
    };
    // The first half of an extent is rounded down: 41 splits into 0:20 and 20:41, 7 into 0:3 and
    // 3:7. The last box has 80 * 60 * 1 = 4800 voxels and gives four parts, as z cannot be halved.
    const Case cases[] = {
        {glm::ivec3(40, 30, 6),
         {"0:20/0:15/0:3", "0:20/0:15/3:6", "0:20/15:30/0:3", "0:20/15:30/3:6", "20:40/0:15/0:3",
          "20:40/0:15/3:6", "20:40/15:30/0:3", "20:40/15:30/3:6"}},
        {glm::ivec3(41, 31, 7),
         {"0:20/0:15/0:3", "0:20/0:15/3:7", "0:20/15:31/0:3", "0:20/15:31/3:7", "20:41/0:15/0:3",
          "20:41/0:15/3:7", "20:41/15:31/0:3", "20:41/15:31/3:7"}},
        // An extent of 1 is not split.
        {glm::ivec3(80, 60, 1), {"0:40/0:30/0:1", "0:40/30:60/0:1", "40:80/0:30/0:1", "40:80/30:60/0:1"}},
    };
    std::vector<std::pair<glm::ivec3, glm::ivec3>> boxes;
    for (const Case& c : cases)
        boxes.emplace_back(glm::ivec3(0), c.size);
    const std::vector<std::string> expectations = Expected(boxes);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        const size_t before = m_server->Requests().size();
        const Raster block = reader->ReadBlock(glm::ivec3(0), c.size, 0);
        ASSERT_TRUE(block.Valid());
        // The whole box is expected once although three attempts are allowed: a refusal for size
        // leads straight to the split and is not retried.
        std::vector<std::string> expected = {Cutout("0:" + std::to_string(c.size.x) + "/0:" +
                                                    std::to_string(c.size.y) + "/0:" + std::to_string(c.size.z) +
                                                    "/0:1")};
        for (const std::string& part : c.parts)
            expected.push_back(Cutout(part + "/0:1"));
        EXPECT_EQ(Paths(before), expected);
        EXPECT_EQ(Packed(block), expectations[i]);
    }
}

// Whatever way a cutout fails, the caller gets an invalid raster after the allowed attempts, the
// log says why, and the token must not appear in it.
TEST_F(BossDB, FailedCutoutsRetryThenGiveAnEmptyRaster)
{
    struct Case
    {
        const char* mode;
        const char* warning;
    };
    // The last two modes are judged by the data, not the answer's status: a body that does not
    // yield the box asked for counts as a failure and is retried like the others.
    const Case cases[] = {
        {"fail", "The mock is failing"},
        {"bare", "Not connected to a network or bad request"},
        {"short", "not the 8 x 8 x 2 box"},
        {"garbage", "not the 8 x 8 x 2 box"},
    };
    // Opened while the mode file is still empty, since opening needs good answers.
    auto reader = Opened();
    for (const Case& c : cases)
    {
        OrvTest::WriteFile(m_mode, c.mode);
        // A new capture for each mode, so a warning from an earlier one cannot satisfy the checks.
        OrvTest::LogCapture log;
        const size_t before = m_server->Requests().size();
        EXPECT_FALSE(reader->ReadBlock(glm::ivec3(0), glm::ivec3(8, 8, 2), 0).Valid()) << c.mode;
        EXPECT_EQ(Paths(before).size(), 3u) << c.mode;
        const std::string text = log.Text();
        EXPECT_NE(text.find(c.warning), std::string::npos) << c.mode << text;
        EXPECT_NE(text.find("BossDB request failed; retrying..."), std::string::npos) << c.mode;
        EXPECT_EQ(text.find(kToken), std::string::npos) << c.mode;
    }
    // Descriptions of the wrong type fail their step without a throw.
    OrvTest::WriteFile(m_mode, "badjson");
    OrvTest::LogCapture log;
    // Descriptions are read while opening, so this step needs a new reader; its total size must
    // stay zero.
    BossDBReader reader2;
    EXPECT_NO_THROW(reader2.OpenExperiment("coll", "exp", "em", glm::ivec3(0), glm::ivec3(8)));
    EXPECT_EQ(reader2.GetTotalSize(), glm::ivec3(0));
    EXPECT_NE(log.Text().find("W: "), std::string::npos);
}

// The list holds indices into the opened channels. A list that cannot be read is turned down
// before a request is sent, which the unchanged request count shows.
TEST_F(BossDB, IncludedChannelsPickListedChannels)
{
    auto reader = Opened();
    reader->SetIncludedChannels({});
    EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::Channels(0));
    size_t before = m_server->Requests().size();
    EXPECT_FALSE(reader->ReadBlock(glm::ivec3(0), glm::ivec3(4), 0).Valid());
    EXPECT_EQ(m_server->Requests().size(), before);

    // An index may repeat: twice "em" gives a raster of two channels.
    reader->SetIncludedChannels({0, 0});
    EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::TwoChannels);
    const Raster two = reader->ReadBlock(glm::ivec3(0), glm::ivec3(4, 3, 2), 0);
    ASSERT_TRUE(two.Valid());
    EXPECT_EQ(two.GetDataType(), ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::TwoChannels));

    // The reported count stops at four for five entries, but the read is refused, not cut to four
    // channels.
    reader->SetIncludedChannels({0, 0, 0, 0, 0});
    EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::FourChannels);
    before = m_server->Requests().size();
    EXPECT_FALSE(reader->ReadBlock(glm::ivec3(0), glm::ivec3(4), 0).Valid());
    EXPECT_EQ(m_server->Requests().size(), before);

    // An index past the listed channels reads nothing.
    reader->SetIncludedChannels({7});
    EXPECT_FALSE(reader->ReadBlock(glm::ivec3(0), glm::ivec3(4), 0).Valid());
    EXPECT_EQ(m_server->Requests().size(), before);
}

// A region may touch the frame's end but not pass it: 10 + 150 = 160 fits, 11 + 150 does not.
// Negative offsets and an extent of zero on one axis are refused as well.
TEST_F(BossDB, ProvidersNeedARegionInsideTheFrame)
{
    EXPECT_TRUE(GetBossDBDataProvider("coll", "exp", "em", glm::ivec3(10, 20, 4), glm::ivec3(150, 100, 20)).Valid());
    EXPECT_FALSE(GetBossDBDataProvider("coll", "exp", "em", glm::ivec3(11, 20, 4), glm::ivec3(150, 100, 20)).Valid());
    EXPECT_FALSE(GetBossDBDataProvider("coll", "exp", "em", glm::ivec3(-1, 0, 0), glm::ivec3(10)).Valid());
    EXPECT_FALSE(GetBossDBDataProvider("coll", "exp", "em", glm::ivec3(0), glm::ivec3(0, 5, 5)).Valid());
}

TEST_F(BossDB, TheEnvironmentTokenWinsAndADeadServerEndsInBoundedTime)
{
    {
        // The variable is set for this scope only, so the readers after it depend on the
        // configured token again.
        OrvTest::ScopedEnv token("ORVANE_BOSSDB_TOKEN", "fromenv");
        BossDBReader reader;
        reader.GetCollections();
        EXPECT_EQ(m_server->Requests().back()["authorization"].asString(), "Token fromenv");
    }
    ConfigManager::SetStringVariable("bossdbAccessToken", "");
    BossDBReader anonymous;
    anonymous.GetCollections();
    // Passes when the request has no authorization entry and also when the entry is empty.
    EXPECT_FALSE(m_server->Requests().back().isMember("authorization") &&
                 !m_server->Requests().back()["authorization"].asString().empty());

    // Opening needs a live server, so it comes before the kill.
    auto reader = Opened();
    m_server->Kill();
    ConfigManager::SetIntVariable("bossdbMaxAttempts", 2);
    ConfigManager::SetIntVariable("bossdbRetrySeconds", 1);
    BossDBReader dead(*reader);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(reader->ReadBlock(glm::ivec3(0), glm::ivec3(8), 0).Valid());
    // The limit covers the block read alone: two attempts with a one-second retry setting, and
    // ample room for slow machines.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(dead.GetCollections().empty());
    // An empty list alone could also mean an empty catalogue; this flag tells the two apart.
    EXPECT_TRUE(dead.LastRequestFailed());
}
