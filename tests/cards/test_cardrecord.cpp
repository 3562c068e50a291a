// Card records: the binary form against bytes that python's struct builds,
// reading of cut and damaged data, and the JSON form read by python's json.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include <json/json.h>

#include "cards/cardrecord.h"
#include "common/testsupport.h"

namespace
{
// Named records in their binary form, as hex, built field by field.
const char* const kForms = R"(
import json, struct
def vec(*v): return struct.pack('<%df' % len(v), *v)
def text(b): return struct.pack('<i', len(b)) + b
def head(pose_flag, title=b'', desc=b'', name=b'', settings=b'', fname=b'', full=b'', thumb=b'', frame=-1,
         user=(0, 0, 0), urot=(0, 0, 0, 1), scene=(0, 0, 0), srot=(0, 0, 0, 1), scale=(1, 1, 1)):
    return (vec(*user) + vec(*urot) + vec(*scene) + vec(*srot) + vec(*scale) + text(title) + text(desc)
            + text(name) + text(settings) + text(fname) + text(full) + text(thumb)
            + struct.pack('<i', frame) + bytes([pose_flag]))
def block(has2, pos=(0, 0, 0), rot=(0, 0, 0, 1), scale=(1, 1, 1), settings=b'', name=b''):
    return bytes([has2]) + vec(*pos) + vec(*rot) + vec(*scale) + text(settings) + text(name)
forms = {
    'default': head(0),
    'pose': head(1) + block(0),
    'full': head(1, b'\xc3\xa9t\xe9 \xff', b'No Description', b'Heart', b'{"a":1}', b'x.png', b'iVBO', b'AAAA', 7,
                 (1, 2, 3), (0.5, 0.25, 0.125, 0.75), (-1, -2, -3), (0.0, 1.0, 0.0, 0.0), (2, 2, 2))
            + block(1, (4, 5, 6), (0.0, 0.0, 1.0, 0.0), (3, 3, 3), b'{"b":2}', b'Brain'),
    'attachedNoPose': head(0, name=b'Heart') + block(1, (4, 5, 6), (0, 0, 0, 1), (1, 1, 1), b'', b'Brain'),
}
print(json.dumps({k: v.hex() for k, v in forms.items()}))
)";

// Two hex digits make one byte, so "c3a9" gives 0xC3 and 0xA9. The condition i + 1 < size() leaves
// out a lone last digit, and for an empty string it ends the loop at once, where size() - 1 would
// wrap round to a huge unsigned number. std::stoi throws on a pair such as "zz".
std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// EXPECT_TRUE records a failure and goes on, so bad text fails the test but the caller still gets
// a value back. The reader's default settings accept a bare number as a whole document, which the
// "number" case of FromJsonCases relies on.
Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    std::istringstream in(text);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << text;
    return value;
}

// Each call runs the script anew and maps a form's name to its raw bytes. If python fails, the map
// may come back empty; the tests then stop at their size check or at at(), which throws for a name
// that is not there.
std::map<std::string, std::string> PythonForms()
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(kForms);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const Json::Value forms = ParseJson(r.output);
    std::map<std::string, std::string> out;
    for (const std::string& name : forms.getMemberNames())
        out[name] = FromHex(forms[name].asString());
    return out;
}

// Takes the parts as x, y, z, w, the order of the python tuples, and sets them by name. glm's
// four-float constructor takes w first by default, so calling it with the same arguments would
// turn the identity (0, 0, 0, 1) into a half turn about z.
glm::quat Quat(float x, float y, float z, float w)
{
    glm::quat q;
    q.x = x;
    q.y = y;
    q.z = z;
    q.w = w;
    return q;
}

// The twin of the 'full' form in kForms: a value changed here needs the same change in the script,
// and the other way round.
CardRecord FullCard()
{
    CardRecord c;
    // After a two-byte UTF-8 letter come the lone bytes 0xE9 and 0xFF, which are not valid UTF-8.
    // The forms match only if texts are written and read byte for byte, with no conversion.
    c.m_title = "\xc3\xa9t\xe9 \xff";
    c.m_description = "No Description";
    c.m_projectName = "Heart";
    c.m_shaderSettings = "{\"a\":1}";
    c.m_imageFilename = "x.png";
    c.m_imageDataFull = "iVBO";
    c.m_imageDataThumbnail = "AAAA";
    c.m_currentFrame = 7;
    c.m_user_position = glm::vec3(1, 2, 3);
    c.m_user_rotation = Quat(0.5f, 0.25f, 0.125f, 0.75f);
    c.m_scene_position = glm::vec3(-1, -2, -3);
    c.m_scene_rotation = Quat(0, 1, 0, 0);
    c.m_scene_scale = glm::vec3(2);
    c.m_hasPose = true;
    c.m_has_2 = true;
    c.m_position_2 = glm::vec3(4, 5, 6);
    c.m_rotation_2 = Quat(0, 0, 1, 0);
    c.m_scale_2 = glm::vec3(3);
    c.m_shaderSettings_2 = "{\"b\":2}";
    c.m_projectName_2 = "Brain";
    return c;
}

// Leaves the attached project's rotation, scale and settings unset. The script writes them as (0,
// 0, 0, 1), (1, 1, 1) and an empty text, so the comparison also pins the record's defaults.
CardRecord AttachedNoPose()
{
    CardRecord c;
    c.m_projectName = "Heart";
    c.m_has_2 = true;
    c.m_position_2 = glm::vec3(4, 5, 6);
    c.m_projectName_2 = "Brain";
    return c;
}

// The pose flag alone brings the attached block with it: the bytes expected are the default head
// with its last byte set, then a block whose own flag is zero.
CardRecord WithPose()
{
    CardRecord c;
    c.m_hasPose = true;
    return c;
}

void ExpectSame(const CardRecord& a, const CardRecord& b)
{
    EXPECT_EQ(CardRecords::ToBytes(a), CardRecords::ToBytes(b));
    EXPECT_EQ(a.m_has_2, b.m_has_2);
}
} // namespace

TEST(CardRecord, WritesAndReadsTheFormsPythonBuilds)
{
    const std::map<std::string, std::string> forms = PythonForms();
    ASSERT_EQ(forms.size(), 4u);
    // Seventeen floats take 68 bytes, the lengths of seven empty texts 28, the frame 4 and the
    // pose flag 1, which makes 101. The block adds a flag, ten floats and two empty texts, 1 + 40
    // + 8 = 49, hence 150.
    EXPECT_EQ(forms.at("default").size(), 101u);
    EXPECT_EQ(forms.at("pose").size(), 150u);
    const std::map<std::string, CardRecord> cards = {
        {"default", CardRecord()}, {"pose", WithPose()}, {"full", FullCard()}, {"attachedNoPose", AttachedNoPose()}};
    for (const auto& entry : cards)
    {
        SCOPED_TRACE(entry.first);
        // Both directions are held against python's bytes. A round trip alone would not notice the
        // same mistake made in writing and in reading.
        EXPECT_EQ(CardRecords::ToBytes(entry.second), forms.at(entry.first));
        const CardRecord back = CardRecords::FromBytes(forms.at(entry.first));
        ExpectSame(back, entry.second);
    }
    const CardRecord full = CardRecords::FromBytes(forms.at("full"));
    EXPECT_EQ(full.m_title, "\xc3\xa9t\xe9 \xff");
    EXPECT_EQ(full.m_projectName_2, "Brain");
    EXPECT_EQ(full.m_rotation_2.z, 1.0f);
    EXPECT_EQ(full.m_currentFrame, 7);
}

TEST(CardRecord, ReadsWhatTheFlagsAndTheDataLength)
{
    const std::map<std::string, std::string> forms = PythonForms();
    const std::string full = forms.at("full");
    // The block takes 1 byte for its flag, 40 for ten floats, 4 + 7 for the settings and 4 + 5 for
    // "Brain", 61 in all. The byte just before it is the last of the head, the pose flag.
    const size_t block = full.size() - 61; // where m_has_2 and the attached block start
    std::string noAttached = full;
    noAttached[block] = 0; // m_has_2 zero: the block written after it is ignored
    std::string anyByte = full;
    anyByte[block - 1] = static_cast<char>(0x80); // any non-zero byte is true
    // The first 68 bytes are the floats, so the next four are read as the title's length:
    // 0x7FFFFFFF in little-endian order, with 26 bytes behind it. The reader has to refuse it with
    // a runtime_error; a failed allocation would throw std::bad_alloc, which is not one, and fail
    // the case.
    std::string longText = forms.at("default").substr(0, 68);
    longText += std::string("\xff\xff\xff\x7f", 4) + std::string(26, 'x'); // a 2 GiB title in 30 bytes
    struct Case
    {
        const char* name;
        std::string bytes;
        bool fails;
    };
    // The first cut stops at 100 of 101 bytes, right before the pose flag. Ending after that flag
    // is accepted even though it is set. Dropping 5 + 4 + 7 bytes leaves the settings' length of 7
    // with nothing behind it.
    const Case cases[] = {
        {"empty", "", true},
        {"row 14 missing", forms.at("default").substr(0, 100), true},
        {"ends after row 14", full.substr(0, block), false},
        {"block cut short", full.substr(0, full.size() - 1), true},
        {"block without its texts", full.substr(0, full.size() - 5 - 4 - 7), true},
        {"has_2 zero", noAttached, false},
        {"flag byte 0x80", anyByte, false},
        {"2 GiB length", longText, true},
        {"trailing bytes", full + "junk", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.fails)
        {
            EXPECT_THROW(CardRecords::FromBytes(c.bytes), std::runtime_error);
            continue;
        }
        EXPECT_NO_THROW(CardRecords::FromBytes(c.bytes));
    }
    // An ignored block must leave the attached fields at their defaults, not half filled, while
    // the pose flag from the head still counts.
    const CardRecord ignored = CardRecords::FromBytes(noAttached);
    EXPECT_FALSE(ignored.m_has_2);
    EXPECT_TRUE(ignored.m_hasPose);
    EXPECT_EQ(ignored.m_projectName_2, "");
    EXPECT_EQ(ignored.m_position_2, glm::vec3(0));
    EXPECT_TRUE(CardRecords::FromBytes(anyByte).m_hasPose);
    // Bytes after the block are not kept: writing the record again gives the form without "junk".
    const CardRecord trailing = CardRecords::FromBytes(full + "junk");
    EXPECT_EQ(CardRecords::ToBytes(trailing), full);
}

TEST(CardRecord, JsonFormAsPythonReadsIt)
{
    CardRecord card = FullCard();
    // JSON holds Unicode text, so the stray bytes in FullCard's title are replaced by valid UTF-8
    // before python reads the file.
    card.m_title = "Heart \xc3\xa9t\xc3\xa9";
    const std::string dir = OrvTest::MakeScratchDir("cardjson");
    OrvTest::WriteFile(dir + "/full.json", card.ToJson().toStyledString());
    // Settings that do not parse must become null in the JSON form, as the empty ones of a default
    // record do, and not an error or a quoted text.
    card.m_shaderSettings = "not json";
    OrvTest::WriteFile(dir + "/bad.json", card.ToJson().toStyledString());
    OrvTest::WriteFile(dir + "/default.json", CardRecord().ToJson().toStyledString());
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import json, sys
d = sys.argv[1]
full, bad, default = (json.load(open(d + '/' + n + '.json')) for n in ('full', 'bad', 'default'))
assert sorted(full) == ['description', 'frame', 'name', 'pose', 'satelliteData', 'scenePose', 'title'], sorted(full)
assert full['title'] == 'Heart \u00e9t\u00e9'
assert full['name'] == 'Heart' and full['frame'] == 7 and full['description'] == 'No Description'
assert full['pose'] == {'position': {'X': 1, 'Y': 2, 'Z': 3}, 'rotation': {'X': 0.5, 'Y': 0.25, 'Z': 0.125, 'W': 0.75}}
assert full['scenePose']['scale'] == {'X': 2, 'Y': 2, 'Z': 2}
assert full['scenePose']['rotation'] == {'X': 0, 'Y': 1, 'Z': 0, 'W': 0}
assert full['satelliteData'] == {'a': 1}
assert bad['satelliteData'] is None
assert default['title'] == '' and default['name'] == '' and default['frame'] == -1
assert default['satelliteData'] is None
assert default['pose']['position'] == {'X': 0, 'Y': 0, 'Z': 0}
assert default['pose']['rotation'] == {'X': 0, 'Y': 0, 'Z': 0, 'W': 1}
assert default['scenePose']['scale'] == {'X': 1, 'Y': 1, 'Z': 1}
print('ok')
)",
                                                        {dir});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(CardRecord, FromJsonCases)
{
    struct Case
    {
        const char* name;
        const char* json;
        bool throws;
        bool hasPose;
        glm::vec3 position;
        glm::quat rotation;
        std::string title;
        std::string settings;
        int frame;
    };
    const glm::quat identity = Quat(0, 0, 0, 1);
    const glm::vec3 zero(0);
    // Each starts from a record with a pose, title "old" and settings "{}".
    const Case cases[] = {
        {"array", "[1, 2]", false, false, zero, identity, "old", "{}", -1},
        {"number", "3", false, false, zero, identity, "old", "{}", -1},
        {"rotation without W", R"({"pose":{"rotation":{"X":1,"Y":2,"Z":3}}})", false, true, zero, Quat(1, 2, 3, 0),
         "old", "{}", -1},
        {"sceneSpec wins", R"({"pose":{"position":{"X":1,"Y":1,"Z":1}},"sceneSpec":{"position":{"X":2,"Y":true,"Z":null}}})",
         false, true, glm::vec3(2, 1, 0), identity, "old", "{}", -1},
        {"empty pose", R"({"pose":{}})", false, false, zero, identity, "old", "{}", -1},
        {"pose as text", R"({"pose":"{\"position\":{\"X\":5,\"Y\":6,\"Z\":7}}"})", false, true, glm::vec3(5, 6, 7),
         identity, "old", "{}", -1},
        {"pose text null", R"({"pose":"null"})", false, false, zero, identity, "old", "{}", -1},
        {"pose text not an object", R"({"title":"t","pose":"[1]"})", true, true, zero, identity, "t", "{}", -1},
        {"title a number", R"({"title":12,"frame":4.7})", false, false, zero, identity, "old", "{}", 4},
        {"settings object", R"({"satelliteData":{"k":[1,2]},"frame":2})", false, false, zero, identity, "old",
         R"({"k":[1,2]})", 2},
        {"settings number", R"({"satelliteData":1.5})", false, false, zero, identity, "old", "1.5", -1},
        {"settings null", R"({"satelliteData":null,"frame":null})", false, false, zero, identity, "old", "{}", -1},
        {"settings array", R"({"title":"a","satelliteData":[1]})", true, true, zero, identity, "a", "{}", -1},
        {"frame too large", R"({"frame":3000000000})", true, true, zero, identity, "old", "{}", -1},
        {"position a string", R"({"title":"p","pose":{"position":{"X":"1"}}})", true, true, zero, identity, "p", "{}",
         -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CardRecord card;
        // The record starts with its flag set, so a false afterwards shows that FromJson cleared
        // it. In the throwing cases it stays true, though a title read before the error has
        // already replaced "old": a failed call leaves the record partly changed.
        card.m_hasPose = true;
        card.m_title = "old";
        card.m_shaderSettings = "{}";
        if (c.throws)
            EXPECT_THROW(card.FromJson(ParseJson(c.json)), Json::LogicError);
        else
            EXPECT_NO_THROW(card.FromJson(ParseJson(c.json)));
        EXPECT_EQ(card.m_hasPose, c.hasPose);
        EXPECT_EQ(card.m_user_position, c.position);
        EXPECT_EQ(card.m_user_rotation, c.rotation);
        EXPECT_EQ(card.m_title, c.title);
        EXPECT_EQ(card.m_shaderSettings, c.settings);
        EXPECT_EQ(card.m_currentFrame, c.frame);
    }
}

TEST(CardRecord, FromJsonTakesBackWhatToJsonGives)
{
    CardRecord card = FullCard();
    card.m_shaderSettings = R"({"a":{"b":[1,2.5,"c"]}})";
    CardRecord back;
    // The value is handed over in memory and never becomes text, so even the title's stray bytes
    // must come back unchanged.
    back.FromJson(card.ToJson());
    EXPECT_TRUE(back.m_hasPose);
    EXPECT_EQ(back.m_title, card.m_title);
    EXPECT_EQ(back.m_projectName, "Heart");
    EXPECT_EQ(back.m_user_position, card.m_user_position);
    EXPECT_EQ(back.m_user_rotation, card.m_user_rotation);
    EXPECT_EQ(back.m_scene_rotation, card.m_scene_rotation);
    EXPECT_EQ(back.m_scene_scale, card.m_scene_scale);
    EXPECT_EQ(back.m_currentFrame, 7);
    // The settings are stored as text that FromJson writes itself, so both sides are parsed first
    // and a difference in spacing does not count.
    EXPECT_EQ(ParseJson(back.m_shaderSettings), ParseJson(card.m_shaderSettings));
    // Never part of the JSON form.
    EXPECT_FALSE(back.m_has_2);
    EXPECT_TRUE(back.m_imageDataFull.empty());
}
