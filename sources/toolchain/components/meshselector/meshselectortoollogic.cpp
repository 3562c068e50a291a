#include "toolchain/components/meshselector/meshselectortoollogic.h"

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

#include "engine/core.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "learningmodules/learningmodulestate.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/default/linepointercomponent.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/meshselector/meshmover.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/tooldrawing.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using QX::VR::BUTTON_TRIGGER;

constexpr float kLaserLength = 100.0f;
constexpr float kLaserWidth = 0.002f;
const glm::ivec3 kLaserColour(232, 156, 56);
// Metres per label pixel.
constexpr float kPixel = 0.00015f;
constexpr float kLabelVertexSize = 0.0003f;

// The controller's pose in the world: its axes and position.
struct WorldPose
{
    glm::mat3 axes{1.0f};
    glm::vec3 position{0.0f};
};

WorldPose PoseOf(Core* core, const VRHandControllerPtr& controller)
{
    WorldPose pose;
    if (!controller)
        return pose;
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    const glm::mat4 orientation = controller->GetOrientation();
    pose.axes = glm::mat3(world ? world->RotateToWorld(orientation) : orientation);
    pose.position = world ? world->LocalToWorld(controller->GetPosition()) : controller->GetPosition();
    return pose;
}

bool Capturing(Core* core)
{
    KeyFrameManager* frames = core ? core->GetKeyFrameManager() : nullptr;
    return frames && (frames->GetIsCapturing() || frames->GetIsCapturingPreview());
}
} // namespace

MeshSelectorToolLogic::MeshSelectorToolLogic(Tool* tool) : ToolComponent(tool)
{
    if (QX::HasCurrentGLContext())
        m_labelBackground = ToolIcons::Get("citationBackground.pvr");
}

MeshSelectorToolLogic::~MeshSelectorToolLogic() = default;

VoxelProject* MeshSelectorToolLogic::Project(bool attached) const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core)
        return nullptr;
    return attached ? core->GetAttachedProject() : core->GetCurrentProject();
}

void MeshSelectorToolLogic::ReadParameters(const pugi::xml_node&)
{
    if (QX::HasCurrentGLContext())
    {
        m_resetIcon = ToolIcons::Get("Transformation_ResetMesh.pvr");
        m_hideIcon = ToolIcons::Get("hide.pvr");
        m_clearIcon = ToolIcons::Get("Decorator_ArrowX.pvr");
        m_maskIcon = ToolIcons::Get("mask.pvr");
    }
    BindRadialMenu();
}

bool MeshSelectorToolLogic::FillRadialMenu(const Tool* tool, const std::vector<RadialSection>& sections)
{
    RadialMenuBase* menu = nullptr;
    if (tool)
        menu = tool->GetComponent<RadialMenuComponent>();
    if (!menu && tool)
        menu = tool->GetComponent<HexaRadialMenuComponent>();
    if (!menu)
        return false;
    for (const RadialSection& section : sections)
    {
        menu->SetAction(section.direction, RadialEventKind::Select, section.action);
        menu->SetIcon(section.direction, section.icon);
        menu->SetLabel(section.direction, section.label);
    }
    return true;
}

void MeshSelectorToolLogic::BindRadialMenu()
{
    if (m_radialBound)
        return;
    m_radialBound =
        FillRadialMenu(m_tool, {{RadialDirection::Left, m_resetIcon, "Reset Meshes", [this] { ResetMeshes(); }},
                                {RadialDirection::Up, m_hideIcon, "Hide Selection", [this] { HideSelection(); }},
                                {RadialDirection::Right, m_clearIcon, "Clear Selection", [this] { ClearSelection(); }},
                                {RadialDirection::Down, m_maskIcon, "Create Mask",
                                 [this] { CreateMaskFromSelection(); }}});
}

bool MeshSelectorToolLogic::IsHidden()
{
    return true;
}

bool MeshSelectorToolLogic::IsDisabled()
{
    return NothingToSelect(Project(false));
}

bool MeshSelectorToolLogic::NothingToSelect(VoxelProject* project)
{
    if (!project)
        return false;
    const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
    MeshManager* meshes = project->GetMeshManager();
    const bool noMeshes = !set || (!set->HasMeshes() && set->GetPendingNames().empty());
    return noMeshes && !(meshes && meshes->GetHasRunningTasks());
}

bool MeshSelectorToolLogic::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                          int button)
{
    if (!Project(false))
        return false;
    if (controller)
        controller->Vibrate(1.0f, 0);
    if (button != BUTTON_TRIGGER)
        return false;
    SelectUnderPointer(false, false);
    if (Project(true))
        SelectUnderPointer(true, false);
    return true;
}

bool MeshSelectorToolLogic::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int)
{
    if (MeshMover* mover = m_tool ? m_tool->GetComponent<MeshMover>() : nullptr)
        mover->EndMove(controller);
    m_triggerHoldTime = 0.0f;
    return false;
}

void MeshSelectorToolLogic::Pick(VoxelProject* project, const glm::vec3& origin, const glm::vec3& direction,
                                 bool capturing)
{
    const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
    MeshManager* meshes = project->GetMeshManager();
    if (!set || !meshes)
        return;
    const std::pair<float, std::shared_ptr<SurfaceMesh>> hit = set->RayCast(origin, direction);
    if (!capturing)
        if (LinePointerComponent* laser = GetLinePointer())
            laser->DrawLine(m_tool->GetController(), std::min(hit.first, kLaserLength), kLaserWidth, kLaserColour,
                            false);
    meshes->SetHoveredMesh(hit.second, m_tool->IsPrimary());
}

void MeshSelectorToolLogic::Update(float seconds)
{
    if (!m_radialBound)
        BindRadialMenu();
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = Project(false);
    DefaultToolScene* scene = GetScene();
    if (scene)
    {
        ROIManager* roi = project ? project->GetROIManager() : nullptr;
        scene->SetIndicatorVisible(roi && roi->GetHasRunningTasks());
    }
    if (!project || !core)
        return;
    VoxelProject* attached = Project(true);
    const VRHandControllerPtr& controller = m_tool->GetController();
    const WorldPose pose = PoseOf(core, controller);
    const glm::vec3 direction = -pose.axes[2];

    bool onMenu = false;
    VirtualDisplay* display = core->GetVirtualDisplay();
    MenuStateMachine* menus = core->GetMenuStateMachine();
    if (display && controller)
    {
        const bool menuOpen = menus && menus->IsMenuOpen();
        const MenuViewIntersection hit = display->GetIntersection(controller, menuOpen);
        onMenu = menuOpen && hit.distance > 0.0f;
    }
    if (controller && !onMenu)
    {
        Pick(project, pose.position, direction, Capturing(core));
        if (attached && attached != project)
            Pick(attached, pose.position, direction, false);
    }

    LearningModuleState* learning = core->GetLearningModuleState();
    const bool learningRuns = learning && learning->IsRunning();
    MeshManager* meshes = project->GetMeshManager();
    MeshManager* attachedMeshes = attached && attached != project ? attached->GetMeshManager() : nullptr;
    if (!learningRuns)
    {
        if (meshes && meshes->GetSelectedMesh())
            DrawSelectionLabel(false);
        if (attachedMeshes && attachedMeshes->GetSelectedMesh())
            DrawSelectionLabel(true);
    }

    const bool selected =
        (meshes && meshes->GetSelectedMesh()) || (attachedMeshes && attachedMeshes->GetSelectedMesh());
    if (selected && controller && (controller->GetButton(BUTTON_TRIGGER) & QX::VR::k_buttonPressed) != 0 &&
        m_triggerHoldTime < kHoldToMove)
    {
        if (m_triggerHoldTime + seconds >= kHoldToMove)
            if (MeshMover* mover = m_tool->GetComponent<MeshMover>())
                mover->BeginMove(controller);
        m_triggerHoldTime += seconds;
    }
}

std::string MeshSelectorToolLogic::LabelText(const std::string& name, const std::vector<std::string>& tags)
{
    std::string text = "<b>" + name + "</b>";
    if (tags.empty())
        return text;
    text += "<n>";
    for (size_t i = 0; i < tags.size(); ++i)
        text += (i ? "<n>" : "") + tags[i];
    return text;
}

void MeshSelectorToolLogic::SelectUnderPointer(bool attachedProject, bool useSelected)
{
    VoxelProject* project = Project(attachedProject);
    MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
    if (!meshes || !m_tool)
        return;
    const std::shared_ptr<SurfaceMesh> selected = meshes->GetSelectedMesh();
    if (useSelected && !selected)
        return;
    const std::shared_ptr<SurfaceMesh> hovered = meshes->GetHoveredMesh(m_tool->IsPrimary());
    if (useSelected || (hovered && hovered != selected))
    {
        const std::shared_ptr<SurfaceMesh> target = useSelected ? selected : hovered;
        meshes->SetSelectedMesh(target);
        const std::string text = LabelText(target->GetName(), meshes->GetMeshSpecificTags(target));
        TextEngine* engine = TextEngine::GetInstance();
        Core* core = m_tool->GetCore();
        LabelTextureFactory* labels = core ? core->GetLabelTextureFactory() : nullptr;
        if (!engine)
            return;
        const glm::ivec2 dpi = engine->GetDPI();
        engine->SetDPI(72, 72);
        const int font = engine->GetFontStyleIndex("Large");
        glm::ivec2 size = engine->GetTextSize(text, ToolDrawing::kWhite, font);
        engine->SetDPI(dpi.x, dpi.y);
        size += glm::ivec2(50, 50);
        meshes->SetSelectedMeshLabelSize(size);
        if (labels)
            meshes->SetSelectedMeshLabel(
                labels->GetLabelTexture(text, glm::vec4(ToolDrawing::kWhite), glm::vec4(0.005f), font, size, true));
        return;
    }
    if (!hovered && selected)
        meshes->SetSelectedMesh(nullptr);
}

void MeshSelectorToolLogic::DrawSelectionLabel(bool attachedProject)
{
    VoxelProject* project = Project(attachedProject);
    MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
    if (!meshes || !renderer || !m_tool->GetController())
        return;
    const WorldPose pose = PoseOf(core, m_tool->GetController());
    const glm::vec3 x = pose.axes[0];
    const glm::vec3 y = pose.axes[1];
    const glm::vec3 z = pose.axes[2];
    const glm::ivec2 size = meshes->GetSelectedMeshLabelSize();
    const float w = static_cast<float>(size.x);
    const float h = static_cast<float>(size.y);
    const float s = w * kPixel + 0.075f;
    const glm::vec3 centre = pose.position + s * x + 0.001f * y + 0.05f * z;

    float a = (w + 10.0f) * kPixel;
    float b = (h + 10.0f) * kPixel;
    renderer->AddVertex(centre + a * x - b * z, kLabelVertexSize, ToolDrawing::kWhite);
    renderer->AddVertex(centre + a * x + b * z, kLabelVertexSize, ToolDrawing::kWhite);
    renderer->AddVertex(centre - a * x - b * z, kLabelVertexSize, ToolDrawing::kWhite);
    renderer->SetQuadTexture(m_labelBackground, size + glm::ivec2(10, 10), size / 2);
    renderer->EndPlanes();

    a = w * kPixel;
    b = h * kPixel;
    renderer->AddVertex(centre - a * x + b * z, kLabelVertexSize, ToolDrawing::kWhite);
    renderer->AddVertex(centre + a * x + b * z, kLabelVertexSize, ToolDrawing::kWhite);
    renderer->AddVertex(centre - a * x - b * z, kLabelVertexSize, ToolDrawing::kWhite);
    renderer->SetQuadTexture(meshes->GetSelectedMeshLabel(), size, size / 2);
    renderer->EndPlanes();
}

void MeshSelectorToolLogic::ResetMeshes()
{
    VoxelProject* project = Project(false);
    if (project && project->GetMeshSetPtr())
        project->GetMeshSetPtr()->ShowAllMeshes();
}

void MeshSelectorToolLogic::HideSelection()
{
    for (VoxelProject* project : {Project(false), Project(true)})
    {
        MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
        if (!meshes || !meshes->GetSelectedMesh())
            continue;
        meshes->GetSelectedMesh()->SetVisible(false);
        meshes->SetSelectedMesh(nullptr);
    }
}

void MeshSelectorToolLogic::ClearSelection()
{
    for (VoxelProject* project : {Project(false), Project(true)})
    {
        MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
        if (meshes && meshes->GetSelectedMesh())
            meshes->SetSelectedMesh(nullptr);
    }
}

MeshSelectorToolLogic::MaskRequest MeshSelectorToolLogic::BuildMaskRequest(
    const glm::vec3& meshMin, const glm::vec3& meshMax, const glm::mat4& transform, const glm::vec3& boundsMin,
    const glm::vec3& boundsMax, const glm::vec3& paddedBlockSize)
{
    glm::vec3 hullMin(1e12f);
    glm::vec3 hullMax(-1e24f);
    for (int corner = 0; corner < 8; ++corner)
    {
        const glm::vec3 p((corner & 1) ? meshMax.x : meshMin.x, (corner & 2) ? meshMax.y : meshMin.y,
                          (corner & 4) ? meshMax.z : meshMin.z);
        const glm::vec3 q(transform * glm::vec4(p, 1.0f));
        hullMin = glm::min(hullMin, q);
        hullMax = glm::max(hullMax, q);
    }
    MaskRequest request;
    request.lower = glm::min(glm::max(hullMin, boundsMin), boundsMax);
    request.upper = glm::min(glm::max(hullMax, boundsMin), boundsMax);
    const glm::vec3 step = (request.upper - request.lower) / paddedBlockSize;
    request.gridToMesh = glm::inverse(transform) * glm::translate(glm::mat4(1.0f), request.lower) *
                         glm::scale(glm::mat4(1.0f), step);
    return request;
}

void MeshSelectorToolLogic::CreateMaskFromSelection()
{
    VoxelProject* project = Project(false);
    MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
    const std::shared_ptr<MeshSet> set = project ? project->GetMeshSetPtr() : nullptr;
    ROIManager* roi = project ? project->GetROIManager() : nullptr;
    const std::shared_ptr<DenseVoxelRenderer> renderer = project ? project->GetDVR().lock() : nullptr;
    ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    if (!meshes || !set || !roi || !renderer || !transformation)
        return;
    const std::shared_ptr<SurfaceMesh> mesh = meshes->GetSelectedMesh();
    if (!mesh)
        return;
    const std::map<std::string, MeshSet::Box> boxes = set->GetStoredBoundingBoxes();
    const auto found = boxes.find(mesh->GetName());
    const MeshSet::Box box = found != boxes.end() ? found->second : MeshSet::Box();
    const ITransformation::Box bounds = transformation->GetBoundingBox();
    const MaskRequest request =
        BuildMaskRequest(box.first, box.second, set->GetTransform() * set->GetProjectMatrix(), bounds.first,
                         bounds.second, glm::vec3(renderer->GetPaddedBlockSize()));
    ROIManager::aabbf roiBox;
    roiBox.min = request.lower;
    roiBox.max = request.upper;
    ROIManager::aabbf volumeBox;
    volumeBox.min = bounds.first;
    volumeBox.max = bounds.second;
    roi->MeshToMask(roiBox, volumeBox, request.gridToMesh, renderer, mesh->GetCollisionMesh());
}
