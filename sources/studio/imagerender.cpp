#include "studio/imagerender.h"

#include <algorithm>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "vrselector/vrselector.h"

ImageRender::ImageRender(Core* core) : m_core(core)
{
}

void ImageRender::AddDisplay(const ImageDisplayPtr& display)
{
    if (display)
        m_displays.emplace_back(display->GetKind(), display);
}

void ImageRender::RemoveDisplay(const ImageDisplayPtr& display)
{
    auto found = std::find_if(m_displays.begin(), m_displays.end(),
                              [&](const Entry& entry) { return entry.second == display; });
    if (found != m_displays.end())
        m_displays.erase(found);
}

bool ImageRender::IsActiveKind(int32_t kind) const
{
    return std::find(m_activeKinds.begin(), m_activeKinds.end(), kind) != m_activeKinds.end();
}

std::vector<ImageRender::Entry> ImageRender::GetActiveDisplays(bool includeStudioCamera) const
{
    std::vector<Entry> out;
    for (const Entry& entry : m_displays)
        if (IsActiveKind(entry.first) && (includeStudioCamera || entry.first != 2))
            out.push_back(entry);
    return out;
}

std::vector<ImageRender::Entry> ImageRender::GetDisplaysOfKind(int32_t kind) const
{
    std::vector<Entry> out;
    for (const Entry& entry : m_displays)
        if (entry.first == kind)
            out.push_back(entry);
    return out;
}

std::vector<std::string> ImageRender::GetDisplayNames() const
{
    std::vector<std::string> names;
    for (const Entry& entry : m_displays)
        names.push_back(entry.second->GetName());
    return names;
}

int32_t ImageRender::GetCurrentKind() const
{
    if (m_activeKinds.size() > 1)
        return m_activeKinds[1];
    return m_activeKinds.empty() ? 0 : m_activeKinds[0];
}

void ImageRender::SetKindActive(int32_t kind, bool active)
{
    if (kind == 3)
    {
        for (const Entry& entry : m_displays)
            if (entry.first != 2)
                entry.second->SetVisible(false);
        return;
    }
    if (active)
    {
        if (!IsActiveKind(kind))
            m_activeKinds.push_back(kind);
        for (const Entry& entry : m_displays)
        {
            if (entry.first == kind)
                entry.second->SetVisible(true);
            else if (entry.first != 2)
                entry.second->SetVisible(false);
        }
        return;
    }
    auto found = std::find(m_activeKinds.begin(), m_activeKinds.end(), kind);
    if (found == m_activeKinds.end())
        return;
    m_activeKinds.erase(found);
    for (const Entry& entry : m_displays)
        if (entry.first == kind)
            entry.second->SetVisible(false);
}

void ImageRender::ClearHighlights()
{
    for (const Entry& entry : m_displays)
        entry.second->SetHighlighted(false);
}

void ImageRender::HighlightSlide(int32_t slide)
{
    const int64_t index = static_cast<int64_t>(slide) + 1;
    const int64_t count = static_cast<int64_t>(m_displays.size());
    if (index < 0 || index > count)
        return;
    for (int64_t i = 0; i < count; ++i)
        m_displays[static_cast<size_t>(i)].second->SetHighlighted(i == index);
}

void ImageRender::Update(float)
{
    GeometryRenderer* geometry = m_core ? m_core->GetGeometryRenderer() : nullptr;
    const VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
    if (!geometry || !selector || !selector->ShouldUseVirtualDisplay())
        return;
    for (const Entry& entry : m_displays)
    {
        ImageDisplay& display = *entry.second;
        if (!display.GetVisible() || !IsActiveKind(entry.first))
            continue;
        const ImageDisplayQuad quad = ComputeImageDisplayQuad(display);
        if (!quad.valid)
            continue;
        if (const std::shared_ptr<InteractiveCuboid>& box = display.GetInteractiveObject())
        {
            box->SetSize(quad.boxScale);
            glm::mat4 rotation = display.GetRotation();
            rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
            box->SetTransform(quad.corners[0], rotation);
        }
        const glm::ivec4 white(255, 255, 255, 255);
        for (size_t i : {0u, 1u, 2u})
            geometry->AddVertex(quad.corners[i], 0.01f, white);
        geometry->SetQuadTexture(display.GetTexture(), glm::ivec2(0), glm::ivec2(0));
        geometry->EndPlanes();
        if (!display.GetHighlighted())
            continue;
        const glm::ivec3 orange(255, 153, 5);
        const size_t segments[4][2] = {{0, 1}, {0, 2}, {2, 3}, {1, 3}};
        for (const auto& segment : segments)
        {
            geometry->AddOpaqueVertex(quad.corners[segment[0]], 0.005f, orange);
            geometry->AddOpaqueVertex(quad.corners[segment[1]], 0.005f, orange);
            geometry->EndLineStrip();
        }
    }
}
