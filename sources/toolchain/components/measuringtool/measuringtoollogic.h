#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

class MeasuringToolManager;
class MeasuringToolScene;
class RadialMenuBase;
class VoxelProject;
namespace QX
{
class Texture;
}

// The measuring tool's behaviour: trigger releases place the points of a
// distance polyline or of an angle at the controller's tip, a press on a
// stored point drags it, a release with the grip held deletes the
// measurement under the tip; the radial menu shows or hides measurements,
// switches between distances and angles and finishes a polyline. The
// measurement under construction lives here until it is committed to the
// current project's measurements. Main thread.
class ORV_API MeasuringToolLogic : public ToolComponent
{
public:
    // Seconds of drag between two sends of the moved list to the session.
    static constexpr float kSyncInterval = 0.05f;

    explicit MeasuringToolLogic(Tool* tool);
    ~MeasuringToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;

    // Radial menu: Right, Left and Up.
    void FinishMeasurement();
    void ToggleAngleMode();
    void ToggleShowMeasurements();
    // The tip through the current project's placement; (0, 0, 0) without a
    // project.
    glm::vec3 GetTipInProject() const;

    bool IsDragging() const { return m_isDragging; }
    int32_t GetAnchorCount() const { return m_anchorCount; }
    int32_t GetAngleClickCount() const { return m_angleClickCount; }
    float GetTotalLength() const { return m_totalLength; }

private:
    // A stored point held by a drag, found again every frame by its place in
    // the lists and where the drag last put it: the other hand's edits or
    // lists replaced from a session may take it away meanwhile.
    struct Grab
    {
        const MeasuringToolManager* manager = nullptr;
        int32_t kind = 0;
        size_t item = 0;
        int32_t point = 0;
        glm::vec3 position{0.0f};
    };

    VoxelProject* Project() const;
    MeasuringToolManager* Manager() const;
    MeasuringToolScene* Scene() const;
    RadialMenuBase* RadialMenu() const;
    bool IsGripHeld() const;
    bool Hand() const;
    void Pulse();
    void ClearConstruction();
    // The polyline under construction stored with its label when it has two
    // points or more; cleared in any case.
    void CommitPolyline(MeasuringToolManager* manager);
    void StartDrag(MeasuringToolManager* manager);
    // Without saving: the point is gone or the project changed.
    void AbandonDrag();
    void ResetTablet(MeasuringToolManager* manager);
    void PlacePoint(MeasuringToolManager* manager, VoxelProject* project);
    void Drag(MeasuringToolManager* manager, const glm::vec3& tip, float seconds);
    void DrawCursor(const glm::vec3& world, bool capturing);
    void DrawPreview(MeasuringToolManager* manager, VoxelProject* project, const glm::vec3& tip,
                     const glm::vec3& world);
    // The first entries, once the tool's radial menu exists.
    void FillRadialMenu();
    void SetRadialEntry(int direction, const std::shared_ptr<QX::Texture>& icon, const char* label,
                        const std::function<void()>& action);

    bool m_isTriggerHeld = false;
    bool m_isDragging = false;
    bool m_isReleaseConsumed = false;
    float m_syncTimer = 0.0f;
    int32_t m_anchorCount = 0;
    int32_t m_angleClickCount = 0;
    float m_totalLength = 0.0f;
    Grab m_grab;
    std::vector<float> m_segmentLengths;
    std::vector<glm::vec3> m_anchors;
    glm::vec3 m_angleFirstPoint{0.0f};
    glm::vec3 m_angleVertex{0.0f};
    std::function<void()> m_finishMeasurement;
    std::shared_ptr<QX::Texture> m_showIcon;
    std::shared_ptr<QX::Texture> m_hideIcon;
    std::shared_ptr<QX::Texture> m_rulerIcon;
    std::shared_ptr<QX::Texture> m_angleIcon;
    std::shared_ptr<QX::Texture> m_checkMarkIcon;
    bool m_radialFilled = false;
};
