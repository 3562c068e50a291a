// The mask octree reader: the input as the mask file ("fuzz.ovk") beside a
// small project written at start-up (2 frames, pyramid height 2, blocks of
// 4 x 4 x 2, so mask blocks of 4 x 4 x 4). Init reads it; then every entry
// is asked for by (frame, path) and points of every level are looked up. An
// input of two pieces (see SplitFiles) then has its file overwritten with the
// second piece, as a writer appending to it would, before RefreshIndex and a
// second round of reads.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "projectfileio/project/index.h"
#include "projectfileio/project/maskoctreereader.h"
#include "projectfileio/project/projectio.h"

namespace
{
const glm::ivec3 k_blockSize(4, 4, 2);
const glm::ivec3 k_maskSize(4, 4, 4);
const int k_frames = 2;
const int k_height = 2;
const int k_perFrame = 73;

ProjectIO::Project* g_project = nullptr;

// The project whose mask file the input is, written once and kept open.
void MakeProject()
{
    const std::string parent = OrvFuzz::FreshFolder("projects");
    {
        ProjectIO::Project p = ProjectIO::CreateProject(parent, "fuzz");
        p.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, k_blockSize, k_frames, k_height);
        const Raster::DataType type =
            ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::SingleChannel);
        for (int t = 0; t < k_frames; ++t)
            for (int path = 0; path < k_perFrame; ++path)
            {
                Raster block = Raster::ConstructEmpty(type, k_blockSize);
                block.GetData()[0] = static_cast<uint8_t>(path);
                if (!p.AddBlock(block, t, path, p.GetReserver().Reserve(4096), false))
                    std::abort();
            }
        p.FinilizeConversion();
        if (p.GetStatus() != ProjectIO::PS_CONVERSION_DONE)
            std::abort();
        p.Close();
    }
    g_project = new ProjectIO::Project(ProjectIO::OpenProject(parent + "/fuzz/fuzz.orv"));
    if (g_project->GetStatus() != ProjectIO::PS_VALID || g_project->GetCurrentExperiment() != "default")
        std::abort();
}

MemoryReservation Reserve()
{
    return g_project->GetReserver().Reserve(2 * 2 * 4 * 4 * 4 + 64);
}

// A block that comes back is a whole mask block.
void Check(const Raster& r)
{
    if (r.Valid() && (r.GetDataType() != Raster::R16 || r.GetSize() != k_maskSize))
        std::abort();
}

void ReadAll(ProjectIO::MaskOctreeReader& reader)
{
    (void)reader.GetHasBlocks();
    for (int frame = -1; frame <= k_frames; ++frame)
        for (int path = -1; path <= k_perFrame; ++path)
        {
            const bool exists = reader.DoesBlockExist(frame, path);
            // Entries that do not exist are asked for too, a few of them.
            if (exists || path % 9 == 0)
                Check(reader.GetBlock(frame, path, Reserve()));
        }

    const float inf = std::numeric_limits<float>::infinity();
    std::vector<glm::vec3> points = {glm::vec3(-1.0f), glm::vec3(1e30f, 0.0f, 0.0f), glm::vec3(0.0f, -inf, 0.0f),
                                     glm::vec3(std::nanf(""), 1.0f, 1.0f), glm::vec3(16.0f, 16.0f, 8.0f)};
    // The centre of every cell of the finest level.
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                points.push_back((glm::vec3(x, y, z) + 0.5f) * glm::vec3(k_blockSize));
    for (int frame = 0; frame < k_frames; ++frame)
        for (int start = 0; start <= k_height + 1; ++start)
            for (size_t i = 0; i < points.size(); i += (start == k_height ? 1 : 3))
            {
                int level = start;
                const ProjectIO::MaskBlock b = reader.GetBlockByPoint(frame, level, points[i]);
                Check(b.raster);
                if (b.raster.Valid() && (level > start || level < 0 || b.timepoint != frame || b.path < 0 ||
                                         b.path >= k_perFrame))
                    std::abort();
            }
    for (int level = 0; level <= k_height; ++level)
    {
        const int number = reader.GetLevelIndexByPoint(0, level, points[5 + level]);
        (void)reader.GetBlockOffset(0, level, number);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    MakeProject();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces = OrvFuzz::SplitFiles(data, size);
    OrvFuzz::WriteFile("projects/fuzz/fuzz.ovk", pieces[0]);
    ProjectIO::MaskOctreeReader reader;
    reader.Init(*g_project, ProjectIO::UINT16, ProjectIO::SingleChannel, k_maskSize, k_frames, k_height);
    ReadAll(reader);
    if (pieces.size() > 1)
    {
        OrvFuzz::WriteFile("projects/fuzz/fuzz.ovk", pieces[1]);
        reader.RefreshIndex();
        ReadAll(reader);
    }
    return 0;
}
