// The stored form of a world state, read and written both ways with an
// independent Python reader and writer: older versions, the flag that is
// never stored, slot tables this engine must refuse, and streams cut short.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "statesync/worldstate.h"
#include "statesynctest.h"

using StateSync::WorldState;
using namespace StateSyncTest;

namespace
{
const char k_newerVersion[] = "Cannot read this WorldState, which is from a newer version of Orvane";


} // namespace

// Two round trips share the folder: streams made by Python are read and written again, then a
// state filled here is stored. stored-check runs once, after the files it judges are in place, so
// a file written later would go unchecked.
TEST(WorldStateStored, VersionsTwentyAndThirtyOneReadAndWrittenBothWays)
{
    const std::string folder = OrvTest::MakeScratchDir("stored");
    ASSERT_EQ(RunWorldStatePy("stored-make", folder), "ok\n");

    for (int version : {20, 31})
    {
        SCOPED_TRACE(version);
        const std::string base = folder + "/v" + std::to_string(version);
        // A state that was never reset has no global record, so the read itself must provide the
        // one dereferenced below; a failed read ends the test first. Declared inside the loop, the
        // state carries nothing from version 20 over to 31.
        WorldState state;
        ASSERT_TRUE(QXSerialisation::ReadWorldState(OverBytes(OrvTest::ReadFile(base + ".bin")), state));
        const WorldState::GlobalRecord& record = *state.GetGlobalRecord();
        EXPECT_EQ(record.Version, version) << "the record keeps the version it was stored with";
        if (version == 20)
        {
            EXPECT_FALSE(record.IsMirrorModeEnabled);
            for (uint8_t type : record.HardwareType)
                EXPECT_EQ(type, 6);
            EXPECT_EQ(state.GetSupplementalImageName(), "");
        }
        else
        {
            EXPECT_EQ(state.GetSupplementalImageName(), "slide.png");
        }
        std::string opened;
        EXPECT_TRUE(state.GetSlot(WorldState::OpenedProject, opened));
        EXPECT_EQ(opened, "brain.orv");
        OrvTest::WriteFile(base + ".engine-raw", state.GetRawGlobalRecord());
        QX::FileHandle again = Growable();
        QXSerialisation::WriteWorldState(again, state);
        OrvTest::WriteFile(base + ".again", Contents(again));
    }

    // Every field of the record set, the raw-only flag too, an image and
    // some slots: the Python reader takes the engine's stream whole.
    WorldState state = FreshState();
    // The raw record goes in first, since it replaces the whole record and would overwrite a flag
    // set before it.
    ASSERT_TRUE(state.SetRawGlobalRecord(OrvTest::ReadFile(folder + "/v31.raw")));
    state.GetGlobalRecord()->UseHighestTagOpacity = true;
    state.SetSlot(WorldState::UserNames, std::vector<std::string>(32, "name"));
    state.SetSlot(WorldState::SurfaceTagOpacities, std::map<std::string, float>{{"tag", 0.5f}});
    QX::FileHandle image = Growable();
    image.Write("12345", 5);
    state.SetSupplementalImage("shot.png", image);
    QX::FileHandle stored = Growable();
    QXSerialisation::WriteWorldState(stored, state);
    OrvTest::WriteFile(folder + "/engine.bin", Contents(stored));
    OrvTest::WriteFile(folder + "/engine.raw", state.GetRawGlobalRecord());
    OrvTest::WriteFile(folder + "/engine.slots", state.GetRawSlotTable());
    EXPECT_EQ(RunWorldStatePy("stored-check", folder), "ok\n");

    // Read back, it is the same but for the flag that is never stored.
    WorldState back;
    ASSERT_TRUE(QXSerialisation::ReadWorldState(OverBytes(Contents(stored)), back));
    EXPECT_FALSE(back.GetGlobalRecord()->UseHighestTagOpacity);
    // Setting the flag by hand removes the one expected difference, so the two records can be
    // compared as whole byte strings.
    back.GetGlobalRecord()->UseHighestTagOpacity = true;
    EXPECT_TRUE(back.GetRawGlobalRecord() == state.GetRawGlobalRecord());
    EXPECT_EQ(back.GetRawSlotTable(), state.GetRawSlotTable());
    EXPECT_EQ(Contents(back.GetSupplementalImage()), "12345");
}

// Stored slot tables, one per row: what reading one returns, whether it
// logs the newer-version message, and what the table holds after.
TEST(WorldStateStored, SlotTablesItTakesAndRefuses)
{
    const std::string folder = OrvTest::MakeScratchDir("tables");
    ASSERT_EQ(RunWorldStatePy("stored-make", folder), "ok\n");
    const std::vector<uint64_t> defaults = Offsets(FreshState());
    // Taken means Read returns true, Refused that it returns false, Throws that it fails with the
    // serialisation error. The last two share the log message and keep the reset table, which is
    // why the loop tests both with != Taken.
    enum Outcome
    {
        Taken,
        Refused,
        Throws
    };
    struct Case
    {
        const char* file;
        Outcome outcome;
        std::function<void(const WorldState&)> check;
    };
    const std::vector<Case> cases = {
        {"table30", Taken,
         [](const WorldState& s) {
             // With 30 slots stored, offsets 30 and 31 have no entry of their own and repeat
             // offset 29, and both slots read as absent.
             const std::vector<uint64_t> o = Offsets(s);
             EXPECT_EQ(o[30], o[29]);
             EXPECT_EQ(o[31], o[29]);
             std::vector<std::pair<uint16_t, uint32_t>> pairs{{1, 2}};
             EXPECT_FALSE(s.GetSlot(WorldState::MaskIdTexelPairs, pairs));
             EXPECT_EQ(pairs.size(), 1u) << "an absent slot leaves the value";
             std::vector<LabelManager::PlacedLeaderLabelInfo> leaders(2);
             EXPECT_FALSE(s.GetSlot(WorldState::LeaderLabels, leaders));
             EXPECT_EQ(leaders.size(), 2u);
             std::string opened;
             EXPECT_TRUE(s.GetSlot(WorldState::OpenedProject, opened));
             EXPECT_EQ(opened, "brain.orv");
         }},
        {"table0", Taken,
         [](const WorldState& s) {
             for (int i = 0; i < WorldState::k_slotCount; ++i)
                 EXPECT_FALSE(s.IsSlotPresent(i)) << "slot " << i;
             // Filled beforehand, because GetSlot on an absent slot must return false and leave
             // the caller's value alone.
             std::string opened = "kept";
             EXPECT_FALSE(s.GetSlot(WorldState::OpenedProject, opened));
             EXPECT_EQ(opened, "kept");
         }},
        {"table33", Refused, nullptr},
        {"decreasing", Refused, nullptr},
        {"pastbytes", Refused, nullptr},
        {"beyondstream", Throws, nullptr},
        {"hugecount", Throws, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // The state is reset first so that a refused table has something to leave in place: its
        // offsets are compared with those of another fresh state below.
        WorldState state = FreshState();
        OrvTest::LogCapture log;
        const QX::FileHandle file = OverBytes(OrvTest::ReadFile(folder + "/" + c.file + ".bin"));
        // Stays false when Read throws, since the assignment is then not reached, so one check
        // serves the refused and the throwing rows.
        bool taken = false;
        const std::string error = ErrorOf([&] { taken = state.Read(file); });
        // Both sides are booleans: the prefix is required for the throwing rows and ruled out for
        // the others, where ErrorOf should give "no error".
        EXPECT_EQ(error.rfind("IO Error. Failed on ", 0) == 0, c.outcome == Throws) << error;
        EXPECT_EQ(taken, c.outcome == Taken);
        EXPECT_EQ(log.Text().find(k_newerVersion) != std::string::npos, c.outcome != Taken) << log.Text();
        if (c.outcome != Taken)
        {
            EXPECT_EQ(Offsets(state), defaults) << "the reset table stays";
        }
        // The refused and throwing rows have a null check, and calling an empty std::function
        // would throw.
        if (c.check)
            c.check(state);
    }
}

// Every prefix of a stored state fails with the serialisation error: a
// stream cut short never passes for a state.
TEST(WorldStateStored, CutStreamsFailWithTheSerialisationError)
{
    const std::string folder = OrvTest::MakeScratchDir("cut");
    ASSERT_EQ(RunWorldStatePy("stored-make", folder), "ok\n");
    const std::string whole = OrvTest::ReadFile(folder + "/v31.bin");
    std::vector<size_t> cuts;
    // Lengths are sampled in steps of 53, starting with 0 for the empty stream, then 53, 106 and
    // so on.
    for (size_t cut = 0; cut < whole.size(); cut += 53)
        cuts.push_back(cut);
    // The last twelve lengths are tried one by one, so a single missing final byte is covered too.
    // The stream must be at least twelve bytes long, or the unsigned subtraction would wrap
    // around.
    for (size_t back = 1; back <= 12; ++back)
        cuts.push_back(whole.size() - back);
    for (size_t cut : cuts)
    {
        // A new state per cut, so nothing read from an earlier prefix can help a later one.
        WorldState state;
        OrvTest::LogCapture quiet;
        const std::string error = ErrorOf([&] { QXSerialisation::ReadWorldState(OverBytes(whole.substr(0, cut)), state); });
        EXPECT_EQ(error.rfind("IO Error. Failed on ", 0), 0u) << "cut at " << cut << ": " << error;
    }
}
