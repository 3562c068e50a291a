// Volume properties and render settings kept in a project's metadata store:
// defaults, the render defaults of a new project, the threshold query, the
// histogram estimate and the block hash.

#include <gtest/gtest.h>

#include <json/json.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "openfixture.h"

using namespace ProjectTest;
using ProjectIO::Project;

namespace
{
const char* const k_shader = "renders::MultipurposeShader::";

std::string InDefault(Project& p, const std::string& name)
{
    ProjectIO::DBAccessor db = p.GetDBAccessor();
    db.SetDirectory("default");
    return db.GetInExperiment(name, "<absent>");
}

// A new project with its store, before Init.
std::vector<glm::uvec2> Pairs(std::initializer_list<glm::uvec2> pairs)
{
    return std::vector<glm::uvec2>(pairs);
}

// A project "scan" of two levels of blocks of 24 x 8 x 4 voxels of the sample
// layout in parent, its root block's bytes in rootFile.
Written WriteTwoLevels(const std::string& parent, ProjectIO::DataType type, ProjectIO::Channels channels,
                       const std::string& rootFile, const std::function<void(Project&)>& fill = {})
{
    Layout layout;
    layout.dataType = type;
    layout.channels = channels;
    layout.blockSize = glm::ivec3(24, 8, 4);
    layout.pyramidHeight = 1;
    const Written w = WriteProject(parent, "scan", layout, fill);
    OrvTest::WriteFile(rootFile, w.blocks.at({0, 0}));
    return w;
}
} // namespace

TEST(VolumeProperties, DefaultsAndStoredValues)
{
    Project p = NewProject("defaults");
    EXPECT_EQ(p.GetVoxelUnit(), "??");
    EXPECT_EQ(p.GetMedianFilterSize(), 23);
    EXPECT_EQ(p.GetGrayLevelDensityRatio(), 1.0f);
    EXPECT_EQ(p.GetSampleWeight(), 0.0f);
    EXPECT_FALSE(p.GetUseDensityRatio());
    EXPECT_EQ(p.GetLiveFilesPerImage(), 0);
    EXPECT_EQ(p.GetUnpaddedImageDimensions(), glm::ivec3(0));
    EXPECT_EQ(p.GetDCMBiasAndScale(), glm::vec4(0.0f));
    EXPECT_EQ(p.GetNIfTIAffine(), glm::mat4(0.0f));
    EXPECT_EQ(p.GetProjectCreationTime(), "");
    EXPECT_EQ(p.GetCitation(), "");
    EXPECT_EQ(p.GetBlockHash(), "");
    EXPECT_EQ(p.GetAcquisitionCoordinate(), glm::vec3(0.0f));

    ProjectIO::DBAccessor db = p.GetDBAccessor();
    // The Latin-1 micrometre comes back in UTF-8; other units unchanged.
    p.SetVoxelUnit("\xB5m");
    EXPECT_EQ(p.GetVoxelUnit(), "\xCE\xBCm");
    p.SetVoxelUnit("nm");
    EXPECT_EQ(p.GetVoxelUnit(), "nm");
    // Channel 0's total is under the key numbered 1.
    ASSERT_TRUE(db.Put("estimatedGrayLevelCh1", uint64_t(123456789012ull)));
    EXPECT_EQ(p.GetTotalGrayLevelEstimate(0), 123456789012ull);
    EXPECT_EQ(p.GetTotalGrayLevelEstimate(1), 0u);
    // Leading bytes only: four of an int, two of a 16-bit size.
    ASSERT_TRUE(db.PutRaw("liveFilesPerImage", std::string("\x05\0\0\0trailing", 12)));
    EXPECT_EQ(p.GetLiveFilesPerImage(), 5);
    ASSERT_TRUE(db.PutRaw("medianFilterSize", std::string("\x07\x01", 2)));
    EXPECT_EQ(p.GetMedianFilterSize(), 0x0107);
    p.SetMedianFilterSize(5);
    EXPECT_EQ(p.GetMedianFilterSize(), 5);

    p.SetProjectCreationTime();
    EXPECT_TRUE(std::regex_match(p.GetProjectCreationTime(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << p.GetProjectCreationTime();
    p.SaveNIfTIAffine(glm::mat4(2.0f));
    EXPECT_EQ(p.GetNIfTIAffine(), glm::mat4(2.0f));
    p.SetIncludedChannels({0, 2});
    EXPECT_EQ(db.Get("includedChannels", std::vector<int32_t>()), (std::vector<int32_t>{0, 2}));

    // Experiment settings: an experiment that is not registered gives nothing.
    EXPECT_TRUE(p.SetDVIDFields("default", "http://127.0.0.1:8000", "abc", "grayscale"));
    EXPECT_EQ(p.GetDVIDServer("default"), "http://127.0.0.1:8000");
    EXPECT_EQ(p.GetDVIDUUID("default"), "abc");
    EXPECT_EQ(p.GetDVIDDataTypeName("default"), "grayscale");
    OrvTest::LogCapture log;
    EXPECT_FALSE(p.SetDVIDFields("nowhere", "a", "b", "c"));
    EXPECT_EQ(p.GetDVIDServer("nowhere"), "");
    EXPECT_TRUE(p.GetCutplanes("nowhere").empty());
    EXPECT_NE(log.Text().find("Specified dbAccessor directory does not exist"), std::string::npos);

    // Region ids in numeric order, whatever the key order.
    for (int id : {10, 9, 2})
        ASSERT_TRUE(db.PutRaw("default::roiMeta::" + std::to_string(id),
                              std::string(reinterpret_cast<const char*>(&id), 4) + "rest of the record"));
    EXPECT_EQ(p.GetRoiIDList(), (std::vector<int>{2, 9, 10}));

    // A closed store has no creation time.
    db.Close();
    EXPECT_EQ(p.GetProjectCreationTime(), "");
}

TEST(VolumeProperties, RenderDefaultsOfANewProject)
{
    Project p = NewProject("render");
    p.ApplyAbsorptionModel();
    EXPECT_EQ(InDefault(p, std::string(k_shader) + "enabledOptions"), "EMISSION ");
    EXPECT_EQ(InDefault(p, std::string(k_shader) + "u_opacity"), "0.693147");
    p.ApplyMIPModel();
    EXPECT_EQ(InDefault(p, std::string(k_shader) + "enabledOptions"), "MAXPROJECTION ");

    struct Case
    {
        const char* text;
        std::vector<std::pair<std::string, std::string>> written;
    };
    const std::vector<Case> contrast = {
        {"1.5", {{"u_contrast", "1.5"}, {"u_channelContrasts", "<absent>"}}},
        {"0.5 2", {{"u_contrast", "<absent>"}, {"u_channelContrasts", "0.5 2 1.0 1.0"}}},
        {"1  2   3 4 5", {{"u_contrast", "<absent>"}, {"u_channelContrasts", "1 2 3 4"}}},
    };
    for (const Case& k : contrast)
    {
        Project fresh = NewProject("contrast");
        fresh.ApplyContrastDefaults(k.text);
        for (const auto& key : k.written)
            EXPECT_EQ(InDefault(fresh, k_shader + key.first), key.second) << k.text << " " << key.first;
    }
    const std::vector<Case> window = {
        {"-2.5 -0.5", {{"u_threshold", "-2.5 0.0"}, {"u_select", "-2.5 -0.5"}, {"u_channelWindowsLow", "<absent>"}}},
        {"-1", {{"u_threshold", "-1 0.0"}, {"u_select", "-1"}}},
        {"-3 -1 -2 0",
         {{"u_channelWindowsLow", "-3 -2 -4.0 -4.0"},
          {"u_channelWindowsHigh", "-1 0 -4.0 -4.0"},
          {"u_channelThresholdsLow", "-3 -2 -4.0 -4.0"},
          {"u_threshold", "<absent>"}}},
        {"-3 -1 -2",
         {{"u_channelWindowsLow", "-3 -2 -4.0 -4.0"},
          {"u_channelWindowsHigh", "-1 -4.0 -4.0 -4.0"},
          {"u_channelThresholdsLow", "-3 -2 -4.0 -4.0"}}},
    };
    for (const Case& k : window)
    {
        Project fresh = NewProject("window");
        fresh.ApplyWindowDefaults(k.text);
        for (const auto& key : k.written)
            EXPECT_EQ(InDefault(fresh, k_shader + key.first), key.second) << k.text << " " << key.first;
    }
}

TEST(VolumeProperties, ThresholdsFromTheActiveShader)
{
    struct Case
    {
        const char* what;
        ProjectIO::DataType type;
        ProjectIO::Channels channels;
        std::vector<std::pair<std::string, std::string>> settings; // below "renders::MultipurposeShader::"
        std::vector<glm::uvec2> expected;
    };
    const std::vector<Case> cases = {
        {"no settings", ProjectIO::UINT8, ProjectIO::TwoChannels, {}, Pairs({{0, 255}, {0, 255}})},
        {"full window", ProjectIO::UINT8, ProjectIO::SingleChannel, {{"u_threshold", "-4 0"}}, Pairs({{0, 255}})},
        {"top", ProjectIO::UINT8, ProjectIO::SingleChannel, {{"u_threshold", "0 0"}}, Pairs({{255, 255}})},
        {"16 bits", ProjectIO::UINT16, ProjectIO::SingleChannel, {{"u_threshold", "-1 -0.5"}},
         Pairs({{23336, 39268}})},
        {"32 bits", ProjectIO::UINT32, ProjectIO::SingleChannel, {}, Pairs({{0, 4294967295u}})},
        {"32 bits, top", ProjectIO::UINT32, ProjectIO::SingleChannel, {{"u_threshold", "0 0"}},
         Pairs({{4294967295u, 4294967295u}})},
        {"per channel",
         ProjectIO::UINT8,
         ProjectIO::TwoChannels,
         {{"u_channelThresholdsLow", "-1 -4.0 0 -4.0"}, {"u_channelThresholdsHigh", "0 -1 0 0"}},
         Pairs({{91, 255}, {0, 91}})},
        {"other uniforms ignored", ProjectIO::UINT8, ProjectIO::SingleChannel, {{"u_opacity", "0"}}, Pairs({{0, 255}})},
        {"malformed numbers left out",
         ProjectIO::UINT8,
         ProjectIO::TwoChannels,
         {{"u_threshold", "abc -1"}, {"u_channelThresholdsLow", "1e99999 -1"}},
         Pairs({{0, 91}, {91, 91}})},
        {"short texts", ProjectIO::UINT8, ProjectIO::SingleChannel, {{"u_threshold", "-1"}}, Pairs({{91, 255}})},
    };
    for (const Case& k : cases)
    {
        Project p = NewProject("thresholds");
        p.Init(k.type, k.channels, glm::ivec3(4), 1, 0);
        ProjectIO::DBAccessor db = p.GetDBAccessor();
        db.SetDirectory("default");
        ASSERT_TRUE(db.PutInExperiment("activeRenderer", std::string("MultipurposeShader")));
        for (const auto& s : k.settings)
            ASSERT_TRUE(db.PutInExperiment(k_shader + s.first, s.second));
        EXPECT_EQ(p.GetThresholds("default", 0), k.expected) << k.what;
    }

    // Renderer 1 has its own active shader and settings.
    Project p = NewProject("renderer1");
    p.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(4), 1, 0);
    ProjectIO::DBAccessor db = p.GetDBAccessor();
    db.SetDirectory("default");
    ASSERT_TRUE(db.PutInExperiment("activeRenderer1", std::string("Other")));
    ASSERT_TRUE(db.PutInExperiment("renders1::Other::u_threshold", std::string("0 0")));
    ASSERT_TRUE(db.PutInExperiment("activeRenderer", std::string("MultipurposeShader")));
    EXPECT_EQ(p.GetThresholds("default", 1), Pairs({{255, 255}}));
    EXPECT_EQ(p.GetThresholds("default", 0), Pairs({{0, 255}}));
    OrvTest::LogCapture log;
    EXPECT_EQ(p.GetThresholds("nowhere", 0), Pairs({{0, 0}}));
}

TEST(VolumeProperties, HistogramAndBlockHashOfTheRootBlock)
{
    const std::string parent = OrvTest::MakeScratchDir("histogram");
    Layout layout;
    layout.channels = ProjectIO::TwoChannels;
    layout.blockSize = glm::ivec3(16, 8, 4);
    layout.pyramidHeight = 0;
    Written w = WriteProject(parent, "scan", layout);
    const std::string rootFile = parent + "/root.bin";
    OrvTest::WriteFile(rootFile, w.blocks.at({0, 0}));

    Project p = ProjectIO::OpenProject(w.orv);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    p.EstimateHistogram();
    const std::vector<glm::vec4> bins = p.GetDBAccessor().Get("estimatedHistogram", std::vector<glm::vec4>());
    ASSERT_EQ(bins.size(), 256u);
    const OrvTest::ProcessResult expected = OrvTest::RunPython(R"PY(
import json, sys
import numpy as np
a = np.frombuffer(open(sys.argv[1], 'rb').read(), '<u2').reshape(-1, 2) >> 8
out = []
for c in range(2):
    counts = np.bincount(a[:, c], minlength=256).astype(np.float64)
    out.append(list(counts / max(1.0, counts[1:].max())))
print(json.dumps(out))
)PY",
                                                               {rootFile});
    Json::Value want;
    std::istringstream in(expected.output);
    in >> want;
    for (int b = 0; b < 256; ++b)
    {
        EXPECT_NEAR(bins[b][0], want[0][b].asDouble(), 1e-6) << b;
        EXPECT_NEAR(bins[b][1], want[1][b].asDouble(), 1e-6) << b;
        EXPECT_EQ(bins[b][2], 0.0f);
    }

    p.CreateBlockHash();
    const std::string hash =
        OrvTest::RunPython("import hashlib, sys\nprint(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest())\n",
                           {rootFile})
            .output;
    EXPECT_EQ(p.GetBlockHash() + "\n", hash);

    // Once stored, the histogram is not estimated again.
    const std::vector<glm::vec4> marker{glm::vec4(1, 2, 3, 4)};
    ASSERT_TRUE(p.GetDBAccessor().Put("estimatedHistogram", marker));
    p.EstimateHistogram();
    EXPECT_EQ(p.GetDBAccessor().Get("estimatedHistogram", std::vector<glm::vec4>()), marker);
}

// The gray total is the root block's per-channel sum times 8^height, 0 for
// channels the project lacks, stored once.
TEST(VolumeProperties, TotalGrayLevelOfTheRootBlock)
{
    const std::string parent = OrvTest::MakeScratchDir("graylevel");
    Layout layout;
    layout.channels = ProjectIO::TwoChannels;
    layout.blockSize = glm::ivec3(16, 8, 4);
    layout.pyramidHeight = 1;
    Written w = WriteProject(parent, "scan", layout);
    const std::string rootFile = parent + "/root.bin";
    OrvTest::WriteFile(rootFile, w.blocks.at({0, 0}));

    Project p = ProjectIO::OpenProject(w.orv);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    ASSERT_EQ(p.GetPyramidHeight(), 1);
    p.EstimateTotalGrayLevel();
    const OrvTest::ProcessResult expected = OrvTest::RunPython(R"PY(
import sys
import numpy as np
a = np.frombuffer(open(sys.argv[1], 'rb').read(), '<u2').reshape(-1, 2).astype(np.uint64)
sums = [int(a[:, c].sum()) * 8 ** 1 for c in range(2)] + [0, 0]
print(' '.join(str(v) for v in sums))
)PY",
                                                               {rootFile});
    std::string got;
    for (int c = 0; c < 4; ++c)
        got += (c ? " " : "") + std::to_string(p.GetTotalGrayLevelEstimate(c));
    EXPECT_EQ(got + "\n", expected.output);

    // Once stored, it is not estimated again.
    ASSERT_TRUE(p.GetDBAccessor().PutRaw("estimatedGrayLevelCh1", std::string(8, '\x01')));
    p.EstimateTotalGrayLevel();
    EXPECT_EQ(p.GetTotalGrayLevelEstimate(0), 0x0101010101010101ull);
}

// A root block that cannot be read ends the estimate and the hash with a
// message instead of a wait without end.
TEST(VolumeProperties, AnUnreadableRootBlockEndsTheWait)
{
    const std::string parent = OrvTest::MakeScratchDir("noroot");
    Layout layout;
    layout.pyramidHeight = 0;
    Written w = WriteProject(parent, "scan", layout);
    std::string bytes = OrvTest::ReadFile(w.orv);
    // Made unreadable for the cache: its size no longer matches the block.
    const uint64_t root = GetU64(bytes, MapFile(bytes).Entry(0));
    PutU32(bytes, root + 20 + 4, 12345);
    OrvTest::WriteFile(w.orv, bytes);

    Project p = ProjectIO::OpenProject(w.orv);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    OrvTest::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    p.EstimateHistogram();
    p.CreateBlockHash();
    p.EstimateTotalGrayLevel();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_NE(log.Text().find("was not estimated"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("block hash of"), std::string::npos) << log.Text();
    EXPECT_TRUE(p.GetDBAccessor().Get("estimatedHistogram", std::vector<glm::vec4>()).empty());
    EXPECT_EQ(p.GetBlockHash(), "");
    EXPECT_NE(log.Text().find("gray level of"), std::string::npos) << log.Text();
    std::string none;
    EXPECT_FALSE(p.GetDBAccessor().GetRaw("estimatedGrayLevelCh1", &none));
}

// Float, half-float and 32-bit projects without a stored range take it from
// their root block's finite samples in the image (the fixture's bytes read as
// floats hold not-a-number and infinities too), as numpy finds it, and their
// histogram estimate spreads those samples over the range (the bin of
// (v - lowest) x 256 / (highest - lowest), at most 255; not a number and the
// padding beyond the image in bin 0), normalised as for integers. A stored
// range is the one given.
TEST(VolumeProperties, FloatAndThirtyTwoBitSamplesHaveARangeAndAHistogramOverIt)
{
    struct Case
    {
        ProjectIO::DataType type;
        ProjectIO::Channels channels;
        const char* dtype;
        glm::ivec3 image;
    };
    const Case cases[] = {{ProjectIO::FLOAT, ProjectIO::SingleChannel, "<f4", {48, 16, 8}},
                          {ProjectIO::FLOAT, ProjectIO::TwoChannels, "<f4", {37, 16, 5}},
                          {ProjectIO::HALF_FLOAT, ProjectIO::SingleChannel, "<f2", {41, 11, 8}},
                          {ProjectIO::UINT32, ProjectIO::SingleChannel, "<u4", {45, 16, 7}}};
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(index);
        const std::string parent = OrvTest::MakeScratchDir("floatrange" + std::to_string(index++));
        const std::string rootFile = parent + "/root.bin";
        const Written w = WriteTwoLevels(parent, c.type, c.channels, rootFile,
                                         [&](Project& p) { p.SetUnpaddedImageDimensions(c.image); });
        Project p = ProjectIO::OpenProject(w.orv);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        const glm::vec2 range = p.GetSampleRange();
        p.EstimateHistogram();
        const int channels = static_cast<int>(c.channels);
        const OrvTest::ProcessResult expected = OrvTest::RunPython(R"PY(
import json, sys
import numpy as np
dtype, channels = sys.argv[2], int(sys.argv[3])
image = [int(v) for v in sys.argv[4:7]]
a = np.frombuffer(open(sys.argv[1], 'rb').read(), dtype)
row = 24 * channels + (-(24 * channels) % (4 // a.itemsize))
a = a.reshape(4, 8, row)[:, :, :24 * channels].reshape(4, 8, 24, channels).astype(np.float32)
# The root block holds the image halved once, rounded up.
ex, ey, ez = ((n + 1) // 2 for n in image)
inside = np.zeros(a.shape, bool)
inside[:ez, :ey, :ex] = True
finite = a[inside & np.isfinite(a)]
low, high = finite.min(), finite.max()
# In single precision, as the engine bins them.
scale = np.float32(256) / (high - low)
bins = []
for c in range(4):
    if c < channels:
        with np.errstate(invalid='ignore', over='ignore'):
            t = (a[..., c] - low) * scale
        t = np.where(inside[..., c] & (t > 0), t, 0)
        counts = np.bincount(np.minimum(np.nan_to_num(t, nan=0.0, posinf=255.0), 255).astype(int).ravel(),
                             minlength=256).astype(np.float64)
        bins.append(list(counts / max(1.0, counts[1:].max())))
    else:
        bins.append([0.0] * 256)
print(json.dumps({'low': float(low), 'high': float(high), 'bins': bins}))
)PY",
                                                                   {rootFile, c.dtype, std::to_string(channels),
                                                                    std::to_string(c.image.x), std::to_string(c.image.y),
                                                                    std::to_string(c.image.z)});
        ASSERT_EQ(expected.exitCode, 0) << expected.output;
        Json::Value want;
        std::istringstream in(expected.output);
        in >> want;
        EXPECT_FLOAT_EQ(range.x, want["low"].asFloat());
        EXPECT_FLOAT_EQ(range.y, want["high"].asFloat());
        const std::vector<glm::vec4> bins = p.GetDBAccessor().Get("estimatedHistogram", std::vector<glm::vec4>());
        ASSERT_EQ(bins.size(), 256u);
        int off = 0;
        for (int b = 0; b < 256; ++b)
            for (int ch = 0; ch < 4; ++ch)
            {
                // Bin 0 may exceed 1: within a float's precision.
                const double value = want["bins"][ch][b].asDouble();
                off += std::abs(bins[b][ch] - value) > 1e-6 * std::max(1.0, value) ? 1 : 0;
            }
        EXPECT_EQ(off, 0);

        p.SetSampleRange(glm::vec2(-3.0f, 5.0f));
        EXPECT_EQ(p.GetSampleRange(), glm::vec2(-3.0f, 5.0f));
    }
    // 16-bit samples are taken to 0..1 by their type.
    Project integer = NewProject("integer");
    integer.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(4), 1, 0);
    EXPECT_EQ(integer.GetSampleRange(), glm::vec2(0.0f, 1.0f));
}

TEST(VolumeProperties, ShaderSettingsAreCopiedFromAnotherProject)
{
    Project source = NewProject("source");
    Project target = NewProject("target");
    ProjectIO::DBAccessor from = source.GetDBAccessor();
    ProjectIO::DBAccessor to = target.GetDBAccessor();
    from.SetDirectory("default");
    ASSERT_TRUE(from.PutInExperiment("activeRenderer", std::string("MultipurposeShader")));
    ASSERT_TRUE(from.PutIntInExperiment("palette", 7));
    ASSERT_TRUE(from.PutInExperiment("renders::MultipurposeShader::u_opacity", std::string("0.5")));
    ASSERT_TRUE(from.PutInExperiment("renders1::Other::u_select", std::string("1 2")));
    source.AddExperiment("other");
    ASSERT_TRUE(from.PutRaw("other::renders::X::y", "not copied"));
    to.SetDirectory("default");
    ASSERT_TRUE(to.PutInExperiment("renders::Old::u_gone", std::string("stale")));

    target.CopyShaderSettingsFromProject(source);
    EXPECT_EQ(to.GetInExperiment("activeRenderer", ""), "MultipurposeShader");
    EXPECT_EQ(to.GetIntInExperiment("palette", -1), 7);
    EXPECT_EQ(to.GetInExperiment("renders::MultipurposeShader::u_opacity", ""), "0.5");
    EXPECT_EQ(to.GetInExperiment("renders1::Other::u_select", ""), "1 2");
    EXPECT_EQ(to.GetInExperiment("renders::Old::u_gone", "<absent>"), "<absent>");
    std::string value;
    EXPECT_FALSE(to.GetRaw("other::renders::X::y", &value));
}

// The estimates over each sample layout (one channel has loops of its own)
// against numpy on the same root block: the top byte's counts, normalised
// by the largest above bin 0, and the sums times 8^height.
TEST(VolumeProperties, EstimatesOfEverySampleLayoutMatchNumpy)
{
    struct Case
    {
        ProjectIO::DataType type;
        ProjectIO::Channels channels;
        const char* dtype;
        int shift;
    };
    const Case cases[] = {{ProjectIO::UINT16, ProjectIO::SingleChannel, "<u2", 8},
                          {ProjectIO::UINT8, ProjectIO::SingleChannel, "<u1", 0},
                          {ProjectIO::UINT8, ProjectIO::ThreeChannels, "<u1", 0},
                          {ProjectIO::UINT16, ProjectIO::FourChannels, "<u2", 8}};
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(index);
        const std::string parent = OrvTest::MakeScratchDir("estimates" + std::to_string(index++));
        const std::string rootFile = parent + "/root.bin";
        const Written w = WriteTwoLevels(parent, c.type, c.channels, rootFile);
        Project p = ProjectIO::OpenProject(w.orv);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        p.EstimateHistogram();
        p.EstimateTotalGrayLevel();
        const int channels = static_cast<int>(c.channels);
        const OrvTest::ProcessResult expected = OrvTest::RunPython(R"PY(
import json, sys
import numpy as np
channels, shift = int(sys.argv[3]), int(sys.argv[4])
a = np.frombuffer(open(sys.argv[1], 'rb').read(), sys.argv[2]).reshape(-1, channels).astype(np.uint64)
bins, sums = [], []
for c in range(4):
    if c < channels:
        counts = np.bincount((a[:, c] >> shift).astype(np.int64), minlength=256).astype(np.float64)
        bins.append(list(counts / max(1.0, counts[1:].max())))
        sums.append(str(int(a[:, c].sum()) * 8))
    else:
        bins.append([0.0] * 256)
        sums.append('0')
print(json.dumps({'bins': bins, 'sums': ' '.join(sums)}))
)PY",
                                                                   {rootFile, c.dtype, std::to_string(channels),
                                                                    std::to_string(c.shift)});
        Json::Value want;
        std::istringstream in(expected.output);
        in >> want;
        const std::vector<glm::vec4> bins = p.GetDBAccessor().Get("estimatedHistogram", std::vector<glm::vec4>());
        ASSERT_EQ(bins.size(), 256u);
        for (int b = 0; b < 256; ++b)
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(bins[b][ch], want["bins"][ch][b].asDouble(), 1e-6) << "bin " << b << " channel " << ch;
        std::string got;
        for (int ch = 0; ch < 4; ++ch)
            got += (ch ? " " : "") + std::to_string(p.GetTotalGrayLevelEstimate(ch));
        EXPECT_EQ(got, want["sums"].asString());
    }
}
