/*
 * Converts brush nodes, whole drawings and per-slot node lists to and from packed bytes for the
 * store and the session. Fields are copied one at a time in a fixed order, so a node takes exactly
 * 50 bytes whatever padding the struct has, in the machine's own byte order. The list decoders
 * pass each count through one check before they allocate or read, so the node reads after it need
 * no bounds tests of their own. A bad count empties a stored drawing, while an unusable node in a
 * slot list only blanks its own slot.
 */
#include <cmath>
#include <cstring>

#include "foundation/drawingmanager/drawingmanager.h"

namespace
{
// Copies through memcpy because fields need not be aligned: the two-byte strokeId ends at byte 42
// of a record, where the four-byte action starts. There is no bounds check, so the caller must
// have tested the size.
template <typename T>
T Take(const char*& at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    at += sizeof(T);
    return value;
}

template <typename T>
void Append(std::string& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

glm::vec3 TakeVec3(const char*& at)
{
    glm::vec3 v;
    for (int i = 0; i < 3; ++i)
        v[i] = Take<float>(at);
    return v;
}

void AppendVec3(std::string& bytes, const glm::vec3& v)
{
    for (int i = 0; i < 3; ++i)
        Append<float>(bytes, v[i]);
}

bool Finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Usable(const DrawingManager::DrawingNode& node)
{
    return Finite(node.position) && Finite(node.normal) && std::isfinite(node.size) && node.action >= 0 &&
           node.action <= 3;
}

// Reads an int32 count of records of recordSize bytes each at offset; -1
// when it is negative or promises more than the bytes hold.
int64_t Count(const std::string& bytes, size_t& offset, size_t recordSize)
{
    // The offset never passes the end of the bytes, so this unsigned subtraction cannot wrap.
    if (bytes.size() - offset < sizeof(int32_t))
        return -1;
    int32_t count = 0;
    std::memcpy(&count, bytes.data() + offset, sizeof(count));
    offset += sizeof(count);
    // Dividing the bytes left avoids the overflow that count times recordSize could give. With 100
    // bytes left and 50-byte records, a count of 2 passes and 3 is refused.
    if (count < 0 || static_cast<uint64_t>(count) > (bytes.size() - offset) / recordSize)
        return -1;
    return count;
}
} // namespace

namespace Drawings
{
bool DecodeNode(const char* data, size_t size, DrawingManager::DrawingNode& node)
{
    if (size < DrawingManager::k_nodeRecordSize)
        return false;
    const char* at = data;
    node.position = TakeVec3(at);
    node.normal = TakeVec3(at);
    node.color = TakeVec3(at);
    node.size = Take<float>(at);
    node.strokeId = Take<uint16_t>(at);
    node.action = Take<int32_t>(at);
    node.brushMode = Take<int32_t>(at);
    return true;
}

// Must write the fields in the order DecodeNode takes them: 36 bytes of vectors, 4 of size, 2 of
// strokeId, then 4 each for action and brushMode.
std::string EncodeNode(const DrawingManager::DrawingNode& node)
{
    std::string bytes;
    bytes.reserve(DrawingManager::k_nodeRecordSize);
    AppendVec3(bytes, node.position);
    AppendVec3(bytes, node.normal);
    AppendVec3(bytes, node.color);
    Append<float>(bytes, node.size);
    Append<uint16_t>(bytes, node.strokeId);
    Append<int32_t>(bytes, node.action);
    Append<int32_t>(bytes, node.brushMode);
    return bytes;
}

bool DecodeDrawing(const std::string& bytes, DrawingManager::Drawing& drawing)
{
    drawing.clear();
    size_t offset = 0;
    // Every stroke takes at least its count.
    const int64_t strokes = Count(bytes, offset, sizeof(int32_t));
    if (strokes < 0)
        return false;
    for (int64_t s = 0; s < strokes; ++s)
    {
        const int64_t nodes = Count(bytes, offset, DrawingManager::k_nodeRecordSize);
        if (nodes < 0)
        {
            drawing.clear();
            return false;
        }
        // Count has already tied this number to the bytes present, so a corrupt count cannot cause
        // a huge allocation.
        DrawingManager::Stroke stroke(static_cast<size_t>(nodes));
        for (DrawingManager::DrawingNode& node : stroke)
        {
            DecodeNode(bytes.data() + offset, DrawingManager::k_nodeRecordSize, node);
            offset += DrawingManager::k_nodeRecordSize;
        }
        drawing.push_back(std::move(stroke));
    }
    return true;
}

std::string EncodeDrawing(const DrawingManager::Drawing& drawing)
{
    std::string bytes;
    Append<int32_t>(bytes, static_cast<int32_t>(drawing.size()));
    for (const DrawingManager::Stroke& stroke : drawing)
    {
        Append<int32_t>(bytes, static_cast<int32_t>(stroke.size()));
        for (const DrawingManager::DrawingNode& node : stroke)
            bytes += EncodeNode(node);
    }
    return bytes;
}

bool DecodeSlotNodes(const std::string& bytes, std::vector<DrawingManager::DrawingNode>& nodes)
{
    // Filled before the count is read, so a caller gets 32 idle nodes even when the result is
    // false.
    nodes.assign(DrawingManager::k_userSlots, DrawingManager::DrawingNode());
    size_t offset = 0;
    const int64_t count = Count(bytes, offset, DrawingManager::k_nodeRecordSize);
    if (count < 0)
        return false;
    // Records past the 32nd are ignored; slots past a shorter count keep their zero node.
    for (int64_t i = 0; i < count && i < DrawingManager::k_userSlots; ++i)
    {
        DrawingManager::DrawingNode node;
        DecodeNode(bytes.data() + offset + static_cast<size_t>(i) * DrawingManager::k_nodeRecordSize,
                   DrawingManager::k_nodeRecordSize, node);
        if (Usable(node))
            nodes[static_cast<size_t>(i)] = node;
    }
    return true;
}

std::string EncodeSlotNodes(const std::vector<DrawingManager::DrawingNode>& nodes)
{
    std::string bytes;
    Append<int32_t>(bytes, static_cast<int32_t>(nodes.size()));
    for (const DrawingManager::DrawingNode& node : nodes)
        bytes += EncodeNode(node);
    return bytes;
}

bool DecodeDrawingPoint(const std::string& bytes, int32_t& slot, DrawingManager::DrawingNode& node)
{
    if (bytes.size() < sizeof(int32_t) + DrawingManager::k_nodeRecordSize)
        return false;
    std::memcpy(&slot, bytes.data(), sizeof(slot));
    // Decoded into a local so that the caller's node stays as it was when the point is refused;
    // slot is written before the range test.
    DrawingManager::DrawingNode decoded;
    DecodeNode(bytes.data() + sizeof(int32_t), DrawingManager::k_nodeRecordSize, decoded);
    if (slot < 0 || slot >= DrawingManager::k_userSlots || !Usable(decoded))
        return false;
    node = decoded;
    return true;
}
} // namespace Drawings
