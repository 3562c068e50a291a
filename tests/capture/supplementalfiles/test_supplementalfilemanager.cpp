// The slides on the room's screen in a running engine: a deck of library
// files written by Python (PIL), stepped through alone and in a session,
// letterboxed as numpy does it, and, during a presentation, the slide the
// recorded shared state names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "common/testsupport.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/clientprobe.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "virtualdisplay/virtualdisplay.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxgui/guilabel.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"

namespace
{
namespace fs = boost::filesystem;

// Gives an empty string when there is no prompt root, no element of that name, or the element
// found is not a GUILabel: the cast of a null or of another type gives null. A comparison with the
// expected text then fails as an ordinary mismatch, without a null being followed.
std::string PromptText(Core* core, const char* name)
{
    GUIElement* root = core->GetMenuStateMachine()->GetPromptRoot();
    const GUILabel* label = root ? dynamic_cast<const GUILabel*>(root->FindElement(name)) : nullptr;
    return label ? label->m_text : std::string();
}
// The warning prompt is on the virtual display (its view 7).
bool Warning(Core* core)
{
    // Both halves are needed: the view being visible does not say which prompt it holds, and the
    // label's text does not say that the prompt is on the display.
    return core->GetVirtualDisplay()->IsViewVisible(7) &&
           PromptText(core, "promptLabel") == "Video slides are currently not supported in multiplayer.";
}
void PressPrompt(Core* core, const char* action)
{
    // Answers a prompt by dispatching the action name, such as "promptOption3", so no pointer
    // position is involved. The task manager is updated before returning because callers look at
    // the prompt's visibility straight afterwards.
    QX::BasicEvents::GUIAction event;
    event.m_action = action;
    event.m_isOngoing = true;
    core->GetEventManager()->Dispatch(event, 128);
    TaskManager::GetInstance()->Update();
}

// The raster's pixels row by row, without padding.
std::string Pixels(const Raster& r)
{
    // Copies width times bytes per pixel from the start of each row, which drops the padding that
    // numpy's tobytes() does not have. A 30 pixel RGB8 row gives 90 bytes although it is stored in
    // 92. Rows keep their stored order, bottom first, as in the ".expected" files.
    const glm::ivec3 size = r.GetSize();
    const size_t row = static_cast<size_t>(size.x) * r.GetBytesPerVoxel();
    std::string bytes;
    for (int y = 0; y < size.y; ++y)
        bytes.append(reinterpret_cast<const char*>(r.GetScanLinePtr(y, 0)), row);
    return bytes;
}

// Makes PNGs with PIL (name, width, height, seed) and writes beside each
// "<name>.expected": numpy's letterbox of PIL's decode, bottom row first,
// and "<name>.size": the canvas size.
const char* const kMakeSlides = R"(
import sys
import numpy as np
from PIL import Image
folder = sys.argv[1]
for spec in sys.argv[2:]:
    name, w, h, seed = spec.split(':')
    w, h = int(w), int(h)
    rng = np.random.default_rng(int(seed))
    pixels = rng.integers(1, 256, size=(h, w, 3), dtype=np.uint8)
    Image.fromarray(pixels, 'RGB').save(folder + '/' + name)
    decoded = np.asarray(Image.open(folder + '/' + name).convert('RGB'))
    if w / h >= 1.5:
        cw, ch = w, int(np.float32(w) * np.float32(0.6666667))
    else:
        cw, ch = int(np.float32(h) * np.float32(1.5)), h
    canvas = np.zeros((ch, cw, 3), dtype=np.uint8)
    x, y = (cw - w) // 2, int((ch - h) * 0.5)
    up = np.flipud(decoded)
    canvas[y:y + h, x:x + w] = up
    open(folder + '/' + name + '.expected', 'wb').write(canvas.tobytes())
    open(folder + '/' + name + '.size', 'w').write('%d %d %d %d' % (cw, ch, x, y))
print('ok')
)";

// Runs each test in an engine of its own with a private scratch folder. The driver owns the
// engine, and the raw pointers beside it are borrowed from the core, so they are valid only until
// the driver is reset.
class SlidesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scratch = OrvTest::MakeScratchDir("slides");
        // A program data folder of its own: the library starts empty.
        setenv("ORVANE_PROGRAM_DATA", (scratch + "/programdata").c_str(), 1);
        driver = EngineTest::StartWithWindow();
        // A fatal failure here skips the test body, but TearDown still runs, then with core still
        // null.
        ASSERT_TRUE(driver);
        core = driver->GetApp()->GetCore();
        slides = core->GetSupplementalFileManager();
        library = core->GetSupplementalLibrary();
        room = core->GetRoom();
        ASSERT_TRUE(slides && library && room);
    }
    void TearDown() override
    {
        // The probe puts the client back to disconnected while the engine still exists, so a
        // session entered by a test is over before shutdown begins. The null check covers a SetUp
        // that ended before core was set.
        if (MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr)
            MultiplayerClientProbe::Enter(*client, MultiplayerClient::Disconnected, -1, false);
        // The engine goes before the variable is unset, so nothing it does while closing can see a
        // different program data folder.
        driver.reset();
        unsetenv("ORVANE_PROGRAM_DATA");
    }

    // Files added to the library folder "supplemental/<deck>", in order, made
    // active; the deck as the library lists it.
    std::vector<std::string> MakeDeck(const std::string& deck, const std::vector<std::string>& specs,
                                      const std::vector<std::string>& videos = {}, const std::vector<int>& order = {})
    {
        // The script takes the output folder first and the picture specs after it, each as
        // name:width:height:seed.
        std::vector<std::string> args = specs;
        args.insert(args.begin(), scratch);
        const OrvTest::ProcessResult made = OrvTest::RunPython(kMakeSlides, args);
        // The checks in this helper are EXPECT and not ASSERT, because gtest's fatal assertions
        // need a function returning void.
        EXPECT_EQ(made.output, "ok\n");
        std::vector<std::string> files;
        // The file name is the part of the spec before the first colon: "a.png:30:20:1" gives
        // "a.png".
        for (const std::string& spec : specs)
            files.push_back(spec.substr(0, spec.find(':')));
        for (const std::string& video : videos)
        {
            // Only the name makes this a video; the content is plain text that no decoder could
            // play.
            OrvTest::WriteFile(scratch + "/" + video, "not really a video");
            files.push_back(video);
        }
        if (!deck.empty())
            library->AddFolder(deck);
        // The order holds indexes into files, where pictures come first and videos after them, and
        // needs one entry per file. With pictures a.png and d.png and videos b.mp4 and c.mp4, {0,
        // 2, 3, 1} adds a, b, c, d. When it is empty, files are added as listed.
        for (size_t i = 0; i < files.size(); ++i)
            library->AddFile(scratch + "/" + files[order.empty() ? i : order[i]], deck.empty() ? "" : deck + "/");
        library->SetActiveFilesList(deck);
        // An update of zero seconds lets the slide manager run once after the active list changed,
        // without time passing, before a test asks for its position.
        slides->Update(0.0f);
        // The names are read back from the library and not copied from files, so a caller
        // comparing them checks what was really added and in which order.
        std::vector<std::string> names;
        for (const fs::path& p : library->GetActiveFilesList())
            names.push_back(p.filename().string());
        return names;
    }
    std::string Expected(const std::string& name) const { return OrvTest::ReadFile(scratch + "/" + name + ".expected"); }
    std::vector<int> CanvasOf(const std::string& name) const
    {
        // Holds canvas width, canvas height, and the picture's x and y on it. The vector starts at
        // zero, so an unreadable file gives zeros and fails the comparison.
        std::vector<int> v(4);
        std::istringstream(OrvTest::ReadFile(scratch + "/" + name + ".size")) >> v[0] >> v[1] >> v[2] >> v[3];
        return v;
    }
    // The slide on the screen, or "" when the screen shows none.
    std::string Shown() const { return room->GetDisplayState() == 1 ? Pixels(room->GetSlideRaster()) : ""; }

    // Replacing the driver leaves the five pointers below stale; a test that does so has to fetch
    // those it uses again, core above all, since TearDown reads it.
    std::unique_ptr<ExecutionDriver> driver;
    Core* core = nullptr;
    SupplementalFileManager* slides = nullptr;
    SupplementalLibrary* library = nullptr;
    RoomManager* room = nullptr;
    std::string scratch;
};

// With three files there are positions 0 to 2 for the files and position 3 for an empty screen.
TEST_F(SlidesTest, ThreeFilesCycleThroughFourPositions)
{
    const std::vector<std::string> deck = MakeDeck("", {"a.png:30:20:1", "b.png:20:20:2", "c.png:60:20:3"});
    ASSERT_EQ(deck, (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(slides->GetSlideIndex(), 3);
    struct Case
    {
        int index;
        bool forward;
        int position;
        std::string shown; // "" : the empty position
    };
    // Any index past the empty position goes to the first file, and one below zero goes to the
    // empty position. It is not a modulo: 9 gives 0, where 9 mod 4 would give 1. The cases share
    // one manager, so each also moves away from the slide left by the case before.
    const std::vector<Case> cases = {
        {0, true, 0, "a.png"},  {1, true, 1, "b.png"}, {3, true, 3, ""},  {4, true, 0, "a.png"},
        {2, false, 2, "c.png"}, {-1, false, 3, ""},    {9, true, 0, "a.png"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        slides->SetSlideIndex(c.index, c.forward);
        EXPECT_EQ(slides->GetSlideIndex(), c.position);
        EXPECT_EQ(slides->GetDisplayImageName(), c.shown);
        EXPECT_EQ(Shown(), c.shown.empty() ? "" : Expected(c.shown));
    }
}

TEST_F(SlidesTest, PicturesAreLetterboxedOntoThreeByTwo)
{
    MakeDeck("shapes", {"wide.png:300:100:4", "square.png:100:100:5", "tall.png:33:80:6", "exact.png:90:60:7"});
    struct Case
    {
        std::string name;
        std::vector<int> canvas; // width, height, x, y
    };
    // Worked by hand from the 3:2 rule. A picture at least that wide keeps its width: 300 x 100
    // needs 200 rows, so it sits at y = (200 - 100) / 2 = 50. A narrower one keeps its height: 33
    // x 80 needs 120 columns, and x = (120 - 33) / 2 is cut from 43.5 to 43. At 90 x 60 the ratio
    // is exact and no bar appears.
    const std::vector<Case> cases = {{"wide.png", {300, 200, 0, 50}},
                                     {"square.png", {150, 100, 25, 0}},
                                     {"tall.png", {120, 80, 43, 0}},
                                     {"exact.png", {90, 60, 0, 0}}};
    const SupplementalLibrary::PathList files = library->GetActiveFilesList();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Checks the script's own geometry against the table first, so a mismatch further down
        // points at the engine and not at the reference.
        EXPECT_EQ(CanvasOf(c.name), c.canvas);
        slides->SetDisplayImage("supplemental/shapes/" + c.name);
        const Raster& shown = room->GetSlideRaster();
        EXPECT_EQ(shown.GetSize(), glm::ivec3(c.canvas[0], c.canvas[1], 1));
        EXPECT_EQ(shown.GetDataType(), Raster::RGB8);
        // Comparing inside EXPECT_TRUE keeps a failure from printing two whole pictures of binary
        // bytes.
        EXPECT_TRUE(Pixels(shown) == Expected(c.name));
    }
    // A missing file changes nothing; an empty path clears the screen.
    slides->SetDisplayImage("supplemental/shapes/gone.png");
    // The name is still that of the last case in the loop, which shows that the failed load did
    // not clear the screen.
    EXPECT_EQ(slides->GetDisplayImageName(), "exact.png");
    slides->SetDisplayImage(std::string());
    EXPECT_EQ(room->GetDisplayState(), 0);
    EXPECT_EQ(slides->GetDisplayImageName(), "");
}

// Videos are skipped in the direction of travel, and a run of several gives a single prompt. The
// steps build on each other: the answer given to one prompt decides whether the next move warns.
TEST_F(SlidesTest, ASessionStepsOverVideosWithOneWarning)
{
    const std::vector<std::string> deck =
        MakeDeck("", {"a.png:30:20:1", "d.png:30:20:2"}, {"b.mp4", "c.mp4"}, {0, 2, 3, 1});
    ASSERT_EQ(deck, (std::vector<std::string>{"a.png", "b.mp4", "c.mp4", "d.png"}));
    MultiplayerClient* client = core->GetMultiplayerClient();
    MultiplayerClientProbe::Enter(*client, MultiplayerClient::Connected, 2, false);
    // Each move that steps over a video warns, until "Do Not Warn".
    slides->SetSlideIndex(1, true);
    // Position 1 is b.mp4 and 2 is c.mp4, so moving forward ends on d.png at 3.
    EXPECT_EQ(slides->GetSlideIndex(), 3);
    EXPECT_TRUE(Warning(core));
    EXPECT_EQ(PromptText(core, "option1Label"), "Do Not Warn");
    EXPECT_EQ(PromptText(core, "option3Label"), "Ok");
    PressPrompt(core, "promptOption3"); // Ok
    EXPECT_FALSE(Warning(core));

    // Going backward from c.mp4 passes b.mp4 as well and ends on a.png at 0. "Ok" only closed the
    // earlier prompt, so this move warns again.
    slides->SetSlideIndex(2, false);
    EXPECT_EQ(slides->GetSlideIndex(), 0);
    EXPECT_TRUE(Warning(core));
    PressPrompt(core, "promptOption1"); // Do Not Warn
    EXPECT_FALSE(Warning(core));

    // Repeats the first move, which warned before; only the "Do Not Warn" answer differs now.
    slides->SetSlideIndex(1, true);
    EXPECT_EQ(slides->GetSlideIndex(), 3);
    EXPECT_FALSE(Warning(core));
    // No video in the way: no warning.
    slides->SetSlideIndex(0, true);
    EXPECT_EQ(slides->GetSlideIndex(), 0);
    // A video chosen in a session is neither shown nor shared.
    MultiplayerClientProbe::DropOutgoing(*client);
    // The queue was emptied just before, so a datagram found below could only come from this call
    // and not from the earlier slide moves.
    slides->SetDisplayImage("supplemental/mixed/b.mp4");
    TaskManager::GetInstance()->Update();
    EXPECT_EQ(slides->GetDisplayImageName(), "");
    EXPECT_TRUE(MultiplayerClientProbe::Datagrams(*client).empty());
}

// During a presentation the screen follows the slide the replayed shared
// state names: a presentation entry of that name, nothing for a path.
TEST_F(SlidesTest, APresentationsSlidesFollowTheSharedName)
{
    // The slide and the canary have different seeds and shapes, so their pixels cannot be mistaken
    // for each other.
    const OrvTest::ProcessResult made =
        OrvTest::RunPython(kMakeSlides, {scratch, "slide.png:300:100:8", "x.png:30:20:9"});
    ASSERT_EQ(made.output, "ok\n");
    // A canary where "../x.png" would lead from the library folder.
    fs::create_directories(QX::FileSystem::GetAbsolutePath("supplemental", QX::Location::ProgramData));
    // If the path were followed, this picture would reach the screen and be noted as "other" in
    // the loop below.
    fs::copy_file(scratch + "/x.png", QX::FileSystem::GetAbsolutePath("x.png", QX::Location::ProgramData),
                  fs::copy_options::overwrite_existing);
    // Builds one shared state packet in memory byte order: a 4-byte item id, a 4-byte name length,
    // the name without a terminator, and an 8-byte zero. "slide.png" gives 4 + 4 + 9 + 8 = 25
    // bytes; an empty name still gives 16.
    const auto item = [](const std::string& name) {
        const uint32_t id = IStateProcessor::SupplementalImage;
        const int32_t length = static_cast<int32_t>(name.size());
        const uint64_t bytes = 0;
        return std::string(reinterpret_cast<const char*>(&id), 4) +
               std::string(reinterpret_cast<const char*>(&length), 4) + name +
               std::string(reinterpret_cast<const char*>(&bytes), 8);
    };
    // Wraps a packet as the recording stores it: an 8-byte time in seconds, a 4-byte packet size,
    // then the packet. The 25-byte packet above becomes 37 bytes.
    const auto record = [](double t, const std::string& packet) {
        const uint32_t n = static_cast<uint32_t>(packet.size());
        return std::string(reinterpret_cast<const char*>(&t), 8) + std::string(reinterpret_cast<const char*>(&n), 4) +
               packet;
    };
    // One change per second. The last record has no packet; its time of 4.0 carries the recording
    // on for a second after the name is cleared, leaving time for the empty screen to be seen.
    const std::string stream = record(0.0, item("slide.png")) + record(1.0, item("../x.png")) +
                               record(2.0, item("slide.png")) + record(3.0, item("")) + record(4.0, "");
    PresentationFile::Narration scene;
    scene.narrationName = "Talk";
    scene.narrationRecording = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    scene.narrationRecording.Write(stream.data(), stream.size());
    scene.narrationFormatVersion = 5;
    PresentationFile::SupplementaryFile file;
    // Has to equal the name in the packets, since the slide is looked up among the presentation's
    // entries by that name.
    file.name = "slide.png";
    file.format = PresentationFile::PNG;
    const std::string png = OrvTest::ReadFile(scratch + "/slide.png");
    file.file = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    file.file.Write(png.data(), png.size());
    ASSERT_FALSE(core->GetPresentationLibrary()
                     ->CreatePresentationFile("Slides", "", "", 0, {}, {file}, {PresentationFile::NarrationItem},
                                              {scene}, {})
                     .empty());
    PresentationManager* presentations = core->GetPresentationManager();
    ASSERT_TRUE(presentations->PlayPresentation("Slides"));
    std::vector<std::pair<double, std::string>> seen;
    // At most 75 steps of 0.1 s, that is 7.5 s for a recording of 4 s, so a presentation that
    // never ends cannot hang the test.
    for (int i = 0; i < 75 && presentations->GetState() == 1; ++i)
    {
        // The player moves first so that the slide manager, updated next, can already act on a
        // name replayed in this same step.
        core->GetNarrationPlayer()->Update(0.1f);
        slides->Update(0.1f);
        presentations->Update(0.1);
        // The scene before stays while the fade out darkens it.
        if (core->GetNarrationPlayer()->GetElapsedSeconds() == 0.0)
            continue;
        const std::string shown = Shown();
        const std::string what = shown.empty() ? "" : shown == Expected("slide.png") ? "slide" : "other";
        // Only changes are kept, with the time each was first seen, so a slide that stays up for
        // many steps gives one entry.
        if (seen.empty() || seen.back().second != what)
            seen.emplace_back(core->GetNarrationPlayer()->GetElapsedSeconds(), what);
    }
    // slide, nothing for the path, slide again, nothing.
    ASSERT_EQ(seen.size(), 4u);
    // The size check above makes indexing this list by the entries of seen valid.
    const std::vector<std::string> want = {"slide", "", "slide", ""};
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_EQ(seen[i].second, want[i]) << i;
        // The first look comes after one 0.1 s step, and a later change can be noticed up to one
        // step late; 0.11 allows for that and a little rounding.
        EXPECT_NEAR(seen[i].first, static_cast<double>(i), 0.11) << i;
    }
}
} // namespace

// A narration begun while a slide is up records it by name first and lists
// it among the files it needs (python reads the file); played in a fresh
// engine, the screen shows that slide again, pixel for pixel as numpy
// letterboxes PIL's decode.
TEST_F(SlidesTest, ANarrationBegunUnderASlideShowsItAgainInAFreshEngine)
{
    MakeDeck("", {"other.png:30:20:9", "slide.png:300:100:8"});
    // Index 1 is slide.png, the second file added. It has to be up before recording starts,
    // because the test is about state that exists already and not about a change made during the
    // recording.
    slides->SetSlideIndex(1, true);
    ASSERT_EQ(Shown(), Expected("slide.png"));
    NarrationPlayer* player = core->GetNarrationPlayer();
    player->RecordWithCountdown("Lesson");
    // Waits up to 8 half-second updates, 4 s in all, for the countdown to end.
    for (int i = 0; i < 8 && player->GetState() != NarrationPlayer::Recording; ++i)
        player->Update(0.5f);
    ASSERT_EQ(player->GetState(), NarrationPlayer::Recording);
    ovApplication* app = driver->GetApp();
    // Thirty frames of a thirtieth of a second record about one second, with drawing included as
    // in normal running.
    for (int frame = 0; frame < 30; ++frame)
    {
        app->Update(1.0f / 30.0f);
        app->DrawAll();
    }
    ASSERT_TRUE(player->StopRecording());
    player->SaveRecording();
    ASSERT_EQ(player->GetState(), NarrationPlayer::Idle);
    const fs::path saved = core->GetNarrationLibrary()->GetPathFromFilename("Lesson.ovn");
    ASSERT_FALSE(saved.empty());
    const std::string file = QX::FileSystem::GetAbsolutePath(saved, QX::Location::ProgramData).string();
    // Reads the saved file independently of the engine. The first record's packet is unpacked as
    // id, name length, name and a closing 8-byte number, the same layout the presentation test
    // writes by hand.
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import struct, sys
here, statesync, path = sys.argv[1], sys.argv[2], sys.argv[3]
sys.argv = [sys.argv[0], '-', '-', statesync]
sys.path.insert(0, here)
import narrationfiles as nf
m = nf.read_narration(nf.read(path))
print('files', m['supplementaryFilePaths'])
packet = nf.records(m['recording'])[0][2]
item, n = struct.unpack_from('<Ii', packet, 0)
print('first', item, packet[8:8 + n].decode(), struct.unpack_from('<Q', packet, 8 + n)[0])
)",
                                                           {std::string(ORV_TEST_SOURCE_DIR) + "/../../narration/narrationfile",
                                                            std::string(ORV_TEST_SOURCE_DIR) + "/../../statesync", file});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(read.output, "files ['slide.png']\nfirst " + std::to_string(IStateProcessor::SupplementalImage) +
                               " slide.png 0\n");

    // A fresh engine over the same folders: nothing of the slide until the
    // narration plays.
    driver.reset();
    // The variable still names the same scratch folder, so this engine finds the saved narration.
    // Only core, room and player are fetched again; slides and library still refer to the engine
    // that is gone and must not be used from here on.
    driver = EngineTest::StartWithWindow();
    ASSERT_TRUE(driver);
    app = driver->GetApp();
    core = app->GetCore();
    room = core->GetRoom();
    player = core->GetNarrationPlayer();
    // Without this check, a slide already on the screen at start would let the loop below pass
    // with nothing replayed.
    ASSERT_NE(Shown(), Expected("slide.png"));
    ASSERT_TRUE(player->Play("Lesson"));
    bool shown = false;
    // Stops at the first matching frame, when the player leaves states 2 and 3, or after 600
    // frames, which is 20 s of engine time.
    for (int frame = 0; frame < 600 && !shown && (player->GetState() == 2 || player->GetState() == 3); ++frame)
    {
        app->Update(1.0f / 30.0f);
        app->DrawAll();
        shown = Shown() == Expected("slide.png");
    }
    EXPECT_TRUE(shown);
}

