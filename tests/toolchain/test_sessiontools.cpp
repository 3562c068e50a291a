// The multiplayer and drone director tools in a running engine with the
// scripted headset (Xvfb), joined to a session server on 127.0.0.1 with
// python participants at slots 3 and 7 (sessionpeer.py) that send their
// names, colours, heads and teacher claims and report what the session's
// snapshots show them. Moves and placements are checked against numpy,
// stored settings against python's xml.etree, voice against the python
// scrambler.
#include <gtest/gtest.h>

// First: it brings GL through epoxy.
#include "geometryrenderer/gldrawsupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "clientprobe.h"
#include "common/testsupport.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "datalibraries/teleprompterscriptlibrary/teleprompterscriptlibrary.h"
#include "dronecamera/dronecamera.h"
#include "engine/confettimanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "enginetestsupport.h"
#include "handsession.h"
#include "menustates/istate.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "hud/hud.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/transformnode.h"
#include "statesync/worldstate.h"
#include "studio/podium.h"
#include "teleprompter/teleprompter.h"
#include "toolchain/components/dronedirector/dronedirectortoollogic.h"
#include "toolchain/components/dronedirector/dronedirectortoolmenuhandler.h"
#include "toolchain/components/multiplayer/multiplayertoollogic.h"
#include "toolchain/components/multiplayer/multiplayertoolmenuhandler.h"

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;

constexpr int kOwnSlot = 1;
constexpr int kRightMenuView = 4;

template <typename T>
void Put(std::string& bytes, const T& value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Update items as the wire carries them: the id, the slot of a user's item,
// the value.
std::string NameItem(uint32_t slot, const std::string& name)
{
    std::string item;
    Put(item, uint32_t(510));
    Put(item, slot);
    Put(item, static_cast<int32_t>(name.size()));
    return item + name;
}
std::string ColourItem(uint32_t slot, uint32_t colour)
{
    std::string item;
    Put(item, uint32_t(218));
    Put(item, slot);
    Put(item, colour);
    return item;
}
std::string HeadItem(uint32_t slot, const glm::mat4& head)
{
    std::string item;
    Put(item, uint32_t(204));
    Put(item, slot);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            Put(item, head[c][r]);
    return item;
}
std::string TeacherItem(uint16_t value)
{
    std::string item;
    Put(item, uint32_t(231));
    Put(item, value);
    return item;
}

std::string Text(GUIElement* element)
{
    const GUILabel* label = dynamic_cast<GUILabel*>(element);
    return label ? label->m_text : std::string("<no label>");
}

float Top(const GUIElement* element)
{
    for (const GUIConstraint& c : element->GetConstraints())
        if (c.kind == GUI_CONSTRAINT_TOP && c.unit == GUI_UNIT_PT)
            return c.value;
    return -1.0f;
}

glm::vec4 Variable(const char* name)
{
    return MenuTest::StoredColour(GUILoader::GetInstance()->GetColorVariable(name));
}

// The engine's hands in the runtime's room, joined (unless told otherwise)
// to a session server of this process with two python participants.
class SessionTools : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        m_scratch = OrvTest::MakeScratchDir("sessiontools");
        // A program data folder of its own: the libraries start empty.
        setenv("ORVANE_PROGRAM_DATA", (m_scratch + "/programdata").c_str(), 1);
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        m_client = m_core->GetMultiplayerClient();
        ASSERT_NE(m_client, nullptr);
        if (m_withSession)
        {
            ASSERT_NO_FATAL_FAILURE(StartSession());
        }
    }
    void TearDown() override
    {
        if (m_peer.pid > 0)
        {
            std::ofstream(m_scratch + "/commands", std::ios::app) << "quit\n";
            OrvTest::WaitForLine(m_peer, "BYE", 5);
            OrvTest::ReapChild(m_peer, true);
        }
        if (m_client && m_client->GetState() != MultiplayerClient::Disconnected)
        {
            m_client->Disconnect();
            m_client->Deinit();
        }
        if (m_server)
            m_server->Stop();
        HandTest::HandSession::TearDown();
        unsetenv("ORVANE_PROGRAM_DATA");
    }

    void StartSession()
    {
        EngineTest::UseLoopbackSessionPorts();
        m_server = std::make_unique<MultiplayerServer>();
        m_server->SetAccessCode("4711");
        m_server->SetClock([this] {
            return MultiplayerServer::Clock::now() + std::chrono::milliseconds(m_serverAhead.load());
        });
        m_server->Run("teacher");
        ASSERT_TRUE(m_server->IsRunning());
        ASSERT_TRUE(EngineTest::JoinLoopbackSession(*m_core, "4711", [this] { Step(0.0305f); }));
        ASSERT_EQ(m_client->GetUserId(), kOwnSlot);
        m_peer = OrvTest::SpawnChild({"/usr/bin/python3", ORV_SESSION_PEER,
                                      std::to_string(ConfigManager::GetIntVariable("serverUDP")), "4711", m_scratch,
                                      "3", "7"});
        ASSERT_GT(m_peer.pid, 0);
        ASSERT_EQ(Await("JOINED", 30), "JOINED 3 7") << m_peer.all;
        // The endpoints that stood at the other slots fell silent: the
        // server's clock runs ahead until it has dropped them.
        const uint32_t wanted = (1u << kOwnSlot) | (1u << 3) | (1u << 7);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_client->GetClientSlots() != wanted && std::chrono::steady_clock::now() < end)
        {
            m_serverAhead += 300;
            Step(0.0305f);
        }
        ASSERT_EQ(m_client->GetClientSlots(), wanted);
    }

    // Frames until the peer prints a line starting with the word; the line.
    std::string Await(const std::string& word, int seconds = 15)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::string line;
        while (std::chrono::steady_clock::now() < end)
        {
            Step(0.0305f);
            while (OrvTest::NextLine(m_peer, line, 5))
                if (line.compare(0, word.size(), word) == 0)
                    return line;
        }
        return "<no " + word + ">";
    }
    std::string Ask(const std::string& command, const std::string& word)
    {
        std::ofstream(m_scratch + "/commands", std::ios::app) << command << "\n";
        return Await(word, 20);
    }
    void Send(int slot, const std::string& items) { EXPECT_EQ(Ask("send " + std::to_string(slot) + " " + Hex(items), "SENT"), "SENT"); }
    // The peer's record reaches the value ("WAIT ... ok").
    bool PeerSees(int slot, const std::string& field, int index, double value, double seconds = 10)
    {
        char want[64];
        std::snprintf(want, sizeof(want), "%.17g", value);
        const std::string line = Ask("wait " + std::to_string(slot) + " " + field + " " + std::to_string(index) +
                                         " " + want + " " + std::to_string(seconds),
                                     "WAIT");
        EXPECT_NE(line.find(" ok "), std::string::npos) << line;
        return line.find(" ok ") != std::string::npos;
    }
    // Frames until the engine's own state satisfies the condition.
    bool EngineSees(const std::function<bool(const StateSync::WorldState::GlobalRecord&)>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
        {
            Step(0.0305f);
            const StateSync::WorldState::GlobalRecord* record = m_core->GetWorldState()->GetGlobalRecord();
            if (record && done(*record))
                return true;
        }
        return false;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        m_core->GetWorldState()->GetSlot(StateSync::WorldState::UserNames, names);
        return names;
    }

    // The right hand holds the tool, its menu open on its panel.
    void Hold(const char* tool, bool both = false)
    {
        m_menus->SetTool(true, tool);
        if (both)
            m_menus->SetTool(false, tool);
        m_menus->SetIsMenuOpen(true, true);
        m_display->SetViewVisible(kRightMenuView, true);
        Steps(3);
        ASSERT_EQ(ActiveTool(true)->GetName(), tool);
        ASSERT_NE(ActiveTool(true)->GetComponent<ToolMenuHandler>()->GetMenuRoot(), nullptr);
    }
    MultiplayerToolLogic* Logic() const { return ActiveTool(true)->GetComponent<MultiplayerToolLogic>(); }
    MultiplayerToolMenuHandler* Menu() const
    {
        return dynamic_cast<MultiplayerToolMenuHandler*>(ActiveTool(true)->GetComponent<ToolMenuHandler>());
    }
    RadialMenuComponent* Radial(bool primary = true) const
    {
        return ActiveTool(primary)->GetComponent<RadialMenuComponent>();
    }
    GUIElement* El(const std::string& name, bool primary = true) const
    {
        GUIElement* root = ActiveTool(primary)->GetComponent<ToolMenuHandler>()->GetMenuRoot();
        return root ? root->FindElement(name) : nullptr;
    }
    // The rows of the participant list, top to bottom.
    std::vector<GUIElement*> Rows() const
    {
        std::vector<GUIElement*> rows;
        if (GUIElement* list = El("user_volumes_scrollwindow"))
            for (const std::unique_ptr<GUIElement>& child : list->GetChildren())
                if (child->GetName() == "item_root")
                    rows.push_back(child.get());
        return rows;
    }
    // The left hand, holding its own tool, clicks the right hand's menu.
    void Click(const std::string& name)
    {
        MenuTest::ControllerPointer hand(m_driver.get(), m_vr, HAND_LEFT, glm::vec3(-0.2f, 1.2f, -0.2f));
        ASSERT_TRUE(hand.Click(kRightMenuView, name)) << name;
        Steps(1);
    }
    void Action(const std::string& name, const std::string& argument = "", float value = 0.0f, bool checked = false,
                bool ongoing = false, bool primary = true)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = name;
        event.m_argument = argument;
        event.m_value = value;
        event.m_isChecked = checked;
        event.m_isOngoing = ongoing;
        m_core->GetEventManager()->Dispatch(event, primary ? 8 : 16);
    }

    bool m_withSession = true;
    std::string m_scratch;
    MultiplayerClient* m_client = nullptr;
    std::unique_ptr<MultiplayerServer> m_server;
    std::atomic<long long> m_serverAhead{0};
    OrvTest::ChildProcess m_peer;
};

// Rows for slots 3 and 7 from the shared names and colours: a name not
// there yet fills in later, a name is never markup, the volume slider
// drives the label and the mute icon.
TEST_F(SessionTools, TheParticipantRowsFollowTheSharedState)
{
    ASSERT_NO_FATAL_FAILURE(Hold("MultiplayerTool"));
    std::vector<GUIElement*> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Text(rows[0]->FindElement("username")), "");
    // Both hands are asked to build again; the left hand holds another tool
    // and keeps its request.
    EXPECT_TRUE(m_client->GetAreMenusDirty().second);

    const std::string markup = "<c#ff0000ff>x<n>";
    Send(3, NameItem(3, "Ada") + ColourItem(3, 0x336699));
    Send(7, NameItem(7, markup) + ColourItem(7, 0xFF8000));
    ASSERT_TRUE(EngineSees([&](const StateSync::WorldState::GlobalRecord& r) {
        const std::vector<std::string> names = Names();
        return names.size() > 7 && names[3] == "Ada" && names[7] == markup && r.UserColors[7] == 0xFF8000;
    }));
    Steps(2);
    rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    struct Row
    {
        int slot;
        float top;
        const char* name;
        glm::vec4 colour;
    };
    const Row want[] = {{3, 0.0f, "Ada", glm::vec4(0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f)},
                        {7, 165.0f, "\xE2\x80\xB9" "c#ff0000ff>x\xE2\x80\xB9n>", glm::vec4(1.0f, 0x80 / 255.0f, 0.0f, 1.0f)}};
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(want[i].slot);
        const std::string slot = std::to_string(want[i].slot);
        EXPECT_EQ(Top(rows[i]), want[i].top);
        EXPECT_EQ(Text(rows[i]->FindElement("username")), want[i].name);
        const glm::vec4 colour = rows[i]->FindElement("user_color")->GetRenderProxy().GetColor();
        const glm::vec4 stored = MenuTest::StoredColour(want[i].colour);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(colour[c], stored[c], 1e-6f) << c;
        const GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(rows[i]->FindElement("user_volume_slider"));
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->GetArgument(), slot);
        const GUIButton* teleport = dynamic_cast<GUIButton*>(rows[i]->FindElement("multiplayer_teleport_button"));
        ASSERT_NE(teleport, nullptr);
        EXPECT_EQ(teleport->GetArgument(), slot);
        // Nobody speaks: no voice, gain 0, the mute icon shows.
        EXPECT_EQ(Text(rows[i]->FindElement("user_volume_value_" + slot)), "0.0x");
        ASSERT_NE(rows[i]->FindElement("mute_icon_" + slot), nullptr);
        EXPECT_TRUE(rows[i]->FindElement("mute_icon_" + slot)->m_visible);
        EXPECT_FALSE(rows[i]->FindElement("leader_icon")->m_visible);
    }
    // Invalid UTF-8 as python's decoder replaces it, '<' drawn as U+2039.
    const OrvTest::ProcessResult oracle = OrvTest::RunPython(
        "import sys\nsys.stdout.buffer.write(b'\\xffA<b\\xc3'.decode('utf-8', 'replace').replace('<', '\\u2039').encode())");
    EXPECT_EQ(MultiplayerToolMenuHandler::PlainName("\xff" "A<b\xc3"), oracle.output);
    EXPECT_EQ(MultiplayerToolMenuHandler::PlainName("\xE2\x80\xB9ok"), "\xE2\x80\xB9ok");

    // The volume: every step shows, only the final value marks the other
    // hand; slots and gains that are not numbers change nothing.
    m_client->SetAreMenusDirty(std::make_pair(false, false));
    struct Volume
    {
        const char* slot;
        float gain;
        bool ongoing;
        const char* text3;
        const char* text7;
        bool mute7;
        bool marked;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Volume volumes[] = {{"7", 2.0f, true, "0.0x", "2.0x", false, false},
                              {"7", 0.0f, false, "0.0x", "0.0x", true, true},
                              {"3", 1.25f, false, "1.2x", "0.0x", true, true},
                              {"32", 1.0f, false, "1.2x", "0.0x", true, false},
                              {"x7", 1.0f, false, "1.2x", "0.0x", true, false},
                              {"7", nan, false, "1.2x", "0.0x", true, false}};
    for (const Volume& v : volumes)
    {
        SCOPED_TRACE(std::string(v.slot) + " " + std::to_string(v.gain));
        m_client->SetAreMenusDirty(std::make_pair(false, false));
        OrvTest::LogCapture log;
        Action("user_volume", v.slot, v.gain, false, v.ongoing);
        EXPECT_EQ(Text(El("user_volume_value_3")), v.text3);
        EXPECT_EQ(Text(El("user_volume_value_7")), v.text7);
        EXPECT_EQ(El("mute_icon_7")->m_visible, v.mute7);
        EXPECT_EQ(m_client->GetAreMenusDirty().second, v.marked);
        EXPECT_FALSE(m_client->GetAreMenusDirty().first);
    }
}

// Party Mode and Mute from the radial menu, the spray from the trigger,
// each seen by a participant.
TEST_F(SessionTools, PartyModeMuteAndSprayReachTheSession)
{
    // A client starts muted.
    EXPECT_TRUE(m_client->GetIsMuted());
    m_client->SetIsMuted(false);
    ASSERT_NO_FATAL_FAILURE(Hold("MultiplayerTool"));
    RadialMenuComponent* radial = Radial();
    ASSERT_NE(radial, nullptr);
    EXPECT_EQ(radial->GetLabel(0), "Party Mode");
    EXPECT_EQ(radial->GetLabel(1), "Mute");
    EXPECT_EQ(radial->GetLabel(2), "Previous Slide");
    EXPECT_EQ(radial->GetLabel(3), "Next Slide");
    EXPECT_FALSE(Logic()->IsDisabled());

    // The shared value is the client clock at the firing.
    HandTest::RadialAccess::Run(radial, 0);
    EXPECT_TRUE(PeerSees(3, "PartyMode", 0, m_client->GetTime()));

    // Mute: the flag, the menu's icon, the radial label at the next press,
    // and nothing for the others however loud the microphone is.
    ASSERT_FALSE(m_client->GetIsMuted());
    HandTest::RadialAccess::Run(radial, 1);
    EXPECT_TRUE(m_client->GetIsMuted());
    Steps(1);
    EXPECT_EQ(El("mute_icon")->GetRenderProxy().GetColor(), Variable("LightRedSolid"));
    Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
    Steps(1);
    Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, false);
    Steps(1);
    EXPECT_EQ(radial->GetLabel(1), "Unmute");
    // The press opened the radial menu; the next one closes it.
    Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
    Steps(1);
    Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, false);
    Steps(1);
    ASSERT_FALSE(m_display->IsViewVisible(11));
    std::vector<short> loud(1354);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = static_cast<short>((i % 2 ? -1 : 1) * 9000);
    // Stamped so that the block relayed would be this one: nothing of it
    // leaves while muted. Unmuted, the participant hears it.
    m_client->UpdateAudioBuffer(loud.data(), loud.size() * 2, 4242.5);
    const std::string voice = m_scratch + "/voice.bin";
    EXPECT_EQ(Ask("voice 3 1 4242.5 1 " + voice, "VOICE"), "VOICE timeout 0");
    // Unmuted (the server knows it once a frame said so), the next block is heard.
    m_client->SetIsMuted(false);
    Steps(3);
    m_client->UpdateAudioBuffer(loud.data(), loud.size() * 2, 4243.5);
    EXPECT_EQ(Ask("voice 3 1 4243.5 10 " + voice, "VOICE"), "VOICE ok 2708");
    EXPECT_TRUE(OrvTest::ReadFile(voice) == std::string(reinterpret_cast<const char*>(loud.data()), 2708));
    m_client->SetIsMuted(true);
    Steps(3);

    // The spray follows the pointer; the grip stops it, shares (0, hand)
    // and is not consumed.
    ConfettiManager* confetti = m_core->GetConfettiManager();
    Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f), HandTest::FacingBack());
    Steps(1);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Steps(1);
    ASSERT_NE(confetti->GetSource(), nullptr);
    const auto hand = m_vr->GetHand(HAND_RIGHT);
    for (const glm::vec3& place : {glm::vec3(0.3f, 1.1f, -0.3f), glm::vec3(-0.1f, 1.4f, -0.25f)})
    {
        Pose(HAND_RIGHT, place, HandTest::FacingBack());
        const size_t launched = confetti->GetLaunchCount();
        Steps(1);
        EXPECT_GT(confetti->GetLaunchCount(), launched);
        EXPECT_EQ(confetti->GetSource()->localPosition, hand->GetPointerOrigin());
    }
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, true);
    Steps(1);
    EXPECT_EQ(confetti->GetSource(), nullptr);
    // Back from the server: the right hand's (0, primary).
    EXPECT_TRUE(EngineSees([](const StateSync::WorldState::GlobalRecord& r) {
        return r.ConfettiBuffer[kOwnSlot].value == 0.0 && r.ConfettiBuffer[kOwnSlot].hand;
    }));
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, false);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Steps(1);

    // Available only while connected.
    struct Availability
    {
        MultiplayerClient::State state;
        bool disabled;
    };
    for (const Availability& a : {Availability{MultiplayerClient::Recording, true},
                                  Availability{MultiplayerClient::Paused, true},
                                  Availability{MultiplayerClient::Connecting, true},
                                  Availability{MultiplayerClient::Connected, false}})
    {
        MultiplayerClientProbe::Enter(*m_client, a.state, kOwnSlot, false);
        EXPECT_EQ(Logic()->IsDisabled(), a.disabled) << a.state;
    }
}

// Two pictures and a card: next and previous go round N + 1 positions, the
// card asks once, Cancel offers Party Mode again, Launch restores the card
// (its project's name reaches the session).
TEST_F(SessionTools, SlidesStepRoundAndTheCardAsksBeforeItLaunches)
{
    SupplementalLibrary* library = m_core->GetSupplementalLibrary();
    SupplementalFileManager* files = m_core->GetSupplementalFileManager();
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import struct, sys
from PIL import Image
folder = sys.argv[1]
for name, colour in (('a.png', (200, 10, 10)), ('b.png', (10, 200, 10))):
    Image.new('RGB', (30, 20), colour).save(folder + '/' + name)
def text(b): return struct.pack('<i', len(b)) + b
data = struct.pack('<17f', 1, 2, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1)
data += text(b'c') + text(b'd') + text(b'Heart') + text(b'') + text(b'') + text(b'') + text(b'')
data += struct.pack('<iB', 0, 0)
open(folder + '/c.ovc', 'wb').write(data)
print('ok')
)",
                                                           {m_scratch});
    ASSERT_EQ(made.output, "ok\n");
    for (const char* name : {"a.png", "b.png", "c.ovc"})
        library->AddFile(m_scratch + "/" + name, "");
    library->SetActiveFilesList("");
    ASSERT_EQ(library->GetActiveFilesList().size(), 3u);
    ASSERT_EQ(library->GetActiveFilesList()[2].filename().string(), "c.ovc");
    ASSERT_NO_FATAL_FAILURE(Hold("MultiplayerTool"));
    m_menus->SetIsMenuOpen(false, true);
    Steps(1);
    MultiplayerToolLogic* logic = Logic();
    RadialMenuComponent* radial = Radial();

    files->SetSlideIndex(3);
    // Next from the no-slide position: 0, 1; previous from 0: 3 (none).
    struct Step
    {
        int direction;
        int index;
    };
    for (const Step& step : {Step{3, 0}, Step{3, 1}, Step{2, 0}, Step{2, 3}, Step{2, 2}})
    {
        SCOPED_TRACE(step.index);
        HandTest::RadialAccess::Run(radial, step.direction);
        Steps(1);
        EXPECT_EQ(files->GetSlideIndex(), step.index);
        EXPECT_EQ(m_core->GetPodium()->GetMode(), 1);
    }
    // On the card: asked once.
    EXPECT_EQ(PromptTitle(), "Launch project?");
    EXPECT_FALSE(logic->GetShowPartyAndMute());
    Answer("promptOption1");
    EXPECT_EQ(PromptTitle(), "<no prompt>");
    Steps(1);
    EXPECT_TRUE(logic->GetShowPartyAndMute());
    EXPECT_EQ(radial->GetLabel(0), "Party Mode");
    // The declined card is not asked about again at a touchpad press.
    Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
    Steps(1);
    Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, false);
    Steps(1);
    EXPECT_EQ(PromptTitle(), "<no prompt>");
    // Away and back asks again; Launch restores the card.
    HandTest::RadialAccess::Run(radial, 3);
    Steps(1);
    EXPECT_EQ(files->GetSlideIndex(), 3);
    EXPECT_EQ(PromptTitle(), "<no prompt>");
    HandTest::RadialAccess::Run(radial, 2);
    Steps(1);
    EXPECT_EQ(PromptTitle(), "Launch project?");
    Answer("promptOption2");
    EXPECT_EQ(Ask("text 3 0 " + Hex("Heart") + " 10", "TEXT"), "TEXT 0 ok " + Hex("Heart"));
}

// The menu through clicks: the emotion stored and shared, the mirror box
// showing the shared value only, the teacher's buttons and leader icon,
// the server refusing a claim for another user.
TEST_F(SessionTools, EmotionMirrorAndTeacherFromTheMenu)
{
    ASSERT_NO_FATAL_FAILURE(Hold("MultiplayerTool"));
    ConfigManager::SetIntVariable("avatarEmotion", 0);
    Click("sad_button");
    EXPECT_TRUE(PeerSees(3, "UserEmotions", kOwnSlot, 2));
    for (const std::string& face : MultiplayerToolMenuHandler::s_emotionNames)
        EXPECT_EQ(El(face + "_face")->GetRenderProxy().GetColor(), Variable(face == "sad" ? "AccentSolid" : "White"))
            << face;
    const OrvTest::ProcessResult stored = OrvTest::RunPython(R"(
import sys
import xml.etree.ElementTree as ET
for node in ET.parse(sys.argv[1]).getroot().iter():
    if node.get('name') == 'avatarEmotion':
        print(node.get('value'))
)",
                                                             {QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string()});
    EXPECT_EQ(stored.output, "2\n");

    GUICheckBox* mirror = dynamic_cast<GUICheckBox*>(El("enable_mirror_mode_checkbox"));
    ASSERT_NE(mirror, nullptr);
    ASSERT_FALSE(mirror->IsChecked());
    Click("enable_mirror_mode_checkbox");
    EXPECT_EQ(mirror->IsChecked(), m_core->GetWorldState()->GetGlobalRecord()->IsMirrorModeEnabled);
    EXPECT_TRUE(PeerSees(3, "IsMirrorModeEnabled", 0, 1));
    EXPECT_TRUE(PeerSees(3, "FurnitureSettingID", 0, 1));
    EXPECT_TRUE(PeerSees(3, "ChairCount", 0, 10));
    ASSERT_TRUE(EngineSees([](const StateSync::WorldState::GlobalRecord& r) { return r.IsMirrorModeEnabled; }));
    Steps(1);
    EXPECT_TRUE(mirror->IsChecked());

    // No teacher: "set_teacher" names the user; the buttons swap.
    EXPECT_EQ(El("set_teacher_button")->GetRenderProxy().GetColor(), Variable("Accent"));
    EXPECT_EQ(El("reset_teacher_button")->GetRenderProxy().GetColor(), Variable("InactiveLightGray"));
    const int type = static_cast<int>(m_menus->GetFrontState()->GetType()) & 255;
    Click("set_teacher_button");
    EXPECT_TRUE(PeerSees(7, "NarrationMenuState", 0, kOwnSlot * 256 + type));
    ASSERT_TRUE(EngineSees([](const StateSync::WorldState::GlobalRecord& r) { return r.NarrationMenuState[1] == kOwnSlot; }));
    Steps(2);
    EXPECT_EQ(El("set_teacher_button")->GetRenderProxy().GetColor(), Variable("InactiveLightGray"));
    EXPECT_EQ(El("reset_teacher_button")->GetRenderProxy().GetColor(), Variable("Accent"));
    // A second claim while there is a teacher sends nothing new.
    Action("set_teacher");
    // Peer 7 naming slot 3 is refused by the server.
    Send(7, TeacherItem(3 * 256));
    Steps(10);
    EXPECT_TRUE(PeerSees(3, "NarrationMenuState", 0, kOwnSlot * 256 + type));
    // The teacher lets go; peer 3 becomes the teacher and its row shows it.
    Click("reset_teacher_button");
    EXPECT_TRUE(PeerSees(3, "NarrationMenuState", 0, 0));
    Send(3, TeacherItem(3 * 256 + 1));
    ASSERT_TRUE(EngineSees([](const StateSync::WorldState::GlobalRecord& r) { return r.NarrationMenuState[1] == 3; }));
    Steps(2);
    const std::vector<GUIElement*> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0]->FindElement("leader_icon")->m_visible);
    EXPECT_FALSE(rows[1]->FindElement("leader_icon")->m_visible);
    // "reset_teacher" from a non-teacher does nothing.
    Action("reset_teacher");
    Steps(10);
    EXPECT_TRUE(PeerSees(7, "NarrationMenuState", 0, 3 * 256 + 1));
}

// Teleport onto a participant's head, against numpy; a head that is not a
// pose, or one looking straight down, leaves no NaN behind.
TEST_F(SessionTools, TeleportLandsOnTheParticipantsHead)
{
    ASSERT_NO_FATAL_FAILURE(Hold("MultiplayerTool"));
    struct Case
    {
        const char* name;
        glm::mat4 head;
        bool moves;
    };
    const glm::mat4 turned = glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, -0.75f, 1.6f)) *
                             glm::rotate(glm::mat4(1.0f), 0.9f, glm::vec3(0, 0, 1)) *
                             glm::rotate(glm::mat4(1.0f), 1.5707964f, glm::vec3(1, 0, 0));
    const glm::mat4 behind = glm::translate(glm::mat4(1.0f), glm::vec3(-2.0f, 0.5f, 1.7f)) *
                             glm::rotate(glm::mat4(1.0f), 2.8f, glm::vec3(0, 0, 1)) *
                             glm::rotate(glm::mat4(1.0f), 1.5707964f, glm::vec3(1, 0, 0));
    glm::mat4 nan = turned;
    nan[1][2] = std::numeric_limits<float>::quiet_NaN();
    const glm::mat4 down = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.25f, 1.5f));
    const Case cases[] = {{"turned", turned, true}, {"behind", behind, true}, {"nan", nan, false},
                          {"down", down, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Send(7, HeadItem(7, c.head));
        ASSERT_TRUE(EngineSees([&](const StateSync::WorldState::GlobalRecord& r) {
            return std::memcmp(&r.HeadTransform[7], &c.head, sizeof(glm::mat4)) == 0;
        }));
        m_world->SetAngle(0.3f);
        m_world->SetPosition(glm::vec3(0.1f, -0.2f, 0.0f));
        const float angle = m_world->GetAngle();
        const glm::vec3 position = m_world->GetPosition();
        const glm::vec3 headLocal = m_world->WorldToLocal(m_world->GetHeadInWorld());
        m_menus->SetIsMenuOpen(true, true);
        Action("teleport_to", "7");
        EXPECT_FALSE(m_menus->IsMenuOpen());
        const float newAngle = m_world->GetAngle();
        const glm::vec3 now = m_world->GetPosition();
        EXPECT_TRUE(std::isfinite(newAngle) && std::isfinite(now.x) && std::isfinite(now.y) && std::isfinite(now.z));
        if (!c.moves)
        {
            EXPECT_EQ(newAngle, angle);
            EXPECT_EQ(now, position);
            continue;
        }
        const std::vector<float> want = HandTest::PythonNumbers(R"(
import sys
import numpy as np
v = [float(x) for x in sys.argv[1].split(',')]
H = np.array(v[:16]).reshape(4, 4).T
theta, pos, local = v[16], np.array(v[17:20]), np.array(v[20:23])
def rot(t):
    return np.array([[np.cos(t), -np.sin(t), 0], [np.sin(t), np.cos(t), 0], [0, 0, 1]])
f, p = H[:3, 2], H[:3, 3]
a = np.array([-f[0], -f[1]])
b = (rot(theta) @ [0, 1, 0])[:2]
angle = theta
if np.linalg.norm(a) >= 1e-6:
    a, b = a / np.linalg.norm(a), b / np.linalg.norm(b)
    angle = np.arcsin(np.clip(a[1] * b[0] - a[0] * b[1], -1, 1))
    if a @ b < 0:
        angle = np.float32(3.1415927) - angle
q = rot(angle) @ local + pos
print(angle, *(pos + p - q))
)",
                                                                {HandTest::Floats([&] {
                                                                    std::vector<float> v = HandTest::Mat(c.head);
                                                                    v.push_back(angle);
                                                                    v.insert(v.end(), {position.x, position.y, position.z,
                                                                                       headLocal.x, headLocal.y,
                                                                                       headLocal.z});
                                                                    return v;
                                                                }())});
        ASSERT_EQ(want.size(), 4u);
        EXPECT_NEAR(newAngle, want[0], 1e-5f);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(now[i], want[i + 1], 1e-4f) << i;
    }
    // Outside a connected session the menus toggle and nobody moves.
    MultiplayerClientProbe::Enter(*m_client, MultiplayerClient::Paused, kOwnSlot, false);
    const glm::vec3 before = m_world->GetPosition();
    const bool open = m_menus->IsMenuOpen();
    Action("teleport_to", "7");
    EXPECT_NE(m_menus->IsMenuOpen(), open);
    EXPECT_EQ(m_world->GetPosition(), before);
    MultiplayerClientProbe::Enter(*m_client, MultiplayerClient::Connected, kOwnSlot, false);
}

// Disconnecting from the menu empties the list at the next frame and the
// participants see the user leave; Party Mode is then a local ring.
// A picture larger than the server takes is not sent: the HUD names it, and
// the session goes on.
TEST_F(SessionTools, ATooLargePictureIsNamedOnTheHud)
{
    QX::FileHandle photo(new QX::MemoryFileAppenable(), "");
    const std::string bytes(9u << 20, 'j');
    photo.Write(bytes.data(), bytes.size());
    m_client->UpdateSupplementalImage("holiday.jpg", photo);
    Steps(1);
    EXPECT_EQ(m_core->GetHUD()->GetTimedMessage(), "holiday.jpg is too large to share (over 8 MB)");
    EXPECT_EQ(m_client->GetState(), MultiplayerClient::Connected);
}

TEST_F(SessionTools, DisconnectEmptiesTheListAndPartyModeGoesLocal)
{
    ASSERT_NO_FATAL_FAILURE(Hold("MultiplayerTool"));
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_EQ(El("disconnect_server_button")->GetRenderProxy().GetColor(), Variable("Accent"));
    Action("disconnect_multiplayer");
    // Queued: the click's own dispatch never disconnects.
    EXPECT_EQ(m_client->GetState(), MultiplayerClient::Connected);
    Steps(2);
    EXPECT_EQ(m_client->GetState(), MultiplayerClient::Disconnected);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(dynamic_cast<GUIScrollWindow*>(El("user_volumes_scrollwindow"))->GetInternalLength(), 0.0f);
    EXPECT_EQ(El("disconnect_server_button")->GetRenderProxy().GetColor(), Variable("InactiveLightGray"));
    m_serverAhead += 11000;
    EXPECT_EQ(Ask("gone 3 1 10", "GONE"), "GONE 1 ok");
    // Again while disconnected: nothing.
    Action("disconnect_multiplayer");
    Steps(1);
    EXPECT_EQ(m_client->GetState(), MultiplayerClient::Disconnected);

    ConfettiManager* confetti = m_core->GetConfettiManager();
    const size_t launched = confetti->GetLaunchCount();
    Logic()->OnPartyMode();
    EXPECT_EQ(confetti->GetLaunchCount(), launched + 48);
    EXPECT_TRUE(Logic()->IsDisabled());
}

// The stick's end through numpy: the controller's position plus its pose
// applied to (0, 0, -(L + 0.07)), through the world transform, 0.05 higher.
glm::vec3 NumpyPlacement(const std::shared_ptr<ScriptedController>& hand, float length, const QX::VRWorldTransform& world)
{
    std::vector<float> v = HandTest::Mat(hand->GetOrientation());
    const glm::vec3 p = hand->GetPosition();
    v.insert(v.end(), {p.x, p.y, p.z, length, world.GetAngle()});
    const glm::vec3 t = world.GetPosition();
    v.insert(v.end(), {t.x, t.y, t.z});
    const std::vector<float> out = HandTest::PythonNumbers(R"(
import sys
import numpy as np
v = [float(x) for x in sys.argv[1].split(',')]
O = np.array(v[:16]).reshape(4, 4).T
P, L, a, T = np.array(v[16:19]), v[19], v[20], np.array(v[21:24])
R = np.array([[np.cos(a), -np.sin(a), 0], [np.sin(a), np.cos(a), 0], [0, 0, 1]])
E = R @ (P + (O @ [0, 0, -(L + 0.07), 1])[:3]) + T
print(*(E + [0, 0, 0.05]))
)",
                                                           {HandTest::Floats(v)});
    return out.size() == 3 ? glm::vec3(out[0], out[1], out[2]) : glm::vec3(-999.0f);
}

// The selfie stick: its length from the radial menu's hold with a pulse on
// every frame past a bound, the camera at its end shared once at the
// release, the teleprompter placed with the grip held, nothing while the
// pointer is on the open menu.
TEST_F(SessionTools, TheSelfieStickCarriesTheStudioCamera)
{
    ASSERT_NO_FATAL_FAILURE(Hold("DroneDirectorTool"));
    m_menus->SetIsMenuOpen(false, true);
    Steps(1);
    DroneDirectorToolLogic* logic = ActiveTool(true)->GetComponent<DroneDirectorToolLogic>();
    ASSERT_NE(logic, nullptr);
    RadialMenuComponent* radial = Radial();
    EXPECT_EQ(radial->GetLabel(0), "Extend Selfie Stick");
    EXPECT_EQ(radial->GetLabel(1), "Shorten Selfie Stick");
    EXPECT_EQ(radial->GetLabel(2), "Focus On Data");
    EXPECT_EQ(radial->GetLabel(3), "Turn Studio Camera Off");
    const std::shared_ptr<ScriptedController> hand = m_vr->GetHand(HAND_RIGHT);

    struct Stick
    {
        const char* name;
        int section;
        float from;
        float first;
    };
    for (const Stick& c : {Stick{"shorten", 1, 0.12f, 0.095f}, Stick{"extend", 0, 9.99f, 10.015f}})
    {
        SCOPED_TRACE(c.name);
        logic->SetStickLength(c.from);
        size_t pulses = hand->GetVibrations().size();
        HandTest::RadialAccess::Run(radial, c.section, RadialEventKind::Hover);
        Step(0.05f);
        EXPECT_NEAR(logic->GetStickLength(), c.first, 2e-3f);
        EXPECT_EQ(hand->GetVibrations().size(), pulses);
        for (int frame = 0; frame < 3; ++frame)
        {
            HandTest::RadialAccess::Run(radial, c.section, RadialEventKind::Hover);
            Step(0.05f);
            EXPECT_NEAR(logic->GetStickLength(), c.first, 2e-3f);
            EXPECT_EQ(hand->GetVibrations().size(), ++pulses);
            EXPECT_EQ(hand->GetVibrations().back(), std::make_pair(2.0f, 0));
        }
        HandTest::RadialAccess::Run(radial, c.section, RadialEventKind::Leave);
        Step(0.05f);
        EXPECT_EQ(hand->GetVibrations().size(), pulses);
    }
    logic->SetStickLength(0.8f);

    // Dragging moves the camera every frame; the session hears of it once.
    DroneCamera* drone = m_core->GetDroneCamera();
    EXPECT_EQ(Ask("watch 3 DroneCameraTransform", "WATCHING"), "WATCHING");
    Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f), HandTest::FacingBack());
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Steps(1);
    EXPECT_TRUE(logic->GetIsPositioning());
    for (const glm::vec3& place : {glm::vec3(0.3f, 1.1f, -0.1f), glm::vec3(0.1f, 1.3f, -0.3f)})
    {
        Pose(HAND_RIGHT, place, HandTest::FacingBack() * HandTest::Pitched(20.0f));
        Steps(1);
        const glm::vec3 want = NumpyPlacement(hand, 0.8f, *m_world);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(drone->GetDronePosition()[i], want[i], 1e-4f) << i;
    }
    Steps(10);
    const std::string still = Ask("changes 3 DroneCameraTransform", "CHANGES");
    EXPECT_EQ(still.compare(0, 31, "CHANGES DroneCameraTransform 0 "), 0) << still;
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Steps(1);
    EXPECT_FALSE(logic->GetIsPositioning());
    // Both menus asked to refresh: the right hand's has done so already.
    EXPECT_TRUE(drone->GetAreMenusDirty().second);
    const glm::mat4 shared = drone->GetTransform();
    EXPECT_TRUE(PeerSees(3, "DroneCameraTransform", 12, shared[3][0]));
    Steps(10);
    const std::string changes = Ask("changes 3 DroneCameraTransform", "CHANGES");
    EXPECT_EQ(changes.compare(0, 31, "CHANGES DroneCameraTransform 1 "), 0) << changes;

    // With the grip held the teleprompter is switched on and placed;
    // nothing goes to the session.
    Teleprompter* teleprompter = m_core->GetTeleprompter();
    teleprompter->SetIsEnabled(false);
    const glm::vec3 camera = drone->GetDronePosition();
    Pose(HAND_RIGHT, glm::vec3(-0.1f, 1.25f, -0.15f), HandTest::FacingBack());
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, true);
    Steps(1);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Steps(1);
    EXPECT_TRUE(teleprompter->GetIsEnabled());
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Steps(1);
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, false);
    const glm::vec3 placed = NumpyPlacement(hand, 0.8f, *m_world);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(teleprompter->GetPosition()[i], placed[i], 1e-4f) << i;
    EXPECT_EQ(drone->GetDronePosition(), camera);
    Steps(10);
    EXPECT_EQ(Ask("changes 3 DroneCameraTransform", "CHANGES").compare(0, 31, "CHANGES DroneCameraTransform 1 "), 0);

    // Pointing at the open menu: no move, no stick change.
    m_menus->SetIsMenuOpen(true, true);
    m_display->SetViewVisible(kRightMenuView, true);
    Steps(2);
    MenuTest::ControllerPointer pointer(m_driver.get(), m_vr, HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f));
    ASSERT_TRUE(pointer.Aim(kRightMenuView, "Background"));
    Steps(1);
    const float length = logic->GetStickLength();
    const glm::vec3 unmoved = drone->GetDronePosition();
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    HandTest::RadialAccess::Run(radial, 0, RadialEventKind::Hover);
    Step(0.05f);
    EXPECT_EQ(logic->GetStickLength(), length);
    EXPECT_EQ(drone->GetDronePosition(), unmoved);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Step(0.05f);
}

// The drone director's menu in both hands: the focus swap relabels the
// other hand's menu, the font size stops at its ends, the chosen script is
// marked, an empty library shows its text.
class DroneMenu : public SessionTools
{
protected:
    void SetUp() override
    {
        m_withSession = false;
        SessionTools::SetUp();
    }
};

TEST_F(DroneMenu, FocusFontAndScripts)
{
    ASSERT_NO_FATAL_FAILURE(Hold("DroneDirectorTool", true));
    DroneCamera* drone = m_core->GetDroneCamera();
    // An empty library: the text shows, no rows.
    EXPECT_TRUE(El("default_text")->m_visible);
    EXPECT_TRUE(El("scripts_scrollwindow")->GetChildren().empty());

    drone->SetFocusMode(0);
    Steps(1);
    drone->SetAreMenusDirty(std::make_pair(true, true));
    Steps(1);
    EXPECT_EQ(Text(El("label_focus_name", true)), "User");
    EXPECT_EQ(Text(El("label_focus_name", false)), "User");
    Action("swap_focus_mode", "", 0.0f, false, false, true);
    EXPECT_EQ(drone->GetFocusMode(), 1);
    EXPECT_EQ(Text(El("label_focus_name", true)), "Data");
    EXPECT_EQ(Text(El("label_focus_name", false)), "User");
    Steps(1);
    EXPECT_EQ(Text(El("label_focus_name", false)), "Data");
    EXPECT_EQ(drone->GetAreMenusDirty(), std::make_pair(false, false));

    struct Font
    {
        int stored;
        const char* action;
        int index;
        const char* name;
    };
    const Font fonts[] = {{1, "font_bigger", 0, "Large"}, {0, "font_bigger", 0, "Large"},
                          {4, "font_smaller", 5, "Smallest"}, {5, "font_smaller", 5, "Smallest"},
                          {9, "font_bigger", 4, "Smaller"}};
    for (const Font& f : fonts)
    {
        SCOPED_TRACE(std::string(f.action) + " from " + std::to_string(f.stored));
        ConfigManager::SetIntVariable("teleprompterFontSize", f.stored);
        Action(f.action);
        EXPECT_EQ(ConfigManager::GetIntVariable("teleprompterFontSize"), f.index);
        EXPECT_EQ(Text(El("label_font_name")), f.name);
    }
    // A stored 9 reads as the smallest size when the menu is built.
    ConfigManager::SetIntVariable("teleprompterFontSize", 9);
    m_menus->SetTool(true, "MultiplayerTool");
    Steps(1);
    m_menus->SetTool(true, "DroneDirectorTool");
    m_menus->SetIsMenuOpen(true, true);
    Steps(2);
    EXPECT_EQ(Text(El("label_font_name")), "Smallest");

    TeleprompterScriptLibrary* scripts = m_core->GetTeleprompterScriptLibrary();
    for (const char* name : {"intro", "middle", "outro"})
        ASSERT_TRUE(scripts->CreateScript(name, "Hello."));
    drone->SetAreMenusDirty(std::make_pair(true, true));
    Steps(1);
    EXPECT_FALSE(El("default_text")->m_visible);
    const auto marked = [&](bool primary) {
        std::vector<std::string> names;
        for (const std::unique_ptr<GUIElement>& row : El("scripts_scrollwindow", primary)->GetChildren())
        {
            GUIButton* button = dynamic_cast<GUIButton*>(row->FindElement("Button"));
            if (button && button->GetRenderProxy().GetColor() == Variable("Background"))
                names.push_back(button->GetArgument());
        }
        return names;
    };
    GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(El("scripts_scrollwindow"));
    ASSERT_EQ(list->GetChildren().size(), 3u);
    EXPECT_EQ(list->GetInternalLength(), 3 * 85.0f - 30.0f);
    EXPECT_EQ(list->GetSnapSpacing(), 75.0f);
    EXPECT_EQ(Top(list->GetChildren()[1].get()), 85.0f);
    Action("selected_script", "middle");
    Steps(1);
    EXPECT_EQ(m_core->GetTeleprompter()->GetScriptName(), "middle");
    EXPECT_EQ(marked(true), std::vector<std::string>{"middle"});
    // The other hand keeps its own choice.
    EXPECT_NE(marked(false), std::vector<std::string>{"middle"});
}

// The stick drawn alone onto white: numpy projects its start and end and
// finds the dark cylinder along the segment between them, and nothing
// beside it. A trigger press while the radial menu shows starts the drag
// but switches nothing on.
TEST_F(DroneMenu, TheStickIsDrawnFromTheControllerToItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(Hold("DroneDirectorTool"));
    m_menus->SetIsMenuOpen(false, true);
    Steps(1);
    DroneDirectorToolLogic* logic = ActiveTool(true)->GetComponent<DroneDirectorToolLogic>();
    DroneCamera* drone = m_core->GetDroneCamera();
    drone->SetAreMenusDirty(std::make_pair(false, false));
    m_display->SetViewVisible(11, true);
    Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f), HandTest::FacingBack() * HandTest::Pitched(10.0f));
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Steps(1);
    EXPECT_TRUE(logic->GetIsPositioning());
    EXPECT_EQ(drone->GetAreMenusDirty(), std::make_pair(false, false));
    drone->Update(0.0f);
    EXPECT_FALSE(drone->GetIsDroneEnabled());

    GeometryRenderer& geometry = *m_core->GetGeometryRenderer();
    geometry.Clear(false);
    logic->Update(0.0f);
    const std::shared_ptr<ScriptedController> hand = m_vr->GetHand(HAND_RIGHT);
    const glm::vec3 s = logic->StickStart(hand);
    const glm::vec3 e = logic->StickEnd(hand);
    const glm::vec3 middle = 0.5f * (s + e);
    const GeometryTest::View view{middle + glm::vec3(1.2f, 0.0f, 0.4f), middle, 60.0f, 320, 240};
    QX::FrameBuffer target;
    GeometryTest::BlackTarget(target, view.width, view.height, true);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    geometry.Draw(view.Camera(), glm::mat4(1.0f));
    glFinish();
    const OrvTest::Pixels<uint8_t> picture = OrvTest::ReadRGBA(0, 0, view.width, view.height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const std::string file = m_scratch + "/stick.rgba";
    OrvTest::WriteFile(file, std::string(picture.data.begin(), picture.data.end()));

    std::vector<float> pose = HandTest::Mat(hand->GetOrientation());
    const glm::vec3 p = hand->GetPosition();
    pose.insert(pose.end(), {p.x, p.y, p.z, logic->GetStickLength(), m_world->GetAngle()});
    const glm::vec3 t = m_world->GetPosition();
    pose.insert(pose.end(), {t.x, t.y, t.z});
    const OrvTest::ProcessResult run = OrvTest::RunPython(std::string(GeometryTest::kProjection) + R"(
v = vec(sys.argv[3])
O = v[:16].reshape(4, 4).T
P, L, a, T = v[16:19], v[19], v[20], v[21:24]
R = np.array([[np.cos(a), -np.sin(a), 0], [np.sin(a), np.cos(a), 0], [0, 0, 1]])
S = R @ P + T
E = R @ (P + (O @ [0, 0, -(L + 0.07), 1])[:3]) + T
cam = camera(sys.argv[2])
W, H = cam[2], cam[3]
picture = np.frombuffer(open(sys.argv[1], 'rb').read(), np.uint8).reshape(H, W, 4)
dark = picture[:, :, :3].max(axis=2) < 128
x, y, _ = project([S, E], cam)
problems = []
length = np.hypot(x[1] - x[0], y[1] - y[0])
if length < 40:
    problems.append('the stick spans only %.1f pixels' % length)
normal = np.array([-(y[1] - y[0]), x[1] - x[0]]) / max(length, 1e-9)
for f in np.linspace(0.15, 0.85, 8):
    cx, cy = x[0] + f * (x[1] - x[0]), y[0] + f * (y[1] - y[0])
    r, c = int(cy), int(cx)
    if not dark[max(r - 2, 0):r + 3, max(c - 2, 0):c + 3].any():
        problems.append('no stick at %.2f (%d, %d)' % (f, c, r))
    ox, oy = cx + 25 * normal[0], cy + 25 * normal[1]
    if 0 <= int(oy) < H and 0 <= int(ox) < W and dark[int(oy), int(ox)]:
        problems.append('ink beside the stick at %.2f' % f)
print('; '.join(problems) or 'ok')
)",
                                                           {file, view.Arg(), HandTest::Floats(pose)});
    EXPECT_EQ(run.output, "ok\n") << run.output;
    EXPECT_NEAR(glm::distance(s, e), logic->GetStickLength() + 0.07f, 1e-4f);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Steps(1);
}

// The four menu files pass xmllint and load with every element the tools
// look up by name.
TEST_F(DroneMenu, TheMenuFilesHoldEveryNamedElement)
{
    const std::string menus = std::string(ORV_RESOURCES_SOURCE) + "/Menus";
    MenuTest::ExpectMenuFile(menus, "MultiplayerToolMenu.xml",
                             {"user_volumes_scrollwindow", "set_teacher_button", "reset_teacher_button",
                              "disconnect_server_button", "mute_icon", "neutral_face", "happy_face", "sad_face",
                              "angry_face", "party_face", "enable_mirror_mode_checkbox",
                              "enable_passthrough_mode_checkbox"});
    MenuTest::ExpectMenuFile(menus, "MultiplayerUserItemTemplate.xml",
                             {"username", "user_color", "user_volume_slider", "user_volume_value",
                              "multiplayer_teleport_button", "mute_icon", "leader_icon"});
    MenuTest::ExpectMenuFile(menus, "DroneDirectorToolMenu.xml",
                             {"label_focus_name", "scrollSpeedValue", "mirrorSizeValue", "label_font_name",
                              "scrollSpeedSlider", "mirrorSizeSlider", "check_enable_teleprompter",
                              "toggle_single_script", "toggle_drone_camera", "default_text", "scripts_scrollwindow"});
    MenuTest::ExpectMenuFile(menus, "ScriptToolButtonTemplate.xml", {"Button", "ButtonLabel"});
}
} // namespace
