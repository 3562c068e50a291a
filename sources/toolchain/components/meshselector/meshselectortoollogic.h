#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

namespace QX
{
class Texture;
}

class VoxelProject;

// The mesh selector: points at the meshes of the current and the attached
// volume, selects one with a trigger click and shows its name and tags on a
// label beside the controller; its radial menu hides the selection, clears
// it, shows every mesh again and turns the selected mesh into a mask.
// Holding the trigger with a selection hands the mesh to the tool's mover.
// Main thread only.
class ORV_API MeshSelectorToolLogic : public ToolComponent
{
public:
    // Seconds the trigger is held with a selection before a move begins.
    static constexpr float kHoldToMove = 0.2f;

    explicit MeshSelectorToolLogic(Tool* tool);
    ~MeshSelectorToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsHidden() override;
    // A project is open whose set has no meshes, none loading and no mesh
    // work running.
    bool IsDisabled() override;

    // Selects the mesh under the pointer of the bound or the attached
    // project; with useSelected the selected mesh is taken again (its label
    // rebuilt), nothing happens without one.
    void SelectUnderPointer(bool attachedProject, bool useSelected);
    // The selected mesh's label at the tool's controller.
    void DrawSelectionLabel(bool attachedProject);

    // The radial actions.
    void ResetMeshes();
    void HideSelection();
    void ClearSelection();
    void CreateMaskFromSelection();

    // One direction of a radial menu: its icon, label and the action run
    // when the menu closes on it.
    struct RadialSection
    {
        int direction;
        std::shared_ptr<QX::Texture> icon;
        const char* label;
        std::function<void()> action;
    };
    // Fills the tool's radial menu (of four or six directions); false when
    // the tool has none (yet: it may be made after the caller). The mesh
    // review tool uses it too.
    static bool FillRadialMenu(const Tool* tool, const std::vector<RadialSection>& sections);
    // The test of IsDisabled for a project (false without one); the mesh
    // review tool uses it too.
    static bool NothingToSelect(VoxelProject* project);
    // The label text of a mesh: its name in bold, then one tag a line.
    static std::string LabelText(const std::string& name, const std::vector<std::string>& tags);
    // What CreateMaskFromSelection hands the region manager: the box of the
    // mesh's stored box under transform (the set's transform times its
    // project matrix) clamped into the volume's bounds, and the matrix from
    // paint-mask grid coordinates (of the padded block size) to mesh
    // coordinates.
    struct MaskRequest
    {
        glm::vec3 lower{0.0f};
        glm::vec3 upper{0.0f};
        glm::mat4 gridToMesh{1.0f};
    };
    static MaskRequest BuildMaskRequest(const glm::vec3& meshMin, const glm::vec3& meshMax,
                                        const glm::mat4& transform, const glm::vec3& boundsMin,
                                        const glm::vec3& boundsMax, const glm::vec3& paddedBlockSize);

    float GetTriggerHoldTime() const { return m_triggerHoldTime; }

    float m_triggerHoldTime = 0.0f;
    std::shared_ptr<QX::Texture> m_labelBackground;
    std::shared_ptr<QX::Texture> m_resetIcon;
    std::shared_ptr<QX::Texture> m_hideIcon;
    std::shared_ptr<QX::Texture> m_clearIcon;
    std::shared_ptr<QX::Texture> m_maskIcon;
    bool m_radialBound = false;

private:
    // Gives the radial menu its four actions, once it exists.
    void BindRadialMenu();
    VoxelProject* Project(bool attached) const;
    // Picks along the controller's pointer in one project's set, draws the
    // laser and sets the hand's hover.
    void Pick(VoxelProject* project, const glm::vec3& origin, const glm::vec3& direction, bool capturing);
};
