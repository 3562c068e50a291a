// The radial menus of a tool with the scripted headset, in a running engine
// (Xvfb): a test tool's actions set through SetAction, as tools set them;
// the stick or the tip picks sections (numpy's argmax with the menus' tie
// order), clicks open, select and close, and the open menu is drawn into
// its view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "common/glfixture.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/handsession.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using namespace HandTest;

constexpr int kPrimaryView = 11;

TEST(RadialDirections, NamesSuffixesAndVectorsAsTable)
{
    const struct
    {
        int direction;
        const char* name;
        const char* suffix;
        glm::vec2 flat;
        glm::vec3 menu;
    } rows[] = {
        {0, "Up", "_up", {0, 1}, {0, 0, -1}},
        {1, "Down", "_down", {0, -1}, {0, 0, 1}},
        {2, "Left", "_left", {-1, 0}, {-1, 0, 0}},
        {3, "Right", "_right", {1, 0}, {1, 0, 0}},
        {4, "UpLeft", "_upLeft", {-0.55f, 1}, {-0.55f, 0, -1}},
        {5, "UpRight", "_upRight", {0.55f, 1}, {0.55f, 0, -1}},
        {6, "DownLeft", "_downLeft", {-0.55f, -1}, {-0.55f, 0, 1}},
        {7, "DownRight", "_downRight", {0.55f, -1}, {0.55f, 0, 1}},
        {8, "Center", "_center", {0, 0}, {0, 0, 0}},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(RadialDirectionName(row.direction), row.name);
        EXPECT_EQ(RadialDirectionFromSuffix(row.suffix), row.direction);
        EXPECT_EQ(RadialDirectionVector2D(row.direction), row.flat) << row.name;
        EXPECT_EQ(RadialDirectionVector3D(row.direction), row.menu) << row.name;
    }
    for (int other : {9, -1, 10, 100})
    {
        EXPECT_EQ(RadialDirectionName(other), "None");
        EXPECT_EQ(RadialDirectionVector2D(other), glm::vec2(0.0f));
        EXPECT_EQ(RadialDirectionVector3D(other), glm::vec3(0.0f));
    }
    for (const char* text : {"", "_Up", "up", "_up ", "_none", "x_up"})
        EXPECT_EQ(RadialDirectionFromSuffix(text), RadialDirection::None) << text;
}

class RadialMenus : public HandSession
{
protected:
    void SetUp() override
    {
        HandSession::SetUp();
        if (HasFatalFailure())
            return;
        m_menu = ActiveTool()->GetComponent<RadialMenuComponent>();
        ASSERT_NE(m_menu, nullptr);
        ASSERT_NE(m_menu->GetGUIRoot(), nullptr);
        // The hand's tool fills its own directions: each test starts from
        // an empty menu and sets what it needs.
        for (int direction = 0; direction <= RadialDirection::Center; ++direction)
            m_menu->ClearSection(direction);
    }
    // The tool's four-way menu gives way to a six-way one, made and read as
    // the factory does.
    void UseHexagonalMenu()
    {
        const std::shared_ptr<Tool> tool = ActiveTool();
        std::vector<std::shared_ptr<ToolComponent>>& slots = tool->GetComponentSlots();
        const auto hexa = std::make_shared<HexaRadialMenuComponent>(tool.get());
        hexa->SetInputMode(TOOL_INPUT_QUEUE);
        hexa->SetPriority(5);
        hexa->ReadParameters(pugi::xml_node());
        const uint32_t slot = ComponentSlotIndex<HexaRadialMenuComponent>();
        if (slots.size() <= slot)
            slots.resize(slot + 1);
        slots[slot] = hexa;
        slots[ComponentSlotIndex<RadialMenuComponent>()].reset();
        tool->SortComponents();
        m_menu = hexa.get();
    }
    // Records every action of the directions as "<kind letter>:<name>".
    void Record(const std::vector<int>& directions)
    {
        for (int direction : directions)
            for (int kind = 0; kind < 4; ++kind)
                m_menu->SetAction(direction, kind, [this, direction, kind] {
                    m_log.push_back(std::string(1, "ELSH"[kind]) + ":" + RadialDirectionName(direction));
                });
    }
    // The log without repeated hovers.
    std::vector<std::string> Log() const
    {
        std::vector<std::string> out;
        for (const std::string& entry : m_log)
            if (out.empty() || entry[0] != 'H' || out.back() != entry)
                out.push_back(entry);
        return out;
    }
    void Click()
    {
        Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
        Steps(1);
        Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, false);
        Steps(1);
    }
    bool Open() const { return m_display->IsViewVisible(kPrimaryView); }
    // Moves the right hand so that its tip lands on the world point.
    void TipTo(const glm::vec3& point)
    {
        const glm::vec3 tip = m_menu->GetControllerTip(m_vr->GetHand(HAND_RIGHT));
        const glm::vec3 delta = m_world->WorldToLocal(point) - m_world->WorldToLocal(tip);
        Pose(HAND_RIGHT, m_hand + glm::vec3(delta.x, delta.z, -delta.y), FacingBack());
        Steps(1);
    }
    // Where a section sits around the anchored menu.
    glm::vec3 SectionPoint(int direction) const
    {
        const glm::mat4 r = m_menu->GetRotation();
        const glm::vec2 v = RadialDirectionVector2D(direction);
        return m_menu->GetAnchor() + 0.1f * (v.x * glm::vec3(r[0]) + v.y * glm::vec3(r[1]));
    }

    RadialMenuBase* m_menu = nullptr;
    std::vector<std::string> m_log;
};

// numpy's pick: the dead zone, then the argmax of the dot products with the
// later direction winning a tie.
const char* const kPickScript = R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
names = {"Up": (0, 1), "Down": (0, -1), "Left": (-1, 0), "Right": (1, 0), "UpLeft": (-0.55, 1),
         "UpRight": (0.55, 1), "DownLeft": (-0.55, -1), "DownRight": (0.55, -1)}
order = d["order"]
vectors = np.array([names[n] for n in order], dtype=np.float32)
ok = True
for p, got in zip(d["sticks"], d["picked"]):
    p = np.array(p, dtype=np.float32)
    if np.linalg.norm(p) < 0.33:
        want = "Center"
    else:
        dots = vectors @ p
        want = order[len(order) - 1 - int(np.argmax(dots[::-1]))]
    if got != want:
        print(p, got, want); ok = False
sys.exit(0 if ok else 1)
)PY";

TEST_F(RadialMenus, TheStickPicksAsNumpysArgmaxWithTheTieOrder)
{
    ConfigManager::SetBoolVariable("primaryRadialMenuTouchpadMode", true);
    const std::vector<glm::vec2> sticks = {
        {0.2f, 0.2f}, {0.0f, 1.0f}, {1.0f, 0.3f}, {0.7f, 0.7f}, {-0.7f, -0.7f}, {0.3f, 0.1f},   {-1.0f, 0.0f},
        {0.0f, -1.0f}, {0.5f, -0.5f}, {-0.4f, 0.9f}, {0.9f, 0.4f}, {0.91f, 0.41f}, {-0.6f, -0.9f}, {0.0f, 0.33f}};
    const auto pick = [&](const char* order, const std::vector<const char*>& named) {
        m_log.clear();
        Record({RadialDirection::Center, RadialDirection::Up, RadialDirection::Down, RadialDirection::Left, RadialDirection::Right, RadialDirection::UpLeft, RadialDirection::UpRight,
                RadialDirection::DownLeft, RadialDirection::DownRight});
        Click();
        ASSERT_TRUE(Open());
        std::string picked;
        for (size_t i = 0; i < sticks.size(); ++i)
        {
            Stick(HAND_RIGHT, sticks[i].x, sticks[i].y);
            Steps(1);
            const std::string name = RadialDirectionName(m_menu->GetCurrentDirection());
            picked += std::string(i ? "," : "") + "\"" + name + "\"";
            if (i < named.size())
            {
                EXPECT_EQ(name, named[i]) << sticks[i].x << "," << sticks[i].y;
            }
        }
        std::string list;
        for (size_t i = 0; i < sticks.size(); ++i)
            list += (i ? "," : "") + std::string("[") + NumbersText(&sticks[i].x, 2) + "]";
        const OrvTest::ProcessResult result = OrvTest::RunPython(
            kPickScript, {std::string("{\"order\":") + order + ",\"sticks\":[" + list + "],\"picked\":[" + picked + "]}"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        Stick(HAND_RIGHT, 0.0f, 0.0f);
        Click();
    };
    // Four-way: diagonals go to the horizontal direction.
    pick("[\"Up\",\"Down\",\"Right\",\"Left\"]", {"Center", "Up", "Right", "Right", "Left"});
    UseHexagonalMenu();
    Steps(1);
    pick("[\"UpLeft\",\"DownLeft\",\"UpRight\",\"DownRight\",\"Right\",\"Left\"]",
         {"Center", "UpRight", "Right"});
}

TEST_F(RadialMenus, ClicksOpenAndCloseAndTheActionsRunInOrder)
{
    ConfigManager::SetBoolVariable("primaryRadialMenuTouchpadMode", true);
    // No actions: the click opens nothing.
    Click();
    EXPECT_FALSE(Open());
    Record({RadialDirection::Center, RadialDirection::Right});
    // In demo mode, never.
    ConfigManager::SetBoolVariable("demoMode", true);
    Click();
    EXPECT_FALSE(Open());
    ConfigManager::SetBoolVariable("demoMode", false);

    // A click with the stick centred opens it, and it stays open.
    Touch(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
    Click();
    ASSERT_TRUE(Open());
    EXPECT_EQ(m_menu->GetCurrentDirection(), RadialDirection::Center);
    // The stick to the right: Center is left, Right entered and hovered.
    Stick(HAND_RIGHT, 0.9f, 0.1f);
    Steps(3);
    EXPECT_EQ(m_menu->GetCurrentDirection(), RadialDirection::Right);
    // The thumb leaves the pad: Right's Leave.
    Touch(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, false);
    Steps(1);
    // Back to the centre, a second click selects Center and closes.
    Stick(HAND_RIGHT, 0.0f, 0.0f);
    Steps(1);
    Click();
    EXPECT_FALSE(Open());
    EXPECT_EQ(m_menu->GetCurrentDirection(), RadialDirection::None);
    const std::vector<std::string> want = {"E:Center", "H:Center", "L:Center", "E:Right", "H:Right", "L:Right",
                                           "H:Right",  "L:Right",  "E:Center", "H:Center", "S:Center"};
    EXPECT_EQ(Log(), want);

    // Released with a section picked: that section is selected at once.
    m_log.clear();
    Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
    Steps(1);
    Stick(HAND_RIGHT, 1.0f, 0.0f);
    Steps(1);
    Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, false);
    Steps(1);
    EXPECT_FALSE(Open());
    EXPECT_EQ(m_log.back(), "S:Right");
    // An empty action removes the entry: Right alone no longer opens it.
    for (int kind = 0; kind < 4; ++kind)
        m_menu->SetAction(RadialDirection::Center, kind, nullptr);
    m_menu->ClearSection(RadialDirection::Right);
    EXPECT_EQ(m_menu->GetLabel(RadialDirection::Right), "");
    Stick(HAND_RIGHT, 0.0f, 0.0f);
    Click();
    EXPECT_FALSE(Open());
}

TEST_F(RadialMenus, PointingTheTipPicksAndMovingAwayClosesWithoutSelecting)
{
    Record({RadialDirection::Center, RadialDirection::Right, RadialDirection::Up});
    Click();
    ASSERT_TRUE(Open());
    const glm::vec3 anchor = m_menu->GetAnchor();
    EXPECT_LT(glm::distance(anchor, m_menu->GetControllerTip(m_vr->GetHand(HAND_RIGHT))), 1e-4f);
    // The menu faces the head: its local z points at it across the floor.
    const glm::vec3 toHead = m_world->GetHeadInWorld() - anchor;
    const glm::vec3 z(m_menu->GetRotation()[2]);
    EXPECT_NEAR(glm::dot(glm::normalize(glm::vec3(toHead.x, toHead.y, 0.0f)), z), 1.0f, 1e-5f);
    TipTo(SectionPoint(RadialDirection::Right));
    EXPECT_EQ(m_menu->GetCurrentDirection(), RadialDirection::Right);
    TipTo(SectionPoint(RadialDirection::Up) + glm::vec3(0.0f, 0.0f, 0.02f));
    EXPECT_EQ(m_menu->GetCurrentDirection(), RadialDirection::Up);
    TipTo(anchor);
    EXPECT_EQ(m_menu->GetCurrentDirection(), RadialDirection::Center);
    // 0.6 away: closed, and nothing selected.
    TipTo(anchor + glm::vec3(0.6f, 0.0f, 0.0f));
    EXPECT_FALSE(Open());
    for (const std::string& entry : m_log)
        EXPECT_NE(entry[0], 'S') << entry;
}

TEST_F(RadialMenus, ATriggerReleasedOnAnOpenMenuAnchorsItAgainAtTheTip)
{
    Record({RadialDirection::Right});
    // Pressed before the menu opened: the release selects nothing and moves
    // the menu to the tip, straight above the old anchor (the same turn).
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Steps(1);
    Click();
    ASSERT_TRUE(Open());
    const glm::mat4 turn = m_menu->GetRotation();
    const glm::vec3 raised = m_menu->GetAnchor() + glm::vec3(0.0f, 0.0f, 0.3f);
    TipTo(raised);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Steps(1);
    ASSERT_TRUE(Open());
    EXPECT_TRUE(m_log.empty());
    EXPECT_LT(glm::distance(m_menu->GetAnchor(), raised), 1e-4f);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(m_menu->GetRotation()[c][r], turn[c][r], 1e-5f);
    // The sections moved with it: the tip at the new Right section picks it.
    TipTo(SectionPoint(RadialDirection::Right));
    EXPECT_EQ(m_menu->GetCurrentDirection(), RadialDirection::Right);
    // A trigger click now selects it and closes.
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Steps(1);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Steps(1);
    EXPECT_FALSE(Open());
    EXPECT_EQ(m_log.back(), "S:Right");
}

TEST_F(RadialMenus, IconsAndTheLitSectionReachTheMenuAndItsView)
{
    // The menu files name their root's children after the directions.
    const struct
    {
        const char* file;
        std::vector<std::string> sections;
    } files[] = {
        {"RadialMenu.xml", {"Up", "Down", "Left", "Right", "Center"}},
        {"HexaRadialMenu.xml", {"UpLeft", "UpRight", "Left", "Right", "DownLeft", "DownRight", "Center"}},
    };
    for (const auto& f : files)
    {
        const std::string path = std::string(ORV_RESOURCES_SOURCE) + "/Menus/" + f.file;
        EXPECT_EQ(OrvTest::RunCommand("xmllint --noout " + path).exitCode, 0) << f.file;
        std::unique_ptr<GUIElement> loaded(GUILoader::GetInstance()->LoadDOC(f.file));
        ASSERT_NE(loaded, nullptr) << f.file;
        std::vector<std::string> names;
        loaded->ForEachChild([&names](GUIElement* child) { names.push_back(child->GetName()); });
        std::sort(names.begin(), names.end());
        std::vector<std::string> want = f.sections;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want) << f.file;
    }

    ConfigManager::SetBoolVariable("primaryRadialMenuTouchpadMode", true);
    Record({RadialDirection::Up, RadialDirection::Right});
    const std::shared_ptr<QX::Texture> icon = QX::TextureManager::GetInstance()->GetTexture("pin.pvr", true);
    ASSERT_NE(icon, nullptr);
    m_menu->SetIcon(RadialDirection::Right, icon);
    m_menu->SetLabel(RadialDirection::Right, "Pin");
    EXPECT_EQ(m_menu->GetLabel(RadialDirection::Right), "Pin");
    GUIElement* root = m_menu->GetGUIRoot();
    const auto firstTexture = [&](const char* section) -> std::shared_ptr<QX::Texture> {
        GUIElement* element = root->FindElement(section);
        if (!element || element->GetChildren().empty())
            return nullptr;
        const std::shared_ptr<QX::Material>& material = element->GetChildren().front()->GetRenderProxy().GetMaterial();
        return material && !material->GetTextures().empty() ? material->GetTextures().front() : nullptr;
    };
    EXPECT_EQ(firstTexture("Right"), icon);
    m_menu->SetIcon(RadialDirection::Up, nullptr);
    const std::shared_ptr<QX::Texture> blank = firstTexture("Up");
    EXPECT_NE(blank, nullptr);
    EXPECT_NE(blank, icon);
    EXPECT_EQ(blank, QX::TextureManager::GetInstance()->GetTexture("blank.pvr", true));

    Click();
    ASSERT_TRUE(Open());
    Stick(HAND_RIGHT, 1.0f, 0.0f);
    Steps(2);
    ASSERT_EQ(m_menu->GetCurrentDirection(), RadialDirection::Right);
    // Linear colours, as the render proxy keeps them.
    const glm::vec4 accent = GUILoader::GetInstance()->GetColorVariable("AccentSolid");
    const auto linear = [](const glm::vec4& c) {
        return glm::vec4(std::pow(c.r, 2.2f), std::pow(c.g, 2.2f), std::pow(c.b, 2.2f), c.a);
    };
    for (const char* name : {"Up", "Down", "Left", "Right", "Center"})
    {
        const glm::vec4 want = std::string(name) == "Right" ? linear(accent) : linear(glm::vec4(40.0f / 255.0f,
                                                                                               40.0f / 255.0f,
                                                                                               40.0f / 255.0f, 1.0f));
        const glm::vec4 got = root->FindElement(name)->GetRenderProxy().GetColor();
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], want[c], 1e-5f) << name;
    }
    // The view shows the menu: the lit section in the accent colour at its
    // place with the (white) pin on it, an unlit one dark grey.
    QX::FrameBuffer* buffer = m_display->GetFrameBuffer(kPrimaryView);
    ASSERT_NE(buffer, nullptr);
    int width = 0;
    int height = 0;
    buffer->GetSize(width, height);
    ASSERT_GT(width, 0);
    buffer->BindForRead();
    const OrvTest::Pixels<uint8_t> picture = OrvTest::ReadRGBA(0, 0, width, height);
    buffer->Unbind();
    OrvTest::WriteNpy("/tmp/radial_view.npy", picture);
    const std::string script = R"PY(
import sys
import numpy as np
p = np.load(sys.argv[1])[::-1]  # rows top first
h, w = p.shape[:2]
def at(fx, fy):
    return p[int(fy * h), int(fx * w), :3].astype(int)
# Beside the icons, inside the round sections (73% to 97% across).
right, left = at(0.745, 0.5), at(0.255, 0.5)
icon = at(0.85, 0.5)
accent = np.array([int(v) for v in sys.argv[2:5]])
print(right, left, icon, accent)
ok = np.abs(right - accent).max() <= 40 and np.abs(left - 40).max() <= 30 and icon.min() >= 200
sys.exit(0 if ok else 1)
)PY";
    const OrvTest::ProcessResult result =
        OrvTest::CheckPixels(script, picture,
                             {std::to_string(static_cast<int>(accent.r * 255.0f)),
                              std::to_string(static_cast<int>(accent.g * 255.0f)),
                              std::to_string(static_cast<int>(accent.b * 255.0f))});
    EXPECT_EQ(result.exitCode, 0) << result.output;

    // The display has the menu's sections with actions: one marker each
    // around the menu's place on the controller.
    PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer();
    ASSERT_NE(spheres, nullptr);
    spheres->Clear();
    m_display->Draw(m_core->GetCamera(), false, true);
    EXPECT_EQ(spheres->GetInstanceCount(), 2);
    spheres->Clear();
}
} // namespace
