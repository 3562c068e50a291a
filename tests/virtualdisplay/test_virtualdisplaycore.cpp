// The virtual display on a real Core: sizes of the views' frame buffers,
// cursor routing driven by scripted controllers, placement and the tool
// menus' animation against numpy, and the prompt's placement through the
// task pool.
#include "vdtestsupport.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "qxframework/qxfbo.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/constants.h"

using VDTest::CoreTest;

namespace
{
// Runs the virtual display of the fixture's core through sizes, cursor events, placement, menu
// animation and the prompt. Cursor tests place the display, register recorders with Listen, turn
// rays into intersections and feed those to the cursor calls; TakeLog then gives the events since
// it was last called, so each step is checked by itself. Placement and animation tests change the
// camera or start a transition, call Update, and compare the resulting matrices with ones computed
// in Python. The prompt is placed through the task pool, whose completions run when the pool is
// updated.
constexpr float kFar = 3.4028235e38f;
}

TEST_F(CoreTest, ResetSizeGivesEveryViewItsStorage)
{
    // Width and height in pixels, indexed by view number. The last two views have no storage,
    // which is why the format check below stops at view 11.
    const int expected[14][2] = {{1503, 1024}, {919, 306}, {601, 204}, {601, 204}, {760, 1295}, {760, 1295},
                                 {1202, 383}, {976, 447}, {989, 1295}, {175, 50},  {400, 400},  {400, 400},
                                 {0, 0},      {0, 0}};
    for (int view = 0; view < 14; ++view)
    {
        // Starting at -1 keeps a GetSize that writes nothing from matching the views whose
        // expected size is 0.
        int width = -1;
        int height = -1;
        m_display->GetFrameBuffer(view)->GetSize(width, height);
        EXPECT_EQ(width, expected[view][0]) << "view " << view;
        EXPECT_EQ(height, expected[view][1]) << "view " << view;
    }
    // The aspect follows the panel's shape, 1.175 * 0.5 / 0.4 = 1.46875, and not its pixels, where
    // 1503 / 1024 is 1.46777. The projection below does use the pixel ratio.
    EXPECT_FLOAT_EQ(m_display->GetAspect(0), 1.4687499f);
    const GUILayoutContext surface = m_display->GetSurface(1);
    EXPECT_EQ(surface.widthPixels, 919);
    EXPECT_EQ(surface.heightPixels, 306);
    EXPECT_FLOAT_EQ(surface.aspect, 919.0f / 306.0f);
    EXPECT_FLOAT_EQ(surface.halfHeight, 1.0f);
    EXPECT_FLOAT_EQ(surface.pointsPerPixelX, 1.0f);
    const glm::mat4 projection = m_display->GetProjectionMatrix(0);
    EXPECT_FLOAT_EQ(projection[0][0], 1024.0f / 1503.0f);
    EXPECT_FLOAT_EQ(projection[1][1], 1.0f);
    // The main view has depth; every view stores sRGB, so that the linear
    // colours of the GUI keep their dark shades.
    EXPECT_NE(m_display->GetFrameBuffer(0)->GetDepthTexture(), nullptr);
    EXPECT_EQ(m_display->GetFrameBuffer(1)->GetDepthTexture(), nullptr);
    // Asks GL for the format actually stored, which needs the texture bound during the query.
    const auto format = [this](int view) {
        GLint internal = 0;
        m_display->GetFrameBuffer(view)->GetColorTexture()->Bind(0);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        m_display->GetFrameBuffer(view)->GetColorTexture()->Unbind();
        return internal;
    };
    for (int view = 0; view < 12; ++view)
        EXPECT_EQ(format(view), GL_SRGB8_ALPHA8) << "view " << view;

    // The width is scaled and the height kept: 175 * 2 = 350 by 50, and the aspect becomes 350 /
    // 50 = 7.
    m_display->ChangeWristMenuWidthHeight(2.0f);
    int width = 0;
    int height = 0;
    m_display->GetFrameBuffer(9)->GetSize(width, height);
    EXPECT_EQ(width, 350);
    EXPECT_EQ(height, 50);
    EXPECT_FLOAT_EQ(m_display->GetAspect(9), 7.0f);
    // With false the new height takes effect at once and nothing is left pending. The width stays
    // and the pixel height follows the panel's height: 976.95 / (0.65 * 1.175 * 0.5 / 0.35) =
    // 895.4, cut to 895.
    m_display->SetPromptHeight(0.35f, false);
    m_display->GetFrameBuffer(7)->GetSize(width, height);
    EXPECT_EQ(width, 976);
    EXPECT_EQ(height, 895);
    EXPECT_FALSE(m_display->IsPromptPending());
    // Resizing must not lose the format, so both resized views are checked again.
    EXPECT_EQ(format(9), GL_SRGB8_ALPHA8);
    EXPECT_EQ(format(7), GL_SRGB8_ALPHA8);
}

TEST_F(CoreTest, BindRendersIntoTheViewAndUnBindRestoresTheTarget)
{
    // A target other than framebuffer 0, so that UnBind has to restore what was bound before and
    // cannot pass by binding the default one.
    QX::FrameBuffer target;
    ASSERT_EQ(target.Create(64, 48, false, false, true, false), 0);
    target.Bind();
    // Bind is expected to clear the view with the clear colour in force. The values must arrive
    // unencoded, 0.2 * 255 = 51 and 0.6 * 255 = 153, although the storage is sRGB; encoding on
    // write would turn 0.2 into about 124.
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    m_display->Bind(2);
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), m_display->GetFrameBuffer(2)->GetName());
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 601);
    EXPECT_EQ(viewport[3], 204);
    m_display->UnBind();
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), target.GetName());
    m_display->GetFrameBuffer(2)->BindForRead();
    const OrvTest::Pixels<uint8_t> cleared = OrvTest::ReadRGBA(300, 100, 1, 1);
    EXPECT_NEAR(cleared.At(0, 0, 0), 51, 1);
    EXPECT_NEAR(cleared.At(0, 0, 2), 153, 1);
    // Unbinds the local target before it is destroyed at the end of the scope.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(CoreTest, TheRightEdgeOfTheMainViewIsItsAspect)
{
    Listen();
    // Not placed yet: the display's frame is the world's.
    const float edge = 1.175f * std::sin(0.5f);
    const MenuViewIntersection r =
        m_display->GetIntersection(glm::vec3(edge, 0.0f, 1.0f), glm::vec3(0.0f, 0.0f, -1.0f), 0, true, false);
    ASSERT_EQ(r.view, 0);
    m_display->CursorMove(r);
    ASSERT_EQ(TakeLog(), (std::vector<std::string>{"0 move h0"}));
    // Compared exactly, not within a tolerance: at the very edge the cursor must report the aspect
    // itself and not a value past it.
    EXPECT_EQ(m_recorders[0]->lastX, 1.4687499f);
    EXPECT_EQ(m_recorders[0]->lastY, 0.0f);
}

TEST_F(CoreTest, ScriptedControllerRaysRouteCursorEventsToTheViewHit)
{
    PlaceDisplay();
    Listen();
    auto primary = std::make_shared<ScriptedController>("right", 1);
    auto secondary = std::make_shared<ScriptedController>("left", 2);
    // The first controller becomes hand 0 and the second hand 1, as the ids of the intersections
    // and the "h0" and "h1" of the log show.
    m_display->SetControllers(primary, secondary);
    const glm::vec3 eye(0.0f, 0.0f, 0.0f);
    // Aims a hand from the eye at a point of a view, given from -1 to 1 in both directions, and
    // returns what that hand's ray meets.
    auto Point = [&](const std::shared_ptr<ScriptedController>& hand, int view, float nx, float ny) {
        Aim(*hand, eye, ViewPoint(view, nx, ny));
        return m_display->GetIntersection(hand, true);
    };

    // Onto view 0 with the primary hand, at (0.5, -0.25) of the panel.
    MenuViewIntersection r = Point(primary, 0, 0.5f, -0.25f);
    ASSERT_EQ(r.view, 0);
    ASSERT_EQ(r.id, 0);
    EXPECT_NEAR(r.normalizedPosition.x, 0.5f, 1e-4f);
    EXPECT_NEAR(r.normalizedPosition.y, -0.25f, 1e-4f);
    m_display->CursorMove(r);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"0 move h0"}));
    // The view receives x scaled by its aspect, 0.5 * 1.46875 = 0.734, and y as it is.
    EXPECT_NEAR(m_recorders[0]->lastX, 0.5f * 1.4687499f, 1e-4f);
    EXPECT_NEAR(m_recorders[0]->lastY, -0.25f, 1e-4f);
    EXPECT_EQ(m_display->GetPrevIntersection(0), 0);
    // This press is deliberately left open, as the move to view 1 further down has to release it.
    m_display->CursorDown(r);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"0 press h0"}));

    // The secondary hand works on its own.
    MenuViewIntersection s = Point(secondary, 1, -0.5f, 0.0f);
    ASSERT_EQ(s.view, 1);
    ASSERT_EQ(s.id, 1);
    m_display->CursorMove(s);
    m_display->CursorScroll(s, 3);
    // Each hand keeps its own state: hand 0 is still pressed on view 0 and hears nothing of what
    // hand 1 does.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"1 move h1", "1 scroll 3 h1"}));

    // To view 1 while pressed: the release reaches view 0 before the move
    // reaches view 1, then view 0 hears that the cursor left.
    r = Point(primary, 1, 0.0f, 0.0f);
    ASSERT_EQ(r.view, 1);
    m_display->CursorMove(r);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"0 release h0", "1 move h0", "0 leave h0"}));
    EXPECT_EQ(m_display->GetPrevIntersection(0), 1);

    // A miss releases every press of the hand, keeps the captured view and
    // sends the leave to the hovered view.
    m_display->CursorDown(r);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"1 press h0"}));
    Aim(*primary, eye, eye + glm::vec3(0.0f, -1.0f, 0.0f));
    const MenuViewIntersection miss = m_display->GetIntersection(primary, true);
    ASSERT_LT(miss.distance, 0.0f);
    // The miss must not name view 1, or the check of the captured view below would prove nothing.
    ASSERT_NE(miss.view, 1);
    m_display->CursorMove(miss);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"1 release h0", "1 leave h0"}));
    EXPECT_EQ(m_display->GetPrevIntersection(0), 1);
    // A scroll on a miss does nothing.
    m_display->CursorScroll(miss, 2);
    EXPECT_TRUE(TakeLog().empty());

    // ReleaseCursor: every press of the hand, then no captured view.
    r = Point(primary, 1, 0.2f, 0.2f);
    m_display->CursorMove(r);
    m_display->CursorDown(r);
    // Throws away the move and the press, so that only the release from ReleaseCursor is compared.
    TakeLog();
    m_display->ReleaseCursor(0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"1 release h0"}));
    EXPECT_EQ(m_display->GetPrevIntersection(0), -1);
    // A release without a press still reaches the view.
    m_display->CursorUp(r);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"1 release h0"}));
}

TEST_F(CoreTest, CursorEdgeCases)
{
    PlaceDisplay();
    Listen();
    const glm::vec3 eye(0.0f);
    // Uses the overload that takes a bare ray for hand 0, so these cases do not depend on a
    // controller.
    auto Ray = [&](int view, float nx, float ny, bool menuOpen = true) {
        const glm::vec3 target = ViewPoint(view, nx, ny);
        return m_display->GetIntersection(eye, glm::normalize(target - eye), 0, menuOpen, false);
    };
    // One call or group of calls with the events it must produce. The steps share the display's
    // state and run in the order listed, so none can be moved or left out alone.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    MenuViewIntersection onZero = Ray(0, 0.0f, 0.0f);
    MenuViewIntersection atZero = onZero;
    // A positive distance is a hit and a negative one a miss; exactly 0 counts as neither. The
    // press made before it must survive, which the single release of the step after it shows.
    atZero.distance = 0.0f;
    // Filled in by the steps that show the tool list and used again by later ones, through capture
    // by reference.
    MenuViewIntersection onList;
    MenuViewIntersection outside;
    const Step steps[] = {
        {"move onto view 0", [&] { m_display->CursorMove(onZero); }, {"0 move h0"}},
        {"press on view 0", [&] { m_display->CursorDown(onZero); }, {"0 press h0"}},
        {"distance exactly 0 neither moves nor releases", [&] { m_display->CursorMove(atZero); }, {}},
        {"release on view 0", [&] { m_display->CursorUp(onZero); }, {"0 release h0"}},
        {"tool list shown: press and release outside close it",
         [&] {
             m_display->SetToolListPrimary(true);
             m_display->SetViewVisible(8, true);
             outside = m_display->GetIntersection(eye, glm::vec3(0, -1, 0), 0, true, false);
             // While the tool list is shown, a ray that misses still names view 8, with a negative
             // distance. That is how the cursor calls can tell a click outside the list.
             ASSERT_EQ(outside.view, 8);
             ASSERT_LT(outside.distance, 0.0f);
             m_display->CursorDown(outside);
             EXPECT_TRUE(m_display->IsViewVisible(8)) << "a press alone keeps it";
             m_display->CursorUp(outside);
             EXPECT_FALSE(m_display->IsViewVisible(8));
         },
         {}},
        {"tool list shown: press inside, release outside only releases the record's view",
         [&] {
             m_display->SetViewVisible(8, true);
             // Column 3 of the matrix is the view's origin in the world, so the ray goes straight
             // at the list.
             const glm::mat4 world = m_display->GetDisplayMatrix() * m_display->GetLayoutMatrix(8);
             onList = m_display->GetIntersection(eye, glm::normalize(glm::vec3(world[3]) - eye), 0, true, false);
             ASSERT_EQ(onList.view, 8);
             ASSERT_GT(onList.distance, 0.0f);
             m_display->CursorDown(onList);
             // The press was inside, so a release outside does not count as a click outside and
             // the list stays. The record still names view 8, which therefore gets the release.
             m_display->CursorUp(outside);
             EXPECT_TRUE(m_display->IsViewVisible(8));
         },
         {"8 press h0", "8 release h0"}},
        {"a new gesture after the outside release starts clean",
         [&] {
             // Neither the press inside nor the earlier click outside may be remembered here,
             // otherwise this lone release would close the list.
             m_display->CursorUp(outside);
             EXPECT_TRUE(m_display->IsViewVisible(8)) << "a release alone does not close it";
         },
         {"8 release h0"}},
    };
    for (const Step& step : steps)
    {
        step.act();
        EXPECT_EQ(TakeLog(), step.expected) << step.what;
    }
}

TEST_F(CoreTest, PlacementMatchesNumpy)
{
    struct Case
    {
        glm::vec3 eye;
        glm::vec3 direction;
        // True drops the vertical part of the gaze before placing, so the display stands upright;
        // false lets it follow the pitch.
        bool level;
    };
    const Case cases[] = {
        {{0.5f, -1.0f, 1.6f}, {0.3f, 0.8f, -0.4f}, false},
        {{0.5f, -1.0f, 1.6f}, {0.3f, 0.8f, -0.4f}, true},
        {{-2.0f, 1.0f, 1.2f}, {-0.6f, -0.2f, 0.5f}, true},
    };
    QX::Camera* camera = m_core->GetCamera();
    for (const Case& c : cases)
    {
        camera->SetPosition(c.eye);
        camera->SetDirection(c.direction);
        m_display->ResetPosition(c.level, true);
        // The reset is carried out by Update, so the matrices are compared only after it and once
        // nothing is pending.
        m_display->Update(0.0f);
        EXPECT_FALSE(m_display->IsResetPending());
        const std::shared_ptr<InteractivePoint> handle = m_display->GetHandleObject();
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(handle->m_enabled);
        // Recomputes the display's frame from the camera, and the handle's from the display: 0.52
        // down, 0.9 along the negative z axis, tilted by 7.5 degrees and turned by half a turn.
        const OrvTest::ProcessResult numpy = OrvTest::RunPython(std::string(VDTest::kNumpyMath) + R"(
e = vec(sys.argv[1]); d = vec(sys.argv[2]); d /= np.linalg.norm(d)
if sys.argv[3] == '1':
    d = np.array([d[0], d[1], 0.0]) / np.hypot(d[0], d[1])
D = place(e, d)
out('display', D)
offset = T(0, -0.4 - 0.12, -0.9) @ rot(-0.1308997, (1, 0, 0)) @ rot(np.pi, (0, 1, 0))
out('handle', D @ offset)
)",
                                                                {VDTest::Arg(camera->GetPosition()),
                                                                 VDTest::Arg(camera->GetDirection()),
                                                                 c.level ? "1" : "0"});
        ASSERT_EQ(numpy.exitCode, 0) << numpy.output;
        const std::vector<std::string> lines = OrvTest::SplitLines(numpy.output);
        ASSERT_EQ(lines.size(), 2u);
        VDTest::ExpectMatrixNear(m_display->GetDisplayMatrix(), VDTest::Parse(lines[0]), 1e-5, "display");
        // A reset moves the prompt's anchor along with the display, to the same matrix.
        VDTest::ExpectMatrixNear(m_display->GetPromptAnchor(), VDTest::Parse(lines[0]), 1e-5, "prompt anchor");
        VDTest::ExpectMatrixNear(handle->GetModelMatrix(), VDTest::Parse(lines[1]), 1e-5, "handle");
    }
}

TEST_F(CoreTest, ALevelledResetWithAVerticalGazeKeepsTheHeading)
{
    PlaceDisplay(glm::vec3(1.0f, 2.0f, 1.5f), glm::normalize(glm::vec3(1.0f, 1.0f, -0.2f)));
    const glm::mat4 before = m_display->GetDisplayMatrix();
    // Straight down and straight up have no horizontal part, so levelling them would normalize a
    // zero vector. The finite checks below catch the NaNs that would come of it.
    for (const glm::vec3 gaze : {glm::vec3(0.0f, 0.0f, -1.0f), glm::vec3(0.0f, 0.0f, 1.0f)})
    {
        m_core->GetCamera()->SetDirection(gaze);
        m_display->ResetPosition(true, true);
        m_display->Update(0.0f);
        const glm::mat4 after = m_display->GetDisplayMatrix();
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                ASSERT_TRUE(std::isfinite(after[c][r])) << c << r;
        // The same heading: the frame's axes are unchanged, only levelled.
        EXPECT_NEAR(glm::dot(glm::vec3(after[0]), glm::normalize(glm::vec3(before[0]))), 1.0f, 1e-5f);
        EXPECT_NEAR(after[2].z, 0.0f, 1e-6f) << "level";
        // 1.25 along the old heading, 0.1 below the eye.
        const glm::vec3 heading = -glm::normalize(glm::vec3(before[2].x, before[2].y, 0.0f));
        const glm::vec3 expected = glm::vec3(1.0f, 2.0f, 1.5f) + 1.25f * heading - glm::vec3(0, 0, 0.1f);
        EXPECT_NEAR(glm::distance(glm::vec3(after[3]), expected), 0.0f, 1e-5f);
    }
}

TEST_F(CoreTest, ToolMenusGrowAndShrinkOverAFifthOfASecond)
{
    PlaceDisplay();
    for (int pivot = 0; pivot < 3; ++pivot)
    {
        m_display->TransitionLeftToolMenu(1, pivot);
        // The right menu gets the mirrored pivot, so the two sides differ in two of the three
        // rounds and a mix-up would show.
        m_display->TransitionRightToolMenu(1, 2 - pivot);
        EXPECT_FLOAT_EQ(m_display->GetToolMenuProgress(false), 0.0f);
        std::vector<float> progress;
        std::string text;
        // The time adds up to 0.05, 0.1, 0.16, 0.21 and 0.26 seconds. Over 0.2 seconds that is
        // 0.25, 0.5 and 0.8, then 1.05 and 1.3, both held at 1.
        for (float dt : {0.05f, 0.05f, 0.06f, 0.05f, 0.05f})
        {
            m_display->Update(dt);
            progress.push_back(m_display->GetToolMenuProgress(false));
            const glm::mat4 left = m_display->GetLayoutMatrix(5);
            const glm::mat4 right = m_display->GetLayoutMatrix(4);
            text += (text.empty() ? "" : ";") + VDTest::Arg(left) + "|" + VDTest::Arg(right) + "|" +
                    std::to_string(m_display->GetToolMenuProgress(true));
        }
        // Full after 0.2 s, and it stays there.
        EXPECT_NEAR(progress[0], 0.25f, 1e-6f);
        EXPECT_NEAR(progress[1], 0.5f, 1e-6f);
        EXPECT_NEAR(progress[2], 0.8f, 1e-6f);
        EXPECT_FLOAT_EQ(progress[3], 1.0f);
        EXPECT_FLOAT_EQ(progress[4], 1.0f);
        // The menu is scaled by the progress about a point on its lower edge, which must stay in
        // place while it grows. That point is at -x, with x = 0.75 * 0.4 * 0.5875 * (1 - pivot):
        // 0.176 left of the middle for pivot 0, the middle for 1 and 0.176 to the right for 2.
        const OrvTest::ProcessResult numpy = OrvTest::RunPython(std::string(VDTest::kNumpyMath) + R"(
R, H, A = 1.175, 0.4, 0.5
aspect = 0.4 * R * A / 0.4
pivotL, pivotR = int(sys.argv[2]), 2 - int(sys.argv[2])
bad = 0
for i, step in enumerate(sys.argv[1].split(';')):
    left, right, progressR = step.split('|')
    p = [0.25, 0.5, 0.8, 1.0, 1.0][i]
    if abs(float(progressR) - p) > 1e-5:
        print('right progress', progressR, 'not', p); bad += 1
    for side, m, pivot in (('left', mat(left), pivotL), ('right', mat(right), pivotR)):
        x = 0.75 * H * aspect * (1 - pivot)
        sign = 1 if side == 'right' else -1
        E = T(sign * 0.7017544 * R, 0, 0.225) @ rot(-sign * 0.8, (0, 1, 0)) @ T(-x, -H, 0) @ S(p) @ T(x, H, 0)
        err = np.abs(E - m).max()
        if err > 1e-5:
            print(side, i, 'off by', err); bad += 1
sys.exit(1 if bad else 0)
)",
                                                                {text, std::to_string(pivot)});
        EXPECT_EQ(numpy.exitCode, 0) << "pivot " << pivot << ": " << numpy.output;
    }
    // Opening again restarts the growth from 0.
    m_display->TransitionLeftToolMenu(1, 1);
    EXPECT_FLOAT_EQ(m_display->GetToolMenuProgress(false), 0.0f);
    m_display->Update(0.1f);
    EXPECT_NEAR(m_display->GetToolMenuProgress(false), 0.5f, 1e-6f);
    m_display->Update(0.2f);
    // Closing shrinks it to nothing, then hides view 5.
    m_display->TransitionLeftToolMenu(0, 1);
    EXPECT_FLOAT_EQ(m_display->GetToolMenuProgress(false), 1.0f);
    m_display->Update(0.1f);
    EXPECT_NEAR(m_display->GetToolMenuProgress(false), 0.5f, 1e-6f);
    // Halfway through closing the view must still be shown; it is hidden only when the progress
    // reaches 0.
    EXPECT_TRUE(m_display->IsViewVisible(5));
    m_display->Update(0.1f);
    EXPECT_FALSE(m_display->IsViewVisible(5));
    EXPECT_FLOAT_EQ(m_display->GetToolMenuProgress(false), 0.0f);
    // Closing a hidden menu changes nothing.
    const glm::mat4 layout = m_display->GetLayoutMatrix(5);
    // A different pivot is passed on purpose: had the call started a transition, the layout would
    // have changed.
    m_display->TransitionLeftToolMenu(0, 2);
    m_display->Update(0.1f);
    EXPECT_FALSE(m_display->IsViewVisible(5));
    EXPECT_EQ(m_display->GetLayoutMatrix(5), layout);
}

TEST_F(CoreTest, PromptIsPlacedThroughThePoolAlsoWithOneWorker)
{
    TaskManager* pool = TaskManager::GetInstance();
    // The pass with a single worker shows that the placement does not need two tasks to run at the
    // same time.
    for (unsigned workers : {TaskManager::DefaultThreadCount(std::thread::hardware_concurrency()), 1u})
    {
        pool->SetThreadCount(workers);
        QX::Camera* camera = m_core->GetCamera();
        // Each pass has its own eye, so the anchor has to move in both and the comparison with the
        // former anchor cannot pass by chance.
        const glm::vec3 eye(workers == 1 ? -1.0f : 2.0f, 0.5f, 1.7f);
        const glm::vec3 gaze = glm::normalize(glm::vec3(0.2f, 1.0f, -0.3f));
        camera->SetPosition(eye);
        camera->SetDirection(gaze);
        // With true the prompt is also placed anew, through the pool, so it stays pending until
        // the completion has run.
        m_display->SetPromptHeight(0.25f, true);
        EXPECT_TRUE(m_display->IsPromptPending());
        const glm::mat4 before = m_display->GetPromptAnchor();
        ASSERT_TRUE(VDTest::PlacePrompt(*m_display)) << workers << " workers";
        EXPECT_NE(m_display->GetPromptAnchor(), before);
        EXPECT_FLOAT_EQ(m_display->GetPromptHeight(), 0.25f);
        int width = 0;
        int height = 0;
        m_display->GetFrameBuffer(7)->GetSize(width, height);
        EXPECT_EQ(width, 976);
        // For a height of 0.25 this is 976.95 / 1.5275 = 639.57, cut to 639.
        EXPECT_EQ(height, static_cast<int>(976.95f / (0.65f * 1.175f * 0.5f / 0.25f)));
        // The prompt uses the same placement as the display, from the camera's gaze without
        // levelling.
        const OrvTest::ProcessResult numpy = OrvTest::RunPython(std::string(VDTest::kNumpyMath) + R"(
e = vec(sys.argv[1]); d = vec(sys.argv[2]); d /= np.linalg.norm(d)
out('prompt', place(e, d))
)",
                                                                {VDTest::Arg(camera->GetPosition()),
                                                                 VDTest::Arg(camera->GetDirection())});
        ASSERT_EQ(numpy.exitCode, 0) << numpy.output;
        VDTest::ExpectMatrixNear(m_display->GetPromptAnchor(), VDTest::Parse(numpy.output), 1e-5, "prompt");
    }
    // The pool is shared by the whole process, so the single worker must not be left behind for
    // other tests.
    pool->SetThreadCount(TaskManager::DefaultThreadCount(std::thread::hardware_concurrency()));
    // A display gone before the completion runs is left alone.
    m_display->SetPromptHeight(0.2f, true);
    // Destroys the core while the placement is still pending. From here on m_display must not be
    // touched.
    m_core.reset();
    // Keeps updating the pool for half a second, so that a late completion has time to run on this
    // thread. Nothing is compared: the check is that the loop ends without a crash.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < deadline)
    {
        pool->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
