// The BMP reader and its codec: planes of bmp_fixtures.py against what PIL
// reads (the mean of red, green and blue), voxel sizes from the resolution,
// refused pictures, and stacks whose later files differ from the first.

#include <gtest/gtest.h>

#include <json/json.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/readers/bmp/bmpreader.h"
#include "foundation/voxels/readers/bmp/easybmp.h"
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/planetesting.h"

using PlaneTesting::PlaneEquals;

namespace
{
std::string Fixtures()
{
    static std::string folder;
    if (folder.empty())
    {
        folder = OrvTest::MakeScratchDir("bmp_fixtures");
        const std::string script = OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/bmp_fixtures.py");
        const OrvTest::ProcessResult result = OrvTest::RunPython(script, {folder});
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
    return folder;
}

Json::Value Cases()
{
    Json::Value cases;
    std::istringstream in(OrvTest::ReadFile(Fixtures() + "/cases.json"));
    in >> cases;
    return cases;
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The innermost message of a nested exception.
std::string Innermost(const std::exception& e)
{
    try
    {
        std::rethrow_if_nested(e);
    }
    catch (const std::exception& nested)
    {
        return Innermost(nested);
    }
    return e.what();
}
} // namespace

TEST(BMPReader, EveryPlaneIsTheMeanOfWhatPILReads)
{
    const Json::Value cases = Cases()["read"];
    ASSERT_EQ(cases.size(), 14u);
    for (const Json::Value& c : cases)
    {
        SCOPED_TRACE(c["file"].asString());
        OrvTest::LogCapture log;
        DataProvider provider = OpenBMPs({c["file"].asString()});
        const int width = c["width"].asInt();
        const int height = c["height"].asInt();
        EXPECT_EQ(provider.GetSize(), glm::ivec3(width, height, 1));
        EXPECT_EQ(provider.GetFrameCount(), 1);
        EXPECT_EQ(provider.GetDataType(), ProjectIO::UINT8);
        EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::SingleChannel);
        EXPECT_FALSE(provider.HasSupportOfArbitraryReads());
        const glm::vec3 voxel = provider.GetVoxelDimensions();
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(voxel[a], c["voxelSize"][a].asFloat(), 0.01f) << "axis " << a;
        EXPECT_EQ(OrvTest::HexDump(provider.GetVoxelUnit()),
                  OrvTest::HexDump(OrvTest::FromHex(c["unitHex"].asString())));
        const Raster plane = provider.ReadBlock(glm::ivec3(0), glm::ivec3(width, height, 1), 0);
        EXPECT_TRUE(PlaneEquals(plane, Raster::R8, width, height, OrvTest::ReadFile(c["raw"].asString())));
        EXPECT_EQ(log.Text(), "");
    }
}

TEST(BMPReader, RefusedPicturesAreLoggedAndGiveAnEmptyStack)
{
    const Json::Value cases = Cases()["refused"];
    ASSERT_EQ(cases.size(), 9u);
    for (const Json::Value& c : cases)
    {
        const std::string path = c["file"].asString();
        SCOPED_TRACE(path);
        EasyBMP picture;
        try
        {
            picture.ReadFromFile(path);
            ADD_FAILURE() << "read";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::string(e.what()), "EasyBMP::ReadFromFile: failed to read file '" + path + "'");
            EXPECT_EQ(Innermost(e), "EasyBMP::ReadFromStream: " + c["reason"].asString());
        }
        EXPECT_EQ(picture.Width(), 1);
        EXPECT_EQ(picture.Height(), 1);
        EXPECT_EQ(picture.BitDepth(), 1);

        OrvTest::LogCapture log;
        BMPReader reader;
        EXPECT_EQ(reader.GetChannelsCount(), -1);
        reader.OpenFiles({path, path});
        EXPECT_EQ(reader.GetChannelsCount(), 0);
        EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
        EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(1.0f));
        EXPECT_EQ(reader.GetVoxelUnit(), "");
        EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(0, 0, 1), 0).Valid());
        const std::vector<std::string> lines = OrvTest::SplitLines(log.Text());
        ASSERT_GE(lines.size(), 4u) << log.Text();
        // One sentence naming the file and what is wrong, the codec's
        // function names left out; its whole message after the source line.
        std::string reason = c["reason"].asString();
        if (!reason.empty() && reason.back() == '.')
            reason.pop_back();
        EXPECT_EQ(lines[0], "E: The BMP file " + path + " cannot be read: " + reason + ".");
        EXPECT_EQ(lines[1], "File:foundation/voxels/readers/bmp/bmpreader");
        EXPECT_EQ(lines[2].rfind("line:", 0), 0u);
        EXPECT_NE(lines[3].find(c["reason"].asString()), std::string::npos) << lines[3];
    }

    EasyBMP missing;
    EXPECT_THROW(missing.ReadFromFile(Fixtures() + "/missing.bmp"), std::runtime_error);
    EXPECT_THROW(missing.GetPixel(1, 0), std::invalid_argument);
}

TEST(BMPReader, LaterFilesLargerAreCroppedSmallerOrBrokenGiveEmptyPlanes)
{
    const std::string folder = OrvTest::MakeScratchDir("stack");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import sys
import numpy as np
from PIL import Image
folder = sys.argv[1]
Image.fromarray(np.full((4, 6, 3), 30, np.uint8)).save(folder + "/first.bmp")
big = np.zeros((7, 9, 3), np.uint8)
big[:, :, 0] = (np.arange(7 * 9) % 200).reshape(7, 9)
Image.fromarray(big).save(folder + "/big.bmp")
Image.fromarray(np.zeros((3, 6, 3), np.uint8)).save(folder + "/small.bmp")
whole = open(folder + "/first.bmp", "rb").read()
open(folder + "/cut.bmp", "wb").write(whole[:-10])
)PY",
                                                           {folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    PlaneTesting::ScopedDialogRecorder dialogs;
    OrvTest::LogCapture log;
    DataProvider provider = OpenBMPs({folder + "/first.bmp", folder + "/big.bmp", folder + "/small.bmp",
                                      folder + "/cut.bmp"});
    ASSERT_EQ(provider.GetSize(), glm::ivec3(6, 4, 4));
    EXPECT_TRUE(PlaneEquals(provider.ReadBlock(glm::ivec3(0, 0, 4), glm::ivec3(6, 4, 1), 0), Raster::R8, 6, 4,
                            std::string(24, static_cast<char>(30))));
    std::string cropped;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            cropped += static_cast<char>((y * 9 + x) % 200 / 3);
    EXPECT_TRUE(PlaneEquals(provider.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(6, 4, 1), 0), Raster::R8, 6, 4,
                            cropped));
    EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(6, 4, 1), 0).Valid());
    EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0, 0, 3), glm::ivec3(6, 4, 1), 0).Valid());
    EXPECT_EQ(Count(log.Text(), "BMP file " + folder + "/small.bmp is 6 x 3, smaller than the first"), 1)
        << log.Text();
    EXPECT_EQ(Count(log.Text(), "Cannot read BMP file " + folder + "/cut.bmp: "), 1) << log.Text();

    // Not a whole plane: the assertion, and the reader stays usable.
    EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0, 1, 0), glm::ivec3(6, 4, 1), 0).Valid());
    EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(6, 4, 2), 0).Valid());
    EXPECT_EQ(dialogs->Boxes().size(), 2u);
    EXPECT_TRUE(provider.ReadBlock(glm::ivec3(0, 0, 0), glm::ivec3(6, 4, 1), 0).Valid());
}
