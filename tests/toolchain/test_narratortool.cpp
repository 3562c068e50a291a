// The narrator, voice recorder and exercise creator tools in a running
// engine with the scripted headset (Xvfb): the narrator's list over a real
// narration and presentation library (orders and the library's index read
// back by python), its buttons and radial sections per player state,
// recording, playing, cutting, renaming and deleting by the rows' files
// (the folder checked by python), voice notes from the WAV microphone's
// 440 Hz tone (ffprobe and numpy's FFT), and the exercise creator's menu
// with the learning-module recorder.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "audio/audiorecorder.h"
#include "audio/audioscene.h"
#include "audio/voiceprompt.h"
#include "audiotestsupport.h"
#include "clientprobe.h"
#include "datalibraries/libraryfolders/libraryfolders.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "geometryrenderer/geometryrenderer.h"
#include "handsession.h"
#include "capture/capturemanager.h"
#include "keyframes/keyframemanager.h"
#include "hud/hud.h"
#include "foundation/learningmodules/learningmodule.h"
#include "foundation/learningmodules/voiceexercise.h"
#include "learningmodules/exerciserecorder.h"
#include "learningmodules/learningmodulestate.h"
#include "learningmodules/learningmodulerecorderstate.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationfile/narrationfile.h"
#include "narration/narrationplayer.h"
#include "platform/audio/microphone.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "datalibraries/teleprompterscriptlibrary/teleprompterscriptlibrary.h"
#include "statesync/istateprocessor.h"
#include "teleprompter/teleprompter.h"
#include "toolchain/components/exercisecreator/exercisecreatortoolmenuhandler.h"
#include "toolchain/components/narrator/narratortoollogic.h"
#include "toolchain/components/narrator/narratortoolmenuhandler.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/voicerecorder/voicerecordertoollogic.h"
#include "toolchain/components/voicerecorder/voicerecordertoolmenuhandler.h"

namespace
{
namespace fs = boost::filesystem;
using HandTest::RadialAccess;

template <typename T>
std::string Bytes(const T& value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

// A narration of duration seconds: a room brightness record every half
// second (time, size, item id and value).
NarrationFile Narration(int seconds, const std::vector<std::string>& projects)
{
    std::string stream;
    for (int half = 0; half <= 2 * seconds; ++half)
    {
        const double t = half / 2.0;
        const std::string packet = Bytes(static_cast<uint32_t>(IStateProcessor::RoomBrightness)) + Bytes(0.5f);
        stream += Bytes(t) + Bytes(static_cast<uint32_t>(packet.size())) + packet;
    }
    NarrationFile narration;
    narration.header.formatVersion = NarrationFile::k_currentFormatVersion;
    narration.projectNames = projects;
    narration.narration.narrationDurationSeconds = seconds;
    QX::FileHandle recording(new QX::MemoryFileAppenable(), "");
    recording.Write(stream.data(), stream.size());
    recording.Seek(0);
    narration.narration.recording = recording;
    return narration;
}

std::string Label(GUIElement* row)
{
    GUILabel* label = row ? dynamic_cast<GUILabel*>(row->FindElement("ButtonLabel")) : nullptr;
    return label ? label->m_text : "<none>";
}

// The python lines, without their line breaks.
std::vector<std::string> PythonLines(const std::string& script, const std::vector<std::string>& args = {})
{
    const OrvTest::ProcessResult run = OrvTest::RunPython(script, args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return OrvTest::SplitLines(run.output);
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "|";
    return out;
}

struct RecorderAccess : IExerciseRecorder
{
    static bool Primary(const IExerciseRecorder& r) { return r.*(&RecorderAccess::toolPrimary); }
};

// What needs no engine: the name filter, the read-out, the meters' bars and
// the presentations' order, each against python.
TEST(NarratorToolText, NamesReadOutsBarsAndOrderFollowTheirRules)
{
    struct Name
    {
        const char* given;
        const char* kept;
    };
    for (const Name& n : {Name{"my/scan: v2.", "myscan v2"}, Name{"a:b*c", "abc"}, Name{"..", ""},
                          Name{"<x>|\"y\"?\\", "xy"}, Name{"plain", "plain"}})
        EXPECT_EQ(NarratorToolMenuHandler::RemoveInvalidNameCharacters(n.given), n.kept) << n.given;

    std::vector<std::string> ours;
    for (uint32_t s : {0u, 65u, 125u, 3599u, 7322u})
        ours.push_back(std::regex_replace(NarratorToolLogic::ReadoutText(s, 125), std::regex("<[^>]*>"), ""));
    EXPECT_EQ(ours, PythonLines("for s in (0, 65, 125, 3599, 7322): print('%d:%02d / %d:%02d' % "
                                "(s // 60, s % 60, 125 // 60, 125 % 60))"));

    // Silence is raised to 1; loud levels stop at 0.1.
    const float silence[5] = {0.001005f, 0.00103f, 0.00105f, 0.00104f, 0.00101f};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(VoiceRecorderToolLogic::BarLength(0, i, 0.0f, 0.03f), silence[i]) << i;
        EXPECT_FLOAT_EQ(NarratorToolLogic::BarLength(-5, i), silence[i]) << i;
        EXPECT_FLOAT_EQ(VoiceRecorderToolLogic::BarLength(100000, i, 0.0f, 0.03f), 0.1f) << i;
    }
    EXPECT_FLOAT_EQ(NarratorToolLogic::BarLength(1980, 2), 0.1f);
    EXPECT_LT(NarratorToolLogic::BarLength(1900, 2), 0.1f);

    std::vector<std::string> names = {"beta", "Alpha", "alp", "Zeta", "_x", "B", "a", "10", "9"};
    std::sort(names.begin(), names.end(), NarratorToolMenuHandler::LessIgnoringCase);
    EXPECT_EQ(names, PythonLines("for n in sorted(['beta', 'Alpha', 'alp', 'Zeta', '_x', 'B', 'a', '10', '9'], "
                                 "key=str.lower): print(n)"));
}

// The narrator in both hands over a fresh library: root "a.ovn", "B.ova"
// and folder "Sub" with its own "a.ovn"; presentations "beta" and "Alpha"
// and the folder "zeta". The microphone plays a 440 Hz tone on the frames'
// clock.
class NarratorSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        const std::string folder = OrvTest::MakeScratchDir("narratormic");
        m_microphone = folder + "/tone.wav";
        ASSERT_TRUE(AudioTest::Run("sox -n -r 48000 -b 16 -c 1 " + OrvTest::ShellQuote(m_microphone) +
                                   " synth 60 sine 440 vol 0.5"));
        m_music = OrvTest::MakeScratchDir("music");
        const char* config = std::getenv("XDG_CONFIG_HOME");
        ASSERT_NE(config, nullptr);
        fs::create_directories(config);
        std::ofstream(std::string(config) + "/user-dirs.dirs") << "XDG_MUSIC_DIR=\"" << m_music << "\"\n";
        m_envs.Set("ORVANE_MICROPHONE", m_microphone.c_str());
        m_envs.Set("ALSOFT_DRIVERS", "null");
        Platform::SetCaptureClock([] {
            return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(glfwGetTime())));
        });
        m_torchMode = true;
        NarratorToolMenuHandler::ResetSharedState();
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        m_player = m_core->GetNarrationPlayer();
        ASSERT_NO_FATAL_FAILURE(MakeLibrary());
    }
    void TearDown() override
    {
        if (m_core)
        {
            MultiplayerClientProbe::Enter(*m_core->GetMultiplayerClient(), MultiplayerClient::Disconnected, -1, false);
            m_core->GetMultiplayerClient()->SetHostToken("");
            // The microphone back at its own rate (a session's is lower) for
            // the engines that follow in this process.
            Steps(2);
        }
        HandTest::HandSession::TearDown();
        Platform::SetCaptureClock(nullptr);
        NarratorToolMenuHandler::ResetSharedState();
    }

    void MakeLibrary()
    {
        m_data = LibraryFolders::DataFolder();
        boost::system::error_code ignored;
        for (const char* old : {"narration", "presentation", "narrationLibrary.json", "presentationLibrary.json"})
            fs::remove_all(m_data / old, ignored);
        NarrationLibrary* library = m_core->GetNarrationLibrary();
        library->ReloadLibrary();
        // Written through the library, then put in place on disk.
        const fs::path root = library->CreateNarrationFile(Narration(125, {"scan"}), "rootseed");
        const fs::path moved = library->CreateNarrationFile(Narration(125, {"other"}), "subseed");
        ASSERT_FALSE(root.empty());
        ASSERT_FALSE(moved.empty());
        fs::create_directories(m_data / "narration/Sub");
        fs::rename(m_data / root, m_data / "narration/a.ovn");
        fs::rename(m_data / moved, m_data / "narration/Sub/a.ovn");
        std::ofstream(m_data / "narration/B.ova", std::ios::binary) << "module";
        // The index made again from the folder, as the library numbers it.
        fs::remove(m_data / "narrationLibrary.json");
        library->ReloadLibrary();
        PresentationLibrary* presentations = m_core->GetPresentationLibrary();
        presentations->ReloadLibrary();
        for (const char* title : {"beta", "Alpha"})
            ASSERT_FALSE(presentations->CreatePresentationFile(title, "", "", 0, {}, {}, {}, {}, {}).empty());
        ASSERT_TRUE(presentations->CreateFolder("zeta"));
        m_menus->SetTool(true, "NarratorTool");
        m_menus->SetTool(false, "NarratorTool");
        Steps(3);
        ASSERT_NE(Menu(true), nullptr);
        ASSERT_NE(Menu(false), nullptr);
        ASSERT_NE(Menu(true)->GetMenuRoot(), nullptr);
    }

    NarratorToolMenuHandler* Menu(bool primary) const
    {
        return ActiveTool(primary)->GetComponent<NarratorToolMenuHandler>();
    }
    NarratorToolLogic* Logic(bool primary = true) const
    {
        return ActiveTool(primary)->GetComponent<NarratorToolLogic>();
    }
    RadialMenuComponent* Radial(bool primary = true) const
    {
        return ActiveTool(primary)->GetComponent<RadialMenuComponent>();
    }
    GUIElement* Element(const char* name, bool primary = true) const
    {
        return Menu(primary)->GetMenuRoot()->FindElement(name);
    }
    // The list's rows: name and label text, top to bottom.
    std::vector<std::string> Rows(bool primary = true) const
    {
        std::vector<std::string> rows;
        for (const auto& row : Element("recordings_scrollwindow", primary)->GetChildren())
            rows.push_back(row->GetName() + "=" + Label(row.get()));
        return rows;
    }
    // The action as the hand's menu sends it (mask 8 or 16), and a frame.
    void Act(const std::string& action, const std::string& argument = "", bool primary = true, float value = 0.0f,
             bool ongoing = false)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_argument = argument;
        event.m_value = value;
        event.m_isOngoing = ongoing;
        m_menus->GetEventManager()->Dispatch(event, primary ? 8 : 16);
        Step(0.0305f);
    }
    bool Active(const char* name) const
    {
        GUIElement* e = Element(name);
        return e && e->GetRenderProxy().GetColor() ==
                        MenuTest::StoredColour(GUILoader::GetInstance()->GetColorVariable("Accent"));
    }
    std::string Text(const char* name, bool primary = true) const
    {
        GUILabel* label = dynamic_cast<GUILabel*>(Element(name, primary));
        return label ? label->m_text : "<none>";
    }
    std::string HudText() const { return m_core->GetHUD()->GetTimedMessage(); }
    // The narration folder's files (relative, '/'), sorted by python.
    std::string Files() const
    {
        return Joined(PythonLines("import os, sys\nroot = sys.argv[1]\n"
                                  "print('\\n'.join(sorted(os.path.relpath(os.path.join(d, f), root) "
                                  "for d, _, fs in os.walk(root) for f in fs)))",
                                  {(m_data / "narration").string()}));
    }
    // The last whole record's time of a library file.
    float Duration(const std::string& libraryPath) const
    {
        NarrationFile narration;
        QXSerialisation::ReadNarrationFile(
            QX::FileSystem::OpenFile(m_data / libraryPath, QX::IFile::FILE_READ, QX::Location::WorkingDir), narration);
        return NarrationPlayer::GetTrueRecordingDuration(narration.narration.recording);
    }
    std::vector<std::string> RadialLabels(bool primary = true) const
    {
        std::vector<std::string> labels;
        for (int s = 0; s < 4; ++s)
            labels.push_back(Radial(primary)->GetLabel(s));
        return labels;
    }
    // Plays a.ovn from the menu and waits for it to run.
    void PlayRootNarration()
    {
        Act("selected_recording", "narration/a.ovn");
        Act("recording_pause_play");
        Steps(2);
        ASSERT_EQ(m_player->GetState(), NarrationPlayer::Playing);
    }

    OrvTest::ScopedEnvs m_envs;
    std::string m_microphone;
    std::string m_music;
    fs::path m_data;
    NarrationPlayer* m_player = nullptr;
};

TEST_F(NarratorSession, TheListShowsTheLibrariesInTheirOrdersWithFoldersAndTheHighlightRules)
{
    // The narration section in the index's order (python reads the index
    // file; a folder before a file of the same index), then the
    // presentations as python sorts them, folders first. With nothing
    // highlighted the last presentation is.
    const std::vector<std::string> expected = PythonLines(R"(
import json, os, sys
index = json.load(open(sys.argv[1])) or []
root = [(e['index'], 0 if os.path.isdir(os.path.join(sys.argv[2], e['path'])) else 1, e['path']) for e in index
        if os.path.dirname(e['path']) == 'narration']
print('narration_header=Scenes')
for _, _, p in sorted(root):
    print(p + '=' + p.split('/')[-1])
print('presentation_header=Narrations')
print('presentation:zeta=zeta')
for n in sorted(['beta', 'Alpha'], key=str.lower):
    print('presentation:' + n + '.ovp=' + n)
)",
                                                          {(m_data / "narrationLibrary.json").string(), m_data.string()});
    EXPECT_EQ(Joined(Rows()), Joined(expected));
    EXPECT_EQ(Joined(Rows(false)), Joined(expected));
    EXPECT_EQ(m_player->GetNameHighlightedInToolMenus(), "beta");
    EXPECT_TRUE(NarratorToolMenuHandler::IsPresentationSelected());
    GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(Element("recordings_scrollwindow"));
    EXPECT_FLOAT_EQ(list->GetInternalLength(), 85.0f * static_cast<float>(expected.size()) - 30.0f);
    EXPECT_FLOAT_EQ(list->GetSnapSpacing(), 75.0f);
    EXPECT_FALSE(Element("BackButton")->m_visible);
    // Only the highlighted presentation's row is tinted.
    const glm::vec4 background = MenuTest::StoredColour(GUILoader::GetInstance()->GetColorVariable("Background"));
    EXPECT_EQ(Element("presentation:beta.ovp Button")->GetRenderProxy().GetColor(), background);
    EXPECT_NE(Element("presentation:Alpha.ovp Button")->GetRenderProxy().GetColor(), background);
    // Torch mode: narration rows carry their path for renaming.
    auto* rename = dynamic_cast<GUIButton*>(Element("narration/a.ovn RenameButton"));
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->GetArgument(), "narration/a.ovn");

    Act("selected_recording", "narration/a.ovn");
    Step(0.0305f);
    EXPECT_EQ(m_player->GetNameHighlightedInToolMenus(), "a");
    EXPECT_FALSE(NarratorToolMenuHandler::IsPresentationSelected());
    EXPECT_EQ(Element("narration/a.ovn Button")->GetRenderProxy().GetColor(), background);
    EXPECT_NE(Element("presentation:beta.ovp Button")->GetRenderProxy().GetColor(), background);
    Act("selected_learningModule", "narration/B.ova");
    EXPECT_EQ(m_player->GetNameHighlightedInToolMenus(), "B");
    EXPECT_TRUE(NarratorToolMenuHandler::IsLearningModuleSelected());
    EXPECT_FALSE(Active("restore_state_button"));
    EXPECT_FALSE(Active("record_video_button"));
    EXPECT_TRUE(Active("delete_current_recording_button"));

    // Into "Sub": only its section, with the folder's name; Back goes home.
    Act("narration_subfolder", "narration/Sub");
    Step(0.0305f);
    EXPECT_EQ(Joined(Rows()), "narration_header=Sub|narration/Sub/a.ovn=a.ovn|");
    EXPECT_TRUE(Element("BackButton")->m_visible);
    // A folder outside the library is refused.
    Act("narration_subfolder", "narration/../..");
    EXPECT_EQ(Menu(true)->GetNarrationFolder().generic_string(), "narration/Sub");
    Act("previous_dir");
    Step(0.0305f);
    EXPECT_EQ(Joined(Rows()), Joined(expected));
    EXPECT_FALSE(Element("BackButton")->m_visible);
    Act("presentation_subfolder", "zeta");
    Step(0.0305f);
    EXPECT_EQ(Joined(Rows()), "presentation_header=zeta|");
    Act("previous_dir");
    // Collapsing the scenes keeps their header only.
    Act("narration_rootfolder", "narration");
    Step(0.0305f);
    EXPECT_EQ(Rows().front(), "narration_header=Scenes");
    EXPECT_EQ(Rows()[1], "presentation_header=Narrations");
    Act("narration_rootfolder", "narration");

    // The filter without an opened project that a scene needs: only the
    // header and folders stay, and nothing is highlighted.
    dynamic_cast<GUICheckBox*>(Element("filter_opened_projects_checkbox"))->SetChecked(true);
    Act("filter_opened_projects");
    Step(0.0305f);
    EXPECT_TRUE(NarratorToolMenuHandler::IsFilteringOpenedProjects());
    std::vector<std::string> rows = Rows();
    rows.resize(2);
    EXPECT_EQ(Joined(rows), "narration_header=Scenes|narration/Sub=Sub|");
}

// Two learning modules of one file name, at the top and in "Sub", told apart
// by their own names: each row runs its own file, from the menu's Play and
// from the radial menu's. With the filter and the project "other" open, each
// row is judged by its own file's projects: the top "a" (scan) goes and Sub's
// "a" (other) stays whichever of the two the library lists first, and a
// module is judged by its exercises, not by a narration of its name.
TEST_F(NarratorSession, ModuleAndFilteredRowsActOnTheirOwnFiles)
{
    NarrationLibrary* library = m_core->GetNarrationLibrary();
    for (const auto& module : {std::make_pair("narration/M.ova", "Root module"),
                               std::make_pair("narration/Sub/M.ova", "Sub module")})
    {
        LearningModule written(module.second);
        const IExercisePtr voice = std::make_shared<VoiceExercise>("Say");
        written.AddExercise({1, static_cast<int32_t>(voice->GetExerciseType()), voice});
        ASSERT_TRUE(written.WriteFile(fs::path(module.first)));
    }
    ASSERT_FALSE(library->CreateNarrationFile(Narration(2, {"other"}), "B").empty());
    fs::remove(m_data / "narrationLibrary.json");
    library->ReloadLibrary();
    m_player->SetAreMenusDirty({true, true});
    Steps(2);

    LearningModuleState* modules = m_core->GetLearningModuleState();
    struct Run
    {
        const char* row;
        const char* module;
        bool radial;
    };
    for (const Run& run : {Run{"narration/M.ova", "Root module", false}, Run{"narration/Sub/M.ova", "Sub module", false},
                           Run{"narration/M.ova", "Root module", true}, Run{"narration/Sub/M.ova", "Sub module", true}})
    {
        SCOPED_TRACE(std::string(run.row) + (run.radial ? " from the radial menu" : " from the menu"));
        Act("selected_learningModule", run.row);
        ASSERT_TRUE(NarratorToolMenuHandler::IsLearningModuleSelected());
        if (run.radial)
            RadialAccess::Run(Radial(), 0);
        else
            Act("recording_pause_play");
        Steps(1);
        EXPECT_TRUE(modules->IsRunning());
        EXPECT_EQ(modules->GetCurrentLearningModuleName(), run.module);
        modules->Stop();
        Steps(1);
    }

    std::string orv;
    ASSERT_NO_FATAL_FAILURE(OpenSampleProject("narratorfilter", orv));
    m_core->GetProject()->SetProjectName("other");
    dynamic_cast<GUICheckBox*>(Element("filter_opened_projects_checkbox"))->SetChecked(true);
    Act("filter_opened_projects");
    Step(0.0305f);
    const std::string top = Joined(Rows());
    EXPECT_NE(top.find("|narration/B.ovn=B.ovn|"), std::string::npos) << top;
    for (const char* hidden : {"narration/a.ovn=", "narration/B.ova=", "narration/M.ova="})
        EXPECT_EQ(top.find(hidden), std::string::npos) << hidden << " in " << top;
    Act("narration_subfolder", "narration/Sub");
    Step(0.0305f);
    EXPECT_EQ(Joined(Rows()), "narration_header=Sub|narration/Sub/a.ovn=a.ovn|");
}

TEST_F(NarratorSession, ButtonsLabelsAndRadialSectionsFollowThePlayersState)
{
    struct Expect
    {
        const char* what;
        bool play, restore, video, capture, remove, trim;
        const char* playLabel;
        const char* captureLabel;
        const char* state;
        std::vector<std::string> radial;
    };
    const auto check = [&](const Expect& e) {
        EXPECT_EQ(Active("pause_play_button"), e.play) << e.what;
        EXPECT_EQ(Active("restore_state_button"), e.restore) << e.what;
        EXPECT_EQ(Active("record_video_button"), e.video) << e.what;
        EXPECT_EQ(Active("recording_capture_button"), e.capture) << e.what;
        EXPECT_EQ(Active("delete_current_recording_button"), e.remove) << e.what;
        EXPECT_EQ(Active("trim_remaining_button"), e.trim) << e.what;
        EXPECT_EQ(Text("pause_play_label"), e.playLabel) << e.what;
        EXPECT_EQ(Text("capture_label"), e.captureLabel) << e.what;
        EXPECT_EQ(Text("state_description"), std::string("<b><c#FFFFFF88>") + e.state + "</c></b>") << e.what;
        EXPECT_EQ(RadialLabels(), e.radial) << e.what;
    };
    const std::vector<std::string> slides = {"Play", "Record", "Previous Slide", "Next Slide"};
    // The presentation highlighted at the start: no delete, no restore.
    check({"presentation", true, false, true, true, false, false, "Play", "Record", "IDLE", slides});
    // Nothing highlighted: in "Sub", where no presentation takes the
    // highlight, with the filter that no scene passes.
    Act("narration_subfolder", "narration/Sub");
    Act("narration_subfolder", "narration/Sub", false);
    dynamic_cast<GUICheckBox*>(Element("filter_opened_projects_checkbox"))->SetChecked(true);
    Act("filter_opened_projects");
    Step(0.0305f);
    check({"nothing", false, false, false, true, false, false, "Play", "Record", "IDLE",
           {"", "Record", "Previous Slide", "Next Slide"}});
    Act("selected_recording", "narration/a.ovn");
    check({"narration", true, true, true, true, true, false, "Play", "Record", "IDLE", slides});

    ASSERT_NO_FATAL_FAILURE(PlayRootNarration());
    check({"playing", true, false, false, true, false, false, "Pause", "Stop", "PLAYING",
           {"Pause", "Stop", "", "Fast Forward"}});
    Act("recording_pause_play");
    ASSERT_EQ(m_player->GetState(), NarrationPlayer::Paused);
    check({"paused", true, true, true, true, false, true, "Play", "Stop", "PAUSED",
           {"Play", "Stop", "Previous Slide", "Next Slide"}});
    Act("recording_capture");
    EXPECT_EQ(m_player->GetState(), NarrationPlayer::Idle);
    check({"stopped", true, true, true, true, true, false, "Play", "Record", "IDLE", slides});

    // A session's guest plays nothing: Play off in the menu and the radial
    // menu, recording off, and the HUD says why.
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    MultiplayerClientProbe::Enter(*client, MultiplayerClient::Connected, 1, false);
    Steps(2);
    check({"guest", false, false, false, false, true, false, "Play", "Record", "IDLE",
           {"", "Record", "Previous Slide", "Next Slide"}});
    EXPECT_NE(HudText().find("host"), std::string::npos) << HudText();
    RadialAccess::Run(Radial(), 1);
    Act("recording_pause_play");
    Steps(200, 0.02f);
    EXPECT_EQ(m_player->GetState(), NarrationPlayer::Idle);
    // The host plays to the room; recording stays off while connected.
    // (Connected again: on a loaded machine the frames above outlast the
    // five seconds of silence after which a client gives its server up.)
    MultiplayerClientProbe::Enter(*client, MultiplayerClient::Connected, 1, false);
    client->SetHostToken("host");
    Steps(2);
    check({"host", true, true, true, false, true, false, "Play", "Record", "IDLE", slides});
}

TEST_F(NarratorSession, PlayPauseFastForwardReadOutAndCut)
{
    ASSERT_NO_FATAL_FAILURE(PlayRootNarration());
    ASSERT_TRUE(m_player->Seek(65.2));
    // The radial menu opened with the thumb on section 3 (touchpad mode):
    // its view shows, and the read-out with it.
    ConfigManager::SetBoolVariable("primaryRadialMenuTouchpadMode", true);
    Stick(HandTest::HAND_RIGHT, 0.9f, 0.1f);
    Touch(HandTest::HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
    Press(HandTest::HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
    Step(0.01f);
    ASSERT_TRUE(Radial()->IsOpen());
    ASSERT_EQ(Radial()->GetCurrentDirection(), RadialDirection::Right);
    const std::string shown = std::regex_replace(Logic()->GetReadoutText(), std::regex("<[^>]*>"), "");
    const std::vector<std::string> python = PythonLines(
        "import sys\ne, t = int(float(sys.argv[1])), int(float(sys.argv[2]))\nprint('%d:%02d / %d:%02d' % "
        "(e // 60, e % 60, t // 60, t % 60))",
        {std::to_string(m_player->GetElapsedSeconds()), std::to_string(m_player->GetPlayingNarrationDuration())});
    ASSERT_EQ(python.size(), 1u);
    EXPECT_EQ(shown, python[0]);
    EXPECT_EQ(shown, "1:05 / 2:05");

    // Fast forward held: three times the frame's time every frame (the
    // player's clock follows the sound's by a few milliseconds, more on a
    // loaded machine; twice or four times would be 50 ms off).
    Step(0.05f);
    for (int frame = 0; frame < 4; ++frame)
    {
        const double before = m_player->GetElapsedSeconds();
        Step(0.05f);
        EXPECT_NEAR(m_player->GetElapsedSeconds() - before, 0.15, 5e-3) << frame;
    }
    // Released: the slide step of the selection refuses while playing, and
    // the speed is back.
    Press(HandTest::HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, false);
    Step(0.01f);
    Touch(HandTest::HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, false);
    Step(0.01f);
    EXPECT_FALSE(Radial()->IsOpen());
    ASSERT_EQ(m_player->GetState(), NarrationPlayer::Playing);
    Step(0.05f);
    const double before = m_player->GetElapsedSeconds();
    Step(0.05f);
    EXPECT_NEAR(m_player->GetElapsedSeconds() - before, 0.05, 5e-3);

    // From the start again; pause from the radial menu a second in, then
    // cut there: the file keeps what came before the pause (its duration
    // read back through the library).
    RadialAccess::Run(Radial(), 1);
    Step(0.0305f);
    ASSERT_EQ(m_player->GetState(), NarrationPlayer::Idle);
    RadialAccess::Run(Radial(), 0);
    Steps(20, 0.05f);
    ASSERT_EQ(m_player->GetState(), NarrationPlayer::Playing);
    RadialAccess::Run(Radial(), 0);
    Step(0.0305f);
    ASSERT_EQ(m_player->GetState(), NarrationPlayer::Paused);
    const float cutAt = static_cast<float>(m_player->GetElapsedSeconds());
    Act("trim_remaining");
    EXPECT_EQ(PromptTitle(), "Cut at paused time?");
    Answer("promptOption2");
    Steps(2);
    EXPECT_EQ(m_player->GetState(), NarrationPlayer::Idle);
    // The played row's file is cut; the other "a" keeps all of it.
    const float kept = Duration("narration/a.ovn");
    EXPECT_LE(kept, cutAt + 0.01f);
    EXPECT_GE(kept, cutAt - 0.5f);
    EXPECT_FLOAT_EQ(Duration("narration/Sub/a.ovn"), 125.0f);

    // "Video" plays the highlighted narration into a video export; Stop
    // ends both.
    Act("selected_recording", "narration/a.ovn");
    Act("record_video");
    EXPECT_EQ(m_player->GetState(), NarrationPlayer::Playing);
    ASSERT_NE(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
    Steps(2);
    Act("recording_capture");
    Steps(2);
    EXPECT_EQ(m_player->GetState(), NarrationPlayer::Idle);
    EXPECT_FALSE(m_core->GetKeyFrameManager()->GetIsCapturing());

    // Idle: no fast forward is left on the slide section.
    m_player->SetNextTimeMultiplier(1.0f);
    RadialAccess::Run(Radial(), 3, RadialEventKind::Hover);
    EXPECT_FLOAT_EQ(m_player->GetNextTimeMultiplier(), 1.0f);
}

// Each "a" row played, paused and cut in turn: the cut goes to that row's
// file, whose records end at the pause (read by the narration file tests'
// python reader), and the other "a" stays byte for byte, whichever of the
// two the library lists first.
TEST_F(NarratorSession, EachRowsCutCutsItsOwnFile)
{
    const std::string first = m_core->GetNarrationLibrary()->GetPathFromFilename("a.ovn").generic_string();
    for (const std::string row : {"narration/a.ovn", "narration/Sub/a.ovn"})
    {
        SCOPED_TRACE(row + ", the first listed " + first);
        const std::string other =
            (m_data / (row == "narration/a.ovn" ? "narration/Sub/a.ovn" : "narration/a.ovn")).string();
        const std::string before = other + ".before";
        fs::copy_file(other, before, fs::copy_options::overwrite_existing);
        Act("selected_recording", row);
        Act("recording_pause_play");
        ASSERT_EQ(m_player->GetState(), NarrationPlayer::Playing);
        EXPECT_EQ(m_player->GetPlayingNarrationPath(), row);
        while (m_player->GetState() == NarrationPlayer::Playing && m_player->GetElapsedSeconds() < 2.2)
            Step(0.05f);
        Act("recording_pause_play");
        ASSERT_EQ(m_player->GetState(), NarrationPlayer::Paused);
        const double cutAt = m_player->GetElapsedSeconds();
        Act("trim_remaining");
        ASSERT_EQ(PromptTitle(), "Cut at paused time?");
        Answer("promptOption2");
        Steps(2);
        EXPECT_EQ(m_player->GetState(), NarrationPlayer::Idle);
        const std::vector<std::string> found = PythonLines(
            R"(
import filecmp, sys
here, statesync, other, before, cut = sys.argv[1:6]
sys.argv = [sys.argv[0], '-', '-', statesync]
sys.path.insert(0, here)
import narrationfiles as nf
print('same' if filecmp.cmp(other, before, shallow=False) else 'changed')
recs = nf.records(nf.read_narration(nf.read(cut))['recording'])
print('%d %.3f' % (len(recs), recs[-1][0]))
)",
            {std::string(ORV_TEST_SOURCE_DIR) + "/../narration/narrationfile",
             std::string(ORV_TEST_SOURCE_DIR) + "/../statesync", other, before, (m_data / row).string()});
        ASSERT_EQ(found.size(), 2u) << Joined(found);
        EXPECT_EQ(found[0], "same");
        const std::vector<std::string> cut = OrvTest::Words(found[1]);
        ASSERT_EQ(cut.size(), 2u);
        const double last = std::atof(cut[1].c_str());
        EXPECT_LE(last, cutAt + 1e-3);
        EXPECT_GE(last, cutAt - 0.5);
        // A record every half second from 0 to the last.
        EXPECT_EQ(std::atoi(cut[0].c_str()), static_cast<int>(last * 2.0 + 1.5));
    }
}

TEST_F(NarratorSession, RecordingsTakeTheProjectsNameCleanedAndShowInBothLists)
{
    std::string orv;
    ASSERT_NO_FATAL_FAILURE(OpenSampleProject("narratorproject", orv));
    struct Case
    {
        const char* project;
        const char* saved;
    };
    for (const Case& c : {Case{"scan", "scan"}, Case{"a:b*c", "abc"}, Case{"..", ""}})
    {
        m_core->GetProject()->SetProjectName(c.project);
        const uint64_t publishes = Logic()->GetPublishCount();
        RadialAccess::Run(Radial(), 1);
        // The countdown in quarter-second frames.
        for (int i = 0; i < 40 && m_player->GetState() != NarrationPlayer::Recording; ++i)
            Step(0.25f);
        ASSERT_EQ(m_player->GetState(), NarrationPlayer::Recording) << c.project;
        EXPECT_EQ(RadialLabels(), (std::vector<std::string>{"", "Stop", "Previous Slide", "Next Slide"}));
        Steps(20);
        RadialAccess::Run(Radial(), 1);
        Steps(3);
        ASSERT_EQ(m_player->GetState(), NarrationPlayer::AwaitingSave);
        // Entering the confirming state published the radial menu once.
        EXPECT_EQ(Logic()->GetPublishCount(), publishes + 1);
        EXPECT_EQ(PromptTitle(), "Save narration?");
        Answer("promptOption2");
        Steps(3);
        ASSERT_EQ(m_player->GetState(), NarrationPlayer::Idle);
        std::string saved = c.saved;
        if (saved.empty())
        {
            const std::string name = m_player->GetNameHighlightedInToolMenus();
            EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)"))) << name;
            saved = name;
        }
        EXPECT_NE(Files().find(saved + ".ovn|"), std::string::npos) << Files();
        for (bool primary : {true, false})
        {
            const std::string rows = Joined(Rows(primary));
            EXPECT_NE(rows.find("narration/" + saved + ".ovn=" + saved + ".ovn|"), std::string::npos) << rows;
        }
    }
}

TEST_F(NarratorSession, AnEnabledTeleprompterNamesTheRecordingBeforeTheProject)
{
    std::string orv;
    ASSERT_NO_FATAL_FAILURE(OpenSampleProject("narratorscript", orv));
    m_core->GetProject()->SetProjectName("scan");
    ASSERT_TRUE(m_core->GetTeleprompterScriptLibrary()->CreateScript("lesson one", "Say hello."));
    Teleprompter* prompter = m_core->GetTeleprompter();
    prompter->SetScript("lesson one");
    struct Case
    {
        bool enabled;
        const char* name;
    };
    for (const Case& c : {Case{false, "scan"}, Case{true, "lesson one"}})
    {
        prompter->SetIsEnabled(c.enabled);
        EXPECT_EQ(NarratorToolLogic::RecordingName(m_core), c.name) << c.enabled;
    }
    prompter->SetIsEnabled(false);
}

TEST_F(NarratorSession, RenameAndDeleteActOnTheRowsFileOnly)
{
    NarrationLibrary* library = m_core->GetNarrationLibrary();
    VoicePrompt* prompt = m_core->GetVoicePrompt();
    // The Sub row's rename: dictated text loses its forbidden characters.
    Act("narration_subfolder", "narration/Sub");
    Step(0.0305f);
    auto* rename = dynamic_cast<GUIButton*>(Element("narration/Sub/a.ovn RenameButton"));
    ASSERT_NE(rename, nullptr);
    Act(rename->GetAction(), rename->GetArgument());
    ASSERT_TRUE(prompt->IsShown());
    prompt->SetEnteredText("my/scan: v2.");
    Answer("promptOption2");
    Steps(2);
    EXPECT_EQ(Files(), "B.ova|Sub/myscan v2.ovn|a.ovn|");
    EXPECT_EQ(Joined(Rows()), "narration_header=Sub|narration/Sub/myscan v2.ovn=myscan v2.ovn|");

    // A name the library has already: the HUD says so and nothing changes.
    Act("rename_narration", "narration/Sub/myscan v2.ovn");
    ASSERT_TRUE(prompt->IsShown());
    prompt->SetEnteredText("a");
    Answer("promptOption2");
    EXPECT_EQ(HudText(), "A file named a<n>already exists in your library.");
    EXPECT_EQ(Files(), "B.ova|Sub/myscan v2.ovn|a.ovn|");

    // Delete from the Sub row: that file only, and the other hand's list
    // (showing Sub too) follows.
    Act("narration_subfolder", "narration/Sub", false);
    Step(0.0305f);
    EXPECT_EQ(Joined(Rows(false)), "narration_header=Sub|narration/Sub/myscan v2.ovn=myscan v2.ovn|");
    // The same name in Sub as at the root again (the library itself never
    // makes one): copied on disk, the index made again from the folder.
    ASSERT_TRUE(library->RemoveFile("narration/Sub/myscan v2.ovn"));
    fs::copy_file(m_data / "narration/a.ovn", m_data / "narration/Sub/a.ovn");
    fs::remove(m_data / "narrationLibrary.json");
    library->ReloadLibrary();
    m_player->SetAreMenusDirty({true, true});
    Steps(2);
    EXPECT_EQ(Joined(Rows(false)), "narration_header=Sub|narration/Sub/a.ovn=a.ovn|");
    const uint64_t rebuilt = Menu(false)->GetRebuildCount();
    Act("selected_recording", "narration/Sub/a.ovn");
    Act("recording_delete_current");
    EXPECT_EQ(PromptTitle(), "Delete the selected scene?");
    Answer("promptOption2");
    Steps(2);
    EXPECT_EQ(Files(), "B.ova|a.ovn|");
    EXPECT_EQ(Joined(Rows(false)), "narration_header=Sub|");
    EXPECT_GT(Menu(false)->GetRebuildCount(), rebuilt);
    EXPECT_EQ(m_player->GetNameHighlightedInToolMenus(), "");
    // A second delete finds nothing and changes nothing.
    Act("recording_delete_current");
    Answer("promptOption2");
    EXPECT_EQ(Files(), "B.ova|a.ovn|");
}

TEST_F(NarratorSession, TheVolumeIsStoredAndTheMeterFollowsTheMicrophone)
{
    GUISlider* slider = dynamic_cast<GUISlider*>(Element("volume_slider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->GetMax(), 4.0f);
    Act("change_volume", "", true, 2.0f, false);
    const std::string config = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    const std::vector<std::string> stored = PythonLines(R"(
import sys, xml.etree.ElementTree as ET
for e in ET.parse(sys.argv[1]).getroot().iter():
    if e.get('name') == 'globalAudioGain':
        print(e.get('value'))
)",
                                                        {config});
    ASSERT_FALSE(stored.empty());
    EXPECT_FLOAT_EQ(std::stof(stored.back()), 2.0f);
    m_player->SetShouldUpdateVolumeSlider({true, true});
    Step(0.0305f);
    EXPECT_EQ(Text("volume_value"), "2.0x");
    EXPECT_EQ(Text("volume_value", false), "2.0x");
    EXPECT_EQ(m_player->GetShouldUpdateVolumeSlider(), std::make_pair(false, false));
    EXPECT_FLOAT_EQ(m_core->GetAudioScene()->GetGlobalGain(), 2.0f);

    // The meter at the tip: five bars whose lengths python works out from
    // the tone's measured level; none while the user is muted.
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    const auto bars = [&] {
        geometry->Clear(false);
        Logic()->Update(0.0f);
        std::vector<float> lengths;
        const std::vector<GeometryRenderer::Vertex>& v = geometry->GetVertices();
        for (size_t i = 0; i + 1 < v.size(); ++i)
            if (v[i].color == glm::u8vec4(200, 0, 0, 255) && v[i + 1].color == glm::u8vec4(0, 200, 0, 255))
                lengths.push_back(glm::distance(v[i].position, v[i + 1].position));
        return lengths;
    };
    Steps(10);
    const int32_t level = m_core->GetAudioScene()->GetCaptureAmplitude();
    EXPECT_GT(level, 1000);
    const std::vector<float> drawn = bars();
    const std::vector<float> expected = HandTest::PythonNumbers(
        "import sys\na = max(int(sys.argv[1]), 1)\n"
        "print(*[min(a * w + 0.001, 0.1) for w in (0.000005, 0.00003, 0.00005, 0.00004, 0.00001)])",
        {std::to_string(level)});
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t i = 0; i < drawn.size(); ++i)
        EXPECT_NEAR(drawn[i], expected[i], 1e-4f) << i;
    m_core->GetMultiplayerClient()->SetIsMuted(true);
    EXPECT_TRUE(bars().empty());
    m_core->GetMultiplayerClient()->SetIsMuted(false);
}

// The voice recorder in both hands.
class VoiceNoteSession : public NarratorSession
{
protected:
    void SetUp() override
    {
        NarratorSession::SetUp();
        if (HasFatalFailure())
            return;
        m_menus->SetTool(true, "VoiceRecorderTool");
        m_menus->SetTool(false, "VoiceRecorderTool");
        Steps(3);
        ASSERT_NE(VoiceMenu(true), nullptr);
        ASSERT_NE(VoiceMenu(false), nullptr);
        m_recorder = m_core->GetAudioRecorder();
    }
    VoiceRecorderToolMenuHandler* VoiceMenu(bool primary) const
    {
        return ActiveTool(primary)->GetComponent<VoiceRecorderToolMenuHandler>();
    }
    std::vector<std::string> NoteRows(bool primary) const
    {
        std::vector<std::string> rows;
        for (const auto& row :
             VoiceMenu(primary)->GetMenuRoot()->FindElement("recordings_scrollwindow")->GetChildren())
            rows.push_back(Label(row.get()));
        return rows;
    }
    AudioRecorder* m_recorder = nullptr;
};

TEST_F(VoiceNoteSession, NotesAreMp3sOfTheToneInThisRunsFolderListedInBothMenus)
{
    EXPECT_TRUE(NoteRows(true).empty());
    EXPECT_EQ(Radial()->GetLabel(0), "Record");
    // Stop while idle is refused with the assertion's report.
    {
        OrvTest::LogCapture log;
        Act("recording_stop");
        EXPECT_NE(log.Text().find("Cannot stop recording in current state."), std::string::npos) << log.Text();
    }
    RadialAccess::Run(Radial(), 0);
    Step(0.0305f);
    ASSERT_EQ(m_recorder->m_state, 1);
    EXPECT_EQ(Radial()->GetLabel(0), "Stop");
    const uint64_t rebuilt[2] = {VoiceMenu(true)->GetRebuildCount(), VoiceMenu(false)->GetRebuildCount()};
    const int frames = 60;
    Steps(frames, 0.05f);
    EXPECT_GT(ActiveTool()->GetComponent<VoiceRecorderToolLogic>()->GetBlinkPhase(), 0.0f);
    Act("recording_capture"); // ignored while recording
    RadialAccess::Run(Radial(), 0);
    Steps(2);
    ASSERT_EQ(m_recorder->m_state, 0);
    const std::string file = m_recorder->GetFileName();
    EXPECT_EQ(fs::path(file).parent_path().parent_path().string(), m_music + "/Orvane") << file;
    const std::map<std::string, std::string> probe = AudioTest::Probe(file);
    EXPECT_EQ(probe.at("codec_name"), "mp3");
    EXPECT_EQ(probe.at("sample_rate"), "48000");
    EXPECT_EQ(probe.at("channels"), "1");
    EXPECT_NEAR(std::stod(probe.at("duration")), frames * 0.05 + 0.0305, 0.1);
    const std::vector<std::string> peak = PythonLines(R"(
import subprocess, sys, numpy as np
raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', sys.argv[1], '-f', 's16le', '-ac', '1', '-ar', '48000', '-'],
                     check=True, capture_output=True).stdout
x = np.frombuffer(raw, dtype=np.int16).astype(float)
spectrum = np.abs(np.fft.rfft(x))
print(round(np.argmax(spectrum) * 48000 / len(x)))
)",
                                                      {file});
    ASSERT_EQ(peak.size(), 1u);
    EXPECT_NEAR(std::stoi(peak[0]), 440, 2);
    // Both lists rebuilt once on the stop, from the folder.
    EXPECT_EQ(VoiceMenu(true)->GetRebuildCount(), rebuilt[0] + 1);
    EXPECT_EQ(VoiceMenu(false)->GetRebuildCount(), rebuilt[1] + 1);

    // A second note within the second: a file of its own.
    Act("recording_capture");
    ASSERT_EQ(m_recorder->m_state, 1);
    Steps(4);
    Act("recording_stop");
    Step(0.0305f);
    const std::vector<std::string> listed = PythonLines("import os, sys\nprint('\\n'.join(sorted(os.listdir(sys.argv[1]))))",
                                                        {fs::path(file).parent_path().string()});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(NoteRows(true), listed);
    EXPECT_EQ(NoteRows(false), listed);
    const std::string first = fs::path(file).stem().string();
    EXPECT_TRUE(listed[1] == first + "_1.mp3" || listed[1] > first) << listed[1];
}

// The exercise creator in the primary hand.
class ExerciseCreatorSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        std::string orv;
        ASSERT_NO_FATAL_FAILURE(OpenSampleProject("exercisecreator", orv));
        m_menus->SetTool(true, "ExerciseCreatorTool");
        Steps(3);
        m_menu = ActiveTool()->GetComponent<ExerciseCreatorToolMenuHandler>();
        ASSERT_NE(m_menu, nullptr);
        ASSERT_NE(m_menu->GetMenuRoot(), nullptr);
        m_recorder = m_core->GetLearningModuleRecorderState();
    }
    void TearDown() override
    {
        if (m_recorder && m_recorder->IsRunning())
            m_recorder->Stop();
        HandTest::HandSession::TearDown();
    }
    void Send(const std::string& action, const std::string& argument = "")
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_argument = argument;
        m_menus->GetEventManager()->Dispatch(event, 8);
    }
    void Act(const std::string& action, const std::string& argument = "")
    {
        Send(action, argument);
        Step(0.0305f);
    }
    std::string HudText() const
    {
        GUIElement* root = m_core->GetHUD()->GetRoot();
        GUILabel* label = root ? dynamic_cast<GUILabel*>(root->FindElement("HudText")) : nullptr;
        return label ? label->m_text : std::string();
    }
    std::string Text(const char* name) const
    {
        GUILabel* label = dynamic_cast<GUILabel*>(m_menu->GetMenuRoot()->FindElement(name));
        return label ? label->m_text : "<none>";
    }
    ExerciseCreatorToolMenuHandler* m_menu = nullptr;
    LearningModuleRecorderState* m_recorder = nullptr;
};

TEST_F(ExerciseCreatorSession, TypesRecordForTheirHandsAndTheLabelFollowsTheRecorder)
{
    GUIElement* root = m_menu->GetMenuRoot();
    auto* types = dynamic_cast<GUIRadioButton*>(root->FindElement("exercise_type_radio_button"));
    auto* window = dynamic_cast<GUIScrollWindow*>(root->FindElement("exercise_types_scrollwindow"));
    ASSERT_NE(types, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(types->GetCount(), 3);
    EXPECT_FLOAT_EQ(window->GetInternalLength(), 210.0f);
    EXPECT_FLOAT_EQ(window->GetIncrement(), 0.3f);
    float height = -1.0f;
    for (const GUIConstraint& c : types->GetConstraints())
        if (c.kind == GUI_CONSTRAINT_HEIGHT && c.unit == GUI_UNIT_PT)
            height = c.value;
    EXPECT_FLOAT_EQ(height, 210.0f);
    EXPECT_EQ(types->GetItemLabel(2)->m_text, "Controller");
    EXPECT_EQ(types->GetSelectedIndex(), 0);
    EXPECT_EQ(Text("question_type_description"), ExerciseCreatorToolMenuHandler::kExerciseCreatorTypeDescriptions[0]);
    EXPECT_EQ(Text("record_exercise_label"), "Record Question");

    // Surface selection for this hand (refused by the recorder without
    // surfaces, which the HUD says), label dragging likewise, Controller for
    // the secondary hand, which runs until the button is pressed again.
    struct Case
    {
        const char* type;
        IExercise::Types recorded;
        bool primary;
        bool runs;
    };
    for (const Case& c : {Case{"0", IExercise::MESH_SELECTION, true, false},
                          Case{"1", IExercise::LABEL_DRAGGING, true, false},
                          Case{"2", IExercise::CONTROLLER, false, true}})
    {
        Act("select_exercise_type", c.type);
        EXPECT_EQ(m_recorder->GetAreMenusDirty(), std::make_pair(false, false)) << c.type;
        EXPECT_EQ(types->GetSelectedIndex(), std::stoi(c.type));
        EXPECT_EQ(Text("question_type_description"),
                  ExerciseCreatorToolMenuHandler::kExerciseCreatorTypeDescriptions[std::stoi(c.type)]);
        Send("record_exercise");
        ASSERT_NE(m_recorder->GetRecorder(), nullptr) << c.type;
        EXPECT_EQ(m_recorder->GetRecorder()->GetExerciseType(), c.recorded);
        EXPECT_EQ(RecorderAccess::Primary(*m_recorder->GetRecorder()), c.primary) << c.type;
        EXPECT_EQ(m_recorder->IsRunning(), c.runs) << c.type;
        EXPECT_EQ(m_recorder->GetAreMenusDirty(), std::make_pair(true, true));
        Step(0.0305f);
        // The other hand's flag stays set for its menu.
        EXPECT_EQ(m_recorder->GetAreMenusDirty(), std::make_pair(false, true));
        EXPECT_EQ(Text("record_exercise_label"), c.runs ? "Cancel Recording" : "Record Question") << c.type;
        if (!c.runs)
        {
            Steps(2);
            continue;
        }
        Act("record_exercise");
        Steps(2);
        EXPECT_FALSE(m_recorder->IsRunning());
        EXPECT_EQ(Text("record_exercise_label"), "Record Question");
    }

    // Values that are no type index leave the selection as it was.
    for (const char* bad : {"3", "-1", "x", "", "99999999999"})
    {
        Act("select_exercise_type", bad);
        EXPECT_EQ(m_menu->m_selectedExerciseType, 2) << bad;
    }
    EXPECT_EQ(Text("question_type_description"), ExerciseCreatorToolMenuHandler::kExerciseCreatorTypeDescriptions[2]);
}
} // namespace
