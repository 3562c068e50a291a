#pragma once

// The native back end: one block file (".orv", or a mask file ".ovk" in mask
// mode) next to the metadata archive (".ovm"). Blocks handed to AddBlock are
// compressed on a private pool ("LZ4 Compression") and written in one place,
// in arrival order, by a single writer thread ("Project IO"), so callers
// never wait for the disk.
//
// Work queued on the pool and the writer refers to this object; the
// destructor lets that work finish before it closes the files, so the last
// reference may go at any time and no queued block is lost.

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "projectfileio/project/index.h"
#include "projectfileio/project/minheap.h"
#include "projectfileio/project/projectimplinterface.h"
#include "projectfileio/project/record.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "taskmanager/serialtaskqueue.h"
#include "taskmanager/taskmanager.h"

namespace ProjectIO
{
class ORV_API ProjectImplStandard : public ProjectImplInterface
{
public:
    ProjectImplStandard();
    ~ProjectImplStandard() override;

    std::string GetProjectName() override;
    bool IsSigned() const override;

    void InitMemoryReservation() override;
    // Writes the header of a new, empty block file and starts a conversion.
    void Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames, int pyramidHeight) override;
    void Terminate() override;
    void Wait() override;
    // Queues the block for compression and writing. False, with the reason
    // logged, for a block that will not be written: one that does not match
    // the header or lies outside the index, a project that is not being
    // written or whose earlier writes failed, a signed file.
    bool AddBlock(Raster block, int timepoint, int path, MemoryReservation reservation, bool keepInCache) override;
    using ProjectImplInterface::GetBlock;
    Raster GetBlock(int timepoint, int path, bool load, std::function<bool()> stillWanted) override;
    Raster GetBlockSynchronous(int timepoint, int path, MemoryReservation reservation, bool keepInCache) override;
    // Waits for every queued block, then writes the index table. A conversion
    // whose blocks did not all reach the file is reported and left
    // PS_CONVERSION_WAS_INTERRUPTED, without an index.
    void FinalizeConversion() override;
    void FreeBlock() override;
    void UpdateCacheSize() override;
    void SetCacheSize(uint64_t bytes) override;
    ProjectStatus GetStatus() override;
    MemoryReserver GetReserver() override;
    int GetFrameCount() const override;
    int GetPyramidHeight() const override;
    int GetTreeK() const override;
    glm::ivec3 GetBlockSize() override;
    std::string GetProjectHash() override;
    Channels GetChannelCount() override;
    DataType GetDataType() override;
    boost::filesystem::path GetPathToOrvFile() override;
    boost::filesystem::path GetPathToOvkFile() override;
    void CloseOvkFile() override;
    uint64_t GetCacheSize() override;
    void SetMinCacheSize(uint64_t bytes) override;
    void SetMaxCacheSize(uint64_t bytes) override;
    uint64_t GetMaxCacheSize() override;
    glm::mat4 GetSWCTransform() override;
    glm::vec3 GetVoxelSize() override;
    void CreateIndex() override;

    // Base64 text of the 32-byte content hash.
    std::string GetContentHash();

    // The project's paths from its folder (made absolute) and name: the block
    // file F/N.orv, the archive F/N.ovm, the meshes folder F/N_meshes and the
    // store folder ".N_<hash>_meta" under the local application data, named
    // from a hash of the block file's absolute path. In mask mode the block
    // file is F/N and there are no other paths. False for a name that is not
    // a single safe file name.
    bool SetPaths(const boost::filesystem::path& folder, const std::string& name);
    void SetMaskMode(bool mask) { m_isMaskMode = mask; }
    bool IsMaskMode() const { return m_isMaskMode; }
    // Opens the block file at its path (new projects FILE_APPEND_PLUS,
    // existing ones FILE_READ_UPDATE) and resets the block counts.
    bool OpenBlockFile(QX::IFile::MODE mode);
    // Adopts an already open block file.
    void SetBlockFile(const QX::FileHandle& file);
    boost::filesystem::path GetMetadataFolder() const;
    boost::filesystem::path GetMetadataBackupPath() const;

private:
    friend struct ProjectImplStandardTestAccess;

    struct AliveToken
    {
        std::mutex mutex;
        bool alive = true;
    };

    void CompressBlock(Raster& raster, int timepoint, int path, MemoryReservation& reservation);
    void WriteBlock(BlockRecord& record, int timepoint, int path);
    // Remembers a block that did not reach the file; the first one is shown.
    // A conversion in progress becomes PS_CONVERSION_WAS_INTERRUPTED.
    void RecordWriteFailure(const std::string& reason);
    bool HasWriteFailed() const { return m_blocksFailed.load() != 0 || m_fileFailed.load(); }
    void ReportConversionFailure();
    void WriteLog(const std::string& text);
    // Writes the index table at the end of the block file; the file lock is
    // held by the caller.
    bool AppendIndexTable();
    void DropCachedRasters();
    void Close();
    // Writes the store folder into the archive through a checked temporary
    // file; the folder goes only once the archive is in place.
    void ArchiveStore();

    std::array<uint8_t, 32> m_contentHash{};
    std::string m_hashText;
    bool m_scrambled = false;
    bool m_indexOverwritten = false;
    FirstHeader m_firstHeader;
    MainHeader m_mainHeader;
    SignatureBlock m_signatureBlock;
    uint8_t m_fileKey[32] = {};
    boost::filesystem::path m_orvFilePath;
    boost::filesystem::path m_ovkFilePath;
    QX::FileHandle m_orvFile;
    QX::FileHandle m_ovkFile;
    Index m_index;
    Index m_maskIndex;
    std::atomic<int32_t> m_status{PS_INVALID};
    int64_t m_useCounter = 0;
    MinHeap m_heap;
    mutable std::mutex m_cacheMutex;
    mutable std::mutex m_fileMutex;
    std::mutex m_logMutex;
    uint64_t m_minCacheSize = 0;
    uint64_t m_maxCacheSize = 0;
    std::ofstream m_log;
    MemoryReserver m_reserver;
    std::shared_ptr<AliveToken> m_alive;
    bool m_isMaskMode = false;

    // The table on disk holds every written record (guarded by the cache lock).
    bool m_indexOnDiskCurrent = true;
    std::atomic<bool> m_terminated{false};
    std::atomic<uint64_t> m_blocksAdded{0};
    std::atomic<uint64_t> m_blocksWritten{0};
    std::atomic<uint64_t> m_blocksFailed{0};
    // A header or index write failed.
    std::atomic<bool> m_fileFailed{false};
    std::mutex m_failureMutex;
    std::string m_firstFailure;

    // Last, so that they are torn down first: their work uses the members above.
    SerialTaskQueue m_writerQueue;
    TaskManager m_compressionPool;
};
} // namespace ProjectIO
