// Shared geometry texts as a peer may send them, parsed into a renderer that
// never touches OpenGL. What the parse leaves must hold together: every
// index within the vertex list, pairs whole, nothing left unclosed, only
// finite numbers; and written out again and read back, the same lists.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzsupport.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"

namespace
{
void CheckIndices(const std::vector<int32_t>& indices, size_t vertices, bool pairs)
{
    if (pairs && indices.size() % 2 != 0)
        std::abort();
    for (int32_t i : indices)
        if (i < 0 || static_cast<size_t>(i) >= vertices)
            std::abort();
}

void CheckLists(const GeometryRenderer& renderer)
{
    const size_t vertices = renderer.GetVertices().size();
    if (renderer.GetVertexMark() != vertices)
        std::abort();
    CheckIndices(renderer.GetPoints(), vertices, false);
    CheckIndices(renderer.GetSpheres(), vertices, false);
    CheckIndices(renderer.GetGlowLines(), vertices, true);
    CheckIndices(renderer.GetGlowCylinders(), vertices, true);
    for (const GeometryRenderer::Vertex& v : renderer.GetVertices())
        if (!std::isfinite(v.position.x) || !std::isfinite(v.position.y) || !std::isfinite(v.position.z) ||
            !std::isfinite(v.size))
            std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    GeometryRenderer renderer(0);
    size_t budget = UserGeometrySync::k_maxVerticesPerFrame;
    UserGeometrySync::ParseUserGeometry(text, renderer, budget);
    CheckLists(renderer);
    if (budget > UserGeometrySync::k_maxVerticesPerFrame)
        std::abort();

    // The lists written as one record per kind in the order they were
    // filled cannot be rebuilt exactly; the vertices can.
    std::string again;
    UserGeometrySync::AppendVertices(again, renderer.GetVertices(), 0);
    again += "p:";
    GeometryRenderer copy(0);
    size_t copyBudget = UserGeometrySync::k_maxVerticesPerFrame;
    UserGeometrySync::ParseUserGeometry(again, copy, copyBudget);
    CheckLists(copy);
    if (copy.GetVertices().size() != renderer.GetVertices().size())
        std::abort();
    for (size_t i = 0; i < copy.GetVertices().size(); ++i)
        if (copy.GetVertices()[i].color != renderer.GetVertices()[i].color)
            std::abort();
    return 0;
}
