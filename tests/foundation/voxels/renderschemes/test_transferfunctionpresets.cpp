// The preset documents without a menu: numbers as JSON numbers or texts
// (the standard decimal conversion of the leading number), presets that do
// not read leave the caller's lists alone, and the written document against
// python's json.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include <json/reader.h>

#include "common/testsupport.h"
#include "foundation/voxels/renderschemes/transferfunctionpresets.h"

namespace
{
namespace Presets = TransferFunctionPresets;

// A document that does not parse marks the test as failed with the parser's errors, but
// EXPECT_TRUE does not stop it, so a value is returned all the same.
Json::Value Parse(const std::string& text)
{
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(Presets::ParseDocument(text, value, errors)) << errors << "\n" << text;
    return value;
}

TEST(TransferFunctionPresets, NumbersReadAsTheirTexts)
{
    // Each case holds a JSON literal, whether it reads, and the float expected. 1e39 would fit a
    // double but is beyond the largest float, about 3.4e38, so it does not read, as a number or as
    // a text.
    const struct
    {
        const char* json;
        bool reads;
        float value;
    } cases[] = {
        {"0.25", true, 0.25f},     {"\"0.25\"", true, 0.25f},   {"\"  0.5\"", true, 0.5f},
        {"\"0.5 and more\"", true, 0.5f}, {"\"1e-3\"", true, 0.001f}, {"-2", true, -2.0f},
        {"\"abc\"", false, 0.0f},  {"\"\"", false, 0.0f},       {"\" \"", false, 0.0f},
        {"true", false, 0.0f},     {"null", false, 0.0f},       {"[0.5]", false, 0.0f},
        {"{\"a\": 1}", false, 0.0f}, {"1e39", false, 0.0f},     {"\"1e39\"", false, 0.0f},
        {"\"-1e39\"", false, 0.0f}, {"\"nan\"", false, 0.0f},    {"\"inf\"", false, 0.0f},
    };
    for (const auto& c : cases)
    {
        // The literal is wrapped in a member because a document must be an object at its top.
        const Json::Value value = Parse(std::string("{\"v\": ") + c.json + "}")["v"];
        // No case expects -7, so a call that reports success without storing a number fails.
        float number = -7.0f;
        EXPECT_EQ(Presets::ReadNumber(value, number), c.reads) << c.json;
        if (c.reads)
        {
            // Exact equality: the decimal text has to give the same float as the literal in the
            // table.
            EXPECT_EQ(number, c.value) << c.json;
        }
    }
}

TEST(TransferFunctionPresets, APresetThatDoesNotReadLeavesTheListsAlone)
{
    // Each bad preset breaks one thing: a colour of two components, a step that is no number, a
    // missing value, an object in place of a list, a number in place of a preset, and a number in
    // place of a point.
    const Json::Value presets = Parse(R"({
        "good": {"colors": [{"step": "0.25", "color": [1, "0.5", 0]}], "opacity": [{"step": 0.5, "value": 1}]},
        "empty": {},
        "noColour": {"colors": [{"step": 0.1, "color": [1, 0]}]},
        "badStep": {"opacity": [{"step": 0.1, "value": 0.2}, {"step": "x", "value": 1}]},
        "noValue": {"opacity": [{"step": 0.1}]},
        "notAList": {"colors": {"step": 0.1}},
        "notAnObject": 3,
        "elementNotAnObject": {"opacity": [0.5]}
    })");
    std::vector<TransferFunction::ColorPoint> colours;
    std::vector<TransferFunction::OpacityPoint> opacity;
    std::string error;
    ASSERT_TRUE(Presets::ReadPreset(presets, "good", colours, opacity, error));
    EXPECT_EQ(colours, (std::vector<TransferFunction::ColorPoint>{{0.25f, glm::vec3(1.0f, 0.5f, 0.0f)}}));
    EXPECT_EQ(opacity, (std::vector<TransferFunction::OpacityPoint>{{0.5f, 1.0f}}));
    // Both lists still hold the one point read from "good". The first point of "badStep" is valid,
    // so storing points while reading would show in the sizes.
    for (const char* bad : {"noColour", "badStep", "noValue", "notAList", "notAnObject", "elementNotAnObject"})
    {
        // Cleared so that the text found afterwards comes from this call.
        error.clear();
        EXPECT_FALSE(Presets::ReadPreset(presets, bad, colours, opacity, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
        EXPECT_EQ(colours.size(), 1u) << bad;
        EXPECT_EQ(opacity.size(), 1u) << bad;
    }
    // No lists, or no such preset: both lists empty.
    for (const char* none : {"empty", "missing"})
    {
        // Two points are put in each list first, so only the call can have emptied them.
        colours.assign(2, TransferFunction::ColorPoint());
        opacity.assign(2, TransferFunction::OpacityPoint());
        ASSERT_TRUE(Presets::ReadPreset(presets, none, colours, opacity, error)) << none;
        EXPECT_TRUE(colours.empty());
        EXPECT_TRUE(opacity.empty());
    }
}

TEST(TransferFunctionPresets, TheWrittenDocumentReadsBackInPythonInListOrder)
{
    Json::Value presets(Json::objectValue);
    // The steps are out of order on purpose: 0.9 before 0.1 must be written that way, not sorted.
    presets["b"] = Presets::MakePreset({{0.9f, glm::vec3(0.1f, 0.2f, 0.3f)}, {0.1f, glm::vec3(1.0f)}},
                                       {{0.75f, 1.0f}, {0.25f, 0.0f}, {0.5f, 0.5f}});
    presets["a"] = Presets::MakePreset({}, {});
    const std::string text = Presets::WriteDocument(presets);
    // A line break, a tab and a quote together show that members are indented with tabs.
    EXPECT_NE(text.find("\n\t\""), std::string::npos) << text;
    // A Python dict keeps the order of the document, so the first line prints True only if the
    // names were written sorted, though "b" was added before "a".
    const OrvTest::ProcessResult python = OrvTest::RunPython(R"(
import json, sys
d = json.loads(sys.argv[1])
print(sorted(d) == list(d), d['a'])
print([p['step'] for p in d['b']['colors']], d['b']['colors'][0]['color'])
print([(p['step'], p['value']) for p in d['b']['opacity']])
)",
                                                             {text});
    ASSERT_EQ(python.exitCode, 0) << python.output;
    // Floats are written as the doubles they widen to: 0.9f appears as 0.8999999761581421, while
    // 0.75, 0.25 and 0.5 are exact in binary and stay short.
    EXPECT_EQ(python.output, "True {'colors': [], 'opacity': []}\n"
                             "[0.8999999761581421, 0.10000000149011612] [0.10000000149011612, 0.20000000298023224, "
                             "0.30000001192092896]\n"
                             "[(0.75, 1.0), (0.25, 0.0), (0.5, 0.5)]\n");
    // What was written reads back as the same points.
    std::vector<TransferFunction::ColorPoint> colours;
    std::vector<TransferFunction::OpacityPoint> opacity;
    std::string error;
    ASSERT_TRUE(Presets::ReadPreset(Parse(text), "b", colours, opacity, error));
    EXPECT_EQ(colours[0], (TransferFunction::ColorPoint{0.9f, glm::vec3(0.1f, 0.2f, 0.3f)}));
    EXPECT_EQ(opacity, (std::vector<TransferFunction::OpacityPoint>{{0.75f, 1.0f}, {0.25f, 0.0f}, {0.5f, 0.5f}}));
}

TEST(TransferFunctionPresets, DocumentsThatAreNotObjectsAndPages)
{
    Json::Value presets;
    std::string errors;
    // Empty text, an array, an object cut short, a bare string and an incomplete literal.
    for (const char* bad : {"", "[1, 2]", "{\"a\": ", "\"text\"", "nul"})
    {
        EXPECT_FALSE(Presets::ParseDocument(bad, presets, errors)) << bad;
        // After a failure the caller holds an empty object, never part of a document.
        EXPECT_TRUE(presets.isObject() && presets.empty()) << bad;
    }
    // Deep nesting is refused, not a crash.
    EXPECT_FALSE(Presets::ParseDocument(std::string(100000, '['), presets, errors));
    // Comments are allowed.
    EXPECT_TRUE(Presets::ParseDocument("// shipped\n{\"a\": {}}", presets, errors)) << errors;

    // Thirteen names at six a page fill pages 0 and 1 and leave one name for page 2.
    Json::Value thirteen(Json::objectValue);
    for (const char* name : {"b", "B", "a", "A", "c", "d", "e", "f", "g", "h", "i", "j", "k"})
        thirteen[name] = Json::Value(Json::objectValue);
    // Names sort by character code, capitals before small letters: "B" comes before "a".
    EXPECT_EQ(Presets::PageNames(thirteen, 0, 6), (std::vector<std::string>{"A", "B", "a", "b", "c", "d"}));
    EXPECT_EQ(Presets::PageNames(thirteen, 2, 6), (std::vector<std::string>{"k"}));
    EXPECT_TRUE(Presets::PageNames(thirteen, 3, 6).empty());
    // Pages count from 0, so (13 - 1) / 6 = 2 is the last; without presets it is page 0.
    EXPECT_EQ(Presets::LastPage(thirteen, 6), 2);
    EXPECT_EQ(Presets::LastPage(Json::Value(Json::objectValue), 6), 0);
}
} // namespace
