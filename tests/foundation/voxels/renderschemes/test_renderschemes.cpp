// The renders of the process (the fixture's scheme file, read once) as a
// volume project holds them: construction, activating renders with and
// without carrying settings over, cycling, indexes from outside, and the
// messages of scheme files that are missing or empty.
#include <gtest/gtest.h>

#include <string>

#include "qxframework/qxfilesystem/filesystem.h"
#include "schemesfixture.h"

using namespace SchemesTest;

TEST(RenderSchemes, ReadingTheSchemeFile)
{
    const Fixture& f = Loaded();
    for (const char* line : {"I: Reading SchemeFile: shaders/Fixture.xml", "I: loading: renderArray", "I: render: Zero",
                             "I: Compiling tiny zero", "I: Variant -EMISSION-COLORRGB", "I: Variant -CUT_PLANE-EMISSION"})
        EXPECT_NE(f.log.find(line), std::string::npos) << line;
    EXPECT_EQ(f.log.find("E: "), std::string::npos) << f.log;

    RenderSchemes schemes;
    ASSERT_EQ(schemes.GetRenderCount(), 3);
    // Zero: 16 subsets of four options less the 4 with COLORMAP and COLORRGB;
    // One: its own two options only; Two: every subset of two.
    EXPECT_EQ(schemes.GetRender(0)->GetVariants().size(), 12u);
    EXPECT_EQ(schemes.GetRender(1)->GetVariants().size(), 4u);
    EXPECT_EQ(schemes.GetRender(2)->GetVariants().size(), 4u);
    for (int i = 0; i < 3; ++i)
        for (const Render::Variant& variant : schemes.GetRender(i)->GetVariants())
            EXPECT_TRUE(variant.GetShader()->IsLinked());

    // Missing and empty files: their messages, and nothing more is read.
    OrvTest::WriteFile(f.resources + "/shaders/Empty.xml", "");
    OrvTest::LogCapture log;
    RenderSchemes::OpenSchemeFile("shaders/Nowhere.xml");
    RenderSchemes::OpenSchemeFile("shaders/Empty.xml");
    const std::string text = log.Text();
    EXPECT_NE(text.find("E: Missing file: shaders/Nowhere.xml\nFile:foundation/voxels/renderschemes/renderschemes\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("E: No root node in document!\nFile:"), std::string::npos) << text;
    EXPECT_EQ(RenderSchemes().GetRenderCount(), 3);
}

TEST(RenderSchemes, ANewObjectHasRenderZeroWithItsStatuses)
{
    Loaded();
    RenderSchemes schemes;
    EXPECT_EQ(schemes.GetCurrentRenderID(), 0);
    Render* zero = schemes.GetCurrentRender();
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->GetName(), "Zero");
    EXPECT_EQ(zero->GetActiveVariant(), 0);
    EXPECT_TRUE(zero->FindFloatParameter("Brightness")->status);
    // u_opacity exists only with EMISSION.
    EXPECT_FALSE(zero->FindFloatParameter("Opacity")->status);
    zero->EnableOption("EMISSION", true, true);
    EXPECT_TRUE(zero->FindFloatParameter("Opacity")->status);
    EXPECT_EQ(schemes.GetCurrentPaletteID(), "");
    EXPECT_EQ(schemes.GetSliceRender(), nullptr);

    // Two objects keep their own states.
    RenderSchemes other;
    EXPECT_FALSE(other.GetCurrentRender()->IsOptionEnabled("EMISSION"));
    RenderSchemes copy(schemes);
    EXPECT_TRUE(copy.GetCurrentRender()->IsOptionEnabled("EMISSION"));
    copy.GetCurrentRender()->EnableOption("EMISSION", false, true);
    EXPECT_TRUE(schemes.GetCurrentRender()->IsOptionEnabled("EMISSION"));
}

TEST(RenderSchemes, ActivatingCarriesSettingsOverOrKeepsThem)
{
    Loaded();
    RenderSchemes schemes;
    Render* zero = schemes.GetRender(0);
    zero->EnableOption("COLORMAP", true, true);
    zero->EnableOption("CUT_PLANE", true, false);
    zero->FindFloatParameter("Brightness")->value = 1.25f;
    zero->GetVec2Parameter("Threshold")->value = glm::vec2(-3.0f, -0.5f);
    ASSERT_TRUE(zero->IsOptionEnabled("COLORMAP"));
    ASSERT_TRUE(zero->IsOptionEnabled("CUT_PLANE"));

    // One has COLORMAP: it comes along, with the values by uniform.
    schemes.ActivateRender(1);
    EXPECT_EQ(schemes.GetCurrentRenderID(), 1);
    Render* one = schemes.GetCurrentRender();
    EXPECT_TRUE(one->IsOptionEnabled("COLORMAP"));
    EXPECT_FALSE(one->IsOptionEnabled("ZMAP"));
    EXPECT_EQ(one->FindFloatParameter("Brightness")->value, 1.25f);
    EXPECT_EQ(one->GetVec2Parameter("Threshold")->value, glm::vec2(-3.0f, -0.5f));
    EXPECT_TRUE(one->FindFloatParameter("Brightness")->status);

    // Two lacks COLORMAP; the global CUT_PLANE is not carried over.
    schemes.ActivateRender(0, true);
    schemes.ActivateRender(2);
    Render* two = schemes.GetCurrentRender();
    EXPECT_EQ(two->GetActiveVariant(), 0);
    EXPECT_FALSE(two->IsOptionEnabled("CUT_PLANE"));
    EXPECT_EQ(two->FindFloatParameter("Brightness")->value, 1.25f);

    // keepOwnSettings: the render comes back as it was left.
    two->EnableOption("EMISSION", true, true);
    two->FindFloatParameter("Brightness")->value = -2.0f;
    schemes.ActivateRender(0, true);
    EXPECT_TRUE(schemes.GetCurrentRender()->IsOptionEnabled("COLORMAP"));
    EXPECT_EQ(schemes.GetCurrentRender()->FindFloatParameter("Brightness")->value, 1.25f);
    schemes.ActivateRender(2, true);
    EXPECT_TRUE(schemes.GetCurrentRender()->IsOptionEnabled("EMISSION"));
    EXPECT_EQ(schemes.GetCurrentRender()->FindFloatParameter("Brightness")->value, -2.0f);

    // Cycling keeps each render's own values, around both ends.
    schemes.IncreaseCurrentRender();
    EXPECT_EQ(schemes.GetCurrentRenderID(), 0);
    EXPECT_EQ(schemes.GetCurrentRender()->FindFloatParameter("Brightness")->value, 1.25f);
    schemes.DecreaseCurrentRender();
    EXPECT_EQ(schemes.GetCurrentRenderID(), 2);
    EXPECT_TRUE(schemes.GetCurrentRender()->IsOptionEnabled("EMISSION"));
    EXPECT_EQ(schemes.GetCurrentRender()->FindFloatParameter("Brightness")->value, -2.0f);

    // SetCurrentRenderID moves nothing: One draws with its variant as it was.
    schemes.SetCurrentRenderID(1);
    EXPECT_TRUE(schemes.GetCurrentRender()->IsOptionEnabled("COLORMAP"));
    schemes.ApplyCurrentRender();
    EXPECT_EQ(QX::s_currentProgram, schemes.GetRender(1)->GetShader()->GetProgram());
}

TEST(RenderSchemes, IndexesFromOutsideAreChecked)
{
    Loaded();
    RenderSchemes schemes;
    schemes.ActivateRender(1, true);
    for (int bad : {3, -1, 100})
    {
        OrvTest::LogCapture log;
        schemes.SetCurrentRenderID(bad);
        schemes.ActivateRender(bad);
        schemes.ActivateRender(bad, true);
        EXPECT_EQ(schemes.GetRender(bad), nullptr);
        EXPECT_EQ(schemes.GetCurrentRenderID(), 1);
        EXPECT_NE(log.Text().find("W: SetCurrentRenderID: render " + std::to_string(bad) +
                                  " ignored; only 3 renders exist."),
                  std::string::npos)
            << log.Text();
        EXPECT_NE(log.Text().find("W: GetRender: render"), std::string::npos);
    }
    ASSERT_NE(schemes.GetCurrentRender(), nullptr);
    EXPECT_EQ(schemes.GetCurrentRender()->GetName(), "One");
    // Fewer than four renders: there is no slice render.
    EXPECT_EQ(schemes.GetSliceRender(), nullptr);
    // Channels outside 0 to 3 change nothing.
    Render* render = schemes.GetCurrentRender();
    render->SetSliderValue(4, 9.0f);
    render->SetSliderValue(-1, 9.0f);
    EXPECT_EQ(render->GetSliderValues(), glm::vec4(0.0f));
}
