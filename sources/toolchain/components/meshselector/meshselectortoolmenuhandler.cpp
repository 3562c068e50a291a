#include "toolchain/components/meshselector/meshselectortoolmenuhandler.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/meshselector/meshmover.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/tool.h"
#include "virtualdisplay/virtualdisplay.h"

const char* const MeshSelectorToolMenuHandler::kAllSurfaces = "<b>All Surfaces</b>";

namespace
{
using PanelAccess::Colour;
using PanelAccess::kToolMenuLeftMask;
using PanelAccess::kToolMenuRightMask;
using PanelAccess::SetText;
using PanelAccess::VIEW_TOOLMENU_LEFT;
using PanelAccess::VIEW_TOOLMENU_RIGHT;
constexpr int kViewCount = VirtualDisplay::k_viewCount;
const glm::vec4 kTransparent(0.0f);

// Whether a slider is being dragged, and the views' visibility from before,
// for the whole process.
bool s_dragging = false;
bool s_savedViews[kViewCount] = {};

std::string Percent(float opacity)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f%%", opacity * 100.0f);
    return text;
}

void Isolate(GUIElement* root, const char* element, const char* keep, bool dragging, const glm::vec4& colour)
{
    GUIElement* found = root ? root->FindElement(element) : nullptr;
    if (found)
        found->IsolateChild(keep, dragging, colour);
}

} // namespace

MeshSelectorToolMenuHandler::MeshSelectorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

MeshSelectorToolMenuHandler::~MeshSelectorToolMenuHandler() = default;

VoxelProject* MeshSelectorToolMenuHandler::Project() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetCurrentProject() : nullptr;
}

bool MeshSelectorToolMenuHandler::OwnFlag(uint16_t flags) const
{
    return m_tool && m_tool->IsPrimary() ? (flags & 0xff) != 0 : (flags >> 8) != 0;
}

std::map<std::string, float> MeshSelectorToolMenuHandler::EntriesOf(const std::map<std::string, float>& tags,
                                                                    float global)
{
    std::map<std::string, float> entries = tags;
    entries[kAllSurfaces] = global;
    return entries;
}

int MeshSelectorToolMenuHandler::DecimalArgument(const std::string& text)
{
    size_t used = 0;
    const int value = std::stoi(text, &used, 10);
    if (used != text.size())
        throw std::invalid_argument(text);
    return value;
}

std::string MeshSelectorToolMenuHandler::EntryNumber(int index, int count)
{
    return "(" + std::to_string(index) + "/" + std::to_string(count) + ")";
}

GUIElement* MeshSelectorToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("MeshSelectorToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    if (GUIRadioButton* radio = dynamic_cast<GUIRadioButton*>(m_menuRoot->FindElement("mesh_opacity_radio_button")))
        radio->SetItems(glm::ivec2(2, 1), ConfigManager::GetBoolVariable("useHighestMeshTagOpacity") ? 1 : 0,
                        {"Use Lowest Tag Opacity", "Use Highest Tag Opacity"}, Colour("AccentSolid"));
    if (Project())
        RebuildTagList();
    return m_menuRoot;
}

void MeshSelectorToolMenuHandler::RebuildTagList()
{
    GUIScrollWindow* list =
        m_menuRoot ? dynamic_cast<GUIScrollWindow*>(m_menuRoot->FindElement("mesh_tags_scrollwindow")) : nullptr;
    if (!list)
        return;
    while (GUIElement* old = list->DetachElementByName("item_root"))
    {
        old->UnregisterEvents();
        delete old;
    }
    VoxelProject* project = Project();
    MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
    if (meshes)
    {
        const std::map<std::string, float> entries =
            EntriesOf(meshes->GetTagOpacities(), meshes->GetSurfaceGlobalOpacity());
        const int count = static_cast<int>(entries.size());
        int index = 0;
        for (const auto& entry : entries)
        {
            GUIElement* item = GUILoader::GetInstance()->LoadDOC("MeshSelectorItemTemplate.xml");
            if (!item)
                break;
            GUILoader::KeepOwnPosition(item);
            const bool all = entry.first == kAllSurfaces;
            if (!all)
                ++index;
            SetText(item->FindElement("tag_number"), all ? std::string() : EntryNumber(index, count));
            SetText(item->FindElement("tag_name"), entry.first);
            if (GUIElement* value = item->FindElement("opacity_value"))
            {
                SetText(value, Percent(entry.second));
                value->SetName("opacity_value_" + entry.first);
            }
            if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(item->FindElement("mesh_tag_opacity_slider")))
            {
                slider->SetValue(entry.second * 100.0f);
                slider->SetArgument(entry.first);
            }
            if (!all)
                item->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, static_cast<float>(index) * kEntryPitch);
            list->AddChild(item);
        }
        list->SetSnapSpacing(kEntryPitch);
        list->SetDragThreshold(0.3f);
        list->SetInternalLength(static_cast<float>(count) * kEntryPitch);
        if (const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr())
            set->RefreshOpacities();
    }
    else
        list->SetInternalLength(0.0f);
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (core && core->GetEventManager())
    {
        m_menuRoot->UnregisterEvents();
        m_menuRoot->RegisterEvents(core->GetEventManager(),
                                   m_tool->IsPrimary() ? kToolMenuRightMask : kToolMenuLeftMask);
    }
    Isolate(m_menuRoot->FindElement("mesh_selector_background"), "mesh_tags_background", "", false,
            Colour("FaintBackground"));
}

void MeshSelectorToolMenuHandler::RefreshTagValues()
{
    VoxelProject* project = Project();
    MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
    GUIElement* list = m_menuRoot ? m_menuRoot->FindElement("mesh_tags_scrollwindow") : nullptr;
    if (!meshes || !list)
        return;
    const std::map<std::string, float> entries =
        EntriesOf(meshes->GetTagOpacities(), meshes->GetSurfaceGlobalOpacity());
    for (const std::unique_ptr<GUIElement>& child : list->GetChildren())
    {
        GUIElement* item = child->FindElement("item_root");
        const GUILabel* name = item ? dynamic_cast<GUILabel*>(item->FindElement("tag_name")) : nullptr;
        if (!name)
            continue;
        const auto found = entries.find(name->m_text);
        const float value = found != entries.end() ? found->second : 0.0f;
        if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(item->FindElement("mesh_tag_opacity_slider")))
            slider->SetValue(value * 100.0f);
        SetText(item->FindElement("opacity_value_" + name->m_text), Percent(value));
    }
    if (const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr())
        set->RefreshOpacities();
}

void MeshSelectorToolMenuHandler::MarkOtherHandMenuDirty()
{
    VoxelProject* project = Project();
    MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
    if (!meshes || !m_tool)
        return;
    const bool primary = m_tool->IsPrimary();
    meshes->SetAreMenusDirty(!primary, primary);
}

void MeshSelectorToolMenuHandler::FocusTagSlider(const std::string& tag, bool dragging)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core || !m_menuRoot)
        return;
    const bool primary = m_tool->IsPrimary();
    MenuStateMachine* menus = core->GetMenuStateMachine();
    if (GUIElement* panel = menus ? menus->GetToolMenuRoot(primary) : nullptr)
    {
        panel->IsolateChild("Background", dragging, kTransparent);
        Isolate(panel, "Background", primary ? "ContentRight" : "ContentLeft", dragging, Colour("Background"));
        Isolate(panel, primary ? "ContentRight" : "ContentLeft", primary ? "UserContentRight" : "UserContentLeft",
                dragging, kTransparent);
    }
    Isolate(m_menuRoot, "mesh_selector_background", "mesh_tags_background", dragging, kTransparent);
    Isolate(m_menuRoot, "mesh_tags_background", "mesh_tags_scrollwindow", dragging, Colour("FaintBackground"));
    if (GUIElement* list = m_menuRoot->FindElement("mesh_tags_scrollwindow"))
        for (const std::unique_ptr<GUIElement>& child : list->GetChildren())
        {
            const GUILabel* name = dynamic_cast<GUILabel*>(child->FindElement("tag_name"));
            child->m_visible = !dragging || (name && name->m_text == tag);
        }
    if (dragging == s_dragging)
        return;
    s_dragging = dragging;
    VirtualDisplay* display = core->GetVirtualDisplay();
    if (!display)
        return;
    const int keep = primary ? VIEW_TOOLMENU_RIGHT : VIEW_TOOLMENU_LEFT;
    for (int view = 0; view < kViewCount; ++view)
    {
        if (view == keep)
            continue;
        if (dragging)
        {
            s_savedViews[view] = display->IsViewVisible(view);
            display->SetViewVisible(view, false);
        }
        else
            display->SetViewVisible(view, s_savedViews[view]);
    }
}

void MeshSelectorToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    if (IsBlocked())
        return;
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = Project();
    MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
    const std::shared_ptr<MeshSet> set = project ? project->GetMeshSetPtr() : nullptr;
    if (event.m_action == "mesh_tag_opacity")
    {
        if (!meshes)
            return;
        const bool dragging = event.m_isOngoing;
        FocusTagSlider(event.m_argument, dragging);
        if (m_menuRoot)
            SetText(m_menuRoot->FindElement("opacity_value_" + event.m_argument), Percent(event.m_value * 0.01f));
        if (event.m_argument != kAllSurfaces)
            meshes->SetTagOpacity(event.m_argument, event.m_value * 0.01f, !dragging);
        else
            meshes->SetSurfaceGlobalOpacity(event.m_value * 0.01f);
        if (set)
            set->RefreshOpacities();
        if (!dragging)
        {
            MarkOtherHandMenuDirty();
            MeshMover::RecaptureKeyFrame(core);
        }
    }
    else if (event.m_action == "opacity_precedence")
    {
        bool highest = false;
        try
        {
            highest = DecimalArgument(event.m_argument) > 0;
        }
        catch (const std::exception&)
        {
            Print(1, "Mesh selector menu: \"opacity_precedence\" needs a decimal argument, not \"%s\"",
                  event.m_argument.c_str());
            return;
        }
        ConfigManager::SetBoolVariable("useHighestMeshTagOpacity", highest);
        if (MultiplayerClient* session = core ? core->GetMultiplayerClient() : nullptr)
            session->UpdateUseHighestTagOpacity(highest);
        if (set)
            set->RefreshOpacities();
        MarkOtherHandMenuDirty();
    }
    else if (event.m_action == "wrist_selection_action")
        RebuildTagList();
    else if (event.m_action == "opacities")
    {
        if (!meshes)
            return;
        const float x = event.m_argument == "0" ? 0.0f : 1.0f;
        meshes->SetSurfaceGlobalOpacity(x);
        for (const auto& tag : meshes->GetTagOpacities())
            meshes->SetTagOpacity(tag.first, x, true);
        if (set)
            set->RefreshOpacities();
        RefreshTagValues();
        MeshMover::RecaptureKeyFrame(core);
    }
}

void MeshSelectorToolMenuHandler::Update(float)
{
    VoxelProject* project = Project();
    MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
    if (!project)
    {
        if (!m_listCleared)
        {
            RebuildTagList();
            m_listCleared = true;
        }
        return;
    }
    m_listCleared = false;
    if (!meshes || !m_tool)
        return;
    const uint16_t flags = meshes->GetAreMenusDirty();
    if (!OwnFlag(flags))
        return;
    RefreshTagValues();
    const bool primary = m_tool->IsPrimary();
    const bool first = (flags & 0xff) != 0;
    const bool second = (flags >> 8) != 0;
    meshes->SetAreMenusDirty(primary ? false : first, primary ? second : false);
}
