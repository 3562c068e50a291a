// Marching cubes, smoothing and simplification, each next to a baseline run
// on the same data in the same run (bench/marchingcubes/mc_baselines.py):
// - cubes per second on a 256^3 ball and on 256^3 random labels (0..3,
//   label 1 meshed), ours in 64^3 blocks with their +1 planes on one thread,
//   next to scikit-image's marching cubes (lewiner) and VTK's
//   vtkDiscreteMarchingCubes on the whole array;
// - 10 smoothing iterations on a closed mesh of 1,000,000 vertices next to
//   VTK's vtkSmoothPolyDataFilter;
// - a marching-cubes ball of about 1,000,000 triangles simplified to a
//   third next to VTK's vtkQuadricDecimation (target reduction 2/3), with
//   the sampled Hausdorff distance of both results to the input.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/marchingcubes/meshsimplifier.h"
#include "foundation/voxels/raster/raster.h"
#include "logging/logging.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Wall time of a single run, with no repetition, so work that changes its input can be measured
// too.
double Seconds(const std::function<void()>& work)
{
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes the bare elements in the machine's byte order with no header, so the reader has to know
// the type and the shape. The temporary stream is closed at the end of the statement, which means
// the file is complete before a baseline is started on it.
template <typename T>
void WriteRaw(const std::string& path, const std::vector<T>& values)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

// The lines of a baseline's output.
std::vector<std::string> RunBaseline(const std::string& arguments)
{
    std::vector<std::string> lines;
    const std::string command =
        std::string("/usr/bin/python3 ") + ORV_BENCH_SOURCE_DIR + "/marchingcubes/mc_baselines.py " + arguments;
    // If the pipe cannot be opened the result is empty. The script's exit status is not looked at,
    // so callers get whatever lines it managed to print.
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char line[256];
        // Each stored line keeps its newline, and one longer than 255 characters would be split
        // over several entries.
        while (std::fgets(line, sizeof(line), pipe))
            lines.emplace_back(line);
        pclose(pipe);
    }
    return lines;
}

// A cube of size voxels along each axis. Voxel (x, y, z) is at index (z * size + y) * size + x,
// and labels must hold size cubed elements.
struct Volume
{
    int size = 0;
    std::vector<uint8_t> labels; // x fastest
};

// Our run: 64^3 blocks with their +1 planes (prepared beforehand), each
// extracted into a store of its own and dropped, on one thread.
void BenchExtraction(const char* what, const Volume& volume, bool labels, const std::string& folder)
{
    const int block = 64;
    // The raster is indexed from the block's own corner; origin is that corner in voxels of the
    // whole volume.
    struct Prepared
    {
        Raster raster;
        glm::ivec3 origin;
    };
    std::vector<Prepared> blocks;
    // A volume of 256 gives four blocks along each axis, 64 in all, with corners at 0, 64, 128 and
    // 192. All of them are filled before the clock starts, so the copying is not part of the
    // measured time.
    for (int bz = 0; bz < volume.size; bz += block)
        for (int by = 0; by < volume.size; by += block)
            for (int bx = 0; bx < volume.size; bx += block)
            {
                // A cube needs a voxel at both ends of each edge, so 64 cubes in a row take 65
                // voxels. Neighbouring blocks therefore share a plane of voxels, but no cubes.
                Raster raster = Raster::ConstructEmpty(labels ? Raster::R16 : Raster::R8, glm::ivec3(block + 1));
                // The second condition stops at the end of the volume. The block at 192 reads
                // voxels 192 to 255 into its planes 0 to 63 and has no source for plane 64.
                for (int z = 0; z <= block && bz + z < volume.size; ++z)
                    for (int y = 0; y <= block && by + y < volume.size; ++y)
                    {
                        unsigned char* row = raster.GetScanLinePtr(y, z);
                        for (int x = 0; x <= block && bx + x < volume.size; ++x)
                        {
                            const uint8_t v =
                                volume.labels[(static_cast<size_t>(bz + z) * volume.size + (by + y)) * volume.size +
                                              (bx + x)];
                            // An R16 voxel takes two bytes, so voxel x begins at byte 2 * x, and
                            // on a little-endian machine that is the low byte of the label.
                            if (labels)
                                row[2 * x] = v;
                            else
                                row[x] = v;
                        }
                    }
                blocks.push_back({raster, glm::ivec3(bx, by, bz)});
            }
    uint64_t triangles = 0;
    const double seconds = Seconds([&] {
        // The result store is built and destroyed inside the timed loop, so its memory management
        // counts towards our figure.
        for (const Prepared& b : blocks)
        {
            MarchingCubesResults results;
            const CubeRange range{glm::ivec3(0), glm::ivec3(block)};
            if (labels)
                MarchingCubes::ExtractLabels(b.raster, range, {1}, b.origin, glm::ivec3(volume.size), results);
            else
                MarchingCubes::ExtractMask(b.raster, range, b.origin, glm::ivec3(volume.size), results, 0);
            for (const BlockTriangles& t : results.GetTriangles(1))
                triangles += t.size();
        }
    });
    // Our blocks cover 256 cubes along each axis, since the last block also runs its cubes up to
    // the extra plane. The baselines see only the 255 cubes between 256 voxels, hence the separate
    // theirCubes below; each rate is divided by its own count.
    const double cubes = std::pow(static_cast<double>(volume.size), 3);

    const std::string path = folder + "/volume";
    // Written after our timing. The second call to this function overwrites the file of the first,
    // which is no longer needed once its baseline has returned.
    WriteRaw(path, volume.labels);
    const int label = 1;
    // The size is passed once for each axis because the raw file does not carry it. Label 1 suits
    // both inputs: a ball voxel is either 0 or 1, and the random volume is meshed for label 1 on
    // our side as well.
    const std::vector<std::string> baseline =
        RunBaseline("extract " + path + " " + std::to_string(volume.size) + " " + std::to_string(volume.size) + " " +
                    std::to_string(volume.size) + " " + std::to_string(label));
    // Two figures are asked for from each baseline, used below as seconds first and triangle count
    // second.
    const std::vector<double> skimage = OrvBench::BaselineFigures(baseline, "skimage", 2);
    const std::vector<double> vtk = OrvBench::BaselineFigures(baseline, "vtk", 2);
    const double theirCubes = std::pow(static_cast<double>(volume.size - 1), 3);
    std::printf("%s, %d^3:\n", what, volume.size);
    std::printf("  %-40s %8.2f Mcubes/s  %7.3f s  %10llu triangles\n", "ours (64^3 blocks, one thread)",
                cubes / seconds / 1e6, seconds, static_cast<unsigned long long>(triangles));
    // A time that is not above zero gives a rate of -1 instead of a division by it.
    std::printf("  %-40s %8.2f Mcubes/s  %7.3f s  %10.0f triangles\n", "scikit-image marching_cubes (lewiner)",
                skimage[0] > 0 ? theirCubes / skimage[0] / 1e6 : -1.0, skimage[0], skimage[1]);
    std::printf("  %-40s %8.2f Mcubes/s  %7.3f s  %10.0f triangles\n", "VTK vtkDiscreteMarchingCubes",
                vtk[0] > 0 ? theirCubes / vtk[0] / 1e6 : -1.0, vtk[0], vtk[1]);
}

// A torus of rings x segments vertices, closed.
MarchingCubesMesh GridTorus(int rings, int segments)
{
    MarchingCubesMesh mesh;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j)
        {
            // The angles stop one step short of a full turn, so the seam has no duplicate
            // vertices. The tube has radius 30 around a circle of radius 100; vertex (0, 0) is at
            // (130, 0, 0).
            const float u = 6.2831853f * i / rings;
            const float v = 6.2831853f * j / segments;
            MarchingCubesVertex vertex;
            vertex.position = glm::vec3((100.0f + 30.0f * std::cos(v)) * std::cos(u),
                                        (100.0f + 30.0f * std::cos(v)) * std::sin(u), 30.0f * std::sin(v));
            mesh.vertices.push_back(vertex);
        }
    // Wraps both indices, which is what closes the surface. With 1000 rings of 1000 segments,
    // id(1000, 5) is vertex 5 and id(3, 1000) is vertex 3000.
    auto id = [&](int i, int j) { return static_cast<uint64_t>((i % rings) * segments + j % segments); };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j)
        {
            // Splits each grid cell along the edge from (i + 1, j) to (i, j + 1). The two
            // triangles run along that edge in opposite directions, so their winding agrees. A
            // grid of 1000 by 1000 gives 1,000,000 vertices and 2,000,000 triangles.
            mesh.indices.insert(mesh.indices.end(), {id(i, j), id(i + 1, j), id(i, j + 1)});
            mesh.indices.insert(mesh.indices.end(), {id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    // The counts are fields of their own and have to be kept in step with the arrays by hand.
    mesh.vertexCount = mesh.vertices.size();
    mesh.triangleCount = mesh.indices.size() / 3;
    return mesh;
}

// Three floats for each vertex and three 32-bit indices for each triangle, in two files that share
// the prefix.
void WriteMesh(const std::string& prefix, const std::vector<float>& positions, const std::vector<int32_t>& indices)
{
    WriteRaw(prefix + ".vertices", positions);
    WriteRaw(prefix + ".triangles", indices);
}

void WriteMesh(const std::string& prefix, const MarchingCubesMesh& mesh)
{
    std::vector<float> positions;
    for (const MarchingCubesVertex& v : mesh.vertices)
        positions.insert(positions.end(), {v.position.x, v.position.y, v.position.z});
    // Converts the mesh's indices to the 32-bit form of the file. The largest torus index,
    // 999,999, fits easily.
    std::vector<int32_t> indices(mesh.indices.begin(), mesh.indices.end());
    WriteMesh(prefix, positions, indices);
}

// Labels are 1 inside the ball and 0 outside. The centre lies between voxels when size is even:
// size 256 gives 127.5, so radius 120 covers voxels 8 to 247 along an axis and the surface stays
// clear of the volume's border.
Volume Ball(int size, double radius)
{
    Volume volume;
    volume.size = size;
    volume.labels.resize(static_cast<size_t>(size) * size * size);
    const double c = (size - 1) / 2.0;
    size_t i = 0;
    for (int z = 0; z < size; ++z)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                volume.labels[i++] = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c) <= radius * radius;
    return volume;
}
} // namespace

int main()
{
    LoggingFunc = nullptr;
    char folderTemplate[] = "/tmp/bench_marchingcubes-XXXXXX";
    if (!mkdtemp(folderTemplate))
        return 1;
    const std::string folder = folderTemplate;

    BenchExtraction("ball of radius 120", Ball(256, 120.0), false, folder);
    {
        Volume random;
        random.size = 256;
        random.labels.resize(256u * 256u * 256u);
        // The seed is fixed and the output of mt19937 is laid down by the standard, so every run
        // meshes the same volume. The two low bits give labels 0 to 3, so about a quarter of the
        // voxels carry label 1.
        std::mt19937 generator(2024);
        for (uint8_t& v : random.labels)
            v = static_cast<uint8_t>(generator() & 3);
        BenchExtraction("random labels 0..3, label 1", random, true, folder);
    }

    {
        MarchingCubesMesh torus = GridTorus(1000, 1000);
        // Must come before SmoothMesh, which works on this same mesh; the baseline has to start
        // from the unsmoothed vertices.
        WriteMesh(folder + "/torus", torus);
        const double ours = Seconds([&] { MarchingCubes::SmoothMesh(torus, 10); });
        const std::vector<double> vtk = OrvBench::BaselineFigures(
            RunBaseline("smooth " + folder + "/torus.vertices " + folder + "/torus.triangles 10"), "vtk", 1);
        std::printf("10 smoothing iterations, %llu vertices:\n", static_cast<unsigned long long>(torus.vertexCount));
        std::printf("  %-40s %7.3f s\n", "ours (SmoothMesh)", ours);
        std::printf("  %-40s %7.3f s\n", "VTK vtkSmoothPolyDataFilter", vtk[0]);
    }

    {
        const Volume ball = Ball(332, 163.0);
        // The ball goes through as one block here, with one extra plane on each axis for the last
        // cubes, as in BenchExtraction.
        Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(ball.size + 1));
        for (int z = 0; z < ball.size; ++z)
            for (int y = 0; y < ball.size; ++y)
                std::copy_n(&ball.labels[(static_cast<size_t>(z) * ball.size + y) * ball.size], ball.size,
                            raster.GetScanLinePtr(y, z));
        MarchingCubesResults results;
        MarchingCubes::ExtractMask(raster, CubeRange{glm::ivec3(0), glm::ivec3(ball.size)}, glm::ivec3(0),
                                   glm::ivec3(ball.size), results, 0);
        const auto input = MarchingCubes::AssembleMesh(results, false, 1);
        MeshSimplifier simplifier;
        // Loading stays outside the timed call, so our figure covers Simplify alone.
        simplifier.Load(*input);
        // The target is a triangle count, rounded down: 1,000,000 triangles would give 333,333.
        const double ours = Seconds(
            [&] { simplifier.Simplify(static_cast<int32_t>(input->triangleCount) / 3, 7.0, false); });
        WriteMesh(folder + "/ball", *input);
        std::vector<float> positions;
        // The simplified mesh is read from the simplifier's own arrays, with t.v holding the three
        // vertex indices of a triangle.
        for (const MeshSimplifier::Vertex& v : simplifier.vertices)
            positions.insert(positions.end(), {v.p.x, v.p.y, v.p.z});
        std::vector<int32_t> indices;
        for (const MeshSimplifier::Triangle& t : simplifier.triangles)
            indices.insert(indices.end(), t.v, t.v + 3);
        WriteMesh(folder + "/ours", positions, indices);
        // The script receives our result along with the input, so one program measures both
        // distances in the same way. The first hausdorff figure is printed for our mesh, the
        // second for VTK's.
        const std::vector<std::string> baseline =
            RunBaseline("decimate " + folder + "/ball.vertices " + folder + "/ball.triangles " + folder +
                        "/ours.vertices " + folder + "/ours.triangles");
        const std::vector<double> vtk = OrvBench::BaselineFigures(baseline, "vtk", 2);
        const std::vector<double> distances = OrvBench::BaselineFigures(baseline, "hausdorff", 2);
        std::printf("simplification to a third, %llu triangles (marching-cubes ball of radius 163):\n",
                    static_cast<unsigned long long>(input->triangleCount));
        std::printf("  %-40s %7.3f s  %9zu triangles  Hausdorff %.4f voxels (iteration %d)\n", "ours (MeshSimplifier)",
                    ours, simplifier.triangles.size(), distances[0], simplifier.GetLastIteration());
        std::printf("  %-40s %7.3f s  %9.0f triangles  Hausdorff %.4f voxels\n", "VTK vtkQuadricDecimation", vtk[0],
                    vtk[1], distances[1]);
    }
    // Runs last because the baselines read their input from this folder.
    std::system(("rm -rf " + folder).c_str());
    return 0;
}
