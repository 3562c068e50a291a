// The world state's stored and raw forms from arbitrary bytes. The first
// byte picks the form: a whole stored state, a slot table alone, or the raw
// record and slot table of a snapshot. Whatever is taken, the record stays
// 8,210 bytes, the slot offsets never decrease nor pass the slot file, every
// slot reads without harm, and a state read cleanly writes the same bytes
// each time it is written and read again.
#include <stdexcept>
#include <string>

#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/worldstate.h"

namespace
{
using StateSync::WorldState;

void CheckShape(const WorldState& state)
{
    OrvFuzz::Require(state.GetRawGlobalRecord().size() == WorldState::k_globalRecordSize);
    const uint64_t* offsets = state.GetSlotOffsets();
    for (int i = 1; i < WorldState::k_slotCount; ++i)
        OrvFuzz::Require(offsets[i] >= offsets[i - 1]);
    OrvFuzz::Require(offsets[WorldState::k_slotCount - 1] <= state.GetSlotFileSize());
    std::string bytes;
    for (int i = 0; i < WorldState::k_slotCount; ++i)
        if (state.GetSlotBytes(i, bytes))
            OrvFuzz::Require(bytes.size() <= state.GetSlotFileSize());
    // The typed reads of the consumers.
    state.GetWhiteboardStrokes();
    state.GetPaletteRaster(false);
    state.GetMeshTransforms();
    state.GetMultiTrackingHash();
    std::vector<LabelManager::PlacedLeaderLabelInfo> leaders;
    state.GetSlot(WorldState::LeaderLabels, leaders);
    std::map<int32_t, OnionTrackingManager::OnionPointSeries> series;
    state.GetSlot(WorldState::MultiTrackingSeries, series);
}

std::string Stored(const WorldState& state)
{
    QX::FileHandle out(new QX::MemoryFileAppenable(), "out");
    QXSerialisation::WriteWorldState(out, state);
    return std::string(out.GetPointerConst(), out.GetSize());
}

QX::FileHandle Over(const std::string& bytes)
{
    return QX::FileHandle(new QX::MemoryFileNoCopy(bytes.data(), bytes.size()), "in");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int form = data[0] % 3;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    WorldState state;
    state.Reset();
    bool clean = false;
    try
    {
        if (form == 0)
            clean = QXSerialisation::ReadWorldState(Over(input), state);
        else if (form == 1)
            clean = state.Read(Over(input));
        else
            state.SetRawGlobalRecord(input.substr(0, WorldState::k_globalRecordSize)),
                clean = input.size() > WorldState::k_globalRecordSize &&
                        state.SetRawSlotTable(input.substr(WorldState::k_globalRecordSize));
    }
    catch (const std::runtime_error&)
    {
        clean = false;
    }
    CheckShape(state);
    if (!clean)
        return 0;
    const std::string once = Stored(state);
    WorldState again;
    OrvFuzz::Require(QXSerialisation::ReadWorldState(Over(once), again));
    CheckShape(again);
    OrvFuzz::Require(Stored(again) == once);
    return 0;
}
