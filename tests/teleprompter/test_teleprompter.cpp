// The teleprompter in a running engine with its window and the scripted
// headset (Xvfb): its picture against PIL's DejaVu, the scrolling and its
// stop at the end, the target of single-script mode, the help text of an
// empty library and the position across a restart (python's xml.etree).

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "common/glfixture.h"
#include "common/menudriver.h"
#include "common/testsupport.h"
#include "common/textreading.h"
#include "configsettings/configmanager.h"
#include "datalibraries/teleprompterscriptlibrary/teleprompterscriptlibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "teleprompter/teleprompter.h"

namespace
{
// UTF-8 as the library holds it.
constexpr const char* kFirstLine = "Welcome to the café";

// Twenty-five short lines, the first of them kFirstLine, with both kinds of
// line ends.
std::string LongScript()
{
    // Odd lines are preceded by a carriage return and line feed, even ones by a line feed alone,
    // so the layout has to treat both as one break.
    std::ostringstream text;
    text << kFirstLine;
    for (int i = 1; i < 25; ++i)
        text << (i % 2 ? "\r\n" : "\n") << "Line " << i << " of the lesson";
    return text.str();
}

// Reads the prompter's render target back from the GPU and returns it top row first. Without a
// texture the result is an empty picture, which the callers' size checks reject. It needs the
// engine's GL context to be current.
OrvTest::Pixels<uint8_t> ReadPicture(const Teleprompter& teleprompter)
{
    const std::shared_ptr<QX::Texture>& texture = teleprompter.GetTexture();
    if (!texture)
        return {};
    texture->Bind(0);
    OrvTest::Pixels<uint8_t> picture = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    texture->Unbind();
    // The target's rows come bottom first, as GL draws them; numpy and PIL
    // count from the top.
    OrvTest::Pixels<uint8_t> flipped = picture;
    // Row length in bytes; a picture 600 wide with four channels has 2400. The loop copies row y
    // to height - 1 - y, so at 400 rows row 0 lands in row 399.
    const size_t row = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.channels);
    for (int y = 0; y < picture.height; ++y)
        std::copy(picture.data.begin() + static_cast<long>(row * static_cast<size_t>(y)),
                  picture.data.begin() + static_cast<long>(row * static_cast<size_t>(y + 1)),
                  flipped.data.begin() + static_cast<long>(row * static_cast<size_t>(picture.height - 1 - y)));
    return flipped;
}

// Adds the teleprompter to a session with a running engine. The pointer is fetched again by each
// SetUp, so one kept from before a TearDown must not be used.
class TeleprompterSession : public MenuTest::ToolSession
{
protected:
    void SetUp() override
    {
        MenuTest::ToolSession::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // m_core would be used after a failed start.
        if (HasFatalFailure())
            return;
        m_teleprompter = m_core->GetTeleprompter();
        ASSERT_NE(m_teleprompter, nullptr);
    }
    // Call it before the frames that should show the text: the library is marked dirty here, and a
    // later frame takes the scripts in. "Opening" is created first and becomes the script shown.
    void AddScripts()
    {
        TeleprompterScriptLibrary* library = m_core->GetTeleprompterScriptLibrary();
        ASSERT_TRUE(library->CreateScript("Opening", LongScript().c_str()));
        ASSERT_TRUE(library->CreateScript("Closing", "Thank you for watching"));
        ASSERT_TRUE(library->GetIsDirty());
    }

    Teleprompter* m_teleprompter = nullptr;
};

TEST_F(TeleprompterSession, AnEmptyLibraryShowsHelpUntilScriptsArrive)
{
    EXPECT_FALSE(m_teleprompter->GetIsEnabled());
    EXPECT_EQ(m_teleprompter->GetScriptName(), "");
    EXPECT_TRUE(m_teleprompter->IsAtScrollLimit());
    m_teleprompter->SetIsEnabled(true);
    Frames(2);
    EXPECT_EQ(m_teleprompter->GetScriptName(), "");
    // The help text fits: its limit is below 0, so scrolling stops at once.
    m_teleprompter->ToggleAutoScroll();
    Frames(2);
    // Switching scrolling on has no lasting effect when the text already fits: the next frames
    // switch it off with the offset still at 0.
    EXPECT_FALSE(m_teleprompter->GetIsAutoScrolling());
    EXPECT_EQ(m_teleprompter->GetScrollOffset(), 0.0f);
    EXPECT_LT(m_teleprompter->GetScrollLimit(), 0.0f);
    AddScripts();
    Frames(1);
    EXPECT_EQ(m_teleprompter->GetScriptName(), "Opening");
    // The frame that picked up the new scripts also cleared the mark that AddScripts had checked
    // as set.
    EXPECT_FALSE(m_core->GetTeleprompterScriptLibrary()->GetIsDirty());
    EXPECT_EQ(m_teleprompter->GetScriptNames(), (std::vector<std::string>{"Opening", "Closing"}));
}

TEST_F(TeleprompterSession, ThePictureReadsAsDejaVuAndScrollsToItsEnd)
{
    AddScripts();
    m_teleprompter->SetIsEnabled(true);
    Frames(3);
    ASSERT_EQ(m_teleprompter->GetScriptName(), "Opening");
    const OrvTest::Pixels<uint8_t> top = ReadPicture(*m_teleprompter);
    // With the variable set, the picture is also saved to that path, to look at when the reading
    // below fails.
    if (const char* dump = std::getenv("ORV_DUMP_TELEPROMPTER"))
        OrvTest::WriteNpy(dump, top);
    ASSERT_EQ(top.width, 600);
    ASSERT_EQ(top.height, 400);
    // Font size 2 is "Regular", 14 points at two pixels a point.
    ASSERT_EQ(Teleprompter::GetFontSizeIndex(), 2);
    // Finds the first band of rows with pixels brighter than 96, widens it by two rows on each
    // side and reads it against DejaVu Sans at 28 pixels, which is 14 points at two pixels a
    // point. The script exits with 1 if the text or its place near the top-left corner is wrong,
    // and its output explains why.
    const OrvTest::ProcessResult read = OrvTest::CheckPixels(std::string(OrvTest::kTextReading) + R"PY(
import sys
picture = np.load(sys.argv[1]).astype(float)[:, :, :3].mean(axis=2)
rows = np.nonzero((picture > 96).any(axis=1))[0]
if len(rows) == 0:
    print('no text'); sys.exit(1)
# The first run of inked rows is the first line.
end = rows[0]
while end + 1 < picture.shape[0] and (picture[end + 1] > 96).any():
    end += 1
band = picture[max(rows[0] - 2, 0):end + 3]
cols = np.nonzero((band > 96).any(axis=0))[0]
problems = []
summary = reading(band, '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 28, [sys.argv[2]], problems)
# Near the top-left corner, where the label starts.
if not (0 <= rows[0] <= 30 and 5 <= cols[0] <= 30):
    problems.append('first line at row %d, column %d' % (rows[0], cols[0]))
print('; '.join(problems) or '%s; top %d left %d' % (summary, rows[0], cols[0]))
sys.exit(1 if problems else 0)
)PY",
                                                             top, {kFirstLine});
    EXPECT_EQ(read.exitCode, 0) << read.output;

    // The panel: one textured plane, its first corner at the lower left.
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    // Clearing first leaves only what this Update adds, and a step of 0 seconds draws the panel
    // without moving the text.
    geometry->Clear(false);
    m_teleprompter->Update(0.0f);
    // One entry for each of its three corners.
    ASSERT_EQ(geometry->GetPlanes().size(), 3u);
    const GeometryRenderer::Billboard& plane = geometry->GetPlanes().front();
    EXPECT_EQ(plane.texture, m_teleprompter->GetTexture());
    // The plane's three vertices lie one after another from vertexIndex: the corner, then the one
    // to its right, then the one above.
    const glm::vec3 corner = geometry->GetVertices()[static_cast<size_t>(plane.vertexIndex)].position;
    const glm::vec3 right = geometry->GetVertices()[static_cast<size_t>(plane.vertexIndex) + 1].position;
    const glm::vec3 up = geometry->GetVertices()[static_cast<size_t>(plane.vertexIndex) + 2].position;
    EXPECT_NEAR(glm::distance(corner, up), 1.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(corner, right), 4.0f / 3.0f, 1e-5f);
    EXPECT_LT(corner.z, m_teleprompter->GetPosition().z);
    // Equal depth along the lower edge means that the panel isn't turned to one side.
    EXPECT_NEAR(corner.z, right.z, 1e-5f);

    // At 0.2 units a second the text moves 0.2 in a second of updates.
    m_teleprompter->SetScrollSpeed(0.2f);
    m_teleprompter->ToggleAutoScroll();
    // Four steps of 0.25 seconds at 0.2 units a second add up to 0.2.
    for (int i = 0; i < 4; ++i)
        m_teleprompter->Update(0.25f);
    EXPECT_NEAR(m_teleprompter->GetScrollOffset(), 0.2f, 1e-5f);
    // It stops by itself just below the end of the text.
    const float length = m_teleprompter->GetContentLength();
    EXPECT_GT(length, 600.0f);
    // Each step moves 0.05 units. The cap of 400 steps keeps a prompter that never stops from
    // looping forever.
    for (int i = 0; i < 400 && m_teleprompter->GetIsAutoScrolling(); ++i)
        m_teleprompter->Update(0.25f);
    EXPECT_FALSE(m_teleprompter->GetIsAutoScrolling());
    // The limit grows with the text: a length of 600 would give 3 * 0.99866 - 1.85535, about 1.14.
    const float limit = length * 0.005f * 0.998656153678894f - 1.855345368385315f;
    EXPECT_NEAR(m_teleprompter->GetScrollLimit(), limit, 1e-4f);
    EXPECT_LT(m_teleprompter->GetScrollOffset(), limit);
    // The step that would cross the limit isn't taken, so the offset rests at most one step of
    // 0.05 below it.
    EXPECT_GT(m_teleprompter->GetScrollOffset(), limit - 0.05f - 1e-4f);
    // A further Update with scrolling off must not push the text past the limit.
    m_teleprompter->Update(0.25f);
    EXPECT_LT(m_teleprompter->GetScrollOffset(), limit);

    // Half a unit down, the text stands 100 pixels higher in the picture.
    m_teleprompter->ResetScroll();
    m_teleprompter->SetScrollSpeed(0.5f);
    m_teleprompter->ToggleAutoScroll();
    m_teleprompter->Update(1.0f);
    // Switched off again before the frames are drawn, or they would scroll the text beyond the 0.5
    // that is being measured.
    m_teleprompter->ToggleAutoScroll();
    ASSERT_NEAR(m_teleprompter->GetScrollOffset(), 0.5f, 1e-5f);
    Frames(2);
    const OrvTest::Pixels<uint8_t> scrolled = ReadPicture(*m_teleprompter);
    if (const char* dump = std::getenv("ORV_DUMP_SCROLLED"))
        OrvTest::WriteNpy(dump, scrolled);
    const std::string topPath = OrvTest::MakeScratchDir("scroll") + "/top.npy";
    OrvTest::WriteNpy(topPath, top);
    // The scrolled picture comes first and the unscrolled one second, so a is the unscrolled one.
    // For each shift s, row s of a is compared with row 0 of b; at 0.005 units a pixel, 0.5 units
    // should match best at 100, with 3 pixels allowed either way.
    const OrvTest::ProcessResult shift = OrvTest::CheckPixels(R"PY(
import sys
import numpy as np
def grey(path):
    return np.load(path).astype(float)[:, :, :3].mean(axis=2)
a, b = grey(sys.argv[2]), grey(sys.argv[1])
# The scrolled picture is the first one moved up: the shift whose overlap
# differs least.
errors = [(np.abs(a[s:] - b[:len(b) - s]).mean(), s) for s in range(0, 200)]
best = min(errors)[1]
print('shift', best)
sys.exit(0 if abs(best - 100) <= 3 else 1)
)PY",
                                                              scrolled, {topPath});
    EXPECT_EQ(shift.exitCode, 0) << shift.output;
}

TEST_F(TeleprompterSession, SingleScriptModeDrawsTheWholeText)
{
    AddScripts();
    m_teleprompter->SetIsEnabled(true);
    Frames(2);
    m_teleprompter->SetSingleScript(true);
    Frames(3);
    const int height = m_teleprompter->GetTargetHeight();
    // The text's height plus half its descent (a few pixels).
    EXPECT_GE(height, static_cast<int>(m_teleprompter->GetContentLength()));
    EXPECT_LE(height, static_cast<int>(m_teleprompter->GetContentLength()) + 10);
    // The panel grows with its target at 0.0025 units a pixel, so 400 pixels give the height of 1
    // that returns once the mode is off. The tolerance is one pixel's worth.
    EXPECT_NEAR(m_teleprompter->GetPanelHeight(), 0.0025f * static_cast<float>(height), 0.0025f);
    const OrvTest::Pixels<uint8_t> whole = ReadPicture(*m_teleprompter);
    EXPECT_EQ(whole.width, 600);
    EXPECT_EQ(whole.height, height);
    m_teleprompter->SetSingleScript(false);
    Frames(2);
    EXPECT_EQ(m_teleprompter->GetTargetHeight(), 400);
    EXPECT_EQ(m_teleprompter->GetPanelHeight(), 1.0f);
}

TEST_F(TeleprompterSession, FontSizeIsHeldToTheStyleTable)
{
    struct Case
    {
        int stored;
        int index;
        const char* style;
    };
    AddScripts();
    float lastLength = 0.0f;
    // Values outside the table are held to its ends: -1 acts as 0, and 9 as 5.
    for (const Case& c : {Case{-1, 0, "Large"}, Case{0, 0, "Large"}, Case{2, 2, "Regular"}, Case{5, 5, "Smallest"},
                          Case{9, 5, "Smallest"}})
    {
        ConfigManager::SetIntVariableInMemory("teleprompterFontSize", c.stored);
        EXPECT_EQ(Teleprompter::GetFontSizeIndex(), c.index) << c.stored;
        EXPECT_STREQ(Teleprompter::GetFontStyleName(Teleprompter::GetFontSizeIndex()), c.style) << c.stored;
        // Setting the script again lays it out in the new size, so that GetContentLength reflects
        // it.
        m_teleprompter->SetScript("Opening");
        // A bigger index is a smaller font: a shorter text.
        if (lastLength > 0.0f && c.index > 0)
        {
            // Equal lengths are allowed because 5 and 9 both end at index 5 and give the same text
            // size.
            EXPECT_LE(m_teleprompter->GetContentLength(), lastLength) << c.stored;
        }
        lastLength = m_teleprompter->GetContentLength();
    }
    // The setting is static and outlives this session, so it goes back to 2, which the picture
    // test requires.
    ConfigManager::SetIntVariableInMemory("teleprompterFontSize", 2);
}

TEST_F(TeleprompterSession, ThePositionSurvivesARestart)
{
    const glm::vec3 place(0.25f, 1.75f, 1.5f);
    m_teleprompter->SetPosition(place);
    // Called by hand to end the engine, so that the position has to reach the file. Until the
    // SetUp below, m_core and m_teleprompter must not be used.
    TearDown();
    const std::string config = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    // Reads the file with an XML parser independent of the engine. If the entry is missing nothing
    // is printed, and the check for three words fails.
    const OrvTest::ProcessResult stored = OrvTest::RunPython(R"PY(
import sys
import xml.etree.ElementTree as ET
for e in ET.parse(sys.argv[1]).getroot().iter('vec3'):
    if e.get('name') == 'teleprompterPosition':
        print(e.get('value'))
)PY",
                                                             {config});
    ASSERT_EQ(stored.exitCode, 0) << stored.output;
    const std::vector<std::string> words = OrvTest::Words(stored.output);
    ASSERT_EQ(words.size(), 3u) << stored.output;
    EXPECT_NEAR(std::stof(words[0]), place.x, 1e-5f);
    EXPECT_NEAR(std::stof(words[1]), place.y, 1e-5f);
    EXPECT_NEAR(std::stof(words[2]), place.z, 1e-5f);
    // Starts a second engine that has to load the position from the file. It also balances the
    // TearDown that the test framework calls after the test.
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    const glm::vec3 back = m_core->GetTeleprompter()->GetPosition();
    EXPECT_NEAR(glm::distance(back, place), 0.0f, 1e-5f);
}
} // namespace
