#pragma once

#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "toolchain/toolmenuhandler.h"

class GUICheckBox;
class GUILabel;
class GUIScrollWindow;
class GUISlider;
class GUITimeline;
class KeyFrameManager;
namespace QX
{
class Material;
}

// The key frame tool's menu: a zoomable timeline with a marker per key frame
// of the world-state track, bars for the spinning transitions and a cursor
// at the clock's time, with the buttons that edit, play and export the key
// frames. It is brought in line with the key frame manager every frame; the
// markers are rebuilt only when something they show changed. Main thread.
class ORV_API KeyFrameToolMenuHandler : public ToolMenuHandler
{
public:
    explicit KeyFrameToolMenuHandler(Tool* tool);
    ~KeyFrameToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsDisabled() override { return false; }

    void Refresh();
    void RebuildTimeline(int32_t length, bool force);
    void AddEventMarker(GUIElement* timeline, int32_t time, int32_t hold, bool selected, int frameNumber);
    void AddRotationMarker(GUIElement* timeline, int32_t start, int32_t end);
    static void RemoveTimelineMarker(GUIElement* timeline, GUIElement* child);
    void SetZoom(float zoom, bool primary);
    void ScrubTo(int32_t time);

    // Scrubbed times: whole 100 ms, at most the last key frame's time plus
    // 100 s (100 s with none).
    static int32_t ScrubbedTime(int32_t time, int32_t lastKeyFrame);
    // Slider holds: whole 100 ms of the seconds.
    static int32_t HoldFromSeconds(float seconds);
    // The rotation button that names the direction, "" for none.
    static const char* RotationButtonName(const glm::vec3& direction);
    // How often the markers were rebuilt.
    uint64_t GetRebuildCount() const { return m_rebuilds; }

private:
    struct Colours
    {
        glm::vec4 accentSolid, accentBrightSolid, contrastAccent, button, inactiveButton, inactiveLightGray, accentDark,
            accentDarker;
    };

    KeyFrameManager* Manager() const;
    bool HandDirty(const KeyFrameManager& manager) const;
    void ClearHandDirty(KeyFrameManager& manager) const;
    void ApplyRotation(const QX::BasicEvents::GUIAction& event);
    void SetHold(float seconds);
    void AskToDelete(bool all);
    void SetCursorMaterial(bool pulsing);
    static void SetLabel(GUILabel* label, const char* text);

    std::shared_ptr<QX::Material> m_eventMaterial;
    std::shared_ptr<QX::Material> m_cursorStatic;
    std::shared_ptr<QX::Material> m_cursorPulsing;
    std::unique_ptr<GUIElement> m_rotationTemplate;
    Colours m_colours{};

    // Elements of the built menu (owned by the tree).
    GUITimeline* m_timeline = nullptr;
    GUIElement* m_cursor = nullptr;
    GUIScrollWindow* m_scrollWindow = nullptr;
    GUISlider* m_zoomSlider = nullptr;
    GUISlider* m_holdSlider = nullptr;
    GUICheckBox* m_moveBox = nullptr;
    GUICheckBox* m_controllerBox = nullptr;
    GUILabel* m_frameLabel = nullptr;
    GUILabel* m_captureLabel = nullptr;
    GUILabel* m_playLabel = nullptr;
    GUIElement* m_deleteButton = nullptr;
    GUIElement* m_previousButton = nullptr;
    GUIElement* m_nextButton = nullptr;
    GUIElement* m_deleteAllButton = nullptr;
    GUIElement* m_playButton = nullptr;
    GUIElement* m_exportButton = nullptr;
    GUIElement* m_rotationRoot = nullptr;
    int m_cursorShown = -1;
    // The timeline length the markers were placed for.
    int32_t m_markerLength = 0;
    uint64_t m_rebuilds = 0;
};
