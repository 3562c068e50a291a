/*
 * Draws a cursor at the controller tip and hands the tip, with a selection mode, to the project's
 * block selector on each update. Selecting works from the button state polled in Update, not from
 * the press and touch events; OnButtonPress merely claims the press. The cursor is also passed to
 * the user geometry sync when there is one.
 */
#include "toolchain/components/blockselector/blockselectortoollogic.h"

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/tool.h"

namespace
{
// Button 1 of the controller state.
constexpr int kButton1 = QX::VR::BUTTON_A;
const glm::ivec4 kPressedColour(255, 100, 150, 255);
const glm::ivec4 kIdleColour(100, 255, 100, 255);
} // namespace

BlockSelectorToolLogic::BlockSelectorToolLogic(Tool* tool) : ToolComponent(tool)
{
}

BlockSelectorToolLogic::~BlockSelectorToolLogic() = default;

bool BlockSelectorToolLogic::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    // Update acts on the button's state; saying the press was used keeps its
    // release from also changing the tool.
    if (button != kButton1)
        return false;
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    // Without a project or a block selector the press is not claimed and stays free for other
    // uses.
    return project && project->GetBlockSelector();
}

bool BlockSelectorToolLogic::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

bool BlockSelectorToolLogic::OnButtonTouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

bool BlockSelectorToolLogic::OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

int BlockSelectorToolLogic::SelectionMode(int word)
{
    // Swaps the two low bits, since the selector numbers them the other way round: word 2 gives 1,
    // word 1 gives 2, 3 stays 3. Higher bits are dropped, so 6 also gives 1.
    return ((word & 2) ? 1 : 0) | ((word & 1) ? 2 : 0);
}

void BlockSelectorToolLogic::Update(float)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!project)
        return;
    const VRHandControllerPtr controller = m_tool->GetController();
    // A missing controller reads as a button neither touched nor pressed, which gives mode 0
    // below.
    const int word = controller ? controller->GetButton(kButton1) : 0;
    const bool pressed = (word & 2) != 0;
    const bool touched = (word & 1) != 0;
    const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    // During a capture or its preview the cursor is not drawn, but the selection at the end of
    // Update goes on.
    const bool capturing = keyFrames && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview());
    GeometryRenderer* renderer = core->GetGeometryRenderer();
    if (!capturing && renderer && controller)
    {
        const glm::vec3 tip = GetControllerTip(controller);
        const glm::ivec4 colour = pressed ? kPressedColour : kIdleColour;
        UserGeometrySync* sync = core->GetUserGeometrySync();
        ITransformation* transformation = project->GetTransformation();
        if (m_showCellSize && transformation)
        {
            const glm::vec3 voxel = project->GetProjectFile().GetVoxelSize();
            // The cell size is a diameter in voxels, turned into a length by the mean of the x and
            // y voxel sizes; z plays no part. With scale 1, cell size 30 and voxels of 0.2 by 0.4,
            // the diameter is 30 * 0.3 = 9 and the radius 4.5.
            const float radius = transformation->GetScale() * ConfigManager::GetFloatVariable("ovFindCellSize") *
                                 0.5f * (voxel.x + voxel.y) * 0.5f;
            // The sync call belongs between adding the vertex and ending the batch; keep that
            // order, here and for the point below.
            renderer->AddVertex(tip, radius, colour);
            if (sync)
                sync->AddSpheres();
            renderer->EndSpheres();
        }
        else
        {
            // A touch shrinks the point, and a press changes its colour.
            renderer->AddVertex(tip, touched ? 0.0035f : 0.005f, colour);
            if (sync)
                sync->AddPoints();
            renderer->EndPoints();
        }
    }
    if (const std::shared_ptr<BlockSelector> selector = project->GetBlockSelector())
        selector->UpdateCursor(GetControllerTipInProject(controller), SelectionMode(word));
}
