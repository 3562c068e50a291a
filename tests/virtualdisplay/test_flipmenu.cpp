// The wrist's flip menu on a real Core with the item models of data.qx: when
// it shows and how large its items are for wrist poses (places against
// numpy), when its captions are drawn, and what its four toggles change.
#include "vdtestsupport.h"

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "interactiveobject/flipmenu/flipmenu.h"
#include "multiplayer/multiplayerclient.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "vrselector/vrselector.h"

namespace
{
// Every test here gets the base fixture's Core with a scripted device registered for the headset,
// but starts outside the headset. A test that needs the menu on screen calls TrySetState(3)
// itself, then SetTransform and Update.
class FlipMenuTest : public VDTest::CoreTest
{
protected:
    void SetUp() override
    {
        VDTest::CoreTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the lines below would go on with a Core that may not exist.
        if (HasFatalFailure())
            return;
        m_menu = m_core->GetFlipMenu();
        ASSERT_NE(m_menu, nullptr);
        GUILoader::GetInstance()->SetBaseDirectory("Menus/");
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [](Core*) { return std::make_shared<ScriptedVR>(); });
        m_core->GetVRSelector()->Init(m_core->GetEventManager(), m_core->GetMenuStateMachine());
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stopped early, hence the null check. The headset state is
        // left while the Core and the maker are still there.
        if (m_core)
            m_core->GetVRSelector()->TrySetState(0);
        // The maker is registered through a static call and would otherwise carry over into later
        // tests.
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr);
        VDTest::CoreTest::TearDown();
    }

    // A wrist turned about y so that the menu's facing value is a.
    static glm::mat4 Wrist(float a)
    {
        // The facing value is the z part of the wrist's negative x axis. Turned by t about y, that
        // axis is (-cos t, 0, sin t), so t = asin(a) gives exactly a. The argument must lie in
        // [-1, 1], or asin returns NaN.
        glm::mat4 wrist = glm::rotate(glm::mat4(1.0f), std::asin(a), glm::vec3(0.0f, 1.0f, 0.0f));
        wrist[3] = glm::vec4(0.2f, -0.1f, 1.0f, 1.0f);
        return wrist;
    }

    // Borrowed from the Core in SetUp; the fixture never deletes it.
    FlipMenu* m_menu = nullptr;
};

// A null model or an absent node counts as not visible, so a false result alone does not prove
// that the node exists. The grab test expects "Open" and "Closed" to be visible once each, which
// does.
bool Visible(QX::SceneNode* model, const char* name)
{
    QX::SceneNode* node = model ? model->FindNode(name) : nullptr;
    return node && node->IsVisible();
}
} // namespace

TEST_F(FlipMenuTest, WristPosesShowAndGrowTheItems)
{
    // Not in a headset: never shown.
    m_menu->SetTransform(Wrist(0.95f));
    m_menu->Update();
    EXPECT_FALSE(m_menu->IsShown());
    ASSERT_TRUE(m_core->GetVRSelector()->TrySetState(3));

    // The order must match the offsets in the Python script below, because results are compared by
    // index.
    const char* names[] = {"GrabMove", "Podium", "CutSurfaces", "Mute"};
    struct Case
    {
        float a;
        bool shown;
    };
    // The first two values lie just either side of the 0.8 threshold. At 0.80001 the menu already
    // counts as shown, though its items are only about 0.0001 of full size.
    const Case cases[] = {{0.79999f, false}, {0.80001f, true}, {0.85f, true}, {0.95f, true}};
    std::string request;
    std::vector<glm::mat4> matrices;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.a);
        m_menu->SetTransform(Wrist(c.a));
        m_menu->Update();
        EXPECT_EQ(m_menu->IsShown(), c.shown);
        if (!c.shown)
            continue;
        request += VDTest::Arg(Wrist(c.a)) + ";";
        for (const char* name : names)
            matrices.push_back(m_menu->GetItem(name)->GetModelMatrix());
    }
    // For each pose the script prints four matrices. The centre lies 0.031 from the wrist along
    // the facing axis: for 0.95 that axis is about (-0.312, 0, 0.95), which puts the centre near
    // (0.190, -0.1, 1.029). The scale is multiplied in last on the right, so it shrinks an item
    // but not its distance from the centre.
    const OrvTest::ProcessResult numpy = OrvTest::RunPython(std::string(VDTest::kNumpyMath) + R"(
offsets = [(0, 0, -0.1), (0, 0, 0.1), (0.1, 0, 0), (-0.1, 0, 0)]
for text in sys.argv[1].strip(';').split(';'):
    W = mat(text)
    R = W.copy(); R[:3, 3] = 0
    R = R @ rot(np.pi / 2, (0, 0, 1)) @ rot(np.pi, (0, 1, 0))
    up = R[:3, 1] / np.linalg.norm(R[:3, 1])
    a = float(np.dot([0, 0, 1.0], up))
    centre = W[:3, 3] + 0.031 * up
    s = min((a - 0.8) * 10, 1.0)
    for o in offsets:
        M = R.copy(); M[:3, 3] = centre + R[:3, :3] @ np.array(o)
        out('item', M @ S(s))
)",
                                                            {request});
    ASSERT_EQ(numpy.exitCode, 0);
    std::istringstream lines(numpy.output);
    std::string line;
    size_t index = 0;
    // Three shown poses with four items each make 12 lines. The bound keeps surplus output from
    // reading past the vector, and too little output fails the count check after the loop.
    while (std::getline(lines, line) && index < matrices.size())
    {
        VDTest::ExpectMatrixNear(matrices[index], VDTest::Parse(line), 2e-4, "item " + std::to_string(index));
        ++index;
    }
    EXPECT_EQ(index, matrices.size());
    // Half size at 0.85, full at 0.95.
    EXPECT_NEAR(glm::length(glm::vec3(matrices[4][0])), 0.5f, 1e-4f);
    // Each shown pose adds four matrices, so 4 and 8 are GrabMove at 0.85 and 0.95. (0.85 - 0.8) *
    // 10 gives 0.5, while (0.95 - 0.8) * 10 = 1.5 is capped at 1. The length of the first column
    // is the scale, as the rest is pure rotation.
    EXPECT_NEAR(glm::length(glm::vec3(matrices[8][0])), 1.0f, 1e-6f);

    // The items follow the wrist one frame late; disabling the menu hides it
    // and stops its items in the same update.
    const std::shared_ptr<FixedInteractivePoint> object = m_menu->GetItem("Podium")->GetInteractiveObject();
    EXPECT_TRUE(object->m_enabled);
    // Index 9 is Podium, the second name, in the 0.95 pose.
    EXPECT_NEAR(glm::length(object->m_position - glm::vec3(matrices[9][3])), 0.0f, 1e-5f);
    m_menu->SetTransform(Wrist(0.5f));
    m_menu->Update();
    EXPECT_FALSE(m_menu->IsShown());
    // Turning the wrist away hides the menu at once, but the item's object stays enabled until the
    // next Update.
    EXPECT_TRUE(object->m_enabled);
    m_menu->Update();
    EXPECT_FALSE(object->m_enabled);
    m_menu->SetTransform(Wrist(0.95f));
    m_menu->Update();
    // The second Update is needed for the same delay: the object is expected to be enabled again
    // only after it.
    m_menu->Update();
    EXPECT_TRUE(object->m_enabled);
    m_menu->SetEnabled(false);
    m_menu->Update();
    EXPECT_FALSE(m_menu->IsShown());
    EXPECT_FALSE(object->m_enabled);
}

// A start draws no caption: each is drawn, at its size, the first time the
// menu shows. (The text in a label is the label factory's test.)
TEST_F(FlipMenuTest, CaptionsAreDrawnWhenTheMenuFirstShows)
{
    const char* names[] = {"GrabMove", "Podium", "CutSurfaces", "Mute"};
    for (const char* name : names)
    {
        EXPECT_EQ(m_menu->GetItem(name)->GetCaptionTexture(), nullptr) << name;
        // The caption's size is known before its texture exists.
        EXPECT_GT(m_menu->GetItem(name)->GetCaptionSize().x, 0) << name;
    }
    QX::RenderList list;
    m_menu->Draw(list);
    EXPECT_EQ(m_menu->GetItem("Podium")->GetCaptionTexture(), nullptr) << "drawn while hidden";

    ASSERT_TRUE(m_core->GetVRSelector()->TrySetState(3));
    m_menu->SetTransform(Wrist(0.95f));
    m_menu->Update();
    ASSERT_TRUE(m_menu->IsShown());
    m_menu->Draw(list);
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        FlipMenuItem* item = m_menu->GetItem(name);
        const std::shared_ptr<QX::Texture>& texture = item->GetCaptionTexture();
        ASSERT_NE(texture, nullptr);
        glm::ivec2 size(0);
        glBindTexture(GL_TEXTURE_2D, texture->name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size.x);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size.y);
        // The size is read back from GL, so this checks the texture really allocated and not just
        // the number the item reports.
        EXPECT_EQ(size, item->GetCaptionSize());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // A new caption is drawn again.
    FlipMenuItem* podium = m_menu->GetItem("Podium");
    // Holding a copy keeps the old texture alive, so the new one cannot land at the same address
    // and make the comparison below fail by chance.
    const std::shared_ptr<QX::Texture> before = podium->GetCaptionTexture();
    podium->SetLabel("Lectern");
    EXPECT_EQ(podium->GetCaptionTexture(), nullptr);
    // No Update is needed here, as the menu is still shown from the one above.
    m_menu->Draw(list);
    ASSERT_NE(podium->GetCaptionTexture(), nullptr);
    EXPECT_NE(podium->GetCaptionTexture(), before);
}

TEST_F(FlipMenuTest, TogglesChangeWhatTheyStandFor)
{
    FlipMenuItem* grab = m_menu->GetItem("GrabMove");
    ASSERT_NE(grab->GetModel(), nullptr) << "Hand.bdae";
    EXPECT_EQ(grab->GetCaption(), "Grab-To-Move");
    EXPECT_GT(grab->GetCaptionSize().x, 0);
    EXPECT_FALSE(m_menu->GetIsGrabMoveEnabled());
    // The grab callback is called directly, so this test needs neither a hand, nor the headset
    // state, nor a visible menu.
    grab->GetInteractiveObject()->m_onGrab();
    EXPECT_TRUE(m_menu->GetIsGrabMoveEnabled());
    EXPECT_TRUE(grab->IsToggled());
    EXPECT_EQ(grab->GetColour(), glm::vec3(0.87f, 0.7f, 0.34f));
    EXPECT_TRUE(Visible(grab->GetModel(), "Closed"));
    EXPECT_FALSE(Visible(grab->GetModel(), "Open"));
    grab->GetInteractiveObject()->m_onGrab();
    EXPECT_FALSE(m_menu->GetIsGrabMoveEnabled());
    EXPECT_FALSE(grab->IsToggled());
    EXPECT_EQ(grab->GetColour(), glm::vec3(0.235f, 0.235f, 0.235f));
    EXPECT_TRUE(Visible(grab->GetModel(), "Open"));
    EXPECT_FALSE(Visible(grab->GetModel(), "Closed"));

    // Mute in demo mode is ignored.
    FlipMenuItem* mute = m_menu->GetItem("Mute");
    ASSERT_NE(mute->GetModel(), nullptr) << "Microphone.bdae";
    EXPECT_NE(mute->GetModel()->FindNode("MicSign"), nullptr);
    ConfigManager::SetBoolVariable("demoMode", true);
    mute->SetToggled(true);
    mute->GetInteractiveObject()->m_onGrab();
    EXPECT_TRUE(mute->IsToggled());
    ConfigManager::SetBoolVariable("demoMode", false);
    // Out of demo mode a grab turns the session client's mute flag, and the
    // item shows the flag.
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    ASSERT_NE(client, nullptr);
    // This also shows that the grab in demo mode left the client's flag alone.
    ASSERT_FALSE(client->GetIsMuted());
    // The item is still toggled on from the demo mode step. The flag goes from false to true and
    // the item stays on, so it copies the flag instead of flipping its own state.
    mute->GetInteractiveObject()->m_onGrab();
    EXPECT_TRUE(client->GetIsMuted());
    EXPECT_TRUE(mute->IsToggled());
    mute->GetInteractiveObject()->m_onGrab();
    EXPECT_FALSE(client->GetIsMuted());
    EXPECT_FALSE(mute->IsToggled());

    // Cut surfaces: the saved configuration holds the new value, and the
    // item shows it at once.
    const bool before = ConfigManager::GetBoolVariable("cutMesh");
    FlipMenuItem* cut = m_menu->GetItem("CutSurfaces");
    // Two grabs, there and back, leave the setting as it was found.
    for (bool expected : {!before, before})
    {
        cut->GetInteractiveObject()->m_onGrab();
        EXPECT_EQ(cut->IsToggled(), expected);
        const std::string path =
            (QX::FileSystem::GetLocationRoot(QX::Location::LocalAppData) / "config.xml").string();
        // A separate process reads the file right after the grab, so the callback must have
        // written it before returning. The script prints one line per matching entry, so a missing
        // or duplicate cutMesh fails the comparison too.
        const OrvTest::ProcessResult saved = OrvTest::RunPython(R"(
import sys
import xml.etree.ElementTree as ET
for node in ET.parse(sys.argv[1]).getroot().iter('bool'):
    if node.get('name') == 'cutMesh':
        print(node.get('value'))
)",
                                                                {path});
        ASSERT_EQ(saved.exitCode, 0);
        EXPECT_EQ(saved.output, expected ? "True\n" : "False\n");
    }

    // Only the four names are items.
    m_menu->SetItemToggled("Podium", true);
    EXPECT_TRUE(m_menu->GetItem("Podium")->IsToggled());
    // An unknown name is ignored here and creates no item; looking it up gives null.
    m_menu->SetItemToggled("Nothing", true);
    EXPECT_EQ(m_menu->GetItem("Nothing"), nullptr);
}
