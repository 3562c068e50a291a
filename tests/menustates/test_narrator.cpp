// The narrator display in a running engine with its window (Xvfb): the
// display-only copies that the shared narration menu value makes, replaces
// and removes (through the task pool), the peer value's user slot, the tool
// names, and the copy and a detached tool menu drawn into the narrator
// display's views as the tick's mirroring shows them, read back as pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/menudriver.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "menustates/colorswitchmenustate.h"
#include "menustates/configmenustate.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolchainclassregistry.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "toolchain/toolmenuhandler.h"
#include "virtualdisplay/virtualdisplay.h"
#include "visualisationfixtures.h"

namespace
{
using Action = QX::BasicEvents::GUIAction;

// A tool menu that counts what reaches it.
class MirrorMenuHandler : public ToolMenuHandler
{
public:
    using ToolMenuHandler::ToolMenuHandler;
    GUIElement* CreateMenu() override
    {
        m_menuRoot = GUILoader::GetInstance()->LoadDOC("NarratorMirrorMenu.xml");
        return m_menuRoot;
    }
    void OnEvent(const Action&) override { ++s_actions; }
    static int s_actions;
};
int MirrorMenuHandler::s_actions = 0;

// The shipped tool selector again as "MirrorTool" with the counting menu.
const char* const kToolsScript = R"(
import os
import sys
import xml.etree.ElementTree as ET
source, folder = sys.argv[1], sys.argv[2]
root = ET.parse(source).getroot()
selector = next(t for t in root if t.get('name') == 'ToolSelector')
tool = ET.fromstring(ET.tostring(selector))
tool.set('name', 'MirrorTool')
tool.set('displayName', 'Mirror')
tool.set('order', '50')
ET.SubElement(tool, 'component', {'class': 'TestMirrorMenuHandler', 'inputmode': 'always', 'priority': '0'})
root.append(tool)
ET.ElementTree(root).write(folder + '/Toolchain.xml', encoding='utf-8', xml_declaration=True)
os.makedirs(folder + '/Menus', exist_ok=True)
with open(folder + '/Menus/NarratorMirrorMenu.xml', 'w') as menu:
    menu.write('''<?xml version="1.0" encoding="utf-8"?>
<gui>
  <body name="MirrorMenu" class="Static">
    <proxy shader="Sprite" color="0, 0, 0, 0" />
    <element name="MirrorButton" class="Button" action="mirror_press">
      <proxy shader="Sprite" color="255, 0, 255, 255" />
      <position left.pt="40" top.pt="40" width.pt="400" height.pt="300" />
    </element>
  </body>
</gui>
''')
)";

// The pixel under the element's centre, as the layout places it in a view
// of that width and height.
glm::ivec3 PixelAt(const std::vector<uint8_t>& pixels, int width, int height, const GUIElement* element)
{
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const int x = static_cast<int>((element->m_center.x + aspect) / (2.0f * aspect) * static_cast<float>(width));
    const int y = static_cast<int>((element->m_center.y + 1.0f) / 2.0f * static_cast<float>(height));
    if (x < 0 || y < 0 || x >= width || y >= height)
        return glm::ivec3(-1);
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    return glm::ivec3(p[0], p[1], p[2]);
}

class Narrator : public MenuTest::MenuSession
{
protected:
    void SetUp() override
    {
        ToolchainClassRegistry::Register<MirrorMenuHandler>("TestMirrorMenuHandler");
        m_folder = OrvTest::MakeScratchDir("narrator");
        const OrvTest::ProcessResult made =
            OrvTest::RunPython(kToolsScript, {std::string(ORV_RESOURCES_SOURCE) + "/Toolchain.xml", m_folder});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        QX::FileSystem::AddResourcesSearchPath(m_folder);
        MenuTest::MenuSession::SetUp();
        if (HasFatalFailure())
            return;
        m_menus = m_core->GetMenuStateMachine();
        m_narrator = m_menus->GetNarratorVirtualDisplay();
        ASSERT_NE(m_narrator, nullptr);
        MirrorMenuHandler::s_actions = 0;
    }
    void TearDown() override
    {
        if (m_menus)
            m_menus->ClearLocalUserIdOverride();
        MenuTest::MenuSession::TearDown();
        // Later engines of this process read the shipped tools again.
        std::remove((m_folder + "/Toolchain.xml").c_str());
        std::remove((m_folder + "/Menus/NarratorMirrorMenu.xml").c_str());
    }
    VoxelProject* Open(const std::string& path)
    {
        EXPECT_TRUE(m_app->OpenProjectByPath(path, std::string()));
        for (int i = 0; i < 2; ++i)
            m_driver->Update();
        return m_core->GetCurrentProject();
    }
    size_t ActionReceivers() const
    {
        return m_core->GetEventManager()->GetRegistry<Action>()->GetReceiverCount();
    }
    static void DrainPool()
    {
        TaskManager::GetInstance()->Wait();
        TaskManager::GetInstance()->Drain();
    }
    int NarratorType() const
    {
        return m_menus->GetNarratorState() ? m_menus->GetNarratorState()->GetType() : -1;
    }

    std::string m_folder;
    MenuStateMachine* m_menus = nullptr;
    VirtualDisplay* m_narrator = nullptr;
};

TEST_F(Narrator, TheSharedValueMakesReplacesAndRemovesPausedCopies)
{
    VoxelProject* project = Open(VisFixture::EightBit("narrated"));
    ASSERT_NE(project, nullptr);
    DrainPool();
    const size_t base = ActionReceivers();

    // The settings menu of user 1: paused, drawn only.
    m_menus->UpdateNarrationMenuState(0x0102);
    auto* copy = dynamic_cast<ConfigMenuState*>(m_menus->GetNarratorState());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(m_menus->GetNarratorUserId(), 1);
    EXPECT_TRUE(m_menus->IsNarratorMenuOpen());
    EXPECT_TRUE(copy->m_isBlocked);
    EXPECT_EQ(ActionReceivers(), base + 1);
    // The user's own settings menu takes the tab; the copy does not.
    auto* own = m_menus->PushState<ConfigMenuState>();
    const int tab = copy->GetCurrentTab();
    Action octree;
    octree.m_action = "button_octreeTab";
    m_core->GetEventManager()->Dispatch(octree, 1);
    EXPECT_NE(own->GetCurrentTab(), tab);
    EXPECT_EQ(copy->GetCurrentTab(), tab);
    m_menus->PopState();
    m_menus->OnTick(0.0f, nullptr);
    const size_t withCopy = ActionReceivers();

    // The same value again changes nothing.
    m_menus->UpdateNarrationMenuState(0x0102);
    EXPECT_EQ(m_menus->GetNarratorState(), copy);

    // The project viewer's type: the copy goes when the pool drains.
    m_menus->UpdateNarrationMenuState(0x0107);
    EXPECT_EQ(m_menus->GetNarratorState(), nullptr);
    EXPECT_FALSE(m_menus->IsNarratorMenuOpen());
    EXPECT_EQ(ActionReceivers(), withCopy);
    DrainPool();
    EXPECT_EQ(ActionReceivers(), withCopy - 1);

    // Removal then a new type in one frame, and idle sent frame after
    // frame: exactly the colour copy stays, each copy deleted once.
    m_menus->UpdateNarrationMenuState(0x0102);
    m_menus->UpdateNarrationMenuState(0x0107);
    m_menus->UpdateNarrationMenuState(0x0104);
    DrainPool();
    EXPECT_EQ(NarratorType(), IState::COLOR_SWITCH);
    ASSERT_NE(m_menus->GetNarratorState()->GetRoot(), nullptr);
    EXPECT_EQ(ActionReceivers(), withCopy);
    for (int frame = 0; frame < 3; ++frame)
        m_menus->UpdateNarrationMenuState(0x0100);
    EXPECT_EQ(m_menus->GetNarratorState(), nullptr);
    DrainPool();
    EXPECT_EQ(ActionReceivers(), withCopy - 1);

    // A slot outside the 32-slot tables names no narrator.
    m_menus->UpdateNarrationMenuState(0x2102);
    EXPECT_EQ(m_menus->GetNarratorState(), nullptr);
    EXPECT_EQ(m_menus->GetNarratorUserId(), 1);
    EXPECT_FALSE(m_menus->IsNarratorMenuOpen());

    // A new narrating user starts without tool names.
    m_menus->SetNarratorToolName(true, "MirrorTool");
    m_menus->SetNarratorToolName(false, "ToolSelector");
    EXPECT_EQ(m_menus->GetNarratorToolName(true), "MirrorTool");
    m_menus->UpdateNarrationMenuState(0x0200);
    EXPECT_EQ(m_menus->GetNarratorToolName(true), "");
    EXPECT_EQ(m_menus->GetNarratorToolName(false), "");
    // So does a menu that opens.
    m_menus->SetNarratorToolName(true, "MirrorTool");
    m_menus->UpdateNarrationMenuState(0x0206);
    EXPECT_EQ(m_menus->GetNarratorToolName(true), "");
    EXPECT_EQ(NarratorType(), IState::HELP);
    m_menus->UpdateNarrationMenuState(0x0200);
    DrainPool();
}

TEST_F(Narrator, TheCopyAndADetachedToolMenuAreDrawnIntoTheNarratorViews)
{
    VoxelProject* project = Open(VisFixture::EightBit("mirrored"));
    ASSERT_NE(project, nullptr);
    std::shared_ptr<Toolchain> tools = m_menus->GetToolchain();
    ASSERT_NE(tools, nullptr);
    const std::shared_ptr<Tool> mirror = tools->GetToolFactory()->GetPrimaryTool("MirrorTool");
    ASSERT_NE(mirror, nullptr);
    // As the tick's mirroring shows them: the menu and the right tool menu.
    for (int view = 0; view < VirtualDisplay::k_viewCount; ++view)
        m_narrator->SetViewVisible(view, view == 0 || view == 4);
    m_menus->UpdateNarrationMenuState(0x0304);
    ASSERT_EQ(NarratorType(), IState::COLOR_SWITCH);
    m_menus->SetNarratorToolName(true, "MirrorTool");
    GUIElement* toolMenu = m_menus->GetNarratorPanel(4);
    ASSERT_NE(toolMenu, nullptr);
    GUIElement* content = toolMenu->FindElement("UserContentRight");
    ASSERT_NE(content, nullptr);
    ASSERT_EQ(content->GetChildren().size(), 1u);
    GUIElement* detached = content->GetChildren().front().get();
    EXPECT_NE(detached, mirror->GetComponent<ToolMenuHandler>()->GetMenuRoot());
    auto* name = dynamic_cast<GUILabel*>(toolMenu->FindElement("ToolNameRight"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->m_text, "Mirror");

    // The first pre-render draws both views.
    m_menus->OnNarratorUIPreRender();
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels = VisFixture::ReadView(m_narrator, 0, width, height);
    GUIElement* copyRoot = m_menus->GetNarratorState()->GetRoot();
    ASSERT_NE(copyRoot, nullptr);
    EXPECT_EQ(PixelAt(pixels, width, height, copyRoot->FindElement("ColorRed")), glm::ivec3(255, 0, 0));
    EXPECT_EQ(PixelAt(pixels, width, height, copyRoot->FindElement("ColorGreen")), glm::ivec3(0, 255, 0));
    EXPECT_EQ(PixelAt(pixels, width, height, copyRoot->FindElement("ColorBlue")), glm::ivec3(0, 0, 255));
    pixels = VisFixture::ReadView(m_narrator, 4, width, height);
    GUIElement* button = detached->FindElement("MirrorButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(PixelAt(pixels, width, height, button), glm::ivec3(255, 0, 255));

    // The detached copy hears nothing, on any mask.
    QX::GUICursorMove move;
    move.m_x = button->m_center.x;
    move.m_y = button->m_center.y;
    m_core->GetEventManager()->Dispatch(move, QX::k_allEventsMask);
    QX::GUICursorPress press;
    press.m_isPressed = true;
    m_core->GetEventManager()->Dispatch(press, QX::k_allEventsMask);
    press.m_isPressed = false;
    m_core->GetEventManager()->Dispatch(press, QX::k_allEventsMask);
    EXPECT_FALSE(button->m_hovered[0]);
    EXPECT_EQ(MirrorMenuHandler::s_actions, 0);

    // The same name again keeps the copy; the old one goes at the next tick.
    m_menus->SetNarratorToolName(true, "MirrorTool");
    EXPECT_EQ(content->GetChildren().front().get(), detached);

    // A presenter does not mirror itself: the views keep what they hold.
    m_menus->SetLocalUserIdOverride(3);
    QX::FrameBuffer* buffer = m_narrator->GetFrameBuffer(0);
    buffer->Bind();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    m_menus->OnNarratorUIPreRender();
    pixels = VisFixture::ReadView(m_narrator, 0, width, height);
    EXPECT_EQ(PixelAt(pixels, width, height, copyRoot->FindElement("ColorRed")), glm::ivec3(0, 0, 0));
    m_menus->ClearLocalUserIdOverride();
    m_menus->UpdateNarrationMenuState(0x0300);
    DrainPool();
}
} // namespace
