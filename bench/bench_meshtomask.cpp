// Filling a mask from a closed mesh: ROIManager::MeshToMask over a 128^3
// paint-mask block with a mesh of about 100,000 triangles (one ray cast per
// voxel on one worker, from the call to the completion in the next update),
// next to VTK's vtkSelectEnclosedPoints (python3-vtk9) over the same voxel
// centres and mesh, measured in the same run.
// Usage: bench_meshtomask (under xvfb-run -a: the paint mask is a texture)
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchmeshes.h"
#include "benchwindow.h"

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "qxframework/qxscene/collisionmesh.h"

namespace
{
constexpr int kSide = 128;
} // namespace

int main()
{
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_meshtomask", 64, 64);
    if (!window)
        return 1;
    std::vector<float> vertices;
    std::vector<int32_t> indices;
    // 160 rings of 313 segments: 99,534 triangles.
    OrvBench::BumpySphere(160, 313, vertices, indices);
    const size_t triangles = indices.size() / 3;
    char folder[] = "/tmp/bench_meshtomask-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string base = folder;
    OrvBench::WriteRaw(base + "/vertices", vertices);
    OrvBench::WriteRaw(base + "/indices", indices);
    QX::CollisionMesh mesh;
    mesh.SetGeometry(vertices, indices);

    // The block spans the mesh with a margin, stepped unevenly per axis.
    glm::mat4 matrix(1.0f);
    matrix[0] = glm::vec4(2.3f / kSide, 0.0f, 0.0f, 0.0f);
    matrix[1] = glm::vec4(0.0f, 2.4f / kSide, 0.0f, 0.0f);
    matrix[2] = glm::vec4(0.0f, 0.0f, 2.5f / kSide, 0.0f);
    matrix[3] = glm::vec4(-1.15f, -1.2f, -1.25f, 1.0f);
    auto renderer = std::make_shared<DenseVoxelRenderer>();
    renderer->SetPaddedBlockSize(glm::ivec3(kSide));
    ROIManager::aabbf box;
    box.min = glm::vec3(-1.0f);
    box.max = glm::vec3(1.0f);

    double ours = 1e300;
    long inside = 0;
    for (int run = 0; run < 3; ++run)
    {
        ROIManager manager(nullptr, false);
        const auto start = std::chrono::steady_clock::now();
        manager.MeshToMask(box, box, matrix, renderer, &mesh);
        while (manager.GetHasRunningTasks())
        {
            manager.Update(nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const std::shared_ptr<Raster> raster = renderer->GetPaintMaskRaster();
        inside = 0;
        for (int z = 0; z < kSide; ++z)
            for (int y = 0; y < kSide; ++y)
            {
                const unsigned char* row = raster->GetScanLinePtr(y, z);
                for (int x = 0; x < kSide; ++x)
                    inside += row[2 * x] != 0 || row[2 * x + 1] != 0;
            }
    }

    std::string command = "/usr/bin/python3 " + std::string(ORV_BENCH_SOURCE_DIR) + "/meshtomask/vtk_enclosed.py " +
                          base + "/vertices " + base + "/indices " + std::to_string(kSide) + " " +
                          std::to_string(kSide) + " " + std::to_string(kSide);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
        {
            char number[32];
            std::snprintf(number, sizeof(number), " %.9g", static_cast<double>(matrix[c][r]));
            command += number;
        }
    double vtkSeconds = -1.0;
    long vtkInside = -1;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        if (std::fscanf(pipe, "%lf %ld", &vtkSeconds, &vtkInside) != 2)
            vtkSeconds = -1.0;
        pclose(pipe);
    }
    std::system(("rm -rf " + base).c_str());

    const double voxels = static_cast<double>(kSide) * kSide * kSide;
    std::printf("bench_meshtomask: %d^3 voxel centres, %zu triangles\n", kSide, triangles);
    std::printf("%-40s %10s %12s %10s\n", "", "seconds", "us / voxel", "inside");
    std::printf("%-40s %10.3f %12.3f %10ld\n", "ROIManager::MeshToMask (one worker)", ours, ours / voxels * 1e6, inside);
    std::printf("%-40s %10.3f %12.3f %10ld\n", "VTK vtkSelectEnclosedPoints (python)", vtkSeconds,
                vtkSeconds / voxels * 1e6, vtkInside);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
