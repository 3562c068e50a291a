/*
 * Sets up and tears down a volume project, forwards queries to its project file and octree driver,
 * and tracks whether it is the current project. The constructor links the region manager with the
 * driver. The destructor works in a fixed order: geometry drawing is locked out, the managers and
 * scene objects go, the multiplayer client gets neutral values, and the task queue stops last. The
 * core and its subsystems may be missing, so they are tested before use.
 */
#include "projects/voxelproject/voxelproject.h"

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "interactiveobject/objectscene.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/projectsettings.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/inputmanager.h"
#include "vrselector/vrselector.h"

namespace
{
// The event masks of the GUI actions a project sends.
constexpr uint64_t k_histogramTabMask = 64;
constexpr uint64_t k_wristSelectionMask = 32;

// Drops the action silently without a core or an event manager, so the destructor can call it
// unchecked.
void DispatchGUIAction(Core* core, const std::string& action, const std::string& argument, uint64_t mask)
{
    QX::EventManager* events = core ? core->GetEventManager() : nullptr;
    if (!events)
        return;
    QX::BasicEvents::GUIAction event;
    event.m_action = action;
    event.m_argument = argument;
    events->Dispatch(event, mask);
}

bool SessionConnected(Core* core)
{
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    return client && client->GetState() == MultiplayerClient::Connected;
}
} // namespace

// The rate table is indexed by m_frameHzIndex; the default index 5 selects 15 Hz.
VoxelProject::VoxelProject(Core* core_, bool attached_)
    : BaseProject(core_, attached_), m_frameHz{0.5f, 1.0f, 3.0f, 5.0f, 10.0f, 15.0f, 20.0f, 30.0f, 60.0f}
{
    for (MVD::DataSource source : {MVD::NONE, MVD::ANNOTATION, MVD::MASK_STATISTICS, MVD::MASKS_ANNOTATIONS})
        m_mvdMap[source] = std::make_shared<MVD::Visualization>(core, MVD::DataSet(), m_mvdPickGroup);
    // The region manager writes the records of this project's mask file.
    if (roiManager)
    {
        // Each side is handed a plain pointer to the other. The destructor releases the manager in
        // its body, while the driver, being a member, still exists.
        roiManager->InjectOctreeDriver(&m_octree);
        m_octree.SetMaskWriter(roiManager.get());
    }
}

VoxelProject::~VoxelProject()
{
    // Held until the base part sets the stop flag: no geometry task draws
    // from here on.
    LockGeometryForTeardown();
    roiManager.reset();
    // The menus are flagged through the manager, so this has to happen before it is released.
    if (meshManager)
        meshManager->SetAreMenusDirty(true, true);
    meshManager.reset();

    ObjectScene* scene = core ? core->GetObjectScene() : nullptr;
    // Removes the scale bar under the same conditions as SetIsCurrent: the setting is on, no
    // session is connected and this project was the current one.
    if (m_isCurrent && ConfigManager::GetBoolVariable("scaleBar") && !SessionConnected(core) && scene &&
        measuringToolManager && measuringToolManager->GetScaleBar())
        scene->RemoveObject(measuringToolManager->GetScaleBar(), "Default");

    // A binding left behind would call into this freed project.
    if (InputManager* input = core ? core->GetInputManager() : nullptr)
        input->RemoveBindings(this);

    NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    // While a narration restores its state, neither the shared values nor the plots' scene objects
    // are touched here.
    const bool restoring = narration && narration->GetIsRestoringState();
    if (client && !restoring)
    {
        // Overwrites the project's shared values with neutral ones: an all-zero matrix for the
        // placement, but the identity for each mesh and the ray caster.
        if (attached)
            client->UpdateAttachedProjectTransform(glm::mat4(0.0f));
        else
            client->UpdateProjectTransform(glm::mat4(0.0f));
        // One zero plane per slot, so that the whole list is overwritten and not just the planes
        // in use.
        std::vector<glm::vec4> noPlanes(OctreeDriver::k_cutPlaneSlots, glm::vec4(0.0f));
        client->UpdateCutplanes(noPlanes);
        if (m_meshSet)
            for (const std::string& mesh : m_meshSet->GetMeshNames())
                client->UpdateMeshTransforms(mesh, glm::mat4(1.0f));
        client->UpdateCountingPoints({});
        client->UpdateCountingPointColorMap({});
        client->UpdateMultiTrackingSeries({});
        client->UpdateMultiTrackingHash(std::string());
        client->UpdateArrowDecorations({});
        client->UpdateBoxDecorations({});
        client->UpdateAngleMeasurements({});
        client->UpdateLengthMeasurements({});
        client->UpdateLabels({});
        client->UpdateSurfaceTagOpacities({});
        client->UpdateRayCasterTransform(glm::mat4(1.0f));
        client->UpdateIsRayCasterSaved(false);
        client->UpdateMVDSource(0);
    }
    if (!restoring)
    {
        for (auto& plot : m_mvdMap)
        {
            if (!plot.second)
                continue;
            plot.second->RemoveSceneObjects();
            if (scene && plot.second->GetFrame())
                scene->RemoveObject(plot.second->GetFrame(), "Default");
        }
    }

    // Nulled after the delete because the base destructor still runs after this body and must not
    // find a dangling pointer.
    delete transformation;
    transformation = nullptr;
    if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
        menus->SetAreHiddenToolsDirty(true);
    DispatchGUIAction(core, "histogramTab", std::string(), k_histogramTabMask);
    // Its tasks may still refer to the members below.
    m_taskQueue.Stop();
}

// An index that fails the check falls back to the default index instead of reading outside the
// table.
float VoxelProject::GetFrameHzValue() const
{
    const int index = ProjectSettings::IsValidRateIndex(m_frameHzIndex, m_frameHz.size()) ? m_frameHzIndex
                                                                                            : m_defaultFrameHzIndex;
    return m_frameHz[static_cast<size_t>(index)];
}

// The file is asked only while its status is valid; otherwise the count is 0, and the two getters
// below follow the same rule.
int VoxelProject::GetChannelCount()
{
    return m_projectFile.GetStatus() == ProjectIO::PS_VALID ? static_cast<int>(m_projectFile.GetChannelCount()) : 0;
}

int VoxelProject::GetFrameCount()
{
    return m_projectFile.GetStatus() == ProjectIO::PS_VALID ? m_projectFile.GetFrameCount() : 0;
}

glm::vec3 VoxelProject::GetStackSize()
{
    return m_projectFile.GetStatus() == ProjectIO::PS_VALID ? m_projectFile.GetProjectDimensions() : glm::vec3(0.0f);
}

int VoxelProject::GetPlaneCount() const
{
    return m_octree.GetCutPlaneCount();
}

std::vector<glm::vec4> VoxelProject::GetPlaneList() const
{
    return m_octree.GetCutPlaneList();
}

bool VoxelProject::GetIsFoveatedEnabled() const
{
    return m_dvr && m_dvr->GetIsFoveated();
}

void VoxelProject::SetFoveated(bool foveated)
{
    if (m_dvr)
        m_dvr->SetFoveated(foveated);
}

// Touches the scale bar only when the flag changes. The flag is stored before the early return, so
// it also holds during a session, where the bar is left alone.
void VoxelProject::SetIsCurrent(bool current)
{
    const bool was = m_isCurrent;
    m_isCurrent = current;
    if (SessionConnected(core) || !ConfigManager::GetBoolVariable("scaleBar") || !measuringToolManager)
        return;
    ObjectScene* scene = core ? core->GetObjectScene() : nullptr;
    if (!was && current)
    {
        measuringToolManager->ResetScaleBar();
        if (scene && measuringToolManager->GetScaleBar())
            scene->AddObject(measuringToolManager->GetScaleBar(), "Default");
    }
    else if (was && !current && scene && measuringToolManager->GetScaleBar())
        scene->RemoveObject(measuringToolManager->GetScaleBar(), "Default");
}

// Without an attached project this one can only be current, so the call sets the flag and never
// clears it. With one, each call flips the flag, and on becoming current the project requests its
// histogram and colocalisation again.
void VoxelProject::ToggleIsCurrent()
{
    VRSelector* selector = core ? core->GetVRSelector() : nullptr;
    if (selector && selector->ShouldUseVirtualDisplay())
        return;
    DilateMasks(false);
    if (!core || !core->GetAttachedProject())
    {
        m_isCurrent = true;
        FadeBoundingBox();
        return;
    }
    m_isCurrent = !m_isCurrent;
    if (!m_isCurrent)
        StopFadingBoundingBox();
    else
    {
        CreateHistogram();
        CalculateColoc();
        FadeBoundingBox();
    }
    // Sent after a flip in either direction, with 1 for an attached project and 0 otherwise.
    DispatchGUIAction(core, "wrist_selection_action", attached ? "1" : "0", k_wristSelectionMask);
}
