// The room's furniture as a person sets it up: the settings menu clicked
// with the monitor's mouse, the table and chairs then seen where numpy
// projects the models (roomlayout.py view); a highlighted chair in the
// menus' colour; the chairs drawn once per part whatever their number.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/matrixtext.h"
#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "menustates/configmenustate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/roommanager.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxscene/renderlist.h"

namespace
{
constexpr int kViewWidth = 320;
constexpr int kViewHeight = 240;

class RoomMenu : public MenuTest::MenuSession
{
protected:
    void SetUp() override
    {
        MenuTest::MenuSession::SetUp();
        if (HasFatalFailure())
            return;
        m_room = m_core->GetRoom();
        // A steady light: the pictures differ by the furniture alone. The
        // room dim, the furniture (which the light leaves alone) stands out.
        ConfigManager::SetBoolVariableInMemory("useAutoRoomBrightness", false);
        ConfigManager::SetFloatVariable("roomBrightness", 0.2f);
        ConfigManager::SetBoolVariableInMemory("useColorBlindMode", false);
    }
    // A frame drawn as the loop draws it, read back before it is shown, with
    // those chairs highlighted in it.
    std::vector<uint8_t> Picture(const std::vector<glm::mat4>& highlighted = {})
    {
        m_app->Update(0.016f);
        // Back and above the table, looking down at it: every chair in view.
        QX::Camera* camera = m_core->GetCamera();
        camera->SetPosition(glm::vec3(0.0f, -4.0f, 3.0f));
        camera->SetTarget(glm::vec3(0.0f, 0.0f, 0.3f));
        camera->UpdateViewMatrix();
        for (const glm::mat4& chair : highlighted)
            m_room->SetHighlightedChair(true, chair);
        m_app->DrawAll();
        return EngineTest::ReadWindow(kViewWidth, kViewHeight);
    }
    // Whether the element lies inside the shown part of the rendering tab's
    // list.
    bool InView(const std::string& name) const
    {
        GUIElement* root = m_core->GetMenuStateMachine()->GetViewRoot(0);
        GUIElement* list = root ? root->FindElement("ScrollingList") : nullptr;
        GUIElement* element = root ? root->FindElement(name) : nullptr;
        return list && element &&
               std::fabs(element->m_center.y - list->m_center.y) + element->m_halfSize.y < list->m_halfSize.y;
    }
    std::string Label(const std::string& name) const
    {
        ConfigMenuState* menu = dynamic_cast<ConfigMenuState*>(m_core->GetMenuStateMachine()->GetFrontState());
        GUILabel* label = dynamic_cast<GUILabel*>(menu ? menu->FindShown(name) : nullptr);
        return label ? label->m_text : "<no label " + name + ">";
    }
    // roomlayout.py's view check of the pictures; its report on failure.
    void ExpectNumpysView(const std::string& arguments, const std::vector<std::vector<uint8_t>>& pictures)
    {
        const std::string folder = OrvTest::MakeScratchDir("roommenu");
        std::vector<std::string> args = {"view"};
        for (size_t i = 0; i < pictures.size(); ++i)
        {
            const std::string path = folder + "/picture" + std::to_string(i) + ".rgba";
            OrvTest::WriteFile(path, std::string(pictures[i].begin(), pictures[i].end()));
            args.push_back(path);
        }
        const QX::Camera* camera = m_core->GetCamera();
        const glm::mat4 vp = camera->GetProjectionMatrix() * camera->GetViewMatrix();
        args.push_back(OrvTest::MatrixText(vp));
        args.push_back(std::to_string(kViewWidth) + " " + std::to_string(kViewHeight));
        args.push_back(ORV_ROOM_MODELS);
        args.push_back(arguments);
        const OrvTest::ProcessResult result =
            OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_ROOM_ORACLE_DIR) + "/roomlayout.py"), args);
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }

    RoomManager* m_room = nullptr;
};

// "table_next" brings the conference table, "add_chair" a chair per click:
// the labels read them and the picture shows them where numpy projects the
// models, and nowhere else.
TEST_F(RoomMenu, TheSettingsMenuSetsTheTableAndChairsWhereNumpySeesThem)
{
    Frames(2);
    const std::vector<uint8_t> empty = Picture();
    ASSERT_EQ(m_room->GetTableMode(), 0);

    Tap(QX::KEY_LEFT_CONTROL);
    Frames(6);
    MenuTest::LaserPointer laser(m_driver.get());
    ASSERT_TRUE(laser.Click(1, "SettingsButton"));
    Frames(4);
    ASSERT_TRUE(laser.Click(0, "button_octreeTab"));
    Frames(2);
    // The room's rows are at the end of the list: the content dragged up.
    for (int i = 0; i < 4 && !InView("button_add_chair"); ++i)
    {
        ASSERT_TRUE(laser.Drag(0, "ScrollingList", glm::vec2(0.3f, -0.8f), glm::vec2(0.3f, 0.8f), 6));
        Frames(2);
    }
    ASSERT_TRUE(InView("button_table_next") && InView("button_add_chair"));
    ASSERT_TRUE(laser.Click(0, "button_table_next"));
    EXPECT_EQ(m_room->GetTableMode(), 1);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(laser.Click(0, "button_add_chair"));
    EXPECT_EQ(m_room->GetChairCount(), 5);
    EXPECT_EQ(Label("chair_label"), "5");
    EXPECT_EQ(Label("label_table"), "Conference");

    // The menu away, the room alone.
    Tap(QX::KEY_LEFT_CONTROL);
    Frames(6);
    ASSERT_FALSE(m_core->GetMenuStateMachine()->IsMenuOpen());
    const std::vector<uint8_t> furnished = Picture();
    ExpectNumpysView("furniture 1 5", {empty, furnished});

    // The third and fifth chairs highlighted, as a pointer aimed at each
    // leaves them: in "GreenTeleport", or "Accent" for the colour-blind.
    const std::vector<glm::mat4> chairs = m_room->GetChairTransforms();
    const std::vector<glm::mat4> highlighted = {chairs.at(2), chairs.at(4)};
    const std::vector<uint8_t> green = Picture(highlighted);
    ConfigManager::SetBoolVariableInMemory("useColorBlindMode", true);
    const std::vector<uint8_t> accent = Picture(highlighted);
    ExpectNumpysView("highlight 1 5 2 4", {furnished, green, accent});
}

// A pointer held on a chair highlights it at every update, but only a drawn
// frame empties the list, and the window in the background draws none. The
// frame after many such updates shows the chair as after one.
TEST_F(RoomMenu, AChairAimedAtOverManyUpdatesIsHighlightedOnce)
{
    m_room->SetTableSeating(2);
    m_room->SetChairCount(5);
    m_app->Update(0.016f);
    const glm::mat4 chair = m_room->GetChairTransforms().at(2);
    const std::vector<uint8_t> once = Picture({chair});
    const std::vector<uint8_t> many = Picture(std::vector<glm::mat4>(40, chair));
    const std::vector<uint8_t> plain = Picture();
    EXPECT_NE(once, plain) << "the highlight shows";
    EXPECT_EQ(once, many);
}

// One draw per part of the chair for all the chairs: the GL generates the
// triangles of every chair in it.
TEST_F(RoomMenu, ChairsAreOneDrawPerPartWhateverTheirNumber)
{
    QX::FrameRateCounter* counter = QX::FrameRateCounter::GetInstance();
    QX::RenderList list;
    GLuint query = 0;
    glGenQueries(1, &query);
    const OrvTest::ProcessResult model = OrvTest::RunPython(
        "import sys\n"
        "parts = triangles = 0\n"
        "for line in open(sys.argv[1]):\n"
        "    w = line.split()\n"
        "    parts += bool(w) and w[0] == 'o'\n"
        "    triangles += len(w) - 3 if w and w[0] == 'f' else 0\n"
        "print(parts, triangles)\n",
        {std::string(ORV_ROOM_MODELS) + "/OfficeChair/OfficeChair.obj"});
    ASSERT_EQ(model.exitCode, 0) << model.output;
    const int parts = std::stoi(model.output);
    const int triangles = std::stoi(model.output.substr(model.output.find(' ')));
    ASSERT_GT(parts, 1);
    m_room->SetTableSeating(2);
    for (int count : {1, 5, 12})
    {
        SCOPED_TRACE(count);
        m_room->SetChairCount(count);
        m_room->Update(0.016f);
        counter->Update(0.016f);
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        m_room->RenderNodes(list);
        glEndQuery(GL_PRIMITIVES_GENERATED);
        counter->Update(0.016f);
        GLuint generated = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &generated);
        EXPECT_EQ(counter->GetDrawCalls(), parts);
        EXPECT_EQ(static_cast<int>(generated), count * triangles);
    }
    glDeleteQueries(1, &query);
}
} // namespace
