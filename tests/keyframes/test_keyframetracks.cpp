// The tracks' timing model, key edits and stored form, and the manager's
// clock, without an engine: keys in real LevelDB stores read back by
// python (plyvel, struct).
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <leveldb/options.h>

#include "blendcheck.h"
#include "capture/captureexport.h"
#include "common/testsupport.h"
#include "keyframes/cameravaluetrack.h"
#include "keyframes/keyframekeys.h"
#include "keyframes/keyframemanager.h"
#include "keyframes/worldstatetrack.h"

using KeyFrameTest::Join;
using KeyFrameTest::Oracle;
using StateSync::WorldState;

namespace
{
std::shared_ptr<ProjectIO::DBAccessor> OpenStore(const std::string& dir)
{
    auto db = std::make_shared<ProjectIO::DBAccessor>();
    db->SetPath(std::wstring(dir.begin(), dir.end()));
    leveldb::Options options;
    options.create_if_missing = true;
    std::string error;
    EXPECT_TRUE(db->Open(options, &error)) << error;
    return db;
}

glm::mat4 At(float x, float angle = 0.0f)
{
    return glm::translate(glm::mat4(1.0f), glm::vec3(x, 0, 0)) * glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0, 0, 1));
}

float X(const CameraValueTrack& track, int32_t time)
{
    return track.Evaluate(time).primary.position.x;
}

// A world-state key whose project sits at x.
WorldStateKey StateKey(float x, int32_t hold)
{
    WorldStateKey key;
    key.state.Reset();
    key.state.GetGlobalRecord()->ProjectTransformation = glm::translate(glm::mat4(1.0f), glm::vec3(x, 0, 0));
    key.hold = hold;
    return key;
}

// A store holding the world-state keys as the track stores them.
std::shared_ptr<ProjectIO::DBAccessor> StoreWithStates(const std::string& name,
                                                       const std::map<int32_t, WorldStateKey>& keys)
{
    auto db = OpenStore(OrvTest::MakeScratchDir(name));
    EXPECT_TRUE(db->PutRaw(KeyFrameStore::RawKey(db->GetExperiment(), KeyFrameStore::k_worldStateItem),
                           KeyFrameStore::WriteWorldStateKeys(keys)));
    return db;
}
} // namespace

TEST(KeyFrameTiming, HoldsCutsBlendsAndEnds)
{
    // Keys (start, hold, x) and the expected value at times: a number is a
    // key's x; NAN marks a blend, checked against the oracle below.
    struct Case
    {
        std::vector<std::vector<int>> keys;
        int32_t time;
        float x;
    };
    const float blend = NAN;
    const std::vector<Case> cases = {
        {{{0, 1000, 0}, {3000, 0, 10}}, 0, 0},
        {{{0, 1000, 0}, {3000, 0, 10}}, 999, 0},
        {{{0, 1000, 0}, {3000, 0, 10}}, 1000, 0},
        {{{0, 1000, 0}, {3000, 0, 10}}, 2000, blend},
        {{{0, 1000, 0}, {3000, 0, 10}}, 3000, 10},
        {{{0, 1000, 0}, {3000, 0, 10}}, 9000, 10},   // after the last key
        {{{1000, 0, 5}, {3000, 0, 10}}, 0, 5},       // before the first
        {{{6000, 0, 0}, {6001, 0, 10}}, 6000, 0},    // 1 ms: a cut
        {{{6000, 0, 0}, {6001, 0, 10}}, 6001, 10},
        {{{0, 0, 0}, {100, 0, 10}}, 50, 0},          // 100 ms: still a cut
        {{{0, 0, 0}, {100, 0, 10}}, 99, 0},
        {{{0, 0, 0}, {101, 0, 10}}, 50, blend},      // 101 ms blends
        {{{0, 200, 0}, {300, 0, 10}}, 250, 0},       // gaps count from the hold's end
        {{{0, 200, 0}, {301, 0, 10}}, 250, blend},
    };
    std::vector<std::string> oracleCases;
    std::vector<float> blended;
    for (const Case& c : cases)
    {
        CameraValueTrack track(nullptr);
        for (const auto& k : c.keys)
            track.AddKeyFrame(k[0], k[1], At(static_cast<float>(k[2])));
        const float x = X(track, c.time);
        if (!std::isnan(c.x))
        {
            EXPECT_FLOAT_EQ(x, c.x) << "time " << c.time << " keys at " << c.keys[0][0] << ", " << c.keys[1][0];
            continue;
        }
        // Two keys: P0 = P1 and P3 = P2, each nudged by the curve.
        const float e = static_cast<float>(c.keys[0][0] + c.keys[0][1]);
        const float u = (static_cast<float>(c.time) - e) / (static_cast<float>(c.keys[1][0]) - e);
        const float p1 = static_cast<float>(c.keys[0][2]);
        const float p2 = static_cast<float>(c.keys[1][2]);
        oracleCases.push_back(Join(&p1, 1) + ";" + Join(&p1, 1) + ";" + Join(&p2, 1) + ";" + Join(&p2, 1) + ";" +
                              Join(&u, 1));
        blended.push_back(x);
        if (c.time == 2000)
        {
            EXPECT_FLOAT_EQ(u, 0.5f);
        }
    }
    const auto want = Oracle("curve", oracleCases);
    for (size_t i = 0; i < blended.size(); ++i)
        EXPECT_NEAR(blended[i], want[i][0], 1e-4) << oracleCases[i];

    // The intro's cuts: nine keys of hold 0.
    CameraValueTrack intro(nullptr);
    const int32_t starts[] = {0, 3000, 6000, 6001, 9000, 9001, 15000, 15001, 19000};
    for (int i = 0; i < 9; ++i)
        intro.AddKeyFrame(starts[i], 0, At(static_cast<float>(i)));
    EXPECT_FLOAT_EQ(X(intro, 6000), 2.0f);
    EXPECT_FLOAT_EQ(X(intro, 6001), 3.0f);
    EXPECT_EQ(intro.GetEndTime(), 19000);

    // A key near the top of the time range whose hold runs past it (as a
    // stored track can hold): its span does not wrap, the end stops at the
    // range's top and the manager's total follows it.
    CameraValueTrack high(nullptr);
    high.AddKeyFrame(1177602944, 1170617344, At(1.0f));
    EXPECT_EQ(high.GetKeyFrameTime(2147483000), std::make_pair(1177602944, 1170617344));
    EXPECT_EQ(high.GetKeyFrameTime(1177602943), std::make_pair(-1, -1));
    EXPECT_EQ(high.GetEndTime(), INT32_MAX);
    EXPECT_FLOAT_EQ(X(high, 2147483000), 1.0f);
    high.AddKeyFrame(2000000000, 100000, At(2.0f));  // inside the key's hold: updates it
    EXPECT_EQ(high.GetKeyFrames().size(), 1u);
    EXPECT_FLOAT_EQ(X(high, 2147483000), 2.0f);
    high.AddKeyFrame(5, INT32_MAX, At(3.0f));  // would cover the high key: cannot move onto it
    EXPECT_FALSE(high.MoveKeyFrame(5, 6, INT32_MAX));
    EXPECT_TRUE(high.MoveKeyFrame(5, 6, 1000));

    CameraValueTrack empty(nullptr);
    EXPECT_EQ(empty.GetEndTime(), 0);
    EXPECT_EQ(empty.GetKeyFrameTime(0), std::make_pair(-1, -1));
    EXPECT_TRUE(empty.Evaluate(5).primary.position == glm::vec3(0.0f));
    EXPECT_FLOAT_EQ(empty.Evaluate(5).primary.rotation.w, 1.0f);
}

TEST(KeyFrameEdits, AddMoveDeleteAsTables)
{
    // Adding inside a key's hold updates that key and keeps its hold.
    {
        CameraValueTrack track(nullptr);
        track.AddKeyFrame(0, 1000, At(0));
        track.AddKeyFrame(500, 100, At(7));
        EXPECT_EQ(track.GetKeyFrames(), (std::map<int32_t, int32_t>{{0, 1000}}));
        EXPECT_FLOAT_EQ(X(track, 0), 7.0f);
        track.AddKeyFrame(500, 600, At(9)); // reaches past the hold: a new key
        EXPECT_EQ(track.GetKeyFrames(), (std::map<int32_t, int32_t>{{0, 1000}, {500, 600}}));
    }
    struct Move
    {
        int32_t from, to, hold;
        bool ok;
        std::map<int32_t, int32_t> after;
    };
    const std::map<int32_t, int32_t> base{{0, 1000}, {3000, 0}, {6000, 0}};
    const std::vector<Move> moves = {
        {3000, 900, 0, false, base},                          // before the previous key ends
        {3000, 0, 0, false, base},                            // onto the previous key
        {3000, 6000, 0, false, base},                         // onto the next key
        {3000, 5800, 300, false, base},                       // its hold would reach the next
        {3000, -1, 0, false, base},                           // negative
        {2000, 2500, 0, false, base},                         // no key shows at 2000
        {3000, 3000, 500, true, {{0, 1000}, {3000, 500}, {6000, 0}}},
        {3000, 4000, 200, true, {{0, 1000}, {4000, 200}, {6000, 0}}},
        {500, 1500, 1000, true, {{1500, 1000}, {3000, 0}, {6000, 0}}}, // inside the hold finds the key
        {6000, 9000, 0, true, {{0, 1000}, {3000, 0}, {9000, 0}}},
    };
    for (const Move& m : moves)
    {
        CameraValueTrack track(nullptr);
        for (const auto& k : base)
            track.AddKeyFrame(k.first, k.second, At(static_cast<float>(k.first)));
        EXPECT_EQ(track.MoveKeyFrame(m.from, m.to, m.hold), m.ok) << m.from << "->" << m.to;
        EXPECT_EQ(track.GetKeyFrames(), m.after) << m.from << "->" << m.to;
        // The moved key keeps its value (each key's x is its start; the key
        // found inside the hold of 0 is the key at 0).
        if (m.ok && m.to != m.from)
        {
            EXPECT_FLOAT_EQ(X(track, m.to), m.from == 500 ? 0.0f : static_cast<float>(m.from));
        }
    }
    CameraValueTrack track(nullptr);
    for (const auto& k : base)
        track.AddKeyFrame(k.first, k.second, At(0));
    EXPECT_EQ(track.GetKeyFrameTime(500), std::make_pair(0, 1000));
    EXPECT_EQ(track.GetKeyFrameTime(1000), std::make_pair(-1, -1)); // the end of a hold blends
    track.DeleteKeyFrame(2000);                                     // shows no key
    EXPECT_EQ(track.GetKeyFrames(), base);
    track.DeleteKeyFrame(700);
    EXPECT_EQ(track.GetKeyFrames(), (std::map<int32_t, int32_t>{{3000, 0}, {6000, 0}}));
}

TEST(KeyFrameManagerClock, JumpsRipplesTotalsStepsAndLoops)
{
    KeyFrameManager manager(nullptr);
    std::shared_ptr<ITrack> intro = manager.GetKeyFrameTrack(KeyFrameManager::k_introTrack);
    for (int32_t t : {0, 3000, 6000})
        intro->AddKeyFrame(t, 0, At(static_cast<float>(t)));

    // Jumps wrap at both ends.
    struct Jump
    {
        int32_t from;
        bool forward;
        int32_t to;
    };
    for (const Jump& j : std::vector<Jump>{{6000, true, 0}, {0, false, 6000}, {0, true, 3000}, {3500, false, 3000},
                                           {3500, true, 6000}, {3000, false, 0}})
    {
        manager.SetTime(j.from, false);
        manager.JumpTimeToKeyFrame(KeyFrameManager::k_introTrack, j.forward);
        EXPECT_EQ(manager.GetTime(), j.to) << j.from << (j.forward ? " forward" : " backward");
    }

    // Ripples: moving the key under the clock moves the later ones too.
    manager.SetTime(3000, false);
    manager.SetTimeAndMoveKeyFrame(KeyFrameManager::k_introTrack, 3500);
    EXPECT_EQ(intro->GetKeyFrames(), (std::map<int32_t, int32_t>{{0, 0}, {3500, 0}, {6500, 0}}));
    EXPECT_EQ(manager.GetTime(), 3500);
    EXPECT_EQ(manager.GetLastTime(), 3000);
    manager.SetTimeAndMoveKeyFrame(KeyFrameManager::k_introTrack, 2000);
    EXPECT_EQ(intro->GetKeyFrames(), (std::map<int32_t, int32_t>{{0, 0}, {2000, 0}, {5000, 0}}));
    // A move onto the key before fails and leaves the clock and keys.
    manager.SetTimeAndMoveKeyFrame(KeyFrameManager::k_introTrack, 0);
    EXPECT_EQ(intro->GetKeyFrames(), (std::map<int32_t, int32_t>{{0, 0}, {2000, 0}, {5000, 0}}));
    EXPECT_EQ(manager.GetTime(), 2000);
    // Moving the first key forward by more than the gap after it fails.
    manager.SetTime(0, false);
    manager.SetTimeAndMoveKeyFrame(KeyFrameManager::k_introTrack, 2500);
    EXPECT_EQ(intro->GetKeyFrames(), (std::map<int32_t, int32_t>{{0, 0}, {2000, 0}, {5000, 0}}));

    // The timeline: keys ending at 12000 and the clock at 0 give 12500.
    std::map<int32_t, WorldStateKey> keys;
    keys.emplace(0, StateKey(0, 0));
    keys.emplace(11000, StateKey(1, 1000));
    const std::shared_ptr<ProjectIO::DBAccessor> total = StoreWithStates("total", keys);
    manager.InjectDB(total);
    EXPECT_EQ(manager.GetEndTime(), 12000);
    manager.SetTime(0, false);
    EXPECT_EQ(manager.GetTotalTime(), 12500);
    // The reset of a closing project empties the track and unbinds the
    // store, which keeps its keys.
    manager.ResetUserKeyFrames();
    EXPECT_EQ(manager.GetTotalTime(), 10000);
    EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
    EXPECT_TRUE(manager.GetKeyFrameTrack(KeyFrameManager::k_userTrack)->GetKeyFrames().empty());
    manager.DeleteAllKeyFrames();
    WorldStateTrack reopened(nullptr);
    reopened.InjectDB(total);
    EXPECT_EQ(reopened.GetKeyFrames(), (std::map<int32_t, int32_t>{{0, 0}, {11000, 1000}}));

    // An intro without keys does not play: it would take the viewpoint to
    // the origin and hold the projects at their first frame.
    KeyFrameManager idle(nullptr);
    idle.SetPlayIntroSequence(true);
    EXPECT_FALSE(idle.GetAreKeyFramesActive());

    // Frames of 16.6 ms advance the clock by 16, 17 and 16 ms.
    KeyFrameManager player(nullptr);
    for (int32_t t : {0, 20000})
        player.GetKeyFrameTrack(KeyFrameManager::k_introTrack)->AddKeyFrame(t, 0, At(0));
    player.SetPlayIntroSequence(true);
    std::vector<int32_t> steps;
    for (int i = 0; i < 3; ++i)
    {
        const int32_t before = player.GetTime();
        player.Update(0.0166f);
        steps.push_back(player.GetTime() - before);
    }
    EXPECT_EQ(steps, (std::vector<int32_t>{16, 17, 16}));
    player.SetPlayIntroSequence(false);
    EXPECT_EQ(player.GetTime(), 0);
    EXPECT_FALSE(player.GetAreKeyFramesActive());

    // Playback loops when the clock passes the user sequence's end.
    std::map<int32_t, WorldStateKey> user;
    user.emplace(0, StateKey(0, 0));
    user.emplace(5000, StateKey(1, 0));
    player.InjectDB(StoreWithStates("loop", user));
    player.SetPlayKeyFrameSequence(true);
    player.SetTime(4990, false);
    player.Update(0.0166f);
    EXPECT_EQ(player.GetTime(), 0);
    player.Update(0.0166f);
    EXPECT_GT(player.GetTime(), 0);
    player.SetTime(1234, false);
    player.SetPlayKeyFrameSequence(false);
    EXPECT_EQ(player.GetTime(), 1200);
}

TEST(KeyFrameManagerClock, VideoFrameSizes)
{
    // The export takes the shared size helper's frames (odd widths rounded
    // down for the encoders).
    struct Size
    {
        const char* mode;
        int r, w, h;
    };
    for (const Size& s : std::vector<Size>{{"Normal", 1080, 1920, 1080},
                                           {"Stereo 360", 1080, 1080, 1080},
                                           {"Mono 360", 1080, 2160, 1080},
                                           {"Stereo 180", 1080, 540, 1080},
                                           {"Anaglyph", 720, 1280, 720},
                                           {"Normal", 144, 256, 144},
                                           {"Normal", 480, 852, 480},
                                           {"Mono 360", 144, 288, 144},
                                           {"mono 360", 144, 256, 144}})
        EXPECT_EQ(CaptureExportSize(s.mode, s.r), glm::ivec2(s.w, s.h)) << s.mode << " " << s.r;
    // A project's name stays one folder of the videos folder.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"P", "P"}, {"../../etc", ".._.._etc"}, {"..", ""}, {".", ""}, {"a\\b", "a_b"}, {"/abs", "_abs"},
        {"line\nbreak", "line_break"}, {"My scan 2", "My scan 2"}};
    for (const auto& n : names)
        EXPECT_EQ(KeyFrameManager::VideoFolderName(n.first), n.second) << n.first;
}

TEST(KeyFrameStorage, PythonReadsBothItemsAndKeysSurviveReopening)
{
    const std::string dir = OrvTest::MakeScratchDir("stored");
    {
        auto db = OpenStore(dir);
        CameraValueTrack camera(nullptr);
        camera.InjectDB(db);
        camera.AddKeyFrame(0, 1000, At(1.5f, 0.5f));
        camera.AddKeyFrame(3000, 250, At(-2.0f));
        WorldStateTrack states(nullptr);
        std::map<int32_t, WorldStateKey> keys;
        keys.emplace(0, StateKey(0, 400));
        keys.emplace(2000, StateKey(3, 600));
        db->PutRaw(KeyFrameStore::RawKey(db->GetExperiment(), KeyFrameStore::k_worldStateItem),
                   KeyFrameStore::WriteWorldStateKeys(keys));
        states.InjectDB(db);
        // An edit writes the track back: the moved key's hold changes.
        ASSERT_TRUE(states.MoveKeyFrame(2000, 2500, 700));
        db->Close();
    }
    const float q = std::sin(0.25f);
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import struct, sys, plyvel, math
db = plyvel.DB(sys.argv[1], create_if_missing=False)
cam = db.get(b"default::cameraValueTrack")
count, = struct.unpack_from("<i", cam, 0)
assert count == 2 and len(cam) == 4 + 2 * 72, (count, len(cam))
rows = [struct.unpack_from("<i16fi", cam, 4 + 72 * i) for i in range(2)]
assert [r[0] for r in rows] == [0, 3000] and [r[-1] for r in rows] == [1000, 250], rows
start, px, py, pz, qx, qy, qz, qw, scale = rows[0][:9]
assert (px, py, pz, scale) == (1.5, 0.0, 0.0, 1.0), rows[0]
assert abs(qz - float(sys.argv[2])) < 1e-6 and abs(qw - math.cos(0.25)) < 1e-6, rows[0]
assert rows[0][9:17] == (0, 0, 0, 0, 0, 0, 1, 1), rows[0]
assert db.get(b"default::cameraTrack") is None
ws = db.get(b"default::worldStateTrack")
count, first = struct.unpack_from("<ii", ws, 0)
size = (len(ws) - 4 - 16) // 2
assert count == 2 and first == 0, (count, first)
hold0, start1 = struct.unpack_from("<ii", ws, 8 + size)
hold1, = struct.unpack_from("<i", ws, len(ws) - 4)
assert (hold0, start1, hold1) == (400, 2500, 700), (hold0, start1, hold1)
print("ok")
)",
                                                          {dir, std::to_string(q)});
    EXPECT_EQ(read.output, "ok\n");

    // Reopened, both tracks hold their keys.
    auto db = OpenStore(dir);
    CameraValueTrack camera(nullptr);
    camera.InjectDB(db);
    EXPECT_EQ(camera.GetKeyFrames(), (std::map<int32_t, int32_t>{{0, 1000}, {3000, 250}}));
    EXPECT_FLOAT_EQ(X(camera, 3000), -2.0f);
    WorldStateTrack states(nullptr);
    states.InjectDB(db);
    EXPECT_EQ(states.GetKeyFrames(), (std::map<int32_t, int32_t>{{0, 400}, {2500, 700}}));
    const WorldState at = states.Evaluate(2500);
    EXPECT_FLOAT_EQ(glm::mat4(at.GetGlobalRecord()->ProjectTransformation)[3][0], 3.0f);
}

TEST(KeyFrameStorage, RepeatedStartLoadsAsTheLaterEntry)
{
    const std::string dir = OrvTest::MakeScratchDir("repeated");
    const OrvTest::ProcessResult wrote = OrvTest::RunPython(R"(
import struct, sys, plyvel
db = plyvel.DB(sys.argv[1], create_if_missing=True)
key = lambda x: struct.pack("<i16fi", 500, x, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 100)
db.put(b"default::cameraValueTrack", struct.pack("<i", 2) + key(1.0) + key(2.0))
db.close()
)",
                                                           {dir});
    ASSERT_EQ(wrote.exitCode, 0);
    CameraValueTrack camera(nullptr);
    camera.InjectDB(OpenStore(dir));
    EXPECT_EQ(camera.GetKeyFrames(), (std::map<int32_t, int32_t>{{500, 100}}));
    EXPECT_FLOAT_EQ(X(camera, 500), 2.0f);
}

// A stored track that does not read leaves an empty track and one log line:
// nothing is thrown out of the opening, the earlier project's keys are not
// saved into this store, and the bytes stay until the track is edited.
TEST(KeyFrameStorage, UnreadableTrackOpensEmptyAndKeepsItsBytes)
{
    std::map<int32_t, WorldStateKey> earlier;
    earlier.emplace(0, StateKey(0, 0));
    earlier.emplace(4000, StateKey(2, 0));
    auto first = StoreWithStates("earlier", earlier);

    auto broken = OpenStore(OrvTest::MakeScratchDir("broken"));
    const std::string full = KeyFrameStore::WriteWorldStateKeys(earlier);
    const std::string cut = full.substr(0, full.size() - 10);
    const std::string stateKey = KeyFrameStore::RawKey(broken->GetExperiment(), KeyFrameStore::k_worldStateItem);
    ASSERT_TRUE(broken->PutRaw(stateKey, cut));
    const std::string cameraBytes = std::string("\x02\0\0\0\x05", 5);
    const std::string cameraKey = KeyFrameStore::RawKey(broken->GetExperiment(), KeyFrameStore::k_cameraItem);
    ASSERT_TRUE(broken->PutRaw(cameraKey, cameraBytes));

    WorldStateTrack states(nullptr);
    states.InjectDB(first);
    ASSERT_EQ(states.GetKeyFrames().size(), 2u);
    CameraValueTrack camera(nullptr);
    camera.AddKeyFrame(0, 0, At(1));
    {
        OrvTest::LogCapture log;
        EXPECT_NO_THROW(states.InjectDB(broken));
        EXPECT_NO_THROW(camera.InjectDB(broken));
        const std::string text = log.Text();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    }
    EXPECT_TRUE(states.GetKeyFrames().empty());
    EXPECT_TRUE(camera.GetKeyFrames().empty());
    // Nothing was written over the unreadable bytes.
    std::string stored;
    ASSERT_TRUE(broken->GetRaw(stateKey, &stored));
    EXPECT_EQ(stored, cut);
    ASSERT_TRUE(broken->GetRaw(cameraKey, &stored));
    EXPECT_EQ(stored, cameraBytes);
    // A delete is an edit even where no key shows: the empty track is written.
    states.DeleteKeyFrame(0);
    ASSERT_TRUE(broken->GetRaw(stateKey, &stored));
    EXPECT_EQ(stored, std::string(4, '\0'));
}
