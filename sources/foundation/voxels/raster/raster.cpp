#include "foundation/voxels/raster/raster.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "foundation/memorymanagement/largeblocks.h"
#include "foundation/voxels/raster/rastertypes.h"
#include "logging/logging.h"
#include "misc/systeminfo.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filehandle.h"

using RasterDetail::AlignedRow;

namespace
{
// Raw raster file: type, x, y, z, length (u32 each), then the voxels as
// QX::FileHandle::WriteCompressed stores them.
constexpr uint64_t k_headerSize = 20;
// LZ4 never expands a block by more than this factor when decoding.
constexpr uint64_t k_lz4MaxRatio = 255;

// stride * y * z, or false when the extents are negative or the length does
// not fit in memory at all.
bool PaddedLength(Raster::DataType type, const glm::ivec3& size, uint64_t& length)
{
    if (size.x < 0 || size.y < 0 || size.z < 0)
        return false;
    const unsigned __int128 total = static_cast<unsigned __int128>(AlignedRow(static_cast<uint64_t>(size.x),
                                                                              Raster::GetBytesPerVoxel(type))) *
                                    static_cast<uint64_t>(size.y) * static_cast<uint64_t>(size.z);
    if (total > static_cast<unsigned __int128>(PTRDIFF_MAX))
        return false;
    length = static_cast<uint64_t>(total);
    return true;
}

// A zero-filled buffer; calloc lets large blocks start on fresh zero pages.
std::shared_ptr<unsigned char> AllocateZeroed(uint64_t length)
{
    return LargeBlocks::AllocateZeroed(length);
}

// PaddedLength for the constructors: a size it refuses is a caller's fault.
bool CheckedLength(Raster::DataType type, const glm::ivec3& size, uint64_t& length)
{
    const bool sizeOk = PaddedLength(type, size, length);
    OVASSERT(sizeOk, "Raster size (%d, %d, %d) is negative or too large", size.x, size.y, size.z);
    return sizeOk;
}

// AllocateZeroed for the constructors, which report running out of memory.
std::shared_ptr<unsigned char> CheckedZeroed(uint64_t length)
{
    std::shared_ptr<unsigned char> data = AllocateZeroed(length);
    OVASSERT(data != nullptr, "Out of memory allocating a raster of %llu bytes",
             static_cast<unsigned long long>(length));
    return data;
}

// The memory load is read from /proc at most once per back-off period.
bool MemoryNearlyFull()
{
    using Clock = std::chrono::steady_clock;
    static std::atomic<int64_t> s_nextLook{0};
    static std::atomic<bool> s_full{false};
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    if (now >= s_nextLook.load(std::memory_order_relaxed))
    {
        s_full.store(GetSystemMemoryStatus().memoryLoad >= 96, std::memory_order_relaxed);
        s_nextLook.store(now + 10, std::memory_order_relaxed);
    }
    return s_full.load(std::memory_order_relaxed);
}
} // namespace

Raster::Raster() = default;
Raster::Raster(const Raster& other) = default;
Raster& Raster::operator=(const Raster& other) = default;
Raster::~Raster() = default;

Raster::Raster(Raster&& other) noexcept
    : m_data(std::move(other.m_data)),
      m_dataSize(other.m_dataSize),
      m_reservation(std::move(other.m_reservation)),
      m_fileMapped(other.m_fileMapped),
      m_size(other.m_size),
      m_dataType(other.m_dataType)
{
    other.m_data.reset();
    other.m_dataSize = 0;
}

Raster& Raster::operator=(Raster&& other) noexcept
{
    if (this != &other)
    {
        m_data = std::move(other.m_data);
        m_dataSize = other.m_dataSize;
        m_reservation = std::move(other.m_reservation);
        m_fileMapped = other.m_fileMapped;
        m_size = other.m_size;
        m_dataType = other.m_dataType;
        other.m_data.reset();
        other.m_dataSize = 0;
    }
    return *this;
}

Raster Raster::Allocate(DataType type, const glm::ivec3& size)
{
    uint64_t length = 0;
    if (!CheckedLength(type, size, length))
        return Raster();
    Raster result;
    result.m_dataType = type;
    result.m_size = glm::uvec3(size);
    if (length == 0)
        return result;
    result.m_data = CheckedZeroed(length);
    if (!result.m_data)
        return Raster();
    result.m_dataSize = length;
    return result;
}

Raster Raster::ConstructEmpty(DataType type, const glm::ivec3& size)
{
    return Allocate(type, size);
}

Raster Raster::ConstructEmpty(const Raster& other)
{
    Raster result;
    result.m_dataType = other.m_dataType;
    result.m_size = other.m_size;
    result.m_reservation = other.m_reservation;
    result.m_fileMapped = other.m_fileMapped;
    if (other.m_dataSize != 0)
    {
        result.m_data = CheckedZeroed(other.m_dataSize);
        if (!result.m_data)
            return Raster();
        result.m_dataSize = other.m_dataSize;
    }
    return result;
}

Raster Raster::ConstructFromData(DataType type, const glm::ivec3& size, std::shared_ptr<unsigned char> data)
{
    uint64_t length = 0;
    if (!CheckedLength(type, size, length))
        return Raster();
    Raster result;
    result.m_dataType = type;
    result.m_size = glm::uvec3(size);
    result.m_data = std::move(data);
    result.m_dataSize = result.m_data ? length : 0;
    return result;
}

Raster Raster::ConstructEmptyFileMapped(DataType type, const glm::ivec3& size, const std::string& path)
{
    uint64_t length = 0;
    if (!CheckedLength(type, size, length))
        return Raster();

    Raster result;
    result.m_dataType = type;
    result.m_size = glm::uvec3(size);
    result.m_fileMapped = true;
    if (length == 0)
        return result; // nothing to map

    // The file is ours alone while it is mapped: an open-file-description
    // lock keeps a second file-mapped raster off it, even in this process.
    int error = 0;
    int hMapFile = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (hMapFile < 0)
    {
        error = errno;
    }
    else
    {
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        struct stat status = {};
        if (::fcntl(hMapFile, F_OFD_SETLK, &lock) != 0)
            error = errno;
        else if (::fstat(hMapFile, &status) != 0)
            error = errno;
        else if (static_cast<uint64_t>(status.st_size) < length &&
                 ::ftruncate(hMapFile, static_cast<off_t>(length)) != 0)
            error = errno;
        if (error != 0)
        {
            ::close(hMapFile);
            hMapFile = -1;
        }
    }
    OVASSERT(hMapFile != -1, "Could not create file mapping object (%d).\n", error);
    if (hMapFile == -1)
        return Raster();

    void* view = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, hMapFile, 0);
    void* pBuf = view == MAP_FAILED ? nullptr : view;
    error = pBuf ? 0 : errno;
    OVASSERT(pBuf != NULL, "Could not map view of file (%d).\n", error);
    if (!pBuf)
    {
        ::close(hMapFile);
        ::unlink(path.c_str());
        return Raster();
    }

    // Unmap, drop the file while it is still locked, then let go of it.
    const size_t mappedLength = static_cast<size_t>(length);
    result.m_data = std::shared_ptr<unsigned char>(static_cast<unsigned char*>(pBuf),
                                                   [hMapFile, mappedLength, path](unsigned char* p) {
                                                       ::munmap(p, mappedLength);
                                                       ::unlink(path.c_str());
                                                       ::close(hMapFile);
                                                   });
    result.m_dataSize = length;
    return result;
}

void Raster::AssignMemoryReservation(MemoryReservation reservation)
{
    m_reservation = reservation.SplitOff(m_dataSize);
}

void Raster::AdoptBuffer(unsigned char* buffer)
{
    m_data = std::shared_ptr<unsigned char>(buffer, std::default_delete<unsigned char[]>());
}

uint64_t Raster::GetBytesPerVoxel(DataType type)
{
    const RasterDetail::Layout layout = RasterDetail::Describe(type);
    return static_cast<uint64_t>(layout.channels) * static_cast<uint64_t>(layout.sampleSize);
}

bool Raster::IsIntegerType(DataType type)
{
    return type >= R8 && type <= RGBA32;
}

uint64_t Raster::GetScanLineSize() const
{
    return static_cast<uint64_t>(m_size.x) * GetBytesPerVoxel();
}

uint64_t Raster::GetScanLineSizeAligned() const
{
    return AlignedRow(m_size.x, GetBytesPerVoxel());
}

unsigned char* Raster::GetScanLinePtr(int y, int z, bool aligned)
{
    const uint64_t row = aligned ? GetScanLineSizeAligned() : GetScanLineSize();
    return m_data.get() + row * (static_cast<uint64_t>(z) * m_size.y + static_cast<uint64_t>(y));
}

const unsigned char* Raster::GetScanLinePtr(int y, int z, bool aligned) const
{
    const uint64_t row = aligned ? GetScanLineSizeAligned() : GetScanLineSize();
    return m_data.get() + row * (static_cast<uint64_t>(z) * m_size.y + static_cast<uint64_t>(y));
}

bool Raster::HoldsPaddedRows() const
{
    const uint64_t required =
        GetScanLineSizeAligned() * static_cast<uint64_t>(m_size.y) * static_cast<uint64_t>(m_size.z);
    return required == 0 || (m_data != nullptr && m_dataSize >= required);
}

bool Raster::Valid() const
{
    return m_dataSize != 0 &&
           m_dataSize == GetScanLineSizeAligned() * static_cast<uint64_t>(m_size.y) * static_cast<uint64_t>(m_size.z);
}

glm::ivec3 Raster::GetMask(int index)
{
    if (index < 0 || index > 7)
        return glm::ivec3(-1000);
    return glm::ivec3(index & 1, (index >> 1) & 1, (index >> 2) & 1);
}

void Raster::AfterFileMappedWrite(const unsigned char* start, uint64_t length) const
{
    if (!m_fileMapped || length == 0)
        return;
#ifdef MADV_COLD
    // Marks the pages as the first to leave memory; their contents stay.
    static const uintptr_t s_page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(start) & ~(s_page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(start) + length;
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_COLD);
#endif
    if (MemoryNearlyFull())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool Raster::Export(std::string path) const
{
    const std::string temporary = path + ".tmp";
    bool written = false;
    uint64_t bytes = 0;
    {
        QX::FileHandle file(new QX::DiskFile(temporary, QX::IFile::FILE_WRITE), temporary);
        if (file.Valid())
        {
            written = file.WriteUInt(static_cast<uint32_t>(m_dataType)) && file.WriteUInt(m_size.x) &&
                      file.WriteUInt(m_size.y) && file.WriteUInt(m_size.z) &&
                      file.WriteUInt(static_cast<uint32_t>(m_dataSize)) &&
                      file.WriteCompressed(reinterpret_cast<const char*>(m_data.get()),
                                           m_data ? static_cast<size_t>(m_dataSize) : 0);
            file.Flush();
            bytes = file.Tell();
        }
    }
    // The file is closed now; its size on disk shows that every byte got there.
    struct stat status = {};
    if (written && (::stat(temporary.c_str(), &status) != 0 || static_cast<uint64_t>(status.st_size) != bytes))
        written = false;
    if (!written)
    {
        Print(PRINT_ERROR, "Could not write raster file %s", temporary.c_str());
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        Print(PRINT_ERROR, "Could not rename %s to %s: %s", temporary.c_str(), path.c_str(), std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool Raster::Import(std::string path)
{
    QX::FileHandle file(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
    if (!file.Valid())
        return false;

    uint32_t header[5] = {};
    int32_t stored = 0;
    if (!file.ReadUInt(header[0]) || !file.ReadUInt(header[1]) || !file.ReadUInt(header[2]) ||
        !file.ReadUInt(header[3]) || !file.ReadUInt(header[4]) || !file.ReadInt(stored))
    {
        Print(PRINT_ERROR, "Raster file %s is too short", path.c_str());
        return false;
    }
    const DataType type = static_cast<DataType>(header[0]);
    const glm::uvec3 extent(header[1], header[2], header[3]);

    // The header must describe its own voxels: a known type, and a length
    // (low 32 bits) that is the padded or the unpadded size of the extent.
    bool described = header[0] < 20 && extent.x <= INT32_MAX && extent.y <= INT32_MAX && extent.z <= INT32_MAX;
    uint64_t length = 0;
    if (described)
    {
        uint64_t padded = 0;
        described = PaddedLength(type, glm::ivec3(extent), padded);
        const uint64_t packed = static_cast<uint64_t>(extent.x) * GetBytesPerVoxel(type) * extent.y * extent.z;
        if (described && static_cast<uint32_t>(padded) == header[4])
            length = padded;
        else if (described && static_cast<uint32_t>(packed) == header[4])
            length = packed;
        else
            described = false;
    }
    // Refused before allocating: more voxels than the rest of the file holds.
    const uint64_t remaining = file.GetSize() - file.Tell();
    if (described && (stored > 0 ? (static_cast<uint64_t>(stored) > remaining ||
                                    length > static_cast<uint64_t>(stored) * k_lz4MaxRatio)
                                 : length > remaining))
        described = false;
    if (!described)
    {
        Print(PRINT_ERROR, "Raster file %s has a header that does not match its voxels", path.c_str());
        return false;
    }

    std::shared_ptr<unsigned char> buffer;
    if (length != 0)
    {
        buffer = AllocateZeroed(length);
        if (!buffer)
        {
            Print(PRINT_ERROR, "Out of memory reading raster file %s", path.c_str());
            return false;
        }
    }
    file.Seek(k_headerSize);
    if (!file.ReadCompressed(reinterpret_cast<char*>(buffer.get()), static_cast<size_t>(length)))
    {
        Print(PRINT_ERROR, "Could not read the voxels of raster file %s", path.c_str());
        return false;
    }

    m_data = std::move(buffer);
    m_dataSize = length;
    m_dataType = type;
    m_size = extent;
    m_fileMapped = false;
    // The old reservation stays with the copies that still hold the old voxels.
    m_reservation = MemoryReservation();
    return true;
}
