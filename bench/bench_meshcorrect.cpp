// The mesh corrector's geometry, each next to a VTK baseline on the same
// data in the same run (bench/meshcorrect/meshcorrect_baselines.py):
// - splitting a closed sphere of about 1,000,000 triangles by a plane through
//   its centre, next to vtkClipPolyData with both sides kept;
// - partitioning the same sphere brushed into four partitions with a few
//   removed vertices, next to the same clip;
// - merging two spheres of about 500,000 triangles each, next to
//   vtkAppendPolyData.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "benchsupport.h"
#include "toolchain/components/meshcorrector/meshcorrection.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work)
{
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Sphere
{
    // x, y, z and a fourth float that MakeSphere leaves at 0. The partition benchmark stores brush
    // bits in that fourth slot.
    std::vector<float> vertices; // 4 floats per vertex
    std::vector<uint32_t> indices;
};

// Vertex 0 is the north pole, then come stacks - 1 rings of slices vertices, and the south pole is
// last. That makes 707 * 708 + 2 = 500,558 vertices for 708 by 708. Fewer than 2 stacks or 3
// slices give no closed surface. Triangles are wound counter-clockwise seen from outside.
Sphere MakeSphere(int stacks, int slices)
{
    Sphere s;
    const double pi = 3.14159265358979323846;
    auto add = [&s](double x, double y, double z) {
        s.vertices.insert(s.vertices.end(),
                          {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0.0f});
    };
    add(0, 0, 1);
    for (int i = 1; i < stacks; ++i)
        for (int j = 0; j < slices; ++j)
        {
            // The polar angle t skips 0 and pi, as i runs from 1 to stacks - 1. Each pole thus
            // stays one shared vertex instead of a ring of coinciding ones.
            const double t = pi * i / stacks, p = 2 * pi * j / slices;
            add(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t));
        }
    add(0, 0, -1);
    const uint32_t south = static_cast<uint32_t>(s.vertices.size() / 4 - 1);
    // Rings count from 1, after the north pole. The modulo closes the seam: with 708 slices,
    // ring(2, 708) is 709, the same vertex as ring(2, 0). Without it the last slice would reach
    // into the next ring.
    auto ring = [slices](int i, int j) { return static_cast<uint32_t>(1 + (i - 1) * slices + (j % slices)); };
    for (int j = 0; j < slices; ++j)
        s.indices.insert(s.indices.end(), {0u, ring(1, j), ring(1, j + 1)});
    // Each cell between two neighbouring rings becomes two triangles that share the diagonal from
    // (i, j) to (i + 1, j + 1). The caps at the poles have one triangle per slice.
    for (int i = 1; i < stacks - 1; ++i)
        for (int j = 0; j < slices; ++j)
            s.indices.insert(s.indices.end(), {ring(i, j), ring(i + 1, j), ring(i + 1, j + 1), ring(i, j),
                                               ring(i + 1, j + 1), ring(i, j + 1)});
    for (int j = 0; j < slices; ++j)
        s.indices.insert(s.indices.end(), {ring(stacks - 1, j), south, ring(stacks - 1, j + 1)});
    return s;
}

// The view only points into the sphere's vectors, so the sphere must outlive it and its vectors
// must not be resized meanwhile.
MeshCorrection::MeshView View(const Sphere& s)
{
    MeshCorrection::MeshView view;
    view.vertices = s.vertices.data();
    view.vertexCount = static_cast<int32_t>(s.vertices.size() / 4);
    view.indices32 = s.indices.data();
    view.indexCount = static_cast<int32_t>(s.indices.size());
    return view;
}

// Positions and triangles as the baseline reads them.
void WriteForVtk(const Sphere& s, const std::string& folder)
{
    // Drops the fourth float but keeps the vertex order, so the triangle indices written below
    // still fit.
    std::vector<float> positions;
    positions.reserve(s.vertices.size() / 4 * 3);
    for (size_t i = 0; i < s.vertices.size(); i += 4)
        positions.insert(positions.end(), {s.vertices[i], s.vertices[i + 1], s.vertices[i + 2]});
    std::ofstream(folder + "/sphere.vertices", std::ios::binary)
        .write(reinterpret_cast<const char*>(positions.data()), static_cast<std::streamsize>(positions.size() * 4));
    std::ofstream(folder + "/sphere.triangles", std::ios::binary)
        .write(reinterpret_cast<const char*>(s.indices.data()), static_cast<std::streamsize>(s.indices.size() * 4));
}

// Asks for the two figures on the script's "vtk" line, which the callers print as seconds and
// triangle count.
std::vector<double> Baseline(const std::string& arguments)
{
    return OrvBench::Figures(OrvBench::CommandLines(std::string("/usr/bin/python3 ") + ORV_BENCH_SOURCE_DIR +
                                                    "/meshcorrect/meshcorrect_baselines.py " + arguments),
                             "vtk", 2);
}

// Returns the shortest of the runs, which is the one least disturbed by other load. With no runs
// it would return the starting 1e30.
template <typename Work>
double Best(int runs, Work work)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, Seconds(work));
    return best;
}
} // namespace

int main()
{
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char folderTemplate[] = "/tmp/bench_meshcorrect-XXXXXX";
    if (!mkdtemp(folderTemplate))
        return 1;
    const std::string folder = folderTemplate;
    // 2 x 706 x 708 + 2 x 708 triangles: about 1,000,000.
    const Sphere big = MakeSphere(708, 708);
    const size_t triangles = big.indices.size() / 3;
    WriteForVtk(big, folder);
    const std::string files = folder + "/sphere.vertices " + folder + "/sphere.triangles ";
    std::printf("mesh corrector, %zu triangles, %zu vertices\n", triangles, big.vertices.size() / 4);

    MeshCorrection::CuttingPlane plane;
    // The same point and normal are passed to the baseline as text further down. Change both
    // together, or the two sides cut along different planes.
    plane.point = glm::vec3(0.01f, 0.02f, 0.03f);
    plane.normal = glm::vec3(0.3f, 0.2f, 1.0f);
    size_t splitTriangles = 0;
    const double split = Best(3, [&] {
        // Declared inside the timed work, so every run starts with empty arrays and pays for their
        // allocation.
        MeshCorrection::MeshArrays p, q;
        MeshCorrection::SplitMeshByPlane(View(big), plane, p, q);
        splitTriangles = (p.indices.size() + q.indices.size()) / 3;
    });
    const std::vector<double> clip = Baseline("clip " + files + "0.01 0.02 0.03 0.3 0.2 1.0");
    std::printf("  %-40s %7.3f s  %9zu triangles\n", "split (ours)", split, splitTriangles);
    std::printf("  %-40s %7.3f s  %9.0f triangles\n", "VTK vtkClipPolyData", clip[0], clip[1]);

    // Four partitions by quadrant, every 97th vertex removed.
    std::vector<float> brushed = big.vertices;
    for (size_t i = 0; i < brushed.size() / 4; ++i)
    {
        // The signs of x and y pick the partition: x > 0 adds 1 and y > 0 adds 2, so a vertex at
        // (-0.5, 0.5, z) goes to partition 2.
        const uint32_t k = (brushed[i * 4] > 0 ? 1u : 0u) + (brushed[i * 4 + 1] > 0 ? 2u : 0u);
        uint32_t w = (k << MeshCorrection::kPartitionShift) | (i % 97 == 0 ? MeshCorrection::kRemovedBit : 0u);
        // The bits of the integer are copied, not its value converted, so this float is a
        // container for flags and must not be used as a number.
        std::memcpy(&brushed[i * 4 + 3], &w, 4);
    }
    size_t partTriangles = 0;
    const double partition = Best(3, [&] {
        // PartitionMesh gets a writable pointer, so each run works on its own copy and starts from
        // the same brushed vertices.
        std::vector<float> work = brushed;
        MeshCorrection::MeshArrays parts[MeshCorrection::kPartitionCount];
        MeshCorrection::PartitionMesh(work.data(), static_cast<int32_t>(work.size() / 4), 4, nullptr,
                                      big.indices.data(), static_cast<int32_t>(big.indices.size()), parts);
        partTriangles = 0;
        for (const MeshCorrection::MeshArrays& part : parts)
            partTriangles += part.indices.size() / 3;
    });
    std::printf("  %-40s %7.3f s  %9zu triangles (copying the brushed vertices included)\n", "partition (ours)",
                partition, partTriangles);
    // These are the clip figures measured above, printed again; the baseline is not run a second
    // time.
    std::printf("  %-40s %7.3f s  %9.0f triangles\n", "VTK vtkClipPolyData", clip[0], clip[1]);

    // 2 x 499 x 500 + 2 x 500 triangles: about 500,000 each.
    const Sphere half = MakeSphere(500, 500);
    // Overwrites the two files of the large sphere under the same names, so the paths in files
    // still hold. The clip baseline needs the large sphere and therefore has to run before this.
    WriteForVtk(half, folder);
    size_t mergedTriangles = 0;
    const double merge = Best(3, [&] {
        MeshCorrection::MeshArrays merged;
        // The same sphere goes in twice with identity transforms, 499,000 triangles each time, so
        // the input totals 998,000.
        MeshCorrection::MergeMeshes(View(half), glm::mat4(1.0f), View(half), glm::mat4(1.0f), merged);
        mergedTriangles = merged.indices.size() / 3;
    });
    const std::vector<double> append = Baseline("append " + files);
    std::printf("  %-40s %7.3f s  %9zu triangles\n", "merge (ours)", merge, mergedTriangles);
    std::printf("  %-40s %7.3f s  %9.0f triangles\n", "VTK vtkAppendPolyData", append[0], append[1]);
    std::filesystem::remove_all(folder);
    return 0;
}
