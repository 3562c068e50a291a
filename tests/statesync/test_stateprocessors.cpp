// The state items: every id built by Python from the item tables, applied
// here, and the bytes it left checked by Python; the registry's hash; and
// the annotation managers decoding what items left in their slots.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/allocationwatch.h"
#include "common/testsupport.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "qxframework/qxcrypto/sha256.h"
#include "statesync/istateprocessor.h"
#include "statesynctest.h"

using StateSync::WorldState;
using namespace StateSyncTest;

namespace
{
// Both fields start at their passing value, so an empty packet counts as complete and not thrown.
struct Applied
{
    bool threw = false;
    bool complete = true; // every ProcessState call took its item
};

// Applies the items of a packet one after another, as receivers do.
Applied ApplyPacket(WorldState& state, const std::string& bytes, bool toGlobalState)
{
    Applied applied;
    QX::FileHandle packet = OverBytes(bytes);
    try
    {
        // ProcessState stands left of && so it still runs after an earlier item has cleared
        // complete; swapped, the first refusal would stop the reads and the loop would spin to its
        // limit. The limit of 1000 ends the loop if calls leave the position where it was. When a
        // call throws, the assignment is skipped, so complete still tells about the items before
        // it.
        for (int guard = 0; packet.Tell() < packet.GetSize() && guard < 1000; ++guard)
            applied.complete = StateProcessorRegister::ProcessState(&state, packet, toGlobalState) && applied.complete;
    }
    catch (const std::runtime_error&)
    {
        applied.threw = true;
    }
    return applied;
}

// Packs name and image into one file. The four-byte length tells the reader where the name stops:
// a name of one character and two image bytes give 4 + 1 + 2 = 7 bytes.
std::string ImageFile(const WorldState& state)
{
    const std::string& name = state.GetSupplementalImageName();
    const int32_t length = static_cast<int32_t>(name.size());
    return std::string(reinterpret_cast<const char*>(&length), 4) + name + Contents(state.GetSupplementalImage());
}
} // namespace

// Python and the engine meet in a scratch folder: items-make leaves cases.txt and a packet per
// case, the loop writes what each packet left in a state of its own, and items-check judges the
// files. A case may be meant to throw, so the result of ApplyPacket is recorded here and not
// asserted.
TEST(StateItems, EveryItemAsPythonBuildsAndChecksIt)
{
    const std::string folder = OrvTest::MakeScratchDir("items");
    ASSERT_EQ(RunWorldStatePy("items-make", folder), "ok\n");
    std::istringstream cases(OrvTest::ReadFile(folder + "/cases.txt"));
    std::string name;
    int toGlobal = 0;
    int count = 0;
    while (cases >> name >> toGlobal)
    {
        ++count;
        const std::string base = folder + "/" + name;
        WorldState state = FreshState();
        // A new registry puts the room-wide state back to its defaults.
        const StateProcessorRegister fresh;
        OrvTest::LogCapture quiet;
        const Applied applied = ApplyPacket(state, OrvTest::ReadFile(base + ".item"), toGlobal != 0);
        // Three words, such as "ok complete dirty"; "ended" means that ProcessState returned false
        // for some item.
        OrvTest::WriteFile(base + ".outcome", std::string(applied.threw ? "threw" : "ok") + " " +
                                                  (applied.complete ? "complete" : "ended") + " " +
                                                  (state.GetIsDirty() ? "dirty" : "clean"));
        OrvTest::WriteFile(base + ".record", state.GetRawGlobalRecord());
        OrvTest::WriteFile(base + ".slots", state.GetRawSlotTable());
        // One span from entry 0 takes in the 32 users' entries and the four bytes behind the last,
        // so the entries must lie back to back in memory.
        OrvTest::WriteFile(base + ".audio", std::string(state.GetUserAudioEntry(0), 32 * WorldState::k_userAudioEntrySize + 4));
        OrvTest::WriteFile(base + ".image", ImageFile(state));
        if (toGlobal)
            OrvTest::WriteFile(base + ".global", StateProcessorRegister::GetGlobalState().GetRawGlobalRecord());
    }
    // The scope table has 101 ids, so this asks for more cases than ids; an empty or broken
    // cases.txt ends the loop early and is caught here.
    EXPECT_GT(count, 101);
    EXPECT_EQ(RunWorldStatePy("items-check", folder), "ok\n");
}

TEST(StateItems, ProcessorHashIsTheSha256OfTheNamesAndTheWireVersion)
{
    const std::string names = RunWorldStatePy("names", "");
    EXPECT_EQ(StateProcessorRegister::GetProcessorNames(), names);
    // The digest comes from Python's hashlib, independent of the engine's own code.
    // sys.stdout.write adds no newline, so the output is exactly the 64 hex digits of a 32-byte
    // hash and can be compared directly.
    const OrvTest::ProcessResult python = OrvTest::RunPython(
        "import hashlib, sys\n"
        "sys.stdout.write(hashlib.sha256(sys.argv[1].encode()).hexdigest())\n",
        {names});
    ASSERT_EQ(python.exitCode, 0);
    EXPECT_EQ(StateProcessorRegister::GetProcessorHash(), python.output);
    ASSERT_EQ(python.output.size(), 64u);
    // Building another registry must not change the hash, for instance by adding the names a
    // second time.
    const StateProcessorRegister again;
    EXPECT_EQ(StateProcessorRegister::GetProcessorHash(), python.output);
}

// A peer that fills all 65 bytes of the hash gets 64 characters read back.
TEST(StateItems, MultiTrackingHashReadsAtMostSixtyFourCharacters)
{
    WorldState state = FreshState();
    // The explicit length 4 is needed because the literal contains zero bytes; without it the
    // string would end after the first byte and the id would be cut short.
    std::string packet("\xFA\x00\x00\x00", 4); // 250
    // No zero byte ends these 65, so a read that relied on a terminator would run past the field.
    packet += std::string(65, 'a');
    EXPECT_FALSE(ApplyPacket(state, packet, false).threw);
    EXPECT_EQ(state.GetMultiTrackingHash(), std::string(64, 'a'));
}

TEST(StateItems, ManagersDecodeWhatPythonSent)
{
    const std::string folder = OrvTest::MakeScratchDir("managers");
    ASSERT_EQ(RunWorldStatePy("managers-make", folder), "ok\n");
    WorldState state = FreshState();
    const Applied applied = ApplyPacket(state, OrvTest::ReadFile(folder + "/managers.item"), false);
    ASSERT_FALSE(applied.threw);

    CountingPointManager counts;
    counts.ApplySharedState(state.GetCountingPointBytes(), state.GetCountingPointColorMapBytes(),
                            state.GetCountingPointUniqueID());
    const std::vector<CountingPointManager::ColorPoint> points = counts.GetCountPointList();
    std::string bytes;
    std::vector<DecoratorToolManager::Arrow> arrows;
    ASSERT_TRUE(state.GetSlotBytes(WorldState::ArrowDecorations, bytes));
    ASSERT_TRUE(Decorations::DecodeArrowList(bytes, arrows));
    std::vector<LabelManager::PlacedLabelInfo> labels;
    ASSERT_TRUE(state.GetSlotBytes(WorldState::Labels, bytes));
    ASSERT_TRUE(Labels::DecodeLabelList(bytes, labels));
    std::vector<LabelManager::PlacedLeaderLabelInfo> leaders;
    ASSERT_TRUE(state.GetSlotBytes(WorldState::LeaderLabels, bytes));
    ASSERT_TRUE(Labels::DecodeLeaderLabelList(bytes, leaders));

    // One running index per kind: lines of different kinds may be mixed in the file, but within a
    // kind their order must match the decoded list.
    size_t point = 0, arrow = 0, label = 0, leader = 0;
    for (const std::string& line : OrvTest::SplitLines(OrvTest::ReadFile(folder + "/managers.txt")))
    {
        const std::vector<std::string> w = OrvTest::Words(line);
        // Floats are compared exactly below, so the text must carry enough digits for stof to give
        // back the very value that was sent.
        const auto f = [&](size_t i) { return std::stof(w[i]); };
        const auto n = [&](size_t i) { return std::stoi(w[i]); };
        SCOPED_TRACE(line);
        if (w[0] == "point")
        {
            ASSERT_LT(point, points.size());
            const CountingPointManager::ColorPoint& p = points[point++];
            EXPECT_EQ(p.position, glm::vec3(f(1), f(2), f(3)));
            EXPECT_EQ(p.color, n(4));
            EXPECT_EQ(p.uniqueID, n(5));
        }
        else if (w[0] == "arrow")
        {
            ASSERT_LT(arrow, arrows.size());
            const DecoratorToolManager::Arrow& a = arrows[arrow++];
            EXPECT_EQ(a.a, glm::vec4(f(1), f(2), f(3), f(4)));
            EXPECT_EQ(a.b, glm::vec4(f(5), f(6), f(7), f(8)));
            EXPECT_EQ(a.threshold_along, glm::vec2(f(9), f(10)));
            EXPECT_EQ(a.color, glm::ivec4(n(11), n(12), n(13), n(14)));
            EXPECT_EQ(a.alternativeColor, glm::ivec4(n(15), n(16), n(17), n(18)));
            EXPECT_EQ(glm::vec3(a.length, a.aRadius, a.bRadius), glm::vec3(f(19), f(20), f(21)));
            EXPECT_EQ(a.id, n(22));
            EXPECT_FALSE(a.isSelected);
        }
        else if (w[0] == "label")
        {
            ASSERT_LT(label, labels.size());
            const LabelManager::PlacedLabelInfo& l = labels[label++];
            EXPECT_EQ(l.position, glm::vec3(f(1), f(2), f(3)));
            EXPECT_EQ(l.text, w[4]);
            EXPECT_EQ(l.scale, f(5));
        }
        else if (w[0] == "leader")
        {
            ASSERT_LT(leader, leaders.size());
            const LabelManager::PlacedLeaderLabelInfo& l = leaders[leader++];
            EXPECT_EQ(l.version, n(1));
            EXPECT_EQ(l.position, glm::vec3(f(2), f(3), f(4)));
            EXPECT_EQ(l.text, w[5]);
            EXPECT_EQ(l.scale, f(6));
            EXPECT_EQ(l.secondPosition, glm::vec3(f(7), f(8), f(9)));
        }
    }
    // Each index must have reached the end of its list; a decoded element without a line in the
    // file shows up here.
    EXPECT_EQ(point, points.size());
    EXPECT_EQ(arrow, arrows.size());
    EXPECT_EQ(label, labels.size());
    EXPECT_EQ(leader, leaders.size());
    const std::map<int, int> colours = counts.GetCountMap();
    EXPECT_EQ(colours.at(2), 1);
    EXPECT_EQ(colours.at(6), 1);
}

// The scope of every item as the tables give it (G room-wide, U a user's).
TEST(StateItems, EveryIdHasAProcessorOfItsScope)
{
    const std::vector<std::string> lines = OrvTest::SplitLines(RunWorldStatePy("scopes", ""));
    ASSERT_EQ(lines.size(), 101u);
    for (const std::string& line : lines)
    {
        const std::vector<std::string> w = OrvTest::Words(line);
        IStateProcessor* processor = StateProcessorRegister::GetProcessor(static_cast<uint32_t>(std::stoul(w[0])));
        // This has to be an ASSERT, because the next check calls through the pointer.
        ASSERT_NE(processor, nullptr) << line;
        EXPECT_EQ(processor->IsGlobalState(), w[1] == "G") << line;
    }
    EXPECT_EQ(StateProcessorRegister::GetProcessor(0), nullptr);
    EXPECT_EQ(StateProcessorRegister::GetProcessor(269), nullptr);
}

namespace
{
std::string U32(uint32_t value)
{
    // Copies the bytes in the machine's own order; on a little-endian machine 526, which is 0x20E,
    // becomes 0E 02 00 00.
    return std::string(reinterpret_cast<const char*>(&value), 4);
}
} // namespace

// A per-user list that is absent or short is made 32 entries long before
// the user's entry is set: nothing lands outside it, the others keep theirs.
TEST(StateItems, UserEntriesGoIntoWholeLists)
{
    DrawingManager::DrawingNode node;
    node.position = glm::vec3(1, 2, 3);
    node.action = 1;
    // A node as the packet carries it: 50 bytes with the position at 0 to 11 and the action at 42
    // to 45, the rest zero. The fields are copied one at a time because this packed layout need
    // not match the struct in memory.
    std::string nodeBytes(50, '\0');
    std::memcpy(&nodeBytes[0], &node.position, 12);
    std::memcpy(&nodeBytes[42], &node.action, 4);
    struct Case
    {
        const char* name;
        std::function<void(WorldState&)> prepare;
        std::string packet;
        std::function<void(const WorldState&)> check;
    };
    const std::vector<Case> cases = {
        {"drawing points on an absent slot",
         [](WorldState& s) {
             s.SetSlot(WorldState::UserAvatarURLs, std::vector<std::string>(32, "url"));
             // A table stored with 27 slots: 27 to 31 are absent.
             std::string table = s.GetRawSlotTable();
             const uint64_t count = 27;
             // The raw table is an eight-byte count, 32 eight-byte offsets, then the slot bytes.
             // Keeping 27 offsets takes bytes 8 to 223, and the slot bytes are picked up from 8 +
             // 32 * 8 = 264, so the header shrinks by 40 bytes while the offsets are copied
             // unchanged.
             std::string shorter(reinterpret_cast<const char*>(&count), 8);
             shorter += table.substr(8, 27 * 8) + table.substr(8 + 32 * 8);
             ASSERT_TRUE(s.SetRawSlotTable(shorter));
             ASSERT_FALSE(s.IsSlotPresent(WorldState::DrawingPoints));
         },
         U32(526) + U32(4) + nodeBytes,
         [&](const WorldState& s) {
             std::vector<DrawingManager::DrawingNode> nodes;
             ASSERT_TRUE(s.GetSlot(WorldState::DrawingPoints, nodes));
             ASSERT_EQ(nodes.size(), 32u);
             EXPECT_EQ(nodes[4].position, node.position);
             EXPECT_EQ(nodes[3].action, 0);
             // The slot before keeps its value; the others absent before
             // hold their defaults now.
             std::vector<std::string> urls;
             ASSERT_TRUE(s.GetSlot(WorldState::UserAvatarURLs, urls));
             EXPECT_EQ(urls, std::vector<std::string>(32, "url"));
             // Starts with one element so that an empty result proves GetSlot wrote to it.
             std::vector<LabelManager::PlacedLabelInfo> labels(1);
             EXPECT_TRUE(s.GetSlot(WorldState::Labels, labels));
             EXPECT_TRUE(labels.empty());
         }},
        {"a name into a list of three",
         [](WorldState& s) { s.SetSlot(WorldState::UserNames, std::vector<std::string>{"a", "b", "c"}); },
         U32(510) + U32(10) + U32(3) + "Ada",
         [](const WorldState& s) {
             // The packet names user 10, beyond the three stored entries, so the list has to grow
             // before the write; entries 0 and 2 show that growing kept the old ones.
             std::vector<std::string> names;
             ASSERT_TRUE(s.GetSlot(WorldState::UserNames, names));
             ASSERT_EQ(names.size(), 32u);
             EXPECT_EQ(names[0], "a");
             EXPECT_EQ(names[2], "c");
             EXPECT_EQ(names[10], "Ada");
         }},
        {"tool names into empty lists",
         [](WorldState& s) {
             // One item carries both names, the secondary tool's first. User 31 is the last index
             // of a list of 32, so a list grown too short would have no place for it.
             s.SetSlot(WorldState::SecondaryToolNames, std::vector<std::string>{});
             s.SetSlot(WorldState::PrimaryToolNames, std::vector<std::string>{});
         },
         U32(504) + U32(31) + U32(3) + "Pen" + U32(5) + "Laser",
         [](const WorldState& s) {
             std::vector<std::string> first, second;
             ASSERT_TRUE(s.GetSlot(WorldState::SecondaryToolNames, first));
             ASSERT_TRUE(s.GetSlot(WorldState::PrimaryToolNames, second));
             ASSERT_EQ(first.size(), 32u);
             ASSERT_EQ(second.size(), 32u);
             EXPECT_EQ(first[31], "Pen");
             EXPECT_EQ(second[31], "Laser");
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WorldState state = FreshState();
        // An ASSERT inside prepare or check returns from that lambda alone, so the rest of the
        // case still runs after one fails.
        c.prepare(state);
        const Applied applied = ApplyPacket(state, c.packet, false);
        EXPECT_FALSE(applied.threw);
        EXPECT_TRUE(applied.complete);
        c.check(state);
    }
}

// Counts and lengths from a peer are weighed against the bytes that follow
// before anything is allocated for them: each of these fails as a short
// read, and no allocation comes near what the count claims.
TEST(StateItems, CountsAreWeighedBeforeAnythingGrows)
{
    const std::string filler(100000, '\x01');
    struct Case
    {
        const char* name;
        std::string packet;
    };
    // The sound block claims 0x7FFFFFFF = 2147483647 bytes, and the image, whose eight length
    // bytes have a 1 at index 5, claims 2 to the power 40, against 100000 present. Read as signed,
    // the two negative rows are -1 and the smallest int32, which a signed test against an upper
    // bound alone would let through.
    const std::vector<Case> cases = {
        {"arrows", U32(508) + U32(100000) + filler},
        {"angle measurements", U32(513) + U32(100000) + filler},
        {"placed labels", U32(527) + U32(100000) + filler},
        {"leader labels", U32(530) + U32(50000) + filler},
        {"length polylines", U32(514) + U32(1) + U32(50000) + filler},
        {"cut planes", U32(203) + U32(50000) + filler},
        {"image bytes", U32(700) + U32(1) + "x" + std::string("\0\0\0\0\0\1\0\0", 8) + filler},
        {"sound block", U32(400) + U32(1) + std::string(8, '\0') + U32(0x7FFFFFFF) + filler},
        {"negative string", U32(500) + U32(0xFFFFFFFF) + filler},
        {"negative count", U32(506) + U32(0x80000000) + filler},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WorldState state = FreshState();
        const std::string before = state.GetRawSlotTable();
        // The copy of the packet is made before the watch starts, so it does not count towards the
        // largest request.
        QX::FileHandle packet = OverBytes(c.packet);
        OrvTest::StartWatchingAllocations();
        const std::string error =
            ErrorOf([&] { StateProcessorRegister::ProcessState(&state, packet, false); });
        const size_t largest = OrvTest::StopWatchingAllocations();
        // rfind from position 0 can match only at the start, so this is a prefix test; "no error"
        // gives npos and fails it.
        EXPECT_EQ(error.rfind("IO Error. Failed on ", 0), 0u) << error;
        // The limit follows the packet: the arrows row has 4 + 4 + 100000 = 100008 bytes, so a
        // single request must stay below 200016. That leaves room for a copy of what was sent.
        EXPECT_LT(largest, 2 * c.packet.size()) << "allocated for the claim";
        // A failed item must leave the slot table byte for byte as it was.
        EXPECT_EQ(state.GetRawSlotTable(), before);
    }
}
