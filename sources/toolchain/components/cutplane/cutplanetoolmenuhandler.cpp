#include "toolchain/components/cutplane/cutplanetoolmenuhandler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "logging/logging.h"
#include "menustates/panelaccess.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/project/project.h"
#include "projects/headslabmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "statesync/worldstate.h"
#include "toolchain/components/cutplane/cutplane.h"
#include "toolchain/tool.h"

namespace
{
using PanelAccess::Colour;
using PanelAccess::Formatted;
using PanelAccess::kToolMenuLeftMask;
using PanelAccess::kToolMenuRightMask;
using PanelAccess::SetArgument;
using PanelAccess::SetChecked;
using PanelAccess::SetColour;
using PanelAccess::SetSliderValue;
using PanelAccess::SetText;
using PanelAccess::Show;

const char* const kCutPlaneTabNames[] = {"settingsTab", "cutsTab"};
const char* const kCutPlaneTabContentNames[] = {"settingsTabContent", "cutsTabContent"};
const char* const kCutMenuTabLabels[] = {"SettingsLabel", "CutsLabel"};
const char* const kCutMenuPlainTabTitles[] = {"Settings", "Cuts"};
const char* const kCutMenuBoldTabTitles[] = {"<b>Settings</b>", "<b>Cuts</b>"};
constexpr int kCutMenuValueFont = 4;
constexpr int kCutMenuLastSlot = 9;
constexpr int kCutMenuPlaying = 2;

std::string CutMenuWholeText(float value)
{
    return std::to_string(static_cast<int>(value));
}

// The pair of flags as the manager takes them: the first hand's in the low
// byte.
void CutMenuSetFlags(CutPlaneManager* manager, bool primary, bool secondary)
{
    if (manager)
        manager->SetAreMenusDirty(static_cast<uint16_t>((primary ? 1u : 0u) | (secondary ? 0x100u : 0u)));
}

CutPlaneManager* CutMenuManagerOf(BaseProject* project)
{
    return project ? project->GetCutPlaneManager() : nullptr;
}

VoxelProject* CutMenuMainVoxels(Core* core)
{
    return core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
}

// Shared state counts while a session is connected or a narration plays.
bool CutMenuSharedStateRules(Core* core)
{
    MultiplayerClient* client = core->GetMultiplayerClient();
    NarrationPlayer* narration = core->GetNarrationPlayer();
    return (client && client->GetState() == MultiplayerClient::Connected) ||
           (narration && narration->GetState() == kCutMenuPlaying);
}
} // namespace

CutPlaneToolMenuHandler::CutPlaneToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
    m_itemTemplate.reset(GUILoader::GetInstance()->LoadDOC("CutPlaneItemTemplate.xml"));
    GUILoader::KeepOwnPosition(m_itemTemplate.get());
}

CutPlaneToolMenuHandler::~CutPlaneToolMenuHandler() = default;

bool CutPlaneToolMenuHandler::IsPrimaryHand() const
{
    return m_tool && m_tool->IsPrimary();
}

std::string CutPlaneToolMenuHandler::HandKey(const char* base) const
{
    return std::string(base) + (IsPrimaryHand() ? "R" : "L");
}

CutPlane* CutPlaneToolMenuHandler::Logic() const
{
    CutPlane* logic = m_tool ? m_tool->GetComponent<CutPlane>() : nullptr;
    if (!logic)
    {
        static bool reported = false;
        if (!reported)
            Print(PRINT_WARNING, "The cut plane tool's menu finds no CutPlane in its tool: what needs it is left out.");
        reported = true;
    }
    return logic;
}

GUIElement* CutPlaneToolMenuHandler::Find(const char* name) const
{
    return m_menuRoot ? m_menuRoot->FindElement(name) : nullptr;
}

bool CutPlaneToolMenuHandler::SlabWidthRange(VoxelProject* project, float& low, float& high)
{
    if (!project)
        return false;
    ProjectIO::Project file = project->GetProjectFile();
    const glm::vec3 voxel = file.GetVoxelSize();
    low = std::min(voxel.x, std::min(voxel.y, voxel.z));
    high = 0.2f * glm::length(file.GetProjectDimensions());
    return true;
}

std::string CutPlaneToolMenuHandler::SlabWidthText(float width, const std::string& unit)
{
    // The micrometre in UTF-8 with the micro sign, as the fonts show it.
    const std::string shown = unit == "\xCE\xBCm" ? std::string("\xC2\xB5m") : unit;
    char text[96];
    std::snprintf(text, sizeof(text), "%.2f %s", static_cast<double>(width), shown.c_str());
    return text;
}

void CutPlaneToolMenuHandler::SetSlabWidth(float width)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* current = core ? core->GetCurrentProject() : nullptr;
    float low = 0.0f, high = 0.0f;
    if (!SlabWidthRange(current, low, high))
        return;
    // The lower bound first, then the upper.
    const float w = std::min(std::max(width, low), high);
    SetSliderValue(Find("slab_width_slider"), w);
    SetText(Find("slab_width_value"), SlabWidthText(w, current->GetProjectFile().GetVoxelUnit()), kCutMenuValueFont);
    ConfigManager::SetFloatVariable(HandKey("slabWidth").c_str(), w);
}

void CutPlaneToolMenuHandler::MarkCutsDirty(bool dirty)
{
    m_cutsDirty = dirty;
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    CutMenuSetFlags(CutMenuManagerOf(core ? core->GetCurrentProject() : nullptr), true, true);
}

void CutPlaneToolMenuHandler::SetSlabCheckbox(bool on)
{
    SetChecked(Find("slab_clipping_checkbox"), on);
}

void CutPlaneToolMenuHandler::SetPatchCheckbox(bool on)
{
    SetChecked(Find("show_patch_checkbox"), on);
}

void CutPlaneToolMenuHandler::MarkOtherHandMenuDirty()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const bool primary = IsPrimaryHand();
    CutMenuSetFlags(CutMenuManagerOf(core ? core->GetCurrentProject() : nullptr), !primary, primary);
}

void CutPlaneToolMenuHandler::HideAllTabs()
{
    for (int tab = 0; tab < 2; ++tab)
    {
        SetColour(Find(kCutPlaneTabNames[tab]), Colour("FaintBackground"));
        Show(Find(kCutPlaneTabContentNames[tab]), false);
        if (GUILabel* title = dynamic_cast<GUILabel*>(Find(kCutMenuTabLabels[tab])))
            title->SetTextAndFlag(kCutMenuPlainTabTitles[tab], true);
    }
}

void CutPlaneToolMenuHandler::SelectTab(int tab)
{
    HideAllTabs();
    SetColour(Find(kCutPlaneTabNames[tab]), Colour("Background"));
    Show(Find(kCutPlaneTabContentNames[tab]), true);
    if (GUILabel* title = dynamic_cast<GUILabel*>(Find(kCutMenuTabLabels[tab])))
        title->SetTextAndFlag(kCutMenuBoldTabTitles[tab], true);
    m_currentTab = tab;
}

GUIElement* CutPlaneToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("CutPlaneToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    HideAllTabs();
    SelectTab(0);
    RefreshMenu();
    return m_menuRoot;
}

void CutPlaneToolMenuHandler::CommonTail()
{
    m_cutsDirty = true;
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (core && core->GetCurrentProject())
        MarkOtherHandMenuDirty();
}

void CutPlaneToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    const std::string& action = event.m_action;
    for (int tab = 0; tab < 2; ++tab)
        if (action == kCutPlaneTabNames[tab])
        {
            SelectTab(tab);
            m_cutsDirty = true;
            return;
        }
    if (m_currentTab == 0)
        OnSettingsAction(event);
    else
        OnCutsAction(event);
}

void CutPlaneToolMenuHandler::OnSettingsAction(const QX::BasicEvents::GUIAction& event)
{
    const std::string& action = event.m_action;
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core)
        return;
    VoxelProject* current = core->GetCurrentProject();
    if (action == "slab_clipping")
    {
        ConfigManager::SetBoolVariable(HandKey("useSlabClipping").c_str(), event.m_isChecked);
        if (CutPlane* logic = Logic())
            logic->SetSlabMode(event.m_isChecked);
    }
    else if (action == "head_slab")
    {
        if (BaseProject* main = core->GetProject())
            if (HeadSlabManager* slab = main->GetSlabManager())
            {
                slab->SetEnabled(event.m_isChecked);
                slab->SetUseRightHand(IsPrimaryHand());
            }
    }
    else if (action == "slab_width")
    {
        if (!current)
            return;
        ConfigManager::SetFloatVariable(HandKey("slabWidth").c_str(), event.m_value);
        SetText(Find("slab_width_value"), SlabWidthText(event.m_value, current->GetProjectFile().GetVoxelUnit()),
                kCutMenuValueFont);
    }
    else if (action == "data_patch")
        ConfigManager::SetBoolVariable(HandKey("showPatch").c_str(), event.m_isChecked);
    else if (action == "orthogonal_patches")
    {
        if (!current)
            return;
        current->GetOctree()->EnableOrthogonalPatches(event.m_isChecked);
        CommonTail();
    }
    else if (action == "cut_patch_size")
    {
        ConfigManager::SetFloatVariable(HandKey("slicePatchSize").c_str(), event.m_value);
        SetText(Find("patch_size_value"), Formatted("%.3f", event.m_value), kCutMenuValueFont);
    }
    else if (action == "snap_to_axis")
    {
        ConfigManager::SetBoolVariable("snapToAxis", event.m_isChecked);
        CommonTail();
    }
    else if (action == "cutplane_angle_offset")
    {
        const float value = std::isfinite(event.m_value) ? std::round(event.m_value) : 0.0f;
        ConfigManager::SetFloatVariable("cutplaneAngleOffset", value);
        if (MultiplayerClient* client = core->GetMultiplayerClient())
            client->UpdateCutplaneAngleOffset(value);
        SetText(Find("cutplane_angle_offset_value"), CutMenuWholeText(value), kCutMenuValueFont);
        if (current)
            if (CutPlaneManager* manager = CutMenuManagerOf(core->GetProject()))
            {
                const std::pair<bool, bool> flags = manager->GetAreMenusDirty();
                const bool primary = IsPrimaryHand();
                CutMenuSetFlags(manager, flags.first || !primary, flags.second || primary);
            }
    }
    else if (action == "volaction_cutMesh")
    {
        ConfigManager::SetBoolVariable("cutMesh", event.m_isChecked);
        if (MultiplayerClient* client = core->GetMultiplayerClient())
            client->UpdateCutMeshes(event.m_isChecked);
    }
    else if (action == "cutSWC")
        ConfigManager::SetBoolVariable("cutSWC", event.m_isChecked);
}

void CutPlaneToolMenuHandler::OnCutsAction(const QX::BasicEvents::GUIAction& event)
{
    const std::string& action = event.m_action;
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core)
        return;
    VoxelProject* current = core->GetCurrentProject();
    VoxelProject* main = CutMenuMainVoxels(core);
    if (action == "select_cut")
    {
        int slot = 0;
        if (!main || !ParseMenuValue(event, 0, kCutMenuLastSlot, slot))
            return;
        main->GetOctree()->SelectCutplaneIndex(slot);
        CommonTail();
    }
    else if (action == "delete_cut_item")
    {
        int slot = 0;
        if (!current || !main || !ParseMenuValue(event, 0, kCutMenuLastSlot, slot))
            return;
        if (CutPlaneManager* manager = CutMenuManagerOf(current))
            manager->RecycleColor(slot);
        const int was = current->GetOctree()->GetCutplaneIndex();
        main->GetOctree()->RemoveCutplane(slot);
        if (MultiplayerClient* client = core->GetMultiplayerClient())
        {
            std::vector<glm::vec4> planes = current->GetOctree()->GetCutPlaneList();
            client->UpdateCutplanes(planes);
        }
        if (CutPlane* logic = Logic())
            logic->RefreshKeyFrame();
        if (slot == was)
            main->GetOctree()->SelectCutplaneIndex(0);
        RefreshMenu();
        MarkOtherHandMenuDirty();
    }
    else if (action == "show_all")
    {
        ConfigManager::SetBoolVariable("showAllPlanes", event.m_isChecked);
        if (CutPlane* logic = Logic())
            logic->SetShowAllPlanes(event.m_isChecked);
        CommonTail();
    }
}

void CutPlaneToolMenuHandler::RefreshMenu()
{
    if (!m_menuRoot)
        return;
    if (GUIElement* list = Find("cut_list_container"))
    {
        list->ForEachChild([](GUIElement* child) { child->UnregisterEvents(); });
        list->DeleteChildren();
    }
    if (m_currentTab == 0)
        RefreshSettings();
    else
        RefreshCuts();
}

void CutPlaneToolMenuHandler::RefreshSettings()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core)
        return;
    SetChecked(Find("slab_clipping_checkbox"), ConfigManager::GetBoolVariable(HandKey("useSlabClipping").c_str()));
    SetChecked(Find("cutSWC"), ConfigManager::GetBoolVariable("cutSWC"));
    const StateSync::WorldState* world = core->GetWorldState();
    SetChecked(Find("check_cutMesh"), CutMenuSharedStateRules(core) && world ? world->GetCutMeshes()
                                                                       : ConfigManager::GetBoolVariable("cutMesh"));
    VoxelProject* current = core->GetCurrentProject();
    float low = 0.0f, high = 0.0f;
    if (SlabWidthRange(current, low, high))
    {
        const std::string key = HandKey("slabWidth");
        const float stored = ConfigManager::GetFloatVariable(key.c_str());
        const float w = std::min(std::max(stored, low), high);
        if (w != stored)
            ConfigManager::SetFloatVariable(key.c_str(), w);
        if (GUISlider* slider = dynamic_cast<GUISlider*>(Find("slab_width_slider")))
        {
            slider->SetRange(low, high);
            slider->SetValue(w);
        }
        SetText(Find("slab_width_value"), SlabWidthText(w, current->GetProjectFile().GetVoxelUnit()),
                kCutMenuValueFont);
    }
    SetChecked(Find("show_patch_checkbox"), ConfigManager::GetBoolVariable(HandKey("showPatch").c_str()));
    SetChecked(Find("orthogonal_patch_checkbox"), current && current->GetOctree()->GetIsOrthogonalPatchesEnabled());
    const float patch = ConfigManager::GetFloatVariable(HandKey("slicePatchSize").c_str());
    SetSliderValue(Find("patch_size_slider"), patch);
    SetText(Find("patch_size_value"), Formatted("%.3f", patch), kCutMenuValueFont);
    const float angle = ConfigManager::GetFloatVariable("cutplaneAngleOffset");
    SetSliderValue(Find("cutplane_angle_offset_slider"), angle);
    SetText(Find("cutplane_angle_offset_value"), CutMenuWholeText(angle), kCutMenuValueFont);
    const bool snap = ConfigManager::GetBoolVariable("snapToAxis");
    SetChecked(Find("snap_to_axis_checkbox"), snap);
    if (CutPlane* logic = Logic())
        logic->SetSnapToAxis(snap);
}

void CutPlaneToolMenuHandler::RefreshCuts()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    SetChecked(Find("show_all_checkbox"), ConfigManager::GetBoolVariable("showAllPlanes"));
    VoxelProject* main = CutMenuMainVoxels(core);
    GUIElement* container = Find("cut_list_container");
    if (!core || !core->GetCurrentProject() || !main || !container)
        return;
    const std::vector<glm::vec4> planes = main->GetOctree()->GetCutPlaneList();
    const int current = main->GetOctree()->GetCutplaneIndex();
    const CutPlaneManager* colours = main->GetCutPlaneManager();
    QX::EventManager* events = core->GetEventManager();
    if (m_itemTemplate)
        for (size_t i = 0; i < planes.size(); ++i)
        {
            if (planes[i] == glm::vec4(0.0f))
                continue;
            const std::string number = std::to_string(i);
            GUIElement* item = m_itemTemplate->Clone();
            item->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, static_cast<float>(i) * kItemSpacing);
            GUIElement* root = item->FindElement("item_root");
            SetArgument(root, number);
            if (GUILabel* name = dynamic_cast<GUILabel*>(item->FindElement("item_name")))
                name->SetTextAndFlag("<b>#" + number + "</b>", true);
            SetArgument(item->FindElement("delete_item"), number);
            if (colours)
                SetColour(item->FindElement("item_color"), colours->GetColor(static_cast<int>(i)) / 255.0f);
            if (root)
            {
                if (static_cast<int>(i) == current)
                    SetColour(root, Colour("Background"));
                root->SetName("item_root_" + number);
            }
            if (events)
                item->RegisterEvents(events, IsPrimaryHand() ? kToolMenuRightMask : kToolMenuLeftMask);
            container->AddChild(item);
        }
    if (GUIScrollWindow* window = dynamic_cast<GUIScrollWindow*>(container))
    {
        window->SetInternalLength(static_cast<float>(planes.size()) * kItemSpacing);
        window->SetSnapSpacing(kItemSpacing);
    }
}

void CutPlaneToolMenuHandler::Update(float)
{
    for (int tab = 0; tab < 2; ++tab)
        SetColour(Find(kCutPlaneTabNames[tab]), Colour(tab == m_currentTab ? "Background" : "Transparent"));
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    BaseProject* main = core ? core->GetProject() : nullptr;
    if (!main)
    {
        if (!m_refreshedWithoutProject)
        {
            RefreshMenu();
            m_refreshedWithoutProject = true;
        }
        return;
    }
    const HeadSlabManager* slab = main->GetSlabManager();
    SetChecked(Find("head_slab_checkbox"), slab && slab->GetEnabled() && slab->GetUseRightHand() == IsPrimaryHand());
    m_refreshedWithoutProject = false;
    if (CutPlaneManager* manager = CutMenuManagerOf(main))
    {
        std::pair<bool, bool> flags = manager->GetAreMenusDirty();
        const bool primary = IsPrimaryHand();
        if (flags.first && primary)
        {
            RefreshMenu();
            flags.first = false;
        }
        else if (flags.second && !primary)
        {
            RefreshMenu();
            flags.second = false;
        }
        CutMenuSetFlags(CutMenuManagerOf(core->GetCurrentProject()), flags.first, flags.second);
    }
    if (m_cutsDirty)
    {
        RefreshMenu();
        m_cutsDirty = false;
    }
    const StateSync::WorldState* world = core->GetWorldState();
    if (world && CutMenuSharedStateRules(core) && world->GetIsDirty())
        SetChecked(Find("check_cutMesh"), world->GetCutMeshes());
}
