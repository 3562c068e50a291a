// The presentation manager in a running engine: presentations written into
// the library play scene by scene through the narration player and the
// learning-module state; the seek time line, the scene queries and the
// results file are checked against what the test wrote, the results read
// back by Python's csv module.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sstream>

#include <boost/filesystem.hpp>
#include <json/json.h>

#include "bindings/csharpcallback.h"
#include "capture/capturemanager.h"
#include "keyframes/keyframemanager.h"
#include "taskmanager/taskmanager.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "cloudxr/cloudxrconcierge.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "foundation/learningmodules/questionexercises.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "hud/hud.h"
#include "learningmodules/learningmodulestate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/clientprobe.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationfile/presentationfile.h"
#include "presentations/presentationmanager.h"
#include "python/pythonfolder.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxgui/guilabel.h"
#include "statesync/istateprocessor.h"
#include "vrselector/vrselector.h"

namespace
{
namespace fs = boost::filesystem;
using Order = std::vector<PresentationFile::PresentationItemType>;
constexpr auto N = PresentationFile::NarrationItem;
constexpr auto M = PresentationFile::LearningModuleItem;

template <typename T>
std::string Bytes(const T& value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}
std::string Item(uint32_t id, const std::string& value)
{
    return Bytes(id) + value;
}
std::string Text(const std::string& s)
{
    return Bytes(static_cast<int32_t>(s.size())) + s;
}
std::string Record(double time, const std::string& packet)
{
    return Bytes(time) + Bytes(static_cast<uint32_t>(packet.size())) + packet;
}
QX::FileHandle Memory(const std::string& bytes)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "");
    if (!bytes.empty())
        file.Write(bytes.data(), bytes.size());
    file.Seek(0);
    return file;
}

// A brightness record every half second up to the duration; the record
// at t sets 10 t + 1.
std::string Recording(double duration)
{
    std::string stream;
    for (int k = 0; k * 0.5 <= duration + 1e-9; ++k)
        stream += Record(k * 0.5, Item(IStateProcessor::RoomBrightness, Bytes(static_cast<float>(k * 5.0 + 1.0))));
    return stream;
}
// Bytes of the records of Recording(duration) up to t.
size_t RecordBytesUpTo(double duration, double t)
{
    size_t n = 0;
    for (int k = 0; k * 0.5 <= duration + 1e-9 && k * 0.5 <= t; ++k)
        n += 12 + 8;
    return n;
}

// A seek thumbnail per second whose width tells its time: 10 + t pixels.
PresentationFile::Narration Scene(const std::string& name, double duration, const std::string& stream = "")
{
    PresentationFile::Narration n;
    n.narrationName = name;
    n.narrationDurationSeconds = static_cast<int32_t>(duration);
    n.narrationRecording = Memory(stream.empty() ? Recording(duration) : stream);
    n.narrationFormatVersion = 5;
    NarrationFile::NarrationIndexEntry start;
    start.fileOffset = 0;
    n.narrationIndex[-1.0] = start;
    for (int t = 0; t <= static_cast<int>(duration); ++t)
        n.seekThumbnails[t] = Raster::ConstructEmpty(Raster::R8, glm::ivec3(10 + t, 1, 1));
    return n;
}

std::shared_ptr<MultipleChoiceExercise> Question(const std::string& prompt, int points)
{
    return std::make_shared<MultipleChoiceExercise>(nullptr, prompt, "", points,
                                                    std::vector<std::string>{"Heart", "Lung"}, "Heart");
}
LearningModule Module(const std::string& name, std::vector<int> points)
{
    LearningModule module(name);
    for (size_t i = 0; i < points.size(); ++i)
    {
        LearningModule::ExerciseInfo info;
        info.type = IExercise::MULTIPLE_CHOICE;
        info.exercise = Question(name + " question " + std::to_string(i + 1), points[i]);
        module.AddExercise(info);
    }
    return module;
}

// Names what it is told, in order.
struct LoggingCallback : CSharpCallback
{
    LoggingCallback(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void PerformVoidCallback() override { log.push_back(name); }
    std::vector<std::string>& log;
    std::string name;
};

std::string PromptText(Core* core, const char* name)
{
    GUIElement* root = core->GetMenuStateMachine()->GetPromptRoot();
    const GUILabel* label = root ? dynamic_cast<const GUILabel*>(root->FindElement(name)) : nullptr;
    return label ? label->m_text : std::string("(no prompt)");
}

class PresentationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        driver = EngineTest::StartWithWindow();
        ASSERT_TRUE(driver);
        core = driver->GetApp()->GetCore();
        presentations = core->GetPresentationManager();
        player = core->GetNarrationPlayer();
        modules = core->GetLearningModuleState();
        library = core->GetPresentationLibrary();
        ASSERT_TRUE(presentations && player && modules && library);
        core->SetBuildNumber(0);
        presentations->SetPlayPresentationCallback(&play);
        presentations->SetStopPresentationCallback(&stop);
        presentations->SetUpdateHighlightedNarrationCallback(&highlight);
    }
    void TearDown() override
    {
        presentations->SetPlayPresentationCallback(nullptr);
        presentations->SetStopPresentationCallback(nullptr);
        presentations->SetUpdateHighlightedNarrationCallback(nullptr);
        driver.reset();
    }

    // A version-5 presentation through the library's writer.
    std::string Save(const std::string& title, const Order& order, const std::vector<PresentationFile::Narration>& n,
                     const std::vector<LearningModule>& m = {}, int minBuild = 0,
                     const std::vector<PresentationFile::NarrationProject>& projects = {})
    {
        EXPECT_FALSE(library->CreatePresentationFile(title, "Dr A", "", minBuild, projects, {}, order, n, m).empty());
        return title;
    }
    // An older layout (or a file whose name is not its title), written by
    // the file writer and imported as fileName.ovp.
    std::string SaveOld(const std::string& title, uint16_t version, const std::vector<PresentationFile::Narration>& n,
                        const std::string& fileName = "")
    {
        PresentationFile file;
        file.header.formatVersion = version;
        file.header.title = title;
        file.narrations = n;
        if (version >= 3)
            file.presentationOrder = Order(n.size(), N);
        const std::string path = OrvTest::MakeScratchDir("old") + "/" + (fileName.empty() ? title : fileName) + ".ovp";
        QX::FileHandle out = QX::FileSystem::OpenFile(path, QX::IFile::FILE_WRITE, QX::Location::WorkingDir);
        QXSerialisation::WritePresentationFile(out, file);
        out = QX::FileHandle();
        EXPECT_TRUE(library->ImportFile(path));
        return title;
    }

    // One frame as the application runs them: the player, the modules, then
    // the manager.
    void Frame(float dt = 0.1f)
    {
        player->Update(dt);
        modules->Update(dt);
        presentations->Update(dt);
    }
    // Frames until a scene's fade out is over: its narration plays from the
    // next frame.
    void PastTheFadeOut()
    {
        for (int i = 0; i < 40 && player->GetFadeOutSeconds() > 0.0f; ++i)
            Frame();
    }
    // Frames until the scene changes or the presentation ends; the module
    // scenes end by being stopped.
    void FinishScene()
    {
        const int index = presentations->GetPresentationIndex();
        for (int i = 0; i < 400 && presentations->GetState() == 1 && presentations->GetPresentationIndex() == index;
             ++i)
        {
            if (modules->IsRunning() && player->GetState() == 0)
                modules->Stop();
            Frame();
        }
    }

    std::unique_ptr<ExecutionDriver> driver;
    Core* core = nullptr;
    PresentationManager* presentations = nullptr;
    NarrationPlayer* player = nullptr;
    LearningModuleState* modules = nullptr;
    PresentationLibrary* library = nullptr;
    std::vector<std::string> notes;
    LoggingCallback play{notes, "play"};
    LoggingCallback stop{notes, "stop"};
    LoggingCallback highlight{notes, "highlight"};
};

// --- playing ----------------------------------------------------------------------------------

TEST_F(PresentationTest, AnOldPresentationPlaysItsNarrationsInOrderAndEnds)
{
    SaveOld("Old", 2, {Scene("A", 1.0), Scene("B", 1.0), Scene("C", 1.0)});
    ASSERT_TRUE(presentations->PlayPresentation("Old.ovp"));
    EXPECT_EQ(presentations->GetCurrentPresentationNumberOfItems(), 3);
    EXPECT_EQ(notes, (std::vector<std::string>{"highlight", "play"}));
    std::vector<std::string> played;
    std::vector<int> indices;
    while (presentations->GetState() == 1 && played.size() < 5)
    {
        played.push_back(player->GetPlayingNarrationName());
        indices.push_back(presentations->GetPresentationIndex());
        FinishScene();
    }
    EXPECT_EQ(played, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(presentations->GetState(), 0);
    EXPECT_TRUE(presentations->GetCurrentPresentation().narrations.empty());
    EXPECT_EQ(PromptText(core, "promptLabel"), "You have completed the narration.");
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(notes.end() - 2, notes.end()), (std::vector<std::string>{"stop", "highlight"}));
}

TEST_F(PresentationTest, OpeningRefusesWhatCannotPlay)
{
    Save("Needs101", {N}, {Scene("A", 1.0)}, {}, 101);
    Save("Secret", {N}, {Scene("A", 1.0)});
    library->SetEncryptionKey("lesson-key");
    ASSERT_TRUE(library->EncryptPresentationFile("Secret.ovp"));
    library->SetEncryptionKey("");
    struct Case
    {
        int build;
        std::string name;
        std::string key;
        bool plays;
        std::string message;
    };
    const std::vector<Case> cases = {
        {0, "Needs101", "", true, ""},
        {100, "Needs101", "", false, "Update Required"},
        {101, "Needs101", "", true, ""},
        {0, "Secret", "", false, "Invalid or Corrupt Narration File"},
        {0, "Secret", "lesson-key", true, ""},
        {0, "Missing", "", false, "Invalid or Corrupt Narration File"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name + " at build " + std::to_string(c.build));
        core->SetBuildNumber(c.build);
        library->SetEncryptionKey(c.key);
        core->GetHUD()->ShowTimedMessage("", 0);
        OrvTest::LogCapture log;
        EXPECT_EQ(presentations->PlayPresentation(c.name), c.plays);
        EXPECT_EQ(presentations->GetState(), c.plays ? 1 : 0);
        EXPECT_EQ(player->GetState(), c.plays ? NarrationPlayer::Playing : NarrationPlayer::Idle);
        if (!c.message.empty())
        {
            EXPECT_EQ(core->GetHUD()->GetTimedMessage(), c.message);
        }
        // The key never reaches the log.
        EXPECT_EQ(log.Text().find("lesson-key"), std::string::npos);
        presentations->ClearState();
    }
}

TEST_F(PresentationTest, AFileThatFailsPartWayIsEmpty)
{
    Save("Whole", {N, N}, {Scene("A", 1.0), Scene("B", 1.0)});
    const fs::path absolute =
        QX::FileSystem::GetAbsolutePath(library->GetPathFromFilename("Whole.ovp"), QX::Location::ProgramData);
    const std::string bytes = OrvTest::ReadFile(absolute.string());
    // Cut inside the second narration: the first one read whole.
    OrvTest::WriteFile(absolute.string(), bytes.substr(0, bytes.size() - 40));
    OrvTest::LogCapture log;
    EXPECT_FALSE(presentations->PlayPresentation("Whole"));
    EXPECT_EQ(core->GetHUD()->GetTimedMessage(), "Invalid or Corrupt Narration File");
    EXPECT_NE(log.Text().find("Failed to open narration \"Whole.ovp\" because its file is corrupt: "),
              std::string::npos);
    EXPECT_EQ(presentations->GetState(), 0);
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
}

TEST_F(PresentationTest, MovingBetweenScenes)
{
    const LearningModule quiz1 = Module("Quiz 1", {1});
    const LearningModule quiz2 = Module("Quiz 2", {1});
    Save("Lesson", {N, M, N, M}, {Scene("Scene 1", 1.0), Scene("Scene 2", 1.0)}, {quiz1, quiz2});
    SaveOld("Old", 2, {Scene("A", 2.0), Scene("B", 2.0)});

    // Position 2 is narration 1 with one module before it: the module after
    // it is module 1.
    ASSERT_TRUE(presentations->PlayPresentation("Lesson", 2));
    EXPECT_EQ(presentations->GetPresentationIndex(), 2);
    EXPECT_EQ(player->GetPlayingNarrationName(), "Scene 2");
    FinishScene();
    EXPECT_EQ(presentations->GetPresentationIndex(), 3);
    EXPECT_EQ(modules->GetCurrentLearningModuleName(), "Quiz 2");
    // Past the end starts over; a negative index is 0.
    for (int start : {4, 9, -3})
    {
        SCOPED_TRACE(start);
        ASSERT_TRUE(presentations->PlayPresentation("Lesson", start));
        EXPECT_EQ(presentations->GetPresentationIndex(), 0);
        EXPECT_EQ(player->GetPlayingNarrationName(), "Scene 1");
    }
    // Previous on the first scene restarts it.
    ASSERT_TRUE(presentations->PlayPresentation("Old"));
    PastTheFadeOut();
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_NEAR(player->GetElapsedSeconds(), 1.0, 1e-3);
    presentations->PlayPreviousPresentationItem();
    EXPECT_EQ(presentations->GetPresentationIndex(), 0);
    EXPECT_EQ(player->GetPlayingNarrationName(), "A");
    EXPECT_EQ(player->GetElapsedSeconds(), 0.0);
    // Next moves on; next on the last scene stops it, and the next frame
    // ends the presentation.
    presentations->PlayNextPresentationItem();
    EXPECT_EQ(player->GetPlayingNarrationName(), "B");
    presentations->PlayNextPresentationItem();
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    EXPECT_EQ(presentations->GetState(), 1);
    presentations->Update(0.1);
    EXPECT_EQ(presentations->GetState(), 0);
    EXPECT_EQ(PromptText(core, "promptLabel"), "You have completed the narration.");
}

// --- the time line ----------------------------------------------------------------------------

TEST_F(PresentationTest, TheTimeLineLaysTheNarrationsEndToEnd)
{
    Save("Timeline", {N, M, N}, {Scene("Ten", 10.0), Scene("Twenty", 20.0)}, {Module("Quiz", {1})});
    SaveOld("Three", 3, {Scene("A", 10.0), Scene("B", 20.0)});
    OrvTest::LogCapture log;
    EXPECT_FALSE(presentations->Seek(1.0));
    EXPECT_NE(log.Text().find("Presentation is not in correct state for seeking."), std::string::npos);
    EXPECT_EQ(presentations->GetElapsedSeconds(), 0.0f);

    ASSERT_TRUE(presentations->PlayPresentation("Timeline"));
    EXPECT_EQ(presentations->GetCurrentPresentationNarrationDurations(), (std::vector<float>{10.0f, 20.0f}));
    EXPECT_EQ(presentations->GetCurrentPlayingPresentationDuration(), 30.0f);
    EXPECT_TRUE(presentations->GetIsSeekEnabled());

    // The queries read no recording.
    const uint64_t before = player->GetReplayedBytes();
    struct Thumb
    {
        float at;
        int width; // 0: none
    };
    for (const Thumb& c : std::vector<Thumb>{{0.0f, 10}, {9.5f, 20}, {12.5f, 13}, {10.0f, 10}, {30.0f, 0}, {45.0f, 0}})
    {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(presentations->GetSeekThumbnail(c.at).GetSize().x, c.width);
    }
    EXPECT_EQ(presentations->GetElapsedSeconds(), 0.0f);
    EXPECT_EQ(player->GetReplayedBytes(), before);

    // 12.5 s is 2.5 s into the second narration, scene 2; the seek replays
    // only its records up to 2.5 s.
    ASSERT_TRUE(presentations->Seek(12.5));
    EXPECT_EQ(presentations->GetPresentationIndex(), 2);
    EXPECT_EQ(player->GetPlayingNarrationName(), "Twenty");
    EXPECT_NEAR(player->GetElapsedSeconds(), 2.5, 1e-6);
    EXPECT_EQ(player->GetReplayedBytes() - before, RecordBytesUpTo(20.0, 2.5));
    EXPECT_EQ(core->GetWorldState()->GetGlobalRecord()->RoomBrightness, 26.0f);
    EXPECT_NEAR(presentations->GetElapsedSeconds(), 12.5f, 1e-4);
    PastTheFadeOut();
    for (int i = 0; i < 15; ++i)
        Frame();
    EXPECT_NEAR(presentations->GetElapsedSeconds(), 14.0f, 1e-3);

    // A module scene given with the time: it starts, and that is the seek.
    EXPECT_TRUE(presentations->Seek(10.0, 1));
    EXPECT_EQ(presentations->GetPresentationIndex(), 1);
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    EXPECT_TRUE(modules->IsRunning());
    // Back into the first narration, then past the end: everything stops.
    ASSERT_TRUE(presentations->Seek(4.0));
    EXPECT_EQ(presentations->GetPresentationIndex(), 0);
    EXPECT_FALSE(modules->IsRunning());
    EXPECT_NEAR(presentations->GetElapsedSeconds(), 4.0f, 1e-4);
    EXPECT_TRUE(presentations->Seek(30.0));
    EXPECT_EQ(presentations->GetState(), 0);
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);

    // Before version 4 a presentation cannot seek.
    ASSERT_TRUE(presentations->PlayPresentation("Three"));
    log.Clear();
    EXPECT_FALSE(presentations->Seek(12.5));
    EXPECT_NE(log.Text().find("Narration file with version 3 does not support seeking."), std::string::npos);
    EXPECT_EQ(player->GetPlayingNarrationName(), "A");
}

TEST_F(PresentationTest, ScenesKnowTheirNamesAndCompletion)
{
    const LearningModule quiz = Module("Quiz", {1});
    Save("Scenes", {N, M, N}, {Scene("Intro", 1.0), Scene("Outro", 1.0)}, {quiz});
    ASSERT_TRUE(presentations->PlayPresentation("Scenes"));
    EXPECT_EQ(presentations->GetSceneName(0), "Intro");
    EXPECT_EQ(presentations->GetSceneName(1), "Quiz");
    EXPECT_EQ(presentations->GetSceneName(2), "Outro");
    EXPECT_THROW(presentations->GetSceneName(3), std::out_of_range);
    EXPECT_THROW(presentations->IsSceneCompleted(-1), std::out_of_range);

    struct Case
    {
        int at;             // the scene playing
        bool answerQuiz;    // the module's exercise answered
        std::vector<bool> completed;
    };
    const std::vector<Case> cases = {
        {0, false, {true, false, false}},
        {2, false, {true, false, true}},
        {2, true, {true, true, true}},
        {0, true, {true, true, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.at) + (c.answerQuiz ? " answered" : ""));
        presentations->SetPresentationIndex(c.at);
        // The presentation's modules share their exercises with the copy.
        const PresentationFile current = presentations->GetCurrentPresentation();
        for (const auto& info : current.learningModules[0].GetExercises())
            if (c.answerQuiz)
                info.exercise->Complete();
        std::vector<bool> got;
        for (int p = 0; p < 3; ++p)
            got.push_back(presentations->IsSceneCompleted(p));
        EXPECT_EQ(got, c.completed);
    }
}

TEST_F(PresentationTest, WillNarrationChangeProjectsReadsTheFirstRecords)
{
    const auto opened = [](const std::string& name) { return Item(IStateProcessor::OpenedProject, Text(name)); };
    const auto attached = [](const std::string& name) { return Item(IStateProcessor::AttachedProject, Text(name)); };
    struct Case
    {
        std::string what;
        std::string stream;
        bool changes;
    };
    // No project is open: the names are empty.
    const std::vector<Case> cases = {
        {"the open projects", Record(0.0, opened("") + attached("")), false},
        {"another project", Record(0.0, opened("Brain")), true},
        {"only the attached one", Record(0.0, opened("") + attached("Heart")), true},
        {"records before 0.1 s read to the end", Record(0.0, opened("")) + Record(0.05, opened("Brain")), true},
        // Recorded times come from float clocks: 0.1 s is the float 0.1.
        {"the record at 0.1 s counts", Record(0.0, opened("")) + Record(0.1f, opened("Brain")), true},
        {"records after it do not", Record(0.1f, opened("")) + Record(0.2, opened("Brain")), false},
        {"a double just below 0.1f does not end it", Record(0.1, opened("")) + Record(0.2, opened("Brain")), true},
        {"a cut record ends the reading", Record(0.0, opened("")) + Record(0.05, opened("Brain")).substr(0, 20),
         false},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].what);
        const std::string title = "Projects" + std::to_string(i);
        Save(title, {N}, {Scene("Only", 1.0, cases[i].stream)});
        presentations->PlayPresentation(title);
        EXPECT_EQ(presentations->WillNarrationChangeProjects(), cases[i].changes);
        presentations->ClearState();
    }
    // Past the last narration: nothing to open.
    Save("PastTheEnd", {N}, {Scene("Only", 1.0, Record(0.0, opened("Brain")))});
    ASSERT_TRUE(presentations->PlayPresentation("PastTheEnd"));
    presentations->PlayNextPresentationItem();
    presentations->Update(0.1); // the narration index moves past the end
    EXPECT_FALSE(presentations->WillNarrationChangeProjects());
}

TEST_F(PresentationTest, CheckProjectsNamesWhatTheVolumeLibraryLacks)
{
    // The volume library's index as an outside program writes it.
    VolumeLibrary* volumes = core->GetVolumeLibrary();
    ASSERT_NE(volumes, nullptr);
    const OrvTest::ProcessResult made = OrvTest::RunPython(
        "import json, sys\n"
        "def entry(name):\n"
        "    return {'name': name, 'path': '/data/' + name + '.ovv', 'voxelSize': '1', 'displayPath': '',\n"
        "            'notes': '', 'thumbnail': '', 'grade': 0, 'citation': '', 'signed': 0, 'local': True,\n"
        "            'mandatory': False, 'type': 'dense', 'creationDate': '', 'dataType': ''}\n"
        "root = {'Version': '1.2', 'Folders': [], 'SyncedFolders': [],\n"
        "        'Projects': {'Brain': entry('Brain'), 'Heart': entry('Heart')},\n"
        "        'Hashes': {'hb': 'Brain', 'hh': 'Heart'}}\n"
        "json.dump(root, open(sys.argv[1], 'w'))\n"
        "print('ok')\n",
        {volumes->GetFilePath()});
    ASSERT_EQ(made.output, "ok\n");
    volumes->ReloadLibrary();
    ASSERT_EQ(volumes->GetProjectByHash("hh").name, "Heart");

    Save("Tour", {N}, {Scene("A", 1.0)}, {}, 0,
         {{"Brain", "hb", ""}, {"Lungs", "hl", ""}, {"Heart", "hh", ""}, {"Liver", "hx", ""}});
    core->GetHUD()->ShowTimedMessage("", 0);
    EXPECT_EQ(presentations->CheckProjects("Tour.ovp"), (std::vector<std::string>{"Lungs", "Liver"}));
    EXPECT_EQ(core->GetHUD()->GetTimedMessage(), "You are missing projects \nshown in this presentation");
    core->GetHUD()->ShowTimedMessage("", 0);
    EXPECT_TRUE(presentations->CheckProjects("Unknown.ovp").empty());
    EXPECT_EQ(core->GetHUD()->GetTimedMessage(), "");
    EXPECT_EQ(presentations->GetPresentationDuration("Tour.ovp"), 1.0f);
    EXPECT_EQ(presentations->GetPresentationDuration("Unknown.ovp"), 0.0f);
}

// --- the narration player's side ----------------------------------------------------------------

TEST_F(PresentationTest, AConnectedNonHostDoesNotPlayAScene)
{
    Save("Room", {N}, {Scene("A", 1.0)});
    MultiplayerClient* client = core->GetMultiplayerClient();
    ASSERT_NE(client, nullptr);
    MultiplayerClientProbe::Enter(*client, MultiplayerClient::Connected, 2, false);
    OrvTest::LogCapture log;
    EXPECT_FALSE(presentations->PlayPresentation("Room"));
    EXPECT_NE(log.Text().find("Only the session's host narrates to the room."), std::string::npos);
    EXPECT_EQ(presentations->GetState(), 0);
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    MultiplayerClientProbe::Enter(*client, MultiplayerClient::Disconnected, -1, false);
}

TEST_F(PresentationTest, SubtitlesShowEachTextInItsSpan)
{
    Save("Spoken", {N, N}, {Scene("A", 4.0), Scene("B", 4.0)});
    const fs::path folder = QX::FileSystem::GetAbsolutePath("whisperTranscriptions", QX::Location::ProgramData);
    fs::create_directories(folder);
    // The transcription as the subtitle job writes it: presentation time.
    const OrvTest::ProcessResult made = OrvTest::RunPython(
        "import json, sys\n"
        "subs = {'0': {'start': 0.0, 'end': 1.5, 'text': 'first words'},\n"
        "        '1': {'start': 1.5, 'end': 5.0, 'text': ' '.join(['across the cut'] * 20)},\n"
        "        '2': {'start': 5.0, 'end': 7.0, 'text': 'the end'}}\n"
        "json.dump(subs, open(sys.argv[1], 'w'))\n"
        "print('ok')\n",
        {(folder / "SpokenTranscription.json").string()});
    ASSERT_EQ(made.output, "ok\n");
    ConfigManager::SetBoolVariable("enableSubtitles", true);
    ASSERT_TRUE(presentations->PlayPresentation("Spoken"));
    std::vector<std::pair<float, std::string>> shown;
    std::vector<std::string> onTheHud;
    GUILabel* hudText = dynamic_cast<GUILabel*>(core->GetHUD()->GetRoot()->FindElement("HudText"));
    ASSERT_NE(hudText, nullptr);
    for (int i = 0; i < 160 && presentations->GetState() == 1; ++i)
    {
        Frame();
        const float t = presentations->GetElapsedSeconds();
        if (!player->GetSubtitleText().empty() && (shown.empty() || shown.back().second != player->GetSubtitleText()))
        {
            shown.emplace_back(t, player->GetSubtitleText());
            onTheHud.push_back(hudText->m_text);
        }
    }
    ASSERT_EQ(shown.size(), 3u);
    const std::vector<std::pair<float, float>> spans = {{0.0f, 1.5f}, {1.5f, 5.0f}, {5.0f, 7.0f}};
    std::string across = "across the cut";
    for (int i = 1; i < 20; ++i)
        across += " across the cut";
    const std::vector<std::string> texts = {"first words", across, "the end"};
    // The long one reaches the HUD in lines, every word kept; short ones in one.
    const std::vector<std::string> lines = OrvTest::SplitLines(OrvTest::RunPython(R"(
import sys
for shown in sys.argv[1:]:
    lines = shown.split('<n>')
    print(len(lines), ' '.join(' '.join(l.split()) for l in lines))
)",
                                                                                    onTheHud)
                                                                    .output);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "1 first words");
    EXPECT_GE(std::stoi(lines[1]), 2) << onTheHud[1];
    EXPECT_EQ(lines[1].substr(lines[1].find(' ') + 1), across);
    EXPECT_EQ(lines[2], "1 the end");
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(shown[i].second, texts[i]);
        EXPECT_GT(shown[i].first + 1e-3f, spans[i].first);
        EXPECT_LT(shown[i].first, spans[i].second);
    }
    // A seek moves to the subtitle of the new time.
    ASSERT_TRUE(presentations->PlayPresentation("Spoken"));
    PastTheFadeOut();
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(player->GetSubtitleText(), "first words");
    ASSERT_TRUE(presentations->Seek(6.0));
    EXPECT_EQ(player->GetSubtitleText(), "the end");
}

// --- the fades between scenes ----------------------------------------------------------------

// Window frames through the change from a green-screen scene to a sky
// scene: numpy finds the picture darkening over a second, dark for two,
// the sky coming back over a second, and the sky only after the dark.
TEST_F(PresentationTest, ThePictureFadesOutAndInAroundTheChangeOfScene)
{
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    constexpr int kStep = 4; // every fourth pixel of each row and column
    ovApplication* app = driver->GetApp();
    app->SetScreenViewportSize(QX::ScreenBufferSizes{kWidth, kHeight, kWidth, kHeight});
    core->GetVRSelector()->SetIsHidden(true);
    const auto scene = [](int32_t sky, double duration) {
        const std::string look = Item(IStateProcessor::SkyboxID, Bytes(sky)) +
                                 Item(IStateProcessor::IsRoomOn, Bytes(static_cast<uint8_t>(0)));
        std::string stream;
        for (int k = 0; k * 0.5 <= duration + 1e-9; ++k)
            stream += Record(k * 0.5, look);
        return stream;
    };
    // -2: the green screen; 0: the first sky.
    Save("Faded", {N, N}, {Scene("Green", 3.5, scene(-2, 3.5)), Scene("Sky", 3.0, scene(0, 3.0))});
    ASSERT_TRUE(presentations->PlayPresentation("Faded"));
    std::string frames;
    std::vector<double> times;
    double now = 0.0;
    double skyStart = -1.0;
    for (int i = 0; i < 200 && presentations->GetState() == 1 && (skyStart < 0.0 || now < skyStart + 4.5); ++i)
    {
        // The application's frame: its update places the camera too.
        app->Update(0.1f);
        now += 0.1;
        if (skyStart < 0.0 && player->GetPlayingNarrationName() == "Sky")
            skyStart = now;
        app->DrawAll();
        if (skyStart < 0.0 && now < 4.5)
            continue; // the first scene's own fade in
        const std::vector<uint8_t> pixels = EngineTest::ReadWindow(kWidth, kHeight);
        for (int y = 0; y < kHeight; y += kStep)
            for (int x = 0; x < kWidth; x += kStep)
                frames.append(reinterpret_cast<const char*>(&pixels[(static_cast<size_t>(y) * kWidth + x) * 4]), 3);
        times.push_back(now);
    }
    ASSERT_GT(skyStart, 0.0);
    // Faded in, nothing stays dark.
    EXPECT_EQ(core->GetHUD()->GetFadeOpacity(), 0.0f);
    const std::string folder = OrvTest::MakeScratchDir("fades");
    OrvTest::WriteFile(folder + "/frames.bin", frames);
    std::string timeText;
    for (double t : times)
        timeText += std::to_string(t - skyStart) + " ";
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import sys
import numpy as np
t = np.array([float(v) for v in sys.argv[2].split()])
f = np.fromfile(sys.argv[1], np.uint8).reshape(len(t), int(sys.argv[3]), int(sys.argv[4]), 3).astype(float)
lum = f.mean(axis=(1, 2, 3))
chroma = f.mean(axis=(1, 2)) / np.maximum(f.mean(axis=(1, 2)).sum(axis=1, keepdims=True), 1e-9)
green = lum[np.argmin(abs(t - 0.0))]  # the frame the sky scene began in
sky = lum[-1]
print(' '.join('%.1f:%.0f' % (a, b) for a, b in zip(t, lum)), file=sys.stderr)
assert green > 40 and sky > 10, (green, sky)
cg, cs = chroma[np.argmin(abs(t - 0.0))], chroma[-1]
assert np.abs(cg - cs).sum() > 0.2, (cg, cs)
dark = lum < 0.02 * min(green, sky)
first_dark = t[dark].min()
last_dark = t[dark].max()
print('darkens at %.2f, dark until %.2f' % (first_dark, last_dark))
# A second of darkening, two seconds dark, a second of brightening.
assert 0.85 <= first_dark <= 1.15, first_dark
assert 2.85 <= last_dark <= 3.15, last_dark
assert dark[(t >= first_dark) & (t <= last_dark)].all()
out = (t > 0.0) & (t < first_dark)
assert (np.diff(lum[(t >= 0.0) & (t <= first_dark)]) < 0).all(), lum[out]
half = lum[np.argmin(abs(t - 0.5))]
assert 0.2 * green < half < 0.85 * green, (half, green)
back = (t >= last_dark) & (t <= 4.0)
assert (np.diff(lum[back]) > 0).all(), lum[back]
assert 0.2 * sky < lum[np.argmin(abs(t - 3.5))] < 0.85 * sky
assert (abs(lum[t >= 4.05] - sky) < 0.03 * sky).all()
# Before the dark only the green scene shows, after it only the sky.
lit = ~dark & (lum > 0.05 * min(green, sky))
nearer_green = np.abs(chroma - cg).sum(axis=1) < np.abs(chroma - cs).sum(axis=1)
assert nearer_green[lit & (t < first_dark)].all()
assert not nearer_green[lit & (t > last_dark)].any()
print('ok')
)",
                                                            {folder + "/frames.bin", timeText,
                                                             std::to_string(kHeight / kStep),
                                                             std::to_string(kWidth / kStep)});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("ok"), std::string::npos) << check.output;
}

// Stopped in the dark, the picture does not stay dark.
TEST_F(PresentationTest, StoppingInsideAFadeClearsIt)
{
    Save("Short", {N}, {Scene("A", 3.0)});
    ASSERT_TRUE(presentations->PlayPresentation("Short"));
    for (int i = 0; i < 15; ++i)
        Frame();
    EXPECT_EQ(core->GetHUD()->GetFadeOpacity(), 1.0f);
    presentations->ClearState();
    EXPECT_EQ(core->GetHUD()->GetFadeOpacity(), 0.0f);
}

// A scene shorter than the fade in: the picture comes back within the
// scene, lit by its last frame, at the scene's speed; longer scenes keep
// the whole two seconds.
TEST_F(PresentationTest, AScenesFadeInEndsWithTheScene)
{
    Save("Brief", {N, N, N}, {Scene("A", 0.5), Scene("B", 1.0), Scene("C", 3.0)});
    player->SetNextTimeMultiplier(1.0f);
    ASSERT_TRUE(presentations->PlayPresentation("Brief"));
    std::map<std::string, std::vector<std::pair<double, float>>> seen;
    for (int i = 0; i < 400 && presentations->GetState() == 1; ++i)
    {
        const std::string scene = player->GetPlayingNarrationName();
        const bool fadingOut = player->GetFadeOutSeconds() > 0.0f;
        Frame();
        if (!fadingOut && player->GetState() == NarrationPlayer::Playing && player->GetPlayingNarrationName() == scene)
            seen[scene].push_back({player->GetElapsedSeconds(), core->GetHUD()->GetFadeOpacity()});
    }
    EXPECT_EQ(core->GetHUD()->GetFadeOpacity(), 0.0f);
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& entry : seen)
    {
        const std::string& scene = entry.first;
        const auto& frames = entry.second;
        SCOPED_TRACE(scene);
        ASSERT_FALSE(frames.empty());
        // The frame that applies the scene's last record shows it lit.
        const double end = scene == "A" ? 0.5 : scene == "B" ? 1.0 : 3.0;
        const auto last =
            std::find_if(frames.begin(), frames.end(), [end](const auto& f) { return f.first >= end - 1e-4; });
        ASSERT_NE(last, frames.end());
        EXPECT_LT(last->second, 0.01f);
        // Dark as it starts, then lighter frame by frame.
        EXPECT_GT(frames.front().second, 0.5f);
        for (size_t k = 1; k < frames.size(); ++k)
            EXPECT_LE(frames[k].second, frames[k - 1].second);
    }
    // The long scene keeps its full fade: still dark a second in.
    const auto& c = seen["C"];
    const auto second = std::find_if(c.begin(), c.end(), [](const auto& f) { return f.first >= 0.95; });
    ASSERT_NE(second, c.end());
    EXPECT_GT(second->second, 0.99f);
}

// While the machine reports to the dashboard, the manager keeps the last
// presentation status current: 1 while a scene plays, 2 while it is paused,
// 3 when stopped, 0 at the end; nothing while it does not report.
TEST_F(PresentationTest, TheDashboardStatusFollowsThePlay)
{
    CloudXRConcierge* concierge = core->GetCloudXRConcierge();
    ASSERT_NE(concierge, nullptr);
    concierge->SetLastPresentationStatus(-1);
    Save("Short", {N}, {Scene("A", 1.0)});
    ASSERT_TRUE(presentations->PlayPresentation("Short"));
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(concierge->GetLastPresentationStatus(), -1);
    concierge->SetReportToDashboard(true);
    PastTheFadeOut();
    Frame();
    EXPECT_EQ(concierge->GetLastPresentationStatus(), 1);
    ASSERT_TRUE(player->PausePlaying());
    Frame();
    EXPECT_EQ(concierge->GetLastPresentationStatus(), 2);
    presentations->ClearState();
    EXPECT_EQ(concierge->GetLastPresentationStatus(), 3);
    ASSERT_TRUE(presentations->PlayPresentation("Short"));
    FinishScene();
    EXPECT_EQ(presentations->GetState(), 0);
    EXPECT_EQ(concierge->GetLastPresentationStatus(), 0);
    concierge->SetReportToDashboard(false);
}

// --- video export ----------------------------------------------------------------------------

// The presentation exported as it plays, at resolution 144: a free name
// beside the videos there, the narrations' time (modules are skipped), no
// results file; ffprobe reads the video.
TEST_F(PresentationTest, AnExportRecordsTheNarrationsIntoAFreeName)
{
    ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
    ConfigManager::SetIntVariable("videoCaptureResolution", 144);
    ConfigManager::SetIntVariable("captureFrameRate", 30);
    // The presenter's head and view come first: an export waits for them.
    const glm::mat4 head(1.0f);
    const glm::vec3 viewer(1.0f, 2.0f, 1.5f);
    const std::string start = Item(IStateProcessor::HeadTransform, Bytes(uint32_t(0)) + Bytes(head)) +
                              Item(IStateProcessor::NarrationViewerPosition, Bytes(viewer));
    const auto presented = [&](double duration) {
        const std::string rest = Recording(duration);
        return Record(0.0, start) + rest;
    };
    Save("Demo", {N, M, N}, {Scene("First", 1.0, presented(1.0)), Scene("Second", 1.5, presented(1.5))},
         {Module("Quiz", {1})});
    const fs::path videos = QX::FileSystem::GetAbsolutePath("x", QX::Location::UserVideos).parent_path();
    fs::create_directories(videos);
    OrvTest::WriteFile((videos / "Demo.mp4").string(), "taken");
    OrvTest::WriteFile((videos / "Demo2.mp4").string(), "taken");

    ASSERT_TRUE(presentations->PlayPresentation("Demo"));
    presentations->RecordVideo("");
    CaptureManager* capture = core->GetCaptureManager();
    KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    ovApplication* app = driver->GetApp();
    bool sawModule = false;
    for (int frame = 0; frame < 400 && (capture->GetCaptureReceiver() || presentations->GetState() == 1); ++frame)
    {
        capture->Update(1.0f / 30.0f);
        capture->DoOffScreenRender(app);
        presentations->Update(0.0);
        sawModule = sawModule || modules->IsRunning();
    }
    EXPECT_FALSE(keyFrames->GetIsCapturing());
    EXPECT_EQ(presentations->GetState(), 0);
    EXPECT_FALSE(sawModule);
    TaskManager::GetInstance()->Drain();
    const std::string video = (videos / "Demo3.mp4").string();
    ASSERT_TRUE(fs::exists(video));
    EXPECT_EQ(OrvTest::ReadFile((videos / "Demo2.mp4").string()), "taken");
    const OrvTest::ProcessResult probe =
        OrvTest::RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,duration "
                            "-of csv=p=0 " + OrvTest::ShellQuote(video));
    ASSERT_EQ(probe.exitCode, 0);
    int width = 0;
    int height = 0;
    double duration = 0.0;
    char comma = 0;
    std::istringstream(probe.output) >> width >> comma >> height >> comma >> duration;
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 144);
    EXPECT_NEAR(duration, 2.5, 2.0 / 30.0 + 1e-6);
    // No results of an export.
    const fs::path documents = QX::FileSystem::GetAbsolutePath("x", QX::Location::Documents).parent_path();
    EXPECT_TRUE(presentations->GetLastResultsPath().empty());
    if (fs::is_directory(documents))
    {
        for (const fs::directory_entry& entry : fs::directory_iterator(documents))
            EXPECT_NE(entry.path().extension(), ".csv") << entry.path();
    }
}

// --- results ----------------------------------------------------------------------------------

// Python's csv module reads the file back, as one JSON list of rows.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path)
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    print(json.dumps(list(csv.reader(f))))\n",
        {path});
    EXPECT_EQ(r.exitCode, 0);
    Json::Value root;
    std::istringstream(r.output) >> root;
    std::vector<std::vector<std::string>> rows;
    for (const Json::Value& row : root)
    {
        rows.emplace_back();
        for (const Json::Value& field : row)
            rows.back().push_back(field.asString());
    }
    return rows;
}

class PresentationResultsTest : public PresentationTest
{
protected:
    // Narration, module, narration, module: four questions worth 7, of
    // which those worth 2, 2 and 1 are answered right.
    void PlayToTheLastModule()
    {
        Save("Quiz Night", {N, M, N, M}, {Scene("One", 0.5), Scene("Two", 0.5)},
             {Module("First", {2, 2}), Module("Second", {2, 1})});
        ASSERT_TRUE(presentations->PlayPresentation("Quiz Night"));
        for (int i = 0; i < 3; ++i)
            FinishScene();
        ASSERT_EQ(presentations->GetPresentationIndex(), 3);
        ASSERT_TRUE(modules->IsRunning());
        const PresentationFile current = presentations->GetCurrentPresentation();
        const std::vector<std::string> answers = {"Heart", "Heart", "Lung", "Heart"};
        int k = 0;
        for (const LearningModule& module : current.learningModules)
            for (const auto& info : module.GetExercises())
            {
                auto* question = dynamic_cast<MultipleChoiceExerciseRecord*>(info.exercise.get());
                ASSERT_NE(question, nullptr);
                if (!question->GetIsStarted())
                    question->IExercise::Start();
                question->OnAnswer(answers[k]);
                exercises.push_back(info.exercise);
                ++k;
            }
        // What students type ends up in the file.
        exercises[0]->GetResultsRef().explanation = "a, b";
        exercises[0]->GetResultsRef().elapsedTimeSeconds = 75.4f;
        exercises[1]->GetResultsRef().selectedAnswer = "=1+1";
        exercises[1]->GetResultsRef().elapsedTimeSeconds = 6000.0f;
        exercises[2]->GetResultsRef().correctAnswer = "say \"hi\"\nthen go";
    }
    void EndIt()
    {
        modules->Stop();
        presentations->Update(0.1);
        EXPECT_EQ(presentations->GetState(), 0);
    }
    std::vector<IExercisePtr> exercises;
};

TEST_F(PresentationResultsTest, TheScoreAndEveryExerciseGoToTheResultsFile)
{
    PlayToTheLastModule();
    EndIt();
    EXPECT_EQ(PromptText(core, "promptLabel"), "You scored 5 / 7.");
    const fs::path written = presentations->GetLastResultsPath();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.parent_path(), QX::FileSystem::GetAbsolutePath("x", QX::Location::Documents).parent_path());
    EXPECT_EQ(written.filename().string().rfind("Quiz Night_", 0), 0u);
    EXPECT_EQ(written.extension(), ".csv");
    const auto rows = ReadCsv(written.string());
    ASSERT_GE(rows.size(), 8u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Total Score", " 5/7"}));
    EXPECT_EQ(rows[1], std::vector<std::string>());
    EXPECT_EQ(rows[2], (std::vector<std::string>{"Quick View"}));
    EXPECT_EQ(rows[3], (std::vector<std::string>{"Number", "Question Type", "Explanation", "Completed",
                                                 "Time (mins:secs)", "Chosen Answer", "Correct Answer",
                                                 "Points Earned", "Possible Points"}));
    struct Row
    {
        std::string number, explanation, time, chosen, correct, earned, possible;
    };
    const std::vector<Row> expected = {
        {"1", "a, b", "01:15", "\"Heart\"", "\"Heart\"", "2", "2"},
        {"2", exercises[1]->GetResults().explanation, "100:00", "'=1+1", "\"Heart\"", "2", "2"},
        {"3", exercises[2]->GetResults().explanation, "00:00", "\"Lung\"", "say \"hi\"\nthen go", "0", "2"},
        {"4", exercises[3]->GetResults().explanation, "00:00", "\"Heart\"", "\"Heart\"", "1", "1"},
    };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i + 1);
        const Row& e = expected[i];
        EXPECT_EQ(rows[4 + i], (std::vector<std::string>{e.number, "Multiple Choice", e.explanation, "Yes", e.time,
                                                          e.chosen, e.correct, e.earned, e.possible}));
    }
}

TEST_F(PresentationResultsTest, AnUnwritableFileKeepsTheScore)
{
    // Documents is a plain file: nothing can be written inside it.
    const fs::path documents = QX::FileSystem::GetAbsolutePath("x", QX::Location::Documents).parent_path();
    fs::remove_all(documents);
    fs::create_directories(documents.parent_path());
    OrvTest::WriteFile(documents.string(), "not a folder");
    PlayToTheLastModule();
    OrvTest::LogCapture log;
    EndIt();
    EXPECT_EQ(PromptText(core, "promptLabel"), "You scored 5 / 7.");
    EXPECT_TRUE(presentations->GetLastResultsPath().empty());
    EXPECT_NE(log.Text().find((documents / "Quiz Night_").string()), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(documents));
    fs::remove(documents);
}

TEST_F(PresentationResultsTest, NoModulesNoFile)
{
    Save("Talk", {N}, {Scene("Only", 0.5)});
    ASSERT_TRUE(presentations->PlayPresentation("Talk"));
    EXPECT_EQ(presentations->WriteResults(), (std::pair<int, int>{0, 0}));
    EXPECT_TRUE(presentations->GetLastResultsPath().empty());
    const fs::path documents = QX::FileSystem::GetAbsolutePath("x", QX::Location::Documents).parent_path();
    if (fs::is_directory(documents))
    {
        for (const fs::directory_entry& entry : fs::directory_iterator(documents))
            EXPECT_NE(entry.path().extension(), ".csv") << entry.path();
    }
}

// The fields a spreadsheet must read back as the text they are.
TEST(ResultsCsv, FieldsReadBackAsTheirText)
{
    const std::vector<std::string> texts = {"plain", "a, b", "say \"hi\"", "two\nlines", "=1+1", "+1", "-2", "@x",
                                            "", "a\rb", "'quoted"};
    std::string line;
    for (size_t i = 0; i < texts.size(); ++i)
        line += (i ? "," : "") + ResultsCsvField(texts[i]);
    const std::string path = OrvTest::MakeScratchDir("csv") + "/row.csv";
    OrvTest::WriteFile(path, line + "\n");
    const auto rows = ReadCsv(path);
    std::vector<std::string> want = texts;
    for (std::string& t : want)
        if (!t.empty() && std::string("=+-@").find(t[0]) != std::string::npos)
            t = "'" + t;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], want);
    // Numbers are not texts.
    EXPECT_EQ(ResultsCsvField("-3", false), "-3");
    struct Time
    {
        float seconds;
        const char* text;
    };
    for (const Time& t : std::vector<Time>{{75.4f, "01:15"}, {6000.0f, "100:00"}, {59.5f, "01:00"}, {0.0f, "00:00"},
                                           {-4.0f, "00:00"}, {NAN, "00:00"}})
        EXPECT_EQ(ResultsTime(t.seconds), t.text) << t.seconds;
}
} // namespace

// --- old formats ------------------------------------------------------------------------------

namespace
{
// A narration as presentations before version 4 hold it: records only.
PresentationFile::Narration OldScene(const std::string& name)
{
    PresentationFile::Narration n;
    n.narrationName = name;
    n.narrationDurationSeconds = 4;
    n.narrationRecording = Memory(Recording(4.0));
    n.narrationFormatVersion = 1;
    return n;
}
} // namespace

class PresentationConvertTest : public PresentationTest
{
protected:
    // Frames as the application runs them, drawn (the seek thumbnails are
    // captured from the frames), until done or 900 frames.
    int RunUntil(const std::function<bool()>& done, const std::function<void()>& each = nullptr)
    {
        ovApplication* app = driver->GetApp();
        app->SetScreenViewportSize(QX::ScreenBufferSizes{160, 120, 160, 120});
        int frames = 0;
        for (; frames < 900 && !done(); ++frames)
        {
            app->Update(1.0f / 30.0f);
            app->DrawAll();
            if (each)
                each();
        }
        return frames;
    }
    PresentationFile Stored(const std::string& title)
    {
        return presentations->ReadPresentationFile(library->GetPathFromFilename(title + ".ovp"),
                                                   QX::Location::ProgramData);
    }
    // The stored version as the file's first two bytes give it to Python.
    std::string StoredVersion(const std::string& title)
    {
        const std::string path =
            QX::FileSystem::GetAbsolutePath(library->GetPathFromFilename(title + ".ovp"), QX::Location::ProgramData)
                .string();
        const OrvTest::ProcessResult read = OrvTest::RunPython(
            "import struct, sys\nprint(struct.unpack('<H', open(sys.argv[1], 'rb').read(2))[0])", {path});
        return read.exitCode == 0 ? OrvTest::SplitLines(read.output).at(0) : read.output;
    }
    void SaveOldNarration(const std::string& name)
    {
        NarrationFile old;
        old.header.formatVersion = 4;
        old.narration.recording = Memory(Recording(3.0));
        old.narration.narrationDurationSeconds = 3;
        old.audioTrack = Memory("not really sound");
        EXPECT_FALSE(core->GetNarrationLibrary()->CreateNarrationFile(old, name).empty());
    }
};

TEST_F(PresentationConvertTest, OnePresentationIsReRecordedNarrationByNarration)
{
    SaveOld("Three", 2, {OldScene("A"), OldScene("B"), OldScene("C")});
    ASSERT_TRUE(presentations->ConvertPresentationToNewFormat("Three.ovp"));
    EXPECT_EQ(presentations->GetState(), 2);
    std::vector<std::string> converting;
    RunUntil([&] { return presentations->GetState() == 0; },
             [&] {
                 if (player->GetIsConvertingOldFormat() &&
                     (converting.empty() || converting.back() != player->GetPlayingNarrationName()))
                     converting.push_back(player->GetPlayingNarrationName());
             });
    EXPECT_EQ(converting, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(StoredVersion("Three"), "5");
    const PresentationFile converted = Stored("Three");
    EXPECT_EQ(converted.presentationOrder, Order(3, N));
    ASSERT_EQ(converted.narrations.size(), 3u);
    for (const PresentationFile::Narration& n : converted.narrations)
    {
        EXPECT_EQ(n.narrationFormatVersion, 5) << n.narrationName;
        EXPECT_EQ(n.narrationDurationSeconds, 4) << n.narrationName;
        std::string stream;
        n.narrationRecording.ReadAll(stream);
        EXPECT_EQ(stream, Recording(4.0)) << n.narrationName;
        std::vector<double> index, thumbs;
        for (const auto& e : n.narrationIndex)
            index.push_back(std::round(e.first * 10) / 10);
        for (const auto& t : n.seekThumbnails)
            thumbs.push_back(std::round(t.first * 10) / 10);
        EXPECT_EQ(index, std::vector<double>{2.1}) << n.narrationName;
        EXPECT_EQ(thumbs, (std::vector<double>{0.1, 1.1, 2.1, 3.1})) << n.narrationName;
    }

    // Modules only: version 5 at once. Already current, or encrypted: left
    // as it is, true.
    PresentationFile modulesOnly;
    modulesOnly.header.formatVersion = 4;
    modulesOnly.header.title = "Quizzes";
    modulesOnly.learningModules = {Module("Quiz", {1})};
    modulesOnly.presentationOrder = {M};
    const std::string path = OrvTest::MakeScratchDir("modules") + "/Quizzes.ovp";
    {
        QX::FileHandle out = QX::FileSystem::OpenFile(path, QX::IFile::FILE_WRITE, QX::Location::WorkingDir);
        QXSerialisation::WritePresentationFile(out, modulesOnly);
    }
    ASSERT_TRUE(library->ImportFile(path));
    OrvTest::LogCapture log;
    EXPECT_TRUE(presentations->ConvertPresentationToNewFormat("Quizzes.ovp"));
    EXPECT_EQ(presentations->GetState(), 0);
    EXPECT_NE(log.Text().find("No narrations to convert, so presentation is already converted"), std::string::npos);
    EXPECT_EQ(StoredVersion("Quizzes"), "5");
    log.Clear();
    EXPECT_TRUE(presentations->ConvertPresentationToNewFormat("Quizzes.ovp"));
    EXPECT_NE(log.Text().find("Presentation 'Quizzes' is already in new format"), std::string::npos);
    // Refused while a presentation plays; nothing there: false.
    EXPECT_FALSE(presentations->ConvertPresentationToNewFormat("Nowhere.ovp"));
}

// Three old presentations and two old narrations: a cancel during the
// second presentation lets it finish and ends at 100 %; the next run
// converts the rest, counting five items.
TEST_F(PresentationConvertTest, TheLibraryConvertsItemByItemAndCancels)
{
    // Only these five: the shipped tour goes.
    for (const auto& e : library->GetEntries())
        library->RemoveFile(library->GetPathFromFilename(e.fileName));
    ASSERT_TRUE(library->GetEntries().empty());
    for (const fs::path& file : core->GetNarrationLibrary()->GetFiles())
        core->GetNarrationLibrary()->RemoveFile(file);
    for (const char* title : {"P1", "P2", "P3"})
        SaveOld(title, 3, {OldScene(std::string(title) + "a")});
    SaveOldNarration("N1");
    SaveOldNarration("N2");
    ASSERT_EQ(core->GetNarrationLibrary()->GetFileNames().size(), 2u);

    presentations->ConvertAllPresentationsToNewFormat();
    bool cancelled = false;
    RunUntil([&] { return presentations->GetConversionPercentage() >= 100.0f; },
             [&] {
                 if (!cancelled && presentations->GetConversionName() == "P2.ovp")
                 {
                     presentations->CancelConversion();
                     cancelled = true;
                 }
             });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(presentations->GetConversionPercentage(), 100.0f);
    EXPECT_EQ(StoredVersion("P1"), "5");
    EXPECT_EQ(StoredVersion("P2"), "5");
    EXPECT_EQ(StoredVersion("P3"), "3");
    EXPECT_EQ(core->GetNarrationLibrary()->GetNarrationFormatVersion(
                  core->GetNarrationLibrary()->GetPathFromFilename("N1.ovn")),
              4);

    presentations->ConvertAllPresentationsToNewFormat();
    std::vector<std::string> seen;
    RunUntil([&] { return presentations->GetConversionPercentage() >= 100.0f; },
             [&] {
                 const auto items = presentations->GetConversionItemizedProgress();
                 if (items.first == 5 && player->GetIsConvertingOldFormat())
                 {
                     EXPECT_EQ(items.second, 5);
                     EXPECT_FLOAT_EQ(presentations->GetConversionPercentage(), 80.0f);
                     seen.push_back(presentations->GetConversionName());
                 }
             });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "narration/N2.ovn");
    for (const char* title : {"P1", "P2", "P3"})
        EXPECT_EQ(StoredVersion(title), "5") << title;
    for (const char* name : {"N1.ovn", "N2.ovn"})
        EXPECT_EQ(core->GetNarrationLibrary()->GetNarrationFormatVersion(
                      core->GetNarrationLibrary()->GetPathFromFilename(name)),
                  5)
            << name;
}

// As a user: two old narrations and an old presentation, brought to the
// current format by `orvane presentations convert`; the versions as Python
// reads the files' first bytes.
TEST_F(PresentationConvertTest, TheHostCommandConvertsTheLibrary)
{
    // Only these three, whatever earlier tests left.
    for (const auto& e : library->GetEntries())
        library->RemoveFile(library->GetPathFromFilename(e.fileName));
    NarrationLibrary* narrations = core->GetNarrationLibrary();
    for (const fs::path& file : narrations->GetFiles())
        narrations->RemoveFile(file);
    SaveOld("Lesson", 2, {OldScene("Intro"), OldScene("Body")});
    SaveOldNarration("Old1");
    SaveOldNarration("Old2");
    std::vector<std::string> files = {
        QX::FileSystem::GetAbsolutePath(library->GetPathFromFilename("Lesson.ovp"), QX::Location::ProgramData).string()};
    for (const char* name : {"Old1.ovn", "Old2.ovn"})
        files.push_back(QX::FileSystem::GetAbsolutePath(core->GetNarrationLibrary()->GetPathFromFilename(name),
                                                        QX::Location::ProgramData)
                            .string());
    driver.reset();

    const std::string host = OrvTest::ShellQuote(ORV_HOST_PATH);
    const OrvTest::ProcessResult usage = OrvTest::RunCommand(host + " presentations convert now 2>&1");
    EXPECT_EQ(usage.exitCode, 2) << usage.output;
    const OrvTest::ProcessResult headless =
        OrvTest::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + host + " presentations convert 2>&1");
    EXPECT_EQ(headless.exitCode, 1) << headless.output;
    EXPECT_NE(headless.output.find("no window could be opened"), std::string::npos) << headless.output;
    const OrvTest::ProcessResult run = OrvTest::RunCommand(host + " presentations convert 2>/dev/null");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(run.output);
    ASSERT_EQ(lines.size(), 4u) << run.output;
    EXPECT_EQ(lines[0], "1/3 Lesson.ovp (0 %)");
    EXPECT_EQ(lines[1], "2/3 narration/Old1.ovn (33 %)");
    EXPECT_EQ(lines[2], "3/3 narration/Old2.ovn (67 %)");
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import struct, sys
print(' '.join(str(struct.unpack('<H', open(f, 'rb').read(2))[0]) for f in sys.argv[1:]))
)",
                                                           files);
    ASSERT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(OrvTest::SplitLines(read.output).at(0), "5 5 5");
}

// --- subtitles --------------------------------------------------------------------------------

namespace
{
// Stands in for the speech back end on whole files: it keeps what it was
// given as <stem>.seen in its folder and answers with the JSON the test
// left there as <stem>.json.
class CannedTranscriber : public WhisperPython
{
public:
    explicit CannedTranscriber(std::string folder) : m_folder(std::move(folder)) {}
    bool TranscribeFile(const std::string& audioFile, const std::string&, std::string& json, std::string& why) override
    {
        const std::string stem = fs::path(audioFile).stem().string();
        OrvTest::WriteFile(m_folder + "/" + stem + ".seen", OrvTest::ReadFile(audioFile));
        if (!fs::exists(m_folder + "/" + stem + ".json"))
        {
            why = "no answer for " + stem;
            return false;
        }
        json = OrvTest::ReadFile(m_folder + "/" + stem + ".json");
        return true;
    }

private:
    std::string m_folder;
};
} // namespace

class PresentationSubtitlesTest : public PresentationTest
{
protected:
    void SetUp() override
    {
        PresentationTest::SetUp();
        answers = OrvTest::MakeScratchDir("transcripts");
        const std::string folder = answers;
        WhisperRunner::SetBackEndMaker([folder] { return std::make_shared<CannedTranscriber>(folder); });
    }
    void TearDown() override
    {
        WhisperRunner::SetBackEndMaker(nullptr);
        PresentationTest::TearDown();
    }
    // The task done and its completion run.
    void Generate(const std::string& fileName)
    {
        presentations->GenerateSubtitles(fileName);
        TaskManager::GetInstance()->Wait();
        TaskManager::GetInstance()->Drain();
    }
    std::string Transcriptions(const std::string& file) const
    {
        return QX::FileSystem::GetAbsolutePath("whisperTranscriptions/" + file, QX::Location::ProgramData).string();
    }
    std::string answers;
};

// Two sentences that espeak-ng says make the sound track of two narrations
// (MP3 through ffmpeg): the subtitles PocketSphinx makes of them end where
// sox finds each sentence's speech end, within half a second, on the
// presentation's time line.
TEST_F(PresentationSubtitlesTest, SpokenNarrationsGetSubtitlesWhereTheirSpeechEnds)
{
    WhisperRunner::SetBackEndMaker(nullptr);
    const std::string tool = std::string(ORV_TEST_SOURCE_DIR) + "/../foundation/voxels/autoannotation/spokentrack.py";
    const std::string track = answers + "/track.wav";
    const OrvTest::ProcessResult made = OrvTest::RunPythonFile(
        tool, {"make", track, "The heart pumps blood through the body.", "Red cells carry oxygen to every organ."});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult mp3 = OrvTest::RunCommand("ffmpeg -loglevel error -y -i " + OrvTest::ShellQuote(track) +
                                                           " -codec:a libmp3lame -b:a 64k " +
                                                           OrvTest::ShellQuote(answers + "/track.mp3") + " 2>&1");
    ASSERT_EQ(mp3.exitCode, 0) << mp3.output;
    PresentationFile::Narration first = Scene("First", 12), second = Scene("Second", 12);
    first.narrationAudioTrack = Memory(OrvTest::ReadFile(answers + "/track.mp3"));
    second.narrationAudioTrack = Memory(OrvTest::ReadFile(answers + "/track.mp3"));
    Save("Anatomy", {N, N}, {first, second});
    OrvTest::LogCapture log;
    Generate("Anatomy.ovp");
    EXPECT_EQ(log.Text().find("not transcribed"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("Whisper didn't"), std::string::npos) << log.Text();
    const OrvTest::ProcessResult checked = OrvTest::RunPythonFile(
        tool, {"check", track + ".spans.json", Transcriptions("AnatomyTranscription.json"), "0", "12"});
    EXPECT_EQ(checked.output, "ok\n") << OrvTest::ReadFile(Transcriptions("AnatomyTranscription.json"));
}

TEST_F(PresentationSubtitlesTest, NarrationsAreTranscribedOntoThePresentationsTimeLine)
{
    PresentationFile::Narration first = Scene("First", 30), second = Scene("Second", 45);
    first.narrationAudioTrack = Memory("first narration's mp3");
    second.narrationAudioTrack = Memory("second narration's mp3");
    Save("Talk", {N, N}, {first, second});
    OrvTest::WriteFile(answers + "/Talk0.json",
                       R"({"0": {"text": "Hello", "end": 1.5, "start": 0.0}, "1": {"text": "there", "end": 29.0}})");
    OrvTest::WriteFile(answers + "/Talk1.json", R"({"0": {"text": "one", "end": 2.0}, "1": {"text": "two", "end": 10.0},
                       /* the runner's own note */ "2": {"text": "three", "end": 44.5}})");
    // A leftover of an earlier run goes first.
    const std::string leftover = QX::FileSystem::GetAbsolutePath("whisperInput", QX::Location::ProgramData).string();
    fs::create_directories(leftover);
    OrvTest::WriteFile(leftover + "/Talk.mp3", "old");
    Generate("Talk.ovp");
    EXPECT_FALSE(fs::exists(leftover + "/Talk.mp3"));
    EXPECT_EQ(OrvTest::ReadFile(answers + "/Talk0.seen"), "first narration's mp3");
    EXPECT_EQ(OrvTest::ReadFile(answers + "/Talk1.seen"), "second narration's mp3");
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import json, sys
r = json.load(open(sys.argv[1]))
print(sorted(r, key=int), [sorted(v) for v in r.values()] == [['end', 'text']] * len(r))
print(' '.join('%s:%g' % (r[k]['text'], r[k]['end']) for k in sorted(r, key=int)))
)",
                                                           {Transcriptions("TalkTranscription.json")});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(read.output);
    ASSERT_EQ(lines.size(), 2u) << read.output;
    EXPECT_EQ(lines[0], "['0', '1', '2', '3', '4'] True");
    EXPECT_EQ(lines[1], "Hello:1.5 there:29 one:32 two:40 three:74.5");
    // The working files went.
    for (const char* file : {"Talk0Transcription.json", "Talk1Transcription.json"})
        EXPECT_FALSE(fs::exists(Transcriptions(file))) << file;
    EXPECT_FALSE(fs::exists(leftover + "/Talk0.mp3"));

    // A runner's answer that does not parse: the rest is still merged and
    // the failure said. The new file comes in whole beside the old one: a
    // reader that has the old one open (a player, a host's script) reads it
    // to its end unchanged.
    const std::string before = OrvTest::ReadFile(Transcriptions("TalkTranscription.json"));
    std::ifstream reading(Transcriptions("TalkTranscription.json"), std::ios::binary);
    OrvTest::WriteFile(answers + "/Talk1.json", "{\"0\": {\"text\": \"one\",");
    OrvTest::LogCapture failed;
    Generate("Talk.ovp");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reading), {}), before);
    EXPECT_NE(failed.Text().find("We failed to properly process subtitles for the narration"), std::string::npos);
    EXPECT_NE(OrvTest::ReadFile(Transcriptions("TalkTranscription.json")).find("there"), std::string::npos);

    // No narrations: the JSON null, and success.
    Save("Silent", {M}, {}, {Module("Quiz", {1})});
    OrvTest::LogCapture quiet;
    Generate("Silent.ovp");
    const OrvTest::ProcessResult empty = OrvTest::RunPython(
        "import json, sys\nprint(json.load(open(sys.argv[1])))", {Transcriptions("SilentTranscription.json")});
    EXPECT_EQ(OrvTest::SplitLines(empty.output).at(0), "None");
    EXPECT_EQ(quiet.Text().find("Whisper didn't"), std::string::npos);
}

// Two presentations of one title in files of their own names, whose
// narrations last longer than their stored whole seconds (2.9 s stored 2,
// 1.8 s stored 1): each gets its own subtitle file under its file's name, and
// python, reading the library's file and its recordings' records, finds every
// scene's subtitles moved by the true lengths before it; played, the subtitle
// shown at each frame is the one the player's clock falls in.
TEST_F(PresentationSubtitlesTest, SubtitlesRunOnThePlayersClockUnderTheFilesName)
{
    const auto scene = [](const std::string& name, double length, const std::string& audio) {
        PresentationFile::Narration n;
        n.narrationName = name;
        n.narrationDurationSeconds = static_cast<int32_t>(length);
        std::string stream = Recording(std::floor(length * 2.0) / 2.0);
        stream += Record(length, Item(IStateProcessor::RoomBrightness, Bytes(2.0f)));
        n.narrationRecording = Memory(stream);
        n.narrationAudioTrack = Memory(audio);
        n.narrationFormatVersion = 5;
        return n;
    };
    SaveOld("Anatomy", 5, {scene("A", 2.9, "a"), scene("B", 1.8, "b"), scene("C", 2.0, "c")}, "Cardio");
    SaveOld("Anatomy", 5, {scene("D", 1.5, "d")}, "Neuro");
    const std::vector<std::pair<std::string, std::string>> canned = {
        {"Cardio0", "first"}, {"Cardio1", "second"}, {"Cardio2", "third"}, {"Neuro0", "elsewhere"}};
    for (const auto& answer : canned)
        OrvTest::WriteFile(answers + "/" + answer.first + ".json",
                           "{\"0\": {\"text\": \"" + answer.second + "\", \"end\": 0.5}}");
    Generate("Cardio.ovp");
    Generate("Neuro.ovp");
    EXPECT_FALSE(fs::exists(Transcriptions("AnatomyTranscription.json")));
    EXPECT_NE(OrvTest::ReadFile(Transcriptions("NeuroTranscription.json")).find("elsewhere"), std::string::npos);

    ConfigManager::SetBoolVariable("enableSubtitles", true);
    ASSERT_TRUE(presentations->PlayPresentation("Cardio"));
    std::string shown;
    for (int i = 0; i < 200 && presentations->GetState() == 1; ++i)
    {
        Frame();
        shown += std::to_string(presentations->GetElapsedSeconds()) + " " + player->GetSubtitleText() + "\n";
    }
    const std::string frames = answers + "/frames.txt";
    OrvTest::WriteFile(frames, shown);
    const fs::path file =
        QX::FileSystem::GetAbsolutePath(library->GetPathFromFilename("Cardio.ovp"), QX::Location::ProgramData);
    const OrvTest::ProcessResult checked = OrvTest::RunPython(R"(
import json, struct, sys
sys.path.insert(0, sys.argv[1])
import presentationlibrary as pl
def length(recording):
    at, last = 0, 0.0
    while len(recording) - at >= 12:
        t, n = struct.unpack_from('<dI', recording, at)
        if n > len(recording) - at - 12:
            break
        at, last = at + 12 + n, t
    return last
lengths = [length(n['recording']) for n in pl.read(open(sys.argv[2], 'rb').read())['narrations']]
subs = json.load(open(sys.argv[3]))
ends = [0.5 + sum(lengths[:k]) for k in range(len(lengths))]
got = [subs[str(k)]['end'] for k in range(len(subs))]
if len(got) != len(ends) or any(abs(g - e) > 1e-4 for g, e in zip(got, ends)):
    print('ends', got, 'not', ends)
texts = [subs[str(k)]['text'] for k in range(len(subs))]
seen = 0
for line in open(sys.argv[4]):
    t, _, text = line.rstrip('\n').partition(' ')
    t = float(t)
    # A scene change shows nothing through its fades: away from the
    # changes and the subtitles' ends only.
    starts = [sum(lengths[:k]) for k in range(len(lengths) + 1)]
    if any(abs(t - b) < 0.15 for b in ends + starts):
        continue
    want = next((texts[k] for k, e in enumerate(ends) if t < e), texts[-1])
    seen += 1
    if text != want:
        print('at %.2f s %r, not %r' % (t, text, want))
        break
print('ok' if seen > 30 else 'only %d frames' % seen)
)",
                                                              {std::string(ORV_TEST_SOURCE_DIR) +
                                                                   "/../datalibraries/presentationlibrary",
                                                               file.string(), Transcriptions("CardioTranscription.json"),
                                                               frames});
    EXPECT_EQ(checked.output, "ok\n") << OrvTest::ReadFile(Transcriptions("CardioTranscription.json"));
}

// Version 3 and below: the narrator's voice of the whole presentation as one
// 12000 Hz wave file (Python's wave), and the runner's JSON as it is.
TEST_F(PresentationSubtitlesTest, OldPresentationsGoAsOneWaveFile)
{
    const std::string voice = Item(IStateProcessor::UserAudioBuffer,
                                   Bytes(uint32_t(0)) + Bytes(0.0) + Bytes(uint32_t(2708)) + std::string(2708, '\x22'));
    PresentationFile::Narration a = OldScene("A"), b = OldScene("B");
    a.narrationRecording = Memory(Record(0.0, voice) + Record(0.5, voice));
    b.narrationRecording = Memory(Record(0.0, voice));
    SaveOld("Lecture", 3, {a, b});
    const std::string answer = "{\"0\": {\"text\": \"as the runner wrote it\", \"end\": 3.25, \"start\": 0.5}}\n";
    OrvTest::WriteFile(answers + "/Lecture.json", answer);
    Generate("Lecture.ovp");
    EXPECT_EQ(OrvTest::ReadFile(Transcriptions("LectureTranscription.json")), answer);
    const OrvTest::ProcessResult wave = OrvTest::RunPython(
        "import sys, wave\nw = wave.open(sys.argv[1])\nprint(w.getframerate(), w.getnframes())",
        {answers + "/Lecture.seen"});
    ASSERT_EQ(wave.exitCode, 0) << wave.output;
    EXPECT_EQ(OrvTest::SplitLines(wave.output).at(0), "12000 4062");
}
