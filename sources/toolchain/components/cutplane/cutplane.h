#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "toolchain/toolcomponent.h"

class CutPlaneToolMenuHandler;
class CutPlaneToolScene;
class ITransformation;
class RadialMenuComponent;
class SwipeControlComponent;
namespace QX
{
class Texture;
}

// The slice names of the snapped axes x, y and z.
ORV_API extern const char* const kSlicePlaneNames[3];

// The unit vector along v's largest component (the earlier axis on a tie),
// negative when that component is 0 or below; (-1, 0, 0) for a zero vector.
ORV_API glm::vec3 SnapToAxis(const glm::vec3& v);
// Where the plane (n, w) crosses the twelve edges of the box, the four edges
// along x first, then y, then z; an edge the plane runs along is skipped.
ORV_API std::vector<glm::vec3> IntersectPlaneWithBox(const glm::vec4& plane, const glm::vec3& boxMin,
                                                     const glm::vec3& boxMax);
// The four box corners nearest to the plane, nearest first.
ORV_API std::vector<glm::vec3> GetNearestBoxCorners(const glm::vec4& plane, const glm::vec3& boxMin,
                                                    const glm::vec3& boxMax);
// Points of a plane's outline in order round the normal: consecutive
// duplicates dropped, then sorted by the turn about the first point.
ORV_API std::vector<glm::vec3> OrderOutline(std::vector<glm::vec3> points, const glm::vec3& normal);

// The cut plane tool's logic. While the trigger is held the plane carried
// by the controller rewrites the current slot of the project's ten cut
// planes every frame, or with slab clipping the slab of two planes in front
// of it; the radial menu keeps the cut and moves on to the next slot, empties
// the list, and switches slab clipping and the raw data patch. It draws the
// blades beside the tip, the cuts' outlines on the box and, when snapping,
// the slice under the plane. Main thread only.
class ORV_API CutPlane : public ToolComponent
{
public:
    explicit CutPlane(Tool* tool);
    ~CutPlane() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    // The icons, the blades texture, the radial menu and "showAllPlanes".
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsHidden() override { return false; }
    bool IsDisabled() override { return false; }

    // The blades beside a hand's tip in the plane it cuts with: the angle
    // offset in degrees, the hand's pose and position, its primary flag and
    // the user slot (-1 for this user's own hand).
    void DrawBlades(float angleDegrees, const glm::mat4& pose, const glm::vec3& position, bool primary, int userSlot);
    // The dashed outline of cut i on the current project's box.
    void DrawCutOutline(int index);
    // Direction 3's icon and label for slab clipping on or off.
    void SetSlabMode(bool on);

    // Radial actions.
    void LockCut();
    void ResetCuts();
    void ToggleSlabClipping();
    void ToggleDataPatch();

    // A hundredth of the slab widths the menu allows.
    float GetSlabWidthStep() const;
    // The patch's orientation in project space for the rotated pose.
    glm::mat4 ComputePatchMatrix(const glm::mat4& pose) const;
    // The world-state key frame under the time cursor takes the cuts.
    void RefreshKeyFrame();
    // The slice the snapped plane lies in: "XY Slice 37" and the like.
    std::string SliceText() const;

    const glm::vec3& GetPoint() const { return m_point; }
    const glm::vec3& GetNormal() const { return m_normal; }
    bool IsTriggerHeld() const { return m_triggerHeld; }
    bool WasReleased() const { return m_released; }
    bool GetShowAllPlanes() const { return m_showAllPlanes; }
    void SetShowAllPlanes(bool on) { m_showAllPlanes = on; }
    bool GetSnapToAxis() const { return m_snapToAxis; }
    void SetSnapToAxis(bool on) { m_snapToAxis = on; }

    std::shared_ptr<QX::Texture> m_lockCutIcon;
    std::shared_ptr<QX::Texture> m_resetCutIcon;
    std::shared_ptr<QX::Texture> m_slabOnIcon;
    std::shared_ptr<QX::Texture> m_slabOffIcon;
    std::shared_ptr<QX::Texture> m_patchOnIcon;
    std::shared_ptr<QX::Texture> m_patchOffIcon;
    std::shared_ptr<QX::Texture> m_bladesTexture;

private:
    // The project-space point and normal of the plane for a transformation
    // (the normal snapped when asked).
    void ProjectPlane(const ITransformation* transformation, bool snap, glm::vec3& point, glm::vec3& normal) const;
    void ApplyPlaneCut();
    void ApplySlab(bool primaryController);
    void DrawSliceLabel();
    // The radial menu may come after this component in the tool's file: set
    // up once it exists.
    void SetUpRadialMenu();
    // The hand's configuration key for a setting ("useSlabClipping" ...):
    // by the tool instance's hand, or by the controller's.
    std::string HandKey(const char* base) const;
    static std::string HandKey(const char* base, bool primary);
    // The sister components, each logged once when the tool has none.
    RadialMenuComponent* Radial();
    SwipeControlComponent* Swipe();
    CutPlaneToolScene* Scene();
    CutPlaneToolMenuHandler* Menu();
    void ReportMissing(int which, const char* what);

    glm::vec3 m_point{0.0f};
    glm::vec3 m_normal{0.0f};
    bool m_released = false;
    bool m_triggerHeld = false;
    bool m_showAllPlanes = false;
    bool m_snapToAxis = false;
    bool m_radialReady = false;
    unsigned m_reported = 0;
};
