// The head-up display on a real Core with "HUDTemplate.xml": times through a
// clock the test sets, the panels' rules read from the laid-out tree, the
// redraws counted, and the message and panel placed where numpy projects
// them.
#include <memory>
#include <string>
#include <vector>

#include "audio/audioscene.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "virtualdisplay/vdtestsupport.h"

namespace
{
// Fixture that gives each test its own HUD on the base fixture's m_core, with the clock replaced
// by a read of m_now. Tests move time by assigning m_now, directly or through Frame, so nothing
// here waits for real time.
class HUDTest : public VDTest::CoreTest
{
protected:
    void SetUp() override
    {
        // The base comes first because the HUD below is built on m_core. A fatal failure inside it
        // returns from that function only, hence the check before going on.
        VDTest::CoreTest::SetUp();
        if (HasFatalFailure())
            return;
        // The loader is a singleton, so the directory outlives a test. It has to be set before
        // Init, which is where the template is loaded.
        GUILoader::GetInstance()->SetBaseDirectory("Menus/");
        // The application gives the text engine its program; a bare Core
        // does not, and its labels would hold their background alone.
        TextEngine::GetInstance()->SetShader(
            QX::ShaderManager::GetInstance()->GetShader("textShader.fs", "textShader.vs", ""));
        m_hud.reset(new HUD(m_core.get()));
        m_hud->SetClock([this] { return m_now; });
        // With these arguments the tests reckon 72 / 50 = 1.44 points per pixel, which makes the
        // root 2764.8 x 1555.2 points.
        m_hud->Init(1920, 1080, 50, 50);
        ASSERT_NE(m_hud->GetRoot(), nullptr) << "HUDTemplate.xml";
    }
    void TearDown() override
    {
        // The HUD was given a raw pointer to the core, so it goes before the base takes the core
        // down.
        m_hud.reset();
        VDTest::CoreTest::TearDown();
    }
    // One frame at the clock's time, as the application runs it.
    void Frame(uint64_t atMs)
    {
        // Time is set first so that Update and PreDrawGUI see the same moment. Draw is left out:
        // tests that look at geometry call it themselves afterwards.
        m_now = atMs;
        m_hud->Update(0.016f);
        m_hud->PreDrawGUI();
    }
    // Finds the first constraint of the given kind on the named element, or null when the element
    // or the kind is missing. The progress test looks it up again after a change instead of
    // keeping the pointer.
    const GUIConstraint* Constraint(const std::string& element, int32_t kind) const
    {
        GUIElement* found = m_hud->GetRoot()->FindElement(element);
        if (!found)
            return nullptr;
        for (const GUIConstraint& constraint : found->GetConstraints())
            if (constraint.kind == kind)
                return &constraint;
        return nullptr;
    }
    // Reads the element's own flag, not those of its parents. An unknown name gives false as well.
    bool Visible(const std::string& element) const
    {
        GUIElement* found = m_hud->GetRoot()->FindElement(element);
        return found && found->m_visible;
    }

    uint64_t m_now = 1000000;
    std::unique_ptr<HUD> m_hud;
};
} // namespace

TEST(HUDTexts, RecordingTimeMicrophoneNameAndMeterBars)
{
    EXPECT_EQ(HUD::TimestampText(0), "<c#EEEEEEFF>0:00</c>");
    EXPECT_EQ(HUD::TimestampText(59), "<c#EEEEEEFF>0:59</c>");
    // The 89 and 90 cases fix where the bold style starts. For the middle colour the cases place
    // the change only somewhere between 60 and 75.
    EXPECT_EQ(HUD::TimestampText(75), "<c#E89C38FF>1:15</c>");
    EXPECT_EQ(HUD::TimestampText(89), "<c#E89C38FF>1:29</c>");
    EXPECT_EQ(HUD::TimestampText(90), "<b><c#780000FF>1:30</c></b>");
    // Minutes are not carried into hours: 3725 = 62 x 60 + 5.
    EXPECT_EQ(HUD::TimestampText(3725), "<b><c#780000FF>62:05</c></b>");

    // The cut python's re.search(r"\(.*\)?") makes, then the parenthesis
    // dropped at each end.
    const std::vector<std::string> names = {"Headset Microphone (USB Audio)", "Built-in Mic", "(Front) Mic (Rear)",
                                            "Mic (unclosed", "()", ""};
    // The greedy .* runs to the end of the name, so "(Front) Mic (Rear)" gives "Front) Mic (Rear"
    // and "Mic (unclosed" gives "unclosed". A name without a parenthesis is kept whole. The square
    // brackets make an empty result visible as "[]".
    std::string script = "import re, sys\n"
                         "for name in sys.argv[1:]:\n"
                         "    m = re.search(r'\\(.*\\)?', name)\n"
                         "    if not m:\n"
                         "        print('[' + name + ']'); continue\n"
                         "    part = m.group(0)[1:]\n"
                         "    if part.endswith(')'): part = part[:-1]\n"
                         "    print('[' + part + ']')\n";
    const OrvTest::ProcessResult expected = OrvTest::RunPython(script, names);
    ASSERT_EQ(expected.exitCode, 0) << expected.output;
    std::string ours;
    for (const std::string& name : names)
        ours += "[" + HUD::MicrophoneName(name) + "]\n";
    EXPECT_EQ(ours, expected.output);

    // Silence (level 0.01) and amplitude 900 (level 9).
    const float factors[5] = {2.0f, 5.0f, 9.0f, 5.0f, 2.0f};
    const float loud[5] = {18.0f, 45.0f, 81.0f, 45.0f, 18.0f};
    for (int i = 0; i < 5; ++i)
    {
        // 0.01 times the largest factor is 0.09, so all five bars rest on the lower limit of 10.
        EXPECT_FLOAT_EQ(HUD::MeterBarHeight(0.01f, factors[i]), 10.0f);
        EXPECT_FLOAT_EQ(HUD::MeterBarHeight(9.0f, factors[i]), loud[i]);
    }
    // 50 x 9 = 450 is cut to the upper limit of 90.
    EXPECT_FLOAT_EQ(HUD::MeterBarHeight(50.0f, 9.0f), 90.0f);
}

TEST_F(HUDTest, PanelsStartHiddenAndListeningLaysOutSilentBars)
{
    for (const char* name : {"MicOffIcon", "GrabToMove", "ProgressBar", "ProgressBarOverlay", "AvatarInMirror",
                             "AvatarTextPanel", "WarningPanel", "RecordingPanel", "VoiceControl", "HudTextPanel"})
        EXPECT_FALSE(Visible(name)) << name;
    m_hud->SetVoiceListening(true);
    Frame(m_now + 16);
    EXPECT_TRUE(Visible("VoiceControl"));
    for (int i = 1; i <= 5; ++i)
    {
        const std::string bar = "bar" + std::to_string(i);
        const GUIConstraint* height = Constraint(bar, GUI_CONSTRAINT_HEIGHT);
        const GUIConstraint* top = Constraint(bar, GUI_CONSTRAINT_TOP);
        ASSERT_TRUE(height && top) << bar;
        EXPECT_EQ(height->unit, GUI_UNIT_PT);
        EXPECT_FLOAT_EQ(height->value, 10.0f) << bar;
        // -5 is minus half the height of 10, which centres the bar on the line its top is measured
        // from.
        EXPECT_FLOAT_EQ(top->value, -5.0f) << bar;
    }
    m_hud->SetVoiceListening(false);
    Frame(m_now + 16);
    EXPECT_FALSE(Visible("VoiceControl"));
}

TEST_F(HUDTest, TextsAndMessagesRunOnTheClock)
{
    const uint64_t start = m_now;
    // The result is the HUD's time in milliseconds at which the text was shown: 0 here, 1500 for
    // the second.
    EXPECT_EQ(m_hud->ShowText("first", 2000, 0), 0);
    EXPECT_TRUE(m_hud->IsShowingText());
    m_now = start + 1500;
    // A second text replaces the first and restarts its time.
    EXPECT_EQ(m_hud->ShowText("second", 2000, glm::vec2(0.25f, 0.1f), 0), 1500);
    GUILabel* label = dynamic_cast<GUILabel*>(m_hud->GetRoot()->FindElement("HudText"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->m_text, "second");
    // The second text runs from 1500 for 2000 ms, so it ends at 3500, and that moment itself no
    // longer counts as showing. No frame runs here; IsShowingText goes by the clock.
    m_now = start + 3400;
    EXPECT_TRUE(m_hud->IsShowingText());
    m_now = start + 3500;
    EXPECT_FALSE(m_hud->IsShowingText());

    // The panel is centred on the root (in points) and moved by fractions of
    // it, positive y upwards.
    const glm::vec2 rootPoints = glm::vec2(1920.0f, 1080.0f) * (72.0f / 50.0f);
    const GUIConstraint* left = Constraint("HudTextPanel", GUI_CONSTRAINT_LEFT);
    const GUIConstraint* width = Constraint("HudTextPanel", GUI_CONSTRAINT_WIDTH);
    const GUIConstraint* top = Constraint("HudTextPanel", GUI_CONSTRAINT_TOP);
    const GUIConstraint* height = Constraint("HudTextPanel", GUI_CONSTRAINT_HEIGHT);
    ASSERT_TRUE(left && width && top && height);
    // The centring sums below hold for any width, even zero, so this first makes sure the text has
    // given the panel a size.
    EXPECT_GT(width->value, 100.0f);
    EXPECT_NEAR(left->value, (rootPoints.x - width->value) * 0.5f + rootPoints.x * 0.25f, 0.01f);
    // Top grows downwards, so the upward fraction 0.1 is subtracted: 155.52 points.
    EXPECT_NEAR(top->value, (rootPoints.y - height->value) * 0.5f - rootPoints.y * 0.1f, 0.01f);

    // Times count from the HUD's creation, whatever the clock's own zero.
    m_now = start + 10000;
    EXPECT_EQ(m_hud->ShowTimedMessage("Check Firewall (TCP)", 5000), 10000);
}

TEST_F(HUDTest, ProgressFollowsOnlyAShownBar)
{
    m_hud->SetProgress(0.4f);
    const GUIConstraint* fill = Constraint("ProgressValue", GUI_CONSTRAINT_WIDTH);
    ASSERT_NE(fill, nullptr);
    EXPECT_FLOAT_EQ(fill->value, 0.0f);
    m_hud->ShowProgressBar();
    EXPECT_TRUE(Visible("ProgressBar") && Visible("ProgressBarOverlay"));
    m_hud->SetProgress(0.4f);
    fill = Constraint("ProgressValue", GUI_CONSTRAINT_WIDTH);
    // The fraction becomes a relative width in percent: 0.4 gives 40.
    EXPECT_EQ(fill->unit, GUI_UNIT_REL);
    EXPECT_FLOAT_EQ(fill->value, 40.0f);
    Frame(m_now + 16);
    EXPECT_FLOAT_EQ(Constraint("ProgressBar", GUI_CONSTRAINT_TOP)->value, 50.0f);
    EXPECT_FLOAT_EQ(Constraint("ProgressBarOverlay", GUI_CONSTRAINT_TOP)->value, 49.0f);
    m_hud->HideProgressBar();
    EXPECT_FALSE(Visible("ProgressBar") || Visible("ProgressBarOverlay"));
    // Hiding empties the fill, so the old 40 is gone, and the call after it is ignored like the
    // first one because the bar is hidden again.
    EXPECT_FLOAT_EQ(Constraint("ProgressValue", GUI_CONSTRAINT_WIDTH)->value, 0.0f);
    m_hud->SetProgress(0.7f);
    EXPECT_FLOAT_EQ(Constraint("ProgressValue", GUI_CONSTRAINT_WIDTH)->value, 0.0f);
}

TEST_F(HUDTest, PanelsAreRedrawnOnlyWhileSomethingChanges)
{
    for (int i = 0; i < 1000; ++i)
        Frame(m_now + 16);
    EXPECT_EQ(m_hud->GetRedrawCount(), 0u);

    // A 2 s text: redrawn in each frame it shows, once more as it expires,
    // then never.
    const uint64_t start = m_now;
    m_hud->ShowText("Saved", 2000, 0);
    int active = 0;
    // Steps of 100 ms give 20 frames, t from 0 to 1900, while the text shows. The frame at 2000
    // finds it expired and redraws once more, so the count is 21, and the 20 frames after that add
    // nothing.
    for (uint64_t t = 0; t <= 4000; t += 100)
    {
        Frame(start + t);
        if (t < 2000)
            ++active;
    }
    EXPECT_EQ(m_hud->GetRedrawCount(), static_cast<uint64_t>(active + 1));
    EXPECT_FALSE(Visible("HudTextPanel"));
}

TEST_F(HUDTest, WithoutTheTemplateFramesRunAndNothingIsDrawn)
{
    const std::string base = GUILoader::GetInstance()->GetBaseDirectory();
    GUILoader::GetInstance()->SetBaseDirectory("NoSuchMenus/");
    HUD bare(m_core.get());
    bare.Init(1920, 1080, 50, 50);
    // The template is read inside Init, so the directory can go back at once; being shared, it
    // must not stay changed.
    GUILoader::GetInstance()->SetBaseDirectory(base);
    EXPECT_EQ(bare.GetRoot(), nullptr);
    GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
    renderer.Clear(false);
    // With a null root each of these calls must still return normally, as there is no element to
    // change.
    bare.ShowText("text", 2000, 0);
    bare.ShowTimedMessage("message", 2000);
    bare.ShowProgressBar();
    bare.SetProgress(0.5f);
    for (int i = 0; i < 10; ++i)
    {
        bare.Update(0.016f);
        bare.PreDrawGUI();
        bare.Draw();
    }
    EXPECT_EQ(bare.GetRedrawCount(), 0u);
    EXPECT_TRUE(renderer.GetVertices().empty());
}

TEST_F(HUDTest, AMessageHidesThePanelUnlessTheProgressBarShows)
{
    GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
    renderer.Clear(false);
    Frame(m_now);
    m_hud->Draw();
    EXPECT_TRUE(renderer.GetVertices().empty()) << "nothing to show";

    m_hud->ShowText("text", 5000, 0);
    m_hud->ShowTimedMessage("message", 5000);
    Frame(m_now + 16);
    m_hud->Draw();
    // The message and its warning icon alone.
    const size_t message = renderer.GetVertices().size();
    // 3 vertices for the message and 3 for its icon, none for the text that is also running. The
    // panel adds another 3 below, making 9.
    EXPECT_EQ(message, 6u);
    renderer.Clear(false);
    m_hud->ShowProgressBar();
    Frame(m_now + 16);
    m_hud->Draw();
    EXPECT_EQ(renderer.GetVertices().size(), message + 3u);
    renderer.Clear(false);
}

TEST_F(HUDTest, MessageAndPanelLandWhereTheirCornersProject)
{
    const GeometryTest::View view{glm::vec3(0.4f, -2.0f, 1.3f), glm::vec3(0.6f, 1.0f, 1.1f), 60.0f,
                                  OrvTest::GLContext::kWidth, OrvTest::GLContext::kHeight, 0.02f, 50.0f};
    QX::Camera* camera = m_core->GetCamera();
    *camera = view.Camera();
    camera->UpdateViewMatrix();
    m_core->GetVRWorldTransform()->SetAnchor(view.eye);
    GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
    renderer.Clear(false);

    // The message, replaced by one on the opaque background.
    m_hud->ShowTimedMessage("Placed", 5000);
    m_hud->ReplaceTimedMessage("Placed here");
    Frame(m_now + 16);
    m_hud->Draw();
    Target(view.width, view.height, glm::ivec3(230, 230, 230));
    renderer.Draw(*camera);
    const OrvTest::Pixels<uint8_t> messagePicture = Read();
    renderer.Clear(false);

    // The panel alone, with only the full progress bar on it (its overlay
    // runs from 49 % of the image's height down past the bar's top at 50 %;
    // the bar is 40 pt of 1,080 pixels at 1.44 pt each, from 20 % to 80 %
    // of the width).
    m_now += 6000;
    // The clock has now passed the message's 5000 ms, so only the panel is left to draw. The bar
    // has to be shown before its progress is set, or the value would be ignored.
    m_hud->ShowProgressBar();
    m_hud->SetProgress(1.0f);
    Frame(m_now + 16);
    m_hud->Draw();
    Clear(glm::ivec3(230, 230, 230));
    renderer.Draw(*camera);
    const OrvTest::Pixels<uint8_t> panelPicture = Read();
    renderer.Clear(false);

    // The rows of a view matrix's rotation are the camera's axes in world space. glm indexes
    // columns, hence the transpose: [0] is right, [1] is up.
    const glm::vec3 right(glm::transpose(glm::mat3(camera->GetViewMatrix()))[0]);
    const glm::vec3 up(glm::transpose(glm::mat3(camera->GetViewMatrix()))[1]);
    const glm::vec3 forward = glm::normalize(view.target - view.eye);
    // The ink's box against the projection of the rectangle given by its
    // left, right, bottom and top along the viewer's right and up.
    // x and y: the projected corners of the rectangle.
    const std::string rectangle = R"(
picture = np.load(sys.argv[1])
args = sys.argv[2:]
cam = camera(args[0])
eye, right, up, fwd = vec(args[1]), vec(args[2]), vec(args[3]), vec(args[4])
dist, l, r, b, t = [float(a) for a in args[5:10]]
c = eye + dist * fwd
corners = [c + l * right + b * up, c + r * right + t * up]
x, y, _ = project(corners, cam)
)";
    // Pixel k covers k to k + 1, so 1 is added to the largest index to get the right or bottom
    // edge. Each edge may be off by 2 pixels.
    const std::string script = rectangle + R"(
mask = ink(picture)
ys, xs = np.nonzero(mask)
problems = []
if len(xs) == 0:
    problems.append('nothing drawn')
else:
    for name, got, want in (('left', xs.min(), min(x)), ('right', xs.max() + 1, max(x)),
                            ('top', ys.min(), min(y)), ('bottom', ys.max() + 1, max(y))):
        if abs(got - want) > 2:
            problems.append('%s %d, projected %.1f' % (name, got, want))
check(problems, 'placed')
)";
    // Letters on the message's box: inside its projected rectangle both the
    // box's colour and a far lighter one (the white text) cover a fair share.
    const std::string letters = rectangle + R"(
picture = picture[..., :3].astype(int)
box = picture[int(min(y)) + 3:int(max(y)) - 3, int(min(x)) + 3:int(max(x)) - 3].reshape(-1, 3)
colours, counts = np.unique(box, axis=0, return_counts=True)
background = colours[counts.argmax()]
boxShare = counts.max() / len(box)
textShare = (box.min(axis=1) >= background.max() + 100).mean()
print('box colour %s on %.3f, text on %.3f' % (background, boxShare, textShare))
problems = []
if boxShare < 0.5:
    problems.append('box colour on %.3f of the box' % boxShare)
if textShare < 0.02 or textShare > 0.5:
    problems.append('text colour on %.3f of the box' % textShare)
check(problems, 'letters')
)";
    // Read after the message has expired; the size is still that of the last message, "Placed
    // here".
    const glm::ivec2 messageSize = m_hud->GetMessageSize();
    // Half extents at 0.001 world units per unit of message size: a width of 200 would span -0.1
    // to 0.1.
    const float sx = static_cast<float>(messageSize.x) * 0.0005f;
    const float sy = static_cast<float>(messageSize.y) * 0.0005f;
    // The message faces the viewer at distance 0.5. Its icon is a square as high as the box, side
    // 2 x sy, joined to the left edge, so the left limit moves from -sx to -sx - 2 x sy.
    Check(script, messagePicture,
          {view.Arg(), GeometryTest::Arg(view.eye), GeometryTest::Arg(right), GeometryTest::Arg(up),
           GeometryTest::Arg(forward), "0.5", std::to_string(-sx - 2.0f * sy), std::to_string(sx),
           std::to_string(-sy), std::to_string(sy)});
    // Without the icon this time, so that only the box's background and letters are counted.
    Check(letters, messagePicture,
          {view.Arg(), GeometryTest::Arg(view.eye), GeometryTest::Arg(right), GeometryTest::Arg(up),
           GeometryTest::Arg(forward), "0.5", std::to_string(-sx), std::to_string(sx), std::to_string(-sy),
           std::to_string(sy)});
    // The panel stands at 0.1 with half extents 0.0889 and 0.05. A fraction f of its height from
    // the top lies at 0.05 x (1 - 2f): the top at f = 0.49 gives 0.001. 40 pt are 27.8 pixels or
    // 0.0257 of 1080, so the bottom at f = 0.5257 gives -0.0026. Across, 20 % to 80 % is 0.6 of
    // the half width to each side.
    Check(script, panelPicture,
          {view.Arg(), GeometryTest::Arg(view.eye), GeometryTest::Arg(right), GeometryTest::Arg(up),
           GeometryTest::Arg(forward), "0.1", std::to_string(-0.6f * 0.0889f), std::to_string(0.6f * 0.0889f),
           std::to_string(0.05f * (1.0f - 2.0f * (0.5f + 40.0f / 1.44f / 1080.0f))),
           std::to_string(0.05f * (1.0f - 2.0f * 0.49f))});
}
