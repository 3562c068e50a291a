#include "foundation/cutplanemanager/cutplanemanager.h"

#include "logging/logging.h"
#include "projectfileio/metadata/dbtypedhelpers.h"

namespace
{
const char* const k_colorListItem = "cutPlanesColorList";
} // namespace

const std::vector<glm::vec4>& CutPlaneManager::DefaultColors()
{
    static const std::vector<glm::vec4> colors = {
        {255, 51, 51, 255},  {0, 102, 0, 255},     {255, 153, 51, 255}, {255, 0, 255, 255},
        {255, 255, 51, 255}, {0, 255, 0, 255},     {0, 0, 255, 255},    {255, 153, 204, 255},
        {0, 255, 255, 255},  {127, 0, 255, 255},
    };
    return colors;
}

CutPlaneManager::CutPlaneManager(Core* /*core*/) : m_colors(DefaultColors()) {}

glm::vec4 CutPlaneManager::GetColor(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_colors.size())
        return glm::vec4(0.0f);
    return m_colors[static_cast<size_t>(index)];
}

void CutPlaneManager::RecycleColor(int index)
{
    if (index < 0 || index >= k_colorCount || static_cast<size_t>(index) >= m_colors.size())
        return;
    const glm::vec4 color = m_colors[static_cast<size_t>(index)];
    m_colors.erase(m_colors.begin() + index);
    m_colors.push_back(color);
}

void CutPlaneManager::SetAreMenusDirty(uint16_t flags)
{
    m_areMenusDirty[0] = (flags & 0xFF) != 0;
    m_areMenusDirty[1] = (flags >> 8) != 0;
}

void CutPlaneManager::LoadFromDB(ProjectIO::DBAccessor db)
{
    const std::string key = db.ScopedKey(k_colorListItem);
    if (key.empty())
        return;
    const std::vector<glm::vec4> stored = ProjectIO::DBGetVec4Vector(db, key, {});
    if (stored.empty())
        return;
    if (stored.size() != static_cast<size_t>(k_colorCount))
        Print(PRINT_WARNING, "The stored cut-plane colours (\"%s\") hold %zu colours, not %d.", key.c_str(),
              stored.size(), k_colorCount);
    m_colors = stored;
}
