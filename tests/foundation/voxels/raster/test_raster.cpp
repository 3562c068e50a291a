#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/raster/raster.h"
#include "rastertestsupport.h"

using RasterTest::Count;

namespace
{
// Assertions reported in the log.
int Reports(const OrvTest::LogCapture& log)
{
    return Count(log.Text(), "OVASSERT failed");
}

bool Exists(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

std::string Buffer(const Raster& r)
{
    return std::string(reinterpret_cast<const char*>(r.GetData()), r.GetDataSize());
}

// Voxel byte b of voxel (x, y, z): the pattern the Python checks rebuild.
unsigned char Pattern(int x, int y, int z, int b)
{
    return static_cast<unsigned char>(((x + y + z) * 7 + b * 3) & 0xFF);
}

Raster Patterned(Raster::DataType type, const glm::ivec3& size)
{
    Raster r = Raster::ConstructEmpty(type, size);
    const int voxel = static_cast<int>(r.GetBytesPerVoxel());
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                for (int b = 0; b < voxel; ++b)
                    r.GetScanLinePtr(y, z)[x * voxel + b] = Pattern(x, y, z, b);
    return r;
}

struct LayoutRow
{
    Raster::DataType type;
    uint64_t bytesPerVoxel;
    bool integer;
    uint64_t row5;         // scan line of x = 5
    uint64_t stride5;      // padded
    uint64_t length5x2x3;  // data length of (5, 2, 3)
};

// Bytes per voxel of every type, and what rows of 5 voxels take.
const LayoutRow k_layout[] = {
    {Raster::R8, 1, true, 5, 8, 48},          {Raster::R16, 2, true, 10, 12, 72},
    {Raster::R32, 4, true, 20, 20, 120},      {Raster::RG8, 2, true, 10, 12, 72},
    {Raster::RG16, 4, true, 20, 20, 120},     {Raster::RG32, 8, true, 40, 40, 240},
    {Raster::RGB8, 3, true, 15, 16, 96},      {Raster::RGB16, 6, true, 30, 32, 192},
    {Raster::RGB32, 12, true, 60, 60, 360},   {Raster::RGBA8, 4, true, 20, 20, 120},
    {Raster::RGBA16, 8, true, 40, 40, 240},   {Raster::RGBA32, 16, true, 80, 80, 480},
    {Raster::RF, 4, false, 20, 20, 120},      {Raster::RGF, 8, false, 40, 40, 240},
    {Raster::RGBF, 12, false, 60, 60, 360},   {Raster::RGBAF, 16, false, 80, 80, 480},
    {Raster::RHF, 2, false, 10, 12, 72},      {Raster::RGHF, 4, false, 20, 20, 120},
    {Raster::RGBHF, 6, false, 30, 32, 192},   {Raster::RGBAHF, 8, false, 40, 40, 240},
};
} // namespace

TEST(RasterLayout, EveryTypeHasItsVoxelSizeAndPaddedRows)
{
    for (const LayoutRow& row : k_layout)
    {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(Raster::GetBytesPerVoxel(row.type), row.bytesPerVoxel);
        EXPECT_EQ(Raster::IsIntegerType(row.type), row.integer);
        const Raster r = Raster::ConstructEmpty(row.type, glm::ivec3(5, 2, 3));
        EXPECT_EQ(r.GetBytesPerVoxel(), row.bytesPerVoxel);
        EXPECT_EQ(r.GetScanLineSize(), row.row5);
        EXPECT_EQ(r.GetScanLineSizeAligned(), row.stride5);
        EXPECT_EQ(r.GetDataSize(), row.length5x2x3);
        EXPECT_EQ(r.size(), row.length5x2x3 + 16);
        EXPECT_TRUE(r.Valid());
        EXPECT_EQ(Buffer(r), std::string(row.length5x2x3, '\0'));
        // Rows start at multiples of the padded stride; slices are not padded.
        EXPECT_EQ(r.GetScanLinePtr(1, 2) - r.GetData(), static_cast<ptrdiff_t>(row.stride5 * 5));
        EXPECT_EQ(r.GetScanLinePtr(1, 2, false) - r.GetData(), static_cast<ptrdiff_t>(row.row5 * 5));
        const Raster empty = Raster::ConstructEmpty(row.type, glm::ivec3(0));
        EXPECT_EQ(empty.GetDataSize(), 0u);
        EXPECT_FALSE(empty.Valid());
    }
    EXPECT_EQ(Raster::GetBytesPerVoxel(static_cast<Raster::DataType>(20)), 0u);
    EXPECT_EQ(Raster::GetBytesPerVoxel(static_cast<Raster::DataType>(-1)), 0u);
    EXPECT_FALSE(Raster::IsIntegerType(static_cast<Raster::DataType>(20)));
}

TEST(RasterLayout, SmallCases)
{
    const Raster rgb = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(5, 2, 1));
    EXPECT_EQ(rgb.GetScanLineSizeAligned(), 16u);
    EXPECT_EQ(rgb.GetDataSize(), 32u);
    const Raster r8 = Raster::ConstructEmpty(Raster::R8, glm::ivec3(3, 1, 1));
    EXPECT_EQ(r8.GetScanLineSize(), 3u);
    EXPECT_EQ(r8.GetScanLineSizeAligned(), 4u);
    EXPECT_EQ(r8.GetDataSize(), 4u);
    const Raster block = Raster::ConstructEmpty(Raster::R8, glm::ivec3(3, 5, 4));
    EXPECT_EQ(block.GetScanLinePtr(1, 2) - block.GetData(), 44);
}

TEST(RasterLayout, OctreeChildOrder)
{
    const glm::ivec3 expected[8] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                    {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Raster::GetMask(i), expected[i]) << i;
    EXPECT_EQ(Raster::GetMask(8), glm::ivec3(-1000));
    EXPECT_EQ(Raster::GetMask(-1), glm::ivec3(-1000));
}

TEST(RasterOwnership, DefaultRasterIsEmpty)
{
    const Raster r;
    EXPECT_EQ(r.GetSize(), glm::ivec3(0));
    EXPECT_EQ(r.GetDataType(), Raster::R8);
    EXPECT_EQ(r.GetData(), nullptr);
    EXPECT_EQ(r.GetDataSize(), 0u);
    EXPECT_FALSE(r.Valid());
}

TEST(RasterOwnership, CopiesShareVoxelsAndConstructEmptyDoesNot)
{
    Raster a = Patterned(Raster::RGB8, glm::ivec3(5, 3, 2));
    Raster copy = a;
    EXPECT_EQ(copy.GetData(), a.GetData());
    copy.GetScanLinePtr(2, 1)[4] = 0xEE;
    EXPECT_EQ(a.GetScanLinePtr(2, 1)[4], 0xEE);

    Raster assigned;
    assigned = a;
    EXPECT_EQ(assigned.GetData(), a.GetData());

    const Raster fresh = Raster::ConstructEmpty(a);
    EXPECT_NE(fresh.GetData(), a.GetData());
    EXPECT_EQ(fresh.GetDataType(), Raster::RGB8);
    EXPECT_EQ(fresh.GetSize(), a.GetSize());
    EXPECT_EQ(Buffer(fresh), std::string(a.GetDataSize(), '\0'));

    // SetDataType changes the description only.
    copy.SetDataType(Raster::R16);
    EXPECT_EQ(copy.GetDataType(), Raster::R16);
    EXPECT_EQ(a.GetDataType(), Raster::RGB8);
    EXPECT_EQ(copy.GetData(), a.GetData());
}

TEST(RasterOwnership, MoveLeavesTheSourceWithoutVoxels)
{
    Raster a = Patterned(Raster::R16, glm::ivec3(4, 4, 1));
    const unsigned char* voxels = a.GetData();
    Raster b(std::move(a));
    EXPECT_EQ(b.GetData(), voxels);
    EXPECT_TRUE(b.Valid());
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_FALSE(a.Valid());
    Raster c;
    c = std::move(b);
    EXPECT_EQ(c.GetData(), voxels);
    EXPECT_FALSE(b.Valid());
}

TEST(RasterOwnership, ConstructFromDataAndAdoptBufferTakeTheBuffer)
{
    std::shared_ptr<unsigned char> bytes(new unsigned char[16](), std::default_delete<unsigned char[]>());
    bytes.get()[5] = 9;
    const Raster r = Raster::ConstructFromData(Raster::RGB8, glm::ivec3(1, 4, 1), bytes);
    EXPECT_EQ(r.GetData(), bytes.get());
    EXPECT_EQ(r.GetDataSize(), 16u);
    EXPECT_TRUE(r.Valid());
    EXPECT_EQ(r.GetScanLinePtr(1, 0)[1], 9);

    Raster adopted = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 1, 1));
    unsigned char* raw = new unsigned char[4]{1, 2, 3, 4};
    adopted.AdoptBuffer(raw);
    EXPECT_EQ(adopted.GetData(), raw);
    EXPECT_EQ(Buffer(adopted), std::string("\x01\x02\x03\x04", 4));
}

TEST(RasterOwnership, ReservationIsHeldUntilTheLastCopyGoes)
{
    MemoryReserver reserver([] {}, [] {});
    reserver.SetLimit(10000);
    MemoryReservation grant = reserver.Reserve(1000);
    ASSERT_EQ(reserver.GetUsed(), 1000u);
    {
        Raster r = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(10, 5, 2)); // 400 bytes
        r.AssignMemoryReservation(grant);
        EXPECT_EQ(grant.GetSize(), 600u);
        EXPECT_EQ(reserver.GetUsed(), 1000u);
        Raster copy = r;
        r = Raster();
        EXPECT_EQ(reserver.GetUsed(), 1000u) << "a copy still holds the block";
        // A new block of the same description shares the reservation too.
        Raster sibling = Raster::ConstructEmpty(copy);
        copy = Raster();
        EXPECT_EQ(reserver.GetUsed(), 1000u);
    }
    EXPECT_EQ(reserver.GetUsed(), 600u);
    grant = MemoryReservation();
    EXPECT_EQ(reserver.GetUsed(), 0u);
}

TEST(RasterOwnership, ImpossibleSizesGiveTheEmptyRaster)
{
    OrvTest::LogCapture log;
    EXPECT_EQ(Raster::ConstructEmpty(Raster::R8, glm::ivec3(-1, 2, 2)).GetDataSize(), 0u);
    EXPECT_EQ(Raster::ConstructEmpty(Raster::RGBAF, glm::ivec3(INT32_MAX)).GetDataSize(), 0u);
    EXPECT_EQ(Reports(log), 2);
    EXPECT_NE(log.Text().find("is negative or too large"), std::string::npos);
}

// --- Raster files ------------------------------------------------------------

namespace
{
// Parses a raster file with struct and lz4 and checks it against the voxel
// pattern; prints "raw" or "lz4".
const char* k_checkRasterFile = R"PY(
import struct, sys
import lz4.block
path, rtype, x, y, z, bpv = sys.argv[1], *map(int, sys.argv[2:])
data = open(path, "rb").read()
t, sx, sy, sz, length, n = struct.unpack("<5Ii", data[:24])
assert (t, sx, sy, sz) == (rtype, x, y, z), (t, sx, sy, sz)
stride = (x * bpv + 3) // 4 * 4
assert length == stride * y * z, (length, stride)
if n == -1:
    voxels = data[24:]
    kind = "raw"
else:
    assert n == len(data) - 24, (n, len(data))
    voxels = lz4.block.decompress(data[24:], uncompressed_size=length)
    kind = "lz4"
assert len(voxels) == length, len(voxels)
for k in range(z):
    for j in range(y):
        row = voxels[(k * y + j) * stride:(k * y + j + 1) * stride]
        for i in range(x):
            for b in range(bpv):
                want = ((i + j + k) * 7 + b * 3) & 0xFF
                assert row[i * bpv + b] == want, (i, j, k, b, row[i * bpv + b], want)
        assert set(row[x * bpv:]) <= {0}, "padding"
print(kind)
)PY";

std::string CheckFile(const std::string& path, const Raster& r)
{
    const glm::ivec3 s = r.GetSize();
    const auto result = OrvTest::RunPython(
        k_checkRasterFile, {path, std::to_string(r.GetDataType()), std::to_string(s.x), std::to_string(s.y),
                            std::to_string(s.z), std::to_string(r.GetBytesPerVoxel())});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}
} // namespace

TEST(RasterFile, ExportWritesHeaderAndLz4PayloadThatPythonDecodes)
{
    const std::string dir = OrvTest::MakeScratchDir("export");
    for (Raster::DataType type : {Raster::R8, Raster::RGB8, Raster::RGBA16, Raster::RGBF})
    {
        SCOPED_TRACE(type);
        const Raster r = Patterned(type, glm::ivec3(15, 9, 5));
        const std::string path = dir + "/block" + std::to_string(type) + ".raw";
        ASSERT_TRUE(r.Export(path));
        EXPECT_FALSE(Exists(path + ".tmp"));
        EXPECT_EQ(CheckFile(path, r), "lz4\n");

        Raster back;
        ASSERT_TRUE(back.Import(path));
        EXPECT_EQ(back.GetDataType(), type);
        EXPECT_EQ(back.GetSize(), r.GetSize());
        EXPECT_EQ(Buffer(back), Buffer(r)) << "every byte, padding included";
    }
}

TEST(RasterFile, IncompressibleVoxelsAreStoredRaw)
{
    Raster r = Patterned(Raster::RG16, glm::ivec3(6, 6, 6));
    std::mt19937 random(7);
    // Random bytes do not shrink; keep them out of the pattern check by
    // comparing the whole buffer instead.
    for (uint64_t i = 0; i < r.GetDataSize(); ++i)
        r.GetData()[i] = static_cast<unsigned char>(random());
    const std::string path = OrvTest::MakeScratchDir("raw") + "/random.raw";
    ASSERT_TRUE(r.Export(path));
    const std::string file = OrvTest::ReadFile(path);
    ASSERT_EQ(file.size(), 24 + r.GetDataSize());
    EXPECT_EQ(OrvTest::HexDump(file.substr(20, 4)), "ff ff ff ff");
    EXPECT_EQ(file.substr(24), Buffer(r));
    Raster back;
    ASSERT_TRUE(back.Import(path));
    EXPECT_EQ(Buffer(back), Buffer(r));
}

TEST(RasterFile, ImportsFilesWrittenByPython)
{
    const std::string path = OrvTest::MakeScratchDir("python") + "/block.raw";
    const auto result = OrvTest::RunPython(R"PY(
import struct, sys
import lz4.block
x, y, z, bpv = 5, 3, 2, 3
stride = (x * bpv + 3) // 4 * 4
voxels = bytearray(stride * y * z)
for k in range(z):
    for j in range(y):
        for i in range(x):
            for b in range(bpv):
                voxels[(k * y + j) * stride + i * bpv + b] = ((i + j + k) * 7 + b * 3) & 0xFF
payload = lz4.block.compress(bytes(voxels), store_size=False)
open(sys.argv[1], "wb").write(struct.pack("<5Ii", 6, x, y, z, len(voxels), len(payload)) + payload)
)PY",
                                           {path});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    Raster r;
    ASSERT_TRUE(r.Import(path));
    EXPECT_EQ(r.GetDataType(), Raster::RGB8);
    EXPECT_EQ(Buffer(r), Buffer(Patterned(Raster::RGB8, glm::ivec3(5, 3, 2))));
}

TEST(RasterFile, BadFilesLeaveTheRasterUnchanged)
{
    const std::string dir = OrvTest::MakeScratchDir("bad");
    const Raster good = Patterned(Raster::R16, glm::ivec3(5, 4, 3));
    ASSERT_TRUE(good.Export(dir + "/good.raw"));
    const std::string file = OrvTest::ReadFile(dir + "/good.raw");

    auto patched = [&](size_t at, uint32_t value) {
        std::string copy = file;
        std::memcpy(&copy[at], &value, 4);
        return copy;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"unknown type", patched(0, 25)},
        {"length of another size", patched(16, 64)},
        {"larger extent", patched(4, 50)},
        {"cut short", file.substr(0, file.size() - 5)},
        {"header only", file.substr(0, 22)},
        {"huge claim", patched(4, 0x7FFFFFFF)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        const std::string path = dir + "/case.raw";
        OrvTest::WriteFile(path, c.second);
        Raster r = Patterned(Raster::RGB8, glm::ivec3(2, 2, 2));
        const std::string before = Buffer(r);
        EXPECT_FALSE(r.Import(path));
        EXPECT_EQ(r.GetDataType(), Raster::RGB8);
        EXPECT_EQ(r.GetSize(), glm::ivec3(2));
        EXPECT_EQ(Buffer(r), before);
    }
    Raster r = Patterned(Raster::RGB8, glm::ivec3(2, 2, 2));
    EXPECT_FALSE(r.Import(dir + "/missing.raw"));
    EXPECT_EQ(r.GetSize(), glm::ivec3(2));
}

TEST(RasterFile, FailedExportReportsAndKeepsTheOldFile)
{
    const std::string dir = OrvTest::MakeScratchDir("failed");
    const Raster r = Patterned(Raster::R8, glm::ivec3(3, 3, 3));
    EXPECT_FALSE(r.Export(dir + "/no/such/folder/block.raw"));

    // A folder in the way of the rename: the write succeeds, the rename fails.
    const std::string blocked = dir + "/blocked.raw";
    ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((blocked + "/inside").c_str(), 0700), 0);
    EXPECT_FALSE(r.Export(blocked));
    EXPECT_FALSE(Exists(blocked + ".tmp"));
    EXPECT_TRUE(Exists(blocked + "/inside"));
}

// --- File-mapped rasters --------------------------------------------------------

TEST(RasterFileMapped, VoxelsLiveInTheFileUntilTheLastCopyGoes)
{
    const std::string path = OrvTest::MakeScratchDir("mapped") + "/volume.map";
    Raster copy;
    {
        Raster r = Raster::ConstructEmptyFileMapped(Raster::RGB8, glm::ivec3(5, 4, 3), path);
        ASSERT_TRUE(r.Valid());
        EXPECT_EQ(r.GetDataSize(), 16u * 4 * 3);
        EXPECT_EQ(Buffer(r), std::string(r.GetDataSize(), '\0'));
        r.Place(Patterned(Raster::RGB8, glm::ivec3(5, 4, 3)), glm::ivec3(0));
        r.Clear(glm::ivec3(1, 1, 1), glm::ivec3(2, 2, 1));
        // What the file holds is what the raster holds.
        EXPECT_EQ(OrvTest::ReadFile(path), Buffer(r));
        copy = r;
    }
    EXPECT_TRUE(Exists(path)) << "a copy still maps the file";
    const Raster cropped = copy.Crop(glm::ivec3(1, 0, 0), glm::ivec3(3, 4, 3));
    EXPECT_EQ(cropped.GetScanLinePtr(0, 0)[0], Pattern(1, 0, 0, 0));
    copy = Raster();
    EXPECT_FALSE(Exists(path)) << "the file goes with the last copy";
}

TEST(RasterFileMapped, TwoLiveRastersNeverShareAFile)
{
    const std::string path = OrvTest::MakeScratchDir("twice") + "/volume.map";
    OrvTest::LogCapture log;
    Raster first = Raster::ConstructEmptyFileMapped(Raster::R16, glm::ivec3(8, 8, 8), path);
    ASSERT_TRUE(first.Valid());
    Raster second = Raster::ConstructEmptyFileMapped(Raster::R16, glm::ivec3(8, 8, 8), path);
    EXPECT_FALSE(second.Valid());
    EXPECT_EQ(Reports(log), 1);
    EXPECT_NE(log.Text().find("Could not create file mapping object"), std::string::npos);
    first = Raster();
    Raster third = Raster::ConstructEmptyFileMapped(Raster::R16, glm::ivec3(8, 8, 8), path);
    EXPECT_TRUE(third.Valid());
}

TEST(RasterFileMapped, PlacingIntoAMappedRasterMatchesAHeapRaster)
{
    const std::string path = OrvTest::MakeScratchDir("place") + "/volume.map";
    Raster mapped = Raster::ConstructEmptyFileMapped(Raster::RGB8, glm::ivec3(9, 7, 5), path);
    Raster heap = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(9, 7, 5));
    const Raster part = Patterned(Raster::RGB8, glm::ivec3(3, 2, 2));
    for (Raster* target : {&mapped, &heap})
    {
        target->Place(part, glm::ivec3(4, 3, 1));
        target->PlaceUpSampled(part, glm::ivec3(2, 2, 2), glm::ivec3(0, 0, 0));
        target->PlaceResized(part, glm::ivec3(5, 4, 3), glm::ivec3(4, 3, 2));
    }
    EXPECT_EQ(Buffer(mapped), Buffer(heap));
}
