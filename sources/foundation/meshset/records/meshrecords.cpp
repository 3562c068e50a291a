/*
 * Packs mesh geometry and material images into LZ4 records, unpacks and checks them, and settles
 * the names of the files that hold them. One Layout template per record type is run by three
 * codecs, FileCodec for files and StoreWriter and StoreReader for the project store, so field
 * order is the same in both forms. Sizes found in a record are compared with the bytes present
 * before memory is taken for them. A geometry record goes through CheckGeometryRecord, then
 * DecodeBlock, then CheckIndices on the decoded indices. File lookup prefers today's names and
 * falls back to the older ones, where two meshes can share one material file.
 */
#include "foundation/meshset/records/meshrecords.h"

#include <lz4.h>
#include <lz4hc.h>

#include <cstring>
#include <limits>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace
{
namespace fs = boost::filesystem;

// The failure numbers of one kind of byte array, as its elements would have.
struct ByteOps
{
    const char* writeOp;
    int writeNumber;
    const char* readOp;
    int readNumber;
};
// Both kinds name the same operations and differ in the numbers, which tell a geometry failure
// from a texture one.
constexpr ByteOps k_geometryBytes = {"WriteByte", 70, "ReadByte", 183};
constexpr ByteOps k_textureBytes = {"WriteByte", 54, "ReadByte", 175};
constexpr int k_writeInt = 78;
constexpr int k_readInt = 191;

const char* const k_geometryExtension = ".orvmesh";
const char* const k_materialExtension = ".mtl";

bool EndsWith(const std::string& text, const std::string& end)
{
    // The length test comes first because the subtraction would wrap for a text shorter than the
    // ending. The comparison is case-sensitive, and a text equal to the ending counts.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether a folder holds a regular file (not a link) of that name.
std::function<bool(const std::string&)> FilesIn(const fs::path& folder)
{
    // The folder is captured by value, so the function may outlive the path it was made from. With
    // the error code a missing file answers false and does not throw.
    return [folder](const std::string& file) {
        boost::system::error_code error;
        return fs::is_regular_file(fs::symlink_status(folder / file, error));
    };
}

// A name that one of today's files has: any record, or the material of a
// mesh whose record is there.
bool IsCurrentName(const std::string& file, const std::function<bool(const std::string&)>& exists)
{
    if (EndsWith(file, k_geometryExtension))
        return true;
    const std::string material = k_materialExtension;
    // "x.obj.mtl" is current only while "x.obj.orvmesh" exists; without that record it may be a
    // file under an older name.
    return EndsWith(file, material) &&
           exists(file.substr(0, file.size() - material.size()) + k_geometryExtension);
}

// The one statement of each record's layout, run by a file or a store codec.
template <typename Codec>
void Layout(Codec& c, MeshGeometryRecord& r)
{
    // The order of these calls is the stored format: moving, adding or dropping one makes records
    // already written unreadable. The record is not const because the same template also fills it.
    c.Bytes(r.vertexData, k_geometryBytes);
    c.Int(r.vertexDataSize);
    c.Int(r.floatsPerVertex);
    c.Bytes(r.indexData, k_geometryBytes);
    c.Int(r.indexDataSize);
    c.Int(r.indexSize);
    c.Vec3(r.boundsMin);
    c.Vec3(r.boundsMax);
}

template <typename Codec>
void Layout(Codec& c, MeshTextureRecord& r)
{
    c.Int(r.dataType);
    c.Int(r.sizeX);
    c.Int(r.sizeY);
    c.Int(r.layerCount);
    // The blob carries its own 8 byte header, built in MakeTextureRecord, inside the counted
    // bytes.
    c.Bytes(r.blob, k_textureBytes);
    c.Vec3List(r.reserved);
}

// A count read back: negative fails as its ReadInt; more elements than the
// bytes left can hold fail as the element read would, before anything grows.
size_t CheckedCount(int32_t count, size_t remaining, size_t elementSize, const char* elementOp, int elementNumber)
{
    // The checks rely on Fail not returning: a count of -1 would otherwise become a huge size_t
    // below.
    if (count < 0)
        QXSerialisation::Fail("ReadInt", k_readInt);
    // The bytes left are divided, since multiplying the count could overflow on a 32-bit size_t.
    // With 100 bytes left and 12 byte elements, 8 pass and 9 fail.
    if (static_cast<size_t>(count) > remaining / elementSize)
        QXSerialisation::Fail(elementOp, elementNumber);
    return static_cast<size_t>(count);
}

// The file form: through a serialiser, in its direction.
struct FileCodec
{
    QXSerialisation::Serialiser& s;

    void Int(int32_t& v) { s.Field(v); }
    void Vec3(glm::vec3& v) { s.Field(v); }
    void Bytes(std::vector<uint8_t>& v, const ByteOps& ops)
    {
        if (s.writing)
        {
            // An empty array is its count alone; no data call follows it, in either direction.
            s.WriteCount(v.size());
            if (!v.empty() && !s.handle.Write(reinterpret_cast<const char*>(v.data()), v.size()))
                QXSerialisation::Fail(ops.writeOp, ops.writeNumber);
            return;
        }
        int32_t count = 0;
        s.Read(count);
        v.clear();
        // The count has been read by now, so Remaining covers just what follows it.
        v.resize(CheckedCount(count, s.Remaining(), 1, ops.readOp, ops.readNumber));
        if (!v.empty() && !s.handle.Read(reinterpret_cast<char*>(v.data()), v.size()))
            QXSerialisation::Fail(ops.readOp, ops.readNumber);
    }
    void Vec3List(std::vector<glm::vec3>& v)
    {
        if (s.writing)
        {
            s.WriteCount(v.size());
            for (const glm::vec3& p : v)
                s.Write(p);
            return;
        }
        int32_t count = 0;
        s.Read(count);
        v.clear();
        // Too large a count fails here under the same name and number as a negative one.
        v.resize(CheckedCount(count, s.Remaining(), sizeof(glm::vec3), "ReadInt", k_readInt));
        for (glm::vec3& p : v)
            s.Read(p);
    }
};

// The write-only store form. It takes references that are not const to fit Layout, but changes
// nothing through them.
struct StoreWriter
{
    ProjectIO::ValueWriter& w;

    void Int(int32_t& v) { ProjectIO::WriteValue(w, v); }
    void Vec3(glm::vec3& v) { ProjectIO::WriteValue(w, v); }
    void Bytes(std::vector<uint8_t>& v, const ByteOps&)
    {
        // The count is stored as an int32, so a longer array is refused before any of it is
        // written.
        if (v.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            QXSerialisation::FailTooLong(v.size(), k_writeInt);
        ProjectIO::WriteValue(w, static_cast<int32_t>(v.size()));
        w.WriteBytes(v.data(), v.size());
    }
    void Vec3List(std::vector<glm::vec3>& v)
    {
        ProjectIO::WriteValue(w, static_cast<int32_t>(v.size()));
        for (const glm::vec3& p : v)
            ProjectIO::WriteValue(w, p);
    }
};

// The read-only store form, the mirror of StoreWriter: an int32 count, then the elements. Arrays
// are cleared first, so nothing of the record's earlier content stays in them.
struct StoreReader
{
    ProjectIO::ValueReader& r;

    void Int(int32_t& v) { ProjectIO::ReadValue(r, v); }
    void Vec3(glm::vec3& v) { ProjectIO::ReadValue(r, v); }
    void Bytes(std::vector<uint8_t>& v, const ByteOps& ops)
    {
        int32_t count = 0;
        r.ReadBytes(&count, sizeof(count), "ReadInt", k_readInt);
        v.clear();
        v.resize(CheckedCount(count, r.Remaining(), 1, ops.readOp, ops.readNumber));
        r.ReadBytes(v.data(), v.size(), ops.readOp, ops.readNumber);
    }
    void Vec3List(std::vector<glm::vec3>& v)
    {
        int32_t count = 0;
        r.ReadBytes(&count, sizeof(count), "ReadInt", k_readInt);
        v.clear();
        v.resize(CheckedCount(count, r.Remaining(), sizeof(glm::vec3), "ReadInt", k_readInt));
        for (glm::vec3& p : v)
            ProjectIO::ReadValue(r, p);
    }
};

// LZ4 cannot expand one input byte into more than 255 output bytes, so a
// stated size beyond that is a damaged record, refused before allocating.
bool DecodableSize(size_t compressed, int64_t size)
{
    // A negative size has to go first, as the cast below would turn it into a huge positive one.
    if (size < 0)
        return false;
    if (compressed == 0)
        return size == 0;
    // 10 compressed bytes may state up to 2550 bytes. Both sides are 64 bits wide, so the product
    // does not overflow for a block that fits in memory.
    return static_cast<uint64_t>(size) <= static_cast<uint64_t>(compressed) * 255u;
}

template <typename Index>
std::string FirstIndexOutOfRange(const Index* indices, size_t count, int32_t vertexCount)
{
    for (size_t i = 0; i < count; ++i)
    {
        // Widening to 64 bits keeps a 32-bit index such as 4294967295 large; as an int32 it would
        // turn negative and pass. With 8 vertices, index 7 passes and 8 is reported. No indices at
        // all give an empty string, which means no problem.
        if (static_cast<int64_t>(indices[i]) >= vertexCount)
            return "index " + std::to_string(i) + " is " + std::to_string(indices[i]) + ", past the " +
                   std::to_string(vertexCount) + " vertices";
    }
    return std::string();
}

// True only when the record was serialised and committed. A failure while serialising arrives as
// an exception, skips Commit and becomes the text in why, as do the writer's own errors. why may
// be null and is left alone on success.
template <typename Record>
bool WriteFile(const fs::path& path, const Record& record, std::string* why)
{
    QX::AtomicFileWriter writer(path);
    std::string problem;
    if (!writer.Valid())
    {
        problem = writer.GetError();
    }
    else
    {
        try
        {
            QXSerialisation::Write(writer.GetHandle(), record);
            if (writer.Commit())
                return true;
            problem = writer.GetError();
        }
        catch (const std::exception& error)
        {
            problem = error.what();
        }
    }
    if (why)
        *why = problem;
    return false;
}
} // namespace

bool MeshGeometryRecord::operator==(const MeshGeometryRecord& o) const
{
    // The packed bytes are compared, not the decoded data: the same mesh compressed in another way
    // counts as different. The bounds are compared exactly, so a NaN in them makes a record
    // unequal even to itself.
    return vertexData == o.vertexData && vertexDataSize == o.vertexDataSize && floatsPerVertex == o.floatsPerVertex &&
           indexData == o.indexData && indexDataSize == o.indexDataSize && indexSize == o.indexSize &&
           boundsMin == o.boundsMin && boundsMax == o.boundsMax;
}

bool MeshTextureRecord::operator==(const MeshTextureRecord& o) const
{
    return dataType == o.dataType && sizeX == o.sizeX && sizeY == o.sizeY && layerCount == o.layerCount &&
           blob == o.blob && reserved == o.reserved;
}

void Serialise(QXSerialisation::Serialiser& s, MeshGeometryRecord& record)
{
    // One function serves loading and saving, as the codec asks the serialiser for its direction.
    FileCodec codec{s};
    Layout(codec, record);
}

void Serialise(QXSerialisation::Serialiser& s, MeshTextureRecord& record)
{
    FileCodec codec{s};
    Layout(codec, record);
}

namespace ProjectIO
{
void WriteValue(ValueWriter& w, const MeshGeometryRecord& record)
{
    StoreWriter codec{w};
    // The cast is needed because Layout also serves reading; StoreWriter only reads through the
    // reference, so the caller's record stays unchanged.
    Layout(codec, const_cast<MeshGeometryRecord&>(record));
}

void WriteValue(ValueWriter& w, const MeshTextureRecord& record)
{
    StoreWriter codec{w};
    Layout(codec, const_cast<MeshTextureRecord&>(record));
}

void ReadValue(ValueReader& r, MeshGeometryRecord& record)
{
    StoreReader codec{r};
    // Fields are overwritten one after the other, so a failure part way leaves the record half
    // filled.
    Layout(codec, record);
}

void ReadValue(ValueReader& r, MeshTextureRecord& record)
{
    StoreReader codec{r};
    Layout(codec, record);
}

MeshGeometryRecord DBGetMeshGeometryRecord(const DBAccessor& db, const std::string& key,
                                           const MeshGeometryRecord& fallback)
{
    return db.Get(key, fallback);
}

bool DBGetAllMeshGeometryRecord(const DBAccessor& db, const std::string& prefix,
                                std::vector<std::pair<std::string, MeshGeometryRecord>>& out)
{
    return db.GetAll(prefix, out);
}

MeshTextureRecord DBGetMeshTextureRecord(const DBAccessor& db, const std::string& key,
                                         const MeshTextureRecord& fallback)
{
    return db.Get(key, fallback);
}

MeshTextureRecord DBGetItemMeshTextureRecord(const DBAccessor& db, const std::string& item,
                                             const MeshTextureRecord& fallback)
{
    return db.GetInExperiment(item, fallback);
}
} // namespace ProjectIO

namespace MeshRecords
{
// Returns the first problem, or an empty string. It judges only the numbers: nothing is
// decompressed, so damaged blocks show up in DecodeBlock and bad index values in CheckIndices.
std::string CheckGeometryRecord(const MeshGeometryRecord& r)
{
    // This test and the next must stay ahead of the rest, since the two values are divisors below
    // and a zero would be a division by zero.
    if (r.floatsPerVertex < 4 || r.floatsPerVertex > 7)
        return "floats per vertex " + std::to_string(r.floatsPerVertex) + " is not 4 to 7";
    if (r.indexSize != 2 && r.indexSize != 4)
        return "index size " + std::to_string(r.indexSize) + " is not 2 or 4";
    // With 5 floats a vertex takes 20 bytes: 60 bytes are 3 vertices, 50 are refused.
    if (r.vertexDataSize < 0 || r.vertexDataSize % (r.floatsPerVertex * 4) != 0)
        return "vertex bytes " + std::to_string(r.vertexDataSize) + " are not whole vertices of " +
               std::to_string(r.floatsPerVertex * 4) + " bytes";
    if (r.indexDataSize < 0 || r.indexDataSize % r.indexSize != 0)
        return "index bytes " + std::to_string(r.indexDataSize) + " are not whole indices of " +
               std::to_string(r.indexSize) + " bytes";
    if (!DecodableSize(r.vertexData.size(), r.vertexDataSize))
        return std::to_string(r.vertexData.size()) + " compressed bytes cannot hold " +
               std::to_string(r.vertexDataSize) + " vertex bytes";
    if (!DecodableSize(r.indexData.size(), r.indexDataSize))
        return std::to_string(r.indexData.size()) + " compressed bytes cannot hold " +
               std::to_string(r.indexDataSize) + " index bytes";
    return std::string();
}

int32_t VertexCount(const MeshGeometryRecord& r)
{
    // Guarded against zero, so it can be asked of a default or unchecked record. Dividing in two
    // steps avoids overflow in floatsPerVertex * 4: 120 bytes at 5 floats give 24 floats' worth,
    // then 6 vertices.
    return r.floatsPerVertex > 0 ? r.vertexDataSize / r.floatsPerVertex / 4 : 0;
}

int32_t IndexCount(const MeshGeometryRecord& r)
{
    return r.indexSize > 0 ? r.indexDataSize / r.indexSize : 0;
}

// Succeeds only when the block decodes to exactly size bytes, and out must have room for them.
// After a failure out may already be partly written.
bool DecodeBlock(const uint8_t* block, size_t blockSize, void* out, size_t size)
{
    // LZ4 takes its lengths as int, so larger ones are refused before the casts.
    if (size > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        blockSize > static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;
    if (blockSize == 0)
        return size == 0;
    // A stated size of 0 still has to be what the block holds.
    char spare = 0;
    // LZ4 encodes empty input as a block of one byte, so size 0 may come with a block. The spare
    // byte gives LZ4 a valid destination then, and out may be null.
    char* destination = size ? static_cast<char*>(out) : &spare;
    const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(block), destination,
                                            static_cast<int>(blockSize), static_cast<int>(size));
    // A negative result means a malformed block or one that needs more room; a smaller one means
    // the block holds less than was stated.
    return decoded >= 0 && static_cast<size_t>(decoded) == size;
}

// The slower, denser compression used for geometry. Input beyond LZ4's limit throws, as a geometry
// record has no raw form to fall back on.
std::vector<uint8_t> CompressBlockHC(const void* data, size_t size)
{
    if (size > static_cast<size_t>(LZ4_MAX_INPUT_SIZE))
        throw std::runtime_error("Mesh data of " + std::to_string(size) + " bytes is too large for one LZ4 block");
    // The bound is the worst case, slightly more than the input: 1000 bytes give 1000 + 3 + 16 =
    // 1019. Room therefore cannot run out, and the vector is cut to the real length afterwards.
    std::vector<uint8_t> out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(size))));
    const int n = LZ4_compress_HC(static_cast<const char*>(data), reinterpret_cast<char*>(out.data()),
                                  static_cast<int>(size), static_cast<int>(out.size()), 9);
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}

std::vector<uint8_t> CompressBlockFast(const void* data, size_t size)
{
    // An empty result instead of a throw: MakeTextureRecord takes it as a sign to store the image
    // raw.
    if (size > static_cast<size_t>(LZ4_MAX_INPUT_SIZE))
        return {};
    std::vector<uint8_t> out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(size))));
    const int n = LZ4_compress_default(static_cast<const char*>(data), reinterpret_cast<char*>(out.data()),
                                       static_cast<int>(size), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}

std::string CheckIndices(const uint16_t* indices, size_t count, int32_t vertexCount)
{
    return FirstIndexOutOfRange(indices, count, vertexCount);
}

std::string CheckIndices(const uint32_t* indices, size_t count, int32_t vertexCount)
{
    return FirstIndexOutOfRange(indices, count, vertexCount);
}

// The bounds are stored as given and not worked out from the vertices. The arrays must hold as
// many bytes as the counts and sizes multiply to.
MeshGeometryRecord MakeGeometryRecord(const float* vertices, int32_t vertexCount, int32_t floatsPerVertex,
                                      const void* indices, int32_t indexCount, int32_t indexSize,
                                      const glm::vec3& boundsMin, const glm::vec3& boundsMax)
{
    MeshGeometryRecord r;
    const size_t vertexBytes = static_cast<size_t>(vertexCount) * static_cast<size_t>(floatsPerVertex) * 4;
    const size_t indexBytes = static_cast<size_t>(indexCount) * static_cast<size_t>(indexSize);
    // The byte sizes are stored as int32. LZ4's own limit is a little lower, so sizes between the
    // two pass here and throw in CompressBlockHC.
    if (vertexBytes > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
        indexBytes > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::runtime_error("Mesh data too large for a mesh record");
    r.vertexData = CompressBlockHC(vertices, vertexBytes);
    r.vertexDataSize = static_cast<int32_t>(vertexBytes);
    r.floatsPerVertex = floatsPerVertex;
    r.indexData = CompressBlockHC(indices, indexBytes);
    r.indexDataSize = static_cast<int32_t>(indexBytes);
    r.indexSize = indexSize;
    r.boundsMin = boundsMin;
    r.boundsMax = boundsMax;
    return r;
}

MeshTextureRecord MakeTextureRecord(const Raster& image, bool* compressed)
{
    const size_t n = static_cast<size_t>(image.GetDataSize());
    // The 8 header bytes are kept free, so that the whole blob still fits an int32 count.
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 8)
        throw std::runtime_error("Material image too large for a texture record");
    MeshTextureRecord r;
    const glm::ivec3 size = image.GetSize();
    r.dataType = static_cast<int32_t>(image.GetDataType());
    r.sizeX = size.x;
    r.sizeY = size.y;
    r.layerCount = size.z;
    std::vector<uint8_t> payload = CompressBlockFast(image.GetData(), n);
    // Compression has to gain something: a payload as long as the image, or none at all, means
    // raw.
    const bool smaller = !payload.empty() && payload.size() < n;
    // The header is the payload's compressed length, or -1 for raw, then the image's length. 1000
    // bytes packed to 400 give {400, 1000} and a blob of 408 bytes; packed to 1005 they give {-1,
    // 1000} and a blob of 1008. An empty image is {-1, 0} alone.
    const int32_t words[2] = {smaller ? static_cast<int32_t>(payload.size()) : -1, static_cast<int32_t>(n)};
    r.blob.resize(8);
    std::memcpy(r.blob.data(), words, 8);
    if (smaller)
        r.blob.insert(r.blob.end(), payload.begin(), payload.end());
    else if (n)
        r.blob.insert(r.blob.end(), image.GetData(), image.GetData() + n);
    if (compressed)
        *compressed = smaller;
    return r;
}

// Reverses MakeTextureRecord. The header is checked against the raster's dimensions and the bytes
// present before the raster is made, and the status turns READY only once the pixels are in place.
// An empty blob returns the result as constructed, without a problem text.
MaterialImage DecodeMaterialImage(const MeshTextureRecord& r)
{
    MaterialImage result;
    if (r.blob.empty())
        return result;
    const auto damaged = [&result](const std::string& problem) {
        result.status = MaterialImage::DAMAGED;
        result.problem = problem;
        return result;
    };
    const Raster::DataType type = static_cast<Raster::DataType>(r.dataType);
    // The type comes from stored data and is used below for the voxel size, so only these four go
    // on.
    if (type != Raster::RGB8 && type != Raster::RGB16 && type != Raster::RGBA8 && type != Raster::RGBA16)
    {
        result.status = MaterialImage::UNSUPPORTED;
        return result;
    }
    if (r.blob.size() < 8)
        return damaged("the image blob holds " + std::to_string(r.blob.size()) + " bytes, fewer than its 8 header bytes");
    int32_t words[2] = {0, 0};
    std::memcpy(words, r.blob.data(), 8);
    const size_t payload = r.blob.size() - 8;
    if (r.sizeX <= 0 || r.sizeY <= 0 || r.layerCount <= 0)
        return damaged("the image size " + std::to_string(r.sizeX) + " x " + std::to_string(r.sizeY) + " x " +
                       std::to_string(r.layerCount) + " is empty or negative");
    // The raster's own length: rows padded to 4 bytes.
    const unsigned __int128 length =
        static_cast<unsigned __int128>((static_cast<uint64_t>(r.sizeX) * Raster::GetBytesPerVoxel(type) + 3) &
                                       ~uint64_t(3)) *
        static_cast<uint64_t>(r.sizeY) * static_cast<uint64_t>(r.layerCount);
    // The sign is tested first, since a negative length would become a huge unsigned one in the
    // comparison.
    if (words[1] < 0 || static_cast<unsigned __int128>(words[1]) != length)
        return damaged("the image holds " + std::to_string(words[1]) + " bytes where its raster has " +
                       std::to_string(static_cast<unsigned long long>(length)));
    const size_t n = static_cast<size_t>(words[1]);
    if (words[0] == -1)
    {
        if (payload != n)
            return damaged("the raw image has " + std::to_string(payload) + " bytes, not " + std::to_string(n));
    }
    else if (words[0] < 0 || static_cast<size_t>(words[0]) != payload)
    {
        return damaged("the compressed image length " + std::to_string(words[0]) + " is not the " +
                       std::to_string(payload) + " bytes that follow");
    }
    else if (!DecodableSize(payload, static_cast<int64_t>(n)))
    {
        return damaged(std::to_string(payload) + " compressed bytes cannot hold an image of " + std::to_string(n));
    }
    Raster raster = Raster::ConstructEmpty(type, glm::ivec3(r.sizeX, r.sizeY, r.layerCount));
    // The raster's own size is compared as well, because n bytes are about to be written into it.
    if (raster.GetDataSize() != n || !raster.GetData())
        return damaged("no memory for an image of " + std::to_string(n) + " bytes");
    if (words[0] == -1)
    {
        std::memcpy(raster.GetData(), r.blob.data() + 8, n);
    }
    else
    {
        if (!DecodeBlock(r.blob.data() + 8, payload, raster.GetData(), n))
            return damaged("Error while decompressing: the image does not decode to " + std::to_string(n) +
                           " bytes");
    }
    result.status = MaterialImage::READY;
    result.raster = std::move(raster);
    return result;
}

bool MeshFilePaths(const ProjectIO::DBAccessor& db, const fs::path& meshesFolder, const std::string& meshName,
                   fs::path& geometry, fs::path& texture, std::string* why)
{
    return MeshFilePaths(db.GetCurrentExperiment(), meshesFolder, meshName, geometry, texture, why);
}

// Only builds the paths: nothing is looked up or created on disk. On failure geometry and texture
// keep their values and why, if given, says what was wrong.
bool MeshFilePaths(const std::string& experiment, const fs::path& meshesFolder, const std::string& meshName,
                   fs::path& geometry, fs::path& texture, std::string* why)
{
    std::string problem;
    // The experiment becomes a folder name, so it must be valid both as an experiment and as a
    // file name.
    if (!ProjectIO::DBAccessor::IsValidExperimentName(experiment) || !QX::SafePath::IsSafeFileName(experiment))
        problem = "the experiment \"" + experiment + "\" cannot name a folder";
    else if (meshesFolder.empty())
        problem = "the project has no meshes folder";
    else
    {
        const std::string unsafe = QX::SafePath::CheckFileName(meshName);
        if (!unsafe.empty())
            problem = "\"" + meshName + "\" cannot name a file (" + unsafe + ")";
    }
    if (!problem.empty())
    {
        if (why)
            *why = problem;
        return false;
    }
    const fs::path folder = meshesFolder / experiment;
    geometry = folder / GeometryFileName(meshName);
    texture = folder / MaterialFileName(meshName);
    return true;
}

std::string GeometryFileName(const std::string& meshName)
{
    // The extension is added to the whole name, so "x.obj" and "x.ply" keep separate files,
    // "x.obj.orvmesh" and "x.ply.orvmesh".
    return meshName + k_geometryExtension;
}

std::string MaterialFileName(const std::string& meshName)
{
    return meshName + k_materialExtension;
}

std::string OldGeometryFileName(const std::string& meshName)
{
    return meshName;
}

std::string OldMaterialFileName(const std::string& meshName)
{
    // The mesh's own extension is replaced here, so "x.obj" and "x.ply" both give "x.mtl". The
    // checks for shared materials below exist because of this.
    return fs::path(meshName).replace_extension(k_materialExtension).string();
}

// The names are returned whether or not the files exist: with nothing stored they are today's
// names and old is not set here. A record under today's name wins, and older files are not looked
// at then.
StoredMeshNames FindStoredMeshNames(const std::string& meshName, const std::function<bool(const std::string&)>& exists)
{
    StoredMeshNames names;
    names.geometry = GeometryFileName(meshName);
    names.material = MaterialFileName(meshName);
    if (exists(names.geometry))
        return names;
    const std::string oldGeometry = OldGeometryFileName(meshName);
    // A mesh called "x.orvmesh" has as its old name the present record of mesh "x", which must not
    // be taken for its own.
    if (!exists(oldGeometry) || IsCurrentName(oldGeometry, exists))
        return names;
    names.geometry = oldGeometry;
    names.old = true;
    // A mesh named "x.mtl" had one file for both: it is read as the record.
    const std::string oldMaterial = OldMaterialFileName(meshName);
    // A material under today's name is preferred. For "x.obj", "x.mtl" is passed over when
    // "x.orvmesh" exists, because it then belongs to mesh "x".
    if (!exists(names.material) && oldMaterial != oldGeometry && exists(oldMaterial) &&
        !IsCurrentName(oldMaterial, exists))
        names.material = oldMaterial;
    return names;
}

StoredMeshNames FindStoredMeshNames(const fs::path& folder, const std::string& meshName)
{
    return FindStoredMeshNames(meshName, FilesIn(folder));
}

// Tells whether a material file is still needed by another mesh stored under old names, which
// matters before it is moved or removed. Each file of the folder is tried as a mesh name and
// resolved as FindStoredMeshNames would.
bool OldMaterialReadByAnother(const fs::path& folder, const std::string& meshName)
{
    const std::function<bool(const std::string&)> exists = FilesIn(folder);
    const StoredMeshNames own = FindStoredMeshNames(meshName, exists);
    // A material under today's name carries the full mesh name and is not shared in this way.
    if (!own.old || own.material == MaterialFileName(meshName))
        return false;
    boost::system::error_code error;
    // The error code forms do not throw; a folder that cannot be listed ends the loop and gives
    // false.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::string file = it->path().filename().string();
        if (file == own.geometry || file == own.material || !exists(file))
            continue;
        // "x.ply" stored before reads "x.mtl" as "x.obj" does.
        const StoredMeshNames other = FindStoredMeshNames(file, exists);
        if (other.old && other.geometry == file && other.material == own.material)
            return true;
    }
    return false;
}

// Removes only the record under the bare mesh name, not its material. It does not look for a
// record under today's name, so it belongs after that one is written; before, it would delete the
// only copy.
void RemoveOldRecordFile(const fs::path& folder, const std::string& meshName)
{
    const std::function<bool(const std::string&)> exists = FilesIn(folder);
    const std::string old = OldGeometryFileName(meshName);
    // "x.mtl" may as well be the material of "x.obj" stored before.
    if (!exists(old) || IsCurrentName(old, exists) || EndsWith(old, k_materialExtension))
        return;
    boost::system::error_code error;
    fs::remove(folder / old, error);
    // A file that stays is only warned about: once a record has today's name, FindStoredMeshNames
    // no longer looks at the old one.
    if (error)
        Print(PRINT_WARNING, "The old record file %s could not be removed: %s", (folder / old).c_str(),
              error.message().c_str());
}

bool MakeMeshFolders(const fs::path& experimentFolder, std::string* why)
{
    // The parent goes first because create_directory makes one level only; the folder above the
    // parent must exist already.
    for (const fs::path& folder : {experimentFolder.parent_path(), experimentFolder})
    {
        boost::system::error_code error;
        if (fs::is_directory(folder, error))
            continue;
        fs::create_directory(folder, error);
        // The folder itself is looked at, not the result of creating it, so one made by another
        // process in the meantime counts as success.
        if (!fs::is_directory(folder))
        {
            if (why)
                *why = "cannot make the folder " + folder.string() + (error ? ": " + error.message() : "");
            return false;
        }
    }
    return true;
}

bool WriteRecordFile(const fs::path& path, const MeshGeometryRecord& record, std::string* why)
{
    return WriteFile(path, record, why);
}

bool WriteRecordFile(const fs::path& path, const MeshTextureRecord& record, std::string* why)
{
    return WriteFile(path, record, why);
}
} // namespace MeshRecords
