#include "foundation/voxels/marchingcubes/meshsimplifier.h"
#include "foundation/voxels/marchingcubes/marchingcubesmesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include <glm/geometric.hpp>

MeshSimplifier::Quadric MeshSimplifier::Quadric::Plane(double a, double b, double c, double d)
{
    Quadric q;
    const double values[10] = {a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d};
    std::copy(values, values + 10, q.m);
    return q;
}

MeshSimplifier::Quadric MeshSimplifier::Quadric::operator+(const Quadric& other) const
{
    Quadric sum;
    for (int i = 0; i < 10; ++i)
        sum.m[i] = m[i] + other.m[i];
    return sum;
}

double MeshSimplifier::Quadric::Det(int a11, int a12, int a13, int a21, int a22, int a23, int a31, int a32,
                                    int a33) const
{
    return m[a11] * m[a22] * m[a33] + m[a13] * m[a21] * m[a32] + m[a12] * m[a23] * m[a31] -
           m[a13] * m[a22] * m[a31] - m[a11] * m[a23] * m[a32] - m[a12] * m[a21] * m[a33];
}

double MeshSimplifier::Quadric::Error(double x, double y, double z) const
{
    return m[0] * x * x + 2 * m[1] * x * y + 2 * m[2] * x * z + 2 * m[3] * x + m[4] * y * y + 2 * m[5] * y * z +
           2 * m[6] * y + m[7] * z * z + 2 * m[8] * z + m[9];
}

double MeshSimplifier::CalculateError(int32_t i1, int32_t i2, glm::vec3& position)
{
    const Quadric q = vertices[i1].q + vertices[i2].q;
    const bool border = vertices[i1].border && vertices[i2].border;
    const double det = q.Det(0, 1, 2, 1, 4, 5, 2, 5, 7);
    if (det != 0 && !std::isnan(det) && !border)
    {
        // The quadric's minimum.
        position.x = static_cast<float>(-1 / det * q.Det(1, 2, 3, 4, 5, 6, 5, 7, 8));
        position.y = static_cast<float>(1 / det * q.Det(0, 2, 3, 1, 5, 6, 2, 7, 8));
        position.z = static_cast<float>(-1 / det * q.Det(0, 1, 3, 1, 4, 6, 2, 5, 8));
        return q.Error(position.x, position.y, position.z);
    }
    // No unique minimum (or a border edge): the better end or the midpoint,
    // which wins ties.
    const glm::vec3 p1 = vertices[i1].p;
    const glm::vec3 p2 = vertices[i2].p;
    const glm::vec3 p3 = (p1 + p2) / 2.0f;
    const double error1 = q.Error(p1.x, p1.y, p1.z);
    const double error2 = q.Error(p2.x, p2.y, p2.z);
    const double error3 = q.Error(p3.x, p3.y, p3.z);
    const double error = std::min(error1, std::min(error2, error3));
    if (error1 == error)
        position = p1;
    if (error2 == error)
        position = p2;
    if (error3 == error)
        position = p3;
    return error;
}

void MeshSimplifier::UpdateErrors(Triangle& t)
{
    glm::vec3 unused;
    for (int j = 0; j < 3; ++j)
        t.err[j] = CalculateError(t.v[j], t.v[(j + 1) % 3], unused);
    t.err[3] = std::min(t.err[0], std::min(t.err[1], t.err[2]));
}

void MeshSimplifier::UpdateMesh(int iteration)
{
    if (iteration > 0)
    {
        size_t kept = 0;
        for (size_t i = 0; i < triangles.size(); ++i)
            if (!triangles[i].deleted)
                triangles[kept++] = triangles[i];
        triangles.resize(kept);
    }
    if (iteration == 0)
    {
        for (Vertex& v : vertices)
            v.q = Quadric();
        for (Triangle& t : triangles)
        {
            const glm::vec3 p0 = vertices[t.v[0]].p;
            const glm::vec3 p1 = vertices[t.v[1]].p;
            const glm::vec3 p2 = vertices[t.v[2]].p;
            const glm::vec3 n = glm::normalize(glm::cross(p1 - p0, p2 - p0));
            t.n = n;
            const Quadric plane = Quadric::Plane(n.x, n.y, n.z, -glm::dot(n, p0));
            for (int j = 0; j < 3; ++j)
                vertices[t.v[j]].q = vertices[t.v[j]].q + plane;
        }
        for (Triangle& t : triangles)
            UpdateErrors(t);
    }

    for (Vertex& v : vertices)
    {
        v.tstart = 0;
        v.tcount = 0;
    }
    for (const Triangle& t : triangles)
        for (int j = 0; j < 3; ++j)
            ++vertices[t.v[j]].tcount;
    int32_t start = 0;
    for (Vertex& v : vertices)
    {
        v.tstart = start;
        start += v.tcount;
        v.tcount = 0;
    }
    references.resize(triangles.size() * 3);
    for (size_t i = 0; i < triangles.size(); ++i)
    {
        const Triangle& t = triangles[i];
        for (int j = 0; j < 3; ++j)
        {
            Vertex& v = vertices[t.v[j]];
            references[v.tstart + v.tcount] = Reference{static_cast<int32_t>(i), j};
            ++v.tcount;
        }
    }

    if (iteration == 0)
    {
        // A neighbour that only one triangle of a fan reaches lies on an
        // open edge.
        std::vector<std::pair<int32_t, int32_t>> seen; // vertex, occurrences
        for (Vertex& v : vertices)
            v.border = 0;
        for (const Vertex& v : vertices)
        {
            seen.clear();
            for (int32_t j = 0; j < v.tcount; ++j)
            {
                const Triangle& t = triangles[references[v.tstart + j].tid];
                for (int k = 0; k < 3; ++k)
                {
                    auto found = std::find_if(seen.begin(), seen.end(),
                                              [&](const std::pair<int32_t, int32_t>& s) { return s.first == t.v[k]; });
                    if (found == seen.end())
                        seen.emplace_back(t.v[k], 1);
                    else
                        ++found->second;
                }
            }
            for (const std::pair<int32_t, int32_t>& s : seen)
                if (s.second == 1)
                    vertices[s.first].border = 1;
        }
    }
}

bool MeshSimplifier::Flipped(const glm::vec3& p, int32_t i0, int32_t i1, const Vertex& v0,
                             std::vector<int32_t>& deleted) const
{
    (void)i0;
    for (int32_t k = 0; k < v0.tcount; ++k)
    {
        const Reference& r = references[v0.tstart + k];
        const Triangle& t = triangles[r.tid];
        if (t.deleted)
            continue;
        const int32_t id1 = t.v[(r.tvertex + 1) % 3];
        const int32_t id2 = t.v[(r.tvertex + 2) % 3];
        if (id1 == i1 || id2 == i1)
        {
            deleted[k] = 1;
            continue;
        }
        const glm::vec3 d1 = glm::normalize(vertices[id1].p - p);
        const glm::vec3 d2 = glm::normalize(vertices[id2].p - p);
        if (std::fabs(glm::dot(d1, d2)) > k_degenerateLimit)
            return true;
        const glm::vec3 n = glm::normalize(glm::cross(d1, d2));
        deleted[k] = 0;
        // Written so that a normal that is not a number refuses too.
        if (!(glm::dot(n, t.n) >= k_flipLimit))
            return true;
    }
    return false;
}

void MeshSimplifier::UpdateTriangles(int32_t i0, const Vertex& v, const std::vector<int32_t>& deleted,
                                     int32_t& deletedCount)
{
    for (int32_t k = 0; k < v.tcount; ++k)
    {
        // A copy: the vector grows below.
        const Reference r = references[v.tstart + k];
        Triangle& t = triangles[r.tid];
        if (t.deleted)
            continue;
        if (deleted[k])
        {
            t.deleted = 1;
            ++deletedCount;
            continue;
        }
        t.v[r.tvertex] = i0;
        t.dirty = 1;
        UpdateErrors(t);
        references.push_back(r);
    }
}

void MeshSimplifier::Load(const MarchingCubesMesh& mesh)
{
    vertices.assign(mesh.vertexCount, Vertex());
    for (uint64_t i = 0; i < mesh.vertexCount; ++i)
        vertices[i].p = mesh.vertices[i].position;
    triangles.assign(mesh.triangleCount, Triangle());
    for (uint64_t t = 0; t < mesh.triangleCount; ++t)
        for (int j = 0; j < 3; ++j)
            triangles[t].v[j] = static_cast<int32_t>(static_cast<uint32_t>(mesh.indices[3 * t + j]));
    references.clear();
}

void MeshSimplifier::Simplify(int32_t targetCount, double aggressiveness, bool verbose)
{
    for (Triangle& t : triangles)
        t.deleted = 0;
    const int64_t triangleCount = static_cast<int64_t>(triangles.size());
    int32_t deletedCount = 0;
    std::vector<int32_t> deleted0;
    std::vector<int32_t> deleted1;
    m_lastIteration = -1;
    for (int iteration = 0; iteration < k_iterationLimit; ++iteration)
    {
        if (triangleCount - deletedCount <= targetCount)
            break;
        m_lastIteration = iteration;
        if (iteration % k_updatePeriod == 0)
            UpdateMesh(iteration);
        for (Triangle& t : triangles)
            t.dirty = 0;
        const double threshold = k_thresholdScale * std::pow(static_cast<double>(iteration + 3), aggressiveness);
        if (verbose && iteration % k_updatePeriod == 0)
            std::printf("iteration %d - triangles %d threshold %g\n", iteration,
                        static_cast<int>(triangleCount - deletedCount), threshold);

        for (size_t i = 0; i < triangles.size(); ++i)
        {
            Triangle& t = triangles[i];
            if (t.err[3] > threshold || t.deleted || t.dirty)
                continue;
            for (int j = 0; j < 3; ++j)
            {
                if (!(t.err[j] < threshold))
                    continue;
                const int32_t i0 = t.v[j];
                const int32_t i1 = t.v[(j + 1) % 3];
                Vertex& v0 = vertices[i0];
                Vertex& v1 = vertices[i1];
                // Never pull a border vertex inwards or an inner one out.
                if (v0.border != v1.border)
                    continue;
                glm::vec3 p;
                CalculateError(i0, i1, p);
                deleted0.resize(v0.tcount);
                deleted1.resize(v1.tcount);
                if (Flipped(p, i0, i1, v0, deleted0) || Flipped(p, i1, i0, v1, deleted1))
                    continue;

                v0.p = p;
                v0.q = v0.q + v1.q;
                const int32_t tstart = static_cast<int32_t>(references.size());
                UpdateTriangles(i0, v0, deleted0, deletedCount);
                UpdateTriangles(i0, v1, deleted1, deletedCount);
                const int32_t n = static_cast<int32_t>(references.size()) - tstart;
                if (n <= v0.tcount)
                {
                    // The new run fits in the old one.
                    if (n > 0)
                        std::memmove(&references[v0.tstart], &references[tstart], n * sizeof(Reference));
                }
                else
                    v0.tstart = tstart;
                v0.tcount = n;
                break;
            }
            if (triangleCount - deletedCount <= targetCount)
                break;
        }
    }
    CompactMesh();
}

void MeshSimplifier::CompactMesh()
{
    for (Vertex& v : vertices)
        v.tcount = 0;
    size_t kept = 0;
    for (size_t i = 0; i < triangles.size(); ++i)
    {
        if (triangles[i].deleted)
            continue;
        triangles[kept] = triangles[i];
        for (int j = 0; j < 3; ++j)
            vertices[triangles[kept].v[j]].tcount = 1;
        ++kept;
    }
    triangles.resize(kept);
    int32_t used = 0;
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        if (!vertices[i].tcount)
            continue;
        vertices[i].tstart = used;
        vertices[used].p = vertices[i].p;
        ++used;
    }
    for (Triangle& t : triangles)
        for (int j = 0; j < 3; ++j)
            t.v[j] = vertices[t.v[j]].tstart;
    vertices.resize(static_cast<size_t>(used));
}
