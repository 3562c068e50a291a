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
#include <unordered_map>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "projectfileio/project/index.h"
#include "projectfileio/project/maskfile.h"
#include "projectfileio/project/minheap.h"
#include "projectfileio/project/projectimplinterface.h"
#include "projectfileio/project/record.h"
#include "projectfileio/project/sealing.h"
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
    // Never waits for the disk: a cached block comes back at once; a missing
    // one comes back empty and, with load, is read in the background (ask
    // again on a later frame). stillWanted is asked on the reading thread
    // just before the read; false cancels it. A block whose reads fail is
    // tried k_maxLoadAttempts times, then given up (HasBlockLoadFailed).
    Raster GetBlock(int timepoint, int path, bool load, std::function<bool()> stillWanted) override;
    // Reads the block now when it is not cached. The block's memory is taken
    // from reservation: its data length plus the length of its stored record
    // (twice the data length plus 16 bytes is always enough); an empty
    // reservation reads outside any budget. keepInCache leaves the block in
    // the cache. An empty raster, with the reason logged, when it cannot be
    // read.
    Raster GetBlockSynchronous(int timepoint, int path, MemoryReservation reservation, bool keepInCache) override;
    bool HasBlockLoadFailed(int timepoint, int path) override;
    // Waits for every queued block, then writes the index table. A conversion
    // whose blocks did not all reach the file is reported and left
    // PS_CONVERSION_WAS_INTERRUPTED, without an index.
    void FinalizeConversion() override;
    bool FreeBlock() override;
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
    // Opens the block file with an empty key (Open).
    void CreateIndex() override;

    // What a live acquisition needs of the back end. The header record as
    // it stands.
    MainHeader GetHeaderRecord() const;
    // Replaces the header record and rewrites it at byte 8 of the block
    // file under the header lock, restoring the file position; the index
    // follows a changed pyramid height. False, with the reason logged, when
    // the file cannot be written.
    bool OverwriteHeaderRecord(const MainHeader& header);
    // Time point timepoint (at least 1) becomes a copy of the one before:
    // its index entries take the previous time point's block offsets, under
    // the locks the writer takes, and the header counts timepoint + 1
    // frames. Nothing is copied in the block file; the table is rewritten at
    // closing. False when the header could not be rewritten.
    bool AddDummyTimepoint(int timepoint);

    // Reads the open block file's header, trailers, index table and root
    // block and sets the status: PS_VALID; PS_CONVERSION_WAS_INTERRUPTED
    // for a file without a complete index;
    // PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANE; PS_INVALID for
    // anything else that cannot be read. Every refusal is logged with its
    // reason. key: the custom key of a file scrambled with one, else empty.
    void Open(const std::string& key);
    // Failed reads of one block before it is given up; it is tried again once
    // it is written anew or read with GetBlockSynchronous.
    static constexpr int k_maxLoadAttempts = 3;

    // Base64 text of the 32-byte content hash.
    std::string GetContentHash();
    const std::array<uint8_t, 32>& GetContentHashBytes() const { return m_contentHash; }
    // The header's version word with its flags, as the opener read it.
    uint32_t GetVersionWord() const { return m_firstHeader.version; }

    // Masks (projectmasks.cpp). A mask offset is where a block's mask record
    // lies in the current mask file; 0 and 1 mean that none is stored (the
    // mask is all zero).
    // The volume block once it and its mask are both cached (GetMaskBlockRaster
    // then gives the mask); otherwise an empty raster, and with load what is
    // missing is read in the background.
    Raster GetBlockWithMask(int timepoint, int path, uint64_t maskOffset, bool load,
                            std::function<bool()> stillWanted) override;
    Raster GetMaskBlockRaster(int timepoint, int path) override;
    void RequestMaskBlock(int timepoint, int path, uint64_t maskOffset, bool load,
                          std::function<bool()> stillWanted) override;
    // The mask block of (0, path) now; its memory comes from reservation
    // (empty: outside any budget). keepInCache leaves it in the mask cache.
    Raster GetMaskBlockSynchronous(int path, uint64_t maskOffset, MemoryReservation reservation,
                                   bool keepInCache) override;
    // The ids in the root block of a mask file, ascending, without 0. The
    // file is the block file's stem + suffix + ".ovk" beside the current mask
    // file (suffix "_" + experiment), or for an empty suffix the project's
    // own; it becomes the current mask file. Empty when it has no root block.
    std::vector<uint16_t> GetAllMaskIDs(const std::string& suffix) override;
    void DeleteAllMaskBlocks() override;
    void DeleteMaskBlocks(const std::vector<int>& paths, int timepoint) override;
    // The mask file of a mask name (MaskFilePath). The open mask file stays
    // open until CloseOvkFile.
    void SetPathToOvkFile(const std::string& maskName) override;
    // The block size with each side raised to a multiple of 4.
    glm::ivec3 GetMaskBlockSize() const;

    // Sealing (projectsigning.cpp), on a block file that CreateIndex found
    // valid and plain (UnSign: signed or self-signed). Each writes the new
    // file beside the block file, reads it back against the block file and
    // only then renames it over the block file: false, with the block file
    // as it was, when anything fails.
    // Scrambled with the maker key text; the metadata archive (or its
    // backup) and the full hash appended when there is one.
    bool SelfSign();
    // Scrambled with the file key of a maker's signature file; the signature
    // block holds the project's private key and the maker's signature of
    // the content hash.
    bool ApplySignature(const std::array<uint8_t, 32>& fileKey, const std::array<uint8_t, 64>& privateKey,
                        const std::array<uint8_t, 64>& signature);
    // The last signing step: the meshes folder as the ".meshz" archive
    // (logged as an error when that fails; the file stays signed).
    void ArchiveMeshesOfSignedProject();
    // Scrambled with the site's key from "encryptionKey.txt" in the program
    // data; nothing appended. False, and nothing written, without a usable
    // key file.
    bool SignWithCustomKey();
    // Plain again; an embedded archive becomes the ".ovm" beside the file.
    bool UnSign();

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
    boost::filesystem::path GetMetadataArchivePath() const { return m_metadataArchivePath; }
    boost::filesystem::path GetMetadataBackupPath() const;
    // The store folder of project name whose block file is at blockFile (an
    // absolute path), as SetPaths chooses it.
    static boost::filesystem::path MetadataFolderFor(const boost::filesystem::path& blockFile,
                                                     const std::string& name);
    // The conversion log a new conversion appends to, instead of the
    // "log.txt" (mask mode "log_ovk.txt") of the project's folder that it
    // starts anew: for a project whose folder is not its own.
    void SetConversionLog(const boost::filesystem::path& log) { m_logPath = log; }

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
    // Writes the header record at byte 8; the header lock is held by the
    // caller. False, with the reason logged, when the write fails.
    bool RewriteMainHeader();

    // Reading. Each record read holds the file lock and restores the file
    // position.
    // An opening in steps, each false after the line that says why.
    struct OpenedIndex
    {
        Index index;
        std::string table;
        uint64_t offset = 0;
        std::array<uint8_t, 32> hash{};
    };
    void OpenSteps(const std::string& key);
    bool OpenHeaders();
    bool OpenTrailers(const std::string& key, uint64_t& tableEnd);
    bool OpenIndexTable(uint64_t tableEnd, OpenedIndex& opened);
    bool OpenRootBlock(OpenedIndex& opened);
    void InstallIndex(OpenedIndex& opened);
    bool ExtractEmbeddedArchive(uint64_t offset, uint64_t length);
    // Removes the metadata store, so that the next opening rebuilds it from
    // the archive, unless some program has it open.
    void RemoveStoreUnlessInUse();
    bool ReadRecordHeaderAt(uint64_t offset, BlockRecord& record);
    bool ReadRecordBodyAt(uint64_t offset, BlockRecord& record);
    // Reads the record of (timepoint, path) at offset and checks that it is
    // that block's. An empty *reservation is filled from the budget once the
    // header tells the record's size, without holding the file lock. The
    // payload of a sealed file comes back unscrambled. False with why.
    bool ReadBlockRecord(uint64_t offset, int timepoint, int path, BlockRecord& record,
                         MemoryReservation* reservation, std::string& why);
    // The raster a payload decodes to; empty with why when it does not
    // decode to a block of this file.
    Raster DecodePayload(const BlockRecord& record, std::string& why);
    uint64_t BlockDataBytes() const;
    // What the synchronous reads start with: their line in the log (what
    // names the read), and whether the project gives blocks now (asserted;
    // under the cache lock).
    void LogSynchronousRead(const char* what);
    bool GivesBlocks();
    // GivesBlocks, and the block is one of the index (asserted).
    bool GivesBlock(int timepoint, int path);
    // What a background load of a block (withMask: and of its mask) starts
    // with: false when the project closes, the block is no longer wanted
    // (its pending loads dropped) or its record does not read (reported).
    bool StartBlockLoad(uint64_t entry, int timepoint, int path, uint64_t offset,
                        const std::function<bool()>& stillWanted, bool withMask, BlockRecord& record,
                        MemoryReservation& reservation);
    void LoadBlock(uint64_t entry, int timepoint, int path, uint64_t offset, const std::function<bool()>& stillWanted);
    void DecompressBlock(uint64_t entry, int timepoint, int path, BlockRecord& record,
                         MemoryReservation& reservation);
    // Room for a background read, evicting cached blocks while there is
    // none; empty once the back end stops.
    MemoryReservation ReserveForLoad(uint64_t bytes);
    // Evicts the least recently stamped cached block; false when none is.
    bool EvictLeastRecent();
    // A read of entry failed: back to not cached, or given up after
    // k_maxLoadAttempts. Takes the cache lock.
    void LoadFailed(uint64_t entry, int timepoint, int path, const std::string& why, bool wasPending);
    // Writes the store folder into the archive through a checked temporary
    // file; the folder goes only once the archive is in place.
    // changed: whether anything was written to the store this session.
    void ArchiveStore(bool changed);

    // Masks.
    uint64_t MaskBlockBytes() const;
    // Reads the mask record of path at offset from the current mask file.
    // An empty *reservation is filled from the budget once the header tells
    // the record's size. False with why.
    bool ReadMaskRecord(uint64_t offset, int path, BlockRecord& record, MemoryReservation* reservation,
                        std::string& why);
    void LoadMaskBlock(uint64_t entry, int timepoint, int path, uint64_t offset,
                       const std::function<bool()>& stillWanted);
    void LoadBlockWithMask(uint64_t entry, int timepoint, int path, uint64_t blockOffset, uint64_t maskOffset,
                           const std::function<bool()>& stillWanted);
    // Caches the mask of a load that is still pending; one that could not be
    // read is given up until the masks are dropped.
    void FinishMaskLoad(uint64_t entry, int timepoint, int path, const Raster& raster, const std::string& why);
    // A pending mask load ends without a mask.
    void CancelMaskLoad(uint64_t entry);

    // Sealing. Writes the sealed copy (flags added to the version word,
    // index and payloads scrambled with fileKey, then the signature block
    // and the archive when given), checks it and renames it over the block
    // file.
    bool Seal(uint32_t flags, const std::array<uint8_t, 32>& fileKey, const SignatureBlock* block,
              const std::string* archive);
    // The metadata archive, else its backup, whole; false when neither opens
    // as an archive.
    bool ReadArchiveForEmbedding(std::string& bytes);
    // Opens the block file at its path again after it was replaced.
    bool ReopenBlockFile();

    std::array<uint8_t, 32> m_contentHash{};
    std::string m_hashText;
    bool m_scrambled = false;
    bool m_indexOverwritten = false;
    FirstHeader m_firstHeader;
    MainHeader m_mainHeader;
    SignatureBlock m_signatureBlock;
    std::array<uint8_t, 32> m_fileKey{};
    std::shared_ptr<SealedFileSupport> m_sealing;
    boost::filesystem::path m_orvFilePath;
    QX::FileHandle m_orvFile;
    MaskFile m_maskFile;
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
    boost::filesystem::path m_logPath;
    MemoryReserver m_reserver;
    std::shared_ptr<AliveToken> m_alive;
    bool m_isMaskMode = false;

    // The table on disk holds every written record (guarded by the cache lock).
    bool m_indexOnDiskCurrent = true;
    std::atomic<bool> m_terminated{false};
    // Set by the destructor: queued reads end without reading.
    std::atomic<bool> m_closing{false};
    // Failed reads per entry (guarded by the cache lock).
    std::unordered_map<uint64_t, int> m_loadFailures;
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
