// The confirmation prompt on a real Core: what the menu state machine puts on
// view 7 ("Prompt.xml" of data.qx), presses arriving as cursor events of the
// prompt's view, the callbacks run from the task pool, and the resets.
#include "vdtestsupport.h"

#include "menustates/menustatemachine.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "taskmanager/taskmanager.h"

#include <chrono>
#include <thread>
#include "virtualdisplay/confirmationprompt.h"

namespace
{
constexpr int kPromptView = 7;

class PromptTest : public VDTest::CoreTest
{
protected:
    void SetUp() override
    {
        VDTest::CoreTest::SetUp();
        if (HasFatalFailure())
            return;
        GUILoader::GetInstance()->SetBaseDirectory("Menus/");
        m_prompt = m_core->GetConfirmationPrompt();
        ASSERT_NE(m_prompt, nullptr);
        // The application's start: the idle state at the bottom.
        m_core->GetMenuStateMachine()->PushState<IdleMenuState>();
        // Nothing of an earlier test waits in the pool.
        TaskManager::GetInstance()->Update();
    }

    GUIElement* Root() const { return m_core->GetMenuStateMachine()->GetPromptRoot(); }
    std::string Text(const char* name) const
    {
        GUILabel* label = Root() ? dynamic_cast<GUILabel*>(Root()->FindElement(name)) : nullptr;
        return label ? label->m_text : std::string("<missing>");
    }
    bool Shown(const char* name) const
    {
        GUIElement* element = Root() ? Root()->FindElement(name) : nullptr;
        return element && element->m_visible;
    }
    float Constraint(const char* name, int32_t kind) const
    {
        GUIElement* element = Root() ? Root()->FindElement(name) : nullptr;
        if (element)
            for (const GUIConstraint& constraint : element->GetConstraints())
                if (constraint.kind == kind)
                    return constraint.value;
        return -1.0f;
    }

    // Moves the mouse hand over the element and clicks, as the display sends
    // it for a hit on the prompt's view.
    void Click(const char* name)
    {
        GUIElement* element = Root()->FindElement(name);
        ASSERT_NE(element, nullptr) << name;
        QX::EventManager* events = m_core->GetEventManager();
        const uint64_t mask = VirtualDisplay::GetMask(kPromptView);
        QX::GUICursorMove move;
        move.m_x = element->m_center.x;
        move.m_y = element->m_center.y;
        events->Dispatch(move, mask);
        QX::GUICursorPress press;
        press.m_isPressed = true;
        events->Dispatch(press, mask);
        QX::GUICursorPress release;
        events->Dispatch(release, mask);
    }

    void Prepare(bool third, std::vector<std::string>* ran)
    {
        m_prompt->SetTitleAndLabel("The photo is ready.", "Save the photo?");
        m_prompt->SetOption1Text("Save");
        m_prompt->SetOption2Text("Cancel");
        m_prompt->SetOption1([ran] { ran->push_back("save"); });
        m_prompt->SetOption2([ran] { ran->push_back("cancel"); });
        if (third)
        {
            m_prompt->SetOption3Text("Show on TV");
            m_prompt->SetOption3([ran] { ran->push_back("tv"); });
        }
    }

    ConfirmationPrompt* m_prompt = nullptr;
};
} // namespace

TEST_F(PromptTest, ButtonsShowOptionTwoFirstAndTakeTheirWidths)
{
    struct Case
    {
        bool third;
        float width;
        float secondLeft;
    };
    for (const Case& c : {Case{false, 400.0f, 500.0f}, Case{true, 270.0f, 355.0f}})
    {
        SCOPED_TRACE(c.third ? "three options" : "two options");
        std::vector<std::string> ran;
        Prepare(c.third, &ran);
        m_prompt->Show();
        ASSERT_TRUE(m_prompt->IsVisible());
        EXPECT_TRUE(m_display->IsViewVisible(kPromptView));
        EXPECT_EQ(Text("promptTitle"), "Save the photo?");
        EXPECT_EQ(Text("promptLabel"), "The photo is ready.");
        EXPECT_EQ(Text("option1Label"), "Cancel");
        EXPECT_EQ(Text("option2Label"), "Save");
        EXPECT_EQ(Text("option3Label"), c.third ? "Show on TV" : "");
        EXPECT_TRUE(Shown("Option1Button"));
        EXPECT_TRUE(Shown("Option2Button"));
        EXPECT_EQ(Shown("Option3Button"), c.third);
        EXPECT_FALSE(Shown("Icon"));
        EXPECT_FLOAT_EQ(m_display->GetPromptHeight(), 0.175f);
        EXPECT_FLOAT_EQ(Constraint("Option1Button", GUI_CONSTRAINT_WIDTH), c.width);
        EXPECT_FLOAT_EQ(Constraint("Option2Button", GUI_CONSTRAINT_WIDTH), c.width);
        EXPECT_FLOAT_EQ(Constraint("Option2Button", GUI_CONSTRAINT_LEFT), c.secondLeft);
        // On screen the buttons stand left to right.
        EXPECT_LT(Root()->FindElement("Option1Button")->m_center.x, Root()->FindElement("Option2Button")->m_center.x);
        if (c.third)
        {
            EXPECT_LT(Root()->FindElement("Option2Button")->m_center.x,
                      Root()->FindElement("Option3Button")->m_center.x);
        }

        // A second Show changes nothing.
        GUIElement* shown = Root();
        m_prompt->SetTitleAndLabel("other", "other");
        m_prompt->Show();
        EXPECT_EQ(Root(), shown);
        EXPECT_EQ(Text("promptTitle"), "Save the photo?");

        m_prompt->SetVisible(false);
        m_prompt->Reset();
    }
}

TEST_F(PromptTest, APressRunsTheOptionAtTheNextTaskUpdateThenResets)
{
    std::vector<std::string> ran;
    Prepare(true, &ran);
    std::shared_ptr<QX::Texture> icon = QX::Texture::Create();
    m_prompt->SetIcon(icon);
    m_prompt->Show();
    ASSERT_TRUE(m_display->IsViewVisible(kPromptView));
    EXPECT_TRUE(Shown("Icon"));
    EXPECT_FLOAT_EQ(m_display->GetPromptHeight(), 0.2625f);

    // The second button on screen is option 1.
    Click("Option2Button");
    EXPECT_FALSE(m_display->IsViewVisible(kPromptView));
    EXPECT_TRUE(ran.empty()) << "the option runs after the event has returned";
    TaskManager::GetInstance()->Update();
    EXPECT_EQ(ran, std::vector<std::string>{"save"});
    EXPECT_FALSE(m_prompt->IsVisible());
    for (int option = 1; option <= 3; ++option)
    {
        EXPECT_FALSE(m_prompt->HasOption(option)) << option;
        EXPECT_EQ(m_prompt->GetOptionText(option), "") << option;
    }
    EXPECT_EQ(m_prompt->GetIcon(), nullptr);
    EXPECT_EQ(m_prompt->GetLabel(), "");
    EXPECT_EQ(m_prompt->GetTitle(), "Save the photo?");

    // Shown again without new texts: the previous title, an empty label and
    // no buttons.
    m_prompt->Show();
    EXPECT_EQ(Text("promptTitle"), "Save the photo?");
    EXPECT_EQ(Text("promptLabel"), "");
    EXPECT_FALSE(Shown("Option1Button"));
    EXPECT_FALSE(Shown("Option2Button"));
    EXPECT_FALSE(Shown("Option3Button"));
}

TEST_F(PromptTest, AnOptionWithoutCallbackOnlyHidesThePrompt)
{
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    ASSERT_TRUE(menus->ShowPrompt("label", "title", "one", "two", "", [] {}, nullptr, nullptr));
    EXPECT_FALSE(Shown("Option2Button"));
    QX::BasicEvents::GUIAction action;
    action.m_action = "promptOption2";
    m_core->GetEventManager()->Dispatch(action, 128);
    EXPECT_FALSE(m_display->IsViewVisible(kPromptView));
    TaskManager::GetInstance()->Update();
}

TEST_F(PromptTest, HiddenOrRefusedPromptsShowTheSameContentLater)
{
    std::vector<std::string> ran;
    Prepare(false, &ran);
    m_prompt->Show();
    m_prompt->SetVisible(false);
    EXPECT_FALSE(m_display->IsViewVisible(kPromptView));
    EXPECT_FALSE(m_prompt->IsVisible());
    EXPECT_EQ(m_prompt->GetOptionText(1), "Save");
    m_prompt->Show();
    EXPECT_TRUE(m_prompt->IsVisible());
    EXPECT_TRUE(m_display->IsViewVisible(kPromptView));
    EXPECT_EQ(Text("option2Label"), "Save");

    // Another prompt holds view 7: this one is refused, stays hidden with its
    // content, and shows once the view is free.
    m_prompt->SetVisible(false);
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    ASSERT_TRUE(menus->ShowPrompt("busy", "Other", "", "OK", "", nullptr, [] {}, nullptr));
    EXPECT_FALSE(menus->ShowPrompt("x", "y", "", "", "", nullptr, nullptr, nullptr));
    m_prompt->Show();
    EXPECT_FALSE(m_prompt->IsVisible());
    EXPECT_EQ(Text("promptTitle"), "Other");
    EXPECT_TRUE(m_prompt->HasOption(1));
    m_display->SetViewVisible(kPromptView, false);
    m_prompt->Show();
    EXPECT_TRUE(m_prompt->IsVisible());
    EXPECT_EQ(Text("promptTitle"), "Save the photo?");

    // A preview picture is not kept.
    m_prompt->SetPreviewImage(QX::Texture::Create());
    EXPECT_EQ(m_prompt->GetIcon(), nullptr);
}

// Reset while shown (another tool or hand drops the question): the view
// goes down with the content, so the next question shows; a reset while
// another prompt holds view 7 leaves that one up.
TEST_F(PromptTest, AResetTakesTheShownPromptDown)
{
    std::vector<std::string> ran;
    Prepare(false, &ran);
    m_prompt->Show();
    ASSERT_TRUE(m_display->IsViewVisible(kPromptView));
    m_prompt->Reset();
    EXPECT_FALSE(m_prompt->IsVisible());
    EXPECT_FALSE(m_display->IsViewVisible(kPromptView));
    m_prompt->SetTitleAndLabel("The next photo is ready.", "Save this one?");
    m_prompt->SetOption1Text("Save");
    m_prompt->SetOption1([&ran] { ran.push_back("save"); });
    m_prompt->Show();
    EXPECT_TRUE(m_prompt->IsVisible());
    ASSERT_TRUE(m_display->IsViewVisible(kPromptView));
    EXPECT_EQ(Text("promptTitle"), "Save this one?");
    Click("Option2Button");
    TaskManager::GetInstance()->Update();
    EXPECT_EQ(ran, std::vector<std::string>{"save"});

    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    ASSERT_TRUE(menus->ShowPrompt("busy", "Other", "", "OK", "", nullptr, [] {}, nullptr));
    m_prompt->Reset();
    EXPECT_TRUE(m_display->IsViewVisible(kPromptView));
    EXPECT_EQ(Text("promptTitle"), "Other");
}

// What the menu state machine draws into view 7's frame buffer: nothing
// while the prompt is hidden; the panel, the buttons with callbacks and the
// title's text while it shows.
TEST_F(PromptTest, ThePromptIsDrawnIntoViewSevenWhileItShows)
{
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    QX::FrameBuffer* buffer = m_display->GetFrameBuffer(kPromptView);
    ASSERT_NE(buffer, nullptr);
    int width = 0;
    int height = 0;
    buffer->GetSize(width, height);
    ASSERT_GT(width, 0);
    const auto fill = [&] {
        buffer->Bind();
        glViewport(0, 0, width, height);
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        buffer->Unbind();
    };
    const auto read = [&] {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        buffer->BindForRead();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return pixels;
    };
    // The state the application's GUI pass sets: blending, sRGB writes.
    const auto preRender = [&] {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_FRAMEBUFFER_SRGB);
        menus->OnUIPreRender();
        glDisable(GL_FRAMEBUFFER_SRGB);
    };
    const auto isMarker = [](const std::vector<uint8_t>& pixels, size_t i) {
        return pixels[i] == 255 && pixels[i + 1] == 0 && pixels[i + 2] == 255;
    };
    const auto countMarker = [&](const std::vector<uint8_t>& pixels) {
        size_t count = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            count += isMarker(pixels, i);
        return count;
    };

    // The application gives the text engine its program; a bare Core does not.
    m_core->LoadFontStyles();
    TextEngine::GetInstance()->SetShader(
        QX::ShaderManager::GetInstance()->GetShader("textShader.fs", "textShader.vs", ""));
    fill();
    preRender();
    EXPECT_EQ(countMarker(read()), static_cast<size_t>(width) * height) << "no prompt, nothing drawn";

    ASSERT_TRUE(menus->ShowPrompt("Delete the surface?", "Surfaces", "Delete", "Keep", "", [] {}, [] {}, nullptr));
    menus->OnTick(0.0f, nullptr);
    preRender();
    const std::vector<uint8_t> shown = read();
    EXPECT_EQ(countMarker(shown), 0u);
    const float aspect = m_display->GetSurface(kPromptView).aspect;
    const auto pixel = [&](const glm::vec2& gui) {
        return glm::ivec2(std::min(width - 1, std::max(0, int((gui.x / aspect + 1.0f) * 0.5f * width))),
                          std::min(height - 1, std::max(0, int((gui.y + 1.0f) * 0.5f * height))));
    };
    const auto at = [&](const glm::vec2& gui) {
        const glm::ivec2 p = pixel(gui);
        const size_t i = (static_cast<size_t>(p.y) * width + p.x) * 4;
        return glm::ivec3(shown[i], shown[i + 1], shown[i + 2]);
    };
    const auto centre = [&](const char* name) {
        GUIElement* element = Root()->FindElement(name);
        return element ? element->m_center : glm::vec2(0.0f);
    };
    // The two buttons show their colour beside their captions, the gap
    // between them the panel's ground.
    const glm::vec2 left = centre("Option1Button");
    const glm::vec2 right = centre("Option2Button");
    const glm::ivec3 ground = at((left + right) * 0.5f);
    const glm::vec2 inside(0.9f * Root()->FindElement("Option1Button")->m_halfSize.x, 0.0f);
    EXPECT_NE(at(left - inside), ground);
    EXPECT_NE(at(right - inside), ground);
    EXPECT_EQ(at(left - inside), at(right - inside));
    // The title's text marks some pixels of its box.
    GUIElement* title = Root()->FindElement("promptTitle");
    ASSERT_NE(title, nullptr);
    int marked = 0;
    for (float dx = -1.0f; dx <= 1.0f; dx += 0.02f)
        for (float dy = -1.0f; dy <= 1.0f; dy += 0.05f)
            marked += at(title->m_center + glm::vec2(dx, dy) * title->m_halfSize) != ground;
    EXPECT_GT(marked, 3);
    // The panel's own ground, as the shipped file gives it, fills the view
    // around the buttons and the texts, stored sRGB: its dark shades stay
    // within one level of what numpy makes of the colour.
    const glm::ivec2 gap = pixel((left + right) * 0.5f);
    const OrvTest::ProcessResult checked = VDTest::CheckMenuGround(
        "Prompt.xml", std::string(shown.begin(), shown.end()), width, height, true, true,
        {{"bottom row", "view[0]"}, {"top row", "view[-1]"},
         {"gap", "view[" + std::to_string(gap.y) + ", " + std::to_string(gap.x) + "]"}});
    EXPECT_EQ(checked.exitCode, 0);
    EXPECT_EQ(checked.output, "ok\n");

    // The captions stand in the middle of their buttons, as PIL centres the
    // same DejaVu text (the style "Medium", 18 points at 72 dots per inch).
    for (const auto& caption : {std::make_pair("Option1Button", "Delete"), std::make_pair("Option2Button", "Keep")})
    {
        GUIElement* button = Root()->FindElement(caption.first);
        const glm::vec2 low = button->m_center - button->m_halfSize;
        const glm::vec2 high = button->m_center + button->m_halfSize;
        const auto x = [&](float gui) { return (gui / aspect + 1.0f) * 0.5f * width; };
        const auto y = [&](float gui) { return (1.0f - gui) * 0.5f * height; };
        const OrvTest::ProcessResult placed =
            VDTest::CheckCaption(std::string(shown.begin(), shown.end()), width, height, caption.second, 18,
                                 glm::vec4(x(low.x), y(high.y), x(high.x), y(low.y)), "mm");
        EXPECT_EQ(placed.exitCode, 0) << placed.output;
    }

    // Hidden again: the view is left alone.
    m_display->SetViewVisible(kPromptView, false);
    fill();
    preRender();
    EXPECT_EQ(countMarker(read()), static_cast<size_t>(width) * height);
}

// Per eye the machine draws the display with what is held at hand: the
// prompt's panel shows in the scene while view 7 is visible.
TEST_F(PromptTest, TheShownPromptIsDrawnInTheScene)
{
    constexpr int kSide = 160;
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    QX::Camera* camera = m_core->GetCamera();
    camera->SetPosition(glm::vec3(0.0f));
    camera->SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
    m_display->Update(0.0f);
    for (int view : {2, 3, 4, 5, 6, 9, 10, 11})
        m_display->SetViewVisible(view, false);
    ASSERT_TRUE(menus->ShowPrompt("Delete the surface?", "Surfaces", "Delete", "Keep", "", [] {}, [] {}, nullptr));
    ASSERT_TRUE(VDTest::PlacePrompt(*m_display));
    m_display->Update(0.0f);
    glDisable(GL_FRAMEBUFFER_SRGB);
    menus->OnTick(0.0f, camera);
    menus->OnUIPreRender();

    GeometryTest::View view;
    view.eye = glm::vec3(0.0f, -1.5f, -0.3f);
    view.target = glm::vec3(glm::vec3(m_display->GetPromptAnchor() * m_display->GetLayoutMatrix(12)[3]));
    view.fov = 30.0f;
    view.width = kSide;
    view.height = kSide;
    QX::Camera eye = view.Camera();
    QX::FrameBuffer scene;
    scene.SetDepthStencil(true);
    ASSERT_EQ(scene.Create(kSide, kSide, true, false, true, false), 0);
    // The number of pixels that are not the background.
    const auto drawn = [&] {
        scene.Bind();
        glViewport(0, 0, kSide, kSide);
        glClearColor(20 / 255.0f, 20 / 255.0f, 20 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        menus->OnUIRender(&eye);
        scene.Bind();
        const OrvTest::Pixels<uint8_t> picture = OrvTest::ReadRGBA(0, 0, kSide, kSide);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        int count = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                count += picture.At(x, y, 0) != 20 || picture.At(x, y, 1) != 20 || picture.At(x, y, 2) != 20;
        return count;
    };
    EXPECT_GT(drawn(), 100) << "the prompt's panel";
    m_display->SetViewVisible(kPromptView, false);
    EXPECT_EQ(drawn(), 0) << "nothing once hidden";
}
