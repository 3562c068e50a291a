/*
 * Runs a Python fixture script, keeps its cases and store for the rest of the process, and turns
 * one JSON case into what a decoding test needs. Build() makes the codec chain of a case,
 * ExpectedOf() loads the bytes the script wrote for one chunk, and RasterMatches() compares them
 * with a decoded raster. The helpers report trouble as non-fatal test failures and still return a
 * value, so the caller carries on. Load() fills a static map without a lock and should be called
 * before a test starts its threads.
 */
#pragma once

// Shared by the Zarr tests: the fixture scripts' cases, the counting file,
// and comparisons of decoded rasters with numpy's bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"
#include "foundation/voxels/zarr/zarrcodec.h"
#include "foundation/voxels/zarr/zarrstore.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace ZarrTest
{
struct Fixtures
{
    std::string folder;
    Json::Value cases;
    Zarr::LocalStore store;
};

// Runs a fixture script beside the tests once per process; its store is the
// folder `storeName` it writes.
inline Fixtures& Load(const std::string& script, const std::string& storeName)
{
    static std::map<std::string, std::unique_ptr<Fixtures>> s_loaded;
    // The script name alone is the key: a second call with the same script and another storeName
    // gets the store opened first.
    std::unique_ptr<Fixtures>& loaded = s_loaded[script];
    if (!loaded)
    {
        // The entry is in the map before the script runs, so a failed script is not run again;
        // later calls get the incomplete fixtures.
        loaded = std::make_unique<Fixtures>();
        // The script receives this folder as its argument and has to write cases.json and the
        // subfolder storeName into it.
        loaded->folder = OrvTest::MakeScratchDir(storeName);
        const OrvTest::ProcessResult result =
            OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/" + script), {loaded->folder});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::istringstream in(OrvTest::ReadFile(loaded->folder + "/cases.json"));
        Json::CharReaderBuilder builder;
        std::string errors;
        EXPECT_TRUE(Json::parseFromStream(builder, in, &loaded->cases, &errors)) << errors;
        EXPECT_TRUE(loaded->store.Open(loaded->folder + "/" + storeName, ""));
    }
    return *loaded;
}

// The cases of zarr3_fixtures.py and the version 3 store it writes.
inline Fixtures& V3()
{
    return Load("zarr3_fixtures.py", "v3");
}

inline Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors;
    return value;
}

inline QX::FileHandle MemoryHandle(const std::string& bytes)
{
    // The file is created at its full size and then filled through its pointer. Empty input skips
    // the copy, so a zero-length file is a valid argument.
    auto* file = new QX::MemoryFileAppenable(bytes.size());
    if (!bytes.empty())
        std::memcpy(file->GetPointer(), bytes.data(), bytes.size());
    return QX::FileHandle(file, boost::filesystem::path());
}

inline std::string Bytes(const QX::FileHandle& handle)
{
    std::string bytes(handle.GetSize(), '\0');
    // Rewinds first, so the result is the whole file wherever the handle stood. The handle's
    // position is not put back afterwards.
    handle.Seek(0);
    if (!bytes.empty())
    {
        EXPECT_TRUE(handle.Read(&bytes[0], bytes.size()));
    }
    return bytes;
}

// A file that tells every read: where it started and how many bytes.
class CountingFile : public QX::IFile
{
public:
    struct Access
    {
        size_t position;
        size_t count;
    };
    explicit CountingFile(QX::IFilePtr inner) : m_inner(std::move(inner)) {}
    // Passed through unrecorded: code that takes the pointer of a memory-backed inner file leaves
    // no trace in reads. The inner file must have no pointer if every access is to be counted.
    const char* GetPointerConst() const override { return m_inner->GetPointerConst(); }
    char* GetPointer() override { return m_inner->GetPointer(); }
    bool Open(const boost::filesystem::path&, MODE) override { return false; }
    bool Valid() const override { return m_inner->Valid(); }
    void Seek(size_t position) const override { m_inner->Seek(position); }
    size_t Tell() const override { return m_inner->Tell(); }
    size_t GetSize() const override { return m_inner->GetSize(); }
    bool Read(char* destination, size_t count, size_t* read = nullptr) const override
    {
        // Recorded before the inner read moves the position. The count is what was asked for, even
        // if fewer bytes arrive.
        reads.push_back({m_inner->Tell(), count});
        return m_inner->Read(destination, count, read);
    }
    bool Write(const wchar_t*, size_t) override { return false; }
    bool Write(const char*, size_t) override { return false; }
    void Flush() override {}

    // Mutable because Read is const in the interface; a test may clear it between steps.
    mutable std::vector<Access> reads;

private:
    QX::IFilePtr m_inner;
};

// Signed types share the unsigned type of the same width, which is enough here because samples are
// compared as raw bytes.
inline ProjectIO::DataType DataTypeOf(const std::string& name)
{
    if (name == "uint8" || name == "int8")
        return ProjectIO::UINT8;
    if (name == "uint16" || name == "int16")
        return ProjectIO::UINT16;
    if (name == "uint32" || name == "int32")
        return ProjectIO::UINT32;
    if (name == "float32")
        return ProjectIO::FLOAT;
    ADD_FAILURE() << "data type " << name;
    return ProjectIO::HALF_FLOAT;
}

// The axis layout of dimensions named outermost first, such as "zyx" or
// "tczyx".
inline Zarr::AxisLayout LayoutOfDims(const std::string& dims)
{
    // Each letter's index becomes its axis number: "tczyx" gives time 0, channel 1, z 2, y 3 and x
    // 4. With "zyx" the channel and time members keep their defaults.
    Zarr::AxisLayout layout;
    layout.axisCount = static_cast<int>(dims.size());
    layout.explicitAxes = true;
    for (int i = 0; i < layout.axisCount; ++i)
        switch (dims[i])
        {
            case 'x': layout.xAxis = i; break;
            case 'y': layout.yAxis = i; break;
            case 'z': layout.zPresent = true, layout.zAxis = i; break;
            case 'c': layout.channelPresent = true, layout.channelAxis = i; break;
            case 't': layout.timePresent = true, layout.timeAxis = i; break;
            default: ADD_FAILURE() << "dimension " << dims[i];
        }
    return layout;
}

inline Zarr::AxisLayout LayoutOf(const Json::Value& c)
{
    return LayoutOfDims(c["dims"].asString());
}

inline Zarr::ChunkShape ShapeOf(const Json::Value& c)
{
    const Json::Value& s = c["chunkShape"];
    return Zarr::ChunkShape{s[0].asInt(), s[1].asInt(), s[2].asInt(), s[3].asInt(), s[4].asInt()};
}

// The expected chunk of a case: samples in C order over (t, c, z, y, x).
struct Expected
{
    Zarr::ChunkShape shape;
    int sampleBytes = 1;
    std::string bytes;

    const char* Sample(int x, int y, int z, int channel, int frame) const
    {
        // x varies fastest. With x = 4, y = 3, z = 2 and c = 2 in the shape, sample (1, 2, 1) of
        // channel 1, frame 0 has index ((1 * 2 + 1) * 3 + 2) * 4 + 1 = 45, or byte 90 for two-byte
        // samples. The cast on the innermost factor keeps the whole product in size_t. Nothing
        // checks the range.
        const size_t index =
            ((((static_cast<size_t>(frame) * shape.c + channel) * shape.z + z) * shape.y + y) * shape.x + x);
        return bytes.data() + index * sampleBytes;
    }
};

// The box (start, size) of one channel and frame must hold exactly the
// expected samples.
inline ::testing::AssertionResult RasterMatches(const Raster& raster, const Expected& expected, glm::ivec3 start,
                                                glm::ivec3 size, int channel, int frame)
{
    if (!raster.Valid())
        return ::testing::AssertionFailure() << "empty raster";
    if (raster.GetSize() != size)
        return ::testing::AssertionFailure() << "size " << raster.GetSize().x << "x" << raster.GetSize().y << "x"
                                             << raster.GetSize().z;
    // Checked before the loop, which steps through both buffers by the expected sample size.
    if (raster.GetBytesPerVoxel() != static_cast<uint64_t>(expected.sampleBytes))
        return ::testing::AssertionFailure() << raster.GetBytesPerVoxel() << " bytes per voxel";
    int differences = 0;
    std::ostringstream report;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
            {
                // The raster holds only the box, so it is indexed from 0, while the expected chunk
                // is indexed from start.
                const unsigned char* got = raster.GetScanLinePtr(y, z) + x * expected.sampleBytes;
                const char* want = expected.Sample(start.x + x, start.y + y, start.z + z, channel, frame);
                // Bytes are compared, not values, so float samples must agree bit for bit. Each
                // mismatch raises the count, but only the first four are written out.
                if (std::memcmp(got, want, expected.sampleBytes) != 0 && ++differences <= 4)
                    report << " (" << x << "," << y << "," << z << ") got "
                           << OrvTest::HexDump(std::string(reinterpret_cast<const char*>(got), expected.sampleBytes))
                           << " want " << OrvTest::HexDump(std::string(want, expected.sampleBytes)) << ";";
            }
    if (differences)
        return ::testing::AssertionFailure() << differences << " samples differ:" << report.str();
    return ::testing::AssertionSuccess();
}

// A version 3 case's chain, built as the array metadata reader builds it.
struct Built
{
    bool ok = false;
    Zarr::CodecChain chain;
    Zarr::ChunkShape shape;
    std::string log;
};

inline Built Build(const Json::Value& c)
{
    // Alive while the chain is built, so the builder's messages end up in built.log, where a test
    // can check them, also when ok is false.
    OrvTest::LogCapture log;
    Built built;
    built.shape = ShapeOf(c);
    built.ok = Zarr::BuildCodecChain(c["codecs"], built.chain, DataTypeOf(c["dataType"].asString()), built.shape,
                                     c["fill"].asUInt64(), LayoutOf(c));
    built.log = log.Text();
    return built;
}

inline Expected ExpectedOf(const Fixtures& fixtures, const Json::Value& c, const Json::Value& chunk)
{
    Expected expected;
    expected.shape = ShapeOf(c);
    expected.sampleBytes = static_cast<int>(
        Raster::GetBytesPerVoxel(ProjectIO::DataTypeAndChannelToRasterType(DataTypeOf(c["dataType"].asString()),
                                                                           ProjectIO::SingleChannel)));
    expected.bytes = OrvTest::ReadFile(fixtures.folder + "/" + chunk["expected"].asString());
    const Zarr::ChunkShape& s = expected.shape;
    // Sample() computes addresses without a bounds check, so a file of the wrong length is
    // reported here, before the comparison.
    EXPECT_EQ(expected.bytes.size(), static_cast<size_t>(s.x) * s.y * s.z * s.c * s.t * expected.sampleBytes);
    return expected;
}
} // namespace ZarrTest
