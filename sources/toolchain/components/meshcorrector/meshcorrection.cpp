/*
 * Cuts, joins and sorts triangle meshes held as flat float arrays with an index list. A vertex
 * starts with three position floats and a packed word whose low three bytes are the normal;
 * further floats depend on the layout. SplitMeshByPlane hands the work to Splitter, which first
 * deals the vertices out to two sides and then the triangles, cutting those that cross the plane.
 * MergeMeshes moves two meshes into one, and PartitionMesh sorts triangles by marks stored in the
 * packed word. The outputs are reset before they are filled, so an input must not point into them.
 */
#include "toolchain/components/meshcorrector/meshcorrection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <boost/filesystem/path.hpp>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

namespace MeshCorrection
{
namespace
{
uint32_t Word(const float* v, int k)
{
    // The float slot holds packed bits, not a number; memcpy takes them over unchanged, where a
    // cast would convert the value.
    uint32_t w;
    std::memcpy(&w, v + k, sizeof(w));
    return w;
}

void SetWord(float* v, int k, uint32_t w)
{
    std::memcpy(v + k, &w, sizeof(w));
}

uint32_t IndexAt(const MeshView& mesh, int32_t i)
{
    // The 16-bit list wins when both are set; with neither set this would read through null.
    return mesh.indices16 ? mesh.indices16[i] : mesh.indices32[i];
}

void Grow(MeshArrays& mesh, const float* p)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        mesh.boxMin[axis] = std::min(mesh.boxMin[axis], p[axis]);
        mesh.boxMax[axis] = std::max(mesh.boxMax[axis], p[axis]);
    }
}

// Where the colour word and the texture coordinates sit for a layout; -1
// when it has none.
int ColourWordOf(int floatsPerVertex)
{
    // Five floats put the colour at 4; six put texture coordinates at 4 and 5; seven put the
    // colour at 4 and the coordinates at 5 and 6.
    return floatsPerVertex == 5 || floatsPerVertex == 7 ? 4 : -1;
}

int TexCoordsOf(int floatsPerVertex)
{
    return floatsPerVertex == 6 ? 4 : floatsPerVertex == 7 ? 5 : -1;
}

// Both halves of one split: their arrays, their edge maps (edge key to the
// cut point's index) and the input's old-to-new indices (-1: other side).
struct Side
{
    MeshArrays* mesh;
    std::unordered_map<uint64_t, uint32_t> edges;
};

class Splitter
{
public:
    Splitter(const MeshView& input, const CuttingPlane& plane, MeshArrays& positive, MeshArrays& negative)
        : m_in(input), m_plane(plane), m_sides{{&positive, {}}, {&negative, {}}}
    {
    }

    void Run()
    {
        const int f = m_in.floatsPerVertex;
        const int32_t v = m_in.vertexCount;
        m_positive.assign(static_cast<size_t>(v), 0);
        m_newIndex.assign(static_cast<size_t>(v), 0);
        uint32_t counts[2] = {0, 0};
        for (int s = 0; s < 2; ++s)
        {
            *m_sides[s].mesh = MeshArrays();
            m_sides[s].mesh->floatsPerVertex = f;
        }
        // Vertices are numbered per side in input order: sides +, -, + get the new indices 0, 0,
        // 1. This pass has to finish before the triangles, so that cut points are appended behind
        // the numbered vertices.
        for (int32_t i = 0; i < v; ++i)
        {
            const float* x = m_in.vertices + static_cast<size_t>(i) * f;
            // A vertex exactly on the plane counts as negative, so each vertex belongs to one
            // side.
            const bool positive = Distance(x) > 0.0;
            const int s = positive ? 0 : 1;
            m_positive[i] = positive;
            m_newIndex[i] = counts[s]++;
            MeshArrays& out = *m_sides[s].mesh;
            out.vertices.insert(out.vertices.end(), x, x + f);
            Grow(out, x);
        }
        // One or two indices left over at the end of the list are ignored.
        for (int32_t t = 0; t + 2 < m_in.indexCount; t += 3)
        {
            uint32_t a = IndexAt(m_in, t), b = IndexAt(m_in, t + 1), c = IndexAt(m_in, t + 2);
            const bool pa = m_positive[a], pb = m_positive[b], pc = m_positive[c];
            if (pa == pb && pb == pc)
            {
                std::vector<uint32_t>& list = m_sides[pa ? 0 : 1].mesh->indices;
                list.push_back(m_newIndex[a]);
                list.push_back(m_newIndex[b]);
                list.push_back(m_newIndex[c]);
                continue;
            }
            // After the rotation a and b share a side and c is alone, so CutTriangle has a single
            // case to handle.
            const bool lonePositive = RotateLoneVertexLast(pa, pb, pc, a, b, c);
            CutTriangle(a, b, c, lonePositive);
        }
        for (Side& side : m_sides)
            side.mesh->shortIndices = FitsShortIndices(static_cast<size_t>(side.mesh->VertexCount()));
    }

private:
    // Signed distance times the normal's length. The normal need not be a unit vector: the sign
    // and the ratio taken in CutPoint are the same for any positive length.
    double Distance(const float* x) const
    {
        return (static_cast<double>(x[0]) - m_plane.point.x) * m_plane.normal.x +
               (static_cast<double>(x[1]) - m_plane.point.y) * m_plane.normal.y +
               (static_cast<double>(x[2]) - m_plane.point.z) * m_plane.normal.z;
    }

    // The cut point of edge (x, z), x on side far and z on side lone; made
    // once for both sides. Returns its index in each.
    void CutPoint(uint32_t x, uint32_t z, Side& far, Side& lone, uint32_t& inFar, uint32_t& inLone)
    {
        // The smaller index goes into the high half, so edge 7-3 and edge 3-7 share one key and
        // the neighbouring triangle finds the same cut point.
        const uint64_t key = (static_cast<uint64_t>(std::min(x, z)) << 32) | std::max(x, z);
        const auto found = far.edges.find(key);
        if (found != far.edges.end())
        {
            inFar = found->second;
            // Keys are always added to both maps together, so a hit in far means lone has one too,
            // even if the neighbour has the two sides swapped.
            inLone = lone.edges[key];
            return;
        }
        const int f = m_in.floatsPerVertex;
        const float* vx = m_in.vertices + static_cast<size_t>(x) * f;
        const float* vz = m_in.vertices + static_cast<size_t>(z) * f;
        const double dx = Distance(vx);
        // One end is above zero and the other is not, so the divisor cannot be zero and t stays
        // within 0 to 1. Distances 3 and -1 give t = 3 / 4 = 0.75, three quarters of the way from
        // x to z.
        const double t = dx / (dx - Distance(vz));
        // Starting from a copy of x leaves the packed word at slot 3 as x's; blending it as a
        // float would scramble its bytes.
        m_cut.assign(vx, vx + f);
        for (int k = 0; k < 3; ++k)
            m_cut[k] = static_cast<float>(vx[k] + t * (static_cast<double>(vz[k]) - vx[k]));
        const int colour = ColourWordOf(f);
        if (colour >= 0)
        {
            // Colour bytes each on their own; the layer byte stays x's.
            const uint32_t cx = Word(vx, colour), cz = Word(vz, colour);
            uint32_t out = cx & 0xFF000000u;
            for (int byte = 0; byte < 3; ++byte)
            {
                const double bx = (cx >> (8 * byte)) & 0xFFu, bz = (cz >> (8 * byte)) & 0xFFu;
                // Bytes 100 and 200 with t = 0.25 give 125.
                const long value = std::lround(bx + t * (bz - bx));
                out |= static_cast<uint32_t>(std::min(255L, std::max(0L, value))) << (8 * byte);
            }
            SetWord(m_cut.data(), colour, out);
        }
        const int uv = TexCoordsOf(f);
        if (uv >= 0)
            for (int k = uv; k < uv + 2; ++k)
                m_cut[k] = static_cast<float>(vx[k] + t * (static_cast<double>(vz[k]) - vx[k]));
        // Blends whatever floats a layout has beyond the colour and the coordinates; with four to
        // seven floats nothing is left for this loop.
        for (int k = 4; k < f; ++k)
            if (k != colour && (uv < 0 || k < uv || k >= uv + 2))
                m_cut[k] = static_cast<float>(vx[k] + t * (static_cast<double>(vz[k]) - vx[k]));
        // Both halves receive an identical vertex, so their borders coincide along the cut.
        for (Side* side : {&far, &lone})
        {
            const uint32_t index = static_cast<uint32_t>(side->mesh->VertexCount());
            side->mesh->vertices.insert(side->mesh->vertices.end(), m_cut.begin(), m_cut.end());
            side->edges.emplace(key, index);
            (side == &far ? inFar : inLone) = index;
        }
    }

    // Corners x, y on one side, z alone on the other.
    void CutTriangle(uint32_t x, uint32_t y, uint32_t z, bool lonePositive)
    {
        Side& lone = m_sides[lonePositive ? 0 : 1];
        Side& far = m_sides[lonePositive ? 1 : 0];
        uint32_t e1Far, e1Lone, e2Far, e2Lone;
        CutPoint(x, z, far, lone, e1Far, e1Lone);
        CutPoint(y, z, far, lone, e2Far, e2Lone);
        std::vector<uint32_t>& f = far.mesh->indices;
        const uint32_t nx = m_newIndex[x], ny = m_newIndex[y];
        // The far side keeps a four-cornered piece, stored as triangles (x, y, e1) and (e1, y,
        // e2); with (e1, e2, z) on the lone side, all three keep the winding of the input
        // triangle.
        f.insert(f.end(), {nx, ny, e1Far, e1Far, ny, e2Far});
        std::vector<uint32_t>& l = lone.mesh->indices;
        l.insert(l.end(), {e1Lone, e2Lone, m_newIndex[z]});
    }

    const MeshView& m_in;
    CuttingPlane m_plane;
    Side m_sides[2];
    std::vector<char> m_positive;
    std::vector<uint32_t> m_newIndex;
    std::vector<float> m_cut;
};

// Appends a mesh's first four floats per vertex moved by a transform.
void AppendMoved(const MeshView& in, const glm::mat4& transform, MeshArrays& out)
{
    const bool identity = transform == glm::mat4(1.0f);
    // The inverse transpose keeps normals perpendicular under uneven scaling: with x doubled, (1,
    // 1, 0) becomes (0.5, 1, 0). The transform must be invertible.
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(transform)));
    const size_t start = out.vertices.size();
    out.vertices.resize(start + static_cast<size_t>(in.vertexCount) * 4);
    // Taken after the resize, which may move the storage.
    float* dst = out.vertices.data() + start;
    for (int32_t i = 0; i < in.vertexCount; ++i, dst += 4)
    {
        const float* src = in.vertices + static_cast<size_t>(i) * in.floatsPerVertex;
        std::memcpy(dst, src, 4 * sizeof(float));
        if (!identity)
        {
            const glm::vec4 p = transform * glm::vec4(src[0], src[1], src[2], 1.0f);
            dst[0] = p.x;
            dst[1] = p.y;
            dst[2] = p.z;
            // The packed normal: three signed bytes turned with the mesh,
            // the fourth byte (layer and marks) kept.
            const uint32_t w = Word(src, 3);
            glm::vec3 n(static_cast<int8_t>(w & 0xFF), static_cast<int8_t>((w >> 8) & 0xFF),
                        static_cast<int8_t>((w >> 16) & 0xFF));
            n = normalMatrix * n;
            const float length = glm::length(n);
            uint32_t packed = w & 0xFF000000u;
            // A zero normal cannot be scaled and stays zero. Others are stretched to length 127
            // before rounding: (0, 0, 64) becomes (0, 0, 127).
            if (length > 0.0f)
            {
                n *= 127.0f / length;
                for (int k = 0; k < 3; ++k)
                {
                    const int value = std::max(-127, std::min(127, static_cast<int>(std::lround(n[k]))));
                    packed |= static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int8_t>(value))) << (8 * k);
                }
            }
            SetWord(dst, 3, packed);
        }
        Grow(out, dst);
    }
}
} // namespace

std::string DerivedName(const std::string& name, const std::string& suffix)
{
    const std::string leaf = boost::filesystem::path(name).filename().string();
    std::string base = leaf;
    std::string extension;
    const size_t dot = leaf.rfind('.');
    // The suffix goes before the last dot: dir/part.v2.obj with _cut gives part.v2_cut.obj. The
    // directory is dropped, and a name without a dot gets the suffix at its end.
    if (leaf != "." && leaf != ".." && dot != std::string::npos)
    {
        base = leaf.substr(0, dot);
        extension = leaf.substr(dot);
    }
    return base + suffix + extension;
}

// Moves the corners round in a cycle, never swapping two, so the winding survives: a lone a gives
// (b, c, a), a lone b gives (c, a, b). Returns the lone corner's side. With all three on one side
// it would report c as lone, so callers sort those triangles out first.
bool RotateLoneVertexLast(bool aPositive, bool bPositive, bool cPositive, uint32_t& a, uint32_t& b, uint32_t& c)
{
    const uint32_t oa = a, ob = b, oc = c;
    // The lone corner is the one whose side differs from both others.
    if (aPositive != bPositive && aPositive != cPositive)
    {
        a = ob;
        b = oc;
        c = oa;
        return aPositive;
    }
    if (bPositive != aPositive && bPositive != cPositive)
    {
        a = oc;
        b = oa;
        c = ob;
        return bPositive;
    }
    return cPositive;
}

void SplitMeshByPlane(const MeshView& input, const CuttingPlane& plane, MeshArrays& positive, MeshArrays& negative)
{
    Splitter(input, plane, positive, negative).Run();
}

void MergeMeshes(const MeshView& a, const glm::mat4& aTransform, const MeshView& b, const glm::mat4& bTransform,
                 MeshArrays& merged)
{
    merged = MeshArrays();
    // Floats beyond the first four of an input vertex, such as colour or texture coordinates, are
    // not carried into the merged mesh.
    merged.floatsPerVertex = 4;
    merged.vertices.reserve((static_cast<size_t>(a.vertexCount) + b.vertexCount) * 4);
    AppendMoved(a, aTransform, merged);
    AppendMoved(b, bTransform, merged);
    merged.indices.resize(static_cast<size_t>(a.indexCount) + b.indexCount);
    uint32_t* dst = merged.indices.data();
    for (int32_t i = 0; i < a.indexCount; ++i)
        *dst++ = IndexAt(a, i);
    // The second mesh's vertices follow the first's: with 100 vertices in a, index 0 of b becomes
    // 100.
    const uint32_t offset = static_cast<uint32_t>(a.vertexCount);
    for (int32_t i = 0; i < b.indexCount; ++i)
        *dst++ = IndexAt(b, i) + offset;
    // A 32-bit input keeps the result at 32 bits, even when the merged vertex count would fit.
    merged.shortIndices = a.indices16 && b.indices16 &&
                          FitsShortIndices(static_cast<size_t>(a.vertexCount) + b.vertexCount);
}

void PartitionMesh(float* vertices, int32_t vertexCount, int32_t floatsPerVertex, const uint16_t* indices16,
                   const uint32_t* indices32, int32_t indexCount, MeshArrays (&outputs)[kPartitionCount])
{
    const int f = floatsPerVertex;
    // -1 stands for a removed vertex; the triangle loop relies on it.
    std::vector<int8_t> partition(static_cast<size_t>(vertexCount), -1);
    std::vector<uint32_t> newIndex(static_cast<size_t>(vertexCount), 0);
    for (MeshArrays& out : outputs)
    {
        out = MeshArrays();
        out.floatsPerVertex = f;
    }
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        float* x = vertices + static_cast<size_t>(i) * f;
        const uint32_t w = Word(x, 3);
        if (w & kRemovedBit)
            continue;
        const int k = static_cast<int>((w >> kPartitionShift) & 7u);
        // Changes the caller's buffer, not just the copy: the marks are cleared here, so k has to
        // be read first. Later corner copies also depend on this and come out without marks.
        SetWord(x, 3, w & ~kMarkBits);
        MeshArrays& out = outputs[k];
        partition[i] = static_cast<int8_t>(k);
        newIndex[i] = static_cast<uint32_t>(out.VertexCount());
        out.vertices.insert(out.vertices.end(), x, x + f);
        Grow(out, x);
    }
    MeshView view;
    view.indices16 = indices16;
    view.indices32 = indices32;
    for (int32_t t = 0; t + 2 < indexCount; t += 3)
    {
        const uint32_t corners[3] = {IndexAt(view, t), IndexAt(view, t + 1), IndexAt(view, t + 2)};
        const int pa = partition[corners[0]], pb = partition[corners[1]], pc = partition[corners[2]];
        // One removed corner is enough to drop the whole triangle.
        if (pa < 0 || pb < 0 || pc < 0)
            continue;
        const int k = TrianglePartition(pa, pb, pc);
        MeshArrays& out = outputs[k];
        for (const uint32_t u : corners)
        {
            // For a triangle given to partition 2 with corners in 2, 2 and 5, the first two reuse
            // their vertices and the third is appended anew. Such copies are not shared: the next
            // triangle using that corner adds another.
            if (partition[u] == k)
            {
                out.indices.push_back(newIndex[u]);
                continue;
            }
            // A corner from another partition: a copy of its own.
            const float* x = vertices + static_cast<size_t>(u) * f;
            out.indices.push_back(static_cast<uint32_t>(out.VertexCount()));
            out.vertices.insert(out.vertices.end(), x, x + f);
        }
    }
    for (MeshArrays& out : outputs)
    {
        // Indices are added in threes, so this means no triangle at all; vertices collected
        // without one are thrown away, leaving an empty mesh that still knows its layout.
        if (out.indices.size() < 3)
        {
            out = MeshArrays();
            out.floatsPerVertex = f;
            continue;
        }
        out.shortIndices = FitsShortIndices(static_cast<size_t>(out.VertexCount()));
    }
}
} // namespace MeshCorrection
