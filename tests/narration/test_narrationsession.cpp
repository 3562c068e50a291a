// A narration recorded in a headset session as a user makes it: the hands
// turn the volume with the transform tool, cut it with the cut plane tool
// and place a label, while the WAV microphone hears espeak-ng's speech.
// The saved file is read back by the narration file tests' Python reader,
// which also replays its records against its index snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audiotestsupport.h"
#include "common/testsupport.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "foundation/labelmanager/labelmanager.h"
#include "handsession.h"
#include "hud/hud.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "statesync/worldstate.h"
#include "toolchain/components/cutplane/cutplane.h"
#include "toolchain/components/labeltool/labeltoollogic.h"
#include "toolchain/components/transformation/transformationtool.h"

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;
using QX::VR::BUTTON_TRIGGER;

// The reader's view of the saved narration: the item ids of the records
// made at the start, each kind of record the session makes with its times,
// and the replay of the records against each index snapshot.
const char* const k_readSession = R"(
import struct, sys
here, statesync, path, label = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].encode()
sys.argv = [sys.argv[0], '-', '-', statesync]
sys.path.insert(0, here)
import narrationfiles as nf
import worldstate as ws
NAME = {v: k for k, v in ws.IDS.items()}
m = nf.read_narration(nf.read(path))
data = m['recording']
# Every item of every record: (record offset, time, name, value).
recs, items, at = [], [], 0
while at < len(data):
    t, n = struct.unpack_from('<dI', data, at)
    recs.append((at, t, n))
    items += [(at, t, name, value) for name, value in ws.split_packet(data[at + 12:at + 12 + n])]
    at += 12 + n
print('version', m['formatVersion'])
firsts = []
for i in items:
    if i[2] not in firsts:
        firsts.append(i[2])
    if i[2] == 'HeadTransform':
        break
print('start', ' '.join(firsts))
print('startTime %.3f' % recs[0][1])
times = [r[1] for r in recs]
print('rising', all(a <= b for a, b in zip(times, times[1:])), 'empty', sum(1 for r in recs if r[2] == 0))
# The times at which an item's value changed.
def span(names, what=None):
    ts, before = [], {}
    for i in items:
        if i[2] in names and (what is None or what in i[3]) and before.get(i[2]) not in (None, i[3]):
            ts.append(i[1])
        if i[2] in names:
            before[i[2]] = i[3]
    return ('%.3f %.3f %d' % (min(ts), max(ts), len(ts))) if ts else 'none 0 0'
print('turn', span({'ProjectTransformation'}))
print('cut', span({'Cutplanes'}))
print('label', span({'Labels', 'LeaderLabels'}, label))
last = [i for i in items if i[2] == 'ProjectTransformation'][-1][3]
print('lastTransform', ' '.join('%.6g' % v for v in struct.unpack_from('<16f', last, 0)))
lastCut = [i for i in items if i[2] == 'Cutplanes'][-1][3]
count, = struct.unpack_from('<i', lastCut, 0)
print('lastCut', count, ' '.join('%.6g' % v for v in struct.unpack_from('<%df' % (4 * count), lastCut, 4)))
# The start snapshot and the records before an entry's offset give that
# entry's transform, planes and labels.
def replay(upto):
    transform = list(m['index'][0]['values']['ProjectTransformation'])
    planes = list(m['index'][0]['values']['Cutplanes'])
    labelled = label in m['index'][0]['table'][1]
    for at, t, name, value in items:
        if at >= upto:
            break
        if name == 'ProjectTransformation':
            transform = list(struct.unpack_from('<16f', value, 0))
        elif name == 'Cutplanes':
            n, = struct.unpack_from('<i', value, 0)
            planes[:4 * n] = struct.unpack_from('<%df' % (4 * n), value, 4)
        elif name in ('Labels', 'LeaderLabels'):
            labelled = label in value
    return transform, planes, labelled
for e in m['index'][1:]:
    transform, planes, labelled = replay(e['fileOffset'])
    v = e['values']
    same = (all(abs(a - b) < 1e-6 for a, b in zip(transform, v['ProjectTransformation'])) and
            all(abs(a - b) < 1e-6 for a, b in zip(planes, v['Cutplanes'])))
    print('entry %.2f' % e['time'], 'replays' if same else 'differs', 'labelled' if label in e['table'][1] else '-',
          'labelled' if labelled else '-')
first = [i for i in items if i[2] == 'ProjectTransformation'][0]
print('firstTransform %.3f' % first[1], ' '.join('%.6g' % v for v in struct.unpack_from('<16f', first[3], 0)))
)";

// Fixture for a recording session whose time, microphone and hands are all driven by the test.
// SetUp leaves a converted volume open at a known place, and the test then advances it through
// Frame, so that the captured sound and the session's frames cover the same span of time.
class NarrationSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        m_folder = OrvTest::MakeScratchDir("narrationsession");
        m_microphone = m_folder + "/mic.wav";
        // Both commands run under one shell line joined by &&, so a failure of either one fails
        // the assertion. The result is 16-bit mono at 48000 samples per second, the rate Frame
        // counts in, with half a second of silence before the words and six seconds after them.
        ASSERT_TRUE(AudioTest::Run("espeak-ng -w " + OrvTest::ShellQuote(m_folder + "/said.wav") +
                                   " 'the membrane folds inward here' && sox " +
                                   OrvTest::ShellQuote(m_folder + "/said.wav") + " -r 48000 -b 16 -c 1 " +
                                   OrvTest::ShellQuote(m_microphone) + " pad 0.5 6"));
        // The wave output, the WAV microphone and its clock are all set up before the base SetUp,
        // so they are already in place when the session starts.
        AudioTest::UseWaveOutput("mono");
        AudioTest::UseWavMicrophone(m_microphone);
        m_clockOfMicrophone.reset(new AudioTest::ManualCaptureClock());
        HandTest::HandSession::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be looked for here before the session is used.
        if (HasFatalFailure())
            return;
        // A converted volume with three label texts, placed before the user.
        const std::string name = std::filesystem::path(m_folder).filename().string();
        const std::string input = m_folder + "/" + name + ".tif";
        // The voxel values form a slanted ramp that stays between 40 and 239, so the cast to 8
        // bits loses nothing. The far corner, for example, sums to 15*7 + 13*5 + 11*3 = 203, which
        // wraps to 3 and is stored as 43. The array is 12 slices of 14 rows and 16 columns.
        const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:12, 0:14, 0:16]
tifffile.imwrite(sys.argv[1], (40 + (x * 7 + y * 5 + z * 3) % 200).astype(np.uint8))
)",
                                                               {input});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string orv = m_folder + "/out/" + name + ".orv";
        ASSERT_EQ(Host("convert " + OrvTest::ShellQuote(input) + " -o " + OrvTest::ShellQuote(orv)).exitCode, 0);
        OrvTest::WriteFile(m_folder + "/labels.csv", "Nucleus,\nAxon,\n");
        // The labels go into the converted file before it is opened, so the project has label
        // texts from the start and the label tool has a current one to place.
        const OrvTest::ProcessResult imported =
            Host("annotations " + OrvTest::ShellQuote(orv) + " import labels " +
                 OrvTest::ShellQuote(m_folder + "/labels.csv"));
        ASSERT_EQ(imported.exitCode, 0) << imported.output;
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(orv, 2));
        m_project = m_core->GetCurrentProject();
        ASSERT_NE(m_project, nullptr);
        ITransformation* transformation = m_project->GetTransformation();
        // A fixed scale, rotation and position give the test a known start; it reads the resulting
        // matrix as its reference for the first recorded transform.
        transformation->SetScale(0.005f);
        transformation->SetRotation(glm::mat4(1.0f));
        transformation->SetPosition(glm::vec3(0.2f, 0.3f, 1.2f));
        Steps(2);
        m_player = m_core->GetNarrationPlayer();
        ASSERT_NE(m_player, nullptr);
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the session is torn down while the microphone's clock still
        // exists, and the clock is released after it.
        HandTest::HandSession::TearDown();
        m_clockOfMicrophone.reset();
    }
    static OrvTest::ProcessResult Host(const std::string& arguments)
    {
        // Standard error is merged into the output so that a failed assertion can print it, and
        // standard input is empty so that a command asking for input cannot block the test. The
        // arguments reach the shell as they stand, so callers must quote their paths.
        return OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " " + arguments + " 2>&1 </dev/null");
    }
    std::string HudText() const
    {
        // The label is looked up anew on each call. An empty string stands for a missing root, a
        // missing element, an element of another type and a label without text alike, so callers
        // cannot tell these apart.
        GUIElement* root = m_core->GetHUD()->GetRoot();
        GUILabel* label = root ? dynamic_cast<GUILabel*>(root->FindElement("HudText")) : nullptr;
        return label ? label->m_text : std::string();
    }
    // One frame of the given time, the microphone's clock moved with it.
    void Frame(float seconds)
    {
        // The clock moves before the step, so the sound of this frame's time is already due when
        // the frame runs. Rounding keeps whole sample counts: 0.5 s gives 24000 samples and 1/30 s
        // gives 1600, where cutting off the fraction could lose one to float error.
        m_clockOfMicrophone->Advance(static_cast<int64_t>(std::lround(seconds * 48000.0f)), 48000);
        Step(seconds);
    }
    void Trigger(bool down)
    {
        // Touch and press change together, so the hand never holds a pressed trigger that is not
        // also touched once both calls are done.
        Touch(HAND_RIGHT, BUTTON_TRIGGER, down);
        Press(HAND_RIGHT, BUTTON_TRIGGER, down);
    }

    std::string m_folder;
    std::string m_microphone;
    // Created before the session and released after it; Frame is what moves it forward.
    std::unique_ptr<AudioTest::ManualCaptureClock> m_clockOfMicrophone;
    // This pointer and the player below are borrowed from m_core and never deleted here; SetUp
    // fills them once the project is open.
    VoxelProject* m_project = nullptr;
    NarrationPlayer* m_player = nullptr;
};
} // namespace

TEST_F(NarrationSession, ATurnACutAndALabelAreRecordedInOrderAndReplayToTheirSnapshots)
{
    // The countdown at half-second frames: a second name is ignored.
    const glm::mat4 placed = m_project->GetTransformation()->GetMatrix();
    m_player->RecordWithCountdown("Walkthrough");
    std::vector<std::string> shown;
    // The limit of eight frames, four seconds, turns a countdown that never ends into a failed
    // assertion below instead of an endless loop.
    for (int frame = 1; frame <= 8 && m_player->GetState() != NarrationPlayer::Recording; ++frame)
    {
        const std::string before = HudText();
        Frame(0.5f);
        // Only a change to a new non-empty text is kept, so a number that stays up for two
        // half-second frames is listed once and a cleared text is left out.
        if (HudText() != before && !HudText().empty())
            shown.push_back(HudText());
        if (frame == 1)
            m_player->RecordWithCountdown("Other");
    }
    EXPECT_EQ(shown, (std::vector<std::string>{" 3 ", " 2 ", " 1 "}));
    ASSERT_EQ(m_player->GetState(), NarrationPlayer::Recording);
    EXPECT_EQ(m_player->GetCurrentRecordingName(), "Walkthrough");

    // 7.5 s at 1/30 s frames. The transform tool turns the volume (frames
    // 10 to 50), the cut plane tool cuts it (70 to 100), the label tool
    // places a label (125 and 130).
    const float dt = 1.0f / 30.0f;
    const glm::vec3 hand(0.2f, 1.2f, -0.2f);
    std::vector<bool> hidden;
    std::string labelText;
    for (int frame = 0; frame < 225; ++frame)
    {
        // Sampled before the frame runs, so entry k is the state after k frames of recording and
        // entry 0 is the state right as the countdown ended.
        hidden.push_back(m_player->InterfacesShouldHide());
        if (frame == 10)
            Trigger(true);
        // The trigger goes down a frame before the hand starts to move and comes up a frame after
        // it stops, so the whole motion happens while it is held. The hand turns 0.02 rad a frame
        // about the vertical axis, which makes 0.8 rad over the 40 frames.
        if (frame > 10 && frame <= 50)
            Pose(HAND_RIGHT, hand, glm::angleAxis(0.02f * (frame - 10), glm::vec3(0.0f, 1.0f, 0.0f)) *
                                       HandTest::FacingBack());
        if (frame == 51)
            Trigger(false);
        if (frame == 60)
        {
            // The hand goes back to its starting pose with the trigger up, so the return does not
            // drag the volume. The tool change then has ten frames to take effect before frame 70
            // checks it.
            Pose(HAND_RIGHT, hand, HandTest::FacingBack());
            m_menus->SetTool(true, "CutplaneTool");
        }
        if (frame == 70)
        {
            ASSERT_EQ(ActiveTool()->GetName(), "CutplaneTool");
            Trigger(true);
        }
        // The hand slides and tilts at once: by frame 100 it has moved 0.03 along x and tilted 0.3
        // rad, so the plane's records change both in place and in direction.
        if (frame > 70 && frame <= 100)
            Pose(HAND_RIGHT, hand + glm::vec3(0.001f * (frame - 70), 0.0f, 0.0f),
                 glm::angleAxis(0.01f * (frame - 70), glm::vec3(1.0f, 0.0f, 0.0f)) * HandTest::FacingBack());
        if (frame == 101)
            Trigger(false);
        if (frame == 110)
            m_menus->SetTool(true, "LabelTool");
        if (frame == 120)
        {
            ASSERT_EQ(ActiveTool()->GetName(), "LabelTool");
            LabelToolLogic* logic = ActiveTool()->GetComponent<LabelToolLogic>();
            ASSERT_NE(logic, nullptr);
            const auto controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
            const glm::vec3 tipOffset = logic->GetControllerTip(controller) - controller->GetPosition();
            const std::pair<glm::vec3, glm::vec3> box = m_project->GetTransformation()->GetBoundingBox();
            // The target is taken in the volume's own box, 40% along x and halfway along y and z,
            // and only then brought into the world, so it stays inside the volume even though the
            // earlier frames have turned it.
            const glm::vec3 inside = m_project->GetTransformation()->ModelToWorld(
                box.first + (box.second - box.first) * glm::vec3(0.4f, 0.5f, 0.5f));
            Pose(HAND_RIGHT, HandTest::RuntimeFromTracked(inside - tipOffset), HandTest::FacingBack());
            // Read before the click at frame 125, so it is the text current when the label is
            // placed. The reader script later searches the records for it.
            labelText = m_project->GetLabelManager()->GetCurrentLabelText();
        }
        // A click places the label, a second one drops it there.
        if (frame == 125 || frame == 130)
            Trigger(true);
        // Each press lasts one frame, and the four frames between the first release and the second
        // press keep the two clicks apart.
        if (frame == 126 || frame == 131)
            Trigger(false);
        // The frame runs after the inputs above are set, so the input of frame k is seen by step
        // k.
        Frame(dt);
    }
    EXPECT_EQ(std::vector<bool>(hidden.begin(), hidden.begin() + 4), (std::vector<bool>{true, true, false, false}));
    // Exactly one label shows that the second click did not place another.
    ASSERT_EQ(m_project->GetLabelManager()->GetPlacedLabels().size(), 1u);
    ASSERT_FALSE(labelText.empty());
    const glm::mat4 turned = m_project->GetTransformation()->GetMatrix();
    const std::vector<glm::vec4> planes = m_project->GetOctree()->GetCutPlaneList();
    ASSERT_FALSE(planes.empty());

    // The end state was copied just above, before stopping and saving, and is compared with the
    // last records in the file.
    ASSERT_TRUE(m_player->StopRecording());
    m_player->SaveRecording();
    ASSERT_EQ(m_player->GetState(), NarrationPlayer::Idle);
    const std::filesystem::path saved(
        QX::FileSystem::GetAbsolutePath(m_core->GetNarrationLibrary()->GetPathFromFilename("Walkthrough.ovn"),
                                        QX::Location::ProgramData)
            .string());
    ASSERT_TRUE(std::filesystem::exists(saved)) << saved;

    const OrvTest::ProcessResult read = OrvTest::RunPython(
        k_readSession, {std::string(ORV_TEST_SOURCE_DIR) + "/narrationfile",
                        std::string(ORV_TEST_SOURCE_DIR) + "/../statesync", saved.string(), labelText});
    // The script does not catch its own errors, so an unreadable file or an item kind missing from
    // the records ends it with a nonzero code and the traceback in the output.
    ASSERT_EQ(read.exitCode, 0) << read.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(read.output);
    // Nine fixed lines come first, then one for each index entry after the start snapshot, then
    // the first transform. Twelve lines therefore mean two later entries, and the fixed line
    // numbers used below depend on that count.
    ASSERT_EQ(lines.size(), 12u) << read.output;
    EXPECT_EQ(lines[0], "version 5");
    // The start items, each kind at its first appearance, in the order the
    // recording writes the whole state (the slide on screen first, the
    // project's items with it open).
    EXPECT_EQ(lines[1], "start SupplementalImage UserEmotions UserColors IsRoomOn SkyboxID NarrationMenuState "
                        "RoomBrightness UseAutoBrightness FurnitureSettingID ChairCount UserAvatarURLs "
                        "UserAvatarVersions "
                        "MeshCutDistance CutMeshes CutplaneAngleOffset HardwareType UseHighestTagOpacity "
                        "AreMenusOpen OpenedProject ProjectTransformation MeshTransformation ArrowDecorations "
                        "BoxDecorations MVDTransformation MVDAxisIndex PaletteRaster MultiTrackingSeries "
                        "TimepointID IsMoviePlaying FrameHz CountingPoints SpinData LeaderLabels "
                        "LengthMeasurements AngleMeasurements IsShowingMasks ROI RoiLocked OverlapMasks "
                        "NarrationViewerPosition NarrationViewerLookDirection HeadTransform")
        << read.output;
    EXPECT_EQ(lines[2], "startTime 0.000");
    // Equal neighbouring times still count as rising. Only the first eleven characters are
    // compared, so the number of empty records printed after them is not checked.
    EXPECT_EQ(lines[3].substr(0, 11), "rising True") << lines[3];
    // The volume starts where it was placed, not where the shared record
    // last heard of it.
    const std::vector<std::string> start = OrvTest::Words(lines[11]);
    // The name, the time and sixteen matrix values.
    ASSERT_EQ(start.size(), 18u) << lines[11];
    EXPECT_EQ(start[1], "0.000");
    // The file holds the matrix column by column, as glm indexes it: k / 4 is the column and k % 4
    // the row, so value 13 is column 3, row 1.
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(std::stod(start[k + 2]), placed[k / 4][k % 4], 1e-6) << k;
    // Each tool's records fall within its part of the script (frame k is
    // recorded at about k/30 s).
    const auto within = [&](const std::string& line, const char* what, double from, double to) {
        // A line holds the name, the times of the first and last change, and the number of
        // changes. An item that never changed prints none as its first time, which std::stod
        // rejects by throwing, so the test fails in that case too.
        const std::vector<std::string> words = OrvTest::Words(line);
        ASSERT_EQ(words.size(), 4u) << line;
        EXPECT_EQ(words[0], what);
        EXPECT_GE(std::stod(words[1]), from) << line;
        EXPECT_LE(std::stod(words[2]), to) << line;
        // At least two changes are needed, so one jump to the end state does not pass for a
        // recorded motion.
        EXPECT_GE(std::stoi(words[3]), 2) << line;
    };
    // Each window opens at the trigger press and closes two frames after the release: the turn is
    // released at frame 51 and may record until 53, the cut at 101 until 103, and the label's
    // second click at 131 until 133.
    within(lines[4], "turn", 10.0 / 30.0, 53.0 / 30.0);
    within(lines[5], "cut", 70.0 / 30.0, 103.0 / 30.0);
    const std::vector<std::string> label = OrvTest::Words(lines[6]);
    ASSERT_EQ(label.size(), 4u) << lines[6];
    // The label's line is checked without the lambda because a single change is enough here. The
    // script counts only changed label items whose bytes contain the label's text.
    EXPECT_GE(std::stod(label[1]), 125.0 / 30.0) << lines[6];
    EXPECT_LE(std::stod(label[2]), 133.0 / 30.0) << lines[6];
    // The last records hold what the project ended with.
    const std::vector<std::string> transform = OrvTest::Words(lines[7]);
    ASSERT_EQ(transform.size(), 17u) << lines[7];
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(std::stod(transform[k + 1]), turned[k / 4][k % 4], 1e-5) << k;
    const std::vector<std::string> cut = OrvTest::Words(lines[8]);
    // The name, the count and ten planes of four values: 2 + 10 * 4 = 42.
    ASSERT_EQ(cut.size(), 42u) << lines[8];
    EXPECT_EQ(cut[1], "10");
    // Only the first plane is compared with the project's list; its values start after the name
    // and the count.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(std::stod(cut[2 + k]), planes[0][k], 1e-5) << k;
    // Every snapshot is what the start and the records before it give: the
    // one at about 6 s after the label, the one at about 3 s before it.
    ASSERT_EQ(lines.size(), 12u) << read.output;
    EXPECT_EQ(lines[9].substr(0, 6), "entry ");
    // Three seconds is about frame 90, in the middle of the cut at frames 70 to 100, so this
    // snapshot has to match a plane that was still moving.
    EXPECT_NEAR(std::stod(OrvTest::Words(lines[9])[1]), 3.0, 0.05);
    // The search from position 6 skips the word entry and finds the space after the time. What
    // remains says whether the replayed transform and planes match the snapshot, then whether the
    // label's text is in the snapshot, then whether it is in the replayed records.
    EXPECT_EQ(lines[9].substr(lines[9].find(' ', 6)), " replays - -") << lines[9];
    EXPECT_NEAR(std::stod(OrvTest::Words(lines[10])[1]), 6.0, 0.1);
    // The label's last change falls before 4.44 s, so by this entry both the snapshot and the
    // replay must hold it.
    EXPECT_EQ(lines[10].substr(lines[10].find(' ', 6)), " replays labelled labelled") << lines[10];
}
