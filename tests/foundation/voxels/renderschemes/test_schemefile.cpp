// Reading scheme documents and the option sets a render admits, without
// OpenGL: attributes, flags and numbers, skipped parameters, rules, the
// order of the subsets and their file-name suffixes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/voxels/renderschemes/schemefile.h"

namespace
{
typedef RenderSchemes::Render Render;

// Parses text that has to give a document. The check is EXPECT because ASSERT can't be used in a
// function that returns a value, so after a failure the caller still gets whatever was read.
SchemeDocument Read(const std::string& text)
{
    SchemeDocument document;
    EXPECT_TRUE(ReadSchemeDocument(text, document)) << text;
    return document;
}

// Wraps the body in a root and a single render element, so a test spells out just the children it
// is about. The default attributes give the render a name and both shaders.
Render ReadRender(const std::string& body, const std::string& attributes = "name=\"r\" fshader=\"f\" vshader=\"v\"")
{
    SchemeDocument document = Read("<s><render " + attributes + ">" + body + "</render></s>");
    EXPECT_EQ(document.renders.size(), 1u);
    // The size check above does not stop the test, so an empty list must be caught here before it
    // is indexed.
    return document.renders.empty() ? Render() : document.renders[0];
}

// Writes each subset as text such as "{B,A}", keeping both orders: that of the subsets and that of
// the options inside each one. Comparing the result therefore fails on a reordering too, not just
// on a missing subset.
std::vector<std::string> Names(const std::vector<std::vector<Render::Option>>& subsets)
{
    std::vector<std::string> names;
    for (const auto& subset : subsets)
    {
        std::string text;
        for (const Render::Option& option : subset)
            text += (text.empty() ? "" : ",") + option.name;
        names.push_back("{" + text + "}");
    }
    return names;
}
} // namespace

TEST(SchemeFile, ParametersFlagsAndNumbers)
{
    // Unknown types are skipped and the parameters after them still read.
    Render r = ReadRender(R"(
        <parameter type="Float" name="capital"/>
        <parameter type="vec5" name="five"/>
        <parameter name="none"/>
        <parameter type="float" name="kept" uniform="u_kept" min="-1.5e1" max="3.5xyz" default=""/>
        <parameter type="vec3" name="words" uniform="u_words" default="1.5 2 abc"/>
        <parameter type="vec3" name="one" default="0.1"/>
        <parameter type="vec4" name="five words" default=" 1  2 3 4 5 "/>
        <parameter type="vec2" name="pair" default="7"/>)");
    // Of the four elements before the vectors only "kept" counts: type names are case-sensitive,
    // so "Float" is as unknown as a missing type.
    ASSERT_EQ(r.GetFloatVect().size(), 1u);
    const Render::FloatParameter& kept = r.GetFloatVect()[0];
    EXPECT_EQ(kept.name, "kept");
    EXPECT_EQ(kept.uniform, "u_kept");
    // A number is read as far as it makes sense: "-1.5e1" is -15, "3.5xyz" stops at the x and
    // gives 3.5, and a default without digits gives 0.
    EXPECT_EQ(kept.min, -15.0f);
    EXPECT_EQ(kept.max, 3.5f);
    EXPECT_EQ(kept.value, 0.0f);
    // Reading alone leaves status false; it turns true once an active variant has the uniform.
    EXPECT_FALSE(kept.status);
    ASSERT_EQ(r.GetVect3().size(), 2u);
    // The word "abc" counts as 0. In the next vector the lone 0.1 fills x and is not spread over y
    // and z.
    EXPECT_EQ(r.GetVect3()[0].value, glm::vec3(1.5f, 2.0f, 0.0f));
    EXPECT_EQ(r.GetVect3()[1].value, glm::vec3(0.1f, 0.0f, 0.0f));
    EXPECT_EQ(r.GetVect3()[1].uniform, "");
    ASSERT_EQ(r.GetVect4().size(), 1u);
    // Leading and doubled spaces are skipped here, and the fifth number is dropped.
    EXPECT_EQ(r.GetVect4()[0].value, glm::vec4(1.0f, 2.0f, 3.0f, 4.0f));
    ASSERT_EQ(r.GetVect2().size(), 1u);
    EXPECT_EQ(r.GetVect2()[0].value, glm::vec2(7.0f, 0.0f));

    // Flags as pugixml reads them: 1, t, T, y, Y first; anything else false.
    const struct
    {
        const char* attribute;
        bool expected;
    } flags[] = {{"logScale=\"yes\"", true}, {"logScale=\"on\"", false}, {"", false},
                 {"logScale=\"1\"", true},   {"logScale=\"true\"", true}, {"logScale=\"false\"", false},
                 {"logScale=\"Y\"", true},   {"logScale=\"0\"", false},  {"logScale=\"TRUE\"", true}};
    for (const auto& flag : flags)
    {
        // The attribute is spliced in as text, so the entry without any text tests an element that
        // lacks logScale altogether.
        Render f = ReadRender(std::string("<parameter type=\"float\" ") + flag.attribute + "/>");
        ASSERT_EQ(f.GetFloatVect().size(), 1u) << flag.attribute;
        EXPECT_EQ(f.GetFloatVect()[0].logScale, flag.expected) << flag.attribute;
    }
    Render all = ReadRender(R"(<parameter type="vec2" double="yes" unit="t" multiChannel="1"/>)");
    ASSERT_EQ(all.GetVect2().size(), 1u);
    EXPECT_TRUE(all.GetVect2()[0].isDouble);
    EXPECT_TRUE(all.GetVect2()[0].unit);
    EXPECT_TRUE(all.GetVect2()[0].multiChannel);
    EXPECT_FALSE(all.GetVect2()[0].logScale);
}

TEST(SchemeFile, RendersOptionsRulesAndGlobals)
{
    SchemeDocument d = Read(R"(<?xml version="1.0"?>
        <!-- a comment before the root -->
        <anything>
          <render name="first" fshader="F" vshader="V">
            <defaultDefines list="_x"/>
            <defaultDefines list="_second"/>
            <option name="A" icon="a.pvr" text="Aa" defines="DA" hideif="B" addDivider="True"/>
            <option/>
            <option_rule condition="DA"><active name="B"/><inactive name="C"/></option_rule>
            <option_rule condition="DA"><inactive name="D"/><inactive name="E"/></option_rule>
            <option_rule><active name="Z"/></option_rule>
          </render>
          <group><render name="nested"/></group>
          <render/>
          <global_option name="G" defines="DG"/>
          <global_option/>
        </anything>)");
    // Only direct children of the root count, whatever the root is called: the render inside the
    // group is not read, while the one without attributes is.
    ASSERT_EQ(d.renders.size(), 2u);
    const Render& first = d.renders[0];
    EXPECT_EQ(first.GetName(), "first");
    EXPECT_EQ(first.GetFragmentShader(), "F");
    EXPECT_EQ(first.GetVertexShader(), "V");
    // With defaultDefines the first element wins, the opposite of the rules below.
    EXPECT_EQ(first.GetDefaultDefines(), "_x");
    // The active index is 0 even though no variants exist yet, so it must not be used as an index
    // before they are built.
    EXPECT_EQ(first.GetActiveVariant(), 0);
    EXPECT_TRUE(first.GetVariants().empty());
    EXPECT_EQ(first.GetSliderValues(), glm::vec4(0.0f));
    ASSERT_EQ(first.GetOptions().size(), 2u);
    const Render::Option& a = first.GetOptions()[0];
    // The six fields are joined to check them at once. addDivider stays the text "True" and is not
    // turned into a flag.
    EXPECT_EQ(a.name + a.icon + a.text + a.defines + a.hideif + a.addDivider, "Aa.pvrAaDABTrue");
    const Render::Option& empty = first.GetOptions()[1];
    EXPECT_EQ(empty.name + empty.icon + empty.text + empty.defines + empty.hideif + empty.addDivider, "");
    // The later rule of a condition replaces the earlier one.
    ASSERT_EQ(first.GetRules().size(), 2u);
    // Three rule elements leave two entries. The second "DA" rule is not merged with the first: B
    // is gone from the activated names and C from the deactivated ones.
    const Render::Rule& rule = first.GetRules().at("DA");
    EXPECT_EQ(rule.condition, "DA");
    EXPECT_TRUE(rule.activated.empty());
    EXPECT_EQ(rule.deactivated, (std::vector<std::string>{"D", "E"}));
    EXPECT_EQ(first.GetRules().at("").activated, (std::vector<std::string>{"Z"}));
    // A render with no attributes and no defaultDefines.
    const Render& bare = d.renders[1];
    EXPECT_EQ(bare.GetName() + bare.GetFragmentShader() + bare.GetVertexShader() + bare.GetDefaultDefines(), "");
    // Global options after the renders are read; only name and defines.
    ASSERT_EQ(d.globalOptions.size(), 2u);
    EXPECT_EQ(d.globalOptions[0].name + "/" + d.globalOptions[0].defines, "G/DG");

    SchemeDocument none;
    EXPECT_FALSE(ReadSchemeDocument("", none));
    EXPECT_FALSE(ReadSchemeDocument("   ", none));
    // Malformed text: what the parser made of it is used.
    SchemeDocument broken;
    EXPECT_TRUE(ReadSchemeDocument("<s><render name=\"kept\"/><render", broken));
    // Just the first render is pinned down, so the test leaves open whether the cut-off element
    // counts as a render.
    ASSERT_FALSE(broken.renders.empty());
    EXPECT_EQ(broken.renders[0].GetName(), "kept");
}

TEST(SchemeFile, SubsetsInCounterOrderWithTheirSuffixes)
{
    Render r("r", "f", "v", "_d");
    std::vector<Render::Option> options;
    for (const char* name : {"A", "B", "C"})
    {
        Render::Option option;
        option.name = name;
        option.defines = std::string("D") + name;
        options.push_back(option);
    }
    r.SetOptionsAndRules(options, {});
    const auto subsets = r.AdmittedSubsets({}, options);
    // Subset i holds the options whose bits are set in i, with A as bit 0, written from the
    // highest bit down: 5 is binary 101 and gives {C,A}. Index 0 is the empty subset.
    EXPECT_EQ(Names(subsets), (std::vector<std::string>{"{}", "{A}", "{B}", "{B,A}", "{C}", "{C,A}", "{C,B}",
                                                        "{C,B,A}"}));
    // The default defines come first, then a dash and the defines of each option in the subset's
    // own order. Changing the order of the subsets' options would change the suffix.
    EXPECT_EQ(r.VariantSuffix(subsets[7]), "_d-DC-DB-DA");
    EXPECT_EQ(r.VariantSuffix(subsets[0]), "_d");

    // Rules are found by the chosen option's defines, not its name.
    struct Case
    {
        const char* condition;
        std::vector<std::string> active;
        std::vector<std::string> inactive;
        std::vector<std::string> expected;
    };
    // With "DA" requiring B, the subsets {A} and {C,A} go and six of eight remain; {B} stays, as a
    // rule works in one direction only. The condition "A" matches no defines, so all eight stay.
    // In the last case B needs both A and C, which removes {B}, {B,A} and {C,B}.
    const std::vector<Case> cases = {
        {"DA", {"B"}, {}, {"{}", "{B}", "{B,A}", "{C}", "{C,B}", "{C,B,A}"}},
        {"DA", {}, {"B"}, {"{}", "{A}", "{B}", "{C}", "{C,A}", "{C,B}"}},
        {"A", {"B"}, {}, {"{}", "{A}", "{B}", "{B,A}", "{C}", "{C,A}", "{C,B}", "{C,B,A}"}},
        // An option that names itself inactive never appears.
        {"DC", {}, {"C"}, {"{}", "{A}", "{B}", "{B,A}"}},
        {"DB", {"A", "C"}, {}, {"{}", "{A}", "{C}", "{C,A}", "{C,B,A}"}},
    };
    for (const Case& c : cases)
    {
        Render::Rule rule;
        rule.condition = c.condition;
        rule.activated = c.active;
        rule.deactivated = c.inactive;
        // The same render serves all cases, so each call must replace the rule of the round
        // before; rules that piled up would remove too many subsets.
        r.SetOptionsAndRules(options, {{c.condition, rule}});
        EXPECT_EQ(Names(r.AdmittedSubsets({}, options)), c.expected) << c.condition;
    }
}
