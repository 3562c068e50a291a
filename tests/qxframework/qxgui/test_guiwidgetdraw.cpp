// The widgets of GUI files on a real context: trees loaded with their
// programs (one that fails is logged and not used), the histogram's
// uniforms read back from the program (defaults, bins, the render's
// thresholds and windows, switched off, after another histogram's end, and
// one array upload per draw under apitrace), and a scroll window over 20
// buttons that changes pixels only inside its scissor rectangle, and the
// slider templates filled to their values with their handles in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <unistd.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "guidrawfixture.h"
#include "guidrawsupport.h"
#include "guitestsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guidoubleslider.h"
#include "qxframework/qxgui/guihistogram.h"
#include "qxframework/qxgui/guimultislider.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"

using GuiDraw::Context;
using GuiDraw::GUIDrawTest;
using GuiDraw::kHeight;
using GuiDraw::kWidth;
using GuiDraw::ViewProjection;

namespace
{
const char* const kHistogramTraceChild = "ORV_HISTOGRAM_TRACE_CHILD";
const char* const kHistogramFrameMarker = "histogram frames begin";

// Two renders with plain (not logarithmic) values: "Full" has every value
// the histogram mirrors, "Bare" only the float brightness.
const char* const kSchemes = R"XML(<Schemes>
  <render name="Full" fshader="histo" vshader="tiny">
    <parameter type="float" name="Brightness" uniform="u_b" min="0" max="4" default="2"/>
    <parameter type="vec3" name="Brightness" uniform="u_b3" min="0 0 0" max="4 4 4" default="0.5 1 1.5"/>
    <parameter type="float" name="Brightness  Ch. 4" uniform="u_b4" min="0" max="4" default="0.25"/>
    <parameter type="float" name="Contrast" uniform="u_c" min="0" max="4" default="2"/>
    <parameter type="vec4" name="Contrast" uniform="u_c4" min="0 0 0 0" max="4 4 4 4" default="1 2 3 4"/>
    <parameter type="vec2" name="Threshold" uniform="u_t" min="0 0" max="1 1" default="0.1 0.9"/>
    <parameter type="vec4" name="RGBA Threshold Low" uniform="u_tl" min="0 0 0 0" max="1 1 1 1" default="0.2 0 0 0"/>
    <parameter type="vec4" name="RGBA Threshold High" uniform="u_th" min="0 0 0 0" max="1 1 1 1"
               default="1 0.5 1 0.05"/>
    <parameter type="vec2" name="Window" uniform="u_w" min="0 0" max="1 1" default="0.3 0.6"/>
    <parameter type="vec4" name="RGBA Window Low" uniform="u_wl" min="0 0 0 0" max="1 1 1 1" default="0 0.4 0.7 0.1"/>
    <parameter type="vec4" name="RGBA Window High" uniform="u_wh" min="0 0 0 0" max="1 1 1 1" default="0.5 1 1 0.2"/>
  </render>
  <render name="Bare" fshader="histo" vshader="tiny">
    <parameter type="float" name="Brightness" uniform="u_b" min="0" max="4" default="3"/>
  </render>
</Schemes>
)XML";

// The process's renders, read once from a scratch resource folder.
void LoadSchemes()
{
    static const bool loaded = [] {
        const std::string folder = OrvTest::MakeScratchDir("histogramschemes");
        std::filesystem::create_directories(folder + "/shaders/DVR");
        OrvTest::WriteFile(folder + "/shaders/HistogramSchemes.xml", kSchemes);
        OrvTest::WriteFile(folder + "/shaders/DVR/tiny.vs",
                           "#version 450 compatibility\nin vec2 a_pos;\n"
                           "void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }\n");
        OrvTest::WriteFile(folder + "/shaders/DVR/histo.fs",
                           "#version 450 compatibility\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
        QX::FileSystem::AddResourcesSearchPath(folder);
        RenderSchemes::OpenSchemeFile("shaders/HistogramSchemes.xml");
        return true;
    }();
    (void)loaded;
}

// A histogram filling a root, drawn with the shipped program.
class HistogramTest : public GUIDrawTest
{
protected:
    void SetUp() override
    {
        GUIDrawTest::SetUp();
        LoadSchemes();
        GuiTest::Fill(root);
        histogram = GuiDraw::PlacePt(root, new GUIHistogram(), "histogram", 20, 20, 280, 200);
        histogram->SetRenderProxy(GuiDraw::MakeProxy("Histogram", glm::vec4(1.0f)));
        program = histogram->GetRenderProxy().GetMaterial()->GetShader()->GetProgram();
    }
    void TearDown() override
    {
        GUIHistogram::SetRenderSchemes(nullptr);
        GUIDrawTest::TearDown();
    }

    void Frame()
    {
        root.Layout(Context(), 0.016f, true);
        root.Draw(ViewProjection(), true);
    }
    // The value the program holds now.
    glm::vec4 Uniform4(const char* name)
    {
        glm::vec4 value(-7.0f);
        const GLint location = glGetUniformLocation(program, name);
        EXPECT_NE(location, -1) << name;
        glGetUniformfv(program, location, &value[0]);
        return value;
    }
    glm::vec2 Uniform2(const char* name)
    {
        const glm::vec4 value = Uniform4(name);
        return glm::vec2(value.x, value.y);
    }
    glm::mat4 UniformMat4(const char* name)
    {
        glm::mat4 value(-7.0f);
        glGetUniformfv(program, glGetUniformLocation(program, name), &value[0][0]);
        return value;
    }
    // The values a histogram sends without a render.
    void ExpectNeutral()
    {
        EXPECT_EQ(Uniform4("u_intensity"), glm::vec4(1.0f));
        EXPECT_EQ(Uniform4("u_contrast"), glm::vec4(1.0f));
        EXPECT_EQ(Uniform4("u_thresholdLow"), glm::vec4(0.0f));
        EXPECT_EQ(Uniform4("u_thresholdHigh"), glm::vec4(1.0f));
        EXPECT_EQ(Uniform4("u_windowLow"), glm::vec4(0.0f));
        EXPECT_EQ(Uniform4("u_windowHigh"), glm::vec4(1.0f));
    }

    GUIElement root;
    GUIHistogram* histogram = nullptr;
    GLuint program = 0;
};

void ExpectNear(const glm::vec4& got, const glm::vec4& want)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << i << ": " << got[i] << " want " << want[i];
}
} // namespace

TEST_F(HistogramTest, ANewHistogramSendsItsDefaults)
{
    Frame();
    EXPECT_EQ(Uniform4("u_histogram[0]"), glm::vec4(0.0f));
    EXPECT_EQ(Uniform4("u_histogram[255]"), glm::vec4(0.0f));
    EXPECT_EQ(UniformMat4("u_colorMatrix"), glm::mat4(1.0f));
    EXPECT_EQ(Uniform4("u_channelSwitch"), glm::vec4(1.0f));
    EXPECT_EQ(Uniform2("u_xThresholds"), glm::vec2(0.0f, 1.0f));
    ExpectNeutral();

    histogram->SetXThresholds(glm::vec2(0.8f, 0.2f));
    EXPECT_EQ(histogram->GetXThresholds(), glm::vec2(0.2f, 0.8f));
    std::vector<glm::vec4> bins;
    for (int i = 0; i < 256; ++i)
        bins.emplace_back(i / 255.0f, 1.0f - i / 255.0f, 0.5f, static_cast<float>(i % 2));
    histogram->SetBins(bins);
    const glm::mat4 colours(glm::vec4(1, 0, 0, 1), glm::vec4(0, 1, 0, 1), glm::vec4(0, 0, 1, 1), glm::vec4(1, 1, 1, 1));
    histogram->SetColorMatrix(colours);
    histogram->SetChannelSwitch(glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    Frame();
    EXPECT_EQ(Uniform2("u_xThresholds"), glm::vec2(0.2f, 0.8f));
    // The first bin too: the material's own copy of the array's first
    // element must not overwrite it.
    for (int i : {0, 1, 128, 255})
        EXPECT_EQ(Uniform4(("u_histogram[" + std::to_string(i) + "]").c_str()), bins[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(UniformMat4("u_colorMatrix"), colours);
    EXPECT_EQ(Uniform4("u_channelSwitch"), glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    // The bars are drawn: some pixels of the panel are lit.
    const OrvTest::Pixels<uint8_t> shot = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    size_t lit = 0;
    for (size_t i = 0; i < shot.data.size(); i += 4)
        lit += shot.data[i + 1] > 0 ? 1 : 0;
    EXPECT_GT(lit, 1000u);
}

TEST_F(HistogramTest, TheRendersCutOffsReachTheShader)
{
    RenderSchemes schemes;
    ASSERT_EQ(schemes.GetRenderCount(), 2);
    histogram->SetUseRenderScheme(true);
    GUIHistogram::SetRenderSchemes(&schemes);
    EXPECT_TRUE(GUIHistogram::HasRenderSchemes());
    Frame();
    ExpectNear(Uniform4("u_intensity"), glm::vec4(1.0f, 2.0f, 3.0f, 0.5f));
    ExpectNear(Uniform4("u_contrast"), glm::vec4(2.0f, 4.0f, 6.0f, 8.0f));
    ExpectNear(Uniform4("u_thresholdHigh"), glm::vec4(0.9f, 0.5f, 0.9f, 0.05f));
    ExpectNear(Uniform4("u_thresholdLow"), glm::vec4(0.2f, 0.1f, 0.1f, 0.05f));
    ExpectNear(Uniform4("u_windowHigh"), glm::vec4(0.5f, 0.6f, 0.6f, 0.2f));
    ExpectNear(Uniform4("u_windowLow"), glm::vec4(0.3f, 0.4f, 0.6f, 0.2f));

    // A slider moved: the next draw follows.
    schemes.GetCurrentRender()->GetVec2Parameter("Threshold")->value = glm::vec2(0.0f, 0.3f);
    Frame();
    ExpectNear(Uniform4("u_thresholdHigh"), glm::vec4(0.3f, 0.3f, 0.3f, 0.05f));

    // A render lacking values sends the neutral ones for them.
    schemes.SetCurrentRenderID(1);
    Frame();
    ExpectNear(Uniform4("u_intensity"), glm::vec4(3.0f));
    EXPECT_EQ(Uniform4("u_contrast"), glm::vec4(1.0f));
    EXPECT_EQ(Uniform4("u_thresholdLow"), glm::vec4(0.0f));
    EXPECT_EQ(Uniform4("u_windowHigh"), glm::vec4(1.0f));
    schemes.SetCurrentRenderID(0);

    // Switched off: nothing of the render, though the pointer is set.
    histogram->SetUseRenderScheme(false);
    Frame();
    ExpectNeutral();

    // Another histogram's end forgets the render schemes for all.
    histogram->SetUseRenderScheme(true);
    delete new GUIHistogram();
    EXPECT_FALSE(GUIHistogram::HasRenderSchemes());
    Frame();
    ExpectNeutral();
}

// Draws ten frames after a marker; under apitrace (the child run of the
// next test) the bins must go up in one array upload per frame.
TEST_F(HistogramTest, TenFrames)
{
    Frame();
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 1, GL_DEBUG_SEVERITY_NOTIFICATION, -1,
                         kHistogramFrameMarker);
    for (int frame = 0; frame < 10; ++frame)
        Frame();
    glFinish();
}

TEST(HistogramTrace, OneArrayUploadOfTheBinsPerDraw)
{
    if (std::getenv(kHistogramTraceChild))
        GTEST_SKIP() << "the traced child itself";
    const std::string counts =
        GuiDraw::TraceChild(kHistogramTraceChild, "HistogramTest.TenFrames",
                            std::string("/") + kHistogramFrameMarker +
                                "/ { on = 1 } on && /glUniform4fv\\(location = [0-9]+, count = 256,/ { arrays++ } "
                                "on && /glDrawElements/ { draws++ } END { print on + 0, arrays + 0, draws + 0 }");
    int marked = 0, arrays = -1, draws = 0;
    ASSERT_EQ(std::sscanf(counts.c_str(), "%d %d %d", &marked, &arrays, &draws), 3) << counts;
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(draws, 10);
    EXPECT_EQ(arrays, 10);
}

// argv: read-back at offset 0, read-back scrolled, the window's rectangle
// (left, top, right, bottom pixels from the top left). Both pictures have
// ink only inside the rectangle (one pixel of rounding allowed), scrolling
// changed pixels only there, and changed some.
const char* const kInsideScissor = R"PY(
import sys
import numpy as np
first = np.load(sys.argv[1])[..., :3].astype(int)
second = np.load(sys.argv[2])[..., :3].astype(int)
left, top, right, bottom = [int(v) for v in sys.argv[3].split(',')]
inside = np.zeros(first.shape[:2], bool)
inside[top - 1:bottom + 1, left - 1:right + 1] = True
for name, shot in (('first', first), ('second', second)):
    ink = shot.max(axis=2) > 0
    if ink.sum() < 1000:
        print('%s: only %d ink pixels' % (name, ink.sum())); sys.exit(1)
    if (ink & ~inside).any():
        ys, xs = np.nonzero(ink & ~inside)
        print('%s: ink outside at x %d y %d' % (name, xs[0], ys[0])); sys.exit(1)
changed = np.abs(first - second).max(axis=2) > 0
if not changed.any():
    print('scrolling changed nothing'); sys.exit(1)
if (changed & ~inside).any():
    print('scrolling changed pixels outside'); sys.exit(1)
print('%d pixels changed inside' % changed.sum())
)PY";

TEST_F(GUIDrawTest, AScrollWindowDrawsOnlyInsideItsScissor)
{
    GUIElement root;
    root.SetNameAndActor("root", nullptr);
    GuiTest::Fill(root);
    GUIScrollWindow* window = GuiDraw::PlacePt(root, new GUIScrollWindow(), "scroll", 80, 60, 160, 120);
    window->SetRenderProxy(GuiDraw::MakeProxy("ScrollWindow", glm::vec4(1.0f, 1.0f, 0.0f, 1.0f)));
    window->SetInternalLength(800.0f);
    // Rows wider than the window on both sides, twenty of them down an
    // 800-point strip.
    for (int i = 0; i < 20; ++i)
    {
        GUIButton* button =
            GuiDraw::PlacePt(*window, new GUIButton(), "row" + std::to_string(i), -40, 40.0f * i + 5, 240, 30);
        button->SetRenderProxy(
            GuiDraw::MakeProxy("Sprite", glm::vec4(0.2f + 0.04f * i, 0.3f, 1.0f - 0.04f * i, 1.0f)));
    }
    const auto draw = [&](float offset) {
        window->SetScrollOffset(offset);
        root.Layout(Context(), 0.0f, true);
        root.Layout(Context(), 0.0f, true);
        Clear();
        root.Draw(ViewProjection(), true);
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        return OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    };
    const OrvTest::Pixels<uint8_t> first = draw(0.0f);
    const OrvTest::Pixels<uint8_t> second = draw(0.3f);
    EXPECT_NEAR(window->GetScrollOffset(), 0.3f, 1e-6f);
    const std::string path = OrvTest::ScratchRoot() + "/scrolled.npy";
    OrvTest::WriteNpy(path, second);
    const OrvTest::ProcessResult check = OrvTest::CheckPixels(kInsideScissor, first, {path, "80,60,240,180"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST_F(GUIDrawTest, LoadedTreesDrawAndAFailedProgramIsNotUsed)
{
    const std::string folder = OrvTest::MakeScratchDir("drawnmenus");
    std::filesystem::create_directories(folder + "/DrawnMenus");
    OrvTest::WriteFile(folder + "/DrawnMenus/Panel.xml",
                       "<gui><body name=\"root\">"
                       "<element name=\"red\" class=\"Static\"><proxy shader=\"Sprite\" color=\"255,0,0,255\" />"
                       "<position left.pt=\"20\" top.pt=\"20\" width.pt=\"100\" height.pt=\"50\" /></element>"
                       "<element name=\"broken\" class=\"Static\"><proxy shader=\"NoSuchProgram\" color=\"0,255,0,255\" />"
                       "<position left.pt=\"200\" top.pt=\"20\" width.pt=\"100\" height.pt=\"50\" /></element>"
                       "</body></gui>");
    QX::FileSystem::AddResourcesSearchPath(folder);
    GUILoader::GetInstance()->SetCreateGPUObjects(true);
    GUILoader::GetInstance()->SetBaseDirectory("DrawnMenus/");
    OrvTest::LogCapture log;
    std::unique_ptr<GUIElement> root(GUILoader::GetInstance()->LoadDOC("Panel.xml"));
    ASSERT_NE(root, nullptr);
    EXPECT_NE(log.Text().find("NoSuchProgram"), std::string::npos) << log.Text();
    root->Layout(Context(), 0.0f, true);
    root->Draw(ViewProjection(), true);
    const OrvTest::Pixels<uint8_t> shot = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    const auto pixel = [&](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
        return glm::ivec4(shot.data[at], shot.data[at + 1], shot.data[at + 2], shot.data[at + 3]);
    };
    EXPECT_EQ(pixel(70, 45), glm::ivec4(255, 0, 0, 255));
    EXPECT_EQ(pixel(250, 45), glm::ivec4(0));
    EXPECT_EQ(pixel(10, 10), glm::ivec4(0));
}

// The slider templates drawn with their programs: a track filled up to its
// value (or between its two values, in either order) and the handle where
// the layout put it from the value.
TEST_F(GUIDrawTest, SlidersFillToTheirValuesAndPlaceTheirHandles)
{
    GUILoader::GetInstance()->SetCreateGPUObjects(true);
    GUILoader::GetInstance()->SetBaseDirectory("Menus/");
    std::unique_ptr<GUIElement> root(GUILoader::GetInstance()->LoadDOC("SliderTemplates.xml"));
    ASSERT_NE(root, nullptr);
    // The multi sliders' handle is a piece for owners to copy.
    std::unique_ptr<GUIElement> handle(root->DetachElementByName("MultiSliderHandle"));
    ASSERT_NE(handle, nullptr);
    auto* slider = dynamic_cast<GUISlider*>(root->FindElement("Slider"));
    auto* range = dynamic_cast<GUIDoubleSlider*>(root->FindElement("DoubleSlider"));
    auto* multi = dynamic_cast<GUIMultiSlider*>(root->FindElement("MultiSlider"));
    ASSERT_TRUE(slider && range && multi);
    slider->SetValue(0.25f);
    range->SetValueA(0.6f);
    range->SetValueB(0.2f);
    multi->AddHandle(handle->Clone(), 0.5f);
    root->Layout(Context(), 0.0f, true);
    Clear();
    root->Draw(ViewProjection(), true);
    const OrvTest::Pixels<uint8_t> shot = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    const auto channel = [&](int x, int y, int c) {
        return static_cast<int>(shot.data[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4 + c]);
    };
    const auto green = [&](int x, int y) { return channel(x, y, 1); };
    // Tracks 240 pixels wide from x 20; handles 8 wide (half the height),
    // opaque, with a full blue that the tracks' colour does not reach.
    const auto handleColumns = [&](int y) {
        std::vector<int> columns;
        for (int x = 0; x < kWidth; ++x)
            if (channel(x, y, 2) >= 250)
                columns.push_back(x);
        return columns;
    };
    const int sliderRow = 18, rangeRow = 88, multiRow = 138;
    EXPECT_GT(green(40, sliderRow), 2 * green(200, sliderRow));
    EXPECT_GT(green(200, sliderRow), 0);
    std::vector<int> columns = handleColumns(sliderRow);
    ASSERT_FALSE(columns.empty());
    EXPECT_NEAR(columns.front(), 20 + 0.25 * 232, 1.0);
    EXPECT_NEAR(columns.back(), 20 + 0.25 * 232 + 7, 1.0);
    // The range 0.2 to 0.6: x 68 to 164.
    EXPECT_GT(green(100, rangeRow), 2 * green(40, rangeRow));
    EXPECT_GT(green(100, rangeRow), 2 * green(200, rangeRow));
    columns = handleColumns(rangeRow);
    ASSERT_EQ(columns.size(), 16u);
    EXPECT_NEAR(columns.front(), 20 + 0.2 * 232, 1.0);
    EXPECT_NEAR(columns.back(), 20 + 0.6 * 232 + 7, 1.0);
    columns = handleColumns(multiRow);
    ASSERT_FALSE(columns.empty());
    EXPECT_NEAR(columns.front(), 20 + 0.5 * 232, 1.0);
}
