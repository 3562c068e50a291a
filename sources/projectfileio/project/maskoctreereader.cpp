#include "projectfileio/project/maskoctreereader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "projectfileio/project/projectimplinterface.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxcommon.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

namespace ProjectIO
{
namespace
{
// Bytes of an R16 block: rows padded to 4 bytes.
uint64_t MaskBytes(const glm::ivec3& size)
{
    if (size.x <= 0 || size.y <= 0 || size.z <= 0)
        return 0;
    const uint64_t row = (static_cast<uint64_t>(size.x) * 2 + 3) / 4 * 4;
    return row * static_cast<uint64_t>(size.y) * static_cast<uint64_t>(size.z);
}

// A cell number from a coordinate, kept far from the int range's ends.
int Cell(float coordinate, float extent)
{
    const double cell = std::floor(static_cast<double>(coordinate) / static_cast<double>(extent));
    if (!(cell == cell))
        return 0;
    constexpr double bound = 1 << 30;
    return static_cast<int>(std::max(-bound, std::min(bound, cell)));
}
} // namespace

fs::path MaskFilePath(const fs::path& blockFile, const std::string& maskName)
{
    if (blockFile.empty())
        return fs::path();
    const std::string stem = blockFile.stem().string();
    const std::string name = maskName == "default" ? stem + ".ovk" : stem + "_" + maskName + ".ovk";
    // Experiment names come from the project's store.
    if (!QX::SafePath::IsSafeFileName(name))
    {
        Print(PRINT_ERROR, "No mask file for the mask \"%s\": \"%s\" is not a safe file name.", maskName.c_str(),
              name.c_str());
        return fs::path();
    }
    return blockFile.parent_path() / name;
}

MaskOctreeReader::MaskOctreeReader() : m_project(std::shared_ptr<ProjectImplInterface>())
{
    m_firstHeader.magicInt = 0;
    m_firstHeader.version = 0;
    m_index.index_magicword = IO_INDEX_TABLE_DONE;
}

MaskOctreeReader::~MaskOctreeReader() = default;

void MaskOctreeReader::Init(const Project& project, DataType dataType, Channels channels, const glm::ivec3& blockSize,
                            int frames, int pyramidHeight)
{
    {
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        m_file = QX::FileHandle();
    }
    m_index = Index();
    m_hasBlocks = false;
    m_project = project;
    m_projectBlockSize = m_project.GetBlockSize();
    m_treeK = m_project.GetTreeK();
    m_pyramidHeight = m_project.GetPyramidHeight();

    const fs::path path = MaskFilePath(m_project.GetPathToOrvFile(), m_project.GetCurrentExperiment());
    if (path.empty() || !QX::FileSystem::IsFile(path, QX::Location::WorkingDir))
        return;
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ_UPDATE, QX::Location::WorkingDir);
    if (!file.Valid())
        return;
    {
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        m_file = file;
        try
        {
            m_file.Seek(0);
            ReadFileHeader(m_file, m_firstHeader, m_mainHeader);
        }
        catch (const std::runtime_error& error)
        {
            const bool read = false;
            OVASSERT(read, "Ovk file is broken.");
            Print(PRINT_ERROR, "The header of the mask file %s cannot be read: %s", path.c_str(), error.what());
            return;
        }
    }
    if (!ReadIndex(frames, pyramidHeight))
        return;
    // The caller's description holds from now on.
    m_firstHeader.magicInt = IO_INDEX_TABLE_DONE;
    m_firstHeader.version = IO_VERSION;
    m_mainHeader.blockSize = blockSize;
    m_mainHeader.frames = frames;
    m_mainHeader.pyramidHeight = pyramidHeight;
    m_mainHeader.channels = channels;
    m_mainHeader.dataType = dataType;
    m_hasBlocks = EntryOf(0, 0) != 0;
}

void MaskOctreeReader::RefreshIndex()
{
    {
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        if (!m_file.Valid())
            return;
    }
    ReadIndex(m_mainHeader.frames, m_mainHeader.pyramidHeight);
}

bool MaskOctreeReader::ReadIndex(int frames, int pyramidHeight)
{
    const fs::path& path = m_file.GetPath();
    std::string why;
    Index index;
    {
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        // The stored size sizes the in-memory cache: it may not claim more
        // entries than the table holds.
        if (ReadTrailingIndexTable(m_file, index, why) &&
            (index.size < 0 || static_cast<uint64_t>(index.size) > index.offsets.size()))
            why = "its index table is damaged";
    }
    if (!why.empty())
    {
        const bool broken = false;
        OVASSERT(broken, "Ovk file is broken.");
        Print(PRINT_ERROR, "The mask file %s cannot be read: %s.", path.c_str(), why.c_str());
        return false;
    }
    std::lock_guard<std::mutex> state(m_stateMutex);
    m_index = std::move(index);
    // A quadtree's frames are shorter: entries are laid out by the project's tree.
    m_index.Create(m_treeK, frames, pyramidHeight);
    m_index.ResetCache();
    return true;
}

bool MaskOctreeReader::GetHasBlocks() const
{
    return m_hasBlocks;
}

uint64_t MaskOctreeReader::EntryOf(int frame, int path) const
{
    if (!m_index.Contains(frame, path))
        return 0;
    const uint64_t i = m_index.GetFlatIndex(frame, path);
    return i < m_index.offsets.size() ? m_index.offsets[i] : 0;
}

bool MaskOctreeReader::DoesBlockExist(int frame, int path) const
{
    return EntryOf(frame, path) > 1;
}

Raster MaskOctreeReader::GetBlock(int frame, int path, MemoryReservation reservation)
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    const uint64_t offset = m_index.GetOffset(frame, path) & ~uint64_t(1);
    const glm::ivec3 size = m_mainHeader.blockSize;
    const uint64_t bytes = MaskBytes(size);
    BlockRecord record;
    MemoryReservation share;
    bool status = false;
    bool fits = false;
    {
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        if (m_file.Valid() && offset != 0)
        {
            const size_t saved = m_file.Tell();
            m_file.Seek(static_cast<size_t>(offset));
            status = record.ReadHeader(m_file);
            // A record of another size is refused before its claimed body is
            // allocated: a damaged header may claim a gigabyte.
            fits = status && bytes != 0 && static_cast<uint64_t>(record.header.byteSize) == bytes;
            if (fits)
            {
                if (reservation.GetSize() != 0)
                    share = reservation.SplitOff(static_cast<uint64_t>(record.header.byteSize));
                status = record.ReadBody(m_file);
            }
            m_file.Seek(saved);
        }
    }
    OVASSERT(status, "Failed to read block %lld", static_cast<long long>(offset));
    if (!status)
        return Raster();
    OVASSERT(record.header.pyramidPath == path, "Block path %d is not valid", path);
    OVASSERT(record.header.timepoint == frame, "Time point %d is not valid", frame);
    // Another block's voxels are never shown in this one's place.
    if (record.header.pyramidPath != path)
        return Raster();

    std::shared_ptr<unsigned char> data;
    if (fits)
    {
        unsigned char* buffer = new (std::nothrow) unsigned char[bytes];
        if (buffer)
        {
            std::memcpy(buffer, record.GetPayload(), bytes);
            data.reset(buffer, std::default_delete<unsigned char[]>());
        }
    }
    Raster raster = data ? Raster::ConstructFromData(Raster::R16, size, data) : Raster();
    OVASSERT(raster.Valid() || m_mainHeader.blockSize == glm::ivec3(), "Got invalid raster block");
    if (!raster.Valid())
    {
        Print(PRINT_ERROR, "The mask record of block %d at %lld holds %d bytes, not a block of %d x %d x %d.", path,
              static_cast<long long>(offset), record.header.byteSize, size.x, size.y, size.z);
        return Raster();
    }
    raster.AssignMemoryReservation(share);
    return raster;
}

glm::vec3 MaskOctreeReader::Extent(int level) const
{
    const int s = m_pyramidHeight - level;
    const float grow = std::ldexp(1.0f, s);
    const float growZ = m_treeK / 4 == 2 ? grow : std::pow(static_cast<float>(m_treeK / 4), static_cast<float>(s));
    return glm::vec3(static_cast<float>(m_projectBlockSize.x) * grow, static_cast<float>(m_projectBlockSize.y) * grow,
                     static_cast<float>(m_projectBlockSize.z) * growZ);
}

MaskBlock MaskOctreeReader::GetBlockByPoint(int frame, int& level, const glm::vec3& point)
{
    MaskBlock result;
    {
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        if (!m_file.Valid())
            return result;
    }
    const int k = m_treeK;
    const int axes = k == 8 ? 3 : 2;
    // Levels below the finest have no entries.
    if ((k != 8 && k != 4) || level > m_pyramidHeight)
        return result;
    for (;;)
    {
        const int l = level;
        const glm::vec3 extent = Extent(l);
        if (!(extent.x > 0.0f && extent.y > 0.0f && extent.z > 0.0f))
            return result;
        int cell[3] = {Cell(point.x, extent.x), Cell(point.y, extent.y), Cell(point.z, extent.z)};
        // The cell's bits, coarsest first, give the number within the level.
        float half[3] = {std::ldexp(1.0f, l), std::ldexp(1.0f, l), k == 8 ? std::ldexp(1.0f, l) : 1.0f};
        int w = 0;
        for (int u = l - 1; u >= 0; --u)
            for (int n = axes - 1; n >= 0; --n)
            {
                half[n] /= 2.0f;
                const int h = static_cast<int>(half[n]);
                if (cell[n] >= h)
                {
                    cell[n] -= h;
                    w += (1 << n) * ipow(k, u);
                }
            }
        int path = l > 0 ? w + (ipow(k, l) - 1) / (k - 1) : 0;
        result.offset = GetBlockOffset(frame, l, w);
        result.timepoint = frame;
        result.path = path;

        const uint64_t entry = EntryOf(frame, path);
        if (entry == 0)
            return result;
        if (entry & 1)
        {
            // The parent holds this block's answer; the climb ends at the root.
            int up = l;
            do
            {
                if (up <= 0)
                {
                    level = 0;
                    result.offset = glm::vec3(0.0f);
                    result.path = 0;
                    return result;
                }
                --up;
                path = (path - 1) / k;
            } while (EntryOf(frame, path) & 1);
            level = up;
            continue;
        }
        // Twice a block of the file: a mask block is the project's block
        // raised to multiples of 4, larger than a block of the project's size.
        MemoryReservation reservation = m_project.GetReserver().Reserve(
            2 * std::max(MaskBytes(m_mainHeader.blockSize), MaskBytes(m_projectBlockSize)) + 8);
        result.raster = GetBlock(frame, path, reservation);
        return result;
    }
}

int MaskOctreeReader::GetLevelIndexByPoint(int, int level, const glm::vec3& point)
{
    const glm::vec3 extent = Extent(level);
    if (!(extent.x > 0.0f && extent.y > 0.0f && extent.z > 0.0f))
        return 0;
    int x = Cell(point.x, extent.x);
    int y = Cell(point.y, extent.y);
    int z = Cell(point.z, extent.z);
    int w = 0;
    for (int i = 0; i < level; ++i)
    {
        w += ipow(m_treeK, i) * (x % 2 + 2 * (y % 2) + 4 * (z % 2));
        x /= 2;
        y /= 2;
        z /= 2;
    }
    return w;
}

glm::vec3 MaskOctreeReader::GetBlockOffset(int, int level, int number)
{
    glm::vec3 origin(0.0f);
    if (level <= 0)
        return origin;
    const int s = m_pyramidHeight - level;
    const float grow = std::ldexp(1.0f, s);
    const float growZ = m_treeK / 4 == 2 ? grow : std::pow(static_cast<float>(m_treeK / 4), static_cast<float>(s));
    const int bits = m_treeK == 8 ? 3 : 2;
    const int64_t w = number;
    for (int i = level - 1; i >= 0; --i)
    {
        const int64_t h = int64_t(1) << (i * bits);
        const float t = std::ldexp(1.0f, i);
        if ((w & h) == h)
            origin.x += grow * static_cast<float>(m_projectBlockSize.x) * t;
        if ((w & 2 * h) == 2 * h)
            origin.y += grow * static_cast<float>(m_projectBlockSize.y) * t;
        if (m_treeK == 8 && (w & 4 * h) == 4 * h)
            origin.z += growZ * static_cast<float>(m_projectBlockSize.z) * t;
    }
    return origin;
}
} // namespace ProjectIO
