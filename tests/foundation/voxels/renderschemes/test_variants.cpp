// Variants built from the fixture's tiny programs on the shared context:
// which file each variant compiles, switching options with and without
// rules, parameter statuses, the active variant's index, and the uniforms
// that Apply sets, read back with glGetUniformfv and compared with numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "qxframework/qxshader/qxshader.h"
#include "schemesfixture.h"

using namespace SchemesTest;

namespace
{
const char* const kNaming = R"(<s><render name="Naming" fshader="naming" vshader="tiny">
    <option name="EMISSION" defines="EMISSION"/><option name="ZMAP" defines="ZMAP"/></render></s>)";

// Options A, B and C of the "abc" programs, a float parameter on u_a and two
// on the shared uniform u_shared, and the given rules.
std::string Abc(const std::string& rules)
{
    return R"(<s><render name="Abc" fshader="abc" vshader="tiny">
        <parameter type="float" name="a" uniform="u_a"/>
        <parameter type="float" name="shared one" uniform="u_shared"/>
        <parameter type="float" name="shared two" uniform="u_shared"/>
        <parameter type="vec2" name="wrong type" uniform="u_a"/>
        <parameter type="float" name="absent" uniform="u_absent"/>
        <option name="A" defines="A"/><option name="B" defines="B"/><option name="C" defines="C"/>)" +
           rules + "</render></s>";
}

bool ProgramHas(Render& render, const std::string& uniform)
{
    return render.GetShader() && render.GetShader()->GetUniform(uniform).location != -1;
}
} // namespace

TEST(Variants, EachVariantCompilesTheFileOfItsSuffix)
{
    Render r = BuildRender(kNaming);
    ASSERT_EQ(VariantNames(r), (std::vector<std::string>{"", "EMISSION", "ZMAP", "EMISSION ZMAP"}));
    const char* files[] = {"naming", "naming_EMISSION", "naming_ZMAP", "naming_ZMAP_EMISSION"};
    for (int i = 0; i < 4; ++i)
    {
        r.SetActiveVariant(i);
        EXPECT_TRUE(r.GetShader()->IsLinked()) << i;
        EXPECT_TRUE(ProgramHas(r, std::string("u_file_") + files[i])) << i;
        EXPECT_EQ(r.GetShader()->GetLabel(), "Naming");
    }

    // Without its file a variant still takes its place, never current.
    OrvTest::LogCapture log;
    Render missing = BuildRender(R"(<s><render name="M" fshader="nowhere" vshader="tiny"/></s>)");
    ASSERT_EQ(missing.GetVariants().size(), 1u);
    EXPECT_FALSE(missing.GetShader()->IsLinked());
    EXPECT_NE(log.Text().find("shaders/DVR/nowhere.fs"), std::string::npos) << log.Text();
    glUseProgram(0);
    QX::s_currentProgram = 0xFFFFFFFFu;
    missing.Apply();
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}

// Programs are built when a variant is first used, once for every copy of
// the render, and a missing file is reported then.
TEST(Variants, AProgramIsBuiltOnFirstUseAndSharedByCopies)
{
    Render r = BuildRender(kNaming);
    for (const Render::Variant& variant : r.GetVariants())
        EXPECT_FALSE(variant.IsBuilt());
    const Render copy = r;
    r.SetActiveVariant(2);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(r.GetVariants()[static_cast<size_t>(i)].IsBuilt(), i == 2) << i;
        EXPECT_EQ(copy.GetVariants()[static_cast<size_t>(i)].IsBuilt(), i == 2) << i;
    }
    EXPECT_EQ(copy.GetVariants()[2].GetShader()->GetProgram(), r.GetShader()->GetProgram());

    OrvTest::LogCapture log;
    Render missing = BuildRender(R"(<s><render name="M" fshader="nowhere" vshader="tiny"/></s>)");
    EXPECT_EQ(log.Text().find("E: "), std::string::npos) << log.Text();
    EXPECT_FALSE(missing.GetVariants()[0].GetShader()->IsLinked());
    EXPECT_NE(log.Text().find("E: Missing file: shaders/DVR/nowhere.fs"), std::string::npos) << log.Text();
    // Reported once: the failed program is not built again.
    log.Clear();
    missing.ActivateVariant();
    missing.Apply();
    EXPECT_EQ(log.Text().find("E: "), std::string::npos) << log.Text();
}

TEST(Variants, SwitchingOptionsWithAndWithoutRules)
{
    // Rule A needs B: {A} and {A, C} have no program.
    Render needs = BuildRender(Abc(R"(<option_rule condition="A"><active name="B"/></option_rule>)"));
    EXPECT_EQ(VariantNames(needs), (std::vector<std::string>{"", "B", "A B", "C", "B C", "A B C"}));
    needs.EnableOption("A", true, true);
    EXPECT_EQ(needs.GetActiveVariant(), 0);
    EXPECT_FALSE(needs.IsOptionEnabled("A"));
    needs.EnableOption("B", true, false);
    needs.EnableOption("A", true, false);
    EXPECT_EQ(needs.GetActiveVariant(), VariantOf(needs, "A B"));
    // Switching B off has no variant; the rule under B's name does not
    // exist, so nothing changes.
    needs.EnableOption("B", false, true);
    EXPECT_EQ(needs.GetActiveVariant(), VariantOf(needs, "A B"));
    // A's removal ({B}) has a variant.
    needs.EnableOption("A", false, true);
    EXPECT_EQ(needs.GetActiveVariant(), VariantOf(needs, "B"));

    // Rule A excludes B: enabling A with rules switches B off first.
    Render excludes = BuildRender(Abc(R"(<option_rule condition="A"><inactive name="B"/></option_rule>)"));
    excludes.EnableOption("B", true, false);
    excludes.EnableOption("C", true, false);
    EXPECT_EQ(excludes.GetActiveVariant(), VariantOf(excludes, "B C"));
    excludes.EnableOption("A", true, false);
    EXPECT_EQ(excludes.GetActiveVariant(), VariantOf(excludes, "B C"));
    excludes.EnableOption("A", true, true);
    EXPECT_EQ(excludes.GetActiveVariant(), VariantOf(excludes, "A C"));

    // A switch-off without a variant, with a rule under the option's name,
    // is refused: B needs C, so C cannot go while B is on.
    Render refuses = BuildRender(Abc(R"(<option_rule condition="B"><active name="C"/></option_rule>
                                        <option_rule condition="C"><inactive name="A"/></option_rule>)"));
    refuses.EnableOption("C", true, false);
    refuses.EnableOption("B", true, false);
    ASSERT_EQ(refuses.GetActiveVariant(), VariantOf(refuses, "B C"));
    refuses.EnableOption("C", false, true);
    EXPECT_EQ(refuses.GetActiveVariant(), VariantOf(refuses, "B C"));
    EXPECT_TRUE(refuses.IsOptionEnabled("C"));

    // A global option's variants exist, but rules never switch it off.
    Render global = BuildRender(Abc(R"(<option_rule condition="A"><inactive name="G"/></option_rule>)"),
                                Options({"G"}));
    ASSERT_NE(VariantOf(global, "G"), -1);
    global.EnableOption("G", true, false);
    global.EnableOption("A", true, true);
    EXPECT_EQ(global.GetActiveVariant(), VariantOf(global, "G"));
}

TEST(Variants, StatusesAndTheActiveIndex)
{
    Render r = BuildRender(Abc(""));
    // Nothing activated yet: every status false.
    for (const Render::FloatParameter& p : r.GetFloatVect())
        EXPECT_FALSE(p.status) << p.name;
    r.ActivateVariant();
    EXPECT_TRUE(r.FindFloatParameter("a")->status);
    EXPECT_TRUE(r.FindFloatParameter("shared one")->status);
    EXPECT_TRUE(r.FindFloatParameter("shared two")->status);
    EXPECT_FALSE(r.FindFloatParameter("absent")->status);
    EXPECT_FALSE(r.GetVec2Parameter("wrong type")->status);

    // Enabling what is enabled (or disabling what is off) calls nothing:
    // a status set by hand survives.
    r.FindFloatParameter("absent")->status = true;
    r.EnableOption("A", false, true);
    EXPECT_TRUE(r.FindFloatParameter("absent")->status);
    r.EnableOption("A", true, false);
    EXPECT_FALSE(r.FindFloatParameter("absent")->status);

    // Out-of-range indexes are refused with the warning.
    const int active = r.GetActiveVariant();
    const int count = static_cast<int>(r.GetVariants().size());
    for (int index : {count, -1})
    {
        OrvTest::LogCapture log;
        r.SetActiveVariant(index);
        EXPECT_EQ(r.GetActiveVariant(), active);
        char expected[160];
        std::snprintf(expected, sizeof(expected),
                      "W: Attempt to set active variant to %d ignored; only %d variants exist for current shader.",
                      index, count);
        EXPECT_NE(log.Text().find(expected), std::string::npos) << log.Text();
    }

    // Reload keeps the index when it still exists, else falls back to 0.
    r.SetActiveVariant(7);
    r.Reload(Options({"G"}));
    EXPECT_EQ(r.GetVariants().size(), 16u);
    EXPECT_EQ(r.GetActiveVariant(), 7);
    r.SetActiveVariant(12);
    r.Reload({});
    EXPECT_EQ(r.GetVariants().size(), 8u);
    EXPECT_EQ(r.GetActiveVariant(), 0);
    EXPECT_FALSE(r.IsOptionEnabled("A"));

    // A render without variants has no program and ignores switches.
    Render empty("e", "f", "v", "");
    EXPECT_EQ(empty.GetShader(), nullptr);
    empty.EnableOption("A", true, true);
    empty.ActivateVariant();
    empty.Apply();
    EXPECT_FALSE(empty.IsOptionEnabled("A"));
}

TEST(Variants, ApplySetsTheMappedValues)
{
    Render r = BuildRender(R"(<s><render name="Apply" fshader="apply" vshader="tiny">
        <parameter type="float" name="unit" uniform="u_unit" logScale="1" unit="1" min="0" max="1"/>
        <parameter type="float" name="plain" uniform="u_plain" min="-5" max="5"/>
        <parameter type="float" name="log" uniform="u_log" logScale="1" min="-4" max="4"/>
        <parameter type="vec2" name="pair" uniform="u_pair" logScale="1" unit="1" min="-4 -4" max="0 0"/>
        <parameter type="vec3" name="triple" uniform="u_triple" logScale="1" min="-4 -4 -4" max="4 4 4"/>
        <parameter type="vec4" name="quad" uniform="u_quad" min="0 0 0 0" max="1 1 1 1"/>
        <parameter type="vec4" name="missing" uniform="u_missing"/>
        </render></s>)");
    std::mt19937 random(11);
    std::uniform_real_distribution<float> any(-4.0f, 0.5f);
    std::string raw;
    for (int round = 0; round < 4; ++round)
    {
        r.FindFloatParameter("unit")->value = round == 0 ? 0.5f : any(random);
        r.FindFloatParameter("plain")->value = any(random);
        r.FindFloatParameter("log")->value = any(random);
        r.GetVec2Parameter("pair")->value = glm::vec2(any(random), any(random));
        r.GetVec3Parameter("triple")->value = glm::vec3(any(random), any(random), any(random));
        r.GetVec4Parameter("quad")->value = glm::vec4(any(random), any(random), any(random), any(random));
        glUseProgram(0);
        QX::s_currentProgram = 0xFFFFFFFFu;
        r.Apply();
        Shader* shader = r.GetShader();
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        ASSERT_EQ(static_cast<GLuint>(current), shader->GetProgram());
        char line[512];
        std::snprintf(line, sizeof(line), "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n",
                      r.FindFloatParameter("unit")->value, r.FindFloatParameter("plain")->value,
                      r.FindFloatParameter("log")->value, r.GetVec2Parameter("pair")->value.x,
                      r.GetVec2Parameter("pair")->value.y, r.GetVec3Parameter("triple")->value.x,
                      r.GetVec3Parameter("triple")->value.y, r.GetVec3Parameter("triple")->value.z,
                      r.GetVec4Parameter("quad")->value.x, r.GetVec4Parameter("quad")->value.y,
                      r.GetVec4Parameter("quad")->value.z, r.GetVec4Parameter("quad")->value.w,
                      round == 0 ? 1.0 : 0.0);
        raw += line;
        float read[13] = {};
        const char* uniforms[] = {"u_unit", "u_plain", "u_log", "u_pair", "u_triple", "u_quad"};
        const int widths[] = {1, 1, 1, 2, 3, 4};
        int at = 0;
        for (int u = 0; u < 6; ++u)
        {
            glGetUniformfv(shader->GetProgram(), shader->GetUniform(uniforms[u]).location, read + at);
            at += widths[u];
        }
        std::string values;
        for (int i = 0; i < 12; ++i)
        {
            std::snprintf(line, sizeof(line), "%.9g ", read[i]);
            values += line;
        }
        raw += values + "\n";
    }
    // Pairs of lines: the raw values, then what the program holds.
    const std::string check = R"(
import sys
import numpy as np
f = np.float32
lines = open(sys.argv[1]).read().split("\n")
problems = []
for k in range(0, len(lines) - 1, 2):
    raw = [f(x) for x in lines[k].split()]
    got = np.array([f(x) for x in lines[k + 1].split()], dtype=np.float32)
    e = lambda v: np.exp(f(v), dtype=np.float32)
    def unit(v, lo, hi):
        return min((e(v) - e(lo)) / (e(hi) - e(lo)), e(hi))
    want = [unit(raw[0], 0, 1), raw[1], e(raw[2]), unit(raw[3], -4, 0), unit(raw[4], -4, 0),
            e(raw[5]), e(raw[6]), e(raw[7])] + raw[8:12]
    want = np.array(want, dtype=np.float32)
    if not np.allclose(got, want, rtol=2e-6, atol=1e-7):
        problems.append("round %d: got %s want %s" % (k // 2, got, want))
    if raw[12] == 1 and abs(got[0] - (np.e ** 0.5 - 1) / (np.e - 1)) > 1e-6:
        problems.append("value 0.5 of a unit log parameter is not (e^0.5 - 1) / (e - 1): %r" % got[0])
print("\n".join(problems) or "ok")
)";
    const std::string file = OrvTest::MakeScratchDir("apply") + "/values.txt";
    OrvTest::WriteFile(file, raw);
    EXPECT_EQ(Python(check, {file}), "ok\n");

    // The ends of a unit log range map to 0 and 1.
    Render::FloatParameter ends;
    ends.logScale = ends.unit = true;
    ends.min = 0.0f;
    ends.max = 1.0f;
    ends.value = 1.0f;
    EXPECT_FLOAT_EQ(ends.GetValue(), 1.0f);
    ends.value = 0.0f;
    EXPECT_EQ(ends.GetValue(), 0.0f);
}
