// The mask statistics against numpy (counts, volumes, intensities,
// centroids, stereology) and VTK (surface areas) over converted TIFF
// projects and projects written block by block, their CSV table read back by
// python's csv module, the run states, and the `orvane masks ... stats`
// command.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../conversion/testreaders.h"
#include "common/testsupport.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/masks/maskstatscalculator.h"
#include "foundation/voxels/octree/maskoctreefile.h"
#include "foundation/voxels/readers/openreaders.h"
#include "projectfileio/project/maskfile.h"
#include "projectfileio/project/projectio.h"

namespace stdfs = std::filesystem;

struct MaskStatsCalculatorTestAccess
{
    static std::vector<MaskStat>& Records(MaskStatsCalculator& c) { return c.m_records; }
    static const std::vector<MaskStat>& Records(const MaskStatsCalculator& c) { return c.m_records; }
    static glm::vec3 BoxMin(const MaskStatsCalculator& c) { return c.m_boxMin; }
    static glm::vec3 BoxSize(const MaskStatsCalculator& c) { return c.m_boxSize; }
    static glm::vec3 BoxCentre(const MaskStatsCalculator& c) { return c.m_boxCentre; }
    static glm::mat4 Transform(int level, int h, int treeK, const glm::vec3& blockOffset, const glm::vec3& start,
                               const glm::vec3& maskOffset)
    {
        return MaskStatsCalculator::CropToMaskTransform(level, h, treeK, blockOffset, start, maskOffset);
    }
};
using Access = MaskStatsCalculatorTestAccess;

namespace
{
const glm::vec3 k_voxel(0.5f, 0.5f, 2.0f);
const std::string k_micrometre = "\xCE\xBCm";
// The fixture arrays, 37 x 30 x 11, padded by the conversion to blocks of
// multiples of 4.
const glm::ivec3 k_dims(40, 32, 12);

// maskstats.py with its arguments.
OrvTest::ProcessResult RunScript(const std::vector<std::string>& args)
{
    std::string command = "/usr/bin/python3 " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/maskstats.py");
    for (const std::string& arg : args)
        command += " " + OrvTest::ShellQuote(arg);
    return OrvTest::RunCommand(command + " 2>&1");
}

std::string Host()
{
    return OrvTest::ShellQuote(ORV_HOST_PATH);
}

std::string Csv(const glm::ivec3& v)
{
    return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
}

std::string Csv(const glm::vec3& v)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%.9g,%.9g,%.9g", v.x, v.y, v.z);
    return text;
}

void Convert(DataProvider input, ProjectIO::Project& project, bool mask)
{
    ConversionDriver driver(mask);
    driver.SetInput(input);
    driver.SetOutput(project);
    driver.Start();
    ASSERT_EQ(driver.GetError(), "");
    project.Close();
}

void Describe(const std::string& orv, const glm::vec3& voxel, const std::string& unit)
{
    ProjectIO::Project p = ProjectIO::OpenProject(orv);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID) << orv;
    p.SetVoxelSize(voxel);
    p.SetVoxelUnit(unit);
    p.Close();
}

// numpy's fixtures once per run, converted with their labels: u8, rgb16,
// f32 and f16 (two time points each, the half floats through a reader of
// the raw file), and "one" (the first u8 time point) by `orvane convert`.
const std::string& Fixtures()
{
    static const std::string folder = [] {
        const std::string d = OrvTest::MakeScratchDir("maskstats");
        const OrvTest::ProcessResult made = RunScript({"make", d});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        const std::vector<std::string> labels = {d + "/labels_0.tif", d + "/labels_1.tif"};
        for (const char* kind : {"u8", "rgb16", "f32", "f16"})
        {
            ProjectIO::Project image;
            std::string error;
            const std::string orv = d + "/" + kind + ".orv";
            EXPECT_TRUE(CreateProjectFile(orv, image, error)) << error;
            if (std::string(kind) == "f16")
            {
                const std::string raw = OrvTest::ReadFile(d + "/f16.raw");
                const glm::ivec3 size(37, 30, 11);
                Convert(ConversionTest::MakePattern(
                            size, ProjectIO::HALF_FLOAT, ProjectIO::SingleChannel, 2, true,
                            [raw, size](unsigned char* voxel, int x, int y, int z, int t) {
                                const size_t i = ((static_cast<size_t>(t) * size.z + z) * size.y + y) * size.x + x;
                                std::memcpy(voxel, raw.data() + 2 * i, 2);
                            }),
                        image, false);
            }
            else
                Convert(OpenTIFFs({d + "/" + kind + "_0.tif", d + "/" + kind + "_1.tif"}, true), image, false);
            ProjectIO::Project mask = ProjectIO::CreateProject(d, std::string(kind) + ".ovk", true);
            Convert(OpenTIFFs(labels, true), mask, true);
            Describe(orv, k_voxel, k_micrometre);
        }
        const OrvTest::ProcessResult converted =
            OrvTest::RunCommand(Host() + " convert " + d + "/single/one.tif -o " + d + "/one.orv 2>&1");
        EXPECT_EQ(converted.exitCode, 0) << converted.output;
        ProjectIO::Project mask = ProjectIO::CreateProject(d, "one.ovk", true);
        Convert(OpenTIFF(labels[0]), mask, true);
        Describe(d + "/one.orv", k_voxel, "");
        return d;
    }();
    return folder;
}

// Region id of experiment "default": corners relative to the volume centre.
void StoreRegion(ProjectIO::Project& p, int id, const glm::vec3& min, const glm::vec3& max)
{
    std::string record(reinterpret_cast<const char*>(&id), 4);
    record += std::string(reinterpret_cast<const char*>(&min), 12);
    record += std::string(reinterpret_cast<const char*>(&max), 12);
    ASSERT_TRUE(p.GetDBAccessor().PutRaw("default::roiMeta::" + std::to_string(id), record));
}

// The records as maskstats.py reads them.
std::string Dump(MaskStatsCalculator& calculator)
{
    std::string text;
    char line[1024];
    for (const MaskStat& r : Access::Records(calculator))
    {
        std::snprintf(line, sizeof(line), "%d %d %llu %.17g %.17g %.17g %.17g %.17g %.17g %d %d", r.GetTimepoint(),
                      r.GetMaskId(), static_cast<unsigned long long>(r.GetVoxelCount()), r.GetVoxelVolumes(),
                      r.GetArea(), r.GetSphericity(), r.GetCentroidX(), r.GetCentroidY(), r.GetCentroidZ(),
                      r.GetNumChannels(), r.GetExclude() ? 1 : 0);
        text += line;
        const double channels[4][5] = {
            {r.GetMinR(), r.GetMaxR(), r.GetSumR(), r.GetMeanR(), r.GetVarianceR()},
            {r.GetMinG(), r.GetMaxG(), r.GetSumG(), r.GetMeanG(), r.GetVarianceG()},
            {r.GetMinB(), r.GetMaxB(), r.GetSumB(), r.GetMeanB(), r.GetVarianceB()},
            {r.GetMinA(), r.GetMaxA(), r.GetSumA(), r.GetMeanA(), r.GetVarianceA()}};
        for (const auto& c : channels)
            for (double v : c)
            {
                std::snprintf(line, sizeof(line), " %.17g", v);
                text += line;
            }
        text += "\n";
    }
    return text;
}

using Job = std::vector<std::string>;

// The answers of maskstats.py to the jobs, one each.
std::vector<std::string> RunJobs(const std::vector<Job>& jobs)
{
    const std::string file = OrvTest::MakeScratchDir("jobs") + "/jobs.txt";
    std::string text;
    for (const Job& job : jobs)
    {
        for (size_t i = 0; i < job.size(); ++i)
            text += (i ? "\t" : "") + job[i];
        text += "\n";
    }
    OrvTest::WriteFile(file, text);
    const OrvTest::ProcessResult r = RunScript({"jobs", file});
    std::vector<std::string> answers;
    for (const std::string& line : OrvTest::SplitLines(r.output))
        if (!line.empty())
            answers.push_back(line);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(answers.size(), jobs.size()) << r.output;
    answers.resize(jobs.size());
    return answers;
}

// The check of the calculator's records and table against numpy: the
// records dumped (before the export sorts them) and the table exported.
Job CheckJob(MaskStatsCalculator& calculator, const std::string& kind, const std::string& box, const glm::ivec3& dims,
             int frames, const std::string& unit, bool stereology, const std::string& folder = Fixtures())
{
    const std::string scratch = OrvTest::MakeScratchDir("check");
    OrvTest::WriteFile(scratch + "/records.txt", Dump(calculator));
    EXPECT_TRUE(calculator.ExportResultsToCSV(scratch + "/table.csv"));
    Job job = {"check", folder,    kind,         scratch + "/records.txt", scratch + "/table.csv",
               box,     Csv(dims), Csv(k_voxel), std::to_string(frames),   unit};
    if (stereology)
        job.push_back("--stereology");
    return job;
}

const MaskStat* Find(MaskStatsCalculator& calculator, int t, int id)
{
    for (const MaskStat& r : Access::Records(calculator))
        if (r.GetTimepoint() == t && r.GetMaskId() == id)
            return &r;
    return nullptr;
}

Job AreaJob(const std::string& box, int t, const std::vector<int>& ids)
{
    Job job = {"area", Fixtures(), box, Csv(k_dims), Csv(k_voxel), std::to_string(t)};
    for (int id : ids)
        job.push_back(std::to_string(id));
    return job;
}

// --- Projects written block by block -------------------------------------------------------

// Leaf path of block (cx, cy, cz) at depth level of an octree.
int LeafPath(int level, int cx, int cy, int cz)
{
    int p = 0;
    for (int b = level - 1; b >= 0; --b)
        p = 8 * p + 1 + (((cx >> b) & 1) + 2 * ((cy >> b) & 1) + 4 * ((cz >> b) & 1));
    return p;
}

// Voxels of the whole grid, (t, z, y, x) order, bytes per voxel each.
struct Volume
{
    Raster::DataType type = Raster::R8;
    glm::ivec3 block{8};
    int height = 0;
    int frames = 1;
    std::vector<std::string> voxels; // per frame
    std::vector<std::vector<uint16_t>> labels; // per frame; empty: no mask file
    glm::ivec3 Dims() const { return block * (1 << height); }
};

// The block at depth `level` covering (cx, cy, cz) of one frame's grid; bpv
// bytes per voxel.
Raster Cut(const std::string& grid, const glm::ivec3& dims, const glm::ivec3& block, const glm::ivec3& cell,
           Raster::DataType type)
{
    Raster r = Raster::ConstructEmpty(type, block);
    const size_t bpv = Raster::GetBytesPerVoxel(type);
    for (int z = 0; z < block.z; ++z)
        for (int y = 0; y < block.y; ++y)
        {
            const glm::ivec3 p = cell * block + glm::ivec3(0, y, z);
            const size_t from = ((static_cast<size_t>(p.z) * dims.y + p.y) * dims.x + p.x) * bpv;
            std::memcpy(r.GetScanLinePtr(y, z), grid.data() + from, block.x * bpv);
        }
    return r;
}

// Two time points of 2 x 2 x 2 blocks: voxels 7 and 8, ids 0 to ids - 1
// changing voxel by voxel.
Volume Stripes(const glm::ivec3& block, int ids)
{
    Volume v;
    v.block = block;
    v.height = 1;
    v.frames = 2;
    const size_t n = 8 * static_cast<size_t>(block.x) * block.y * block.z;
    v.voxels = {std::string(n, '\x07'), std::string(n, '\x08')};
    std::vector<uint16_t> labels(n);
    for (size_t i = 0; i < n; ++i)
        labels[i] = static_cast<uint16_t>(i % static_cast<size_t>(ids));
    v.labels = {labels, labels};
    return v;
}

// Writes the volume as a project (leaves hold the voxels, parents zeros) and
// its labels as the mask file; returns the block file. mark(frame, path,
// entry) may change an index entry (0: no block; odd: held by the parent).
std::string WriteVolume(const std::string& folder, const std::string& name, const Volume& v,
                        std::function<void(int, int, uint64_t&)> mark = nullptr)
{
    const ProjectIO::DataType dataType = v.type == Raster::R8      ? ProjectIO::UINT8
                                         : v.type == Raster::RHF   ? ProjectIO::HALF_FLOAT
                                         : v.type == Raster::RF    ? ProjectIO::FLOAT
                                                                   : ProjectIO::UINT16;
    ProjectIO::Project made = ProjectIO::CreateProject(folder, name);
    made.Init(dataType, ProjectIO::SingleChannel, v.block, v.frames, v.height);
    const int paths = static_cast<int>(ProjectIO::BlocksPerFrame(8, v.height));
    const glm::ivec3 dims = v.Dims();
    const int leaves = 1 << v.height;
    std::map<int, glm::ivec3> leafCells;
    for (int z = 0; z < leaves; ++z)
        for (int y = 0; y < leaves; ++y)
            for (int x = 0; x < leaves; ++x)
                leafCells[LeafPath(v.height, x, y, z)] = glm::ivec3(x, y, z);
    for (int t = 0; t < v.frames; ++t)
        for (int p = 0; p < paths; ++p)
        {
            Raster r = leafCells.count(p) ? Cut(v.voxels[t], dims, v.block, leafCells[p], v.type)
                                          : Raster::ConstructEmpty(v.type, v.block);
            EXPECT_TRUE(made.AddBlock(r, t, p, made.GetReserver().Reserve(4 * r.GetDataSize() + 64), false));
        }
    made.FinilizeConversion();
    made.SetVoxelSize(glm::vec3(1.0f));
    made.Close();
    const std::string orv = folder + "/" + name + "/" + name + ".orv";
    if (v.labels.empty())
        return orv;

    MaskOctree::Layout layout;
    layout.blockSize = ProjectIO::MaskBlockSizeFor(v.block);
    layout.frames = v.frames;
    layout.pyramidHeight = v.height;
    layout.treeK = 8;
    MaskOctree::MaskOctreeFile file(folder + "/" + name + "/" + name + ".ovk", layout);
    ProjectIO::Index index;
    std::string why;
    EXPECT_TRUE(file.Create(index, why)) << why;
    const uint64_t body = layout.BodyBytes();
    uint64_t end = index.indexOffset;
    for (int t = 0; t < v.frames; ++t)
        for (int p = 0; p < paths; ++p)
        {
            std::vector<uint16_t> record(body / 2, 0);
            if (leafCells.count(p))
            {
                const glm::ivec3 m = layout.blockSize;
                const glm::ivec3 o = leafCells[p] * v.block;
                for (int z = 0; z < v.block.z; ++z)
                    for (int y = 0; y < v.block.y; ++y)
                        for (int x = 0; x < v.block.x; ++x)
                            record[(static_cast<size_t>(z) * m.y + y) * m.x + x] =
                                v.labels[t][(static_cast<size_t>(o.z + z) * dims.y + o.y + y) * dims.x + o.x + x];
            }
            uint64_t entry = end;
            if (mark)
                mark(t, p, entry);
            index.SetOffset(t, p, entry);
            EXPECT_TRUE(file.AppendRecord(t, p, end, why)) << why;
            EXPECT_TRUE(file.WritePayload(end + 20, record.data(), body, why)) << why;
            end += layout.RecordBytes();
        }
    index.indexOffset = end;
    EXPECT_TRUE(file.WriteIndex(index, end, why)) << why;
    return orv;
}
} // namespace

// Every kind of image over the whole volume, over a region that cuts the
// masks on all six faces, and with stereology: counts, volumes, intensity
// statistics and centroids equal numpy's, and the table holds exactly the
// rows, header and '%g' numbers python expects. One time point has no time
// column and an empty unit writes "voxels"; half floats have no channels.
TEST(MaskStats, MeasuresLikeNumpy)
{
    struct Case
    {
        const char* kind;
        const char* project;
        int frames;
        const char* unit;
    };
    std::vector<Job> jobs;
    std::vector<std::string> names;
    for (const Case& c : {Case{"u8", "u8", 2, "\xCE\xBCm"}, Case{"rgb16", "rgb16", 2, "\xCE\xBCm"},
                          Case{"f32", "f32", 2, "\xCE\xBCm"}, Case{"f16", "f16", 2, "\xCE\xBCm"},
                          Case{"u8", "one", 1, ""}})
    {
        SCOPED_TRACE(c.project);
        ProjectIO::Project p = ProjectIO::OpenProject(Fixtures() + "/" + c.project + ".orv");
        ASSERT_EQ(p.GetProjectDimensionsInUnitVoxels(), k_dims);
        // Box min (16, 4, 1), max (35, 29, 9): the centre is (20, 16, 6).
        StoreRegion(p, 3, glm::vec3(-4.0f, -12.0f, -5.0f), glm::vec3(15.0f, 13.0f, 3.0f));
        MaskStatsCalculator whole(p);
        EXPECT_TRUE(whole.Calculate("default", true));
        EXPECT_EQ(whole.GetMaskStatisticsStatus(), MASK_STATS_DONE);
        jobs.push_back(CheckJob(whole, c.kind, "0,0,0,40,32,12", k_dims, c.frames, c.unit, false));
        names.push_back(std::string(c.project) + " whole");

        MaskStatsCalculator region(p);
        region.SetIsStereology(true);
        EXPECT_TRUE(region.Calculate("default", false, 3));
        EXPECT_EQ(region.GetTotalVoxelCount(), 19u * 25u * 8u);
        jobs.push_back(CheckJob(region, c.kind, "16,4,1,19,25,8", k_dims, c.frames, c.unit, true));
        names.push_back(std::string(c.project) + " region");
        p.Close();
    }
    const std::vector<std::string> answers = RunJobs(jobs);
    for (size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(answers[i], "equal") << names[i];
}

// Areas: a ball and a box lie within 1 % of VTK's discrete marching cubes
// (voxel size applied), also where a region's min or max face cuts the
// ball, closed there as VTK closes the crop padded with zeros.
TEST(MaskStats, AreasMatchVtk)
{
    ProjectIO::Project p = ProjectIO::OpenProject(Fixtures() + "/u8.orv");
    // The ball of time point 0 spans x 12 to 24: cut at x = 16 (a min face)
    // and at x = 19 (a max face).
    StoreRegion(p, 4, glm::vec3(-4.0f, -16.0f, -6.0f), glm::vec3(20.0f, 16.0f, 6.0f));
    StoreRegion(p, 5, glm::vec3(-20.0f, -16.0f, -6.0f), glm::vec3(-1.0f, 16.0f, 6.0f));
    struct Case
    {
        bool whole;
        int region;
        const char* box;
        std::vector<int> ids;
    };
    const std::vector<Case> cases = {Case{true, 0, "0,0,0,40,32,12", {7, 300}},
                                     Case{false, 4, "16,0,0,24,32,12", {7, 300}},
                                     Case{false, 5, "0,0,0,19,32,12", {7}}};
    std::vector<Job> jobs;
    std::vector<std::vector<double>> ours;
    for (const Case& c : cases)
    {
        MaskStatsCalculator calculator(p);
        ASSERT_TRUE(calculator.Calculate("default", c.whole, c.region)) << c.box;
        for (int t = 0; t < 2; ++t)
        {
            jobs.push_back(AreaJob(c.box, t, c.ids));
            ours.emplace_back();
            for (int id : c.ids)
            {
                const MaskStat* r = Find(calculator, t, id);
                ASSERT_NE(r, nullptr) << c.box << " " << id;
                ours.back().push_back(r->GetArea());
                EXPECT_NEAR(r->GetSphericity(),
                            std::cbrt(M_PI) * std::pow(6.0 * r->GetVoxelVolumes(), 2.0 / 3.0) / r->GetArea(), 1e-12);
            }
        }
    }
    p.Close();
    const std::vector<std::string> answers = RunJobs(jobs);
    for (size_t j = 0; j < jobs.size(); ++j)
    {
        const std::vector<std::string> vtk = OrvTest::Words(answers[j]);
        ASSERT_EQ(vtk.size(), ours[j].size()) << answers[j];
        for (size_t i = 0; i < vtk.size(); ++i)
        {
            const double expected = std::stod(vtk[i]);
            EXPECT_GT(expected, 0.0);
            EXPECT_NEAR(ours[j][i], expected, 0.01 * expected) << jobs[j][2] << ", time point " << jobs[j][5]
                                                               << ", id " << jobs[j][6 + i];
        }
    }
}

// One voxel of mask 5 with voxel size 1, away from every face: count 1,
// variance 0, area sqrt(3); mask 0 has no area.
TEST(MaskStats, OneVoxelHasTheAreaOfItsEightCornerTriangles)
{
    const std::string d = OrvTest::MakeScratchDir("onevoxel");
    Volume v;
    v.block = glm::ivec3(8, 8, 8);
    v.voxels = {std::string(512, '\x20')};
    v.labels = {std::vector<uint16_t>(512, 0)};
    v.labels[0][(2 * 8 + 4) * 8 + 3] = 5;
    ProjectIO::Project p = ProjectIO::OpenProject(WriteVolume(d, "one", v));
    MaskStatsCalculator calculator(p);
    ASSERT_TRUE(calculator.Calculate("default", true));
    const MaskStat* five = Find(calculator, 0, 5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->GetVoxelCount(), 1u);
    EXPECT_EQ(five->GetVarianceR(), 0.0);
    EXPECT_EQ(five->GetMeanR(), 32.0);
    EXPECT_NEAR(five->GetArea(), std::sqrt(3.0), 1e-6);
    const MaskStat* background = Find(calculator, 0, 0);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->GetVoxelCount(), 511u);
    EXPECT_EQ(background->GetArea(), 0.0);
    EXPECT_TRUE(std::isinf(background->GetSphericity()));
    p.Close();
}

// Blocks of a two-level octree (8 x 8 x 4 leaves, so x and y cross block
// borders): numpy's numbers over the whole volume and over a region that
// starts and ends inside blocks, records of both time points.
TEST(MaskStats, BlocksOfAnOctreeAddUp)
{
    const std::string d = OrvTest::MakeScratchDir("octree");
    Volume v;
    v.type = Raster::R16;
    v.block = glm::ivec3(8, 8, 4);
    v.height = 2;
    v.frames = 2;
    const glm::ivec3 dims = v.Dims();
    const size_t n = static_cast<size_t>(dims.x) * dims.y * dims.z;
    // numpy's arrays in the layout maskstats.py reads.
    const OrvTest::ProcessResult made = OrvTest::RunCommand(
        "/usr/bin/python3 -c \"import numpy as np; r = np.random.default_rng(4); "
        "l = (r.integers(0, 5, size=(2, " + std::to_string(dims.z / 2) + ", " + std::to_string(dims.y / 2) + ", " +
        std::to_string(dims.x / 2) + ")) * 1000).astype(np.uint16).repeat(2, 1).repeat(2, 2).repeat(2, 3); "
        "i = r.integers(0, 65536, size=l.shape, dtype=np.uint16); "
        "np.save('" + d + "/labels.npy', l); np.save('" + d + "/u16.npy', i); "
        "l.tofile('" + d + "/labels.raw'); i.tofile('" + d + "/u16.raw')\"");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string labels = OrvTest::ReadFile(d + "/labels.raw");
    const std::string image = OrvTest::ReadFile(d + "/u16.raw");
    ASSERT_EQ(labels.size(), 2 * 2 * n);
    for (int t = 0; t < 2; ++t)
    {
        v.voxels.push_back(image.substr(t * 2 * n, 2 * n));
        std::vector<uint16_t> l(n);
        std::memcpy(l.data(), labels.data() + t * 2 * n, 2 * n);
        v.labels.push_back(l);
    }
    ProjectIO::Project p = ProjectIO::OpenProject(WriteVolume(d, "tree", v));
    ASSERT_EQ(p.GetProjectDimensionsInUnitVoxels(), glm::ivec3(32, 32, 16));
    p.SetVoxelSize(k_voxel);
    p.SetVoxelUnit("nm");
    // Box min (5, 11, 3), size (22, 13, 9).
    StoreRegion(p, 1, glm::vec3(-11.0f, -5.0f, -5.0f), glm::vec3(11.0f, 8.0f, 4.0f));
    MaskStatsCalculator whole(p);
    ASSERT_TRUE(whole.Calculate("default", true));
    MaskStatsCalculator region(p);
    region.SetIsStereology(true);
    ASSERT_TRUE(region.Calculate("default", false, 1));
    EXPECT_EQ(Access::BoxMin(region), glm::vec3(5.0f, 11.0f, 3.0f));
    EXPECT_EQ(RunJobs({CheckJob(whole, "u16", "0,0,0,32,32,16", dims, 2, "nm", false, d),
                       CheckJob(region, "u16", "5,11,3,22,13,9", dims, 2, "nm", true, d)}),
              (std::vector<std::string>{"equal", "equal"}));
    p.Close();
}

// The region example of a (100, 100, 10)-voxel project, a region whose
// corners are equal, and a frame whose mask has no root block.
TEST(MaskStats, RegionBoxesAndMissingFrames)
{
    const std::string d = OrvTest::MakeScratchDir("regions");
    Volume v;
    v.block = glm::ivec3(100, 100, 10);
    v.frames = 2;
    v.voxels = {std::string(100000, '\x01'), std::string(100000, '\x02')};
    v.labels = {std::vector<uint16_t>(100000, 3), std::vector<uint16_t>(100000, 4)};
    ProjectIO::Project p = ProjectIO::OpenProject(
        WriteVolume(d, "hundred", v, [](int t, int, uint64_t& entry) { entry = t == 1 ? 0 : entry; }));
    StoreRegion(p, 1, glm::vec3(-10.7f, 3.2f, 0.0f), glm::vec3(9.9f, 8.9f, 4.0f));
    StoreRegion(p, 2, glm::vec3(1.5f, 2.5f, 3.5f), glm::vec3(1.5f, 2.5f, 3.5f));

    MaskStatsCalculator region(p);
    ASSERT_TRUE(region.Calculate("default", false, 1));
    EXPECT_EQ(Access::BoxMin(region), glm::vec3(40.0f, 53.0f, 5.0f));
    EXPECT_EQ(Access::BoxSize(region), glm::vec3(19.0f, 5.0f, 4.0f));
    EXPECT_EQ(Access::BoxCentre(region), glm::vec3(9.0f, 2.0f, 1.5f));
    EXPECT_EQ(region.GetTotalVoxelCount(), 380u);
    ASSERT_EQ(Access::Records(region).size(), 1u) << "time point 1 has no mask: skipped";
    EXPECT_EQ(Access::Records(region)[0].GetMaskId(), 3);
    EXPECT_EQ(Access::Records(region)[0].GetVoxelCount(), 380u);
    EXPECT_EQ(Access::Records(region)[0].GetMeanR(), 1.0);

    MaskStatsCalculator empty(p);
    EXPECT_TRUE(empty.Calculate("default", false, 2));
    EXPECT_EQ(empty.GetTotalVoxelCount(), 0u);
    EXPECT_EQ(empty.GetMaskStatisticsStatus(), MASK_STATS_DONE);
    EXPECT_TRUE(Access::Records(empty).empty());
    const std::string csv = OrvTest::MakeScratchDir("empty") + "/none.csv";
    EXPECT_TRUE(empty.ExportResultsToCSV(csv));
    EXPECT_FALSE(stdfs::exists(csv)) << "no records, no file";
    p.Close();
}

// A mask stored one level coarser: a crop voxel maps through the halved
// grid (z kept in a quadtree).
TEST(MaskStats, CoarseMaskMapping)
{
    const glm::mat4 octree = Access::Transform(0, 1, 8, glm::vec3(64, 0, 0), glm::vec3(0.0f), glm::vec3(0.0f));
    const glm::vec4 mapped = octree * glm::vec4(3, 5, 7, 1);
    EXPECT_EQ(glm::vec3(mapped), glm::vec3(33.5f, 2.5f, 3.5f));
    EXPECT_EQ(glm::ivec3(glm::vec3(mapped)), glm::ivec3(33, 2, 3));
    const glm::mat4 quadtree = Access::Transform(0, 1, 4, glm::vec3(64, 0, 0), glm::vec3(0.0f), glm::vec3(0.0f));
    EXPECT_EQ(glm::vec3(quadtree * glm::vec4(3, 5, 7, 1)), glm::vec3(33.5f, 2.5f, 7.0f));
    // At the finest level, the crop's start within the block.
    EXPECT_EQ(glm::vec3(Access::Transform(1, 1, 8, glm::vec3(64, 0, 0), glm::vec3(2, 3, 4), glm::vec3(64, 0, 0)) *
                        glm::vec4(3, 5, 7, 1)),
              glm::vec3(5.0f, 8.0f, 11.0f));
}

// A child held by its parent: its voxels are measured with the parent's
// labels, nearest voxel of the halved grid (numpy's up-sampling).
TEST(MaskStats, MaskHeldByTheParentBlock)
{
    const std::string d = OrvTest::MakeScratchDir("parent");
    Volume v;
    v.block = glm::ivec3(8, 8, 4);
    v.height = 1;
    const glm::ivec3 dims = v.Dims();
    const size_t n = static_cast<size_t>(dims.x) * dims.y * dims.z;
    v.voxels = {std::string(n, '\x05')};
    v.labels = {std::vector<uint16_t>(n, 0)};
    // The leaves' labels: 1 everywhere; the root's (written at path 0 by
    // the writer below as zeros) is patched to hold 9 in its first x half.
    for (auto& l : v.labels[0])
        l = 1;
    const std::string orv = WriteVolume(d, "parent", v, [](int, int path, uint64_t& entry) {
        if (path == 1)
            entry |= 1; // leaf (0, 0, 0) is held by the root
    });
    // The root record: 9 in x < 4 (the halved grid's voxels of leaf 1).
    {
        MaskOctree::Layout layout;
        layout.blockSize = ProjectIO::MaskBlockSizeFor(v.block);
        layout.frames = 1;
        layout.pyramidHeight = 1;
        MaskOctree::MaskOctreeFile file(d + "/parent/parent.ovk", layout);
        ProjectIO::Index index;
        std::string why;
        ASSERT_EQ(file.Read(index, why), MaskOctree::ReadResult::Opened) << why;
        std::vector<uint16_t> root(layout.BodyBytes() / 2, 0);
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    root[(static_cast<size_t>(z) * 8 + y) * 8 + x] = x < 4 && y < 4 && z < 2 ? 9 : 2;
        ASSERT_TRUE(file.WritePayload((index.GetOffset(0, 0) & ~uint64_t(1)) + 20, root.data(), layout.BodyBytes(),
                                      why))
            << why;
    }
    ProjectIO::Project p = ProjectIO::OpenProject(orv);
    MaskStatsCalculator calculator(p);
    ASSERT_TRUE(calculator.Calculate("default", true));
    // Leaf 1 (8 x 8 x 4 voxels at the origin) reads the root's x, y < 4, z < 2.
    const MaskStat* nine = Find(calculator, 0, 9);
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(nine->GetVoxelCount(), 256u);
    const MaskStat* one = Find(calculator, 0, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetVoxelCount(), n - 256u);
    p.Close();
}

// Run states: one calculation per object, Stop from another thread, a
// damaged mask block, and copies that keep their records.
TEST(MaskStats, RunStates)
{
    const std::string d = OrvTest::MakeScratchDir("states");
    const Volume v = Stripes(glm::ivec3(64, 64, 32), 3);
    ProjectIO::Project p = ProjectIO::OpenProject(WriteVolume(d, "states", v));

    MaskStatsCalculator once(p);
    ASSERT_TRUE(once.Calculate("default", true));
    EXPECT_FALSE(once.Calculate("default", true)) << "a calculator runs once";
    EXPECT_EQ(once.GetMaskStatisticsStatus(), MASK_STATS_DONE);
    EXPECT_DOUBLE_EQ(once.GetFrameProgress(), 0.5);
    const MaskStatsCalculator copy(once);
    ASSERT_EQ(Access::Records(copy).size(), 6u);
    MaskStatsCalculator moved(std::move(once));
    EXPECT_EQ(Access::Records(moved).size(), 6u);
    EXPECT_TRUE(Access::Records(once).empty());

    MaskStatsCalculator stopped(p);
    stopped.Stop();
    EXPECT_FALSE(stopped.Calculate("default", true));
    EXPECT_EQ(stopped.GetMaskStatisticsStatus(), MASK_STATS_STOPPED);

    MaskStatsCalculator running(p);
    bool result = true;
    std::thread worker([&] { result = running.Calculate("default", true); });
    while (running.GetMaskStatisticsStatus() == MASK_STATS_IDLE)
        std::this_thread::yield();
    running.Stop();
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(running.GetMaskStatisticsStatus(), MASK_STATS_STOPPED);
    p.Close();

    // Time point 1's fourth leaf record has a damaged header.
    const std::string damaged = WriteVolume(d, "damaged", v);
    {
        MaskOctree::Layout layout;
        layout.blockSize = ProjectIO::MaskBlockSizeFor(v.block);
        layout.frames = 2;
        layout.pyramidHeight = 1;
        MaskOctree::MaskOctreeFile file(d + "/damaged/damaged.ovk", layout);
        ProjectIO::Index index;
        std::string why;
        ASSERT_EQ(file.Read(index, why), MaskOctree::ReadResult::Opened) << why;
        const uint64_t at = index.GetOffset(1, 4);
        FILE* f = std::fopen((d + "/damaged/damaged.ovk").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, static_cast<long>(at), SEEK_SET);
        const char junk[20] = {'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF',
                               '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'};
        std::fwrite(junk, 1, sizeof(junk), f);
        std::fclose(f);
    }
    ProjectIO::Project broken = ProjectIO::OpenProject(damaged);
    MaskStatsCalculator failing(broken);
    EXPECT_FALSE(failing.Calculate("default", true));
    EXPECT_EQ(failing.GetMaskStatisticsStatus(), MASK_STATS_FAILED);
    broken.Close();
}

// The table of one record, byte for byte; a table that cannot be written
// returns false and leaves what was there.
TEST(MaskStats, TableBytes)
{
    const std::string d = OrvTest::MakeScratchDir("table");
    Volume v;
    v.block = glm::ivec3(4, 4, 4);
    v.frames = 2;
    v.voxels = {std::string(64, '\0'), std::string(64, '\0')};
    ProjectIO::Project p = ProjectIO::OpenProject(WriteVolume(d, "table", v));
    p.SetVoxelSize(k_voxel);
    p.SetVoxelUnit(k_micrometre);
    MaskStatsCalculator calculator(p);
    MaskStat r(0, 1);
    r.SetVoxelCount(25);
    r.SetVoxelVolumes(12.5);
    r.SetArea(30.25);
    r.SetSphericity(0.84);
    r.SetCentroidX(1.0);
    r.SetCentroidY(2.0);
    r.SetCentroidZ(3.0);
    r.SetNumChannels(1);
    r.SetMinR(10.0);
    r.SetMaxR(200.0);
    r.SetSumR(1000.0);
    r.SetMeanR(100.0);
    r.SetVarianceR(25.0);
    Access::Records(calculator).push_back(r);
    ASSERT_TRUE(calculator.ExportResultsToCSV(d + "/table.csv"));
    EXPECT_EQ(OrvTest::ReadFile(d + "/table.csv"),
              "Timepoint, Mask, Volume(\xB5m\xB3), Surface Area(\xB5m\xB2), sphericity, Centroid X(\xB5m), "
              "Centroid Y(\xB5m), Centroid Z(\xB5m),Min Intensity,Max Intensity,Sum Intensity,Mean Intensity,"
              "Standard Deviation Intensity\n0,1,12.5,30.25,0.84,0.5,1,6,10,200,1000,100,5");

    // A folder in the table's place cannot be replaced.
    stdfs::create_directories(d + "/taken.csv/inside");
    EXPECT_FALSE(calculator.ExportResultsToCSV(d + "/taken.csv"));
    EXPECT_TRUE(stdfs::is_directory(d + "/taken.csv/inside"));
    size_t left = 0;
    for (const auto& entry : stdfs::directory_iterator(d))
        left += entry.path().filename().string().find("taken.csv") != std::string::npos ? 1 : 0;
    EXPECT_EQ(left, 1u) << "no temporary file stays";
    EXPECT_FALSE(calculator.ExportResultsToCSV(d + "/missing/table.csv"));
    p.Close();
}

// --- The command -------------------------------------------------------------------------

// `orvane masks PROJECT stats ...` with everything it prints.
OrvTest::ProcessResult Stats(const std::string& project, const std::string& args)
{
    return OrvTest::RunCommand(Host() + " masks " + OrvTest::ShellQuote(project) + " stats " + args + " 2>&1");
}

// The command writes the table of the whole volume, or of a stored region
// with stereology, as the calculator does.
TEST(MaskStatsCommand, WritesTheTable)
{
    const std::string out = OrvTest::MakeScratchDir("command");
    const OrvTest::ProcessResult whole = Stats(Fixtures() + "/one.orv", "-o " + out + "/one.csv");
    ASSERT_EQ(whole.exitCode, 0) << whole.output;
    {
        ProjectIO::Project p = ProjectIO::OpenProject(Fixtures() + "/one.orv");
        MaskStatsCalculator calculator(p);
        ASSERT_TRUE(calculator.Calculate("default", true));
        ASSERT_TRUE(calculator.ExportResultsToCSV(out + "/library.csv"));
        p.Close();
    }
    EXPECT_EQ(OrvTest::ReadFile(out + "/one.csv"), OrvTest::ReadFile(out + "/library.csv"));

    {
        ProjectIO::Project p = ProjectIO::OpenProject(Fixtures() + "/u8.orv");
        StoreRegion(p, 3, glm::vec3(-4.0f, -12.0f, -5.0f), glm::vec3(15.0f, 13.0f, 3.0f));
        p.Close();
    }
    const OrvTest::ProcessResult region =
        Stats(Fixtures() + "/u8.orv", "-o " + out + "/region.csv --roi 3 --stereology --experiment default");
    ASSERT_EQ(region.exitCode, 0) << region.output;
    const OrvTest::ProcessResult read = OrvTest::RunCommand(
        "/usr/bin/python3 -c \"import csv; rows = list(csv.reader(open('" + out +
        "/region.csv', encoding='latin-1'))); print(len(rows[0]), len(rows) > 2, rows[0][0])\"");
    EXPECT_EQ(read.output, "13 True Timepoint\n");
}

// Bad input: one line, exit status 2 for a mistake in the command line and 1
// for a job that cannot run; no masks: one line, nothing written, exit
// status 0.
TEST(MaskStatsCommand, RefusalsAndNothingToMeasure)
{
    const std::string out = OrvTest::MakeScratchDir("refusals");
    Volume masked;
    masked.block = glm::ivec3(4, 4, 4);
    masked.voxels = {std::string(64, '\x03')};
    masked.labels = {std::vector<uint16_t>(64, 2)};
    const std::string one = WriteVolume(out, "masked", masked);
    const std::pair<std::string, int> refusals[] = {
        {"", 2},
        {"-o", 2},
        {"-o " + out + "/a.csv --roi x", 2},
        {"-o " + out + "/a.csv --roi 77", 1},
        {"-o " + out + "/a.csv --bogus", 2},
        {"-o " + out + "/nowhere/a.csv", 1},
        {"-o " + out + "/a.csv --experiment none", 1},
    };
    for (const auto& [args, status] : refusals)
    {
        SCOPED_TRACE(args);
        const OrvTest::ProcessResult r = Stats(one, args);
        EXPECT_EQ(r.exitCode, status) << r.output;
        EXPECT_EQ(OrvTest::SplitLines(r.output).size(), 1u) << r.output;
    }
    const OrvTest::ProcessResult missing = Stats(out + "/missing.orv", "-o " + out + "/a.csv");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(OrvTest::SplitLines(missing.output).size(), 1u) << missing.output;
    EXPECT_FALSE(stdfs::exists(out + "/a.csv"));

    Volume v;
    v.block = glm::ivec3(4, 4, 4);
    v.voxels = {std::string(64, '\0')};
    const std::string bare = WriteVolume(out, "bare", v);
    const OrvTest::ProcessResult none = Stats(bare, "-o " + out + "/bare.csv");
    EXPECT_EQ(none.exitCode, 0) << none.output;
    EXPECT_EQ(OrvTest::SplitLines(none.output).size(), 1u) << none.output;
    EXPECT_FALSE(stdfs::exists(out + "/bare.csv"));
}

// Ctrl-C stops the measurement: nothing is written, exit status 1.
TEST(MaskStatsCommand, InterruptWritesNothing)
{
    const std::string d = OrvTest::MakeScratchDir("interrupt");
    const Volume v = Stripes(glm::ivec3(128, 128, 64), 2);
    const std::string orv = WriteVolume(d, "big", v);
    OrvTest::ChildProcess child = OrvTest::SpawnChild(
        {"/bin/sh", "-c", "exec " + Host() + " masks " + orv + " stats -o " + d + "/big.csv 2>&1"});
    ASSERT_GT(child.pid, 0);
    // The progress line tells that the measurement runs.
    std::string seen;
    char buffer[256];
    while (seen.find("Measuring") == std::string::npos)
    {
        const ssize_t got = ::read(child.output, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        seen.append(buffer, static_cast<size_t>(got));
    }
    ASSERT_NE(seen.find("Measuring"), std::string::npos) << seen;
    ::kill(child.pid, SIGINT);
    const int status = OrvTest::ReapChild(child, false);
    ASSERT_TRUE(WIFEXITED(status)) << child.all;
    EXPECT_EQ(WEXITSTATUS(status), 1) << seen << child.all;
    EXPECT_FALSE(stdfs::exists(d + "/big.csv"));
}
