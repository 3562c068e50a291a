#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "foundation/memorymanagement/memoryreserver.h"
#include "qxframework/qxexport.h"

namespace RasterDetail
{
struct HalvedRows;
} // namespace RasterDetail

// A box of voxels (x fastest, then y, then z) in one of twenty voxel formats,
// held in one contiguous byte buffer. Every row starts on a 4-byte boundary:
// the row stride is x * bytes per voxel rounded up to a multiple of 4; slices
// are not padded. Padding bytes are zero when this class allocates the buffer.
//
// A Raster is a handle: a copy shares the buffer and the memory reservation
// (two reference counts). Operations never change the voxels of a raster they
// receive as an argument, and every operation that makes a new block
// allocates a new buffer. Failing operations report an assertion and return
// the empty raster (or leave the receiver unchanged).
class ORV_API Raster
{
public:
    // Sample type and channel count of a voxel; channels are interleaved,
    // channel 0 first. The values are stored in files.
    enum DataType : int32_t
    {
        R8 = 0,
        R16 = 1,
        R32 = 2,
        RG8 = 3,
        RG16 = 4,
        RG32 = 5,
        RGB8 = 6,
        RGB16 = 7,
        RGB32 = 8,
        RGBA8 = 9,
        RGBA16 = 10,
        RGBA32 = 11,
        RF = 12,
        RGF = 13,
        RGBF = 14,
        RGBAF = 15,
        RHF = 16,
        RGHF = 17,
        RGBHF = 18,
        RGBAHF = 19,
    };

    // The empty raster: size (0,0,0), R8, no buffer, length 0.
    Raster();
    Raster(const Raster& other);
    Raster& operator=(const Raster& other);
    // The source keeps its type and size but loses buffer, length and
    // reservation.
    Raster(Raster&& other) noexcept;
    Raster& operator=(Raster&& other) noexcept;
    ~Raster();

    // A new zero-filled buffer of stride * y * z bytes.
    static Raster ConstructEmpty(DataType type, const glm::ivec3& size);
    // The other raster's description (type, size, reservation, file-mapped
    // flag) over a new zero-filled buffer of its length.
    static Raster ConstructEmpty(const Raster& other);
    // Adopts data without copying; the caller guarantees at least
    // stride * y * z bytes laid out with padded rows.
    static Raster ConstructFromData(DataType type, const glm::ivec3& size, std::shared_ptr<unsigned char> data);
    // A raster whose buffer is a writable shared mapping of the file at path
    // (created when missing). The file is locked against a second mapping and
    // removed when the last copy of the raster goes.
    static Raster ConstructEmptyFileMapped(DataType type, const glm::ivec3& size, const std::string& path);

    // Splits this raster's data length off reservation and keeps that part,
    // releasing the share held before; the rest stays with the caller.
    void AssignMemoryReservation(MemoryReservation reservation);
    // Takes ownership of a buffer allocated with new[] (released with
    // delete[]); the description and length are left as they are.
    void AdoptBuffer(unsigned char* buffer);

    glm::ivec3 GetSize() const { return glm::ivec3(m_size); }
    DataType GetDataType() const { return m_dataType; }
    // Changes the type only; the buffer is not touched.
    void SetDataType(DataType type) { m_dataType = type; }
    uint64_t GetDataSize() const { return m_dataSize; }
    // Bytes of the raster's serialised record: the length plus 16.
    uint64_t size() const { return m_dataSize + 16; }

    uint64_t GetBytesPerVoxel() const { return GetBytesPerVoxel(m_dataType); }
    // 0 for a value outside the enumeration.
    static uint64_t GetBytesPerVoxel(DataType type);
    // R8 ... RGBA32.
    static bool IsIntegerType(DataType type);

    // x * bytes per voxel.
    uint64_t GetScanLineSize() const;
    // The row stride: the scan line rounded up to a multiple of 4.
    uint64_t GetScanLineSizeAligned() const;
    // Start of row (y, z) with the padded stride, or with the unpadded row
    // length when aligned is false. No bounds check.
    unsigned char* GetScanLinePtr(int y, int z, bool aligned = true);
    const unsigned char* GetScanLinePtr(int y, int z, bool aligned = true) const;
    // Start of the buffer (null without one).
    unsigned char* GetData() { return m_data.get(); }
    const unsigned char* GetData() const { return m_data.get(); }

    // The length is not zero and equals stride * y * z.
    bool Valid() const;
    // Octree child offset of index 0..7 (x bit 0, y bit 1, z bit 2);
    // (-1000,-1000,-1000) for any other index.
    static glm::ivec3 GetMask(int index);

    // Replaces this raster with the contents of a raster file. A file that
    // cannot be read, or whose header does not describe its own voxels,
    // leaves the raster unchanged and returns false.
    bool Import(std::string path);
    // Writes path + ".tmp" (24-byte header, then the voxels as one LZ4 block
    // or raw) and renames it to path. False, with the old file untouched,
    // when anything fails.
    bool Export(std::string path) const;

    // --- Block operations. New rasters: -----------------------------------
    // The box at pos of the given size.
    Raster Crop(const glm::ivec3& pos, const glm::ivec3& size) const;
    // Nearest-neighbour resampling to size. With aligned false both rasters
    // are addressed with unpadded rows.
    Raster Resize(const glm::ivec3& size, bool aligned = true) const;
    // Result axis a runs along source axis order[a]; order is a permutation
    // of 0 (x), 1 (y), 2 (z).
    Raster Transpose(const glm::ivec3& order) const;
    // Rows of every slice in reverse order.
    Raster MirrorY() const;
    // Half the size (odd extents drop their last voxel). Each voxel is the
    // rounded average of its eight children, or with mostFrequent the child
    // value that first reaches the highest count (label rasters). Along an
    // axis, the last border result voxels take only even children.
    Raster DownSample2X(const glm::ivec3& border = glm::ivec3(0), bool mostFrequent = false) const;
    // The same halving written into target (same type) at position, without
    // a raster of its own; false, target unchanged, when it does not fit.
    bool DownSample2XInto(Raster& target, const glm::ivec3& position, const glm::ivec3& border = glm::ivec3(0),
                          bool mostFrequent = false) const;
    // The given channel alone, same sample type.
    Raster ExtractChannel(int channel) const;
    // Same channels as 8-bit, 16-bit or float samples. Integers keep their
    // top bits (8-bit to 16-bit keeps the value); floats scale by 255 or
    // 65535 and are clamped; integers to float scale into [0, 1].
    Raster ConvertTo8Bit() const;
    Raster ConvertTo16Bit() const;
    Raster ConvertToFloat() const;
    // One channel as R16; 8-bit values move to the high byte.
    Raster ConvertToR16Bit(int channel) const;
    // Integers complemented, floats 1 - v.
    Raster Inverse() const;
    // Widens range (lowest, highest) by the finite samples of every channel
    // in the box at pos of the given size (clipped to the raster) of a float,
    // half-float or 32-bit integer raster; false, range unchanged, when the
    // box holds none or the samples are of 8 or 16 bits.
    bool WidenFiniteRange(const glm::ivec3& pos, const glm::ivec3& size, glm::vec2& range) const;
    // v * scale + offset, truncated and clamped for 8 and 16 bits.
    Raster LinearTransform(float scale, float offset) const;
    // The channels of a, then b, (c, d) side by side; same sample type and
    // size, at most four channels in all.
    static Raster Combine(Raster a, Raster b);
    static Raster Combine(Raster a, Raster b, Raster c);
    static Raster Combine(Raster a, Raster b, Raster c, Raster d);

    // --- Block operations. In place: ---------------------------------------
    // Zeroes the box.
    void Clear(const glm::ivec3& pos, const glm::ivec3& size);
    // Copies r (same type) in at pos. Rows of r, and of this raster, whose
    // length shows they are unpadded are read or written unpadded.
    void Place(Raster r, const glm::ivec3& pos);
    // Nearest-neighbour resampling of r into the box (pos, size).
    void PlaceResized(Raster r, const glm::ivec3& pos, const glm::ivec3& size);
    // Each voxel of r repeated factor times per axis, written at pos and
    // clipped to this raster.
    void PlaceUpSampled(Raster r, const glm::ivec3& factor, const glm::ivec3& pos);
    // Swaps the bytes of every 16- or 32-bit sample (the whole buffer).
    void FixBigEndian();
    // Two's-complement samples to offset binary (the whole buffer); floating
    // types are left alone.
    void FixSigned();

private:
    static Raster Allocate(DataType type, const glm::ivec3& size);
    // Whether the buffer holds every padded row its size needs.
    bool HoldsPaddedRows() const;
    // The halving behind DownSample2X and DownSample2XInto.
    void Halve(const RasterDetail::HalvedRows& result, const glm::ivec3& border, bool mostFrequent) const;
    // Releases the written range of a file-mapped buffer from the working set
    // and backs off while the machine's memory is nearly full.
    void AfterFileMappedWrite(const unsigned char* start, uint64_t length) const;

    std::shared_ptr<unsigned char> m_data;
    uint64_t m_dataSize = 0;
    MemoryReservation m_reservation;
    bool m_fileMapped = false;
    glm::uvec3 m_size{0u, 0u, 0u};
    DataType m_dataType = R8;
};
