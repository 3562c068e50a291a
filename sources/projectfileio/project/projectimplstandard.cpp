#include "projectfileio/project/projectimplstandard.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <lz4.h>

#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "misc/systeminfo.h"
#include "profiler/profiler.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxcrypto/sha256.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxfilesystem/zipwriter.h"

namespace fs = boost::filesystem;

namespace ProjectIO
{
namespace
{
constexpr int k_treeK = 8;
constexpr const char* k_writeFailureText =
    "Failed to write image data to the file. Please ensure sufficient disk space is available.";
constexpr const char* k_supportText =
    "If the problem persists, contact your Orvane support with the file log.txt from the project folder.";
// Room left in a 255-byte file name for the project name inside the store
// folder's name (".", "_", 16 hash digits and "_meta" take the rest).
constexpr size_t k_storeNameRoom = 200;

uint64_t TickMilliseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The first bytes of a UTF-8 text, never cutting a character.
std::string Utf8Prefix(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

bool SyncPath(const fs::path& path, bool folder)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

bool ReadWholeFile(const fs::path& path, std::string& bytes)
{
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    return file.Valid() && file.ReadAll(bytes);
}
} // namespace

ProjectImplStandard::ProjectImplStandard()
    : m_hashText(256, '\0'), m_heap(&m_index.useStamps), m_alive(std::make_shared<AliveToken>())
{
    const uint64_t total = GetSystemMemoryStatus().totalPhys;
    m_maxCacheSize = total < 0xF00000000ull ? total * 80 / 100 : total - 0x300000000ull;
}

ProjectImplStandard::~ProjectImplStandard()
{
    {
        // A purge that runs now finishes first; later ones find us gone.
        std::lock_guard<std::mutex> lock(m_alive->mutex);
        m_alive->alive = false;
    }
    Close();
}

std::string ProjectImplStandard::GetProjectName()
{
    return m_projectName;
}

bool ProjectImplStandard::IsSigned() const
{
    return m_scrambled;
}

// --- Paths and files --------------------------------------------------------

bool ProjectImplStandard::SetPaths(const fs::path& folder, const std::string& name)
{
    const std::string reason = QX::SafePath::CheckFileName(name);
    if (!reason.empty())
    {
        Print(PRINT_ERROR, "Project name \"%s\" refused: %s", name.c_str(), reason.c_str());
        return false;
    }
    fs::path absolute = QX::FileSystem::GetAbsolutePath(folder, QX::Location::WorkingDir);
    if (absolute.empty())
    {
        boost::system::error_code error;
        absolute = fs::absolute(folder, fs::current_path(error)).lexically_normal();
    }
    m_projectName = name;
    m_projectFolder = absolute;
    if (m_isMaskMode)
    {
        m_orvFilePath = absolute / name;
        return true;
    }
    m_orvFilePath = absolute / (name + ".orv");
    m_metadataArchivePath = absolute / (name + ".ovm");
    m_pathToMeshes = absolute / (name + "_meshes");

    // Two projects of one name in different folders must not share a store.
    const std::string storeName =
        "." + Utf8Prefix(name, k_storeNameRoom) + "_" + sha256(m_orvFilePath.string()).substr(0, 16) + "_meta";
    const fs::path root = QX::FileSystem::GetLocationRoot(QX::Location::LocalAppData);
    boost::system::error_code error;
    fs::create_directories(root, error);
    m_dbAccessor.SetPath(Utf8ToWString((root / storeName).string()));
    return true;
}

bool ProjectImplStandard::OpenBlockFile(QX::IFile::MODE mode)
{
    m_orvFile = QX::FileSystem::OpenFile(m_orvFilePath, mode, QX::Location::WorkingDir);
    m_blocksAdded = 0;
    m_blocksWritten = 0;
    if (!m_orvFile.Valid())
    {
        Print(PRINT_ERROR, "Cannot open the block file %s: %s", m_orvFilePath.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void ProjectImplStandard::SetBlockFile(const QX::FileHandle& file)
{
    m_orvFile = file;
    m_blocksAdded = 0;
    m_blocksWritten = 0;
}

fs::path ProjectImplStandard::GetMetadataFolder() const
{
    return fs::path(WStringToUtf8(m_dbAccessor.GetPath()));
}

fs::path ProjectImplStandard::GetMetadataBackupPath() const
{
    if (m_metadataArchivePath.empty())
        return fs::path();
    fs::path backup = m_metadataArchivePath;
    return backup.replace_extension(".bak");
}

// --- Life cycle ---------------------------------------------------------------

void ProjectImplStandard::InitMemoryReservation()
{
    std::shared_ptr<AliveToken> alive = m_alive;
    m_reserver = MemoryReserver([] {},
                                [alive, this] {
                                    std::lock_guard<std::mutex> lock(alive->mutex);
                                    if (alive->alive)
                                        FreeBlock();
                                });
    m_reserver.SetLimit(GetSystemMemoryStatus().availPhys / 2);
    Profiler::GetInstance()->RegisterThreadGroup("LZ4 Compression", m_compressionPool.GetThreadIds());
    Profiler::GetInstance()->RegisterThreadGroup("Project IO", m_writerQueue.GetThreadIds());
}

void ProjectImplStandard::Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames,
                               int pyramidHeight)
{
    if (!m_orvFile.Valid())
    {
        RecordWriteFailure("the block file " + m_orvFilePath.string() + " is not open");
        m_status = PS_CONVERSION_WAS_INTERRUPTED;
        return;
    }
    const bool emptyFile = m_orvFile.GetSize() == 0;
    OVASSERT(emptyFile, "A new project's block file must be empty: %s", m_orvFilePath.c_str());
    if (!emptyFile)
        return;

    bool written = true;
    {
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        m_orvFile.Seek(0);
        m_firstHeader.magicInt = m_isMaskMode ? IO_MAGIC_INT_MASK : IO_MAGIC_INT;
        m_firstHeader.version = IO_VERSION;
        m_mainHeader.blockSize = blockSize;
        m_mainHeader.frames = frames;
        m_mainHeader.pyramidHeight = pyramidHeight;
        m_mainHeader.channels = channels;
        m_mainHeader.dataType = dataType;
        try
        {
            WriteFileHeader(m_orvFile, m_firstHeader, m_mainHeader);
        }
        catch (const std::runtime_error& error)
        {
            Print(PRINT_ERROR, "Writing the header of %s failed: %s", m_orvFilePath.c_str(), error.what());
            written = false;
        }
        written = FlushAndCheck(m_orvFile) && written;
    }
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        std::lock_guard<std::mutex> heapLock(m_heap.GetMutex());
        m_index.Create(k_treeK, frames, pyramidHeight);
        m_index.ResetCache();
        // No table yet: even a conversion that is never finished gets one.
        m_indexOnDiskCurrent = false;
    }
    m_status = PS_CONVERTING;
    if (!written)
    {
        m_fileFailed = true;
        RecordWriteFailure("the header could not be written to " + m_orvFilePath.string());
    }
    m_compressionPool.SetThreadCount(std::max(1u, std::thread::hardware_concurrency()));
    InitMemoryReservation();

    std::lock_guard<std::mutex> logLock(m_logMutex);
    m_log.close();
    m_log.clear();
    m_log.open((m_projectFolder / (m_isMaskMode ? "log_ovk.txt" : "log.txt")).string(),
               std::ios::out | std::ios::trunc);
    if (m_log.is_open())
        m_log << "Starting log.\n" << TickMilliseconds() << "\n" << std::flush;
}

void ProjectImplStandard::Terminate()
{
    m_terminated = true;
    m_compressionPool.Stop();
    m_writerQueue.Stop();
}

void ProjectImplStandard::Wait()
{
    m_compressionPool.Wait();
    m_writerQueue.Wait();
}

void ProjectImplStandard::WriteLog(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    if (m_log.is_open())
        m_log << TickMilliseconds() << text << std::flush;
}

// --- Writing blocks -----------------------------------------------------------

bool ProjectImplStandard::AddBlock(Raster raster, int timepoint, int path, MemoryReservation reservation,
                                   bool keepInCache)
{
    WriteLog("Added block. Free ram: " + std::to_string(GetSystemMemoryStatus().availPhys) + "\n");
    const glm::ivec3 blockSize = m_mainHeader.blockSize;
    const bool noBlockSize = blockSize == glm::ivec3(0);
    OVASSERT(raster.Valid() || noBlockSize, "Got invalid raster block");

    const ProjectStatus status = GetStatus();
    if (status != PS_CONVERTING && status != PS_VALID)
    {
        Print(PRINT_ERROR, "Block (%d, %d) refused: %s is not open for writing (status %d).", timepoint, path,
              m_orvFilePath.c_str(), static_cast<int>(status));
        return false;
    }
    if (m_terminated || !m_orvFile.Valid())
    {
        Print(PRINT_ERROR, "Block (%d, %d) refused: the writer of %s has stopped.", timepoint, path,
              m_orvFilePath.c_str());
        return false;
    }
    if (HasWriteFailed())
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        Print(PRINT_ERROR, "Block (%d, %d) refused: an earlier write to %s failed (%s).", timepoint, path,
              m_orvFilePath.c_str(), m_firstFailure.c_str());
        return false;
    }
    if (m_scrambled || HasTrailers(m_firstHeader.version))
    {
        Print(PRINT_ERROR, "Block (%d, %d) refused: %s is signed and cannot take new blocks.", timepoint, path,
              m_orvFilePath.c_str());
        return false;
    }

    // A live acquisition adds frames: grow the index under the lock its
    // readers take.
    if (status != PS_CONVERTING && timepoint >= 0)
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        if (timepoint >= m_mainHeader.frames)
        {
            std::lock_guard<std::mutex> heapLock(m_heap.GetMutex());
            m_index.Create(k_treeK, timepoint + 1, m_mainHeader.pyramidHeight);
        }
    }

    const glm::ivec3 rasterSize = raster.GetSize();
    OVASSERT(rasterSize.x == blockSize.x, "Block size is wrong");
    OVASSERT(rasterSize.y == blockSize.y, "Block size is wrong");
    OVASSERT(rasterSize.z == blockSize.z, "Block size is wrong");
    const Raster::DataType dt = DataTypeAndChannelToRasterType(static_cast<DataType>(m_mainHeader.dataType),
                                                               static_cast<Channels>(m_mainHeader.channels));
    OVASSERT(dt == raster.GetDataType(), "Raster has wrong data type.");
    OVASSERT(raster.Valid() || noBlockSize, "Added block is invalid.");
    if (rasterSize != blockSize || dt != raster.GetDataType() || !(raster.Valid() || noBlockSize))
    {
        Print(PRINT_ERROR, "Block (%d, %d) refused: it does not match the project's block size and type.",
              timepoint, path);
        return false;
    }

    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        // A conversion holds exactly the frames it announced.
        const bool inside =
            m_index.Contains(timepoint, path) && (status != PS_CONVERTING || timepoint < m_mainHeader.frames);
        OVASSERT(inside, "Out of index.");
        if (!inside)
        {
            Print(PRINT_ERROR, "Block (%d, %d) refused: it lies outside the project's %d frames.", timepoint, path,
                  m_mainHeader.frames);
            return false;
        }
        if (keepInCache)
        {
            const uint64_t i = m_index.GetFlatIndex(timepoint, path);
            m_index.useStamps[i] = m_useCounter++;
            m_index.rasters[i] = raster;
            m_heap.Push(i);
        }
    }

    ++m_blocksAdded;
    m_compressionPool.AddTask(new TaskManager::Task(
        [this, raster, timepoint, path, reservation](std::function<void()>&) mutable {
            CompressBlock(raster, timepoint, path, reservation);
        }));
    return true;
}

void ProjectImplStandard::CompressBlock(Raster& raster, int timepoint, int path, MemoryReservation& reservation)
{
    const uint64_t n = raster.GetDataSize();
    if (!m_isMaskMode && n >= static_cast<uint64_t>(LZ4_MAX_INPUT_SIZE))
    {
        OVASSERT((raster.GetDataSize() < LZ4_MAX_INPUT_SIZE), "Size of raster is too large to be compressed with LZ4");
        RecordWriteFailure("block (" + std::to_string(timepoint) + ", " + std::to_string(path) + ") of " +
                           std::to_string(n) + " bytes is too large to be stored");
        return;
    }
    const uint64_t bound = m_isMaskMode ? n : static_cast<uint64_t>(LZ4_compressBound(static_cast<int>(n)));
    MemoryReservation output = reservation.SplitOff(bound);

    BlockRecord record;
    try
    {
        record.Allocate(m_isMaskMode ? bound : bound + 8);
    }
    catch (const std::bad_alloc&)
    {
        RecordWriteFailure("no memory for block (" + std::to_string(timepoint) + ", " + std::to_string(path) + ")");
        return;
    }
    char* payload = record.GetPayload();
    const char* source = reinterpret_cast<const char*>(raster.GetData());
    if (m_isMaskMode)
    {
        if (n != 0)
            std::memcpy(payload, source, n);
        record.SetPayloadSize(static_cast<int32_t>(n));
        record.header.kind = IO_RECORD_RAW;
    }
    else
    {
        const int raw = static_cast<int>(n);
        const int compressed =
            n == 0 ? 0 : LZ4_compress_default(source, payload + 8, raw, static_cast<int>(bound));
        int32_t prefix[2] = {compressed, raw};
        if (compressed <= 0 || compressed >= raw)
        {
            // Data that LZ4 cannot shrink is stored as it is.
            prefix[0] = -1;
            if (n != 0)
                std::memcpy(payload + 8, source, n);
        }
        std::memcpy(payload, prefix, sizeof(prefix));
        record.SetPayloadSize(8 + (prefix[0] < 0 ? raw : prefix[0]));
        record.header.kind = IO_RECORD_BLOCK;
    }
    record.header.timepoint = timepoint;
    record.header.pyramidPath = path;
    // The voxels' own share of the budget goes back now.
    raster = Raster();

    m_writerQueue.AddTask(new std::function<void()>([this, record, timepoint, path, output]() mutable {
        WriteBlock(record, timepoint, path);
        output = MemoryReservation();
    }));
}

void ProjectImplStandard::WriteBlock(BlockRecord& record, int timepoint, int path)
{
    const std::string name = "block (" + std::to_string(timepoint) + ", " + std::to_string(path) + ")";
    uint64_t position = 0;
    bool wroteBlockToFile = false;
    {
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        if (HasWriteFailed())
        {
            // The file already lost bytes; later records would follow a torn one.
            RecordWriteFailure(name + " was not written after the earlier failure");
            return;
        }
        if (!m_indexOverwritten && m_index.indexOffset != 0)
        {
            // The first record added to a finished file replaces its old table.
            position = m_index.indexOffset;
            m_indexOverwritten = true;
        }
        else
        {
            position = m_orvFile.GetSize();
        }
        m_orvFile.Seek(position);
        wroteBlockToFile = record.Write(m_orvFile);
    }
    if (!wroteBlockToFile)
    {
        RecordWriteFailure(name + " could not be written at offset " + std::to_string(position) + " of " +
                           m_orvFilePath.string());
        return;
    }

    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    if (GetStatus() != PS_CONVERTING && timepoint >= m_mainHeader.frames && path == 0)
    {
        m_mainHeader.frames = timepoint + 1;
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        const size_t saved = m_orvFile.Tell();
        m_orvFile.Seek(8);
        bool rewritten = true;
        try
        {
            WriteMainHeader(m_orvFile, m_mainHeader);
        }
        catch (const std::runtime_error& error)
        {
            Print(PRINT_ERROR, "Rewriting the header of %s failed: %s", m_orvFilePath.c_str(), error.what());
            rewritten = false;
        }
        rewritten = FlushAndCheck(m_orvFile) && rewritten;
        m_orvFile.Seek(saved);
        if (!rewritten)
        {
            m_fileFailed = true;
            RecordWriteFailure("the header of " + m_orvFilePath.string() + " could not be updated for frame " +
                               std::to_string(timepoint));
        }
    }
    const uint64_t i = m_index.GetFlatIndex(timepoint, path);
    const bool inside = m_index.Contains(timepoint, path);
    OVASSERT(inside, "Out of index.");
    if (!inside)
        return;
    Print(PRINT_INFO, "Offset for block %llu set to %llu.", static_cast<unsigned long long>(i),
          static_cast<unsigned long long>(position));
    m_index.offsets[i] = position;
    m_indexOnDiskCurrent = false;
    ++m_blocksWritten;
}

void ProjectImplStandard::RecordWriteFailure(const std::string& reason)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        first = m_firstFailure.empty();
        if (first)
            m_firstFailure = reason;
        ++m_blocksFailed;
    }
    Print(PRINT_ERROR, "Project %s: %s.", m_orvFilePath.c_str(), reason.c_str());
    int32_t converting = PS_CONVERTING;
    m_status.compare_exchange_strong(converting, PS_CONVERSION_WAS_INTERRUPTED);
    if (first)
    {
        const bool wroteBlockToFile = false;
        OVASSERT(wroteBlockToFile, "%s\r\n\r\n%s\r\n", k_writeFailureText, k_supportText);
    }
}

void ProjectImplStandard::ReportConversionFailure()
{
    std::string reason;
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        reason = m_firstFailure;
    }
    const unsigned long long added = m_blocksAdded.load();
    const unsigned long long written = m_blocksWritten.load();
    Print(PRINT_ERROR, "The conversion into %s did not finish: %llu of %llu blocks were written; %s.",
          m_orvFilePath.c_str(), written, added, reason.c_str());
    const bool conversionFinished = false;
    OVASSERT(conversionFinished,
             "The project %s is incomplete: %llu of %llu blocks were written (%s).\r\n\r\n%s\r\n\r\n%s\r\n",
             m_orvFilePath.c_str(), written, added, reason.c_str(), k_writeFailureText, k_supportText);
}

void ProjectImplStandard::DropCachedRasters()
{
    for (Raster& raster : m_index.rasters)
        raster = Raster();
    std::fill(m_index.useStamps.begin(), m_index.useStamps.end(), k_stampNotCached);
    for (Raster& raster : m_maskIndex.rasters)
        raster = Raster();
    std::fill(m_maskIndex.useStamps.begin(), m_maskIndex.useStamps.end(), k_stampNotCached);
    m_heap.Clear();
}

bool ProjectImplStandard::AppendIndexTable()
{
    const uint64_t offset = m_orvFile.GetSize();
    m_orvFile.Seek(offset);
    m_index.indexOffset = offset;
    bool written = true;
    try
    {
        m_index.WriteTable(m_orvFile);
    }
    catch (const std::runtime_error& error)
    {
        Print(PRINT_ERROR, "Writing the index of %s failed: %s", m_orvFilePath.c_str(), error.what());
        written = false;
    }
    written = FlushAndCheck(m_orvFile) && written;
    if (written)
    {
        m_indexOnDiskCurrent = true;
        m_indexOverwritten = false;
    }
    return written;
}

void ProjectImplStandard::FinalizeConversion()
{
    if (GetStatus() != PS_CONVERTING || HasWriteFailed())
    {
        if (HasWriteFailed())
        {
            ReportConversionFailure();
            return;
        }
        OVASSERT(GetStatus() == PS_CONVERTING,
                 "Project is not in conversion state, but 'FinalizeConversion' was called.");
        return;
    }
    if (!m_orvFile.Valid())
    {
        RecordWriteFailure("the block file " + m_orvFilePath.string() + " is not open");
        ReportConversionFailure();
        return;
    }
    Wait();
    if (!HasWriteFailed() && m_blocksWritten.load() != m_blocksAdded.load())
        RecordWriteFailure(std::to_string(m_blocksAdded.load() - m_blocksWritten.load()) +
                           " blocks were dropped before they were written (the writer was stopped)");
    if (HasWriteFailed())
    {
        ReportConversionFailure();
        return;
    }

    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    DropCachedRasters();
    if (!AppendIndexTable())
    {
        m_fileFailed = true;
        RecordWriteFailure("the index could not be written to " + m_orvFilePath.string());
        ReportConversionFailure();
        return;
    }
    m_status = PS_CONVERSION_DONE;
}

// --- Cache ----------------------------------------------------------------------

Raster ProjectImplStandard::GetBlock(int timepoint, int path, bool load, std::function<bool()> stillWanted)
{
    (void)load;
    (void)stillWanted;
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    const ProjectStatus status = GetStatus();
    OVASSERT(status == PS_VALID || status == PS_CONVERTING, "Project is not in correct state for getting block");
    if (status != PS_VALID && status != PS_CONVERTING)
        return Raster();
    const int64_t stamp = m_index.GetCacheEntry(timepoint, path);
    if (stamp != k_stampNotCached && stamp != k_stampLoadPending)
        return m_index.GetRaster(timepoint, path);
    // Loading from the block file is added with the opening side.
    return Raster();
}

Raster ProjectImplStandard::GetBlockSynchronous(int timepoint, int path, MemoryReservation, bool)
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    const ProjectStatus status = GetStatus();
    OVASSERT(status == PS_VALID || status == PS_CONVERTING, "Project is not in correct state for getting block");
    if (status != PS_VALID && status != PS_CONVERTING)
        return Raster();
    int64_t& stamp = m_index.GetCacheEntry(timepoint, path);
    if (stamp != k_stampNotCached && stamp != k_stampLoadPending)
    {
        stamp = m_useCounter++;
        m_heap.Push(m_index.GetFlatIndex(timepoint, path));
        return m_index.GetRaster(timepoint, path);
    }
    Print(PRINT_ERROR, "Block (%d, %d) of %s is not in memory, and reading blocks from the file is not available.",
          timepoint, path, m_orvFilePath.c_str());
    return Raster();
}

void ProjectImplStandard::CreateIndex()
{
    Print(PRINT_ERROR, "Opening the block file %s is not available.", m_orvFilePath.c_str());
    m_status = PS_INVALID;
}

void ProjectImplStandard::FreeBlock()
{
    m_heap.Rebuild();
    if (m_heap.Count() == 0)
        return;
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        uint64_t i = 0;
        if (!m_heap.PopTop(i))
            return;
        if (i < m_index.rasters.size())
        {
            m_index.rasters[i] = Raster();
            m_index.useStamps[i] = k_stampNotCached;
        }
        if (i < m_maskIndex.rasters.size())
        {
            m_maskIndex.rasters[i] = Raster();
            m_maskIndex.useStamps[i] = k_stampNotCached;
        }
    }
    WriteLog(" A block was deleted. MemoryInUse: " + std::to_string(m_reserver.GetUsed()) + "\n");
}

void ProjectImplStandard::UpdateCacheSize()
{
    SetCacheSize(GetCacheSize());
}

void ProjectImplStandard::SetCacheSize(uint64_t bytes)
{
    m_reserver.SetLimit(bytes);
}

uint64_t ProjectImplStandard::GetCacheSize()
{
    return m_reserver.GetLimit();
}

void ProjectImplStandard::SetMinCacheSize(uint64_t bytes)
{
    m_minCacheSize = bytes;
}

void ProjectImplStandard::SetMaxCacheSize(uint64_t bytes)
{
    m_maxCacheSize = bytes;
}

uint64_t ProjectImplStandard::GetMaxCacheSize()
{
    return m_maxCacheSize;
}

MemoryReserver ProjectImplStandard::GetReserver()
{
    return m_reserver;
}

// --- Description ------------------------------------------------------------------

ProjectStatus ProjectImplStandard::GetStatus()
{
    return static_cast<ProjectStatus>(m_status.load());
}

int ProjectImplStandard::GetFrameCount() const
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    return m_mainHeader.frames;
}

int ProjectImplStandard::GetPyramidHeight() const
{
    return m_mainHeader.pyramidHeight;
}

int ProjectImplStandard::GetTreeK() const
{
    return k_treeK;
}

glm::ivec3 ProjectImplStandard::GetBlockSize()
{
    return m_mainHeader.blockSize;
}

std::string ProjectImplStandard::GetProjectHash()
{
    return m_hashText;
}

Channels ProjectImplStandard::GetChannelCount()
{
    return static_cast<Channels>(m_mainHeader.channels);
}

DataType ProjectImplStandard::GetDataType()
{
    return static_cast<DataType>(m_mainHeader.dataType);
}

fs::path ProjectImplStandard::GetPathToOrvFile()
{
    return m_orvFilePath;
}

fs::path ProjectImplStandard::GetPathToOvkFile()
{
    return m_ovkFilePath;
}

void ProjectImplStandard::CloseOvkFile()
{
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    m_ovkFile = QX::FileHandle();
}

glm::mat4 ProjectImplStandard::GetSWCTransform()
{
    return glm::mat4(1.0f);
}

glm::vec3 ProjectImplStandard::GetVoxelSize()
{
    return m_dbAccessor.Get("voxelSize", glm::vec3(1.0f, 1.0f, 1.0f));
}

std::string ProjectImplStandard::GetContentHash()
{
    return Base64Encode(m_contentHash.data(), static_cast<unsigned int>(m_contentHash.size()));
}

// --- Closing ----------------------------------------------------------------------

void ProjectImplStandard::Close()
{
    // Let the queued blocks reach the file before anything is closed.
    m_compressionPool.Wait();
    m_writerQueue.Wait();
    m_compressionPool.Stop();
    m_writerQueue.Stop();

    const ProjectStatus status = GetStatus();
    if (!m_orvFile.Valid() || status == PS_INVALID)
        return;
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        DropCachedRasters();
    }
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        // Whatever the file's last bytes are, a table that misses records is
        // replaced by a fresh one at the end. A failed conversion gets none:
        // it must not pass for a complete project. Trailers of a signed file
        // are never buried under a table.
        if (!m_indexOnDiskCurrent && status != PS_CONVERSION_WAS_INTERRUPTED &&
            !HasTrailers(m_firstHeader.version))
        {
            if (!AppendIndexTable())
            {
                const bool indexWritten = false;
                OVASSERT(indexWritten, "The index of %s could not be written; the project is incomplete.",
                         m_orvFilePath.c_str());
            }
        }
    }
    if (m_dbAccessor.IsOpen())
    {
        m_dbAccessor.Close();
        ArchiveStore();
    }
    {
        std::lock_guard<std::mutex> logLock(m_logMutex);
        m_log.close();
    }
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    m_orvFile = QX::FileHandle();
}

void ProjectImplStandard::ArchiveStore()
{
    const fs::path store = GetMetadataFolder();
    boost::system::error_code error;
    if (m_scrambled && !(m_firstHeader.version & IO_SIGNED_CUSTOM_KEY))
    {
        // A signed project carries its store inside the block file.
        if (fs::exists(store, error))
            fs::remove_all(store, error);
        return;
    }
    if (m_firstHeader.version & IO_SIGNED_CUSTOM_KEY)
    {
        Print(PRINT_ERROR, "The metadata of %s stays in %s: archiving scrambled metadata is not available.",
              m_orvFilePath.c_str(), store.c_str());
        return;
    }
    if (m_metadataArchivePath.empty() || store.empty())
        return;

    std::vector<std::string> names;
    bool onlyFiles = true;
    for (fs::directory_iterator it(store, error), end; !error && it != end; it.increment(error))
    {
        if (fs::is_regular_file(it->symlink_status()))
            names.push_back(it->path().filename().string());
        else
            onlyFiles = false;
    }
    if (error)
    {
        Print(PRINT_ERROR, "The metadata folder %s cannot be listed: %s; it is kept.", store.c_str(),
              error.message().c_str());
        return;
    }
    std::sort(names.begin(), names.end());

    const fs::path temporary = m_metadataArchivePath.string() + ".tmp";
    auto fail = [&](const std::string& why) {
        fs::remove(temporary, error);
        Print(PRINT_ERROR, "The metadata archive %s was not written (%s); the metadata stays in %s.",
              m_metadataArchivePath.c_str(), why.c_str(), store.c_str());
    };

    // Write the archive.
    {
        QX::FileHandle zipfile =
            QX::FileSystem::OpenFile(temporary, QX::IFile::FILE_WRITE, QX::Location::WorkingDir);
        OVASSERT(zipfile.Valid(), "Can not create zip file!.");
        if (!zipfile.Valid())
            return fail("cannot create " + temporary.string());
        bool added = true;
        bool closed = false;
        {
            QX::ZipWriter zip(zipfile);
            for (const std::string& name : names)
            {
                QX::FileHandle file =
                    QX::FileSystem::OpenFile(store / name, QX::IFile::FILE_READ, QX::Location::WorkingDir);
                OVASSERT(file.Valid(), "Can not create zip file!.");
                if (!file.Valid() || !zip.AddFile(name, file, 0))
                {
                    added = false;
                    break;
                }
            }
            closed = zip.Close();
        }
        zipfile = QX::FileHandle();
        if (!added || !closed)
            return fail("writing the archive failed");
    }
    if (!SyncPath(temporary, false))
        return fail("it could not be synced to disk");

    // Read it back: every file of the store must come out as it went in.
    {
        QX::FileHandle archive =
            QX::FileSystem::OpenFile(temporary, QX::IFile::FILE_READ, QX::Location::WorkingDir);
        QX::ZipReader reader(archive);
        if (!reader.IsValid() || reader.GetEntryCount() != static_cast<int>(names.size()))
            return fail("the written archive does not read back");
        for (const std::string& name : names)
        {
            std::string original;
            std::string stored;
            QX::FileHandle entry = reader.OpenFile(fs::path(name));
            if (!ReadWholeFile(store / name, original) || !entry.Valid() || !entry.ReadAll(stored) ||
                stored != original)
                return fail("entry " + name + " does not read back");
        }
    }

    // Keep the archive being replaced as the backup, then swap in the new one.
    if (fs::exists(m_metadataArchivePath, error))
    {
        std::string previous;
        QX::AtomicFileWriter backup(GetMetadataBackupPath());
        if (!ReadWholeFile(m_metadataArchivePath, previous) || !backup.Valid() ||
            (!previous.empty() && !backup.GetHandle().Write(previous.data(), previous.size())) || !backup.Commit())
            Print(PRINT_WARNING, "The backup %s of the metadata archive could not be written: %s",
                  GetMetadataBackupPath().c_str(), backup.GetError().c_str());
    }
    fs::rename(temporary, m_metadataArchivePath, error);
    if (error)
        return fail("it could not replace the old archive: " + error.message());
    SyncPath(m_metadataArchivePath.parent_path(), true);

    if (!onlyFiles)
    {
        // The archive holds files only; whatever else is there stays.
        Print(PRINT_WARNING, "The metadata folder %s holds more than files; it is kept.", store.c_str());
        return;
    }
    fs::remove_all(store, error);
    if (error)
        Print(PRINT_WARNING, "The metadata folder %s could not be removed: %s", store.c_str(),
              error.message().c_str());
}
} // namespace ProjectIO
