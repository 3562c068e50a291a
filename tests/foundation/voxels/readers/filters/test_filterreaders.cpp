// The filter readers against numpy results (filter_reference.py), then what
// a filter reports about itself and how it fails.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"
#include "foundation/voxels/readers/filters/filterreaders.h"
#include "foundation/voxels/readers/readertestsupport.h"

namespace
{
// A volume held in memory, one raster per frame; any box inside it can be
// read. Its level reads and its descriptive answers differ from a full-
// resolution read and from the interface's defaults, so that a filter that
// passed them on would show.
class ArrayReader : public IReader
{
public:
    // Each frame is expected to have the given type and size; the data type and channel count are
    // derived from the raster type so that the two descriptions cannot disagree.
    ArrayReader(Raster::DataType type, const glm::ivec3& size, std::vector<Raster> frames)
        : m_type(type), m_size(size), m_frames(std::move(frames))
    {
        ProjectIO::RasterTypeToDataTypeAndChannel(type, m_dataType, m_channels);
    }

    // Ignores the offset and the frame. For a 5 x 4 x 3 block at level 2 the shifts give 1, 1 and
    // 0, and the maximum lifts the last to 1, so the result is a single zero voxel that no full
    // read would be mistaken for.
    Raster ReadBlock(const glm::ivec3&, const glm::ivec3& size, int, int level) override
    {
        ++levelReads;
        // A coarser level: a zero block of the reduced size.
        return Raster::ConstructEmpty(m_type, glm::max(size >> level, glm::ivec3(1)));
    }
    // A frame number out of range throws from at() instead of reading past the vector.
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override
    {
        ++reads;
        return m_frames.at(frame).Crop(offset, size);
    }
    glm::ivec3 GetSize() const override { return m_size; }
    int GetFrameCount() const override { return static_cast<int>(m_frames.size()); }
    glm::vec3 GetVoxelDimensions() override { return glm::vec3(0.5f, 0.5f, 2.0f); }
    ProjectIO::DataType GetDataType() const override { return m_dataType; }
    ProjectIO::Channels GetChannelsCount() const override { return m_channels; }
    bool HasSupportOfArbitraryReads() const override { return arbitrary; }
    int GetResolutionLayersCount() const override { return 3; }
    std::vector<std::string> GetChannelNames() override { return {"DAPI"}; }
    glm::mat4 GetNIfTIAffine() override { return glm::mat4(2.0f); }
    glm::vec4 GetDCMBiasAndScale() override { return glm::vec4(-1024.0f, 1.0f, 12.0f, 0.0f); }
    std::string GetWindowString() const override { return "0.1 0.9"; }
    std::string GetContrastString() const override { return "contrast"; }
    std::string GetVoxelUnit() const override { return "mm"; }
    OpticalModel GetDefaultOpticalModel() const override { return MIP; }
    int GetVolumeCount() const override { return 5; }

    // Public so that a test can change it after the provider has been built, to see whether a
    // filter passes on the input's answer or one of its own.
    bool arbitrary = true;
    // Counted apart from levelReads, so a test can tell which overload a filter called on its
    // input.
    int reads = 0;
    int levelReads = 0;

private:
    Raster::DataType m_type;
    glm::ivec3 m_size;
    std::vector<Raster> m_frames;
    ProjectIO::DataType m_dataType = ProjectIO::UINT8;
    ProjectIO::Channels m_channels = ProjectIO::SingleChannel;
};

// Raster type names as the reference script writes them.
Raster::DataType TypeNamed(const std::string& name)
{
    // An unknown name throws from at(). The half-float types are not listed; the failure test uses
    // their enumerators directly.
    static const std::map<std::string, Raster::DataType> s_types = {
        {"R8", Raster::R8},       {"R16", Raster::R16},       {"R32", Raster::R32},     {"RG8", Raster::RG8},
        {"RG16", Raster::RG16},   {"RG32", Raster::RG32},     {"RGB8", Raster::RGB8},   {"RGB16", Raster::RGB16},
        {"RGB32", Raster::RGB32}, {"RGBA8", Raster::RGBA8},   {"RGBA16", Raster::RGBA16}, {"RGBA32", Raster::RGBA32},
        {"RF", Raster::RF},       {"RGF", Raster::RGF},       {"RGBF", Raster::RGBF},   {"RGBAF", Raster::RGBAF}};
    return s_types.at(name);
}

// Decides whether SameSamples compares whole floats, with NaN allowed for, or single bytes.
bool IsFloat(Raster::DataType type)
{
    return type == Raster::RF || type == Raster::RGF || type == Raster::RGBF || type == Raster::RGBAF;
}

// Packed voxels (rows unpadded) into a raster of the given type and size.
Raster FromPacked(Raster::DataType type, const glm::ivec3& size, const std::string& bytes, size_t start = 0)
{
    Raster raster = Raster::ConstructEmpty(type, size);
    // The size of a row's voxels without padding. Copying row by row through GetScanLinePtr keeps
    // the packed source in step even where the raster pads its rows.
    const size_t row = raster.GetScanLineSize();
    // Rows lie y first, then z: with 4 rows per slice, row 1 of slice 2 is packed row 2 x 4 + 1 =
    // 9, counted from start.
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            std::memcpy(raster.GetScanLinePtr(y, z), bytes.data() + start + row * (z * size.y + y), row);
    return raster;
}

// The raster's rows without their padding.
std::string Packed(const Raster& raster)
{
    // The inverse of FromPacked, giving the layout of the reference files, so padding bytes never
    // enter a comparison.
    std::string bytes;
    const glm::ivec3 size = raster.GetSize();
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            bytes.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, z)), raster.GetScanLineSize());
    return bytes;
}

// Equal bytes; float samples that are both NaN count as equal.
::testing::AssertionResult SameSamples(const std::string& expected, const std::string& actual, bool floats)
{
    // Has to come first: the loops below run over the expected length and index both strings with
    // it.
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
    if (!floats)
    {
        for (size_t i = 0; i < expected.size(); ++i)
            if (expected[i] != actual[i])
                return ::testing::AssertionFailure()
                       << "byte " << i << ": expected " << int(uint8_t(expected[i])) << ", got "
                       << int(uint8_t(actual[i]));
        return ::testing::AssertionSuccess();
    }
    for (size_t i = 0; i + 4 <= expected.size(); i += 4)
    {
        // Copied out because the string's bytes need not be aligned for a float. Comparing bits
        // makes 0 and -0 differ, while two NaNs match whatever their payload.
        float e, a;
        std::memcpy(&e, expected.data() + i, 4);
        std::memcpy(&a, actual.data() + i, 4);
        if ((std::isnan(e) && std::isnan(a)) || std::memcmp(&e, &a, 4) == 0)
            continue;
        return ::testing::AssertionFailure() << "sample " << i / 4 << ": expected " << e << ", got " << a;
    }
    return ::testing::AssertionSuccess();
}

// The reference volumes and cases, made once per test process.
const ReaderTest::Fixtures& References()
{
    // A function-local static is built on first use and kept, so the script runs once however many
    // tests ask, and references into the cases stay valid.
    static const ReaderTest::Fixtures s_reference =
        ReaderTest::MakeFixtures(std::string(ORV_TEST_SOURCE_DIR) + "/filter_reference.py", "filter_reference");
    return s_reference;
}

using ReaderTest::Vec3i;

// A provider over the named reference volume.
DataProvider VolumeProvider(const std::string& key, std::shared_ptr<ArrayReader>* reader = nullptr)
{
    const Json::Value& root = References().cases;
    const Json::Value& described = root["volumes"][key];
    const Raster::DataType type = TypeNamed(described["type"].asString());
    const glm::ivec3 size = Vec3i(root["volume"]);
    // One file holds every frame of the volume, back to back.
    const std::string bytes = OrvTest::ReadFile(References().Path(described));
    // At 5 x 4 x 3 voxels of two bytes a frame takes 120 bytes, so frame 1 starts at byte 120.
    const size_t frameBytes = Raster::GetBytesPerVoxel(type) * size.x * size.y * size.z;
    std::vector<Raster> frames;
    for (int f = 0; f < root["frames"].asInt(); ++f)
        frames.push_back(FromPacked(type, size, bytes, f * frameBytes));
    auto made = std::make_shared<ArrayReader>(type, size, frames);
    // Hands out the very object the provider wraps, so the caller can change its answers and read
    // its counters while a filter uses it.
    if (reader)
        *reader = made;
    return DataProvider(made);
}

// Turns one case of the reference script into a filter. A case must list as many inputs as its
// factory takes, since they are used by index.
DataProvider BuildFilter(const Json::Value& c)
{
    const std::string factory = c["factory"].asString();
    std::vector<DataProvider> in;
    // Every entry gets a reader of its own, even when a case names the same volume twice.
    for (const Json::Value& key : c["inputs"])
        in.push_back(VolumeProvider(key.asString()));
    const Json::Value& a = c["args"];
    if (factory == "ConvertTo8Bit")
        return ConvertTo8Bit(in[0]);
    if (factory == "ConvertTo16Bit")
        return ConvertTo16Bit(in[0]);
    if (factory == "ConvertToFloat")
        return ConvertToFloat(in[0]);
    if (factory == "Invert")
        return Invert(in[0]);
    if (factory == "ApplyTransform")
        return ApplyTransform(in[0], a["scale"].asFloat(), a["offset"].asFloat());
    if (factory == "ExtractChannel")
        return ExtractChannel(in[0], a["channel"].asInt());
    if (factory == "Combine2")
        return Combine2(in[0], in[1]);
    if (factory == "Combine3")
        return Combine3(in[0], in[1], in[2]);
    if (factory == "Combine4")
        return Combine4(in[0], in[1], in[2], in[3]);
    // A filter as the input of another filter: the outer one has to work with the type the inner
    // one reports.
    if (factory == "Invert(ConvertTo8Bit)")
        return Invert(ConvertTo8Bit(in[0]));
    // Marks the test as failed but returns normally, so the caller still needs a provider to go on
    // with.
    ADD_FAILURE() << "unknown factory " << factory;
    return DataProvider();
}
} // namespace

// Every factory over every sample type: the reported type and channels, and
// the blocks of whole frames, a box inside and one voxel at the far corner.
TEST(FilterReaders, BlocksMatchTheFormulas)
{
    const Json::Value& cases = References().cases["cases"];
    // Without this, a reference with no cases would run the loop zero times and pass.
    ASSERT_GT(cases.size(), 0u);
    for (const Json::Value& c : cases)
    {
        // Adds the case's name to every failure message below, which otherwise would not say which
        // filter was at fault.
        SCOPED_TRACE(c["name"].asString());
        const DataProvider filter = BuildFilter(c);
        const Raster::DataType type = TypeNamed(c["type"].asString());
        ProjectIO::DataType dataType;
        ProjectIO::Channels channels;
        ProjectIO::RasterTypeToDataTypeAndChannel(type, dataType, channels);
        // The reported values are checked before any block is read, so they have to be right
        // without a read to derive them from.
        DataProvider reader = filter;
        EXPECT_EQ(reader.GetDataType(), dataType);
        EXPECT_EQ(reader.GetChannelsCount(), channels);
        EXPECT_EQ(reader.GetBytesPerVoxel(), Raster::GetBytesPerVoxel(type));
        EXPECT_EQ(reader.GetSize(), Vec3i(References().cases["volume"]));
        EXPECT_EQ(reader.GetFrameCount(), References().cases["frames"].asInt());
        for (const Json::Value& read : c["reads"])
        {
            const Raster block = reader.ReadBlock(Vec3i(read["offset"]), Vec3i(read["size"]), read["frame"].asInt());
            // Fatal, unlike the checks after it, because an invalid block has no samples to
            // compare; it ends the whole test, not just this case.
            ASSERT_TRUE(block.Valid());
            EXPECT_EQ(block.GetDataType(), type);
            EXPECT_EQ(block.GetSize(), Vec3i(read["size"]));
            // The reference bytes are packed, hence the comparison with the packed form of the
            // block.
            const std::string expected = OrvTest::ReadFile(References().Path(read));
            EXPECT_TRUE(SameSamples(expected, Packed(block), IsFloat(type))) << "frame " << read["frame"].asInt();
        }
    }
}

// The listed edge values, one voxel each, with the results written out.
TEST(FilterReaders, EdgeValues)
{
    // Samples are kept as 32-bit patterns so that integer and float cases fit in one table; in and
    // out each give one entry per voxel.
    struct Case
    {
        const char* name;
        Raster::DataType type;
        std::vector<uint32_t> in; // integer samples, or float bits
        std::function<DataProvider(DataProvider)> filter;
        std::vector<uint32_t> out;
    };
    // The float's bit pattern as an integer, so that float results are compared exactly.
    auto bits = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return b;
    };
    // The less obvious results: 15420 is 0x3C3C, whose high byte is 60; 3 x 90 + 10 = 280 is held
    // at 255, while 3 x 3 + 10 = 19 fits; 5 - 20 is below zero and becomes 0; 3 x 0.5 = 1.5 drops
    // its fraction and becomes 1.
    const std::vector<Case> cases = {
        {"8 to 16 keeps the value", Raster::R8, {60}, [](DataProvider p) { return ConvertTo16Bit(p); }, {60}},
        {"16 to 8 keeps the high byte", Raster::R16, {15420}, [](DataProvider p) { return ConvertTo8Bit(p); }, {60}},
        {"16-bit maximum to float", Raster::R16, {65535}, [](DataProvider p) { return ConvertToFloat(p); },
         {bits(1.0f)}},
        {"32-bit maximum to float", Raster::R32, {4294967295u}, [](DataProvider p) { return ConvertToFloat(p); },
         {bits(1.0f)}},
        {"invert 8-bit 0", Raster::R8, {0}, [](DataProvider p) { return Invert(p); }, {255}},
        {"invert float 0.25", Raster::RF, {bits(0.25f)}, [](DataProvider p) { return Invert(p); }, {bits(0.75f)}},
        {"3v+10 clamps 90", Raster::R8, {90, 3}, [](DataProvider p) { return ApplyTransform(p, 3.0f, 10.0f); },
         {255, 19}},
        {"v-20 clamps 5 to 0", Raster::R16, {5}, [](DataProvider p) { return ApplyTransform(p, 1.0f, -20.0f); },
         {0}},
        {"v/2 truncates 3", Raster::R8, {3}, [](DataProvider p) { return ApplyTransform(p, 0.5f, 0.0f); }, {1}},
        {"8 to 8 is a copy", Raster::R8, {0, 7, 255}, [](DataProvider p) { return ConvertTo8Bit(p); }, {0, 7, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All samples lie in one row along x, so indexing from GetData never meets row padding.
        const glm::ivec3 size(static_cast<int>(c.in.size()), 1, 1);
        Raster raster = Raster::ConstructEmpty(c.type, size);
        const size_t sample = raster.GetBytesPerVoxel();
        for (size_t i = 0; i < c.in.size(); ++i)
            std::memcpy(raster.GetData() + i * sample, &c.in[i], sample); // little-endian low bytes
        DataProvider filter = c.filter(DataProvider(std::make_shared<ArrayReader>(c.type, size, std::vector<Raster>{raster})));
        const Raster block = filter.ReadBlock(glm::ivec3(0), size, 0);
        ASSERT_TRUE(block.Valid());
        // Taken from the result, not the input, since the conversions change it: from 1 byte to 2,
        // for example, or from 2 to 4.
        const size_t outSample = block.GetBytesPerVoxel();
        for (size_t i = 0; i < c.out.size(); ++i)
        {
            // Starts at zero because one- and two-byte samples overwrite only the low bytes; the
            // rest must be 0 for the comparison to hold.
            uint32_t value = 0;
            std::memcpy(&value, block.GetData() + i * outSample, outSample);
            EXPECT_EQ(value, c.out[i]) << "sample " << i;
        }
    }
}

// Combining two one-channel 16-bit volumes gives two channels of 4 bytes per
// voxel, the first volume's sample first; a two- and a one-channel volume
// give three channels.
TEST(FilterReaders, CombinerReportsItsChannels)
{
    const DataProvider a = VolumeProvider("u16");
    const DataProvider b = VolumeProvider("u16b");
    DataProvider both = Combine2(a, b);
    EXPECT_EQ(both.GetChannelsCount(), ProjectIO::TwoChannels);
    EXPECT_EQ(both.GetDataType(), ProjectIO::UINT16);
    EXPECT_EQ(both.GetBytesPerVoxel(), 4u);
    // The expected size counts 8 voxels per row for a width of 5: 4 x 8 x 4 x 3 = 384 bytes, where
    // packed rows would take 240.
    EXPECT_EQ(both.GetDataSizeForBlock(glm::ivec3(5, 4, 3)), 4u * 8 * 4 * 3);
    EXPECT_EQ(both.GetChannelNames(), (std::vector<std::string>{"Channel 1", "Channel 2"}));

    // Channels are added up over the inputs, 2 + 1 = 3, not counted one per input.
    DataProvider three = Combine2(VolumeProvider("rg8"), VolumeProvider("u8"));
    EXPECT_EQ(three.GetChannelsCount(), ProjectIO::ThreeChannels);
    EXPECT_EQ(three.GetBytesPerVoxel(), 3u);
    // Widening keeps the three channels and doubles each sample: 3 x 2 = 6 bytes.
    EXPECT_EQ(ConvertTo16Bit(three).GetBytesPerVoxel(), 6u);
    // Channel numbers start at 0, so 2 is the last of the three, the one that came from the second
    // input.
    EXPECT_EQ(ExtractChannel(three, 2).GetChannelsCount(), ProjectIO::SingleChannel);
}

// A filter passes on size, frames, arbitrary reads, the voxel's size and unit
// and the display hints of its first input, and nothing else: levels, volumes
// and channel names are its own defaults, and a level read is a full read.
TEST(FilterReaders, ReportsOnlyWhatItsInputDecides)
{
    std::shared_ptr<ArrayReader> input;
    const DataProvider source = VolumeProvider("u16", &input);
    // The reader answers true unless changed, so only a false that comes through shows that the
    // filter asks its input.
    input->arbitrary = false;
    DataProvider filter = Invert(source);

    EXPECT_EQ(filter.GetSize(), glm::ivec3(5, 4, 3));
    EXPECT_FALSE(filter.HasSupportOfArbitraryReads());
    EXPECT_EQ(filter.GetNIfTIAffine(), glm::mat4(2.0f));
    EXPECT_EQ(filter.GetDCMBiasAndScale(), glm::vec4(-1024.0f, 1.0f, 12.0f, 0.0f));
    EXPECT_EQ(filter.GetWindowString(), "0.1 0.9");
    EXPECT_EQ(filter.GetContrastString(), "contrast");
    EXPECT_EQ(filter.GetDefaultOpticalModel(), IReader::MIP);

    EXPECT_EQ(filter.GetVoxelDimensions(), glm::vec3(0.5f, 0.5f, 2.0f));
    // The cast to const selects the overload for constant providers, which has to give the same
    // answer as the call above.
    EXPECT_EQ(static_cast<const DataProvider&>(filter).GetVoxelDimensions(), glm::vec3(0.5f, 0.5f, 2.0f));
    EXPECT_EQ(Combine2(source, source).GetVoxelUnit(), "mm");
    // The input says 3 levels, 5 volumes and the channel name "DAPI", so 1, 1 and "Channel 1" can
    // only be the filter's own answers.
    EXPECT_EQ(filter.GetResolutionLayersCount(), 1);
    EXPECT_EQ(filter.GetVolumeCount(), 1);
    EXPECT_EQ(filter.GetChannelNames(), std::vector<std::string>{"Channel 1"});
    EXPECT_EQ(filter.GetNativeHDF5Reader(), nullptr);

    // Frame 1 read three ways: plainly, with level 2 and through ReadBlockAtResolution. The
    // counters below cover exactly these calls, so another read of the filter placed before them
    // would change the expected 3.
    const Raster full = filter.ReadBlock(glm::ivec3(0), glm::ivec3(5, 4, 3), 1);
    const Raster level = filter.ReadBlock(glm::ivec3(0), glm::ivec3(5, 4, 3), 1, 2);
    const Raster atResolution = filter.ReadBlockAtResolution(glm::ivec3(0), glm::ivec3(5, 4, 3), 1, 2);
    // None of the three reads reached the input's level overload, whose zero block would have had
    // a different size and content.
    EXPECT_EQ(input->levelReads, 0);
    EXPECT_EQ(input->reads, 3);
    EXPECT_EQ(Packed(level), Packed(full));
    EXPECT_EQ(Packed(atResolution), Packed(full));

    // Created before the setters are called, so that it sees what they log.
    OrvTest::LogCapture log;
    filter.SetSampleMagnitude(2.0f);
    filter.SetStitchMode(true);
    EXPECT_NE(log.Text().find("Sampling not supported for this reader."), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Stitch mode is not supported for this reader."), std::string::npos);
}

// Unsupported or mismatched inputs are reported once per read and answered
// with the empty raster; a filter over no reader reports instead of crashing.
TEST(FilterReaders, FailuresGiveEmptyBlocks)
{
    const glm::ivec3 size(4, 2, 1);
    // One zero-filled frame of the given type; the contents do not matter, since these cases fail
    // because of types, channel counts or a missing input.
    auto volumeOf = [&](Raster::DataType type) {
        return DataProvider(std::make_shared<ArrayReader>(type, size, std::vector<Raster>{Raster::ConstructEmpty(type, size)}));
    };
    struct Case
    {
        const char* name;
        DataProvider filter;
        const char* message;
    };
    // Five channels come from 3 + 2, one more than the limit of 4. Channel 3 of an RGB volume is
    // one past the last, since the valid numbers are 0 to 2. The last case wraps a provider that
    // has no reader at all.
    const std::vector<Case> cases = {
        {"half to 8 bit", ConvertTo8Bit(volumeOf(Raster::RHF)), "Data type not supported"},
        {"half to float", ConvertToFloat(volumeOf(Raster::RGHF)), "Data type not supported"},
        {"half inverse", Invert(volumeOf(Raster::RHF)), "Data type not supported"},
        {"half transform", ApplyTransform(volumeOf(Raster::RHF), 2.0f, 1.0f), "Data type not supported"},
        {"8 and 16 bits", Combine2(volumeOf(Raster::R8), volumeOf(Raster::R16)), "Different datatypes!"},
        {"five channels", Combine2(volumeOf(Raster::RGB8), volumeOf(Raster::RG8)), "Too many channels. 4 is maximum!"},
        {"channel 3 of 3", ExtractChannel(volumeOf(Raster::RGB8), 3), "Wrong channel to extract"},
        {"no input", ConvertTo8Bit(DataProvider()), "The filter has no input reader."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for each case, made after the filters were built, so the message found
        // below comes from this case and not from an earlier one.
        OrvTest::LogCapture log;
        DataProvider filter = c.filter;
        const Raster block = filter.ReadBlock(glm::ivec3(0), size, 0);
        // An empty raster is recognised by its data size of 0; the size asked for was 4 x 2 x 1.
        EXPECT_EQ(block.GetDataSize(), 0u);
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
    }

    // A combiner is built without looking at its inputs: a mismatch shows
    // at the first read.
    OrvTest::LogCapture log;
    DataProvider mixed = Combine2(volumeOf(Raster::R8), volumeOf(Raster::RF));
    // Has to stand before the read: it shows that building the combiner logged nothing, so the
    // message found afterwards belongs to the read.
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(mixed.ReadBlock(glm::ivec3(0), size, 0).GetDataSize(), 0u);
    EXPECT_NE(log.Text().find("Different datatypes!"), std::string::npos);
}
