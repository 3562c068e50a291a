// The session commands (confetti, message, find cells, television slide)
// through the command socket of a running engine (Xvfb): python over libnng
// (nngpeer.py) and nngcat send them. config.xml is read back by python's
// xml.etree, slides come from a Flask slide service whose PNGs PIL writes,
// and the television canvas is checked against numpy's padding of the
// saved file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/confettimanager.h"
#include "engine/core.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "hud/hud.h"
#include "ipc/ipccommands.h"
#include "enginetestsupport.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/roommanager.h"
#include "statesync/istateprocessor.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtimer.h"
#include "vrselector/vrselector.h"

#include "ipcsession.h"

namespace IPCTests
{
namespace
{
// "ovFindCellSize" as config.xml holds it, read by python; "none" without.
std::string StoredCellSize()
{
    const std::string path =
        (QX::FileSystem::GetLocationRoot(QX::Location::LocalAppData) / "config.xml").string();
    // The script prints the value through python's float(), so the callers compare against forms
    // such as "7.0" and "200.0" whatever way the file spells the number. If several elements carry
    // the name, the first one counts.
    const OrvTest::ProcessResult read = OrvTest::RunCommand(
        "/usr/bin/python3 -c " +
        OrvTest::ShellQuote("import sys, xml.etree.ElementTree as E\n"
                            "v = [e.get('value') for e in E.parse(sys.argv[1]).getroot().iter('float')"
                            " if e.get('name') == 'ovFindCellSize']\n"
                            "print(float(v[0]) if v else 'none')") +
        " " + OrvTest::ShellQuote(path));
    std::string text = read.output;
    // print() ends its output with a line feed, which would break the exact comparisons in the
    // callers.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// A missing HUD, root or element, or an element of another type, gives the placeholder text. The
// comparison in the test then fails with a readable value, where a null pointer would crash the
// run.
std::string HudLabel(HUD* hud)
{
    GUILabel* label = hud && hud->GetRoot() ? dynamic_cast<GUILabel*>(hud->GetRoot()->FindElement("HudText")) : nullptr;
    return label ? label->m_text : std::string("<no label>");
}
} // namespace

// Each shot is one ring of bursts (counted as launched: live ones go with
// the frames); the count is clamped to 1..50 and only a plain decimal number
// is taken.
TEST_F(IPCSession, ConfettiShotsAreCountedAndClamped)
{
    ConfettiManager* confetti = m_core->GetConfettiManager();
    ASSERT_NE(confetti, nullptr);
    const size_t before = confetti->GetLaunchCount();
    // One direct shot measures how many bursts a ring holds, so the test does not depend on that
    // number.
    confetti->ShootConfetti();
    const size_t perShot = confetti->GetLaunchCount() - before;
    // With zero bursts per shot, the products below would all be zero and a command that does
    // nothing would pass.
    ASSERT_GT(perShot, 0u);

    struct Case
    {
        std::string text;
        int shots; // 0: refused
    };
    // "0" is raised to 1 and "1000" lowered to 50, while a sign or a trailing space is refused. A
    // tab ends the argument, so "50\tignored" counts as 50 and "\t5" as an empty one. 4294967303
    // is 2^32 + 7: cut to 32 bits it would pass as 7, so this case catches a parser that overflows
    // silently.
    const std::vector<Case> cases = {
        {"0", 1}, {"7", 7}, {"1000", 50}, {"50\tignored", 50}, {"-3", 0}, {"3 ", 0},
        {"-t", 0}, {"99999999999", 0}, {"4294967303", 0}, {"", 0}, {"\t5", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("[" + c.text + "]");
        // The launch count keeps growing over the test, so each case is measured as a difference
        // from its own start.
        const size_t start = confetti->GetLaunchCount();
        const std::string reply = c.shots ? "Shooting confetti." : "Invalid argument for shooting confetti.";
        // The peer takes the command number, a colon and the argument text. The expected list ends
        // with kEnd, so an extra reply would fail the comparison as well.
        EXPECT_EQ(Peer("exchange", {"7:" + c.text}), std::vector<std::string>({Reply(reply), kEnd}));
        // Refused cases have 0 shots, so this also proves that nothing was launched for them. For
        // "7" the difference must be 7 * perShot.
        EXPECT_EQ(confetti->GetLaunchCount() - start, perShot * static_cast<size_t>(c.shots));
    }
    // nngcat's bytes are taken the same way.
    const size_t start = confetti->GetLaunchCount();
    // The same command as raw bytes: 7 as a little-endian 32-bit number, then the text "2" and a
    // zero byte. The zero is appended as a one-character string because a "\0" literal would count
    // as empty and add nothing.
    EXPECT_EQ(Nngcat(OrvTest::FromHex("07000000") + "2" + std::string(1, '\0')),
              std::vector<std::string>({Reply("Shooting confetti."), kEnd}));
    EXPECT_EQ(confetti->GetLaunchCount() - start, 2 * perShot);
}

// The message goes to the HUD's text label with a carriage return before
// every line feed, for 15 s of the HUD's clock; an empty one shows an empty
// panel.
TEST_F(IPCSession, MessageShowsOnTheHudForFifteenSeconds)
{
    HUD* hud = m_core->GetHUD();
    ASSERT_NE(hud, nullptr);
    int32_t clock = 1000;
    // The HUD reads its time from this local, so the test can step over the 15 seconds without
    // waiting for them.
    hud->SetClock([&clock]() { return static_cast<uint64_t>(clock); });

    TextEngine* engine = TextEngine::GetInstance();
    ASSERT_NE(engine, nullptr);
    // The expected text below is wrapped in this style, so the index has to be a valid one.
    const int large = engine->GetFontStyleIndex("Large");
    ASSERT_GE(large, 0);
    struct Case
    {
        std::string text;
        // What the text engine is given: a carriage return before each line
        // feed.
        std::string converted;
    };
    // 60 times "word " gives 300 characters without a line feed, so line breaks in the label can
    // come only from the wrapping.
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += "word ";
    // A carriage return that is already there is not recognised: "\r\n" turns into "\r\r\n". The
    // long text has to stay last, because the check after the loop reads the label that the final
    // case left behind.
    const std::vector<Case> cases = {
        {"a\nb", "a\r\nb"},
        {"one\n\ntwo\n", "one\r\n\r\ntwo\r\n"},
        {"\r\n", "\r\r\n"},
        {"", ""},
        {words, words},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(OrvTest::HexDump(c.text));
        EXPECT_EQ(Peer("exchange", {"8:" + c.text}), std::vector<std::string>({Reply("Message displayed."), kEnd}));
        // The expected value comes from the text engine's own wrapping at 500 pixels. This checks
        // the conversion, the width and the style that the command uses, not the wrapping
        // algorithm itself.
        EXPECT_EQ(HudLabel(hud), engine->GetWordWrappedString(c.converted, 500, large));
        EXPECT_TRUE(hud->IsShowingText());
        // In milliseconds, the first message is sent at 1000, still shows at 15999 and is gone at
        // 16001. The next case starts from there with the panel hidden, so its first IsShowingText
        // check proves that the new message brought it up.
        clock += 14999;
        EXPECT_TRUE(hud->IsShowingText());
        clock += 2;
        EXPECT_FALSE(hud->IsShowingText());
    }
    // The long text is broken into lines of at most 500 pixels.
    EXPECT_NE(HudLabel(hud).find("<n>"), std::string::npos);
    // The test clock refers to a local variable, so the HUD gets the real time back before that
    // variable goes out of scope.
    hud->SetClock([] { return QX::GetTimeMilliseconds(); });
}

// The diameter is checked and stored first, then the channel and the
// project; the find-cells step runs on the main thread after the selection,
// and the preview is on after it.
TEST_F(IPCSession, FindCellsChecksStoresAndRunsInOrder)
{
    // A known start value: the cases refused before the store step must leave exactly this in the
    // file.
    ConfigManager::SetFloatVariable("ovFindCellSize", 7.0f);
    // Shows that a set variable reaches config.xml and that the python reader finds it, which the
    // checks below rely on.
    ASSERT_EQ(StoredCellSize(), "7.0");
    // What the replaced step saw at the moment it was called. The defaults differ from the values
    // expected at the end, so a field that was not filled in fails its check.
    struct Run
    {
        int channel = -1;
        bool whole = false;
        bool selected = false;
        bool previewBefore = true;
        bool mainThread = false;
        int vrState = -1;
    };
    std::vector<Run> runs;
    // The test body runs on the thread that counts as the main one, so its id is taken here for
    // the comparison inside the step.
    const std::thread::id mainThread = std::this_thread::get_id();
    VRSelector* vr = m_core->GetVRSelector();
    // A recorder takes the place of the find-cells step, so the test sees the arguments and the
    // engine's state at call time without a real search. The lambda holds references to locals of
    // this test and must be removed before they go away.
    FindCellsCommand::SetFindCellsStep([&](VoxelProject& project, int channel, bool whole) {
        Run run;
        run.channel = channel;
        run.whole = whole;
        run.selected = project.GetBlockSelector() && project.GetBlockSelector()->HasSelection();
        run.previewBefore = project.GetOctree()->GetIsMaskPreviewEnabled();
        run.mainThread = std::this_thread::get_id() == mainThread;
        // Without a VR selector the state is recorded as -1, which the check against VR_STATE_OFF
        // is meant to tell apart.
        run.vrState = vr ? vr->GetCurrentState() : -1;
        runs.push_back(run);
    });

    struct Case
    {
        std::string text;
        bool withProject;
        std::string reply;
        // The size in config.xml after the command. It shows how far the checks got: an unchanged
        // value means that the refusal came before the store.
        std::string stored;
    };
    const std::string invalid = "Invalid argument for running ovFind; arguments must be positive integers.";
    const std::string diameter = "Channel diameter must be between 1 and 200.";
    // The order matters, since the stored value carries over from case to case. "200 5" is refused
    // for its channel, yet the file moves from 7.0 to 200.0 because the diameter was already
    // accepted. 4294967306 is 2^32 + 10 and would look like a valid 10 if cut to 32 bits. Channel
    // 3 is within 1 to 4 but absent from the project, which is a separate reply.
    const std::vector<Case> cases = {
        {"10,2", true, invalid, "7.0"},
        {"10  2", true, invalid, "7.0"},
        {"10", true, invalid, "7.0"},
        {"-1 2", true, invalid, "7.0"},
        {"4294967306 2", true, invalid, "7.0"},
        {"10 99999999999", true, invalid, "7.0"},
        {"0 1", true, diameter, "7.0"},
        {"201 1", true, diameter, "7.0"},
        {"200 5", true, "Channel number must be between 1 and 4.", "200.0"},
        {"20 0", true, "Channel number must be between 1 and 4.", "20.0"},
        {"20 3", true, "Project does not contain specified channel.", "20.0"},
        {"30 1", false, "Project must be open to run ovFind.", "30.0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The project is opened for the first case that needs one and then shared by the later
        // ones, until the last case closes it.
        if (c.withProject && !m_core->GetCurrentProject())
        {
            ASSERT_NE(OpenProject(ProjectTest::WriteSmallProjectFile("ipcfind", 2)), nullptr);
        }
        if (!c.withProject)
            m_core->CloseProjects();
        EXPECT_EQ(Peer("exchange", {"13:" + c.text}), std::vector<std::string>({Reply(c.reply), kEnd}));
        EXPECT_EQ(StoredCellSize(), c.stored);
    }
    // None of the refused commands may reach the step, not even those that had already stored
    // their diameter.
    EXPECT_TRUE(runs.empty());

    // The last case closed the projects, so the accepted command needs a newly opened one.
    VoxelProject* project = OpenProject(ProjectTest::WriteSmallProjectFile("ipcfind", 2));
    ASSERT_NE(project, nullptr);
    // The preview has to start off, or finding it on after the command would prove nothing.
    ASSERT_FALSE(project->GetOctree()->GetIsMaskPreviewEnabled());
    EXPECT_EQ(Peer("exchange", {"13:10 2"}), std::vector<std::string>({Reply("ovFind finished."), kEnd}));
    EXPECT_EQ(StoredCellSize(), "10.0");
    ASSERT_EQ(runs.size(), 1u);
    // Channels count from 1 in the command and from 0 in the step, so "10 2" arrives as channel 1.
    EXPECT_EQ(runs[0].channel, 1);
    EXPECT_TRUE(runs[0].whole);
    EXPECT_TRUE(runs[0].selected);
    EXPECT_FALSE(runs[0].previewBefore);
    EXPECT_TRUE(runs[0].mainThread);
    EXPECT_EQ(runs[0].vrState, VRSelector::VR_STATE_OFF);
    EXPECT_TRUE(m_core->GetCurrentProject()->GetOctree()->GetIsMaskPreviewEnabled());
    // Removes the recorder, whose captured references end with this test.
    FindCellsCommand::SetFindCellsStep(nullptr);
}

// Slides from the Flask slide service: the request as the service saw it,
// the file saved under OrvaneSlides, and the television's 3:2 canvas against
// numpy's padding of that file.
TEST_F(IPCSession, TVSlideFromTheSlideService)
{
    const std::string folder = OrvTest::MakeScratchDir("ipcslides");
    const std::string log = folder + "/requests.jsonl";
    OrvTest::ChildProcess server;
    const std::vector<std::string> ports = OrvTest::SpawnServer(
        server, {ORV_PYTHON, std::string(ORV_TEST_SOURCE_DIR) + "/slideservice.py", log});
    ASSERT_FALSE(ports.empty());
    // The last word of the first line that the service prints is taken as its port.
    ConfigManager::SetStringVariable("slideServiceAddress", "http://127.0.0.1:" + OrvTest::Words(ports[0]).back());
    ConfigManager::SetStringVariable("clientSecret", "417");
    const std::string slides =
        (QX::FileSystem::GetLocationRoot(QX::Location::UserPictures) / "OrvaneSlides").string();
    RoomManager* room = m_core->GetRoom();
    ASSERT_NE(room, nullptr);
    // Parses the newest line of the request log. With an empty log the entry stays null and its
    // fields read as empty strings, so a request that was not sent shows up as a failed
    // comparison, not a crash.
    auto lastRequest = [&]() {
        const std::vector<std::string> lines = OrvTest::SplitLines(OrvTest::ReadFile(log));
        Json::Value entry;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        if (!lines.empty())
            reader->parse(lines.back().data(), lines.back().data() + lines.back().size(), &entry, &errors);
        return entry;
    };

    // The letterbox, checked by numpy against the file as saved.
    struct Shape
    {
        std::string name;
        // The left and top padding, in pixels, that letterbox.py reports.
        std::string at;
    };
    // A 1200x400 slide needs 800 rows for 3:2, so 400 are added with 200 above. A 400x400 slide
    // needs 600 columns, so 200 are added with 100 on the left. 301x200 misses the ratio by less
    // than one row and gets no offset. 5x7 would need 10.5 columns, which covers rounding on an
    // odd size and, by its name, an RGB file.
    for (const Shape& s : std::vector<Shape>{{"1200x400.png", "0 200"},
                                             {"400x400.png", "100 0"},
                                             {"300x200.png", "0 0"},
                                             {"301x200.png", "0 0"},
                                             {"5x7-rgb.png", "2 0"}})
    {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(Peer("exchange", {"14:admin7/" + s.name}), std::vector<std::string>({Reply("Set TV slide."), kEnd}));
        const Raster& canvas = room->GetSlideRaster();
        ASSERT_TRUE(canvas.Valid());
        const glm::ivec3 size = canvas.GetSize();
        const std::string raw = folder + "/canvas.raw";
        OrvTest::WriteFile(raw, std::string(reinterpret_cast<const char*>(canvas.GetData()), canvas.GetDataSize()));
        // Bytes per row as stored, including any row padding. The script needs this to find the
        // rows in the raw dump, since width times pixel size may fall short of it.
        const uint64_t stride = canvas.GetDataSize() / static_cast<uint64_t>(size.y);
        const OrvTest::ProcessResult check = OrvTest::RunCommand(
            "/usr/bin/python3 " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/letterbox.py") + " " +
            OrvTest::ShellQuote(slides + "/" + s.name) + " " + OrvTest::ShellQuote(raw) + " " +
            std::to_string(size.x) + " " + std::to_string(size.y) + " " + std::to_string(stride));
        EXPECT_EQ(check.output, "OK " + s.at + "\n");
        // The text before the slash must arrive as adminID and the text after it as fileName, with
        // the configured client secret in its own header.
        const Json::Value entry = lastRequest();
        EXPECT_EQ(entry["path"].asString(), "/getSlide/?adminID=admin7&fileName=" + s.name);
        EXPECT_EQ(entry["headers"]["orv-client-secret"].asString(), "417");
        EXPECT_EQ(entry["headers"]["content-type"].asString(), "application/json");
    }

    // Only the part after the first "/" names the file asked for.
    EXPECT_EQ(Peer("exchange", {"14:a/300x200.png/c\tmore"}),
              std::vector<std::string>({Reply("Set TV slide."), kEnd}));
    // The argument ends at the tab, and the "/c" after the file name is dropped as well.
    EXPECT_EQ(lastRequest()["path"].asString(), "/getSlide/?adminID=a&fileName=300x200.png");

    struct Case
    {
        std::string text;
        std::string reply;
    };
    const std::string invalid = "Invalid argument for setting TV slide.";
    const std::string notOpened = "Could not open file.";
    const std::string notRead = "Could not read file.";
    // The first three lack a usable admin and file pair and are refused before a request goes out;
    // the request count below relies on there being exactly three. "Could not open" stands for no
    // saved file, "Could not read" for a file that was saved but is not a usable image.
    const std::vector<Case> cases = {
        {" ", invalid},
        {"admin7", invalid},
        {"", invalid},
        {"admin7/missing.png", notOpened},
        {"admin7/empty.png", notOpened},
        {"admin7/noname.png", notOpened},
        {"admin7/climb.png", notOpened},
        {"admin7/absolute.png", notOpened},
        {"admin7/notpng.png", notRead},
        {"admin7/nodata.png", notRead},
        // A name with folders is saved under its last part.
        {"admin7/nested.png", "Set TV slide."},
    };
    // The log already holds the requests of the slides above, so the new ones are counted as a
    // difference.
    const size_t requestsBefore = OrvTest::SplitLines(OrvTest::ReadFile(log)).size();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Peer("exchange", {"14:" + c.text}), std::vector<std::string>({Reply(c.reply), kEnd}));
    }
    // The refused arguments sent nothing.
    EXPECT_EQ(OrvTest::SplitLines(OrvTest::ReadFile(log)).size() - requestsBefore, cases.size() - 3);
    struct stat info;
    // A nonzero result from stat means that the file is absent: nothing may be written beside the
    // slide folder or at an absolute path.
    EXPECT_NE(stat((slides + "/../climb.png").c_str(), &info), 0);
    EXPECT_NE(stat("/tmp/absolute.png", &info), 0);
    EXPECT_EQ(stat((slides + "/nested.png").c_str(), &info), 0);
    // The unreadable slide stays on disk, since it is saved before it is decoded. This has to be
    // the last stat call, because the mode check after it reads the same struct.
    EXPECT_EQ(stat((slides + "/notpng.png").c_str(), &info), 0);
    // Octal 0002 is the write bit for other users, which a saved slide must not have.
    EXPECT_EQ(info.st_mode & 0002, 0u);

    // A refused service address sends nothing.
    ConfigManager::SetStringVariable("slideServiceAddress", "ftp://203.0.113.9:1");
    // 300x200.png is still in the slide folder from an earlier case, so this reply also shows that
    // a saved copy does not stand in for a failed request.
    EXPECT_EQ(Peer("exchange", {"14:admin7/300x200.png"}), std::vector<std::string>({Reply(notOpened), kEnd}));
    // A service that is gone ends the request.
    ConfigManager::SetStringVariable("slideServiceAddress", "http://127.0.0.1:" + OrvTest::Words(ports[0]).back());
    OrvTest::ReapChild(server, true);
    EXPECT_EQ(Peer("exchange", {"14:admin7/300x200.png"}), std::vector<std::string>({Reply(notOpened), kEnd}));
    ConfigManager::SetStringVariable("slideServiceAddress", "");
}

// Joining a private room by its code: the rooms service (Flask) names the
// server, a session server on loopback admits only the right code, and
// leaving works connected or not.
TEST_F(IPCSession, MultiplayerJoinsAndLeavesPrivateRooms)
{
    EngineTest::UseLoopbackSessionPorts();
    MultiplayerServer session;
    session.SetAccessCode("k3x9q2");
    session.Run("classroom");
    ASSERT_TRUE(session.IsRunning());

    const std::string folder = OrvTest::MakeScratchDir("ipcrooms");
    const std::string log = folder + "/requests.jsonl";
    Json::Value replies(Json::objectValue);
    // Adds the answer for one access code, keyed by the request path. The codes all lead to the
    // same "classroom" session on loopback and differ only in the processor hash.
    auto room = [&](const std::string& code, const std::string& hash) {
        Json::Value& reply = replies["/serverApp/findPrivateInstance/" + code + "/"];
        reply["body"]["instance_id"] = "classroom";
        reply["body"]["public_ip"] = "127.0.0.1";
        reply["body"]["region"] = "local";
        reply["body"]["usercount"] = 0;
        reply["body"]["proc_hash"] = hash;
    };
    // The engine's own hash, so the client finds the server compatible and goes on to connect.
    room("k3x9q2", StateProcessorRegister::GetProcessorHash());
    // The same server under a code it does not hold.
    room("wr0ng1", StateProcessorRegister::GetProcessorHash());
    room("0ld000", std::string(64, '0'));
    // The replies are written before the service starts, as it gets this file on its command line.
    OrvTest::WriteFile(folder + "/replies.json", Json::FastWriter().write(replies));
    OrvTest::ChildProcess service;
    const std::vector<std::string> ports =
        OrvTest::SpawnServer(service, {ORV_PYTHON, ORV_ROOMS_SERVICE, log, folder + "/replies.json"});
    ASSERT_FALSE(ports.empty());
    ConfigManager::SetStringVariable("usageServiceAddress", "http://127.0.0.1:" + OrvTest::Words(ports[0]).back());
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    ASSERT_NE(client, nullptr);
    // The command replies "Connecting" before the outcome is known, so frames are run until the
    // client has a user id or is disconnected. A client that is already disconnected settles at
    // once; a false result means that neither state was reached.
    auto settled = [&]() {
        return EngineTest::FramesUntil([&] { m_driver->Update(); }, [&] {
            return client->GetUserId() > 0 || client->GetState() == MultiplayerClient::Disconnected;
        });
    };

    struct Case
    {
        std::string code;
        std::string reply;
        MultiplayerClient::State state;
        std::string refusal;
    };
    const std::string connecting = "Connecting to the selected server.";
    const std::string leaving = "Disconnecting from multiplayer server.";
    // The order matters: the first " " leaves while no connection exists, the second one after a
    // successful join. "wr0ng1" is known to the rooms service, so the client does start to
    // connect, and it is the session server that turns it away with k_wrongCode.
    const std::vector<Case> cases = {
        {"zz9999", "Could not find a server with access code: zz9999", MultiplayerClient::Disconnected, ""},
        {"no code", "Could not find a server with access code: no code", MultiplayerClient::Disconnected, ""},
        {"", "Could not find a server with access code: ", MultiplayerClient::Disconnected, ""},
        {"0ld000", "This version of Orvane is not compatible with the selected server.",
         MultiplayerClient::Disconnected, ""},
        {" ", leaving, MultiplayerClient::Disconnected, ""},
        {"wr0ng1", connecting, MultiplayerClient::Disconnected, MultiplayerServer::k_wrongCode},
        {"k3x9q2\tignored", connecting, MultiplayerClient::Connected, ""},
        {" ", leaving, MultiplayerClient::Disconnected, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("[" + c.code + "]");
        EXPECT_EQ(Peer("exchange", {"6:" + c.code}), std::vector<std::string>({Reply(c.reply), kEnd}));
        ASSERT_TRUE(settled());
        EXPECT_EQ(client->GetState(), c.state);
        // The last refusal is compared just for attempts that went as far as the session server,
        // as the other cases make no new one.
        if (c.reply == connecting)
        {
            EXPECT_EQ(client->GetLastRefusal(), c.refusal);
        }
        EXPECT_EQ(client->GetUserId() > 0, c.state == MultiplayerClient::Connected);
        // The server lets a client that left go in its own time.
        const size_t present = c.state == MultiplayerClient::Connected ? 1u : 0u;
        EXPECT_TRUE(EngineTest::FramesUntil([&] { m_driver->Update(); },
                                            [&] { return session.GetClientInfo().size() == present; }));
    }
    const std::vector<std::string> lines = OrvTest::SplitLines(OrvTest::ReadFile(log));
    // Codes that cannot be one are not sent.
    EXPECT_EQ(lines.size(), 4u);
    // at() throws on an empty log, so a missing request is reported as a failure of this test and
    // not read out of bounds.
    EXPECT_NE(lines.at(0).find("/serverApp/findPrivateInstance/zz9999/"), std::string::npos) << lines.at(0);
    ConfigManager::SetStringVariable("usageServiceAddress", "");
    OrvTest::ReapChild(service, true);
    session.Stop();
}
} // namespace IPCTests
