// The tablet on a real Core with "TabletMenu.xml", the tablet model and the
// whiteboard program of data.qx: the screen hit test against numpy, tabs,
// cursor events on the tablet's mask with the laser dot and the screen's
// ground, the content labels, and whiteboard strokes read back against a
// numpy mask.
#include "vdtestsupport.h"

#include <cmath>
#include <limits>

#include "interactiveobject/tablet/tablet.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"

namespace
{
// Drives one tablet built on the fixture's core: each test sends it poses, rays, hits or values,
// then compares its returned hits, label texts, dispatched events or pixels with expectations.
// SetUp loads the menu and runs one update, and the tests then work on the shared m_tablet, so the
// order of calls within a test matters. Geometry and strokes are computed a second time in Python
// from arguments passed as text, and its printed lines are compared with the C++ results. Screen
// pixels come from DrawScreen and whiteboard pixels from Board, both after the tablet has done its
// own drawing or update.
class TabletTest : public VDTest::CoreTest
{
protected:
    void SetUp() override
    {
        VDTest::CoreTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the tablet would be built on a core that may not exist.
        if (HasFatalFailure())
            return;
        // The directory has to be set before Init, which needs the menu file to build the root
        // element asserted below.
        GUILoader::GetInstance()->SetBaseDirectory("Menus/");
        m_tablet.reset(new Tablet(m_core.get()));
        m_tablet->Init(780, 520, 72, 72);
        ASSERT_NE(m_tablet->GetRoot(), nullptr) << "TabletMenu.xml";
        m_tablet->Update(0.0f);
    }
    void TearDown() override
    {
        // The tablet was built with a bare pointer to the core, so it must go before the base
        // class tears down its own part.
        m_tablet.reset();
        VDTest::CoreTest::TearDown();
    }
    // The cast of a null or non-label element gives null, so an element that is absent shows up as
    // "<missing>" in the failed comparison. That keeps it apart from a label that exists with an
    // empty text, which several tests expect.
    std::string Text(const std::string& name) const
    {
        GUILabel* label = dynamic_cast<GUILabel*>(m_tablet->GetRoot()->FindElement(name));
        return label ? label->m_text : "<missing>";
    }
    // Builds the hit that a ray would give, so cursor tests need no geometry. u and v run from -1
    // to 1 across and up the screen, and code 15 is the value GetIntersection returns for a hit; a
    // default TabletHit stands for a miss.
    TabletHit At(float u, float v, int hand) const
    {
        TabletHit hit;
        hit.distance = 1.0f;
        hit.u = u;
        hit.v = v;
        hit.code = 15;
        hit.hand = hand;
        return hit;
    }
    // The screen's 780 x 520 RGBA pixels (rows from the bottom), drawn with
    // the blending and the sRGB writes the application sets for its panels.
    std::string DrawScreen()
    {
        glEnable(GL_BLEND);
        // Colours are mixed by the source's alpha, while alpha values are simply added up in the
        // target.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_FRAMEBUFFER_SRGB);
        m_tablet->PreDrawGUI();
        glDisable(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_BLEND);
        std::string screen(780 * 520 * 4, '\0');
        m_tablet->GetFrameBuffer()->BindForRead();
        // Alignment 1 means rows without padding, so the read fills exactly the 780 * 520 * 4 =
        // 1622400 bytes of the string.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 780, 520, GL_RGBA, GL_UNSIGNED_BYTE, &screen[0]);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return screen;
    }
    // The whiteboard's pixels, read back by the tablet's update.
    std::vector<uint8_t> Board()
    {
        m_tablet->Update(0.0f);
        const Raster& raster = m_tablet->GetWhiteboardRaster();
        const uint8_t* data = raster.GetData();
        // Returns a copy, so a board kept from one step is not changed by later updates of the
        // raster.
        return std::vector<uint8_t>(data, data + raster.GetDataSize());
    }

    std::unique_ptr<Tablet> m_tablet;
};
} // namespace

TEST_F(TabletTest, ScreenHitsAgainstNumpy)
{
    const glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 0.8f, 1.1f)) *
                           glm::rotate(glm::mat4(1.0f), 0.4f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.3f))) *
                           glm::scale(glm::mat4(1.0f), glm::vec3(1.25f));
    m_tablet->SetTransform(pose);
    // The expectations start from the model matrix of the grab object, not from the pose, so they
    // cover whatever SetTransform made of it. The scale check below confirms that 1.25 came
    // through.
    const glm::mat4 model = m_tablet->GetGrabObject()->GetModelMatrix();
    const glm::vec3 X = glm::normalize(glm::vec3(model[0]));
    const glm::vec3 Y = glm::normalize(glm::vec3(model[1]));
    const glm::vec3 Z = glm::normalize(glm::vec3(model[2]));
    const float s = m_tablet->GetGrabObject()->GetScale();
    EXPECT_NEAR(s, 1.25f, 1e-5f);
    // The lower left corner of the screen, offset from the model's origin along its own axes. The
    // offsets grow with the scale: at 1.25 they are 0.028125 along X and 0.0125 along Z.
    const glm::vec3 C = glm::vec3(model[3]) + X * (0.0225f * s) + Z * (0.01f * s);
    struct Case
    {
        // World distances from the corner, not scaled with the tablet. At scale 1.25 the screen is
        // 0.51875 wide and 0.375 high, so b = 0.38 is just too high. The side margin stays 0.01125
        // whatever the scale, so a = -0.01 hits and a = -0.02 misses.
        float a, b;
        glm::vec3 tilt;
    };
    // Points of the screen plane (a across, b up from the corner) reached by
    // rays from below it; the last two are parallel and turned away.
    const Case cases[] = {{-0.01f, 0.1f, glm::vec3(0.0f)},      {0.2f, 0.15f, glm::vec3(0.1f, 0.0f, -0.2f)},
                          {0.5f, 0.1f, glm::vec3(0.0f)},        {0.2f, 0.38f, glm::vec3(0.0f)},
                          {-0.02f, 0.1f, glm::vec3(0.0f)},      {0.1f, 0.1f, glm::vec3(0.3f, 0.0f, 0.0f)}};
    std::string request;
    std::vector<TabletHit> hits;
    for (const Case& c : cases)
    {
        const glm::vec3 target = C + c.a * X + c.b * Z;
        const glm::vec3 direction = glm::normalize(Y + c.tilt.x * X + c.tilt.z * Z);
        // The ray starts 0.7 before its target along a unit direction, so the distance expected
        // for a hit is 0.7 whatever the tilt.
        const glm::vec3 origin = target - 0.7f * direction;
        hits.push_back(m_tablet->GetIntersection(origin, direction, 1));
        request += VDTest::Arg(origin) + " " + VDTest::Arg(direction) + ";";
    }
    // Parallel to the screen, and pointing away from it.
    hits.push_back(m_tablet->GetIntersection(C - 0.1f * Y, X, 0));
    request += VDTest::Arg(C - 0.1f * Y) + " " + VDTest::Arg(X) + ";";
    hits.push_back(m_tablet->GetIntersection(C - 0.1f * Y, -Y, 0));
    request += VDTest::Arg(C - 0.1f * Y) + " " + VDTest::Arg(-Y) + ";";
    // The script intersects the ray with the screen's plane and prints one line per ray in the
    // order sent: "miss", or the distance with u and v. Rays whose direction has no positive part
    // along Y miss, so the screen is hit only from below. For a = 0.2, b = 0.15 it gives u = 2 *
    // 0.2 / 0.51875 - 1 = -0.229 and v = 2 * 0.15 / 0.375 - 1 = -0.2.
    const OrvTest::ProcessResult numpy = OrvTest::RunPython(std::string(VDTest::kNumpyMath) + R"(
M = mat(sys.argv[1])
s = np.mean([np.linalg.norm(M[:3, i]) for i in range(3)])
X, Y, Z = (M[:3, i] / np.linalg.norm(M[:3, i]) for i in range(3))
C = M[:3, 3] + X * 0.0225 * s + Z * 0.01 * s
for item in sys.argv[2].strip(';').split(';'):
    o, d = (vec(t) for t in item.split())
    d = d / np.linalg.norm(d)
    dy = d @ Y
    if dy <= 1e-5:
        print('miss'); continue
    t = ((C - o) @ Y) / dy
    H = o + t * d
    a = (H - C) @ X; b = (H - C) @ Z
    W = 0.415 * s; Hs = 0.3 * s
    if -0.01125 < a < W + 0.01125 and 0 < b < Hs:
        print('hit', t, 2 * a / W - 1, 2 * b / Hs - 1)
    else:
        print('miss')
)",
                                                            {VDTest::Arg(model), request});
    ASSERT_EQ(numpy.exitCode, 0);
    std::istringstream lines(numpy.output);
    std::string line;
    size_t index = 0;
    while (std::getline(lines, line) && index < hits.size())
    {
        SCOPED_TRACE("case " + std::to_string(index));
        const TabletHit& hit = hits[index++];
        if (line == "miss")
        {
            // A miss must be fully reset: a code of 0 alone is not enough, the distance has to be
            // 0 too.
            EXPECT_EQ(hit.code, 0);
            EXPECT_EQ(hit.distance, 0.0f);
            continue;
        }
        const std::vector<double> expected = VDTest::Parse(line);
        ASSERT_EQ(expected.size(), 3u);
        EXPECT_EQ(hit.code, 15);
        EXPECT_EQ(hit.hand, 1);
        EXPECT_NEAR(hit.distance, expected[0], 1e-5);
        EXPECT_NEAR(hit.u, expected[1], 1e-4);
        EXPECT_NEAR(hit.v, expected[2], 1e-4);
    }
    // The loop also ends when the output runs short, so this makes sure that no ray went
    // uncompared.
    ASSERT_EQ(index, hits.size());
    // a = -0.01 lies in the margin: a hit just left of the screen.
    EXPECT_EQ(hits[0].code, 15);
    EXPECT_LT(hits[0].u, -1.0f);
    EXPECT_EQ(hits[4].code, 0);

    // The exact corner is no hit: b must be above 0.
    m_tablet->SetTransform(glm::mat4(1.0f));
    // With the identity pose the corner is at x = 0.0225, z = 0.01, so this ray has a = 0 and b =
    // 0. The side margin would accept a, but there is no margin for b. Moving the ray to z = 0.02
    // gives b = 0.01 and a hit.
    EXPECT_EQ(m_tablet->GetIntersection(glm::vec3(0.0225f, -1.0f, 0.01f), glm::vec3(0, 1, 0), 0).code, 0);
    EXPECT_EQ(m_tablet->GetIntersection(glm::vec3(0.0225f, -1.0f, 0.02f), glm::vec3(0, 1, 0), 0).code, 15);
}

TEST_F(TabletTest, TabsCursorEventsAndTheLaserDot)
{
    EXPECT_EQ(m_tablet->GetCurrentTab(), 0);
    EXPECT_EQ(Text("HistogramTabLabel"), "<b>Histogram</b>");
    EXPECT_EQ(Text("WhiteboardTabLabel"), "Whiteboard");
    m_tablet->ResetTabs();
    m_tablet->SetTab("Whiteboard");
    EXPECT_EQ(m_tablet->GetCurrentTab(), 2);
    EXPECT_EQ(Text("HistogramTabLabel"), "Histogram");
    EXPECT_EQ(Text("WhiteboardTabLabel"), "<b>Whiteboard</b>");
    EXPECT_TRUE(m_tablet->GetRoot()->FindElement("WhiteboardContent")->m_visible);
    EXPECT_FALSE(m_tablet->GetRoot()->FindElement("HistogramContent")->m_visible);
    // Without a project the tab buttons do nothing.
    QX::BasicEvents::GUIAction histogram;
    histogram.m_action = "histogramTab";
    // The event is dispatched to mask 64, the number the tablet's own cursor events are logged
    // under below, and the tab has to stay where SetTab put it.
    m_core->GetEventManager()->Dispatch(histogram, 64);
    EXPECT_EQ(m_tablet->GetCurrentTab(), 2);

    Listen();
    // Writes into the same log as the recorders of Listen, so an event that reached one of the
    // views as well would appear as an extra entry.
    VDTest::Recorder tabletRecorder(64, &m_log);
    m_core->GetEventManager()->Register<QX::GUICursorMove>(&tabletRecorder, Tablet::kCursorMask);
    m_core->GetEventManager()->Register<QX::GUICursorPress>(&tabletRecorder, Tablet::kCursorMask);
    TakeLog();
    m_tablet->CursorMove(At(0.5f, -0.2f, 1));
    // A miss must send nothing, which is why the log below has three entries for four calls.
    m_tablet->CursorMove(TabletHit());
    m_tablet->CursorDown(At(0.5f, -0.2f, 1));
    m_tablet->CursorUp(At(0.5f, -0.2f, 1));
    // Only the tablet's mask hears them.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"64 move h1", "64 press h1", "64 release h1"}));
    // The cursor's x is u times the screen's aspect, 0.5 * 780 / 520 = 0.75, while y is v
    // unchanged.
    EXPECT_FLOAT_EQ(tabletRecorder.lastX, 0.75f);
    EXPECT_FLOAT_EQ(tabletRecorder.lastY, -0.2f);

    // The dot shows in the frame of the move only: half grey over the white
    // board.
    m_tablet->SetVisible(true);
    // Draws one frame and returns the sum of red, green and blue at the centre pixel, from 0 to
    // 765. Each call is a frame of its own and uses up the laser position, so the number and order
    // of calls matter here.
    auto centre = [this]() {
        m_tablet->PreDrawGUI();
        m_tablet->GetFrameBuffer()->BindForRead();
        uint8_t pixel[4] = {0, 0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(390, 260, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return int(pixel[0]) + pixel[1] + pixel[2];
    };
    const int plain = centre();
    m_tablet->CursorMove(At(0.0f, 0.0f, 0));
    EXPECT_EQ(m_tablet->GetLaserPosition(0), glm::vec2(0.0f));
    const int dotted = centre();
    // Drawing puts the position back to -1, so a dot lasts one frame unless another move follows.
    EXPECT_EQ(m_tablet->GetLaserPosition(0), glm::vec2(-1.0f));
    EXPECT_GT(std::abs(dotted - plain), 60) << plain << " " << dotted;
    EXPECT_EQ(centre(), plain);

    // The screen's own ground, as the shipped file gives it, fills the top
    // row, the outer columns beside the whiteboard and the gaps between the
    // tabs.
    const int width = 780, height = 520;
    const std::string screen = DrawScreen();
    // The screen is sRGB without alpha. The gaps lie between the tabs'
    // 240-pixel buttons 10 pixels below the top, above the tabs' labels; the
    // left column is checked below the labels, which a text engine with its
    // program draws (rows count from the bottom).
    const OrvTest::ProcessResult checked = VDTest::CheckMenuGround(
        "TabletMenu.xml", screen, width, height, true, false,
        {{"top row", "view[-1]"}, {"left column", "view[:-130, 0]"}, {"right column", "view[:, -1]"},
         {"gaps between the tabs", "view[-50:-10, [262, 265, 267, 512, 515, 517]]"}});
    EXPECT_EQ(checked.exitCode, 0);
    EXPECT_EQ(checked.output, "ok\n");
}

// The screen as the user sees it: each tab's label inside its tab and
// centred in it (the current one bold), and on the whiteboard's tab the
// blank board in its own ground, the white of its element over a white
// board.
TEST_F(TabletTest, TabLabelsStayInTheirTabsAndTheBlankBoardIsWhite)
{
    // The application gives the text engine its program and fonts.
    m_core->LoadFontStyles();
    TextEngine::GetInstance()->SetShader(
        QX::ShaderManager::GetInstance()->GetShader("textShader.fs", "textShader.vs", ""));
    m_tablet->ResetTabs();
    m_tablet->SetTab("Whiteboard");
    m_tablet->SetVisible(true);
    m_tablet->Update(0.0f);
    const int width = 780, height = 520;
    const std::string screen = DrawScreen();
    // The pixels reach the script as a file; only its path and the rectangles are passed as
    // arguments.
    const std::string path = OrvTest::MakeScratchDir("tabletscreen") + "/screen.rgba";
    OrvTest::WriteFile(path, screen);
    // Rectangles in pixels from the top-left: left, top, right, bottom.
    const auto rect = [&](const char* name) {
        const GUIElement* element = m_tablet->GetRoot()->FindElement(name);
        // ASSERT_NE needs a function without a return value, so a missing element is reported here
        // and an empty rectangle is returned in its place.
        EXPECT_NE(element, nullptr) << name;
        if (!element)
            return std::string("0,0,0,0");
        const float aspect = static_cast<float>(width) / height;
        const glm::vec2 low = element->m_center - element->m_halfSize;
        const glm::vec2 high = element->m_center + element->m_halfSize;
        const auto x = [&](float gui) { return std::to_string(std::lround((gui / aspect + 1.0f) * 0.5f * width)); };
        const auto y = [&](float gui) { return std::to_string(std::lround((1.0f - gui) * 0.5f * height)); };
        return x(low.x) + "," + y(high.y) + "," + x(high.x) + "," + y(low.y);
    };
    // The script flips the rows to start at the top. It wipes each tab's ink once that is
    // measured, so whatever remains bright lies outside the tabs; the 30 pixel minimum stops a
    // label that was not drawn from passing. The clear button is painted white with a few pixels
    // around it before the board is judged, and max(..., 0) keeps a negative index from counting
    // from the far end.
    const OrvTest::ProcessResult checked = OrvTest::RunPython(R"(
import sys
import numpy as np
screen = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(520, 780, 4)[::-1, :, :3].astype(int)
def box(text):
    return [int(v) for v in text.split(',')]
tabs = [box(t) for t in sys.argv[2:5]]
board, clear = box(sys.argv[5]), box(sys.argv[6])
problems = []
# The tabs' row: white text on the dark screen; every bright pixel lies in a
# tab, and each tab's ink is centred across it within two pixels.
row = screen[:tabs[0][3] + 5]
ink = row.max(axis=2) > 128
for l, t, r, b in tabs:
    ys, xs = np.nonzero(ink[:, l:r])
    if len(xs) < 30:
        problems.append('tab %d..%d has %d ink pixels' % (l, r, len(xs)))
        continue
    centre = (xs.min() + xs.max() + 1) / 2 + l
    if abs(centre - (l + r) / 2) > 2 or ys.min() < t or ys.max() >= b:
        problems.append('tab %d..%d: ink x %d..%d y %d..%d' % (l, r, xs.min() + l, xs.max() + l, ys.min(), ys.max()))
    ink[:, l:r] = False
if ink.any():
    ys, xs = np.nonzero(ink)
    problems.append('%d ink pixels outside the tabs, first at %d, %d' % (len(ys), xs[0], ys[0]))
# The blank board, away from its edges and the clear button: white.
l, t, r, b = board
ground = screen[t + 2:b - 2, l + 2:r - 2].copy()
cl, ct, cr, cb = clear
ground[max(ct - t - 4, 0):cb - t + 2, max(cl - l - 4, 0):cr - l + 2] = 255
worst = np.abs(ground - 255).max()
if worst > 2:
    problems.append('the blank board differs from white by %d' % worst)
print('; '.join(problems) or 'ok')
sys.exit(1 if problems else 0)
)",
                                                              {path, rect("HistogramTab"), rect("ColocalizationTab"),
                                                               rect("WhiteboardTab"), rect("Whiteboard"),
                                                               rect("ClearWhiteboardButton")});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

TEST_F(TabletTest, ContentLabels)
{
    // Column i holds the colour of channel i, which becomes the tag in front of that channel's
    // value.
    glm::mat4 colours(0.0f);
    colours[0] = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
    // Chosen to tell truncation from rounding: 0.5 * 255 = 127.5 must become 7f and 0.25 * 255 =
    // 63.75 must become 3f, where rounding would give 80 and 40.
    colours[1] = glm::vec4(0.0f, 0.5f, 1.0f, 0.25f);
    colours[2] = glm::vec4(1.0f);
    colours[3] = glm::vec4(1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Covers the cases of the number's format: 0 is filled up to six characters, 123.456789 is cut
    // to 123.45 and not rounded to 123.46, a long whole number is left uncut, and a negative value
    // empties the label, its square included.
    m_tablet->SetAverageIntensities(glm::vec4(0.0f, 123.456789f, 1234567.0f, -1.0f), colours);
    const std::string square = "\xE2\x96\xA0";
    EXPECT_EQ(Text("AverageIntenText_0"), "<c#ff0000ff>" + square + "</c>0.0000");
    EXPECT_EQ(Text("AverageIntenText_1"), "<c#007fff3f>" + square + "</c>123.45");
    // Whole numbers keep all their digits.
    EXPECT_EQ(Text("AverageIntenText_2"), "<c#ffffffff>" + square + "</c>1234567");
    EXPECT_EQ(Text("AverageIntenText_3"), "");
    EXPECT_FALSE(dynamic_cast<GUILabel*>(m_tablet->GetRoot()->FindElement("AverageIntenText_0"))->m_codePage);
    // Not a number is treated like a negative value: the label is emptied, not left with its
    // former text.
    m_tablet->SetAverageIntensities(glm::vec4(nan), colours);
    EXPECT_EQ(Text("AverageIntenText_0"), "");

    const std::string prefix = "<b><c#3C3C3C46>POROSITY </c></b> ";
    // The number is held to five characters before the percent sign, so 100 per cent has one
    // decimal less than the others. For a NaN the heading stays and only the value is dropped.
    const std::pair<float, std::string> porosities[] = {
        {0.5f, "50.00%"}, {0.1234f, "12.34%"}, {1.0f, "100.0%"}, {nan, ""}};
    for (const auto& p : porosities)
    {
        m_tablet->SetPorosity(p.first);
        EXPECT_EQ(Text("PorosityText"), prefix + p.second);
    }
    m_tablet->SetColocalization(0.25f, 0.5f);
    EXPECT_EQ(Text("coloc_result_1"), "<b><c#e89c38ff>25.00%</c></b> of the 1st channel's volume");
    EXPECT_EQ(Text("coloc_result_2"), "<b><c#e89c38ff>50.00%</c></b> of the 2nd channel's volume");
}

TEST_F(TabletTest, WhiteboardStrokesAgainstNumpy)
{
    m_tablet->ResetTabs();
    m_tablet->SetTab("Whiteboard");
    const glm::ivec2 size = m_tablet->GetWhiteboardSize();
    // Fatal, because the scripts and the pixel lookups below have 640 x 384 written into them.
    ASSERT_EQ(size, glm::ivec2(640, 384));
    // Hits to pixels.
    const std::pair<float, float> points[] = {{-0.5f, 0.2f}, {0.3f, -0.6f}, {0.9f, 0.7f}, {0.0f, 0.95f}};
    std::string request;
    std::vector<glm::ivec2> pixels;
    for (const auto& p : points)
    {
        pixels.push_back(m_tablet->WhiteboardPixel(p.first, p.second));
        request += std::to_string(p.first) + " " + std::to_string(p.second) + ";";
    }
    OrvTest::ProcessResult numpy = OrvTest::RunPython(R"(
import sys
for item in sys.argv[1].strip(';').split(';'):
    u, v = (float(t) for t in item.split())
    print(int(640 * (u * 0.4725 + 0.5)), int(384 * (1 - 520 / (520 - 75) * (v + 1) * 0.5)))
)",
                                                      {request});
    ASSERT_EQ(numpy.exitCode, 0);
    std::string expected;
    for (const glm::ivec2& p : pixels)
        expected += std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
    EXPECT_EQ(numpy.output, expected);

    // Hand 1 draws two connected segments; hand 0 moving meanwhile draws
    // nothing; after the release a new stroke starts apart.
    m_tablet->CursorDown(At(-0.5f, 0.2f, 1));
    m_tablet->CursorMove(At(-0.5f, 0.2f, 1));
    m_tablet->CursorMove(At(0.3f, -0.6f, 1));
    m_tablet->CursorMove(At(0.9f, 0.9f, 0));
    m_tablet->CursorMove(At(0.9f, 0.7f, 1));
    m_tablet->CursorUp(At(0.9f, 0.7f, 1));
    // This stroke's pixel is (320, -53), off the board, so it paints nothing itself. Were it still
    // joined to the last point at (592, 2), the line would cross the top rows and be counted as
    // wrong pixels.
    m_tablet->CursorDown(At(0.0f, 0.95f, 1));
    m_tablet->CursorMove(At(0.0f, 0.95f, 1));
    m_tablet->CursorUp(At(0.0f, 0.95f, 1));
    const std::vector<uint8_t> board = Board();
    const std::string path = OrvTest::MakeScratchDir("tabletboard") + "/board.raw";
    OrvTest::WriteFile(path, std::string(board.begin(), board.end()));
    const glm::vec4 accent = GUILoader::GetInstance()->GetColorVariable("AccentSolid");
    std::string segments;
    // The segments the board should show. A pair of equal points is a dot, which the script
    // handles apart since its squared length of 0 cannot be divided by.
    for (const auto& s : {std::make_pair(pixels[0], pixels[0]), std::make_pair(pixels[0], pixels[1]),
                          std::make_pair(pixels[1], pixels[2]), std::make_pair(pixels[3], pixels[3])})
        segments += std::to_string(s.first.x) + " " + std::to_string(s.first.y) + " " + std::to_string(s.second.x) +
                    " " + std::to_string(s.second.y) + ";";
    // A pixel belongs to the mask when its centre is within 1 of a segment. Pixels whose distance
    // is within 0.001 of that limit may go either way, as rounding decides them, and are left out
    // of the third count. The four numbers printed are mask pixels, painted pixels, disagreements,
    // and pixels that are neither blank nor the full accent colour.
    numpy = OrvTest::RunPython(R"(
import sys
import numpy as np
board = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(384, 640, 4)
colour = np.array([int(v) for v in sys.argv[3].split()], dtype=np.uint8)
y, x = np.mgrid[0:384, 0:640].astype(float)
mask = np.zeros((384, 640), bool)
for item in sys.argv[2].strip(';').split(';'):
    ax, ay, bx, by = (float(v) for v in item.split())
    dx, dy = bx - ax, by - ay
    L = dx * dx + dy * dy
    t = np.clip(((x - ax) * dx + (y - ay) * dy) / L, 0, 1) if L > 0 else np.zeros_like(x)
    d = np.hypot(x - (ax + t * dx), y - (ay + t * dy))
    mask |= d <= 1.0 + 1e-4
near = np.zeros_like(mask)
for item in sys.argv[2].strip(';').split(';'):
    ax, ay, bx, by = (float(v) for v in item.split())
    dx, dy = bx - ax, by - ay
    L = dx * dx + dy * dy
    t = np.clip(((x - ax) * dx + (y - ay) * dy) / L, 0, 1) if L > 0 else np.zeros_like(x)
    d = np.hypot(x - (ax + t * dx), y - (ay + t * dy))
    near |= np.abs(d - 1.0) < 1e-3
painted = np.all(board == colour, axis=2)
blank = np.all(board == 255, axis=2)
bad = np.count_nonzero((painted != mask) & ~near)
print(np.count_nonzero(mask), np.count_nonzero(painted), bad, np.count_nonzero(~painted & ~blank))
)",
                               {path, segments,
                                std::to_string(int(accent.r * 255.0f)) + " " + std::to_string(int(accent.g * 255.0f)) +
                                    " " + std::to_string(int(accent.b * 255.0f)) + " " +
                                    std::to_string(int(accent.a * 255.0f))});
    ASSERT_EQ(numpy.exitCode, 0);
    const std::vector<double> counts = VDTest::Parse(numpy.output);
    ASSERT_EQ(counts.size(), 4u) << numpy.output;
    // Keeps an empty mask from passing. The two long segments measure about 302 and 344 pixels and
    // are about 2 wide, which makes some 1290 pixels.
    EXPECT_GT(counts[0], 1000.0);
    EXPECT_EQ(counts[2], 0.0) << "pixels that differ from the mask: " << numpy.output;
    // Strokes have hard edges: no pixel may hold a blend of the accent and white, even on the rim
    // that the count before leaves open.
    EXPECT_EQ(counts[3], 0.0) << "pixels neither blank nor painted";

    // Clearing blanks the board: opaque white.
    m_tablet->ClearWhiteboard();
    const std::vector<uint8_t> cleared = Board();
    EXPECT_EQ(std::count(cleared.begin(), cleared.end(), 255), static_cast<long>(cleared.size()));

    // Shared strokes are clamped to the board and drawn once.
    std::vector<WhiteboardStroke> shared(2);
    // Coordinates and colours are brought into range before drawing: x = -50 becomes 0, x = 100000
    // becomes 639 and the green of 999 becomes 255.
    shared[0].start = glm::ivec2(-50, 10);
    shared[0].end = glm::ivec2(20, 10);
    shared[0].colour = glm::ivec4(255, 0, 0, 255);
    shared[1].start = glm::ivec2(100000, 383);
    shared[1].end = glm::ivec2(100000, 383);
    shared[1].colour = glm::ivec4(0, 999, 0, 255);
    m_tablet->DrawSharedStrokes(shared);
    const std::vector<uint8_t> drawn = Board();
    // Four bytes per pixel, row after row. The last pixel, (639, 383), starts at byte 983036 of
    // 983040.
    auto at = [&drawn](int x, int y) { return glm::ivec4(drawn[(y * 640 + x) * 4], drawn[(y * 640 + x) * 4 + 1],
                                                         drawn[(y * 640 + x) * 4 + 2], drawn[(y * 640 + x) * 4 + 3]); };
    EXPECT_EQ(at(0, 10), glm::ivec4(255, 0, 0, 255));
    EXPECT_EQ(at(20, 10), glm::ivec4(255, 0, 0, 255));
    EXPECT_EQ(at(639, 383), glm::ivec4(0, 255, 0, 255));
    // A pixel away from both strokes shows that the board stayed blank elsewhere.
    EXPECT_EQ(at(300, 200), glm::ivec4(255));
}
