#include "qxframework/qxfilesystem/zipwriter.h"

#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"
#include "qxframework/qxfilesystem/zipformat.h"

#define ZIP_ERROR(...)                                            \
    do                                                            \
    {                                                             \
        Print(PRINT_ERROR, __VA_ARGS__);                          \
        PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);      \
    } while (false)

namespace QX
{
using namespace Zip;

namespace
{
constexpr int kDeflateLevel = 9;
constexpr int kDeflateMemoryLevel = 9;
constexpr int kLz4Level = 9;
constexpr uint16_t kZip64LocalDataSize = 16;
constexpr uint16_t kZip64CentralDataSize = 24;
constexpr size_t kZip64LocalFieldSize = 4 + kZip64LocalDataSize;
constexpr size_t kZip64CentralFieldSize = 4 + kZip64CentralDataSize;

// The MS-DOS time (low half) and date (high half) of a moment, in local time
// as zip tools read it; moments before 1980, which the format cannot hold,
// become its first day.
uint32_t DosStamp(std::time_t moment)
{
    std::tm local{};
    if (!localtime_r(&moment, &local) || local.tm_year < 80)
        return (1u << 5 | 1u) << 16;
    const uint32_t date = static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    const uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return date << 16 | time;
}

// When the entry's source was last changed: the file's time, or now for a
// source that is no file on disk.
uint32_t SourceStamp(const FileHandle& source)
{
    struct stat info;
    const std::string path = source.GetPath().string();
    if (!path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return DosStamp(info.st_mtime);
    return DosStamp(std::time(nullptr));
}

bool DeflateStart(z_stream& stream)
{
    std::memset(&stream, 0, sizeof(stream));
    return deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, kDeflateMemoryLevel, Z_DEFAULT_STRATEGY) ==
           Z_OK;
}

// Reads the whole source from its start; false when any byte is missing.
bool ReadSource(FileHandle& source, std::unique_ptr<char[]>& bytes, size_t& size)
{
    if (!source.Valid())
        return false;
    size = source.GetSize();
    bytes.reset(new (std::nothrow) char[size == 0 ? 1 : size]);
    if (!bytes)
        return false;
    source.Seek(0);
    return size == 0 || source.Read(bytes.get(), size);
}
} // namespace

ZipWriter::ZipWriter(const FileHandle& archive, const char* key_) : file(archive), key(key_ ? key_ : "")
{
}

ZipWriter::~ZipWriter()
{
    Close();
}

bool ZipWriter::Write(const void* data, size_t size)
{
    if (failed)
        return false;
    if (size != 0 && !file.Write(static_cast<const char*>(data), size))
    {
        failed = true;
        return false;
    }
    offset += size;
    return true;
}

bool ZipWriter::PrepareName(const char* name, bool scramble, std::string& stored, uint16_t& flags)
{
    if (closed || failed)
    {
        ZIP_ERROR("Zip archive %s is %s; %s not added", file.GetPath().c_str(), closed ? "closed" : "damaged",
                  name ? name : "");
        return false;
    }
    flags = scramble ? kFlagScrambled : 0;
    stored = NameToArchive(name ? name : "", flags);
    if (stored.empty() || stored.size() > kMaxNameLength)
    {
        ZIP_ERROR("Zip entry name of %d bytes cannot be stored: %s", static_cast<int>(stored.size()),
                  name ? name : "");
        return false;
    }
    if (scramble)
        KeystreamScrambler::ApplyWithKey(&stored[0], stored.size(), key.c_str());
    return true;
}

std::string ZipWriter::LocalHeader(uint16_t flags, uint16_t method, uint32_t stamp, uint32_t crc,
                                   const std::string& name, bool withSizes, uint64_t uncompressed,
                                   uint64_t compressed) const
{
    RecordBuilder r;
    r.U32(kLocalHeaderSignature).U16(kVersionNeeded).U16(flags).U16(method);
    r.U16(static_cast<uint16_t>(stamp & 0xFFFFu)).U16(static_cast<uint16_t>(stamp >> 16)).U32(crc);
    if (withSizes)
        r.U32(kZip64Marker).U32(kZip64Marker);
    else
        r.U32(0).U32(0);
    r.U16(static_cast<uint16_t>(name.size())).U16(withSizes ? kZip64LocalFieldSize : 0).Text(name);
    if (withSizes)
        r.U16(kZip64ExtraId).U16(kZip64LocalDataSize).U64(uncompressed).U64(compressed);
    return r.Bytes();
}

void ZipWriter::AddCentral(const CentralRecord& record, const std::string& name)
{
    centralRecords.push_back(record);
    names.push_back(name);
    centralDirectorySize += kCentralHeaderSize + name.size() + kZip64CentralFieldSize;
}

bool ZipWriter::AddDirectory(const char* name, bool scramble)
{
    std::string text = name ? name : "";
    if (text.empty() || text.back() != '/')
        text += '/';
    std::string stored;
    uint16_t flags;
    if (!PrepareName(text.c_str(), scramble, stored, flags))
        return false;
    const uint64_t headerOffset = offset;
    const uint32_t stamp = DosStamp(std::time(nullptr));
    const std::string header = LocalHeader(flags, kMethodStored, stamp, 0, stored, false, 0, 0);
    if (!Write(header.data(), header.size()))
    {
        ZIP_ERROR("Writing %s failed", text.c_str());
        return false;
    }
    AddCentral(CentralRecord{flags, kMethodStored, stamp, 0, 0, 0, headerOffset}, stored);
    return true;
}

bool ZipWriter::AddFile(const std::string& name, FileHandle source, int method, bool scramble)
{
    return AddFile(name.c_str(), std::move(source), method, scramble);
}

bool ZipWriter::AddFile(const boost::filesystem::path& name, FileHandle source, int method, bool scramble)
{
    return AddFile(name.string().c_str(), std::move(source), method, scramble);
}

bool ZipWriter::AddFile(const char* name, FileHandle source, int method, bool scramble)
{
    std::string stored;
    uint16_t flags;
    if (!PrepareName(name, scramble, stored, flags))
        return false;
    if (method != kMethodStored && method != kMethodDeflated && method != kMethodLz4)
    {
        ZIP_ERROR("Unsupported compression method %d for %s", method, name);
        return false;
    }
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    if (!ReadSource(source, bytes, size))
    {
        ZIP_ERROR("Cannot read %s to add it to the archive", name);
        return false;
    }
    const uint32_t crc = Crc32(0, bytes.get(), size);

    std::unique_ptr<char[]> compressed;
    char* data = bytes.get();
    uint64_t compressedSize = size;
    if (method == kMethodLz4)
    {
        if (size > 0x7FFFFFFFull)
            ZIP_ERROR("Passing maximum LZ4 compression size while zipping %s", name);
        if (size > LZ4_MAX_INPUT_SIZE)
        {
            ZIP_ERROR("Error compressing %s", name);
            return false;
        }
        const int bound = LZ4_compressBound(static_cast<int>(size));
        compressed.reset(new (std::nothrow) char[static_cast<size_t>(bound) + 1]);
        int result = 0;
        if (compressed && size != 0)
            result = LZ4_compress_HC(bytes.get(), compressed.get(), static_cast<int>(size), bound, kLz4Level);
        if (!compressed || (size != 0 && result <= 0))
        {
            ZIP_ERROR("Error compressing %s", name);
            return false;
        }
        data = compressed.get();
        compressedSize = static_cast<uint64_t>(result);
    }
    else if (method == kMethodDeflated)
    {
        if (size > 0xFFFFFFFFull)
            ZIP_ERROR("Passing maximum deflate compression size while zipping %s", name);
        z_stream stream;
        if (!DeflateStart(stream))
        {
            ZIP_ERROR("Error compressing %s", name);
            return false;
        }
        const uint64_t bound = deflateBound(&stream, static_cast<uLong>(size));
        compressed.reset(new (std::nothrow) char[bound]);
        int result = compressed ? Z_OK : Z_MEM_ERROR;
        uint64_t inLeft = size;
        uint64_t outLeft = bound;
        while (result == Z_OK)
        {
            const uInt inPiece = static_cast<uInt>(std::min<uint64_t>(inLeft, UINT_MAX));
            const uInt outPiece = static_cast<uInt>(std::min<uint64_t>(outLeft, UINT_MAX));
            stream.next_in = reinterpret_cast<Bytef*>(bytes.get() + (size - inLeft));
            stream.avail_in = inPiece;
            stream.next_out = reinterpret_cast<Bytef*>(compressed.get() + (bound - outLeft));
            stream.avail_out = outPiece;
            result = deflate(&stream, inPiece == inLeft ? Z_FINISH : Z_NO_FLUSH);
            const uInt consumed = inPiece - stream.avail_in;
            const uInt produced = outPiece - stream.avail_out;
            inLeft -= consumed;
            outLeft -= produced;
            if (result == Z_OK && consumed == 0 && produced == 0)
                result = Z_BUF_ERROR;
        }
        deflateEnd(&stream);
        if (result != Z_STREAM_END)
        {
            ZIP_ERROR("Error compressing %s", name);
            return false;
        }
        data = compressed.get();
        compressedSize = bound - outLeft;
    }
    if (scramble)
        KeystreamScrambler::ApplyWithKey(data, static_cast<size_t>(compressedSize), key.c_str());

    const uint64_t headerOffset = offset;
    const uint32_t stamp = SourceStamp(source);
    const std::string header = LocalHeader(flags, static_cast<uint16_t>(method), stamp, crc, stored, true, size,
                                           compressedSize);
    if (!Write(header.data(), header.size()) || !Write(data, static_cast<size_t>(compressedSize)))
    {
        ZIP_ERROR("Writing %s into the archive failed", name);
        return false;
    }
    AddCentral(CentralRecord{flags, static_cast<uint16_t>(method), stamp, crc, size, compressedSize, headerOffset},
               stored);
    return true;
}

bool ZipWriter::AddFileInParts(const char* name, FileHandle source, int method, bool scramble,
                               std::function<void(float)> progress, bool* cancel)
{
    std::string stored;
    uint16_t flags;
    if (!PrepareName(name, scramble, stored, flags))
        return false;
    if (method != kMethodStored && method != kMethodDeflated)
    {
        ZIP_ERROR("Compression method %d cannot be streamed; %s not added", method, name);
        return false;
    }
    if (!source.Valid())
    {
        ZIP_ERROR("Cannot read %s to add it to the archive", name);
        return false;
    }
    std::unique_ptr<char[]> input(new (std::nothrow) char[kChunkSize]);
    std::unique_ptr<char[]> output(new (std::nothrow) char[kChunkSize]);
    z_stream stream;
    if (!input || !output || (method == kMethodDeflated && !DeflateStart(stream)))
    {
        ZIP_ERROR("Error compressing %s", name);
        return false;
    }
    struct DeflaterEnd
    {
        z_stream* s;
        bool active;
        ~DeflaterEnd()
        {
            if (active)
                deflateEnd(s);
        }
    } deflaterEnd{&stream, method == kMethodDeflated};

    // The header is written again once the CRC and sizes are known.
    const uint64_t headerOffset = offset;
    const size_t headerPosition = file.Tell();
    const uint32_t stamp = SourceStamp(source);
    const std::string provisional =
        LocalHeader(flags, static_cast<uint16_t>(method), stamp, 0, stored, true, 0, 0);
    if (!Write(provisional.data(), provisional.size()))
    {
        ZIP_ERROR("Writing %s into the archive failed", name);
        return false;
    }

    const uint64_t size = source.GetSize();
    source.Seek(0);
    KeystreamScrambler scrambler = KeystreamScrambler::SeedFromKey(key.c_str());
    uint32_t crc = 0;
    uint64_t readTotal = 0;
    uint64_t compressedSize = 0;
    size_t carry = 0; // compressed bytes held back to keep the keystream aligned

    // Runs deflate over the current input until it leaves output space free
    // (or, finishing, until the stream ends), writing what it produces.
    auto drain = [&](int flush) -> bool {
        while (true)
        {
            stream.next_out = reinterpret_cast<Bytef*>(output.get() + carry);
            stream.avail_out = static_cast<uInt>(kChunkSize - carry);
            const int result = deflate(&stream, flush);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return false;
            const size_t total = kChunkSize - stream.avail_out;
            compressedSize += total - carry;
            const bool ended = result == Z_STREAM_END;
            size_t out = total;
            if (scramble && !ended)
                out = total & ~static_cast<size_t>(7);
            if (scramble)
                scrambler.Apply(output.get(), out);
            if (!Write(output.get(), out))
                return false;
            carry = total - out;
            if (carry != 0)
                std::memmove(output.get(), output.get() + out, carry);
            if (ended)
                return true;
            if (stream.avail_out != 0 && (flush != Z_FINISH || result == Z_BUF_ERROR))
                return flush != Z_FINISH;
        }
    };

    std::string failure;
    bool last = size == 0;
    while (!last)
    {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size - readTotal, kChunkSize));
        size_t got = 0;
        source.Read(input.get(), want, &got);
        if (got != want)
        {
            failure = "Cannot read " + std::string(name) + " to add it to the archive";
            break;
        }
        readTotal += got;
        last = readTotal == size;
        crc = Crc32(crc, input.get(), got);
        if (method == kMethodDeflated)
        {
            stream.next_in = reinterpret_cast<Bytef*>(input.get());
            stream.avail_in = static_cast<uInt>(got);
            if (!drain(last ? Z_FINISH : Z_NO_FLUSH))
            {
                failure = failed ? "Writing " + std::string(name) + " into the archive failed"
                                 : "Error compressing " + std::string(name);
                break;
            }
        }
        else
        {
            compressedSize += got;
            if (scramble)
                scrambler.Apply(input.get(), got);
            if (!Write(input.get(), got))
            {
                failure = "Writing " + std::string(name) + " into the archive failed";
                break;
            }
        }
        if (Cancelled(cancel))
        {
            failure = "cancelled";
            break;
        }
        if (progress)
            progress(static_cast<float>(static_cast<double>(readTotal) / static_cast<double>(size)));
    }
    // An empty source still gets a complete deflate stream.
    if (failure.empty() && size == 0 && method == kMethodDeflated)
    {
        stream.next_in = nullptr;
        stream.avail_in = 0;
        if (!drain(Z_FINISH))
            failure = failed ? "Writing " + std::string(name) + " into the archive failed"
                             : "Error compressing " + std::string(name);
    }
    if (!failure.empty())
    {
        if (failure != "cancelled")
            ZIP_ERROR("%s", failure.c_str());
        return false;
    }

    // Final header over the provisional one; its length is the same.
    const std::string header =
        LocalHeader(flags, static_cast<uint16_t>(method), stamp, crc, stored, true, size, compressedSize);
    const size_t endPosition = file.Tell();
    file.Seek(headerPosition);
    const bool rewritten = file.Write(header.data(), header.size());
    file.Seek(endPosition);
    if (!rewritten)
    {
        failed = true;
        ZIP_ERROR("Writing %s into the archive failed", name);
        return false;
    }
    AddCentral(CentralRecord{flags, static_cast<uint16_t>(method), stamp, crc, size, compressedSize, headerOffset},
               stored);
    return true;
}

bool ZipWriter::Close()
{
    if (closed)
        return closeResult;
    closed = true;
    if (failed)
    {
        ZIP_ERROR("Zip archive %s is damaged: a write failed", file.GetPath().c_str());
        return closeResult = false;
    }
    const uint64_t directoryOffset = offset;
    for (size_t i = 0; i < centralRecords.size(); ++i)
    {
        const CentralRecord& c = centralRecords[i];
        const std::string& name = names[i];
        // Every size and offset sits in the ZIP64 field, so all three 32-bit
        // fields carry the marker that sends readers there.
        RecordBuilder r;
        r.U32(kCentralHeaderSignature).U16(kVersionMadeBy).U16(kVersionNeeded).U16(c.flags).U16(c.method);
        r.U16(static_cast<uint16_t>(c.stamp & 0xFFFFu)).U16(static_cast<uint16_t>(c.stamp >> 16));
        r.U32(c.crc32).U32(kZip64Marker).U32(kZip64Marker);
        r.U16(static_cast<uint16_t>(name.size())).U16(kZip64CentralFieldSize).U16(0).U16(0).U16(0).U32(0);
        r.U32(kZip64Marker).Text(name);
        r.U16(kZip64ExtraId).U16(kZip64CentralDataSize).U64(c.uncompressedSize).U64(c.compressedSize);
        r.U64(c.localHeaderOffset);
        if (!Write(r.Bytes().data(), r.Bytes().size()))
            break;
    }
    const uint64_t count = centralRecords.size();
    const uint64_t recordOffset = offset;
    RecordBuilder end;
    end.U32(kZip64EndOfCentralDirectorySignature).U64(kZip64EndOfCentralDirectorySize - 12);
    end.U16(kVersionMadeBy).U16(kVersionNeeded).U32(0).U32(0).U64(count).U64(count);
    end.U64(centralDirectorySize).U64(directoryOffset);
    end.U32(kZip64LocatorSignature).U32(0).U64(recordOffset).U32(1);
    // A count that does not fit in 16 bits is the marker 0xFFFF, which sends
    // standard readers to the ZIP64 record (its low 16 bits mislead them).
    const uint16_t shortCount = static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF));
    end.U32(kEndOfCentralDirectorySignature).U16(0).U16(0).U16(shortCount).U16(shortCount);
    end.U32(kZip64Marker).U32(kZip64Marker).U16(0);
    Write(end.Bytes().data(), end.Bytes().size());
    file.Flush();
    // A disk file whose buffered bytes could not be written refuses even an
    // empty write from then on.
    if (!failed && !file.Write("", 0))
        failed = true;
    if (failed)
        ZIP_ERROR("Writing the directory of zip archive %s failed", file.GetPath().c_str());
    closeResult = !failed;
    return closeResult;
}
} // namespace QX
