// The readers over the projects open in a real Core: the region of interest
// of the current project as a volume of its own, checked against numpy
// slices of the converted stack, and the colour settings carried to the
// region's new project, read back from its metadata archive by plyvel.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/scene/combinedvolumereader.h"
#include "foundation/voxels/readers/scene/projectextractorreader.h"
#include "projects/projecttestsupport.h"

// Sets the current region as the box editing would.
struct ROIManagerTestAccess
{
    static void SetBox(ROIManager& roi, const glm::vec3& min, const glm::vec3& max)
    {
        roi.m_roiMin = min;
        roi.m_roiMax = max;
        roi.m_roiDimensions = glm::abs(max - min);
    }
};

namespace
{
const std::string k_scripts = ORV_CONVERSION_SCRIPTS;

// A seeded stack converted into a project (OUT.orv, the voxels in OUT.npy as
// (1, z, y, x, c)); voxel size as given.
std::string ConvertedStack(const std::string& out, glm::ivec3 size, const std::string& dtype, int channels,
                           glm::vec3 voxel)
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(
        OrvTest::ReadFile(k_scripts + "/makestack.py"),
        {out, std::to_string(size.x), std::to_string(size.y), std::to_string(size.z), dtype,
         std::to_string(channels), "5", "multipage"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ProjectIO::Project made;
    std::string error;
    EXPECT_TRUE(CreateProjectFile(out + ".orv", made, error)) << error;
    ConversionDriver driver;
    driver.SetInput(OpenTIFF(out + ".tif"));
    driver.SetOutput(made);
    driver.Start();
    EXPECT_EQ(driver.GetError(), "");
    made.SetVoxelSize(voxel);
    made.Close();
    return out + ".orv";
}

// frames seeded stacks, one file each, converted as the time points of one
// project; the voxels in OUT.npy as (frames, z, y, x, c).
std::string ConvertedFrames(const std::string& out, glm::ivec3 size, const std::string& dtype, int channels,
                            int frames)
{
    std::vector<std::string> files;
    std::string npys;
    for (int f = 0; f < frames; ++f)
    {
        const std::string name = out + "_" + std::to_string(f);
        const OrvTest::ProcessResult r = OrvTest::RunPython(
            OrvTest::ReadFile(k_scripts + "/makestack.py"),
            {name, std::to_string(size.x), std::to_string(size.y), std::to_string(size.z), dtype,
             std::to_string(channels), std::to_string(20 + f), "multipage"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        files.push_back(name + ".tif");
        npys += " " + name + ".npy";
    }
    const OrvTest::ProcessResult joined = OrvTest::RunPython(
        "import sys\nimport numpy as np\n"
        "np.save(sys.argv[1], np.concatenate([np.load(f) for f in sys.argv[2].split()]))\n",
        {out + ".npy", npys});
    EXPECT_EQ(joined.exitCode, 0) << joined.output;
    ProjectIO::Project made;
    std::string error;
    EXPECT_TRUE(CreateProjectFile(out + ".orv", made, error)) << error;
    ConversionDriver driver;
    driver.SetInput(OpenTIFFs(files, true));
    driver.SetOutput(made);
    driver.Start();
    EXPECT_EQ(driver.GetError(), "");
    EXPECT_EQ(made.GetFrameCount(), frames);
    made.Close();
    return out + ".orv";
}

// The bytes of src[frame, z0:z0+sz, y0:y0+sy, x0:x0+sx, channels] laid out as
// a raster (rows padded to four bytes).
std::string Slice(const std::string& npy, glm::ivec3 start, glm::ivec3 size, const std::vector<int>& channels)
{
    std::string list;
    for (int c : channels)
        list += (list.empty() ? "" : ",") + std::to_string(c);
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"PY(
import sys
import numpy as np
src = np.load(sys.argv[1])
x, y, z, sx, sy, sz = (int(v) for v in sys.argv[2:8])
channels = [int(c) for c in sys.argv[8].split(',')]
part = np.ascontiguousarray(src[0, z:z + sz, y:y + sy, x:x + sx][..., channels])
rows = part.reshape(sz * sy, -1).view(np.uint8)
stride = (rows.shape[1] + 3) // 4 * 4
out = np.zeros((sz * sy, stride), np.uint8)
out[:, :rows.shape[1]] = rows
sys.stdout.write(out.tobytes().hex())
)PY",
                                                         {npy, std::to_string(start.x), std::to_string(start.y),
                                                          std::to_string(start.z), std::to_string(size.x),
                                                          std::to_string(size.y), std::to_string(size.z), list});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

std::string Hex(const Raster& raster)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    const unsigned char* data = raster.GetData();
    for (uint64_t i = 0; data && i < raster.GetDataSize(); ++i)
    {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

class SceneReaders : public ProjectTest::EngineProjectTest
{
};
} // namespace

// The region's size in voxels rounds each side up; blocks hold the region's
// voxels with the listed channels in list order.
TEST_F(SceneReaders, ExtractorDeliversTheRegionWithTheListedChannels)
{
    const std::string dir = OrvTest::MakeScratchDir("extractor");
    const std::string orv = ConvertedStack(dir + "/rgb", {18, 13, 10}, "uint8", 3, {1.0f, 1.0f, 0.5f});
    VoxelProject* project = ProjectTest::OpenCurrentProject(m_core.get(), orv);
    ASSERT_TRUE(project->IsOpen());
    ROIManager& roi = *project->GetROIManager();

    // 10.5 x 4 x 2 units at voxel size (1, 1, 0.5).
    ROIManagerTestAccess::SetBox(roi, glm::vec3(-3.0f), glm::vec3(-3.0f) + glm::vec3(10.5f, 4.0f, 2.0f));
    ProjectExtractorReader reader(m_core.get());
    EXPECT_EQ(reader.GetSize(), glm::ivec3(11, 4, 4));
    EXPECT_EQ(static_cast<int>(reader.GetChannelsCount()), 3);

    // A region starting at voxel (2, 1, 3) of the volume, 5 x 4 x 3 voxels.
    const glm::vec3 voxel(1.0f, 1.0f, 0.5f);
    const glm::vec3 half = project->GetProjectFile().GetProjectDimensions() / 2.0f;
    const glm::vec3 min = -half + glm::vec3(2, 1, 3) * voxel;
    ROIManagerTestAccess::SetBox(roi, min, min + glm::vec3(5, 4, 3) * voxel);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(5, 4, 3));
    struct Case
    {
        std::vector<int> included, delivered;
        glm::ivec3 offset, size;
    } cases[] = {
        {{2, 0}, {2, 0}, {0, 0, 0}, {5, 4, 3}},
        {{2, 0}, {2, 0}, {1, 2, 1}, {3, 2, 2}},
        {{0, 1, 2}, {0, 1, 2}, {0, 0, 0}, {5, 4, 3}},
        {{1}, {1}, {0, 0, 0}, {5, 4, 3}},
        {{2, 1, 0}, {2, 1, 0}, {0, 0, 0}, {5, 4, 3}},
        {{}, {0, 1, 2}, {0, 0, 0}, {5, 4, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.included));
        reader.SetIncludedChannels(c.included);
        EXPECT_EQ(static_cast<size_t>(reader.GetChannelsCount()), c.delivered.size());
        const Raster block = reader.ReadBlock(c.offset, c.size, 0);
        ASSERT_EQ(block.GetSize(), c.size);
        EXPECT_EQ(Hex(block), Slice(dir + "/rgb.npy", glm::ivec3(2, 1, 3) + c.offset, c.size, c.delivered));
    }
    // A channel the project lacks is left out, with a word.
    OrvTest::LogCapture log;
    reader.SetIncludedChannels({3, 1});
    EXPECT_EQ(static_cast<int>(reader.GetChannelsCount()), 1);
    EXPECT_NE(log.Text().find("Channel 3 cannot be extracted"), std::string::npos) << log.Text();
}

// The colour switch list and the current render's parameters go to the new
// project under the preset's names, reduced to the chosen channels.
TEST_F(SceneReaders, ColoursAreCarriedToTheRegionProject)
{
    const std::string dir = OrvTest::MakeScratchDir("colours");
    const std::string orv = ConvertedStack(dir + "/src", {8, 8, 4}, "uint8", 3, glm::vec3(1.0f));
    VoxelProject* source = ProjectTest::OpenCurrentProject(m_core.get(), orv);
    ASSERT_TRUE(source->IsOpen());
    RenderSchemes::Render* render =
        source->GetRenderSchemes()->GetRender(source->GetRenderSchemes()->GetCurrentRenderID());
    ASSERT_NE(render, nullptr);
    Json::Value values;
    values["u_channelContrasts"] = "0.8 1.2 1 1";
    values["u_channelThresholdsLow"] = "0.1 0.2 0.3 0.4";
    values["u_channelThresholdsHigh"] = "0.5 0.6 0.7 0.8";
    values["u_intensity_rgb"] = "0.25 0.5 0.75";
    values["u_intensity_alpha"] = "1.5";
    render->Deserialize(values);
    ProjectIO::DBAccessor sourceDB = source->GetProjectFile().GetDBAccessor();
    ASSERT_TRUE(sourceDB.PutInExperiment("colorSwitch::", std::vector<int>{3, 4, 5}));
    ASSERT_TRUE(sourceDB.PutInExperiment("lorSwitch::", std::vector<int>{7, 8, 9}));

    struct Case
    {
        int preset;
        std::vector<int> channels;
        std::string checks;
    } cases[] = {
        {0, {1},
         "expect_str('renders::' + name + '::u_contrast', '1.20000')\n"
         "expect_str('renders::' + name + '::u_threshold', '0.20000 0.60000')\n"
         "expect_str('renders::' + name + '::u_intensity', '0.50000')\n"
         "expect_ints('colorSwitch::', [4])\n"
         "expect_absent('renders::' + name + '::u_channelContrasts')\n"},
        {0, {3},
         "expect_str('renders::' + name + '::u_intensity', '1.50000')\n"
         "expect_ints('colorSwitch::', [])\n"},
        {2, {1, 0},
         "expect_str('renders2::' + name + '::u_channelContrasts', '1.20000 0.80000 1.00000 1.00000')\n"
         "expect_str('renders2::' + name + '::u_intensity_rgb', '0.50000 0.25000 0.75000')\n"
         "expect_ints('lorSwitch::', [8, 7])\n"
         "expect_absent('renders::' + name + '::u_channelContrasts')\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.preset);
        const std::string path = ProjectTest::WriteSmallProjectFile("target" + std::to_string(c.preset) +
                                                                        std::to_string(c.channels.size()),
                                                                    static_cast<int>(c.channels.size()));
        ProjectIO::Project target = ProjectIO::OpenProject(path);
        const std::string experiment = target.GetCurrentExperiment();
        EXPECT_TRUE(ProjectExtractorReader::CopyColorsToROIProject(source, target, c.preset, c.channels));
        target.Close();
        const OrvTest::ProcessResult r = OrvTest::RunPython(std::string(R"PY(
import struct, subprocess, sys, tempfile
import plyvel
folder = tempfile.mkdtemp()
subprocess.run(['unzip', '-q', sys.argv[1], '-d', folder], check=True)
db = plyvel.DB(folder, create_if_missing=False)
exp, name = sys.argv[2], sys.argv[3]
problems = []
def get(item):
    return db.get((exp + '::' + item).encode())
def expect_str(item, want):
    v = get(item)
    got = None if v is None else v[4:4 + struct.unpack_from('<i', v)[0]].decode()
    if got != want:
        problems.append('%s: %r, expected %r' % (item, got, want))
def expect_ints(item, want):
    v = get(item)
    got = None if v is None else list(struct.unpack_from('<%di' % struct.unpack_from('<i', v)[0], v, 4))
    if got != want:
        problems.append('%s: %r, expected %r' % (item, got, want))
def expect_absent(item):
    if get(item) is not None:
        problems.append('%s is there' % item)
)PY") + c.checks + "print('\\n'.join(problems) or 'ok')\n",
                                                            {path.substr(0, path.size() - 4) + ".ovm", experiment,
                                                             render->GetName()});
        EXPECT_EQ(r.output, "ok\n");
    }
    // Presets beyond the colour switch name are refused.
    OrvTest::LogCapture log;
    ProjectIO::Project other = ProjectIO::OpenProject(ProjectTest::WriteSmallProjectFile("target14", 1));
    EXPECT_FALSE(ProjectExtractorReader::CopyColorsToROIProject(source, other, 14, {0}));
    EXPECT_NE(log.Text().find("preset 14"), std::string::npos) << log.Text();
    other.Close();
}

namespace
{
// A volume project attached beside the current one, opened as the scene
// does; core owns it.
VoxelProject* OpenAttachedProject(Core* core, const std::string& path)
{
    VoxelProject* project = new VoxelProject(core, true);
    project->Init();
    core->SetAttachedProject(project);
    project->OpenProjectFile(path.c_str(), true, true);
    return project;
}

Json::Value Floats(const float* values, int count)
{
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < count; ++i)
        list.append(values[i]);
    return list;
}

Json::Value Describe(VoxelProject* project, const std::string& npy, const std::string& dtype)
{
    const ITransformation* placement = project->GetTransformation();
    const glm::mat4 m = placement->GetCorrectedTransform();
    const glm::mat4 inverse = glm::inverse(m);
    const ITransformation::Box box = placement->GetBoundingBox();
    ProjectIO::Project file = project->GetProjectFile();
    const glm::vec3 voxel = file.GetVoxelSize();
    const glm::ivec3 grid = file.GetBlockSize() * (1 << file.GetPyramidHeight());
    Json::Value p;
    p["npy"] = npy;
    p["matrix"] = Floats(&m[0][0], 16);
    p["inverse"] = Floats(&inverse[0][0], 16);
    p["lo"] = Floats(&box.first[0], 3);
    p["hi"] = Floats(&box.second[0], 3);
    p["voxel"] = Floats(&voxel[0], 3);
    p["grid"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < 3; ++i)
        p["grid"].append(grid[i]);
    p["dtype"] = dtype;
    return p;
}
// The model's grid size and block for config.
std::vector<std::string> RunModel(const std::string& file, const Json::Value& config)
{
    OrvTest::WriteFile(file, Json::FastWriter().write(config));
    const OrvTest::ProcessResult model =
        OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/combinedmodel.py"), {file});
    EXPECT_EQ(model.exitCode, 0) << model.output;
    return OrvTest::SplitLines(model.output);
}

Json::Value Box(glm::ivec3 offset, glm::ivec3 size)
{
    Json::Value box;
    for (int i = 0; i < 3; ++i)
    {
        box["offset"].append(offset[i]);
        box["size"].append(size[i]);
    }
    return box;
}
} // namespace

// A 1-channel 8-bit and a 3-channel 16-bit volume, the second placed the
// same, shifted and turned by a quarter: the grid read back equals numpy's,
// sample for sample.
TEST_F(SceneReaders, CombinedGridEqualsTheModel)
{
    const std::string dir = OrvTest::MakeScratchDir("combined");
    const std::string a = ConvertedStack(dir + "/a", {11, 9, 5}, "uint8", 1, glm::vec3(1.0f));
    const std::string b = ConvertedStack(dir + "/b", {9, 7, 6}, "uint16", 3, glm::vec3(1.0f, 1.0f, 1.5f));
    VoxelProject* first = ProjectTest::OpenCurrentProject(m_core.get(), a);
    VoxelProject* second = OpenAttachedProject(m_core.get(), b);
    ASSERT_TRUE(first->IsOpen());
    ASSERT_TRUE(second->IsOpen());
    ASSERT_EQ(first->GetProjectFile().GetPyramidHeight(), 0);
    ASSERT_EQ(second->GetProjectFile().GetPyramidHeight(), 0);
    // The second where the first is, then moved.
    ITransformation* placement = second->GetTransformation();
    placement->SetPosition(first->GetTransformation()->GetPosition());
    placement->SetRotation(first->GetTransformation()->GetWorldRotation());
    placement->SetScale(first->GetTransformation()->GetScale());
    const glm::vec3 home = placement->GetPosition();
    const float unit = first->GetTransformation()->GetScale();

    struct Case
    {
        std::string name;
        glm::vec3 shift;
        float turn;
        bool stitch;
        float magnitudeFactor;
        int channels;
    } cases[] = {
        {"same", {0, 0, 0}, 0.0f, false, 1.0f, 4},
        {"shifted", {3.25f, -2.0f, 1.0f}, 0.0f, false, 1.0f, 4},
        {"turned", {0, 0, 0}, 90.0f, false, 1.0f, 4},
        {"stitched", {2.0f, 0, 0}, 0.0f, true, 1.0f, 3},
        {"finer", {0, 0, 0}, 0.0f, false, 2.0f, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        placement->SetPosition(home + c.shift * unit);
        placement->SetRotation(glm::rotate(first->GetTransformation()->GetWorldRotation(), glm::radians(c.turn),
                                           glm::vec3(0.0f, 0.0f, 1.0f)));
        CombinedVolumeReader reader(m_core.get());
        reader.SetStitchMode(c.stitch);
        const float magnitude = reader.GetSampleMagnitude() * c.magnitudeFactor;
        if (c.magnitudeFactor != 1.0f)
        {
            const glm::ivec3 before = reader.GetSize();
            reader.SetSampleMagnitude(magnitude);
            const glm::ivec3 after = reader.GetSize();
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(after[i], 2 * before[i], 1);
        }
        EXPECT_EQ(static_cast<int>(reader.GetChannelsCount()), c.channels);
        EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT16);
        const glm::ivec3 size = reader.GetSize();

        Json::Value config = Box(glm::ivec3(0), size);
        config["projects"].append(Describe(first, dir + "/a.npy", "uint8"));
        config["projects"].append(Describe(second, dir + "/b.npy", "uint16"));
        config["stitch"] = c.stitch;
        config["magnitude"] = c.magnitudeFactor != 1.0f ? magnitude : 0.0f;
        config["frame"] = 0;
        const std::vector<std::string> lines = RunModel(dir + "/" + c.name + ".json", config);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], std::to_string(size.x) + " " + std::to_string(size.y) + " " + std::to_string(size.z));
        const Raster grid = reader.ReadBlock(glm::ivec3(0), size, 0);
        ASSERT_EQ(grid.GetSize(), size);
        EXPECT_EQ(Hex(grid), lines[1]);
        // Something of both projects is in it.
        EXPECT_NE(lines[1].find_first_not_of('0'), std::string::npos);
    }
}

// A project of 3 frames against one of 5: frames 3 and 4 hold the first
// project's last frame, read plane by plane as a conversion reads them.
TEST_F(SceneReaders, ShorterProjectHoldsItsLastFrame)
{
    const std::string dir = OrvTest::MakeScratchDir("combinedframes");
    const std::string a = ConvertedFrames(dir + "/a", {6, 5, 4}, "uint8", 1, 3);
    const std::string b = ConvertedFrames(dir + "/b", {5, 6, 3}, "uint8", 1, 5);
    VoxelProject* first = ProjectTest::OpenCurrentProject(m_core.get(), a);
    VoxelProject* second = OpenAttachedProject(m_core.get(), b);
    ASSERT_TRUE(first->IsOpen());
    ASSERT_TRUE(second->IsOpen());
    second->GetTransformation()->SetPosition(first->GetTransformation()->GetPosition());
    second->GetTransformation()->SetRotation(first->GetTransformation()->GetWorldRotation());
    second->GetTransformation()->SetScale(first->GetTransformation()->GetScale());
    CombinedVolumeReader reader(m_core.get());
    EXPECT_EQ(reader.GetFrameCount(), 5);
    EXPECT_EQ(static_cast<int>(reader.GetChannelsCount()), 2);
    const glm::ivec3 size = reader.GetSize();
    for (int frame : {4, 3, 2, 0})
        for (int z : {size.z - 1, size.z / 2})
        {
            SCOPED_TRACE(std::to_string(frame) + " " + std::to_string(z));
            Json::Value config = Box({0, 0, z}, {size.x, size.y, 1});
            config["projects"].append(Describe(first, dir + "/a.npy", "uint8"));
            config["projects"].append(Describe(second, dir + "/b.npy", "uint8"));
            config["stitch"] = false;
            config["magnitude"] = 0.0f;
            config["frame"] = frame;
            const std::vector<std::string> lines = RunModel(dir + "/frames.json", config);
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(Hex(reader.ReadBlock({0, 0, z}, {size.x, size.y, 1}, frame)), lines[1]);
        }
}
