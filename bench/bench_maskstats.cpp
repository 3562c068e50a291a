// Mask statistics: voxels per second of MaskStatsCalculator::Calculate on a
// 256^3 uint16 volume (one block) with 1,000 labels in 8^3 cubes, and with
// two ids alternating voxel by voxel (the record switches at every voxel),
// each next to numpy on the same arrays (bench/maskstats/maskstats_baseline.py:
// np.bincount for counts, sums and squares, np.minimum.at and
// np.maximum.at). Ours also measures surfaces and centroids.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "foundation/voxels/masks/maskstatscalculator.h"
#include "foundation/voxels/octree/maskoctreefile.h"
#include "logging/logging.h"
#include "projectfileio/project/maskfile.h"
#include "projectfileio/project/projectio.h"

namespace
{
constexpr int k_side = 256;
// The cast makes the product a size_t from its first factor on. In plain int it would overflow for
// sides from 1291 up.
constexpr size_t k_voxels = size_t(k_side) * k_side * k_side;

// Writes the bare values in the machine's byte order, with no header. The stream is a temporary
// that closes at the end of the statement, so the file is complete before the function returns.
template <typename T>
void WriteRaw(const std::string& path, const std::vector<T>& values)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

// A one-block project of the image with labels as its mask file.
std::string WriteProject(const std::string& folder, const std::string& name, const std::vector<uint16_t>& image,
                         const std::vector<uint16_t>& labels)
{
    const glm::ivec3 block(k_side);
    ProjectIO::Project made = ProjectIO::CreateProject(folder, name);
    // Height 0 leaves a single level, so the one block at path 0 is the whole volume and one mask
    // record covers it.
    made.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, block, 1, 0);
    Raster r = Raster::ConstructEmpty(Raster::R16, block);
    // Copies 33,554,432 bytes whatever the vector's size, so image must hold k_voxels values.
    std::memcpy(r.GetData(), image.data(), 2 * k_voxels);
    made.AddBlock(r, 0, 0, made.GetReserver().Reserve(4 * r.GetDataSize() + 64), false);
    made.FinilizeConversion();
    made.Close();

    MaskOctree::Layout layout;
    layout.blockSize = ProjectIO::MaskBlockSizeFor(block);
    layout.frames = 1;
    MaskOctree::MaskOctreeFile file(folder + "/" + name + "/" + name + ".ovk", layout);
    ProjectIO::Index index;
    std::string why;
    uint64_t end = 0;
    // The order of the conditions matters: Create sets the index offset, the argument of
    // AppendRecord stores it in end, and WritePayload then uses end. The || runs them left to
    // right and stops at the first failure.
    if (!file.Create(index, why) || !file.AppendRecord(0, 0, end = index.indexOffset, why) ||
        !file.WritePayload(end + 20, labels.data(), layout.BodyBytes(), why))
        std::fprintf(stderr, "mask file: %s\n", why.c_str());
    index.SetOffset(0, 0, end);
    end += layout.RecordBytes();
    index.indexOffset = end;
    if (!file.WriteIndex(index, end, why))
        std::fprintf(stderr, "mask index: %s\n", why.c_str());
    return folder + "/" + name + "/" + name + ".orv";
}

// Each round opens the project anew and closes it again, so both are part of the time the rate is
// built on, along with the calculation.
double OursPerSecond(const std::string& orv)
{
    const double seconds = OrvBench::BestSeconds([&] {
        ProjectIO::Project p = ProjectIO::OpenProject(orv);
        MaskStatsCalculator calculator(p);
        if (!calculator.Calculate("default", true))
            std::fprintf(stderr, "Calculate failed\n");
        p.Close();
    });
    return static_cast<double>(k_voxels) / seconds;
}

// Reads the script's output to its end. Lines of another form leave the rate as it is, the last
// matching one counts, and 0.0 comes back if there was none.
double NumpyPerSecond(const std::string& image, const std::string& labels)
{
    const std::string command = std::string("/usr/bin/python3 ") + ORV_BENCH_SOURCE_DIR +
                                "/maskstats/maskstats_baseline.py " + image + " " + labels;
    double rate = 0.0;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char line[256];
        while (std::fgets(line, sizeof(line), pipe))
            std::sscanf(line, "voxels_per_second %lf", &rate);
        pclose(pipe);
    }
    return rate;
}
} // namespace

int main()
{
    LoggingFunc = nullptr;
    char pattern[] = "/tmp/bench_maskstats_XXXXXX";
    const std::string folder = mkdtemp(pattern);
    // The fixed seed gives the same image and labels on every run, so figures from different runs
    // refer to the same data.
    std::mt19937 random(7);
    std::vector<uint16_t> image(k_voxels);
    for (uint16_t& v : image)
        v = static_cast<uint16_t>(random());
    std::vector<uint16_t> cubes(k_voxels), alternating(k_voxels);
    // 256 / 8 = 32 cubes along each axis, 32,768 in all. With ids drawn from 1 to 1000, each
    // labels about 33 scattered cubes, and no voxel is left at 0.
    std::vector<uint16_t> cubeIds(32 * 32 * 32);
    for (uint16_t& id : cubeIds)
        id = static_cast<uint16_t>(random() % 1000 + 1);
    for (size_t i = 0; i < k_voxels; ++i)
    {
        // x runs fastest, then y, then z. For i = 70000 this gives x = 112, y = 17, z = 1, which
        // lies in cube (0 * 32 + 2) * 32 + 14 = 78.
        const size_t x = i % k_side, y = (i / k_side) % k_side, z = i / (size_t(k_side) * k_side);
        cubes[i] = cubeIds[(z / 8 * 32 + y / 8) * 32 + x / 8];
        // Even positions get id 1 and odd ones id 2, so neighbours along x always differ.
        alternating[i] = static_cast<uint16_t>(1 + (i & 1));
    }
    WriteRaw(folder + "/image.u16", image);
    WriteRaw(folder + "/cubes.u16", cubes);
    WriteRaw(folder + "/alternating.u16", alternating);

    std::printf("Mask statistics, 256^3 uint16, voxels per second (best of 3)\n");
    std::printf("%-34s %14s %14s\n", "case", "ours", "numpy");
    const struct
    {
        const char* name;
        const char* file;
        const std::vector<uint16_t>* labels;
    } cases[] = {{"1,000 labels in 8^3 cubes", "cubes", &cubes}, {"two ids alternating", "alternating", &alternating}};
    for (const auto& c : cases)
    {
        // The project takes its labels from c.labels and the baseline reads the raw file named by
        // c.file. The two must name the same array for a row to compare like with like.
        const std::string orv = WriteProject(folder, c.file, image, *c.labels);
        const double ours = OursPerSecond(orv);
        const double numpy = NumpyPerSecond(folder + "/image.u16", folder + "/" + c.file + ".u16");
        std::printf("%-34s %14.4g %14.4g\n", c.name, ours, numpy);
    }
    std::system(("rm -rf " + folder).c_str());
    return 0;
}
