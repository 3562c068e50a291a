#include "projectfileio/project/projectimplstandard.h"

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
#include "projectfileio/project/projectstore.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxcrypto/sha256.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxtimer.h"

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
} // namespace

ProjectImplStandard::ProjectImplStandard()
    : m_hashText(256, '\0'), m_heap(&m_index.useStamps), m_alive(std::make_shared<AliveToken>())
{
    const uint64_t total = GetSystemMemoryStatus().totalPhys;
    m_maxCacheSize = total < 0xF00000000ull ? total * 80 / 100 : total - 0x300000000ull;
}

ProjectImplStandard::~ProjectImplStandard()
{
    // A mesh file job uses the store until it ends.
    WaitForMeshIO();
    {
        // A purge that runs now finishes first; later ones find us gone.
        std::lock_guard<std::mutex> lock(m_alive->mutex);
        m_alive->alive = false;
    }
    m_closing = true;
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
    const fs::path store = MetadataFolderFor(m_orvFilePath, name);
    boost::system::error_code error;
    fs::create_directories(store.parent_path(), error);
    m_dbAccessor.SetPath(Utf8ToWString(store.string()));
    return true;
}

fs::path ProjectImplStandard::MetadataFolderFor(const fs::path& blockFile, const std::string& name)
{
    const std::string storeName =
        "." + Utf8Prefix(name, k_storeNameRoom) + "_" + sha256(blockFile.string()).substr(0, 16) + "_meta";
    return QX::FileSystem::GetLocationRoot(QX::Location::LocalAppData) / storeName;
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
    m_compressionPool.SetThreadGroupName("LZ4 Compression");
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
    if (m_logPath.empty())
        m_log.open((m_projectFolder / (m_isMaskMode ? "log_ovk.txt" : "log.txt")).string(),
                   std::ios::out | std::ios::trunc);
    else
        m_log.open(m_logPath.string(), std::ios::out | std::ios::app);
    if (m_log.is_open())
        m_log << "Starting log.\n" << QX::GetTimeMilliseconds() << "\n" << std::flush;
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
        m_log << QX::GetTimeMilliseconds() << text << std::flush;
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
        if (!RewriteMainHeader())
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
    // A block that could not be read may be readable now.
    if (i < m_index.useStamps.size() && m_index.useStamps[i] == k_stampLoadFailed)
        m_index.useStamps[i] = k_stampNotCached;
    m_loadFailures.erase(i);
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
    m_loadFailures.clear();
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

bool ProjectImplStandard::RewriteMainHeader()
{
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
    return rewritten;
}

// --- Live acquisition ---------------------------------------------------------------

MainHeader ProjectImplStandard::GetHeaderRecord() const
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    return m_mainHeader;
}

bool ProjectImplStandard::OverwriteHeaderRecord(const MainHeader& header)
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    if (!m_orvFile.Valid())
    {
        Print(PRINT_ERROR, "The header of %s cannot be rewritten: the block file is not open.", m_orvFilePath.c_str());
        return false;
    }
    if (header.pyramidHeight != m_mainHeader.pyramidHeight || header.frames > m_mainHeader.frames)
    {
        std::lock_guard<std::mutex> heapLock(m_heap.GetMutex());
        m_index.Create(k_treeK, header.frames, header.pyramidHeight);
        m_maskIndex.Create(k_treeK, header.frames, header.pyramidHeight);
    }
    m_mainHeader = header;
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    return RewriteMainHeader();
}

bool ProjectImplStandard::AddDummyTimepoint(int timepoint)
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    if (timepoint < 1 || !m_orvFile.Valid())
    {
        Print(PRINT_ERROR, "Time point %d cannot repeat an earlier one.", timepoint);
        return false;
    }
    {
        std::lock_guard<std::mutex> heapLock(m_heap.GetMutex());
        m_index.Create(k_treeK, timepoint + 1, m_mainHeader.pyramidHeight);
        m_maskIndex.rasters.resize(static_cast<size_t>(std::max(m_index.size, 0)));
        m_maskIndex.useStamps.resize(static_cast<size_t>(std::max(m_index.size, 0)), k_stampNotCached);
    }
    const int perFrame = m_index.blocksPerFrame;
    for (int path = 0; path < perFrame; ++path)
    {
        const uint64_t previous = m_index.GetOffset(timepoint - 1, path);
        OVASSERT(m_index.Contains(timepoint, path), "Out of index.");
        m_index.SetOffset(timepoint, path, previous);
        Print(PRINT_INFO, "Offset for block %llu set to %llu.",
              static_cast<unsigned long long>(m_index.GetFlatIndex(timepoint, path)),
              static_cast<unsigned long long>(previous));
    }
    m_indexOnDiskCurrent = false;
    m_mainHeader.frames = std::max(m_mainHeader.frames, timepoint + 1);
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    return RewriteMainHeader();
}

// --- Cache ----------------------------------------------------------------------

Raster ProjectImplStandard::GetBlock(int timepoint, int path, bool load, std::function<bool()> stillWanted)
{
    std::unique_lock<std::mutex> cacheLock(m_cacheMutex);
    if (!GivesBlock(timepoint, path))
        return Raster();
    int64_t& stamp = m_index.GetCacheEntry(timepoint, path);
    if (IsCachedStamp(stamp))
        return m_index.GetRaster(timepoint, path);
    if (!load || stamp != k_stampNotCached || m_terminated || m_closing)
        return Raster();
    const uint64_t entry = m_index.GetFlatIndex(timepoint, path);
    const uint64_t offset = m_index.GetOffset(timepoint, path);
    if (offset == 0)
    {
        // Never written: no read can help until the block is written.
        stamp = k_stampLoadFailed;
        return Raster();
    }
    stamp = k_stampLoadPending;
    cacheLock.unlock();
    m_writerQueue.AddTask(new std::function<void()>([this, entry, timepoint, path, offset, stillWanted] {
        LoadBlock(entry, timepoint, path, offset, stillWanted);
    }));
    return Raster();
}

bool ProjectImplStandard::StartBlockLoad(uint64_t entry, int timepoint, int path, uint64_t offset,
                                         const std::function<bool()>& stillWanted, bool withMask,
                                         BlockRecord& record, MemoryReservation& reservation)
{
    if (m_closing)
        return false;
    if (stillWanted && !stillWanted())
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        m_index.CancelPending(entry);
        if (withMask)
            m_maskIndex.CancelPending(entry);
        return false;
    }
    std::string why;
    // The budget is asked between the header and the body, never while the
    // file lock is held: making room may evict blocks, which takes the cache
    // lock, and a synchronous reader may hold that while it waits for the file.
    if (!ReadBlockRecord(offset, timepoint, path, record, &reservation, why))
    {
        if (m_closing || m_terminated)
            return false;
        LoadFailed(entry, timepoint, path, why, true);
        if (withMask)
            CancelMaskLoad(entry);
        return false;
    }
    return true;
}

void ProjectImplStandard::LoadBlock(uint64_t entry, int timepoint, int path, uint64_t offset,
                                    const std::function<bool()>& stillWanted)
{
    BlockRecord record;
    MemoryReservation reservation;
    if (!StartBlockLoad(entry, timepoint, path, offset, stillWanted, false, record, reservation))
        return;
    auto task = std::make_shared<std::pair<BlockRecord, MemoryReservation>>(std::move(record), reservation);
    m_compressionPool.AddTask(new TaskManager::Task([this, entry, timepoint, path, task](std::function<void()>&) {
        DecompressBlock(entry, timepoint, path, task->first, task->second);
    }));
}

void ProjectImplStandard::DecompressBlock(uint64_t entry, int timepoint, int path, BlockRecord& record,
                                          MemoryReservation& reservation)
{
    if (m_closing)
        return;
    std::string why;
    Raster raster = DecodePayload(record, why);
    record = BlockRecord(); // the stored bytes are no longer needed
    if (!raster.Valid())
    {
        LoadFailed(entry, timepoint, path, why, true);
        return;
    }
    if (reservation.GetSize() != 0)
        raster.AssignMemoryReservation(reservation);
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    if (entry >= m_index.useStamps.size() || IsCachedStamp(m_index.useStamps[entry]))
        return;
    m_index.useStamps[entry] = m_useCounter++;
    m_index.rasters[entry] = raster;
    m_heap.Push(entry);
    m_loadFailures.erase(entry);
}

void ProjectImplStandard::LoadFailed(uint64_t entry, int timepoint, int path, const std::string& why,
                                     bool wasPending)
{
    int attempts = 0;
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        if (entry >= m_index.useStamps.size() || m_index.useStamps[entry] != k_stampLoadPending || !wasPending)
        {
            Print(PRINT_ERROR, "Block (%d, %d) of %s could not be read: %s.", timepoint, path, m_orvFilePath.c_str(),
                  why.c_str());
            return;
        }
        attempts = ++m_loadFailures[entry];
        m_index.useStamps[entry] = attempts >= k_maxLoadAttempts ? k_stampLoadFailed : k_stampNotCached;
    }
    if (attempts >= k_maxLoadAttempts)
        Print(PRINT_ERROR, "Block (%d, %d) of %s could not be read (%s); it is not shown after %d attempts.",
              timepoint, path, m_orvFilePath.c_str(), why.c_str(), attempts);
    else
        Print(PRINT_ERROR, "Block (%d, %d) of %s could not be read: %s; it will be tried again.", timepoint, path,
              m_orvFilePath.c_str(), why.c_str());
}

bool ProjectImplStandard::ReadRecordHeaderAt(uint64_t offset, BlockRecord& record)
{
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    if (!m_orvFile.Valid())
        return false;
    const size_t saved = m_orvFile.Tell();
    m_orvFile.Seek(static_cast<size_t>(offset));
    const bool read = record.ReadHeader(m_orvFile);
    m_orvFile.Seek(saved);
    return read;
}

bool ProjectImplStandard::ReadRecordBodyAt(uint64_t offset, BlockRecord& record)
{
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    if (!m_orvFile.Valid())
        return false;
    const size_t saved = m_orvFile.Tell();
    m_orvFile.Seek(static_cast<size_t>(offset + 20));
    const bool read = record.ReadBody(m_orvFile);
    m_orvFile.Seek(saved);
    return read;
}

bool ProjectImplStandard::ReadBlockRecord(uint64_t offset, int timepoint, int path, BlockRecord& record,
                                          MemoryReservation* reservation, std::string& why)
{
    BlockRecord& r = record;
    bool status = ReadRecordHeaderAt(offset, r);
    if (status && reservation)
    {
        const uint64_t stored = static_cast<uint64_t>(r.header.byteSize);
        if (reservation->GetSize() == 0)
        {
            // A background read: room for the voxels and the stored bytes.
            *reservation = ReserveForLoad(BlockDataBytes() + 2 * stored);
            if (reservation->GetSize() == 0)
            {
                why = m_closing || m_terminated
                          ? std::string("the project was closed")
                          : "the cache budget of " + std::to_string(m_reserver.GetLimit()) + " bytes has no room for it";
                return false;
            }
        }
        status = ReadRecordBodyAt(offset, r);
    }
    else if (status)
    {
        status = ReadRecordBodyAt(offset, r);
    }
    OVASSERT(status, "Failed to read block %lld", static_cast<long long>(offset));
    if (!status)
    {
        why = "no complete record at offset " + std::to_string(offset);
        return false;
    }
    // A record of another block is never shown in this one's place.
    OVASSERT(r.header.pyramidPath == path, "Block path %d is not valid", path);
    OVASSERT(r.header.timepoint == timepoint, "Time point %d is not valid", timepoint);
    if (r.header.pyramidPath != path || r.header.timepoint != timepoint)
    {
        why = "the record at offset " + std::to_string(offset) + " holds block (" +
              std::to_string(r.header.timepoint) + ", " + std::to_string(r.header.pyramidPath) + ")";
        return false;
    }
    if (m_scrambled && m_sealing)
        m_sealing->ScrambleRegion(r.GetPayload(), static_cast<size_t>(r.header.byteSize), m_fileKey,
                                  static_cast<uint32_t>(path));
    return true;
}

uint64_t ProjectImplStandard::BlockDataBytes() const
{
    const Raster::DataType type = DataTypeAndChannelToRasterType(static_cast<DataType>(m_mainHeader.dataType),
                                                                 static_cast<Channels>(m_mainHeader.channels));
    const glm::ivec3 size = m_mainHeader.blockSize;
    if (static_cast<int>(type) < 0 || size.x < 0 || size.y < 0 || size.z < 0)
        return 0;
    const uint64_t row = (static_cast<uint64_t>(size.x) * Raster::GetBytesPerVoxel(type) + 3) / 4 * 4;
    return row * static_cast<uint64_t>(size.y) * static_cast<uint64_t>(size.z);
}

Raster ProjectImplStandard::DecodePayload(const BlockRecord& record, std::string& why)
{
    const Raster::DataType type = DataTypeAndChannelToRasterType(static_cast<DataType>(m_mainHeader.dataType),
                                                                 static_cast<Channels>(m_mainHeader.channels));
    const uint64_t expected = BlockDataBytes();
    const char* payload = record.GetPayload();
    const uint64_t stored = static_cast<uint64_t>(std::max(record.header.byteSize, 0));
    if (!payload)
    {
        why = "the record holds no payload";
        return Raster();
    }
    const char* source = payload;
    int32_t compSize = -1;
    int32_t rawSize = static_cast<int32_t>(stored);
    if (!m_isMaskMode)
    {
        if (stored < 8)
        {
            why = "its payload of " + std::to_string(stored) + " bytes is too short";
            return Raster();
        }
        std::memcpy(&compSize, payload, 4);
        std::memcpy(&rawSize, payload + 4, 4);
        source = payload + 8;
    }
    if (rawSize < 0 || static_cast<uint64_t>(rawSize) != expected)
    {
        why = "it holds " + std::to_string(rawSize) + " voxel bytes where a block has " + std::to_string(expected);
        return Raster();
    }
    const bool stores = m_isMaskMode || compSize == -1;
    if (stores ? stored - (m_isMaskMode ? 0 : 8) != expected
               : compSize <= 0 || static_cast<uint64_t>(compSize) != stored - 8)
    {
        why = "its payload of " + std::to_string(stored) + " bytes does not hold " + std::to_string(compSize) +
              " stored bytes";
        return Raster();
    }
    std::shared_ptr<unsigned char> data;
    if (expected != 0)
    {
        unsigned char* buffer = new (std::nothrow) unsigned char[expected];
        if (!buffer)
        {
            why = "no memory for " + std::to_string(expected) + " bytes";
            return Raster();
        }
        data.reset(buffer, std::default_delete<unsigned char[]>());
        if (stores)
        {
            std::memcpy(buffer, source, expected);
        }
        else
        {
            const int uncompressedSize = LZ4_decompress_safe(source, reinterpret_cast<char*>(buffer), compSize,
                                                             static_cast<int>(expected));
            OVASSERT(uncompressedSize == rawSize, "Error while decompressing");
            if (uncompressedSize != rawSize)
            {
                why = "its LZ4 data does not decode to " + std::to_string(expected) + " bytes";
                return Raster();
            }
        }
    }
    Raster raster = Raster::ConstructFromData(type, m_mainHeader.blockSize, data);
    OVASSERT(raster.Valid() || GetBlockSize() == glm::ivec3(), "Got invalid raster block");
    if (!raster.Valid())
        why = "it does not make a valid block";
    return raster;
}

void ProjectImplStandard::LogSynchronousRead(const char* what)
{
    // The memory figures cost a read of /proc: only for an open log.
    std::lock_guard<std::mutex> logLock(m_logMutex);
    if (m_log.is_open())
        m_log << QX::GetTimeMilliseconds() << " " << what << ".\n Cache size: " << m_reserver.GetLimit()
              << "Free ram: " << GetSystemMemoryStatus().availPhys << "\n"
              << std::flush;
}

bool ProjectImplStandard::GivesBlocks()
{
    const ProjectStatus status = GetStatus();
    OVASSERT(status == PS_VALID || status == PS_CONVERTING, "Project is not in correct state for getting block");
    return status == PS_VALID || status == PS_CONVERTING;
}

bool ProjectImplStandard::GivesBlock(int timepoint, int path)
{
    if (!GivesBlocks())
        return false;
    const bool inside = m_index.Contains(timepoint, path);
    OVASSERT(inside, "Out of index.");
    return inside;
}

Raster ProjectImplStandard::GetBlockSynchronous(int timepoint, int path, MemoryReservation reservation,
                                                bool keepInCache)
{
    LogSynchronousRead("GetBlockSynchronous");
    std::unique_lock<std::mutex> cacheLock(m_cacheMutex);
    if (!GivesBlock(timepoint, path))
        return Raster();
    int64_t& stamp = m_index.GetCacheEntry(timepoint, path);
    if (IsCachedStamp(stamp))
    {
        stamp = m_useCounter++;
        return m_index.GetRaster(timepoint, path);
    }
    const uint64_t entry = m_index.GetFlatIndex(timepoint, path);
    const uint64_t offset = m_index.GetOffset(timepoint, path);
    if (offset == 0)
    {
        cacheLock.unlock();
        Print(PRINT_ERROR, "Block (%d, %d) of %s cannot be read: it was never written.", timepoint, path,
              m_orvFilePath.c_str());
        return Raster();
    }
    const int64_t before = stamp;
    stamp = k_stampLoadPending;
    // The disk is read without the cache lock, so that the renderer's
    // GetBlock never waits for it.
    cacheLock.unlock();

    std::string why;
    BlockRecord record;
    Raster raster;
    const bool budgeted = reservation.GetSize() != 0;
    if (ReadBlockRecord(offset, timepoint, path, record, budgeted ? &reservation : nullptr, why))
    {
        raster = DecodePayload(record, why);
        record = BlockRecord();
        if (raster.Valid() && budgeted)
            raster.AssignMemoryReservation(reservation);
    }
    if (!raster.Valid())
    {
        // A read that a background load is also waiting for leaves that
        // load's state alone.
        LoadFailed(entry, timepoint, path, why, before != k_stampLoadPending);
        return Raster();
    }

    cacheLock.lock();
    if (entry >= m_index.useStamps.size())
        return raster;
    int64_t& current = m_index.useStamps[entry];
    if (keepInCache)
    {
        if (!IsCachedStamp(current))
        {
            m_index.rasters[entry] = raster;
            m_heap.Push(entry);
        }
        current = m_useCounter++;
        m_loadFailures.erase(entry);
        return m_index.rasters[entry];
    }
    if (current == k_stampLoadPending && before != k_stampLoadPending)
    {
        current = k_stampNotCached;
        m_loadFailures.erase(entry);
    }
    return raster;
}

bool ProjectImplStandard::HasBlockLoadFailed(int timepoint, int path)
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    if (!m_index.Contains(timepoint, path))
        return false;
    const uint64_t entry = m_index.GetFlatIndex(timepoint, path);
    return entry < m_index.useStamps.size() && m_index.useStamps[entry] == k_stampLoadFailed;
}

MemoryReservation ProjectImplStandard::ReserveForLoad(uint64_t bytes)
{
    // The reserver's own wait, made to end when the back end stops: the
    // budget may be held by blocks that callers keep, and a close must not
    // wait for them.
    for (;;)
    {
        if (m_closing || m_terminated)
            return MemoryReservation();
        const uint64_t limit = m_reserver.GetLimit();
        if (bytes >= limit || m_reserver.GetUsed() < limit - bytes)
            return m_reserver.Reserve(bytes);
        if (!EvictLeastRecent())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ProjectImplStandard::FreeBlock()
{
    return EvictLeastRecent();
}

bool ProjectImplStandard::EvictLeastRecent()
{
    std::vector<Raster> evicted;
    bool freed = false;
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        freed = EvictFirstStamped(m_index, m_maskIndex, m_heap, evicted);
    }
    evicted.clear();
    if (freed)
        WriteLog(" A block was deleted. MemoryInUse: " + std::to_string(m_reserver.GetUsed()) + "\n");
    return freed;
}

// --- Opening ----------------------------------------------------------------------

void ProjectImplStandard::CreateIndex()
{
    Open(std::string());
}

void ProjectImplStandard::Open(const std::string& key)
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    try
    {
        OpenSteps(key);
    }
    catch (const std::exception& error)
    {
        // A file cut short inside a table, or a table too large for memory.
        m_status = PS_INVALID;
        Print(PRINT_ERROR, "The project file %s cannot be read: %s", m_orvFilePath.c_str(), error.what());
    }
}

void ProjectImplStandard::OpenSteps(const std::string& key)
{
    m_contentHash = {};
    m_status = PS_INVALID;
    uint64_t tableEnd = 0;
    OpenedIndex opened;
    if (OpenHeaders() && OpenTrailers(key, tableEnd) && OpenIndexTable(tableEnd, opened) && OpenRootBlock(opened))
        InstallIndex(opened);
}

// The first and main headers: a project (or mask) file of a version this
// program reads, describing blocks it can hold.
bool ProjectImplStandard::OpenHeaders()
{
    const char* const file = m_orvFilePath.c_str();
    if (!m_orvFile.Valid())
    {
        Print(PRINT_ERROR, "The project file %s is not open.", file);
        return false;
    }
    const uint64_t fileSize = m_orvFile.GetSize();
    if (fileSize < k_headerBytes)
    {
        Print(PRINT_ERROR, "%s is not a project file: it has %llu bytes, fewer than a header.", file,
              static_cast<unsigned long long>(fileSize));
        return false;
    }
    m_orvFile.Seek(0);
    ReadFileHeader(m_orvFile, m_firstHeader, m_mainHeader);
    const uint32_t magicInt = m_firstHeader.magicInt;
    const uint32_t version = m_firstHeader.version;
    if (m_isMaskMode && magicInt != IO_MAGIC_INT_MASK)
    {
        Print(PRINT_ERROR, "Mask file did not have mask magic int.");
        Print(PRINT_ERROR, "%s is not a mask file.", file);
        return false;
    }
    if (!m_isMaskMode)
    {
        OVASSERT(magicInt == IO_MAGIC_INT, "Not a Keldris project file.");
        if (magicInt != IO_MAGIC_INT)
        {
            Print(PRINT_ERROR, "%s is not a project file: it does not start with \"orva\".", file);
            return false;
        }
    }
    OVASSERT((m_firstHeader.version & IO_VERSION_MASK) <= IO_VERSION,
             "The file was created by a newer version of Orvane.");
    if ((version & IO_VERSION_MASK) > IO_VERSION)
    {
        Print(PRINT_ERROR, "%s was written in format version %u, newer than this program reads (%u).", file,
              version & IO_VERSION_MASK, IO_VERSION);
        m_status = PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANE;
        return false;
    }
    m_scrambled = (version & IO_SCRAMBLED_MASK) != 0;

    // The header must describe blocks this program can hold.
    const MainHeader& h = m_mainHeader;
    const int64_t perFrame = BlocksPerFrame(k_treeK, h.pyramidHeight);
    const Raster::DataType type =
        DataTypeAndChannelToRasterType(static_cast<DataType>(h.dataType), static_cast<Channels>(h.channels));
    const bool noBlockSize = h.blockSize == glm::ivec3(0);
    const bool sizeOk = noBlockSize || (h.blockSize.x > 0 && h.blockSize.y > 0 && h.blockSize.z > 0 &&
                                        h.blockSize.x <= 65536 && h.blockSize.y <= 65536 && h.blockSize.z <= 65536);
    if (perFrame <= 0 || h.frames < 0 || static_cast<int>(type) < 0 || !sizeOk ||
        (sizeOk && BlockDataBytes() >= static_cast<uint64_t>(std::min<int64_t>(LZ4_MAX_INPUT_SIZE, IO_MAX_BLOCK_BYTES))))
    {
        Print(PRINT_ERROR,
              "The header of %s does not describe a volume: blocks of %d x %d x %d, %d frames, pyramid height %d, "
              "%d channels, data type %d.",
              file, h.blockSize.x, h.blockSize.y, h.blockSize.z, h.frames, h.pyramidHeight, h.channels, h.dataType);
        return false;
    }
    return true;
}

// The trailers, from the end of the file: the hash, the embedded metadata
// archive and the signature. tableEnd: where the index table ends.
bool ProjectImplStandard::OpenTrailers(const std::string& key, uint64_t& tableEnd)
{
    const char* const file = m_orvFilePath.c_str();
    const uint32_t version = m_firstHeader.version;
    uint64_t e = m_orvFile.GetSize();
    if (version & HAS_FULL_HASH)
    {
        if (e < k_headerBytes + k_fullHashFieldBytes)
        {
            Print(PRINT_ERROR, "%s is too short for the hash it announces.", file);
            return false;
        }
        e -= k_fullHashFieldBytes;
        m_orvFile.Seek(static_cast<size_t>(e));
        std::string text(k_fullHashFieldBytes, '\0');
        if (!m_orvFile.Read(&text[0], text.size()))
        {
            Print(PRINT_ERROR, "The hash field of %s cannot be read.", file);
            return false;
        }
        m_hashText = text;
    }
    if (version & HAS_EMBEDDED_OVM)
    {
        uint64_t length = 0;
        m_orvFile.Seek(static_cast<size_t>(e - 8));
        if (e < k_headerBytes + 8 || !m_orvFile.ReadUInt64(length) || length > e - 8 - k_headerBytes)
        {
            Print(PRINT_ERROR, "The embedded metadata archive of %s is not where its length says.", file);
            return false;
        }
        e = e - 8 - length;
        if (!ExtractEmbeddedArchive(e, length))
            return false;
    }
    if (m_scrambled)
    {
        m_sealing = GetSealedFileSupport();
        if (!m_sealing)
        {
            Print(PRINT_ERROR, "%s is signed; this program cannot open signed projects.", file);
            return false;
        }
        const bool selfSigned = (version & IO_SELF_SIGNED) != 0;
        const bool customKey = !selfSigned && (version & IO_SIGNED_CUSTOM_KEY) != 0;
        const bool hasBlock = !customKey;
        if (hasBlock)
        {
            if (e < k_headerBytes + k_signatureBlockBytes)
            {
                Print(PRINT_ERROR, "%s is too short for its signature.", file);
                return false;
            }
            e -= k_signatureBlockBytes;
            m_orvFile.Seek(static_cast<size_t>(e));
            ReadSignatureBlock(m_orvFile, m_signatureBlock);
        }
        std::string reason;
        const int result =
            m_sealing->GetFileKey(version, hasBlock ? &m_signatureBlock : nullptr, key, m_fileKey, reason) ? 1 : 0;
        if (result != 1)
        {
            if (!selfSigned && !customKey)
                OVASSERT(result == 1, "Signature is broken.");
            Print(PRINT_ERROR, "%s cannot be unsealed: %s", file, reason.c_str());
            return false;
        }
    }
    tableEnd = e;
    return true;
}

// The index table that ends at e, whole and covering the header.
bool ProjectImplStandard::OpenIndexTable(uint64_t e, OpenedIndex& opened)
{
    const char* const file = m_orvFilePath.c_str();
    const MainHeader& h = m_mainHeader;
    const int64_t perFrame = BlocksPerFrame(k_treeK, h.pyramidHeight);
    uint32_t magic = 0;
    if (e >= k_headerBytes + 4)
    {
        m_orvFile.Seek(static_cast<size_t>(e - 4));
        m_orvFile.ReadUInt(magic);
    }
    if (magic != IO_INDEX_TABLE_DONE)
    {
        m_status = PS_CONVERSION_WAS_INTERRUPTED;
        const uint32_t magicInt = magic;
        OVASSERT(magicInt == IO_INDEX_TABLE_DONE, "Orv file is broken.");
        Print(PRINT_ERROR, "%s has no index: the conversion that wrote it did not finish.", file);
        return false;
    }
    uint64_t& offset = opened.offset;
    m_orvFile.Seek(static_cast<size_t>(e - 12));
    m_orvFile.ReadUInt64(offset);
    Index& index = opened.index;
    index.index_magicword = 0;
    std::string& table = opened.table;
    // A table lies between the header and e; its length is bounded by the
    // file's.
    bool placed = offset >= k_headerBytes && offset <= e && e - offset >= 24;
    if (placed && !m_scrambled)
    {
        // A plain count must fill the table before the table is read whole.
        int32_t count = -1;
        m_orvFile.Seek(static_cast<size_t>(offset + 8));
        placed = m_orvFile.ReadInt(count) && count >= 0 && 24 + 8 * static_cast<uint64_t>(count) == e - offset;
    }
    if (placed)
    {
        table.resize(static_cast<size_t>(e - offset));
        m_orvFile.Seek(static_cast<size_t>(offset));
        placed = m_orvFile.Read(&table[0], table.size());
    }
    if (placed)
    {
        if (m_scrambled)
            m_sealing->ScrambleRegion(&table[0], table.size() - 12, m_fileKey, 0);
        // The entry count must fill the table exactly.
        int32_t count = -1;
        std::memcpy(&count, table.data() + 8, sizeof(count));
        placed = count >= 0 && 24 + 8 * static_cast<uint64_t>(count) == table.size();
    }
    if (placed)
    {
        QX::FileHandle memory(new QX::MemoryFileNoCopy(table.data(), table.size()), m_orvFilePath);
        index.ReadTable(memory);
    }
    if (!placed || index.index_magicword != IO_INDEX_TABLE_DONE || index.indexOffset != offset)
    {
        OVASSERT(index.index_magicword == IO_INDEX_TABLE_DONE && index.indexOffset == offset,
                 "The file is invalid. Conversion process was interrupted.");
        Print(PRINT_ERROR, "The index of %s is damaged.", file);
        m_status = PS_INVALID;
        return false;
    }
    // Entries are found by frame and path: the table must cover the header.
    if (index.blocksPerFrame != perFrame || index.size < 0 ||
        static_cast<uint64_t>(index.size) > index.offsets.size() ||
        static_cast<uint64_t>(index.size) < static_cast<uint64_t>(h.frames) * static_cast<uint64_t>(perFrame))
    {
        Print(PRINT_ERROR, "The index of %s (%d entries, %d per frame) does not fit its header (%d frames of %lld).",
              file, index.size, index.blocksPerFrame, h.frames, static_cast<long long>(perFrame));
        return false;
    }
    return true;
}

// The root block: the file's first proof of being readable, and part of the
// content hash, which a maker's signature must sign.
bool ProjectImplStandard::OpenRootBlock(OpenedIndex& opened)
{
    const char* const file = m_orvFilePath.c_str();
    const MainHeader& h = m_mainHeader;
    const uint32_t version = m_firstHeader.version;
    BlockRecord r;
    const uint64_t rootOffset = opened.index.offsets.empty() ? 0 : opened.index.offsets[0];
    // A project made empty for a live acquisition has no block until its
    // first time point comes.
    const bool emptyLive = h.frames == 0 && !m_scrambled;
    bool result = emptyLive || (rootOffset >= k_headerBytes && rootOffset < opened.offset);
    if (result && !emptyLive)
    {
        m_orvFile.Seek(static_cast<size_t>(rootOffset));
        result = r.ReadHeader(m_orvFile) && r.ReadBody(m_orvFile) && r.header.timepoint == 0 &&
                 r.header.pyramidPath == 0;
    }
    if (!result)
    {
        m_status = PS_INVALID;
        OVASSERT(result, "Specified file is corrupted.");
        Print(PRINT_ERROR, "The first block of %s cannot be read.", file);
        return false;
    }
    if (m_scrambled)
        m_sealing->ScrambleRegion(r.GetPayload(), static_cast<size_t>(r.header.byteSize), m_fileKey, 0);
    opened.hash = ComputeContentHash(m_firstHeader, m_mainHeader, opened.table.data(), opened.table.size(),
                                     r.GetPayload(), static_cast<size_t>(r.header.byteSize));
    const bool makerSigned = m_scrambled && !(version & (IO_SELF_SIGNED | IO_SIGNED_CUSTOM_KEY));
    if (makerSigned)
    {
        const int n = std::memcmp(opened.hash.data(), m_signatureBlock.contentHash, opened.hash.size());
        if (n != 0)
        {
            m_status = PS_INVALID;
            OVASSERT(n == 0, "Signature is broken.");
            Print(PRINT_ERROR, "%s does not hold what its signature signs.", file);
            return false;
        }
    }

    return true;
}

// The opened index takes the place of the last one; the project is valid.
void ProjectImplStandard::InstallIndex(OpenedIndex& opened)
{
    const MainHeader& h = m_mainHeader;
    m_contentHash = opened.hash;
    {
        std::lock_guard<std::mutex> heapLock(m_heap.GetMutex());
        m_index = std::move(opened.index);
        m_index.ResetCache();
        m_maskIndex.Create(k_treeK, h.frames, h.pyramidHeight);
        m_maskIndex.rasters.assign(static_cast<size_t>(m_index.size), Raster());
        m_maskIndex.useStamps.assign(static_cast<size_t>(m_index.size), k_stampNotCached);
    }
    m_heap.Clear();
    m_loadFailures.clear();
    m_indexOnDiskCurrent = true;
    m_indexOverwritten = false;
    m_orvFile.Seek(0);
    m_status = PS_VALID;
}

bool ProjectImplStandard::ExtractEmbeddedArchive(uint64_t offset, uint64_t length)
{
    std::string name = m_metadataArchivePath.filename().string();
    if (name.empty())
        name = m_projectName + ".ovm";
    QX::FileHandle out = QX::FileSystem::OpenFile(fs::path(name), QX::IFile::FILE_WRITE, QX::Location::Temp);
    bool copied = out.Valid();
    std::vector<char> buffer(1 << 20);
    m_orvFile.Seek(static_cast<size_t>(offset));
    for (uint64_t left = length; copied && left != 0;)
    {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        copied = m_orvFile.Read(buffer.data(), piece) && out.Write(buffer.data(), piece);
        left -= piece;
    }
    copied = copied && FlushAndCheck(out);
    const fs::path extracted = out.GetPath();
    out = QX::FileHandle();
    if (!copied)
    {
        Print(PRINT_ERROR, "The metadata archive embedded in %s cannot be written to %s.", m_orvFilePath.c_str(),
              extracted.c_str());
        return false;
    }
    m_metadataArchivePath = extracted;
    // The store is rebuilt from this archive.
    RemoveStoreUnlessInUse();
    return true;
}

void ProjectImplStandard::RemoveStoreUnlessInUse()
{
    const fs::path store = GetMetadataFolder();
    boost::system::error_code error;
    if (store.empty() || !fs::exists(store, error))
        return;
    const DBAccessor::StoreUse use = DBAccessor::ProbeStoreUse(m_dbAccessor.GetPath());
    if (use == DBAccessor::STORE_OPEN_HERE || use == DBAccessor::STORE_OPEN_ELSEWHERE)
        Print(PRINT_WARNING, "The metadata store %s is in use; it is kept.", store.c_str());
    else
        RemoveStoreFolder(store, error);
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
    return m_maskFile.GetPath();
}

void ProjectImplStandard::CloseOvkFile()
{
    m_maskFile.CloseFile();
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
        const bool changed = m_dbAccessor.HasWritten();
        m_dbAccessor.Close();
        ArchiveStore(changed);
    }
    {
        std::lock_guard<std::mutex> logLock(m_logMutex);
        m_log.close();
    }
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    m_orvFile = QX::FileHandle();
}

void ProjectImplStandard::ArchiveStore(bool changed)
{
    const fs::path store = GetMetadataFolder();
    boost::system::error_code error;
    // A store nothing was written to leaves its archive as it was, byte for
    // byte: a look, or an import that was refused, changes no file.
    if (!changed && m_storeFromArchive && !m_scrambled && fs::is_regular_file(m_metadataArchivePath, error))
    {
        RemoveStoreFolder(store, error);
        return;
    }
    if (m_scrambled && !(m_firstHeader.version & IO_SIGNED_CUSTOM_KEY))
    {
        // A signed project carries its store inside the block file.
        RemoveStoreFolder(store, error);
        return;
    }
    // A project scrambled with a custom key keeps its metadata scrambled
    // with the same key.
    const bool scramble = (m_firstHeader.version & IO_SIGNED_CUSTOM_KEY) != 0;
    if (scramble && !m_sealing)
    {
        Print(PRINT_ERROR, "The metadata of %s stays in %s: it cannot be scrambled.", m_orvFilePath.c_str(),
              store.c_str());
        return;
    }
    std::function<void(std::string&)> scrambler;
    if (scramble)
        scrambler = [this](std::string& bytes) { m_sealing->ScrambleRegion(&bytes[0], bytes.size(), m_fileKey, 0); };
    ArchiveStoreFolder(store, m_metadataArchivePath, GetMetadataBackupPath(), 0, scrambler);
}
} // namespace ProjectIO
