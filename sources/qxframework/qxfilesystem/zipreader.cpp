/*
 * Opens a ZIP archive behind a FileHandle, builds a folder tree from its central directory, and
 * serves entries either as memory files or as files written below an extraction folder.
 * Construction goes from the end records through the central headers to the matching local
 * headers, and fills the entries list plus a tree whose folders map file names to indexes in that
 * list. Looking up a file by path walks the tree to such an index, from which the decoding methods
 * work. UnzipTo walks the same tree, streaming an entry to disk where it can and otherwise
 * decoding it in memory first. Reads move the one position of the archive handle, so after
 * construction the mutex guards seek and read together.
 */
#include "qxframework/qxfilesystem/zipreader.h"

#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <new>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxfilesystem/zipformat.h"

// The do/while wrapper makes the two prints one statement, so the macro can be the body of an if
// without braces, as the size messages in OpenFile use it. __FILE__ and __LINE__ give the place of
// use, not of this definition.
#define ZIP_ERROR(...)                                            \
    do                                                            \
    {                                                             \
        Print(PRINT_ERROR, __VA_ARGS__);                          \
        PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);      \
    } while (false)

// Offsets and sizes are kept as uint64_t and cast to size_t for seeking, reading and allocating;
// with a narrower size_t those casts would drop the upper bits.
static_assert(sizeof(size_t) == 8, "entry sizes are 64-bit");

namespace QX
{
using namespace Zip;

namespace
{
// The most bytes a compressed stream can decode to: deflate at best spends
// two bits on 258 bytes (1032:1), an LZ4 block one byte on 255; the constant
// covers the smallest streams.
bool ExpansionPossible(uint16_t method, uint64_t compressed, uint64_t uncompressed)
{
    // For 100 compressed bytes the limits are 100 * 1032 + 1024 = 104224 for deflate, 100 * 255 +
    // 1024 = 26524 for LZ4 and exactly 100 for stored data.
    const uint64_t ratio = method == kMethodDeflated ? 1032 : method == kMethodLz4 ? 255 : 1;
    const uint64_t slack = method == kMethodStored ? 0 : 1024;
    // The first test keeps the product from wrapping: when compressed * ratio + slack would not
    // fit in 64 bits, no 64-bit size can exceed it, so the answer is true without multiplying.
    return compressed > (UINT64_MAX - slack) / ratio || uncompressed <= compressed * ratio + slack;
}
} // namespace

// Values of one central directory header that the local header does not
// repeat reliably (sizes and CRC are zero there when a data descriptor
// follows the data).
struct ZipReader::CentralValues
{
    // The offset and both sizes start out as the 32-bit header fields, and ReadEndRecords replaces
    // those that hold the ZIP64 marker before ReadLocalHeader sees them.
    uint64_t localHeaderOffset = 0;
    uint64_t uncompressedSize = 0;
    uint64_t compressedSize = 0;
    uint32_t crc32 = 0;
    bool symbolicLink = false;
};

// Reads the whole directory up front, so later lookups by path need no file access. An empty file,
// or one with an unknown first signature, returns early with an empty tree. A null key is stored
// as an empty string, since key.c_str() is used later.
ZipReader::ZipReader(const FileHandle& archive, const char* key_) : file(archive), key(key_ ? key_ : "")
{
    archiveSize = file.GetSize();
    if (archiveSize == 0)
        return;
    unsigned char signature[4];
    if (!ReadAt(0, signature, 4))
        return;
    // An archive without entries starts with its end records.
    const uint32_t first = Get32(signature);
    if (first != kLocalHeaderSignature && first != kEndOfCentralDirectorySignature &&
        first != kZip64EndOfCentralDirectorySignature)
        return;
    // Must be set before ReadEndRecords, which only ever clears the flag when it meets a damaged
    // record.
    valid = true;
    ReadEndRecords();
}

ZipReader::~ZipReader() = default;

boost::filesystem::path ZipReader::GetFilePath() const
{
    return file.GetPath();
}

// Reads count bytes at an absolute position, or fails without moving the file position if the
// range leaves the archive. It takes no lock itself: the constructor's calls run before the object
// is shared, and later callers must hold the mutex.
bool ZipReader::ReadAt(uint64_t position, void* destination, size_t count) const
{
    // Written as a subtraction so that huge values from the archive cannot wrap. With archiveSize
    // 100, position 90 and count 20, the test is 20 > 10 and the read is refused; position + count
    // is never formed.
    if (position > archiveSize || count > archiveSize - position)
        return false;
    file.Seek(static_cast<size_t>(position));
    return file.Read(static_cast<char*>(destination), count);
}

// Finds the central directory from the fixed-size record at the end of the file, loads it in one
// block and hands each header to ReadLocalHeader. A directory that cannot be located or parsed
// further stops the work with valid cleared; entries added before that point stay in the tree.
void ZipReader::ReadEndRecords()
{
    const char* path = file.GetPath().c_str();
    // The record is expected in the very last bytes, with no search backwards, so an archive with
    // a trailing comment fails the signature test.
    unsigned char end[kEndOfCentralDirectorySize];
    if (archiveSize < kEndOfCentralDirectorySize ||
        !ReadAt(archiveSize - kEndOfCentralDirectorySize, end, sizeof(end)) ||
        Get32(end) != kEndOfCentralDirectorySignature)
    {
        ZIP_ERROR("Zip file %s missing end of central directory sign.", path);
        valid = false;
        return;
    }
    // These are the total entry count, the directory's size in bytes and its offset from the start
    // of the file. They are held in 64 bits so that the ZIP64 record can replace them below.
    uint64_t count = Get16(end + 10);
    uint64_t directorySize = Get32(end + 12);
    uint64_t directoryOffset = Get32(end + 16);

    // The ZIP64 records, when their locator sits right before the end record,
    // hold the values that the 16- and 32-bit fields cannot.
    bool zip64 = false;
    unsigned char locator[kZip64LocatorSize];
    // This wraps for an archive too small to hold a locator. The value is harmless then, because
    // the size test that starts the next condition fails before it is used.
    const uint64_t locatorPosition = archiveSize - kEndOfCentralDirectorySize - kZip64LocatorSize;
    if (archiveSize >= kEndOfCentralDirectorySize + kZip64LocatorSize &&
        ReadAt(locatorPosition, locator, sizeof(locator)) && Get32(locator) == kZip64LocatorSignature)
    {
        unsigned char record[kZip64EndOfCentralDirectorySize];
        // The locator stores the absolute position of the ZIP64 end record at byte 8. That record
        // has to start no later than the locator; otherwise the 16- and 32-bit values stay in
        // force.
        const uint64_t recordPosition = Get64(locator + 8);
        if (recordPosition <= locatorPosition && ReadAt(recordPosition, record, sizeof(record)) &&
            Get32(record) == kZip64EndOfCentralDirectorySignature)
        {
            count = Get64(record + 32);
            directorySize = Get64(record + 40);
            directoryOffset = Get64(record + 48);
            zip64 = true;
        }
    }
    // The marker in a 32-bit field says that the real value is in the ZIP64 record, so without
    // that record the directory cannot be found.
    if (!zip64 && (directoryOffset == kZip64Marker || directorySize == kZip64Marker))
    {
        ZIP_ERROR("Zip file %s missing its ZIP64 end of central directory record.", path);
        valid = false;
        return;
    }
    // An upper bound for the directory's end: it has to stop before the end record, and before the
    // locator too when ZIP64 is used. Since a header takes at least kCentralHeaderSize bytes, the
    // directory size also limits the count. With 46-byte headers, 460 bytes allow at most 10
    // entries, which stops a false count before the loop.
    const uint64_t directoryEnd = archiveSize - kEndOfCentralDirectorySize - (zip64 ? kZip64LocatorSize : 0);
    if (directoryOffset > directoryEnd || directorySize > directoryEnd - directoryOffset ||
        count > directorySize / kCentralHeaderSize)
    {
        ZIP_ERROR("Zip file %s is cut short or damaged: its central directory does not fit in the file.", path);
        valid = false;
        return;
    }
    // An archive without entries is valid and leaves the tree empty.
    if (count == 0)
        return;

    // The size comes from the archive, so the allocation uses nothrow and a failure is reported as
    // an error instead of an exception.
    std::unique_ptr<unsigned char[]> directory(new (std::nothrow) unsigned char[directorySize]);
    if (!directory)
    {
        ZIP_ERROR("Zip file %s: not enough memory for its central directory.", path);
        valid = false;
        return;
    }
    if (!ReadAt(directoryOffset, directory.get(), directorySize))
    {
        ZIP_ERROR("Zip file %s missing central directory file header.", path);
        valid = false;
        return;
    }

    // position never passes directorySize, because it moves only by a recordSize already checked
    // against the bytes left. The subtractions in the loop therefore cannot wrap.
    uint64_t position = 0;
    for (uint64_t i = 0; i < count; ++i)
    {
        const unsigned char* h = directory.get() + position;
        if (directorySize - position < kCentralHeaderSize || Get32(h) != kCentralHeaderSignature)
        {
            ZIP_ERROR("Zip file %s missing central directory file header.", path);
            valid = false;
            return;
        }
        // The high byte names the host system and 3 stands for Unix. Only then do the upper 16
        // bits of the external attributes hold a Unix mode: 0120777, masked with 0170000, gives
        // 0120000, a symbolic link.
        const uint16_t madeBy = Get16(h + 4);
        const uint16_t nameLength = Get16(h + 28);
        const uint16_t extraLength = Get16(h + 30);
        const uint16_t commentLength = Get16(h + 32);
        const uint32_t external = Get32(h + 38);
        // Name, extra field and comment follow the fixed part with variable lengths, so their sum
        // is needed both to check this header and to find the next one.
        const uint64_t recordSize = kCentralHeaderSize + uint64_t(nameLength) + extraLength + commentLength;
        if (directorySize - position < recordSize)
        {
            ZIP_ERROR("Zip file %s missing central directory file header.", path);
            valid = false;
            return;
        }
        CentralValues values;
        values.crc32 = Get32(h + 16);
        values.compressedSize = Get32(h + 20);
        values.uncompressedSize = Get32(h + 24);
        values.localHeaderOffset = Get32(h + 42);
        // Unix host with the file type bits saying "symbolic link".
        values.symbolicLink = (madeBy >> 8) == 3 && ((external >> 16) & 0170000) == 0120000;

        // The ZIP64 field, found by its header ID among the extra fields.
        const bool needZip64 = values.uncompressedSize == kZip64Marker || values.compressedSize == kZip64Marker ||
                               values.localHeaderOffset == kZip64Marker;
        // Stays false if the field is absent, runs past the extra data or lacks a needed value.
        // Each of these makes the entry unusable below.
        bool zip64Found = false;
        const unsigned char* extra = h + kCentralHeaderSize + nameLength;
        // Each extra field is a 2-byte ID, a 2-byte size and then its data. The loop is skipped
        // when no value holds the marker, and it ends because e grows by at least 4 each round.
        for (size_t e = 0; needZip64 && e + 4 <= extraLength;)
        {
            const uint16_t id = Get16(extra + e);
            const uint16_t size = Get16(extra + e + 2);
            if (e + 4 + size > extraLength)
                break;
            if (id == kZip64ExtraId)
            {
                const unsigned char* data = extra + e + 4;
                const size_t values64 = size / 8;
                // Standard writers list only the values whose 32-bit field is
                // the marker, in this order; a field with all three values
                // (as our own writers have always written) is taken by place.
                const bool positional = values64 >= 3;
                // Counts the values consumed in the compact layout. If only the uncompressed size
                // and the offset hold the marker and the field has 16 bytes, they are read from
                // indexes 0 and 1. In a 24-byte field the same offset is read from index 2.
                size_t next = 0;
                bool complete = true;
                auto take = [&](uint64_t& target, size_t place) {
                    // A value that fits its 32-bit field is left alone and does not advance next.
                    // The order of the three take calls therefore has to match the order in the
                    // field.
                    if (target != kZip64Marker)
                        return;
                    const size_t index = positional ? place : next++;
                    if (index < values64)
                        target = Get64(data + 8 * index);
                    else
                        complete = false;
                };
                take(values.uncompressedSize, 0);
                take(values.compressedSize, 1);
                take(values.localHeaderOffset, 2);
                zip64Found = complete;
                break;
            }
            e += 4 + size;
        }
        // Moved on before the ZIP64 check, so that the continue there goes on with the next header
        // and not the same one again.
        position += recordSize;
        if (needZip64 && !zip64Found)
        {
            // Only this entry is lost. Its record length is known, so the remaining headers can
            // still be read, although the archive as a whole is marked invalid.
            ZIP_ERROR("Zip file %s has an entry without its ZIP64 sizes.", path);
            valid = false;
            continue;
        }
        ReadLocalHeader(values);
    }
}

// Builds one Entry from the local header and the central values, then places it in the tree. The
// local header supplies the name, flags, method and data position; the sizes, CRC and link flag
// come from the central directory. A failure skips this entry and clears valid, and the caller
// goes on with the next header.
void ZipReader::ReadLocalHeader(const CentralValues& central)
{
    const char* path = file.GetPath().c_str();
    unsigned char h[kLocalHeaderSize];
    if (!ReadAt(central.localHeaderOffset, h, sizeof(h)) || Get32(h) != kLocalHeaderSignature)
    {
        ZIP_ERROR("Zip file %s missing local header.", path);
        valid = false;
        return;
    }
    Entry entry;
    entry.signature = Get32(h);
    entry.versionNeeded = Get16(h + 4);
    entry.flags = Get16(h + 6);
    entry.compressionMethod = Get16(h + 8);
    entry.modificationTime = Get16(h + 10);
    entry.modificationDate = Get16(h + 12);
    entry.nameLength = Get16(h + 26);
    entry.extraFieldLength = Get16(h + 28);
    // A length of zero would make the look at the last character below read before the buffer, and
    // one above kMaxNameLength would overrun it.
    if (entry.nameLength == 0 || entry.nameLength > kMaxNameLength)
    {
        ZIP_ERROR("Zip file %s has a header with filename of length %d.", path, static_cast<int>(entry.nameLength));
        valid = false;
        return;
    }
    char name[kMaxNameLength + 1];
    if (!ReadAt(central.localHeaderOffset + kLocalHeaderSize, name, entry.nameLength))
    {
        ZIP_ERROR("Zip file %s missing local header.", path);
        valid = false;
        return;
    }
    // The terminator lies outside the nameLength bytes that are unscrambled next, so it survives
    // that step. Unscrambling has to come before the slash handling, which needs the plain
    // characters.
    name[entry.nameLength] = '\0';
    if (entry.flags & kFlagScrambled)
        KeystreamScrambler::ApplyWithKey(name, entry.nameLength, key.c_str());
    // Archives made on Windows may separate levels with backslashes; they
    // are levels here too, so the checks on extraction see every one of them.
    std::replace(name, name + entry.nameLength, '\\', '/');
    // In ZIP a trailing slash marks a folder entry. Overwriting it with a NUL shortens the name,
    // because the string built below ends at the first NUL: "maps/" becomes "maps".
    const bool isDirectory = name[entry.nameLength - 1] == '/';
    if (isDirectory)
        name[entry.nameLength - 1] = '\0';
    entry.name = NameFromArchive(std::string(name), entry.flags);
    // The data follows the name and every extra field the header announces.
    entry.dataOffset = central.localHeaderOffset + kLocalHeaderSize + entry.nameLength + entry.extraFieldLength;
    entry.uncompressedSize = central.uncompressedSize;
    entry.compressedSize = central.compressedSize;
    entry.crc32 = central.crc32;
    entry.symbolicLink = central.symbolicLink;
    if (isDirectory)
        AddDirectory(entry.name);
    else
        AddFile(entry);
}

// Walks the path from the root and creates each missing folder on the way, since operator[]
// inserts an empty one. An empty path gives the root itself.
ZipReader::Directory* ZipReader::MakeDirectory(const boost::filesystem::path& path)
{
    Directory* d = &root;
    for (const boost::filesystem::path& component : path)
    {
        if (component == ".")
            continue;
        d = &d->m_subdirectories[component.string()];
    }
    return d;
}

void ZipReader::AddDirectory(const boost::filesystem::path& path)
{
    // A folder listed again (or after its files) keeps what it holds.
    MakeDirectory(path);
}

void ZipReader::AddFile(const Entry& entry)
{
    // The id is the entry's index in the list, so entries must not be reordered or removed once
    // the tree refers to them.
    const int id = static_cast<int>(entries.size());
    entries.push_back(entry);
    const boost::filesystem::path path(entry.name);
    const std::string name = path.filename().string();
    // The entry has already been appended at this point. A refused name leaves it in the list, so
    // later ids stay correct, but no path leads to it.
    if (name.empty() || name == "." || name == "/")
    {
        ZIP_ERROR("Cannot add file to zip; directory not found");
        return;
    }
    // Standard tools often leave out the folder entries of the files they add.
    MakeDirectory(path.parent_path())->m_files[name] = id;
}

// Unlike MakeDirectory, this never inserts: a missing component gives nullptr. An empty path, such
// as the parent of a top-level file, gives the root.
ZipReader::Directory* ZipReader::GetDirectory(const boost::filesystem::path& path)
{
    Directory* d = &root;
    for (const boost::filesystem::path& component : path)
    {
        // Iterating a path with a trailing slash can yield "." as its last component, which stands
        // for the folder reached so far.
        if (component == ".")
            return d;
        auto found = d->m_subdirectories.find(component.string());
        if (found == d->m_subdirectories.end())
            return nullptr;
        d = &found->second;
    }
    return d;
}

bool ZipReader::DirExists(const boost::filesystem::path& path)
{
    return GetDirectory(path) != nullptr;
}

// Looks for the last path component among the files of the parent folder only, so a path that
// names a folder gives false.
bool ZipReader::FileExists(const boost::filesystem::path& path)
{
    Directory* d = GetDirectory(path.parent_path());
    return d && d->m_files.count(path.filename().string()) != 0;
}

// Reports the uncompressed size recorded in the central directory without reading the data. When
// the file is not found, size is left untouched.
bool ZipReader::GetFileSize(const boost::filesystem::path& path, uint64_t& size)
{
    Directory* d = GetDirectory(path.parent_path());
    if (!d)
        return false;
    auto found = d->m_files.find(path.filename().string());
    if (found == d->m_files.end())
        return false;
    size = entries[static_cast<size_t>(found->second)].uncompressedSize;
    return true;
}

// Turns the path into an id and lets OpenFile(int) do the work. A missing folder or file gives an
// invalid handle without logging.
FileHandle ZipReader::OpenFile(const boost::filesystem::path& path)
{
    Directory* d = GetDirectory(path.parent_path());
    if (!d)
        return FileHandle();
    auto found = d->m_files.find(path.filename().string());
    return found == d->m_files.end() ? FileHandle() : OpenFile(found->second);
}

// A null pointer becomes an empty path. That finds no file, because AddFile never stores an empty
// name.
FileHandle ZipReader::OpenFile(const char* path)
{
    return OpenFile(boost::filesystem::path(path ? path : ""));
}

// Checks the data range with a subtraction so that no sum can wrap, and logs a failure itself, so
// callers just return.
bool ZipReader::EntryInBounds(const Entry& entry) const
{
    if (entry.dataOffset <= archiveSize && entry.compressedSize <= archiveSize - entry.dataOffset)
        return true;
    ZIP_ERROR("Zip file %s is cut short: the data of %s lies past its end.", file.GetPath().c_str(),
              entry.name.c_str());
    return false;
}

namespace
{
// Inflates a whole raw deflate stream into exactly outSize bytes.
bool InflateAll(const unsigned char* in, uint64_t inSize, unsigned char* out, uint64_t outSize)
{
    // A zeroed structure gives zlib its default allocators. The negative window size selects raw
    // deflate, which is how ZIP stores it, without a zlib header or trailer.
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    uint64_t inLeft = inSize;
    uint64_t outLeft = outSize;
    unsigned char spare;
    int result = Z_OK;
    while (true)
    {
        // zlib counts in 32-bit uInt, so larger buffers are passed in pieces of at most UINT_MAX
        // bytes, and both pointers are worked out afresh from what is left.
        const uInt inPiece = static_cast<uInt>(std::min<uint64_t>(inLeft, UINT_MAX));
        // With the output full, a one-byte spare shows whether the stream
        // holds more than announced.
        const bool full = outLeft == 0;
        const uInt outPiece = full ? 1 : static_cast<uInt>(std::min<uint64_t>(outLeft, UINT_MAX));
        stream.next_in = const_cast<unsigned char*>(in + (inSize - inLeft));
        stream.avail_in = inPiece;
        stream.next_out = full ? &spare : out + (outSize - outLeft);
        stream.avail_out = outPiece;
        result = inflate(&stream, Z_NO_FLUSH);
        const uInt consumed = inPiece - stream.avail_in;
        const uInt produced = outPiece - stream.avail_out;
        // Output into the spare byte means that the stream decodes to more than outSize. This has
        // to be tested before outLeft is reduced, as that byte does not belong to the output.
        if (full && produced != 0)
        {
            result = Z_DATA_ERROR;
            break;
        }
        inLeft -= consumed;
        outLeft -= full ? 0 : produced;
        if (result == Z_STREAM_END)
            break;
        // Z_BUF_ERROR by itself only means that a call could make no progress. Stopping when
        // nothing was consumed or produced ends the loop on input that is cut short, and the
        // missing Z_STREAM_END then makes the result false.
        if ((result != Z_OK && result != Z_BUF_ERROR) || (consumed == 0 && produced == 0))
            break;
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END && outLeft == 0;
}
} // namespace

// Decodes a whole entry into a MemoryFile in these steps: check the header values, allocate, read,
// unscramble, decode, compare the CRC. A failed step returns an invalid handle, and the unique_ptr
// frees the memory until release passes it to the handle.
FileHandle ZipReader::OpenFile(int id)
{
    const char* path = file.GetPath().c_str();
    if (id < 0 || static_cast<size_t>(id) >= entries.size())
    {
        ZIP_ERROR("Zip file %s has no ID %d to open.", path, id);
        return FileHandle();
    }
    const Entry& entry = entries[static_cast<size_t>(id)];
    const char* name = entry.name.c_str();
    const uint16_t method = entry.compressionMethod;
    if (method != kMethodStored && method != kMethodDeflated && method != kMethodLz4)
    {
        ZIP_ERROR("file has unsupported compression method. %s", name);
        return FileHandle();
    }
    if (!EntryInBounds(entry))
        return FileHandle();
    // Stored data is read straight into a buffer of uncompressedSize bytes using compressedSize as
    // the count, so a larger compressed size would write past its end.
    if (method == kMethodStored && entry.compressedSize != entry.uncompressedSize)
    {
        ZIP_ERROR("Error decompressing %s", name);
        return FileHandle();
    }
    // The size comes from the archive: one its data cannot decode to is
    // refused before that much memory is taken.
    if (!ExpansionPossible(method, entry.compressedSize, entry.uncompressedSize))
    {
        ZIP_ERROR("Zip file %s: %s claims %" PRIu64 " bytes, more than its %" PRIu64
                  " compressed bytes can decode to.",
                  path, name, entry.uncompressedSize, entry.compressedSize);
        return FileHandle();
    }
    std::unique_ptr<MemoryFile> memory(new MemoryFile(nullptr, static_cast<size_t>(entry.uncompressedSize)));
    if (!memory->Valid())
    {
        ZIP_ERROR("Zip file %s: not enough memory to open %s.", path, name);
        return FileHandle();
    }
    unsigned char* bytes = reinterpret_cast<unsigned char*>(memory->GetPointer());
    // Skipped for an entry with both sizes zero, since InflateAll would fail without an
    // end-of-stream mark. The CRC check still runs, over no bytes.
    if (entry.uncompressedSize != 0 || entry.compressedSize != 0)
    {
        // Stored bytes go straight into the memory file; compressed ones
        // through a buffer.
        std::unique_ptr<unsigned char[]> compressed;
        unsigned char* source = bytes;
        if (method != kMethodStored)
        {
            compressed.reset(new (std::nothrow) unsigned char[entry.compressedSize]);
            if (!compressed)
            {
                ZIP_ERROR("Zip file %s: not enough memory to open %s.", path, name);
                return FileHandle();
            }
            source = compressed.get();
        }
        bool read;
        {
            // The lock covers just the seek and read. Unscrambling and decoding work on private
            // buffers, so other threads can use the archive meanwhile.
            std::lock_guard<std::mutex> lock(mutex);
            read = ReadAt(entry.dataOffset, source, static_cast<size_t>(entry.compressedSize));
        }
        if (!read)
        {
            ZIP_ERROR("Zip file %s is cut short: the data of %s cannot be read.", path, name);
            return FileHandle();
        }
        if (entry.flags & kFlagScrambled)
            KeystreamScrambler::ApplyWithKey(source, static_cast<size_t>(entry.compressedSize), key.c_str());
        bool decoded = true;
        if (method == kMethodDeflated)
        {
            // This only logs; decoding goes on, as InflateAll can feed zlib more than 4 GiB in
            // pieces.
            if (entry.uncompressedSize > 0xFFFFFFFFull)
                ZIP_ERROR("Passing maximum defalte compression size while unzipping %s", name);
            decoded = InflateAll(source, entry.compressedSize, bytes, entry.uncompressedSize);
        }
        else if (method == kMethodLz4)
        {
            if (entry.uncompressedSize > 0x7FFFFFFFull)
                ZIP_ERROR("Passing maximum LZ4 compression size while unzipping %s", name);
            // The LZ4 call takes int sizes, so both are tested before the casts. It returns the
            // number of bytes decoded, or a negative value on bad input, and anything but the
            // announced size counts as failure.
            decoded = entry.uncompressedSize <= static_cast<uint64_t>(INT_MAX) &&
                      entry.compressedSize <= static_cast<uint64_t>(INT_MAX) &&
                      LZ4_decompress_safe(reinterpret_cast<const char*>(source), reinterpret_cast<char*>(bytes),
                                          static_cast<int>(entry.compressedSize),
                                          static_cast<int>(entry.uncompressedSize)) ==
                          static_cast<int>(entry.uncompressedSize);
        }
        if (!decoded)
        {
            ZIP_ERROR("Error decompressing %s", name);
            return FileHandle();
        }
    }
    if (Crc32(0, bytes, static_cast<size_t>(entry.uncompressedSize)) != entry.crc32)
    {
        ZIP_ERROR("Zip file %s: %s fails its CRC-32 check.", path, name);
        return FileHandle();
    }
    return FileHandle(memory.release(), boost::filesystem::path(entry.name));
}

// The divisor is the whole archive, headers included: 900 bytes of entry data processed out of a
// 1000-byte file report 0.9. The last value therefore normally stays a little under 1.
void ZipReader::Progress()
{
    if (progress && archiveSize != 0)
        progress(static_cast<float>(static_cast<double>(processed) / static_cast<double>(archiveSize)));
}

// Streams one stored or deflated entry into out in chunks, with memory use independent of the
// entry's size. LZ4 entries are refused, and ExtractFile then takes them through OpenFile. On
// failure or cancellation out may already hold part of the data, so the caller must not keep it.
bool ZipReader::UnzipFileTo(int id, FileHandle out, bool* cancel)
{
    const char* path = file.GetPath().c_str();
    if (id < 0 || static_cast<size_t>(id) >= entries.size())
    {
        ZIP_ERROR("Zip file %s has no ID %d to open.", path, id);
        return false;
    }
    if (!out.Valid())
    {
        ZIP_ERROR("Out file is invalid.");
        return false;
    }
    const Entry& entry = entries[static_cast<size_t>(id)];
    const char* name = entry.name.c_str();
    const uint16_t method = entry.compressionMethod;
    if (method != kMethodStored && method != kMethodDeflated)
    {
        ZIP_ERROR("LZ4 Compression not supported for reads directly to disk");
        return false;
    }
    if (!EntryInBounds(entry))
        return false;
    if (method == kMethodStored && entry.compressedSize != entry.uncompressedSize)
    {
        ZIP_ERROR("Error decompressing %s", name);
        return false;
    }
    // One keystream for the whole entry, so the chunks unscramble as one.
    KeystreamScrambler scrambler = KeystreamScrambler::SeedFromKey(key.c_str());
    const bool scrambled = (entry.flags & kFlagScrambled) != 0;

    std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[kChunkSize]);
    std::unique_ptr<unsigned char[]> output(method == kMethodDeflated ? new (std::nothrow) unsigned char[kChunkSize]
                                                                      : nullptr);
    if (!input || (method == kMethodDeflated && !output))
    {
        ZIP_ERROR("Zip file %s: not enough memory to extract %s.", path, name);
        return false;
    }
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (method == kMethodDeflated)
    {
        const int code = inflateInit2(&stream, -MAX_WBITS);
        if (code != Z_OK)
        {
            ZIP_ERROR("Inflate init failed iwht code: %d", code);
            return false;
        }
    }
    // Ends the inflater on each of the many returns below. It is inactive for stored entries, for
    // which inflateInit2 was never called.
    struct InflaterEnd
    {
        z_stream* s;
        bool active;
        ~InflaterEnd()
        {
            if (active)
                inflateEnd(s);
        }
    } inflaterEnd{&stream, method == kMethodDeflated};

    // Held until the method returns: the loop seeks once and then reads on from wherever the last
    // chunk ended, so another read in between would shift the data. The mutex is not recursive, so
    // nothing called from here, the progress callback included, may open an entry of this reader.
    std::lock_guard<std::mutex> lock(mutex);
    file.Seek(static_cast<size_t>(entry.dataOffset));
    uint64_t done = 0;
    uint64_t written = 0;
    uint32_t crc = 0;
    // An empty entry may come without any deflate stream at all.
    bool ended = method == kMethodStored || (entry.compressedSize == 0 && entry.uncompressedSize == 0);
    while (done < entry.compressedSize)
    {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(entry.compressedSize - done, kChunkSize));
        // A read may deliver less than asked, so the loop continues with the bytes that did
        // arrive. Only a read of zero bytes counts as a cut-off archive.
        size_t got = 0;
        file.Read(reinterpret_cast<char*>(input.get()), want, &got);
        if (got == 0)
        {
            ZIP_ERROR("Zip file %s is cut short: the data of %s cannot be read.", path, name);
            return false;
        }
        if (scrambled)
            scrambler.Apply(input.get(), got);
        if (method == kMethodStored)
        {
            // The CRC so far is passed back in, so the chunks give the same result as one call
            // over all the data.
            crc = Crc32(crc, input.get(), got);
            written += got;
            if (!out.Write(reinterpret_cast<const char*>(input.get()), got))
            {
                ZIP_ERROR("Zip file %s: writing %s failed.", path, name);
                return false;
            }
        }
        else if (!ended)
        {
            stream.next_in = input.get();
            stream.avail_in = static_cast<uInt>(got);
            // One input chunk can inflate to many output chunks. The loop goes on while input is
            // left or the output buffer came back full, because zlib may still hold more to
            // deliver.
            do
            {
                stream.next_out = output.get();
                stream.avail_out = static_cast<uInt>(kChunkSize);
                const int result = inflate(&stream, Z_NO_FLUSH);
                if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                {
                    ZIP_ERROR("Error decompressing %s", name);
                    return false;
                }
                const size_t produced = kChunkSize - stream.avail_out;
                written += produced;
                // Tested before the write, so out never receives more than the announced size,
                // even if the stream keeps on producing.
                if (written > entry.uncompressedSize)
                {
                    ZIP_ERROR("Error decompressing %s", name);
                    return false;
                }
                crc = Crc32(crc, output.get(), produced);
                if (produced != 0 && !out.Write(reinterpret_cast<const char*>(output.get()), produced))
                {
                    ZIP_ERROR("Zip file %s: writing %s failed.", path, name);
                    return false;
                }
                if (result == Z_STREAM_END)
                    ended = true;
                // This happens when the previous round filled the buffer exactly and nothing was
                // pending. It is no error; the next chunk of input is needed.
                if (result == Z_BUF_ERROR && produced == 0)
                    break;
            } while (!ended && (stream.avail_in != 0 || stream.avail_out == 0));
        }
        processed += got;
        done += got;
        // Cancellation is checked once per chunk and returns false without a message. The caller
        // tells it apart from a failure by asking Cancelled again.
        if (Cancelled(cancel))
            return false;
        Progress();
    }
    // Catches a deflate stream that breaks off before its end mark as well as one that ends with
    // fewer bytes than announced.
    if (!ended || written != entry.uncompressedSize)
    {
        ZIP_ERROR("Error decompressing %s", name);
        return false;
    }
    if (crc != entry.crc32)
    {
        ZIP_ERROR("Zip file %s: %s fails its CRC-32 check.", path, name);
        return false;
    }
    return true;
}

// Logs each file below a refused folder, so that none goes missing without a message. A file whose
// own path fails the check is reported with that reason, the others with the folder's.
void ZipReader::RefuseTree(const Directory& directory, const std::string& reason)
{
    for (const auto& file_ : directory.m_files)
    {
        const std::string& name = entries[static_cast<size_t>(file_.second)].name;
        std::string why = SafePath::CheckRelativePath(name);
        ZIP_ERROR("Zip file %s: %s not extracted: %s", file.GetPath().c_str(), name.c_str(),
                  why.empty() ? reason.c_str() : why.c_str());
    }
    for (const auto& sub : directory.m_subdirectories)
        RefuseTree(sub.second, reason);
}

// Extracts one entry below extractionFolder, first by streaming and, if that fails, by way of
// memory. The id is not range-checked here: it has to come from the tree, where AddFile stored it.
bool ZipReader::ExtractFile(int id, bool* cancel)
{
    const Entry& entry = entries[static_cast<size_t>(id)];
    const char* path = file.GetPath().c_str();
    const char* name = entry.name.c_str();
    boost::filesystem::path target;
    std::string reason;
    if (entry.symbolicLink)
        reason = "symbolic links are not extracted";
    else if (!SafePath::JoinUnder(extractionFolder, entry.name, target, &reason, true))
        reason = reason.empty() ? "unsafe name" : reason;
    // An empty reason means that the entry is no link and that JoinUnder accepted the name and set
    // target.
    if (!reason.empty())
    {
        ZIP_ERROR("Zip file %s: %s not extracted: %s", path, name, reason.c_str());
        return false;
    }
    boost::system::error_code error;
    if (boost::filesystem::is_directory(target, error))
    {
        ZIP_ERROR("Zip file %s: %s not extracted: a folder of that name exists", path, name);
        return false;
    }
    {
        // The inner scope destroys this writer before the fallback opens a second one for the same
        // target.
        AtomicFileWriter writer(target);
        if (!writer.Valid())
        {
            ZIP_ERROR("Zip file %s: %s not extracted: %s", path, name, writer.GetError().c_str());
            return false;
        }
        if (UnzipFileTo(id, writer.GetHandle(), cancel))
        {
            // A failed commit ends the extraction here; the fallback is only for entries that
            // could not be streamed.
            if (writer.Commit())
                return true;
            ZIP_ERROR("Zip file %s: %s not extracted: %s", path, name, writer.GetError().c_str());
            return false;
        }
    }
    // UnzipFileTo returns false for cancellation too, and without this test a cancelled extraction
    // would start over in memory.
    if (Cancelled(cancel))
        return false;
    ZIP_ERROR("File %s failed to unzip. Trying with intermediate.", name);
    FileHandle bytes = OpenFile(id);
    if (!bytes.Valid())
    {
        ZIP_ERROR("Zip file %s: %s could not be extracted.", path, name);
        return false;
    }
    AtomicFileWriter writer(target);
    const size_t size = bytes.GetSize();
    // The order matters: write only to a valid writer, and commit only after the write succeeded.
    // An empty file skips the write but is still committed, so it gets created.
    if (!writer.Valid() || (size != 0 && !writer.GetHandle().Write(bytes.GetPointerConst(), size)) ||
        !writer.Commit())
    {
        ZIP_ERROR("Zip file %s: %s not extracted: %s", path, name,
                  writer.GetError().empty() ? "writing failed" : writer.GetError().c_str());
        return false;
    }
    return true;
}

// Extracts the files of a folder and then goes down into its subfolders, each created before its
// contents. A failure is remembered in ok but does not stop the rest; only cancellation does.
// relative is empty for the root and otherwise ends in a slash.
bool ZipReader::UnzipDirectory(const Directory& directory, const std::string& relative, bool* cancel)
{
    bool ok = true;
    for (const auto& entry : directory.m_files)
    {
        // The call stands left of && on purpose: with ok first, one failed file would keep the
        // following ones from being extracted.
        ok = ExtractFile(entry.second, cancel) && ok;
        if (Cancelled(cancel))
            return false;
    }
    for (const auto& sub : directory.m_subdirectories)
    {
        const std::string path = relative + sub.first;
        boost::filesystem::path folder;
        std::string reason;
        // The folder's own name is checked besides the joined path, so the message can name the
        // component at fault.
        if (!SafePath::IsSafeFileName(sub.first))
            reason = "folder '" + sub.first + "': " + SafePath::CheckFileName(sub.first);
        else if (!SafePath::JoinUnder(extractionFolder, path, folder, &reason, true))
            reason = reason.empty() ? "unsafe name" : reason;
        if (reason.empty())
        {
            boost::system::error_code error;
            // The check that follows decides by what is on disk: a folder left from an earlier run
            // is used again, while a file of that name is refused.
            boost::filesystem::create_directory(folder, error);
            if (error || !boost::filesystem::is_directory(folder, error))
                reason = "cannot create folder " + path;
        }
        if (!reason.empty())
        {
            ZIP_ERROR("Zip file %s: folder %s not extracted: %s", file.GetPath().c_str(), path.c_str(),
                      reason.c_str());
            // The subtree is not entered, so its files are only reported. The sibling folders
            // still get their turn.
            RefuseTree(sub.second, reason);
            ok = false;
            continue;
        }
        ok = UnzipDirectory(sub.second, path + "/", cancel) && ok;
        if (Cancelled(cancel))
            return false;
    }
    return ok;
}

// Creates the target folder if needed and extracts the whole tree into it. A false result means
// that at least one entry failed or the run was cancelled; files extracted before that remain.
bool ZipReader::UnzipTo(const boost::filesystem::path& folder, std::function<void(float)> progress_, bool* cancel)
{
    boost::system::error_code error;
    if (!boost::filesystem::is_directory(folder, error))
    {
        boost::filesystem::create_directories(folder, error);
        if (error)
        {
            ZIP_ERROR("Zip file %s: cannot create folder %s: %s", file.GetPath().c_str(), folder.c_str(),
                      error.message().c_str());
            return false;
        }
    }
    // These three members carry the state of one run down the recursion and are not guarded by the
    // mutex, so calls of UnzipTo on the same reader must not overlap.
    progress = std::move(progress_);
    processed = 0;
    extractionFolder = folder;
    const bool ok = UnzipDirectory(root, std::string(), cancel);
    // Dropping the callback releases what it captured and keeps a later direct call of UnzipFileTo
    // from reporting to it.
    progress = nullptr;
    extractionFolder.clear();
    return ok && !Cancelled(cancel);
}
} // namespace QX
