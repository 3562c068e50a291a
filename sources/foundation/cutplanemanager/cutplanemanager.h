#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <glm/vec4.hpp>

#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

class Core;

// A project's cut-plane colours: cut plane k is drawn and listed with colour
// k (RGBA, 0 to 255). Also the two flags that tell the two hand-held
// cut-plane tool menus to rebuild their cut lists. Main thread only.
class ORV_API CutPlaneManager
{
public:
    static constexpr int k_colorCount = 10;

    explicit CutPlaneManager(Core* core);

    // Colour index; black (all zero) for an index outside the list.
    glm::vec4 GetColor(int index) const;
    // Moves colour index to the end of the list, so the planes after a
    // deleted one keep their colours. Indices outside the list change
    // nothing.
    void RecycleColor(int index);
    std::pair<bool, bool> GetAreMenusDirty() const { return {m_areMenusDirty[0], m_areMenusDirty[1]}; }
    // Low byte: the first menu's flag; high byte: the second's.
    void SetAreMenusDirty(uint16_t flags);
    // The stored "cutPlanesColorList" of the current experiment replaces the
    // whole list when it holds at least one colour.
    void LoadFromDB(ProjectIO::DBAccessor db);
    const std::vector<glm::vec4>& GetColors() const { return m_colors; }

    static const std::vector<glm::vec4>& DefaultColors();

private:
    bool m_areMenusDirty[2] = {true, true};
    std::vector<glm::vec4> m_colors;
};
