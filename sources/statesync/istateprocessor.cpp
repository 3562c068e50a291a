#include "statesync/istateprocessor.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "logging/logging.h"
#include "qxframework/qxcrypto/sha256.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "statesync/slotcodec.h"

namespace
{
using StateSync::WorldState;
using Record = WorldState::GlobalRecord;
using QXSerialisation::Serialiser;

// The wire's version: builds whose registries differ by it refuse each
// other.
const char k_versionSuffix[] = "15";

template <typename T>
T ReadValue(QX::FileHandle& packet)
{
    T value{};
    Serialiser s(packet, false);
    s.Read(value);
    return value;
}

// Moves past a value of bytes bytes that is not stored; a packet that ends
// first fails as the value's own read would.
template <typename First>
void Skip(QX::FileHandle& packet, size_t bytes)
{
    const size_t at = packet.Tell();
    const size_t size = packet.GetSize();
    if (at > size || size - at < bytes)
        QXSerialisation::Fail(QXSerialisation::Detail::Basic<First>::readOp,
                              QXSerialisation::Detail::Basic<First>::readNumber);
    packet.Seek(at + bytes);
}

char* FieldAt(WorldState& state, size_t offset)
{
    Record* record = state.GetGlobalRecord();
    return record ? reinterpret_cast<char*>(record) + offset : nullptr;
}

// The element a glm value is made of, for the failure text of a skip.
template <typename T>
struct Component
{
    using type = T;
};
template <>
struct Component<glm::mat4>
{
    using type = float;
};
template <>
struct Component<glm::vec3>
{
    using type = float;
};
template <>
struct Component<glm::ivec4>
{
    using type = int32_t;
};

// One field of the record := the value. Base decides the scope: a few
// items of one user write one room-wide field.
template <typename T, typename Base>
class FieldProcessor : public Base
{
public:
    explicit FieldProcessor(size_t offset) : m_offset(offset) {}
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        const T value = ReadValue<T>(packet);
        if (char* at = FieldAt(state, m_offset))
            std::memcpy(at, &value, sizeof(T));
    }

private:
    size_t m_offset;
};

// The region box: two corners.
class RoiProcessor : public IStateProcessorGlobal
{
public:
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        const glm::vec3 first = ReadValue<glm::vec3>(packet);
        const glm::vec3 second = ReadValue<glm::vec3>(packet);
        if (Record* record = state.GetGlobalRecord())
        {
            record->ROI[0] = first;
            record->ROI[1] = second;
        }
    }
};

// A placement: a matrix of zeros is not one and changes nothing.
class PlacementProcessor : public IStateProcessorGlobal
{
public:
    explicit PlacementProcessor(size_t offset) : m_offset(offset) {}
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        const glm::mat4 value = ReadValue<glm::mat4>(packet);
        if (value == glm::mat4(0.0f))
            return;
        if (char* at = FieldAt(state, m_offset))
            std::memcpy(at, &value, sizeof(value));
    }

private:
    size_t m_offset;
};

// A count, then that many planes; the first ten are kept, the others keep
// theirs when fewer come.
class CutplanesProcessor : public IStateProcessorGlobal
{
public:
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        Serialiser s(packet, false);
        const size_t count = StateSync::SlotCodec::ReadCount(s, 16);
        std::vector<glm::vec4> planes(count);
        for (glm::vec4& plane : planes)
            s.Read(plane);
        if (Record* record = state.GetGlobalRecord())
            for (size_t i = 0; i < count && i < 10; ++i)
                record->Cutplanes[i] = planes[i];
    }
};

// The user's slot, then one value for that user's element of an array.
template <typename T>
class UserFieldProcessor : public IStateProcessorUser
{
public:
    explicit UserFieldProcessor(size_t offset) : m_offset(offset) {}
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        const uint32_t user = ReadValue<uint32_t>(packet);
        if (user >= static_cast<uint32_t>(WorldState::k_userCount))
        {
            Skip<typename Component<T>::type>(packet, sizeof(T));
            return;
        }
        const T value = ReadValue<T>(packet);
        if (char* at = FieldAt(state, m_offset + user * sizeof(T)))
            std::memcpy(at, &value, sizeof(T));
    }

private:
    size_t m_offset;
};

class HandleTransformsProcessor : public IStateProcessorUser
{
public:
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        const uint32_t user = ReadValue<uint32_t>(packet);
        if (user >= static_cast<uint32_t>(WorldState::k_userCount))
        {
            Skip<float>(packet, 128);
            return;
        }
        const glm::mat4 first = ReadValue<glm::mat4>(packet);
        const glm::mat4 second = ReadValue<glm::mat4>(packet);
        if (Record* record = state.GetGlobalRecord())
        {
            record->HandleTransforms[0][user] = first;
            record->HandleTransforms[1][user] = second;
        }
    }
};

class ConfettiProcessor : public IStateProcessorUser
{
public:
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        const uint32_t user = ReadValue<uint32_t>(packet);
        if (user >= static_cast<uint32_t>(WorldState::k_userCount))
        {
            Skip<double>(packet, 9);
            return;
        }
        const double time = ReadValue<double>(packet);
        const bool hand = ReadValue<bool>(packet);
        if (Record* record = state.GetGlobalRecord())
        {
            record->ConfettiBuffer[user].value = time;
            record->ConfettiBuffer[user].hand = hand;
        }
    }
};

// The user's bit of a room-wide mask; the slot is taken modulo 32.
class BitMaskProcessor : public IStateProcessorUser
{
public:
    explicit BitMaskProcessor(size_t offset) : m_offset(offset) {}
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        const uint32_t user = ReadValue<uint32_t>(packet);
        const bool set = ReadValue<bool>(packet);
        char* at = FieldAt(state, m_offset);
        if (!at)
            return;
        uint32_t mask = 0;
        std::memcpy(&mask, at, sizeof(mask));
        const uint32_t bit = 1u << (user % 32u);
        mask = set ? (mask | bit) : (mask & ~bit);
        std::memcpy(at, &mask, sizeof(mask));
    }

private:
    size_t m_offset;
};

// 65 bytes copied as they come; readers stop at 64 characters.
class HashProcessor : public IStateProcessorGlobal
{
public:
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        char hash[sizeof(Record::MultiTrackingHash)];
        for (char& c : hash)
            c = ReadValue<char>(packet);
        if (Record* record = state.GetGlobalRecord())
            std::memcpy(record->MultiTrackingHash, hash, sizeof(hash));
    }
};

// The user's sound block: its time, a byte count and the scrambled
// samples. A block larger than an entry is read past and dropped.
class UserAudioProcessor : public IStateProcessorUser
{
public:
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        const uint32_t user = ReadValue<uint32_t>(packet);
        const double time = ReadValue<double>(packet);
        const uint32_t n = ReadValue<uint32_t>(packet);
        const size_t at = packet.Tell();
        if (packet.GetSize() < at || packet.GetSize() - at < n)
            QXSerialisation::Fail("Read", QXSerialisation::k_rasterVoxelsReadNumber);
        if (user >= static_cast<uint32_t>(WorldState::k_userCount) || n > WorldState::k_userAudioSampleBytes)
        {
            packet.Seek(at + n);
            return;
        }
        char entry[WorldState::k_userAudioEntrySize] = {};
        if (n != 0 && !packet.Read(entry, n))
            QXSerialisation::Fail("Read", QXSerialisation::k_rasterVoxelsReadNumber);
        std::memcpy(entry + WorldState::k_userAudioSampleBytes, &time, sizeof(time));
        state.ReceiveUserAudioEntry(static_cast<int>(user), entry);
    }
};

// Slot := the whole value, decoded before anything is written.
template <typename T>
class ReplaceSlotProcessor : public IStateProcessorGlobal
{
public:
    explicit ReplaceSlotProcessor(int slot) : m_slot(slot) {}
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        T value;
        Serialiser s(packet, false);
        StateSync::SlotCodec::Decode(s, value);
        state.SetSlot(m_slot, value);
    }

private:
    int m_slot;
};

// The 32 strings of a per-user list, padded when a stored list has fewer.
std::vector<std::string> UserStrings(const WorldState& state, int slot)
{
    std::vector<std::string> list;
    state.GetSlot(slot, list);
    if (list.size() < static_cast<size_t>(WorldState::k_userCount))
        list.resize(WorldState::k_userCount);
    return list;
}

// The user's element of one per-user string list, or of two (the first
// and the second tool).
class UserStringsProcessor : public IStateProcessorUser
{
public:
    UserStringsProcessor(int slot, int secondSlot = -1) : m_slot(slot), m_secondSlot(secondSlot) {}
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        const uint32_t user = ReadValue<uint32_t>(packet);
        const std::string first = ReadValue<std::string>(packet);
        std::string second;
        if (m_secondSlot >= 0)
            second = ReadValue<std::string>(packet);
        if (user >= static_cast<uint32_t>(WorldState::k_userCount))
            return;
        std::vector<std::string> list = UserStrings(state, m_slot);
        list[user] = first;
        state.SetSlot(m_slot, list);
        if (m_secondSlot >= 0)
        {
            list = UserStrings(state, m_secondSlot);
            list[user] = second;
            state.SetSlot(m_secondSlot, list);
        }
    }

private:
    int m_slot;
    int m_secondSlot;
};

// One record appended to the list in the slot (a list of its own when the
// slot is absent).
template <typename T>
class AppendSlotProcessor : public IStateProcessorGlobal
{
public:
    explicit AppendSlotProcessor(int slot) : m_slot(slot) {}
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        const T record = ReadValue<T>(packet);
        std::vector<T> list;
        state.GetSlot(m_slot, list);
        list.push_back(record);
        state.SetSlot(m_slot, list);
    }

private:
    int m_slot;
};

// A mesh's transform; the identity removes the mesh's entry.
class MeshTransformsProcessor : public IStateProcessorGlobal
{
public:
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        const std::string name = ReadValue<std::string>(packet);
        const glm::mat4 transform = ReadValue<glm::mat4>(packet);
        std::map<std::string, glm::mat4> transforms;
        state.GetSlot(WorldState::IndependentMeshTransforms, transforms);
        if (transform == glm::mat4(1.0f))
            transforms.erase(name);
        else
            transforms[name] = transform;
        state.SetSlot(WorldState::IndependentMeshTransforms, transforms);
    }
};

// The user's node of the 32-node list; a list that is absent or short is
// made 32 zero nodes long first.
class DrawingPointsProcessor : public IStateProcessorGlobal
{
public:
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        const uint32_t user = ReadValue<uint32_t>(packet);
        const DrawingManager::DrawingNode node = ReadValue<DrawingManager::DrawingNode>(packet);
        if (user >= static_cast<uint32_t>(WorldState::k_userCount))
            return;
        std::vector<DrawingManager::DrawingNode> nodes;
        state.GetSlot(WorldState::DrawingPoints, nodes);
        if (nodes.size() < static_cast<size_t>(WorldState::k_userCount))
            nodes.resize(WorldState::k_userCount);
        nodes[user] = node;
        state.SetSlot(WorldState::DrawingPoints, nodes);
    }
};

// The last slot is written where it starts; nothing moves.
class LeaderLabelsProcessor : public IStateProcessorGlobal
{
public:
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        std::vector<LabelManager::PlacedLeaderLabelInfo> labels;
        Serialiser s(packet, false);
        StateSync::SlotCodec::Decode(s, labels);
        state.OverwriteLastSlot(StateSync::SlotCodec::Encode(labels));
    }
};

// A name, a u64 byte count and the image's bytes, in a new file.
class SupplementalImageProcessor : public IStateProcessorGlobal
{
public:
    void UpdateState(WorldState& state, QX::FileHandle packet) override
    {
        const std::string name = ReadValue<std::string>(packet);
        const uint64_t n = ReadValue<uint64_t>(packet);
        const size_t at = packet.Tell();
        if (packet.GetSize() < at || packet.GetSize() - at < n)
            QXSerialisation::Fail("Read", QXSerialisation::k_rasterVoxelsReadNumber);
        QX::FileHandle image(new QX::MemoryFileAppenable(), "");
        if (n != 0)
        {
            std::vector<char> bytes(static_cast<size_t>(n));
            if (!packet.Read(bytes.data(), bytes.size()) || !image.Write(bytes.data(), bytes.size()))
                QXSerialisation::Fail("Read", QXSerialisation::k_rasterVoxelsReadNumber);
        }
        state.SetSupplementalImage(name, image);
    }
};

template <typename T>
using Global = FieldProcessor<T, IStateProcessorGlobal>;
template <typename T>
using RoomWideUser = FieldProcessor<T, IStateProcessorUser>;

#define ORV_AT(field) offsetof(Record, field)

// Every item in registration order: the order makes the processor hash.
struct Entry
{
    uint32_t id;
    const char* name;
    IStateProcessor* (*make)();
};
using I = IStateProcessor;
using S = WorldState;
const Entry k_items[] = {
    {I::ProjectTransformation, "ProjectTransformation",
     [] { return static_cast<I*>(new PlacementProcessor(ORV_AT(ProjectTransformation))); }},
    {I::AttachedProjectTransformation, "AttachedProjectTransformation",
     [] { return static_cast<I*>(new PlacementProcessor(ORV_AT(AttachedProjectTransformation))); }},
    {I::OpenedProject, "OpenedProject",
     [] { return static_cast<I*>(new ReplaceSlotProcessor<std::string>(S::OpenedProject)); }},
    {I::AttachedProject, "AttachedProject",
     [] { return static_cast<I*>(new ReplaceSlotProcessor<std::string>(S::AttachedProject)); }},
    {I::Cutplanes, "Cutplanes", [] { return static_cast<I*>(new CutplanesProcessor()); }},
    {I::HeadTransform, "HeadTransform",
     [] { return static_cast<I*>(new UserFieldProcessor<glm::mat4>(ORV_AT(HeadTransform))); }},
    {I::HandleTransforms, "HandleTransforms", [] { return static_cast<I*>(new HandleTransformsProcessor()); }},
    {I::ToolNames, "ToolNames",
     [] { return static_cast<I*>(new UserStringsProcessor(S::SecondaryToolNames, S::PrimaryToolNames)); }},
    {I::UserGeometry, "UserGeometry", [] { return static_cast<I*>(new UserStringsProcessor(S::UserGeometry)); }},
    {I::UserAudioBuffer, "UserAudioBuffer", [] { return static_cast<I*>(new UserAudioProcessor()); }},
    {I::CountingPointUniqueID, "CountingPointUniqueID",
     [] { return static_cast<I*>(new Global<int32_t>(ORV_AT(CountingPointUniqueID))); }},
    {I::ROI, "ROI", [] { return static_cast<I*>(new RoiProcessor()); }},
    {I::ShaderVariant, "ShaderVariant", [] { return static_cast<I*>(new Global<int32_t>(ORV_AT(ShaderVariant))); }},
    {I::ShaderUniforms, "ShaderUniforms",
     [] { return static_cast<I*>(new ReplaceSlotProcessor<std::string>(S::ShaderUniforms)); }},
    {I::ShaderRenderID, "ShaderRenderID",
     [] { return static_cast<I*>(new Global<int32_t>(ORV_AT(ShaderRenderID))); }},
    {I::ColorMatrix, "ColorMatrix", [] { return static_cast<I*>(new Global<glm::ivec4>(ORV_AT(ColorMatrix))); }},
    {I::ColorPalette, "ColorPalette", [] { return static_cast<I*>(new Global<int32_t>(ORV_AT(ColorPalette))); }},
    {I::PaletteHash, "PaletteHash",
     [] { return static_cast<I*>(new ReplaceSlotProcessor<std::string>(S::PaletteHash)); }},
    {I::AttachedShaderVariant, "AttachedShaderVariant",
     [] { return static_cast<I*>(new Global<int32_t>(ORV_AT(AttachedShaderVariant))); }},
    {I::AttachedShaderUniforms, "AttachedShaderUniforms",
     [] { return static_cast<I*>(new ReplaceSlotProcessor<std::string>(S::AttachedShaderUniforms)); }},
    {I::AttachedShaderRenderID, "AttachedShaderRenderID",
     [] { return static_cast<I*>(new Global<int32_t>(ORV_AT(AttachedShaderRenderID))); }},
    {I::AttachedColorMatrix, "AttachedColorMatrix",
     [] { return static_cast<I*>(new Global<glm::ivec4>(ORV_AT(AttachedColorMatrix))); }},
    {I::AttachedColorPalette, "AttachedColorPalette",
     [] { return static_cast<I*>(new Global<int32_t>(ORV_AT(AttachedColorPalette))); }},
    {I::AttachedPaletteHash, "AttachedPaletteHash",
     [] { return static_cast<I*>(new ReplaceSlotProcessor<std::string>(S::AttachedPaletteHash)); }},
    {I::PaletteRaster, "PaletteRaster",
     [] { return static_cast<I*>(new ReplaceSlotProcessor<Raster>(S::PaletteRaster)); }},
    {I::AttachedPaletteRaster, "AttachedPaletteRaster",
     [] { return static_cast<I*>(new ReplaceSlotProcessor<Raster>(S::AttachedPaletteRaster)); }},
    {I::CountingPoints, "CountingPoints",
     [] {
         return static_cast<I*>(
             new ReplaceSlotProcessor<std::vector<CountingPointManager::ColorPoint>>(S::CountingPoints));
     }},
    {I::CountingPointColorMap, "CountingPointColorMap",
     [] { return static_cast<I*>(new ReplaceSlotProcessor<std::map<int32_t, int32_t>>(S::CountingPointColorMap)); }},
    {I::ArrowDecorations, "ArrowDecorations",
     [] {
         return static_cast<I*>(
             new ReplaceSlotProcessor<std::vector<DecoratorToolManager::Arrow>>(S::ArrowDecorations));
     }},
    {I::BoxDecorations, "BoxDecorations",
     [] {
         return static_cast<I*>(new ReplaceSlotProcessor<std::vector<DecoratorToolManager::Box>>(S::BoxDecorations));
     }},
    {I::UserNames, "UserNames", [] { return static_cast<I*>(new UserStringsProcessor(S::UserNames)); }},
    {I::UserAffiliations, "UserAffiliations",
     [] { return static_cast<I*>(new UserStringsProcessor(S::UserAffiliations)); }},
    {I::UserColors, "UserColors",
     [] { return static_cast<I*>(new UserFieldProcessor<int32_t>(ORV_AT(UserColors))); }},
    {I::MeshTransformation, "MeshTransformation",
     [] { return static_cast<I*>(new Global<glm::mat4>(ORV_AT(MeshTransformation))); }},
    {I::AttachedMeshTransformation, "AttachedMeshTransformation",
     [] { return static_cast<I*>(new Global<glm::mat4>(ORV_AT(AttachedMeshTransformation))); }},
    {I::WhiteboardStrokes, "WhiteboardStrokes",
     [] { return static_cast<I*>(new AppendSlotProcessor<WhiteboardStroke>(S::WhiteboardStrokes)); }},
    {I::ShouldClearWhiteboard, "ShouldClearWhiteboard",
     [] { return static_cast<I*>(new Global<bool>(ORV_AT(ShouldClearWhiteboard))); }},
    {I::AreMenusOpen, "AreMenusOpen",
     [] { return static_cast<I*>(new RoomWideUser<uint32_t>(ORV_AT(AreMenusOpen))); }},
    {I::SupplementalImage, "SupplementalImage", [] { return static_cast<I*>(new SupplementalImageProcessor()); }},
    {I::AngleMeasurements, "AngleMeasurements",
     [] {
         return static_cast<I*>(
             new ReplaceSlotProcessor<std::vector<MeasuringToolManager::AngleAnchor>>(S::AngleMeasurements));
     }},
    {I::LengthMeasurements, "LengthMeasurements",
     [] {
         return static_cast<I*>(
             new ReplaceSlotProcessor<std::vector<MeasuringToolManager::Measurement>>(S::LengthMeasurements));
     }},
    {I::Labels, "Labels",
     [] {
         return static_cast<I*>(new ReplaceSlotProcessor<std::vector<LabelManager::PlacedLabelInfo>>(S::Labels));
     }},
    {I::LeaderLabels, "LeaderLabels", [] { return static_cast<I*>(new LeaderLabelsProcessor()); }},
    {I::SelectedMesh, "SelectedMesh",
     [] { return static_cast<I*>(new ReplaceSlotProcessor<std::string>(S::SelectedMesh)); }},
    {I::SurfaceTagOpacities, "SurfaceTagOpacities",
     [] {
         return static_cast<I*>(new ReplaceSlotProcessor<std::map<std::string, float>>(S::SurfaceTagOpacities));
     }},
    {I::SurfaceGlobalOpacity, "SurfaceGlobalOpacity",
     [] { return static_cast<I*>(new Global<float>(ORV_AT(SurfaceGlobalOpacity))); }},
    {I::TransferFunctionColors, "TransferFunctionColors",
     [] {
         return static_cast<I*>(
             new ReplaceSlotProcessor<std::vector<std::pair<float, glm::vec3>>>(S::TransferFunctionColors));
     }},
    {I::TransferFunctionOpacity, "TransferFunctionOpacity",
     [] {
         return static_cast<I*>(
             new ReplaceSlotProcessor<std::vector<std::pair<float, float>>>(S::TransferFunctionOpacity));
     }},
    {I::UserEmotions, "UserEmotions",
     [] { return static_cast<I*>(new UserFieldProcessor<uint8_t>(ORV_AT(UserEmotions))); }},
    {I::ConfettiBuffer, "ConfettiBuffer", [] { return static_cast<I*>(new ConfettiProcessor()); }},
    {I::IsRoomOn, "IsRoomOn", [] { return static_cast<I*>(new Global<bool>(ORV_AT(IsRoomOn))); }},
    {I::FurnitureSettingID, "FurnitureSettingID",
     [] { return static_cast<I*>(new Global<uint8_t>(ORV_AT(FurnitureSettingID))); }},
    {I::ChairCount, "ChairCount", [] { return static_cast<I*>(new Global<uint8_t>(ORV_AT(ChairCount))); }},
    {I::SkyboxID, "SkyboxID", [] { return static_cast<I*>(new Global<int32_t>(ORV_AT(SkyboxID))); }},
    {I::NarrationState, "NarrationState",
     [] { return static_cast<I*>(new Global<uint8_t>(ORV_AT(NarrationState))); }},
    {I::NarrationMenuState, "NarrationMenuState",
     [] { return static_cast<I*>(new Global<uint16_t>(ORV_AT(NarrationMenuState))); }},
    {I::NarrationMenuTransform, "NarrationMenuTransform",
     [] { return static_cast<I*>(new Global<glm::mat4>(ORV_AT(NarrationMenuTransform))); }},
    {I::InactiveUsers, "InactiveUsers",
     [] { return static_cast<I*>(new UserFieldProcessor<bool>(ORV_AT(InactiveUsers))); }},
    {I::MutedUsers, "MutedUsers", [] { return static_cast<I*>(new BitMaskProcessor(ORV_AT(MutedUsers))); }},
    {I::PartyMode, "PartyMode", [] { return static_cast<I*>(new RoomWideUser<double>(ORV_AT(PartyMode))); }},
    {I::RoiLocked, "RoiLocked", [] { return static_cast<I*>(new Global<bool>(ORV_AT(RoiLocked))); }},
    {I::RoomBrightness, "RoomBrightness",
     [] { return static_cast<I*>(new Global<float>(ORV_AT(RoomBrightness))); }},
    {I::UseAutoBrightness, "UseAutoBrightness",
     [] { return static_cast<I*>(new Global<bool>(ORV_AT(UseAutoBrightness))); }},
    {I::MaskStrokes, "MaskStrokes",
     [] { return static_cast<I*>(new AppendSlotProcessor<MaskStroke>(S::MaskStrokes)); }},
    {I::IndependentMeshTransforms, "IndependentMeshTransforms",
     [] { return static_cast<I*>(new MeshTransformsProcessor()); }},
    {I::NarrationViewerPosition, "NarrationViewerPosition",
     [] { return static_cast<I*>(new Global<glm::vec3>(ORV_AT(NarrationViewerPosition))); }},
    {I::NarrationViewerLookDirection, "NarrationViewerLookDirection",
     [] { return static_cast<I*>(new Global<glm::vec3>(ORV_AT(NarrationViewerLookDirection))); }},
    {I::MVDTransformation, "MVDTransformation",
     [] { return static_cast<I*>(new Global<glm::mat4>(ORV_AT(MVDTransformation))); }},
    {I::MVDAxisIndex, "MVDAxisIndex", [] { return static_cast<I*>(new Global<glm::ivec4>(ORV_AT(MVDAxisIndex))); }},
    {I::MVDSource, "MVDSource", [] { return static_cast<I*>(new Global<uint8_t>(ORV_AT(MVDSource))); }},
    {I::AreLeftRadialMenusOpen, "AreLeftRadialMenusOpen",
     [] { return static_cast<I*>(new BitMaskProcessor(ORV_AT(AreLeftRadialMenusOpen))); }},
    {I::AreRightRadialMenusOpen, "AreRightRadialMenusOpen",
     [] { return static_cast<I*>(new BitMaskProcessor(ORV_AT(AreRightRadialMenusOpen))); }},
    {I::RightRadialMenuSelection, "RightRadialMenuSelection",
     [] { return static_cast<I*>(new UserFieldProcessor<uint8_t>(ORV_AT(RightRadialMenuSelection))); }},
    {I::LeftRadialMenuSelection, "LeftRadialMenuSelection",
     [] { return static_cast<I*>(new UserFieldProcessor<uint8_t>(ORV_AT(LeftRadialMenuSelection))); }},
    {I::OverlapMasks, "OverlapMasks", [] { return static_cast<I*>(new Global<bool>(ORV_AT(OverlapMasks))); }},
    {I::CutMeshes, "CutMeshes", [] { return static_cast<I*>(new Global<bool>(ORV_AT(CutMeshes))); }},
    {I::MeshCutDistance, "MeshCutDistance",
     [] { return static_cast<I*>(new Global<float>(ORV_AT(MeshCutDistance))); }},
    {I::TimepointID, "TimepointID", [] { return static_cast<I*>(new Global<uint32_t>(ORV_AT(TimepointID))); }},
    {I::AttachedTimepointID, "AttachedTimepointID",
     [] { return static_cast<I*>(new Global<uint32_t>(ORV_AT(AttachedTimepointID))); }},
    {I::IsMoviePlaying, "IsMoviePlaying", [] { return static_cast<I*>(new Global<bool>(ORV_AT(IsMoviePlaying))); }},
    {I::IsAttachedMoviePlaying, "IsAttachedMoviePlaying",
     [] { return static_cast<I*>(new Global<bool>(ORV_AT(IsAttachedMoviePlaying))); }},
    {I::FrameHz, "FrameHz", [] { return static_cast<I*>(new Global<uint8_t>(ORV_AT(FrameHz))); }},
    {I::AttachedFrameHz, "AttachedFrameHz",
     [] { return static_cast<I*>(new Global<uint8_t>(ORV_AT(AttachedFrameHz))); }},
    {I::MultiTrackingSeries, "MultiTrackingSeries",
     [] {
         return static_cast<I*>(
             new ReplaceSlotProcessor<std::map<int32_t, OnionTrackingManager::OnionPointSeries>>(
                 S::MultiTrackingSeries));
     }},
    {I::MultiTrackingHash, "MultiTrackingHash", [] { return static_cast<I*>(new HashProcessor()); }},
    {I::UserAvatarVersions, "UserAvatarVersions",
     [] { return static_cast<I*>(new UserFieldProcessor<uint8_t>(ORV_AT(UserAvatarVersions))); }},
    {I::UserAvatarURLs, "UserAvatarURLs", [] { return static_cast<I*>(new UserStringsProcessor(S::UserAvatarURLs)); }},
    {I::DrawingPoints, "DrawingPoints", [] { return static_cast<I*>(new DrawingPointsProcessor()); }},
    {I::IsMirrorModeEnabled, "IsMirrorModeEnabled",
     [] { return static_cast<I*>(new Global<bool>(ORV_AT(IsMirrorModeEnabled))); }},
    {I::UserAudioBufferMeans, "UserAudioBufferMeans",
     [] { return static_cast<I*>(new UserFieldProcessor<int32_t>(ORV_AT(UserAudioBufferMeans))); }},
    {I::RayCasterTransform, "RayCasterTransform",
     [] { return static_cast<I*>(new Global<glm::mat4>(ORV_AT(RayCasterTransform))); }},
    {I::IsRayCasterSaved, "IsRayCasterSaved",
     [] { return static_cast<I*>(new Global<bool>(ORV_AT(IsRayCasterSaved))); }},
    {I::DroneCameraTransform, "DroneCameraTransform",
     [] { return static_cast<I*>(new Global<glm::mat4>(ORV_AT(DroneCameraTransform))); }},
    {I::IsShowingMasks, "IsShowingMasks", [] { return static_cast<I*>(new Global<int32_t>(ORV_AT(IsShowingMasks))); }},
    {I::MaskIdTexelPairs, "MaskIdTexelPairs",
     [] {
         return static_cast<I*>(
             new ReplaceSlotProcessor<std::vector<std::pair<uint16_t, uint32_t>>>(S::MaskIdTexelPairs));
     }},
    {I::SpinData, "SpinData", [] { return static_cast<I*>(new Global<bool>(ORV_AT(SpinData))); }},
    {I::CutplaneAngleOffset, "CutplaneAngleOffset",
     [] { return static_cast<I*>(new UserFieldProcessor<float>(ORV_AT(CutplaneAngleOffset))); }},
    {I::HardwareType, "HardwareType",
     [] { return static_cast<I*>(new UserFieldProcessor<uint8_t>(ORV_AT(HardwareType))); }},
    {I::UseHighestTagOpacity, "UseHighestTagOpacity",
     [] { return static_cast<I*>(new Global<bool>(ORV_AT(UseHighestTagOpacity))); }},
    {I::MenuPanelVisibility, "MenuPanelVisibility",
     [] { return static_cast<I*>(new Global<uint32_t>(ORV_AT(MenuPanelVisibility))); }},
    {I::IsPassthroughModeEnabled, "IsPassthroughModeEnabled",
     [] { return static_cast<I*>(new Global<bool>(ORV_AT(IsPassthroughModeEnabled))); }},
};
#undef ORV_AT
static_assert(sizeof(k_items) / sizeof(k_items[0]) == 101, "101 items");

struct Registry
{
    std::map<uint32_t, std::unique_ptr<IStateProcessor>> m_processors;
    std::string m_processorNames;
    std::string m_processorHash;
    WorldState m_globalState;

    void Register()
    {
        m_processorNames.clear();
        for (const Entry& item : k_items)
        {
            m_processors[item.id].reset(item.make());
            m_processorNames += item.name;
        }
        m_processorNames += k_versionSuffix;
        m_processorHash = sha256(m_processorNames);
        m_globalState.Reset();
    }
};

// Filled by the instance below while the library loads, or by whoever asks
// first.
Registry& TheRegistry()
{
    static Registry registry;
    if (registry.m_processorNames.empty())
        registry.Register();
    return registry;
}

void EndPacket(QX::FileHandle& packet)
{
    packet.Seek(packet.GetSize());
}

const StateProcessorRegister s_register;
} // namespace

StateProcessorRegister::StateProcessorRegister()
{
    TheRegistry().Register();
}

std::string StateProcessorRegister::GetProcessorHash()
{
    return TheRegistry().m_processorHash;
}

std::string StateProcessorRegister::GetProcessorNames()
{
    return TheRegistry().m_processorNames;
}

IStateProcessor* StateProcessorRegister::GetProcessor(uint32_t id)
{
    Registry& registry = TheRegistry();
    const auto it = registry.m_processors.find(id);
    return it == registry.m_processors.end() ? nullptr : it->second.get();
}

StateSync::WorldState& StateProcessorRegister::GetGlobalState()
{
    return TheRegistry().m_globalState;
}

bool StateProcessorRegister::ProcessState(StateSync::WorldState* state, QX::FileHandle packet, bool toGlobalState)
{
    const size_t at = packet.Tell();
    const size_t size = packet.GetSize();
    if (at > size || size - at < 4)
    {
        // A peer's packet whose last bytes cannot be an item: dropped.
        Print(PRINT_WARNING, "%zu bytes left where a state item was expected; the packet ends here",
              at > size ? size_t(0) : size - at);
        EndPacket(packet);
        return false;
    }
    uint32_t id = 0;
    packet.ReadUInt(id);
    IStateProcessor* processor = GetProcessor(id);
    if (!processor || !state)
    {
        // Without the item's size nothing after it can be found: the rest
        // of the packet would be read as items it is not.
        if (!processor)
        {
            Print(PRINT_ERROR, "Unknown state processor type %u; the rest of the packet is dropped", id);
            PrintFunc("File:%s\nline:%d\n", "sources/statesync/istateprocessor", __LINE__);
        }
        EndPacket(packet);
        return false;
    }
    if (toGlobalState && processor->IsGlobalState())
    {
        processor->UpdateState(GetGlobalState(), packet);
        return true;
    }
    processor->UpdateState(*state, packet);
    state->SetIsDirty(true);
    return true;
}
