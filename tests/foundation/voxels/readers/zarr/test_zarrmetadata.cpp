// What ZarrReader makes of OME and Zarr array metadata: stores written here
// from JSON text, opened without reading a chunk; every refusal with its text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/readers/zarr/zarrreader.h"

namespace stdfs = std::filesystem;

namespace
{
// A store folder holding the given files (key -> text).
std::string MakeStore(const std::map<std::string, std::string>& files)
{
    // The counter lives as long as the test process, so successive calls get s1.zarr, s2.zarr and
    // so on. Without it the files of an earlier store, such as a second version marker, could mix
    // into the next one.
    static int s_count = 0;
    const std::string root = OrvTest::MakeScratchDir("zarrmeta") + "/s" + std::to_string(++s_count) + ".zarr";
    for (const auto& file : files)
    {
        const stdfs::path path = stdfs::path(root) / file.first;
        stdfs::create_directories(path.parent_path());
        OrvTest::WriteFile(path.string(), file.second);
    }
    // The loop has already made the root when there is at least one file, and create_directories
    // accepts a folder that exists. With an empty map this line alone makes the folder.
    stdfs::create_directories(root);
    return root;
}

// A version 2 image of one level with the given axes (JSON) and ".zarray".
std::map<std::string, std::string> V2(const std::string& axes, const std::string& zarray,
                                      const std::string& extra = "")
{
    // The axes text goes in as raw JSON, so a list of objects and a list of bare names both fit.
    // The single dataset path "0" must match the folder of the ".zarray" key below.
    return {{".zattrs", R"({"multiscales": [{"version": "0.4", "axes": )" + axes +
                            R"(, "datasets": [{"path": "0"}]}])" + extra + "}"},
            {"0/.zarray", zarray}};
}

// Slowest axis first, the order of the shape: with the default shape [4, 6, 8], z is 4, y is 6 and
// x is 8.
const char* kZyx = R"([{"name":"z","type":"space"},{"name":"y","type":"space"},{"name":"x","type":"space"}])";

// The text in more is spliced in behind the compressor, so it has to bring its own leading comma,
// as in , "fill_value": 7. The "null" of the compressor is the first one in the text, and the lzma
// refusal further down relies on that when it replaces it.
std::string Zarray(const std::string& dtype, const std::string& more = "", const std::string& shape = "[4, 6, 8]",
                   const std::string& chunks = "[2, 3, 4]")
{
    return R"({"zarr_format": 2, "shape": )" + shape + R"(, "chunks": )" + chunks + R"(, "dtype": ")" + dtype +
           R"(", "compressor": null)" + more + "}";
}

// Like Zarray, more needs a leading comma. Fill value and chunk key encoding are left out unless
// more adds them, which lets a row test what the reader does without them.
std::string ZarrJson(const std::string& dataType, const std::string& more = "")
{
    return R"({"zarr_format": 3, "node_type": "array", "shape": [4, 6, 8], "data_type": ")" + dataType +
           R"(", "chunk_grid": {"name": "regular", "configuration": {"chunk_shape": [2, 3, 4]}},
              "codecs": [{"name": "bytes", "configuration": {"endian": "little"}}])" +
           more + "}";
}

// The root node is a group that carries the OME attributes, and the array node sits in folder "0",
// where the dataset path points. The same file name at both places means the node_type tells them
// apart.
std::map<std::string, std::string> V3(const std::string& zarrJson)
{
    return {{"zarr.json", R"({"zarr_format": 3, "node_type": "group", "attributes": {"ome": {"version": "0.5",
              "multiscales": [{"axes": )" + std::string(kZyx) + R"(, "datasets": [{"path": "0"}]}]}}})"},
            {"0/zarr.json", zarrJson}};
}

// What one opening left behind, copied out so that it can be checked after the log capture has
// ended. A refusal may show in the log, in the error of the reader or in both.
struct Opened
{
    bool ok = false;
    std::string log;
    std::string error;
};

// The capture has to exist before OpenFile runs, and its text is taken while it is still alive.
// The reader belongs to the caller, who can go on to ask it for levels and sizes once the result
// is ok.
Opened Open(ZarrReader& reader, const std::string& root)
{
    OrvTest::LogCapture log;
    Opened opened;
    opened.ok = reader.OpenFile(root);
    opened.log = log.Text();
    opened.error = reader.GetOpenError();
    return opened;
}

// The fill value is kept as an integer whose low 32 bits are the bit pattern of the float, so
// 0x3FC00000 gives 1.5. Casting the number instead would give 1069547520. The copy through memcpy
// avoids reading an integer through a float pointer, which the language does not allow.
float FillFloat(const Zarr::ArrayInfo& level)
{
    const uint32_t bits = static_cast<uint32_t>(level.fillValue);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
} // namespace

TEST(ZarrArrayMetadata, Version2TypeStringsFillValuesAndSeparators)
{
    // A row with a refusal text is expected to fail, and its remaining fields are placeholders
    // that the loop skips with continue.
    struct Case
    {
        std::string dtype;
        std::string more;
        std::string refusal; // empty: opens
        ProjectIO::DataType type;
        bool bigEndian;
        bool isSigned;
        uint64_t fill;
        std::string separator;
    };
    const std::string invalid = "Ensure that the data type follows the Numpy array protocol type string";
    // Expected results worth knowing: "|b1" becomes an 8 bit type, and a null separator means the
    // default ".". The fill value "-3" may come as a string and is widened with its sign to 64
    // bits, so it equals uint64_t(-3) and not 0xFFFFFFFD. A null or absent fill value is 0. Signed
    // and unsigned integers share one data type and differ in isSigned, so "<i4" is UINT32 with
    // isSigned true.
    const std::vector<Case> cases = {
        {"<u2", "", "", ProjectIO::UINT16, false, false, 0, "."},
        {">u2", R"(, "fill_value": 7)", "", ProjectIO::UINT16, true, false, 7, "."},
        {"|u1", R"(, "dimension_separator": "/")", "", ProjectIO::UINT8, false, false, 0, "/"},
        {"|b1", R"(, "dimension_separator": null)", "", ProjectIO::UINT8, false, false, 0, "."},
        {"<i4", R"(, "fill_value": "-3")", "", ProjectIO::UINT32, false, true, uint64_t(-3), "."},
        {"<f4", R"(, "fill_value": 1.5)", "", ProjectIO::FLOAT, false, false, 0x3FC00000u, "."},
        {"<u2", R"(, "fill_value": null)", "", ProjectIO::UINT16, false, false, 0, "."},
        {"<f8", "", "This file uses an unsupported data type: <f8. Try converting it to <f4.", {}, 0, 0, 0, ""},
        {"<u8", "", "This file uses an unsupported data type: <u8. Try converting it to <u2.", {}, 0, 0, 0, ""},
        {"<i8", "", "This file uses an unsupported data type: <i8. Try converting it to <u2.", {}, 0, 0, 0, ""},
        {"<c8", "",
         "This file uses an unsupported data type: <c8. Orvane only supports integer and floating point data types.",
         {}, 0, 0, 0, ""},
        {"u2", "", "Invalid data type: u2. " + invalid, {}, 0, 0, 0, ""},
        // A size that is no number, and fill values that are no number of the kind.
        {"<uX", "", "Invalid data type: <uX. " + invalid, {}, 0, 0, 0, ""},
        {"<u99999999999", "", "Invalid data type: <u99999999999.", {}, 0, 0, 0, ""},
        {"<u2", R"(, "fill_value": "many")", "The fill value \"many\" of 0 is no integer.", {}, 0, 0, 0, ""},
        {"<f4", R"(, "fill_value": "lots")", "The fill value \"lots\" of 0 is no floating point number.", {}, 0, 0, 0,
         ""},
    };
    for (const Case& c : cases)
    {
        ZarrReader reader;
        const Opened opened = Open(reader, MakeStore(V2(kZyx, Zarray(c.dtype, c.more))));
        if (!c.refusal.empty())
        {
            EXPECT_FALSE(opened.ok) << c.dtype << c.more;
            // The refusal is searched as a part of the log, so other messages around it do no harm
            // and a row may give just the beginning of a text.
            EXPECT_NE(opened.log.find(c.refusal), std::string::npos) << c.dtype << c.more << ": " << opened.log;
            continue;
        }
        // A failed ASSERT leaves the test function, so the lines below do not index the levels of
        // a reader that did not open. The price is that the rows after a failing one are not
        // tried.
        ASSERT_TRUE(opened.ok) << c.dtype << c.more << ": " << opened.log;
        const Zarr::ArrayInfo& level = reader.GetLevels()[0];
        EXPECT_EQ(level.dataType, c.type) << c.dtype;
        EXPECT_EQ(level.bigEndian, c.bigEndian) << c.dtype;
        EXPECT_EQ(level.isSigned, c.isSigned) << c.dtype;
        EXPECT_EQ(level.fillValue, c.fill) << c.dtype << c.more;
        EXPECT_EQ(level.separator, c.separator) << c.more;
        EXPECT_EQ(level.chunkKeyPrefix, "");
        EXPECT_EQ(reader.GetZarrVersion(), 2);
    }
    // NaN stands apart from the table because many bit patterns are NaN and it compares unequal
    // even to itself. The bits are turned back into a float and tested with isnan.
    ZarrReader nan;
    ASSERT_TRUE(Open(nan, MakeStore(V2(kZyx, Zarray("<f4", R"(, "fill_value": "NaN")")))).ok);
    EXPECT_TRUE(std::isnan(FillFloat(nan.GetLevels()[0])));
}

TEST(ZarrArrayMetadata, Version3DataTypesKeyEncodingsAndGrids)
{
    struct Case
    {
        std::string dataType;
        std::string more;
        std::string refusal;
        ProjectIO::DataType type;
        bool isSigned;
        std::string separator;
        std::string prefix;
    };
    const std::string types = ". Orvane only supports integer and floating point data types.";
    // The expected key layouts: "default" puts "c" and the separator in front, giving "c/" or "c."
    // when the configuration changes the separator. "v2" has no prefix and uses "." unless told
    // otherwise. With no encoding at all the reader is expected to use "/" and no prefix. Unlike
    // version 2, the refusal of float64 suggests no type to convert to. The float32 row checks
    // that "NaN" is accepted, but not the stored value.
    const std::vector<Case> cases = {
        {"uint8", R"(, "chunk_key_encoding": {"name": "default"})", "", ProjectIO::UINT8, false, "/", "c/"},
        {"int8", R"(, "chunk_key_encoding": {"name": "default", "configuration": {"separator": "."}})", "",
         ProjectIO::UINT8, true, ".", "c."},
        {"bool", R"(, "chunk_key_encoding": {"name": "v2"})", "", ProjectIO::UINT8, false, ".", ""},
        {"int16", R"(, "chunk_key_encoding": {"name": "v2", "configuration": {"separator": "/"}})", "",
         ProjectIO::UINT16, true, "/", ""},
        {"uint32", "", "", ProjectIO::UINT32, false, "/", ""},
        {"float32", R"(, "fill_value": "NaN")", "", ProjectIO::FLOAT, false, "/", ""},
        {"float64", "", "This file uses an unsupported data type: float64" + types, {}, 0, "", ""},
        {"complex64", "", "This file uses an unsupported data type: complex64" + types, {}, 0, "", ""},
        {"uint16", R"(, "fill_value": "x")", "The fill value \"x\" of 0 is no integer.", {}, 0, "", ""},
    };
    for (const Case& c : cases)
    {
        ZarrReader reader;
        const Opened opened = Open(reader, MakeStore(V3(ZarrJson(c.dataType, c.more))));
        if (!c.refusal.empty())
        {
            EXPECT_FALSE(opened.ok) << c.dataType;
            EXPECT_NE(opened.log.find(c.refusal), std::string::npos) << c.dataType << ": " << opened.log;
            continue;
        }
        ASSERT_TRUE(opened.ok) << c.dataType << ": " << opened.log;
        const Zarr::ArrayInfo& level = reader.GetLevels()[0];
        EXPECT_EQ(reader.GetZarrVersion(), 3);
        EXPECT_EQ(level.dataType, c.type) << c.dataType;
        EXPECT_EQ(level.isSigned, c.isSigned) << c.dataType;
        EXPECT_EQ(level.separator, c.separator) << c.more;
        EXPECT_EQ(level.chunkKeyPrefix, c.prefix) << c.more;
        // The chunk shape [2, 3, 4] is in z, y, x order like the array shape, so it arrives
        // reversed as x 4, y 3, z 2. Three different extents make a swapped pair visible.
        EXPECT_EQ(glm::ivec3(level.chunkX, level.chunkY, level.chunkZ), glm::ivec3(4, 3, 2));
    }
    ZarrReader grid;
    std::string rectangular = ZarrJson("uint8");
    // The length 9 is the seven letters of the word and its two quotes. If ZarrJson stops
    // containing the word, find returns npos and replace throws, so the test cannot quietly go on
    // with an unchanged grid.
    rectangular.replace(rectangular.find("\"regular\""), 9, "\"rectangular\"");
    const Opened refused = Open(grid, MakeStore(V3(rectangular)));
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.log.find("Unsupported chunk grid type: rectangular"), std::string::npos);

    // A node that is no array of format 3 is refused without a notification.
    ZarrReader group;
    // Just the node at "0" becomes a group here; the root group stays valid, so the opening gets
    // as far as the array metadata before it is refused.
    std::string notArray = ZarrJson("uint8");
    notArray.replace(notArray.find("\"array\""), 7, "\"group\"");
    EXPECT_FALSE(Open(group, MakeStore(V3(notArray))).ok);
}

TEST(ZarrArrayMetadata, AxesMapShapesAndChunksOntoTheVolume)
{
    // Explicit axes: channel, space, space, space.
    ZarrReader explicitAxes;
    ASSERT_TRUE(Open(explicitAxes,
                     MakeStore(V2(R"([{"name":"c","type":"channel"},{"name":"z","type":"space"},
                                      {"name":"y","type":"space"},{"name":"x","type":"space"}])",
                                  Zarray("<u2", "", "[3, 10, 20, 30]", "[1, 5, 10, 10]"))))
                    .ok);
    // The shape [3, 10, 20, 30] is c, z, y, x: the last three turn around into (30, 20, 10) and
    // the 3 becomes the channel count. With no time axis there is one frame, and three channels
    // are few enough to be all included.
    EXPECT_EQ(explicitAxes.GetSize(), glm::ivec3(30, 20, 10));
    EXPECT_EQ(explicitAxes.GetChannelsCount(), 3);
    EXPECT_EQ(explicitAxes.GetFrameCount(), 1);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), explicitAxes.GetIncludedChannels());

    // Axes as bare names are not explicit: the positional rule takes t and c
    // from the first two of five dimensions, chunk t and c from the list.
    ZarrReader positional;
    ASSERT_TRUE(Open(positional, MakeStore(V2(R"(["t","c","z","y","x"])",
                                             Zarray("<u2", "", "[2, 3, 10, 20, 30]", "[1, 2, 5, 10, 10]"))))
                    .ok);
    EXPECT_EQ(positional.GetSize(), glm::ivec3(30, 20, 10));
    EXPECT_EQ(positional.GetFrameCount(), 2);
    EXPECT_EQ(positional.GetChannelsCount(), 3);
    EXPECT_EQ(positional.GetLevels()[0].chunkT, 1);
    EXPECT_EQ(positional.GetLevels()[0].chunkC, 2);

    // Time, channel, space x 3 give the axis indices 0 to 4.
    ZarrReader five;
    ASSERT_TRUE(Open(five, MakeStore(V2(R"([{"name":"t","type":"time"},{"name":"c","type":"channel"},
                                              {"name":"z","type":"space"},{"name":"y","type":"space"},
                                              {"name":"x","type":"space"}])",
                                         Zarray("<u2", "", "[2, 3, 4, 5, 6]", "[1, 1, 4, 5, 6]"))))
                    .ok);
    const Zarr::AxisLayout& l = five.GetAxisLayout();
    // Five indices have to fit into four components, so y and x share the last one: y at 3 and x
    // at 4 give 3 * 10 + 4 = 34.
    EXPECT_EQ(glm::ivec4(l.timeAxis, l.channelAxis, l.zAxis, l.yAxis * 10 + l.xAxis), glm::ivec4(0, 1, 2, 34));

    // y and x alone: a plane, tree K 4.
    ZarrReader flat;
    ASSERT_TRUE(Open(flat, MakeStore(V2(R"([{"name":"y","type":"space"},{"name":"x","type":"space"}])",
                                         Zarray("|u1", "", "[20, 30]", "[10, 10]"))))
                    .ok);
    // A missing z axis is reported as depth 1, which a real z axis of extent 1 would give as well;
    // zPresent is what tells the two apart.
    EXPECT_EQ(flat.GetSize(), glm::ivec3(30, 20, 1));
    EXPECT_FALSE(flat.GetAxisLayout().zPresent);
    EXPECT_EQ(flat.GetTreeK(), 4);
    EXPECT_FALSE(flat.HasSupportOfArbitraryReads());

    // The shape's length must be the axes'.
    ZarrReader mismatch;
    // Shape and chunks agree with each other at two entries, so the three axes are the one thing
    // that does not match.
    const Opened refused = Open(mismatch, MakeStore(V2(kZyx, Zarray("<u2", "", "[4, 6]", "[2, 3]"))));
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.log.find("OME-Zarr axes are different from Zarr shape."), std::string::npos);
}

TEST(ZarrImageMetadata, VersionsUnitsScalesAndLevels)
{
    // Builds a store with one array per shape, in folders "0", "1" and so on, so the dataset paths
    // in the multiscale text have to use these numbers. The text in extra follows the multiscales
    // list and needs a leading comma.
    auto image = [](const std::string& multiscale, const std::vector<std::string>& shapes,
                    const std::string& extra = "") {
        std::map<std::string, std::string> files;
        files[".zattrs"] = R"({"multiscales": [)" + multiscale + "]" + extra + "}";
        for (size_t i = 0; i < shapes.size(); ++i)
        {
            // Chunks of 2 along the last three dimensions, 1 along the others.
            const int n = static_cast<int>(std::count(shapes[i].begin(), shapes[i].end(), ',')) + 1;
            std::string chunks;
            // For "[2, 3, 4, 5, 6]" there are four commas, so n is 5 and the result is [1, 1, 2,
            // 2, 2]. For "[5, 6]" n - 3 is -1 and both dimensions get 2; this works because n and
            // d are signed, as an unsigned difference would wrap to a huge number. The closing
            // bracket is added by the caller of Zarray below.
            for (int d = 0; d < n; ++d)
                chunks += std::string(d ? ", " : "[") + (d >= n - 3 ? "2" : "1");
            files[std::to_string(i) + "/.zarray"] = Zarray("<u2", "", shapes[i], chunks + "]");
        }
        return files;
    };
    const std::string zyx = kZyx;
    const std::string ds2 = R"("datasets": [{"path": "0"}, {"path": "1"}])";

    // Versions before 0.4 read names; without axes, five dimensions t c z y x.
    for (const char* version : {"0.1", "0.2", "0.3"})
    {
        ZarrReader legacy;
        ASSERT_TRUE(Open(legacy, MakeStore(image(std::string(R"({"version": ")") + version +
                                                     R"(", "datasets": [{"path": "0"}]})",
                                                 {"[2, 3, 4, 5, 6]"})))
                        .ok)
            << version;
        EXPECT_EQ(legacy.GetFrameCount(), 2) << version;
        EXPECT_EQ(legacy.GetChannelsCount(), 3) << version;
        EXPECT_EQ(legacy.GetSize(), glm::ivec3(6, 5, 4)) << version;
        // No coordinate transformation is given, so the voxel size falls back to 1 in each
        // direction.
        EXPECT_EQ(legacy.GetVoxelDimensions(), glm::vec3(1.0f));
    }
    ZarrReader named;
    ASSERT_TRUE(Open(named, MakeStore(image(R"({"version": "0.3", "axes": ["c", "y", "x"], "datasets": [{"path": "0"}]})",
                                            {"[3, 4, 5]"})))
                    .ok);
    // The names decide here, not the position: the leading 3 is read as channels and not as a
    // depth of 3.
    EXPECT_EQ(named.GetChannelsCount(), 3);
    EXPECT_FALSE(named.GetAxisLayout().zPresent);
    // The null pointer stands for metadata without a version field, which is treated like the
    // versions after 0.3: axes are required. It is checked before use here and in the failure
    // text, since building a string from a null pointer or streaming one is undefined.
    for (const char* version : std::vector<const char*>{"0.4", "0.5", "1.0", nullptr})
    {
        ZarrReader current;
        const std::string v = version ? std::string(R"("version": ")") + version + "\", " : "";
        const Opened opened = Open(current, MakeStore(image("{" + v + R"("datasets": [{"path": "0"}]})", {"[4, 5, 6]"})));
        EXPECT_FALSE(opened.ok);
        EXPECT_NE(opened.log.find("OME-Zarr versions >0.3 must have an axes field."), std::string::npos)
            << (version ? version : "none");
    }

    // Units: angstrom is tenths of nm; an unknown name leaves the unit empty.
    ZarrReader angstrom;
    // The scale follows the axes z, y, x, so 10 belongs to x and 30 to z. Ten angstrom are one
    // nanometre, which gives 1 and 3. The comparison allows for rounding because a tenth has no
    // exact float.
    ASSERT_TRUE(Open(angstrom, MakeStore(image(R"({"axes": [{"name":"z","type":"space","unit":"angstrom"},
        {"name":"y","type":"space","unit":"angstrom"},{"name":"x","type":"space","unit":"angstrom"}],
        "datasets": [{"path": "0", "coordinateTransformations": [{"type": "scale", "scale": [30, 20, 10]}]}]})",
                                               {"[4, 5, 6]"})))
                    .ok);
    EXPECT_EQ(angstrom.GetVoxelUnit(), "nm");
    EXPECT_FLOAT_EQ(angstrom.GetVoxelDimensions().x, 1.0f);
    EXPECT_FLOAT_EQ(angstrom.GetVoxelDimensions().z, 3.0f);
    ZarrReader micrometre;
    ASSERT_TRUE(Open(micrometre, MakeStore(image(R"({"axes": [{"name":"y","type":"space","unit":"micrometer"},
        {"name":"x","type":"space","unit":"micrometer"}], "datasets": [{"path": "0"}]})",
                                                 {"[5, 6]"})))
                    .ok);
    // The micro sign is expected as the single byte 0xB5, its Latin-1 form, and not as the two
    // bytes of UTF-8. The escape ends before the m because m is no hexadecimal digit.
    EXPECT_EQ(micrometre.GetVoxelUnit(), "\xB5m");
    ZarrReader parsec;
    ASSERT_TRUE(Open(parsec, MakeStore(image(R"({"axes": [{"name":"y","type":"space","unit":"parsec"},
        {"name":"x","type":"space","unit":"parsec"}], "datasets": [{"path": "0"}]})",
                                             {"[5, 6]"})))
                    .ok);
    EXPECT_EQ(parsec.GetVoxelUnit(), "");

    // A multiscale scale of 2 and a first-dataset scale of 0.5 make 1.
    ZarrReader scaled;
    // The scale of the dataset stands second, behind a translation, so the reader has to look for
    // it by type and not take the first entry. In z, y, x order the products are 4 * 0.5 = 2, 2 *
    // 0.5 = 1 and 2 * 0.5 = 1. Powers of two are exact in a float, so plain equality holds below.
    ASSERT_TRUE(Open(scaled, MakeStore(image(R"({"axes": )" + zyx + R"(,
        "coordinateTransformations": [{"type": "scale", "scale": [4, 2, 2]}],
        "datasets": [{"path": "0", "coordinateTransformations": [{"type": "translation", "translation": [9, 9, 9]},
                                                                  {"type": "scale", "scale": [0.5, 0.5, 0.5]}]}]})",
                                             {"[4, 5, 6]"})))
                    .ok);
    EXPECT_EQ(scaled.GetVoxelDimensions(), glm::vec3(1.0f, 1.0f, 2.0f));

    // Level ratios: 1000/417 is 2.398, taken as 2; 1000/400 is 2.5, taken as 3.
    struct Ratio
    {
        std::string level0, level1;
        bool opens;
        int treeK;
    };
    // The tree K follows from the axes that shrink: 8 when z halves together with y and x, as from
    // 8 to 4 slices, and 4 when z stays at 8. The last row has a ratio of 2 in y but 1000 / 250 =
    // 4 in x, and one wrong axis is enough for a refusal.
    for (const Ratio& r : std::vector<Ratio>{{"[8, 1000, 1000]", "[4, 417, 417]", true, 8},
                                             {"[8, 1000, 1000]", "[8, 400, 400]", false, 0},
                                             {"[8, 1000, 1000]", "[8, 500, 500]", true, 4},
                                             {"[8, 1000, 1000]", "[4, 500, 250]", false, 0}})
    {
        ZarrReader reader;
        const Opened opened =
            Open(reader, MakeStore(image(R"({"axes": )" + zyx + ", " + ds2 + "}", {r.level0, r.level1})));
        EXPECT_EQ(opened.ok, r.opens) << r.level1;
        if (r.opens)
            EXPECT_EQ(reader.GetTreeK(), r.treeK) << r.level1;
        else
            EXPECT_NE(opened.log.find("Downscaling in the X and Y dimensions is required."), std::string::npos);
    }
    // The deprecated opening takes the root file and checks no ratio.
    ZarrReader deprecated;
    // The level sizes are those of the refused row above, with a ratio of 2.5, so a success here
    // shows that this way of opening skips the check.
    const std::string root = MakeStore(image(R"({"axes": )" + zyx + ", " + ds2 + "}", {"[8, 1000, 1000]", "[8, 400, 400]"}));
    EXPECT_TRUE(deprecated.OpenFileDeprecated(root + "/.zattrs"));
    EXPECT_EQ(deprecated.GetTreeK(), 4);
    EXPECT_EQ(deprecated.GetResolutionLayersCount(), 2);
    EXPECT_TRUE(OpenZarr(root + "/.zattrs").Valid());
    // The same folder, opened as a store and not through its root file, yields no valid volume.
    EXPECT_FALSE(OpenZarrStore(root).Valid());

    // Six channels: four included, six reported until the list is set.
    ZarrReader six;
    ASSERT_TRUE(Open(six, MakeStore(image(R"({"axes": [{"name":"c","type":"channel"},{"name":"y","type":"space"},
        {"name":"x","type":"space"}], "datasets": [{"path": "0"}]})",
                                          {"[6, 4, 4]"}, R"(, "omero": {"channels": [{"label": "a"}, {"label": "b"}]})")))
                    .ok);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), six.GetIncludedChannels());
    EXPECT_EQ(six.GetChannelsCount(), 6);
    // Two labels for six channels are handed back as they are, without padding, so a caller must
    // not index the names by channel number without checking the length.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), six.GetChannelNames());
    six.SetIncludedChannels({5, 1});
    // Once a list is set, the channel count is the length of that list and no longer the six of
    // the file. The order given is kept: {5, 1} is not sorted.
    EXPECT_EQ(six.GetChannelsCount(), 2);
    EXPECT_EQ((std::vector<int>{5, 1}), six.GetIncludedChannels());
    // One list for each rule: an index past the last channel 5, no channel, more than four, a
    // repeated channel and a negative index. A refused list leaves the earlier one in place. The
    // capture is made anew for each list, so the message of one cannot satisfy the check of the
    // next.
    for (const std::vector<int>& refused : {std::vector<int>{6}, {}, {0, 1, 2, 3, 4}, {1, 1}, {-1}})
    {
        OrvTest::LogCapture log;
        six.SetIncludedChannels(refused);
        EXPECT_EQ((std::vector<int>{5, 1}), six.GetIncludedChannels());
        EXPECT_NE(log.Text().find("is not one to four distinct channels"), std::string::npos);
    }
}

TEST(ZarrImageMetadata, LayoutsAndRefusals)
{
    const std::string level = Zarray("<u2");
    const std::string ms = R"({"multiscales": [{"axes": )" + std::string(kZyx) + R"(, "datasets": [{"path": "0"}]}]})";

    // Both version markers: version 3 wins.
    ZarrReader both;
    // There is a ".zattrs" but no "0/.zarray", so a reader that chose version 2 would not find its
    // array, and the opening itself already depends on the choice.
    std::map<std::string, std::string> files = V3(ZarrJson("uint8"));
    files[".zattrs"] = ms;
    ASSERT_TRUE(Open(both, MakeStore(files)).ok);
    EXPECT_EQ(both.GetZarrVersion(), 3);

    // bioformats2raw: the series "OME" lists, "0" by default.
    struct Series
    {
        std::string ome; // empty: no OME folder
        std::string expected;
    };
    // The image is written just to the expected folder, so any other choice fails to open. In the
    // second row series "1" is listed but does not exist, which shows that the first entry is
    // taken; in the third there is no folder "0" to fall back on.
    for (const Series& s : std::vector<Series>{{"", "0"}, {R"({"series": ["0", "1"]})", "0"}, {R"({"series": ["A"]})", "A"}})
    {
        std::map<std::string, std::string> layout = {{".zattrs", R"({"bioformats2raw.layout": 3})"},
                                                     {s.expected + "/.zattrs", ms},
                                                     {s.expected + "/0/.zarray", level}};
        if (!s.ome.empty())
            layout["OME/.zattrs"] = s.ome;
        ZarrReader reader;
        ASSERT_TRUE(Open(reader, MakeStore(layout)).ok) << s.ome;
        EXPECT_EQ(reader.GetSeriesPath().string(), s.expected);
        // Level paths are relative to the root of the store and include the series: series "A"
        // with dataset "0" gives "A/0".
        EXPECT_EQ(reader.GetLevels()[0].path.string(), s.expected + "/0");
    }

    struct Refusal
    {
        std::map<std::string, std::string> files;
        std::string message;
    };
    // Each row holds few files, so that the check it names is the one reached. A plate next to a
    // bioformats2raw layout has its own message, and a plate is refused even where a multiscales
    // field exists. For lzma the four letters of the first "null" are replaced; the position comes
    // from a second, identical text. A dtype of 5 is read as an empty string, hence "Invalid data
    // type: ." in that row. The backslash separator is doubled because JSON escapes it.
    const std::vector<Refusal> refusals = {
        {{{".zattrs", R"({"multiscales": [{"axes": )" + std::string(kZyx) + R"(, "datasets": [{"path": "../0"}]}]})"}},
         "The dataset path \"../0\" is not a folder inside the store."},
        {{{".zattrs", R"({"multiscales": [{"axes": )" + std::string(kZyx) + R"(, "datasets": [{"path": "/etc"}]}]})"}},
         "is not a folder inside the store."},
        {{{".zattrs", R"({"bioformats2raw.layout": 3})"}, {"OME/.zattrs", R"({"series": [".."]})"}},
         "The series path \"..\" is not a folder inside the store."},
        {{{".zattrs", R"({"bioformats2raw.layout": 3, "plate": {}})"}},
         "OME-Zarr plate configuration is not currently supported."},
        {{{".zattrs", R"({"plate": {}, "multiscales": []})"}}, "Plates and wells are not currently supported in Orvane"},
        {{{".zattrs", R"({"well": {}})"}}, "Plates and wells are not currently supported in Orvane"},
        {{{".zattrs", R"({"omero": {}})"}}, "Multiscales field is required for all OME-Zarr images"},
        {{{".zattrs", R"({"multiscales": [{"axes": )" + std::string(kZyx) + R"(, "datasets": []}]})"}},
         "Unable to locate multiscale arrays. Aborting"},
        {{{".zattrs", ms}}, ".zarray file containing essential array metadata is missing."},
        {{{"zarr.json", R"({"zarr_format": 3, "node_type": "group", "attributes": {"ome": {"multiscales": [{"axes": )" +
                            std::string(kZyx) + R"(, "datasets": [{"path": "0"}]}]}}})"}},
         "Array level zarr.json containing essential array metadata is missing."},
        {{{"zarr.json", R"({"zarr_format": 3, "node_type": "array", "attributes": {"ome": {}}})"}},
         "Please open the group level zarr.json which contains the ome metadata."},
        {{{"zarr.json", R"({"zarr_format": 3, "node_type": "group", "attributes": {}})"}},
         "Please open the group level zarr.json which contains the ome metadata."},
        {{{".zattrs", R"({"multiscales": [{"axes": )"}}, ".zattrs is not valid JSON"},
        {{{".zattrs", ms}, {"0/.zarray", "[1, 2"}}, "0/.zarray is not valid JSON"},
        {{{".zattrs", ms}, {"0/.zarray", Zarray("<u2", "").replace(Zarray("<u2", "").find("null"), 4, R"({"id": "lzma"})")}},
         "lzma"},
        {{{".zattrs", ms}, {"0/.zarray", Zarray("<u2", "", "[4, 6, 8]", "[0, 3, 4]")}},
         "The chunk shape of 0 does not fit its array."},
        {{{".zattrs", ms}, {"0/.zarray", Zarray("<u2", "", "[4, -6, 8]")}}, "holds an extent that is no size"},
        // Values of the wrong kind are refused, never thrown.
        {{{".zattrs", R"({"multiscales": 5})"}}, "OME-Zarr versions >0.3 must have an axes field."},
        {{{".zattrs", R"({"multiscales": [{"axes": {"x": 1}, "datasets": [{"path": "0"}]}]})"}},
         "at least the axes y and x"},
        {{{".zattrs", ms}, {"0/.zarray", R"({"shape": "abc", "dtype": 5, "chunks": {}})"}}, "Invalid data type: ."},
        {{{".zattrs", ms}, {"0/.zarray", Zarray("<u2", R"(, "dimension_separator": "\\")")}},
         "is neither \".\" nor \"/\""},
    };
    for (const Refusal& r : refusals)
    {
        ZarrReader reader;
        const Opened opened = Open(reader, MakeStore(r.files));
        EXPECT_FALSE(opened.ok) << r.message;
        // Log and error are joined because a refusal counts wherever it is reported; the failure
        // text shows both apart.
        EXPECT_NE((opened.log + opened.error).find(r.message), std::string::npos)
            << r.message << ": " << opened.log << " / " << opened.error;
    }

    // Neither marker, or no store at all.
    ZarrReader empty;
    const Opened none = Open(empty, MakeStore({{"other.txt", "x"}}));
    EXPECT_FALSE(none.ok);
    ZarrReader missing;
    const Opened gone = Open(missing, "/nonexistent/store.zarr");
    EXPECT_NE(gone.log.find("Unable to open zarr store at path: /nonexistent/store.zarr"), std::string::npos);
    EXPECT_FALSE(OpenZarrStore("ftp://example.org/x").Valid());

    // A reader that never opened has no store.
    ZarrReader fresh;
    // Cache is what a reader reports before it has a store, so this value alone does not prove
    // that a cache is in use. Reading a block in that state gives an empty block of size 0.
    EXPECT_EQ(fresh.GetStoreType(), Zarr::Cache);
    EXPECT_TRUE(fresh.GetLocalPath().empty());
    EXPECT_TRUE(fresh.ReadBlock(glm::ivec3(0), glm::ivec3(4), 0).GetSize() == glm::ivec3(0));
    // The root metadata is enough for a yes, although the array it names is not there. The call
    // also changes the reader: the store type is Local afterwards, without any OpenFile.
    EXPECT_TRUE(fresh.DoesFileExist(MakeStore({{".zattrs", ms}})));
    EXPECT_EQ(fresh.GetStoreType(), Zarr::Local);
    // The folder exists but has no metadata marker, so the question is whether there is a Zarr
    // store, not whether the path exists.
    EXPECT_FALSE(fresh.DoesFileExist(MakeStore({{"x", "y"}})));
}
