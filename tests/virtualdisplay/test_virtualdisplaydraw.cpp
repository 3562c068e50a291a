// The virtual display's drawing under Xvfb: panels against their
// numpy-projected chord rectangles, the brightness, the stencil of the
// prompt, the fade-in, the radial markers as instanced spheres and the
// cursor sprite.
#include "vdtestsupport.h"

#include <chrono>
#include <thread>

#include "configsettings/configmanager.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxscene/renderlist.h"
#include "taskmanager/taskmanager.h"

namespace
{
// The render target, its viewport, Project and ReadScene share this size, so a projected pixel
// indexes straight into the picture that was read back.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
const glm::ivec3 kBackground(20, 20, 20);
// The view colours are sRGB bytes and don't reach the scene unchanged. With brightness 0.8,
// DecodedScaled turns (200, 60, 30) into (118, 9, 3), and that is what the tests look for. The
// background is cleared straight into the scene and is compared as it stands.
const glm::ivec3 kMainColour(200, 60, 30);
const glm::ivec3 kBarColour(40, 170, 90);
const glm::ivec3 kPromptColour(30, 90, 220);

// The camera the panels are drawn with: 1.5 m behind the user, the display
// (1.25 m ahead, 0.1 m down) in the middle of the picture.
GeometryTest::View PanelView()
{
    // This camera draws the panels but doesn't place them: the display takes its pose from the
    // core's camera in SetUp. The eye is 2.75 m from the display along y.
    GeometryTest::View view;
    view.eye = glm::vec3(0.0f, -1.5f, -0.3f);
    view.target = glm::vec3(0.0f, 1.25f, -0.35f);
    view.fov = 30.0f;
    return view;
}

class PanelDraw : public VDTest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // An ASSERT in the base SetUp returns from that function alone, so without this check the
        // code below would go on with a core that may not exist.
        if (HasFatalFailure())
            return;
        // A display of its own with a finely divided grid, so the panels
        // really bend; placed in front of a user at the origin looking +y.
        m_panel.reset(new VirtualDisplay());
        // The Python script repeats 1.175, 0.4 and 0.5 as R, H and A, the cursor test repeats the
        // radius, and the triangle count follows from 33 x 3. Change them together.
        m_panel->Init(m_core.get(), 33, 3, glm::vec2(1.175f, 0.4f), 0.5f);
        m_panel->SetHandleObject(std::make_shared<InteractivePoint>());
        QX::Camera* camera = m_core->GetCamera();
        // The user's pose has to be set before Update, which places the display by it. Tests read
        // GetDisplayMatrix afterwards and build their expected positions on it.
        camera->SetPosition(glm::vec3(0.0f));
        camera->SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
        m_panel->Update(0.0f);
        // Views 2 to 6 are hidden so that views 0 and 1 can be measured alone; a test that needs
        // another one shows it again itself.
        for (int view = 2; view <= 6; ++view)
            m_panel->SetViewVisible(view, false);
        // With sRGB writes off, the clear colours are stored in the views byte for byte.
        // DecodedScaled relies on this, since it models one decode on sampling and no encode
        // before it.
        glDisable(GL_FRAMEBUFFER_SRGB);
        ClearView(0, kMainColour);
        ClearView(1, kBarColour);
        // This is the factor 0.8 that the tests pass to DecodedScaled.
        ConfigManager::SetFloatVariable("menuBrightness", 0.8f);

        m_scene.reset(new QX::FrameBuffer());
        // The prompt test needs a stencil buffer and the sphere test a depth buffer, so both are
        // requested before Create allocates the target.
        m_scene->SetDepthStencil(true);
        ASSERT_EQ(m_scene->Create(kWidth, kHeight, true, false, true, false), 0);
        m_camera = PanelView().Camera();
    }
    void TearDown() override
    {
        // Unbinding and switching the stencil test off keeps a test that stopped halfway from
        // passing its GL state on to the next one.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_STENCIL_TEST);
        // The GL objects are released by hand, because the fixture's members would otherwise be
        // destroyed after the base TearDown had already run.
        m_scene.reset();
        m_panel.reset();
        CoreTest::TearDown();
    }

    void ClearView(int view, const glm::ivec3& colour)
    {
        // There is no glClear here: Bind does the clearing with the current clear colour, so the
        // colour must be set first. It stays set afterwards.
        glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f);
        m_panel->Bind(view);
        m_panel->UnBind();
    }
    void ClearTarget(const glm::ivec3& colour)
    {
        // The target stays bound with its viewport set, so whatever a test draws next lands in it.
        // Depth testing is left off, which makes drawing order decide what is on top; a test that
        // wants depth must enable it after this call.
        m_scene->Bind();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
    }
    OrvTest::Pixels<uint8_t> ReadScene()
    {
        m_scene->Bind();
        return OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    }
    // Pixel (column, row from the top) of a world point.
    glm::vec2 Project(const glm::vec3& point)
    {
        // The divide by w needs a point in front of the camera. The y axis is flipped because
        // picture rows count downwards: ndc (0, 0) gives pixel (160, 120), and ndc y = 1 gives row
        // 0.
        const glm::vec4 clip = m_camera.GetProjectionMatrix() * m_camera.GetViewMatrix() * glm::vec4(point, 1.0f);
        const glm::vec3 ndc = glm::vec3(clip) / clip.w;
        return glm::vec2((ndc.x + 1.0f) * 0.5f * kWidth, (1.0f - ndc.y) * 0.5f * kHeight);
    }
    glm::ivec3 At(const OrvTest::Pixels<uint8_t>& picture, const glm::vec2& pixel)
    {
        // Fractions are cut off, which picks the pixel containing the point. The point must lie
        // inside the picture, as no range is checked here.
        const int x = static_cast<int>(pixel.x);
        const int y = static_cast<int>(pixel.y);
        return glm::ivec3(picture.At(x, y, 0), picture.At(x, y, 1), picture.At(x, y, 2));
    }
    glm::vec3 ViewCentre(int layout, const glm::mat4& anchor)
    {
        // Column 3 of a layout matrix is its translation, so this is the panel's origin carried
        // into the world by the anchor. The index is a layout, not a view number: the prompt is
        // view 7 but uses layout 12.
        return glm::vec3(anchor * m_panel->GetLayoutMatrix(layout)[3]);
    }
    // Views store sRGB: bytes cleared into one with sRGB writes off come
    // back decoded into this linear target, times the brightness.
    static glm::ivec3 DecodedScaled(const glm::ivec3& colour, float factor)
    {
        glm::vec3 linear;
        for (int i = 0; i < 3; ++i)
        {
            // This is the standard sRGB decode, with its linear piece near black. For 200, c is
            // 0.784 and the linear value about 0.578; times 0.8 and 255 that makes 118.
            const float c = colour[i] / 255.0f;
            linear[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        // The conversion to integers truncates, so adding 0.5 rounds to the nearest level.
        return glm::ivec3(linear * factor * 255.0f + 0.5f);
    }

    std::unique_ptr<VirtualDisplay> m_panel;
    std::unique_ptr<QX::FrameBuffer> m_scene;
    QX::Camera m_camera;
};

bool Near(const glm::ivec3& a, const glm::ivec3& b, int tolerance)
{
    // Each channel must be within the tolerance, bounds included; a tolerance of 0 asks for an
    // exact match.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
std::string Text(const glm::ivec3& c)
{
    // The comma-separated form serves failure messages and is also the argument format the Python
    // script reads back into a colour.
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}
} // namespace

TEST_F(PanelDraw, PanelsCoverTheirChordRectanglesWithTheirPicturesTimesBrightness)
{
    ClearTarget(kBackground);
    // The second argument switches the main views on. The third is false just in the pass that
    // runs with the stencil test enabled.
    m_panel->Draw(&m_camera, true, true);
    const OrvTest::Pixels<uint8_t> picture = ReadScene();
    // numpy places the chord rectangles of views 0 and 1 from the table,
    // projects them, fills them with PIL and compares: IoU of each view's
    // silhouette (pixels of its colour) and the colour inside.
    const OrvTest::ProcessResult checked = OrvTest::CheckPixels(std::string(GeometryTest::kProjection) + R"(
from PIL import Image, ImageDraw
picture = np.load(sys.argv[1]).astype(int)
cam = camera(sys.argv[2])
D = vec(sys.argv[3]).reshape(4, 4).T
R, H, A = 1.175, 0.4, 0.5
def rot(angle, axis):
    a = np.asarray(axis, float); a /= np.linalg.norm(a)
    K = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    m = np.eye(4); m[:3, :3] = np.eye(3) + np.sin(angle) * K + (1 - np.cos(angle)) * K @ K; return m
T = np.eye(4); T[:3, 3] = (0, -0.12 - H - 0.05, 0.05)
views = {0: (D, R * np.sin(A), H, vec(sys.argv[4])),
         1: (D @ T @ rot(0.2, (-1, 0, 0)), R * np.sin(0.612 * A), 0.12, vec(sys.argv[5]))}
problems = []
notes = []
for view, (M, w, h, colour) in views.items():
    corners = np.array([M @ [x, y, 0, 1] for x, y in ((-w, -h), (w, -h), (w, h), (-w, h))])[:, :3]
    px, py, _ = project(corners, cam)
    mask = Image.new('L', (picture.shape[1], picture.shape[0]), 0)
    ImageDraw.Draw(mask).polygon(list(zip(px, py)), fill=1)
    expected = np.array(mask, dtype=bool)
    drawn = np.abs(picture[:, :, :3] - colour).max(axis=2) <= 6
    iou = (expected & drawn).sum() / max((expected | drawn).sum(), 1)
    inner = Image.new('L', mask.size, 0)
    cx, cy = px.mean(), py.mean()
    ImageDraw.Draw(inner).polygon(list(zip(cx + 0.8 * (px - cx), cy + 0.8 * (py - cy))), fill=1)
    inner = np.array(inner, dtype=bool)
    off = np.abs(picture[inner][:, :3] - colour).max(axis=1)
    notes.append('view %d IoU %.3f, inner pixels %d, worst %d' % (view, iou, inner.sum(), off.max()))
    if iou < 0.9:
        problems.append('view %d IoU %.3f' % (view, iou))
    if inner.sum() < 200 or off.max() > 6:
        problems.append('view %d colour off by %d inside' % (view, off.max()))
check(problems, '; '.join(notes))
)",
                                                              picture,
                                                              {PanelView().Arg(), VDTest::Arg(m_panel->GetDisplayMatrix()),
                                                               Text(DecodedScaled(kMainColour, 0.8f)),
                                                               Text(DecodedScaled(kBarColour, 0.8f))});
    // The script compares bent panels with flat rectangles, so it accepts an overlap of 0.9.
    // Colour is judged inside the rectangle shrunk to 80 percent, where edge pixels can't disturb
    // it, and at least 200 pixels must remain there. The output carries the measured values into
    // the failure message.
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    // The menu closed: neither main view is drawn.
    ClearTarget(kBackground);
    m_panel->Draw(&m_camera, false, true);
    const OrvTest::Pixels<uint8_t> closed = ReadScene();
    EXPECT_TRUE(Near(At(closed, Project(ViewCentre(0, m_panel->GetDisplayMatrix()))), kBackground, 2));
}

TEST_F(PanelDraw, AShownPromptHidesTheMainScreenBehindIt)
{
    m_panel->SetPromptHeight(0.175f, true);
    // The prompt's anchor is read below to find its pixel, so the test can't go on unless placing
    // it succeeded.
    ASSERT_TRUE(VDTest::PlacePrompt(*m_panel));
    m_panel->SetViewVisible(7, true);
    ClearView(7, kPromptColour);
    const glm::vec2 prompt = Project(ViewCentre(12, m_panel->GetPromptAnchor()));
    // The main panel reaches 0.4 above its centre, so 0.33 is a point just under its top edge,
    // away from the prompt. It shows that the stencil cuts out the prompt's area and not the whole
    // main screen.
    const glm::vec2 mainTop = Project(glm::vec3(m_panel->GetDisplayMatrix() * glm::vec4(0.0f, 0.33f, 0.0f, 1.0f)));
    const glm::ivec3 promptColour = DecodedScaled(kPromptColour, 0.8f);
    const glm::ivec3 mainColour = DecodedScaled(kMainColour, 0.8f);

    ClearTarget(kBackground);
    glEnable(GL_STENCIL_TEST);
    // Pixels that pass get the reference value written, so the prompt, drawn first, marks its area
    // and the main screen is rejected there. With depth testing off, the stencil alone decides.
    // The comparison function isn't set here and is left to Draw.
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    m_panel->Draw(&m_camera, true, false);
    glDisable(GL_STENCIL_TEST);
    const OrvTest::Pixels<uint8_t> stencilled = ReadScene();
    EXPECT_TRUE(Near(At(stencilled, prompt), promptColour, 3)) << Text(At(stencilled, prompt));
    EXPECT_TRUE(Near(At(stencilled, mainTop), mainColour, 3)) << Text(At(stencilled, mainTop));

    // Without the stencil the main screen, drawn later, covers the prompt.
    ClearTarget(kBackground);
    m_panel->Draw(&m_camera, true, true);
    const OrvTest::Pixels<uint8_t> plain = ReadScene();
    EXPECT_TRUE(Near(At(plain, prompt), mainColour, 3)) << Text(At(plain, prompt));
}

TEST_F(PanelDraw, TheMainViewsFadeInOverHalfASecond)
{
    const glm::vec2 centre = Project(ViewCentre(0, m_panel->GetDisplayMatrix()));
    ClearTarget(kBackground);
    m_panel->Draw(&m_camera, true, true);
    EXPECT_TRUE(Near(At(ReadScene(), centre), DecodedScaled(kMainColour, 0.8f), 3)) << "opaque before any fade";

    // Despite the name, what follows this call is a fade-in: the main views start out almost
    // invisible and come back to full opacity.
    m_panel->TrigerFadeOut();
    ClearTarget(kBackground);
    m_panel->Draw(&m_camera, true, true);
    const glm::ivec3 faint = At(ReadScene(), centre);
    // The reds of background and panel are 20 and 118, so a tolerance of 8 admits roughly 8
    // percent opacity for the time that passes between trigger and draw.
    EXPECT_TRUE(Near(faint, kBackground, 8)) << Text(faint);

    // The fade runs on real time, as no step is handed to the display between the draws. 600 ms
    // leaves a margin over the half second.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ClearTarget(kBackground);
    m_panel->Draw(&m_camera, true, true);
    const glm::ivec3 full = At(ReadScene(), centre);
    EXPECT_TRUE(Near(full, DecodedScaled(kMainColour, 0.8f), 3)) << Text(full);
}

TEST_F(PanelDraw, RadialMarkersAreInstancedSpheresTheSelectedOneLarger)
{
    PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer();
    ASSERT_NE(spheres, nullptr);
    // The renderer belongs to the core, so instances queued earlier are dropped to make the counts
    // below start from zero.
    spheres->Clear();
    m_panel->SetViewVisible(6, false);
    auto primary = std::make_shared<ScriptedController>("right", 1);
    auto secondary = std::make_shared<ScriptedController>("left", 2);
    // A radial menu whose frame, turned as the display turns it, is the
    // world's: its sections lie in the x-z plane at y = 0.6.
    const glm::mat4 radial = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.6f, 0.0f)) *
                             glm::rotate(glm::mat4(1.0f), -1.5707964f, glm::vec3(1.0f, 0.0f, 0.0f));
    m_panel->SetRadialTransform(radial, true);
    // Bit 9 names no section and is ignored.
    m_panel->SetActiveRadialSections(true, 0x2FF & ~(1 << 2));
    // The mask 0x2FF has bits 0 to 7 and 9 set. Without bit 2, and with bit 9 ignored, sections 0,
    // 1, 3, 4, 5, 6 and 7 remain, which gives the 7 instances expected below. The selected section
    // 3 is among them.
    m_panel->SetSelectedRadial(3, true);

    // Without a primary controller nothing is queued.
    m_panel->SetViewVisible(13, true);
    m_panel->SetControllers(nullptr, secondary);
    // The panel's Draw just queues the spheres; they reach the picture when the renderer's own
    // Draw is called further down.
    m_panel->Draw(&m_camera, false, true);
    EXPECT_EQ(spheres->GetInstanceCount(), 0);
    m_panel->SetControllers(primary, secondary);
    m_panel->Draw(&m_camera, false, true);
    EXPECT_EQ(spheres->GetInstanceCount(), 7);

    // The sphere renderer is handed no camera, so this view is assigned to the core's camera,
    // unlike the panels, which are drawn with m_camera.
    GeometryTest::View view;
    view.eye = glm::vec3(0.0f, 0.0f, 0.0f);
    view.target = glm::vec3(0.0f, 0.6f, 0.0f);
    view.fov = 40.0f;
    *m_core->GetCamera() = view.Camera();
    QX::RenderList list;
    ClearTarget(glm::ivec3(255));
    // Update closes the running count and publishes it. Calling it right before and right after
    // the draw leaves exactly that draw in GetDrawCalls.
    QX::FrameRateCounter::GetInstance()->Update(0.01f);
    // ClearTarget has switched depth testing off, so this has to come after it.
    glEnable(GL_DEPTH_TEST);
    spheres->Draw(list);
    QX::FrameRateCounter::GetInstance()->Update(0.01f);
    EXPECT_EQ(QX::FrameRateCounter::GetInstance()->GetDrawCalls(), 1) << "one instanced call";
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    const OrvTest::Pixels<uint8_t> picture = ReadScene();
    // Each active section's sphere where numpy puts it: the centre plus 0.1
    // along the section's direction; the selected one 1.25 times the size.
    const OrvTest::ProcessResult checked = OrvTest::CheckPixels(std::string(GeometryTest::kProjection) + R"(
picture = np.load(sys.argv[1]).astype(int)
cam = camera(sys.argv[2])
dirs = {0: (0, 0, -1), 1: (0, 0, 1), 3: (1, 0, 0), 4: (-0.55, 0, -1), 5: (0.55, 0, -1), 6: (-0.55, 0, 1),
        7: (0.55, 0, 1)}
mask = ink(picture)
problems, notes, areas = [], [], {}
for section, d in dirs.items():
    p = np.array([0, 0.6, 0]) + 0.1 * np.array(d, float)
    x, y, _ = project(p, cam)
    x, y = x[0], y[0]
    r = 12
    window = mask[int(y) - r:int(y) + r + 1, int(x) - r:int(x) + r + 1]
    ys, xs = np.nonzero(window)
    if len(xs) < 20:
        problems.append('section %d: no sphere at %.1f,%.1f' % (section, x, y)); continue
    cx, cy = xs.mean() + int(x) - r + 0.5, ys.mean() + int(y) - r + 0.5
    areas[section] = len(xs)
    notes.append('%d: %.1f,%.1f (%d px)' % (section, cx - x, cy - y, len(xs)))
    if abs(cx - x) > 1.5 or abs(cy - y) > 1.5:
        problems.append('section %d centred %.1f,%.1f off' % (section, cx - x, cy - y))
x, y, _ = project(np.array([-0.1, 0.6, 0]), cam)
if mask[int(y[0]) - 6:int(y[0]) + 7, int(x[0]) - 6:int(x[0]) + 7].any():
    problems.append('the inactive section 2 is drawn')
if areas and 3 in areas:
    others = [a for s, a in areas.items() if s != 3]
    if not areas[3] > 1.35 * max(others):
        problems.append('selected %d px, others up to %d' % (areas[3], max(others)))
check(problems, '; '.join(notes))
)",
                                                              picture, {view.Arg()});
    // A sphere 1.25 times as large covers about 1.56 times the pixels; the script asks for more
    // than 1.35 times the largest other one, which leaves room for coarse edges. The diagonal
    // directions aren't normalised, so those spheres sit about 0.114 from the centre instead of
    // 0.1.
    EXPECT_EQ(checked.exitCode, 0) << checked.output;

    // Cleared after the frame: nothing drawn, blending left as it was.
    spheres->Clear();
    EXPECT_EQ(spheres->GetInstanceCount(), 0);
    // Both starting states are tried, because a Draw that returns early with no instances could
    // otherwise leave blending forced one way, and a single state might hide it.
    for (const bool blending : {false, true})
    {
        if (blending)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        ClearTarget(glm::ivec3(255));
        spheres->Draw(list);
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, blending);
        const OrvTest::Pixels<uint8_t> empty = ReadScene();
        EXPECT_TRUE(Near(At(empty, glm::vec2(kWidth / 2, kHeight / 2)), glm::ivec3(255), 0));
    }
    glDisable(GL_BLEND);
}

TEST_F(PanelDraw, OneDrawCallPerShownPanel)
{
    m_panel->SetViewVisible(2, true);
    m_panel->SetViewVisible(6, true);
    QX::FrameRateCounter* counter = QX::FrameRateCounter::GetInstance();
    ClearTarget(kBackground);
    // The first Update discards what SetUp and ClearTarget may have counted, so the second one
    // reports the panel's Draw alone.
    counter->Update(0.01f);
    m_panel->Draw(&m_camera, true, true);
    counter->Update(0.01f);
    // Views 6, 0, 1 and 2: 33 x 3 grid vertices make 2 x 32 x 2 triangles each.
    EXPECT_EQ(counter->GetDrawCalls(), 4);
    EXPECT_EQ(counter->GetTriangles(), 4 * 128);
}

TEST_F(PanelDraw, TheCursorIsATwentyPixelSpriteAtTheHitPoint)
{
    // The primary hand's ray meets view 1 at (0.3, -0.4) of the panel.
    const float R = 1.175f;
    const glm::mat4 bar = m_panel->GetDisplayMatrix() * m_panel->GetLayoutMatrix(1);
    // View 1 is half as wide as R * sin(0.306), about 0.354, and half as high as 0.12. The
    // fractions 0.3 and -0.4 therefore give the local point (0.106, -0.048).
    const glm::vec3 point(bar * glm::vec4(0.3f * R * std::sin(0.306f), -0.4f * 0.12f, 0.0f, 1.0f));
    // This is more than a query: it records the hit for hand 0, and DrawCursor later takes the
    // sprite's position from it. It must run before the cursor is drawn.
    const MenuViewIntersection hit =
        m_panel->GetIntersection(glm::vec3(0.0f), glm::normalize(point), 0, true, false);
    ASSERT_EQ(hit.view, 1);
    // Bind clears view 1 to this black, so a red value above 12 can be counted as part of the
    // sprite.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glDisable(GL_BLEND);
    m_panel->Bind(1);
    m_panel->DrawCursor(1);
    m_panel->UnBind();
    m_panel->GetFrameBuffer(1)->BindForRead();
    const OrvTest::Pixels<uint8_t> view = OrvTest::ReadRGBA(0, 0, 919, 306);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The bounds start inside out, so the first bright pixel sets all four. If none is found,
    // right stays -1 and the assertion after the loop stops the test.
    int left = 919, right = -1, top = 306, bottom = -1;
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x)
            if (view.At(x, y, 0) > 12)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "no cursor drawn";
    // Both bounds are inclusive, hence the + 1 in the size.
    EXPECT_NEAR(right - left + 1, 20, 1);
    EXPECT_NEAR(bottom - top + 1, 20, 1);
    // Rows are read top first; the panel's +y is up.
    const float cx = (0.3f + 1.0f) * 0.5f * 919.0f;
    // The fractions run from -1 to 1 across the panel, so the expected centre is x = 0.65 * 919 =
    // 597.35 and y = 0.7 * 306 = 214.2.
    const float cy = (1.0f - (-0.4f + 1.0f) * 0.5f) * 306.0f;
    // Adding 1 before halving gives the middle of the covered pixels, not of their indices:
    // columns 587 to 606 have their centre at 597.0.
    EXPECT_NEAR((left + right + 1) * 0.5f, cx, 1.0f);
    EXPECT_NEAR((top + bottom + 1) * 0.5f, cy, 1.0f);
    EXPECT_GT(view.At(static_cast<int>(cx), static_cast<int>(cy), 0), 240) << "the sprite's white middle";
    // A hidden cursor draws nothing.
    m_panel->HideCursor(0);
    // Binding again clears the view, with the black clear colour still set, so the sprite from the
    // first pass is gone and a zero below proves that nothing new was drawn.
    m_panel->Bind(1);
    m_panel->DrawCursor(1);
    m_panel->UnBind();
    m_panel->GetFrameBuffer(1)->BindForRead();
    const OrvTest::Pixels<uint8_t> none = OrvTest::ReadRGBA(0, 0, 919, 306);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // This is the same pixel that was nearly white while the cursor was shown.
    EXPECT_EQ(none.At(static_cast<int>(cx), static_cast<int>(cy), 0), 0);
}
