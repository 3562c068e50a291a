// State items over arbitrary packets, applied one after another as a
// receiver does until the packet ends or an item fails; the first byte
// says whether room-wide items go to the registry's own state. Whatever
// arrives, the record stays 8,210 bytes, the slot offsets never decrease nor
// pass the slot file, every slot reads without harm, and the state's stored
// form reads back to the same bytes.
#include <stdexcept>
#include <string>

#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/istateprocessor.h"

namespace
{
using StateSync::WorldState;

void CheckItemsStateShape(const WorldState& state)
{
    OrvFuzz::Require(state.GetRawGlobalRecord().size() == WorldState::k_globalRecordSize);
    const uint64_t* offsets = state.GetSlotOffsets();
    for (int i = 1; i < WorldState::k_slotCount; ++i)
        OrvFuzz::Require(offsets[i] >= offsets[i - 1]);
    OrvFuzz::Require(offsets[WorldState::k_slotCount - 1] <= state.GetSlotFileSize());
    std::string bytes;
    for (int i = 0; i < WorldState::k_slotCount; ++i)
        state.GetSlotBytes(i, bytes);
    state.GetWhiteboardStrokes();
    state.GetPaletteRaster(true);
    state.GetSurfaceTagOpacities();
    state.GetMultiTrackingHash();
}

std::string StoredItemsState(const WorldState& state)
{
    QX::FileHandle out(new QX::MemoryFileAppenable(), "out");
    QXSerialisation::WriteWorldState(out, state);
    return std::string(out.GetPointerConst(), out.GetSize());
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
    const bool toGlobalState = (data[0] & 1) != 0;
    // The registry's room-wide state starts at its defaults for every input.
    if (toGlobalState)
    {
        const StateProcessorRegister fresh;
    }
    WorldState state;
    state.Reset();
    QX::FileHandle packet(new QX::MemoryFileNoCopy(reinterpret_cast<const char*>(data + 1), size - 1), "packet");
    try
    {
        // Every call takes at least the four bytes of an id, or ends the
        // packet.
        for (size_t guard = 0; packet.Tell() < packet.GetSize(); ++guard)
        {
            OrvFuzz::Require(guard <= size);
            StateProcessorRegister::ProcessState(&state, packet, toGlobalState);
        }
    }
    catch (const std::runtime_error&)
    {
    }
    CheckItemsStateShape(state);
    CheckItemsStateShape(StateProcessorRegister::GetGlobalState());
    const std::string once = StoredItemsState(state);
    WorldState again;
    QX::FileHandle in(new QX::MemoryFileNoCopy(once.data(), once.size()), "again");
    OrvFuzz::Require(QXSerialisation::ReadWorldState(in, again));
    OrvFuzz::Require(StoredItemsState(again) == once);
    return 0;
}
