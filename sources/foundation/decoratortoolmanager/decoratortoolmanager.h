#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxserialisation/qxserialisation.h"

class BaseProject;
class Core;
class GeometryRenderer;

// The decorations of one project: arrows that point at a place and wire
// boxes that frame a region. Both lists live in memory in the project's
// coordinates, every change goes at once into the project's store (in voxel
// units, while storing is allowed) and to the other users through the
// shared world state. Main thread only.
class ORV_API DecoratorToolManager
{
public:
    struct Arrow
    {
        glm::vec4 a{0.0f}; // the tip
        glm::vec4 b{0.0f}; // the end of the shaft
        // The range along the shaft, 0 at a and 1 at b, in which a point hits.
        glm::vec2 threshold_along{0.0f};
        glm::ivec4 color{0};
        glm::ivec4 alternativeColor{0}; // while selected
        float length = 0.0f;
        float aRadius = 0.0f;
        float bRadius = 0.0f;
        bool isSelected = false; // this frame's mark; never stored or shared
        int32_t id = 0;
    };
    struct Box
    {
        glm::vec4 min{0.0f};
        glm::vec4 max{0.0f};
        glm::ivec4 color{0};
        glm::ivec4 alternativeColor{0};
        float edgeRadius = 0.0f;
        bool isSelected = false;
        int32_t id = 0;
    };
    // The stored and shared record sizes.
    static constexpr size_t k_arrowRecordSize = 88;
    static constexpr size_t k_boxRecordSize = 72;

    DecoratorToolManager() = default;

    void InjectCore(Core* core) { m_core = core; }
    // Binds the store and loads both lists; records of the older generation
    // are converted once.
    void InjectDB(ProjectIO::DBAccessor db);

    void PushArrow(const glm::vec4& a, const glm::vec4& b, float radius, const glm::ivec4& color);
    void PushBox(const glm::vec4& a, const glm::vec4& b, float edgeRadius, const glm::ivec4& color);
    // Marks every arrow the point hits, every box that holds it (faces
    // included). Marks are cleared by the next Update.
    void SelectArrow(const glm::vec4& point);
    void SelectBox(const glm::vec4& point);
    void UnselectAll();
    void DeleteSelectedArrows();
    void DeleteSelectedBoxes();
    // Empties the list; ids start again from 0.
    void ClearArrows();
    void ClearBoxes();

    std::vector<Arrow> GetArrowContainer() const { return arrows; }
    std::vector<Box> GetBoxContainer() const { return boxes; }
    bool GetIsShowingDecorations() const { return showing; }
    void SetIsShowingDecorations(bool on) { showing = on; }

    // Takes the lists of world-state slots 9 and 10 when they differ from
    // the local ones.
    void ReceiveWorldStateDecorations();
    // The rule of the above on decoded lists: a list is replaced when the
    // sizes differ, or when the last elements differ in their places or
    // colour. Nothing is stored.
    void ApplyWorldStateDecorations(const std::vector<Arrow>& receivedArrows, const std::vector<Box>& receivedBoxes);

    // Applies a changed world state, draws (unless hidden) into the
    // project's renderer, which carries its placement, then clears every
    // mark.
    void Update(GeometryRenderer* renderer, BaseProject* project, float dt);

    int32_t GetArrowCount() const { return m_arrow_count; }
    int32_t GetBoxCount() const { return m_box_count; }
    int32_t GetNextArrowId() const { return m_next_arrow_id; }
    int32_t GetNextBoxId() const { return m_next_box_id; }

private:
    // Not while "demoMode" is on or a session is connected or recording.
    bool IsStoringAllowed() const;
    glm::vec3 GetVoxelSize() const;
    void StoreArrowCounters();
    void StoreBoxCounters();
    // Removes the marked records and their keys; the number removed.
    template <typename Record>
    int32_t DeleteSelected(std::vector<Record>& list, const char* item);
    void PutArrow(const Arrow& arrow, const glm::vec3& voxelSize);
    void PutBox(const Box& box, const glm::vec3& voxelSize);
    // The older generation's records under the prefix, moved to the current
    // keys in voxel units.
    void MigrateArrows(const glm::vec3& voxelSize);
    void MigrateBoxes(const glm::vec3& voxelSize);

    Core* m_core = nullptr;
    ProjectIO::DBAccessor store;
    std::vector<Arrow> arrows;
    std::vector<Box> boxes;
    int32_t m_arrow_count = 0;
    int32_t m_box_count = 0;
    int32_t m_next_arrow_id = 0;
    int32_t m_next_box_id = 0;
    bool showing = true;
};

// The stored and shared record encodings (little-endian, no gaps); the
// selection mark is in neither.
inline void Serialise(QXSerialisation::Serialiser& s, DecoratorToolManager::Arrow& r)
{
    s.Field(r.a);
    s.Field(r.b);
    s.Field(r.threshold_along);
    s.Field(r.color);
    s.Field(r.alternativeColor);
    s.Field(r.length);
    s.Field(r.aRadius);
    s.Field(r.bRadius);
    s.Field(r.id);
}

inline void Serialise(QXSerialisation::Serialiser& s, DecoratorToolManager::Box& r)
{
    s.Field(r.min);
    s.Field(r.max);
    s.Field(r.color);
    s.Field(r.alternativeColor);
    s.Field(r.edgeRadius);
    s.Field(r.id);
}

namespace Decorations
{
// One record from its first bytes; false when fewer bytes than the record
// are given.
ORV_API bool DecodeArrow(const char* data, size_t size, DecoratorToolManager::Arrow& arrow);
ORV_API bool DecodeBox(const char* data, size_t size, DecoratorToolManager::Box& box);
ORV_API std::string EncodeArrow(const DecoratorToolManager::Arrow& arrow);
ORV_API std::string EncodeBox(const DecoratorToolManager::Box& box);

// A shared list (world-state slots 9 and 10): an int32 count, then the
// records. False, with the list empty, when the count is negative or more
// than the bytes hold; records whose places or sizes are not finite are
// dropped.
ORV_API bool DecodeArrowList(const std::string& bytes, std::vector<DecoratorToolManager::Arrow>& arrows);
ORV_API bool DecodeBoxList(const std::string& bytes, std::vector<DecoratorToolManager::Box>& boxes);
ORV_API std::string EncodeArrowList(const std::vector<DecoratorToolManager::Arrow>& arrows);
ORV_API std::string EncodeBoxList(const std::vector<DecoratorToolManager::Box>& boxes);
} // namespace Decorations

namespace ProjectIO
{
// Every record under the full key prefix in key order, as (full key,
// record); empty values are skipped, and a value that does not decode is
// skipped with a log line. True unless the scan failed.
ORV_API bool DBGetArrows(const DBAccessor& db, const std::string& prefix,
                         std::vector<std::pair<std::string, DecoratorToolManager::Arrow>>& out);
ORV_API bool DBGetBoxes(const DBAccessor& db, const std::string& prefix,
                        std::vector<std::pair<std::string, DecoratorToolManager::Box>>& out);
ORV_API bool DBPutArrow(DBAccessor& db, const std::string& key, const DecoratorToolManager::Arrow& arrow);
ORV_API bool DBPutBox(DBAccessor& db, const std::string& key, const DecoratorToolManager::Box& box);
} // namespace ProjectIO
