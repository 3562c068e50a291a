#include "studio/imagearc.h"

#include <algorithm>
#include <cmath>

#include "studio/imagerender.h"
#include "studio/studiogeometry.h"

ImageArc::ImageArc(Core* /*core*/, ImageRender* render) : m_render(render)
{
    ResetAngles();
}

void ImageArc::ResetAngles()
{
    m_slotAngles = {130.0f, 110.0f, 90.0f, 70.0f, 50.0f};
}

int32_t ImageArc::GetFirstIndex(int32_t kind) const
{
    const auto found = m_firstIndexByKind.find(kind);
    return found == m_firstIndexByKind.end() ? 0 : found->second;
}

void ImageArc::BeginDrag(const glm::vec3& handPosition)
{
    m_dragStart = handPosition;
    m_dragAngle = 0.0f;
}

void ImageArc::Update(float)
{
    if (!m_render)
        return;
    const std::vector<ImageRender::Entry> displays = m_render->GetActiveDisplays(false);
    const int32_t n = static_cast<int32_t>(displays.size());
    if (!m_visible || n == 0 || m_maxDisplays <= 0)
    {
        m_render->SetKindActive(3, true);
        ResetAngles();
        return;
    }
    const int32_t kind = m_render->GetCurrentKind();
    if (n < m_maxDisplays)
        m_maxDisplays = n;
    const int32_t maximum = std::min<int32_t>(m_maxDisplays, static_cast<int32_t>(m_slotAngles.size()));
    // A window left past the end by displays that went stays inside.
    int32_t first = std::clamp(GetFirstIndex(kind), 0, n - maximum);
    const int32_t last = first + maximum == n ? n - 1 : first + maximum;
    for (int32_t i = 0; i < n; ++i)
        if (i < first || i > last)
            displays[static_cast<size_t>(i)].second->SetVisible(false);

    const auto at = [&](int32_t i) { return displays[static_cast<size_t>(i)].second; };
    const float a0 = m_slotAngles.front();
    const float aL = m_slotAngles[static_cast<size_t>(maximum - 1)];
    if (a0 > 150.0f && first != n - maximum)
    {
        at(first)->SetVisible(false);
        ++first;
        at(last)->SetVisible(true);
        m_slotAngles.erase(m_slotAngles.begin());
        m_slotAngles.push_back(50.0f);
    }
    else if (a0 < 130.0f && first > 0)
    {
        --first;
        at(first + maximum)->SetVisible(false);
        at(first)->SetVisible(true);
        m_slotAngles.pop_back();
        m_slotAngles.insert(m_slotAngles.begin(), 150.0f);
    }
    else if (a0 > 150.0f)
    {
        m_slotAngles.front() = 150.0f;
    }
    else if (aL < 30.0f)
    {
        for (size_t j = 0; j < m_slotAngles.size(); ++j)
            m_slotAngles[j] = static_cast<float>(maximum - 5) * 20.0f + 110.0f - 20.0f * static_cast<float>(j);
    }

    const glm::vec3 centre = Studio::ImageArcCentre(m_position, m_frame);
    const int32_t end = std::min(first + maximum, n);
    for (int32_t i = first; i < end; ++i)
    {
        const size_t j = static_cast<size_t>(i - first);
        ImageDisplay& display = *at(i);
        const std::shared_ptr<InteractiveCuboid>& object = display.GetInteractiveObject();
        const bool held = object && object->m_isGrabbed;
        glm::vec3 hand(0.0f);
        if (held)
        {
            hand = m_grabHand == 1 ? m_hand1Position : m_hand0Position;
            const float delta = Studio::ImageArcDragDelta(centre, m_dragStart, hand);
            for (size_t k = 0; k < static_cast<size_t>(maximum); ++k)
            {
                m_slotAngles[k] += delta;
                if (m_slotAngles.front() > 150.0f || m_slotAngles[static_cast<size_t>(maximum - 1)] < 30.0f)
                    break;
            }
            // Once per drag step: the turn of the hand, whatever the window.
            m_dragAngle += delta;
            display.SetWasTap(std::fabs(m_dragAngle) < 5.0f);
        }
        const glm::vec3 p = Studio::ImageArcSlotPosition(centre, m_frame, m_radius, m_slotAngles[j]);
        display.SetPosition(p);
        const glm::mat4 rotation = Studio::ImageArcSlotRotation(m_frame, m_slotAngles[j]);
        display.SetRotation(rotation);
        if (held)
        {
            object->SetTransform(p, rotation);
            m_dragStart = hand;
        }
        m_firstIndexByKind[m_render->GetCurrentKind()] = first;
    }
}
