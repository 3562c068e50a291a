// Collision queries on a closed mesh of about 200,000 triangles: 10^5 rays
// (nearest hit, and every crossing), spheres and boxes through our tree,
// next to VTK's vtkOBBTree (python3-vtk9) on the same mesh and rays (the
// first 2,000: it takes milliseconds per ray), and a brute force over every
// triangle (on the first 1,000 queries of each kind), all measured in the
// same run. Times are microseconds per query.
// Usage: bench_collision [queries, default 100000]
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

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "benchmeshes.h"
#include "logging/logging.h"
#include "platform/collision/collisionmodel.h"
#include "platform/collision/triangletests.h"
#include "qxframework/qxscene/collisionmesh.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Runs the work once. The steps in main add to counters such as hitRays and touching, so repeating
// the work here would multiply the printed counts.
double Seconds(const std::function<void()>& work)
{
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of a step, or per query in microseconds; "-" where a column was
// not measured (negative).
std::string Cell(double seconds, int queries, int width)
{
    // With queries above 0 the total is divided: 0.5 s over 100,000 queries prints 5.000. With 0
    // the seconds are printed as they are, which is how Row shows the build time.
    char text[32];
    if (seconds < 0)
        std::snprintf(text, sizeof(text), "%*s", width, "-");
    else
        std::snprintf(text, sizeof(text), "%*.3f", width, queries > 0 ? seconds / queries * 1e6 : seconds);
    return text;
}

void Row(const char* what, double build, double rays, double crossings, double spheres, double boxes, int queries)
{
    std::printf("%-30s %s %s %s %s %s\n", what, Cell(build, 0, 9).c_str(), Cell(rays, queries, 12).c_str(),
                Cell(crossings, queries, 12).c_str(), Cell(spheres, queries, 12).c_str(),
                Cell(boxes, queries, 12).c_str());
}
} // namespace

int main(int argc, char** argv)
{
    const int queries = argc > 1 ? std::atoi(argv[1]) : 100000;
    // Capped by the number of queries made, so the shorter loops never index past the generated
    // rays, spheres and boxes.
    const int bruteQueries = std::min(queries, 1000);
    const int vtkQueries = std::min(queries, 2000);
    LoggingFunc = nullptr;
    std::vector<float> vertices;
    std::vector<int32_t> indices;
    // 250 rings of 400 segments: 199,200 triangles.
    OrvBench::BumpySphere(250, 400, vertices, indices);
    const size_t triangles = indices.size() / 3;

    // Rays from around the sphere, half of them aimed at it; spheres and
    // boxes around its surface.
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> size(0.01f, 0.1f);
    // A point in the cube from -scale to scale on each axis, not in a ball.
    auto point = [&](float scale) { return glm::vec3(unit(random), unit(random), unit(random)) * scale; };
    std::vector<float> rays;
    std::vector<glm::vec3> centres, halves;
    std::vector<float> radii;
    for (int i = 0; i < queries; ++i)
    {
        const glm::vec3 origin = point(2.5f);
        // Odd rays aim at a point within 0.8 of the centre on each axis; even ones take a random
        // direction and may miss the mesh altogether.
        const glm::vec3 direction = i % 2 ? glm::normalize(point(0.8f) - origin) : glm::normalize(point(1.0f));
        // Six floats per ray, origin then direction, in one flat array: the same array is written
        // to disk for the VTK script. Ray 2 starts at element 12.
        rays.insert(rays.end(), {origin.x, origin.y, origin.z, direction.x, direction.y, direction.z});
        centres.push_back(point(1.2f));
        radii.push_back(size(random));
        halves.push_back(glm::vec3(size(random), size(random), size(random)));
    }
    auto ray = [&](int i, glm::vec3& origin, glm::vec3& direction) {
        origin = glm::vec3(rays[6 * i], rays[6 * i + 1], rays[6 * i + 2]);
        direction = glm::vec3(rays[6 * i + 3], rays[6 * i + 4], rays[6 * i + 5]);
    };

    // The mesh is given copies, because the original arrays are still needed for the brute force
    // model and for the files VTK reads.
    std::vector<float> meshVertices = vertices;
    std::vector<int32_t> meshIndices = indices;
    QX::CollisionMesh mesh;
    const double build = Seconds([&] { mesh.SetGeometry(meshVertices, meshIndices); });
    int hitRays = 0;
    long crossingsTotal = 0;
    // Volatile, so the compiler has to keep the brute force sphere and box loops, whose results
    // are used nowhere else.
    volatile int sink = 0;
    const double nearest = Seconds([&] {
        for (int i = 0; i < queries; ++i)
        {
            // Unpacking the ray is part of the timed work here, as it is in the crossings and
            // brute force loops.
            glm::vec3 o, d;
            ray(i, o, d);
            float t = 0.0f;
            hitRays += mesh.RayCast(o, d, &t);
        }
    });
    const double crossings = Seconds([&] {
        for (int i = 0; i < queries; ++i)
        {
            glm::vec3 o, d;
            ray(i, o, d);
            float t = 0.0f;
            int hits = 0;
            if (mesh.RayCastTriangle(o, d, &t, &hits))
                crossingsTotal += hits;
        }
    });
    int touching = 0;
    const double spheres = Seconds([&] {
        for (int i = 0; i < queries; ++i)
            touching += mesh.IntersectsSphere(centres[i], radii[i]);
    });
    int missed = 0;
    const double boxes = Seconds([&] {
        // This query takes the box's corners, while BoxTriangle below takes centre and half size:
        // centre 0.5 with half 0.1 becomes 0.4 to 0.6. It also counts the boxes that miss, the
        // opposite of the sphere count.
        for (int i = 0; i < queries; ++i)
            missed += mesh.MissesBox(centres[i] - halves[i], centres[i] + halves[i]);
    });

    // Brute force over every triangle.
    Collision::Model model;
    // Built outside the timed steps: only its flat triangle list is used, so the brute force rows
    // show no build time.
    model.Build(vertices.data(), vertices.size() / 3, indices.data(), triangles);
    const std::vector<Collision::Triangle>& all = model.GetTriangles();
    int bruteHits = 0;
    int treeHits = 0;
    const double bruteRays = Seconds([&] {
        for (int i = 0; i < bruteQueries; ++i)
        {
            glm::vec3 o, d;
            ray(i, o, d);
            // Prepared once per ray, outside the triangle loop, so its cost isn't repeated for
            // each triangle.
            const Collision::Ray prepared(o, d);
            int hits = 0;
            for (const Collision::Triangle& triangle : all)
            {
                float t = 0.0f;
                hits += Collision::RayTriangle(prepared, triangle.a, triangle.b, triangle.c, t);
            }
            // Every crossing is counted, with no stop at the first, so that the sum can be
            // compared with the tree's count for the same rays.
            bruteHits += hits;
            float t = 0.0f;
            int tree = 0;
            mesh.RayCastTriangle(o, d, &t, &tree);
            treeHits += tree;
        }
    });
    // Touching is a yes or no question, so the search stops at the first triangle that touches;
    // only a sphere that touches nothing costs a pass over the whole list. The boxes below work
    // the same way.
    const double bruteSpheres = Seconds([&] {
        for (int i = 0; i < bruteQueries; ++i)
            for (const Collision::Triangle& triangle : all)
                if (Collision::SphereTriangle(centres[i], radii[i], triangle.a, triangle.b, triangle.c))
                {
                    sink = sink + 1;
                    break;
                }
    });
    const double bruteBoxes = Seconds([&] {
        for (int i = 0; i < bruteQueries; ++i)
            for (const Collision::Triangle& triangle : all)
                if (Collision::BoxTriangle(centres[i], halves[i], triangle.a, triangle.b, triangle.c))
                {
                    sink = sink + 1;
                    break;
                }
    });

    // VTK on the same mesh and rays, as segments longer than the scene.
    char folder[] = "/tmp/bench_collision-XXXXXX";
    // mkdtemp writes the final name into the array itself, so base can be taken from it only
    // afterwards.
    if (!mkdtemp(folder))
        return 1;
    const std::string base = folder;
    OrvBench::WriteRaw(base + "/vertices", vertices);
    OrvBench::WriteRaw(base + "/indices", indices);
    OrvBench::WriteRaw(base + "/rays", rays);
    const std::string command = std::string("/usr/bin/python3 ") + ORV_BENCH_SOURCE_DIR + "/collision/vtk_obbtree.py " +
                                base + "/vertices " + base + "/indices " + base + "/rays 10 " +
                                std::to_string(vtkQueries);
    double vtkBuild = -1.0, vtkRays = -1.0;
    long vtkHitRays = -1, vtkCrossings = -1;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        // The script must deliver all four numbers. If it prints fewer, both times go back to -1,
        // including one that was already read, and Row shows "-" for them.
        if (std::fscanf(pipe, "%lf %lf %ld %ld", &vtkBuild, &vtkRays, &vtkHitRays, &vtkCrossings) != 4)
            vtkBuild = vtkRays = -1.0;
        pclose(pipe);
    }
    // pclose has waited for the script to end, so nothing is reading these files any more.
    std::system(("rm -rf " + base).c_str());

    std::printf("bench_collision: %zu triangles, %d queries of each kind (VTK: the first %d rays, brute force: the "
                "first %d queries)\n",
                triangles, queries, vtkQueries, bruteQueries);
    std::printf("%-30s %9s %12s %12s %12s %12s\n", "", "build s", "ray us", "crossings us", "sphere us", "box us");
    Row("our tree (CollisionMesh)", build, nearest, crossings, spheres, boxes, queries);
    // The VTK time goes in the crossings column, as does the brute force ray time below, since
    // neither is a nearest hit query.
    Row("VTK vtkOBBTree (python)", vtkBuild, -1, vtkRays, -1, -1, vtkQueries);
    Row("brute force, every triangle", -1, -1, bruteRays, bruteSpheres, bruteBoxes, bruteQueries);
    std::printf("rays with a hit: ours %d of %d; VTK %ld of %d (crossings %ld)\n", hitRays, queries, vtkHitRays,
                vtkQueries, vtkCrossings);
    std::printf("first %d rays: crossings by the tree %d, by brute force %d; spheres touching %d, boxes missed %d\n",
                bruteQueries, treeHits, bruteHits, touching, missed);
    // The exit status reports correctness, not speed: 0 only if the tree and the brute force
    // counted the same number of crossings over the first bruteQueries rays.
    return treeHits == bruteHits ? 0 : 1;
}
