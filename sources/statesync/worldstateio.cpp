// The stored forms of a world state: the global record field by field, the
// slot table, the supplemental image, and the raw form snapshots carry.

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "statesync/worldstate.h"

namespace StateSync
{
namespace
{
using Record = WorldState::GlobalRecord;

enum class Kind
{
    Byte,
    Bool,
    U16,
    I32,
    U32,
    F32,
    F64,
    Confetti, // f64 time, then the bool; the reserved bytes stay out
};

// count elements of one kind from offset on, stored from version on.
struct Field
{
    int version;
    size_t offset;
    Kind kind;
    size_t count;
};

#define ORV_AT(field) offsetof(Record, field)
// In stored order. The first group holds the version itself.
const Field k_fields[] = {
    {1, ORV_AT(SnapshotID), Kind::U32, 1},
    {1, ORV_AT(ClientCount), Kind::U32, 1},
    {1, ORV_AT(ProjectTransformation), Kind::F32, 16},
    {1, ORV_AT(AttachedProjectTransformation), Kind::F32, 16},
    {1, ORV_AT(Cutplanes), Kind::F32, 10 * 4},
    {1, ORV_AT(HeadTransform), Kind::F32, 32 * 16},
    {1, ORV_AT(HandleTransforms[0]), Kind::F32, 32 * 16},
    {1, ORV_AT(HandleTransforms[1]), Kind::F32, 32 * 16},
    // ShaderVariant to CountingPointUniqueID: 15 int32.
    {1, ORV_AT(ShaderVariant), Kind::I32, 15},
    {1, ORV_AT(ROI), Kind::F32, 6},
    {1, ORV_AT(RotationCount), Kind::I32, 1},
    {1, ORV_AT(RotationDirection), Kind::F32, 6},
    {1, ORV_AT(Version), Kind::I32, 1},
    {2, ORV_AT(MeshTransformation), Kind::F32, 16},
    {2, ORV_AT(AttachedMeshTransformation), Kind::F32, 16},
    {3, ORV_AT(UserColors), Kind::I32, 32},
    {4, ORV_AT(ShouldClearWhiteboard), Kind::Bool, 1},
    {4, ORV_AT(AreMenusOpen), Kind::U32, 1},
    {5, ORV_AT(SurfaceGlobalOpacity), Kind::F32, 1},
    {6, ORV_AT(UserEmotions), Kind::Byte, 32},
    {7, ORV_AT(ConfettiBuffer), Kind::Confetti, 32},
    {8, ORV_AT(IsRoomOn), Kind::Bool, 1},
    {8, ORV_AT(SkyboxID), Kind::I32, 1},
    {9, ORV_AT(NarrationState), Kind::Byte, 1},
    {9, ORV_AT(InactiveUsers), Kind::Bool, 32},
    {10, ORV_AT(MutedUsers), Kind::U32, 1},
    {10, ORV_AT(PartyMode), Kind::F64, 1},
    {11, ORV_AT(RoiLocked), Kind::Bool, 1},
    {11, ORV_AT(NarrationMenuState), Kind::U16, 1},
    {11, ORV_AT(NarrationMenuTransform), Kind::F32, 16},
    {12, ORV_AT(NarrationViewerPosition), Kind::F32, 3},
    {12, ORV_AT(NarrationViewerLookDirection), Kind::F32, 3},
    {13, ORV_AT(RoomBrightness), Kind::F32, 1},
    {13, ORV_AT(UseAutoBrightness), Kind::Bool, 1},
    {14, ORV_AT(MVDTransformation), Kind::F32, 16},
    {14, ORV_AT(MVDAxisIndex), Kind::I32, 4},
    {15, ORV_AT(AreLeftRadialMenusOpen), Kind::U32, 1},
    {15, ORV_AT(AreRightRadialMenusOpen), Kind::U32, 1},
    {15, ORV_AT(OverlapMasks), Kind::Bool, 1},
    {16, ORV_AT(CutMeshes), Kind::Bool, 1},
    {16, ORV_AT(MeshCutDistance), Kind::F32, 1},
    {17, ORV_AT(TimepointID), Kind::U32, 1},
    {17, ORV_AT(AttachedTimepointID), Kind::U32, 1},
    {17, ORV_AT(IsMoviePlaying), Kind::Bool, 1},
    {17, ORV_AT(IsAttachedMoviePlaying), Kind::Bool, 1},
    {17, ORV_AT(FrameHz), Kind::Byte, 1},
    {17, ORV_AT(AttachedFrameHz), Kind::Byte, 1},
    {18, ORV_AT(MultiTrackingHash), Kind::Byte, 65},
    {19, ORV_AT(FurnitureSettingID), Kind::Byte, 1},
    {20, ORV_AT(ChairCount), Kind::Byte, 1},
    {21, ORV_AT(UserAvatarVersions), Kind::Byte, 32},
    {22, ORV_AT(IsMirrorModeEnabled), Kind::Bool, 1},
    {23, ORV_AT(UserAudioBufferMeans), Kind::I32, 32},
    {24, ORV_AT(RayCasterTransform), Kind::F32, 16},
    {24, ORV_AT(IsRayCasterSaved), Kind::Bool, 1},
    {25, ORV_AT(DroneCameraTransform), Kind::F32, 16},
    {26, ORV_AT(MVDSource), Kind::Byte, 1},
    {27, ORV_AT(LeftRadialMenuSelection), Kind::Byte, 32},
    {27, ORV_AT(RightRadialMenuSelection), Kind::Byte, 32},
    {27, ORV_AT(IsShowingMasks), Kind::I32, 1},
    {27, ORV_AT(SpinData), Kind::Bool, 1},
    {28, ORV_AT(CutplaneAngleOffset), Kind::F32, 32},
    {28, ORV_AT(HardwareType), Kind::Byte, 32},
    {29, ORV_AT(MenuPanelVisibility), Kind::U32, 1},
    {30, ORV_AT(IsPassthroughModeEnabled), Kind::Bool, 1},
};

template <typename T>
void Transfer(QXSerialisation::Serialiser& s, char* at)
{
    T value;
    if (s.writing)
    {
        std::memcpy(&value, at, sizeof(T));
        s.Write(value);
    }
    else
    {
        s.Read(value);
        std::memcpy(at, &value, sizeof(T));
    }
}

void TransferField(QXSerialisation::Serialiser& s, char* record, const Field& field)
{
    char* at = record + field.offset;
    for (size_t i = 0; i < field.count; ++i)
    {
        switch (field.kind)
        {
        case Kind::Byte: Transfer<uint8_t>(s, at), at += 1; break;
        case Kind::Bool: Transfer<bool>(s, at), at += 1; break;
        case Kind::U16: Transfer<uint16_t>(s, at), at += 2; break;
        case Kind::I32: Transfer<int32_t>(s, at), at += 4; break;
        case Kind::U32: Transfer<uint32_t>(s, at), at += 4; break;
        case Kind::F32: Transfer<float>(s, at), at += 4; break;
        case Kind::F64: Transfer<double>(s, at), at += 8; break;
        case Kind::Confetti:
            Transfer<double>(s, at);
            Transfer<bool>(s, at + 8);
            at += sizeof(Record::ConfettiValue);
            break;
        }
    }
}

void TransferRecord(QXSerialisation::Serialiser& s, Record& record)
{
    char* bytes = reinterpret_cast<char*>(&record);
    for (const Field& field : k_fields)
    {
        // The version is the one just written or read.
        if (field.version == 1 || record.Version >= field.version)
            TransferField(s, bytes, field);
    }
}

const char k_newerVersion[] = "Cannot read this WorldState, which is from a newer version of Orvane";

void RefuseTable(int line)
{
    Print(PRINT_ERROR, "%s", k_newerVersion);
    PrintFunc("File:%s\nline:%d\n", "sources/statesync/worldstate", line);
}

// Copies count bytes from the stream to the file's position.
bool CopyBytes(QX::FileHandle& from, QX::FileHandle& to, uint64_t count)
{
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(count, 1u << 20)));
    while (count != 0)
    {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
        if (!from.Read(buffer.data(), chunk) || !to.Write(buffer.data(), chunk))
            return false;
        count -= chunk;
    }
    return true;
}
} // namespace

bool WorldState::SetRawGlobalRecord(const std::string& bytes)
{
    GlobalRecord* record = GetGlobalRecord();
    if (!record || bytes.size() != k_globalRecordSize)
        return false;
    std::memcpy(record, bytes.data(), k_globalRecordSize);
    // Flags are 0 or 1 whatever the peer sent.
    char* raw = reinterpret_cast<char*>(record);
    for (const Field& field : k_fields)
    {
        if (field.kind == Kind::Bool)
            for (size_t i = 0; i < field.count; ++i)
                raw[field.offset + i] = raw[field.offset + i] != 0;
        if (field.kind == Kind::Confetti)
            for (size_t i = 0; i < field.count; ++i)
                raw[field.offset + i * sizeof(GlobalRecord::ConfettiValue) + 8] =
                    raw[field.offset + i * sizeof(GlobalRecord::ConfettiValue) + 8] != 0;
    }
    raw[offsetof(GlobalRecord, UseHighestTagOpacity)] = raw[offsetof(GlobalRecord, UseHighestTagOpacity)] != 0;
    return true;
}

void WorldState::Write(QX::FileHandle file) const
{
    QXSerialisation::Serialiser s(file, true);
    s.Write(static_cast<uint64_t>(k_slotCount));
    for (uint64_t offset : m_slotOffsets)
        s.Write(offset);
    const uint64_t n = GetSlotFileSize();
    s.Write(n);
    if (n != 0 && !file.Write(m_slots.GetPointerConst(), static_cast<size_t>(n)))
        QXSerialisation::Fail("Write", QXSerialisation::k_rasterVoxelsWriteNumber);
}

bool WorldState::Read(QX::FileHandle file)
{
    QXSerialisation::Serialiser s(file, false);
    uint64_t count = 0;
    s.Read(count);
    if (count > static_cast<uint64_t>(k_slotCount))
    {
        RefuseTable(__LINE__);
        return false;
    }
    uint64_t offsets[k_slotCount] = {};
    for (uint64_t k = 0; k < count; ++k)
        s.Read(offsets[k]);
    uint64_t n = 0;
    s.Read(n);
    // Offsets that go back or point past the bytes would move and read
    // other slots' bytes; the table is not taken.
    for (uint64_t k = 1; k < count; ++k)
    {
        if (offsets[k] < offsets[k - 1])
        {
            RefuseTable(__LINE__);
            return false;
        }
    }
    if (count != 0 && offsets[count - 1] > n)
    {
        RefuseTable(__LINE__);
        return false;
    }
    // More bytes than the stream holds: nothing is allocated for them.
    if (n > s.Remaining())
    {
        RefuseTable(__LINE__);
        QXSerialisation::Fail("Read", QXSerialisation::k_rasterVoxelsReadNumber);
    }
    m_slots.Seek(0);
    if (!CopyBytes(file, m_slots, n))
        QXSerialisation::Fail("Read", QXSerialisation::k_rasterVoxelsReadNumber);
    for (uint64_t k = 0; k < count; ++k)
        m_slotOffsets[k] = offsets[k];
    // Slots the table lacks are absent: they start where the last one
    // given does; with none given, all at the end of the file.
    const uint64_t rest = count != 0 ? offsets[count - 1] : static_cast<uint64_t>(m_slots.GetSize());
    for (uint64_t k = count; k < static_cast<uint64_t>(k_slotCount); ++k)
        m_slotOffsets[k] = rest;
    return true;
}

std::string WorldState::GetRawSlotTable() const
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "");
    Write(file);
    return std::string(file.GetPointerConst(), file.GetSize());
}

bool WorldState::SetRawSlotTable(const std::string& bytes)
{
    try
    {
        return Read(QX::FileHandle(new QX::MemoryFileNoCopy(bytes.data(), bytes.size()), ""));
    }
    catch (const std::exception&)
    {
        return false;
    }
}
} // namespace StateSync

namespace QXSerialisation
{
void WriteGlobalState(QX::FileHandle file, const StateSync::WorldState::GlobalRecord& record)
{
    Serialiser s(file, true);
    StateSync::TransferRecord(s, const_cast<StateSync::WorldState::GlobalRecord&>(record));
}

void ReadGlobalState(QX::FileHandle file, StateSync::WorldState::GlobalRecord& record)
{
    Serialiser s(file, false);
    StateSync::TransferRecord(s, record);
}

void WriteWorldState(QX::FileHandle file, const StateSync::WorldState& state)
{
    const StateSync::WorldState::GlobalRecord* record = state.GetGlobalRecord();
    if (!record)
        Fail("WriteInt", Detail::Basic<int32_t>::writeNumber);
    WriteGlobalState(file, *record);
    state.Write(file);
    if (record->Version <= 30)
        return;
    Serialiser s(file, true);
    s.Write(state.GetSupplementalImageName());
    QX::FileHandle image = state.GetSupplementalImage();
    const uint64_t n = image.Valid() ? image.GetSize() : 0;
    s.Write(n);
    if (n == 0)
        return;
    // A memory file is written from its bytes, a file handed in is read.
    bool written = false;
    if (image.GetPointerConst())
    {
        written = file.Write(image.GetPointerConst(), static_cast<size_t>(n));
    }
    else
    {
        const size_t at = image.Tell();
        image.Seek(0);
        written = StateSync::CopyBytes(image, file, n);
        image.Seek(at);
    }
    if (!written)
        Fail("Write", k_rasterVoxelsWriteNumber);
}

bool ReadWorldState(QX::FileHandle file, StateSync::WorldState& state)
{
    state.Reset();
    StateSync::WorldState::GlobalRecord& record = *state.GetGlobalRecord();
    ReadGlobalState(file, record);
    if (!state.Read(file))
        return false;
    if (record.Version <= 30)
        return true;
    Serialiser s(file, false);
    std::string name;
    s.Read(name);
    uint64_t n = 0;
    s.Read(n);
    if (n > s.Remaining())
        Fail("Read", k_rasterVoxelsReadNumber);
    QX::FileHandle image(new QX::MemoryFileAppenable(), "");
    if (!StateSync::CopyBytes(file, image, n))
        Fail("Read", k_rasterVoxelsReadNumber);
    state.SetSupplementalImage(name, image);
    return true;
}
} // namespace QXSerialisation
