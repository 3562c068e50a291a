#include "foundation/voxels/conversion/blockaddressing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "logging/logging.h"
#include "qxframework/qxcommon.h"

namespace
{
std::atomic<int> g_pollTimeoutMs{10000};

int Log2K(int K)
{
    return K == 8 ? 3 : 2;
}

// Nodes above depth d: (K^d - 1) / (K - 1).
int FirstNodeOfDepth(int K, int depth)
{
    return depth <= 0 ? 0 : (ipow(K, depth) - 1) / (K - 1);
}

glm::vec3 GridExtent(ProjectIO::Project& project, int depth)
{
    const glm::ivec3 block = project.GetBlockSize();
    const int blocks = ipow(2, depth);
    glm::vec3 extent(static_cast<float>(block.x) * blocks, static_cast<float>(block.y) * blocks,
                     static_cast<float>(block.z) * blocks);
    if (project.GetTreeK() == 4)
        extent.z = static_cast<float>(block.z);
    return extent;
}

Raster PollBlock(ProjectIO::Project& project, int timepoint, int node)
{
    const auto always = [] { return true; };
    Raster block = project.GetBlock(timepoint, node, true, always);
    const int timeoutMs = g_pollTimeoutMs.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int polls = 0; !block.Valid(); ++polls)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            Print(PRINT_WARNING, "Block %d of time point %d did not arrive within %d ms; it is left out.", node,
                  timepoint, timeoutMs);
            return Raster();
        }
        // A loaded block is usually there at once; then stop spinning.
        if (polls < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        block = project.GetBlock(timepoint, node, false, always);
    }
    return block;
}
} // namespace

namespace BlockAddressing
{
void SetPollTimeoutMilliseconds(int milliseconds)
{
    g_pollTimeoutMs = std::max(0, milliseconds);
}

int GetPollTimeoutMilliseconds()
{
    return g_pollTimeoutMs.load();
}
} // namespace BlockAddressing

glm::vec3 GetBlockOffset(ProjectIO::Project project, int, int depth, int code)
{
    const int K = project.GetTreeK();
    const int bits = Log2K(K);
    const glm::ivec3 block = project.GetBlockSize();
    glm::vec3 offset(0.0f);
    for (int p = depth - 1; p >= 0; --p)
    {
        const int digit = (code >> (p * bits)) & (K - 1);
        const float scale = static_cast<float>(ipow(2, p));
        if (digit & 1)
            offset.x += scale * block.x;
        if (digit & 2)
            offset.y += scale * block.y;
        if (K == 8 && (digit & 4))
            offset.z += scale * block.z;
    }
    return offset;
}

void FillTable(int K, LeafTable& table, int node, int depth, glm::ivec3 position, int nodeCount, int size)
{
    if (node * K + 1 < nodeCount)
    {
        const int e = size / ipow(2, depth + 1);
        for (int i = 0; i < K; ++i)
        {
            const glm::ivec3 child = position + e * glm::ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1);
            FillTable(K, table, node * K + 1 + i, depth + 1, child, nodeCount, size);
        }
        return;
    }
    table[position] = node;
}

void FillTable(int K, std::map<int, glm::ivec4>& table, int index, int depth, glm::ivec3 position, int nodeCount)
{
    struct Node
    {
        int64_t index;
        int depth;
        glm::ivec3 position;
    };
    // A worklist rather than recursion: a chain (K = 1) is as deep as the
    // tree is long. Every number is reached once, so the order is free.
    std::vector<Node> pending{{index, depth, position}};
    while (!pending.empty())
    {
        const Node node = pending.back();
        pending.pop_back();
        table[static_cast<int>(node.index)] = glm::ivec4(node.position, node.depth);
        if (K <= 0 || int64_t(K) * node.index + 1 >= nodeCount)
            continue;
        for (int i = 0; i < K; ++i)
        {
            const int64_t child = int64_t(K) * node.index + 1 + i;
            // A number past int cannot be a key.
            if (child > std::numeric_limits<int>::max())
                break;
            pending.push_back({child, node.depth + 1, 2 * node.position + Raster::GetMask(i)});
        }
    }
}

PositionedBlock GetBlockAtPosition(ProjectIO::Project project, int timepoint, int depth, const glm::vec3& position,
                                   bool synchronous)
{
    const int K = project.GetTreeK();
    const glm::ivec3 blockSize = project.GetBlockSize();
    glm::vec3 b = glm::floor(position / glm::vec3(blockSize));
    const float blocks = static_cast<float>(ipow(2, depth));
    glm::vec3 extent(blocks, blocks, K == 4 ? 1.0f : blocks);

    int code = 0;
    for (int s = depth - 1; s >= 0; --s)
        for (int n = Log2K(K) - 1; n >= 0; --n)
        {
            const float half = std::trunc(extent[n] * 0.5f);
            if (b[n] >= half)
            {
                b[n] -= half;
                code += ipow(2, n) * ipow(K, s);
            }
            extent[n] = extent[n] * 0.5f;
        }
    const int node = code + FirstNodeOfDepth(K, depth);

    PositionedBlock result;
    result.timepoint = timepoint;
    result.offset = GetBlockOffset(project, timepoint, depth, code);
    if (synchronous)
    {
        const Raster::DataType type =
            ProjectIO::DataTypeAndChannelToRasterType(project.GetDataType(), project.GetChannelCount());
        const uint64_t v = Raster::GetBytesPerVoxel(type);
        const uint64_t bytes = 2 * v * static_cast<uint64_t>(blockSize.x) * static_cast<uint64_t>(blockSize.y) *
                                   static_cast<uint64_t>(blockSize.z) +
                               8;
        MemoryReservation reservation = project.GetReserver().Reserve(bytes);
        result.raster = project.GetBlockSynchronous(timepoint, node, reservation, true);
    }
    else
    {
        result.raster = PollBlock(project, timepoint, node);
    }
    return result;
}

bool ForEachBlockInBox(ProjectIO::Project project, int timepoint, int depth, const glm::vec3& origin,
                       const glm::vec3& size, bool synchronous, const BlockVisitor& visitor)
{
    const glm::ivec3 blockSize = project.GetBlockSize();
    const glm::vec3 block(blockSize);
    const glm::vec3 extent = GridExtent(project, depth);
    const int nx = static_cast<int>(std::floor(size.x / block.x)) + 2;
    const int ny = static_cast<int>(std::floor(size.y / block.y)) + 2;
    const int nz = size.z > 1.0f ? static_cast<int>(std::floor(size.z / block.z)) + 2 : 1;
    const glm::vec3 start = glm::trunc(origin + 0.5f);

    for (int iz = 0; iz < nz; ++iz)
        for (int iy = 0; iy < ny; ++iy)
            for (int ix = 0; ix < nx; ++ix)
            {
                const glm::vec3 sample = start + glm::vec3(ix, iy, iz) * block;
                // Samples are one block apart, so a sample before the grid's
                // start is never needed: the next one lands in the first
                // block. Visiting it would hand that block over twice.
                if (glm::any(glm::greaterThanEqual(sample, extent)) ||
                    glm::any(glm::lessThan(sample, glm::vec3(0.0f))))
                    continue;
                const PositionedBlock positioned = GetBlockAtPosition(project, timepoint, depth, sample, synchronous);
                if (!positioned.raster.Valid())
                    continue;
                const glm::vec3 o = positioned.offset;
                const glm::ivec3 partStart(glm::trunc(glm::max(glm::vec3(0.0f), origin - o)));
                const glm::ivec3 partEnd =
                    glm::max(glm::ivec3(glm::trunc(glm::min(block, size + origin - o))), glm::ivec3(0));
                if (glm::any(glm::lessThanEqual(partEnd - partStart, glm::ivec3(0))) ||
                    glm::any(glm::greaterThan(partEnd, positioned.raster.GetSize())))
                    continue;
                const Raster part = positioned.raster.Crop(partStart, partEnd - partStart);
                if (!part.Valid())
                    continue;
                if (!visitor(positioned, part, partStart, partEnd, sample))
                    return false;
            }
    return true;
}

Raster GetCustomBlock(ProjectIO::Project project, int timepoint, int depth, const glm::vec3& origin,
                      const glm::vec3& size, bool synchronous)
{
    const Raster::DataType type =
        ProjectIO::DataTypeAndChannelToRasterType(project.GetDataType(), project.GetChannelCount());
    Raster result = Raster::ConstructEmpty(type, glm::ivec3(glm::trunc(size)));
    ForEachBlockInBox(project, timepoint, depth, origin, size, synchronous,
                      [&](const PositionedBlock& block, const Raster& part, const glm::ivec3&, const glm::ivec3&,
                          const glm::vec3&) {
                          result.Place(part, glm::ivec3(glm::trunc(glm::max(block.offset - origin, glm::vec3(0.0f)))));
                          return true;
                      });
    return result;
}

uint8_t GetMaxValue(const Raster& raster, const glm::ivec3& from, const glm::ivec3& to)
{
    if (!raster.Valid())
        return 0;
    const glm::ivec3 size = raster.GetSize();
    const int64_t stride = static_cast<int64_t>(raster.GetScanLineSizeAligned());
    // Never read outside the raster's rows.
    const glm::ivec3 lo = glm::max(from, glm::ivec3(0));
    const glm::ivec3 hi(std::min<int64_t>(to.x, stride), std::min(to.y, size.y), std::min(to.z, size.z));
    const unsigned char* data = raster.GetData();
    uint8_t best = 0;
    for (int z = lo.z; z < hi.z; ++z)
        for (int y = lo.y; y < hi.y; ++y)
        {
            const unsigned char* row = data + stride * (static_cast<int64_t>(z) * size.y + y);
            for (int x = lo.x; x < hi.x; ++x)
                best = std::max<uint8_t>(best, row[x]);
        }
    return best;
}
