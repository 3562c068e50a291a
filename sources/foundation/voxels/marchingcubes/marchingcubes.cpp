/*
 * Extracts triangle surfaces from blocks of voxels by marching cubes and collects them per mask
 * id. ExtractMask and ExtractLabels check the block, then ExtractBlock classifies the cube corners
 * and hands each cut cube to ProcessCube, which adds vertices and triangles to lists local to the
 * call. Triangles name their corners by edge keys computed from global grid positions, so the same
 * edge gets the same key in every block of a grid. Finished lists are moved into
 * MarchingCubesResults, where a mutex lets several threads append.
 */
#include "foundation/voxels/marchingcubes/marchingcubes.h"

#include <utility>

#include "foundation/voxels/marchingcubes/marchingcubestables.h"
#include "foundation/voxels/raster/raster.h"
#include "logging/logging.h"

using namespace MarchingCubesTables;

namespace
{
constexpr const char* kMarchingCubesSourceName = "foundation/voxels/marchingcubes/marchingcubes.cpp";

// Empty lists that outlive every call, so the getters can return a reference even for an unknown
// id.
const std::vector<BlockVertexMap> k_noVertexMaps;
const std::vector<BlockTriangles> k_noTriangles;

// Only reports; the caller still has to return or skip by itself. The do/while makes it one
// statement, and being a macro it prints the line of its use.
#define MC_REFUSE(...)                                                       \
    do                                                                       \
    {                                                                        \
        Print(PRINT_ERROR, __VA_ARGS__);                                     \
        PrintFunc("File:%s\nline:%d\n", kMarchingCubesSourceName, __LINE__); \
    } while (false)

// Whether a kernel may read every corner of the range: the range starts
// inside the raster, the raster reaches end + 1 on every axis and the bytes
// read lie inside each voxel.
bool CheckBlock(const Raster& raster, const CubeRange& range, int64_t byteOffset, int64_t bytesRead)
{
    const glm::ivec3 size = raster.GetSize();
    const int64_t bytesPerVoxel = static_cast<int64_t>(raster.GetBytesPerVoxel());
    if (!raster.Valid() || raster.GetData() == nullptr)
    {
        MC_REFUSE("Marching cubes: the block raster holds no voxels");
        return false;
    }
    for (int a = 0; a < 3; ++a)
    {
        // A cube at end - 1 reads the voxels at end, so 64 cubes along an axis need 65 voxels. An
        // axis with no cubes has no upper limit to meet. The sum is taken in 64 bits so that a
        // huge end cannot overflow.
        if (range.begin[a] < 0 || (range.begin[a] < range.end[a] && int64_t(range.end[a]) + 1 > size[a]))
        {
            MC_REFUSE("Marching cubes: cube range (%d %d %d)-(%d %d %d) does not fit a raster of %d x %d x %d",
                      range.begin.x, range.begin.y, range.begin.z, range.end.x, range.end.y, range.end.z, size.x,
                      size.y, size.z);
            return false;
        }
    }
    // bytesRead is 1 for masks and 2 for labels, matching what their classifiers read at each
    // voxel.
    if (byteOffset < 0 || byteOffset + bytesRead > bytesPerVoxel)
    {
        MC_REFUSE("Marching cubes: %d bytes at offset %d do not fit a voxel of %d bytes", static_cast<int>(bytesRead),
                  static_cast<int>(byteOffset), static_cast<int>(bytesPerVoxel));
        return false;
    }
    return true;
}

// Runs the cube loop of a block: inside(voxel address) classifies a corner.
// Each row keeps the corner bits of the cube's two x columns so that every
// voxel is classified once per cube row rather than eight times per cube.
template <typename Inside>
void ExtractBlock(const Raster& raster, const CubeRange& range, const glm::ivec3& blockOrigin,
                  const glm::ivec3& gridSize, int64_t byteOffset, Inside inside, BlockVertexMap& vertices,
                  BlockTriangles& triangles)
{
    const unsigned char* data = raster.GetData() + byteOffset;
    const uint64_t bytesPerVoxel = raster.GetBytesPerVoxel();
    // Raster rows may be padded, so addresses step by the aligned pitch rather than width times
    // voxel size.
    const uint64_t rowPitch = raster.GetScanLineSizeAligned();
    const uint64_t slicePitch = rowPitch * static_cast<uint64_t>(raster.GetSize().y);
    // The range counts in raster voxels, while ProcessCube compares global cubes, so its end is
    // moved by the block origin too.
    const glm::ivec3 globalEnd = blockOrigin + range.end;
    if (range.begin.x >= range.end.x || range.begin.y >= range.end.y || range.begin.z >= range.end.z)
        return;
    for (int z = range.begin.z; z < range.end.z; ++z)
    {
        for (int y = range.begin.y; y < range.end.y; ++y)
        {
            // Rows (y, z), (y + 1, z), (y, z + 1), (y + 1, z + 1).
            const unsigned char* rows[4];
            // Bit 0 of r selects y or y + 1, bit 1 selects z or z + 1.
            for (int r = 0; r < 4; ++r)
                rows[r] = data + static_cast<uint64_t>(z + (r >> 1)) * slicePitch +
                          static_cast<uint64_t>(y + (r & 1)) * rowPitch;
            // A column's corners as the lower x side of a cube (bits 0, 1, 4,
            // 5) and as its upper x side (bits 3, 2, 7, 6).
            auto column = [&](int x, int& lower, int& upper) {
                const uint64_t offset = static_cast<uint64_t>(x) * bytesPerVoxel;
                const int b00 = inside(rows[0] + offset);
                const int b10 = inside(rows[1] + offset);
                const int b01 = inside(rows[2] + offset);
                const int b11 = inside(rows[3] + offset);
                // The shifts need inside to return exactly 0 or 1. If only the voxel in rows[0] is
                // inside, lower is 1 and upper is 8: the same voxel is corner 0 of the cube to its
                // right and corner 3 of the one to its left.
                lower = b00 | b10 << 1 | b01 << 4 | b11 << 5;
                upper = b00 << 3 | b10 << 2 | b01 << 7 | b11 << 6;
            };
            int lower = 0;
            int unused = 0;
            column(range.begin.x, lower, unused);
            for (int x = range.begin.x; x < range.end.x; ++x)
            {
                int nextLower = 0;
                int nextUpper = 0;
                column(x + 1, nextLower, nextUpper);
                // The two halves use separate bits (0x33 and 0xCC), so all eight corners inside
                // give 255.
                const int caseIndex = lower | nextUpper;
                // ProcessCube returns at once for an empty edge mask; testing
                // here spares the call on the many uniform cubes.
                if (k_edgeTable[caseIndex] != 0)
                    MarchingCubes::ProcessCube(vertices, triangles, caseIndex, blockOrigin + glm::ivec3(x, y, z),
                                               gridSize, globalEnd);
                // The shared column becomes the lower side of the next cube; its upper bits served
                // this cube only.
                lower = nextLower;
            }
        }
    }
}
} // namespace

MarchingCubesResults::MarchingCubesResults(bool multiLabel)
{
    Reset(multiLabel);
}

// Drops all collected blocks and sets the number of slots. Without multiLabel there is a single
// slot, so Append takes id 1 alone.
void MarchingCubesResults::Reset(bool multiLabel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t slots = multiLabel ? k_multiLabelSlots : 1;
    m_multiLabel = multiLabel;
    m_triangles.clear();
    m_vertexMaps.clear();
    m_blockCounts.clear();
    m_triangles.resize(slots);
    m_vertexMaps.resize(slots);
    m_blockCounts.assign(slots, 0);
}

// Takes both lists by value, so callers can move them in. Ids count from 1 and slots from 0; an id
// without a slot is reported and its lists are dropped.
bool MarchingCubesResults::Append(int id, BlockVertexMap vertices, BlockTriangles triangles)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id < 1 || id > static_cast<int>(m_blockCounts.size()))
    {
        MC_REFUSE("Marching cubes: mask id %d has no slot among %d", id, static_cast<int>(m_blockCounts.size()));
        return false;
    }
    // Both lists grow together under one lock, so the same index in each belongs to the same
    // block.
    m_triangles[id - 1].push_back(std::move(triangles));
    m_vertexMaps[id - 1].push_back(std::move(vertices));
    ++m_blockCounts[id - 1];
    return true;
}

int MarchingCubesResults::GetBlockCount(int id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id < 1 || id > static_cast<int>(m_blockCounts.size()))
        return 0;
    return m_blockCounts[id - 1];
}

// Takes no lock and returns a reference into the live lists, as GetTriangles does: read them only
// while no thread appends or resets.
const std::vector<BlockVertexMap>& MarchingCubesResults::GetVertexMaps(int id) const
{
    if (id < 1 || id > static_cast<int>(m_vertexMaps.size()))
        return k_noVertexMaps;
    return m_vertexMaps[id - 1];
}

const std::vector<BlockTriangles>& MarchingCubesResults::GetTriangles(int id) const
{
    if (id < 1 || id > static_cast<int>(m_triangles.size()))
        return k_noTriangles;
    return m_triangles[id - 1];
}

EdgeKey MarchingCubes::GetEdgeKey(const glm::ivec3& cube, int edge, int32_t width, int32_t height)
{
    // An invalid edge gets the key with all bits set.
    if (edge < 0 || edge > 11)
        return ~EdgeKey(0);
    const glm::ivec3 end = cube + k_edgeLowerEnd[edge];
    // Widened to 64 bits before multiplying, since the products of a large grid exceed 32 bits.
    const uint64_t linear = static_cast<uint64_t>(static_cast<int64_t>(end.x) +
                                                  static_cast<int64_t>(width) *
                                                      (static_cast<int64_t>(end.y) +
                                                       static_cast<int64_t>(height) * static_cast<int64_t>(end.z)));
    // Three keys per grid point, one for each axis along which an edge can leave it. On a 12 x 12
    // key grid, lower end (0, 1, 1) has linear index 156 and keys from 468 on.
    return 3 * linear + static_cast<uint64_t>(k_edgeAxis[edge]);
}

// Positions come from the table alone, not from voxel values, so nothing is interpolated. An
// invalid edge yields the cube's centre.
glm::vec3 MarchingCubes::GetEdgeMidpoint(const glm::ivec3& cube, int edge)
{
    const glm::vec3 centre = glm::vec3(cube) + 0.5f;
    if (edge < 0 || edge > 11)
        return centre;
    return centre + k_edgeMidpoints[edge];
}

void MarchingCubes::ProcessCube(BlockVertexMap& vertices, BlockTriangles& triangles, int caseIndex,
                                const glm::ivec3& cube, const glm::ivec3& gridSize, const glm::ivec3& rangeEnd)
{
    const int cut = k_edgeTable[caseIndex & 0xff];
    if (cut == 0)
        return;
    // cube and rangeEnd must both be global. At the end of the range no further cube follows on
    // that axis, so this one has to create the far vertices.
    const bool lastX = cube.x == rangeEnd.x - 1;
    const bool lastY = cube.y == rangeEnd.y - 1;
    const bool lastZ = cube.z == rangeEnd.z - 1;
    // The edges this cube owns, in order: its lower-corner edges always, the
    // far ones only where no later cube of the range would create them.
    int owned[12];
    int count = 0;
    // Takes an edge only if the surface cuts it, so no vertex is made that no triangle could use.
    auto own = [&](int edge, bool when) {
        if (when && (cut & (1 << edge)))
            owned[count++] = edge;
    };
    own(3, true);
    own(0, true);
    own(8, true);
    own(2, lastX);
    own(11, lastX);
    own(1, lastY);
    own(9, lastY);
    own(4, lastZ);
    own(7, lastZ);
    own(10, lastX && lastY);
    own(6, lastX && lastZ);
    own(5, lastY && lastZ);
    // Keys on a grid one wider on every side: a watertight mesh closes the
    // volume's lower faces with cubes at -1.
    const glm::ivec3 keyed = cube + 1;
    // Cubes run from -1 to gridSize - 1 and their upper corners reach gridSize; shifted by one
    // that is 0 to gridSize + 1, hence two more. Unshifted on a width of 10, (-1, 1, 0) and (9, 0,
    // 0) would share linear index 9.
    const glm::ivec3 keyGrid = gridSize + 2;
    for (int i = 0; i < count; ++i)
    {
        const EdgeKey key = GetEdgeKey(keyed, owned[i], keyGrid.x, keyGrid.y);
        const WeldedVertex vertex{0, GetEdgeMidpoint(cube, owned[i])};
        // Keys mostly arrive in ascending order: hint the end then.
        if (vertices.empty() || vertices.rbegin()->first < key)
            vertices.emplace_hint(vertices.end(), key, vertex);
        else
            vertices.try_emplace(key, vertex);
    }
    // A row lists edges in threes and ends with -1.
    const int32_t* row = k_triTable[caseIndex & 0xff];
    for (int i = 0; row[i] != -1; i += 3)
    {
        EdgeTriangle triangle;
        for (int j = 0; j < 3; ++j)
            triangle.keys[j] = GetEdgeKey(keyed, row[i + j], keyGrid.x, keyGrid.y);
        // A key may name an edge this cube does not own, whose vertex a later cube of the range
        // adds. Look keys up only once the whole range is done.
        triangles.push_back(triangle);
    }
}

void MarchingCubes::ExtractMask(const Raster& raster, const CubeRange& range, const glm::ivec3& blockOrigin,
                                const glm::ivec3& gridSize, MarchingCubesResults& results, int32_t channelByteOffset)
{
    if (!CheckBlock(raster, range, channelByteOffset, 1))
        return;
    BlockVertexMap vertices;
    BlockTriangles triangles;
    // Any non-zero byte at the channel's offset counts as inside.
    ExtractBlock(
        raster, range, blockOrigin, gridSize, channelByteOffset,
        [](const unsigned char* voxel) { return *voxel > 0 ? 1 : 0; }, vertices, triangles);
    // A block the surface does not cross adds nothing, so the block count covers only blocks with
    // triangles.
    if (!triangles.empty())
        results.Append(1, std::move(vertices), std::move(triangles));
}

void MarchingCubes::ExtractLabels(const Raster& raster, const CubeRange& range, const std::vector<uint16_t>& ids,
                                  const glm::ivec3& blockOrigin, const glm::ivec3& gridSize,
                                  MarchingCubesResults& results, bool labelsAsBits)
{
    if (!CheckBlock(raster, range, 0, 2))
        return;
    // One full pass over the block for each entry; an id listed twice would be appended twice.
    for (const uint16_t id : ids)
    {
        if (id < 1 || id > results.GetSlotCount())
        {
            MC_REFUSE("Marching cubes: mask id %d has no slot among %d", static_cast<int>(id),
                      results.GetSlotCount());
            continue;
        }
        uint32_t mask = 0xffff;
        uint32_t value = id;
        // As bits, id 3 tests for value 4, so a voxel holding 6 belongs to ids 2 and 3 alike.
        // Otherwise the whole word must equal the id.
        if (labelsAsBits)
            mask = value = uint32_t(1) << ((id - 1) % 32);
        BlockVertexMap vertices;
        BlockTriangles triangles;
        ExtractBlock(
            raster, range, blockOrigin, gridSize, 0,
            [mask, value](const unsigned char* voxel) {
                // Built byte by byte, low byte first, so neither alignment nor the machine's byte
                // order matters.
                const uint32_t word = static_cast<uint32_t>(voxel[0]) | static_cast<uint32_t>(voxel[1]) << 8;
                return (word & mask) == value ? 1 : 0;
            },
            vertices, triangles);
        if (!triangles.empty())
            results.Append(id, std::move(vertices), std::move(triangles));
    }
}
