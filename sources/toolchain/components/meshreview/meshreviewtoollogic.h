#pragma once

#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

namespace QX
{
class Texture;
}

class MeshReviewToolScene;
class VoxelProject;

// The mesh review tool: while the current volume's mesh set is in review
// mode, the trigger paints markers of the scene's colour on the label under
// review (one every 2.5 cm of tip travel in the world, or where the laser
// meets a mesh in laser mode), the eraser colour removes the nearest marker
// at the release, and the radial menu grades the label Good or Bad, skips
// it or undoes its last stroke. Outside review mode a message at the tip
// says how to begin. Main thread only.
class ORV_API MeshReviewToolLogic : public ToolComponent
{
public:
    // World metres between markers of a stroke.
    static constexpr float kMarkerSpacing = 0.025f;
    // World metres within which the eraser takes a marker.
    static constexpr float kEraseDistance = 0.02f;

    explicit MeshReviewToolLogic(Tool* tool);
    ~MeshReviewToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsHidden() override;
    bool IsDisabled() override;

    void SetLaserMode(bool on) { m_laserMode = on; }
    bool GetLaserMode() const { return m_laserMode; }

    // The radial actions.
    void GradeGood();
    void GradeBad();
    void Skip();
    void UndoStroke();

    bool m_triggerHeld = false;
    glm::vec3 m_lastMarkerPoint = glm::vec3(0.0f);
    // Mesh-set space; zero: no hit.
    glm::vec3 m_laserHit = glm::vec3(0.0f);
    bool m_laserMode = false;
    std::shared_ptr<QX::Texture> m_goodIcon;
    std::shared_ptr<QX::Texture> m_badIcon;
    std::shared_ptr<QX::Texture> m_skipIcon;
    std::shared_ptr<QX::Texture> m_undoIcon;
    bool m_radialBound = false;

private:
    // Gives the radial menu its four actions, once it exists.
    void BindRadialMenu();
    VoxelProject* Project() const;
    MeshReviewToolScene* Scene() const;
    bool InReview() const;
    int ReviewColor() const;
    // The laser's origin and direction in the world.
    void Laser(glm::vec3& origin, glm::vec3& direction) const;
    void Grade(int grade);
    void NotifyReviewUpdate();
    void DrawMessage();
    void DrawCursor(const glm::mat4& setToWorld);
    void DrawCaptureCursor(const glm::mat4& setToWorld);
};
