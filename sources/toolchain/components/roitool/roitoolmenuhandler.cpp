#include "toolchain/components/roitool/roitoolmenuhandler.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <boost/filesystem/path.hpp>
#include <glm/common.hpp>

#include "audio/voiceprompt.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/cutplanemanager/customcolors.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/multivariatedata/visualization/mvdvisualization.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/conversion/blockaddressing.h"
#include "foundation/voxels/masks/maskproofing/maskprooflogger.h"
#include "foundation/voxels/masks/slic.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/maskstroke.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "hud/hud.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/tool.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

RoiToolMenuHandler::SetterPromptState RoiToolMenuHandler::s_setterPromptState;
bool RoiToolMenuHandler::s_meshTasksWereBusy = false;

namespace
{
constexpr const char* kRoiToolMenuHandlerSourceName = "sources/toolchain/components/roitool/roitoolmenuhandler";
constexpr int kRefusalMs = 3000;
constexpr int kProofMs = 2000;
constexpr float kRowStep = 90.0f;
constexpr int kLabelFont = 4;
constexpr int kRegionDataSource = 2;
constexpr float kSyntheticValue = -999.9f;
constexpr uint32_t kHiddenBit = 0x80000000u;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr uint32_t kDeleteWholeMask = 0x40000u;

const char kSavingBlocks[] = "Saving mask blocks, please wait and try again later.";
const char kLabelPrefix[] = "<b><c#FFFFFF88>";
const char kLabelSuffix[] = "</c></b>";

struct TabNames
{
    const char* button;
    const char* content;
    const char* label;
    const char* plain;
    const char* selected;
};
const TabNames kTabs[] = {
    {"generalTab", "generalTabContent", "GeneralLabel", "General", "<b>General</b>"},
    {"masksTab", "masksTabContent", "MasksLabel", "Masks", "<b>Masks</b>"},
    {"meshesTab", "meshesTabContent", "MeshesLabel", "Meshes", "<b>Meshes</b>"},
    {"2DSegTab", "2DSegTabContent", "2DSegLabel", "Proof", "<b>Proof</b>"},
};

using PanelAccess::Colour;
using PanelAccess::kFrontStateMask;
using PanelAccess::kToolMenuLeftMask;
using PanelAccess::kToolMenuRightMask;
using PanelAccess::SetChecked;
using PanelAccess::SetColour;
using PanelAccess::Show;

// Active with one colour, else inactive with the other.
void SetButton(GUIElement* element, bool active, const char* on, const char* off)
{
    if (!element)
        return;
    element->SetActive(active);
    SetColour(element, Colour(active ? on : off));
}

void SetLabel(GUIElement* element, const std::string& text)
{
    PanelAccess::SetText(element, text);
}

void SetLabelInFont(GUIElement* element, const std::string& text)
{
    PanelAccess::SetText(element, text, kLabelFont);
}

// A whole decimal number, nothing else; false (with a log line) otherwise.
bool ParseDecimal(const std::string& text, long& value, const char* what)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(begin, &end, 10);
    if (text.empty() || end == begin || *end != '\0' || errno == ERANGE ||
        std::isspace(static_cast<unsigned char>(*begin)))
    {
        Print(PRINT_WARNING, "RoiToolMenuHandler: %s \"%s\" is not a decimal number; ignored.", what, text.c_str());
        return false;
    }
    value = parsed;
    return true;
}

// Halves away from zero.
int Round(float value)
{
    return static_cast<int>(std::round(value));
}

void SaveBool(const char* name, bool value)
{
    ConfigManager::SetBoolVariable(name, value);
}

// The pair of menus-dirty flags gains the given ones; a set flag stays set
// until its own menu has refreshed.
void MarkMenus(ROIManager* roi, bool primary, bool secondary)
{
    if (!roi)
        return;
    const std::pair<bool, bool> dirty = roi->GetAreMenusDirty();
    roi->SetAreMenusDirty(dirty.first || primary, dirty.second || secondary);
}

void DispatchShowMaskOctree(MenuStateMachine* menus, bool show)
{
    QX::EventManager* events = menus ? menus->GetEventManager() : nullptr;
    if (!events)
        return;
    QX::BasicEvents::GUIAction action;
    action.m_action = "show_mask_octree";
    action.m_isChecked = show;
    action.m_value = kSyntheticValue;
    events->Dispatch(action, kFrontStateMask);
}

void ClearRegionPlot(VoxelProject* project)
{
    if (!project)
        return;
    auto& visualisations = project->GetMultivariateDataMap();
    const auto found = visualisations.find(static_cast<MVD::DataSource>(kRegionDataSource));
    if (found != visualisations.end() && found->second)
        found->second->Clear();
}

glm::u8vec4 Rgba(uint32_t colour)
{
    return glm::u8vec4(colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu, (colour >> 24) & 0xFFu);
}

template <typename T>
bool AnyChannelInside(const unsigned char* voxel, int channels, double lo, double hi)
{
    for (int c = 0; c < channels; ++c)
    {
        T v;
        std::memcpy(&v, voxel + c * sizeof(T), sizeof(T));
        const double d = static_cast<double>(v);
        if (lo < d && d < hi)
            return true;
    }
    return false;
}
} // namespace

RoiToolMenuHandler::RoiToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
    m_roiItemTemplate = GUILoader::GetInstance()->LoadDOC("RoiItemTemplate.xml");
    GUILoader::KeepOwnPosition(m_roiItemTemplate);
}

RoiToolMenuHandler::~RoiToolMenuHandler()
{
    delete m_roiItemTemplate;
}

// ---------------------------------------------------------------- access

Core* RoiToolMenuHandler::GetCore() const
{
    return m_tool ? m_tool->GetCore() : nullptr;
}

VoxelProject* RoiToolMenuHandler::Project() const
{
    Core* core = GetCore();
    return core ? core->GetCurrentProject() : nullptr;
}

ROIManager* RoiToolMenuHandler::Roi() const
{
    VoxelProject* project = Project();
    return project ? project->GetROIManager() : nullptr;
}

std::shared_ptr<DenseVoxelRenderer> RoiToolMenuHandler::Renderer() const
{
    VoxelProject* project = Project();
    return project ? project->GetDVR().lock() : nullptr;
}

OctreeDriver* RoiToolMenuHandler::Octree() const
{
    VoxelProject* project = Project();
    return project ? project->GetOctree() : nullptr;
}

MeshManager* RoiToolMenuHandler::Meshes() const
{
    VoxelProject* project = Project();
    return project ? project->GetMeshManager() : nullptr;
}

RoiToolLogic* RoiToolMenuHandler::Logic() const
{
    return m_tool ? m_tool->GetComponent<RoiToolLogic>() : nullptr;
}

bool RoiToolMenuHandler::IsPrimary() const
{
    return m_tool && m_tool->IsPrimary();
}

void RoiToolMenuHandler::ShowText(const std::string& text, int milliseconds) const
{
    Core* core = GetCore();
    if (HUD* hud = core ? core->GetHUD() : nullptr)
        hud->ShowText(text, milliseconds, true);
}

GUIElement* RoiToolMenuHandler::Find(const std::string& name) const
{
    return m_menuRoot ? m_menuRoot->FindElement(name) : nullptr;
}

ROIManager* RoiToolMenuHandler::MarkOtherMenuDirty()
{
    ROIManager* roi = Roi();
    MarkMenus(roi, !IsPrimary(), IsPrimary());
    return roi;
}

void RoiToolMenuHandler::ResetTool()
{
    if (RoiToolLogic* logic = Logic())
        logic->ResetSurfaceState();
}

// ---------------------------------------------------------------- frame

GUIElement* RoiToolMenuHandler::CreateMenu()
{
    if (RoiToolLogic* logic = Logic())
        logic->RefreshMaskDisplay(false, false);
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("RoiToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    if (GUIRadioButton* brush = dynamic_cast<GUIRadioButton*>(Find("radio_buttons_brush_options")))
        brush->SetItems(glm::ivec2(1, 2), 0, {"Sphere", "Cube"}, glm::vec4(-1.0f));
    // Shown only while a supervoxel job runs.
    Show(Find("supervoxelLoadingIcon"), false);
    for (const char* name : {"mc_smoothness_slider", "mc_depth_slider"})
        if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(Find(name)))
            slider->SetValue(0.0f);
    ResetTabs();
    SetColour(Find(kTabs[ROI_TAB_GENERAL].button), Colour("Background"));
    Show(Find(kTabs[ROI_TAB_GENERAL].content), true);
    SetLabel(Find(kTabs[ROI_TAB_GENERAL].label), kTabs[ROI_TAB_GENERAL].selected);
    m_currentTab = ROI_TAB_GENERAL;
    RefreshMenu();
    return m_menuRoot;
}

void RoiToolMenuHandler::ResetTabs()
{
    for (const TabNames& tab : kTabs)
    {
        SetColour(Find(tab.button), Colour("FaintBackground"));
        Show(Find(tab.content), false);
        SetLabel(Find(tab.label), tab.plain);
    }
}

void RoiToolMenuHandler::SwitchTab(int tab)
{
    ResetTabs();
    SetColour(Find(kTabs[tab].button), Colour("Background"));
    Show(Find(kTabs[tab].content), true);
    SetLabel(Find(kTabs[tab].label), kTabs[tab].selected);
    m_currentTab = tab;
    m_menuDirty = true;
    Core* core = GetCore();
    if (tab == ROI_TAB_MASKS)
    {
        // Renaming is dictated, which needs torch mode's transcriber.
        if (!core || !core->GetTorchMode())
            Show(Find("rename_mask_btn"), false);
    }
    else if (tab == ROI_TAB_MESHES)
    {
        if (RoiToolLogic* logic = Logic())
            logic->RefreshMaskDisplay(false, false);
    }
    else if (tab == ROI_TAB_PROOF)
    {
        const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
        const std::shared_ptr<MaskProofLogger> logger = renderer ? renderer->GetMaskProofLogger() : nullptr;
        UpdateLoggingButtons(Project() && logger ? logger->GetSessionState() : MaskProofLogger::SESSION_NONE);
    }
}

void RoiToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    for (int tab = 0; tab < 4; ++tab)
        if (event.m_action == kTabs[tab].button)
        {
            SwitchTab(tab);
            return;
        }
    bool other = false;
    switch (m_currentTab)
    {
        case ROI_TAB_GENERAL: OnGeneralAction(event, other); break;
        case ROI_TAB_MASKS: OnMasksAction(event, other); break;
        case ROI_TAB_MESHES: OnMeshesAction(event, other); break;
        case ROI_TAB_PROOF: OnProofAction(event); break;
        default: break;
    }
    if (other)
        MarkOtherMenuDirty();
}

void RoiToolMenuHandler::Update(float)
{
    if (!m_menuRoot)
        return;
    for (int tab = 0; tab < 4; ++tab)
        SetColour(Find(kTabs[tab].button), Colour(tab == m_currentTab ? "Background" : "Transparent"));

    VoxelProject* project = Project();
    if (!project)
    {
        if (!m_noProjectRefreshed)
        {
            m_meshCountShown = false;
            RefreshMenu();
            m_noProjectRefreshed = true;
        }
        if (GUICheckBox* colours = dynamic_cast<GUICheckBox*>(Find("view_mask_colors_checkbox")))
        {
            colours->SetChecked(false);
            colours->SetEnabled(false);
        }
        return;
    }
    m_noProjectRefreshed = false;
    ROIManager* roi = project->GetROIManager();
    if (!roi)
        return;
    SetButton(Find("launch_countdown_button"), roi->GetLocked(), "Accent", "InactiveLightGray");

    const std::pair<bool, bool> dirty = roi->GetAreMenusDirty();
    if (IsPrimary() && dirty.first)
    {
        RefreshMenu();
        roi->SetAreMenusDirty(false, roi->GetAreMenusDirty().second);
    }
    else if (!IsPrimary() && dirty.second)
    {
        RefreshMenu();
        roi->SetAreMenusDirty(roi->GetAreMenusDirty().first, false);
    }

    if (m_menuDirty)
    {
        RefreshMenu();
        m_menuDirty = false;
    }
    else
    {
        UpdateMeshCountLabel();
    }

    if (m_currentTab == ROI_TAB_PROOF)
        UpdateProofTab();
    else if (m_currentTab == ROI_TAB_MASKS)
        UpdateMasksTab();

    MeshManager* meshes = project->GetMeshManager();
    const bool busy = meshes && (meshes->GetHasRunningTasks() || meshes->GetLastCreatedByIntensity());
    if (busy)
    {
        s_meshTasksWereBusy = true;
    }
    else if (s_meshTasksWereBusy)
    {
        Core* core = GetCore();
        VRSelector* selector = core ? core->GetVRSelector() : nullptr;
        if (!(selector && selector->ShouldUseVirtualDisplay()))
            if (RoiToolLogic* logic = Logic())
                logic->OnSurfacesReady(true);
        s_meshTasksWereBusy = false;
    }
}

void RoiToolMenuHandler::RefreshMenu()
{
    if (!m_menuRoot)
        return;
    ++m_refreshCount;
    if (RoiToolScene* scene = m_tool ? m_tool->GetComponent<RoiToolScene>() : nullptr)
        scene->MarkDisplayDirty(true, true);
    if (GUIElement* list = Find("roi_list_container"))
    {
        list->ForEachChild([](GUIElement* child) { child->UnregisterEvents(); });
        list->DeleteChildren();
    }
    if (m_currentTab == ROI_TAB_MASKS)
        RefreshMasks();
    if (m_currentTab == ROI_TAB_MESHES)
    {
        RefreshMeshes();
    }
    else if (m_currentTab == ROI_TAB_PROOF)
    {
        const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
        const std::shared_ptr<MaskProofLogger> logger = renderer ? renderer->GetMaskProofLogger() : nullptr;
        UpdateLoggingButtons(logger ? logger->GetSessionState() : MaskProofLogger::SESSION_NONE);
    }
    else
    {
        RefreshGeneral();
    }
}

// ---------------------------------------------------------------- General

bool RoiToolMenuHandler::OnGeneralAction(const QX::BasicEvents::GUIAction& event, bool& other)
{
    const std::string& action = event.m_action;
    VoxelProject* project = Project();
    ROIManager* roi = Roi();
    OctreeDriver* octree = Octree();
    if (action == "roi")
    {
        SelectRoi(event.m_argument, other);
    }
    else if (action == "lock_roi")
    {
        if (!project)
            return true;
        if (RoiToolLogic* logic = Logic())
            logic->SetRoiLocked(event.m_isChecked);
        m_menuDirty = true;
        other = true;
        MarkMenus(roi, true, true);
    }
    else if (action == "save_new_roi")
    {
        if (!roi)
            return true;
        roi->SaveRoiMeta(false);
        if (GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(Find("roi_list_container")))
            list->SetScrollOffset(list->GetInternalLength());
        m_menuDirty = true;
        other = true;
    }
    else if (action == "mask")
    {
        long id = 0;
        if (!project || !ParseDecimal(event.m_argument, id, "mask id"))
            return true;
        // Mask ids are 16 bits; 0 and ids beyond them name no mask.
        if (id < 1 || id > 65535)
        {
            Print(PRINT_WARNING, "RoiToolMenuHandler: mask id %ld is outside 1 to 65535; ignored.", id);
            return true;
        }
        project->SetMaskID(static_cast<uint16_t>(id), false);
        m_menuDirty = true;
        other = true;
    }
    else if (action == "dilate_current" || action == "show_thresholded_masks")
    {
        SaveBool(action == "dilate_current" ? "dilateCurrentMask" : "showThresholdedMasks", event.m_isChecked);
        other = true;
    }
    else if (action == "deselect_roi")
    {
        DeselectRoi(other);
    }
    else if (action == "delete_roi" || action == "delete_mask")
    {
        Core* core = GetCore();
        MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
        if (!menus || (action == "delete_roi" && !project))
            return true;
        const std::weak_ptr<bool> alive = m_alive;
        std::function<void()> remove;
        if (action == "delete_roi")
            remove = [this, alive] {
                if (alive.expired())
                    return;
                VoxelProject* current = Project();
                ROIManager* manager = current ? current->GetROIManager() : nullptr;
                if (!manager)
                    return;
                manager->EraseROI(manager->GetSelectedRoiID(), false);
                manager->SelectRoiByID(0);
                ClearRegionPlot(current);
            };
        else
            remove = [this, alive, id = event.m_argument] {
                if (!alive.expired())
                    DeleteCurrentMask(id);
            };
        menus->ShowPrompt("This cannot be undone.", action == "delete_roi" ? "Delete ROI?" : "Delete mask?",
                          "Cancel", "Delete", "", [] {}, remove, nullptr);
    }
    else if (action == "fix_res")
    {
        if (!project || !roi || !octree)
            return true;
        if (!roi->GetEnableResizingForMaskOctree())
        {
            octree->SetResolutionMode(event.m_isChecked ? 1 : 0);
            octree->UpdateMaxFixedLevelByRoi(roi->GetMin(), roi->GetMax());
            octree->UpdateFixedLevel(octree->GetFixedLevel(), true);
        }
        m_menuDirty = true;
        other = true;
        MarkMenus(roi, true, true);
    }
    else if (action == "set_max_block_level")
    {
        if (!project || !roi || !octree)
            return true;
        if (!roi->GetEnableResizingForMaskOctree())
        {
            const int wanted = static_cast<int>(event.m_value);
            octree->UpdateFixedLevel(wanted - 1, true);
            if (octree->GetFixedLevel() + 1 != wanted)
                ShowText(octree->GetResolutionMode() == 1
                             ? "Higher levels are prohibited due to the ROI's dimensions."
                             : "Higher levels are prohibited.\nEnable the \"Fixed\" mode and try again.",
                         kRefusalMs);
        }
        m_menuDirty = true;
        other = true;
        MarkMenus(roi, true, true);
    }
    else if (action == "select_dilate_channel")
    {
        long channel = 0;
        if (!roi || !ParseDecimal(event.m_argument, channel, "dilation channel"))
            return true;
        roi->SetMaskDilateChannel(static_cast<int>(channel));
        m_menuDirty = true;
        other = true;
    }
    else if (action == "select_dilate_direction")
    {
        long direction = 0;
        if (!ParseDecimal(event.m_argument, direction, "dilation direction"))
            return true;
        ConfigManager::SetIntVariable("dilateDirLock", static_cast<int>(direction));
        m_menuDirty = true;
        other = true;
    }
    else
    {
        return false;
    }
    return true;
}

void RoiToolMenuHandler::SavePendingMaskBlocks()
{
    ROIManager* roi = Roi();
    OctreeDriver* octree = Octree();
    if (!roi || !octree)
        return;
    octree->AppendMaskOctreeIndex(true);
    for (uint32_t block = octree->GetNextMaskBlockToSave(); block != kNoBlock; block = octree->GetNextMaskBlockToSave())
        roi->SaveMaskBlock(static_cast<int>(block), true);
}

void RoiToolMenuHandler::SelectRoi(const std::string& argument, bool& other)
{
    VoxelProject* project = Project();
    ROIManager* roi = Roi();
    OctreeDriver* octree = Octree();
    long parsed = 0;
    if (!project || !roi || !octree || !ParseDecimal(argument, parsed, "ROI id"))
        return;
    const int id = static_cast<int>(parsed);
    if (const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer())
        renderer->ClearDilationRequest();
    if (id == roi->GetSelectedRoiID())
        return;
    SavePendingMaskBlocks();
    if (octree->GetIsSavingMaskBlock())
    {
        ShowText(kSavingBlocks, kRefusalMs);
        return;
    }
    octree->ClearMaskNodes(false, false);
    if (id < 0)
    {
        project->SetMaskID(std::min<uint16_t>(roi->GetMaskID(), 16), true);
        roi->SetMaskEditMode(RoiToolLogic::MODE_PAINT);
        MarkMenus(roi, true, true);
    }
    roi->SelectRoiByID(id);
    Core* core = GetCore();
    if (MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr)
        client->UpdateROI(roi->GetMin(), roi->GetMax(), true, id < 0);
    octree->UpdateMaxFixedLevelByRoi(roi->GetMin(), roi->GetMax());
    m_menuDirty = true;
    other = true;
    DispatchShowMaskOctree(core ? core->GetMenuStateMachine() : nullptr, true);
}

void RoiToolMenuHandler::DeselectRoi(bool& other)
{
    VoxelProject* project = Project();
    ROIManager* roi = Roi();
    OctreeDriver* octree = Octree();
    if (!project || !roi || !octree)
        return;
    if (octree->GetIsSavingMaskBlock())
    {
        ShowText(kSavingBlocks, kRefusalMs);
        return;
    }
    if (const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer())
        renderer->ClearDilationRequest();
    roi->SelectRoiByID(0);
    ClearRegionPlot(project);
    Core* core = GetCore();
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (menus)
        menus->SetAreHiddenToolsDirty(true);
    SavePendingMaskBlocks();
    octree->ClearMaskNodes(false, false);
    m_menuDirty = true;
    other = true;
    DispatchShowMaskOctree(menus, false);
}

void RoiToolMenuHandler::RefreshGeneral()
{
    VoxelProject* project = Project();
    ROIManager* roi = Roi();
    OctreeDriver* octree = Octree();
    const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    GUIElement* resetButton = Find("roi_reset_button");
    GUIElement* deleteButton = Find("roi_delete_button");
    if (!project || !roi || !octree)
    {
        SetButton(resetButton, false, "Accent", "InactiveLightGray");
        SetButton(deleteButton, false, "Accent", "InactiveLightGray");
        return;
    }
    const bool masksShown = renderer && renderer->GetMasksEnabled();
    const bool locked = roi->GetLocked();
    const bool resizing = roi->GetEnableResizingForMaskOctree();
    const bool fixedShown = masksShown && octree->GetIsLevelFixed();
    const bool lockShown = masksShown && locked && !resizing;
    SetChecked(Find("lock_roi_checkbox"), lockShown);
    GUIElement* fixed = Find("fixed_res_checkbox");
    Show(fixed, lockShown);
    SetChecked(fixed, fixedShown);
    const int level = octree->GetFixedLevel() + 1;
    if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(Find("max_resolution_slider")))
    {
        Show(slider, lockShown);
        slider->SetRange(1.0f, static_cast<float>(project->GetProjectFile().GetPyramidHeight() + 1) + 0.5f);
        slider->SetIncrement(1.0f);
        const float value = slider->GetValue();
        if (!(value >= static_cast<float>(level) && value < static_cast<float>(level + 1)))
            slider->SetValue(static_cast<float>(level));
    }
    SetLabelInFont(Find("resolution_value"), std::to_string(level));
    SetButton(Find("roi_save_button"), locked && roi->GetSelectedRoiID() == 0 && !resizing, "Accent",
              "InactiveLightGray");
    SetButton(deleteButton, masksShown, "Accent", "InactiveLightGray");
    // The delete button sends the current mask's id.
    if (GUIButton* button = dynamic_cast<GUIButton*>(deleteButton))
        button->SetArgument(std::to_string(roi->GetMaskID()));
    RefreshRoiRows();
    if (roi->GetSelectedRoiID() != 0 || (masksShown && locked))
    {
        SetButton(resetButton, true, "Accent", "InactiveLightGray");
        SetButton(deleteButton, true, "Accent", "InactiveLightGray");
    }
    else if (!(renderer && renderer->HasPaintRequest()))
    {
        SetButton(resetButton, false, "Accent", "InactiveLightGray");
        SetButton(deleteButton, false, "Accent", "InactiveLightGray");
    }
}

void RoiToolMenuHandler::RefreshRoiRows()
{
    ROIManager* roi = Roi();
    GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(Find("roi_list_container"));
    if (!roi || !list || !m_roiItemTemplate)
        return;
    Core* core = GetCore();
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    QX::EventManager* events = menus ? menus->GetEventManager() : nullptr;
    const uint64_t mask = IsPrimary() ? kToolMenuRightMask : kToolMenuLeftMask;
    const int selected = roi->GetSelectedRoiID();
    const std::vector<ROIManager::RoiMeta> records = roi->GetRoiList();
    for (size_t i = 0; i < records.size(); ++i)
    {
        const int id = records[i].id;
        GUIElement* row = m_roiItemTemplate->Clone();
        row->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, static_cast<float>(i) * kRowStep);
        GUIElement* button = row->FindElement("item_root");
        if (GUIButton* acting = dynamic_cast<GUIButton*>(button))
            acting->SetArgument(std::to_string(id));
        const std::string name = id >= 1 ? "#" + std::to_string(id) : "OV#" + std::to_string(std::abs(id));
        SetLabel(row->FindElement("item_name"), "<b>" + name + "</b>");
        if (button)
        {
            SetColour(button, Colour(id == selected ? "Background" : "Transparent"));
            button->SetName("item_root_" + std::to_string(id));
        }
        if (events)
            row->RegisterEvents(events, mask);
        list->AddChild(row);
    }
    list->SetInternalLength(kRowStep * static_cast<float>(records.size()));
    list->SetDragThreshold(0.2f);
    list->SetSnapSpacing(kRowStep);
}

// ---------------------------------------------------------------- Masks

bool RoiToolMenuHandler::CurrentMaskExists()
{
    ROIManager* roi = Roi();
    if (!roi)
        return false;
    const uint16_t id = roi->GetMaskID();
    return roi->GetNextUnusedMaskID(static_cast<uint16_t>(id - 1)) != id;
}

bool RoiToolMenuHandler::OnMasksAction(const QX::BasicEvents::GUIAction& event, bool& other)
{
    const std::string& action = event.m_action;
    VoxelProject* project = Project();
    ROIManager* roi = Roi();
    if (action == "mask_blank")
    {
        SaveBool("maskBlank", event.m_isChecked);
        other = true;
    }
    else if (action == "erase_current" || action == "overwrite_existing_only")
    {
        const bool erase = action == "erase_current";
        const char* own = erase ? "eraseCurrentMask" : "overwriteExistingMaskOnly";
        const char* opposite = erase ? "overwriteExistingMaskOnly" : "eraseCurrentMask";
        // The opposite one goes off first, so that no report sees both on.
        if (event.m_isChecked && ConfigManager::GetBoolVariable(opposite))
        {
            SaveBool(opposite, false);
            m_menuDirty = true;
        }
        SaveBool(own, event.m_isChecked);
        other = true;
    }
    else if (action == "view_mask_colors")
    {
        const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
        if (!project || !renderer || project->GetFrameCount() > 1)
            return true;
        renderer->SetShowMaskColors(event.m_isChecked);
        Core* core = GetCore();
        if (MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr)
            client->UpdateShowHideMasks(4 | (renderer->GetShowMaskedVoxels() ? 8 : 0) |
                                        (renderer->GetShowUnmaskedVoxels() ? 16 : 0) | (event.m_isChecked ? 32 : 0));
        other = true;
    }
    else if (action == "brush_option")
    {
        long type = 0;
        if (ParseDecimal(event.m_argument, type, "brush type"))
            ConfigManager::SetIntVariable("ROIBrushType", static_cast<int>(type));
    }
    else if (action == "flat_brush")
    {
        const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
        if (!renderer)
            return true;
        renderer->SetFlatStroke(event.m_isChecked);
        MarkMenus(roi, true, true);
    }
    else if (action == "trim_current_mask")
    {
        Core* core = GetCore();
        if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
        {
            const std::weak_ptr<bool> alive = m_alive;
            menus->ShowPrompt("This cannot be undone.", "Trim current mask?", "Cancel", "Trim", "", [] {},
                              [this, alive] {
                                  if (alive.expired())
                                      return;
                                  if (OctreeDriver* octree = Octree())
                                      octree->SetCullMask(true);
                              },
                              nullptr);
        }
    }
    else if (action == "next_mask" || action == "previous_mask")
    {
        if (!project || !roi)
            return true;
        const uint16_t id = roi->GetMaskID();
        const uint16_t next = action == "next_mask" ? static_cast<uint16_t>(id == 65535 ? 1 : id + 1)
                                                    : static_cast<uint16_t>(id == 1 ? 65535 : id - 1);
        project->SetMaskID(next, false);
        MarkMenus(roi, true, true);
    }
    else if (action == "rename_mask" || action == "reset_mask_name")
    {
        if (project)
            RenameOrReset(action == "rename_mask", other);
    }
    else if (action == "toggle_mask_visibility")
    {
        if (project)
            ToggleMaskVisibility(other);
    }
    else if (action == "set_mask_color")
    {
        if (project)
            OpenColorPicker();
    }
    else
    {
        return false;
    }
    return true;
}

void RoiToolMenuHandler::RenameOrReset(bool rename, bool& other)
{
    ROIManager* roi = Roi();
    if (!roi)
        return;
    if (!CurrentMaskExists())
    {
        ShowText(rename ? "Only existing masks can be renamed.<n>Apply this mask to some region before renaming."
                        : "Only existing mask names can be reset.",
                 kRefusalMs);
        m_menuDirty = true;
        other = true;
        if (RoiToolLogic* logic = Logic())
            logic->RefreshMaskDisplay(true, true);
        return;
    }
    const uint16_t id = roi->GetMaskID();
    Core* core = GetCore();
    const std::weak_ptr<bool> alive = m_alive;
    if (rename)
    {
        VoicePrompt* voice = core ? core->GetVoicePrompt() : nullptr;
        if (!voice)
            return;
        voice->SetCancelLabel("Cancel");
        voice->SetAcceptLabel("Save");
        voice->SetPrompt("Dictate new name:");
        voice->SetTimeThreshold(2.0f);
        voice->SetAcceptCallback([this, alive, id] {
            if (!alive.expired())
                RenameCurrentMask(id);
        });
        voice->SetTextFilter([](const std::string& text) {
            std::string kept;
            for (char c : text)
                if (!std::strchr("\\/:*\"<>|.", c))
                    kept += c;
            return kept;
        });
        voice->Show();
        return;
    }
    if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
        menus->ShowPrompt("This cannot be undone.", "Reset current mask name?", "Cancel", "Reset", "", [] {},
                          [this, alive, id] {
                              if (!alive.expired())
                                  ResetCurrentMaskName(id);
                          },
                          nullptr);
}

void RoiToolMenuHandler::ToggleMaskVisibility(bool& other)
{
    ROIManager* roi = Roi();
    if (!roi)
        return;
    if (!CurrentMaskExists())
    {
        ShowText("Only existing masks can be hidden.<n>Apply this mask to some region before hiding.", kRefusalMs);
        return;
    }
    const uint16_t id = roi->GetMaskID();
    uint32_t colour = roi->GetMaskColorByID(id);
    const bool hidden = (colour & kHiddenBit) != 0;
    Show(Find("current_mask_hidden"), !hidden);
    colour = hidden ? colour & ~kHiddenBit : colour | kHiddenBit;
    if (const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer())
        renderer->SetMaskColor(id, Rgba(colour));
    roi->SetMaskColorByID(colour, id);
    Core* core = GetCore();
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    if (client && client->IsActiveState())
        client->UpdateMaskTexelByID({{id, colour}});
    m_menuDirty = true;
    other = true;
    if (RoiToolLogic* logic = Logic())
        logic->RefreshMaskDisplay(true, true);
}

void RoiToolMenuHandler::OpenColorPicker()
{
    SetterPromptState& state = s_setterPromptState;
    state.counts[0] = state.counts[1] = state.counts[2] = 1;
    m_customColors.clear();
    for (int32_t packed : GetCustomColorsFromConfig())
    {
        const uint32_t c = static_cast<uint32_t>(packed);
        m_customColors.emplace_back(static_cast<float>(c & 0xFFu) / 255.0f,
                                    static_cast<float>((c >> 8) & 0xFFu) / 255.0f,
                                    static_cast<float>((c >> 16) & 0xFFu) / 255.0f);
    }
    Core* core = GetCore();
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (!menus)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    menus->ShowSetterPrompt(
        "ColorPickerPrompt.xml", [] {},
        [this, alive] {
            if (!alive.expired())
                AcceptPickedColor();
        },
        [this, alive](const QX::BasicEvents::GUIAction& action) {
            if (!alive.expired())
                UpdateColorPicker(action);
        });
    state.hueColor = glm::vec3(1.0f, 0.0f, 0.0f);
    state.pickedColor = glm::vec3(1.0f, 0.0f, 0.0f);
    state.cursor = glm::vec2(1.0f, 0.0f);
    menus->UpdateSetterPromptParameter({"HueSlider", {0.0f}}, 0);
    menus->UpdateSetterPromptParameter({"ColorPickerCursor", {1.0f, 0.5f}}, 1);
    menus->UpdateSetterPromptParameter({"ColorPicker", {1.0f, 0.0f, 0.0f}}, 2);
    menus->UpdateSetterPromptParameter({"ColorPreview", {1.0f, 0.0f, 0.0f, 1.0f}}, 3);
    for (size_t i = 0; i < m_customColors.size(); ++i)
    {
        const glm::vec3& c = m_customColors[i];
        menus->UpdateSetterPromptParameter({"ColorPreviewSave_" + std::to_string(i), {c.r, c.g, c.b, 1.0f}}, 3);
    }
    if (VirtualDisplay* display = core->GetVirtualDisplay())
        display->SetPromptHeight(0.4375f, true);
}

void RoiToolMenuHandler::RefreshMasks()
{
    const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    ROIManager* roi = Roi();
    if (Project() && roi)
    {
        SetChecked(Find("flat_brush_checkbox"), renderer && renderer->GetFlatStroke());
        SetChecked(Find("mask_blank_checkbox"), ConfigManager::GetBoolVariable("maskBlank"));
        SetChecked(Find("erase_current_checkbox"), ConfigManager::GetBoolVariable("eraseCurrentMask"));
        SetChecked(Find("overwrite_existing_only_checkbox"),
                   ConfigManager::GetBoolVariable("overwriteExistingMaskOnly"));
        const bool hidden = (roi->GetMaskColorByID(roi->GetMaskID()) & kHiddenBit) != 0;
        SetChecked(Find("mask_visibility_checkbox"), !hidden);
        if (GUIElement* marker = Find("current_mask_hidden"))
            marker->m_visible = hidden;
    }
    const int brush = ConfigManager::GetIntVariable("ROIBrushType");
    if (brush == 0 || brush == 1)
        if (GUIRadioButton* radio = dynamic_cast<GUIRadioButton*>(Find("radio_buttons_brush_options")))
            radio->SetSelectedIndex(brush);
}

void RoiToolMenuHandler::UpdateMasksTab()
{
    const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    ROIManager* roi = Roi();
    if (!roi)
        return;
    if (GUICheckBox* colours = dynamic_cast<GUICheckBox*>(Find("view_mask_colors_checkbox")))
    {
        colours->SetChecked(renderer && renderer->GetShowMaskColors());
        colours->SetEnabled(renderer && renderer->GetMasksEnabled());
    }
    const uint16_t id = roi->GetMaskID();
    const uint32_t stored = roi->GetMaskColorByID(id);
    glm::vec4 colour;
    if (stored != 0)
        colour = glm::vec4(stored & 0xFFu, (stored >> 8) & 0xFFu, (stored >> 16) & 0xFFu, 255.0f);
    else
        colour = GetVec4Color(id == 0 ? 0 : ((static_cast<int>(id) - 1) % 24) + 1);
    SetColour(Find("current_mask_swatch"), colour / 255.0f);
    SetLabel(Find("current_mask_label"), roi->GetMaskNameByID(id));
}

// ---------------------------------------------------------------- Meshes

bool RoiToolMenuHandler::OnMeshesAction(const QX::BasicEvents::GUIAction& event, bool& other)
{
    const std::string& action = event.m_action;
    VoxelProject* project = Project();
    MeshManager* meshes = Meshes();
    if (action == "positive_mask")
    {
        SaveBool("positiveMask", event.m_isChecked);
        if (!event.m_isChecked)
        {
            SaveBool("mcSingleMask", false);
            m_menuDirty = true;
        }
        other = true;
    }
    else if (action == "MC_Chn")
    {
        long channel = 0;
        if (!project || !meshes || !ParseDecimal(event.m_argument, channel, "channel"))
            return true;
        GUIElement* list = Find("MC_CheckboxList");
        const auto check = [list](int index, bool checked) {
            if (list && index >= 0 && static_cast<size_t>(index) < list->GetChildren().size())
                list->ApplyToChild(index, [checked](GUIElement* child) { SetChecked(child, checked); });
        };
        check(2 * meshes->GetMarchingCubesChannel(), false);
        meshes->SetMarchingCubesChannel(static_cast<int>(channel));
        check(2 * static_cast<int>(channel), true);
        other = true;
    }
    else if (action == "mc_segmentations")
    {
        if (!project || !meshes)
            return true;
        meshes->SetCreateByIntensity(event.m_isChecked);
        if (event.m_isChecked)
        {
            SaveBool("mcConnectedComponents", false);
            SaveBool("mcSingleMask", false);
            m_menuDirty = true;
        }
        other = true;
    }
    else if (action == "mc_singleMask")
    {
        if (!project || !meshes)
            return true;
        if (event.m_isChecked)
        {
            SaveBool("mcSingleMask", true);
            SaveBool("positiveMask", true);
            SaveBool("mcConnectedComponents", false);
            meshes->SetCreateByIntensity(false);
            m_menuDirty = true;
        }
        else
        {
            SaveBool("mcSingleMask", false);
        }
        other = true;
    }
    else if (action == "separate_components")
    {
        SaveBool("mcConnectedComponents", event.m_isChecked);
        if (project && meshes)
        {
            if (event.m_isChecked)
            {
                if (meshes->GetCreateByIntensity())
                    meshes->SetCreateByIntensity(false);
                SaveBool("mcSingleMask", false);
                m_menuDirty = true;
            }
            other = true;
        }
    }
    else if (action == "simplify_mesh")
    {
        SaveBool("mcSimpl", event.m_isChecked);
        other = true;
    }
    else if (action == "mc_sliders")
    {
        MeshSlider(event);
        other = true;
    }
    else if (action == "create_mesh" || action == "create_supervoxels")
    {
        Core* core = GetCore();
        MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
        if (!menus)
            return true;
        const bool surfaces = action == "create_mesh";
        const std::weak_ptr<bool> alive = m_alive;
        menus->ShowPrompt(surfaces ? "This might take a while." : "This will overwrite existing masks.",
                          surfaces ? "Create surfaces?" : "Create supervoxels?", "Cancel", "Create", "", [] {},
                          [this, alive, surfaces] {
                              if (alive.expired())
                                  return;
                              if (surfaces)
                                  CreateSurfaces();
                              else
                                  CreateSupervoxels();
                          },
                          nullptr);
    }
    else
    {
        return false;
    }
    return true;
}

void RoiToolMenuHandler::MeshSlider(const QX::BasicEvents::GUIAction& event)
{
    if (event.m_argument == "mc_smoothness")
    {
        const int smoothness = Round(std::clamp(event.m_value, 0.0f, 12.0f));
        ConfigManager::SetFloatVariable("mcSmoothness", static_cast<float>(smoothness));
        SetLabelInFont(Find("smoothness_selection_label"), std::to_string(smoothness));
    }
    else if (event.m_argument == "mc_depth")
    {
        const float depth = std::clamp(event.m_value, 0.0f, 2.0f);
        ConfigManager::SetFloatVariable("mcDepth", depth);
        ShowDepthLabel(depth);
    }
}

void RoiToolMenuHandler::ShowDepthLabel(float depth)
{
    VoxelProject* project = Project();
    const int height = project ? project->GetProjectFile().GetPyramidHeight() : 0;
    const int n = Round(depth * static_cast<float>(height) * 0.5f + 1.0f);
    SetLabelInFont(Find("depth_selection_label"), std::to_string(n));
    if (GUIElement* warning = Find("precision_warning_text"))
        warning->m_visible = n > 2;
}

void RoiToolMenuHandler::RefreshMeshes()
{
    VoxelProject* project = Project();
    MeshManager* meshes = Meshes();
    SetChecked(Find("positive_mask_checkbox"), ConfigManager::GetBoolVariable("positiveMask"));
    SetChecked(Find("components_checkbox"), ConfigManager::GetBoolVariable("mcConnectedComponents"));
    SetChecked(Find("simpl_checkbox"), ConfigManager::GetBoolVariable("mcSimpl"));
    SetChecked(Find("single_mask_checkbox"), ConfigManager::GetBoolVariable("mcSingleMask"));
    SetChecked(Find("seg_checkbox"), project && meshes && meshes->GetCreateByIntensity());
    const float smoothness = ConfigManager::GetFloatVariable("mcSmoothness");
    if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(Find("mc_smoothness_slider")))
        slider->SetValue(smoothness);
    SetLabelInFont(Find("smoothness_selection_label"), std::to_string(static_cast<int>(smoothness)));
    const float depth = ConfigManager::GetFloatVariable("mcDepth");
    GUIValueSlider* depthSlider = dynamic_cast<GUIValueSlider*>(Find("mc_depth_slider"));
    if (depthSlider)
        depthSlider->SetValue(depth);
    ShowDepthLabel(depth);
    const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    OctreeDriver* octree = Octree();
    if (depthSlider)
        depthSlider->m_visible =
            !(project && renderer && renderer->GetMasksEnabled() && octree && octree->GetIsLevelFixed());

    GUIElement* list = Find("MC_CheckboxList");
    GUIElement* single = Find("MC_Segmentation");
    const int channels = project ? project->GetChannelCount() : 0;
    if (single)
        single->SetActive(project && channels == 1);
    if (!project)
    {
        if (list)
            list->m_visible = false;
        if (single)
            single->m_visible = false;
        return;
    }
    if (channels == 1)
    {
        if (list)
            list->m_visible = false;
        if (single)
            single->m_visible = true;
        return;
    }
    if (single)
        single->m_visible = false;
    if (!list)
        return;
    list->m_visible = true;
    const int chosen = meshes ? meshes->GetMarchingCubesChannel() : 0;
    const int count = std::min<int>(8, static_cast<int>(list->GetChildren().size()));
    for (int i = 0; i < count; ++i)
        list->ApplyToChild(i, [&](GUIElement* child) {
            child->m_visible = i / 2 < channels;
            if (child->m_visible && i % 2 == 0)
                SetChecked(child, i == 2 * chosen);
        });
}

void RoiToolMenuHandler::UpdateMeshCountLabel()
{
    MeshManager* meshes = Meshes();
    OctreeDriver* octree = Octree();
    if (!meshes || !meshes->GetCreateByIntensity())
        return;
    const bool running = meshes->GetHasRunningTasks();
    if (!m_meshCountShown && running)
    {
        const size_t n = octree ? octree->GetIntensityList().size() : 0;
        SetLabel(Find("mc_seg_count_label"), std::to_string(n) + " meshes will be created.");
        m_meshCountShown = true;
    }
    else if (m_meshCountShown && !running)
    {
        SetLabel(Find("mc_seg_count_label"), "");
        m_meshCountShown = false;
    }
}

// ---------------------------------------------------------------- Proof

bool RoiToolMenuHandler::OnProofAction(const QX::BasicEvents::GUIAction& event)
{
    const std::string& action = event.m_action;
    if (action == "start_logging")
        StartLogging();
    else if (action == "stop_logging")
        StopLogging();
    else if (action == "pause_logging")
        PauseLogging();
    else if (action == "create_proofreading_rois")
        CreateProofreadingRois();
    else
        return false;
    return true;
}

uint16_t RoiToolMenuHandler::SessionMaskCount()
{
    VoxelProject* project = Project();
    OctreeDriver* octree = Octree();
    if (!project || !octree)
        return 0;
    const boost::filesystem::path folder = project->GetProjectFile().GetPathToOrvFile().parent_path();
    const boost::filesystem::path stem = boost::filesystem::path(project->GetPathToProjectFile()).stem();
    const boost::filesystem::path maskFile = folder / (stem.string() + ".ovk");
    if (!QX::FileSystem::IsFile(maskFile, QX::Location::WorkingDir))
        return 0;
    return static_cast<uint16_t>(octree->GetMaskIDCount());
}

void RoiToolMenuHandler::StartLogging()
{
    VoxelProject* project = Project();
    const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    if (!project || !renderer)
    {
        ShowText("No project open. Aborting.", kProofMs);
        return;
    }
    const uint16_t count = SessionMaskCount();
    const std::shared_ptr<MaskProofLogger> logger = renderer->GetMaskProofLogger();
    if (!logger)
        return;
    switch (logger->GetSessionState())
    {
        case MaskProofLogger::SESSION_NONE:
        {
            const std::string name = "MaskProofing_" +
                                     QX::SafePath::ReplaceSeparatorsAndControls(project->GetProjectName()) + "_" +
                                     QX::FileSystem::GenDateTimeSecStr();
            if (logger->BeginSession(name, count))
                ShowText("Proofing session started.", kProofMs);
            SetLabel(Find("total_additions_label"), std::string(kLabelPrefix) + "Total Additions: " + kLabelSuffix);
            UpdateLoggingButtons(MaskProofLogger::SESSION_RUNNING);
            break;
        }
        case MaskProofLogger::SESSION_PAUSED:
            if (logger->UnpauseSession())
                ShowText("Proofing session unpaused.", kProofMs);
            UpdateLoggingButtons(MaskProofLogger::SESSION_RUNNING);
            break;
        default: break;
    }
}

void RoiToolMenuHandler::StopLogging()
{
    const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    const std::shared_ptr<MaskProofLogger> logger = renderer ? renderer->GetMaskProofLogger() : nullptr;
    if (!Project() || !logger)
        return;
    if (logger->EndSession(SessionMaskCount()))
        ShowText("Proofing session finished.", kProofMs);
    UpdateLoggingButtons(MaskProofLogger::SESSION_NONE);
    SetLabel(Find("total_additions_label"), std::string(kLabelPrefix) + "Total Additions: " + kLabelSuffix +
                                                std::to_string(logger->GetTotalAdditions()));
}

void RoiToolMenuHandler::PauseLogging()
{
    const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    const std::shared_ptr<MaskProofLogger> logger = renderer ? renderer->GetMaskProofLogger() : nullptr;
    if (!Project() || !logger)
        return;
    if (logger->PauseSession())
        ShowText("Proofing session paused.", kProofMs);
    UpdateLoggingButtons(MaskProofLogger::SESSION_PAUSED);
}

void RoiToolMenuHandler::CreateProofreadingRois()
{
    if (!Project())
    {
        ShowText("Open a project before creating ROIs.", kProofMs);
        return;
    }
    SetterPromptState& state = s_setterPromptState;
    state.counts[0] = state.counts[1] = state.counts[2] = 1;
    Core* core = GetCore();
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (!menus)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    menus->ShowSetterPrompt(
        "ProofreadingDivisionPrompt.xml", [] {},
        [this, alive] {
            if (alive.expired())
                return;
            ROIManager* roi = Roi();
            if (!roi)
                return;
            const SetterPromptState& counts = s_setterPromptState;
            roi->CreateProofreadingROIs(glm::ivec3(counts.counts[0], counts.counts[1], counts.counts[2]));
            ShowText("Created proofreading ROIs.", kProofMs);
        },
        [this, alive](const QX::BasicEvents::GUIAction& action) {
            if (!alive.expired())
                UpdateDivisionCounts(action);
        });
}

void RoiToolMenuHandler::UpdateLoggingButtons(int state)
{
    bool start = false, stop = false, pause = false;
    switch (state)
    {
        case MaskProofLogger::SESSION_RUNNING: stop = pause = true; break;
        case MaskProofLogger::SESSION_PAUSED: start = stop = true; break;
        case MaskProofLogger::SESSION_NONE: start = true; break;
        default:
            Print(PRINT_WARNING,
                  "Encountered unknown session state value in RoiToolMenuHandler::UpdateLoggingButtons()");
            PrintFunc("File:%s\nline:%d\n", kRoiToolMenuHandlerSourceName, __LINE__);
            return;
    }
    SetButton(Find("start_logging_button"), start, "AccentDark", "InactiveButton");
    SetButton(Find("stop_logging_button"), stop, "AccentDark", "InactiveButton");
    SetButton(Find("pause_logging_button"), pause, "AccentDark", "InactiveButton");
}

std::string RoiToolMenuHandler::SessionTimeText(double seconds)
{
    const long long t = std::llround(seconds);
    const long long s = t % 60, m = (t % 3600) / 60, h = t / 3600;
    if (h != 0)
        return std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(s);
    if (m != 0)
        return std::to_string(m) + ":" + std::to_string(s);
    return std::to_string(s) + "s";
}

void RoiToolMenuHandler::UpdateProofTab()
{
    const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    const std::shared_ptr<MaskProofLogger> logger = renderer ? renderer->GetMaskProofLogger() : nullptr;
    if (!logger || logger->GetSessionState() == MaskProofLogger::SESSION_NONE)
        return;
    const std::string prefix = kLabelPrefix;
    SetLabel(Find("session_time_label"),
             prefix + "Session Time: " + kLabelSuffix + SessionTimeText(logger->GetSessionDuration()));
    SetLabel(Find("merge_count_label"),
             prefix + "Merge Count: " + kLabelSuffix + std::to_string(logger->GetMergeCount()));
    SetLabel(Find("deletion_count_label"),
             prefix + "Deletions Count: " + kLabelSuffix + std::to_string(logger->GetDeletionCount()));
}

// ---------------------------------------------------------------- prompt answers

void RoiToolMenuHandler::CreateSurfaces()
{
    VoxelProject* project = Project();
    if (!project)
        return;
    float smoothness = 0.0f, depth = 0.0f;
    if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(Find("mc_smoothness_slider")))
        smoothness = static_cast<float>(Round(slider->GetValue()));
    if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(Find("mc_depth_slider")))
        depth = std::clamp(slider->GetValue(), 0.0f, 2.0f);
    ConfigManager::SetFloatVariable("mcSmoothness", smoothness);
    ConfigManager::SetFloatVariable("mcDepth", depth);
    MarkOtherMenuDirty();
    ROIManager* roi = project->GetROIManager();
    MeshManager* meshes = project->GetMeshManager();
    if (!roi || !meshes)
        return;
    if (!roi->IsRoiValid())
    {
        Print(PRINT_INFO, "[[[[[[[[[[[[[[Invalid ROI]]]]]]]]]]]]]]");
        return;
    }
    if (meshes->GetHasRunningTasks())
    {
        Print(PRINT_INFO, "[[[[[[[[[[[[[[Waiting on previous tasks.]]]]]]]]]]]]]]");
        return;
    }
    if (!roi->GetLocked())
        return;
    meshes->SetMarchingCubesSmoothness(static_cast<int>(smoothness));
    const int height = project->GetProjectFile().GetPyramidHeight();
    meshes->SetMarchingCubesDepth(Round(static_cast<float>(height) * depth * 0.5f));
    if (meshes->GetCreateByIntensity())
    {
        project->CreateMeshByIntensity();
        meshes->SetLastCreatedByIntensity(true);
    }
    else
    {
        project->CreateMesh();
    }
    Core* core = GetCore();
    if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
        menus->SetAreHiddenToolsDirty(true);
    roi->SetLocked(true);
    if (!roi->GetShowRoi())
    {
        const std::pair<glm::vec3, glm::vec3> box = project->GetTransformation()->GetBoundingBox();
        roi->SetRoiBB(box.first, box.second, true);
        roi->SetIsRoiDrawn(true);
        roi->SetPerformRoi(true);
    }
    if (RoiToolLogic* logic = Logic())
        logic->RequestSurfaces();
}

void RoiToolMenuHandler::CreateSupervoxels()
{
    VoxelProject* project = Project();
    ROIManager* roi = Roi();
    if (!project || !roi)
        return;
    ProjectIO::Project file = project->GetProjectFile();
    const glm::vec3 stack = project->GetStackSize();
    const glm::vec3 voxel = file.GetVoxelSize();
    const glm::vec3 origin = (stack * 0.5f + roi->GetMin()) / voxel;
    const glm::vec3 size = glm::abs(origin - (stack * 0.5f + roi->GetMax()) / voxel);
    Raster block = GetCustomBlock(file, 0, file.GetPyramidHeight(), origin, size, false);
    block = block.Resize(file.GetBlockSize(), true);

    float compactness = 0.0f;
    int count = 0;
    if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(Find("segmentCompactnessSlider")))
        compactness = slider->GetValue();
    if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(Find("segmentCountSlider")))
        count = static_cast<int>(slider->GetValue());

    RenderSchemes* schemes = project->GetRenderSchemes();
    RenderSchemes::Render* render = schemes ? schemes->GetRender(schemes->GetCurrentRenderID()) : nullptr;
    const RenderSchemes::Render::Vec2Parameter* threshold = render ? render->GetVec2Parameter("Threshold") : nullptr;
    if (!threshold)
    {
        Print(PRINT_WARNING, "RoiToolMenuHandler: the current render has no \"Threshold\"; no supervoxels made.");
        return;
    }
    Show(Find("supervoxelLoadingIcon"), true);
    MarkOtherMenuDirty();

    const int channels = std::max(1, project->GetChannelCount());
    const int bytesPerChannel = static_cast<int>(block.GetBytesPerVoxel()) / channels;
    const glm::vec2 window = threshold->GetValue();
    const double scale = bytesPerChannel > 0 && bytesPerChannel <= 4
                             ? std::ldexp(1.0, 8 * bytesPerChannel) - 1.0
                             : 0.0;
    const double lo = window.x * scale, hi = window.y * scale;
    const glm::ivec3 extent = block.GetSize();
    Raster mask = Raster::ConstructEmpty(Raster::R8, extent);
    bool any = false;
    if (block.Valid() && mask.Valid())
        for (int z = 0; z < extent.z; ++z)
            for (int y = 0; y < extent.y; ++y)
            {
                const unsigned char* row = block.GetScanLinePtr(y, z);
                unsigned char* out = mask.GetScanLinePtr(y, z);
                for (int x = 0; x < extent.x; ++x)
                {
                    const unsigned char* v = row + static_cast<size_t>(x) * block.GetBytesPerVoxel();
                    bool inside = false;
                    if (bytesPerChannel == 1)
                        inside = AnyChannelInside<uint8_t>(v, channels, lo, hi);
                    else if (bytesPerChannel == 2)
                        inside = AnyChannelInside<uint16_t>(v, channels, lo, hi);
                    else if (bytesPerChannel == 4)
                        inside = AnyChannelInside<uint32_t>(v, channels, lo, hi);
                    out[x] = inside ? 1 : 0;
                    any = any || inside;
                }
            }
    if (!any)
    {
        // Nothing to label: the job ends here, and so does its icon.
        Show(Find("supervoxelLoadingIcon"), false);
        RefreshMenu();
        MarkOtherMenuDirty();
        return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    TaskManager::GetInstance()->AddTask(new TaskManager::Task(
        [this, alive, project, mask, block, voxel, compactness, count](std::function<void()>& completion) {
            const Raster labels = SLIC(block, mask, voxel, compactness, count);
            completion = [this, alive, project, labels] {
                // The project may have closed, or the region unlocked, since.
                if (alive.expired() || Project() != project || !Roi() || !Roi()->GetLocked())
                    return;
                ApplySupervoxels(labels);
            };
        }));
}

void RoiToolMenuHandler::ApplySupervoxels(const Raster& labels)
{
    Show(Find("supervoxelLoadingIcon"), false);
    VoxelProject* project = Project();
    const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    if (!project || !renderer)
        return;
    // An empty result would wipe the region's masks.
    if (!labels.Valid() || labels.GetDataSize() == 0)
    {
        Print(PRINT_INFO, "RoiToolMenuHandler: the supervoxel run gave no labels; masks left as they were.");
        return;
    }
    renderer->ResetPaintMask(false);
    if (const std::shared_ptr<Raster> paint = renderer->GetPaintMaskRaster())
        *paint = labels;
    renderer->ResetPaintMask(true);
    renderer->SetPaintRequest(true);
    project->CreateHistogram();
    project->CalculateColoc();
    if (OctreeDriver* octree = project->GetOctree())
        octree->SetCountVolume(true);
    MarkOtherMenuDirty();
}

void RoiToolMenuHandler::DeleteCurrentMask(const std::string& text)
{
    VoxelProject* project = Project();
    const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    long parsed = 0;
    if (!project || !renderer || !ParseDecimal(text, parsed, "mask id"))
        return;
    if (parsed < 0 || parsed > 65535)
    {
        Print(PRINT_WARNING, "RoiToolMenuHandler: mask id %ld is outside 0 to 65535; nothing deleted.", parsed);
        return;
    }
    const uint16_t id = static_cast<uint16_t>(parsed);
    renderer->RequestMaskClear(id);
    OctreeDriver* octree = project->GetOctree();
    if (octree && renderer->GetMasksEnabled())
    {
        // Run as a logged delete is: the next frame's edit pass reaches every drawn block, and its end marks
        // them for saving.
        renderer->SetIdPairMode(true);
        octree->ResetMaskRasterUpdated(false);
    }
    Core* core = GetCore();
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    if (client && client->IsActiveState())
    {
        client->UpdateRoiMask(DeleteMaskStroke(id));
    }
    project->CreateHistogram();
    project->CalculateColoc();
    if (octree)
        octree->SetCountVolume(true);
}

MaskStroke RoiToolMenuHandler::DeleteMaskStroke(uint16_t id)
{
    MaskStroke stroke;
    stroke.position = glm::vec3(0.0f);
    stroke.radius = 0.0f;
    stroke.inverseRotation = glm::mat4(1.0f);
    stroke.flags = id + kDeleteWholeMask;
    return stroke;
}

void RoiToolMenuHandler::ResetCurrentMaskName(uint16_t id)
{
    VoxelProject* project = Project();
    ROIManager* roi = Roi();
    if (!project || !roi)
        return;
    ProjectIO::Project file = project->GetProjectFile();
    file.ResetMaskNames(file.GetCurrentExperiment(), {id});
    roi->UpdateExistingMaskName(id, std::to_string(id));
    m_menuDirty = true;
    MarkOtherMenuDirty();
    if (RoiToolLogic* logic = Logic())
        logic->RefreshMaskDisplay(true, true);
}

void RoiToolMenuHandler::RenameCurrentMask(uint16_t id)
{
    Core* core = GetCore();
    VoicePrompt* voice = core ? core->GetVoicePrompt() : nullptr;
    VoxelProject* project = Project();
    ROIManager* roi = Roi();
    if (!voice || !project || !roi)
        return;
    const std::string text = voice->GetEnteredText();
    if (text.empty())
        return;
    ProjectIO::Project file = project->GetProjectFile();
    file.RenameMask(file.GetCurrentExperiment(), text, id);
    roi->UpdateExistingMaskName(id, text);
    m_menuDirty = true;
    MarkOtherMenuDirty();
    if (RoiToolLogic* logic = Logic())
        logic->RefreshMaskDisplay(true, true);
}

glm::vec3 RoiToolMenuHandler::HueColor(float h)
{
    glm::vec3 c;
    const float k[3] = {0.0f, 4.0f, 2.0f};
    for (int i = 0; i < 3; ++i)
    {
        float m = std::fmod(6.0f * h + k[i], 6.0f);
        if (m < 0.0f)
            m += 6.0f;
        c[i] = std::clamp(std::abs(m - 3.0f) - 1.0f, 0.0f, 1.0f);
    }
    return c;
}

glm::vec3 RoiToolMenuHandler::PickerColor(const glm::vec3& hue, const glm::vec2& cursor)
{
    const auto smooth = [](float t) { return t * t * (3.0f - 2.0f * t); };
    const float s = smooth(std::clamp((cursor.x - 0.05f) / 0.9f, 0.0f, 1.0f));
    const float v = smooth(std::clamp((cursor.y - 0.05f) / 0.9f, 0.0f, 1.0f));
    return (glm::vec3(1.0f) + s * (hue - glm::vec3(1.0f))) * (1.0f - v);
}

float RoiToolMenuHandler::HueOf(const glm::vec3& c)
{
    const float high = std::max({c.r, c.g, c.b});
    const float low = std::min({c.r, c.g, c.b});
    if (high == low)
        return 0.0f;
    const float d = high - low;
    float degrees;
    if (high == c.r)
    {
        degrees = std::fmod(60.0f * (c.g - c.b) / d, 360.0f);
        if (degrees < 0.0f)
            degrees += 360.0f;
    }
    else if (high == c.g)
    {
        degrees = 60.0f * (c.b - c.r) / d + 120.0f;
    }
    else
    {
        degrees = 60.0f * (c.r - c.g) / d + 240.0f;
    }
    return degrees / 360.0f;
}

uint32_t RoiToolMenuHandler::PackColor(const glm::vec3& rgb, uint32_t previous)
{
    const auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int>(v * 255.0f)) & 0xFFu; };
    return byte(rgb.r) | (byte(rgb.g) << 8) | (byte(rgb.b) << 16) | (previous & 0xFF000000u);
}

void RoiToolMenuHandler::UpdateColorPicker(const QX::BasicEvents::GUIAction& action)
{
    Core* core = GetCore();
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (!menus)
        return;
    SetterPromptState& state = s_setterPromptState;
    // The prompt's controls send "prompt_setter" with their own name as the
    // argument.
    const std::string& name = action.m_argument.empty() ? action.m_action : action.m_argument;
    const auto preview = [&] {
        menus->UpdateSetterPromptParameter({"ColorPreview", {state.pickedColor.r, state.pickedColor.g,
                                                             state.pickedColor.b, 1.0f}},
                                           3);
    };
    if (name == "slide_hue")
    {
        state.hueColor = HueColor(action.m_value);
        state.pickedColor = PickerColor(state.hueColor, state.cursor);
        menus->UpdateSetterPromptParameter({"ColorPicker", {state.hueColor.r, state.hueColor.g, state.hueColor.b}},
                                           2);
        preview();
    }
    else if (name == "drag_color")
    {
        state.cursor = glm::vec2((action.m_value + 1.0f) * 0.5f, 0.9f - action.m_value2);
        state.pickedColor = PickerColor(state.hueColor, state.cursor);
        preview();
        menus->UpdateSetterPromptParameter({"ColorPickerCursor", {action.m_value, action.m_value2}}, 1);
    }
    else if (name.find("select_custom") != std::string::npos)
    {
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t at = name.find('_'); ; at = name.find('_', start))
        {
            parts.push_back(name.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos)
                break;
            start = at + 1;
        }
        long index = 0;
        if (parts.size() != 3 || !ParseDecimal(parts[2], index, "custom colour index"))
            return;
        if (index < 0 || static_cast<size_t>(index) >= m_customColors.size())
        {
            Print(PRINT_WARNING, "RoiToolMenuHandler: custom colour %ld does not exist; ignored.", index);
            return;
        }
        menus->UpdateSetterPromptParameter(
            {"ColorPreviewBorderSave_" + std::to_string(m_selectedCustomColor), {0.1922f, 0.3922f, 0.4745f, 1.0f}}, 3);
        m_selectedCustomColor = static_cast<int>(index);
        state.pickedColor = m_customColors[static_cast<size_t>(index)];
        menus->UpdateSetterPromptParameter(
            {"ColorPreviewBorderSave_" + std::to_string(index), {0.0f, 0.0f, 0.0f, 1.0f}}, 3);
        preview();
        const glm::vec3& c = state.pickedColor;
        const float high = std::max({c.r, c.g, c.b});
        const float low = std::min({c.r, c.g, c.b});
        const bool white = c.r == 1.0f && c.g == 1.0f && c.b == 1.0f;
        const glm::vec2 position = white ? glm::vec2(-0.7f, 0.7f) : glm::vec2(high * 1.4f - 0.7f, 0.7f - low * 0.6f);
        const float h = HueOf(c);
        state.hueColor = HueColor(h);
        menus->UpdateSetterPromptParameter({"ColorPicker", {state.hueColor.r, state.hueColor.g, state.hueColor.b}},
                                           2);
        menus->UpdateSetterPromptParameter({"ColorPickerCursor", {position.x, position.y}}, 1);
        menus->UpdateSetterPromptParameter({"HueSlider", {h}}, 0);
    }
    else if (name == "save_custom")
    {
        if (m_selectedCustomColor < 0 || static_cast<size_t>(m_selectedCustomColor) >= m_customColors.size())
            return;
        menus->UpdateSetterPromptParameter({"ColorPreviewSave_" + std::to_string(m_selectedCustomColor),
                                            {state.pickedColor.r, state.pickedColor.g, state.pickedColor.b, 1.0f}},
                                           3);
        m_customColors[static_cast<size_t>(m_selectedCustomColor)] = state.pickedColor;
        std::vector<int32_t> packed;
        for (const glm::vec3& c : m_customColors)
            packed.push_back(static_cast<int32_t>(PackColor(c, 0)));
        SaveCustomColorsToConfig(packed);
    }
}

void RoiToolMenuHandler::AcceptPickedColor()
{
    VoxelProject* project = Project();
    ROIManager* roi = Roi();
    if (!project || !roi)
        return;
    const uint16_t id = roi->GetMaskID();
    const uint32_t colour = PackColor(s_setterPromptState.pickedColor, roi->GetMaskColorByID(id));
    if (const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer())
        renderer->SetMaskColor(id, Rgba(colour));
    roi->SetMaskColorByID(colour, id);
    ProjectIO::Project file = project->GetProjectFile();
    file.UpdateMaskColorMap(file.GetCurrentExperiment(), {id},
                            {static_cast<uint8_t>(colour & 0xFFu), static_cast<uint8_t>((colour >> 8) & 0xFFu),
                             static_cast<uint8_t>((colour >> 16) & 0xFFu), 0},
                            1);
    if (RoiToolLogic* logic = Logic())
        logic->RefreshMaskDisplay(true, true);
    Core* core = GetCore();
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    if (client && client->IsActiveState())
        client->UpdateMaskTexelByID({{id, colour}});
}

void RoiToolMenuHandler::UpdateDivisionCounts(const QX::BasicEvents::GUIAction& action)
{
    long v = 0;
    if (!ParseDecimal(action.m_argument, v, "division button"))
        return;
    if (v < 0 || v > 5)
        return;
    const int axis = static_cast<int>(v / 2);
    int& count = s_setterPromptState.counts[axis];
    count = std::clamp(count + (v % 2 == 1 ? 1 : -1), 1, 8);
    Core* core = GetCore();
    if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
    {
        const char* labels[] = {"Label_x_value", "Label_y_value", "Label_z_value"};
        menus->UpdateSetterPromptLabels({labels[axis], std::to_string(count)});
    }
}
