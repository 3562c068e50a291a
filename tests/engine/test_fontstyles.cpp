// Core::LoadFontStyles over a font file in a loose resource folder: the
// typefaces and styles it registers, and the messages for a missing file or
// one without typefaces.
#include <gtest/gtest.h>

#include <string>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxtextengine/textengine.h"

// Takes one core and the shared text engine through four loads in a fixed order: no font file, a
// file without typefaces, a complete file, and the same file again. Each step builds on the folder
// and engine state left by the one before, so the typeface count must still be 0 when the third
// load begins.
TEST(FontStyles, LoadsTypefacesAndStylesOfTheFontFile)
{
    ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
    const std::string folder = OrvTest::MakeScratchDir("resources");
    // Registered while the folder is still empty, so the first load finds nothing; files written
    // there later are found without registering it again.
    QX::FileSystem::AddResourcesSearchPath(folder);
    Core core;
    TextEngine* engine = TextEngine::GetInstance();

    OrvTest::LogCapture log;
    core.LoadFontStyles();
    EXPECT_NE(log.Text().find("I: Reading Font File: fonts/fonts.xml"), std::string::npos) << log.Text();
    // The match stops at "line:", so the reported source line may change freely.
    EXPECT_NE(log.Text().find("E: Missing file: fonts/fonts.xml\nFile:core\nline:"), std::string::npos)
        << log.Text();
    EXPECT_EQ(engine->GetTypefaceCount(), 0u);

    const std::string fonts = folder + "/fonts";
    // The XML names fonts by bare file name, so the real ones are linked beside it.
    ASSERT_EQ(OrvTest::RunCommand("mkdir -p " + fonts + " && ln -s /usr/share/fonts/truetype/dejavu/*.ttf " + fonts)
                  .exitCode,
              0);
    OrvTest::WriteFile(fonts + "/fonts.xml", "<styles><style name=\"Regular\"/></styles>");
    log.Clear();
    core.LoadFontStyles();
    EXPECT_NE(log.Text().find("E: No root node in document!\nFile:core\nline:"), std::string::npos) << log.Text();
    EXPECT_EQ(engine->GetTypefaceCount(), 0u);

    // The second typeface has no italic face; a style without shadow.
    OrvTest::WriteFile(fonts + "/fonts.xml", R"(<?xml version="1.0"?>
<typefaces>
  <typeface name="ignored">
    <styleNone value="DejaVuSans.ttf"/><styleBold value="DejaVuSans-Bold.ttf"/>
    <styleItalic value="DejaVuSans-Oblique.ttf"/><styleBoldItalic value="DejaVuSans-BoldOblique.ttf"/>
  </typeface>
  <typeface>
    <styleNone value="DejaVuSerif.ttf"/><styleBold value="DejaVuSerif-Bold.ttf"/>
    <styleBoldItalic value="missing.ttf"/>
  </typeface>
</typefaces>
<styles>
  <style name="Regular"><height value="14"/><stroke value="0"/><shadow value="0"/></style>
  <style name="Outlined"><height value="20"/><stroke value="2"/></style>
</styles>
)");
    // Without this, the errors of the earlier loads would fail the next check.
    log.Clear();
    core.LoadFontStyles();
    // Holds even though the file names missing.ttf: a face that cannot be opened logs no error.
    EXPECT_EQ(log.Text().find("E: "), std::string::npos) << log.Text();
    ASSERT_EQ(engine->GetTypefaceCount(), 2u);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_NE(engine->GetFace(slot), nullptr) << slot;
    // Each typeface takes four slots in the order regular, bold, italic, bold italic, so the
    // second one's italic is 1 * 4 + 2 = 6.
    EXPECT_NE(engine->GetFace(5), engine->GetFace(4));
    EXPECT_EQ(engine->GetFace(6), engine->GetFace(4)) << "no italic face: the regular one stands in";
    EXPECT_EQ(engine->GetFace(7), engine->GetFace(4)) << "a file that does not open leaves its slot empty";
    ASSERT_EQ(engine->GetFontStyles().size(), 2u);
    const QX::FontStyle& outlined = engine->GetFontStyles()[1];
    EXPECT_EQ(outlined.name, "Outlined");
    EXPECT_EQ(outlined.height, 20);
    EXPECT_EQ(outlined.stroke, 2);
    EXPECT_EQ(outlined.shadow, 0);
    EXPECT_EQ(engine->GetFontStyleIndex("Outlined"), 1);

    // Loading again (a project opened) starts over with the file's indices.
    core.LoadFontStyles();
    // Appending instead of replacing would give 4 styles.
    EXPECT_EQ(engine->GetFontStyles().size(), 2u);
    EXPECT_EQ(engine->GetFontStyleIndex("Outlined"), 1);
    engine->Shutdown();
}
