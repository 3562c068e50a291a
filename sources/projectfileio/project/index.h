#pragma once

// The index of a block file: where each block's record is (the table at the
// end of the file) and, in memory, each block's cached raster and cache state.
// Entry i = timepoint * blocksPerFrame + path.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/project/record.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace ProjectIO
{
// Use stamps: a value of 0 or more is a recency stamp of a cached raster.
constexpr int64_t k_stampNotCached = std::numeric_limits<int64_t>::max();
constexpr int64_t k_stampLoadPending = std::numeric_limits<int64_t>::max() - 1;
// Reads of the block failed too often; no further background reads.
constexpr int64_t k_stampLoadFailed = std::numeric_limits<int64_t>::max() - 2;
inline bool IsCachedStamp(int64_t stamp)
{
    return stamp >= 0 && stamp < k_stampLoadFailed;
}

// Paths of one frame of a complete K-ary tree of pyramidHeight + 1 levels;
// -1 when the count does not fit 32 bits.
ORV_API int64_t BlocksPerFrame(int treeK, int pyramidHeight);

class ORV_API Index
{
public:
    std::vector<uint64_t> offsets;
    std::vector<Raster> rasters;
    std::vector<int64_t> useStamps;
    int32_t blocksPerFrame = 0;
    int32_t size = 0;
    uint64_t indexOffset = 0;
    uint32_t index_magicword = IO_INDEX_TABLE_DONE;

    // Sizes the index for frames time points of a K-ary pyramid: the entry
    // count is the next power of two. It never shrinks; new entries are
    // empty and not cached. An index that would need 2^30 entries or more is
    // reported and left as it was.
    void Create(int treeK, int frames, int pyramidHeight);
    // The cached-raster and use-stamp vectors sized to the entry count,
    // every entry not cached.
    void ResetCache();
    // A pending read of the entry ends without a block: the entry is not
    // cached again. False when it was not pending.
    bool CancelPending(uint64_t entry);
    // The cached raster of (timepoint, path); empty when it is not cached.
    Raster GetCached(int timepoint, int path) const;
    // The entry is no longer cached; its raster goes into dropped, for the
    // caller to release once it has let go of its lock (releasing memory
    // takes the budget's lock).
    void Drop(uint64_t entry, std::vector<Raster>& dropped);
    void DropAll(std::vector<Raster>& dropped);

    // Each reports "Out of index." for an entry outside the index; the
    // accessors then hand out a scratch value that belongs to no entry.
    uint64_t GetOffset(int timepoint, int path);
    void SetOffset(int timepoint, int path, uint64_t offset);
    Raster& GetRaster(int timepoint, int path);
    int64_t& GetCacheEntry(int timepoint, int path);
    uint64_t GetFlatIndex(int timepoint, int path) const;
    // Whether (timepoint, path) names an entry of this index, without a report.
    bool Contains(int timepoint, int path) const;

    // Bytes of the table as written: 24 + 8 per offset.
    uint64_t GetTableBytes() const { return 24 + 8 * static_cast<uint64_t>(offsets.size()); }
    // The table at the file's position (indexOffset is written as it is set).
    // Throws std::runtime_error naming the failed primitive.
    void WriteTable(QX::FileHandle file) const;
    // Parses a table; offsets takes the stored count, size the stored size.
    // Throws std::runtime_error naming the failed primitive.
    void ReadTable(QX::FileHandle file);

private:
    bool CheckEntry(uint64_t i) const;
};

// What a read of a block with its mask (GetBlockWithMask) has to do, from
// the two entries' states and the mask record's offset (0: no record).
enum class MaskedRead
{
    Cached,    // both are cached: the block comes back
    BlockOnly, // the block alone is read; its mask comes with a later request
    MaskOnly,  // the block is cached: its mask alone is read
    Both,      // one read of both
};
ORV_API MaskedRead PlanMaskedRead(int64_t blockStamp, int64_t maskStamp, uint64_t maskOffset);

class MinHeap;
// Evicts the block that was stamped first among those on the heap (entries
// no longer cached are skipped), together with the mask of the same entry;
// their rasters go into evicted (see Index::Drop). False when none is cached.
ORV_API bool EvictFirstStamped(Index& blocks, Index& masks, MinHeap& heap, std::vector<Raster>& evicted);

// The 32-byte content hash: four XXH64 digests (little-endian, each with its
// own seed) of the header words without the IO_SIGNED, HAS_EMBEDDED_OVM and
// HAS_FULL_HASH bits, of the seven main-header words, of the index table as
// stored (unscrambled) and of the payload of block (0, 0) (unscrambled).
ORV_API std::array<uint8_t, 32> ComputeContentHash(const FirstHeader& first, const MainHeader& main,
                                                   const void* indexTable, size_t indexTableBytes,
                                                   const void* rootPayload, size_t rootPayloadBytes);

// Where the index table ends in a file of this version word, found from the
// end of the file past the trailers. Reads the embedded archive's length when
// there is one (its offset and length are returned when asked for). False
// when the file is too short for the trailers its flags announce.
ORV_API bool FindIndexTableEnd(const QX::FileHandle& file, uint32_t version, uint64_t& end,
                               uint64_t* embeddedArchiveOffset = nullptr,
                               uint64_t* embeddedArchiveLength = nullptr);

// Reads the plain index table that ends a file (a mask file): its offset
// stands 12 bytes before the end, and its entry count must fill it exactly.
// False, with why, when the file does not end with such a table.
ORV_API bool ReadTrailingIndexTable(const QX::FileHandle& file, Index& index, std::string& why);
} // namespace ProjectIO
