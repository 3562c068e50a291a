#include "foundation/decoratortoolmanager/decoratortoolmanager.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "statesync/worldstate.h"

namespace
{
const char* const k_arrowItem = "arrowDecorations::";
const char* const k_boxItem = "boxDecorations::";
const char* const k_oldArrowItem = "arrows::";
const char* const k_oldBoxItem = "boxes::";
const glm::ivec4 k_selectedColor(255, 255, 255, 255);

// World-state slots of the shared lists.
constexpr int k_arrowSlot = 9;
constexpr int k_boxSlot = 10;

float Distance3(const glm::vec4& a, const glm::vec4& b)
{
    return glm::distance(glm::vec3(a), glm::vec3(b));
}

glm::vec4 Scaled(const glm::vec4& p, const glm::vec3& factor)
{
    return glm::vec4(glm::vec3(p) * factor, 1.0f);
}

glm::vec4 Divided(const glm::vec4& p, const glm::vec3& divisor)
{
    return glm::vec4(glm::vec3(p) / divisor, 1.0f);
}

// The item name of a full key of the store's experiment.
std::string ItemOf(const ProjectIO::DBAccessor& db, const std::string& key)
{
    const std::string prefix = db.ScopedKey("x");
    return key.substr(std::min(key.size(), prefix.size() - 1));
}

std::string Numbered(const char* item, int32_t id)
{
    return item + std::to_string(id);
}
} // namespace

bool DecoratorToolManager::IsStoringAllowed() const
{
    if (ConfigManager::GetBoolVariable("demoMode"))
        return false;
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    return !(client && client->IsActiveState());
}

glm::vec3 DecoratorToolManager::GetVoxelSize() const
{
    return store.Get("voxelSize", glm::vec3(1.0f));
}

void DecoratorToolManager::StoreArrowCounters()
{
    if (store.IsOpen() && IsStoringAllowed())
    {
        ProjectIO::DBPutInt(store, "m_arrow_count", m_arrow_count);
        ProjectIO::DBPutInt(store, "m_next_arrow_id", m_next_arrow_id);
    }
    if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
        client->UpdateArrowDecorations(arrows);
}

void DecoratorToolManager::StoreBoxCounters()
{
    if (store.IsOpen() && IsStoringAllowed())
    {
        ProjectIO::DBPutInt(store, "m_box_count", m_box_count);
        ProjectIO::DBPutInt(store, "m_next_box_id", m_next_box_id);
    }
    if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
        client->UpdateBoxDecorations(boxes);
}

void DecoratorToolManager::PutArrow(const Arrow& arrow, const glm::vec3& voxelSize)
{
    Arrow stored = arrow;
    stored.a = Divided(arrow.a, voxelSize);
    stored.b = Divided(arrow.b, voxelSize);
    stored.length = Distance3(stored.a, stored.b);
    ProjectIO::DBPutArrow(store, store.ScopedKey(Numbered(k_arrowItem, arrow.id)), stored);
}

void DecoratorToolManager::PutBox(const Box& box, const glm::vec3& voxelSize)
{
    Box stored = box;
    stored.min = Divided(box.min, voxelSize);
    stored.max = Divided(box.max, voxelSize);
    ProjectIO::DBPutBox(store, store.ScopedKey(Numbered(k_boxItem, box.id)), stored);
}

void DecoratorToolManager::PushArrow(const glm::vec4& a, const glm::vec4& b, float radius, const glm::ivec4& color)
{
    Arrow arrow;
    arrow.id = m_next_arrow_id;
    ++m_arrow_count;
    ++m_next_arrow_id;
    arrow.a = a;
    arrow.b = b;
    arrow.threshold_along = glm::vec2(0.0f, 1.0f);
    arrow.color = color;
    arrow.alternativeColor = k_selectedColor;
    arrow.length = Distance3(a, b);
    arrow.aRadius = 0.001f;
    arrow.bRadius = radius;
    arrows.push_back(arrow);
    if (store.IsOpen() && IsStoringAllowed())
        PutArrow(arrow, GetVoxelSize());
    StoreArrowCounters();
}

void DecoratorToolManager::PushBox(const glm::vec4& a, const glm::vec4& b, float edgeRadius, const glm::ivec4& color)
{
    Box box;
    box.id = m_next_box_id;
    ++m_box_count;
    ++m_next_box_id;
    box.min = glm::vec4(glm::min(glm::vec3(a), glm::vec3(b)), 1.0f);
    box.max = glm::vec4(glm::max(glm::vec3(a), glm::vec3(b)), 1.0f);
    box.color = color;
    box.alternativeColor = k_selectedColor;
    box.edgeRadius = edgeRadius;
    boxes.push_back(box);
    if (store.IsOpen() && IsStoringAllowed())
        PutBox(box, GetVoxelSize());
    StoreBoxCounters();
}

void DecoratorToolManager::SelectArrow(const glm::vec4& point)
{
    const glm::vec3 p(point);
    for (Arrow& arrow : arrows)
    {
        const glm::vec3 d = glm::vec3(arrow.b) - glm::vec3(arrow.a);
        const glm::vec3 q = p - glm::vec3(arrow.a);
        // A zero length gives NaN here, which no comparison lets through.
        const float t = glm::dot(d, q) / (arrow.length * arrow.length);
        if (!(arrow.threshold_along.x <= t) || t > arrow.threshold_along.y)
            continue;
        const float fromAxis = glm::length(glm::cross(d, q)) / arrow.length;
        if (!(fromAxis > arrow.bRadius))
            arrow.isSelected = true;
    }
}

void DecoratorToolManager::SelectBox(const glm::vec4& point)
{
    for (Box& box : boxes)
    {
        bool inside = true;
        for (int i = 0; i < 3; ++i)
            inside = inside && box.min[i] <= point[i] && point[i] <= box.max[i];
        if (inside)
            box.isSelected = true;
    }
}

void DecoratorToolManager::UnselectAll()
{
    for (Arrow& arrow : arrows)
        arrow.isSelected = false;
    for (Box& box : boxes)
        box.isSelected = false;
}

template <typename Record>
int32_t DecoratorToolManager::DeleteSelected(std::vector<Record>& list, const char* item)
{
    const bool storing = store.IsOpen() && IsStoringAllowed();
    int32_t deleted = 0;
    for (auto it = list.begin(); it != list.end();)
    {
        if (!it->isSelected)
        {
            ++it;
            continue;
        }
        ++deleted;
        if (storing)
            store.Delete(Numbered(item, it->id));
        it = list.erase(it);
    }
    return deleted;
}

void DecoratorToolManager::DeleteSelectedArrows()
{
    m_arrow_count -= DeleteSelected(arrows, k_arrowItem);
    StoreArrowCounters();
}

void DecoratorToolManager::DeleteSelectedBoxes()
{
    m_box_count -= DeleteSelected(boxes, k_boxItem);
    StoreBoxCounters();
}

void DecoratorToolManager::ClearArrows()
{
    arrows.clear();
    m_arrow_count = 0;
    m_next_arrow_id = 0;
    StoreArrowCounters();
    if (store.IsOpen() && IsStoringAllowed())
        store.DeleteWithPrefix(k_arrowItem);
}

void DecoratorToolManager::ClearBoxes()
{
    boxes.clear();
    m_box_count = 0;
    m_next_box_id = 0;
    StoreBoxCounters();
    if (store.IsOpen() && IsStoringAllowed())
        store.DeleteWithPrefix(k_boxItem);
}

void DecoratorToolManager::MigrateArrows(const glm::vec3& voxelSize)
{
    std::vector<std::pair<std::string, Arrow>> old;
    ProjectIO::DBGetArrows(store, store.ScopedKey(k_oldArrowItem), old);
    for (const auto& entry : old)
    {
        Arrow arrow = entry.second;
        arrow.a = Divided(arrow.a, voxelSize);
        arrow.b = Divided(arrow.b, voxelSize);
        // Only the keys converted go: one that did not decode stays as it was.
        if (ProjectIO::DBPutArrow(store, store.ScopedKey(Numbered(k_arrowItem, arrow.id)), arrow))
            store.Delete(ItemOf(store, entry.first));
    }
}

void DecoratorToolManager::MigrateBoxes(const glm::vec3& voxelSize)
{
    std::vector<std::pair<std::string, Box>> old;
    ProjectIO::DBGetBoxes(store, store.ScopedKey(k_oldBoxItem), old);
    for (const auto& entry : old)
    {
        Box box = entry.second;
        box.min = Divided(box.min, voxelSize);
        box.max = Divided(box.max, voxelSize);
        if (ProjectIO::DBPutBox(store, store.ScopedKey(Numbered(k_boxItem, box.id)), box))
            store.Delete(ItemOf(store, entry.first));
    }
}

void DecoratorToolManager::InjectDB(ProjectIO::DBAccessor db)
{
    arrows.clear();
    boxes.clear();
    store = db;
    m_arrow_count = m_box_count = m_next_arrow_id = m_next_box_id = 0;
    if (!store.IsOpen())
        return;
    m_next_arrow_id = ProjectIO::DBGetInt(store, "m_next_arrow_id", 0);
    m_next_box_id = ProjectIO::DBGetInt(store, "m_next_box_id", 0);
    const glm::vec3 voxelSize = GetVoxelSize();
    MigrateArrows(voxelSize);
    MigrateBoxes(voxelSize);

    std::vector<std::pair<std::string, Arrow>> storedArrows;
    ProjectIO::DBGetArrows(store, store.ScopedKey(k_arrowItem), storedArrows);
    for (const auto& entry : storedArrows)
    {
        Arrow arrow = entry.second;
        arrow.isSelected = false;
        arrow.a = Scaled(arrow.a, voxelSize);
        arrow.b = Scaled(arrow.b, voxelSize);
        arrow.length = Distance3(arrow.a, arrow.b);
        arrows.push_back(arrow);
        // Stale or missing counters must not hand out an id in use.
        if (arrow.id < INT32_MAX)
            m_next_arrow_id = std::max(m_next_arrow_id, arrow.id + 1);
    }
    std::vector<std::pair<std::string, Box>> storedBoxes;
    ProjectIO::DBGetBoxes(store, store.ScopedKey(k_boxItem), storedBoxes);
    for (const auto& entry : storedBoxes)
    {
        Box box = entry.second;
        box.isSelected = false;
        box.min = Scaled(box.min, voxelSize);
        box.max = Scaled(box.max, voxelSize);
        boxes.push_back(box);
        if (box.id < INT32_MAX)
            m_next_box_id = std::max(m_next_box_id, box.id + 1);
    }
    // The stored counters ("m_arrow_count", "m_box_count") are written for
    // others but not believed: the records are what there is.
    m_arrow_count = static_cast<int32_t>(arrows.size());
    m_box_count = static_cast<int32_t>(boxes.size());
}

void DecoratorToolManager::ApplyWorldStateDecorations(const std::vector<Arrow>& receivedArrows,
                                                      const std::vector<Box>& receivedBoxes)
{
    bool replaceArrows = receivedArrows.size() != arrows.size();
    if (!replaceArrows && !arrows.empty())
    {
        const Arrow& mine = arrows.back();
        const Arrow& theirs = receivedArrows.back();
        replaceArrows = mine.a != theirs.a || mine.b != theirs.b || mine.color != theirs.color;
    }
    if (replaceArrows)
    {
        arrows = receivedArrows;
        for (Arrow& arrow : arrows)
            arrow.isSelected = false;
    }
    bool replaceBoxes = receivedBoxes.size() != boxes.size();
    if (!replaceBoxes && !boxes.empty())
    {
        const Box& mine = boxes.back();
        const Box& theirs = receivedBoxes.back();
        replaceBoxes = mine.min != theirs.min || mine.max != theirs.max || mine.color != theirs.color;
    }
    if (replaceBoxes)
    {
        boxes = receivedBoxes;
        for (Box& box : boxes)
            box.isSelected = false;
    }
}

void DecoratorToolManager::ReceiveWorldStateDecorations()
{
    StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    if (!world)
        return;
    std::vector<Arrow> receivedArrows;
    std::vector<Box> receivedBoxes;
    std::string bytes;
    if (world->GetSlotBytes(k_arrowSlot, bytes) && !Decorations::DecodeArrowList(bytes, receivedArrows))
        Print(PRINT_WARNING, "The shared arrows (%zu bytes) do not decode; none are taken.", bytes.size());
    bytes.clear();
    if (world->GetSlotBytes(k_boxSlot, bytes) && !Decorations::DecodeBoxList(bytes, receivedBoxes))
        Print(PRINT_WARNING, "The shared boxes (%zu bytes) do not decode; none are taken.", bytes.size());
    ApplyWorldStateDecorations(receivedArrows, receivedBoxes);
}

void DecoratorToolManager::Update(GeometryRenderer* renderer, BaseProject* /*project*/, float /*dt*/)
{
    StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    if (world && world->GetIsDirty())
        ReceiveWorldStateDecorations();
    if (showing && renderer)
    {
        // Drawn at world sizes of the project's scale times the radii. The
        // project's renderer scales vertex sizes with the project's placement
        // itself, so the radii go in as they are, in project units.
        for (const Arrow& arrow : arrows)
        {
            const glm::ivec4 c = arrow.isSelected ? arrow.alternativeColor : arrow.color;
            const glm::vec3 a(arrow.a);
            const glm::vec3 b(arrow.b);
            const glm::vec3 m = a + 0.33f * (b - a);
            renderer->AddVertex(a, arrow.aRadius, c);
            renderer->AddVertex(m, arrow.bRadius * 1.75f, c);
            renderer->AddVertex(m, arrow.bRadius, c);
            renderer->AddVertex(b, arrow.bRadius, c);
            renderer->EndCylinderStrip();
        }
        for (const Box& box : boxes)
        {
            UserGeometrySync discarded;
            renderer->DrawWireBox(discarded, glm::vec3(box.min), glm::vec3(box.max), glm::mat4(1.0f), -1.0f,
                                  box.edgeRadius * 0.5f, box.isSelected ? box.alternativeColor : box.color);
        }
    }
    UnselectAll();
}
