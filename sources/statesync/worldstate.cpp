/*
 * Keeps the state of a room in a few memory files: a fixed-size global record, the users' sound
 * blocks, an image, and a table of variable-length slots packed one after another. A slot setter
 * encodes its value through SlotCodec and SetSlotBytes fits the bytes in, moving the later slots;
 * a slot getter decodes straight from the table. The offsets and the slot file describe each
 * other, so both have to change together. Reset writes the default record and sound blocks, and
 * until a record is there its getters answer with fallbacks and its setters do nothing.
 */
#include "statesync/worldstate.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/slotcodec.h"

namespace StateSync
{
namespace
{
// The users' sound blocks, then one int32.
constexpr size_t k_userAudioSize = WorldState::k_userCount * WorldState::k_userAudioEntrySize + 4;

QX::FileHandle NewGrowable()
{
    return QX::FileHandle(new QX::MemoryFileAppenable(), "");
}

// A file of size zero bytes.
QX::FileHandle NewZeroed(size_t size)
{
    QX::FileHandle file = NewGrowable();
    const std::string zeros(size, '\0');
    file.Write(zeros.data(), zeros.size());
    return file;
}

// Builds the record in place over a zeroed byte string, so every field not named here starts as
// zero: false flags, zero matrices, zero ids. A new field whose neutral value is not zero needs
// its own line.
std::string DefaultGlobalRecord()
{
    std::string bytes(WorldState::k_globalRecordSize, '\0');
    WorldState::GlobalRecord& r = *reinterpret_cast<WorldState::GlobalRecord*>(&bytes[0]);
    glm::mat4 unset(1.0f);
    unset[3][3] = 1.2f;
    r.ProjectTransformation = unset;
    r.AttachedProjectTransformation = unset;
    // The shader, matrix and palette getters also answer -1 when there is no record, so callers
    // see the same value for a reset state and for one without a record.
    r.ShaderVariant = -1;
    r.ShaderRenderID = -1;
    r.ColorMatrix = glm::ivec4(-1);
    r.ColorPalette = -1;
    r.AttachedShaderVariant = -1;
    r.AttachedShaderRenderID = -1;
    r.AttachedColorMatrix = glm::ivec4(-1);
    r.AttachedColorPalette = -1;
    r.Version = WorldState::k_currentVersion;
    // Only the first user gets a colour here; the other entries stay zero.
    r.UserColors[0] = 0xFFDDDDDDu;
    r.IsRoomOn = true;
    r.SkyboxID = -1;
    r.RoomBrightness = 1.0f;
    r.UseAutoBrightness = true;
    r.IsShowingMasks = 60;
    r.DroneCameraTransform = glm::mat4(1.0f);
    for (uint8_t& type : r.HardwareType)
        type = 6;
    return bytes;
}

// What a reset table holds in slot i.
std::string DefaultSlotBytes(int i)
{
    // Each default is a full encoding of the slot's type and at least four bytes long. The length
    // matters because IsSlotPresent takes two equal offsets to mean an absent slot.
    switch (i)
    {
    // These lists hold one text per user, so the default is k_userCount empty texts and not a zero
    // count.
    case WorldState::SecondaryToolNames:
    case WorldState::PrimaryToolNames:
    case WorldState::UserGeometry:
    case WorldState::UserNames:
    case WorldState::UserAffiliations:
    case WorldState::UserAvatarURLs: return SlotCodec::Encode(std::vector<std::string>(WorldState::k_userCount));
    case WorldState::PaletteRaster:
    case WorldState::AttachedPaletteRaster: return SlotCodec::Encode(Raster());
    case WorldState::DrawingPoints:
        return SlotCodec::Encode(std::vector<DrawingManager::DrawingNode>(WorldState::k_userCount));
    // Every other default is an empty text, list or map: a zero count.
    default: return std::string(4, '\0');
    }
}

bool ValidSlot(int i)
{
    return i >= 0 && i < WorldState::k_slotCount;
}

// Decodes a value of slot i's type and drops it: how far the value
// reaches.
void SkipSlotValue(int i, QXSerialisation::Serialiser& s)
{
    using namespace SlotCodec;
    // The type chosen for each slot has to match what SetSlot and GetSlot are called with for that
    // slot; the compiler does not check this. A slot added to the table needs a case here, or
    // SlotEnd cannot find its end when it has to decode it.
    switch (i)
    {
    case WorldState::OpenedProject:
    case WorldState::AttachedProject:
    case WorldState::ShaderUniforms:
    case WorldState::AttachedShaderUniforms:
    case WorldState::PaletteHash:
    case WorldState::AttachedPaletteHash:
    case WorldState::SelectedMesh:
    {
        std::string v;
        Decode(s, v);
        break;
    }
    case WorldState::SecondaryToolNames:
    case WorldState::PrimaryToolNames:
    case WorldState::UserGeometry:
    case WorldState::UserNames:
    case WorldState::UserAffiliations:
    case WorldState::UserAvatarURLs:
    {
        std::vector<std::string> v;
        Decode(s, v);
        break;
    }
    case WorldState::CountingPoints:
    {
        std::vector<CountingPointManager::ColorPoint> v;
        Decode(s, v);
        break;
    }
    case WorldState::CountingPointColorMap:
    {
        std::map<int32_t, int32_t> v;
        Decode(s, v);
        break;
    }
    case WorldState::ArrowDecorations:
    {
        std::vector<DecoratorToolManager::Arrow> v;
        Decode(s, v);
        break;
    }
    case WorldState::BoxDecorations:
    {
        std::vector<DecoratorToolManager::Box> v;
        Decode(s, v);
        break;
    }
    case WorldState::WhiteboardStrokes:
    {
        std::vector<WhiteboardStroke> v;
        Decode(s, v);
        break;
    }
    case WorldState::AngleMeasurements:
    {
        std::vector<MeasuringToolManager::AngleAnchor> v;
        Decode(s, v);
        break;
    }
    case WorldState::LengthMeasurements:
    {
        std::vector<MeasuringToolManager::Measurement> v;
        Decode(s, v);
        break;
    }
    case WorldState::SurfaceTagOpacities:
    {
        std::map<std::string, float> v;
        Decode(s, v);
        break;
    }
    case WorldState::MaskStrokes:
    {
        std::vector<MaskStroke> v;
        Decode(s, v);
        break;
    }
    case WorldState::TransferFunctionColors:
    {
        std::vector<std::pair<float, glm::vec3>> v;
        Decode(s, v);
        break;
    }
    case WorldState::TransferFunctionOpacity:
    {
        std::vector<std::pair<float, float>> v;
        Decode(s, v);
        break;
    }
    case WorldState::IndependentMeshTransforms:
    {
        std::map<std::string, glm::mat4> v;
        Decode(s, v);
        break;
    }
    case WorldState::PaletteRaster:
    case WorldState::AttachedPaletteRaster:
    {
        // Only the extent is wanted: the voxels are skipped, not copied.
        int32_t type = 0;
        glm::ivec3 size(0);
        s.Read(type);
        s.Read(size);
        // The signs are checked before the casts to unsigned below, where a negative extent would
        // turn into a huge one. The type is checked before it is used as a Raster::DataType.
        if (type < 0 || type > 19 || size.x < 0 || size.y < 0 || size.z < 0)
            QXSerialisation::Fail("ReadInt", QXSerialisation::Detail::Basic<int32_t>::readNumber);
        // Each row is padded to a multiple of four bytes: 5 voxels of 3 bytes make 15, and (15 +
        // 3) & ~3 gives 16. Three extents of up to 31 bits each can multiply to about 93 bits
        // before the voxel size is counted, which would wrap in 64 bits and pass the check below,
        // hence the 128-bit product.
        const unsigned __int128 length =
            static_cast<unsigned __int128>(
                (static_cast<uint64_t>(size.x) * Raster::GetBytesPerVoxel(static_cast<Raster::DataType>(type)) + 3) &
                ~uint64_t(3)) *
            static_cast<uint64_t>(size.y) * static_cast<uint64_t>(size.z);
        if (length > s.Remaining())
            QXSerialisation::Fail("Read", QXSerialisation::k_rasterVoxelsReadNumber);
        // The length is known to fit in the bytes left, so narrowing it to size_t loses nothing
        // and the seek stays inside the file.
        s.handle.Seek(s.handle.Tell() + static_cast<size_t>(length));
        break;
    }
    case WorldState::MultiTrackingSeries:
    {
        std::map<int32_t, OnionTrackingManager::OnionPointSeries> v;
        Decode(s, v);
        break;
    }
    case WorldState::DrawingPoints:
    {
        std::vector<DrawingManager::DrawingNode> v;
        Decode(s, v);
        break;
    }
    case WorldState::Labels:
    {
        std::vector<LabelManager::PlacedLabelInfo> v;
        Decode(s, v);
        break;
    }
    case WorldState::MaskIdTexelPairs:
    {
        std::vector<std::pair<uint16_t, uint32_t>> v;
        Decode(s, v);
        break;
    }
    case WorldState::LeaderLabels:
    {
        std::vector<LabelManager::PlacedLeaderLabelInfo> v;
        Decode(s, v);
        break;
    }
    // An index without a case throws, which SlotEnd reports as an end that could not be found.
    default: QXSerialisation::Fail("ReadInt", QXSerialisation::Detail::Basic<int32_t>::readNumber);
    }
}
} // namespace

// Fills the slot table only. The default record and sound blocks are written by Reset, which Clone
// therefore calls before it copies a record.
WorldState::WorldState()
{
    InitializeSlots();
}

// Copied file handles share one file, so the copy and the original use the same global record,
// sound blocks and image: a write through one shows in the other. Only the slot table is
// duplicated, by CopySlots. The queues of received voice are not taken over and start empty. Use
// Clone for a record of its own.
WorldState::WorldState(const WorldState& other)
    : m_globalRecord(other.m_globalRecord),
      m_userAudio(other.m_userAudio),
      m_supplementalImageName(other.m_supplementalImageName),
      m_supplementalImage(other.m_supplementalImage),
      m_isDirty(other.m_isDirty),
      m_isNavigationLocked(other.m_isNavigationLocked)
{
    CopySlots(other);
}

// Shares and duplicates the same members as the copy constructor. The target keeps the voice
// queues it already had.
WorldState& WorldState::operator=(const WorldState& other)
{
    if (this != &other)
    {
        m_globalRecord = other.m_globalRecord;
        m_userAudio = other.m_userAudio;
        m_supplementalImageName = other.m_supplementalImageName;
        m_supplementalImage = other.m_supplementalImage;
        m_isDirty = other.m_isDirty;
        m_isNavigationLocked = other.m_isNavigationLocked;
        CopySlots(other);
    }
    return *this;
}

WorldState::~WorldState() = default;

// Gives a state whose record and slots can change without touching this one. The sound blocks
// start as zeros, the voice queues are empty and the dirty flag is cleared; the image is still
// shared through its handle.
WorldState WorldState::Clone() const
{
    WorldState clone;
    clone.Reset();
    // Reset has just given the clone a full-size record of its own, so the copy has room. If this
    // state has no record, the clone keeps the default one.
    if (const GlobalRecord* record = GetGlobalRecord())
        std::memcpy(clone.GetGlobalRecord(), record, k_globalRecordSize);
    clone.CopySlots(*this);
    clone.m_supplementalImageName = m_supplementalImageName;
    clone.m_supplementalImage = m_supplementalImage;
    return clone;
}

void WorldState::Reset()
{
    // New files replace the old ones instead of being written over, because a copied state may
    // still hold handles to the old files and must keep its contents. m_isNavigationLocked is left
    // as it was.
    m_globalRecord = NewGrowable();
    const std::string record = DefaultGlobalRecord();
    m_globalRecord.Write(record.data(), record.size());
    m_userAudio = NewZeroed(k_userAudioSize);
    m_receivedVoice.clear();
    InitializeSlots();
    m_supplementalImageName.clear();
    m_supplementalImage = NewGrowable();
    m_isDirty = false;
}

void WorldState::InitializeSlots()
{
    // The defaults one after another, as writing each slot in turn into an
    // empty table lays them out.
    std::string bytes;
    for (int i = 0; i < k_slotCount; ++i)
    {
        // The offset is taken before the slot's bytes are added, so it is where the slot starts.
        // If slots 0 and 1 are four bytes each, the offsets run 0, 4, 8.
        m_slotOffsets[i] = bytes.size();
        bytes += DefaultSlotBytes(i);
    }
    m_slots = NewGrowable();
    m_slots.Write(bytes.data(), bytes.size());
}

void WorldState::FillAbsentSlots()
{
    // Absent slots can only trail the slots a stored table had; a value
    // written into one would land in the bytes of the slot before. Every
    // slot gets its bytes in order: its own value, or its default.
    std::string bytes;
    // The new table is gathered in locals, since GetSlotBytes still reads the old file and the old
    // offsets during the loop. Both members are replaced only once all slots are collected.
    uint64_t offsets[k_slotCount] = {};
    for (int i = 0; i < k_slotCount; ++i)
    {
        offsets[i] = bytes.size();
        std::string value;
        // This also fails for a slot that is there but whose end cannot be found; such a slot gets
        // its default too.
        if (!GetSlotBytes(i, value))
            value = DefaultSlotBytes(i);
        bytes += value;
    }
    QX::FileHandle slots = NewGrowable();
    slots.Write(bytes.data(), bytes.size());
    m_slots = slots;
    std::copy(std::begin(offsets), std::end(offsets), std::begin(m_slotOffsets));
}

void WorldState::CopySlots(const WorldState& other)
{
    std::copy(std::begin(other.m_slotOffsets), std::end(other.m_slotOffsets), std::begin(m_slotOffsets));
    // Assigning the handle would make both states write into one file, so the bytes go into a new
    // one. If the other table is empty this one becomes a valid empty file, in which no slot
    // counts as present, and the first SetSlotBytes fills in the defaults.
    QX::FileHandle slots = NewGrowable();
    if (other.m_slots.Valid() && other.m_slots.GetSize() != 0)
        slots.Write(other.m_slots.GetPointerConst(), other.m_slots.GetSize());
    m_slots = slots;
}

// Points into the file itself, so a write through it changes the state at once, also for copies
// that share the file, and does not set the dirty flag. Do not keep the pointer across Reset or an
// assignment, which replace the file. Null when the file is missing or shorter than a whole
// record.
WorldState::GlobalRecord* WorldState::GetGlobalRecord()
{
    if (!m_globalRecord.Valid() || m_globalRecord.GetSize() < k_globalRecordSize)
        return nullptr;
    return reinterpret_cast<GlobalRecord*>(m_globalRecord.GetPointer());
}

const WorldState::GlobalRecord* WorldState::GetGlobalRecord() const
{
    if (!m_globalRecord.Valid() || m_globalRecord.GetSize() < k_globalRecordSize)
        return nullptr;
    return reinterpret_cast<const GlobalRecord*>(m_globalRecord.GetPointerConst());
}

std::string WorldState::GetRawGlobalRecord() const
{
    const GlobalRecord* record = GetGlobalRecord();
    return record ? std::string(reinterpret_cast<const char*>(record), k_globalRecordSize) : std::string();
}

// The size test asks for the complete file, with the int32 after the last block, so every user
// from 0 to k_userCount - 1 has a whole block behind the pointer. Any other user gives null.
const char* WorldState::GetUserAudioEntry(int user) const
{
    if (user < 0 || user >= k_userCount || !m_userAudio.Valid() || m_userAudio.GetSize() < k_userAudioSize)
        return nullptr;
    return m_userAudio.GetPointerConst() + static_cast<size_t>(user) * k_userAudioEntrySize;
}

bool WorldState::SetUserAudioEntry(int user, const char* entry)
{
    // GetUserAudioEntry does the range and size checks for the write below. The caller's entry
    // must hold k_userAudioEntrySize bytes.
    if (!entry || !GetUserAudioEntry(user))
        return false;
    std::memcpy(m_userAudio.GetPointer() + static_cast<size_t>(user) * k_userAudioEntrySize, entry,
                k_userAudioEntrySize);
    return true;
}

// Stores the block as the user's current one and also queues it, so that blocks arriving faster
// than they are taken are not lost at once. SetUserAudioEntry has checked the user by the time the
// queue is indexed.
bool WorldState::ReceiveUserAudioEntry(int user, const char* entry)
{
    if (!SetUserAudioEntry(user, entry))
        return false;
    // Reset empties the vector of queues, so it gets its size again with the first block that
    // arrives.
    if (m_receivedVoice.size() != static_cast<size_t>(k_userCount))
        m_receivedVoice.resize(k_userCount);
    std::deque<std::string>& queue = m_receivedVoice[user];
    // The length is passed because sound bytes may contain zeros, where a plain C string would
    // end.
    queue.emplace_back(entry, k_userAudioEntrySize);
    // A full queue drops its oldest block, which bounds both the memory and how far the taker can
    // fall behind.
    while (queue.size() > k_receivedVoiceBlocks)
        queue.pop_front();
    return true;
}

// Hands out the blocks in the order they came, each once. The buffer needs room for
// k_userAudioEntrySize bytes and is left alone when false is returned. The size test covers the
// time before the first block, when there are no queues yet.
bool WorldState::TakeReceivedUserAudio(int user, char* entry)
{
    if (user < 0 || static_cast<size_t>(user) >= m_receivedVoice.size() || m_receivedVoice[user].empty())
        return false;
    std::memcpy(entry, m_receivedVoice[user].front().data(), k_userAudioEntrySize);
    m_receivedVoice[user].pop_front();
    return true;
}

// The value's type alone picks the encoding. The caller has to pair it with the right slot: a text
// written to a list slot would be stored, but then not read back as that list.
template <typename T>
bool WorldState::SetEncoded(int i, const T& value)
{
    return ValidSlot(i) && SetSlotBytes(i, SlotCodec::Encode(value));
}

bool WorldState::SetSlot(int i, const std::string& value) { return SetEncoded(i, value); }
bool WorldState::SetSlot(int i, const std::vector<std::string>& value) { return SetEncoded(i, value); }
bool WorldState::SetSlot(int i, const std::map<std::string, float>& value) { return SetEncoded(i, value); }
bool WorldState::SetSlot(int i, const std::map<std::string, glm::mat4>& value) { return SetEncoded(i, value); }
bool WorldState::SetSlot(int i, const std::map<int32_t, int32_t>& value) { return SetEncoded(i, value); }
bool WorldState::SetSlot(int i, const std::map<int32_t, OnionTrackingManager::OnionPointSeries>& value)
{
    return SetEncoded(i, value);
}
bool WorldState::SetSlot(int i, const std::vector<CountingPointManager::ColorPoint>& value)
{
    return SetEncoded(i, value);
}
bool WorldState::SetSlot(int i, const std::vector<DecoratorToolManager::Arrow>& value) { return SetEncoded(i, value); }
bool WorldState::SetSlot(int i, const std::vector<DecoratorToolManager::Box>& value) { return SetEncoded(i, value); }
bool WorldState::SetSlot(int i, const std::vector<MeasuringToolManager::AngleAnchor>& value)
{
    return SetEncoded(i, value);
}
bool WorldState::SetSlot(int i, const std::vector<MeasuringToolManager::Measurement>& value)
{
    return SetEncoded(i, value);
}
bool WorldState::SetSlot(int i, const std::vector<WhiteboardStroke>& value) { return SetEncoded(i, value); }
bool WorldState::SetSlot(int i, const std::vector<MaskStroke>& value) { return SetEncoded(i, value); }
bool WorldState::SetSlot(int i, const std::vector<DrawingManager::DrawingNode>& value) { return SetEncoded(i, value); }
bool WorldState::SetSlot(int i, const std::vector<std::pair<float, glm::vec3>>& value) { return SetEncoded(i, value); }
bool WorldState::SetSlot(int i, const std::vector<std::pair<float, float>>& value) { return SetEncoded(i, value); }
bool WorldState::SetSlot(int i, const std::vector<std::pair<uint16_t, uint32_t>>& value)
{
    return SetEncoded(i, value);
}
bool WorldState::SetSlot(int i, const std::vector<LabelManager::PlacedLabelInfo>& value)
{
    return SetEncoded(i, value);
}
bool WorldState::SetSlot(int i, const std::vector<LabelManager::PlacedLeaderLabelInfo>& value)
{
    return SetEncoded(i, value);
}
bool WorldState::SetSlot(int i, const Raster& value) { return SetEncoded(i, value); }

// Replaces one slot's bytes and keeps the table packed. The bytes must be a complete encoding of
// the slot's type; an empty string would leave the next slot on the same offset, which
// IsSlotPresent reads as absent.
bool WorldState::SetSlotBytes(int i, const std::string& bytes)
{
    if (!ValidSlot(i) || !m_slots.Valid())
        return false;
    // This rewrites the offsets and the file, so size and a must be read after it.
    if (!IsSlotPresent(i))
        FillAbsentSlots();
    const size_t size = m_slots.GetSize();
    const size_t a = static_cast<size_t>(m_slotOffsets[i]);
    const size_t c = bytes.size();
    if (a > size)
        return false;
    if (i < k_slotCount - 1)
    {
        const size_t b = static_cast<size_t>(m_slotOffsets[i + 1]);
        // Offsets out of order or past the file are refused here, because b - a and size - b below
        // would wrap to huge lengths.
        if (b < a || b > size)
            return false;
        if (c != b - a)
        {
            // The slots after this one move as a block; the file only grows.
            const size_t tail = size - b;
            // With size 100, a 20 and b 30, a new value of 14 bytes has a tail of 70 and an end of
            // 104: the file grows by 4, the tail moves from 30 to 34, and the later offsets rise
            // by 4. A value of 6 bytes moves the tail to 26, and the last 4 bytes of the file
            // become leftovers behind the last slot.
            const size_t end = a + c + tail;
            if (end > size)
            {
                const std::string room(end - size, '\0');
                m_slots.Seek(size);
                // If growing fails, nothing has been moved yet and the offsets still match the old
                // contents.
                if (!m_slots.Write(room.data(), room.size()))
                    return false;
            }
            // The pointer is fetched after the growth, which may have moved the file's memory. The
            // tail's old and new places can overlap, so it takes memmove and not memcpy.
            char* data = m_slots.GetPointer();
            std::memmove(data + a + c, data + b, tail);
            for (int j = i + 1; j < k_slotCount; ++j)
                m_slotOffsets[j] = m_slotOffsets[j] - (b - a) + c;
        }
    }
    // The last slot comes straight here, as nothing follows it: a longer value extends the file
    // and a shorter one leaves old bytes after it, which is why SlotEnd decodes that slot to find
    // its end.
    m_slots.Seek(a);
    return c == 0 || m_slots.Write(bytes.data(), c);
}

bool WorldState::OverwriteLastSlot(const std::string& bytes)
{
    return SetSlotBytes(k_slotCount - 1, bytes);
}

// A slot is absent when its offset is at or past the end of the file or equals the one before.
// With offsets 0, 12, 12 in a file of 40 bytes, slots 0 and 1 are present and slot 2 is not.
bool WorldState::IsSlotPresent(int i) const
{
    if (!ValidSlot(i) || !m_slots.Valid())
        return false;
    if (m_slotOffsets[i] >= m_slots.GetSize())
        return false;
    return i == 0 || m_slotOffsets[i] != m_slotOffsets[i - 1];
}

// The size of the file, which can exceed the sum of the values when a slot has shrunk.
size_t WorldState::GetSlotFileSize() const
{
    return m_slots.Valid() ? m_slots.GetSize() : 0;
}

// The view runs from the slot's start to the end of the file, not to the end of the slot; the
// decoder stops by itself after one value. Nothing is copied, so the view must not outlive the
// next write to the table. An absent slot gives an invalid handle.
QX::FileHandle WorldState::SlotView(int i) const
{
    if (!IsSlotPresent(i))
        return QX::FileHandle();
    const size_t start = static_cast<size_t>(m_slotOffsets[i]);
    return QX::FileHandle(new QX::MemoryFileNoCopy(m_slots.GetPointerConst() + start, m_slots.GetSize() - start), "");
}

template <typename T>
bool WorldState::GetDecoded(int i, T& value) const
{
    QX::FileHandle view = SlotView(i);
    if (!view.Valid())
        return false;
    try
    {
        // Decoding goes into a local, so a value that fails halfway leaves the caller's variable
        // as it was. The exception becomes a plain false.
        T decoded;
        QXSerialisation::Serialiser s(view, false);
        SlotCodec::Decode(s, decoded);
        value = std::move(decoded);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool WorldState::GetSlot(int i, std::string& value) const { return GetDecoded(i, value); }
bool WorldState::GetSlot(int i, std::vector<std::string>& value) const { return GetDecoded(i, value); }
bool WorldState::GetSlot(int i, std::map<std::string, float>& value) const { return GetDecoded(i, value); }
bool WorldState::GetSlot(int i, std::map<std::string, glm::mat4>& value) const { return GetDecoded(i, value); }
bool WorldState::GetSlot(int i, std::map<int32_t, int32_t>& value) const { return GetDecoded(i, value); }
bool WorldState::GetSlot(int i, std::map<int32_t, OnionTrackingManager::OnionPointSeries>& value) const
{
    return GetDecoded(i, value);
}
bool WorldState::GetSlot(int i, std::vector<CountingPointManager::ColorPoint>& value) const
{
    return GetDecoded(i, value);
}
bool WorldState::GetSlot(int i, std::vector<DecoratorToolManager::Arrow>& value) const { return GetDecoded(i, value); }
bool WorldState::GetSlot(int i, std::vector<DecoratorToolManager::Box>& value) const { return GetDecoded(i, value); }
bool WorldState::GetSlot(int i, std::vector<MeasuringToolManager::AngleAnchor>& value) const
{
    return GetDecoded(i, value);
}
bool WorldState::GetSlot(int i, std::vector<MeasuringToolManager::Measurement>& value) const
{
    return GetDecoded(i, value);
}
bool WorldState::GetSlot(int i, std::vector<WhiteboardStroke>& value) const { return GetDecoded(i, value); }
bool WorldState::GetSlot(int i, std::vector<MaskStroke>& value) const { return GetDecoded(i, value); }
bool WorldState::GetSlot(int i, std::vector<DrawingManager::DrawingNode>& value) const
{
    return GetDecoded(i, value);
}
bool WorldState::GetSlot(int i, std::vector<std::pair<float, glm::vec3>>& value) const
{
    return GetDecoded(i, value);
}
bool WorldState::GetSlot(int i, std::vector<std::pair<float, float>>& value) const { return GetDecoded(i, value); }
bool WorldState::GetSlot(int i, std::vector<std::pair<uint16_t, uint32_t>>& value) const
{
    return GetDecoded(i, value);
}
bool WorldState::GetSlot(int i, std::vector<LabelManager::PlacedLabelInfo>& value) const
{
    return GetDecoded(i, value);
}
bool WorldState::GetSlot(int i, std::vector<LabelManager::PlacedLeaderLabelInfo>& value) const
{
    return GetDecoded(i, value);
}
bool WorldState::GetSlot(int i, Raster& value) const { return GetDecoded(i, value); }

// Finds the offset just past slot i's value, and returns false when the slot is absent or its
// bytes do not decode.
bool WorldState::SlotEnd(int i, size_t& end) const
{
    if (!IsSlotPresent(i))
        return false;
    const size_t size = m_slots.GetSize();
    const uint64_t start = m_slotOffsets[i];
    // A slot normally ends where the next begins. The last slot, and the
    // last one a shorter stored table had, end with their own encoding.
    if (i < k_slotCount - 1 && m_slotOffsets[i + 1] > start)
    {
        if (m_slotOffsets[i + 1] > size)
            return false;
        end = static_cast<size_t>(m_slotOffsets[i + 1]);
        return true;
    }
    QX::FileHandle view = SlotView(i);
    try
    {
        QXSerialisation::Serialiser s(view, false);
        SkipSlotValue(i, s);
        // Decoding moved the view's position to the end of the value, so Tell is its length: a
        // slot at 200 that takes 36 bytes ends at 236.
        end = static_cast<size_t>(start) + view.Tell();
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Copies the encoding without interpreting it. On failure the caller's string is not touched.
bool WorldState::GetSlotBytes(int i, std::string& bytes) const
{
    size_t end = 0;
    if (!SlotEnd(i, end))
        return false;
    const size_t start = static_cast<size_t>(m_slotOffsets[i]);
    bytes.assign(m_slots.GetPointerConst() + start, end - start);
    return true;
}

// Four zero bytes are a zero count, which suits a text, a list or a map. A raster needs more bytes
// than that, and a per-user list would lose its k_userCount entries, so neither should be cleared
// this way.
void WorldState::ClearListSlot(int i)
{
    SetSlotBytes(i, std::string(4, '\0'));
}

// The handle is kept, not the bytes: the image stays shared with the caller.
void WorldState::SetSupplementalImage(const std::string& name, QX::FileHandle image)
{
    m_supplementalImageName = name;
    m_supplementalImage = image;
}

// The consumers' reads.

bool WorldState::IsMirrorModeEnabled() const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r && r->IsMirrorModeEnabled;
}

// Without a record the list is empty; otherwise it has the record's full number of planes, also
// those that are all zero.
std::vector<glm::vec4> WorldState::GetCutplanes() const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r ? std::vector<glm::vec4>(std::begin(r->Cutplanes), std::end(r->Cutplanes)) : std::vector<glm::vec4>();
}

int WorldState::GetShaderVariant(bool attached) const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r ? (attached ? r->AttachedShaderVariant : r->ShaderVariant) : -1;
}

int WorldState::GetShaderRenderID(bool attached) const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r ? (attached ? r->AttachedShaderRenderID : r->ShaderRenderID) : -1;
}

glm::ivec4 WorldState::GetColorMatrix(bool attached) const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r ? (attached ? r->AttachedColorMatrix : r->ColorMatrix) : glm::ivec4(-1);
}

int WorldState::GetColorPalette(bool attached) const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r ? (attached ? r->AttachedColorPalette : r->ColorPalette) : -1;
}

std::string WorldState::GetShaderUniforms(bool attached) const
{
    // The result of GetSlot can be ignored, as a failed read leaves the text empty. The slot
    // getters below rely on the same rule.
    std::string text;
    GetSlot(attached ? AttachedShaderUniforms : ShaderUniforms, text);
    return text;
}

std::string WorldState::GetPaletteHash(bool attached) const
{
    std::string text;
    GetSlot(attached ? AttachedPaletteHash : PaletteHash, text);
    return text;
}

Raster WorldState::GetPaletteRaster(bool attached) const
{
    Raster raster;
    GetSlot(attached ? AttachedPaletteRaster : PaletteRaster, raster);
    return raster;
}

std::vector<std::pair<float, glm::vec3>> WorldState::GetTransferFunctionColors() const
{
    std::vector<std::pair<float, glm::vec3>> points;
    GetSlot(TransferFunctionColors, points);
    return points;
}

std::vector<std::pair<float, float>> WorldState::GetTransferFunctionOpacity() const
{
    std::vector<std::pair<float, float>> points;
    GetSlot(TransferFunctionOpacity, points);
    return points;
}

// An absent slot gives an empty string, while an empty list gives its four-byte zero count, so the
// two can be told apart.
std::string WorldState::GetCountingPointBytes() const
{
    std::string bytes;
    GetSlotBytes(CountingPoints, bytes);
    return bytes;
}

std::string WorldState::GetCountingPointColorMapBytes() const
{
    std::string bytes;
    GetSlotBytes(CountingPointColorMap, bytes);
    return bytes;
}

// A missing record answers -1, whereas a reset one holds 0.
int WorldState::GetCountingPointUniqueID() const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r ? r->CountingPointUniqueID : -1;
}

std::string WorldState::GetMultiTrackingSeriesBytes() const
{
    std::string bytes;
    GetSlotBytes(MultiTrackingSeries, bytes);
    return bytes;
}

std::string WorldState::GetMultiTrackingHash() const
{
    const GlobalRecord* r = GetGlobalRecord();
    if (!r)
        return std::string();
    // A peer may fill all 65 bytes: the text is never longer than 64.
    const char* text = r->MultiTrackingHash;
    return std::string(text, strnlen(text, sizeof(r->MultiTrackingHash) - 1));
}

std::vector<WhiteboardStroke> WorldState::GetWhiteboardStrokes() const
{
    std::vector<WhiteboardStroke> strokes;
    GetSlot(WhiteboardStrokes, strokes);
    return strokes;
}

bool WorldState::GetShouldClearWhiteboard() const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r && r->ShouldClearWhiteboard;
}

int WorldState::GetMVDSource() const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r ? r->MVDSource : 0;
}

// The field is one byte, so the source has to lie between 0 and 255; 258 would be kept as 2. Like
// the other setters below, it does nothing without a record and leaves the dirty flag alone.
void WorldState::SetMVDSource(int source)
{
    if (GlobalRecord* r = GetGlobalRecord())
        r->MVDSource = static_cast<uint8_t>(source);
}

glm::mat4 WorldState::GetMVDTransformation() const
{
    const GlobalRecord* r = GetGlobalRecord();
    // The fallback is the zero matrix, not the identity. A reset record holds zeros here too, so
    // callers meet the same value in both cases.
    return r ? r->MVDTransformation : glm::mat4(0.0f);
}

void WorldState::SetMVDTransformation(const glm::mat4& transformation)
{
    if (GlobalRecord* r = GetGlobalRecord())
        r->MVDTransformation = transformation;
}

glm::ivec4 WorldState::GetMVDAxisIndex() const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r ? r->MVDAxisIndex : glm::ivec4(0);
}

void WorldState::SetMVDAxisIndex(const glm::ivec4& axes)
{
    if (GlobalRecord* r = GetGlobalRecord())
        r->MVDAxisIndex = axes;
}

std::map<std::string, float> WorldState::GetSurfaceTagOpacities() const
{
    std::map<std::string, float> opacities;
    GetSlot(SurfaceTagOpacities, opacities);
    return opacities;
}

float WorldState::GetSurfaceGlobalOpacity() const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r ? r->SurfaceGlobalOpacity : 0.0f;
}

// Any non-zero setting comes out as exactly 1.
uint8_t WorldState::GetUseHighestTagOpacity() const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r && r->UseHighestTagOpacity ? 1 : 0;
}

std::string WorldState::GetSelectedMesh() const
{
    std::string name;
    GetSlot(SelectedMesh, name);
    return name;
}

std::map<std::string, glm::mat4> WorldState::GetMeshTransforms() const
{
    std::map<std::string, glm::mat4> transforms;
    GetSlot(IndependentMeshTransforms, transforms);
    return transforms;
}

float WorldState::GetSurfaceCutOffset() const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r ? r->MeshCutDistance : 0.0f;
}

bool WorldState::GetCutMeshes() const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r && r->CutMeshes;
}

bool WorldState::GetIsMoviePlaying(bool attached) const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r && (attached ? r->IsAttachedMoviePlaying : r->IsMoviePlaying);
}

// -1 means there is no record; a reset record answers 0.
int WorldState::GetFrameHz(bool attached) const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r ? (attached ? r->AttachedFrameHz : r->FrameHz) : -1;
}

// Answers -1 for a missing record and for an id an int cannot hold: 2147483647 is returned as it
// is, 2147483648 becomes -1.
int WorldState::GetTimepointID(bool attached) const
{
    const GlobalRecord* r = GetGlobalRecord();
    if (!r)
        return -1;
    const uint32_t id = attached ? r->AttachedTimepointID : r->TimepointID;
    // Frame numbers are ints: one beyond them is not followed.
    return id > static_cast<uint32_t>(INT32_MAX) ? -1 : static_cast<int>(id);
}

// Falls back to the zero matrix, which is also what a reset record holds.
glm::mat4 WorldState::GetRayCasterTransform() const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r ? r->RayCasterTransform : glm::mat4(0.0f);
}

bool WorldState::GetIsRayCasterSaved() const
{
    const GlobalRecord* r = GetGlobalRecord();
    return r && r->IsRayCasterSaved;
}
} // namespace StateSync
