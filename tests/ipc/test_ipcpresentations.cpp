// Commands 5 and 12 against library presentations: played and stopped by
// their exact names, and one recorded as a video that ffprobe measures.
#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <string>
#include <vector>

#include "capture/capturemanager.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "engine/core.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "presentations/presentationfile/presentationfile.h"
#include "presentations/presentationmanager.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/istateprocessor.h"

#include "ipcsession.h"

namespace IPCTests
{
namespace
{
template <typename T>
std::string Bytes(const T& value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

std::string Record(double time, const std::string& packet)
{
    return Bytes(time) + Bytes(static_cast<uint32_t>(packet.size())) + packet;
}

// A narration that places the presenter and the viewer first, as recorded
// ones do, then sets the room's brightness every half second.
PresentationFile::Narration Scene(const std::string& name, double seconds)
{
    glm::mat4 head(1.0f);
    head[3] = glm::vec4(0.0f, -2.0f, 1.6f, 1.0f);
    std::string stream =
        Record(0.0, Bytes(static_cast<uint32_t>(IStateProcessor::HeadTransform)) + Bytes(uint32_t(0)) + Bytes(head) +
                        Bytes(static_cast<uint32_t>(IStateProcessor::NarrationViewerPosition)) +
                        Bytes(glm::vec3(0.0f, -2.0f, 1.6f)));
    for (int k = 0; k * 0.5 <= seconds + 1e-9; ++k)
        stream += Record(k * 0.5, Bytes(static_cast<uint32_t>(IStateProcessor::RoomBrightness)) +
                                      Bytes(static_cast<float>(0.2 + 0.01 * k)));
    PresentationFile::Narration narration;
    narration.narrationName = name;
    narration.narrationDurationSeconds = static_cast<int32_t>(seconds);
    QX::FileHandle file(new QX::MemoryFileAppenable(), "");
    file.Write(stream.data(), stream.size());
    file.Seek(0);
    narration.narrationRecording = file;
    narration.narrationFormatVersion = 5;
    NarrationFile::NarrationIndexEntry start;
    start.fileOffset = 0;
    narration.narrationIndex[-1.0] = start;
    return narration;
}

class IPCPresentations : public IPCSession
{
protected:
    void Save(const std::string& title, double seconds, int minBuild = 0)
    {
        PresentationLibrary* library = m_core->GetPresentationLibrary();
        ASSERT_NE(library, nullptr);
        ASSERT_FALSE(library
                         ->CreatePresentationFile(title, "Dr A", "", minBuild, {}, {},
                                                  {PresentationFile::NarrationItem}, {Scene(title + " scene", seconds)},
                                                  {})
                         .empty());
    }
    int State() { return m_core->GetPresentationManager()->GetState(); }
};
} // namespace

// Names are whole and exact; a stop comes first when something plays, and
// a name the library lacks touches nothing.
TEST_F(IPCPresentations, PlayAndStopByExactName)
{
    Save("Intro", 60);
    Save("Other", 60);
    Save("Needs101", 60, 101);
    m_core->SetBuildNumber(100);
    const std::string stopped = Reply("The current presentation is stopped.");
    struct Step
    {
        std::string request;
        std::vector<std::string> replies;
        int state; // the manager's afterwards
    };
    const Step steps[] = {
        {"5: ", {kEnd}, 0},
        {"5:Intro\tlater words", {Reply("Started playing presentation Intro"), kEnd}, 1},
        {"5:Missing", {Reply("No presentation named Missing was found."), kEnd}, 1},
        {"5:intro", {Reply("No presentation named intro was found."), kEnd}, 1},
        {"5:Other", {stopped, Reply("Started playing presentation Other"), kEnd}, 1},
        {"5: ", {stopped, kEnd}, 0},
        {"5:", {Reply("No presentation named  was found."), kEnd}, 0},
        {"5:Needs101", {Reply("Failed to play Needs101"), kEnd}, 0},
        // The whole text names the presentation to record, tab and all.
        {"12:Intro\tlater words", {Reply("No presentation named Intro\tlater words was found."), kEnd}, 0},
        {"12:Missing", {Reply("No presentation named Missing was found."), kEnd}, 0},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.request);
        EXPECT_EQ(Peer("exchange", {step.request}), step.replies);
        EXPECT_EQ(State(), step.state);
    }
    EXPECT_EQ(m_core->GetPresentationManager()->GetCurrentPresentation().header.title, "");
}

// Recording clears the scene, answers only once the video is whole, and the
// video lasts as long as the narration; one that cannot play records nothing.
TEST_F(IPCPresentations, RecordingAnswersWhenTheVideoIsWhole)
{
    ConfigManager::SetIntVariableInMemory("videoCaptureResolution", 144);
    Save("Short", 1.5);
    Save("Needs101", 1.5, 101);
    m_core->SetBuildNumber(100);
    ASSERT_NE(OpenVolume(), nullptr);
    const std::string video = QX::FileSystem::GetAbsolutePath("Short", QX::Location::UserVideos).string() + ".mp4";
    OrvTest::ScopedEnv longer("ORV_PEER_SECONDS", "120");
    EXPECT_EQ(Peer("exchange", {"12:Needs101"}), (std::vector<std::string>{Reply("Failed to record Needs101."), kEnd}));
    EXPECT_EQ(m_core->GetProject(), nullptr);
    EXPECT_EQ(Peer("exchange", {"12:Short"}),
              (std::vector<std::string>{Reply("Finished recording presentation: Short."), kEnd}));
    EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
    EXPECT_TRUE(m_core->GetMenuStateMachine()->IsGivenState(IState::IDLE));
    const OrvTest::ProcessResult probe = OrvTest::RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_type,height:format=duration -of "
        "default=noprint_wrappers=1 " +
        OrvTest::ShellQuote(video));
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_NE(probe.output.find("codec_type=video"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("height=144"), std::string::npos) << probe.output;
    const size_t at = probe.output.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe.output;
    EXPECT_NEAR(std::stod(probe.output.substr(at + 9)), 1.5, 0.1) << probe.output;
}
} // namespace IPCTests
