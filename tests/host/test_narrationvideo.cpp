// `orvane narrations video` of narrations recorded in a scripted headset
// session in this process (the transform tool turns the volume while the WAV
// microphone hears espeak-ng), read back by ffprobe and by the narration
// file tests' python reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audiotestsupport.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "handsession.h"
#include "hostcommands.h"
#include "narration/narrationplayer.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
using HandTest::HAND_RIGHT;
using HostTest::Q;
using QX::VR::BUTTON_TRIGGER;

// The length of the narration at argv[1]: the time of its last record, by
// the file layout's own reader.
const char* const k_narrationLength = R"PY(
import struct, sys
sys.path.insert(0, sys.argv[2])
import narrationfiles as nf
data = nf.read_narration(nf.read(sys.argv[1]))['recording']
at, last = 0, None
while at + 12 <= len(data):
    t, n = struct.unpack_from('<dI', data, at)
    last = t
    at += 12 + n
print('%.6f' % last)
)PY";

class NarrationVideo : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        m_folder = OrvTest::MakeScratchDir("narrationvideo");
        const std::string microphone = m_folder + "/mic.wav";
        ASSERT_TRUE(AudioTest::Run("espeak-ng -w " + Q(m_folder + "/said.wav") + " 'the membrane folds here' && sox " +
                                   Q(m_folder + "/said.wav") + " -r 48000 -b 16 -c 1 " + Q(microphone) + " pad 0.2 6"));
        AudioTest::UseWaveOutput("mono");
        AudioTest::UseWavMicrophone(microphone);
        m_clockOfMicrophone.reset(new AudioTest::ManualCaptureClock());
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        std::string orv;
        ASSERT_NO_FATAL_FAILURE(OpenSampleProject("narratedvolume", orv));
        Steps(2);
        m_player = m_core->GetNarrationPlayer();
        // Small and few frames: the command reads the user's settings.
        ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
        ConfigManager::SetIntVariable("videoCaptureResolution", 72);
        ConfigManager::SetIntVariable("captureFrameRate", 15);
        ASSERT_TRUE(ConfigManager::SaveConfig());
    }
    void TearDown() override
    {
        HandTest::HandSession::TearDown();
        m_clockOfMicrophone.reset();
    }
    void Frame(float seconds)
    {
        m_clockOfMicrophone->Advance(static_cast<int64_t>(std::lround(seconds * 48000.0f)), 48000);
        Step(seconds);
    }
    void Trigger(bool down)
    {
        Touch(HAND_RIGHT, BUTTON_TRIGGER, down);
        Press(HAND_RIGHT, BUTTON_TRIGGER, down);
    }
    // Records for frames of 1/30 s with the volume turned by the transform
    // tool, and saves the narration into the library's top folder.
    void Record(const std::string& name, int frames)
    {
        m_player->RecordWithCountdown(name);
        for (int step = 0; step < 10 && m_player->GetState() != NarrationPlayer::Recording; ++step)
            Frame(0.5f);
        ASSERT_EQ(m_player->GetState(), NarrationPlayer::Recording);
        const glm::vec3 hand(0.2f, 1.2f, -0.2f);
        for (int frame = 0; frame < frames; ++frame)
        {
            if (frame == 5)
                Trigger(true);
            if (frame > 5)
                Pose(HAND_RIGHT, hand,
                     glm::angleAxis(0.02f * (frame - 5), glm::vec3(0.0f, 1.0f, 0.0f)) * HandTest::FacingBack());
            Frame(1.0f / 30.0f);
        }
        Trigger(false);
        Frame(1.0f / 30.0f);
        ASSERT_TRUE(m_player->StopRecording());
        m_player->SaveRecording();
        ASSERT_EQ(m_player->GetState(), NarrationPlayer::Idle);
    }
    static std::string Absolute(const std::string& libraryPath)
    {
        return QX::FileSystem::GetAbsolutePath(libraryPath, QX::Location::ProgramData).string();
    }

    std::string m_folder;
    std::unique_ptr<AudioTest::ManualCaptureClock> m_clockOfMicrophone;
    NarrationPlayer* m_player = nullptr;
};
} // namespace

// Two narrations named alike, one moved into a folder: each path's video is
// that narration's, as long as its recording within one frame, with its
// sound, at the capture settings' size; a path the library lacks fails in
// one line and leaves no video.
TEST_F(NarrationVideo, EachPathGivesItsOwnNarrationsVideo)
{
    NarrationLibrary* library = m_core->GetNarrationLibrary();
    ASSERT_NO_FATAL_FAILURE(Record("Lesson", 75));
    library->CreateFolder(Absolute("narration/Sub"));
    ASSERT_EQ(library->RenameFile("narration/Lesson.ovn", "narration/Sub/Lesson.ovn"), 0);
    // A new recording takes a name no folder holds: the second one of that
    // name is renamed to it, as a user does.
    ASSERT_NO_FATAL_FAILURE(Record("Short", 30));
    ASSERT_EQ(library->RenameFile("narration/Short.ovn", "narration/Lesson.ovn"), 0);

    const OrvTest::ProcessResult listed = HostTest::Orvane("narrations list");
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::vector<double> lengths;
    for (const char* path : {"narration/Sub/Lesson.ovn", "narration/Lesson.ovn"})
    {
        SCOPED_TRACE(path);
        EXPECT_NE(listed.output.find(std::string(path) + "\t"), std::string::npos) << listed.output;
        const OrvTest::ProcessResult length = OrvTest::RunPython(k_narrationLength, {Absolute(path), ORV_NARRATION_SCRIPTS});
        ASSERT_EQ(length.exitCode, 0) << length.output;
        const double seconds = std::stod(length.output);
        lengths.push_back(seconds);
        const std::string video = m_folder + "/" + std::filesystem::path(path).parent_path().filename().string() + ".mp4";
        const OrvTest::ProcessResult made = HostTest::Orvane("narrations video " + std::string(path) + " -o " + Q(video));
        ASSERT_EQ(made.exitCode, 0) << made.output;
        EXPECT_NE(made.output.find("Wrote " + video + "\n"), std::string::npos) << made.output;
        const OrvTest::ProcessResult probe = OrvTest::RunCommand(
            "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate -of csv=p=0 " +
            Q(video));
        ASSERT_EQ(probe.exitCode, 0) << probe.output;
        EXPECT_EQ(OrvTest::SplitLines(probe.output),
                  (std::vector<std::string>{"h264,video,128,72,15/1", "aac,audio,0/0"}));
        // The last frame shows the narration's end: it comes at its length
        // or within the frame after it (the next frame, for an end that falls
        // on a frame's time and is taken up one frame late).
        const OrvTest::ProcessResult frames = OrvTest::RunCommand(
            "ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " + Q(video));
        ASSERT_EQ(frames.exitCode, 0) << frames.output;
        const std::vector<std::string> times = OrvTest::SplitLines(frames.output);
        ASSERT_FALSE(times.empty());
        const double last = std::stod(times.back());
        EXPECT_GE(last, seconds - 1e-3) << frames.output;
        EXPECT_LE(last, seconds + 1.0 / 15.0 + 1e-3) << frames.output;
    }

    // The two are told apart by their lengths.
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_GT(lengths[0] - lengths[1], 1.0) << lengths[0] << " " << lengths[1];

    const std::string missing = m_folder + "/missing.mp4";
    const OrvTest::ProcessResult refused = HostTest::Orvane("narrations video Lesson -o " + Q(missing));
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    const std::vector<std::string> errors = HostTest::ErrorLines(refused.output);
    ASSERT_EQ(errors.size(), 1u) << refused.output;
    EXPECT_NE(errors[0].find("Lesson is not a narration of this machine's library"), std::string::npos) << errors[0];
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A narration whose playback stops at a damaged record before its end (an
// item of no known kind) gives no video, in one line and status 1, instead
// of recording the still scene after it without end.
TEST(NarrationVideoCommand, ANarrationThatStopsShortGivesNoVideo)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("stopsshort");
    const OrvTest::ProcessResult made = OrvTest::RunPython(HostTest::PythonWithModules(ORV_NARRATION_SCRIPTS, R"(
import os, struct
import narrationfiles as nf
top = os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'ProgramData', 'narration')
os.makedirs(top, exist_ok=True)
model = nf.narration_model(5)
model['recording'] = nf.recording([(0.0, nf.item_opacity(0.75)), (0.5, nf.item_opacity(0.5)),
                                   (1.0, struct.pack('<I', 0x7fffff00) + b'junk'),
                                   (3.0, nf.item_opacity(0.25))]).hex()
model['duration'] = 3
open(os.path.join(top, 'Broken.ovn'), 'wb').write(nf.s_narration(model))
)"));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string video = folder + "/broken.mp4";
    // Bounded: an export that never ends fails here instead of hanging.
    const OrvTest::ProcessResult run = OrvTest::RunCommand("timeout 120 " + Q(ORV_HOST_PATH) +
                                                           " narrations video narration/Broken.ovn -o " + Q(video) +
                                                           " 2>&1 </dev/null");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::vector<std::string> errors = HostTest::ErrorLines(run.output);
    ASSERT_EQ(errors.size(), 1u) << run.output;
    EXPECT_NE(errors[0].find("stopped before its end"), std::string::npos) << errors[0];
    EXPECT_FALSE(std::filesystem::exists(video));
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        ADD_FAILURE() << "left behind: " << entry.path();
}
