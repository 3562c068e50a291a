/*
 * Turns the per-block surfaces collected for one mask id into a single indexed mesh, and can cut
 * that mesh into one mesh per connected component. Both assembly paths weld first; the simplifying
 * path then replaces the welded geometry with a reduced one. Component analysis comes last because
 * it names components by vertex index, and those names hold only for the final numbering.
 * Splitting reads the roots, counts and per-triangle labels which that analysis leaves in the
 * mesh.
 */
#include <algorithm>
#include <limits>
#include <utility>

#include <glm/common.hpp>

#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/marchingcubes/meshsimplifier.h"
#include "logging/logging.h"

namespace
{
constexpr const char* kMarchingCubesAssemblySourceName = "foundation/voxels/marchingcubes/marchingcubesassembly.cpp";
// Marks a vertex that has no retained component or no new number yet; a real index never reaches
// this value.
constexpr uint64_t k_none = std::numeric_limits<uint64_t>::max();

// Union-find over the vertices with path halving.
class VertexUnion
{
public:
    explicit VertexUnion(uint64_t count) : m_parent(count), m_size(count, 1)
    {
        // A vertex that is its own parent is a root, which is the condition that ends the loop in
        // Find.
        for (uint64_t i = 0; i < count; ++i)
            m_parent[i] = i;
    }

    uint64_t Find(uint64_t i)
    {
        while (m_parent[i] != i)
        {
            // Each visited vertex is linked to its grandparent, so lookups shorten the chain for
            // later ones. With 3 -> 2 -> 1 -> 0, Find(3) links 3 to 1, steps to 1, then reaches 0.
            m_parent[i] = m_parent[m_parent[i]];
            i = m_parent[i];
        }
        return i;
    }

    void Union(uint64_t a, uint64_t b)
    {
        const uint64_t rootA = Find(a);
        const uint64_t rootB = Find(b);
        if (rootA == rootB)
            return;
        // The root of the first argument survives, so a root need not be the smallest index of its
        // set: a lone triangle (4, 2, 7) ends with root 4.
        m_parent[rootB] = rootA;
        m_size[rootA] += m_size[rootB];
    }

    uint64_t Size(uint64_t root) const { return m_size[root]; }

private:
    std::vector<uint64_t> m_parent;
    // Up to date only at roots; an absorbed root keeps the count it had when it was merged.
    std::vector<uint64_t> m_size;
};

// Welds every block of the slot: vertices numbered in ascending key order,
// triangles' keys replaced by those numbers. The blocks that share a face
// both hold its vertices, at equal positions.
std::shared_ptr<MarchingCubesMesh> Weld(const MarchingCubesResults& results, int id)
{
    auto mesh = std::make_shared<MarchingCubesMesh>();
    // Both are references into the results, so the blocks' appends must be finished before welding
    // starts. An id without a slot gives empty lists and therefore an empty mesh.
    const std::vector<BlockVertexMap>& maps = results.GetVertexMaps(id);
    const std::vector<BlockTriangles>& blocks = results.GetTriangles(id);

    // A sort of all blocks' entries numbers the vertices as one merged
    // ordered map would, without a tree node per vertex.
    std::vector<std::pair<EdgeKey, glm::vec3>> keyed;
    size_t entries = 0;
    for (const BlockVertexMap& map : maps)
        entries += map.size();
    keyed.reserve(entries);
    for (const BlockVertexMap& map : maps)
        for (const auto& entry : map)
            keyed.emplace_back(entry.first, entry.second.position);
    // Equal keys must end up adjacent for the duplicate test below, and stability keeps them in
    // block order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<EdgeKey> keys;
    keys.reserve(keyed.size());
    // Keys and mesh vertices grow in step, so a key's position in the list is its vertex number.
    // Blocks with keys {5, 9} and {9, 12} give the list 5, 9, 12, and a triangle (12, 5, 9)
    // becomes (2, 0, 1).
    for (size_t i = 0; i < keyed.size(); ++i)
    {
        if (!keys.empty() && keys.back() == keyed[i].first)
        {
            // The later block's vertex; its position is the same.
            mesh->vertices.back().position = keyed[i].second;
            continue;
        }
        keys.push_back(keyed[i].first);
        MarchingCubesVertex vertex;
        vertex.position = keyed[i].second;
        mesh->vertices.push_back(vertex);
    }
    // The positions now live in the mesh; this releases the sorted copy before the index list is
    // allocated.
    keyed.clear();
    keyed.shrink_to_fit();
    mesh->vertexCount = mesh->vertices.size();

    size_t triangles = 0;
    for (const BlockTriangles& block : blocks)
        triangles += block.size();
    mesh->indices.reserve(triangles * 3);
    for (const BlockTriangles& block : blocks)
    {
        for (const EdgeTriangle& triangle : block)
        {
            uint64_t corners[3];
            bool known = true;
            for (int j = 0; j < 3; ++j)
            {
                // The binary search returns the first key not below the wanted one, so equality
                // still has to be tested. After one miss the remaining corners are set to 0, and
                // the whole triangle is dropped below.
                const auto found = std::lower_bound(keys.begin(), keys.end(), triangle.keys[j]);
                known = known && found != keys.end() && *found == triangle.keys[j];
                corners[j] = known ? static_cast<uint64_t>(found - keys.begin()) : 0;
            }
            if (!known)
            {
                // Only a block appended without its vertices gets here.
                Print(PRINT_ERROR, "Marching cubes: a triangle of mask id %d names an edge without a vertex", id);
                PrintFunc("File:%s\nline:%d\n", kMarchingCubesAssemblySourceName, __LINE__);
                continue;
            }
            mesh->indices.insert(mesh->indices.end(), corners, corners + 3);
        }
    }
    // Taken from the indices actually written, so skipped triangles are not counted.
    mesh->triangleCount = mesh->indices.size() / 3;
    return mesh;
}

// Components of the mesh's triangles: each triangle's root, and the roots
// of the components above the threshold in ascending order.
void FindComponents(MarchingCubesMesh& mesh)
{
    // Vertices are joined along triangle edges, so parts that share only one vertex still count as
    // connected. A vertex that no triangle uses stays a set of its own with no triangles and can't
    // pass the threshold.
    VertexUnion sets(mesh.vertexCount);
    for (uint64_t t = 0; t < mesh.triangleCount; ++t)
    {
        const uint64_t* v = &mesh.indices[3 * t];
        sets.Union(v[0], v[1]);
        sets.Union(v[1], v[2]);
        sets.Union(v[2], v[0]);
    }
    std::vector<uint64_t> root(mesh.vertexCount);
    for (uint64_t i = 0; i < mesh.vertexCount; ++i)
        root[i] = sets.Find(i);
    // Triangles per root, counted in the root's own slot.
    std::vector<uint64_t> triangles(mesh.vertexCount, 0);
    mesh.triangleComponents.resize(mesh.triangleCount);
    for (uint64_t t = 0; t < mesh.triangleCount; ++t)
    {
        // One corner is enough to find the component, since the three corners were united above.
        const uint64_t r = root[mesh.indices[3 * t]];
        mesh.triangleComponents[t] = r;
        ++triangles[r];
    }
    mesh.componentCount = 0;
    mesh.componentRoots.clear();
    mesh.componentVertexCounts.clear();
    mesh.componentTriangleCounts.clear();
    for (uint64_t i = 0; i < mesh.vertexCount; ++i)
    {
        if (root[i] != i)
            continue;
        // Both counts must exceed 99, so 100 vertices with 99 triangles are rejected. Triangles of
        // rejected components keep their root label, but that root is missing from componentRoots.
        if (sets.Size(i) > MarchingCubes::k_componentThreshold && triangles[i] > MarchingCubes::k_componentThreshold)
        {
            mesh.componentRoots.push_back(i);
            mesh.componentVertexCounts.push_back(sets.Size(i));
            mesh.componentTriangleCounts.push_back(triangles[i]);
            ++mesh.componentCount;
        }
    }
}
} // namespace

std::shared_ptr<MarchingCubesMesh> MarchingCubes::AssembleMesh(const MarchingCubesResults& results, bool components,
                                                               int id)
{
    std::shared_ptr<MarchingCubesMesh> mesh = Weld(results, id);
    if (components)
        FindComponents(*mesh);
    return mesh;
}

std::shared_ptr<MarchingCubesMesh> MarchingCubes::AssembleSimplifiedMesh(const MarchingCubesResults& results,
                                                                         bool components, int id)
{
    std::shared_ptr<MarchingCubesMesh> mesh = Weld(results, id);
    MeshSimplifier simplifier;
    simplifier.Load(*mesh);
    // The first argument is a third of the welded count, rounded down: 3000 triangles give 1000.
    simplifier.Simplify(static_cast<int32_t>(mesh->triangleCount) / 3, 7.0, false);

    mesh->vertexCount = simplifier.vertices.size();
    mesh->triangleCount = simplifier.triangles.size();
    // Fresh records replace the welded ones, so the normals are zero until ComputeNormals runs.
    mesh->vertices.assign(mesh->vertexCount, MarchingCubesVertex());
    mesh->indices.assign(mesh->triangleCount * 3, 0);
    for (uint64_t t = 0; t < mesh->triangleCount; ++t)
        for (int j = 0; j < 3; ++j)
            mesh->indices[3 * t + j] = static_cast<uint64_t>(static_cast<int64_t>(simplifier.triangles[t].v[j]));
    for (uint64_t i = 0; i < mesh->vertexCount; ++i)
        mesh->vertices[i].position = simplifier.vertices[i].p;
    // This has to follow the simplification, because roots and labels refer to the new vertex
    // numbers.
    if (components)
        FindComponents(*mesh);
    return mesh;
}

std::vector<std::shared_ptr<MarchingCubesMesh>> MarchingCubes::SplitComponents(const MarchingCubesMesh& mesh)
{
    std::vector<std::shared_ptr<MarchingCubesMesh>> parts(mesh.componentCount);
    // A mesh assembled without components has no labels and returns an empty list. If the labels
    // don't match the triangle count, the list has componentCount entries, each a null pointer.
    if (mesh.componentCount == 0 || mesh.triangleComponents.size() != mesh.triangleCount)
        return parts;
    // Component of each root vertex, and each vertex's number in its part.
    std::vector<uint64_t> componentOf(mesh.vertexCount, k_none);
    // One table serves all the parts, because a vertex belongs to exactly one component.
    std::vector<uint64_t> newIndex(mesh.vertexCount, k_none);
    for (uint64_t c = 0; c < mesh.componentCount; ++c)
    {
        auto part = std::make_shared<MarchingCubesMesh>();
        // The vertices are sized in advance while vertexCount stays 0; it serves as the fill
        // position in the loop below.
        part->vertices.resize(mesh.componentVertexCounts[c]);
        part->indices.reserve(3 * mesh.componentTriangleCounts[c]);
        parts[c] = part;
        componentOf[mesh.componentRoots[c]] = c;
    }
    for (uint64_t t = 0; t < mesh.triangleCount; ++t)
    {
        const uint64_t c = componentOf[mesh.triangleComponents[t]];
        // The triangle's root was not retained, so the triangle goes to no part.
        if (c == k_none)
            continue;
        MarchingCubesMesh& part = *parts[c];
        for (int j = 0; j < 3; ++j)
        {
            const uint64_t v = mesh.indices[3 * t + j];
            if (newIndex[v] == k_none)
            {
                // First use decides the number: triangles (8, 3, 5) and (3, 8, 9) of one part
                // become (0, 1, 2) and (1, 0, 3).
                newIndex[v] = part.vertexCount;
                if (part.vertexCount < part.vertices.size())
                    part.vertices[part.vertexCount] = mesh.vertices[v];
                else
                    part.vertices.push_back(mesh.vertices[v]);
                // The source mesh's bounds are not consulted; each part's box grows from its own
                // vertices, in the coordinates the source mesh has now.
                part.boundingBoxMin = glm::min(part.boundingBoxMin, mesh.vertices[v].position);
                part.boundingBoxMax = glm::max(part.boundingBoxMax, mesh.vertices[v].position);
                ++part.vertexCount;
            }
            part.indices.push_back(newIndex[v]);
        }
        ++part.triangleCount;
    }
    return parts;
}
