// GUI trees drawn on a real context: a panel with a button, a check box and
// a label in a 320 x 240 target, checked against the rectangles numpy
// computes from the constraints and against PIL's text; the check box's
// shader values; the avatar head of a triangle mesh; and a frame loop of
// about 300 elements that allocates nothing and looks up no uniform.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <epoxy/gl.h>
#include <unistd.h>
#include <glm/gtc/matrix_transform.hpp>

#include "../qxtextengine/texttestsupport.h"
#include "avatarmanager/avatarmanager.h"
#include "common/allocationwatch.h"
#include "common/glfixture.h"
#include "common/textreading.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "guidrawfixture.h"
#include "guidrawsupport.h"
#include "guitestsupport.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgui/guitrianglemesh.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace
{
const char* const kGuiTraceChild = "ORV_GUI_TRACE_CHILD";
const char* const kGuiFrameMarker = "gui frames begin";

using GuiDraw::Context;
using GuiDraw::GUIDrawTest;
using GuiDraw::kHeight;
using GuiDraw::kWidth;
using GuiDraw::ViewProjection;

// argv: read-back, checked (0 or 1). The picture numpy paints from the
// constraints (pixels from the top-left, points are pixels): the blue panel
// at (20, 20) 280 x 200, in it the red button at (20, 20) 100 x 40 and the
// green check box at (160, 20) 40 x 40 with a frame of 3 pixels (15 % of
// its half width) whose inside is green when checked and 15 % green over the
// panel when not. Pixels within 1 of an edge are not compared, nor is the label's
// strip; everywhere else the colours must agree within 2.
const char* const kPanelCheck = R"PY(
import sys
import numpy as np
shot = np.load(sys.argv[1])[..., :3].astype(float)
checked = sys.argv[2] == '1'
H, W = shot.shape[:2]
want = np.zeros((H, W, 3))
skip = np.zeros((H, W), bool)
def paint(x, y, w, h, colour):
    want[y:y + h, x:x + w] = colour
    for yy in (y, y + h):
        skip[max(yy - 1, 0):yy + 1, max(x - 1, 0):x + w + 1] = True
    for xx in (x, x + w):
        skip[max(y - 1, 0):y + h + 1, max(xx - 1, 0):xx + 1] = True
paint(20, 20, 280, 200, (0, 0, 255))
paint(40, 40, 100, 40, (255, 0, 0))
paint(180, 40, 40, 40, (0, 255, 0))
inner = (0, 255, 0) if checked else (0, 0.15 * 255, 0.85 * 255)
paint(183, 43, 34, 34, inner)
skip[150:175, 30:200] = True
bad = (np.abs(want - shot).max(axis=2) > 2) & ~skip
if bad.any():
    ys, xs = np.nonzero(bad)
    print('%d pixels differ, first at x %d y %d: %s, expected %s' % (len(ys), xs[0], ys[0], shot[ys[0], xs[0]], want[ys[0], xs[0]]))
    sys.exit(1)
print('%d pixels agree' % np.count_nonzero(~skip))
)PY";
} // namespace

TEST_F(GUIDrawTest, PanelButtonCheckBoxAndLabelFillTheirRectangles)
{
    GUIElement root;
    root.SetNameAndActor("root", nullptr);
    GuiTest::Fill(root);
    GUIElement* panel = GuiDraw::PlacePt(root, new GUIElement(), "panel", 20, 20, 280, 200);
    panel->SetRenderProxy(GuiDraw::MakeProxy("Sprite", glm::vec4(0, 0, 1, 1)));
    GUIButton* button = GuiDraw::PlacePt(*panel, new GUIButton(), "button", 20, 20, 100, 40);
    button->SetRenderProxy(GuiDraw::MakeProxy("Sprite", glm::vec4(1, 0, 0, 1)));
    GUICheckBox* box = GuiDraw::PlacePt(*panel, new GUICheckBox(), "box", 160, 20, 40, 40);
    box->SetRenderProxy(GuiDraw::MakeProxy("CheckBox", glm::vec4(0, 1, 0, 1)));
    box->SetChecked(true);
    GUILabel* label = GuiDraw::PlacePt(*panel, new GUILabel(), "label", 20, 120, 200, 30);
    label->SetTextAndFont("Orvane 1.0", TextEngine::GetInstance()->AddFontStyle("label", 20, 0, 0), true);
    label->m_alignment = TextEngine::ALIGN_LEFT | TextEngine::ALIGN_BOTTOM;
    QX::EventManager manager;
    root.RegisterEvents(&manager, 1);

    QX::Material* boxMaterial = box->GetRenderProxy().GetMaterial().get();
    const auto shaderValue = [boxMaterial](const char* name) {
        const QX::Parameter* parameter = boxMaterial->GetTemplate()->GetParameter(name);
        EXPECT_NE(parameter, nullptr) << name;
        float value = -1.0f;
        if (parameter)
            std::memcpy(&value, &boxMaterial->values[parameter->GetWordOffset()], sizeof(value));
        return value;
    };
    EXPECT_EQ(shaderValue("u_checked"), 1.0f);
    EXPECT_EQ(shaderValue("u_enabled"), 1.0f);

    for (bool checked : {true, false})
    {
        box->SetChecked(checked);
        EXPECT_EQ(shaderValue("u_checked"), checked ? 1.0f : 0.0f);
        Clear();
        root.Layout(Context(), 0.016f, true);
        label->m_visible = false;
        root.Draw(ViewProjection(), true);
        const OrvTest::ProcessResult check =
            OrvTest::CheckPixels(kPanelCheck, OrvTest::ReadRGBA(0, 0, kWidth, kHeight), {checked ? "1" : "0"});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
    box->SetEnabled(false);
    EXPECT_EQ(shaderValue("u_enabled"), 0.0f);

    // The label alone: its text at its corner offset, left and bottom
    // aligned, as PIL lays out the same glyphs.
    Clear();
    label->m_visible = true;
    label->Draw(ViewProjection(), true);
    TextEngine::GetInstance()->Flush();
    const glm::vec2 position = label->GetCornerOffset() / label->GetUnitsPerPixel();
    EXPECT_NEAR(position.x, 40.0f, 1e-3f);
    EXPECT_NEAR(position.y, 170.0f, 1e-3f);
    // The engine cuts the position to whole pixels, as the check does.
    TextTest::CheckLayout(OrvTest::ReadRGBA(0, 0, kWidth, kHeight), {"Orvane 1.0"}, 20, position,
                          label->m_alignment);

    // Hidden or empty, it draws nothing.
    Clear();
    label->m_visible = false;
    label->Draw(ViewProjection(), true);
    label->m_visible = true;
    label->SetTextAndFlag("", true);
    label->Draw(ViewProjection(), true);
    TextEngine::GetInstance()->Flush();
    const OrvTest::Pixels<uint8_t> empty = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    for (uint8_t value : empty.data)
        ASSERT_EQ(value, 0);
}

// argv: read-back, element rectangle (left, top, right, bottom pixels). Ink
// must lie inside the rectangle, and there must be some.
const char* const kInkInside = R"PY(
import sys
import numpy as np
shot = np.load(sys.argv[1])[..., :3].astype(int)
left, top, right, bottom = [int(v) for v in sys.argv[2].split(',')]
ink = shot.max(axis=2) > 12
ys, xs = np.nonzero(ink)
if len(ys) < 50:
    print('only %d ink pixels' % len(ys)); sys.exit(1)
if xs.min() < left or xs.max() >= right or ys.min() < top or ys.max() >= bottom:
    print('ink spans x %d..%d y %d..%d, outside the rectangle' % (xs.min(), xs.max(), ys.min(), ys.max())); sys.exit(1)
cx, cy = xs.mean(), ys.mean()
if abs(cx - (left + right) / 2) > 20 or abs(cy - (top + bottom) / 2) > 20:
    print('ink centred at %.1f %.1f' % (cx, cy)); sys.exit(1)
print('%d ink pixels in x %d..%d y %d..%d' % (len(ys), xs.min(), xs.max(), ys.min(), ys.max()))
)PY";

// argv: read-back, caption, font, size in pixels, rectangle (left, top,
// right, bottom pixels from the top-left), PIL anchor: the caption's ink
// (brightness over 96) against PIL's at that point of the rectangle, IoU
// 0.8 or more.
const std::string kCaptionCheck = std::string(OrvTest::kCaptionPlacement) + R"PY(
import sys
ink = np.load(sys.argv[1])[..., :3].max(axis=2) > 96
iou, line = placed(ink, sys.argv[2], sys.argv[3], int(sys.argv[4]),
                   [float(v) for v in sys.argv[5].split(',')], sys.argv[6], 40)
print(line)
sys.exit(0 if iou >= 0.8 else 1)
)PY";

// argv: read-back, rectangle (left, top, right, bottom pixels), edge (top or
// bottom), reach in pixels. All ink lies in the rectangle, and its nearest
// row to that edge is no farther from it than the reach.
const char* const kInkAtEdge = R"PY(
import sys
import numpy as np
ink = np.load(sys.argv[1])[..., :3].max(axis=2) > 96
left, top, right, bottom = [int(v) for v in sys.argv[2].split(',')]
edge, reach = sys.argv[3], int(sys.argv[4])
ys, xs = np.nonzero(ink)
if len(ys) < 50:
    print('only %d ink pixels' % len(ys)); sys.exit(1)
print('ink x %d..%d y %d..%d' % (xs.min(), xs.max(), ys.min(), ys.max()))
inside = xs.min() >= left and xs.max() < right and ys.min() >= top and ys.max() < bottom
gap = ys.min() - top if edge == 'top' else bottom - 1 - ys.max()
sys.exit(0 if inside and gap <= reach else 1)
)PY";

// A label that fills a button puts its caption where its alignment says,
// inside the button, as PIL places the same DejaVu text in that rectangle;
// lines of a taller label stack down from the top, or up from the bottom.
TEST_F(GUIDrawTest, CaptionsSitInTheirRectangleByTheirAlignment)
{
    GUIElement root;
    root.SetNameAndActor("root", nullptr);
    GuiTest::Fill(root);
    // (40, 60) to (280, 140) in pixels.
    GUIButton* button = GuiDraw::PlacePt(root, new GUIButton(), "button", 40, 60, 240, 80);
    GUILabel* label = new GUILabel();
    label->SetNameAndActor("caption", nullptr);
    GuiTest::Fill(*label);
    button->AddChild(label);
    constexpr int kSize = 20;
    label->SetTextAndFont("Histogram", TextEngine::GetInstance()->AddFontStyle("caption", kSize, 0, 0), true);
    using E = TextEngine;
    const struct
    {
        int alignment;
        const char* anchor;
    } cases[] = {{E::ALIGN_HCENTER | E::ALIGN_VCENTER, "mm"}, {E::ALIGN_LEFT | E::ALIGN_VCENTER, "lm"},
                 {E::ALIGN_RIGHT | E::ALIGN_VCENTER, "rm"},   {E::ALIGN_HCENTER | E::ALIGN_TOP, "ma"},
                 {E::ALIGN_HCENTER | E::ALIGN_BOTTOM, "ms"},  {E::ALIGN_RIGHT | E::ALIGN_BOTTOM, "rs"}};
    for (const auto& c : cases)
    {
        label->m_alignment = c.alignment;
        Clear();
        root.Layout(Context(), 0.016f, true);
        root.Draw(ViewProjection(), true);
        TextEngine::GetInstance()->Flush();
        const OrvTest::ProcessResult check =
            OrvTest::CheckPixels(kCaptionCheck, OrvTest::ReadRGBA(0, 0, kWidth, kHeight),
                                 {"Histogram", TextTest::kFonts + "DejaVuSans.ttf", std::to_string(kSize),
                                  "40,60,280,140", c.anchor});
        EXPECT_EQ(check.exitCode, 0) << c.anchor << ": " << check.output;
    }

    // Three lines in a rectangle of (40, 20) to (280, 220).
    button->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, 20);
    button->SetConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_PT, 200);
    label->SetTextAndFlag("Histogram<n>Colocalization<n>Whiteboard", true);
    for (const bool top : {true, false})
    {
        label->m_alignment = E::ALIGN_LEFT | (top ? E::ALIGN_TOP : E::ALIGN_BOTTOM);
        Clear();
        root.Layout(Context(), 0.016f, true);
        root.Draw(ViewProjection(), true);
        TextEngine::GetInstance()->Flush();
        // Capitals reach within a quarter of the size of the ascender's
        // line; the last line's baseline is the bottom edge, and "Whiteboard"
        // has no descender.
        const OrvTest::ProcessResult check = OrvTest::CheckPixels(
            kInkAtEdge, OrvTest::ReadRGBA(0, 0, kWidth, kHeight),
            {"40,20,280,220", top ? "top" : "bottom", std::to_string(top ? kSize / 4 : 1)});
        EXPECT_EQ(check.exitCode, 0) << (top ? "top: " : "bottom: ") << check.output;
    }
}

TEST_F(GUIDrawTest, TriangleMeshShowsTheAvatarHeadInItsRectangle)
{
    // The viewer at the origin looks along -y; the mirror camera one unit in
    // front of it looks back at the head.
    QX::Camera viewer;
    viewer.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    viewer.SetPosition(glm::vec3(0.0f));
    viewer.SetTarget(glm::vec3(0.0f, -1.0f, 0.0f));
    viewer.SetNearFar(0.05f, 50.0f);
    viewer.SetFieldOfView(60.0f, 1.0f);
    viewer.UpdateProjection();

    GUIElement root;
    root.SetNameAndActor("root", nullptr);
    GuiTest::Fill(root);
    // 160 x 160 pixels centred on the target: (80, 40) to (240, 200).
    GUITriangleMesh* mesh = GuiDraw::PlacePt(root, new GUITriangleMesh(), "head", 80, 40, 160, 160);
    GeometryRenderer* head = new GeometryRenderer(0);
    head->SetViewSource(&viewer);
    mesh->AddRenderer(head, 0);
    GeometryRenderer second(0);
    mesh->AddRenderer(&second, 0);
    EXPECT_EQ(mesh->GetRenderer(0), head);
    EXPECT_EQ(mesh->GetRenderer(1), nullptr);
    mesh->SetColor(255, 200, 0);
    const int32_t amplitude = 4096;
    mesh->m_amplitudeSource = &amplitude;

    for (int frame = 0; frame < 2; ++frame)
    {
        Clear();
        root.Layout(Context(), 1.0f, true);
        root.Draw(ViewProjection(), true);
    }
    const OrvTest::ProcessResult check =
        OrvTest::CheckPixels(kInkInside, OrvTest::ReadRGBA(0, 0, kWidth, kHeight), {"80,40,240,200"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));

    // A copy shares the head renderer; the last of the two deletes it.
    std::unique_ptr<GUIElement> copy(mesh->Clone());
    std::unique_ptr<GUIElement> original(root.DetachElement(mesh));
    original.reset();
    Clear();
    copy->Layout(Context(), 1.0f, true);
    copy->Draw(ViewProjection(), true);
    const OrvTest::ProcessResult copied =
        OrvTest::CheckPixels(kInkInside, OrvTest::ReadRGBA(0, 0, kWidth, kHeight), {"0,0,320,240"});
    EXPECT_EQ(copied.exitCode, 0) << copied.output;

    // With the avatar manager beside it the head is left to the avatar
    // model; only the "controller" emotion adds the controller.
    GUITriangleMesh* both = static_cast<GUITriangleMesh*>(copy.get());
    AvatarManager avatars(nullptr);
    both->AddRenderer(&avatars, 1);
    for (int emotion : {0, 4})
    {
        ConfigManager::SetIntVariable("avatarEmotion", emotion);
        Clear();
        copy->Layout(Context(), 1.0f, true);
        copy->Draw(ViewProjection(), true);
        const OrvTest::Pixels<uint8_t> shot = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
        int ink = 0;
        for (size_t i = 0; i < shot.data.size(); i += 4)
            ink += shot.data[i] > 12 || shot.data[i + 1] > 12 ? 1 : 0;
        if (emotion == 4)
            EXPECT_GT(ink, 50);
        else
            EXPECT_EQ(ink, 0);
    }
    ConfigManager::SetIntVariable("avatarEmotion", 0);
}

// The frame loop of a 300-element tree, after a warm-up frame: Layout and
// Draw allocate nothing. Under apitrace (the child run of the next test)
// it marks where the counted frames begin.
TEST_F(GUIDrawTest, FrameLoopAllocatesNothing)
{
    std::unique_ptr<GUIElement> root = GuiDraw::SampleTree();
    const glm::mat4 viewProjection = ViewProjection();
    const GUILayoutContext context = Context();
    root->Layout(context, 0.016f, true);
    root->Draw(viewProjection, true);
    TextEngine::GetInstance()->Flush();
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 1, GL_DEBUG_SEVERITY_NOTIFICATION, -1,
                         kGuiFrameMarker);
    // The counter sees the allocations of this binary.
    const uint64_t start = OrvTest::AllocationCount();
    std::unique_ptr<int> probe(new int(1));
    ASSERT_EQ(OrvTest::AllocationCount() - start, 1u);
    uint64_t allocations = 0;
    for (int frame = 0; frame < 100; ++frame)
    {
        const uint64_t before = OrvTest::AllocationCount();
        root->Layout(context, 0.016f, true);
        root->Draw(viewProjection, true);
        allocations += OrvTest::AllocationCount() - before;
        TextEngine::GetInstance()->Flush();
    }
    EXPECT_EQ(allocations, 0u);
    glFinish();
}

TEST(GUIFrameTrace, NoUniformIsLookedUpByNameInTheFrameLoop)
{
    if (std::getenv(kGuiTraceChild))
        GTEST_SKIP() << "the traced child itself";
    // Calls after the marker: lookups by name, and the draws that show the
    // frames were traced at all.
    const std::string counts =
        GuiDraw::TraceChild(kGuiTraceChild, "GUIDrawTest.FrameLoopAllocatesNothing",
                            std::string("/") + kGuiFrameMarker +
                                "/ { on = 1 } on && /glGetUniformLocation/ { lookups++ } "
                                "on && /glDrawElements/ { draws++ } END { print on + 0, lookups + 0, draws + 0 }");
    int marked = 0, lookups = -1, draws = 0;
    ASSERT_EQ(std::sscanf(counts.c_str(), "%d %d %d", &marked, &lookups, &draws), 3) << counts;
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(lookups, 0);
    // 270 quads a frame (the labels are the text engine's), 100 frames.
    EXPECT_GE(draws, 27000);
}
