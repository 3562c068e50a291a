// Conversions of TIFF stacks into project files, checked against numpy by
// an independent reader of the block file (checkproject.py).

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/conversion/blockaddressing.h"
#include "foundation/voxels/readers/openreaders.h"
#include "projectfileio/project/projectio.h"

namespace
{
const std::string k_here = ORV_TEST_SOURCE_DIR;

struct Stack
{
    std::string tiff; // the file, or the folder of planes
    std::string npy;
};

Stack MakeStack(const std::string& name, glm::ivec3 size, const std::string& dtype, int channels, int seed,
                bool planes = false)
{
    const std::string out = OrvTest::MakeScratchDir("stacks") + "/" + name;
    const OrvTest::ProcessResult r = OrvTest::RunPython(
        OrvTest::ReadFile(k_here + "/makestack.py"),
        {out, std::to_string(size.x), std::to_string(size.y), std::to_string(size.z), dtype,
         std::to_string(channels), std::to_string(seed), planes ? "planes" : "multipage"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return {planes ? out : out + ".tif", out + ".npy"};
}

std::string Check(const std::string& orv, const std::string& npy, glm::ivec3 block, int height,
                  const std::vector<std::string>& levels = {})
{
    std::vector<std::string> args{orv, npy, std::to_string(block.x), std::to_string(block.y),
                                  std::to_string(block.z), std::to_string(height)};
    args.insert(args.end(), levels.begin(), levels.end());
    const OrvTest::ProcessResult r = OrvTest::RunPython(OrvTest::ReadFile(k_here + "/checkproject.py"), args);
    EXPECT_EQ(r.exitCode, 0);
    return r.output;
}

// Converts input into a new project at orv and closes it.
std::string ConvertInto(DataProvider input, const std::string& orv)
{
    ProjectIO::Project project;
    std::string error;
    if (!CreateProjectFile(orv, project, error))
        return error;
    ConversionDriver driver;
    driver.SetInput(input);
    driver.SetOutput(project);
    driver.Start();
    EXPECT_EQ(driver.GetPercentage(), 100.0f);
    const std::string failure = driver.GetError();
    if (failure.empty())
    {
        EXPECT_EQ(project.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
    }
    return failure;
}

// Every voxel of a plane reader, served as any box (zero beyond the image),
// so the same input also takes the other leaf path.
class BoxReader : public IReader
{
public:
    explicit BoxReader(DataProvider planes) : m_planes(planes)
    {
        const glm::ivec3 s = planes.GetSize();
        m_volume = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(planes.GetDataType(),
                                                                                    planes.GetChannelsCount()),
                                          s);
        for (int z = 0; z < s.z; ++z)
            m_volume.Place(planes.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(s.x, s.y, 1), 0), glm::ivec3(0, 0, z));
    }
    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int) override
    {
        Raster r = Raster::ConstructEmpty(m_volume.GetDataType(), size);
        const glm::ivec3 lo = glm::max(offset, glm::ivec3(0));
        const glm::ivec3 hi = glm::min(offset + size, m_volume.GetSize());
        if (glm::all(glm::lessThan(lo, hi)))
            r.Place(m_volume.Crop(lo, hi - lo), lo - offset);
        return r;
    }
    glm::ivec3 GetSize() const override { return m_volume.GetSize(); }
    int GetFrameCount() const override { return 1; }
    ProjectIO::DataType GetDataType() const override { return m_planes.GetDataType(); }
    ProjectIO::Channels GetChannelsCount() const override { return m_planes.GetChannelsCount(); }
    bool HasSupportOfArbitraryReads() const override { return true; }

private:
    DataProvider m_planes;
    Raster m_volume;
};

// Every level of the first time point read back through the engine, each
// as one raw file, as checkproject.py takes them.
std::vector<std::string> ReadLevels(const std::string& orv, const std::string& folder, bool synchronous)
{
    std::vector<std::string> args;
    ProjectIO::Project project = ProjectIO::OpenProject(orv);
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    if (project.GetStatus() != ProjectIO::PS_VALID)
        return args;
    const glm::ivec3 block = project.GetBlockSize();
    for (int depth = 0; depth <= project.GetPyramidHeight(); ++depth)
    {
        const glm::vec3 extent(block * (1 << depth));
        const Raster level = GetCustomBlock(project, 0, depth, glm::vec3(0), extent, synchronous);
        EXPECT_EQ(level.GetSize(), glm::ivec3(extent));
        const std::string raw = folder + "/level" + std::to_string(depth) + ".raw";
        OrvTest::WriteFile(raw, std::string(reinterpret_cast<const char*>(level.GetData()), level.GetDataSize()));
        args.insert(args.end(), {"level", std::to_string(depth), raw});
    }
    project.Close();
    return args;
}

const char* const k_readStoredSize = R"PY(
import os, struct, subprocess, sys, tempfile
import plyvel
folder = tempfile.mkdtemp()
subprocess.run(['unzip', '-q', sys.argv[1], '-d', folder], check=True)
db = plyvel.DB(folder, create_if_missing=False)
value = db.get(b'originalImageDimensions')
print(' '.join(str(v) for v in struct.unpack('<3i', value)) if value else 'missing')
)PY";

// What an opening would otherwise work out from the first block, stored by
// the conversion: the hash of its bytes and the sum of its voxels, from the
// source array padded as the block is (SOURCE.npy, the block's extent).
const char* const k_checkDerived = R"PY(
import hashlib, struct, subprocess, sys, tempfile
import numpy as np
import plyvel
folder = tempfile.mkdtemp()
subprocess.run(['unzip', '-q', sys.argv[1], '-d', folder], check=True)
db = plyvel.DB(folder, create_if_missing=False)
source = np.load(sys.argv[2])[0, ..., 0]
block = np.zeros(tuple(int(v) for v in sys.argv[3:6])[::-1], dtype=source.dtype)
block[:source.shape[0], :source.shape[1], :source.shape[2]] = source
problems = []
stored = db.get(b'blockHash')
digest = hashlib.sha256(block.astype('<u2').tobytes()).hexdigest().encode()
if stored != struct.pack('<i', len(digest)) + digest:
    problems.append('blockHash %r' % stored)
total = db.get(b'estimatedGrayLevelCh1')
if total is None or len(total) != 8 or struct.unpack('<Q', total)[0] != int(source.sum(dtype=np.uint64)):
    problems.append('estimatedGrayLevelCh1 %r' % total)
if db.get(b'estimatedHistogram') is None:
    problems.append('no estimatedHistogram')
print('; '.join(problems) or 'ok')
)PY";
} // namespace

TEST(ConvertFiles, SixteenBitStackReadsBackExactly)
{
    const Stack stack = MakeStack("gray16", {300, 200, 70}, "uint16", 1, 11);
    const std::string orv = OrvTest::MakeScratchDir("out16") + "/gray16.orv";
    ASSERT_EQ(ConvertInto(OpenTIFF(stack.tiff), orv), "");
    EXPECT_EQ(Check(orv, stack.npy, {300, 200, 72}, 0, ReadLevels(orv, OrvTest::MakeScratchDir("back16"), true)),
              "ok\n");
    // The image's own size is in the project's metadata.
    const std::string archive = orv.substr(0, orv.size() - 4) + ".ovm";
    EXPECT_EQ(OrvTest::RunPython(k_readStoredSize, {archive}).output, "300 200 70\n");
    EXPECT_EQ(OrvTest::RunPython(k_checkDerived, {archive, stack.npy, "300", "200", "72"}).output, "ok\n");
}

TEST(ConvertFiles, EveryLevelEqualsTheHalvedImage)
{
    struct Case
    {
        std::string name, dtype;
        glm::ivec3 size;
        int channels;
        glm::ivec3 block;
        int height;
    } cases[] = {
        // Sides beyond 2048 voxels make a tree of small blocks; the image
        // ends inside the last block on every axis.
        {"gray16", "uint16", {4100, 24, 20}, 1, {1028, 8, 8}, 2},
        {"rgb8", "uint8", {2100, 21, 13}, 3, {1052, 12, 8}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Stack stack = MakeStack(c.name, c.size, c.dtype, c.channels, 31);
        const std::string folder = OrvTest::MakeScratchDir(c.name);
        const std::string orv = folder + "/" + c.name + ".orv";
        ASSERT_EQ(ConvertInto(OpenTIFF(stack.tiff), orv), "");
        // Read back block by block, waiting for each, and through the
        // project's loader.
        EXPECT_EQ(Check(orv, stack.npy, c.block, c.height, ReadLevels(orv, folder, true)), "ok\n");
        EXPECT_EQ(Check(orv, stack.npy, c.block, c.height, ReadLevels(orv, folder, false)), "ok\n");
    }
}

// Where the image ends inside the last block, a halved voxel whose two
// samples along an axis both lie in the image averages both; only samples in
// the padding are left out. Odd and even extents on every axis, one and two
// levels above the leaves, through both leaf paths, for intensities and
// labels.
TEST(ConvertFiles, ParentsAtTheFarEdgeTakeEveryChildInTheImage)
{
    struct Case
    {
        std::string name, dtype;
        glm::ivec3 size;
        bool boxes, mask;
        glm::ivec3 block;
        int height;
    } cases[] = {
        {"noisy8", "uint8", {520, 500, 270}, false, false, {260, 252, 136}, 1},
        {"odd", "uint16", {2101, 21, 13}, false, false, {1052, 12, 8}, 1},
        {"oddboxes", "uint16", {2101, 21, 13}, true, false, {1052, 12, 8}, 1},
        {"even", "uint8", {2100, 22, 14}, true, false, {1052, 12, 8}, 1},
        {"deep", "uint16", {4101, 9, 7}, false, false, {1028, 4, 4}, 2},
        {"deepboxes", "uint16", {4101, 9, 7}, true, false, {1028, 4, 4}, 2},
        {"labels", "uint16", {2101, 22, 13}, false, true, {1052, 12, 8}, 1},
        {"labelboxes", "uint16", {4101, 9, 7}, true, true, {1028, 4, 4}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Stack stack = MakeStack(c.name, c.size, c.dtype, 1, 61);
        const std::string folder = OrvTest::MakeScratchDir(c.name);
        DataProvider planes = OpenTIFF(stack.tiff);
        DataProvider input = c.boxes ? DataProvider(std::make_shared<BoxReader>(planes)) : planes;
        if (!c.mask)
        {
            const std::string orv = folder + "/" + c.name + ".orv";
            ASSERT_EQ(ConvertInto(input, orv), "");
            EXPECT_EQ(Check(orv, stack.npy, c.block, c.height), "ok\n");
            continue;
        }
        ProjectIO::Project mask = ProjectIO::CreateProject(folder, c.name + ".ovk", true);
        ConversionDriver driver(true);
        driver.SetInput(input);
        driver.SetOutput(mask);
        driver.Start();
        ASSERT_EQ(driver.GetError(), "");
        mask.Close();
        EXPECT_EQ(Check(folder + "/" + c.name + ".ovk", stack.npy, c.block, c.height, {"mask"}), "ok\n");
    }
}

TEST(ConvertFiles, MaskFilesTakeTheMostFrequentLabel)
{
    // Labels 0 to 3 in runs, as a segmentation leaves them.
    const char* const makeLabels = R"PY(
import sys
import numpy as np
rng = np.random.default_rng(41)
z, y, x = 9, 10, 2100
labels = (rng.integers(0, 4, size=(z, y, x // 3 + 1), dtype=np.uint16).repeat(3, axis=2)[:, :, :x])
np.save(sys.argv[1], labels.reshape((1, z, y, x, 1)))
labels.tofile(sys.argv[2])
)PY";
    const std::string folder = OrvTest::MakeScratchDir("mask");
    ASSERT_EQ(OrvTest::RunPython(makeLabels, {folder + "/labels.npy", folder + "/labels.raw"}).exitCode, 0);
    const std::string raw = OrvTest::ReadFile(folder + "/labels.raw");
    class Labels : public IReader
    {
    public:
        explicit Labels(std::string bytes) : m_bytes(std::move(bytes)) {}
        using IReader::ReadBlock;
        Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int) override
        {
            Raster r = Raster::ConstructEmpty(Raster::R16, size);
            for (int z = 0; z < size.z; ++z)
                for (int y = 0; y < size.y; ++y)
                    for (int x = 0; x < size.x; ++x)
                    {
                        const glm::ivec3 p = offset + glm::ivec3(x, y, z);
                        if (glm::all(glm::lessThan(p, GetSize())))
                            std::memcpy(r.GetScanLinePtr(y, z) + 2 * x,
                                        m_bytes.data() + 2 * ((size_t(p.z) * 10 + p.y) * 2100 + p.x), 2);
                    }
            return r;
        }
        glm::ivec3 GetSize() const override { return glm::ivec3(2100, 10, 9); }
        int GetFrameCount() const override { return 1; }
        ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT16; }
        ProjectIO::Channels GetChannelsCount() const override { return ProjectIO::SingleChannel; }
        bool HasSupportOfArbitraryReads() const override { return true; }

    private:
        std::string m_bytes;
    };
    ProjectIO::Project mask = ProjectIO::CreateProject(folder, "labels.ovk", true);
    ConversionDriver driver(true);
    driver.SetInput(DataProvider(std::make_shared<Labels>(raw)));
    driver.SetOutput(mask);
    driver.Start();
    ASSERT_EQ(driver.GetError(), "");
    mask.Close();
    EXPECT_EQ(Check(folder + "/labels.ovk", folder + "/labels.npy", {1052, 8, 8}, 1, {"mask"}), "ok\n");
}

TEST(ConvertFiles, RGBStackFromAFolderOfPlanes)
{
    const Stack stack = MakeStack("rgb", {150, 101, 37}, "uint8", 3, 12, true);
    std::vector<std::string> files;
    for (int z = 1; z <= 37; ++z)
        files.push_back(stack.tiff + "/z_" + std::to_string(z) + ".tif");
    const std::string orv = OrvTest::MakeScratchDir("outrgb") + "/rgb.orv";
    ASSERT_EQ(ConvertInto(OpenTIFFs(files, false), orv), "");
    EXPECT_EQ(Check(orv, stack.npy, {152, 104, 40}, 0, ReadLevels(orv, OrvTest::MakeScratchDir("backrgb"), true)),
              "ok\n");
}

TEST(ConvertFiles, BothLeafPathsWriteTheSameBlocks)
{
    const Stack stack = MakeStack("paths", {2090, 30, 17}, "uint16", 1, 13);
    const std::string folder = OrvTest::MakeScratchDir("paths");
    DataProvider planes = OpenTIFF(stack.tiff);
    ASSERT_EQ(ConvertInto(planes, folder + "/planes.orv"), "");
    ASSERT_EQ(ConvertInto(DataProvider(std::make_shared<BoxReader>(planes)), folder + "/boxes.orv"), "");
    EXPECT_EQ(Check(folder + "/planes.orv", stack.npy, {1048, 16, 12}, 1), "ok\n");
    EXPECT_EQ(Check(folder + "/boxes.orv", stack.npy, {1048, 16, 12}, 1), "ok\n");
}

TEST(ConvertFiles, AProjectIsNeverMadeOverExistingFiles)
{
    const std::string folder = OrvTest::MakeScratchDir("existing");
    ProjectIO::Project project;
    std::string error;
    OrvTest::WriteFile(folder + "/taken.orv", "mine");
    EXPECT_FALSE(CreateProjectFile(folder + "/taken.orv", project, error));
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
    EXPECT_EQ(OrvTest::ReadFile(folder + "/taken.orv"), "mine");

    // The conversion log is the project's own: another project's or a user's
    // log.txt beside it is left alone, and a log of the project's name is
    // added to, not started anew.
    OrvTest::WriteFile(folder + "/log.txt", "my notes\n");
    OrvTest::WriteFile(folder + "/other.log", "earlier\n");
    const Stack stack = MakeStack("logged", {40, 30, 6}, "uint8", 1, 15);
    ASSERT_EQ(ConvertInto(OpenTIFF(stack.tiff), folder + "/other.orv"), "");
    EXPECT_EQ(OrvTest::ReadFile(folder + "/log.txt"), "my notes\n");
    const std::string log = OrvTest::ReadFile(folder + "/other.log");
    EXPECT_EQ(log.rfind("earlier\nStarting log.\n", 0), 0u) << log;

    EXPECT_FALSE(CreateProjectFile(folder + "/noextension", project, error));
    EXPECT_FALSE(CreateProjectFile(folder + "/taken.orv/inside.orv", project, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST(ConvertFiles, AFailedConversionIsReportedAndRemoved)
{
    const Stack stack = MakeStack("short", {64, 48, 20}, "uint16", 1, 14);
    // A stack whose last pages are cut off: the reader sees 20 planes but
    // cannot decode the last ones.
    std::string bytes = OrvTest::ReadFile(stack.tiff);
    const std::string cut = OrvTest::MakeScratchDir("cut") + "/cut.tif";
    OrvTest::WriteFile(cut, bytes);
    DataProvider input = OpenTIFF(cut);
    ASSERT_EQ(input.GetSize(), glm::ivec3(64, 48, 20));
    std::filesystem::resize_file(cut, bytes.size() / 2);
    const std::string orv = OrvTest::MakeScratchDir("failed") + "/failed.orv";
    const std::string error = ConvertInto(input, orv);
    EXPECT_NE(error.find("could not be read"), std::string::npos) << error;
    RemoveProjectFile(orv);
    EXPECT_FALSE(std::filesystem::exists(orv));
    EXPECT_FALSE(std::filesystem::exists(orv.substr(0, orv.size() - 4) + ".ovm"));
}

namespace
{
// Joins the arrays of single time points into one of all of them.
const char* const k_joinFrames = R"PY(
import sys
import numpy as np
np.save(sys.argv[1], np.concatenate([np.load(path) for path in sys.argv[2:]], axis=0))
)PY";

std::string JoinFrames(const std::string& out, const std::vector<std::string>& npys)
{
    std::vector<std::string> args{out};
    args.insert(args.end(), npys.begin(), npys.end());
    const OrvTest::ProcessResult r = OrvTest::RunPython(k_joinFrames, args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return out;
}

// The finished project at orv, open for adding blocks.
ProjectIO::Project Reopen(const std::string& orv)
{
    ProjectIO::Project project = ProjectIO::OpenProject(orv);
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    return project;
}

int CountLines(const std::string& text, const std::string& what)
{
    int n = 0;
    for (const std::string& line : OrvTest::SplitLines(text))
        n += line.find(what) != std::string::npos;
    return n;
}
} // namespace

// A project of three time points takes a fourth from another stack, through
// both leaf paths; every block of all four equals numpy's.
TEST(ConvertFiles, AnAddedTimepointGrowsTheProject)
{
    struct Case
    {
        std::string name, dtype;
        glm::ivec3 size;
        int channels;
        bool boxes;
        glm::ivec3 block;
        int height;
    } cases[] = {
        {"grow16", "uint16", {2100, 20, 12}, 1, false, {1052, 12, 8}, 1},
        {"growboxes", "uint16", {2100, 20, 12}, 1, true, {1052, 12, 8}, 1},
        {"growrgb", "uint8", {64, 48, 9}, 3, false, {64, 48, 12}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Stack> stacks;
        for (int seed = 1; seed <= 4; ++seed)
            stacks.push_back(MakeStack(c.name + std::to_string(seed), c.size, c.dtype, c.channels, 40 + seed));
        const std::string folder = OrvTest::MakeScratchDir(c.name);
        const std::string orv = folder + "/" + c.name + ".orv";
        ASSERT_EQ(ConvertInto(OpenTIFFs({stacks[0].tiff, stacks[1].tiff, stacks[2].tiff}, true), orv), "");

        ProjectIO::Project project = Reopen(orv);
        ASSERT_EQ(project.GetFrameCount(), 3);
        {
            DataProvider added = OpenTIFF(stacks[3].tiff);
            ConversionDriver driver;
            driver.SetInput(c.boxes ? DataProvider(std::make_shared<BoxReader>(added)) : added);
            driver.SetOutput(project);
            driver.AddTimepoint();
            EXPECT_EQ(driver.GetError(), "");
            EXPECT_EQ(driver.GetPercentage(), 100.0f);
            EXPECT_EQ(project.GetFrameCount(), 4);
        }
        project.Close();
        project = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());

        const std::string all = JoinFrames(folder + "/all.npy", {stacks[0].npy, stacks[1].npy, stacks[2].npy,
                                                                 stacks[3].npy});
        EXPECT_EQ(Check(orv, all, c.block, c.height), "ok\n");
        ProjectIO::Project reopened = Reopen(orv);
        EXPECT_EQ(reopened.GetFrameCount(), 4);
        reopened.Close();
    }
}

// Fragments pasted into the second time point: at the origin, moved across
// block borders, and turned by a quarter about z so that part of its box
// keeps the project's voxels; the result equals numpy's paste and halving.
TEST(ConvertFiles, PastedFragmentsMatchNumpy)
{
    const Stack first = MakeStack("paste0", {2100, 20, 12}, "uint16", 1, 51);
    const Stack second = MakeStack("paste1", {2100, 20, 12}, "uint16", 1, 52);
    const std::string folder = OrvTest::MakeScratchDir("paste");
    const std::string orv = folder + "/paste.orv";
    ASSERT_EQ(ConvertInto(OpenTIFFs({first.tiff, second.tiff}, true), orv), "");

    const char* const makeFragments = R"PY(
import sys
import numpy as np
rng = np.random.default_rng(106)
for name, shape in (('a', (6, 10, 30, 1)), ('b', (5, 8, 40, 1))):
    f = rng.integers(0, 65536, size=shape, dtype=np.uint16)
    np.save(sys.argv[1] + '/' + name + '.npy', f)
    f.tofile(sys.argv[1] + '/' + name + '.raw')
)PY";
    ASSERT_EQ(OrvTest::RunPython(makeFragments, {folder}).exitCode, 0);
    auto load = [&](const std::string& name, glm::ivec3 size) {
        const std::string bytes = OrvTest::ReadFile(folder + "/" + name + ".raw");
        Raster r = Raster::ConstructEmpty(Raster::R16, size);
        const size_t row = 2 * static_cast<size_t>(size.x);
        for (int z = 0; z < size.z; ++z)
            for (int y = 0; y < size.y; ++y)
                std::memcpy(r.GetScanLinePtr(y, z), bytes.data() + row * (size_t(z) * size.y + y), row);
        return r;
    };
    const Raster a = load("a", {30, 10, 6});
    const Raster b = load("b", {40, 8, 5});

    glm::mat4 moved(1.0f);
    moved[3] = glm::vec4(1040.0f, 5.0f, 4.0f, 1.0f);
    // x' = 1056 - y, y' = 2 + x, z' = 5 + z: the box reaches beyond the
    // project in y and is cut there.
    glm::mat4 turned(1.0f);
    turned[0] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    turned[1] = glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f);
    turned[3] = glm::vec4(1056.0f, 2.0f, 5.0f, 1.0f);
    const std::vector<std::pair<std::pair<std::string, Raster>, glm::mat4>> pastes = {
        {{"a", a}, glm::mat4(1.0f)}, {{"b", b}, moved}, {{"b", b}, turned}};

    std::vector<std::string> args;
    {
        ProjectIO::Project project = Reopen(orv);
        ConversionDriver driver;
        driver.SetOutput(project);
        for (const auto& paste : pastes)
        {
            OrvTest::LogCapture log;
            driver.AddImageFragment(paste.first.second, paste.second, 1);
            EXPECT_EQ(driver.GetError(), "");
            EXPECT_EQ(driver.GetPercentage(), 100.0f);
            EXPECT_EQ(CountLines(log.Text(), "offset for path"), 8);
            args.insert(args.end(), {"fragment", "1", folder + "/" + paste.first.first + ".npy"});
            for (int column = 0; column < 4; ++column)
                for (int row = 0; row < 4; ++row)
                    args.push_back(std::to_string(paste.second[column][row]));
        }
        EXPECT_EQ(project.GetFrameCount(), 2);
        project.Close();
    }
    const std::string all = JoinFrames(folder + "/all.npy", {first.npy, second.npy});
    EXPECT_EQ(Check(orv, all, {1052, 12, 8}, 1, args), "ok\n");
}
