// The compute passes of mesh creation and counting on the card: the mask
// pass over a grown 64^3 block (65^3 voxels), separable smoothing (kernel 5)
// and the distance field of 64^3 and 128^3 tiles, median milliseconds with
// uploads and read-backs, next to numpy and scipy on the same arrays
// (gpufilters/scipy_baseline.py: the mask rule in numpy, uniform_filter,
// distance_transform_edt).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "benchgl.h"
#include "benchwindow.h"
#include "foundation/voxels/imageprocessing/filters/distancefieldfilter.h"
#include "foundation/voxels/imageprocessing/filters/separableconvfilter.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/octree/uniforms.h"
#include "foundation/voxels/octree/volumetexture.h"

namespace
{
// Blobs of bright voxels on a dim noisy background, x fastest.
std::vector<uint8_t> Volume(int side, std::mt19937& random)
{
    // The side is widened to size_t before the product, so the byte count is not computed in int.
    std::vector<uint8_t> v(static_cast<size_t>(side) * side * side);
    for (uint8_t& x : v)
        x = static_cast<uint8_t>(random() % 90);
    std::uniform_real_distribution<float> at(0.0f, static_cast<float>(side));
    // The number of blobs grows with the volume: 64^3 / 4000 gives 65 blobs and 128^3 / 4000 gives
    // 524, so the density stays about the same for each side.
    for (int b = 0; b < side * side * side / 4000; ++b)
    {
        const glm::vec3 c(at(random), at(random), at(random));
        const float r = 3.0f + static_cast<float>(random() % 6);
        // The blob's bounding box is clamped to the volume, and the + 1 makes the last voxel part
        // of the half-open range. With side 64, c.z = 62.5 and r = 5, z runs from 57 to min(64,
        // 68) - 1 = 63.
        for (int z = std::max(0, int(c.z - r)); z < std::min(side, int(c.z + r) + 1); ++z)
            for (int y = std::max(0, int(c.y - r)); y < std::min(side, int(c.y + r) + 1); ++y)
                for (int x = std::max(0, int(c.x - r)); x < std::min(side, int(c.x + r) + 1); ++x)
                    if (glm::length(glm::vec3(x, y, z) - c) <= r)
                        v[(static_cast<size_t>(z) * side + y) * side + x] = 230;
    }
    return v;
}

// Copies the whole vector into a new raster, so the vector must hold side^3 bytes, one per voxel.
Raster R8(const std::vector<uint8_t>& voxels, int side)
{
    Raster r = Raster::ConstructEmpty(Raster::R8, glm::ivec3(side));
    std::memcpy(r.GetData(), voxels.data(), voxels.size());
    return r;
}

// Runs the python script on the raw file and collects its lines as pass name to milliseconds. If
// the pipe cannot be opened the map stays empty, and a lookup with [] then gives 0.0 in the table.
std::map<std::string, double> Baseline(const std::string& raw, int side, int rounds)
{
    std::map<std::string, double> ms;
    const std::string command = std::string("/usr/bin/python3 ") + ORV_BENCH_SOURCE_DIR +
                                "/gpufilters/scipy_baseline.py '" + raw + "' " + std::to_string(side) + " " +
                                std::to_string(rounds);
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char name[32] = {};
        int at = 0;
        double value = 0.0;
        // The width 31 leaves room for the terminator in name. The side lands in at only to step
        // over it, and the first line that does not fit the pattern ends the loop.
        while (std::fscanf(pipe, "%31s %d %lf", name, &at, &value) == 3)
            ms[name] = value;
        pclose(pipe);
    }
    return ms;
}
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = (argc > 1 ? argv[1] : (tmp ? tmp : "/tmp")) + std::string("/bench_gpufilters");
    // Text that is not a number reads as 0 and is raised to 1, so the median has at least one run.
    const int rounds = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 5;
    // Starts from an empty folder: a bench_gpufilters folder left there by an earlier run is
    // deleted with its contents.
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_gpufilters", 64, 64);
    if (!window)
        return 1;
    OrvBench::LoadResources();
    QX::ShaderManager::GetInstance()->SetPath("shaders/");
    // The seed is fixed and one generator feeds all volumes in turn, so adding or reordering
    // Volume calls changes the data of the later passes.
    std::mt19937 random(91);

    std::printf("Compute passes on the card with uploads and read-backs, median of %d runs (ms), next to numpy "
                "and scipy on the same arrays:\n",
                rounds);
    std::printf("  %-16s %8s %10s %10s\n", "pass", "side", "ours", "baseline");

    // The mask pass over a grown block, by the threshold rule.
    {
        const int side = 65;
        const std::vector<uint8_t> voxels = Volume(side, random);
        const std::string raw = folder + "/mask.raw";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before the script opens it.
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(voxels.data()), static_cast<std::streamsize>(voxels.size()));
        Shader* program = QX::ShaderManager::GetInstance()->GetComputeShader("Mask.cs");
        VolumeTexture mask;
        mask.Init();
        // The mask texture is filled with zero ids of the block's size before the clock runs, so
        // this upload is not part of the time.
        Raster ids = Raster::ConstructEmpty(Raster::R16, glm::ivec3(side));
        std::memset(ids.GetData(), 0, ids.GetDataSize());
        mask.Upload(ids);
        program->Use();
        VolumeUniforms::Set(program, "u_cullPaint", 0);
        VolumeUniforms::Set(program, "u_nativeThreshold", glm::vec2(0.3137f, 0.8123f));
        const NormalizedBox unit{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
        const VoxelRange open{-1, -1, -1, -1, -1, -1};
        const double ours = OrvBench::MedianMilliseconds(rounds, [&] {
            // A new raster each round hands the pass the original voxels; the copy of 65^3 =
            // 274625 bytes counts in the time.
            Raster block = R8(voxels, side);
            MarchingCubes::PrepareMaskRaster(block, program, mask, open, unit, unit, 0, 1, false, false, true);
        });
        std::printf("  %-16s %8d %10.2f %10.2f\n", "mask pass", 64, ours, Baseline(raw, side, rounds)["mask"]);
    }

    for (int side : {64, 128})
    {
        const std::vector<uint8_t> voxels = Volume(side, random);
        const std::string raw = folder + "/tile" + std::to_string(side) + ".raw";
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(voxels.data()), static_cast<std::streamsize>(voxels.size()));
        // One script run per tile supplies both rows below, "smooth" and "edt".
        std::map<std::string, double> baseline = Baseline(raw, side, rounds);
        VolumeTexture input;
        input.Init();
        // The smoothing input is uploaded once here, outside the timed step.
        input.Upload(R8(voxels, side));
        auto output = std::make_shared<VolumeTexture>();
        output->Init();
        SeparableConvFilter smoothing(glm::vec3(1.0f), 0.42f);
        smoothing.SetKernel(glm::vec3(5.0f));
        smoothing.SetChannel(0);
        const double smoothed = OrvBench::MedianMilliseconds(rounds, [&] {
            // Each round ends with Release, so region, input and output are set again before the
            // next Process, while kernel and channel are set once above.
            smoothing.SetRegion(glm::ivec3(0), glm::ivec3(side), glm::vec3(1.0f));
            smoothing.SetInput(&input);
            smoothing.SetOutput(output);
            smoothing.Process();
            smoothing.Release();
        });
        std::printf("  %-16s %8d %10.2f %10.2f\n", "smoothing", side, smoothed, baseline["smooth"]);

        auto texture = std::make_shared<VolumeTexture>();
        texture->Init();
        auto raster = std::make_shared<Raster>(R8(voxels, side));
        DistanceFieldFilter field(glm::vec3(1.0f), 0.5f);
        // The upload is timed here, unlike in the smoothing step. The closing memcpy puts the
        // original voxels back into the shared raster, so the next round starts from the same data
        // whatever Process left there.
        const double distances = OrvBench::MedianMilliseconds(rounds, [&] {
            texture->Upload(*raster);
            field.SetTexture(texture);
            field.SetRaster(raster);
            field.Process();
            field.Release();
            std::memcpy(raster->GetData(), voxels.data(), voxels.size());
        });
        std::printf("  %-16s %8d %10.2f %10.2f\n", "distance field", side, distances, baseline["edt"]);
    }
    // Textures and filters are locals of the blocks above, so their destructors have run while the
    // context still exists.
    glfwDestroyWindow(window);
    glfwTerminate();
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
