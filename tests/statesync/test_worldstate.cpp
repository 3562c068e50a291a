// The world state in memory: the reset record and slot table as an
// independent reader sees them, slot writes that move the slots after them,
// and who sees which write after a copy, a clone or a reset.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "statesync/worldstate.h"
#include "statesynctest.h"

using StateSync::WorldState;
using namespace StateSyncTest;

TEST(WorldState, ResetRecordAndSlotsAsAnotherReaderSeesThem)
{
    WorldState state;
    // Nothing shared before the first reset: neutral reads, no record.
    EXPECT_EQ(state.GetGlobalRecord(), nullptr);
    EXPECT_EQ(state.GetShaderVariant(false), -1);
    EXPECT_TRUE(state.GetCutplanes().empty());
    EXPECT_EQ(state.GetUserAudioEntry(0), nullptr);

    state.Reset();
    const std::string folder = OrvTest::MakeScratchDir("reset");
    OrvTest::WriteFile(folder + "/record.bin", state.GetRawGlobalRecord());
    OrvTest::WriteFile(folder + "/slots.bin", state.GetRawSlotTable());
    EXPECT_EQ(RunWorldStatePy("reset", folder), "ok\n");

    std::vector<DrawingManager::DrawingNode> nodes;
    ASSERT_TRUE(state.GetSlot(WorldState::DrawingPoints, nodes));
    ASSERT_EQ(nodes.size(), 32u);
    for (const DrawingManager::DrawingNode& node : nodes)
        EXPECT_TRUE(node.position == glm::vec3(0.0f) && node.size == 0.0f && node.strokeId == 0 && node.action == 0);
    EXPECT_FALSE(state.GetIsDirty());
    EXPECT_EQ(std::string(state.GetUserAudioEntry(31), WorldState::k_userAudioEntrySize),
              std::string(WorldState::k_userAudioEntrySize, '\0'));
}

// One write per row on a fresh state: which offsets move and by how much,
// how the file grows, and that the slot then holds the managers' own
// encoding of the value.
TEST(WorldState, SlotWritesMoveOnlyTheSlotsAfter)
{
    CountingPointManager::ColorPoint point{glm::vec3(1, 2, 3), 4, 7};
    DecoratorToolManager::Arrow arrow;
    arrow.a = glm::vec4(1, 2, 3, 1);
    arrow.id = 5;
    LabelManager::PlacedLeaderLabelInfo leader;
    leader.text = std::string(300, 'x');
    struct Case
    {
        const char* name;
        std::function<void(WorldState&)> before; // on the fresh state, not measured
        std::function<bool(WorldState&)> write;
        int slot;
        int64_t shift;      // of every offset after the slot
        int64_t fileGrowth; // of the slot file
        std::string encoding;
    };
    const std::vector<Case> cases = {
        {"one counting point", nullptr,
         [&](WorldState& s) { return s.SetSlot(WorldState::CountingPoints, std::vector<CountingPointManager::ColorPoint>{point}); },
         WorldState::CountingPoints, 20, 20, std::string("\x01\0\0\0", 4) + [&] {
             std::string e(20, '\0');
             std::memcpy(&e[0], &point.position, 12);
             std::memcpy(&e[12], &point.color, 4);
             std::memcpy(&e[16], &point.uniqueID, 4);
             return e;
         }()},
        {"and back to none",
         [&](WorldState& s) { s.SetSlot(WorldState::CountingPoints, std::vector<CountingPointManager::ColorPoint>{point}); },
         [](WorldState& s) { return s.SetSlot(WorldState::CountingPoints, std::vector<CountingPointManager::ColorPoint>{}); },
         WorldState::CountingPoints, -20, 0, std::string(4, '\0')},
        {"an arrow of the same size",
         [&](WorldState& s) { s.SetSlot(WorldState::ArrowDecorations, std::vector<DecoratorToolManager::Arrow>{{}}); },
         [&](WorldState& s) { return s.SetSlot(WorldState::ArrowDecorations, std::vector<DecoratorToolManager::Arrow>{arrow}); },
         WorldState::ArrowDecorations, 0, 0, Decorations::EncodeArrowList({arrow})},
        {"the last slot grows the file only", nullptr,
         [&](WorldState& s) { return s.SetSlot(WorldState::LeaderLabels, std::vector<LabelManager::PlacedLeaderLabelInfo>{leader}); },
         WorldState::LeaderLabels, 0, 4 + 36 + 300 - 4, Labels::EncodeLeaderLabelList({leader})},
        {"a list slot cleared", nullptr, [](WorldState& s) { s.ClearListSlot(WorldState::UserNames); return true; },
         WorldState::UserNames, 4 - 132, 0, std::string(4, '\0')},
        {"no slot 32", nullptr, [](WorldState& s) { return !s.SetSlot(32, std::string("x")); }, 31, 0, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WorldState state = FreshState();
        if (c.before)
            c.before(state);
        const std::vector<uint64_t> before = Offsets(state);
        const size_t size = state.GetSlotFileSize();
        ASSERT_TRUE(c.write(state));
        const std::vector<uint64_t> after = Offsets(state);
        for (int i = 0; i < WorldState::k_slotCount; ++i)
            EXPECT_EQ(static_cast<int64_t>(after[i]) - static_cast<int64_t>(before[i]), i > c.slot ? c.shift : 0)
                << "offset " << i;
        EXPECT_EQ(static_cast<int64_t>(state.GetSlotFileSize()) - static_cast<int64_t>(size), c.fileGrowth);
        if (!c.encoding.empty())
        {
            std::string bytes;
            ASSERT_TRUE(state.GetSlotBytes(c.slot, bytes));
            EXPECT_EQ(OrvTest::HexDump(bytes), OrvTest::HexDump(c.encoding));
        }
        // The neighbours still hold their defaults.
        std::vector<std::string> names;
        if (c.slot != WorldState::UserNames)
        {
            ASSERT_TRUE(state.GetSlot(WorldState::UserNames, names));
            EXPECT_EQ(names.size(), 32u);
        }
        std::vector<LabelManager::PlacedLabelInfo> labels(1);
        ASSERT_TRUE(state.GetSlot(WorldState::Labels, labels));
        EXPECT_TRUE(labels.empty());
    }
}

// Who sees a later write: a copy shares the record but not the slots, a
// clone shares neither, and a reset leaves what was copied before as it
// was.
TEST(WorldState, CopiesShareTheRecordClonesShareNothing)
{
    struct Case
    {
        const char* name;
        std::function<WorldState(WorldState&)> make;
        bool seesRecordWrites;
        bool recordWritesReachSource;
    };
    const std::vector<Case> cases = {
        {"copy", [](WorldState& s) { return WorldState(s); }, true, true},
        {"assigned", [](WorldState& s) { WorldState other; other = s; return other; }, true, true},
        {"clone", [](WorldState& s) { return s.Clone(); }, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WorldState source = FreshState();
        source.GetGlobalRecord()->SkyboxID = 3;
        source.SetSlot(WorldState::OpenedProject, std::string("before"));
        source.SetSupplementalImage("image.png", Growable());
        source.SetIsDirty(true);
        WorldState made = c.make(source);
        EXPECT_EQ(made.GetGlobalRecord()->SkyboxID, 3);
        std::string name;
        EXPECT_TRUE(made.GetSlot(WorldState::OpenedProject, name));
        EXPECT_EQ(name, "before");
        EXPECT_EQ(made.GetSupplementalImageName(), "image.png");
        EXPECT_EQ(made.GetSupplementalImage().file, source.GetSupplementalImage().file) << "the image is shared";

        source.GetGlobalRecord()->SkyboxID = 4;
        source.SetSlot(WorldState::OpenedProject, std::string("after, longer"));
        EXPECT_EQ(made.GetGlobalRecord()->SkyboxID, c.seesRecordWrites ? 4 : 3);
        made.GetSlot(WorldState::OpenedProject, name);
        EXPECT_EQ(name, "before") << "slot writes are never shared";
        made.GetGlobalRecord()->ChairCount = 9;
        EXPECT_EQ(source.GetGlobalRecord()->ChairCount, c.recordWritesReachSource ? 9 : 0);

        // A reset gives the source new files: what was made keeps the old.
        source.Reset();
        EXPECT_EQ(source.GetGlobalRecord()->SkyboxID, -1);
        EXPECT_EQ(made.GetGlobalRecord()->SkyboxID, c.seesRecordWrites ? 4 : 3);
        source.GetGlobalRecord()->SkyboxID = 5;
        EXPECT_NE(made.GetGlobalRecord()->SkyboxID, 5);
    }

    // A clone is clean: dirty flag clear, sound blocks zero.
    WorldState source = FreshState();
    std::string entry(WorldState::k_userAudioEntrySize, 'a');
    source.SetUserAudioEntry(2, entry.data());
    source.SetIsDirty(true);
    const WorldState clone = source.Clone();
    EXPECT_FALSE(clone.GetIsDirty());
    EXPECT_EQ(clone.GetUserAudioEntry(2)[0], '\0');
}
