#include "foundation/meshset/readers/ngmeshreader.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/meshset/readers/importedmesh.h"

namespace MeshReaders
{
void ReadNgMesh(ImportedMesh& mesh, const std::string& path)
{
    mesh.vertexCount = 0;
    mesh.indexCount = 0;
    std::string bytes;
    uint32_t v = 0;
    if (ReadWholeFile(path, bytes) && bytes.size() >= 4)
        std::memcpy(&v, bytes.data(), 4);
    const uint64_t positionsEnd = 4 + 12 * static_cast<uint64_t>(v);
    if (bytes.size() < 4 || positionsEnd > bytes.size() || v > static_cast<uint32_t>(INT32_MAX))
    {
        ORV_MESH_READER_WARNING("Error reading ngmesh file: %s", mesh.GetName().c_str());
        return;
    }
    // A trailing partial index is ignored.
    const uint64_t indexCount = (bytes.size() - positionsEnd) / 4;
    if (indexCount > static_cast<uint64_t>(INT32_MAX))
    {
        ORV_MESH_READER_WARNING("Error reading ngmesh file: %s", mesh.GetName().c_str());
        return;
    }
    mesh.vertexCount = static_cast<int32_t>(v);
    mesh.indexCount = static_cast<int32_t>(indexCount);
    std::vector<float> positions(3 * static_cast<size_t>(v));
    if (v)
        std::memcpy(positions.data(), bytes.data() + 4, 12 * static_cast<size_t>(v));
    for (float& p : positions)
        p *= 0.125f;
    mesh.AllocateIndices();
    const char* at = bytes.data() + positionsEnd;
    for (size_t i = 0; i < indexCount; ++i, at += 4)
    {
        uint32_t index = 0;
        std::memcpy(&index, at, 4);
        if (index >= v)
        {
            ORV_MESH_READER_WARNING("Error reading ngmesh file: %s", mesh.GetName().c_str());
            return;
        }
        mesh.SetIndex(i, index);
    }
    mesh.FinishImport(positions, {}, {}, {});
}
} // namespace MeshReaders
