// Segment kinds and the metadata segment, on segment files written by
// czi_fixtures.py.

#include <gtest/gtest.h>

#include <string>

#include "common/testsupport.h"
#include "foundation/voxels/readers/czi/czisegments.h"
#include "foundation/voxels/readers/readertestsupport.h"
#include "qxframework/qxfilesystem/diskfile.h"

namespace
{
const ReaderTest::Fixtures& Fixtures()
{
    static const ReaderTest::Fixtures s_fixtures =
        ReaderTest::MakeFixtures(std::string(ORV_TEST_SOURCE_DIR) + "/czi_fixtures.py", "czi");
    return s_fixtures;
}

QX::FileHandle Open(const std::string& file)
{
    const std::string path = Fixtures().folder + "/" + file;
    return QX::FileHandle(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
}

struct Read
{
    std::shared_ptr<pugi::xml_document> document;
    std::string log;
};

Read ReadMetadata(const std::string& name)
{
    const Json::Value& entry = Fixtures().Case(name);
    OrvTest::LogCapture log;
    Read read;
    read.document = ReadMetadataSegment(Open(entry["file"].asString()), entry["position"].asUInt64());
    read.log = log.Text();
    return read;
}

std::string SizeX(const pugi::xml_document& document)
{
    return document.child("ImageDocument").child("Metadata").child("Information").child("Image").child_value("SizeX");
}
} // namespace

TEST(CZISegments, KindOfEachIdentifier)
{
    QX::FileHandle file = Open("segments.czi");
    ASSERT_TRUE(file.Valid());
    const Json::Value& segments = Fixtures().Case("segments");
    ASSERT_GE(segments.size(), 15u);
    for (const Json::Value& segment : segments)
    {
        char header[kCZISegmentHeaderSize] = {};
        file.Seek(segment["position"].asUInt64());
        ASSERT_TRUE(file.Read(header, sizeof(header)));
        EXPECT_EQ(static_cast<int>(GetSegmentKind(header)), segment["kind"].asInt())
            << "identifier " << segment["identifier"].asString();
    }
}

TEST(CZISegments, MetadataDocument)
{
    const Read read = ReadMetadata("metadata");
    ASSERT_TRUE(read.document);
    EXPECT_EQ(SizeX(*read.document), "321");
    EXPECT_EQ(read.log.find("WARNING"), std::string::npos) << read.log;
}

// A position at another segment is warned about once in the log (never on
// the host's output), and the bytes after its header are read as the
// metadata header and document.
TEST(CZISegments, WrongMetadataPosition)
{
    testing::internal::CaptureStdout();
    const Read read = ReadMetadata("wrongposition");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ReaderTest::Occurrences(read.log, "WARNING: wrong metadata position."), 1) << read.log;
    EXPECT_EQ(SizeX(*read.document), "321");

    // In a file of several segments, the sub-block's data is no metadata.
    const Json::Value& entry = Fixtures().Case("metadata");
    OrvTest::LogCapture log;
    const auto document = ReadMetadataSegment(Open("metadata.czi"), entry["subBlock"].asUInt64());
    EXPECT_EQ(ReaderTest::Occurrences(log.Text(), "WARNING: wrong metadata position."), 1);
    ASSERT_TRUE(document);
    EXPECT_TRUE(SizeX(*document).empty());
}

// An XML size from the file that the file cannot hold is cut to the bytes
// left: nothing near the stated size is reserved, and the document that is
// there is parsed.
TEST(CZISegments, MetadataSizeBeyondTheFile)
{
    const Read oversize = ReadMetadata("oversize");
    ASSERT_TRUE(oversize.document);
    EXPECT_EQ(SizeX(*oversize.document), "321");
    EXPECT_NE(oversize.log.find("CZI metadata size 2147483632 does not fit"), std::string::npos) << oversize.log;

    const Read negative = ReadMetadata("negative");
    ASSERT_TRUE(negative.document);
    EXPECT_FALSE(negative.document->first_child());
    EXPECT_NE(negative.log.find("CZI metadata size -5 does not fit"), std::string::npos) << negative.log;

    const Read cut = ReadMetadata("cut");
    ASSERT_TRUE(cut.document);
    EXPECT_FALSE(cut.document->first_child());
}
