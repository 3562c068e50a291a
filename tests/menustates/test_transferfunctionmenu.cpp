// The transfer-function menu in a running engine with its window and the
// scripted headset (Xvfb), on a converted 8-bit project: hues against
// python's colorsys, opacity drags on the histogram by the scripted hand,
// colour anchors, the shaders' uniforms read back against a numpy rebuild of
// the table, the colour pick against numpy's square, the presets file
// (python's json) and the menu files (xmllint).
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "common/menudriver.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/renderschemes/transferfunction.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guidraggable.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guimultislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "virtualdisplay/virtualdisplay.h"
#include "visualisationfixtures.h"

namespace
{
namespace fs = boost::filesystem;
using namespace VisFixture;
using ColorPoint = TransferFunction::ColorPoint;
using OpacityPoint = TransferFunction::OpacityPoint;

// A file that cannot be opened gives an empty string, so a comparison with expected content fails
// instead of throwing. Binary mode keeps the bytes unchanged for the byte-for-byte comparisons.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The output stream is a temporary, so it is flushed and closed at the end of its statement and
// the text is on disk when the function returns. Missing parent folders are made first, because
// opening a stream does not create them.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path.string(), std::ios::binary) << text;
}

// The points as JSON lists for python: [[position, r, g, b], ...] and
// [[position, opacity], ...], nine digits.
std::string PointsJson(const std::vector<ColorPoint>& colours, const std::vector<OpacityPoint>& opacity)
{
    std::ostringstream out;
    // Nine significant digits are enough to bring a float back exactly, so python starts from the
    // same values as the menu. Two empty lists come out as [[],[]].
    out.precision(9);
    out << "[[";
    for (size_t i = 0; i < colours.size(); ++i)
        out << (i ? "," : "") << "[" << colours[i].first << "," << colours[i].second.r << ","
            << colours[i].second.g << "," << colours[i].second.b << "]";
    out << "],[";
    for (size_t i = 0; i < opacity.size(); ++i)
        out << (i ? "," : "") << "[" << opacity[i].first << "," << opacity[i].second << "]";
    out << "]]";
    return out.str();
}

// Fixture for the editor tests. OpenEditor has to succeed before anything else is used: it opens
// the project that TF() dereferences, puts the editor in front for Menu() and Element(), and makes
// the scripted hand. Input then goes either through the hand, which needs the panel's geometry, or
// through Act, which sends a named action straight to the event manager.
class TransferFunctionMenu : public MenuTest::ToolSession
{
protected:
    // Opens a converted project, shows the menus and opens the editor from
    // the visualisation menu. presets, when given, is the user file first.
    TransferFunctionMenuState* OpenEditor(const std::string& name, const std::string& presets = std::string())
    {
        // The preset text has to be on disk before the editor opens and loads it. With no text
        // given the shipped presets end up at that path, as the first test checks.
        if (!presets.empty())
            WriteText(TransferFunctionMenuState::UserPresetsPath(), presets);
        const std::string path = EightBit(name);
        // A null return covers a failed conversion as well as a project that did not open. The
        // tests assert on it first, since m_hand is still empty then.
        if (path.empty())
            return nullptr;
        EXPECT_TRUE(m_app->OpenProjectByPath(path, std::string()));
        Frames(2);
        if (!m_core->GetCurrentProject())
            return nullptr;
        m_menus->SetIsMenuOpen(true, true);
        m_display->SetViewVisible(0, true);
        Act("volaction_transferFunction");
        Frames(3);
        m_hand.reset(new MenuTest::ControllerPointer(m_driver.get(), m_vr, VRScript::HAND_RIGHT,
                                                     glm::vec3(0.2f, 1.2f, -0.2f)));
        return Menu();
    }
    TransferFunctionMenuState* Menu() const
    {
        // The front state is looked up on each call, so this turns null as soon as another state
        // is in front, for example after the exit button closes the editor.
        return dynamic_cast<TransferFunctionMenuState*>(m_menus->GetFrontState());
    }
    TransferFunction* TF() const { return m_core->GetCurrentProject()->GetRenderSchemes()->GetTransferFunction(); }
    // Gives null when the editor is not the front state or has no root. The lookup is by current
    // name, and colour anchors are renamed when one of them is removed.
    GUIElement* Element(const std::string& name) const
    {
        return Menu() && Menu()->GetRoot() ? Menu()->GetRoot()->FindElement(name) : nullptr;
    }
    // Sends an action by name with its values, without aiming at a control. For drags, ongoing
    // true stands for a running drag and the default false for its end.
    void Act(const char* name, const std::string& argument = "", float value = 0.0f, float value2 = 0.0f,
             bool ongoing = false)
    {
        Dispatch(m_core->GetEventManager(), name, argument, false, value, value2, ongoing, 1);
    }
    // One menu tick without a rendered frame. The tests run it after anchors or preset pages
    // change and before they read the children of the bar or the preset window.
    void Tick() { m_menus->OnTick(1.0f / 60.0f, nullptr); }
    // The scripted hand at a point of the histogram (0 to 1 each way).
    bool AimHistogram(const glm::vec2& p)
    {
        // Aim takes offsets from -1 to 1 across the element, while the tests speak of 0 to 1. The
        // point (0.3, 0.6) becomes (-0.4, 0.2).
        return m_hand->Aim(0, "TransferFunctionHistogram", p * 2.0f - glm::vec2(1.0f));
    }
    void PressAt(const glm::vec2& p)
    {
        // A failed ASSERT leaves this helper, not the calling test, so the test goes on to its own
        // checks.
        ASSERT_TRUE(AimHistogram(p));
        // The frame before the press brings the hand to the target, so that the button goes down
        // at p and not at the previous aim.
        m_hand->Frame();
        m_hand->Press();
        m_hand->Frame();
        m_hand->Frame();
    }
    void ReleaseAt(const glm::vec2& p)
    {
        // Aims before letting go. With a p other than the pressed point this is the last step of a
        // drag, and the release happens at p.
        ASSERT_TRUE(AimHistogram(p));
        m_hand->Frame();
        m_hand->Release();
        m_hand->Frame();
    }
    // A uniform of the element's program, count floats each of n elements.
    std::vector<float> Uniform(const std::string& element, const std::string& name, int components, int count = 1)
    {
        // Values are read back from the GL program, so the tests see what reached the shader and
        // not what the menu meant to send. A missing element, material or shader gives an empty
        // vector, which the size checks of the callers catch.
        std::vector<float> values;
        GUIElement* found = Element(element);
        Shader* program = found && found->GetRenderProxy().GetMaterial() ? found->GetRenderProxy().GetMaterial()->GetShader()
                                                                          : nullptr;
        if (!program)
            return values;
        for (int i = 0; i < count; ++i)
        {
            // GL wants array elements addressed one by one. With count 256, u_histogram is asked
            // for as u_histogram[0] to u_histogram[255]; with count 1 a name is used as it stands,
            // also when it carries its own index such as u_opacityAnchors[127].
            const std::string indexed = count > 1 || name.find('[') == std::string::npos
                                            ? name + (count > 1 ? "[" + std::to_string(i) + "]" : "")
                                            : name;
            const GLint location = glGetUniformLocation(program->GetProgram(), indexed.c_str());
            // Four floats hold the largest vector read here, a vec4. A uniform that is not active
            // has location -1 and is returned as zeros, so the length of the result stays
            // components times count.
            float v[4] = {0, 0, 0, 0};
            if (location >= 0)
                glGetUniformfv(program->GetProgram(), location, v);
            values.insert(values.end(), v, v + components);
        }
        return values;
    }
    // Unlike Uniform this expects the element to exist with a material and a shader. An unknown
    // uniform leaves the -1 in place, which cannot be mistaken for a count.
    int UniformInt(const std::string& element, const std::string& name)
    {
        GUIElement* found = Element(element);
        const GLuint program = found->GetRenderProxy().GetMaterial()->GetShader()->GetProgram();
        GLint value = -1;
        glGetUniformiv(program, glGetUniformLocation(program, name.c_str()), &value);
        return value;
    }

    // Made by OpenEditor once the menus are visible; empty before that.
    std::unique_ptr<MenuTest::ControllerPointer> m_hand;
};

// --- entry and hue ----------------------------------------------------------------

TEST_F(TransferFunctionMenu, EntryShowsTheMainPanelAndHuesAreColorsysColours)
{
    TransferFunctionMenuState* menu = OpenEditor("hues");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetType(), 5);
    EXPECT_EQ(menu->GetTransferFunction(), TF());
    EXPECT_TRUE(Element("TransferFunctionMenu")->m_visible);
    EXPECT_FALSE(Element("TransferFunctionColorMenu")->m_visible);
    EXPECT_FALSE(Element("TransferFunctionPresetMenu")->m_visible);
    EXPECT_FALSE(Element("RemoveOpacityAnchorLabel")->m_visible);
    EXPECT_FALSE(Element("PresetOptions")->m_visible);
    // The histogram, once the octree has drawn it, is the shader's.
    for (int i = 0; i < 30 && menu->IsHistogramPending(); ++i)
        Frames(1);
    // The wait above ends after 30 frames at most, so a histogram that is never drawn fails here
    // instead of hanging the test.
    EXPECT_FALSE(menu->IsHistogramPending());
    const std::vector<glm::vec4> bins = m_core->GetCurrentProject()->GetOctree()->GetHistogram();
    ASSERT_EQ(bins.size(), 256u);
    const std::vector<float> uploaded = Uniform("TransferFunctionHistogram", "u_histogram", 4, 256);
    ASSERT_EQ(uploaded.size(), 1024u);
    // Reads the 256 vec4 bins as 1024 consecutive floats. They are compared exactly, since nothing
    // may change them on the way to the shader.
    EXPECT_EQ(std::vector<float>(&bins[0].x, &bins[0].x + 1024), uploaded);
    // The shipped presets became the user's file.
    EXPECT_EQ(ReadText(TransferFunctionMenuState::UserPresetsPath()),
              ReadText(std::string(ORV_RESOURCES_SOURCE) + "/transferFunctionDefaultPresets.json"));

    ASSERT_TRUE(m_hand->Click(0, "AddColorButton"));
    ASSERT_TRUE(Element("TransferFunctionColorMenu")->m_visible);
    EXPECT_FALSE(Element("TransferFunctionMenu")->m_visible);
    EXPECT_TRUE(Element("AddButton")->m_visible);
    EXPECT_FALSE(Element("EditSliderButtons")->m_visible);
    // Before a hue is chosen the picked colour is pure red, the colour of hue 0.
    EXPECT_EQ(menu->GetPickedColor(), glm::vec3(1, 0, 0));
    // The multiples of 60 are the corners of the hue circle, where the formula changes from one
    // section to the next. 90 lies inside a section and gives (0.5, 1, 0), and 359 lies just
    // before the wrap back to red.
    const float hues[] = {0, 60, 90, 180, 240, 300, 359};
    std::string ours;
    for (float hue : hues)
    {
        Act("slide_hue", "", hue);
        Frames(1);
        // The picker's uniform is the plain hue at full saturation and value. Those two are added
        // across the square later, so python is asked with 1.0 for both.
        const std::vector<float> colour = Uniform("ColorPicker", "u_color", 3);
        ASSERT_EQ(colour.size(), 3u);
        // One colour is a single comma-joined word with a space after it, so the stream extraction
        // below splits the text back into one argument per colour. The hues go first as one
        // argument.
        ours += Numbers(colour.data(), 3) + " ";
    }
    // colorsys takes the hue from 0 to 1, hence the division by 360. zip stops at the shorter
    // list, so the seven expected lines also show that no colour is missing.
    const OrvTest::ProcessResult python = OrvTest::RunPython(R"(
import colorsys, sys
ours = [[float(v) for v in c.split(',')] for c in sys.argv[2:]]
for h, c in zip([float(v) for v in sys.argv[1].split(',')], ours):
    want = colorsys.hsv_to_rgb(h / 360.0, 1.0, 1.0)
    print(h, max(abs(a - b) for a, b in zip(c, want)) < 1e-6)
)",
                                                             [&] {
                                                                 std::vector<std::string> args{Numbers(hues, 7)};
                                                                 std::istringstream in(ours);
                                                                 std::string c;
                                                                 while (in >> c)
                                                                     args.push_back(c);
                                                                 return args;
                                                             }());
    EXPECT_EQ(python.output, "0.0 True\n60.0 True\n90.0 True\n180.0 True\n240.0 True\n300.0 True\n359.0 True\n");
    // Back returns to the main panel, then closes the editor.
    Act("transferFunction_exit");
    EXPECT_TRUE(Element("TransferFunctionMenu")->m_visible);
    ASSERT_TRUE(m_hand->Click(0, "ExitButton"));
    // The visualisation menu is in front again. From here Menu() and Element() give null.
    EXPECT_EQ(m_menus->GetFrontState()->GetType(), IState::DENSE_VOXEL_ACTION);
}

// --- opacity -------------------------------------------------------------------------

TEST_F(TransferFunctionMenu, OpacityDragsOnTheHistogram)
{
    TransferFunctionMenuState* menu = OpenEditor("drags");
    ASSERT_NE(menu, nullptr);
    TransferFunction* tf = TF();
    ASSERT_TRUE(tf->GetOpacityPoints().empty());
    // Points placed by the hand are compared within 0.01 on both axes; points set by code are
    // compared exactly.
    const auto near = [](const OpacityPoint& point, const glm::vec2& p) {
        return std::fabs(point.first - p.x) < 0.01f && std::fabs(point.second - p.y) < 0.01f;
    };

    // A press far from every point adds one; the release there finds it.
    PressAt(glm::vec2(0.3f, 0.6f));
    // The point is added by the press itself, and it is already being dragged before the button is
    // let go.
    ASSERT_EQ(tf->GetOpacityPoints().size(), 1u);
    EXPECT_TRUE(near(tf->GetOpacityPoints()[0], glm::vec2(0.3f, 0.6f)));
    EXPECT_TRUE(menu->IsDragging());
    EXPECT_TRUE(tf->IsLocked());
    // While dragging, replacing the lists changes nothing.
    tf->SetPoints({}, {});
    // Without the lock the list would be emptied under the running drag, and the index of the
    // dragged point would refer to nothing.
    EXPECT_EQ(tf->GetOpacityPoints().size(), 1u);
    ReleaseAt(glm::vec2(0.3f, 0.6f));
    ASSERT_EQ(tf->GetOpacityPoints().size(), 1u);
    EXPECT_FALSE(menu->IsDragging());
    EXPECT_FALSE(tf->IsLocked());
    EXPECT_TRUE(Element("TransferFunctionHistogram")->m_visible);
    EXPECT_TRUE(Element("AddColorButton")->m_visible);

    // A fast drag keeps its point instead of adding one.
    PressAt(glm::vec2(0.3f, 0.6f));
    // The hand jumps from (0.3, 0.6) to (0.7, 0.2) in one frame, a distance of about 0.57. A new
    // search for the nearest point there would find none close enough and add a second one, so the
    // count of 1 shows that the point taken at the press is held until the release.
    ASSERT_TRUE(AimHistogram(glm::vec2(0.7f, 0.2f)));
    m_hand->Frame();
    // A running drag hides the other controls and view 1 of the display. Both have to come back on
    // release, which is checked below.
    EXPECT_FALSE(Element("AddColorButton")->m_visible);
    EXPECT_FALSE(m_display->IsViewVisible(1));
    ReleaseAt(glm::vec2(0.7f, 0.2f));
    ASSERT_EQ(tf->GetOpacityPoints().size(), 1u);
    EXPECT_TRUE(near(tf->GetOpacityPoints()[0], glm::vec2(0.7f, 0.2f)));
    EXPECT_TRUE(Element("AddColorButton")->m_visible);
    EXPECT_TRUE(m_display->IsViewVisible(1));

    // A tie goes to the lower index (exact distances of 1/16).
    tf->SetPoints({}, {{0.5f, 0.5625f}, {0.5f, 0.4375f}});
    // Called directly, since the tie needs exact coordinates that the hand does not give. The
    // first call is the running drag and the second its end. Index 0 moves from 0.5625 to 0.5,
    // while index 1 stays at 0.4375.
    menu->DragOpacityAnchor(glm::vec2(0.5f), true);
    menu->DragOpacityAnchor(glm::vec2(0.5f), false);
    EXPECT_EQ(tf->GetOpacityPoints(), (std::vector<OpacityPoint>{{0.5f, 0.5f}, {0.5f, 0.4375f}}));

    // Remove mode: a press only redraws, a release near a point removes it
    // and leaves the mode; far away the mode stays.
    tf->SetPoints({}, {{0.25f, 0.25f}, {0.75f, 0.75f}});
    ASSERT_TRUE(m_hand->Click(0, "RemoveOpacityButton"));
    EXPECT_TRUE(menu->IsRemoveMode());
    EXPECT_TRUE(Element("RemoveOpacityAnchorLabel")->m_visible);
    PressAt(glm::vec2(0.75f, 0.75f));
    // Still two points after the press: removal waits for the release, so the user can aim first.
    EXPECT_EQ(tf->GetOpacityPoints().size(), 2u);
    ReleaseAt(glm::vec2(0.75f, 0.75f));
    EXPECT_EQ(tf->GetOpacityPoints(), (std::vector<OpacityPoint>{{0.25f, 0.25f}}));
    EXPECT_FALSE(menu->IsRemoveMode());
    EXPECT_FALSE(Element("RemoveOpacityAnchorLabel")->m_visible);
    Act("removeOpacityAnchor");
    // About 0.57 away from the remaining point, so the release removes nothing. The press adds
    // nothing either, because in remove mode it does not start a drag.
    PressAt(glm::vec2(0.8f, 0.1f));
    ReleaseAt(glm::vec2(0.8f, 0.1f));
    EXPECT_TRUE(menu->IsRemoveMode());
    EXPECT_EQ(tf->GetOpacityPoints(), (std::vector<OpacityPoint>{{0.25f, 0.25f}}));
    // The same action that enters the mode also leaves it.
    Act("removeOpacityAnchor");
    EXPECT_FALSE(menu->IsRemoveMode());

    // Without points the remove button does nothing.
    Act("clearPreset");
    Act("removeOpacityAnchor");
    EXPECT_FALSE(menu->IsRemoveMode());
    EXPECT_FALSE(Element("RemoveOpacityAnchorLabel")->m_visible);
}

// --- colour --------------------------------------------------------------------------

TEST_F(TransferFunctionMenu, ColourPointsAndTheirAnchors)
{
    TransferFunctionMenuState* menu = OpenEditor("colours");
    ASSERT_NE(menu, nullptr);
    TransferFunction* tf = TF();
    // Grey 0.5 on the panel under the picker: the next pick reads it.
    ASSERT_TRUE(m_hand->Click(0, "AddColorButton"));
    GUIElement* picker = Element("ColorPicker");
    // Panel coordinates have their origin in the middle and run from -half to half. The two lines
    // for px and py map them to 0 to the width and height in pixels, so a centre of 0 lands on
    // half the width.
    const glm::vec2 point = picker->m_center;
    const glm::vec2 half = menu->GetRoot()->m_halfSize;
    const GUILayoutContext surface = m_display->GetSurface(0);
    const int px = static_cast<int>(surface.widthPixels * (point.x + half.x) / (2.0f * half.x));
    const int py = static_cast<int>(surface.heightPixels * (point.y + half.y) / (2.0f * half.y));
    m_display->GetFrameBuffer(0)->Bind();
    // With sRGB conversion on, an sRGB buffer would encode the cleared 0.5 to about 0.735. The
    // pick reads stored values, so the grey has to be written without conversion.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_SCISSOR_TEST);
    // The scissor keeps the clear to 5 by 5 pixels around the point, so a rounding difference of
    // one pixel in the pick still reads grey and the rest of the panel stays as drawn.
    glScissor(px - 2, py - 2, 5, 5);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // The conversion is turned back on and the scissor test off, or the frames that follow would
    // be drawn with the wrong colours or clipped to the small square.
    glEnable(GL_FRAMEBUFFER_SRGB);
    m_display->GetFrameBuffer(0)->Unbind();
    // No frame may run between the clear and this pick, since drawing the panel would paint the
    // picker over the grey.
    Act("dragColor", "", point.x, point.y);
    const glm::vec3 grey = menu->GetPickedColor();
    // One step of an eight-bit channel is allowed, because 0.5 falls between 127/255 and 128/255.
    EXPECT_NEAR(grey.r, 0.5f, 1.0f / 255.0f);
    EXPECT_EQ(grey.r, grey.g);
    EXPECT_EQ(grey.r, grey.b);
    Act("addColor");
    ASSERT_EQ(tf->GetColorPoints().size(), 1u);
    // The first point is added at the right end of the range.
    EXPECT_EQ(tf->GetColorPoints()[0].first, 1.0f);
    // The point stores the picked colour raised to 2.2, and 0.5 to the power 2.2 is about 0.2176.
    // The tolerance covers the rounding of the pick: 128/255 gives about 0.2195.
    EXPECT_NEAR(tf->GetColorPoints()[0].second.r, 0.2176f, 0.003f);
    EXPECT_FLOAT_EQ(tf->GetColorPoints()[0].second.g, std::pow(grey.g, 2.2f));
    EXPECT_EQ(menu->GetAnchorCount(), 1);
    EXPECT_TRUE(Element("TransferFunctionMenu")->m_visible);

    // Two more; anchors are named by their index, buttons carry it.
    Act("openColorMenu");
    Act("addColor");
    Act("openColorMenu");
    Act("addColor");
    ASSERT_EQ(menu->GetAnchorCount(), 3);
    // Distinct positions let the hand hit an anchor on its own, and they give the exact values
    // that the checks below compare. They are set on the transfer function, past the bar, so the
    // anchors have to be rebuilt from it before the next click.
    tf->SetColorPointPosition(0, 0.1f);
    tf->SetColorPointPosition(1, 0.5f);
    tf->SetColorPointPosition(2, 0.9f);
    menu->RebuildColorAnchors();
    Tick();
    Frames(2);
    auto* bar = dynamic_cast<GUIMultiSlider*>(Element("ColorSlider"));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetChildren().size(), 3u);

    // Editing anchor 0 with the picked colour changes the point and the anchor.
    ASSERT_TRUE(m_hand->Click(0, "0"));
    EXPECT_EQ(menu->GetEditIndex(), 0);
    EXPECT_TRUE(Element("TransferFunctionColorMenu")->m_visible);
    // Clicking an anchor selects it for editing without moving it: the position is still exactly
    // 0.1.
    EXPECT_EQ(tf->GetColorPoints()[0].first, 0.1f);
    EXPECT_TRUE(Element("EditSliderButtons")->m_visible);
    EXPECT_FALSE(Element("AddButton")->m_visible);
    Act("slide_hue", "", 120.0f);
    // A pick reads drawn pixels, so the square has to be drawn in the new hue before the next
    // action.
    Frames(2);
    // The upper right corner, where saturation and value are both full, so the pick is nearly the
    // hue itself. The cursor is held slightly inside the edge, so the colour is checked with
    // bounds and not for exact green.
    Act("dragColor", "", picker->m_center.x + picker->m_halfSize.x, picker->m_center.y + picker->m_halfSize.y);
    const glm::vec3 green = menu->GetPickedColor();
    EXPECT_GT(green.g, 0.9f);
    EXPECT_LT(green.r, 0.1f);
    Act("editColor");
    EXPECT_EQ(tf->GetColorPoints()[0].second, glm::vec3(std::pow(green.r, 2.2f), std::pow(green.g, 2.2f),
                                                        std::pow(green.b, 2.2f)));
    // The anchor shows the picked colour itself, passed through Stored, while the colour point
    // above holds it raised to 2.2.
    EXPECT_EQ(Element("0")->FindElement("SliderButtonBackground")->GetRenderProxy().GetColor(),
              Stored(glm::vec4(green, 1.0f)));

    // Dragging anchor 2 moves colour point 2 only.
    Frames(2);
    ASSERT_TRUE(m_hand->Drag(0, "2", glm::vec2(0.0f), glm::vec2(-6.0f, 0.0f), 2));
    // A drag, unlike the click on anchor 0, leaves the main panel showing and the colour panel
    // closed.
    EXPECT_TRUE(Element("TransferFunctionMenu")->m_visible);
    EXPECT_FALSE(Element("TransferFunctionColorMenu")->m_visible);
    ASSERT_EQ(tf->GetColorPoints().size(), 3u);
    EXPECT_EQ(tf->GetColorPoints()[0].first, 0.1f);
    EXPECT_EQ(tf->GetColorPoints()[1].first, 0.5f);
    // Below 0.88 shows that the point moved left from 0.9, and above 0.5 that it did not pass
    // point 1.
    EXPECT_LT(tf->GetColorPoints()[2].first, 0.88f);
    EXPECT_GT(tf->GetColorPoints()[2].first, 0.5f);
    // The point takes the bar's value without any rounding between them.
    EXPECT_EQ(tf->GetColorPoints()[2].first, bar->GetValue(2));

    // Removing anchor 1 of 3: "2" becomes "1" with the argument "1".
    GUIElement* former = Element("2");
    Act("openEditColorMenu", "1");
    Act("removeColor");
    ASSERT_EQ(tf->GetColorPoints().size(), 2u);
    EXPECT_EQ(menu->GetAnchorCount(), 2);
    // The pointer was taken while the element was still named "2". The same object is kept and
    // renamed, not built anew, so the rest of its state survives the removal.
    EXPECT_EQ(former->GetName(), "1");
    EXPECT_EQ(dynamic_cast<GUIButton*>(former->FindElement("SliderButton"))->GetArgument(), "1");
    Tick();
    ASSERT_EQ(bar->GetChildren().size(), 2u);
    EXPECT_EQ(bar->GetChildren()[0]->GetName(), "0");
    // Child index, name and button argument have to agree with the index of the colour point,
    // because a click on an anchor picks its point by that index.
    EXPECT_EQ(bar->GetChildren()[1].get(), former);
    // An edit index no anchor carries leaves the bar as it was.
    Act("openEditColorMenu", "7");
    Act("removeColor");
    EXPECT_EQ(tf->GetColorPoints().size(), 2u);
    EXPECT_EQ(menu->GetAnchorCount(), 2);
}

// --- uniforms ------------------------------------------------------------------------

TEST_F(TransferFunctionMenu, UniformsAreTheNumpyTableAndAtMost128Anchors)
{
    std::ostringstream many;
    many << "{\"many\": {\"opacity\": [";
    // 300 points, spread evenly from 0 to 1, with opacities that repeat 0, 1/6, 2/6 and so on up
    // to 1. The shader has room for 128 anchors.
    for (int i = 0; i < 300; ++i)
        many << (i ? "," : "") << "{\"step\": " << i / 299.0 << ", \"value\": " << (i % 7) / 6.0 << "}";
    // The steps are out of order: 0.8, 0.1, 0.5 for the colours and 0.9, 0.2 for the opacity. This
    // tells apart what is sorted, the table, from what keeps the order of the list, the anchors.
    many << "]}, \"table\": {\"colors\": [{\"step\": 0.8, \"color\": [0.2, 0.4, 0.6]}, {\"step\": 0.1, \"color\": "
            "[1, 0, 0]}, {\"step\": 0.5, \"color\": [0, 1, 0.3]}], \"opacity\": [{\"step\": 0.9, \"value\": 0.7}, "
            "{\"step\": 0.2, \"value\": 0.1}]}}";
    TransferFunctionMenuState* menu = OpenEditor("uniforms", many.str());
    ASSERT_NE(menu, nullptr);
    TransferFunction* tf = TF();
    // Rebuilds the table from the points: sort by position, interpolate at i/255 for i from 0 to
    // 254, scale to 255, round down and repeat the last row to reach 256. Outside the points the
    // end values hold, so below the point at 0.2 the opacity of 0.1 becomes 25.5 and then 25. An
    // empty list gives 255 throughout. One step of 1/255 is allowed as a difference.
    const std::string rebuild = R"(
import json, sys
import numpy as np
colours, opacity = json.loads(sys.argv[1])
ours = np.array([float(v) for v in sys.argv[2].split(',')]).reshape(256, 4)
def column(points, n):
    if not points:
        return np.full((255, n), 255.0)
    points = sorted(points, key=lambda p: p[0])
    at = np.array([p[0] for p in points], np.float32).astype(np.float64)
    values = np.array([p[1:] for p in points], np.float32).astype(np.float64) * 255.0
    v = (np.arange(255, dtype=np.float32) * np.float32(1.0 / 255.0)).astype(np.float64)
    return np.stack([np.interp(v, at, values[:, c]) for c in range(n)], axis=1)
table = np.floor(np.concatenate([column(colours, 3), column(opacity, 1)], axis=1))
if not colours:
    table[:, :3] = 255
table = np.vstack([table, table[-1:]]) / 255.0
print(np.abs(ours - table).max() <= 1.01 / 255.0)
)";
    // Python gets the points the transfer function holds at that moment, so the same check serves
    // for any preset. A failed ASSERT leaves the lambda and not the test.
    const auto check = [&](const char* element) {
        const std::vector<float> colours = Uniform(element, "u_colors", 4, 256);
        ASSERT_EQ(colours.size(), 1024u);
        const OrvTest::ProcessResult numpy = OrvTest::RunPython(
            rebuild, {PointsJson(tf->GetColorPoints(), tf->GetOpacityPoints()), Numbers(colours.data(), 1024)});
        EXPECT_EQ(numpy.output, "True\n") << element;
    };

    ASSERT_TRUE(m_hand->Click(0, "PresetsButton"));
    ASSERT_TRUE(m_hand->Click(0, "table"));
    EXPECT_EQ(menu->GetCurrentPreset(), "table");
    ASSERT_EQ(tf->GetColorPoints().size(), 3u);
    Frames(1);
    check("TransferFunctionHistogram");
    // The colour bar draws from the same table as the histogram, so both uploads have to match.
    check("ColorSlider");
    EXPECT_EQ(UniformInt("TransferFunctionHistogram", "u_numOpacityAnchors"), 2);
    // The anchors are uploaded in list order, 0.9 before 0.2, although the table is built from
    // sorted points.
    EXPECT_EQ(Uniform("TransferFunctionHistogram", "u_opacityAnchors", 2, 2),
              (std::vector<float>{0.9f, 0.7f, 0.2f, 0.1f}));
    EXPECT_EQ(Uniform("TransferFunctionHistogram", "u_opacityColor", 4),
              std::vector<float>({Variable("AccentSolid").r, Variable("AccentSolid").g, Variable("AccentSolid").b,
                                  Variable("AccentSolid").a}));
    // 255 positions are computed and the last one is repeated to fill entry 255.
    EXPECT_EQ(menu->GetColorTable()[255], menu->GetColorTable()[254]);

    // Cleared: white with the table's opacity, no anchors.
    Act("clearPreset");
    Frames(1);
    // With both lists empty the rebuild is 255 in all four columns: white at full opacity.
    check("TransferFunctionHistogram");
    EXPECT_EQ(UniformInt("TransferFunctionHistogram", "u_numOpacityAnchors"), 0);
    EXPECT_FALSE(Element("PresetOptions")->m_visible);
    EXPECT_EQ(menu->GetAnchorCount(), 0);

    // 300 points: the shader's array length, the curve whole.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    Act("applyPreset", "many");
    Frames(1);
    // Errors from earlier calls were drained above, so one found now comes from applying or
    // drawing this preset.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(tf->GetOpacityPoints().size(), 300u);
    // The upload is cut to the size of the shader's array, while the transfer function keeps all
    // 300 points.
    EXPECT_EQ(UniformInt("TransferFunctionHistogram", "u_numOpacityAnchors"),
              TransferFunctionMenuState::k_maxOpacityAnchors);
    // Index 127 is the last slot of the array and has to hold the 128th point of the list.
    const std::vector<float> last = Uniform("TransferFunctionHistogram", "u_opacityAnchors[127]", 2);
    EXPECT_EQ(last, (std::vector<float>{tf->GetOpacityPoints()[127].first, tf->GetOpacityPoints()[127].second}));
    // Python rebuilds from all 300 points, so a table made from the first 128 would not pass.
    check("TransferFunctionHistogram");
    Shader* program = Element("TransferFunctionHistogram")->GetRenderProxy().GetMaterial()->GetShader();
    // The constants in the menu and the array lengths in the shader have to be changed together.
    // The linked program is asked for its real sizes, which catches one being changed alone.
    EXPECT_EQ(program->GetUniform("u_opacityAnchors[0]").size, TransferFunctionMenuState::k_maxOpacityAnchors);
    EXPECT_EQ(program->GetUniform("u_colors[0]").size, TransferFunctionMenuState::k_colorTableSize);
}

// --- the colour pick -----------------------------------------------------------------

TEST_F(TransferFunctionMenu, APickIsNumpysValueOfTheDrawnSquare)
{
    TransferFunctionMenuState* menu = OpenEditor("pick");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(m_hand->Click(0, "AddColorButton"));
    Act("slide_hue", "", 200.0f);
    // The pick reads pixels, so the square has to be on the panel in its new hue first.
    Frames(2);
    GUIElement* picker = Element("ColorPicker");
    const glm::vec2 c = picker->m_center;
    const glm::vec2 h = picker->m_halfSize;
    const glm::vec2 root = menu->GetRoot()->m_halfSize;
    const GUILayoutContext surface = m_display->GetSurface(0);
    // The panel's size in pixels, its half size and the picker's centre and half size let python
    // turn a point into a pixel in the same way as the menu.
    std::vector<std::string> args{std::to_string(surface.widthPixels), std::to_string(surface.heightPixels),
                                  Numbers(&root.x, 2), Numbers(&c.x, 2), Numbers(&h.x, 2)};
    // The offsets are fractions of the half size. (-0.6, 0.7) means saturation 0.2 and value 0.85,
    // and with the hue of 200 degrees, about (0, 0.67, 1), the expected colour is about (0.68,
    // 0.79, 0.85).
    for (const glm::vec2 offset : {glm::vec2(-0.6f, 0.7f), glm::vec2(0.1f, -0.3f), glm::vec2(0.8f, 0.2f)})
    {
        const glm::vec2 point = c + offset * h;
        Act("dragColor", "", point.x, point.y);
        EXPECT_EQ(dynamic_cast<GUIDraggable*>(Element("ColorPickerCursor"))->GetOffset(), point);
        const glm::vec3 picked = menu->GetPickedColor();
        // Five numbers in one argument: the point's x and y, then the colour picked there.
        args.push_back(Numbers(&point.x, 2) + "," + Numbers(&picked.x, 3));
        Frames(1);
    }
    // The point is snapped to the middle of its pixel first, because the pick returns the colour
    // of a whole pixel and not that of the exact point. Saturation runs from left to right and
    // value from bottom to top, so the colour is a mix of white and the hue, darkened by the
    // value. Two steps of 1/255 are allowed.
    const OrvTest::ProcessResult numpy = OrvTest::RunPython(R"(
import colorsys, sys
import numpy as np
w, h = int(sys.argv[1]), int(sys.argv[2])
root, centre, half = (np.array([float(v) for v in a.split(',')]) for a in sys.argv[3:6])
hue = np.array(colorsys.hsv_to_rgb(200 / 360.0, 1, 1))
for a in sys.argv[6:]:
    v = [float(x) for x in a.split(',')]
    point, picked = np.array(v[:2]), np.array(v[2:])
    uv = (point + root) / (2 * root)
    pixel = np.floor(uv * [w, h])
    gui = (pixel + 0.5) / [w, h] * 2 * root - root
    s, value = np.clip((gui - (centre - half)) / (2 * half), 0, 1)
    shown = (1 + (hue - 1) * s) * value
    print(np.abs(shown - picked).max() <= 2 / 255.0)
)",
                                                            args);
    EXPECT_EQ(numpy.output, "True\nTrue\nTrue\n");
    // A point outside the square is held 0.02 inside its edge.
    Act("dragColor", "", c.x - 5.0f * h.x, c.y + 5.0f * h.y);
    // The axes are held separately: x comes up to the left edge plus 0.02 and y down to the upper
    // edge minus 0.02.
    EXPECT_EQ(dynamic_cast<GUIDraggable*>(Element("ColorPickerCursor"))->GetOffset(),
              glm::vec2(c.x - h.x + 0.02f, c.y + h.y - 0.02f));
}

// --- presets -------------------------------------------------------------------------

TEST_F(TransferFunctionMenu, PresetPagesInByteOrder)
{
    std::string presets = "{";
    // Thirteen names fill two pages of six and leave one for the third. The mixed case shows the
    // byte order, in which capitals come before small letters: A, B, a, b.
    const char* names[] = {"b", "B", "a", "A", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
    for (size_t i = 0; i < 13; ++i)
        presets += std::string(i ? "," : "") + "\"" + names[i] + "\": {}";
    presets += "}";
    TransferFunctionMenuState* menu = OpenEditor("pages", presets);
    ASSERT_NE(menu, nullptr);
    const auto page = [&]() {
        // The tick comes before the buttons are read, so that a page change made just before the
        // call is seen.
        Tick();
        std::vector<std::string> shown;
        // The first button sits at 0 and the next ones 0.17 further down each, so the sixth is
        // expected at 0.85.
        float top = 0.0f;
        for (const std::unique_ptr<GUIElement>& button : Element("PresetWindow")->GetChildren())
        {
            shown.push_back(button->GetName());
            for (const GUIConstraint& constraint : button->GetConstraints())
            {
                if (constraint.kind == GUI_CONSTRAINT_TOP)
                {
                    EXPECT_NEAR(constraint.value, top, 1e-6f) << button->GetName();
                }
            }
            EXPECT_EQ(dynamic_cast<GUILabel*>(button->FindElement("ButtonLabel"))->m_text, button->GetName());
            // The argument has to be the preset's name, since applyPreset finds the preset by it.
            // Name and label agree with it.
            EXPECT_EQ(dynamic_cast<GUIButton*>(button.get())->GetArgument(), button->GetName());
            top += 0.17f;
        }
        return shown;
    };
    EXPECT_EQ(page(), (std::vector<std::string>{"A", "B", "a", "b", "c", "d"}));
    Act("previousPresetPage");
    // Going back from the first page stays there and does not wrap to the last.
    EXPECT_EQ(menu->GetPresetPage(), 0);
    ASSERT_TRUE(m_hand->Click(0, "PresetsButton"));
    ASSERT_TRUE(m_hand->Click(0, "NextPresetPageButton"));
    EXPECT_EQ(page(), (std::vector<std::string>{"e", "f", "g", "h", "i", "j"}));
    Act("nextPresetPage");
    EXPECT_EQ(page(), (std::vector<std::string>{"k"}));
    Act("nextPresetPage");
    // Going on from the last page stays there as well.
    EXPECT_EQ(menu->GetPresetPage(), 2);
    // A histogram drag deactivates the buttons; opening the panel activates
    // them again.
    EXPECT_TRUE(dynamic_cast<GUIButton*>(Element("k"))->IsActive());
    Act("dragHistogram", "", 0.0f, 0.0f, true);
    Act("dragHistogram", "", 0.0f, 0.0f, false);
    EXPECT_FALSE(dynamic_cast<GUIButton*>(Element("k"))->IsActive());
    Act("openPresetMenu");
    EXPECT_TRUE(dynamic_cast<GUIButton*>(Element("k"))->IsActive());
    // Opening the panel keeps the page instead of returning to the first.
    EXPECT_EQ(menu->GetPresetPage(), 2);
}

// The steps build on one another: apply, edit, save, clear, apply again, reset. The menu's presets
// and the user's file are followed separately, because a reset changes the former and not the
// latter.
TEST_F(TransferFunctionMenu, PresetsApplySaveAndResetThroughTheUserFile)
{
    TransferFunctionMenuState* menu = OpenEditor("presets");
    ASSERT_NE(menu, nullptr);
    TransferFunction* tf = TF();
    const fs::path user = TransferFunctionMenuState::UserPresetsPath();
    const std::string shipped = std::string(ORV_RESOURCES_SOURCE) + "/transferFunctionDefaultPresets.json";

    ASSERT_TRUE(m_hand->Click(0, "PresetsButton"));
    ASSERT_TRUE(m_hand->Click(0, "Warm"));
    EXPECT_EQ(menu->GetCurrentPreset(), "Warm");
    EXPECT_TRUE(Element("PresetOptions")->m_visible);
    EXPECT_FALSE(Element("TransferFunctionPresetMenu")->m_visible);
    EXPECT_EQ(menu->GetAnchorCount(), 4);
    // An added point, saved: python reads the points in list order.
    PressAt(glm::vec2(0.5f, 0.9f));
    ReleaseAt(glm::vec2(0.5f, 0.9f));
    // The shipped preset has two opacity points and the drag adds the third.
    ASSERT_EQ(tf->GetOpacityPoints().size(), 3u);
    // A copy, because the list itself is emptied by the clear further down.
    const std::vector<OpacityPoint> edited = tf->GetOpacityPoints();
    ASSERT_TRUE(m_hand->Click(0, "SavePresetButton"));
    const OrvTest::ProcessResult saved = OrvTest::RunPython(R"(
import json, sys
d = json.load(open(sys.argv[1]))
print(sorted(d))
print(','.join('%.6f:%.6f' % (p['step'], p['value']) for p in d['Warm']['opacity']))
)",
                                                             {user.string()});
    std::string want;
    for (const OpacityPoint& point : edited)
    {
        // Both sides print six decimals and are compared as text. For values from 0 to 1 an entry
        // needs at most 18 characters, a comma included, so the buffer has room.
        char text[64];
        std::snprintf(text, sizeof text, "%s%.6f:%.6f", want.empty() ? "" : ",", point.first, point.second);
        want += text;
    }
    // Saving one preset keeps the other three in the file.
    EXPECT_EQ(saved.output, "['Cool', 'Grey ramp', 'Two bands', 'Warm']\n" + want + "\n");
    // Cleared and applied again: the same points.
    Act("clearPreset");
    EXPECT_TRUE(tf->GetOpacityPoints().empty());
    EXPECT_EQ(menu->GetCurrentPreset(), "");
    Act("applyPreset", "Warm");
    // The saved edit comes back and not the shipped points, with the floats unchanged.
    EXPECT_EQ(tf->GetOpacityPoints(), edited);

    // Reset brings the shipped points back; the file keeps the edit until
    // the next save.
    const std::string before = ReadText(user);
    ASSERT_TRUE(m_hand->Click(0, "ResetPresetButton"));
    const OrvTest::ProcessResult shippedPoints = OrvTest::RunPython(R"(
import json, sys
print(json.load(open(sys.argv[1]))['Warm']['opacity'])
)",
                                                                     {shipped});
    EXPECT_EQ(shippedPoints.output, "[{'step': 0.05, 'value': 0.0}, {'step': 1.0, 'value': 0.8}]\n");
    EXPECT_EQ(tf->GetOpacityPoints(), (std::vector<OpacityPoint>{{0.05f, 0.0f}, {1.0f, 0.8f}}));
    // The text was read just before the reset, so equality here shows that resetting wrote
    // nothing.
    EXPECT_EQ(ReadText(user), before);

    // Numbers written as texts apply like numbers; a preset with an element
    // that is no number leaves the points alone, with a warning.
    Json::Value& presets = const_cast<Json::Value&>(menu->GetPresets());
    // The reference above is writable, so test presets go straight into the menu's own set without
    // passing through a file.
    Json::Value text(Json::objectValue);
    text["opacity"][0]["step"] = "0.25";
    // The leading space is meant to be accepted too.
    text["opacity"][0]["value"] = " 0.5";
    text["colors"][0]["step"] = "0.25";
    text["colors"][0]["color"].append("1");
    text["colors"][0]["color"].append(0.5);
    text["colors"][0]["color"].append("0");
    presets["text"] = text;
    Act("applyPreset", "text");
    EXPECT_EQ(tf->GetOpacityPoints(), (std::vector<OpacityPoint>{{0.25f, 0.5f}}));
    // Preset colours go into the points as written: 0.5 stays 0.5, whereas a colour added from the
    // picker is raised to 2.2.
    EXPECT_EQ(tf->GetColorPoints(), (std::vector<ColorPoint>{{0.25f, glm::vec3(1.0f, 0.5f, 0.0f)}}));
    presets["broken"] = text;
    // One element that is no number spoils the whole preset, even though its colours and its first
    // opacity point could be read.
    presets["broken"]["opacity"][1]["step"] = "half";
    presets["broken"]["opacity"][1]["value"] = 1;
    OrvTest::LogCapture log;
    Act("applyPreset", "broken");
    EXPECT_EQ(tf->GetOpacityPoints(), (std::vector<OpacityPoint>{{0.25f, 0.5f}}));
    EXPECT_NE(log.Text().find("\"broken\" is left unapplied"), std::string::npos) << log.Text();
}

// Covers two failures around the user's file: one that cannot be parsed when the editor opens, and
// one that cannot be written when a preset is saved. In both the user's data has to survive, on
// disk in the first case and in memory in the second.
TEST_F(TransferFunctionMenu, ADamagedUserFileIsKeptAsideAndAFailedSaveSaysSo)
{
    // The text stops in the middle of an object, so it is not valid JSON.
    const std::string damaged = "{\"Mine\": {\"opacity\": [{\"step\": 0.5, \"value\"";
    TransferFunctionMenuState* menu = OpenEditor("damaged", damaged);
    ASSERT_NE(menu, nullptr);
    const fs::path user = TransferFunctionMenuState::UserPresetsPath();
    EXPECT_TRUE(menu->GetPresets().empty());
    EXPECT_TRUE(Element("PresetWindow")->GetChildren().empty());
    // Opening the editor leaves the damaged file as it is. It is set aside by the first save,
    // checked below, before the new file takes its place.
    EXPECT_EQ(ReadText(user), damaged);
    PressAt(glm::vec2(0.4f, 0.4f));
    ReleaseAt(glm::vec2(0.4f, 0.4f));
    // No preset has been applied, so the save goes under the empty name, which python then finds
    // as the one key.
    Act("savePreset");
    EXPECT_EQ(ReadText(user.string() + ".corrupt"), damaged);
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import json, sys
d = json.load(open(sys.argv[1]))
print(list(d), len(d['']['opacity']))
)",
                                                            {user.string()});
    EXPECT_EQ(read.output, "[''] 1\n");

    // A user file that cannot be replaced: logged and shown, kept in memory.
    fs::remove(user);
    // A folder with something in it stands at the file's path, so the path can neither be opened
    // for writing nor be replaced by a rename.
    fs::create_directories(user / "in-the-way");
    OrvTest::LogCapture log;
    // Called directly and not as an action, because the return value is part of the check.
    EXPECT_FALSE(menu->SavePreset("Kept"));
    // The preset stays usable in the session although it did not reach the disk.
    EXPECT_TRUE(menu->GetPresets().isMember("Kept"));
    EXPECT_NE(log.Text().find("could not be saved"), std::string::npos) << log.Text();
    EXPECT_TRUE(m_core->GetHUD()->IsShowingText());
}

// --- files -----------------------------------------------------------------------------

TEST_F(TransferFunctionMenu, MenuFilesPassXmllintAndLoadWithTheirElements)
{
    // Element names the menu files have to provide. Code finds elements by these names, as the
    // tests above do with ButtonLabel and SliderButtonBackground, so a rename in a file has to be
    // made in both places.
    const struct
    {
        const char* file;
        std::vector<const char*> elements;
    } files[] = {
        {"TransferFunctionMenu.xml",
         {"Background", "body", "TransferFunctionMenu", "TransferFunctionColorMenu", "TransferFunctionPresetMenu",
          "PresetOptions", "TransferFunctionHistogram", "ColorSlider", "ColorMenuBackground", "ColorPicker",
          "ColorPickerCursor", "HueSlider", "ColorPreview", "EditColorPreview", "EditColorLabels",
          "EditSliderButtons", "AddButton", "PresetWindow", "RemoveOpacityAnchorLabel"}},
        {"MultiSliderAnchorTemplate.xml", {"SliderAnchor", "SliderValue", "SliderButton", "SliderButtonBackground"}},
        {"PresetMenuButtonTemplate.xml", {"Button", "ButtonLabel"}},
    };
    for (const auto& f : files)
        MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", f.file, f.elements);
}
} // namespace
