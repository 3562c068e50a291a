// Plane reads of the CZI and LIF readers: MB/s of reading every plane of a
// 1 GiB synthetic file (2048 x 2048 x 128 16-bit samples; the CZI file in
// four 1024 x 1024 tiles per plane, the LIF file in one memory block), next
// to pread of the same byte ranges of the same file in the same run (both
// from the page cache: each file is read once before it is timed).
//
// Usage: bench_czilif [folder]   (default: $TMPDIR or /tmp; needs 2.1 GiB)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "foundation/voxels/readers/czi/czireader.h"
#include "foundation/voxels/readers/lif/lifreader.h"

namespace
{
constexpr int kSide = 2048;
constexpr int kTile = 1024;
constexpr int kPlanes = 128;
// 2048 * 2048 * 2 is 8388608 bytes, and 128 such planes make 1 GiB. The first factor is widened so
// that products built on this stay in 64 bits.
constexpr uint64_t kPlaneBytes = uint64_t(kSide) * kSide * 2;

// A run of bytes in a file, counted from the start of the file.
struct Range
{
    uint64_t position;
    uint64_t bytes;
};

// Appends the bytes of value as they lie in memory, so the type of the argument sets the width of
// the field and the callers cast where it matters. Both formats store little-endian numbers, which
// holds here on a little-endian host.
template <typename T>
void Put(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Writes only the 32-byte segment header: the id padded with zeros to 16 bytes, then the allocated
// and the used size, here equal. The caller must follow it with exactly size bytes, or the
// positions computed for later segments no longer fit.
void Segment(std::ofstream& file, const char* id, uint64_t size)
{
    char name[16] = {};
    std::memcpy(name, id, std::min(std::strlen(id), sizeof(name)));
    file.write(name, 16);
    file.write(reinterpret_cast<const char*>(&size), 8);
    file.write(reinterpret_cast<const char*>(&size), 8);
}

// One 20-byte dimension entry: name, start, size, start coordinate and stored size. The stored
// size equals the size, so the tile is at full resolution.
std::string Dimension(char name, int32_t start, int32_t size)
{
    std::string out(4, '\0');
    out[0] = name;
    Put(out, start);
    Put(out, size);
    Put(out, static_cast<float>(start));
    Put(out, size);
    return out;
}

// The fixed 32 bytes of a directory entry, with position being where the tile's subblock segment
// starts. The last field is the number of dimension entries that follow, so it must stay in step
// with the five that WriteCZI appends.
std::string EntryFixed(uint64_t position)
{
    std::string out("DV");
    Put(out, int32_t(1));
    Put(out, position);
    Put(out, int32_t(0));
    Put(out, int32_t(0));
    out.append(6, '\0');
    Put(out, uint32_t(5));
    return out;
}

// Sample values of plane z, row y: anything that is not all zero.
void FillRow(std::vector<uint16_t>& row, int y, int z)
{
    // For example x = 1, y = 2, z = 3 gives 7 + 6 + 3 = 16. The largest value in these files, 2047
    // * 7 + 2047 * 3 + 127 = 20597, fits 16 bits.
    for (size_t x = 0; x < row.size(); ++x)
        row[x] = static_cast<uint16_t>(x * 7 + static_cast<size_t>(y) * 3 + static_cast<size_t>(z));
}

// The pixel ranges of every tile of each plane.
std::vector<std::vector<Range>> WriteCZI(const std::string& path)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    Segment(file, "ZISRAWFILE", 80);
    const uint64_t headerEnd = 32 + 80;
    // Zeros for now; the directory and metadata positions are written over them at the end, once
    // they are known.
    file.write(std::string(80, '\0').data(), 80);
    const std::string xml = "<ImageDocument><Metadata><Information><Image><SizeX>2048</SizeX><SizeY>2048</SizeY>"
                            "<SizeZ>128</SizeZ><SizeC>1</SizeC><SizeT>1</SizeT><PixelType>Gray16</PixelType>"
                            "</Image></Information></Metadata></ImageDocument>";
    const uint64_t metadata = headerEnd;
    std::string body;
    // The metadata payload starts with the XML length in bytes and is padded to 256 bytes before
    // the XML itself.
    Put(body, static_cast<int32_t>(xml.size()));
    body.append(252, '\0');
    body += xml;
    Segment(file, "ZISRAWMETADATA", body.size());
    file.write(body.data(), static_cast<std::streamsize>(body.size()));
    // From here on, at is the file position of the next segment header. It is counted by hand, so
    // it must grow by exactly what is written.
    uint64_t at = metadata + 32 + body.size();
    std::string entries;
    std::vector<std::vector<Range>> ranges(kPlanes);
    std::vector<uint16_t> row(kTile);
    const uint64_t tileBytes = uint64_t(kTile) * kTile * 2;
    for (int z = 0; z < kPlanes; ++z)
        for (int ty = 0; ty < 2; ++ty)
            for (int tx = 0; tx < 2; ++tx)
            {
                const std::string dims = Dimension('X', tx * kTile, kTile) + Dimension('Y', ty * kTile, kTile) +
                                         Dimension('Z', z, 1) + Dimension('C', 0, 1) + Dimension('T', 0, 1);
                std::string head;
                Put(head, int32_t(0));
                Put(head, int32_t(0));
                Put(head, static_cast<int64_t>(tileBytes));
                // The subblock carries the same entry as the directory. With the 16 bytes before
                // it and five dimensions of 20 bytes that makes 16 + 32 + 100 = 148 bytes, which
                // the resize below pads to 256.
                head += EntryFixed(at) + dims;
                head.resize(256, '\0');
                Segment(file, "ZISRAWSUBBLOCK", head.size() + tileBytes);
                file.write(head.data(), static_cast<std::streamsize>(head.size()));
                for (int y = 0; y < kTile; ++y)
                {
                    // y is counted within the tile and shifted to the plane's row, while x
                    // restarts at 0 in each tile because row is one tile wide.
                    FillRow(row, ty * kTile + y, z);
                    file.write(reinterpret_cast<const char*>(row.data()), kTile * 2);
                }
                entries += EntryFixed(at) + dims;
                // The pixels begin after the 32-byte segment header and the 256-byte head. This
                // must be recorded before at moves on to the next tile.
                ranges[static_cast<size_t>(z)].push_back(Range{at + 32 + 256, tileBytes});
                at += 32 + head.size() + tileBytes;
            }
    std::string directory;
    // 128 planes of 4 tiles give 512 entries. The count and 124 zero bytes form the 128 bytes in
    // front of them.
    Put(directory, static_cast<uint32_t>(kPlanes * 4));
    directory.append(124, '\0');
    directory += entries;
    Segment(file, "ZISRAWDIRECTORY", directory.size());
    file.write(directory.data(), static_cast<std::streamsize>(directory.size()));
    // Back into the payload of the file header, which starts at byte 32. at has not moved since
    // the last tile, so it still holds the start of the directory segment.
    file.seekp(32 + 52);
    file.write(reinterpret_cast<const char*>(&at), 8);
    file.write(reinterpret_cast<const char*>(&metadata), 8);
    return ranges;
}

// The data position of the one memory block.
uint64_t WriteLIF(const std::string& path)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string text =
        "<LMSDataContainerHeader Version=\"2\"><Element><Data><Image><ImageDescription><Channels>"
        "<ChannelDescription Resolution=\"16\"/></Channels><Dimensions>"
        "<DimensionDescription NumberOfElements=\"2048\" Length=\"2.048e-004\"/>"
        "<DimensionDescription NumberOfElements=\"2048\" Length=\"2.048e-004\"/>"
        "<DimensionDescription NumberOfElements=\"128\" Length=\"1.28e-004\"/>"
        "</Dimensions></ImageDescription></Image></Data></Element></LMSDataContainerHeader>";
    // The XML is stored as UTF-16 little-endian. The text is plain ASCII, so a zero byte after
    // each character is enough.
    std::string xml;
    for (char c : text)
    {
        xml += c;
        xml += '\0';
    }
    std::string head;
    Put(head, uint32_t(112));
    // Length of the rest of this block: one marker byte, the 4-byte character count and the XML
    // bytes.
    Put(head, static_cast<uint32_t>(xml.size() + 5));
    head += '\x2a';
    // Counted in characters, so half of xml.size().
    Put(head, static_cast<uint32_t>(text.size()));
    head += xml;
    Put(head, uint32_t(112));
    Put(head, uint32_t(0));
    head += '\x2a';
    // The size of the memory block as a 64-bit field: 8388608 * 128 = 1073741824 bytes.
    Put(head, kPlaneBytes * kPlanes);
    head += '\x2a';
    Put(head, uint32_t(1));
    // The explicit length keeps the zero byte that completes the one UTF-16 character; without it
    // the string would end at the B.
    head += std::string("B\0", 2);
    file.write(head.data(), static_cast<std::streamsize>(head.size()));
    std::vector<uint16_t> row(kSide);
    for (int z = 0; z < kPlanes; ++z)
        for (int y = 0; y < kSide; ++y)
        {
            FillRow(row, y, z);
            file.write(reinterpret_cast<const char*>(row.data()), kSide * 2);
        }
    // The samples follow the head directly, so its length is their position.
    return head.size();
}

// MB/s of reading every plane through the reader.
double ReaderRate(IReader& reader)
{
    uint64_t bytes = 0;
    const double seconds = OrvBench::BestSeconds([&] {
        // Reset inside the timed body, so that repeated runs still count the bytes of one pass.
        bytes = 0;
        for (int z = 0; z < kPlanes; ++z)
        {
            const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(kSide, kSide, 1), 0);
            if (!plane.Valid())
            {
                std::fprintf(stderr, "plane %d could not be read\n", z);
                std::exit(1);
            }
            bytes += kPlaneBytes;
        }
    });
    return static_cast<double>(bytes) / seconds / 1e6;
}

// MB/s of pread of the same byte ranges into one plane buffer.
double PreadRate(const std::string& path, const std::vector<std::vector<Range>>& planes)
{
    const int fd = open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(kPlaneBytes);
    uint64_t bytes = 0;
    const double seconds = OrvBench::BestSeconds([&] {
        bytes = 0;
        for (const std::vector<Range>& plane : planes)
        {
            // The ranges are packed one after another: four CZI tiles of 2097152 bytes fill the
            // plane buffer exactly. They are not rearranged into image rows, so this is the cost
            // of the raw reads alone.
            uint64_t at = 0;
            for (const Range& range : plane)
            {
                // A short read counts as a failure, since the rate assumes that every byte
                // arrived.
                if (pread(fd, buffer.data() + at, range.bytes, static_cast<off_t>(range.position)) !=
                    static_cast<ssize_t>(range.bytes))
                    std::exit(1);
                at += range.bytes;
                bytes += range.bytes;
            }
        }
    });
    close(fd);
    return static_cast<double>(bytes) / seconds / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    // The argument wins, then a TMPDIR that is set and not empty, then /tmp.
    const std::string folder = argc > 1 ? argv[1] : (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    const std::string czi = folder + "/bench_czilif.czi";
    const std::string lif = folder + "/bench_czilif.lif";
    const std::vector<std::vector<Range>> cziRanges = WriteCZI(czi);
    const uint64_t lifData = WriteLIF(lif);
    // The LIF planes lie back to back, so each is one range: plane 2 starts 16777216 bytes after
    // lifData.
    std::vector<std::vector<Range>> lifRanges;
    for (int z = 0; z < kPlanes; ++z)
        lifRanges.push_back({Range{lifData + static_cast<uint64_t>(z) * kPlaneBytes, kPlaneBytes}});

    CZIReader cziReader;
    LIFReader lifReader;
    lifReader.OpenFile(lif);
    if (!cziReader.OpenFile(czi) || !lifReader.IsOpen())
    {
        std::fprintf(stderr, "the synthetic files do not open: %s %s\n", cziReader.GetOpenError().c_str(),
                     lifReader.GetOpenError().c_str());
        return 1;
    }
    // Into the page cache first.
    PreadRate(czi, cziRanges);
    // Only the reading matters in these two calls, so their rates are dropped.
    PreadRate(lif, lifRanges);
    std::printf("%-34s %10s %10s\n", "1 GiB, 2048 x 2048 x 128 uint16", "reader", "pread");
    std::printf("%-34s %7.0f MB/s %7.0f MB/s\n", "CZI planes (4 tiles each)", ReaderRate(cziReader),
                PreadRate(czi, cziRanges));
    std::printf("%-34s %7.0f MB/s %7.0f MB/s\n", "LIF planes (one memory block)", ReaderRate(lifReader),
                PreadRate(lif, lifRanges));
    std::remove(czi.c_str());
    std::remove(lif.c_str());
    return 0;
}
