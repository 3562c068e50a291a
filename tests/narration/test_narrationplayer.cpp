// The narration player in a running engine: a narration saved into the
// library is played frame by frame into the world state, sought through its
// index snapshots, sped up, and stopped on a damaged record; the expected
// values come from the records the test wrote, never from the player. A
// recorded session is read back by the narration file tests' Python reader.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "common/testsupport.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "common/scriptserver.h"
#include "online/login/userauthenticator.h"
#include "cloudxr/cloudxrconcierge.h"
#include "aws/s3handler.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "audio/audiorecorder.h"
#include "audiotestsupport.h"
#include "bindings/csharpcallback.h"
#include "enginetestsupport.h"
#include "capture/capturemanager.h"
#include "capture/capturereceiver.h"
#include "configsettings/configmanager.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/configmenustate.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxgui/guilabel.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationfile/narrationfile.h"
#include "narration/narrationplayer.h"
#include "projects/projecttestsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "foundation/meshset/meshset.h"
#include "projects/itransformation.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "vrselector/vrselector.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "toolchain/components/drawingtool/drawingtoollogic.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"

namespace
{
namespace fs = boost::filesystem;

template <typename T>
std::string Bytes(const T& value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

std::string Item(uint32_t id, const std::string& value)
{
    return Bytes(id) + value;
}

struct Record
{
    double time;
    std::string packet;
    // What the record sets, for the model of the expected state.
    float brightness;
    float shift; // x of the project's translation; NAN when not set
};

std::string Serialise(const std::vector<Record>& records, std::vector<size_t>* offsets = nullptr)
{
    std::string stream;
    for (const Record& r : records)
    {
        if (offsets)
            offsets->push_back(stream.size());
        stream += Bytes(r.time) + Bytes(static_cast<uint32_t>(r.packet.size())) + r.packet;
    }
    return stream;
}

QX::FileHandle Memory(const std::string& bytes)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "");
    if (!bytes.empty())
        file.Write(bytes.data(), bytes.size());
    file.Seek(0);
    return file;
}

// A brightness record every quarter second from 0 to 8 s (value 10 t + 1),
// a second record at 4 s that overrides the first, and a shift of the
// project every second.
std::vector<Record> ScriptedRecords()
{
    std::vector<Record> records;
    for (int k = 0; k <= 32; ++k)
    {
        const double t = 0.25 * k;
        const float brightness = static_cast<float>(10.0 * t + 1.0);
        std::string packet = Item(IStateProcessor::RoomBrightness, Bytes(brightness));
        float shift = NAN;
        if (k % 4 == 0)
        {
            shift = static_cast<float>(t) + 0.5f;
            const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(shift, 0.0f, 0.0f));
            packet += Item(IStateProcessor::ProjectTransformation, Bytes(m));
        }
        records.push_back({t, packet, brightness, shift});
        if (k == 16)
            records.push_back({t, Item(IStateProcessor::RoomBrightness, Bytes(999.0f)), 999.0f, NAN});
    }
    return records;
}

// The state after every record with a time up to t, in order.
struct Expected
{
    float brightness = NAN;
    float shift = NAN;
    size_t replayedFrom = 0; // bytes of records later than `after`
};
Expected Model(const std::vector<Record>& records, double t, double after = -1e9)
{
    Expected e;
    for (const Record& r : records)
    {
        if (r.time > t)
            break;
        e.brightness = r.brightness;
        if (!std::isnan(r.shift))
            e.shift = r.shift;
        if (r.time > after)
            e.replayedFrom += 12 + r.packet.size();
    }
    return e;
}

class NarrationPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        driver = EngineTest::StartWithWindow();
        ASSERT_TRUE(driver);
        core = driver->GetApp()->GetCore();
        player = core->GetNarrationPlayer();
        world = core->GetWorldState();
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override { driver.reset(); }

    // Saved through the library; the index snapshots carry a marker in the
    // surfaces' opacity that no record sets.
    std::string Save(std::string name, const std::vector<Record>& records, const std::vector<double>& keys,
                     uint16_t version = NarrationFile::k_currentFormatVersion, const std::string& audio = "")
    {
        std::vector<size_t> offsets;
        const std::string stream = Serialise(records, &offsets);
        NarrationFile narration;
        narration.header.formatVersion = version;
        narration.narration.recording = Memory(stream);
        narration.narration.narrationDurationSeconds = static_cast<int>(records.empty() ? 0 : records.back().time);
        if (!audio.empty())
            narration.audioTrack = Memory(audio);
        for (double key : keys)
        {
            NarrationFile::NarrationIndexEntry entry;
            StateSync::WorldState::GlobalRecord* snapshot = entry.state.GetGlobalRecord();
            snapshot->SurfaceGlobalOpacity = Marker(key);
            // What the records up to the key set, as the model has it.
            const Expected e = Model(records, key);
            if (!std::isnan(e.brightness))
                snapshot->RoomBrightness = e.brightness;
            if (!std::isnan(e.shift))
                snapshot->ProjectTransformation = glm::translate(glm::mat4(1.0f), glm::vec3(e.shift, 0.0f, 0.0f));
            size_t offset = stream.size();
            for (size_t i = 0; i < records.size(); ++i)
                if (records[i].time > key)
                {
                    offset = offsets[i];
                    break;
                }
            entry.fileOffset = key < 0 ? 0 : offset;
            narration.narrationIndex[key] = entry;
        }
        const fs::path path = core->GetNarrationLibrary()->CreateNarrationFile(narration, name);
        EXPECT_FALSE(path.empty());
        return name;
    }
    static float Marker(double key) { return static_cast<float>(key) + 100.0f; }

    const StateSync::WorldState::GlobalRecord& Shared() const { return *world->GetGlobalRecord(); }
    // Copied out of the packed record, whose fields lie at any address.
    float Shift() const
    {
        const glm::mat4 m = Shared().ProjectTransformation;
        return m[3][0];
    }
    float Brightness() const
    {
        const float value = Shared().RoomBrightness;
        return value;
    }
    void ExpectState(const Expected& e, const std::string& where) const
    {
        EXPECT_EQ(Brightness(), e.brightness) << where;
        if (!std::isnan(e.shift))
        {
            EXPECT_EQ(Shift(), e.shift) << where;
        }
    }

    std::unique_ptr<ExecutionDriver> driver;
    Core* core = nullptr;
    NarrationPlayer* player = nullptr;
    StateSync::WorldState* world = nullptr;
};
} // namespace

TEST_F(NarrationPlayerTest, PlaysEveryRecordAtItsTimeAndStopsAtTheEnd)
{
    const std::vector<Record> records = ScriptedRecords();
    const std::string name = Save("Walkthrough", records, {-1.0, 3.0, 6.0});
    ASSERT_TRUE(player->Play(name));
    EXPECT_EQ(player->GetState(), NarrationPlayer::Playing);
    EXPECT_EQ(player->GetPlayingNarrationName(), name);
    EXPECT_FLOAT_EQ(player->GetPlayingNarrationDuration(), 8.0f);
    EXPECT_EQ(player->GetNarrationFormatVersion(), 5);

    const float dt = 1.0f / 30.0f;
    int frames = 0;
    while (player->GetState() == NarrationPlayer::Playing && frames < 400)
    {
        player->Update(dt);
        ++frames;
        if (player->GetState() != NarrationPlayer::Playing)
            break;
        ExpectState(Model(records, player->GetElapsedSeconds()), "frame " + std::to_string(frames));
        if (frames == 121)
        {
            // Equal times apply in order: the second record at 4 s wins.
            ASSERT_GE(player->GetElapsedSeconds(), 4.0);
            ASSERT_LT(player->GetElapsedSeconds(), 4.25);
            EXPECT_EQ(Brightness(), 999.0f);
        }
        if (frames == 150)
        {
            // A frame over half a second and a paused narration stand still.
            const double at = player->GetElapsedSeconds();
            player->Update(0.6f);
            EXPECT_EQ(player->GetElapsedSeconds(), at);
            ASSERT_TRUE(player->PausePlaying());
            for (int i = 0; i < 5; ++i)
                player->Update(dt);
            EXPECT_EQ(player->GetElapsedSeconds(), at);
            EXPECT_FALSE(player->PausePlaying());
            ASSERT_TRUE(player->ResumePlaying());
            EXPECT_FALSE(player->ResumePlaying());
        }
    }
    // The last record (8 s) applied, then the end of the stream stops it.
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    EXPECT_EQ(Brightness(), 81.0f);
    EXPECT_GE(frames, 240);
    EXPECT_LE(frames, 243);
    EXPECT_TRUE(player->GetPlayingNarrationName().empty());
    EXPECT_EQ(player->GetNarrationFormatVersion(), -1);
    EXPECT_FALSE(player->StopPlaying());
}

TEST_F(NarrationPlayerTest, SeeksFromTheNearestSnapshotAndAgreesWithPlaying)
{
    const std::vector<Record> records = ScriptedRecords();
    const std::string name = Save("Seekable", records, {-1.0, 3.0, 6.0});

    struct Case
    {
        double to;
        double snapshot; // the key whose marker the state must carry
        double elapsed;
    };
    const Case cases[] = {
        {7.5, 6.0, 7.5}, {2.0, -1.0, 2.0}, {3.0, 3.0, 3.0}, {-3.0, -1.0, 0.0}, {5.9, 3.0, 5.9}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(player->Play(name));
        const uint64_t before = player->GetReplayedBytes();
        ASSERT_TRUE(player->Seek(c.to)) << c.to;
        const std::string where = "seek to " + std::to_string(c.to);
        EXPECT_DOUBLE_EQ(player->GetElapsedSeconds(), static_cast<float>(c.elapsed)) << where;
        const float marker = Shared().SurfaceGlobalOpacity;
        EXPECT_EQ(marker, Marker(c.snapshot)) << where;
        // Only the records after the snapshot, up to the time, are read.
        const Expected e = Model(records, static_cast<float>(c.elapsed), c.snapshot);
        EXPECT_EQ(player->GetReplayedBytes() - before, e.replayedFrom) << where;
        ExpectState(Model(records, static_cast<float>(c.elapsed)), where);
        // Playing on from there goes on as a play from the start does.
        for (int i = 0; i < 6; ++i)
            player->Update(1.0f / 30.0f);
        ExpectState(Model(records, player->GetElapsedSeconds()), where + " and on");
        ASSERT_TRUE(player->StopPlaying());
    }

    // The end, and past it, stop the narration and succeed.
    for (double end : {8.0, 20.0})
    {
        ASSERT_TRUE(player->Play(name));
        EXPECT_TRUE(player->Seek(end));
        EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    }
    EXPECT_FALSE(player->Seek(1.0));

    // A narration of version 2 has no index to seek through.
    const std::string old = Save("OldStyle", records, {}, 2);
    ASSERT_TRUE(player->Play(old));
    OrvTest::LogCapture log;
    EXPECT_FALSE(player->Seek(1.0));
    EXPECT_NE(log.Text().find("Narration file with version 2 does not support seeking."), std::string::npos)
        << log.Text();
    EXPECT_EQ(player->GetState(), NarrationPlayer::Playing);
    EXPECT_DOUBLE_EQ(player->GetElapsedSeconds(), 0.0);
}

TEST_F(NarrationPlayerTest, SpeedsFollowTheTable)
{
    const std::string name = Save("Speeds", ScriptedRecords(), {-1.0});
    ASSERT_TRUE(player->Play(name));
    EXPECT_EQ(player->GetNextTimeMultiplier(), 1.0f);
    const std::vector<float> expected = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
    EXPECT_EQ(NarrationPlayer::GetPlaybackSpeeds(), expected);

    struct Step
    {
        const char* what;
        int faster; // 1 faster, 0 slower, -1: SetNextTimeMultiplier(speed)
        float speed;
        float expect;
    };
    const Step steps[] = {
        {"up", 1, 0, 1.25f},      {"up", 1, 0, 1.5f},        {"up", 1, 0, 2.0f},  {"up at the top", 1, 0, 2.0f},
        {"3.0", -1, 3.0f, 3.0f},  {"down from 3.0", 0, 0, 1.5f}, {"1.25", -1, 1.25f, 1.25f},
        {"down from 1.25", 0, 0, 1.0f}, {"down", 0, 0, 0.75f}, {"down", 0, 0, 0.5f}, {"down at the bottom", 0, 0, 0.5f},
    };
    for (const Step& s : steps)
    {
        if (s.faster >= 0)
            player->ChangePlaybackSpeed(s.faster == 1);
        else
            player->SetNextTimeMultiplier(s.speed);
        EXPECT_EQ(player->GetNextTimeMultiplier(), s.expect) << s.what;
    }

    // The narration's time runs at the speed.
    player->SetNextTimeMultiplier(2.0f);
    const double start = player->GetElapsedSeconds();
    for (int i = 0; i < 15; ++i)
        player->Update(1.0f / 30.0f);
    EXPECT_NEAR(player->GetElapsedSeconds() - start, 1.0, 1e-5);
    // Play starts again at 1.0.
    ASSERT_TRUE(player->Play(name));
    EXPECT_EQ(player->GetNextTimeMultiplier(), 1.0f);
    player->ChangePlaybackSpeed(true);
    EXPECT_EQ(player->GetNextTimeMultiplier(), 1.25f);
}

TEST_F(NarrationPlayerTest, ADamagedRecordingStopsPlaybackWithOneError)
{
    const float one = 1.0f;
    const std::string whole = Serialise({{0.0, Item(IStateProcessor::RoomBrightness, Bytes(one)), 1, NAN}});
    const std::string cutItem = Item(IStateProcessor::RoomBrightness, std::string("\x01\x02", 2));
    struct Case
    {
        const char* what;
        std::string stream;
        float duration;
    };
    const Case cases[] = {
        {"an item cut short", whole + Serialise({{0.5, cutItem, 0, NAN}}), 0.5f},
        {"an unknown item", whole + Serialise({{0.5, Item(9999, Bytes(one)), 0, NAN}}), 0.5f},
        // The last record's length runs past the stream: it adds no time.
        {"a record cut short", whole + Bytes(0.5) + Bytes(uint32_t(40)) + "abc", 0.0f},
        {"a time cut short", whole + std::string("\x00\x00\x00", 3), 0.0f},
        {"a time that is no number",
         whole + Serialise({{NAN, Item(IStateProcessor::RoomBrightness, Bytes(one)), 0, NAN}}), 0.0f},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(NarrationPlayer::GetTrueRecordingDuration(Memory(c.stream)), c.duration) << c.what;
        NarrationFile narration;
        narration.header.formatVersion = NarrationFile::k_currentFormatVersion;
        narration.narration.recording = Memory(c.stream);
        const std::string name = "Damaged" + std::to_string(n++);
        ASSERT_FALSE(core->GetNarrationLibrary()->CreateNarrationFile(narration, name).empty());
        ASSERT_TRUE(player->Play(name)) << c.what;
        OrvTest::LogCapture log;
        for (int i = 0; i < 40 && player->GetState() == NarrationPlayer::Playing; ++i)
            EXPECT_NO_THROW(player->Update(1.0f / 30.0f)) << c.what;
        EXPECT_EQ(player->GetState(), NarrationPlayer::Idle) << c.what;
        // What came before the damage stays applied.
        EXPECT_EQ(Brightness(), 1.0f) << c.what;
        const std::string text = log.Text();
        const size_t first = text.find("Stopping narration.");
        EXPECT_NE(first, std::string::npos) << c.what << ": " << text;
        EXPECT_EQ(text.find("Stopping narration.", first + 1), std::string::npos) << c.what << ": " << text;
    }
    // A stream without records lasts 0 s; a handle that is not open is -1.
    EXPECT_EQ(NarrationPlayer::GetTrueRecordingDuration(Memory("")), 0.0f);
    EXPECT_EQ(NarrationPlayer::GetTrueRecordingDuration(QX::FileHandle()), -1.0f);
}

TEST_F(NarrationPlayerTest, RefusalsLeaveThePlayerAsItWas)
{
    OrvTest::LogCapture log;
    EXPECT_FALSE(player->Play("Nowhere"));
    EXPECT_NE(log.Text().find("Narration Library does not contain file 'Nowhere.ovn'"), std::string::npos);
    EXPECT_NE(log.Text().find("Recording named 'Nowhere' not found. Not playing."), std::string::npos);
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    EXPECT_FALSE(player->PausePlaying());
    EXPECT_FALSE(player->ResumePlaying());
    EXPECT_FALSE(player->Seek(1.0));
    EXPECT_FALSE(player->StopPlaying());
    EXPECT_EQ(player->GetNarrationFormatVersion(), -1);
}

TEST_F(NarrationPlayerTest, TheAudioWorkingCopyStaysInsideTheMusicFolder)
{
    const fs::path music = QX::FileSystem::GetAbsolutePath(fs::path(), QX::Location::UserMusic);
    fs::create_directories(music);
    // A file where "../../x" + ".audio" would lead from the music folder.
    const fs::path outside = fs::absolute(music / ".." / ".." / "x.audio").lexically_normal();
    OrvTest::WriteFile(outside.string(), "keep");
    Save("x", ScriptedRecords(), {-1.0}, NarrationFile::k_currentFormatVersion, "not a sound file");

    // A path is no library name.
    EXPECT_FALSE(player->Play("../../x"));
    EXPECT_EQ(OrvTest::ReadFile(outside.string()), "keep");

    // The voice's working copy lives in the music folder while it plays,
    // also when it does not open as sound, and goes with the stop.
    ASSERT_TRUE(player->Play("x"));
    std::vector<std::string> inMusic;
    for (const fs::directory_entry& e : fs::directory_iterator(music))
        inMusic.push_back(e.path().filename().string());
    ASSERT_EQ(inMusic, std::vector<std::string>{"x.audio"});
    EXPECT_EQ(OrvTest::ReadFile((music / inMusic[0]).string()), "not a sound file");
    ASSERT_TRUE(player->StopPlaying());
    EXPECT_EQ(OrvTest::ReadFile(outside.string()), "keep");
    EXPECT_TRUE(fs::is_empty(music));
}

TEST_F(NarrationPlayerTest, RestoreStateStopsAfterTheViewerIsPlaced)
{
    // The narrator stands 2 m from where the recorded viewer was.
    const glm::vec3 viewer(1.0f, 2.0f, 1.5f);
    const glm::mat4 head = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 2.0f, 1.5f));
    const auto textItem = [](uint32_t id, const std::string& text) {
        return Item(id, Bytes(static_cast<uint32_t>(text.size())) + text);
    };
    struct Case
    {
        const char* what;
        std::string opened; // the recorded project; "\n" none
        bool stillRestoring;
    };
    const Case cases[] = {{"no project", "\n", false}, {"a project not open", "Brain", true}};
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string packet = textItem(IStateProcessor::OpenedProject, c.opened) +
                                   Item(IStateProcessor::HeadTransform, Bytes(uint32_t(0)) + Bytes(head)) +
                                   Item(IStateProcessor::NarrationViewerPosition, Bytes(viewer));
        const std::vector<Record> records = {{0.0, packet, 0, NAN},
                                             {5.0, Item(IStateProcessor::RoomBrightness, Bytes(5.0f)), 5, NAN}};
        const std::string name = Save("Scene" + std::to_string(n++), records, {-1.0});
        ASSERT_TRUE(player->RestoreState(name)) << c.what;
        EXPECT_TRUE(player->GetIsRestoringState());
        player->Update(1.0f / 30.0f);
        EXPECT_EQ(player->GetState(), NarrationPlayer::Idle) << c.what;
        EXPECT_EQ(player->GetLastViewerPosition(), viewer) << c.what;
        EXPECT_FALSE(player->GetIsThirdPerson()) << c.what; // cleared by the stop
        EXPECT_EQ(player->GetIsRestoringState(), c.stillRestoring) << c.what;
        // The later record never came.
        EXPECT_NE(Brightness(), 5.0f) << c.what;
        player->SetIsRestoringState(false);
    }
}

// Joined to the multiplayer tests' Python peer standing as the server, over
// loopback sockets: first with the access code, then with the host token.
TEST_F(NarrationPlayerTest, JoinedAsHostTheRecordsGoToTheSessionOnly)
{
    MultiplayerClient* client = core->GetMultiplayerClient();
    // Label items of the sizes that just fit into one datagram and just not.
    const auto padded = [](size_t size) {
        return Item(IStateProcessor::OpenedProject, Bytes(uint32_t(size - 8)) + std::string(size - 8, 'a'));
    };
    const std::string fits = padded(1366);
    const std::string over = padded(1367);
    ASSERT_EQ(fits.size(), 1366u);
    ASSERT_EQ(over.size(), 1367u);
    const std::vector<Record> records = {{0.0, fits, 0, NAN},
                                         {0.5, over, 0, NAN},
                                         {1.0, Item(IStateProcessor::RoomBrightness, Bytes(7.0f)), 7, NAN}};
    const std::string name = Save("Lecture", records, {-1.0});

    ConfigManager::SetIntVariableInMemory("localUDP", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPFirst", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPLast", 0);
    const int port = OrvTest::FreeLoopbackPort(true);
    ConfigManager::SetIntVariableInMemory("serverUDP", port);
    // The peer admits the client to slot 5: its stream port is the base's sixth.
    const int tcpBase = OrvTest::FreeLoopbackPortRun(1, false) - 5;
    ConfigManager::SetIntVariableInMemory("slotTCPBase", tcpBase);
    const std::string out = OrvTest::MakeScratchDir("peer") + "/item";
    OrvTest::ChildProcess peer = OrvTest::SpawnChild(
        {"/usr/bin/python3", std::string(ORV_TEST_SOURCE_DIR) + "/../multiplayer/serverpeer.py", std::to_string(port),
         "4711", "collect", StateProcessorRegister::GetProcessorHash(), "host", out,
         std::to_string(tcpBase)});
    ASSERT_GT(peer.pid, 0);
    ASSERT_TRUE(OrvTest::WaitForLine(peer, "LISTENING", 30)) << peer.all;
    // The session takes what time it takes: the server is never lost.
    const MultiplayerClient::Clock::time_point now = MultiplayerClient::Clock::now();
    client->SetClock([now] { return now; });
    client->Init();
    std::vector<std::string> lines;
    int played = 0;
    const auto frames = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (int frame = 0; !done() && std::chrono::steady_clock::now() < end; ++frame)
        {
            if (player->GetState() == NarrationPlayer::Playing)
            {
                // The player applies nothing itself: what the client sends
                // it takes in again on its own update.
                const float brightness = Brightness();
                std::string opened;
                world->GetSlot(StateSync::WorldState::OpenedProject, opened);
                player->Update(1.0f / 30.0f);
                std::string after;
                world->GetSlot(StateSync::WorldState::OpenedProject, after);
                EXPECT_EQ(Brightness(), brightness);
                EXPECT_TRUE(after == opened) << "the opened project changed";
                ++played;
            }
            client->Update(1.0f / 30.0f);
            std::string line;
            while (OrvTest::NextLine(peer, line, 2))
                lines.push_back(line);
        }
        return done();
    };
    const auto said = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    const auto join = [&](const std::string& code, const std::string& who) {
        ConfigManager::SetStringVariable("discoveryAddress", "127.0.0.1");
        int asked = 0;
        frames([&] {
            if (asked++ % 40 == 0)
                client->DiscoverLocalServers();
            return !client->GetLocalServerList().empty();
        });
        ConfigManager::SetStringVariable("discoveryAddress", "255.255.255.255");
        if (client->GetLocalServerList().empty())
            return false;
        client->Connect(client->GetLocalServerList()[0], code);
        return frames([&] { return said("JOIN " + who) && client->GetUserId() > 0; });
    };

    // Not the host: Play refuses, and the peer hears no update.
    ASSERT_TRUE(join("4711", "guest")) << peer.all;
    ASSERT_EQ(client->GetState(), MultiplayerClient::Connected);
    ASSERT_FALSE(client->GetIsHost());
    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(player->Play(name));
        EXPECT_NE(log.Text().find("Only the session's host narrates to the room."), std::string::npos);
        // Nor does an old narration's conversion start while connected.
        const std::string old = Save("Aged", records, {}, 3);
        player->ConvertNarrationToNewFormat(old);
        EXPECT_NE(log.Text().find("Narrations cannot be converted while connected to a session."),
                  std::string::npos);
        EXPECT_FALSE(player->GetIsConvertingOldFormat());
    }
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    // A guest follows the host's playing, never a recording or a save
    // prompt of its own it has nothing open for; a Stop leaves it joined.
    for (const int state : {NarrationPlayer::Recording, NarrationPlayer::AwaitingSave})
    {
        world->GetGlobalRecord()->NarrationState = static_cast<uint8_t>(state);
        player->Update(1.0f / 30.0f);
        EXPECT_EQ(player->GetState(), NarrationPlayer::Idle) << state;
    }
    EXPECT_FALSE(player->StopRecording());
    EXPECT_EQ(client->GetState(), MultiplayerClient::Connected);
    world->GetGlobalRecord()->NarrationState = NarrationPlayer::Paused;
    player->Update(1.0f / 30.0f);
    EXPECT_EQ(player->GetState(), NarrationPlayer::Paused);
    world->GetGlobalRecord()->NarrationState = NarrationPlayer::Idle;
    player->Update(1.0f / 30.0f);
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    frames([&] { return std::chrono::steady_clock::now() >= settled; });
    client->Disconnect();
    client->Deinit();

    // The host: every record goes to the peer, none is applied here.
    client->Init();
    client->SetHostToken("host");
    ASSERT_TRUE(join("not the code", "host")) << peer.all;
    world->GetGlobalRecord()->RoomBrightness = 3.0f;
    ASSERT_TRUE(player->Play(name));
    // The session echoes the narration state it was told.
    world->GetGlobalRecord()->NarrationState = NarrationPlayer::Playing;
    EXPECT_TRUE(frames([&] { return player->GetState() != NarrationPlayer::Playing; }));
    EXPECT_GE(played, 30);
    // The session's narration state is followed only where it names one.
    world->GetGlobalRecord()->NarrationState = 9;
    player->Update(1.0f / 30.0f);
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    world->GetGlobalRecord()->NarrationState = NarrationPlayer::Paused;
    player->Update(1.0f / 30.0f);
    EXPECT_EQ(player->GetState(), NarrationPlayer::Paused);
    world->GetGlobalRecord()->NarrationState = NarrationPlayer::Idle;
    player->Update(1.0f / 30.0f);
    // What the peer put together: the 1366-byte packet as one datagram of
    // 1400 bytes, the 1367-byte one in a group of fragments, the last whole.
    const std::string small = records[2].packet;
    frames([&] {
        for (const std::string& line : lines)
            if (line.rfind("WHOLE host", 0) == 0 && OrvTest::ReadFile(out + "." + OrvTest::Words(line)[3]) == small)
                return true;
        return false;
    });
    client->Disconnect();
    OrvTest::WriteFile(out + ".done", "");
    OrvTest::ReapChild(peer, false);
    int whole = 0;
    int groups = 0;
    bool last = false;
    for (const std::string& line : OrvTest::SplitLines(peer.all))
    {
        const std::vector<std::string> w = OrvTest::Words(line);
        if (w.size() != 4 || (w[0] != "WHOLE" && w[0] != "GROUP"))
            continue;
        const std::string item = OrvTest::ReadFile(out + "." + w[3]);
        // The client's own items go on; none of the narration's is sent
        // while it is no host.
        if (w[1] == "guest")
        {
            EXPECT_EQ(item.find(std::string(64, 'a')), std::string::npos) << line;
            EXPECT_EQ(item.find(small), std::string::npos) << line;
            continue;
        }
        // A group's first piece may follow other items of the frame.
        const bool endsOver =
            item.size() >= over.size() && item.compare(item.size() - over.size(), over.size(), over) == 0;
        if (w[0] == "WHOLE" && item == fits)
        {
            EXPECT_EQ(w[2], "1400");
            ++whole;
        }
        else if (w[0] == "GROUP" && endsOver)
        {
            EXPECT_GE(std::stoi(w[2]), 2);
            ++groups;
        }
        else if (w[0] == "WHOLE" && item == small)
            last = true;
    }
    EXPECT_EQ(whole, 1) << peer.all;
    EXPECT_EQ(groups, 1) << peer.all;
    EXPECT_TRUE(last) << peer.all;
}

namespace
{
std::string HudText(Core* core)
{
    GUIElement* root = core->GetHUD()->GetRoot();
    GUILabel* label = root ? dynamic_cast<GUILabel*>(root->FindElement("HudText")) : nullptr;
    return label ? label->m_text : std::string();
}
} // namespace

namespace
{
// The engine with OpenAL Soft's wave output and the WAV microphone over
// espeak-ng's speech, its clock moved by the test.
class NarrationRecordingTest : public NarrationPlayerTest
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        folder = OrvTest::MakeScratchDir("speech");
        microphone = folder + "/mic.wav";
        ASSERT_TRUE(AudioTest::Run("espeak-ng -w " + OrvTest::ShellQuote(folder + "/said.wav") +
                                   " 'the nucleus is in the middle of the cell' && sox " +
                                   OrvTest::ShellQuote(folder + "/said.wav") + " -r 48000 -b 16 -c 1 " +
                                   OrvTest::ShellQuote(microphone) + " pad 0.5 6"));
        AudioTest::UseWaveOutput("mono");
        AudioTest::UseWavMicrophone(microphone);
        clock.reset(new AudioTest::ManualCaptureClock());
        NarrationPlayerTest::SetUp();
    }
    void TearDown() override
    {
        NarrationPlayerTest::TearDown();
        clock.reset();
    }

    std::string folder;
    std::string microphone;
    std::unique_ptr<AudioTest::ManualCaptureClock> clock;
};
} // namespace

TEST_F(NarrationRecordingTest, RecordsASessionAfterTheCountdownAndSavesIt)
{
    ovApplication* app = driver->GetApp();
    MultiplayerClient* client = core->GetMultiplayerClient();

    // Alone, a recording sends nothing and binds nothing: the client's own
    // ports stay free on every interface.
    const int udpPort = OrvTest::FreeLoopbackPort(true);
    const int tcpPort = OrvTest::FreeLoopbackPort(false);
    ConfigManager::SetIntVariableInMemory("localUDP", udpPort);
    ConfigManager::SetIntVariableInMemory("clientTCPFirst", tcpPort);
    ConfigManager::SetIntVariableInMemory("clientTCPLast", tcpPort);
    const auto bindable = [](int type, int port) {
        const int fd = socket(AF_INET, type, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        if (fd >= 0)
            close(fd);
        return bound;
    };

    // The countdown at half-second frames; a second name is ignored.
    player->RecordWithCountdown("Lesson");
    std::vector<std::string> shown;
    for (int frame = 1; frame <= 6; ++frame)
    {
        EXPECT_EQ(player->GetState(), NarrationPlayer::Idle) << frame;
        const std::string before = HudText(core);
        player->Update(0.5f);
        if (HudText(core) != before)
            shown.push_back(HudText(core));
        if (frame == 1)
            player->RecordWithCountdown("Other");
    }
    EXPECT_EQ(shown, (std::vector<std::string>{" 3 ", " 2 ", " 1 "}));
    ASSERT_EQ(player->GetState(), NarrationPlayer::Recording);
    EXPECT_EQ(player->GetCurrentRecordingName(), "Lesson");
    EXPECT_EQ(client->GetState(), MultiplayerClient::Recording);
    EXPECT_TRUE(bindable(SOCK_DGRAM, udpPort));
    EXPECT_TRUE(bindable(SOCK_STREAM, tcpPort));

    // A scripted session at 1/30 s frames: the project turns, the cut plane
    // moves once. The interfaces hide for the first two frames.
    const float dt = 1.0f / 30.0f;
    std::vector<bool> hidden;
    for (int frame = 0; frame < 225; ++frame)
    {
        hidden.push_back(player->InterfacesShouldHide());
        const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.01f * frame, glm::vec3(0.0f, 0.0f, 1.0f));
        client->UpdateProjectTransform(turn);
        clock->Advance(1600, 48000);
        if (frame == 100)
            client->UpdateCutplaneAngleOffset(0.3f);
        app->Update(dt);
        app->DrawAll();
    }
    EXPECT_EQ(std::vector<bool>(hidden.begin(), hidden.begin() + 4), (std::vector<bool>{true, true, false, false}));
    ASSERT_TRUE(player->StopRecording());
    EXPECT_EQ(player->GetState(), NarrationPlayer::AwaitingSave);
    EXPECT_FALSE(player->StopRecording());
    EXPECT_NE(client->GetState(), MultiplayerClient::Recording);
    player->SaveRecording();
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    EXPECT_EQ(player->GetNameHighlightedInToolMenus(), "Lesson");
    const fs::path saved = core->GetNarrationLibrary()->GetPathFromFilename("Lesson.ovn");
    ASSERT_FALSE(saved.empty());
    const std::string file = QX::FileSystem::GetAbsolutePath(saved, QX::Location::ProgramData).string();

    // The file as the independent reader sees it.
    const std::string script = R"(
import os, struct, sys
here, statesync, path, spoken = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
sys.argv = [sys.argv[0], '-', '-', statesync]
sys.path.insert(0, here)
import narrationfiles as nf
m = nf.read_narration(nf.read(path))
print('version', m['formatVersion'])
print('index', ' '.join('%.2f' % e['time'] for e in m['index']))
print('start', repr(nf.slot0(m['index'][0]['table'])))
print('thumbs', len(m['thumbnails']), ' '.join('%dx%dx%d' % (t[2], t[3], t[4]) for t in m['thumbnails'][:1]))
recs = nf.records(m['recording'])
times = [r[0] for r in recs]
print('records', len(recs), 'rising', all(a <= b for a, b in zip(times, times[1:])))
print('first', struct.unpack_from('<I', recs[0][2], 0)[0])
offsets = [e['fileOffset'] for e in m['index']]
print('offsets', all(o <= len(m['recording']) for o in offsets), offsets[0])
print('preview', len(m['preview']) > 0)
import io, wave
import numpy as np
w = wave.open(io.BytesIO(m['audio']))
got = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(float)
s = wave.open(spoken)
said = np.frombuffer(s.readframes(s.getnframes()), dtype='<i2').astype(float)
n = min(len(got), len(said))
best = 0.0
for lag in range(0, 4801, 16):
    a, b = got[lag:n], said[:n - lag]
    if len(a) > 48000 and a.std() > 0 and b.std() > 0:
        best = max(best, float(np.corrcoef(a, b)[0, 1]))
print('audio', w.getnchannels(), w.getsampwidth(), w.getframerate(), 'corr %.3f' % best)
)";
    const OrvTest::ProcessResult read = OrvTest::RunPython(
        script, {std::string(ORV_TEST_SOURCE_DIR) + "/narrationfile",
                 std::string(ORV_TEST_SOURCE_DIR) + "/../statesync", file, microphone});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(read.output);
    ASSERT_GE(lines.size(), 8u) << read.output;
    EXPECT_EQ(lines[0], "version 5");
    // Snapshots at the start and about every three seconds.
    const std::vector<std::string> index = OrvTest::Words(lines[1]);
    ASSERT_EQ(index.size(), 4u) << lines[1];
    EXPECT_EQ(index[1], "-1.00");
    EXPECT_NEAR(std::stod(index[2]), 3.0, 0.05);
    EXPECT_NEAR(std::stod(index[3]), 6.0, 0.1);
    // Without a project the opened project is "\n".
    EXPECT_EQ(lines[2], "start '\\n'");
    const std::vector<std::string> thumbs = OrvTest::Words(lines[3]);
    ASSERT_GE(thumbs.size(), 2u) << lines[3];
    EXPECT_GE(std::stoi(thumbs[1]), 6) << lines[3];
    EXPECT_LE(std::stoi(thumbs[1]), 8) << lines[3];
    if (thumbs.size() > 2)
    {
        EXPECT_EQ(thumbs[2], "160x90x1");
    }
    EXPECT_NE(lines[4].find("rising True"), std::string::npos) << lines[4];
    // The start state comes first: the slide on screen (none here).
    EXPECT_EQ(lines[5], "first " + std::to_string(IStateProcessor::SupplementalImage));
    // That item is recorded alone at once (a 12-byte head and 16 bytes), so
    // the start's snapshot points past it.
    EXPECT_EQ(lines[6], "offsets True 28");
    EXPECT_EQ(lines[7], "preview True");
    // The microphone's WAV is the audio track: the speech, by Python's own
    // wave reader and numpy's correlation.
    ASSERT_GE(lines.size(), 9u);
    const std::vector<std::string> audio = OrvTest::Words(lines[8]);
    ASSERT_EQ(audio.size(), 6u) << lines[8];
    EXPECT_EQ(audio[1] + " " + audio[2] + " " + audio[3], "1 2 48000");
    EXPECT_GE(std::stod(audio[5]), 0.9) << lines[8];
    // It went from the music folder with the save.
    EXPECT_FALSE(fs::exists(QX::FileSystem::GetAbsolutePath("Lesson.wav", QX::Location::UserMusic)));
}

TEST_F(NarrationPlayerTest, DiscardingAndFailedSavesLoseNothingTheyShouldKeep)
{
    MultiplayerClient* client = core->GetMultiplayerClient();
    const auto record = [&](const std::string& name) {
        player->RecordWithCountdown(name);
        for (int i = 0; i < 8 && player->GetState() != NarrationPlayer::Recording; ++i)
            player->Update(0.5f);
        ASSERT_EQ(player->GetState(), NarrationPlayer::Recording);
        for (int i = 0; i < 10; ++i)
        {
            client->UpdateRoomBrightnessValue(static_cast<float>(i));
            client->Update(0.1f);
            player->Update(0.1f);
        }
    };

    // Discarded while recording: the client and microphone stop too.
    record("Dropped");
    player->DiscardRecording();
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    EXPECT_NE(client->GetState(), MultiplayerClient::Recording);
    EXPECT_NE(core->GetAudioRecorder()->m_state, 1);
    EXPECT_TRUE(player->GetRecordingIndex().empty());

    // A name the library cannot write: the recording waits for another try.
    const size_t listed = core->GetNarrationLibrary()->GetFiles().size();
    record("");
    ASSERT_TRUE(player->StopRecording());
    OrvTest::LogCapture log;
    player->SaveRecording();
    EXPECT_EQ(player->GetState(), NarrationPlayer::AwaitingSave);
    EXPECT_FALSE(player->GetRecordingIndex().empty());
    EXPECT_NE(log.Text().find("The narration was not saved; the recording is kept."), std::string::npos)
        << log.Text();
    // Cancelled: idle, nothing of the recording kept but its microphone file.
    player->DiscardRecording();
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    EXPECT_TRUE(player->GetRecordingIndex().empty());
    EXPECT_EQ(core->GetNarrationLibrary()->GetFiles().size(), listed);
    const fs::path music = QX::FileSystem::GetAbsolutePath(fs::path(), QX::Location::UserMusic);
    int waves = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(music))
        waves += e.path().extension() == ".wav" ? 1 : 0;
    EXPECT_EQ(waves, 2); // the discarded recording's and the unsaved one's

    // A name with separators names a WAV inside the music folder only.
    record("../../evil");
    player->DiscardRecording();
    EXPECT_FALSE(fs::exists(fs::absolute(music / ".." / ".." / "evil.wav").lexically_normal()));
    std::vector<std::string> evil;
    for (const fs::directory_entry& e : fs::directory_iterator(music))
        if (e.path().filename().string().find("evil") != std::string::npos)
            evil.push_back(e.path().filename().string());
    ASSERT_EQ(evil.size(), 1u);
    EXPECT_EQ(evil[0].find('/'), std::string::npos);
    EXPECT_EQ(evil[0].substr(evil[0].size() - 4), ".wav");
    // Saving outside the prompt's state does nothing.
    player->SaveRecording();
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
}

// A saved narration goes up for the signed-in user under the teacher's id
// (a machine bound to the headset runtime) and for the class the machine
// joined (the Flask dashboard accepted it); the storage peer
// (cloudservers.py) checks each signature. Signed out, nothing goes up.
TEST_F(NarrationPlayerTest, ASavedNarrationGoesUpForTheUserAndTheClass)
{
    const std::string folder = OrvTest::MakeScratchDir("narrationupload");
    OrvTest::SignedInPeers peers(ORV_CLOUD_SERVERS, ORV_LOGIN_SERVERS, folder, "AKIDNARR", "narr/se+cret",
                                 "NARR/session+1==");
    ASSERT_TRUE(peers.Running()) << "a python server did not start";
    OrvTest::WriteFile(folder + "/dashboard.json", R"({"join": "{\"success\": true}"})");
    OrvTest::ScriptServer dashboard(ORV_DASHBOARD_SERVICE, {folder + "/dashboard.json"});
    ASSERT_TRUE(dashboard.Running());
    const std::string storage = peers.storage;
    ConfigManager::SetStringVariable("usageServiceAddress", peers.backend);
    ConfigManager::SetStringVariable("s3Endpoint", storage);
    ConfigManager::SetStringVariable("dashboardAddress", dashboard.Url(""));
    // The narrations the peer was sent.
    auto narrationPuts = [&] {
        return OrvTest::SplitLines(OrvTest::RunPython("import json, sys, urllib.request\n"
                                                      "for e in json.load(urllib.request.urlopen(sys.argv[1])):\n"
                                                      "    if e['method'] == 'PUT' and e['path'].endswith('.ovn'):\n"
                                                      "        print(e['path'])\n",
                                                      {storage + "/__log"})
                                       .output);
    };
    MultiplayerClient* client = core->GetMultiplayerClient();
    const auto recordAndSave = [&](const std::string& name) {
        player->RecordWithCountdown(name);
        for (int i = 0; i < 8 && player->GetState() != NarrationPlayer::Recording; ++i)
            player->Update(0.5f);
        ASSERT_EQ(player->GetState(), NarrationPlayer::Recording);
        for (int i = 0; i < 5; ++i)
        {
            client->Update(0.1f);
            player->Update(0.1f);
        }
        ASSERT_TRUE(player->StopRecording());
        player->SaveRecording();
        ASSERT_EQ(player->GetState(), NarrationPlayer::Idle);
    };

    // Signed out: nothing goes up.
    recordAndSave("Quiet");
    UserAuthenticator::LoginFields fields;
    fields.email = "t@example.org";
    fields.password = "pw";
    ASSERT_EQ(core->GetUserAuthenticator()->LogIn(fields), 0);
    core->GetS3Handler()->SetCredentials();
    core->GetVRSelector()->SetAutoBindSteamVR(true);
    ASSERT_TRUE(core->GetCloudXRConcierge()->JoinClass("class-7"));
    recordAndSave("Lecture");
    std::vector<std::string> puts;
    for (int i = 0; i < 500 && puts.size() < 2; ++i)
    {
        core->GetS3Handler()->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        puts = narrationPuts();
    }
    std::sort(puts.begin(), puts.end());
    EXPECT_EQ(puts, (std::vector<std::string>{"orvane.user.data/admin-7/u1/Lecture.ovn",
                                              "orvane.user.data/class-7/u1/Lecture.ovn"}));
    core->GetVRSelector()->SetAutoBindSteamVR(false);
    core->GetS3Handler()->ClearCredentials();
    core->GetUserAuthenticator()->LogOut();
    ConfigManager::SetStringVariable("usageServiceAddress", "");
    ConfigManager::SetStringVariable("s3Endpoint", "");
    ConfigManager::SetStringVariable("dashboardAddress", "");
}

TEST_F(NarrationPlayerTest, ArbitraryRecordingsNeverThrowAndEndIdle)
{
    // Records of known and unknown items with values of any length, and seek
    // points anywhere in the stream, also inside a record.
    std::mt19937 random(165);
    const uint32_t ids[] = {IStateProcessor::RoomBrightness, IStateProcessor::ProjectTransformation,
                            IStateProcessor::OpenedProject,  IStateProcessor::HeadTransform,
                            IStateProcessor::DrawingPoints,  IStateProcessor::NarrationViewerPosition,
                            7777};
    for (int round = 0; round < 20; ++round)
    {
        std::string stream;
        double t = 0.0;
        const int count = static_cast<int>(random() % 12);
        for (int r = 0; r < count; ++r)
        {
            t += (random() % 5) * 0.1;
            std::string packet;
            const int items = static_cast<int>(random() % 3);
            for (int i = 0; i < items; ++i)
            {
                packet += Bytes(ids[random() % (sizeof(ids) / sizeof(ids[0]))]);
                const size_t n = random() % 80;
                for (size_t b = 0; b < n; ++b)
                    packet += static_cast<char>(random() % 4 == 0 ? random() : 0);
            }
            stream += Bytes(t) + Bytes(static_cast<uint32_t>(random() % 16 == 0 ? random() : packet.size())) +
                      packet;
        }
        if (random() % 4 == 0 && !stream.empty())
            stream.resize(random() % stream.size());
        NarrationFile narration;
        narration.header.formatVersion = NarrationFile::k_currentFormatVersion;
        narration.narration.recording = Memory(stream);
        for (int k = 0; k < 3; ++k)
        {
            NarrationFile::NarrationIndexEntry entry;
            entry.fileOffset = stream.empty() ? 0 : random() % (stream.size() + 8);
            narration.narrationIndex[k == 0 ? -1.0 : k * 0.7] = entry;
        }
        const std::string name = "Arbitrary" + std::to_string(round);
        ASSERT_FALSE(core->GetNarrationLibrary()->CreateNarrationFile(narration, name).empty());
        const std::string where = "round " + std::to_string(round);
        // Every fifth round redubs what plays, then edits the recording and
        // replays it as an old format (versions 1 to 4 in turn).
        const bool editing = round % 5 == 0;
        player->SetIsRedubbingAudio(editing);
        ASSERT_TRUE(player->Play(name)) << where;
        const std::vector<int16_t> chunk(8, 3);
        EXPECT_NO_THROW({
            for (int f = 0; f < 10; ++f)
            {
                player->UpdateAudioBuffer(chunk.data(), 16, f * 0.1);
                player->Update(0.1f);
            }
            if (player->GetState() == NarrationPlayer::Playing)
                player->Seek((random() % 30) * 0.1);
            for (int f = 0; f < 5; ++f)
                player->Update(0.1f);
            if (player->GetState() == NarrationPlayer::Playing)
            {
                EXPECT_TRUE(player->Seek(1e9));
            }
        }) << where;
        EXPECT_EQ(player->GetState(), NarrationPlayer::Idle) << where;
        player->SetIsRedubbingAudio(false);
        if (!editing)
            continue;
        EXPECT_NO_THROW({
            player->TrimNarration(name, 0.1f, 0.9f);
            player->EditConstants(name, true, true, "https://x.example/y.glb", 3, 0x7f00ff00);
        }) << where;

        narration.header.formatVersion = static_cast<uint16_t>(1 + round / 5);
        const std::string old = "Older" + std::to_string(round);
        ASSERT_FALSE(core->GetNarrationLibrary()->CreateNarrationFile(narration, old).empty());
        EXPECT_NO_THROW({
            player->ConvertNarrationToNewFormat(old);
            for (int f = 0; f < 40 && player->GetIsConvertingOldFormat(); ++f)
                player->Update(0.1f);
        }) << where;
        EXPECT_FALSE(player->GetIsConvertingOldFormat()) << where;
        EXPECT_EQ(player->GetState(), NarrationPlayer::Idle) << where;
    }
}

namespace
{
struct CountingCallback : CSharpCallback
{
    int calls = 0;
    void PerformVoidCallback() override { ++calls; }
};
} // namespace

TEST_F(NarrationPlayerTest, TheHostHearsOfPlayStopSpeedAndVolume)
{
    CountingCallback play, stop, speed, volume, playing;
    player->SetNarrationPlayCallback(&play);
    player->SetNarrationStopCallback(&stop);
    player->SetPlaybackSpeedCallback(&speed);
    player->SetVolumeCallback(&volume);
    player->SetNarrationPlayingCallback(&playing);
    const std::string name = Save("Hosted", ScriptedRecords(), {-1.0});
    EXPECT_FALSE(player->Play("Missing"));
    EXPECT_EQ(play.calls, 0);
    ASSERT_TRUE(player->Play(name));
    EXPECT_EQ(play.calls, 1);
    EXPECT_EQ(speed.calls, 1); // Play sets 1.0
    player->Update(0.1f);
    player->Update(0.1f);
    EXPECT_EQ(playing.calls, 2);
    player->ChangePlaybackSpeed(true);
    player->PerformPlaybackSpeedCallback();
    EXPECT_EQ(speed.calls, 3);
    // The settings menu in front is built again; both sliders are told.
    core->GetMenuStateMachine()->PushState<ConfigMenuState>();
    player->SetShouldUpdateVolumeSlider({false, false});
    player->PerformVolumeCallback();
    EXPECT_EQ(volume.calls, 1);
    EXPECT_EQ(player->GetShouldUpdateVolumeSlider(), std::make_pair(true, true));
    EXPECT_FALSE(player->StopPlaying() && player->StopPlaying());
    EXPECT_EQ(stop.calls, 1);
    player->SetNarrationPlayCallback(nullptr);
    player->SetNarrationStopCallback(nullptr);
    player->SetPlaybackSpeedCallback(nullptr);
    player->SetVolumeCallback(nullptr);
    player->SetNarrationPlayingCallback(nullptr);
}

namespace
{
// Counts the end times an export is given.
struct EndWatcher : CaptureReciever
{
    std::vector<int> ends;
    void Update(float) override {}
    void PushFrame(Raster) override {}
    bool IsFrameNeeded() override { return false; }
    bool IsDone() override { return false; }
    bool IsOffscreen() override { return true; }
    glm::ivec2 GetSize() override { return glm::ivec2(16, 16); }
    bool IsAlphaNeeded() override { return false; }
    float GetNextFrameTime() override { return -1.0f; }
    void SetEndTime(int endTime) override { ends.push_back(endTime); }
};
} // namespace

TEST_F(NarrationPlayerTest, AVideoExportEndsWithTheNarration)
{
    const std::vector<Record> records = {{0.0, Item(IStateProcessor::RoomBrightness, Bytes(2.0f)), 2, NAN},
                                         {0.2, Item(IStateProcessor::RoomBrightness, Bytes(3.0f)), 3, NAN}};
    const std::string name = Save("Exported", records, {-1.0});
    for (bool exporting : {false, true})
    {
        auto watcher = std::make_shared<EndWatcher>();
        core->GetCaptureManager()->SetReciever(watcher);
        core->GetKeyFrameManager()->SetIsCapturing(exporting);
        ASSERT_TRUE(player->Play(name));
        for (int i = 0; i < 20 && player->GetState() == NarrationPlayer::Playing; ++i)
        {
            EXPECT_TRUE(watcher->ends.empty());
            player->Update(0.05f);
        }
        EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
        EXPECT_EQ(watcher->ends, exporting ? std::vector<int>{0} : std::vector<int>{}) << exporting;
        core->GetKeyFrameManager()->SetIsCapturing(false);
        core->GetCaptureManager()->SetReciever(nullptr);
    }
}

namespace
{
// Between the capture manager and the player's receiver: keeps the bytes of
// every frame it hands on, as they came.
struct Tap : CaptureReciever
{
    explicit Tap(std::shared_ptr<CaptureReciever> to) : inner(std::move(to)) {}
    void Update(float dt) override { inner->Update(dt); }
    void PushFrame(Raster frame) override
    {
        rows = frame.GetSize().y;
        rowBytes = frame.GetScanLineSizeAligned();
        bytes.assign(reinterpret_cast<const char*>(frame.GetData()), frame.GetDataSize());
        inner->PushFrame(frame);
    }
    bool IsFrameNeeded() override { return inner->IsFrameNeeded(); }
    bool IsDone() override { return inner->IsDone(); }
    bool IsOffscreen() override { return inner->IsOffscreen(); }
    glm::ivec2 GetSize() override { return inner->GetSize(); }
    bool IsAlphaNeeded() override { return inner->IsAlphaNeeded(); }
    float GetNextFrameTime() override { return inner->GetNextFrameTime(); }
    float GetFOV() override { return inner->GetFOV(); }
    void PreRender(Core* c) override { inner->PreRender(c); }
    void PostRender(Core* c) override { inner->PostRender(c); }

    std::shared_ptr<CaptureReciever> inner;
    std::string bytes;
    int rows = 0;
    uint64_t rowBytes = 0;
};
} // namespace

// The preview is the first frame the recording captured, upside down: the
// frame as the capture manager handed it, flipped by numpy, is what the
// saved file holds. An open volume with a bright corner makes the frame
// neither uniform nor the same upside down.
TEST_F(NarrationPlayerTest, ThePreviewIsTheFirstCapturedFrameMirrored)
{
    const std::string folder = OrvTest::MakeScratchDir("corner");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
v = np.full((40, 40, 40), 30, np.uint8)
v[:14, :12, :26] = 255
tifffile.imwrite(sys.argv[1], v)
)",
                                                           {folder + "/corner.tif"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string orv = folder + "/corner.orv";
    const OrvTest::ProcessResult converted =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " +
                            OrvTest::ShellQuote(folder + "/corner.tif") + " -o " + OrvTest::ShellQuote(orv) + " 2>&1");
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    VoxelProject* project = ProjectTest::OpenCurrentProject(core, orv);
    ASSERT_TRUE(project->IsOpen());
    project->LoadFirstFrame();
    ovApplication* app = driver->GetApp();
    // The window's size, as its first frame would have set it.
    app->SetScreenViewportSize(QX::ScreenBufferSizes{320, 240, 320, 240});
    for (int frame = 0; frame < 200 && (frame < 3 || project->IsBusy()); ++frame)
    {
        app->Update(0.016f);
        app->DrawAll();
    }
    ASSERT_FALSE(project->IsBusy());

    player->RecordWithCountdown("Corner");
    for (int i = 0; i < 8 && player->GetState() != NarrationPlayer::Recording; ++i)
        player->Update(0.5f);
    ASSERT_EQ(player->GetState(), NarrationPlayer::Recording);
    CaptureManager* captures = core->GetCaptureManager();
    ASSERT_NE(captures->GetCaptureReceiver(), nullptr);
    const std::shared_ptr<Tap> tap = std::make_shared<Tap>(captures->GetCaptureReceiver());
    captures->SetReciever(tap);
    for (int frame = 0; frame < 30 && tap->bytes.empty(); ++frame)
    {
        app->Update(1.0f / 30.0f);
        app->DrawAll();
    }
    ASSERT_FALSE(tap->bytes.empty());
    ASSERT_TRUE(player->StopRecording());
    player->SaveRecording();
    ASSERT_EQ(player->GetState(), NarrationPlayer::Idle);
    const fs::path saved = core->GetNarrationLibrary()->GetPathFromFilename("Corner.ovn");
    ASSERT_FALSE(saved.empty());
    OrvTest::WriteFile(folder + "/frame.bin", tap->bytes);
    const std::string file = QX::FileSystem::GetAbsolutePath(saved, QX::Location::ProgramData).string();

    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import struct, sys
import numpy as np
here, statesync, path, frame, rows, row_bytes = sys.argv[1:7]
sys.argv = [sys.argv[0], '-', '-', statesync]
sys.path.insert(0, here)
import narrationfiles as nf
m = nf.read_narration(nf.read(path))
kind, w, h, d = struct.unpack_from('<4I', m['preview'], 0)
padded = (w * 3 + 3) // 4 * 4
preview = np.frombuffer(m['preview'][16:16 + padded * h], np.uint8).reshape(h, padded)[:, :w * 3]
got = np.frombuffer(open(frame, 'rb').read(), np.uint8)
shot = got[:int(rows) * int(row_bytes)].reshape(int(rows), int(row_bytes))[:, :w * 3]
print('size', w, h, d, kind, shot.shape == preview.shape)
print('plain', float(shot.std()) > 1, bool((shot != shot[::-1]).any()))
print('mirrored', bool(np.array_equal(preview, shot[::-1])))
)",
                                                            {std::string(ORV_TEST_SOURCE_DIR) + "/narrationfile",
                                                             std::string(ORV_TEST_SOURCE_DIR) + "/../statesync",
                                                             file, folder + "/frame.bin", std::to_string(tap->rows),
                                                             std::to_string(tap->rowBytes)});
    ASSERT_EQ(check.exitCode, 0) << check.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(check.output);
    ASSERT_EQ(lines.size(), 3u) << check.output;
    EXPECT_EQ(lines[0], "size 160 90 1 6 True");
    EXPECT_EQ(lines[1], "plain True True") << "a frame that shows nothing proves nothing";
    EXPECT_EQ(lines[2], "mirrored True");
}

// While an opened project's meshes come in and it is not placed yet, the
// narration waits past its first half second; placed, or without meshes, it
// goes on.
TEST_F(NarrationPlayerTest, WaitsWhileAnUnplacedProjectsMeshesLoad)
{
    VoxelProject* project = ProjectTest::OpenCurrentProject(core, ProjectTest::WriteSmallProjectFile("Waiting", 1));
    ASSERT_TRUE(project->IsOpen());
    ASSERT_TRUE(project->GetMeshSetPtr());
    const std::vector<Record> records = ScriptedRecords();
    const std::string name = Save("Waiting", records, {-1.0, 3.0, 6.0});
    const glm::mat4 placed = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 1.2f));
    struct Case
    {
        const char* what;
        bool meshes;
        bool isPlaced;
        bool advances;
    };
    const Case cases[] = {{"no meshes", false, false, true},
                          {"meshes loading, not placed", true, false, false},
                          {"meshes loading, placed", true, true, true}};
    for (const Case& c : cases)
    {
        if (c.meshes)
            project->GetMeshSetPtr()->AddPendingName("Skull");
        project->GetTransformation()->SetMatrix(glm::mat4(1.0f));
        ASSERT_TRUE(player->Play(name)) << c.what;
        // The first half second always runs.
        for (int i = 0; i < 3; ++i)
            player->Update(0.25f);
        ASSERT_EQ(player->GetElapsedSeconds(), 0.75) << c.what;
        if (c.isPlaced)
            project->GetTransformation()->SetMatrix(placed);
        for (int i = 0; i < 4; ++i)
            player->Update(0.25f);
        const double at = c.advances ? 1.75 : 0.75;
        EXPECT_EQ(player->GetElapsedSeconds(), at) << c.what;
        ExpectState(Model(records, at), c.what);
        ASSERT_TRUE(player->StopPlaying()) << c.what;
    }
}

// The recorded viewer placed: on the desktop the world is unturned and moved
// to the position; with the headset the world turns about z until its facing
// (+y unturned) points along the recorded heading, whatever its turn before,
// and its pivot lands on the position.
TEST_F(NarrationPlayerTest, PlacesTheRecordedViewerOnTheDesktopAndInTheHeadset)
{
    struct MakerReset
    {
        ~MakerReset() { VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr); }
    } makerReset;
    VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [](Core*) { return std::make_shared<ScriptedVR>(); });
    VRSelector* selector = core->GetVRSelector();
    QX::VRWorldTransform* vrWorld = core->GetVRWorldTransform();
    QX::Camera* camera = core->GetCamera();
    const float pi = 3.14159265f;
    const glm::vec3 pivot(0.4f, -0.3f, 0.2f);
    struct Case
    {
        const char* what;
        bool headset;
        float angleBefore;
        glm::vec3 dir;
        float angle; // worked out by hand: facing (-sin a, cos a, 0)
    };
    const Case cases[] = {{"desktop", false, 0.7f, {1.0f, 0.0f, 0.0f}, 0.0f},
                          {"headset, east from unturned", true, 0.0f, {1.0f, 0.0f, 0.0f}, -pi / 2},
                          {"headset, east from a turn", true, 1.0f, {1.0f, 0.0f, -0.4f}, -pi / 2},
                          {"headset, back", true, 0.0f, {0.0f, -1.0f, 0.0f}, pi},
                          {"headset, north-west from a turn", true, -2.0f, {-1.0f, 1.0f, 0.5f}, pi / 4}};
    int n = 0;
    for (const Case& c : cases)
    {
        if (c.headset && !selector->ShouldUseVirtualDisplay())
        {
            ASSERT_TRUE(selector->TrySetState(VRSelector::VR_STATE_OPENVR)) << c.what;
        }
        ASSERT_EQ(selector->ShouldUseVirtualDisplay(), c.headset) << c.what;
        vrWorld->SetAngle(c.angleBefore);
        vrWorld->SetPosition(glm::vec3(5.0f, 5.0f, 0.0f));
        vrWorld->SetAnchor(pivot);
        // A new position each time: the player places only a changed one.
        const glm::vec3 viewer(1.0f + 0.25f * static_cast<float>(n), 2.0f, 1.5f);
        const std::string packet = Item(IStateProcessor::NarrationViewerPosition, Bytes(viewer)) +
                                   Item(IStateProcessor::NarrationViewerLookDirection, Bytes(c.dir));
        const std::string name = Save("Viewer" + std::to_string(n++), {{0.0, packet, 0, NAN}}, {-1.0});
        ASSERT_TRUE(player->Play(name)) << c.what;
        player->Update(1.0f / 30.0f);
        const float a = c.angle;
        float turned = vrWorld->GetAngle() - a;
        turned = std::atan2(std::sin(turned), std::cos(turned));
        EXPECT_NEAR(turned, 0.0f, 1e-4f) << c.what;
        const glm::vec3 expectedDirection =
            c.headset ? glm::vec3(-std::sin(a), std::cos(a), 0.0f) : glm::normalize(c.dir);
        const glm::vec3 direction = glm::normalize(camera->GetDirection());
        EXPECT_NEAR(glm::distance(direction, expectedDirection), 0.0f, 1e-4f) << c.what;
        // The pivot on the viewer (headset) or the world's origin on it.
        const glm::vec3 rotatedPivot(std::cos(a) * pivot.x - std::sin(a) * pivot.y,
                                     std::sin(a) * pivot.x + std::cos(a) * pivot.y, pivot.z);
        const glm::vec3 expectedPosition = c.headset ? viewer - rotatedPivot : viewer;
        EXPECT_NEAR(glm::distance(vrWorld->GetPosition(), expectedPosition), 0.0f, 1e-4f) << c.what;
        EXPECT_NEAR(glm::distance(camera->GetPosition(), expectedPosition), 0.0f, 1e-4f) << c.what;
        if (c.headset)
        {
            EXPECT_NEAR(glm::distance(glm::normalize(camera->GetUp()), glm::vec3(0.0f, 0.0f, 1.0f)), 0.0f, 1e-4f)
                << c.what;
        }
        if (player->GetState() != NarrationPlayer::Idle)
            player->StopPlaying();
    }
    selector->TrySetState(0);
}

// With a project open the recording starts with its state: the start
// snapshot holds the project's mesh placement and playback rate, which the
// world state did not. The index snapshots taken while recording keep the
// local drawing and, after it, the stroke each hand's drawing tool is still
// drawing (primary first, an empty one left out); the start snapshot only the
// drawing. Read back by the narration file tests' Python reader.
TEST_F(NarrationPlayerTest, RecordsTheProjectsStateAndTheStrokesBeingDrawn)
{
    VoxelProject* project = ProjectTest::OpenCurrentProject(core, ProjectTest::WriteSmallProjectFile("Strokes", 1));
    ASSERT_TRUE(project->IsOpen());
    DrawingManager* drawings = project->GetDrawingManager();
    ASSERT_NE(drawings, nullptr);
    const std::shared_ptr<Toolchain> tools = core->GetMenuStateMachine()->GetToolchain();
    ASSERT_TRUE(tools);
    const auto logic = [&](bool primary) {
        ToolFactory* factory = tools->GetToolFactory();
        const std::shared_ptr<Tool> tool =
            primary ? factory->GetPrimaryTool("DrawingTool") : factory->GetSecondaryTool("DrawingTool");
        return tool ? tool->GetComponent<DrawingToolLogic>() : nullptr;
    };
    DrawingToolLogic* primary = logic(true);
    DrawingToolLogic* secondary = logic(false);
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(secondary, nullptr);
    // Each node marked by its x.
    const auto stroke = [](std::vector<float> xs, uint16_t id) {
        DrawingManager::Stroke nodes;
        for (float x : xs)
        {
            DrawingManager::DrawingNode node;
            node.position = glm::vec3(x, 0.5f, 1.0f);
            node.size = 0.02f;
            node.strokeId = id;
            node.action = 1;
            nodes.push_back(node);
        }
        return nodes;
    };
    drawings->SetCurrentUserDrawing({stroke({1.0f, 1.1f}, 1)});
    ASSERT_TRUE(project->GetMeshSetPtr());
    project->GetMeshSetPtr()->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, -0.2f, 0.1f)), false);
    project->SetFrameHzIndex(6, false);
    // Whatever the project shared meanwhile: only the recording's start
    // items can bring these back.
    world->GetGlobalRecord()->MeshTransformation = glm::mat4(1.0f);
    world->GetGlobalRecord()->FrameHz = 0;
    primary->m_currentStroke = stroke({2.0f, 2.1f, 2.2f}, 2);
    secondary->m_currentStroke = stroke({3.0f}, 3);

    player->RecordWithCountdown("Strokes");
    for (int i = 0; i < 8 && player->GetState() != NarrationPlayer::Recording; ++i)
        player->Update(0.5f);
    ASSERT_EQ(player->GetState(), NarrationPlayer::Recording);
    MultiplayerClient* client = core->GetMultiplayerClient();
    for (int frame = 0; frame < 190; ++frame)
    {
        if (frame == 120)
            secondary->m_currentStroke.clear();
        client->Update(0.1f / 3.0f);
        player->Update(0.1f / 3.0f);
    }
    primary->m_currentStroke.clear();
    ASSERT_TRUE(player->StopRecording());
    player->SaveRecording();
    ASSERT_EQ(player->GetState(), NarrationPlayer::Idle);
    const fs::path saved = core->GetNarrationLibrary()->GetPathFromFilename("Strokes.ovn");
    ASSERT_FALSE(saved.empty());
    const std::string script = R"(
import sys
here, statesync, path = sys.argv[1], sys.argv[2], sys.argv[3]
sys.argv = [sys.argv[0], '-', '-', statesync]
sys.path.insert(0, here)
import narrationfiles as nf
m = nf.read_narration(nf.read(path))
start = m['index'][0]['values']
print('start', repr(nf.slot0(m['index'][0]['table'])), ' '.join('%.2f' % x for x in start['MeshTransformation'][12:15]),
      start['FrameHz'][0])
for e in m['index']:
    print('%.0f' % e['time'], ' | '.join(' '.join('%.1f' % n[0] for n in nodes) for nodes in e['drawings']))
)";
    const OrvTest::ProcessResult read = OrvTest::RunPython(
        script, {std::string(ORV_TEST_SOURCE_DIR) + "/narrationfile", std::string(ORV_TEST_SOURCE_DIR) + "/../statesync",
                 QX::FileSystem::GetAbsolutePath(saved, QX::Location::ProgramData).string()});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(OrvTest::SplitLines(read.output),
              (std::vector<std::string>{"start 'Strokes' 0.30 -0.20 0.10 6", "-1 1.0 1.1", "3 1.0 1.1 | 2.0 2.1 2.2 | 3.0", "6 1.0 1.1 | 2.0 2.1 2.2"}))
        << read.output;
}

// Paused at about 3.1 s, the narration keeps the records played so far, byte
// for byte, and the snapshots and thumbnails up to there; read back by the
// narration file tests' Python reader.
TEST_F(NarrationPlayerTest, TrimRemainingKeepsWhatPlayedAndSavesIt)
{
    const std::vector<Record> records = ScriptedRecords();
    const std::string name = Save("Cut", records, {-1.0, 3.0, 6.0});
    // Refused unless paused.
    OrvTest::LogCapture log;
    EXPECT_FALSE(player->TrimRemaining());
    ASSERT_TRUE(player->Play(name));
    EXPECT_FALSE(player->TrimRemaining());
    EXPECT_NE(log.Text().find("Must be paused to trim narration. Not trimming."), std::string::npos);
    while (player->GetElapsedSeconds() < 3.1)
        player->Update(1.0f / 30.0f);
    const double at = player->GetElapsedSeconds();
    ASSERT_TRUE(player->PausePlaying());
    player->SetAreMenusDirty({false, false});
    ASSERT_TRUE(player->TrimRemaining());
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    EXPECT_EQ(player->GetAreMenusDirty(), std::make_pair(true, true));

    std::string kept;
    for (const Record& r : records)
        if (r.time <= at)
            kept += Serialise({r});
    const fs::path saved = core->GetNarrationLibrary()->GetPathFromFilename(name + ".ovn");
    ASSERT_FALSE(saved.empty());
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import sys
here, statesync, path = sys.argv[1], sys.argv[2], sys.argv[3]
sys.argv = [sys.argv[0], '-', '-', statesync]
sys.path.insert(0, here)
import narrationfiles as nf
m = nf.read_narration(nf.read(path))
print(m['duration'], ' '.join('%g' % e['time'] for e in m['index']))
print(m['recording'].hex())
)",
                                                           {std::string(ORV_TEST_SOURCE_DIR) + "/narrationfile",
                                                            std::string(ORV_TEST_SOURCE_DIR) + "/../statesync",
                                                            QX::FileSystem::GetAbsolutePath(saved, QX::Location::ProgramData)
                                                                .string()});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(read.output);
    ASSERT_EQ(lines.size(), 2u) << read.output;
    EXPECT_EQ(lines[0], "3 -1 3");
    std::string hex;
    for (unsigned char c : kept)
    {
        static const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    EXPECT_EQ(lines[1], hex);

    // The trimmed narration plays to its new end.
    ASSERT_TRUE(player->Play(name));
    EXPECT_FLOAT_EQ(player->GetPlayingNarrationDuration(), 3.0f);
    for (int i = 0; i < 200 && player->GetState() == NarrationPlayer::Playing; ++i)
        player->Update(1.0f / 30.0f);
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    ExpectState(Model(records, 3.0), "after the trimmed end");

    // Gone from the library meanwhile: said, and nothing is written.
    ASSERT_TRUE(player->Play(name));
    player->Update(0.4f);
    ASSERT_TRUE(player->PausePlaying());
    ASSERT_TRUE(core->GetNarrationLibrary()->RemoveFile(saved));
    log.Clear();
    EXPECT_FALSE(player->TrimRemaining());
    EXPECT_NE(log.Text().find("does not contain file 'narration/Cut.ovn'"), std::string::npos) << log.Text();
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
}

namespace
{
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes)
    {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The narration file as the narration file tests' Python reader sees it,
// with the script's own lines after it has read the file into m.
OrvTest::ProcessResult ReadWithPython(const std::string& file, const std::string& script,
                                      const std::vector<std::string>& more = {})
{
    std::vector<std::string> args = {std::string(ORV_TEST_SOURCE_DIR) + "/narrationfile",
                                     std::string(ORV_TEST_SOURCE_DIR) + "/../statesync", file};
    args.insert(args.end(), more.begin(), more.end());
    return OrvTest::RunPython(R"(
import struct, sys
here, statesync, path = sys.argv[1], sys.argv[2], sys.argv[3]
more = sys.argv[4:]
sys.argv = [sys.argv[0], '-', '-', statesync]
sys.path.insert(0, here)
import narrationfiles as nf
m = nf.read_narration(nf.read(path))
recs = nf.records(m['recording'])
)" + script,
                              args);
}
} // namespace

// A 20 s narration cut to 5..12 s: records every half second, a snapshot
// every three seconds, a thumbnail every second (its width tells its
// time) and a WAV track of noise made by numpy.
TEST_F(NarrationPlayerTest, TrimNarrationKeepsTheRangeAndItsSound)
{
    std::vector<Record> records;
    for (int k = 0; k <= 40; ++k)
        records.push_back({0.5 * k, Item(IStateProcessor::RoomBrightness, Bytes(static_cast<float>(k))),
                           static_cast<float>(k), NAN});
    const std::string folder = OrvTest::MakeScratchDir("trim");
    const std::string source = folder + "/source.wav";
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys, wave
import numpy as np
x = (np.random.default_rng(7).standard_normal(20 * 48000) * 3000).astype('<i2')
w = wave.open(sys.argv[1], 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(x.tobytes()); w.close()
)",
                                                           {source});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Save("Long", records, {-1.0, 3.0, 6.0, 9.0, 12.0, 15.0, 18.0}, 5, OrvTest::ReadFile(source));
    NarrationFile narration = player->ReadNarrationFile("Long");
    for (int k = 0; k <= 20; ++k)
        narration.seekThumbnails[k] = Raster::ConstructEmpty(Raster::R8, glm::ivec3(10 + k, 1, 1));
    core->GetNarrationLibrary()->UpdateNarrationFile(narration, "Long");
    std::map<double, uint64_t> offsets;
    for (const auto& entry : narration.narrationIndex)
        offsets[entry.first] = entry.second.fileOffset;

    OrvTest::LogCapture log;
    for (const auto& wrong : {std::make_pair(12.0f, 5.0f), std::make_pair(30.0f, 40.0f), std::make_pair(-9.0f, -1.0f)})
    {
        log.Clear();
        player->TrimNarration("Long", wrong.first, wrong.second);
        EXPECT_NE(log.Text().find("Narration must have positive duration. Not trimming."), std::string::npos)
            << wrong.first;
    }
    player->TrimNarration("Long", 5.0f, 12.0f);
    const fs::path saved = core->GetNarrationLibrary()->GetPathFromFilename("Long.ovn");
    const std::string trimmedWave = folder + "/trimmed.wav";
    const OrvTest::ProcessResult read = ReadWithPython(
        QX::FileSystem::GetAbsolutePath(saved, QX::Location::ProgramData).string(), R"(
print(m['duration'], '%g' % recs[0][0], '%g' % recs[-1][0], len(recs))
print(' '.join('%g:%d' % (e['time'], e['fileOffset']) for e in m['index']))
print(' '.join('%g:%d' % (t[0], t[2] - 10) for t in m['thumbnails']))
import io, wave
import numpy as np
w = wave.open(io.BytesIO(m['audio']))
got = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(float)
s = wave.open(more[0])
src = np.frombuffer(s.readframes(s.getnframes()), dtype='<i2').astype(float)[5 * 48000:12 * 48000]
n = min(len(got), len(src))
# The trim fades out over its last half second.
print(w.getframerate(), '%.4f' % (w.getnframes() / w.getframerate()), np.array_equal(got[:312000], src[:312000]),
      '%.3f' % np.corrcoef(got[312000:n], src[312000:n])[0, 1])
)",
        {source});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(read.output);
    ASSERT_EQ(lines.size(), 4u) << read.output;
    // Records to 12 s, the ten before 5 s at time 0.
    EXPECT_EQ(lines[0], "7 0 7 25");
    EXPECT_EQ(lines[1], "1:" + std::to_string(offsets[6.0]) + " 4:" + std::to_string(offsets[9.0]) + " 7:" +
                            std::to_string(offsets[12.0]));
    EXPECT_EQ(lines[2], "0:4 1:6 2:7 3:8 4:9 5:10 6:11 7:12 8:13");
    const std::vector<std::string> audio = OrvTest::Words(lines[3]);
    ASSERT_EQ(audio.size(), 4u) << lines[3];
    EXPECT_EQ(audio[0], "48000");
    EXPECT_NEAR(std::stod(audio[1]), 7.0, 0.001);
    EXPECT_EQ(audio[2], "True");
    EXPECT_GT(std::stod(audio[3]), 0.5) << lines[3];
    // The working files went.
    for (const char* working : {"Long.audio", "Long.wav"})
        EXPECT_FALSE(fs::exists(QX::FileSystem::GetAbsolutePath(working, QX::Location::UserMusic))) << working;

    // Refusals: not idle, old format, not there.
    const std::string old = Save("OldTrim", records, {}, 3);
    const struct
    {
        std::string name;
        bool playing;
        const char* message;
    } refusals[] = {{"Long", true, "Narration can only be trimmed when Idle"},
                    {old, false, "Narration must be in new format to trim"},
                    {"Nowhere", false, "Narration could not be trimmed because it doesn't exist."}};
    for (const auto& r : refusals)
    {
        if (r.playing)
        {
            ASSERT_TRUE(player->Play("Long"));
        }
        log.Clear();
        player->TrimNarration(r.name, 1.0f, 2.0f);
        EXPECT_NE(log.Text().find(r.message), std::string::npos) << r.message;
        if (r.playing)
        {
            ASSERT_TRUE(player->StopPlaying());
        }
    }
}

// The narrator's avatar URL in the first record grows by k bytes: the
// records and snapshots after it move by k, the start snapshot stays at 0,
// and playing the edited narration ends in the state of the original but
// for slot 0's avatar and colour.
TEST_F(NarrationPlayerTest, EditConstantsRewritesTheNarratorOnly)
{
    const auto url = [](uint32_t slot, const std::string& text) {
        return Item(IStateProcessor::UserAvatarURLs, Bytes(slot) + Bytes(static_cast<int32_t>(text.size())) + text);
    };
    const auto colour = [](uint32_t slot, int32_t value) { return Item(IStateProcessor::UserColors, Bytes(slot) + Bytes(value)); };
    const auto version = [](uint32_t slot, uint8_t value) {
        return Item(IStateProcessor::UserAvatarVersions, Bytes(slot) + Bytes(value));
    };
    const std::string oldURL = "https://a.example/old.glb";
    const std::string newURL = "https://avatars.example/narrator-new.glb";
    std::vector<Record> records = {
        {0.0, url(0, oldURL) + version(0, 1) + colour(0, 0x11223344) + url(3, "https://b.example/guest.glb") +
                  colour(3, 0x55667788),
         NAN, NAN}};
    for (int k = 1; k <= 6; ++k)
        records.push_back({double(k), Item(IStateProcessor::RoomBrightness, Bytes(float(k))), NAN, NAN});
    records.push_back({4.5, colour(0, 0x01010101) + Item(IStateProcessor::RoomBrightness, Bytes(9.0f)), NAN, NAN});
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.time < b.time; });
    Save("Avatar", records, {-1.0, 2.0, 5.0});
    const NarrationFile before = player->ReadNarrationFile("Avatar");

    const auto playToEnd = [&](const std::string& name) {
        EXPECT_TRUE(player->Play(name));
        for (int i = 0; i < 400 && player->GetState() == NarrationPlayer::Playing; ++i)
            player->Update(0.05f);
        std::string slots;
        world->GetSlotBytes(StateSync::WorldState::UserAvatarURLs, slots);
        return std::make_pair(world->GetRawGlobalRecord(), slots);
    };
    const auto original = playToEnd("Avatar");
    player->EditConstants("Avatar", true, true, newURL, 0x107, static_cast<int>(0xFFAA0000u));
    const NarrationFile after = player->ReadNarrationFile("Avatar");
    const int64_t k = static_cast<int64_t>(newURL.size() - oldURL.size());
    // The snapshots' avatar lists start empty: the URL becomes element 0.
    ASSERT_EQ(after.narrationIndex.size(), 3u);
    for (const auto& entry : before.narrationIndex)
    {
        const uint64_t now = after.narrationIndex.at(entry.first).fileOffset;
        EXPECT_EQ(static_cast<int64_t>(now) - static_cast<int64_t>(entry.second.fileOffset), entry.first < 0 ? 0 : k)
            << entry.first;
        const StateSync::WorldState::GlobalRecord* snapshot = after.narrationIndex.at(entry.first).state.GetGlobalRecord();
        EXPECT_EQ(snapshot->UserColors[0], 0xFFAA0000u);
        EXPECT_EQ(snapshot->UserAvatarVersions[0], 7);
        std::vector<std::string> urls;
        after.narrationIndex.at(entry.first).state.GetSlot(StateSync::WorldState::UserAvatarURLs, urls);
        ASSERT_FALSE(urls.empty());
        EXPECT_EQ(urls[0], newURL);
    }
    // The recording by the Python reader: the first record grew by k, and
    // the guest's items and all later records are as they were.
    const fs::path saved = core->GetNarrationLibrary()->GetPathFromFilename("Avatar.ovn");
    const OrvTest::ProcessResult read = ReadWithPython(
        QX::FileSystem::GetAbsolutePath(saved, QX::Location::ProgramData).string(), R"(
print(recs[0][1], len(recs))
print(recs[0][2].hex())
print(b''.join(struct.pack('<dI', t, n) + d for t, n, d in recs[1:]).hex())
)");
    ASSERT_EQ(read.exitCode, 0) << read.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(read.output);
    ASSERT_EQ(lines.size(), 3u) << read.output;
    EXPECT_EQ(lines[0], std::to_string(records[0].packet.size() + k) + " " + std::to_string(records.size()));
    EXPECT_EQ(lines[1], Hex(url(0, newURL) + version(0, 7) + colour(0, static_cast<int32_t>(0xFFAA0000u)) +
                            url(3, "https://b.example/guest.glb") + colour(3, 0x55667788)));
    std::vector<Record> rest(records.begin() + 1, records.end());
    for (Record& r : rest)
        if (r.time == 4.5)
            r.packet = colour(0, static_cast<int32_t>(0xFFAA0000u)) + Item(IStateProcessor::RoomBrightness, Bytes(9.0f));
    EXPECT_EQ(lines[2], Hex(Serialise(rest)));

    // The replay differs from the original's only in slot 0's colour,
    // avatar version and URL.
    const auto edited = playToEnd("Avatar");
    ASSERT_EQ(edited.first.size(), original.first.size());
    const StateSync::WorldState::GlobalRecord* layout = world->GetGlobalRecord();
    const size_t colourAt = reinterpret_cast<const char*>(&layout->UserColors[0]) - reinterpret_cast<const char*>(layout);
    const size_t versionAt =
        reinterpret_cast<const char*>(&layout->UserAvatarVersions[0]) - reinterpret_cast<const char*>(layout);
    std::vector<size_t> differ;
    for (size_t i = 0; i < edited.first.size(); ++i)
        if (edited.first[i] != original.first[i])
            differ.push_back(i);
    for (size_t i : differ)
        EXPECT_TRUE((i >= colourAt && i < colourAt + 4) || i == versionAt) << i;
    EXPECT_FALSE(differ.empty());
    EXPECT_NE(edited.second, original.second);
    EXPECT_NE(edited.second.find(newURL), std::string::npos);
    EXPECT_NE(edited.second.find("https://b.example/guest.glb"), std::string::npos);

    // A missing narration only says so.
    OrvTest::LogCapture log;
    player->EditConstants("Nowhere", true, false, newURL, 1, 0);
    EXPECT_NE(log.Text().find("Invalid narration file"), std::string::npos);
}

// Redubbing: the played records go into the new recording without their
// voice items, each new microphone chunk as one 2728-byte record at the
// played time; stopping saves what was played.
TEST_F(NarrationPlayerTest, RedubRecordsTheNewVoiceAtThePlayedTimes)
{
    std::string oldVoice = Bytes(IStateProcessor::UserAudioBuffer) + Bytes(uint32_t(0)) + Bytes(0.0) +
                           Bytes(uint32_t(2708)) + std::string(2708, '\x11');
    std::vector<Record> records;
    for (int k = 0; k <= 16; ++k)
    {
        std::string packet = Item(IStateProcessor::RoomBrightness, Bytes(float(k)));
        if (k % 2 == 0)
            packet = oldVoice + packet;
        records.push_back({0.25 * k, packet, float(k), NAN});
    }
    Save("Redub", records, {-1.0, 3.0});
    player->SetIsRedubbingAudio(true);
    EXPECT_TRUE(player->GetIsRedubbingAudio());
    ASSERT_TRUE(player->Play("Redub"));
    std::vector<std::string> chunks;
    for (int frame = 0; player->GetElapsedSeconds() < 1.9; ++frame)
    {
        // Longer than a chunk, a chunk, and shorter: the first 2708 bytes,
        // the rest silence.
        const size_t bytes = frame % 3 == 0 ? 4000 : frame % 3 == 1 ? 2708 : 1000;
        std::vector<int16_t> samples(bytes / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(frame * 100 + static_cast<int>(i % 97));
        player->UpdateAudioBuffer(samples.data(), bytes, 0.1 * (frame + 1));
        std::string expected(reinterpret_cast<const char*>(samples.data()), std::min<size_t>(bytes, 2708));
        expected.resize(2708, '\0');
        chunks.push_back(expected);
        // Each frame plays a record, which takes the frame's chunk.
        player->Update(0.25f);
    }
    ASSERT_TRUE(player->StopPlaying());
    player->SetIsRedubbingAudio(false);
    const fs::path saved = core->GetNarrationLibrary()->GetPathFromFilename("Redub.ovn");
    const OrvTest::ProcessResult read = ReadWithPython(
        QX::FileSystem::GetAbsolutePath(saved, QX::Location::ProgramData).string(), R"(
for t, n, d in recs:
    if n == 2728:
        i, slot, at, count = struct.unpack_from('<IIdI', d, 0)
        print('voice %g %d %d %g %d %s' % (t, i, slot, at, count, d[20:].hex()))
    else:
        print('other %g %s' % (t, d.hex()))
)");
    ASSERT_EQ(read.exitCode, 0) << read.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(read.output);
    size_t voice = 0;
    double last = -1.0;
    std::vector<double> others;
    for (const std::string& line : lines)
    {
        const std::vector<std::string> w = OrvTest::Words(line);
        ASSERT_GE(w.size(), 3u) << line;
        last = std::stod(w[1]);
        if (w[0] == "voice")
        {
            ASSERT_EQ(w.size(), 7u);
            ASSERT_LT(voice, chunks.size());
            EXPECT_EQ(w[2] + " " + w[3] + " " + w[5], "400 0 2708");
            EXPECT_EQ(w[4], w[1]);
            EXPECT_TRUE(w[6] == Hex(chunks[voice])) << "chunk " << voice;
            ++voice;
            continue;
        }
        others.push_back(last);
        const int k = static_cast<int>(std::lround(last / 0.25));
        EXPECT_EQ(w[2], Hex(Item(IStateProcessor::RoomBrightness, Bytes(float(k))))) << line;
    }
    // Every record played up to the stop (2 s), nothing after it.
    EXPECT_EQ(others, (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2}));
    EXPECT_EQ(last, 2.0);
    EXPECT_EQ(voice, chunks.size());
}

namespace
{
// Writes DIR/Four.ovn (format 4: a track of bytes, brightness records every
// 0.1 s to 10 s), DIR/One.ovn (format 1: the narrator's voice as items 400
// of slot 0 among the records, a guest's voice of slot 3 too) and
// DIR/voice.raw, the narrator's samples in order.
const char* const kOldNarrations = R"(
import os, sys
folder, here, statesync = sys.argv[1], sys.argv[2], sys.argv[3]
sys.argv = [sys.argv[0], '-', '-', statesync]
sys.path.insert(0, here)
import narrationfiles as nf
import numpy as np
ws = nf.ws
rng = np.random.default_rng(11)
def voice(slot, t, samples):
    data = samples.astype('<i2').tobytes()
    return ws.item('UserAudioBuffer', nf.p('IdI', slot, t, len(data)), data)
def brightness(k):
    return ws.item('RoomBrightness', nf.p('f', float(k)))
times = [round(0.1 * k, 1) for k in range(101)]
m = nf.narration_model(4)
m['recording'] = nf.recording([(t, brightness(k)) for k, t in enumerate(times)]).hex()
m['duration'] = 10
nf.write(os.path.join(folder, 'Four.ovn'), nf.s_narration(m))
# A low tone with noise: 48000 Hz chunks of 1354 samples, about one every
# 28 ms of narration time.
n = 1354 * 355
x = (np.sin(np.arange(n) * 2 * np.pi * 220 / 48000) * 6000 + rng.standard_normal(n) * 1500).astype('<i2')
chunks = [x[i * 1354:(i + 1) * 1354] for i in range(355)]
records = []
for i, c in enumerate(chunks):
    t = round(i * 0.028, 3)
    records.append((t, voice(0, t, c) + (brightness(i) if i % 3 == 0 else b'') + (voice(3, t, c[::-1]) if i % 5 == 0 else b'')))
m = nf.narration_model(1)
m['recording'] = nf.recording(records).hex()
m['duration'] = 10
nf.write(os.path.join(folder, 'One.ovn'), nf.s_narration(m))
nf.write(os.path.join(folder, 'voice.raw'), x.tobytes())
)";
} // namespace

// Old narrations converted by replay, one second a frame, then read back by
// the Python reader; the narrator's voice of format 1 is found in the MP3 by
// numpy's correlation after ffmpeg decodes it.
TEST_F(NarrationPlayerTest, OldNarrationsConvertToTheCurrentFormat)
{
    const std::string folder = OrvTest::MakeScratchDir("oldformats");
    const OrvTest::ProcessResult made = OrvTest::RunPython(
        kOldNarrations, {folder, std::string(ORV_TEST_SOURCE_DIR) + "/narrationfile",
                         std::string(ORV_TEST_SOURCE_DIR) + "/../statesync"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    NarrationLibrary* library = core->GetNarrationLibrary();
    for (const char* name : {"Four", "One"})
    {
        NarrationFile old;
        QXSerialisation::ReadNarrationFile(
            QX::FileSystem::OpenFile(folder + "/" + name + ".ovn", QX::IFile::FILE_READ, QX::Location::WorkingDir),
            old);
        ASSERT_FALSE(library->CreateNarrationFile(old, name).empty());
    }
    ovApplication* app = driver->GetApp();
    app->SetScreenViewportSize(QX::ScreenBufferSizes{320, 240, 320, 240});
    const auto convert = [&](const std::string& name) {
        player->ConvertNarrationToNewFormat(name);
        EXPECT_TRUE(player->GetIsConvertingOldFormat());
        int frames = 0;
        while (player->GetIsConvertingOldFormat() && frames < 40)
        {
            app->Update(1.0f / 30.0f);
            app->DrawAll();
            ++frames;
        }
        EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
        return frames;
    };
    const auto read = [&](const std::string& name) {
        const fs::path saved = library->GetPathFromFilename(name + ".ovn");
        return ReadWithPython(QX::FileSystem::GetAbsolutePath(saved, QX::Location::ProgramData).string(), R"(
print(m['formatVersion'], m['duration'])
print(' '.join('%.1f' % e['time'] for e in m['index']))
print(' '.join('%.1f' % t[0] for t in m['thumbnails']), set((t[2], t[3]) for t in m['thumbnails']))
print(m['recording'].hex())
open(more[0], 'wb').write(m['audio'])
open(more[0] + '.rec', 'wb').write(m['recording'])
)",
                              {folder + "/" + name + ".track"});
    };

    // Format 4: ten steps, every record as it was, the track byte for byte.
    EXPECT_EQ(convert("Four"), 11);
    const OrvTest::ProcessResult four = read("Four");
    ASSERT_EQ(four.exitCode, 0) << four.output;
    std::vector<std::string> lines = OrvTest::SplitLines(four.output);
    ASSERT_EQ(lines.size(), 4u) << four.output;
    EXPECT_EQ(lines[0], "5 10");
    EXPECT_EQ(lines[1], "2.1 5.1 8.1");
    EXPECT_EQ(lines[2], "0.1 1.1 2.1 3.1 4.1 5.1 6.1 7.1 8.1 9.1 {(160, 90)}");
    NarrationFile source;
    QXSerialisation::ReadNarrationFile(
        QX::FileSystem::OpenFile(folder + "/Four.ovn", QX::IFile::FILE_READ, QX::Location::WorkingDir), source);
    std::string recording;
    source.narration.recording.ReadAll(recording);
    EXPECT_TRUE(lines[3] == Hex(recording));
    std::string track;
    source.audioTrack.ReadAll(track);
    EXPECT_EQ(OrvTest::ReadFile(folder + "/Four.track"), track);
    EXPECT_FALSE(fs::exists(QX::FileSystem::GetAbsolutePath("Four.mp3", QX::Location::UserMusic)));

    // Format 1: the narrator's voice leaves the records for the MP3; the
    // guest's stays.
    convert("One");
    const OrvTest::ProcessResult one = read("One");
    ASSERT_EQ(one.exitCode, 0) << one.output;
    lines = OrvTest::SplitLines(one.output);
    ASSERT_EQ(lines.size(), 4u) << one.output;
    EXPECT_EQ(lines[0], "5 10");
    EXPECT_EQ(lines[1], "2.1 5.1 8.1");
    const OrvTest::ProcessResult voice = OrvTest::RunPython(R"(
import struct, subprocess, sys
import numpy as np
rec, track, raw = open(sys.argv[1], 'rb').read(), sys.argv[2], sys.argv[3]
ids, at = [], 0
while at < len(rec):
    t, n = struct.unpack_from('<dI', rec, at)
    body, at = rec[at + 12:at + 12 + n], at + 12 + n
    k = 0
    while k < len(body):
        i, = struct.unpack_from('<I', body, k)
        if i == 400:
            slot, _, count = struct.unpack_from('<IdI', body, k + 4)
            ids.append(slot)
            k += 20 + count
        elif i == 235:
            ids.append('b'); k += 8
        else:
            raise SystemExit('item %d' % i)
print(sorted(set(map(str, ids))), ids.count(3))
pcm = subprocess.run(['ffmpeg', '-v', 'error', '-i', track, '-f', 's16le', '-ac', '1', '-ar', '48000', '-'],
                     capture_output=True, check=True).stdout
got = np.frombuffer(pcm, '<i2').astype(float)
want = np.frombuffer(open(raw, 'rb').read(), '<i2').astype(float)
best = max(np.corrcoef(got[lag:lag + 200000], want[:200000])[0, 1] for lag in range(0, 3000))
print(len(got) >= len(want), '%.2f' % best)
)",
                                                            {folder + "/One.track.rec", folder + "/One.track", folder + "/voice.raw"});
    ASSERT_EQ(voice.exitCode, 0) << voice.output;
    const std::vector<std::string> found = OrvTest::SplitLines(voice.output);
    ASSERT_EQ(found.size(), 2u) << voice.output;
    EXPECT_EQ(found[0], "['3', 'b'] 71");
    const std::vector<std::string> sound = OrvTest::Words(found[1]);
    EXPECT_EQ(sound.at(0), "True");
    EXPECT_GT(std::stod(sound.at(1)), 0.9) << found[1];

    // Already current: a warning, nothing starts.
    OrvTest::LogCapture log;
    player->ConvertNarrationToNewFormat("Four");
    EXPECT_NE(log.Text().find("Scene 'Four' is already in new format."), std::string::npos);
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    EXPECT_FALSE(player->GetIsConvertingOldFormat());

    // Stopped half way: nothing written, no working MP3, the next narration
    // plays as a narration.
    NarrationFile old;
    QXSerialisation::ReadNarrationFile(
        QX::FileSystem::OpenFile(folder + "/One.ovn", QX::IFile::FILE_READ, QX::Location::WorkingDir), old);
    ASSERT_FALSE(library->CreateNarrationFile(old, "Again").empty());
    player->ConvertNarrationToNewFormat("Again");
    for (int i = 0; i < 4; ++i)
        app->Update(1.0f / 30.0f);
    EXPECT_TRUE(fs::exists(QX::FileSystem::GetAbsolutePath("Again.mp3", QX::Location::UserMusic)));
    ASSERT_TRUE(player->StopPlaying());
    EXPECT_FALSE(player->GetIsConvertingOldFormat());
    EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
    EXPECT_FALSE(fs::exists(QX::FileSystem::GetAbsolutePath("Again.mp3", QX::Location::UserMusic)));
    EXPECT_EQ(library->GetNarrationFormatVersion(library->GetPathFromFilename("Again.ovn")), 1);
    ASSERT_TRUE(player->Play("Four"));
    player->Update(0.05f);
    EXPECT_LT(player->GetElapsedSeconds(), 0.1);
    ASSERT_TRUE(player->StopPlaying());
}

// The loaded narration's audio: exported by its content's kind, mixed with
// another file (numpy's weighted mean, amix's normalised sum, within one
// sample step), its loudness per 300 samples (numpy's means of a 12000 Hz
// track), and replaced, with the narrator's loudness items following the new
// sound.
TEST_F(NarrationPlayerTest, AudioTracksExportMixMeasureAndReplace)
{
    const std::string folder = OrvTest::MakeScratchDir("tracks");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys, wave
import numpy as np
folder = sys.argv[1]
rng = np.random.default_rng(5)
def write(name, rate, x):
    w = wave.open(folder + '/' + name, 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(x.astype('<i2').tobytes()); w.close()
write('own.wav', 48000, rng.standard_normal(96000) * 3000)
write('other.wav', 48000, np.sin(np.arange(144000) * 2 * np.pi * 300 / 48000) * 8000)
# Louder and louder: its means rise with time.
write('slow.wav', 12000, rng.standard_normal(36000) * np.linspace(100, 6000, 36000))
)",
                                                           {folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::vector<Record> brief = {{0.0, Item(IStateProcessor::RoomBrightness, Bytes(1.0f)), 1, NAN},
                                       {2.0, Item(IStateProcessor::RoomBrightness, Bytes(2.0f)), 2, NAN}};
    Save("Own", brief, {-1.0}, 5, OrvTest::ReadFile(folder + "/own.wav"));
    Save("Coded", brief, {-1.0}, 5, "ID3\x04 not really an mp3");

    // Exported as .wav or .mp3 by the first bytes.
    player->ExportAudioTrack("Own", folder);
    player->ExportAudioTrack("Coded", folder);
    EXPECT_EQ(OrvTest::ReadFile(folder + "/Own.wav"), OrvTest::ReadFile(folder + "/own.wav"));
    EXPECT_EQ(OrvTest::ReadFile(folder + "/Coded.mp3"), std::string("ID3\x04 not really an mp3"));
    EXPECT_FALSE(fs::exists(folder + "/Coded.wav"));

    ASSERT_TRUE(player->Play("Own"));
    const std::string mix = player->OverlayAudioTrackOnOpenNarration(folder + "/other.wav", 0.75f, 0.25f);
    EXPECT_EQ(mix, QX::FileSystem::GetAbsolutePath("overlayed.wav", QX::Location::UserMusic).string());
    const OrvTest::ProcessResult mixed = OrvTest::RunPython(R"(
import sys, wave
import numpy as np
def read(path):
    w = wave.open(path)
    return np.frombuffer(w.readframes(w.getnframes()), '<i2').astype(float)
a, b, m = read(sys.argv[1]), read(sys.argv[2]), read(sys.argv[3])
want = 0.75 * a + 0.25 * b[:len(a)]
print(len(m) == len(a), int(np.max(np.abs(m - want))))
)",
                                                            {folder + "/own.wav", folder + "/other.wav", mix});
    ASSERT_EQ(mixed.exitCode, 0) << mixed.output;
    const std::vector<std::string> mixLine = OrvTest::Words(OrvTest::SplitLines(mixed.output).at(0));
    EXPECT_EQ(mixLine.at(0), "True");
    EXPECT_LE(std::stoi(mixLine.at(1)), 1) << mixed.output;
    ASSERT_TRUE(player->StopPlaying());

    // Means per 300 samples of a 12000 Hz track.
    Save("Slow", brief, {-1.0}, 5, OrvTest::ReadFile(folder + "/slow.wav"));
    ASSERT_TRUE(player->Play("Slow"));
    const auto magnitudes = player->GetFrameMagnitudesOfPlayingScene();
    ASSERT_TRUE(player->StopPlaying());
    std::string values;
    for (int32_t v : magnitudes.second)
        values += std::to_string(v) + " ";
    const OrvTest::ProcessResult means = OrvTest::RunPython(R"(
import sys, wave
import numpy as np
w = wave.open(sys.argv[1])
x = np.abs(np.frombuffer(w.readframes(w.getnframes()), '<i2').astype(np.int64))
want = [int(v) for v in x[:len(x) // 300 * 300].reshape(-1, 300).sum(axis=1) // 300]
got = [int(v) for v in sys.argv[2].split()]
print(got == want, len(got))
)",
                                                           {folder + "/slow.wav", values});
    ASSERT_EQ(means.exitCode, 0) << means.output;
    EXPECT_EQ(OrvTest::SplitLines(means.output).at(0), "True 120") << means.output;
    // The time of the last decoded frame.
    EXPECT_GT(magnitudes.first, 2.8f);
    EXPECT_LE(magnitudes.first, 3.0f);

    // Replaced: the track is the file, the narrator's loudness items carry
    // the new sound's means (per 1354 samples, by time); a guest's stay.
    const auto mean = [](uint32_t slot, int32_t value) {
        return Item(IStateProcessor::UserAudioBufferMeans, Bytes(slot) + Bytes(value));
    };
    Save("Loud", {{0.0, mean(0, 7) + mean(2, 9), NAN, NAN}, {1.0, mean(0, 7), NAN, NAN}, {2.9, mean(0, 7), NAN, NAN}},
         {-1.0}, 5, OrvTest::ReadFile(folder + "/own.wav"));
    player->ReplaceAudioTrack("Loud", folder + "/slow.wav");
    const NarrationFile replaced = player->ReadNarrationFile("Loud");
    std::string track, stream;
    replaced.audioTrack.ReadAll(track);
    replaced.narration.recording.ReadAll(stream);
    EXPECT_EQ(track, OrvTest::ReadFile(folder + "/slow.wav"));
    OrvTest::WriteFile(folder + "/loud.rec", stream);
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import struct, sys, wave
import numpy as np
w = wave.open(sys.argv[1])
x = np.abs(np.frombuffer(w.readframes(w.getnframes()), '<i2').astype(np.int64))
blocks = x[:len(x) // 1354 * 1354].reshape(-1, 1354).sum(axis=1) // 1354
rate = len(blocks) / (len(x) / 12000.0)
rec, at, out = open(sys.argv[2], 'rb').read(), 0, []
while at < len(rec):
    t, n = struct.unpack_from('<dI', rec, at)
    for k in range(at + 12, at + 12 + n, 12):
        i, slot, v = struct.unpack_from('<IIi', rec, k)
        want = int(blocks[int(rate * t)]) if int(rate * t) < len(blocks) else 0
        out.append('%d:%s' % (slot, 'ok' if v == (want if slot == 0 else 9) else 'bad %d %d' % (v, want)))
    at += 12 + n
print(' '.join(out))
)",
                                                            {folder + "/slow.wav", folder + "/loud.rec"});
    ASSERT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(OrvTest::SplitLines(check.output).at(0), "0:ok 2:ok 0:ok 0:ok");
}

// The playing narration exported as an MP4 by ffprobe: the size and codec
// by the capture mode, a free name (Clip, then Clip2), the narration's
// length, and its track's sound (numpy's correlation after ffmpeg decodes
// the video's audio).
TEST_F(NarrationPlayerTest, RecordVideoExportsThePlayingNarration)
{
    const std::string folder = OrvTest::MakeScratchDir("video");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys, wave
import numpy as np
x = np.sin(np.arange(96000) * 2 * np.pi * 440 / 48000) * 6000 * np.linspace(0.2, 1.0, 96000)
w = wave.open(sys.argv[1], 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(x.astype('<i2').tobytes()); w.close()
)",
                                                           {folder + "/tone.wav"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string start = Item(IStateProcessor::HeadTransform, Bytes(uint32_t(0)) + Bytes(glm::mat4(1.0f))) +
                              Item(IStateProcessor::NarrationViewerPosition, Bytes(glm::vec3(1.0f, 2.0f, 1.5f)));
    std::vector<Record> records = {{0.0, start, NAN, NAN}};
    for (int k = 1; k <= 4; ++k)
        records.push_back({0.5 * k, Item(IStateProcessor::RoomBrightness, Bytes(float(k))), float(k), NAN});
    Save("Clip", records, {-1.0}, 5, OrvTest::ReadFile(folder + "/tone.wav"));
    ConfigManager::SetIntVariable("videoCaptureResolution", 144);
    ConfigManager::SetIntVariable("captureFrameRate", 30);
    const fs::path videos = QX::FileSystem::GetAbsolutePath("x", QX::Location::UserVideos).parent_path();

    const struct
    {
        const char* mode;
        const char* file;
        const char* expected; // codec,width,height
    } cases[] = {{"Mono 360", "Clip.mp4", "hevc,288,144"}, {"Normal", "Clip2.mp4", "h264,256,144"}};
    CaptureManager* capture = core->GetCaptureManager();
    ovApplication* app = driver->GetApp();
    for (const auto& c : cases)
    {
        ConfigManager::SetStringVariable("videoCaptureMode", c.mode);
        ASSERT_TRUE(player->Play("Clip"));
        player->RecordVideo();
        EXPECT_EQ(player->GetVideoExportState(), NarrationPlayer::VideoExporting);
        for (int frame = 0; frame < 400 && (capture->GetCaptureReceiver() || player->GetState() != 0); ++frame)
        {
            capture->Update(1.0f / 30.0f);
            capture->DoOffScreenRender(app);
        }
        TaskManager::GetInstance()->Drain();
        const std::string video = (videos / c.file).string();
        ASSERT_TRUE(fs::exists(video)) << c.mode;
        EXPECT_EQ(player->GetVideoExportState(), NarrationPlayer::VideoExported);
        EXPECT_EQ(player->GetVideoExportPath(), video);
        const OrvTest::ProcessResult probe = OrvTest::RunCommand(
            "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,duration -of csv=p=0 " +
            OrvTest::ShellQuote(video));
        ASSERT_EQ(probe.exitCode, 0) << probe.output;
        const std::string line = OrvTest::SplitLines(probe.output).at(0);
        EXPECT_EQ(line.substr(0, line.rfind(',')), c.expected) << c.mode;
        // The end is seen on the frame after the last record.
        EXPECT_NEAR(std::stod(line.substr(line.rfind(',') + 1)), 2.0, 2.0 / 30.0 + 1e-6) << c.mode;
        const OrvTest::ProcessResult sound = OrvTest::RunPython(R"(
import subprocess, sys, wave
import numpy as np
pcm = subprocess.run(['ffmpeg', '-v', 'error', '-i', sys.argv[1], '-vn', '-f', 's16le', '-ac', '1', '-ar', '48000',
                      '-'], capture_output=True, check=True).stdout
got = np.frombuffer(pcm, '<i2').astype(float)
w = wave.open(sys.argv[2])
want = np.frombuffer(w.readframes(w.getnframes()), '<i2').astype(float)
n = min(len(got), len(want)) - 4800
best = max(abs(np.corrcoef(got[lag:lag + n], want[:n])[0, 1]) for lag in range(0, 4800, 8))
print('%.2f' % best)
)",
                                                                {video, folder + "/tone.wav"});
        ASSERT_EQ(sound.exitCode, 0) << sound.output;
        EXPECT_GT(std::stod(OrvTest::SplitLines(sound.output).at(0)), 0.9) << c.mode;
    }
}

// An export that follows a narration which stops before its end (a damaged
// record, or a stop) ends with it, failed: one line, no video, and the
// host reads the failure from the player.
TEST_F(NarrationPlayerTest, AVideoExportOfANarrationThatStopsShortEndsFailed)
{
    const std::string folder = OrvTest::MakeScratchDir("shortvideo");
    const std::string start = Item(IStateProcessor::HeadTransform, Bytes(uint32_t(0)) + Bytes(glm::mat4(1.0f))) +
                              Item(IStateProcessor::NarrationViewerPosition, Bytes(glm::vec3(1.0f, 2.0f, 1.5f)));
    std::vector<Record> records = {{0.0, start, NAN, NAN},
                                   {0.5, Item(IStateProcessor::RoomBrightness, Bytes(2.0f)), 2, NAN},
                                   {1.0, Item(9999, Bytes(1.0f)), NAN, NAN},
                                   {2.0, Item(IStateProcessor::RoomBrightness, Bytes(3.0f)), 3, NAN}};
    Save("Damaged", records, {-1.0});
    records[2] = {1.0, Item(IStateProcessor::RoomBrightness, Bytes(4.0f)), 4, NAN};
    Save("Whole", records, {-1.0});
    ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
    ConfigManager::SetIntVariable("videoCaptureResolution", 72);
    ConfigManager::SetIntVariable("captureFrameRate", 15);
    CaptureManager* capture = core->GetCaptureManager();
    ovApplication* app = driver->GetApp();
    const struct
    {
        const char* name;
        bool stop; // stopped by the user at 0.5 s
        const char* says;
    } cases[] = {{"Damaged", false, "the narration stopped at 1.0"}, {"Whole", true, "the narration stopped at 0.5"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name;
        ASSERT_TRUE(player->Play(c.name));
        OrvTest::LogCapture log;
        player->RecordVideo(path);
        ASSERT_EQ(player->GetVideoExportState(), NarrationPlayer::VideoExporting);
        // Bounded: an export that never ends fails here.
        for (int frame = 0; frame < 300 && capture->GetCaptureReceiver(); ++frame)
        {
            if (c.stop && player->GetState() == NarrationPlayer::Playing && player->GetElapsedSeconds() >= 0.5)
                player->StopPlaying();
            capture->Update(1.0f / 15.0f);
            capture->DoOffScreenRender(app);
        }
        TaskManager::GetInstance()->Drain();
        EXPECT_EQ(capture->GetCaptureReceiver(), nullptr);
        EXPECT_EQ(player->GetState(), NarrationPlayer::Idle);
        EXPECT_EQ(player->GetVideoExportState(), NarrationPlayer::VideoExportFailed);
        EXPECT_FALSE(fs::exists(path + ".mp4"));
        const std::string text = log.Text();
        const size_t line = text.find("The video export ends without its video: ");
        EXPECT_NE(line, std::string::npos) << text;
        EXPECT_NE(text.find(c.says, line), std::string::npos) << text;
        EXPECT_FALSE(core->GetKeyFrameManager()->GetIsCapturing());
    }
}

// The replay of an old narration waits while the project its records opened
// is a library project that is not open yet; once it is (a 4 x 4 x 4 block,
// ready at once) the conversion goes on to its end.
TEST_F(NarrationPlayerTest, AConversionWaitsWhileItsProjectLoads)
{
    const std::string path = ProjectTest::WriteSmallProjectFile("Brain", 1);
    VolumeLibrary::LibraryEntry entry;
    entry.name = "Brain";
    entry.path = path;
    core->GetVolumeLibrary()->PutEntry(entry, "", false);
    const std::string name = "Brain";
    std::vector<Record> records = {
        {0.0, Item(IStateProcessor::OpenedProject, Bytes(static_cast<int32_t>(name.size())) + name), NAN, NAN}};
    for (int k = 1; k <= 6; ++k)
        records.push_back({0.5 * k, Item(IStateProcessor::RoomBrightness, Bytes(float(k))), float(k), NAN});
    Save("Opens", records, {}, 4);
    player->ConvertNarrationToNewFormat("Opens");
    player->Update(1.0f / 30.0f);
    // The first step applied the opening record; from then on it waits.
    EXPECT_FLOAT_EQ(player->GetElapsedSeconds(), 1.1f);
    for (int i = 0; i < 5; ++i)
        player->Update(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(player->GetElapsedSeconds(), 1.1f);
    EXPECT_TRUE(player->GetIsConvertingOldFormat());
    ASSERT_NE(ProjectTest::OpenCurrentProject(core, path), nullptr);
    for (int i = 0; i < 10 && player->GetIsConvertingOldFormat(); ++i)
        player->Update(1.0f / 30.0f);
    EXPECT_FALSE(player->GetIsConvertingOldFormat());
    EXPECT_EQ(player->ReadNarrationFile("Opens").header.formatVersion, 5);
}
