#include <gtest/gtest.h>

#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/readers/dicom/dicomdir.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/readers/dicom/j2khelper/j2khelper.h"
#include "foundation/voxels/readers/openreaders.h"

namespace
{
// Runs the fixture maker for the given steps; the JSON it prints.
Json::Value MakeFixtures(const std::vector<std::string>& steps)
{
    std::vector<std::string> args = {OrvTest::MakeScratchDir("dicom")};
    args.insert(args.end(), steps.begin(), steps.end());
    const auto result =
        OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/dicomfixtures.py"), args);
    EXPECT_EQ(result.exitCode, 0);
    Json::Value root;
    std::istringstream in(result.output);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors)) << errors;
    return root;
}

// The top-level elements of a file as dcmdump prints them (UIDs as numbers):
// tag "gggg,eeee" (lower case) to the value text, without brackets.
std::map<std::string, std::string> Dcmdump(const std::string& path)
{
    const auto result = OrvTest::RunCommand("dcmdump -q -Un " + OrvTest::ShellQuote(path));
    EXPECT_EQ(result.exitCode, 0) << path;
    std::map<std::string, std::string> values;
    for (const std::string& line : OrvTest::SplitLines(result.output))
    {
        if (line.size() < 16 || line[0] != '(')
            continue;
        const std::string tag = line.substr(1, 9);
        std::string rest = line.substr(15);
        std::string value;
        if (!rest.empty() && rest[0] == '[')
            value = rest.substr(1, rest.find("]") - 1);
        else
            value = rest.substr(0, rest.find(' '));
        values.emplace(tag, value);
    }
    return values;
}

std::vector<double> Numbers(const std::string& text)
{
    std::vector<double> numbers;
    std::stringstream in(text);
    std::string piece;
    while (std::getline(in, piece, '\\'))
        numbers.push_back(std::strtod(piece.c_str(), nullptr));
    return numbers;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// Compares every plane a provider delivers with the expected planes file
// (planes after each other, rows packed); skip lists planes expected blank.
void ExpectPlanes(DataProvider provider, const Json::Value& fixture, const std::vector<int>& blank = {})
{
    const int rows = fixture["rows"].asInt();
    const int columns = fixture["columns"].asInt();
    const int channels = fixture["channels"].asInt();
    const int bytes = fixture["bits"].asInt() / 8;
    const std::string expected = OrvTest::ReadFile(fixture["planes"].asString());
    const size_t rowBytes = size_t(columns) * channels * bytes;
    const size_t planeBytes = rowBytes * rows;
    const int planes = static_cast<int>(expected.size() / planeBytes) + static_cast<int>(blank.size());
    ASSERT_EQ(provider.GetSize(), glm::ivec3(columns, rows, planes));
    EXPECT_EQ(provider.GetDataType(), bytes == 2 ? ProjectIO::UINT16 : ProjectIO::UINT8);
    EXPECT_EQ(provider.GetChannelsCount(), static_cast<ProjectIO::Channels>(channels));
    int source = 0;
    for (int z = 0; z < planes; ++z)
    {
        const Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(columns, rows, 1), 0);
        ASSERT_TRUE(plane.Valid()) << "plane " << z;
        const bool isBlank = std::find(blank.begin(), blank.end(), z) != blank.end();
        for (int y = 0; y < rows; ++y)
        {
            const std::string row(reinterpret_cast<const char*>(plane.GetScanLinePtr(y, 0)), rowBytes);
            const std::string want =
                isBlank ? std::string(rowBytes, '\0') : expected.substr(source * planeBytes + y * rowBytes, rowBytes);
            ASSERT_EQ(OrvTest::HexDump(row), OrvTest::HexDump(want)) << "plane " << z << " row " << y;
        }
        if (!isBlank)
            ++source;
    }
}

// Nothing registers DCMTK's decoders here: the reader does so itself.
class DICOMReaderTest : public ::testing::Test
{
};

const std::vector<std::string> k_imageFixtures = {
    "explicit_u16",         "tall",                 "implicit_s16",      "signed12",
    "big_endian",           "no_preamble_implicit", "no_preamble_explicit", "nested_explicit",
    "nested_implicit",      "nested_big",           "group_length",      "affine",
    "multiframe",           "rgb_planar0",          "rgb_planar1",       "jpeg_baseline",
    "jpeg_baseline_rgb",    "jpeg_lossless_u16",    "jpeg_lossless_s12", "jpeg_lossless_frames",
    "jpegls",               "jpegls_near",          "j2k_u16",           "j2k_s12",
    "j2k_rgb",              "j2k_frames",           "j2k_frames_split",  "j2k_padded"};

const std::vector<std::string> k_imageSteps = {
    "explicit_u16", "tall", "implicit_s16", "signed12", "big_endian", "no_preamble", "nested_sequences",
    "group_length", "affine", "multiframe", "rgb", "jpeg", "jpeg_ls", "j2k"};
} // namespace

// Every fact of the walker against dcmdump, and the pixel data offset
// against pydicom, over every encoding and layout.
TEST_F(DICOMReaderTest, FileFactsEqualWhatDcmdumpPrints)
{
    const Json::Value fixtures = MakeFixtures(k_imageSteps);
    for (const std::string& name : k_imageFixtures)
    {
        SCOPED_TRACE(name);
        const Json::Value& fixture = fixtures[name];
        const std::string path = fixture["path"].asString();
        DICOMReader reader;
        DICOMFileInfo info(path);
        ASSERT_TRUE(reader.GetDICOMFileInfo(path, info));
        const auto dump = Dcmdump(path);
        auto number = [&](const char* tag, double fallback) {
            const auto found = dump.find(tag);
            return found == dump.end() ? fallback : Numbers(found->second).at(0);
        };
        auto text = [&](const char* tag) {
            const auto found = dump.find(tag);
            return found == dump.end() ? std::string() : Trimmed(found->second);
        };

        EXPECT_EQ(info.m_ivSize, glm::ivec3(number("0028,0011", 0), number("0028,0010", 0), number("0028,0008", 1)));
        EXPECT_EQ(info.m_iComponentCount, number("0028,0002", 1));
        EXPECT_EQ(info.m_iAllocated, number("0028,0100", 0));
        EXPECT_EQ(info.m_iStored, number("0028,0101", 0));
        EXPECT_EQ(info.m_iPlanarConfig, number("0028,0006", 0));
        EXPECT_EQ(info.m_bSigned, number("0028,0103", 0) == 1);
        EXPECT_FLOAT_EQ(info.m_fBias, number("0028,1052", 0));
        EXPECT_FLOAT_EQ(info.m_fScale, number("0028,1053", 1));
        EXPECT_FLOAT_EQ(info.m_fWindowCenter, number("0028,1050", 0));
        EXPECT_FLOAT_EQ(info.m_fWindowWidth, number("0028,1051", 0));
        EXPECT_FLOAT_EQ(info.m_fSliceLocation, number("0020,1041", 0));
        EXPECT_FLOAT_EQ(info.m_fsliceSpacing, number("0018,0088", 0));
        const std::vector<double> spacing = Numbers(dump.at("0028,0030"));
        EXPECT_FLOAT_EQ(info.m_fvfAspect.x, spacing.at(1));
        EXPECT_FLOAT_EQ(info.m_fvfAspect.y, spacing.at(0));
        EXPECT_FLOAT_EQ(info.m_fvfAspect.z, number("0018,0050", 1));
        const std::vector<double> position = Numbers(dump.at("0020,0032"));
        const std::vector<double> orientation = Numbers(dump.at("0020,0037"));
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(info.m_fvPatientPosition[i], position.at(i));
            EXPECT_FLOAT_EQ(info.m_fvPatientOrientation[0][i], orientation.at(i));
            EXPECT_FLOAT_EQ(info.m_fvPatientOrientation[1][i], orientation.at(3 + i));
        }
        EXPECT_EQ(info.m_iSeries, number("0020,0011", 0));
        EXPECT_EQ(info.m_iImageIndex, number("0020,0013", 0));
        EXPECT_TRUE(info.m_hasImageIndex);
        EXPECT_EQ(Trimmed(info.m_strAcquDate), text("0008,0022"));
        EXPECT_EQ(Trimmed(info.m_strAcquTime), text("0008,0032"));
        EXPECT_EQ(Trimmed(info.m_strModality), text("0008,0060"));
        EXPECT_EQ(Trimmed(info.m_strDesc), text("0008,1030"));
        EXPECT_EQ(Trimmed(info.m_strSeriesDesc), text("0008,103e"));
        EXPECT_EQ(Trimmed(info.m_strStudyID), text("0020,0010"));
        EXPECT_EQ(info.m_strFileName, path);

        const std::string syntax = text("0002,0010");
        EXPECT_EQ(info.m_bIsBigEndian, syntax == "1.2.840.10008.1.2.2");
        EXPECT_EQ(info.m_bIsJPEGEncoded, syntax.rfind("1.2.840.10008.1.2.4.", 0) == 0);
        EXPECT_EQ(info.m_isJ2K, syntax == "1.2.840.10008.1.2.4.90" || syntax == "1.2.840.10008.1.2.4.91");
        EXPECT_EQ(info.GetOffsetToData(), fixture["offset"].asUInt64());
        EXPECT_EQ(info.GetDataSize(), uint64_t(info.m_ivSize.x) * info.m_ivSize.y * info.m_ivSize.z *
                                          info.m_iComponentCount * (info.m_iAllocated / 8));
        // The reader takes the parsed file's spacing as its voxel size.
        EXPECT_FLOAT_EQ(reader.GetVoxelDimensions().x, spacing.at(1));
    }
}

// Every plane of every file equals pydicom's pixel array after the delivered
// rule (signed shift by half the range, 9- to 15-bit stretch, RGB
// interleaved), and the default window text matches.
TEST_F(DICOMReaderTest, PlanesEqualPydicomAfterNormalisation)
{
    const Json::Value fixtures = MakeFixtures(k_imageSteps);
    for (const std::string& name : k_imageFixtures)
    {
        SCOPED_TRACE(name);
        const Json::Value& fixture = fixtures[name];
        OrvTest::LogCapture log;
        DataProvider provider = OpenDICOMs({fixture["path"].asString()});
        ASSERT_TRUE(provider.Valid());
        ExpectPlanes(provider, fixture);
        EXPECT_EQ(provider.GetWindowString(), fixture["window"].asString());
        EXPECT_EQ(log.Text().find("E: "), std::string::npos) << log.Text();
    }
}

// JPEG decoding is in memory: nothing is left in, or even written to, the
// temporary and program data folders.
TEST_F(DICOMReaderTest, JPEGDecodingLeavesNoFiles)
{
    const Json::Value fixtures = MakeFixtures({"jpeg"});
    auto countFiles = [] {
        size_t count = 0;
        for (const char* folder : {"/tmp", "/home"})
            for (const auto& entry :
                 std::filesystem::recursive_directory_iterator(OrvTest::ScratchRoot() + folder))
                count += entry.is_regular_file() ? 1 : 0;
        return count;
    };
    const size_t before = countFiles();
    DataProvider provider = OpenDICOMs({fixtures["jpeg_lossless_u16"]["path"].asString()});
    ExpectPlanes(provider, fixtures["jpeg_lossless_u16"]);
    DataProvider second = OpenDICOMs({fixtures["jpeg_baseline"]["path"].asString()});
    ExpectPlanes(second, fixtures["jpeg_baseline"]);
    EXPECT_EQ(countFiles(), before);
}

TEST_F(DICOMReaderTest, BrokenFilesAreRefusedWithAReason)
{
    const Json::Value fixtures = MakeFixtures({"broken", "rle", "j2k"});
    struct Case
    {
        const char* name;
        bool parses;
        const char* reason;
    };
    const Case cases[] = {
        {"short131", false, "too short"},
        {"not_dicom", false, "not a DICOM file"},
        // The header's facts stand; the pixels cannot be read.
        {"cut_in_pixels", true, "is damaged or cut short: its pixel data needs"},
        {"cut_in_header", false, "cut short inside element"},
        {"no_pixel_data", false, "has no pixel data"},
        // A value length of almost 4 GiB is checked against the file, not allocated.
        {"huge_length", false, "cut short inside element (0009,1001)"},
        // Sizes whose product wraps in 64 bits are refused, not taken as 0 bytes.
        {"huge_image", false, "the image is too large (16384 x 16384 x 1073741824 x 32 samples of 16 bits)"},
        {"rle", false, "DICOM with RLE Lossless coding (1.2.840.10008.1.2.5), which is not decoded"},
        {"j2k_cut", true, "[ERROR]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = fixtures[c.name]["path"].asString();
        DICOMReader walker;
        DICOMFileInfo info(path);
        EXPECT_EQ(walker.GetDICOMFileInfo(path, info), c.parses);

        OrvTest::LogCapture log;
        DataProvider provider = OpenDICOMs({path});
        ASSERT_TRUE(provider.Valid());
        EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
        EXPECT_NE(log.Text().find(c.reason), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find(path), std::string::npos) << log.Text();
        EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(1), 0).Valid());
    }
}

// What a DICOM file that gives no image is, in the words the commands show.
TEST_F(DICOMReaderTest, WhyAFileGivesNoImage)
{
    const Json::Value fixtures = MakeFixtures({"broken", "rle", "explicit_u16", "jpeg"});
    const std::pair<const char*, std::string> cases[] = {
        {"rle", "DICOM with RLE Lossless coding (1.2.840.10008.1.2.5), which is not decoded"},
        {"no_pixel_data", "a DICOM file without a readable image: the file has no pixel data"},
        {"cut_in_header", "a DICOM file without a readable image: the file is cut short inside element"},
        // Readable images, and files without the DICOM marker.
        {"explicit_u16", ""},
        {"jpeg_baseline", ""},
        {"not_dicom", ""},
        {"short131", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        const std::string why = DICOMReader::WhyNoImage(fixtures[c.first]["path"].asString());
        if (c.second.empty())
            EXPECT_EQ(why, "");
        else
            EXPECT_EQ(why.rfind(c.second, 0), 0u) << why;
    }
    EXPECT_EQ(DICOMReader::WhyNoImage("/nonexistent/a.dcm"), "");
}

// The reader registers DCMTK's decoders itself; removing them twice does no
// harm, and the next decode registers them again.
TEST_F(DICOMReaderTest, DecodersAreRegisteredByTheFirstDecode)
{
    const Json::Value fixtures = MakeFixtures({"jpeg", "jpeg_ls"});
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ExpectPlanes(OpenDICOMs({fixtures["jpeg_lossless_u16"]["path"].asString()}), fixtures["jpeg_lossless_u16"]);
        ExpectPlanes(OpenDICOMs({fixtures["jpegls"]["path"].asString()}), fixtures["jpegls"]);
        DICOMReader::CleanupDecoderCodecs();
        DICOMReader::CleanupDecoderCodecs();
    }
    DICOMReader::RegisterDecoderCodecs();
    DICOMReader::RegisterDecoderCodecs();
    ExpectPlanes(OpenDICOMs({fixtures["jpeg_baseline"]["path"].asString()}), fixtures["jpeg_baseline"]);
}

// The series a DICOMDIR of dcmmkdir lists, with their folders and files.
TEST_F(DICOMReaderTest, DICOMDIRListsItsSeries)
{
    const Json::Value fixtures = MakeFixtures({"dicomdir", "explicit_u16"});
    const std::string path = fixtures["dicomdir"]["path"].asString();
    EXPECT_TRUE(DICOMDirectory::IsDICOMDIR(path));
    EXPECT_FALSE(DICOMDirectory::IsDICOMDIR(fixtures["explicit_u16"]["path"].asString()));
    EXPECT_FALSE(DICOMDirectory::IsDICOMDIR("/nonexistent/DICOMDIR"));
    EXPECT_NE(DICOMReader::WhyNoImage(path), "");

    std::vector<DICOMDirectory::DICOMDIRSeries> series;
    std::string error;
    ASSERT_TRUE(DICOMDirectory::ListDICOMDIRSeries(path, series, error)) << error;
    const Json::Value& listed = fixtures["dicomdir"]["series"];
    ASSERT_EQ(series.size(), listed.size());
    for (Json::ArrayIndex i = 0; i < listed.size(); ++i)
    {
        EXPECT_EQ(series[i].folder, listed[i]["folder"].asString());
        EXPECT_TRUE(series[i].numbered);
        EXPECT_EQ(series[i].number, listed[i]["number"].asInt());
        EXPECT_EQ(series[i].files, listed[i]["files"].asUInt());
        EXPECT_EQ(series[i].modality, "CT");
    }

    // Cut inside its first record: refused with a reason, never a crash.
    const std::string file = OrvTest::ReadFile(path);
    const std::string cut = OrvTest::MakeScratchDir("dicomdircut") + "/DICOMDIR";
    const size_t records = file.find(std::string("\x20\x12SQ", 4));
    ASSERT_NE(records, std::string::npos);
    OrvTest::WriteFile(cut, file.substr(0, records + 40));
    EXPECT_TRUE(DICOMDirectory::IsDICOMDIR(cut));
    EXPECT_FALSE(DICOMDirectory::ListDICOMDIRSeries(cut, series, error));
    EXPECT_NE(error.find("malformed or cut short"), std::string::npos) << error;
    EXPECT_FALSE(DICOMDirectory::ListDICOMDIRSeries(fixtures["explicit_u16"]["path"].asString(), series, error));
}

TEST_F(DICOMReaderTest, FileReadsOfTheFileFacts)
{
    const Json::Value fixtures = MakeFixtures({"explicit_u16", "j2k"});
    const std::string path = fixtures["explicit_u16"]["path"].asString();
    DICOMReader reader;
    DICOMFileInfo info(path);
    ASSERT_TRUE(reader.GetDICOMFileInfo(path, info));
    const std::string file = OrvTest::ReadFile(path);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(info.GetData(bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), file.substr(info.GetOffsetToData(), 24 * 20 * 2));
    std::vector<unsigned char> part(10);
    ASSERT_TRUE(info.GetData(part, 10, 6));
    EXPECT_EQ(std::string(part.begin(), part.end()), file.substr(info.GetOffsetToData() + 6, 10));
    EXPECT_FALSE(info.GetData(part, 11, 0)); // the vector holds fewer bytes
    EXPECT_FALSE(info.GetData(part, 10, info.GetDataSize())); // past the end of the file

    const std::string j2kPath = fixtures["j2k_u16"]["path"].asString();
    DICOMFileInfo j2k(j2kPath);
    ASSERT_TRUE(reader.GetDICOMFileInfo(j2kPath, j2k));
    ASSERT_TRUE(j2k.GetJ2kData(bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), OrvTest::ReadFile(j2kPath).substr(j2k.GetOffsetToData()));
    EXPECT_EQ(bytes.at(0), 0xFF);
    EXPECT_EQ(bytes.at(1), 0x4F);

    DICOMFileInfo missing("/nonexistent/a.dcm");
    EXPECT_FALSE(missing.GetData(bytes));
    EXPECT_FALSE(missing.GetJ2kData(bytes));
}

TEST_F(DICOMReaderTest, JPEG2000DecoderChecksAndFailures)
{
    const Json::Value fixtures = MakeFixtures({"j2k"});
    DICOMReader reader;
    DICOMFileInfo info(fixtures["j2k_s12"]["path"].asString());
    ASSERT_TRUE(reader.GetDICOMFileInfo(info.m_strFileName, info));
    std::vector<unsigned char> stream;
    ASSERT_TRUE(info.GetJ2kData(stream));
    // Only the code stream, without the sequence delimiter after it.
    const DICOMReader::Description plane = DecodeJ2K(stream.data(), stream.size() - 8, info);
    EXPECT_EQ(plane.m_width, 13u);
    EXPECT_EQ(plane.m_height, 15u);
    EXPECT_EQ(plane.m_dataType, ProjectIO::UINT16);
    EXPECT_EQ(plane.m_channels, 1);
    EXPECT_EQ(plane.m_pData.size(), 13u * 15u * 2u);
    EXPECT_EQ(OrvTest::HexDump(std::string(plane.m_pData.begin(), plane.m_pData.end())),
              OrvTest::HexDump(OrvTest::ReadFile(fixtures["j2k_s12"]["planes"].asString())));
    // The window moves into delivered units: (40 + 1024 + 2048) * 65535 / 4095.
    EXPECT_NEAR(info.m_fWindowCenter, 3112.0 * 65535.0 / 4095.0, 0.01);
    EXPECT_NEAR(info.m_fWindowWidth, 400.0 * 65535.0 / 4095.0, 0.01);

    try
    {
        DecodeJ2K(nullptr, 0, info);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::logic_error& error)
    {
        EXPECT_STREQ(error.what(), "input data is null");
    }
    OrvTest::LogCapture log;
    EXPECT_THROW(DecodeJ2K(stream.data(), 40, info), std::logic_error);
    EXPECT_NE(log.Text().find("E: [ERROR] "), std::string::npos) << log.Text();
    const unsigned char garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_THROW(DecodeJ2K(garbage, sizeof(garbage), info), std::logic_error);

    // Components of different precisions.
    opj_image_cmptparm_t parameters[2];
    std::memset(parameters, 0, sizeof(parameters));
    for (int i = 0; i < 2; ++i)
    {
        parameters[i].w = parameters[i].h = 4;
        parameters[i].dx = parameters[i].dy = 1;
        parameters[i].prec = i == 0 ? 8 : 12;
    }
    opj_image_t* image = opj_image_create(2, parameters, OPJ_CLRSPC_UNKNOWN);
    try
    {
        ImageToDescription(image, info);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::logic_error& error)
    {
        EXPECT_STREQ(error.what(), "Components have different sizes or precisions.");
    }
    opj_image_destroy(image);
    EXPECT_EQ(ImageToDescription(nullptr, info).m_width, 0u);
}

TEST_F(DICOMReaderTest, AffineAndGeometry)
{
    const Json::Value fixtures = MakeFixtures({"affine", "jpeg"});
    // Axial, voxel (0.5, 0.5, 2), position (-100, -120, 50).
    DataProvider provider = OpenDICOMs({fixtures["affine"]["path"].asString()});
    EXPECT_EQ(provider.GetVoxelDimensions(), glm::vec3(0.5f, 0.5f, 2.0f));
    const glm::mat4 affine = provider.GetNIfTIAffine();
    EXPECT_EQ(affine[0], glm::vec4(-0.5f, 0.0f, 0.0f, 100.0f));
    EXPECT_EQ(affine[1], glm::vec4(0.0f, -0.5f, 0.0f, 120.0f));
    EXPECT_EQ(affine[2], glm::vec4(0.0f, 0.0f, 2.0f, 50.0f));
    EXPECT_EQ(affine[3], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    // Centre 40, width 400 in 16 bits: the lower bound 0 maps to -4.
    EXPECT_EQ(provider.GetWindowString().substr(0, 10), "-4.000000 ");
    EXPECT_EQ(provider.GetWindowString(), fixtures["affine"]["window"].asString());
    EXPECT_EQ(provider.GetDCMBiasAndScale(), glm::vec4(0.0f, 1.0f, 16.0f, 0.0f));
    EXPECT_EQ(provider.GetDefaultOpticalModel(), IReader::ABSORPTION);
    EXPECT_FALSE(provider.HasSupportOfArbitraryReads());
    EXPECT_EQ(provider.GetFrameCount(), 1);

    // One file without SpacingBetweenSlices: z spacing 1.
    DataProvider single = OpenDICOMs({fixtures["jpeg_baseline"]["path"].asString()});
    EXPECT_EQ(single.GetVoxelDimensions(), glm::vec3(0.8f, 0.5f, 1.0f));
}

TEST_F(DICOMReaderTest, OnlyWholePlanesAreRead)
{
    const Json::Value fixtures = MakeFixtures({"explicit_u16"});
    DataProvider provider = OpenDICOMs({fixtures["explicit_u16"]["path"].asString()});
    ASSERT_EQ(provider.GetSize(), glm::ivec3(24, 20, 1));
    OrvTest::LogCapture log;
    EXPECT_FALSE(provider.ReadBlock(glm::ivec3(1, 0, 0), glm::ivec3(23, 20, 1), 0).Valid());
    EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(24, 20, 2), 0).Valid());
    EXPECT_NE(log.Text().find("Reading arbitrary block from dicom not supported"), std::string::npos);
    // A plane beyond the stack is blank.
    const Raster beyond = provider.ReadBlock(glm::ivec3(0, 0, 3), glm::ivec3(24, 20, 1), 0);
    ASSERT_TRUE(beyond.Valid());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(beyond.GetData()), beyond.GetDataSize()),
              std::string(beyond.GetDataSize(), '\0'));
}

// Distinct positions and instance numbers: ascending z; spacing from the
// z range.
TEST_F(DICOMReaderTest, SeriesOrderedByPosition)
{
    const Json::Value fixtures = MakeFixtures({"series_fixtures"});
    const Json::Value& fixture = fixtures["by_position"];
    std::vector<std::string> files;
    for (const Json::Value& file : fixture["files"])
        files.push_back(file.asString());
    DataProvider provider = OpenDICOMs(files);
    ExpectPlanes(provider, fixture);
    EXPECT_FLOAT_EQ(provider.GetVoxelDimensions().z, 2.5f);
    EXPECT_FLOAT_EQ(provider.GetVoxelDimensions().x, 0.8f);
    std::string before, after;
    const auto* reader = dynamic_cast<const DICOMReader*>(provider.GetReader().get());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetLargestUnevenGap(before, after), 0.0f);

    // A slice missing: read as it stands, the largest gap told.
    files.clear();
    for (const Json::Value& file : fixtures["uneven"]["files"])
        files.push_back(file.asString());
    DataProvider uneven = OpenDICOMs(files);
    ExpectPlanes(uneven, fixtures["uneven"]);
    EXPECT_FLOAT_EQ(uneven.GetVoxelDimensions().z, 10.0f / 3.0f);
    const Json::Value& gap = fixtures["uneven"]["gap"];
    EXPECT_FLOAT_EQ(dynamic_cast<const DICOMReader*>(uneven.GetReader().get())->GetLargestUnevenGap(before, after),
                    gap[2].asFloat());
    EXPECT_EQ(before, gap[0].asString());
    EXPECT_EQ(after, gap[1].asString());

    // Two acquisitions at the same positions: instance numbers decide and
    // every file is kept.
    files.clear();
    for (const Json::Value& file : fixtures["two_acquisitions"]["files"])
        files.push_back(file.asString());
    ExpectPlanes(OpenDICOMs(files), fixtures["two_acquisitions"]);
}

// Files without instance numbers but with distinct positions are stacked by
// position, not collapsed into one slice.
TEST_F(DICOMReaderTest, UnnumberedFilesOrderedByPosition)
{
    const Json::Value fixtures = MakeFixtures({"series_fixtures"});
    std::vector<std::string> files;
    for (const Json::Value& file : fixtures["unnumbered"]["files"])
        files.push_back(file.asString());
    DataProvider provider = OpenDICOMs(files);
    ExpectPlanes(provider, fixtures["unnumbered"]);
    EXPECT_FLOAT_EQ(provider.GetVoxelDimensions().z, (7.5f + 8.0f) / 4.0f);
}

// Slices lie along their plane's normal: a sagittal series (one z for all)
// is stacked and spaced along it, not collapsed into one slice.
TEST_F(DICOMReaderTest, SagittalSeriesOrderedAlongItsNormal)
{
    const Json::Value fixtures = MakeFixtures({"series_fixtures"});
    std::vector<std::string> files;
    for (const Json::Value& file : fixtures["sagittal"]["files"])
        files.push_back(file.asString());
    DataProvider provider = OpenDICOMs(files);
    ExpectPlanes(provider, fixtures["sagittal"]);
    EXPECT_FLOAT_EQ(provider.GetVoxelDimensions().z, 6.0f);
    EXPECT_EQ(provider.GetVoxelUnit(), "mm");
}

// A series whose orientation changes part-way is one volume of the first
// file's orientation; each file of the other is left out and named.
TEST_F(DICOMReaderTest, ATurnedSeriesKeepsTheFirstFilesOrientation)
{
    const Json::Value fixtures = MakeFixtures({"series_fixtures"});
    for (const char* name : {"turned", "turned_sagittal"})
    {
        SCOPED_TRACE(name);
        std::vector<std::string> files;
        for (const Json::Value& file : fixtures[name]["files"])
            files.push_back(file.asString());
        OrvTest::LogCapture log;
        DataProvider provider = OpenDICOMs(files);
        ExpectPlanes(provider, fixtures[name]);
        for (size_t i = 3; i < files.size(); ++i)
            EXPECT_NE(log.Text().find("The file " + files[i] + " is left out of the DICOM series: its image plane is "
                                                               "turned against the first file's"),
                      std::string::npos)
                << log.Text();
    }
}

// Signed slices with different smallest samples all receive the same shift,
// so equal stored values stay equal across the series.
TEST_F(DICOMReaderTest, OneSignedShiftForTheWholeSeries)
{
    const Json::Value fixtures = MakeFixtures({"series_fixtures"});
    std::vector<std::string> files;
    for (const Json::Value& file : fixtures["signed_slices"]["files"])
        files.push_back(file.asString());
    DataProvider provider = OpenDICOMs(files);
    ExpectPlanes(provider, fixtures["signed_slices"]);
    EXPECT_EQ(provider.GetDCMBiasAndScale(), glm::vec4(-1024.0f, 1.0f, 12.0f, -2048.0f));
}

// A file that is no DICOM image is left out and named; a readable file of
// another size keeps its place but its plane stays blank.
TEST_F(DICOMReaderTest, MixedSeries)
{
    const Json::Value fixtures = MakeFixtures({"series_fixtures"});
    const Json::Value& fixture = fixtures["mixed"];
    std::vector<std::string> files;
    for (const Json::Value& file : fixture["files"])
        files.push_back(file.asString());
    files.push_back(fixture["junk"].asString());
    files.push_back(fixture["odd"].asString());
    OrvTest::LogCapture log;
    DataProvider provider = OpenDICOMs(files);
    ExpectPlanes(provider, fixture, {2});
    EXPECT_NE(log.Text().find("The file " + fixture["junk"].asString() + " is left out of the DICOM series"),
              std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find(fixture["odd"].asString() + ") is 5 x 7"), std::string::npos) << log.Text();
}

// A multi-frame file is decoded once: its frames come from memory even
// after the file is gone.
TEST_F(DICOMReaderTest, MultiFrameFileIsCached)
{
    const Json::Value fixtures = MakeFixtures({"series_fixtures"});
    const Json::Value& fixture = fixtures["frames20"];
    const std::string path = fixture["files"][0].asString();
    DataProvider provider = OpenDICOMs({path});
    EXPECT_FLOAT_EQ(provider.GetVoxelDimensions().z, 3.5f);
    std::filesystem::remove(path);
    ExpectPlanes(provider, fixture);
}

TEST_F(DICOMReaderTest, NothingReadable)
{
    OrvTest::LogCapture log;
    DataProvider provider = OpenDICOMs({"/nonexistent/a.dcm", "/nonexistent/b.dcm"});
    ASSERT_TRUE(provider.Valid());
    EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
    EXPECT_NE(log.Text().find("None of the 2 files given is a readable DICOM image"), std::string::npos);
    EXPECT_NE(log.Text().find("/nonexistent/b.dcm is left out of the DICOM series: the file does not exist"),
              std::string::npos);
    EXPECT_EQ(provider.GetNIfTIAffine(), glm::mat4(0.0f));
    EXPECT_EQ(provider.GetWindowString(), "");
}
