/*
 * Builds the tool's menu from its XML and turns the menu's GUI events into calls on the
 * TransformationTool component. CreateMenu keeps the root element, and later radio and check box
 * changes find their widgets in it by name. OnEvent acts at once for the hand that made the
 * choice, but leaves what concerns the other hand in static flags, which that hand's handler picks
 * up in its own Update. A solved Confirm and a confirmed reset both end with registration mode 0
 * and those flags cleared. The core, project and component are looked up again when needed rather
 * than stored.
 */
#include "toolchain/components/transformation/transformationtoolmenuhandler.h"

#include <limits>
#include <vector>

#include "engine/core.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projectfileio/project/project.h"
#include "menustates/menustatemachine.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/components/default/defaulttooldevices.h"
#include "toolchain/components/transformation/transformationtool.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

bool TransformationToolMenuHandler::s_resetRadioPending[2] = {false, false};
bool TransformationToolMenuHandler::s_resetModePending[2] = {false, false};

namespace
{
constexpr const char* kRadio = "point_set_radio_button";
constexpr const char* kLockBox = "project_checkbox";
constexpr const char* kSurfacesBox = "transform_surfaces_only_checkbox";

// Gives null for a null root and also when the named element has another type, because
// dynamic_cast then fails; callers test the result and skip a widget the menu does not have.
template <class T>
T* FindIn(GUIElement* root, const char* name)
{
    return root ? dynamic_cast<T*>(root->FindElement(name)) : nullptr;
}
} // namespace

TransformationToolMenuHandler::TransformationToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
    // The flags are static, so building a handler for one hand also drops what is pending for the
    // other.
    s_resetRadioPending[0] = false;
    s_resetRadioPending[1] = false;
    s_resetModePending[0] = false;
    s_resetModePending[1] = false;
}

TransformationToolMenuHandler::~TransformationToolMenuHandler() = default;

TransformationTool* TransformationToolMenuHandler::Logic() const
{
    return m_tool ? m_tool->GetComponent<TransformationTool>() : nullptr;
}

// The controller decides when there is one; the tool's own flag is the fallback. Without a tool
// the answer is false, which the flag indices treat as the secondary hand.
bool TransformationToolMenuHandler::IsPrimaryHand() const
{
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    return controller ? controller->IsPrimary() : (m_tool && m_tool->IsPrimary());
}

GUIElement* TransformationToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("TransformationToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    // An item's position is its registration mode: None is 0, Surfaces 1 and Projects 2. A change
    // of order here would no longer match the modes that OnEvent and Confirm test for.
    std::vector<std::string> items{"None"};
    if (core && core->GetProject())
    {
        items.push_back("Surfaces");
        if (core->GetAttachedProject())
            items.push_back("Projects");
    }
    const TransformationTool* logic = Logic();
    const int mode = logic ? logic->GetRegistrationMode() : 0;
    // A mode whose item is not offered selects None: mode 2 without an attached project meets a
    // list of two items, 2 < 2 fails and the index becomes 0.
    if (GUIRadioButton* radio = FindIn<GUIRadioButton>(m_menuRoot, kRadio))
        radio->SetItems(glm::ivec2(2, 2), mode < static_cast<int>(items.size()) ? mode : 0, items, glm::vec4(-1.0f));
    if (GUICheckBox* box = FindIn<GUICheckBox>(m_menuRoot, kLockBox))
        box->SetChecked(TransformationTool::GetProjectLock());
    if (GUICheckBox* box = FindIn<GUICheckBox>(m_menuRoot, kSurfacesBox))
        box->SetChecked(TransformationTool::GetSurfacesOnly());
    return m_menuRoot;
}

// Clears the pending flags of both hands, whichever hand calls it. With setRadio false the widget
// keeps its selection.
void TransformationToolMenuHandler::ResetPointSetRadio(bool setRadio)
{
    if (setRadio)
        if (GUIRadioButton* radio = FindIn<GUIRadioButton>(m_menuRoot, kRadio))
            radio->SetSelectedIndex(0);
    s_resetRadioPending[0] = s_resetRadioPending[1] = false;
    s_resetModePending[0] = s_resetModePending[1] = false;
}

void TransformationToolMenuHandler::OnProjectChanged()
{
    ResetPointSetRadio(false);
    if (TransformationTool* logic = Logic())
        logic->DisablePointSetMode();
}

// Solves the registration from the point pairs and applies it: mode 1 to the current project's
// mesh set, mode 2 to the attached project. Only a solved transform ends point-set mode.
void TransformationToolMenuHandler::Confirm()
{
    TransformationTool* logic = Logic();
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* selected = core ? core->GetCurrentProject() : nullptr;
    if (!logic || !selected)
        return;
    const int mode = logic->GetRegistrationMode();
    glm::mat4 result(1.0f);
    bool solved = false;
    if (mode != 0 && TransformationTool::HasEnoughPoints())
    {
        if (mode == 1)
        {
            // The present transform is an input of this solve and the result is stored as it is.
            // The project branch below differs: it solves from identity and multiplies the result
            // onto the existing matrix.
            const std::shared_ptr<MeshSet> set = selected->GetMeshSetPtr();
            if (set && logic->ComputeRegistration(set->GetTransform(), true, result))
            {
                set->SetTransform(result);
                solved = true;
            }
        }
        else if (VoxelProject* attached = core->GetAttachedProject())
        {
            QX::BasicEvents::GUIAction reset;
            reset.m_action = "ToggleSelection";
            reset.m_argument = "2";
            // Sent before the solve, so listeners get it even if no transform is found.
            core->GetEventManager()->Dispatch(reset, 0x20);
            if (logic->ComputeRegistration(glm::mat4(1.0f), false, result))
            {
                ITransformation* t = attached->GetTransformation();
                // The result stands on the left, so it acts after the project's existing
                // placement.
                t->SetWorldMatrix(result * t->GetMatrix());
                attached->SetIsTransformationDirty(true);
                solved = true;
            }
        }
    }
    if (!solved)
    {
        // Too few pairs, or pairs that give no transform: the points stay
        // for the user to add to.
        if (const VRHandControllerPtr controller = m_tool->GetController())
            controller->Vibrate(2.0f, 0);
        return;
    }
    logic->SetRegistrationMode(0);
    ResetPointSetRadio(true);
}

// Chooses by the action name and ignores names not listed. The early return lets the branches use
// the component and the core without testing them again.
void TransformationToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    TransformationTool* logic = Logic();
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!logic || !core)
        return;
    const bool primary = IsPrimaryHand();
    const std::string& action = event.m_action;
    if (action == "enable_point_set")
    {
        int mode = 0;
        if (!ParseMenuValue(event, 0, 2, mode))
            return;
        logic->SetRegistrationMode(mode);
        // Every accepted choice, None included, drops the points, so pairs set in one mode are not
        // solved in another.
        logic->ClearPointSet();
        if (mode > 0)
        {
            const std::shared_ptr<Toolchain> toolchain = m_tool->GetToolchain().lock();
            // Choosing a mode on one hand ends it on the other: from the primary hand, other is 1
            // and the secondary's Update does the work. The mode flag is set whatever tool that
            // hand holds; the radio flag also needs a living toolchain and the transform tool
            // there.
            const int other = primary ? 1 : 0;
            s_resetModePending[other] = true;
            s_resetRadioPending[other] =
                toolchain && (primary ? toolchain->GetSecondaryToolName() : toolchain->GetPrimaryToolName()) ==
                                 "transformTool";
        }
    }
    else if (action == "clear_point_set")
    {
        // The points go only when the Delete callback runs; the Cancel callback is empty.
        if (MenuStateMachine* menus = core->GetMenuStateMachine())
            menus->ShowPrompt("Registration points will be lost.", "Delete point set?", "Cancel", "Delete", "",
                              [] {}, [logic] { logic->ClearPointSet(); }, nullptr);
    }
    else if (action == "confirm_point_set")
        Confirm();
    else if (action == "reset_transformation")
    {
        // Read before the prompt opens, so a confirmed reset applies to the mode in which it was
        // asked for, even if the mode changes meanwhile.
        const int mode = logic->GetRegistrationMode();
        MenuStateMachine* menus = core->GetMenuStateMachine();
        if (!menus)
            return;
        menus->ShowPrompt("Mesh transformations will be reset to their defaults.", "Reset mesh transformation?",
                          "Cancel", "Reset", "", [] {},
                          [this, logic, core, mode] {
                              // Looked up on confirmation, because the project can change while
                              // the prompt is open.
                              BaseProject* main = core->GetProject();
                              if (!main)
                                  return;
                              // Mode 1 resets surfaces through the action, if one is set; mode 2
                              // resets the room position of the main project and of an attached
                              // one. In mode 0 neither applies, but the mode and radio calls at
                              // the end still run.
                              if (mode == 1 && logic->m_resetSurfacesAction)
                                  logic->m_resetSurfacesAction();
                              if (mode == 2)
                              {
                                  main->ResetPositionInRoom();
                                  main->SetIsTransformationDirty(true);
                                  if (VoxelProject* attached = core->GetAttachedProject())
                                  {
                                      attached->ResetPositionInRoom();
                                      attached->SetIsTransformationDirty(true);
                                  }
                              }
                              logic->SetRegistrationMode(0);
                              ResetPointSetRadio(true);
                          },
                          nullptr);
    }
    else if (action == "projectLock")
    {
        TransformationTool::SetProjectLock(event.m_isChecked);
        const std::pair<bool, bool> refresh = TransformationTool::GetMenuRefresh();
        // Marks the other hand's menu as stale and keeps flags already set: from the primary hand,
        // (false, false) becomes (false, true).
        TransformationTool::SetMenuRefresh(refresh.first || !primary, refresh.second || primary);
    }
    else if (action == "transform_surfaces_only")
    {
        if (logic->m_transformSurfacesOnlyAction)
            logic->m_transformSurfacesOnlyAction();
        // Both menus reread the value, the clicked one included, because the action decides it and
        // the event's checked state is not used.
        TransformationTool::SetMenuRefresh(true, true);
    }
    else if (action == "wrist_selection_action")
    {
        int selection = 0;
        // The whole int range is allowed, so this only checks that the argument parses; the tool
        // receives the original text, not the number.
        if (ParseMenuValue(event, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), selection))
            logic->OnWristSelection(event.m_argument);
    }
    else if (action == "save_surface_alignment")
        SaveSurfaceAlignment();
}

void TransformationToolMenuHandler::SaveSurfaceAlignment()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    const std::shared_ptr<MeshSet> set = project ? project->GetMeshSetPtr() : nullptr;
    MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
    if (!set || !meshes)
        return;
    ProjectIO::Project file = project->GetProjectFile();
    ProjectIO::DBAccessor db = file.GetDBAccessor();
    const boost::filesystem::path folder = file.GetPathToMeshes();
    const glm::mat4 base = set->GetProjectMatrix();
    const glm::mat4 inverseBase = glm::inverse(base);
    const glm::mat4 transform = set->GetTransform();
    for (const std::shared_ptr<SurfaceMesh>& mesh : set->GetMeshes())
    {
        // Read from right to left: through the project matrix, the mesh's own move, the set's
        // move, and back. With a base that scales by 2 and a mesh move of 4 along x, a vertex at x
        // becomes 2x, then 2x + 4, then x + 2, so the stored vertices shift by 2.
        const glm::mat4 bake = inverseBase * transform * mesh->GetTransform() * base;
        // The comparison is exact: a product that differs from identity by rounding alone is still
        // baked.
        if (bake == glm::mat4(1.0f))
            continue;
        if (!mesh->IsUnsaved())
            mesh->DownloadGeometry(false);
        // The move goes into the vertices: the stored transform must not
        // apply it a second time when the project opens again.
        mesh->SetTransform(glm::mat4(1.0f));
        // The bake matrix was computed from the old transform, so the reset just before does not
        // change what is saved.
        if (mesh->Save(db, folder, meshes->GetMeshColor(mesh), bake))
        {
            set->SaveMeshTransform(glm::mat4(1.0f), mesh->GetName());
            // The drawn copy takes the baked vertices: the box it is culled
            // and picked by moves with them (the stored one did).
            const ProjectIO::Vec3Pair box = db.GetInExperiment(
                "meshBoundingBoxes::" + mesh->GetName(), ProjectIO::Vec3Pair(glm::vec3(0.0f), glm::vec3(0.0f)));
            mesh->SetBoundingBox(box.first, box.second);
        }
        mesh->BuildCollisionMesh(false);
        mesh->Upload(true);
    }
    // The set's move is already part of each bake matrix; keeping it here would apply it to the
    // baked vertices again.
    set->SetTransform(glm::mat4(1.0f));
}

// Without a core, project or component the flags stay set, so the request waits for a later frame.
void TransformationToolMenuHandler::Update(float)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    TransformationTool* logic = Logic();
    if (!core || !core->GetProject() || !logic)
        return;
    const int h = IsPrimaryHand() ? 0 : 1;
    if (s_resetModePending[h])
    {
        logic->SetRegistrationMode(0);
        s_resetModePending[h] = false;
    }
    if (s_resetRadioPending[h])
    {
        if (GUIRadioButton* radio = FindIn<GUIRadioButton>(m_menuRoot, kRadio))
            radio->SetSelectedIndex(0);
        s_resetRadioPending[h] = false;
    }
    const std::pair<bool, bool> refresh = TransformationTool::GetMenuRefresh();
    // The first value belongs to the primary hand, the second to the secondary. From (true, true),
    // the primary's update leaves (false, true).
    if (h == 0 ? refresh.first : refresh.second)
    {
        if (GUICheckBox* box = FindIn<GUICheckBox>(m_menuRoot, kLockBox))
            box->SetChecked(TransformationTool::GetProjectLock());
        if (GUICheckBox* box = FindIn<GUICheckBox>(m_menuRoot, kSurfacesBox))
            box->SetChecked(TransformationTool::GetSurfacesOnly());
        // The other hand's flag stays for its own update.
        TransformationTool::SetMenuRefresh(h == 0 ? false : refresh.first, h == 0 ? refresh.second : false);
    }
}
