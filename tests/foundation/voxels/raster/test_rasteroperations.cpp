// Every block operation against numpy results (raster_reference.py), then the
// reports and behaviours numpy cannot show.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"
#include "foundation/voxels/raster/raster.h"
#include "rastertestsupport.h"

using RasterTest::Count;

namespace
{
struct Reference
{
    std::string folder;
    Json::Value cases;
};

// The reference script runs once for the whole suite.
const Reference& References()
{
    static const Reference s_reference = [] {
        Reference reference;
        reference.folder = OrvTest::MakeScratchDir("raster_reference");
        const std::string script = OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/raster_reference.py");
        const OrvTest::ProcessResult result = OrvTest::RunPython(script, {reference.folder});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::istringstream in(OrvTest::ReadFile(reference.folder + "/cases.json"));
        Json::CharReaderBuilder builder;
        std::string errors;
        EXPECT_TRUE(Json::parseFromStream(builder, in, &reference.cases, &errors)) << errors;
        return reference;
    }();
    return s_reference;
}

glm::ivec3 Vec(const Json::Value& v)
{
    return glm::ivec3(v[0].asInt(), v[1].asInt(), v[2].asInt());
}

std::string Bytes(const Json::Value& array)
{
    return OrvTest::ReadFile(References().folder + "/" + array["file"].asString());
}

// Builds an input raster in the form the case asks for.
Raster Load(const Json::Value& array)
{
    const auto type = static_cast<Raster::DataType>(array["type"].asInt());
    const glm::ivec3 size = Vec(array["size"]);
    const std::string form = array["form"].asString();
    const std::string bytes = Bytes(array);
    if (form == "packedfile")
    {
        const std::string path = References().folder + "/" + array["file"].asString();
        Raster imported;
        EXPECT_TRUE(imported.Import(path)) << path;
        return imported;
    }
    Raster raster = Raster::ConstructEmpty(type, size);
    if (form == "packedbuffer")
    {
        EXPECT_LE(bytes.size(), raster.GetDataSize());
        std::memcpy(raster.GetData(), bytes.data(), bytes.size());
        return raster;
    }
    const size_t row = raster.GetScanLineSize();
    EXPECT_EQ(bytes.size(), row * size.y * size.z);
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            std::memcpy(raster.GetScanLinePtr(y, z), bytes.data() + row * (z * size.y + y), row);
    return raster;
}

// Runs a case's operation; in-place operations answer with their receiver.
Raster RunCase(const Json::Value& c, std::vector<Raster> in)
{
    const std::string op = c["op"].asString();
    const Json::Value& a = c["args"];
    if (op == "ConvertTo8Bit")
        return in[0].ConvertTo8Bit();
    if (op == "ConvertTo16Bit")
        return in[0].ConvertTo16Bit();
    if (op == "ConvertToFloat")
        return in[0].ConvertToFloat();
    if (op == "ConvertToR16Bit")
        return in[0].ConvertToR16Bit(a["channel"].asInt());
    if (op == "Inverse")
        return in[0].Inverse();
    if (op == "LinearTransform")
        return in[0].LinearTransform(a["scale"].asFloat(), a["offset"].asFloat());
    if (op == "ExtractChannel")
        return in[0].ExtractChannel(a["channel"].asInt());
    if (op == "Combine" && in.size() == 2)
        return Raster::Combine(in[0], in[1]);
    if (op == "Combine" && in.size() == 3)
        return Raster::Combine(in[0], in[1], in[2]);
    if (op == "Combine" && in.size() == 4)
        return Raster::Combine(in[0], in[1], in[2], in[3]);
    if (op == "Crop")
        return in[0].Crop(Vec(a["pos"]), Vec(a["size"]));
    if (op == "Resize")
        return in[0].Resize(Vec(a["size"]), a["aligned"].asBool());
    if (op == "MirrorY")
        return in[0].MirrorY();
    if (op == "Transpose")
        return in[0].Transpose(Vec(a["order"]));
    if (op == "DownSample2X")
        return in[0].DownSample2X(Vec(a["border"]), a["mostFrequent"].asBool());
    if (op == "FixBigEndian")
        in[0].FixBigEndian();
    else if (op == "FixSigned")
        in[0].FixSigned();
    else if (op == "Clear")
        in[0].Clear(Vec(a["pos"]), Vec(a["size"]));
    else if (op == "Place")
        in[0].Place(in[1], Vec(a["pos"]));
    else if (op == "PlaceResized")
        in[0].PlaceResized(in[1], Vec(a["pos"]), Vec(a["size"]));
    else if (op == "PlaceUpSampled")
        in[0].PlaceUpSampled(in[1], Vec(a["factor"]), Vec(a["pos"]));
    else
        ADD_FAILURE() << "unknown operation " << op;
    return in[0];
}

// The first voxel (x, y, z) whose bytes differ, or "" when all match.
std::string FirstDifference(const Raster& result, const std::string& expected)
{
    const glm::ivec3 size = result.GetSize();
    const size_t row = result.GetScanLineSize();
    const size_t voxel = result.GetBytesPerVoxel();
    if (expected.size() != row * size.y * size.z)
        return "expected " + std::to_string(expected.size()) + " bytes";
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            const unsigned char* got = result.GetScanLinePtr(y, z);
            const char* want = expected.data() + row * (z * size.y + y);
            if (std::memcmp(got, want, row) == 0)
                continue;
            for (size_t x = 0; x < row / voxel; ++x)
                if (std::memcmp(got + x * voxel, want + x * voxel, voxel) != 0)
                    return "voxel (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) +
                           "): got " + OrvTest::HexDump(std::string(reinterpret_cast<const char*>(got) + x * voxel,
                                                                    voxel)) +
                           ", want " + OrvTest::HexDump(std::string(want + x * voxel, voxel));
        }
    return "";
}

bool PaddingIsZero(const Raster& r)
{
    const glm::ivec3 size = r.GetSize();
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (uint64_t b = r.GetScanLineSize(); b < r.GetScanLineSizeAligned(); ++b)
                if (r.GetScanLinePtr(y, z)[b] != 0)
                    return false;
    return true;
}

class RasterReference : public testing::TestWithParam<std::string>
{
};

// One test per operation; each runs every case of that operation.
TEST_P(RasterReference, MatchesNumpy)
{
    const Json::Value& cases = References().cases;
    ASSERT_TRUE(cases.isArray());
    int ran = 0;
    for (const Json::Value& c : cases)
    {
        if (c["op"].asString() != GetParam())
            continue;
        ++ran;
        SCOPED_TRACE(c["name"].asString());
        std::vector<Raster> inputs;
        std::vector<std::string> before;
        for (const Json::Value& array : c["inputs"])
        {
            inputs.push_back(Load(array));
            before.emplace_back(reinterpret_cast<const char*>(inputs.back().GetData()), inputs.back().GetDataSize());
        }
        const bool inPlace = GetParam().rfind("Fix", 0) == 0 || GetParam() == "Clear" ||
                             GetParam().rfind("Place", 0) == 0;
        const Raster result = RunCase(c, inputs);

        // Arguments are never changed (the receiver of an in-place operation is).
        for (size_t i = inPlace ? 1 : 0; i < inputs.size(); ++i)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(inputs[i].GetData()), inputs[i].GetDataSize()),
                      before[i])
                << "input " << i << " was changed";

        const Json::Value& expected = c["expected"];
        if (expected.isNull())
        {
            EXPECT_EQ(result.GetDataSize(), 0u);
            EXPECT_EQ(result.GetSize(), glm::ivec3(0));
            continue;
        }
        EXPECT_EQ(result.GetDataType(), expected["type"].asInt());
        ASSERT_EQ(result.GetSize(), Vec(expected["size"]));
        if (expected["form"].asString() == "prefix")
        {
            const std::string want = Bytes(expected);
            ASSERT_GE(result.GetDataSize(), want.size());
            EXPECT_EQ(OrvTest::HexDump(std::string(reinterpret_cast<const char*>(result.GetData()), want.size())),
                      OrvTest::HexDump(want));
            continue;
        }
        EXPECT_TRUE(result.Valid() || result.GetDataSize() == 0);
        EXPECT_EQ(FirstDifference(result, Bytes(expected)), "");
        if (!inPlace)
        {
            EXPECT_TRUE(PaddingIsZero(result));
        }
    }
    EXPECT_GT(ran, 0) << "no reference case for " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Operations, RasterReference,
                         testing::Values("ConvertTo8Bit", "ConvertTo16Bit", "ConvertToFloat", "ConvertToR16Bit",
                                         "Inverse", "LinearTransform", "FixBigEndian", "FixSigned",
                                         "ExtractChannel", "Combine", "Clear", "Crop", "Place", "PlaceResized",
                                         "PlaceUpSampled", "Resize", "MirrorY", "Transpose", "DownSample2X"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
} // namespace

namespace
{
Raster Filled(Raster::DataType type, const glm::ivec3& size, unsigned char value)
{
    Raster r = Raster::ConstructEmpty(type, size);
    std::memset(r.GetData(), value, r.GetDataSize());
    return r;
}
} // namespace

// What each refused or questionable call reports: one assertion with its
// message, never one per voxel.
TEST(RasterOperationReports, EachFailureIsReportedOnce)
{
    const Raster half = Filled(Raster::RHF, glm::ivec3(4, 4, 4), 0x3C); // 1.0 is 0x3C00; 0x3C3C is near 1.06
    const Raster gray = Filled(Raster::R16, glm::ivec3(4, 4, 4), 0x12);
    const Raster rgb = Filled(Raster::RGB8, glm::ivec3(4, 4, 4), 7);
    struct Case
    {
        const char* name;
        std::function<Raster()> call;
        int reports;
        const char* message;
        bool empty;
    };
    const std::vector<Case> cases = {
        {"half to 8 bit", [&] { return half.ConvertTo8Bit(); }, 1, "Data type not supported", true},
        {"half inverse", [&] { return half.Inverse(); }, 1, "Data type not supported", true},
        {"half to R16", [&] { return half.ConvertToR16Bit(0); }, 2, "Wrong data type for conversion.", true},
        {"R16 to R16", [&] { return gray.ConvertToR16Bit(0); }, 1, "This conversion is redundant.", false},
        {"half halved", [&] { return half.DownSample2X(); }, 0, "", false},
        {"crop outside", [&] { return rgb.Crop(glm::ivec3(2), glm::ivec3(3)); }, 1, "Can not crop, out of bounds!",
         true},
        {"channel 3 of RGB", [&] { return rgb.ExtractChannel(3); }, 1, "Wrong channel to extract", true},
        {"five channels", [&] { return Raster::Combine(rgb, rgb); }, 1, "Too many channels. 4 is maximum!", true},
        {"mixed samples", [&] { return Raster::Combine(rgb, gray); }, 1, "Different datatypes!", true},
        // The report names the input that differs.
        {"third of another size",
         [&] { return Raster::Combine(gray, gray, Filled(Raster::R16, glm::ivec3(4, 4, 2), 1)); }, 1,
         "a.GetSize() == c.GetSize()", true},
        {"place other type",
         [&] {
             Raster target = Raster::ConstructEmpty(rgb);
             target.Place(gray, glm::ivec3(0));
             return target;
         },
         1, "Different datatypes!", false},
        {"clear outside",
         [&] {
             Raster target = rgb.Crop(glm::ivec3(0), glm::ivec3(4));
             target.Clear(glm::ivec3(3), glm::ivec3(2));
             return target;
         },
         1, "Can not clear region, out of bounds!", false},
    };
    for (const Case& c : cases)
    {
        OrvTest::LogCapture log;
        const Raster result = c.call();
        EXPECT_EQ(Count(log.Text(), "OVASSERT failed"), c.reports) << c.name << "\n" << log.Text();
        if (c.reports > 0)
        {
            EXPECT_NE(log.Text().find(c.message), std::string::npos) << c.name;
        }
        EXPECT_EQ(result.GetDataSize() == 0, c.empty) << c.name;
    }
}

// A raster passed to Place may be the receiver itself.
TEST(RasterOperationReports, PlacingARasterIntoItselfOverlaps)
{
    std::shared_ptr<unsigned char> bytes(new unsigned char[8]{1, 2, 3, 4, 5, 6, 7, 8},
                                         std::default_delete<unsigned char[]>());
    Raster r = Raster::ConstructFromData(Raster::R8, glm::ivec3(8, 1, 1), bytes);
    Raster window = Raster::ConstructFromData(Raster::R8, glm::ivec3(6, 1, 1), bytes);
    r.Place(window, glm::ivec3(2, 0, 0));
    EXPECT_EQ(OrvTest::HexDump(std::string(reinterpret_cast<const char*>(r.GetData()), 8)),
              "01 02 01 02 03 04 05 06");
}
