#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

class Core;
class ImageRender;

// Lays the displays of the current kind out on an arc of slots beside the
// podium, a window of at most five of them, and scrolls the arc while a
// hand swings one of them around the arc's centre. Main thread only.
class ImageArc
{
public:
    static constexpr int32_t k_defaultMaxDisplays = 5;

    ImageArc(Core* core, ImageRender* render);

    void SetPosition(const glm::vec3& position) { m_position = position; }
    void SetRotation(const glm::mat4& rotation) { m_frame = rotation; }
    void SetRadius(float radius) { m_radius = radius; }
    void SetMaxDisplays(int32_t count) { m_maxDisplays = count; }
    int32_t GetMaxDisplays() const { return m_maxDisplays; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool GetVisible() const { return m_visible; }
    // 130, 110, 90, 70, 50.
    void ResetAngles();
    const std::vector<float>& GetSlotAngles() const { return m_slotAngles; }
    // The window's first display of that kind.
    int32_t GetFirstIndex(int32_t kind) const;

    // At a grab: 1 when the primary hand holds the display.
    void SetGrabHand(int32_t hand) { m_grabHand = hand; }
    // At a grab: where the hand is; the drag starts over.
    void BeginDrag(const glm::vec3& handPosition);
    // Every frame: the primary hand (1) and the other (0).
    void SetOtherHandPosition(const glm::vec3& position) { m_hand1Position = position; }
    void SetHandPosition(const glm::vec3& position) { m_hand0Position = position; }
    float GetDragAngle() const { return m_dragAngle; }

    void Update(float);

private:
    ImageRender* m_render;
    float m_radius = 0.6f;
    std::map<int32_t, int32_t> m_firstIndexByKind{{0, 0}, {1, 0}};
    int32_t m_maxDisplays = k_defaultMaxDisplays;
    bool m_visible = false;
    std::vector<float> m_slotAngles;
    glm::vec3 m_position = glm::vec3(0.0f);
    glm::mat4 m_frame = glm::mat4(1.0f);
    glm::vec3 m_dragStart = glm::vec3(0.0f);
    glm::vec3 m_hand1Position = glm::vec3(0.0f);
    glm::vec3 m_hand0Position = glm::vec3(0.0f);
    int32_t m_grabHand = 0;
    float m_dragAngle = 0.0f;
};
