/*
 * Maps each block to the offset of its record and to its cached raster and use stamp, through
 * parallel vectors addressed by one flat entry number. Create sizes the vectors and sets the
 * stride blocksPerFrame, on which every flat position depends. ReadTable fills only the stored
 * fields, so ResetCache has to follow before rasters are cached. No method takes a lock; callers
 * serialise access themselves. The free functions plan and evict cached blocks and masks, hash a
 * file's content, and locate or parse the table from the end of a file.
 */
#include "projectfileio/project/index.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <xxhash.h>

#include "logging/logging.h"
#include "projectfileio/project/minheap.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace ProjectIO
{
namespace
{
// Seeds of the four content-hash digests; part of the file format, shared by
// the signing and opening code.
constexpr uint64_t k_contentHashSeeds[4] = {
    0x6F7276612D686431ull,
    0x6F7276612D686432ull,
    0x6F7276612D686433ull,
    0x6F7276612D686434ull,
};

// Shifting instead of copying memory gives the same bytes on any machine: 0x01020304 is stored as
// 04 03 02 01. The content hash depends on that.
void PutLE32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutLE64(uint8_t* at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Smears the highest set bit downwards and adds one. The decrement keeps exact powers as they are:
// 8 becomes 7 and then 8 again, while 5 becomes 4, then 7, then 8. Zero is returned early because
// the decrement would wrap.
uint64_t NextPowerOfTwo(uint64_t v)
{
    if (v == 0)
        return 0;
    --v;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    v |= v >> 32;
    return v + 1;
}

// Entries handed out for requests outside the index, so that a caller's
// mistake never reaches memory of a real entry.
thread_local Raster t_scratchRaster;
// One scratch pair per thread, so two threads with bad requests do not write to the same object.
thread_local int64_t t_scratchStamp = k_stampNotCached;
} // namespace

// A tree of K = 8 and height 2 has 1 + 8 + 64 = 73 paths. A negative height gives 0, and a K below
// 2 gives -1 just like a count that is too large.
int64_t BlocksPerFrame(int treeK, int pyramidHeight)
{
    // 64 bits: a header may hold the largest int as its height.
    const int64_t exp = int64_t(pyramidHeight) + 1;
    OVASSERT(exp >= 0, "Exponent of ipow must be > 0");
    if (treeK < 2)
        return -1;
    if (pyramidHeight < 0)
        return 0;
    // Sum of K^l for l = 0..h, stopping once it no longer fits 32 bits.
    int64_t total = 0;
    int64_t level = 1;
    for (int l = 0; l <= pyramidHeight; ++l)
    {
        total += level;
        if (total > std::numeric_limits<int32_t>::max())
            return -1;
        // Cannot overflow: level is at most total, which has just been checked to fit 31 bits, and
        // treeK is an int as well.
        level *= treeK;
    }
    return total;
}

void Index::Create(int treeK, int frames, int pyramidHeight)
{
    const int64_t perFrame = BlocksPerFrame(treeK, pyramidHeight);
    const uint64_t limit = uint64_t(1) << 30;
    // Starts at the limit, so that an uncountable tree or a negative frame count ends in the
    // refusal below without a multiplication. Otherwise 73 blocks per frame and 10 frames make
    // 730, rounded up to 1024 entries.
    uint64_t need = limit;
    if (perFrame >= 0 && frames >= 0)
        need = NextPowerOfTwo(static_cast<uint64_t>(perFrame) * static_cast<uint64_t>(frames));
    // Large enough already: only the stride changes, and all entries stay at their flat positions.
    // Zero frames on an empty index end here too.
    if (perFrame >= 0 && static_cast<uint64_t>(size) >= need)
    {
        blocksPerFrame = static_cast<int32_t>(perFrame);
        return;
    }
    const int64_t v = static_cast<int64_t>(need);
    OVASSERT(v < (1 << 30), "Something went wrong, index is too big.");
    if (need >= limit)
    {
        // Growing further would take more memory than any machine has.
        Print(PRINT_ERROR, "Index for %d frames of pyramid height %d refused: it would need %llu or more entries.",
              frames, pyramidHeight, static_cast<unsigned long long>(limit));
        return;
    }
    Print(PRINT_INFO, "Creating index table sized for %llu blocks.", static_cast<unsigned long long>(need));
    blocksPerFrame = static_cast<int32_t>(perFrame);
    // resize touches only the added entries, so offsets and cached rasters already present survive
    // growth. References handed out by GetRaster or GetCacheEntry do not.
    offsets.resize(need, 0);
    rasters.resize(need);
    useStamps.resize(need, k_stampNotCached);
    size = static_cast<int32_t>(need);
}

// Old rasters are released right here, not handed to the caller as DropAll does. A size read from
// a table must not be negative when this is called.
void Index::ResetCache()
{
    rasters.assign(static_cast<size_t>(size), Raster());
    useStamps.assign(static_cast<size_t>(size), k_stampNotCached);
}

bool Index::CancelPending(uint64_t entry)
{
    // Only the pending state is taken back. An entry that was cached or marked as failed in the
    // meantime keeps its stamp.
    if (entry >= useStamps.size() || useStamps[entry] != k_stampLoadPending)
        return false;
    useStamps[entry] = k_stampNotCached;
    return true;
}

Raster Index::GetCached(int timepoint, int path) const
{
    if (!Contains(timepoint, path))
        return Raster();
    const uint64_t entry = GetFlatIndex(timepoint, path);
    // The vectors are checked by their own lengths because ReadTable can change size without
    // resizing them. Pending and failed entries count as not cached.
    if (entry >= useStamps.size() || entry >= rasters.size() || !IsCachedStamp(useStamps[entry]))
        return Raster();
    return rasters[entry];
}

void Index::Drop(uint64_t entry, std::vector<Raster>& dropped)
{
    if (entry < rasters.size())
    {
        dropped.push_back(std::move(rasters[entry]));
        // Leaves a definite empty raster in the slot, whatever state the move left behind.
        rasters[entry] = Raster();
    }
    if (entry < useStamps.size())
        useStamps[entry] = k_stampNotCached;
}

void Index::DropAll(std::vector<Raster>& dropped)
{
    for (Raster& raster : rasters)
        if (raster.GetDataSize() != 0)
            dropped.push_back(std::move(raster));
    rasters.assign(rasters.size(), Raster());
    // Pending and failed marks are cleared as well: failed blocks may be requested again, and
    // CancelPending returns false for a read that was under way.
    std::fill(useStamps.begin(), useStamps.end(), k_stampNotCached);
}

MaskedRead PlanMaskedRead(int64_t blockStamp, int64_t maskStamp, uint64_t maskOffset)
{
    const bool blockCached = IsCachedStamp(blockStamp);
    const bool maskCached = IsCachedStamp(maskStamp);
    if (blockCached && maskCached)
        return MaskedRead::Cached;
    if (maskCached)
        return MaskedRead::BlockOnly;
    // Decided without looking at the mask's offset or at whether its read is pending or failed;
    // the caller has to handle those cases.
    if (blockCached)
        return MaskedRead::MaskOnly;
    // Without a record, or with its mask on the way, the mask comes once the
    // block is here.
    if (maskOffset == 0 || maskStamp != k_stampNotCached)
        return MaskedRead::BlockOnly;
    // A mask whose reads failed has already gone to BlockOnly above, since its stamp is not
    // k_stampNotCached.
    return MaskedRead::Both;
}

// Heap values are flat entries valid for both indexes, so one number finds the block and its mask.
// Each successful call frees one entry, that is one or two rasters; a caller in need of more
// memory calls again.
bool EvictFirstStamped(Index& blocks, Index& masks, MinHeap& heap, std::vector<Raster>& evicted)
{
    // Stamps refreshed since the entries were pushed may have broken the
    // order.
    heap.Rebuild();
    uint64_t i = 0;
    while (heap.PopTop(i))
    {
        // A mask kept on its own (a blocking read with keep) counts too.
        const bool blockCached = i < blocks.useStamps.size() && IsCachedStamp(blocks.useStamps[i]);
        const bool maskCached = i < masks.useStamps.size() && IsCachedStamp(masks.useStamps[i]);
        if (!blockCached && !maskCached)
            continue;
        if (blockCached)
            blocks.Drop(i, evicted);
        if (maskCached)
            masks.Drop(i, evicted);
        return true;
    }
    return false;
}

bool Index::Contains(int timepoint, int path) const
{
    // The upper bound on path matters: with 73 blocks per frame, path 73 of time point 0 would
    // otherwise pass as path 0 of time point 1.
    if (timepoint < 0 || path < 0 || path >= blocksPerFrame)
        return false;
    return GetFlatIndex(timepoint, path) < static_cast<uint64_t>(size);
}

uint64_t Index::GetFlatIndex(int timepoint, int path) const
{
    // With 73 blocks per frame, time point 2 and path 5 give 151. The product is formed in 64
    // bits, and a negative result turns into a huge unsigned number that fails the range checks.
    return static_cast<uint64_t>(static_cast<int64_t>(timepoint) * blocksPerFrame + path);
}

bool Index::CheckEntry(uint64_t i) const
{
    // A negative size counts as an empty index; cast directly it would admit almost any entry.
    const uint64_t size = static_cast<uint64_t>(std::max(this->size, 0));
    OVASSERT(i < size, "Out of index.");
    return i < size;
}

uint64_t Index::GetOffset(int timepoint, int path)
{
    const uint64_t i = GetFlatIndex(timepoint, path);
    if (!CheckEntry(i) || i >= offsets.size())
        return 0;
    const uint64_t offset = offsets[i];
    // Zero means that no record has been set. It is reported but still returned, so callers must
    // test for it before seeking.
    if (offset == 0)
        Print(PRINT_ERROR, "Out of order block processing: tried to get offset of block at path %d, but it was zero.",
              path);
    return offset;
}

void Index::SetOffset(int timepoint, int path, uint64_t offset)
{
    const uint64_t i = GetFlatIndex(timepoint, path);
    if (CheckEntry(i) && i < offsets.size())
        offsets[i] = offset;
}

Raster& Index::GetRaster(int timepoint, int path)
{
    const uint64_t i = GetFlatIndex(timepoint, path);
    if (!CheckEntry(i) || i >= rasters.size())
    {
        // Cleared on each use, so nothing written through an earlier bad request shows up here.
        t_scratchRaster = Raster();
        return t_scratchRaster;
    }
    return rasters[i];
}

int64_t& Index::GetCacheEntry(int timepoint, int path)
{
    const uint64_t i = GetFlatIndex(timepoint, path);
    if (!CheckEntry(i) || i >= useStamps.size())
    {
        t_scratchStamp = k_stampNotCached;
        return t_scratchStamp;
    }
    return useStamps[i];
}

// The order is fixed by readers that work from the end: the magic word fills the last 4 bytes and
// indexOffset the 8 before it. With size, blocksPerFrame and the entry count in front, that makes
// the 24 bytes beside the offsets.
void Index::WriteTable(QX::FileHandle file) const
{
    QXSerialisation::Serialiser s(file, true);
    s.Write(size);
    s.Write(blocksPerFrame);
    s.Write(offsets);
    s.Write(indexOffset);
    s.Write(index_magicword);
}

void Index::ReadTable(QX::FileHandle file)
{
    QXSerialisation::Serialiser s(file, false);
    s.Read(size);
    s.Read(blocksPerFrame);
    s.Read(offsets);
    s.Read(indexOffset);
    s.Read(index_magicword);
}

std::array<uint8_t, 32> ComputeContentHash(const FirstHeader& first, const MainHeader& main, const void* indexTable,
                                           size_t indexTableBytes, const void* rootPayload, size_t rootPayloadBytes)
{
    uint8_t words[8];
    PutLE32(words, first.magicInt);
    // These three bits are left out so that setting them later does not change the digest. The
    // other version bits are covered.
    PutLE32(words + 4, first.version & ~(IO_SIGNED | HAS_EMBEDDED_OVM | HAS_FULL_HASH));
    uint8_t mainWords[28];
    const int32_t fields[7] = {main.blockSize.x, main.blockSize.y, main.blockSize.z, main.frames,
                               main.pyramidHeight, main.channels,    main.dataType};
    for (int i = 0; i < 7; ++i)
        PutLE32(mainWords + 4 * i, static_cast<uint32_t>(fields[i]));

    std::array<uint8_t, 32> hash{};
    PutLE64(hash.data(), XXH64(words, sizeof(words), k_contentHashSeeds[0]));
    PutLE64(hash.data() + 8, XXH64(mainWords, sizeof(mainWords), k_contentHashSeeds[1]));
    PutLE64(hash.data() + 16, XXH64(indexTable, indexTableBytes, k_contentHashSeeds[2]));
    PutLE64(hash.data() + 24, XXH64(rootPayload, rootPayloadBytes, k_contentHashSeeds[3]));
    return hash;
}

// Trailers are taken off from the last one inwards: full hash, archive length, archive, signature
// block. On false, end is untouched, but the archive's offset and length may already have been
// set.
bool FindIndexTableEnd(const QX::FileHandle& file, uint32_t version, uint64_t& end, uint64_t* embeddedArchiveOffset,
                       uint64_t* embeddedArchiveLength)
{
    uint64_t e = file.GetSize();
    if (version & HAS_FULL_HASH)
    {
        if (e < k_headerBytes + k_fullHashFieldBytes)
            return false;
        e -= k_fullHashFieldBytes;
    }
    if (version & HAS_EMBEDDED_OVM)
    {
        if (e < k_headerBytes + 8)
            return false;
        const size_t position = file.Tell();
        file.Seek(e - 8);
        uint64_t length = 0;
        const bool read = file.ReadUInt64(length);
        file.Seek(position);
        // The size check above keeps this subtraction from wrapping, and comparing this way stops
        // a huge length from wrapping either. With e at 1000 and a length of 100, the archive
        // starts at 892.
        if (!read || length > e - 8 - k_headerBytes)
            return false;
        e = e - 8 - length;
        if (embeddedArchiveOffset)
            *embeddedArchiveOffset = e;
        if (embeddedArchiveLength)
            *embeddedArchiveLength = length;
    }
    // IO_SIGNED together with IO_SIGNED_CUSTOM_KEY takes nothing off, unless IO_SELF_SIGNED is set
    // too.
    if ((version & IO_SELF_SIGNED) || ((version & IO_SIGNED) && !(version & IO_SIGNED_CUSTOM_KEY)))
    {
        if (e < k_headerBytes + k_signatureBlockBytes)
            return false;
        e -= k_signatureBlockBytes;
    }
    end = e;
    return true;
}

// Moves the file position without restoring it. On false the index may be partly overwritten and
// must not be used.
bool ReadTrailingIndexTable(const QX::FileHandle& file, Index& index, std::string& why)
{
    const uint64_t size = file.GetSize();
    uint32_t magic = 0;
    if (size >= k_headerBytes + 24)
    {
        file.Seek(static_cast<size_t>(size - 4));
        file.ReadUInt(magic);
    }
    if (magic != IO_INDEX_TABLE_DONE)
    {
        why = "it does not end with a complete index";
        return false;
    }
    uint64_t offset = 0;
    file.Seek(static_cast<size_t>(size - 12));
    file.ReadUInt64(offset);
    std::string table;
    bool placed = offset >= k_headerBytes && offset <= size - 24;
    if (placed)
    {
        table.resize(static_cast<size_t>(size - offset));
        file.Seek(static_cast<size_t>(offset));
        placed = file.Read(&table[0], table.size());
    }
    if (placed)
    {
        int32_t count = -1;
        std::memcpy(&count, table.data() + 8, sizeof(count));
        // Checked before parsing, so a damaged count never decides how much is allocated: 1024
        // entries need exactly 24 + 8192 = 8216 bytes.
        placed = count >= 0 && 24 + 8 * static_cast<uint64_t>(count) == table.size();
    }
    // A new Index already holds the finished magic word; clearing it makes the test below prove
    // that one was really read.
    index.index_magicword = 0;
    if (placed)
    {
        try
        {
            QX::FileHandle memory(new QX::MemoryFileNoCopy(table.data(), table.size()), file.GetPath());
            index.ReadTable(memory);
        }
        catch (const std::exception&)
        {
            placed = false;
        }
    }
    // The table must name the very place it was read from.
    if (!placed || index.index_magicword != IO_INDEX_TABLE_DONE || index.indexOffset != offset)
    {
        why = "its index table is damaged";
        return false;
    }
    return true;
}
} // namespace ProjectIO
