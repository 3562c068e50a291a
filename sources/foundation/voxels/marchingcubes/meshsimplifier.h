#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

struct MarchingCubesMesh;

// Edge collapses by the quadric error metric (Garland and Heckbert) with a
// threshold that grows every iteration, so that cheap collapses go first.
// The caller fills the vertex positions and the triangles' vertex numbers,
// calls Simplify once and reads both vectors back, compacted and renumbered.
class ORV_API MeshSimplifier
{
public:
    // A symmetric 4x4 matrix as its upper triangle row by row:
    // aa, ab, ac, ad, bb, bc, bd, cc, cd, dd.
    struct Quadric
    {
        double m[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

        // The plane ax + by + cz + d = 0.
        static Quadric Plane(double a, double b, double c, double d);
        Quadric operator+(const Quadric& other) const;
        // The 3x3 determinant of the elements with these indices.
        double Det(int a11, int a12, int a13, int a21, int a22, int a23, int a31, int a32, int a33) const;
        double Error(double x, double y, double z) const;
    };

    struct Triangle
    {
        int32_t v[3] = {0, 0, 0};
        // The errors of edges (v0, v1), (v1, v2), (v2, v0) and their minimum.
        double err[4] = {0, 0, 0, 0};
        int32_t deleted = 0;
        int32_t dirty = 0;
        glm::vec3 n{0.0f};
    };

    struct Vertex
    {
        glm::vec3 p{0.0f};
        // The vertex's run of references.
        int32_t tstart = 0;
        int32_t tcount = 0;
        Quadric q;
        int32_t border = 0;
    };

    // Corner tvertex of triangle tid.
    struct Reference
    {
        int32_t tid = 0;
        int32_t tvertex = 0;
    };

    std::vector<Triangle> triangles;
    std::vector<Vertex> vertices;
    std::vector<Reference> references;

    static constexpr double k_thresholdScale = 1e-9;
    static constexpr int k_updatePeriod = 5;
    static constexpr int k_iterationLimit = 100;
    static constexpr float k_degenerateLimit = 0.999f;
    static constexpr float k_flipLimit = 0.2f;

    // Takes a welded mesh's positions and triangles as they are.
    void Load(const MarchingCubesMesh& mesh);
    // Collapses edges until at most targetCount triangles remain or iteration
    // 99 has run; verbose prints a progress line every fifth iteration.
    void Simplify(int32_t targetCount, double aggressiveness, bool verbose);
    // Iteration 0: quadrics, normals, edge errors and border vertices. Every
    // call drops deleted triangles and rebuilds the references.
    void UpdateMesh(int iteration);
    // The error of collapsing edge (i1, i2) and where the merged vertex goes.
    double CalculateError(int32_t i1, int32_t i2, glm::vec3& position);
    // Drops deleted triangles and unused vertices, renumbering in order.
    void CompactMesh();

    // Whether moving vertex i0 to p (i1 merging into it) would fold or
    // flatten one of i0's other triangles; marks the triangles that vanish.
    bool Flipped(const glm::vec3& p, int32_t i0, int32_t i1, const Vertex& v0, std::vector<int32_t>& deleted) const;

    // The last iteration Simplify ran (-1 when none ran).
    int GetLastIteration() const { return m_lastIteration; }

private:
    void UpdateTriangles(int32_t i0, const Vertex& v, const std::vector<int32_t>& deleted, int32_t& deletedCount);
    void UpdateErrors(Triangle& t);

    int m_lastIteration = -1;
};
