/*
 * Checks the answers IReader gives by default, the DataProvider handle around a shared reader, the
 * zero-filled EmptyReader and the DICOMFileInfo record. Two small readers drive the first two
 * parts: one overrides just the required operations, so its other answers come from the base
 * class, while the other returns distinctive values and records its reads, so a forwarded call can
 * be told from a default. DataProvider is an IReader too, so calls go in through an IReader
 * reference and their effect is looked up on the wrapped reader. Reports are seen through a log
 * capture, which has to exist before the calls that log.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/readers/dicomfileinfo.h"
#include "foundation/voxels/readers/emptyreader.h"
#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/openreaders.h"

namespace
{
// Each search resumes one character after the last match, so overlapping matches count: "aa" is
// found twice in "aaa". The text sought should not be empty, as that matches at every position.
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Implements only what every reader must: a 3-channel 8-bit volume whose
// blocks carry their frame in every byte.
class MinimalReader : public IReader
{
public:
    using IReader::ReadBlock;
    // The using declaration keeps the form with a level visible, since declaring one ReadBlock
    // hides the base's others. The offset is ignored, and the frame is cut to one byte, so frame 2
    // fills the block with 2.
    Raster ReadBlock(const glm::ivec3&, const glm::ivec3& size, int frame) override
    {
        Raster r = Raster::ConstructEmpty(Raster::RGB8, size);
        for (uint64_t i = 0; i < r.GetDataSize(); ++i)
            r.GetData()[i] = static_cast<unsigned char>(frame);
        return r;
    }
    glm::ivec3 GetSize() const override { return glm::ivec3(10, 20, 30); }
    int GetFrameCount() const override { return 4; }
    ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT8; }
    ProjectIO::Channels GetChannelsCount() const override { return ProjectIO::ThreeChannels; }
    bool HasSupportOfArbitraryReads() const override { return true; }
};

// Overrides every operation with a distinctive answer and records calls.
class RecordingReader : public IReader
{
public:
    // Only the two ReadBlock forms add to this list. The setters leave their trace in the fields
    // below instead.
    std::vector<std::string> calls;
    float magnitude = 0.0f;
    bool stitch = false;
    int selected = -1;
    // Only the address of this field is used, as a recognisable pointer for GetNativeHDF5Reader().
    int hdf5 = 0;

    // Records the level, while the form without one records "full". The list therefore shows which
    // overload was reached even when both would give level 0.
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame, int level) override
    {
        calls.push_back("level " + std::to_string(level));
        return Block(offset, size, frame, level);
    }
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override
    {
        calls.push_back("full");
        return Block(offset, size, frame, 0);
    }
    glm::ivec3 GetSize() const override { return glm::ivec3(64, 32, 16); }
    int GetFrameCount() const override { return 3; }
    // The answer is 7 only for exactly "mm", so a 7 proves that the unit string arrived. The form
    // without a unit has different values again.
    glm::vec3 GetVoxelDimensions(std::string unit) override { return unit == "mm" ? glm::vec3(7.0f) : glm::vec3(8.0f); }
    glm::vec3 GetVoxelDimensions() override { return glm::vec3(0.5f, 0.5f, 2.0f); }
    ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT16; }
    ProjectIO::Channels GetChannelsCount() const override { return ProjectIO::TwoChannels; }
    bool HasSupportOfArbitraryReads() const override { return false; }
    // Two 16-bit channels would come to 4 bytes, so 77 cannot be mistaken for a computed default.
    uint64_t GetBytesPerVoxel() const override { return 77; }
    uint64_t GetDataSizeForBlock(glm::ivec3 size) const override { return 1000 + size.x; }
    int GetResolutionLayersCount() const override { return 5; }
    float GetSampleMagnitude() const override { return magnitude; }
    void SetSampleMagnitude(float m) override { magnitude = m; }
    void SetStitchMode(bool s) override { stitch = s; }
    std::vector<std::string> GetChannelNames() override { return {"dapi", "gfp"}; }
    int GetVolumeCount() const override { return 6; }
    glm::mat4 GetNIfTIAffine() override { return glm::mat4(3.0f); }
    glm::vec4 GetDCMBiasAndScale() override { return glm::vec4(-1024.0f, 1.0f, 2.0f, 3.0f); }
    std::vector<VolumeInfo> GetVolumeInfo() const override { return {{"series", "c", "d", "2", "64x32x16"}}; }
    void SetSelectedVolume(int volume) override { selected = volume; }
    std::string GetWindowString() const override { return "40\\400"; }
    std::string GetContrastString() const override { return "bone"; }
    // The pointer does not lead to a real HDF5Reader. It may be compared but must not be
    // dereferenced.
    HDF5Reader* GetNativeHDF5Reader() override { return reinterpret_cast<HDF5Reader*>(&hdf5); }
    std::string GetVoxelUnit() const override { return "mm"; }
    OpticalModel GetDefaultOpticalModel() const override { return MIP; }

    // An R16 block whose first voxel holds the level and second the frame.
    static Raster Block(const glm::ivec3&, const glm::ivec3& size, int frame, int level)
    {
        Raster r = Raster::ConstructEmpty(Raster::R16, size);
        reinterpret_cast<uint16_t*>(r.GetData())[0] = static_cast<uint16_t>(level);
        reinterpret_cast<uint16_t*>(r.GetData())[1] = static_cast<uint16_t>(frame);
        return r;
    }
};

// Works only for 16-bit blocks laid out as RecordingReader::Block makes them, with the level in
// the first voxel.
int LevelOf(const Raster& r)
{
    return reinterpret_cast<const uint16_t*>(r.GetData())[0];
}
} // namespace

TEST(IReaderDefaults, AReaderWithOnlyThePureOperations)
{
    // The calls go through the base reference, so both ReadBlock forms and the defaults are found
    // as a caller holding any IReader would find them.
    MinimalReader reader;
    IReader& r = reader;
    EXPECT_EQ(r.GetResolutionLayersCount(), 1);
    EXPECT_EQ(r.GetVolumeCount(), 1);
    EXPECT_TRUE(r.GetVolumeInfo().empty());
    EXPECT_EQ(r.GetVoxelDimensions(), glm::vec3(1.0f));
    // Asking for a unit gives 0 by default, unlike the 1 of the form without a unit, so the two
    // defaults are not interchangeable.
    EXPECT_EQ(r.GetVoxelDimensions("mm"), glm::vec3(0.0f));
    EXPECT_EQ(r.GetVoxelUnit(), "");
    EXPECT_EQ(r.GetWindowString(), "");
    EXPECT_EQ(r.GetContrastString(), "");
    EXPECT_EQ(r.GetNIfTIAffine(), glm::mat4(0.0f));
    EXPECT_EQ(r.GetDCMBiasAndScale(), glm::vec4(0.0f));
    EXPECT_EQ(r.GetDefaultOpticalModel(), IReader::DEFAULT);
    EXPECT_EQ(r.GetNativeHDF5Reader(), nullptr);
    // The names are made from the channel count and numbered from 1, although channel indices
    // start at 0.
    EXPECT_EQ(r.GetChannelNames(), (std::vector<std::string>{"Channel 1", "Channel 2", "Channel 3"}));
    // Three channels of one byte each.
    EXPECT_EQ(r.GetBytesPerVoxel(), 3u);
    r.SetSelectedVolume(3); // does nothing

    // The level form reads the full-resolution block of the same region.
    const Raster block = r.ReadBlock(glm::ivec3(1, 2, 3), glm::ivec3(4, 3, 2), 2, 3);
    EXPECT_EQ(block.GetDataType(), Raster::RGB8);
    EXPECT_EQ(block.GetSize(), glm::ivec3(4, 3, 2));
    // The byte is the frame, 2. The requested level 3 is dropped: it neither shrinks the block nor
    // ends up as the frame.
    EXPECT_EQ(block.GetData()[0], 2);

    EXPECT_TRUE(r.GetIncludedChannels().empty());
    r.SetIncludedChannels({2, 0});
    EXPECT_EQ(r.GetIncludedChannels(), (std::vector<int>{2, 0}));
    // Takes a copy of the list and sets it again, which must leave both the contents and their
    // order as they were.
    const std::vector<int> own = r.GetIncludedChannels();
    r.SetIncludedChannels(own);
    EXPECT_EQ(r.GetIncludedChannels(), (std::vector<int>{2, 0}));
}

TEST(IReaderDefaults, UnsupportedSamplingAndStitchingAreReported)
{
    MinimalReader reader;
    OrvTest::LogCapture log;
    // The getter reports as well as returning 0, so it counts as one of the three reports below.
    EXPECT_EQ(reader.GetSampleMagnitude(), 0.0f);
    reader.SetSampleMagnitude(2.0f);
    reader.SetStitchMode(true);
    // Each report logs its message twice: once itself, once with its dialog.
    EXPECT_EQ(Count(log.Text(), "OVASSERT failed"), 3);
    // Getting and setting the magnitude are two reports of two messages each, which makes 4. The
    // single stitch call makes 2.
    EXPECT_EQ(Count(log.Text(), "Sampling not supported for this reader."), 4);
    EXPECT_EQ(Count(log.Text(), "Stitch mode is not supported for this reader."), 2);
}

TEST(IReaderDefaults, DataSizeForBlockRoundsTheWidthUpToFourVoxels)
{
    EmptyReader gray(glm::ivec3(1), ProjectIO::SingleChannel, ProjectIO::UINT16, 1);
    // The width 5 is rounded up to 8, so 8 * 2 * 3 voxels of 2 bytes give 96. The reader's own
    // size of 1 plays no part.
    EXPECT_EQ(gray.GetDataSizeForBlock(glm::ivec3(5, 2, 3)), 96u);
    EmptyReader rgb(glm::ivec3(1), ProjectIO::ThreeChannels, ProjectIO::UINT8, 1);
    // Here 8 * 2 * 1 voxels of 3 bytes give 48.
    EXPECT_EQ(rgb.GetDataSizeForBlock(glm::ivec3(5, 2, 1)), 48u);
    // The raster's buffer for the same block is smaller than the 48 bytes above, so the two sizes
    // must not be used for one another.
    EXPECT_EQ(Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(5, 2, 1)).GetDataSize(), 32u);
    // A width that is already a multiple of four stays as it is: 8 voxels of 3 bytes.
    EXPECT_EQ(rgb.GetDataSizeForBlock(glm::ivec3(8, 1, 1)), 24u);
}

TEST(DataProvider, ForwardsEveryOperationToItsReader)
{
    auto reader = std::make_shared<RecordingReader>();
    DataProvider provider(reader);
    ASSERT_TRUE(provider.Valid());
    // The handle gives back the very same shared reader, so changes made through one are visible
    // through the other.
    EXPECT_EQ(provider.GetReader(), reader);

    // Through the interface, exactly as code that holds an IReader sees it.
    IReader& r = provider;
    EXPECT_EQ(r.GetSize(), glm::ivec3(64, 32, 16));
    EXPECT_EQ(r.GetFrameCount(), 3);
    EXPECT_EQ(r.GetVoxelDimensions(), glm::vec3(0.5f, 0.5f, 2.0f));
    EXPECT_EQ(r.GetVoxelDimensions("mm"), glm::vec3(7.0f));
    EXPECT_EQ(r.GetDataType(), ProjectIO::UINT16);
    EXPECT_EQ(r.GetChannelsCount(), ProjectIO::TwoChannels);
    EXPECT_FALSE(r.HasSupportOfArbitraryReads());
    EXPECT_EQ(r.GetBytesPerVoxel(), 77u);
    // The recording reader answers 1000 plus the width, so 1005 shows that the size argument was
    // handed on.
    EXPECT_EQ(r.GetDataSizeForBlock(glm::ivec3(5, 1, 1)), 1005u);
    EXPECT_EQ(r.GetResolutionLayersCount(), 5);
    r.SetSampleMagnitude(1.5f);
    // The value is looked up on the reader first and then through the handle, which checks the
    // setter and the getter separately.
    EXPECT_EQ(reader->magnitude, 1.5f);
    EXPECT_EQ(r.GetSampleMagnitude(), 1.5f);
    r.SetStitchMode(true);
    EXPECT_TRUE(reader->stitch);
    EXPECT_EQ(r.GetChannelNames(), (std::vector<std::string>{"dapi", "gfp"}));
    r.SetIncludedChannels({1});
    // RecordingReader does not override the channel list, so it lives in the IReader base. The
    // handle has such a base of its own, and this line proves that the list reached the wrapped
    // reader.
    EXPECT_EQ(reader->GetIncludedChannels(), (std::vector<int>{1}));
    EXPECT_EQ(r.GetIncludedChannels(), (std::vector<int>{1}));
    EXPECT_EQ(r.GetVolumeCount(), 6);
    EXPECT_EQ(r.GetNIfTIAffine(), glm::mat4(3.0f));
    EXPECT_EQ(r.GetDCMBiasAndScale(), glm::vec4(-1024.0f, 1.0f, 2.0f, 3.0f));
    // An ASSERT, because the next check indexes the first element and must not run on an empty
    // list.
    ASSERT_EQ(r.GetVolumeInfo().size(), 1u);
    EXPECT_EQ(r.GetVolumeInfo()[0].dimensions, "64x32x16");
    r.SetSelectedVolume(4);
    EXPECT_EQ(reader->selected, 4);
    EXPECT_EQ(r.GetWindowString(), "40\\400");
    EXPECT_EQ(r.GetContrastString(), "bone");
    EXPECT_EQ(r.GetNativeHDF5Reader(), reinterpret_cast<HDF5Reader*>(&reader->hdf5));
    EXPECT_EQ(r.GetVoxelUnit(), "mm");
    EXPECT_EQ(r.GetDefaultOpticalModel(), IReader::MIP);

    // The const form on the handle itself.
    const DataProvider& constant = provider;
    // The reader's own GetVoxelDimensions() is not const, so the handle needs a const overload for
    // code that holds it by const reference.
    EXPECT_EQ(constant.GetVoxelDimensions(), glm::vec3(0.5f, 0.5f, 2.0f));
}

TEST(DataProvider, EveryLevelReachesTheReadersLevel)
{
    auto reader = std::make_shared<RecordingReader>();
    DataProvider provider(reader);
    IReader& r = provider;
    EXPECT_EQ(LevelOf(r.ReadBlock(glm::ivec3(0), glm::ivec3(4), 1, 2)), 2);
    // ReadBlockAtResolution is a second way to the same reader overload, recorded as "level 3"
    // below.
    EXPECT_EQ(LevelOf(provider.ReadBlockAtResolution(glm::ivec3(0), glm::ivec3(4), 1, 3)), 3);
    const Raster full = r.ReadBlock(glm::ivec3(0), glm::ivec3(4), 2);
    EXPECT_EQ(LevelOf(full), 0);
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(full.GetData())[1], 2);
    // The last entry is "full" and not "level 0": a read without a level must use the reader's own
    // overload for it.
    EXPECT_EQ(reader->calls, (std::vector<std::string>{"level 2", "level 3", "full"}));
}

TEST(DataProvider, AFilterKeepsFullResolutionReadsThroughItself)
{
    // A filter over another handle that changes the voxels of full reads.
    class Inverting : public DataProvider
    {
    public:
        using DataProvider::DataProvider;
        using DataProvider::ReadBlock;
        // Names the base class explicitly, since an unqualified call would come back to this
        // override without end.
        Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override
        {
            return DataProvider::ReadBlock(offset, size, frame).Inverse();
        }
    };
    auto reader = std::make_shared<RecordingReader>();
    Inverting filter{std::shared_ptr<IReader>(reader)};
    IReader& r = filter;
    // Level 0 must be routed through the filter's own full-resolution override. The reader stores
    // 0 in the first voxel and inverting 16 bits gives 0xFFFF; a call sent straight to the reader
    // would give 0.
    EXPECT_EQ(LevelOf(r.ReadBlock(glm::ivec3(0), glm::ivec3(2), 0, 0)), 0xFFFF);
    EXPECT_EQ(LevelOf(r.ReadBlock(glm::ivec3(0), glm::ivec3(2), 0)), 0xFFFF);
}

TEST(DataProvider, CopiesShareOneReader)
{
    auto reader = std::make_shared<RecordingReader>();
    DataProvider a(reader);
    DataProvider b(a);
    DataProvider c;
    EXPECT_FALSE(c.Valid());
    // Assigning to an empty handle makes it valid and ties it to the same reader, just as the copy
    // constructor does.
    c = b;
    EXPECT_TRUE(c.Valid());
    EXPECT_EQ(b.GetReader(), reader);
    EXPECT_EQ(c.GetReader(), reader);
    // The list is set through one handle and read through another, which works only if it is kept
    // in the shared reader.
    a.SetIncludedChannels({0, 1});
    EXPECT_EQ(c.GetIncludedChannels(), (std::vector<int>{0, 1}));
    b.SetSelectedVolume(2);
    EXPECT_EQ(reader->selected, 2);
    c.ReadBlock(glm::ivec3(0), glm::ivec3(1), 0);
    EXPECT_EQ(reader->calls.size(), 1u);
}

TEST(DataProvider, AnEmptyHandleReportsInsteadOfCrashing)
{
    DataProvider empty;
    EXPECT_FALSE(empty.Valid());
    EXPECT_EQ(empty.GetReader(), nullptr);
    // A null pointer passed in must behave like the default constructor, and Valid() tells callers
    // so.
    DataProvider fromNull{std::shared_ptr<IReader>()};
    EXPECT_FALSE(fromNull.Valid());

    OrvTest::LogCapture log;
    EXPECT_EQ(empty.GetSize(), glm::ivec3(0));
    EXPECT_EQ(empty.ReadBlock(glm::ivec3(0), glm::ivec3(4), 0).GetDataSize(), 0u);
    EXPECT_EQ(empty.ReadBlockAtResolution(glm::ivec3(0), glm::ivec3(4), 0, 1).GetDataSize(), 0u);
    EXPECT_TRUE(empty.GetChannelNames().empty());
    empty.SetIncludedChannels({1});
    // Five calls were made since the capture began, and each must report at least once. The test
    // allows more because one report may log its message several times.
    EXPECT_GE(Count(log.Text(), "This DataProvider holds no reader"), 5);
}

TEST(EmptyReader, AnswersEveryReadWithZeros)
{
    EmptyReader reader(glm::ivec3(10, 10, 10), ProjectIO::ThreeChannels, ProjectIO::UINT16, 2);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(10));
    EXPECT_EQ(reader.GetFrameCount(), 2);
    EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT16);
    EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::ThreeChannels);
    EXPECT_TRUE(reader.HasSupportOfArbitraryReads());
    // Three channels of 2 bytes each.
    EXPECT_EQ(reader.GetBytesPerVoxel(), 6u);
    // Neither offset nor frame is checked.
    const Raster block = reader.ReadBlock(glm::ivec3(1000), glm::ivec3(5, 3, 2), 9);
    EXPECT_EQ(block.GetDataType(), Raster::RGB16);
    EXPECT_EQ(block.GetSize(), glm::ivec3(5, 3, 2));
    EXPECT_TRUE(block.Valid());
    // Compares the whole buffer, not just the first voxel. The explicit length is needed because a
    // string built from a bare pointer would stop at the first zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.GetData()), block.GetDataSize()),
              std::string(block.GetDataSize(), '\0'));

    const EmptyReader defaults;
    EXPECT_EQ(defaults.GetSize(), glm::ivec3(0));
    EXPECT_EQ(defaults.GetChannelsCount(), ProjectIO::SingleChannel);
    EXPECT_EQ(defaults.GetDataType(), ProjectIO::UINT8);
    EXPECT_EQ(defaults.GetFrameCount(), 1);

    // The copy must carry over the constructor's settings and not fall back to the defaults
    // checked above.
    EmptyReader copy(reader);
    EXPECT_EQ(copy.GetSize(), glm::ivec3(10));
    EXPECT_EQ(copy.GetFrameCount(), 2);
}

TEST(EmptyReader, OpenEmptyReaderGivesAProvider)
{
    DataProvider three = OpenEmptyReader(glm::ivec3(4, 5, 6), ProjectIO::FourChannels, ProjectIO::FLOAT);
    ASSERT_TRUE(three.Valid());
    // The frame count was left out of the call and defaults to 1.
    EXPECT_EQ(three.GetFrameCount(), 1);
    EXPECT_EQ(three.GetSize(), glm::ivec3(4, 5, 6));
    // Four channels of FLOAT select the RGBAF raster type, so the block's type follows from the
    // channel count and data type together.
    EXPECT_EQ(three.ReadBlock(glm::ivec3(0), glm::ivec3(2), 0).GetDataType(), Raster::RGBAF);
    EXPECT_EQ(three.GetChannelNames().size(), 4u);
    DataProvider four = OpenEmptyReader(glm::ivec3(1), ProjectIO::SingleChannel, ProjectIO::UINT8, 7);
    EXPECT_EQ(four.GetFrameCount(), 7);
    DataProvider blank = OpenEmptyReader();
    // Valid() says that the handle holds a reader, not that there are voxels: this one is valid
    // with a size of 0.
    ASSERT_TRUE(blank.Valid());
    EXPECT_EQ(blank.GetSize(), glm::ivec3(0));
}

TEST(DICOMFileInfo, ConstructorsAndDataSize)
{
    // Without a file name the size and aspect are all zero, while the orientation already holds
    // the unit x and y axes.
    const DICOMFileInfo blank;
    EXPECT_EQ(blank.m_fvPatientPosition, glm::vec3(0.0f));
    EXPECT_EQ(blank.m_fvPatientOrientation[0], glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(blank.m_fvPatientOrientation[1], glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(blank.m_ivSize, glm::ivec3(0));
    EXPECT_EQ(blank.m_fvfAspect, glm::vec3(0.0f));
    EXPECT_TRUE(blank.m_strFileName.empty());
    EXPECT_TRUE(blank.m_strModality.empty());
    EXPECT_FALSE(blank.m_hasImageIndex);

    DICOMFileInfo file("/data/ct/0001.dcm");
    EXPECT_EQ(file.m_strFileName, "/data/ct/0001.dcm");
    // The constructor with a file name starts with a depth of 1 and an aspect of 1, unlike the
    // blank record. Width and height stay 0 until they are filled in.
    EXPECT_EQ(file.m_ivSize, glm::ivec3(0, 0, 1));
    EXPECT_EQ(file.m_fvfAspect, glm::vec3(1.0f));
    EXPECT_EQ(file.m_fScale, 1.0f);
    EXPECT_EQ(file.m_iComponentCount, 1);

    file.m_ivSize = glm::ivec3(512, 256, 3);
    file.m_iAllocated = 16;
    file.m_iComponentCount = 1;
    file.SetOffsetToData(1234);
    EXPECT_EQ(file.GetOffsetToData(), 1234u);
    // 16 allocated bits are 2 bytes, so the size is 2 * 512 * 256 * 3 = 786432. The offset of 1234
    // is not part of it.
    EXPECT_EQ(file.GetDataSize(), 2u * 512 * 256 * 3);
    file.m_iAllocated = 1;
    file.SetOffsetToData(10);
    // A single allocated bit gives 0 and is not rounded up to a whole byte, so callers must expect
    // a size of 0 even when the dimensions are set.
    EXPECT_EQ(file.GetDataSize(), 0u);

    DICOMFileInfo copy;
    // Uses assignment onto an existing record, which must also bring over the offset that is
    // reached only through its getter here.
    copy = file;
    EXPECT_EQ(copy.m_strFileName, file.m_strFileName);
    EXPECT_EQ(copy.GetOffsetToData(), 10u);
}
