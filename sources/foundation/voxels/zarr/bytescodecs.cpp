// The bytes-to-bytes codecs. Every decoder writes into memory of its own and
// never beyond its output limit, so a chunk that claims (or inflates to)
// more than the level can need is refused before anything that size exists.

#include <blosc.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/voxels/zarr/zarrcodec.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/memoryfile.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the checksum and index readers assume a little-endian host");

namespace Zarr
{
BytesCodec::~BytesCodec() = default;

namespace
{
// A read-only window on the bytes of another in-memory file, which it keeps
// alive: the checksum is dropped without copying the chunk.
class SharedView : public QX::IFile
{
public:
    SharedView(QX::IFilePtr source, size_t size) : m_source(std::move(source)), m_size(size) {}
    const char* GetPointerConst() const override { return m_source->GetPointerConst(); }
    char* GetPointer() override { return nullptr; }
    bool Open(const boost::filesystem::path&, MODE) override { return false; }
    bool Valid() const override { return m_source && m_source->GetPointerConst(); }
    void Seek(size_t position) const override { m_position = position; }
    size_t Tell() const override { return m_position; }
    size_t GetSize() const override { return m_size; }
    bool Read(char* destination, size_t count, size_t* read) const override
    {
        const size_t available = m_position < m_size ? m_size - m_position : 0;
        const size_t n = count < available ? count : available;
        if (n)
            std::memcpy(destination, m_source->GetPointerConst() + m_position, n);
        m_position += n;
        if (read)
            *read = n;
        return n == count;
    }
    bool Write(const wchar_t*, size_t) override { return false; }
    bool Write(const char*, size_t) override { return false; }
    void Flush() override {}

private:
    QX::IFilePtr m_source;
    size_t m_size;
    mutable size_t m_position = 0;
};

// Bytes grown in steps from the C heap; handed to a memory file that frees
// them. A streamed decoder may go one byte past the limit, which is how it
// tells a stream of exactly the limit (that byte stays unused) from a longer
// one (Within fails).
class Output
{
public:
    explicit Output(uint64_t limit) : m_allowed(limit), m_limit(limit == UINT64_MAX ? limit : limit + 1) {}
    ~Output() { std::free(m_data); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Room for at least `more` bytes after the used ones, short of the
    // limit; false when the limit leaves no room at all.
    bool Reserve(size_t more)
    {
        if (m_used >= m_limit)
            return false;
        size_t wanted = m_used + more;
        if (wanted > m_limit || wanted < m_used)
            wanted = static_cast<size_t>(m_limit);
        if (wanted <= m_capacity)
            return true;
        char* grown = static_cast<char*>(std::realloc(m_data, wanted ? wanted : 1));
        if (!grown)
            return false;
        m_data = grown;
        m_capacity = wanted;
        return true;
    }
    char* Free() { return m_data + m_used; }
    size_t FreeBytes() const { return m_capacity - m_used; }
    void Produced(size_t n) { m_used += n; }
    size_t Used() const { return m_used; }
    bool Within() const { return m_used <= m_allowed; }
    // The bytes become the handle's memory file.
    void Hand(QX::FileHandle& handle)
    {
        if (!m_data)
            m_data = static_cast<char*>(std::malloc(1));
        handle = QX::FileHandle(new QX::MemoryFileAppenable(m_data, m_used), boost::filesystem::path());
        m_data = nullptr;
    }

private:
    uint64_t m_allowed;
    uint64_t m_limit;
    char* m_data = nullptr;
    size_t m_used = 0;
    size_t m_capacity = 0;
};

constexpr size_t kStep = 1u << 20;

// zlib counts in 32-bit units: a longer input is fed in pieces. gzip
// allows members in a row (windowBits with 16 added).
bool Inflate(QX::FileHandle& handle, int windowBits, uint64_t limit)
{
    const bool members = windowBits > MAX_WBITS;
    if (!Detail::BringIntoMemory(handle))
        return false;
    const unsigned char* input = reinterpret_cast<const unsigned char*>(handle.GetPointerConst());
    size_t left = handle.GetSize();
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    const int init = inflateInit2(&stream, windowBits);
    if (init != Z_OK)
    {
        Print(PRINT_ERROR, "Inflate init failed iwht code: %d", init);
        PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
        return false;
    }
    Output out(limit);
    bool ended = false;
    int status = Z_OK;
    stream.next_in = const_cast<unsigned char*>(input);
    while (true)
    {
        if (stream.avail_in == 0 && left)
        {
            const size_t piece = left < std::numeric_limits<uInt>::max() ? left : std::numeric_limits<uInt>::max();
            stream.avail_in = static_cast<uInt>(piece);
            left -= piece;
        }
        if (out.FreeBytes() == 0 && !out.Reserve(kStep))
            break; // more output than the limit allows
        const size_t offered = out.FreeBytes() < std::numeric_limits<uInt>::max() ? out.FreeBytes()
                                                                                    : std::numeric_limits<uInt>::max();
        stream.next_out = reinterpret_cast<unsigned char*>(out.Free());
        stream.avail_out = static_cast<uInt>(offered);
        status = inflate(&stream, Z_NO_FLUSH);
        out.Produced(offered - stream.avail_out);
        if (status == Z_STREAM_END)
        {
            // gzip allows members in a row; other bytes after a member are
            // left alone, as the zlib gzip reader does.
            // The input is contiguous, so a member may start across a piece.
            if (members && stream.avail_in + left >= 2 && stream.next_in[0] == 0x1F && stream.next_in[1] == 0x8B)
            {
                if (inflateReset(&stream) != Z_OK)
                    break;
                continue;
            }
            ended = true;
            break;
        }
        if (status != Z_OK && !(status == Z_BUF_ERROR && stream.avail_out == 0))
        {
            if (members && status != Z_BUF_ERROR)
            {
                Print(PRINT_ERROR, "Error decompressing gzipped data. Gzip error: %s, errnum: %d",
                      stream.msg ? stream.msg : "", status);
                PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
            }
            break;
        }
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && !left)
            break; // cut short
    }
    inflateEnd(&stream);
    if (!ended || !out.Within())
        return false;
    out.Hand(handle);
    return true;
}
} // namespace

namespace Detail
{
bool BringIntoMemory(QX::FileHandle& handle)
{
    if (!handle.Valid())
        return false;
    if (handle.GetPointerConst())
        return true;
    const size_t size = handle.GetSize();
    char* bytes = static_cast<char*>(std::malloc(size ? size : 1));
    if (!bytes)
        return false;
    handle.Seek(0);
    if (size && !handle.Read(bytes, size))
    {
        std::free(bytes);
        return false;
    }
    handle = QX::FileHandle(new QX::MemoryFileAppenable(bytes, size), boost::filesystem::path());
    return true;
}
} // namespace Detail

bool BloscCodec::Decode(QX::FileHandle& handle) const
{
    if (!Detail::BringIntoMemory(handle))
        return false;
    const size_t size = handle.GetSize();
    size_t bytes = 0;
    // The header is checked against the input before its size is believed.
    if (size < BLOSC_MIN_HEADER_LENGTH || blosc_cbuffer_validate(handle.GetPointerConst(), size, &bytes) != 0)
        return false;
    if (bytes > m_outputLimit)
        return false;
    Output out(m_outputLimit);
    if (!out.Reserve(bytes ? bytes : 1))
        return false;
    if (bytes)
    {
        const int n = blosc_decompress_ctx(handle.GetPointerConst(), out.Free(), bytes, 1);
        if (n <= 0 || static_cast<size_t>(n) != bytes)
            return false;
        out.Produced(bytes);
    }
    out.Hand(handle);
    return true;
}

bool Crc32cCodec::Decode(QX::FileHandle& handle) const
{
    if (!Detail::BringIntoMemory(handle))
        return false;
    const size_t size = handle.GetSize();
    if (size < 4)
        return false;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(handle.GetPointerConst());
    const uint32_t stored = static_cast<uint32_t>(bytes[size - 4]) | static_cast<uint32_t>(bytes[size - 3]) << 8 |
                            static_cast<uint32_t>(bytes[size - 2]) << 16 | static_cast<uint32_t>(bytes[size - 1]) << 24;
    if (ComputeCrc32c(bytes, size - 4) != stored)
        return false;
    handle = QX::FileHandle(new SharedView(handle.file, size - 4), boost::filesystem::path());
    return true;
}

bool GzipCodec::Decode(QX::FileHandle& handle) const
{
    return Inflate(handle, 16 + MAX_WBITS, m_outputLimit);
}

bool ZlibCodec::Decode(QX::FileHandle& handle) const
{
    return Inflate(handle, MAX_WBITS, m_outputLimit);
}

bool ZstdCodec::Decode(QX::FileHandle& handle) const
{
    if (!Detail::BringIntoMemory(handle))
        return false;
    const char* input = handle.GetPointerConst();
    const size_t size = handle.GetSize();
    const unsigned long long content = ZSTD_getFrameContentSize(input, size);
    if (content == ZSTD_CONTENTSIZE_ERROR)
        return false;
    Output out(m_outputLimit);
    if (content != ZSTD_CONTENTSIZE_UNKNOWN)
    {
        if (content > m_outputLimit || !out.Reserve(content ? content : 1))
            return false;
        const size_t n = ZSTD_decompress(out.Free(), content, input, size);
        if (ZSTD_isError(n) || n != content)
            return false;
        out.Produced(n);
        out.Hand(handle);
        return true;
    }
    // No size in the frame header: streamed, never beyond the limit.
    ZSTD_DStream* stream = ZSTD_createDStream();
    if (!stream)
        return false;
    ZSTD_inBuffer in{input, size, 0};
    bool ended = false;
    while (true)
    {
        if (out.FreeBytes() == 0 && !out.Reserve(kStep))
            break;
        ZSTD_outBuffer o{out.Free(), out.FreeBytes(), 0};
        const size_t hint = ZSTD_decompressStream(stream, &o, &in);
        out.Produced(o.pos);
        if (ZSTD_isError(hint))
            break;
        if (hint == 0)
        {
            ended = in.pos == in.size;
            break;
        }
        if (in.pos == in.size && o.pos < o.size)
            break; // the frame is cut short
    }
    ZSTD_freeDStream(stream);
    if (!ended || !out.Within())
        return false;
    out.Hand(handle);
    return true;
}

uint32_t ComputeCrc32c(const void* data, size_t size, uint32_t crc)
{
    static const struct Table
    {
        uint32_t entries[8][256];
        Table()
        {
            for (uint32_t i = 0; i < 256; ++i)
            {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k)
                    c = c & 1 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
                entries[0][i] = c;
            }
            for (uint32_t i = 0; i < 256; ++i)
                for (int t = 1; t < 8; ++t)
                    entries[t][i] = (entries[t - 1][i] >> 8) ^ entries[0][entries[t - 1][i] & 0xFF];
        }
    } table;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    // Eight bytes at a time (slicing by 8), then the rest.
    while (size >= 8)
    {
        uint32_t low;
        uint32_t high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 4);
        low ^= crc;
        crc = table.entries[7][low & 0xFF] ^ table.entries[6][(low >> 8) & 0xFF] ^
              table.entries[5][(low >> 16) & 0xFF] ^ table.entries[4][low >> 24] ^
              table.entries[3][high & 0xFF] ^ table.entries[2][(high >> 8) & 0xFF] ^
              table.entries[1][(high >> 16) & 0xFF] ^ table.entries[0][high >> 24];
        p += 8;
        size -= 8;
    }
    while (size--)
        crc = (crc >> 8) ^ table.entries[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}
} // namespace Zarr
