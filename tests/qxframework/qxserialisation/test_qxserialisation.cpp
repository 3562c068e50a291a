/*
 * Checks the bytes that QXSerialisation writes and reads, its error texts, and what a failed
 * transfer leaves behind. Values go through Encode into a growing memory file, and the result is
 * compared with hand-written hex or with what Python's struct module packs for the same values.
 * ReadAndEncode takes such bytes back into a value and writes them again, so reader and writer
 * have to agree on order and width. The failure tests use cut, oversized or unwritable files and
 * compare the text caught by ErrorOf with the one IoError builds. Raster records go through the
 * same steps at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "qxframework/qxserialisation/recordlayouts.h"

using OrvTest::HexDump;
using QX::FileHandle;

namespace
{
// Starts empty and grows with the writes, so the length of an encoding is simply the file's size
// afterwards.
FileHandle Growable()
{
    return FileHandle(new QX::MemoryFileAppenable(), "growable");
}

// The file ends exactly where the string does, so cutting the string is how the tests make a
// truncated file. Some callers pass a temporary string and read in a later statement, so the
// handle has to work after that string is gone.
FileHandle OverBytes(const std::string& bytes)
{
    return FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), "bytes");
}

// Takes the length from the file and not from a terminator, because encoded counts contain zero
// bytes.
std::string Contents(const FileHandle& h)
{
    return std::string(h.GetPointerConst(), h.GetSize());
}

// Gives the bytes that a fresh file holds after one Write. The position check would catch a writer
// that left the position short of the end of the file.
template <typename T>
std::string Encode(const T& value)
{
    FileHandle h = Growable();
    QXSerialisation::Write(h, value);
    EXPECT_EQ(h.Tell(), h.GetSize());
    return Contents(h);
}

// Reads a T from the bytes, checks it used them all, and encodes it again.
template <typename T>
std::string ReadAndEncode(const std::string& bytes)
{
    FileHandle h = OverBytes(bytes);
    // Value-initialised, so in a type without its own constructor a field that the reader skipped
    // shows as zero in the second encoding and not as leftover memory.
    T value{};
    QXSerialisation::Read(h, value);
    // Trailing bytes that the reader left alone would go unnoticed without this, since the second
    // encoding shows just what was read.
    EXPECT_EQ(h.Tell(), bytes.size());
    return Encode(value);
}

// The exception text of f, or "" when it does not throw.
std::string ErrorOf(const std::function<void()>& f)
{
    // An exception that is not a std::runtime_error passes through to the test framework and fails
    // the test there.
    try
    {
        f();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "";
}

std::string IoError(const std::string& operation, int number)
{
    return "IO Error. Failed on " + operation + " in QXSerialisation line " + std::to_string(number);
}

// Runs the script and parses its output as pairs of a name and a hex string, separated by white
// space. A name can therefore hold no spaces, and a repeated name keeps its last value.
std::map<std::string, std::string> PythonCases(const std::string& script, const std::vector<std::string>& args = {})
{
    OrvTest::ProcessResult result = OrvTest::RunPython(script, args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::map<std::string, std::string> cases;
    std::istringstream in(result.output);
    std::string name, hex;
    while (in >> name >> hex)
    {
        std::string bytes;
        // Two digits make one byte, so "0300" becomes 03 and 00. The script prints "-" for an
        // empty encoding, because with nothing there the stream would take the next name as hex;
        // the loop then adds no bytes.
        for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        cases[name] = bytes;
    }
    return cases;
}

// One layout to compare, matched to the Python output by name. The reencode function stays empty
// for cases made of several separate writes, where no single type could read the bytes back.
struct Case
{
    std::string name;
    std::string encoded;                                     // our writer's bytes
    std::function<std::string(const std::string&)> reencode; // our reader, then our writer
};

// T is deduced once and used for both directions, so the round trip cannot read with another type
// than the one written.
template <typename T>
Case MakeCase(const std::string& name, const T& value)
{
    return Case{name, Encode(value), &ReadAndEncode<T>};
}

// glm indexes the column first, so the count runs down one column after another, in memory order.
// With first = 5, m[2][1] is 5 + 9 = 14 and the last element is 20, which matches range(5, 21) in
// the script.
glm::mat4 Counting4x4(float first)
{
    glm::mat4 m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m[c][r] = first + static_cast<float>(4 * c + r);
    return m;
}

// The expected bytes, from Python's struct.
const char* kLayouts = R"PY(
import struct
P = struct.pack
def s(t):
    b = t.encode('utf-8')
    return P('<i', len(b)) + b
def n(k):
    return P('<i', k)
cases = {
    'string_abc': s('abc'),
    'empty_vector': n(0),
    'map_int_int': n(2) + P('<ii', 1, 5) + P('<ii', 2, 7),
    'color_points': n(1) + P('<fffii', 1, 2, 3, 4, 9),
    'basic_types': P('<bBchiIHqQfd?', -5, 200, b'z', -300, -70000, 3000000000, 60000, -5000000000, 10**19, 0.75, -1.5, True),
    'glm_values': P('<2f3f4f4f16f', 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, *range(1, 17)),
    'mask_texels': n(2) + P('<HI', 1, 70000) + P('<HI', 65535, 1),
    'opacity_points': n(2) + P('<ff', 0, 0.25) + P('<ff', 1, 0.75),
    'colour_points': n(1) + P('<ffff', 0.5, 1, 0, 0.25),
    'angle_anchors': n(1) + P('<10f', *range(1, 11)),
    'length_measurements': n(2) + n(2) + P('<5f', 1, 2, 3, 4, 5) + P('<5f', 6, 7, 8, 9, 10) + n(0),
    'arrows': n(1) + P('<10f8i3fi', *range(1, 23)),
    'boxes': n(1) + P('<8f8ifi', *range(1, 19)),
    'leader_labels': n(1) + P('<i3f', 3, 1, 2, 3) + s('h\u00e9') + P('<4f', 0.5, 4, 5, 6),
    'mask_strokes': n(1) + P('<4fI16f', 1, 2, 3, 4, 0x810005, *range(5, 21)),
    'whiteboard_strokes': n(1) + P('<8if', *range(1, 9), 1.0),
    'drawing_nodes': n(1) + P('<10fHii', *range(1, 11), 65535, 2, 1),
    'labels': n(1) + P('<3f', 1, 2, 3) + s('tag') + P('<f', 2.5),
    'colour_map': n(2) + P('<ii', -1, 6) + P('<ii', 3, 0),
    'tag_opacities': n(2) + s('a') + P('<f', 1) + s('b') + P('<f', 0.5),
    'mesh_transforms': n(1) + s('mesh') + P('<16f', *range(1, 17)),
    'onion_series': n(1) + n(5) + P('<3i', 10, 20, 30) + n(2) + n(1) + P('<3f', 4, 5, 6) + n(3) + P('<3f', 1, 2, 3),
    'tool_names': n(3) + s('tool') + s('') + s('x'),
}
for name, data in cases.items():
    print(name, data.hex() or '-')
)PY";

// Builds the values that the Python script packs, under the same names. Many records number their
// fields in file order, so two swapped fields change the bytes and do not pass by chance. A new
// case needs an entry in both lists, since the test compares their sizes.
std::vector<Case> LayoutCases()
{
    std::vector<Case> cases;
    cases.push_back(MakeCase("string_abc", std::string("abc")));
    cases.push_back(MakeCase("empty_vector", std::vector<int32_t>{}));
    // The keys are given as 2, 1, but std::map iterates in key order, so the pair 1, 5 comes first
    // in the file.
    cases.push_back(MakeCase("map_int_int", std::map<int32_t, int32_t>{{2, 7}, {1, 5}}));
    CountingPointManager::ColorPoint point;
    point.position = glm::vec3(1, 2, 3);
    point.color = 4;
    point.uniqueID = 9;
    cases.push_back(MakeCase("color_points", std::vector<CountingPointManager::ColorPoint>{point}));
    {
        FileHandle h = Growable();
        QXSerialisation::Serialiser s(h, true);
        // The argument's type picks the overload and with it the width in the file. The unsigned
        // values lie above the signed maximum of their width, such as 200 over 127 and 60000 over
        // 32767, so a signed mix-up would show. The twelve values take 44 bytes with no padding.
        s.Write(int8_t(-5));
        s.Write(uint8_t(200));
        s.Write('z');
        s.Write(int16_t(-300));
        s.Write(int32_t(-70000));
        s.Write(uint32_t(3000000000u));
        s.Write(uint16_t(60000));
        s.Write(int64_t(-5000000000LL));
        s.Write(uint64_t(10000000000000000000ULL));
        s.Write(0.75f);
        s.Write(-1.5);
        s.Write(true);
        cases.push_back(Case{"basic_types", Contents(h), {}});
    }
    {
        FileHandle h = Growable();
        QXSerialisation::Serialiser s(h, true);
        s.Write(glm::vec2(1, 2));
        s.Write(glm::vec3(3, 4, 5));
        s.Write(glm::vec4(6, 7, 8, 9));
        // The constructor takes w first while the file holds x, y, z, w, so this quaternion is
        // expected as the floats 1, 2, 3, 4.
        s.Write(glm::quat(4, 1, 2, 3)); // w, x, y, z
        s.Write(Counting4x4(1));
        cases.push_back(Case{"glm_values", Contents(h), {}});
    }
    // A pair is written member by member and takes 2 + 4 = 6 bytes. Copying it as a block of
    // memory would normally give 8, because the second member is aligned to 4.
    cases.push_back(MakeCase("mask_texels", std::vector<std::pair<uint16_t, uint32_t>>{{1, 70000}, {65535, 1}}));
    cases.push_back(MakeCase("opacity_points", std::vector<std::pair<float, float>>{{0.0f, 0.25f}, {1.0f, 0.75f}}));
    cases.push_back(MakeCase("colour_points",
                             std::vector<std::pair<float, glm::vec3>>{{0.5f, glm::vec3(1, 0, 0.25f)}}));
    MeasuringToolManager::AngleAnchor angle;
    angle.position = glm::vec3(1, 2, 3);
    angle.ref1 = glm::vec3(4, 5, 6);
    angle.ref2 = glm::vec3(7, 8, 9);
    angle.angle = 10;
    cases.push_back(MakeCase("angle_anchors", std::vector<MeasuringToolManager::AngleAnchor>{angle}));
    // An inner vector carries its own count, so the file holds 2, then 2 with ten floats, then 0
    // for the empty one.
    MeasuringToolManager::Anchor a1{glm::vec3(1, 2, 3), 4, 5}, a2{glm::vec3(6, 7, 8), 9, 10};
    cases.push_back(MakeCase("length_measurements",
                             std::vector<std::vector<MeasuringToolManager::Anchor>>{{a1, a2}, {}}));
    // Ten floats, eight ints, three floats and the id make 22 fields of 4 bytes, or 88 bytes for
    // an arrow.
    DecoratorToolManager::Arrow arrow;
    arrow.a = glm::vec4(1, 2, 3, 4);
    arrow.b = glm::vec4(5, 6, 7, 8);
    arrow.threshold_along = glm::vec2(9, 10);
    arrow.color = glm::ivec4(11, 12, 13, 14);
    arrow.alternativeColor = glm::ivec4(15, 16, 17, 18);
    arrow.length = 19;
    arrow.aRadius = 20;
    arrow.bRadius = 21;
    arrow.id = 22;
    cases.push_back(MakeCase("arrows", std::vector<DecoratorToolManager::Arrow>{arrow}));
    DecoratorToolManager::Box box;
    box.min = glm::vec4(1, 2, 3, 4);
    box.max = glm::vec4(5, 6, 7, 8);
    box.color = glm::ivec4(9, 10, 11, 12);
    box.alternativeColor = glm::ivec4(13, 14, 15, 16);
    box.edgeRadius = 17;
    box.id = 18;
    cases.push_back(MakeCase("boxes", std::vector<DecoratorToolManager::Box>{box}));
    // The string's count is in bytes and not in characters: h and the two UTF-8 bytes of the
    // accented e give 3. The text sits in the middle of the record, so a wrong count would also
    // shift scale and secondPosition.
    LabelManager::PlacedLeaderLabelInfo leader;
    leader.version = 3;
    leader.position = glm::vec3(1, 2, 3);
    leader.text = "h\xc3\xa9";
    leader.scale = 0.5f;
    leader.secondPosition = glm::vec3(4, 5, 6);
    cases.push_back(MakeCase("leader_labels", std::vector<LabelManager::PlacedLeaderLabelInfo>{leader}));
    MaskStroke stroke;
    stroke.position = glm::vec3(1, 2, 3);
    stroke.radius = 4;
    // This value needs 24 bits, so a flags field narrowed to 16 bits would change the bytes.
    stroke.flags = 0x810005;
    stroke.inverseRotation = Counting4x4(5);
    cases.push_back(MakeCase("mask_strokes", std::vector<MaskStroke>{stroke}));
    WhiteboardStroke whiteboard;
    whiteboard.start = glm::ivec2(1, 2);
    whiteboard.end = glm::ivec2(3, 4);
    whiteboard.colour = glm::ivec4(5, 6, 7, 8);
    whiteboard.radius = 1.0f;
    cases.push_back(MakeCase("whiteboard_strokes", std::vector<WhiteboardStroke>{whiteboard}));
    DrawingManager::DrawingNode node;
    node.position = glm::vec3(1, 2, 3);
    node.normal = glm::vec3(4, 5, 6);
    node.color = glm::vec3(7, 8, 9);
    node.size = 10;
    // The largest 16-bit value, written in 2 bytes between 4-byte fields. A node takes 40 + 2 + 4
    // + 4 = 50 bytes, with no padding after strokeId.
    node.strokeId = 0xFFFF;
    node.action = 2;
    node.brushMode = 1;
    cases.push_back(MakeCase("drawing_nodes", std::vector<DrawingManager::DrawingNode>{node}));
    // Starts directly with the position; unlike the leader label, it has no version in front.
    LabelManager::PlacedLabelInfo label;
    label.position = glm::vec3(1, 2, 3);
    label.text = "tag";
    label.scale = 2.5f;
    cases.push_back(MakeCase("labels", std::vector<LabelManager::PlacedLabelInfo>{label}));
    // Keys sort as signed numbers, so -1 comes before 3 although its bytes are ff ff ff ff.
    cases.push_back(MakeCase("colour_map", std::map<int32_t, int32_t>{{3, 0}, {-1, 6}}));
    cases.push_back(MakeCase("tag_opacities", std::map<std::string, float>{{"b", 0.5f}, {"a", 1.0f}}));
    cases.push_back(MakeCase("mesh_transforms", std::map<std::string, glm::mat4>{{"mesh", Counting4x4(1)}}));
    OnionTrackingManager::OnionPointSeries series;
    series.m_color = glm::ivec3(10, 20, 30);
    // Listed as 3, 1 and expected in the file as 1, 3. The colour goes before the count of
    // positions.
    series.m_framePositions = {{3, glm::vec3(1, 2, 3)}, {1, glm::vec3(4, 5, 6)}};
    cases.push_back(MakeCase("onion_series", std::map<int32_t, OnionTrackingManager::OnionPointSeries>{{5, series}}));
    // An empty string still takes its 4-byte count, so the whole vector is 4 + 8 + 4 + 5 = 21
    // bytes.
    cases.push_back(MakeCase("tool_names", std::vector<std::string>{"tool", "", "x"}));
    return cases;
}
} // namespace

// Every record layout against the bytes Python packs for it; each also
// reads back to the same bytes.
TEST(Serialisation, RecordLayoutsMatchIndependentEncoding)
{
    const std::map<std::string, std::string> expected = PythonCases(kLayouts);
    const std::vector<Case> cases = LayoutCases();
    // The loop below walks the C++ cases, so a case that exists just in the Python script is
    // noticed here.
    EXPECT_EQ(expected.size(), cases.size());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto it = expected.find(c.name);
        // Ends the test on a missing name, because the next line dereferences the iterator.
        ASSERT_NE(it, expected.end());
        EXPECT_EQ(HexDump(c.encoded), HexDump(it->second));
        // Calling an empty std::function would throw std::bad_function_call.
        if (c.reencode)
        {
            EXPECT_EQ(HexDump(c.reencode(c.encoded)), HexDump(c.encoded));
        }
    }
}

// Spells out the bytes by hand, so the basic rule is pinned without Python: a little-endian 4-byte
// count, then the elements.
TEST(Serialisation, DocumentedExamples)
{
    EXPECT_EQ(HexDump(Encode(std::string("abc"))), "03 00 00 00 61 62 63");
    EXPECT_EQ(HexDump(Encode(std::vector<float>{})), "00 00 00 00");
    EXPECT_EQ(HexDump(Encode(std::map<int32_t, int32_t>{{2, 7}, {1, 5}})),
              "02 00 00 00 01 00 00 00 05 00 00 00 02 00 00 00 07 00 00 00");
    CountingPointManager::ColorPoint point{glm::vec3(1, 2, 3), 4, 9};
    // The count takes 4 bytes; three floats and two 4-byte integers make up the other 20.
    EXPECT_EQ(Encode(std::vector<CountingPointManager::ColorPoint>{point}).size(), 4u + 20u);

    // Both string readers accept the same bytes.
    const std::string abc("\x03\x00\x00\x00" "abc", 7);
    // The free Read and Serialiser::Read fetch a string by different routes, which shows in the
    // different errors that ShortStrings expects from them.
    std::string inOne, perChar;
    QXSerialisation::Read(OverBytes(abc), inOne);
    FileHandle h = OverBytes(abc);
    QXSerialisation::Serialiser reader(h, false);
    reader.Read(perChar);
    EXPECT_EQ(inOne, "abc");
    EXPECT_EQ(perChar, "abc");

    // Starts filled, to show that a count of zero removes old elements.
    std::vector<int32_t> vector = {1, 2, 3};
    QXSerialisation::Read(OverBytes(std::string(4, '\0')), vector);
    EXPECT_TRUE(vector.empty());
}

// The world state's user audio: 32 x (2,712 sample bytes, then the double
// time stamp at byte 2,712) and an int32, without counts; checked against
// Python's packing of the same pattern.
TEST(Serialisation, WorldStateFixedTable)
{
    // The record takes about 87 KB, so it is kept on the heap and not on the test's stack.
    auto table = std::make_unique<StateSync::UserAudioRecord>();
    for (int slot = 0; slot < 32; ++slot)
    {
        // Spreads the samples over the int16_t range: slot 1, sample 0 is 1356 * 37 = 50172, less
        // 32768, which gives 17404. The largest product is about 1.6 million and fits an int.
        for (int i = 0; i < 1356; ++i)
            table->entries[slot].samples[i] = static_cast<int16_t>((slot * 1356 + i) * 37 % 65536 - 32768);
        // Multiples of a quarter are exact in binary, so the stamps can be compared for equality;
        // slot 7 gives 3.75.
        table->entries[slot].timeStamp = slot * 0.5 + 0.25;
    }
    table->tail = -42;
    const std::string ours = Encode(*table);
    // A slot takes 2712 + 8 = 2720 bytes, and 32 slots with the tail make 87044. A count in front
    // would show as 4 more.
    ASSERT_EQ(ours.size(), 32u * 2720u + 4u);

    const std::string path = OrvTest::MakeScratchDir("table") + "/expected.bin";
    OrvTest::ProcessResult python = OrvTest::RunPython(
        "import struct, sys\n"
        "out = b''\n"
        "for slot in range(32):\n"
        "    entry = struct.pack('<1356h', *[(slot * 1356 + i) * 37 % 65536 - 32768 for i in range(1356)])\n"
        "    assert len(entry) == 2712\n"
        "    out += entry + struct.pack('<d', slot * 0.5 + 0.25)\n"
        "out += struct.pack('<i', -42)\n"
        "open(sys.argv[1], 'wb').write(out)\n",
        {path});
    ASSERT_EQ(python.exitCode, 0);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 87 KB strings.
    EXPECT_TRUE(ours == OrvTest::ReadFile(path));

    auto back = std::make_unique<StateSync::UserAudioRecord>();
    QXSerialisation::Read(OverBytes(ours), *back);
    // The last sample of the last slot and the tail behind it would come out wrong if the reader
    // had lost step earlier in the table.
    EXPECT_EQ(back->entries[31].samples[1355], table->entries[31].samples[1355]);
    EXPECT_EQ(back->entries[7].timeStamp, 3.75);
    EXPECT_EQ(back->tail, -42);
}

// Each basic type's failure text and number: writes on a file with no room,
// reads on a file with no bytes.
TEST(Serialisation, FailureTextsAndNumbers)
{
    using Op = std::function<void(QXSerialisation::Serialiser&)>;
    // The last two rows show that a composite type fails with the text of its first basic write: a
    // vector at its count, a vec3 at its first float.
    const std::pair<Op, std::string> writes[] = {
        {[](auto& s) { s.Write(int8_t(1)); }, IoError("WriteByte", 54)},
        {[](auto& s) { s.Write(uint8_t(1)); }, IoError("WriteByte", 62)},
        {[](auto& s) { s.Write('c'); }, IoError("WriteByte", 70)},
        {[](auto& s) { s.Write(int32_t(1)); }, IoError("WriteInt", 78)},
        {[](auto& s) { s.Write(uint32_t(1)); }, IoError("WriteUInt", 86)},
        {[](auto& s) { s.Write(int16_t(1)); }, IoError("WriteInt16", 94)},
        {[](auto& s) { s.Write(uint16_t(1)); }, IoError("WriteUInt16", 102)},
        {[](auto& s) { s.Write(int64_t(1)); }, IoError("WriteInt64", 110)},
        {[](auto& s) { s.Write(uint64_t(1)); }, IoError("WriteUInt64", 118)},
        {[](auto& s) { s.Write(1.0f); }, IoError("WriteFloat", 126)},
        {[](auto& s) { s.Write(1.0); }, IoError("WriteDouble", 134)},
        {[](auto& s) { s.Write(true); }, IoError("WriteBool", 142)},
        {[](auto& s) { s.Write(std::vector<float>{1.0f}); }, IoError("WriteInt", 78)},
        {[](auto& s) { s.Write(glm::vec3(1.0f)); }, IoError("WriteFloat", 126)},
    };
    for (const auto& c : writes)
    {
        FileHandle h(new QX::MemoryFile(nullptr, 0), "full");
        QXSerialisation::Serialiser s(h, true);
        EXPECT_EQ(ErrorOf([&] { c.first(s); }), c.second);
    }
    // A string appears twice because its two readers take the count through different calls, with
    // number 191 in Read and 152 in ReadInOne.
    const std::pair<Op, std::string> reads[] = {
        {[](auto& s) { int8_t v; s.Read(v); }, IoError("ReadByte", 167)},
        {[](auto& s) { uint8_t v; s.Read(v); }, IoError("ReadByte", 175)},
        {[](auto& s) { char v; s.Read(v); }, IoError("ReadByte", 183)},
        {[](auto& s) { int32_t v; s.Read(v); }, IoError("ReadInt", 191)},
        {[](auto& s) { uint32_t v; s.Read(v); }, IoError("ReadUInt", 199)},
        {[](auto& s) { int16_t v; s.Read(v); }, IoError("ReadInt16", 207)},
        {[](auto& s) { uint16_t v; s.Read(v); }, IoError("ReadUInt16", 215)},
        {[](auto& s) { int64_t v; s.Read(v); }, IoError("ReadInt64", 223)},
        {[](auto& s) { uint64_t v; s.Read(v); }, IoError("ReadUInt64", 231)},
        {[](auto& s) { float v; s.Read(v); }, IoError("ReadFloat", 239)},
        {[](auto& s) { double v; s.Read(v); }, IoError("ReadDouble", 247)},
        {[](auto& s) { bool v; s.Read(v); }, IoError("ReadBool", 255)},
        {[](auto& s) { std::string v; s.Read(v); }, IoError("ReadInt", 191)},
        {[](auto& s) { std::string v; s.ReadInOne(v); }, IoError("ReadInt", 152)},
        {[](auto& s) { glm::mat4 v; s.Read(v); }, IoError("ReadFloat", 239)},
    };
    for (const auto& c : reads)
    {
        FileHandle h = OverBytes("");
        QXSerialisation::Serialiser s(h, false);
        EXPECT_EQ(ErrorOf([&] { c.first(s); }), c.second);
    }
}

TEST(Serialisation, WriteOnAReadOnlyFileThrowsAtTheCount)
{
    const std::string path = OrvTest::MakeScratchDir("ro") + "/f.bin";
    OrvTest::WriteFile(path, "existing");
    FileHandle h(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
    // Makes sure that the file did open, so the error below comes from the write and not from a
    // missing file.
    ASSERT_TRUE(h.Valid());
    EXPECT_EQ(ErrorOf([&] { QXSerialisation::Write(h, std::vector<std::string>{"a"}); }),
              "IO Error. Failed on WriteInt in QXSerialisation line 78");
    EXPECT_EQ(OrvTest::ReadFile(path), "existing");
}

TEST(Serialisation, ShortStrings)
{
    // The literal is split because \x takes in as many hex digits as follow, and a is one. The
    // length is passed since the text holds zero bytes. The count promises three characters and
    // one is there.
    const std::string cut("\x03\x00\x00\x00" "a", 5);
    std::string value = "kept";
    // Refused before the string grows, with the text of the character read.
    EXPECT_EQ(ErrorOf([&] { QXSerialisation::Read(OverBytes(cut), value); }), IoError("Read", 159));
    EXPECT_EQ(ErrorOf([&] { QXSerialisation::Read(OverBytes(cut.substr(0, 4)), value); }), IoError("Read", 159));
    // This reader gets as far as the letter a and fails on the second character. That letter must
    // not reach value, which still has to be "kept" afterwards.
    FileHandle h = OverBytes(cut);
    QXSerialisation::Serialiser reader(h, false);
    EXPECT_EQ(ErrorOf([&] { reader.Read(value); }), IoError("ReadByte", 183));
    EXPECT_EQ(value, "kept");
    // These bytes are -5 as a little-endian int32. A negative count is reported as a failed count,
    // 152, and not as failed characters, 159.
    EXPECT_EQ(ErrorOf([&] { QXSerialisation::Read(OverBytes(std::string("\xfb\xff\xff\xff", 4)), value); }),
              IoError("ReadInt", 152));

    // A file whose size promises more than it delivers fails at the read itself.
    class Shrinking : public QX::MemoryFile
    {
    public:
        using MemoryFile::MemoryFile;
        // Three characters fit in a claimed 100 bytes, so the size check passes although the data
        // ends after one.
        size_t GetSize() const override { return 100; }
    };
    FileHandle liar(new Shrinking(cut.data(), cut.size()), "liar");
    EXPECT_EQ(ErrorOf([&] { QXSerialisation::Read(liar, value); }), IoError("Read", 159));
    // The read before this one has already consumed the count, so the second reader has to start
    // from the beginning again.
    liar.Seek(0);
    QXSerialisation::Serialiser perChar(liar, false);
    EXPECT_EQ(ErrorOf([&] { perChar.Read(value); }), IoError("ReadByte", 183));

    // Character bytes that do not fit after the count.
    FileHandle fixed(new QX::MemoryFile(nullptr, 5), "fixed");
    // Five bytes hold the count and the letter a, and b no longer fits. The characters go out one
    // at a time, hence the WriteByte text.
    EXPECT_EQ(ErrorOf([&] { QXSerialisation::Write(fixed, std::string("abc")); }), IoError("WriteByte", 70));
}

// Counts that cannot be right are refused before any container grows, and
// the container is left as it was.
TEST(Serialisation, ImpossibleCountsAreRefused)
{
    // Eight data bytes follow each count. They hold two int32 values, so a count of three is just
    // over the limit; huge is the largest int32, 2147483647.
    const std::string minusOne("\xff\xff\xff\xff" "12345678", 12);
    const std::string three("\x03\x00\x00\x00" "12345678", 12);
    const std::string huge("\xff\xff\xff\x7f" "12345678", 12);

    std::vector<int32_t> ints = {7, 8};
    // A count refused for its value gives the same text as a count that cannot be read, so the
    // message does not tell the two apart.
    EXPECT_EQ(ErrorOf([&] { QXSerialisation::Read(OverBytes(minusOne), ints); }), IoError("ReadInt", 191));
    EXPECT_EQ(ErrorOf([&] { QXSerialisation::Read(OverBytes(three), ints); }), IoError("ReadInt", 191));
    EXPECT_EQ(ints, (std::vector<int32_t>{7, 8}));

    std::vector<CountingPointManager::ColorPoint> points(1);
    // From here on the test asks that some error is thrown and leaves its text open.
    EXPECT_NE(ErrorOf([&] { QXSerialisation::Read(OverBytes(huge), points); }), "");
    EXPECT_EQ(points.size(), 1u);

    // Strings have no fixed size, but one needs at least its 4-byte count, so eight bytes cannot
    // hold more than two.
    std::vector<std::string> texts = {"kept"};
    EXPECT_NE(ErrorOf([&] { QXSerialisation::Read(OverBytes(huge), texts); }), "");
    EXPECT_EQ(texts, std::vector<std::string>{"kept"});

    std::map<int32_t, int32_t> map = {{1, 1}};
    EXPECT_NE(ErrorOf([&] { QXSerialisation::Read(OverBytes(minusOne), map); }), "");
    // Three pairs of int32 would need 24 bytes.
    EXPECT_NE(ErrorOf([&] { QXSerialisation::Read(OverBytes(three), map); }), "");
    EXPECT_EQ(map.size(), 1u);

    std::string text = "kept";
    EXPECT_NE(ErrorOf([&] { QXSerialisation::Read(OverBytes(huge), text); }), "");
    EXPECT_EQ(text, "kept");
}

// Nothing is rolled back: a record vector cut short keeps what was read, and
// bytes written before a failure stay.
TEST(Serialisation, PartialTransfersStay)
{
    CountingPointManager::ColorPoint a{glm::vec3(1, 2, 3), 4, 5}, b{glm::vec3(6, 7, 8), 9, 10};
    const std::string full = Encode(std::vector<CountingPointManager::ColorPoint>{a, b});
    std::vector<CountingPointManager::ColorPoint> points;
    // The data ends halfway through the second record's z. Two records need 40 bytes and 30 are
    // there, yet the read starts and fails at a field, while the short int32 vector in
    // ImpossibleCountsAreRefused is turned away at its count.
    EXPECT_EQ(ErrorOf([&] { QXSerialisation::Read(OverBytes(full.substr(0, 4 + 20 + 10)), points); }),
              IoError("ReadFloat", 239));
    // The vector has its full size before the records arrive, so a caller that catches the error
    // sees two records, the second partly filled and zero in the rest.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].position, a.position);
    EXPECT_EQ(points[0].uniqueID, 5);
    EXPECT_EQ(points[1].position, glm::vec3(6, 7, 0));
    EXPECT_EQ(points[1].color, 0);

    std::vector<float> floats;
    class Shrinking : public QX::MemoryFile
    {
    public:
        using MemoryFile::MemoryFile;
        size_t GetSize() const override { return 100; }
    };
    // The count says three, followed by 1.0f as 00 00 80 3f and half of a second float. The
    // claimed size of 100 lets the read get past the count check.
    const std::string cut("\x03\x00\x00\x00\x00\x00\x80\x3f\x00\x00", 10);
    FileHandle liar(new Shrinking(cut.data(), cut.size()), "liar");
    EXPECT_EQ(ErrorOf([&] { QXSerialisation::Read(liar, floats); }), IoError("ReadFloat", 239));
    EXPECT_EQ(floats, (std::vector<float>{1.0f, 0.0f, 0.0f}));

    FileHandle fixed(new QX::MemoryFile(nullptr, 30), "fixed");
    EXPECT_EQ(ErrorOf([&] { QXSerialisation::Write(fixed, std::vector<CountingPointManager::ColorPoint>{a, b}); }),
              IoError("WriteFloat", 126));
    // The count, record a and the first float of b make 4 + 20 + 4 = 28 bytes. The 2 bytes left
    // cannot take the next float, and the failed write does not move the position.
    EXPECT_EQ(fixed.Tell(), 28u);
    EXPECT_EQ(std::string(fixed.GetPointerConst(), 24), full.substr(0, 24));
}

// A serialiser shares its handle's file and position.
TEST(Serialisation, WritesAppendAtTheCallersPosition)
{
    FileHandle h = Growable();
    ASSERT_TRUE(h.WriteString("head"));
    QXSerialisation::Write(h, int32_t(258));
    QXSerialisation::Write(h, std::pair<bool, double>{true, 0.5});
    // The text adds 4 bytes without a count, and the pair takes 1 + 8 with no padding between bool
    // and double.
    EXPECT_EQ(h.Tell(), 4u + 4u + 1u + 8u);
    // Goes back to just behind "head". The two reads then follow each other without another seek,
    // so the second depends on where the first one stopped.
    h.Seek(4);
    int32_t value = 0;
    QXSerialisation::Read(h, value);
    EXPECT_EQ(value, 258);
    std::pair<bool, double> pair;
    QXSerialisation::Read(h, pair);
    EXPECT_TRUE(pair.first);
    EXPECT_EQ(pair.second, 0.5);
}

// --- Raster records -------------------------------------------------------------

namespace
{
Raster Numbered(Raster::DataType type, const glm::ivec3& size)
{
    Raster r = Raster::ConstructEmpty(type, size);
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (uint64_t b = 0; b < r.GetScanLineSize(); ++b)
                r.GetScanLinePtr(y, z)[b] = static_cast<unsigned char>(1 + b + 16 * y + 64 * z);
    return r;
}

std::string Voxels(const Raster& r)
{
    return std::string(reinterpret_cast<const char*>(r.GetData()), r.GetDataSize());
}
} // namespace

TEST(SerialisationRaster, TypeAndExtentsThenTheVoxelsWithTheirPadding)
{
    // Three one-byte voxels are padded to 4 bytes a line. With the four int32 header fields the
    // encoding is 16 + 8 = 24 bytes.
    const Raster r = Numbered(Raster::R8, glm::ivec3(3, 2, 1));
    EXPECT_EQ(HexDump(Encode(r)), "00 00 00 00 03 00 00 00 02 00 00 00 01 00 00 00 "
                                  "01 02 03 00 11 12 13 00");
    EXPECT_EQ(Encode(r).size(), r.size());

    const Raster rgb = Numbered(Raster::RGB16, glm::ivec3(3, 4, 2));
    FileHandle h = OverBytes(Encode(rgb));
    // Starts with another type and size, so the read has to replace both.
    Raster back = Numbered(Raster::R8, glm::ivec3(1, 1, 1));
    QXSerialisation::Read(h, back);
    EXPECT_EQ(back.GetDataType(), Raster::RGB16);
    EXPECT_EQ(back.GetSize(), glm::ivec3(3, 4, 2));
    EXPECT_EQ(Voxels(back), Voxels(rgb));

    // Inside a vector, as a record among others.
    const std::vector<Raster> rasters = {rgb, Raster(), Numbered(Raster::RGBAHF, glm::ivec3(2, 2, 2))};
    // The default-constructed raster sits between two filled ones. If its record were read with a
    // wrong length, the third would not decode.
    EXPECT_EQ(ReadAndEncode<std::vector<Raster>>(Encode(rasters)), Encode(rasters));
}

TEST(SerialisationRaster, VoxelTransfersThatFallShortThrow)
{
    const Raster r = Numbered(Raster::RG16, glm::ivec3(5, 3, 2));
    const std::string encoded = Encode(r);

    // Room for the header only: the voxel write fails like any other field.
    std::string room(20, '\0');
    // The header takes 16 of the 20 bytes, and the 4 left are fewer than the voxels need.
    FileHandle small(new QX::MemoryFileNoCopy(&room[0], room.size()), "small");
    EXPECT_EQ(ErrorOf([&] { QXSerialisation::Write(small, r); }), IoError("Write", 146));

    // Voxels cut short fail before anything is allocated; the raster stays.
    FileHandle cut = OverBytes(encoded.substr(0, encoded.size() - 1));
    Raster target = Numbered(Raster::R8, glm::ivec3(2, 2, 2));
    const std::string before = Voxels(target);
    EXPECT_EQ(ErrorOf([&] { QXSerialisation::Read(cut, target); }), IoError("Read", 263));
    EXPECT_EQ(target.GetDataType(), Raster::R8);
    EXPECT_EQ(Voxels(target), before);

    // Replaces the type and the three extents in the first 16 bytes and keeps the voxels, so that
    // an error comes from the header values alone.
    auto withHeader = [&](int32_t type, int32_t x, int32_t y, int32_t z) {
        std::string bytes = encoded;
        const int32_t header[4] = {type, x, y, z};
        // Copies the integers in the host's byte order, which is the file's order on a
        // little-endian machine.
        std::memcpy(&bytes[0], header, sizeof(header));
        return bytes;
    };
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"unknown type", withHeader(20, 5, 3, 2)},
        {"negative type", withHeader(-1, 5, 3, 2)},
        {"negative extent", withHeader(4, 5, -3, 2)},
    };
    for (const auto& c : bad)
    {
        FileHandle h = OverBytes(c.second);
        Raster value;
        // The header is complete in these cases, but a value out of range is reported with the
        // text of a failed integer read.
        EXPECT_EQ(ErrorOf([&] { QXSerialisation::Read(h, value); }), IoError("ReadInt", 191)) << c.first;
    }
    // A claim of gigabytes from a few bytes is refused without allocating.
    FileHandle huge = OverBytes(withHeader(15, 1 << 20, 1 << 20, 1 << 10));
    Raster value;
    // Type and extents pass one by one, hence the voxel error and not ReadInt. Together they claim
    // 2^50 voxels, a product that wraps to 0 in 32 bits and would slip past a length check, so the
    // size has to be worked out in 64 bits.
    EXPECT_EQ(ErrorOf([&] { QXSerialisation::Read(huge, value); }), IoError("Read", 263));
}
