// Voice commands from a held button, in a running engine with the scripted
// headset in the OpenVR state (Xvfb): how long the Menu button must be held,
// the extra button's presses, the quiet-recording warning, and the
// transcription's completion, which must not reach a component that has
// gone. Until the microphone's voice detection arrives every recording is
// quiet; the tests raise the heard flag themselves to follow the
// transcription.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/testsupport.h"
#include "hud/hud.h"
#include "qxframework/qxgui/guilabel.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/voicecontrol/voicecontrolcomponent.h"
#include "toolchain/handsession.h"
#include "vrselector/vrselector.h"

namespace
{
using namespace HandTest;

TEST(VoiceTranscript, IsCleanedForTheCommandTable)
{
    const struct
    {
        const char* heard;
        const char* cleaned;
    } rows[] = {
        {"Show Labels?", "show labels"},
        {"Zoom, in", "zoom in"},
        {"a\\b/..c", "ab..c"},
        {"", ""},
        {" Next Tool. ", " next tool. "},
        {"<A>:*\"|", "a"},
        {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CleanVoiceTranscript(row.heard), row.cleaned) << row.heard;
}

constexpr const char* kQuiet =
    "Are you speaking? Your audio is very quiet.\n\nCheck mic settings and make sure a headset mic is selected.";

// Works on the component of the active tool in the running session. The listening and heard flags
// are static members, shared by every instance and outliving a test, so TearDown has to clear
// them.
class VoiceControl : public HandSession
{
protected:
    void SetUp() override
    {
        HandSession::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked before m_core is used.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(m_core->GetVRSelector()->GetCurrentState(), VRSelector::VR_STATE_OPENVR);
        // Recording depends on torch mode; the last test shows presses without it starting
        // nothing.
        m_core->SetTorchMode(true);
        m_voice = ActiveTool()->GetComponent<VoiceControlComponent>();
        ASSERT_NE(m_voice, nullptr);
        // The HUD reads m_hudClock through this lambda, so a test moves HUD time by adding to the
        // member instead of sleeping. The lambda holds the fixture's pointer and must not be
        // called once the fixture is gone.
        m_core->GetHUD()->SetClock([this] { return m_hudClock; });
    }
    void TearDown() override
    {
        // gtest runs TearDown even after SetUp failed, when there may be no core.
        if (m_core)
            m_core->SetTorchMode(false);
        VoiceControlComponent::s_isListening = false;
        VoiceControlComponent::s_voiceHeard = false;
        HandSession::TearDown();
    }
    // Calls the component directly and returns its answer: true when it takes the press.
    bool PressVoice(int button)
    {
        return m_voice->OnButtonPress(m_tools->GetPrimaryController(), m_tools->GetSecondaryController(), button);
    }
    bool ReleaseVoice(int button)
    {
        // True means the release is consumed, false that it passes on, which can happen even when
        // it ended a recording.
        return m_voice->OnButtonUnpress(m_tools->GetPrimaryController(), m_tools->GetSecondaryController(), button);
    }
    std::string HudText() const
    {
        // dynamic_cast turns a null or an element of another type into null, which then reads as
        // an empty text.
        const GUILabel* label = dynamic_cast<GUILabel*>(m_core->GetHUD()->GetRoot()->FindElement("HudText"));
        return label ? label->m_text : std::string();
    }
    // Every queued transcription done and its completion run.
    static void FinishTasks()
    {
        // Waiting comes first: a drain before the work has finished could miss its completion.
        TaskManager::GetInstance()->Wait();
        TaskManager::GetInstance()->Drain();
    }

    VoiceControlComponent* m_voice = nullptr;
    // In milliseconds: the five-second warning is checked at 4900 and at 5100 past its start.
    uint64_t m_hudClock = 1000;
};

TEST_F(VoiceControl, AShortMenuHoldRecordsNothingAndItsReleasePassesOn)
{
    EXPECT_TRUE(PressVoice(QX::VR::BUTTON_MENU));
    // Ten steps of 0.03 s make 0.3 s, short of the hold that starts a recording. The sum is built
    // in floats, hence the tolerance below, while the reset after release is compared exactly.
    Steps(10, 0.03f);
    EXPECT_TRUE(m_voice->IsHolding());
    EXPECT_NEAR(m_voice->GetHoldTime(), 0.3f, 1e-4f);
    EXPECT_FALSE(VoiceControlComponent::s_isListening);
    EXPECT_FALSE(ReleaseVoice(QX::VR::BUTTON_MENU));
    EXPECT_FALSE(m_voice->IsHolding());
    EXPECT_EQ(m_voice->GetHoldTime(), 0.0f);
    // Other buttons are not this component's.
    EXPECT_FALSE(PressVoice(QX::VR::BUTTON_TRIGGER));
    EXPECT_FALSE(ReleaseVoice(QX::VR::BUTTON_TRIGGER));
}

TEST_F(VoiceControl, ALongMenuHoldListensAndItsReleaseIsConsumed)
{
    OrvTest::LogCapture log;
    EXPECT_TRUE(PressVoice(QX::VR::BUTTON_MENU));
    // Eleven steps give 0.33 s and nothing listens yet; the twelfth gives 0.36 s and recording
    // starts. The threshold lies between the two.
    Steps(11, 0.03f);
    EXPECT_FALSE(VoiceControlComponent::s_isListening);
    Steps(1, 0.03f);
    EXPECT_TRUE(VoiceControlComponent::s_isListening);
    Steps(5, 0.03f);
    EXPECT_TRUE(VoiceControlComponent::s_isListening);
    EXPECT_TRUE(ReleaseVoice(QX::VR::BUTTON_MENU));
    EXPECT_FALSE(VoiceControlComponent::s_isListening);
    // Nothing was heard: the quiet warning, not a transcription.
    EXPECT_NE(log.Text().find("W: No voice detected. Skipping voice command transcribe step."), std::string::npos)
        << log.Text();
}

TEST_F(VoiceControl, TheExtraButtonListensOnceUntilItsRelease)
{
    EXPECT_TRUE(PressVoice(QX::VR::BUTTON_ENTER));
    EXPECT_TRUE(VoiceControlComponent::s_isListening);
    // A repeated press during a recording is refused but leaves the recording running.
    EXPECT_FALSE(PressVoice(QX::VR::BUTTON_ENTER));
    EXPECT_TRUE(VoiceControlComponent::s_isListening);
    // Unlike the long Menu hold, this release ends the recording and still returns false.
    EXPECT_FALSE(ReleaseVoice(QX::VR::BUTTON_ENTER));
    EXPECT_FALSE(VoiceControlComponent::s_isListening);
    EXPECT_TRUE(PressVoice(QX::VR::BUTTON_ENTER));
    EXPECT_TRUE(VoiceControlComponent::s_isListening);
    EXPECT_FALSE(ReleaseVoice(QX::VR::BUTTON_ENTER));
}

TEST_F(VoiceControl, AQuietRecordingWarnsForFiveSecondsAndTranscribesNothing)
{
    OrvTest::LogCapture log;
    ASSERT_TRUE(PressVoice(QX::VR::BUTTON_ENTER));
    Steps(3);
    ReleaseVoice(QX::VR::BUTTON_ENTER);
    // Run before the log is read, so a transcription queued by mistake would have left its line
    // there.
    FinishTasks();
    const std::string text = log.Text();
    EXPECT_NE(text.find("W: No voice detected. Skipping voice command transcribe step."), std::string::npos) << text;
    EXPECT_NE(text.find("File:sources/toolchain/components/voicecontrol/voicecontrolcomponent\nline:"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Transcribed:"), std::string::npos) << text;
    // The warning, word-wrapped (the line breaks as "<n>"), for 5 s.
    std::string shown = HudText();
    // The replacement holds no marker itself, so each pass removes one and the loop ends.
    for (size_t at = shown.find("<n>"); at != std::string::npos; at = shown.find("<n>"))
        shown.replace(at, 3, " ");
    for (const char* word : {"Are you speaking?", "very quiet.", "headset mic is selected."})
        EXPECT_NE(shown.find(word), std::string::npos) << HudText();
    m_hudClock += 4900;
    EXPECT_TRUE(m_core->GetHUD()->IsShowingText());
    m_hudClock += 200;
    EXPECT_FALSE(m_core->GetHUD()->IsShowingText());
}

TEST_F(VoiceControl, AHeardRecordingIsTranscribedAndHandedOn)
{
    OrvTest::LogCapture log;
    ASSERT_TRUE(PressVoice(QX::VR::BUTTON_ENTER));
    Steps(2);
    // Raised after the start and checked again two steps later: updates must leave it set, and the
    // release must clear it.
    VoiceControlComponent::s_voiceHeard = true;
    Steps(2);
    EXPECT_TRUE(VoiceControlComponent::s_voiceHeard);
    ReleaseVoice(QX::VR::BUTTON_ENTER);
    EXPECT_FALSE(VoiceControlComponent::s_voiceHeard);
    EXPECT_FALSE(m_core->GetHUD()->IsShowingText());
    FinishTasks();
    // Without a transcriber the text is empty and goes on all the same.
    EXPECT_NE(log.Text().find("I: Transcribed: "), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("No voice detected"), std::string::npos) << log.Text();
}

TEST_F(VoiceControl, ATranscriptionEndingAfterItsToolWentCallsNothing)
{
    OrvTest::LogCapture log;
    std::shared_ptr<Tool> tool = std::make_shared<Tool>(m_core, "VoiceOnly");
    auto component = std::make_shared<VoiceControlComponent>(tool.get());
    // Slots are found by class index, so the vector must reach one past this class's index before
    // it is assigned.
    tool->GetComponentSlots().resize(ComponentSlotIndex<VoiceControlComponent>() + 1);
    tool->GetComponentSlots()[ComponentSlotIndex<VoiceControlComponent>()] = component;
    component->StartListening();
    ASSERT_TRUE(VoiceControlComponent::s_isListening);
    VoiceControlComponent::s_voiceHeard = true;
    component->StopListening();
    // The slot shares ownership, so the component goes only when the tool is released as well. Its
    // completion is drained after that and must notice that the component has gone.
    component.reset();
    tool.reset();
    FinishTasks();
    EXPECT_EQ(log.Text().find("Transcribed:"), std::string::npos) << log.Text();
}

TEST_F(VoiceControl, WithoutTorchModePressesAreTakenAndNothingRecords)
{
    m_core->SetTorchMode(false);
    OrvTest::LogCapture log;
    EXPECT_TRUE(PressVoice(QX::VR::BUTTON_ENTER));
    EXPECT_FALSE(VoiceControlComponent::s_isListening);
    EXPECT_FALSE(ReleaseVoice(QX::VR::BUTTON_ENTER));
    EXPECT_TRUE(PressVoice(QX::VR::BUTTON_MENU));
    // Twenty steps make 0.6 s, well past the hold that records in torch mode.
    Steps(20, 0.03f);
    EXPECT_FALSE(VoiceControlComponent::s_isListening);
    EXPECT_FALSE(ReleaseVoice(QX::VR::BUTTON_MENU));
    FinishTasks();
    EXPECT_EQ(log.Text().find("No voice detected"), std::string::npos) << log.Text();
    EXPECT_FALSE(m_core->GetHUD()->IsShowingText());
}
} // namespace
