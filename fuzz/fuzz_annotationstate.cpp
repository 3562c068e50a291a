// The shared annotation lists as a peer or a narration may hand them over
// (world-state slots 9, 10 and 27, the DrawingPoints item) and a stored
// drawing. The first byte picks the decoder. What a decoder keeps must be
// usable (finite places, orientations and sizes; actions 0 to 3; 32 slot
// nodes) and must come back the same after encoding and decoding again.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "fuzzsupport.h"

namespace
{
bool Finite(const glm::vec4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

bool Finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void Arrows(const std::string& bytes)
{
    std::vector<DecoratorToolManager::Arrow> arrows;
    if (!Decorations::DecodeArrowList(bytes, arrows))
    {
        if (!arrows.empty())
            std::abort();
        return;
    }
    for (const DecoratorToolManager::Arrow& a : arrows)
        if (!Finite(a.a) || !Finite(a.b) || !std::isfinite(a.length) || !std::isfinite(a.bRadius))
            std::abort();
    const std::string once = Decorations::EncodeArrowList(arrows);
    std::vector<DecoratorToolManager::Arrow> again;
    if (!Decorations::DecodeArrowList(once, again) || Decorations::EncodeArrowList(again) != once)
        std::abort();
}

void Boxes(const std::string& bytes)
{
    std::vector<DecoratorToolManager::Box> boxes;
    if (!Decorations::DecodeBoxList(bytes, boxes))
    {
        if (!boxes.empty())
            std::abort();
        return;
    }
    for (const DecoratorToolManager::Box& b : boxes)
        if (!Finite(b.min) || !Finite(b.max) || !std::isfinite(b.edgeRadius))
            std::abort();
    const std::string once = Decorations::EncodeBoxList(boxes);
    std::vector<DecoratorToolManager::Box> again;
    if (!Decorations::DecodeBoxList(once, again) || Decorations::EncodeBoxList(again) != once)
        std::abort();
}

void CheckNode(const DrawingManager::DrawingNode& node)
{
    if (!Finite(node.position) || !Finite(node.normal) || !std::isfinite(node.size) || node.action < 0 ||
        node.action > 3)
        std::abort();
}

void SlotNodes(const std::string& bytes)
{
    std::vector<DrawingManager::DrawingNode> nodes;
    const bool decoded = Drawings::DecodeSlotNodes(bytes, nodes);
    if (nodes.size() != static_cast<size_t>(DrawingManager::k_userSlots))
        std::abort();
    for (const DrawingManager::DrawingNode& node : nodes)
        CheckNode(node);
    if (!decoded)
        return;
    const std::string once = Drawings::EncodeSlotNodes(nodes);
    std::vector<DrawingManager::DrawingNode> again;
    if (!Drawings::DecodeSlotNodes(once, again) || Drawings::EncodeSlotNodes(again) != once)
        std::abort();
}

void DrawingPoint(const std::string& bytes)
{
    int32_t slot = -1;
    DrawingManager::DrawingNode node;
    if (!Drawings::DecodeDrawingPoint(bytes, slot, node))
        return;
    if (slot < 0 || slot >= DrawingManager::k_userSlots)
        std::abort();
    CheckNode(node);
}

void StoredDrawing(const std::string& bytes)
{
    DrawingManager::Drawing drawing;
    if (!Drawings::DecodeDrawing(bytes, drawing))
    {
        if (!drawing.empty())
            std::abort();
        return;
    }
    const std::string once = Drawings::EncodeDrawing(drawing);
    DrawingManager::Drawing again;
    if (!Drawings::DecodeDrawing(once, again) || Drawings::EncodeDrawing(again) != once)
        std::abort();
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
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5)
    {
        case 0: Arrows(bytes); break;
        case 1: Boxes(bytes); break;
        case 2: SlotNodes(bytes); break;
        case 3: DrawingPoint(bytes); break;
        case 4: StoredDrawing(bytes); break;
    }
    return 0;
}
