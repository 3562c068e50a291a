#include "toolchain/components/countingtool/countingtoolmenuhandler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/roimanager/roimanager.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/tool.h"

namespace
{
const char* const kTabElements[] = {"manualTab", "automatedTab", "proofreadTab"};
const char* const kTabContents[] = {"manualTabContent", "automatedTabContent", "proofreadTabContent"};
const char* const kTabLabels[] = {"ManualLabel", "AutomatedLabel", "ProofreadLabel"};
const char* const kPlainTexts[] = {"Manual", "Automated", "Proofread"};
const char* const kSelectedTexts[] = {"<b>Manual</b>", "<b>Automated</b>", "<b>Proofread</b>"};
const char* const kChannelItems[] = {"Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4"};
constexpr int kLabelFont = 4;

// Which tabs an action works in.
constexpr int kManual = 1 << CountingToolMenuHandler::TAB_MANUAL;
constexpr int kAutomated = 1 << CountingToolMenuHandler::TAB_AUTOMATED;
constexpr int kProofread = 1 << CountingToolMenuHandler::TAB_PROOFREAD;
constexpr int kAll = kManual | kAutomated | kProofread;

using PanelAccess::Formatted;
using PanelAccess::Show;

void Colour(GUIElement* element, const char* variable)
{
    PanelAccess::SetColour(element, PanelAccess::Colour(variable));
}
} // namespace

CountingToolMenuHandler::CountingToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

CountingToolMenuHandler::~CountingToolMenuHandler() = default;

bool CountingToolMenuHandler::ReceivesWristMenuEvents()
{
    return true;
}

template <typename T>
T* CountingToolMenuHandler::Find(const char* name) const
{
    return m_menuRoot ? dynamic_cast<T*>(m_menuRoot->FindElement(name)) : nullptr;
}

VoxelProject* CountingToolMenuHandler::Project() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetCurrentProject() : nullptr;
}

CountingPointManager* CountingToolMenuHandler::Manager() const
{
    VoxelProject* project = Project();
    return project ? project->GetCountingPointManager() : nullptr;
}

float CountingToolMenuHandler::KernelUnit() const
{
    VoxelProject* project = Project();
    if (!project)
        return 1.0f;
    const glm::vec3 voxel = project->GetProjectFile().GetVoxelSize();
    return std::sqrt(voxel.x * voxel.x + voxel.y * voxel.y);
}

std::string CountingToolMenuHandler::RegionCountText(int stride, int maxStride)
{
    const int regions = maxStride > 1 ? maxStride + 1 : 1;
    const int visited = maxStride > 1 && stride > 0 ? regions / stride : 1;
    char text[64];
    std::snprintf(text, sizeof text, "%d of %d regions", visited, regions);
    return text;
}

bool CountingToolMenuHandler::ParseInteger(const std::string& text, int& value)
{
    size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size() || text.size() - i > 9)
        return false;
    long result = 0;
    for (; i < text.size(); ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
        result = result * 10 + (text[i] - '0');
    }
    value = static_cast<int>(text[0] == '-' ? -result : result);
    return true;
}

void CountingToolMenuHandler::SetLabel(const char* name, const std::string& text)
{
    if (GUILabel* label = Find<GUILabel>(name))
        label->SetTextAndFont(text, kLabelFont, true);
}

void CountingToolMenuHandler::SetChecked(const char* name, bool checked)
{
    if (GUICheckBox* box = Find<GUICheckBox>(name))
        box->SetChecked(checked);
}

void CountingToolMenuHandler::SetSelectedLabel()
{
    if (GUILabel* label = Find<GUILabel>(kTabLabels[m_selectedTab]))
        label->SetTextAndFlag(kSelectedTexts[m_selectedTab], true);
}

GUIElement* CountingToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("CountingToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    VoxelProject* project = Project();
    CountingToolScene* scene = m_tool ? m_tool->GetComponent<CountingToolScene>() : nullptr;
    std::vector<std::string> names = GetColorNames();
    std::vector<glm::vec4> colours = GetColorValues();
    if (GUIRadioButton* radio = Find<GUIRadioButton>("count_color_radio_button"))
        radio->SetItemsWithColors(glm::ivec2(4, 2), scene ? scene->GetColor() : 0, names, colours);
    const int channels = std::clamp(project ? project->GetChannelCount() : 1, 1, 4);
    if (GUIRadioButton* radio = Find<GUIRadioButton>("auto_channel_radio_button"))
        radio->SetItems(glm::ivec2(1, channels),
                        std::min(channels - 1, ConfigManager::GetIntVariable("autoCountChn")),
                        std::vector<std::string>(kChannelItems, kChannelItems + channels), glm::vec4(-1.0f));
    if (GUIRadioButton* radio = Find<GUIRadioButton>("auto_res_radio_button"))
        radio->SetItems(glm::ivec2(1, 2), ConfigManager::GetBoolVariable("autoCountUseLowRes") ? 0 : 1,
                        {"Low", "High"}, glm::vec4(-1.0f));
    SetChecked("auto_count_vr_option", ConfigManager::GetBoolVariable("autoCountVROff"));
    SetChecked("show_last_result_option", ConfigManager::GetBoolVariable("showLastCountResult"));
    SetChecked("region_overlap_option", ConfigManager::GetBoolVariable("showProofRegionOvelap"));
    ResetTabs();
    SetSelectedLabel();
    RefreshTab();
    if (CountingPointManager* manager = Manager())
    {
        SetChecked("show_counting_points_checkbox", manager->GetShowCount());
        SetChecked("show_outsideROI_checkbox", manager->GetShowOutsideROI());
        SetChecked("show_outsideCutplanes_checkbox", manager->GetShowOutsideCutplanes());
    }
    return m_menuRoot;
}

void CountingToolMenuHandler::ResetTabs()
{
    for (int tab = 0; tab < 3; ++tab)
    {
        Colour(Find<GUIElement>(kTabElements[tab]), "FaintBackground");
        Show(Find<GUIElement>(kTabContents[tab]), false);
        if (GUILabel* label = Find<GUILabel>(kTabLabels[tab]))
            label->SetTextAndFlag(kPlainTexts[tab], true);
    }
}

void CountingToolMenuHandler::SetStrideSlider(int stride, int maxStride)
{
    if (GUISlider* slider = Find<GUISlider>("proofread_stride_slider"))
    {
        slider->SetRange(0.0f, static_cast<float>(std::max(maxStride - 1, 1)));
        slider->SetValue(maxStride < 2 ? 1.0f : static_cast<float>(maxStride - stride));
    }
}

void CountingToolMenuHandler::RefreshTab()
{
    if (!m_menuRoot)
        return;
    CountingPointManager* manager = Manager();
    Colour(Find<GUIElement>(kTabElements[m_selectedTab]), "Background");
    Show(Find<GUIElement>(kTabContents[m_selectedTab]), true);
    if (m_selectedTab == TAB_MANUAL)
    {
        if (manager)
        {
            SetChecked("show_counting_points_checkbox", manager->GetShowCount());
            SetChecked("show_outsideROI_checkbox", manager->GetShowOutsideROI());
            SetChecked("show_outsideCutplanes_checkbox", manager->GetShowOutsideCutplanes());
        }
        return;
    }
    if (m_selectedTab == TAB_AUTOMATED)
    {
        if (GUIRadioButton* radio = Find<GUIRadioButton>("auto_channel_radio_button"))
            radio->SetSelectedIndex(ConfigManager::GetIntVariable("autoCountChn"));
        if (GUIRadioButton* radio = Find<GUIRadioButton>("auto_res_radio_button"))
            radio->SetSelectedIndex(ConfigManager::GetBoolVariable("autoCountUseLowRes") ? 0 : 1);
        SetChecked("auto_count_vr_option", ConfigManager::GetBoolVariable("autoCountVROff"));
        SetChecked("show_last_result_option", ConfigManager::GetBoolVariable("showLastCountResult"));
        // The stored kernel is kept within 1 to 60 voxels.
        const float unit = KernelUnit();
        float kernel = ConfigManager::GetFloatVariable("autoCountKernel") / unit;
        kernel = std::isnan(kernel) ? kMinKernel : std::clamp(kernel, kMinKernel, kMaxKernel);
        ConfigManager::SetFloatVariable("autoCountKernel", kernel * unit);
        SetLabel("kernel_value", std::to_string(static_cast<int>(kernel)));
        if (GUISlider* slider = Find<GUISlider>("auto_count_kernel_slider"))
            slider->SetValue(kernel);
        return;
    }
    SetChecked("region_overlap_option", ConfigManager::GetBoolVariable("showProofRegionOvelap"));
    SetChecked("all_proof_points_option", ConfigManager::GetBoolVariable("showAllProofPoints"));
    VoxelProject* project = Project();
    CountProofreader* proofreader = project ? project->GetCountProofreader() : nullptr;
    const int stride = proofreader ? proofreader->GetStride() : 2;
    const int maxStride = proofreader ? proofreader->GetMaxStride() : 2;
    const float percent = proofreader ? proofreader->GetStridePercent(stride) : 100.0f;
    const bool regions = proofreader && proofreader->HasRegions();
    SetStrideSlider(stride, maxStride);
    SetLabel("proofread_stride_value", Formatted("%0.2f", percent));
    SetLabel("region_count_Label", regions ? RegionCountText(stride, maxStride) : "");
    SetChecked("show_proof_results_option", false);
    UpdateProofreadButtons();
}

void CountingToolMenuHandler::UpdateProofreadButtons()
{
    VoxelProject* project = Project();
    CountingPointManager* manager = Manager();
    CountProofreader* proofreader = project ? project->GetCountProofreader() : nullptr;
    if (!manager || !proofreader)
        return;
    const bool proofreading = manager->GetState() == kProofreadingState;
    const std::pair<const char*, bool> buttons[] = {
        {"start_proofread", !proofreading && proofreader->HasRegions()},
        {"calculate_subregions", !proofreading},
        {"save_session", proofreading},
    };
    for (const auto& button : buttons)
        if (GUIElement* element = Find<GUIElement>(button.first))
        {
            element->SetActive(button.second);
            Colour(element, button.second ? "Accent" : "InactiveLightGray");
        }
}

void CountingToolMenuHandler::MarkOtherHand()
{
    if (CountingPointManager* manager = Manager())
    {
        const bool primary = m_tool && m_tool->IsPrimary();
        manager->SetAreMenusDirty({!primary, primary});
    }
}

void CountingToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    if (IsBlocked())
        return;
    const std::string& action = event.m_action;
    for (int tab = 0; tab < 3; ++tab)
        if (action == kTabElements[tab])
        {
            ResetTabs();
            m_selectedTab = tab;
            SetSelectedLabel();
            RefreshTab();
            return;
        }
    VoxelProject* project = Project();
    CountingPointManager* manager = project ? project->GetCountingPointManager() : nullptr;
    if (!manager)
        return;
    const auto in = [this](int tabs) { return (tabs & (1 << m_selectedTab)) != 0; };
    const bool primary = m_tool && m_tool->IsPrimary();
    // The check boxes keep the pair and only mark the other hand's menu.
    std::pair<bool, bool> otherHand = manager->GetAreMenusDirty();
    (primary ? otherHand.second : otherHand.first) = true;
    CountingToolScene* scene = m_tool ? m_tool->GetComponent<CountingToolScene>() : nullptr;
    const int autoColour = scene && scene->GetColor() != CountingToolScene::kEraser ? scene->GetColor() : 0;
    int number = 0;
    if (action == "select_count_color" && in(kAll))
    {
        if (!ParseInteger(event.m_argument, number) || number < 0 || number > CountingToolScene::kEraser)
        {
            Print(PRINT_WARNING, "select_count_color: ignored argument \"%s\"", event.m_argument.c_str());
            return;
        }
        if (scene)
            scene->SetColor(number);
    }
    else if (action == "show_counting_points" && in(kManual))
        manager->SetShowCount(event.m_isChecked, otherHand);
    else if (action == "show_outsideROI" && in(kManual))
        manager->SetShowOutsideROI(event.m_isChecked, otherHand);
    else if (action == "show_outsideCutplanes" && in(kManual))
        manager->SetShowOutsideCutplanes(event.m_isChecked, otherHand);
    else if (action == "wrist_selection_action" && in(kAll))
        manager->SetAreMenusDirty({true, true});
    else if (action == "create_roi_with_points" && in(kManual))
        CreateRoiWithPoints(project);
    else if (action == "run_tiled" && in(kAutomated))
    {
        manager->SetAutoCountColor(autoColour);
        project->TiledConvolution(true);
    }
    else if (action == "set_kernel_size" && in(kAutomated))
    {
        const float value = std::isnan(event.m_value) ? kMaxKernel : event.m_value;
        ConfigManager::SetFloatVariable("autoCountKernel", value * KernelUnit());
        SetLabel("kernel_value", std::to_string(static_cast<int>(value)));
        MarkOtherHand();
    }
    else if (action == "select_count_chn" && in(kAutomated))
    {
        if (!ParseInteger(event.m_argument, number) || number < 0)
        {
            Print(PRINT_WARNING, "select_count_chn: ignored argument \"%s\"", event.m_argument.c_str());
            return;
        }
        if (GUIRadioButton* radio = Find<GUIRadioButton>("auto_channel_radio_button"))
            radio->SetSelectedIndex(number);
        ConfigManager::SetIntVariable("autoCountChn", number);
        MarkOtherHand();
    }
    else if (action == "select_count_res" && in(kAutomated))
    {
        if (!ParseInteger(event.m_argument, number))
        {
            Print(PRINT_WARNING, "select_count_res: ignored argument \"%s\"", event.m_argument.c_str());
            return;
        }
        if (GUIRadioButton* radio = Find<GUIRadioButton>("auto_res_radio_button"))
            radio->SetSelectedIndex(number == 0 ? 0 : 1);
        ConfigManager::SetBoolVariable("autoCountUseLowRes", number == 0);
        MarkOtherHand();
    }
    else if (action == "auto_count_VRoff" && in(kAutomated))
    {
        ConfigManager::SetBoolVariable("autoCountVROff", event.m_isChecked);
        MarkOtherHand();
    }
    else if (action == "start_proofread" && in(kProofread))
    {
        manager->SetAutoCountColor(autoColour);
        manager->StartProofreading();
    }
    else if (action == "show_last_result" && in(kAll))
    {
        ConfigManager::SetBoolVariable("showLastCountResult", event.m_isChecked);
        if (!event.m_isChecked)
            manager->SetDrawLastTempPoints(false);
        MarkOtherHand();
    }
    else if (action == "delete_all_points" && in(kAutomated))
        DeleteAllPoints();
    else if (action == "set_proofread_stride" && in(kProofread))
    {
        SetProofreadStride(event.m_value);
        MarkOtherHand();
    }
    else if (action == "show_region_overlap" && in(kProofread))
    {
        ConfigManager::SetBoolVariable("showProofRegionOvelap", event.m_isChecked);
        MarkOtherHand();
    }
    else if (action == "show_all_proof_points" && in(kProofread))
    {
        ConfigManager::SetBoolVariable("showAllProofPoints", event.m_isChecked);
        MarkOtherHand();
    }
    else if (action == "show_proof_output" && in(kProofread))
    {
        manager->SetShowLastProofOutput(event.m_isChecked);
        MarkOtherHand();
    }
    else if (action == "setup_proofread" && in(kProofread))
    {
        SetupProofread();
        UpdateProofreadButtons();
    }
    else if (action == "save_session" && in(kProofread))
    {
        manager->StopProofreading();
        UpdateProofreadButtons();
    }
    else if (action == "resume_session" && in(kProofread))
    {
        manager->ResumeProofreading();
        if (CountProofreader* proofreader = project->GetCountProofreader())
        {
            const int stride = proofreader->GetStride();
            SetStrideSlider(stride, proofreader->GetMaxStride());
            SetLabel("proofread_stride_value", Formatted("%0.2f", proofreader->GetStridePercent(stride)));
        }
        UpdateProofreadButtons();
    }
}

void CountingToolMenuHandler::CreateRoiWithPoints(VoxelProject* project)
{
    ROIManager* roi = project->GetROIManager();
    if (!roi)
        return;
    const bool keepSelected = roi->GetLocked() && roi->GetSelectedRoiID() > 0;
    if (!keepSelected)
    {
        std::pair<glm::vec3, glm::vec3> box(roi->GetMin(), roi->GetMax());
        if (!roi->GetShowRoi())
            if (ITransformation* transformation = project->GetTransformation())
                box = transformation->GetBoundingBox();
        roi->SelectRoiByID(0);
        roi->SetRoiBB(box.first, box.second, true);
        roi->SaveRoiMeta(false);
    }
    roi->SetLocked(true);
    roi->SetAreMenusDirty(true, true);
    project->GetCountingPointManager()->CreateMaskRasterWithPoints(project);
    project->CreateHistogram();
}

void CountingToolMenuHandler::DeleteAllPoints()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (!menus)
        return;
    const auto erase = [core] {
        // The project current when the button is pressed.
        VoxelProject* project = core->GetCurrentProject();
        if (CountingPointManager* manager = project ? project->GetCountingPointManager() : nullptr)
            manager->EraseAllPoints();
    };
    menus->ShowPrompt("This cannot be undone.", "Delete all counting points?", "Cancel", "Delete", "", [] {}, erase,
                      nullptr);
}

void CountingToolMenuHandler::SetProofreadStride(float value)
{
    VoxelProject* project = Project();
    CountProofreader* proofreader = project ? project->GetCountProofreader() : nullptr;
    if (!proofreader)
        return;
    const int maxStride = proofreader->GetMaxStride();
    // The stride is fixed while a pass runs.
    const int position =
        Manager()->GetState() == kProofreadingState ? maxStride - proofreader->GetStride() : static_cast<int>(value);
    const int stride = std::max(1, maxStride - position);
    proofreader->SetStride(stride);
    SetLabel("proofread_stride_value", Formatted("%0.2f", proofreader->GetStridePercent(stride)));
    SetLabel("region_count_Label", proofreader->HasRegions() ? RegionCountText(stride, maxStride) : "");
}

void CountingToolMenuHandler::SetupProofread()
{
    VoxelProject* project = Project();
    CountProofreader* proofreader = project ? project->GetCountProofreader() : nullptr;
    if (!proofreader)
        return;
    Manager()->SetupProofreading();
    const int maxStride = proofreader->GetMaxStride();
    proofreader->SetStride(1);
    if (GUISlider* slider = Find<GUISlider>("proofread_stride_slider"))
    {
        slider->SetRange(0.0f, static_cast<float>(std::max(maxStride - 1, 1)));
        slider->SetValue(static_cast<float>(std::max(maxStride - 1, 1)));
    }
    SetLabel("proofread_stride_value", Formatted("%0.2f", 100.0));
    const int regions = maxStride > 1 ? maxStride + 1 : 1;
    char text[64];
    std::snprintf(text, sizeof text, "%d of %d regions", regions, regions);
    SetLabel("region_count_Label", text);
}

void CountingToolMenuHandler::Update(float)
{
    if (!m_menuRoot)
        return;
    for (int tab = 0; tab < 3; ++tab)
        Colour(Find<GUIElement>(kTabElements[tab]), tab == m_selectedTab ? "Background" : "Transparent");
    CountingPointManager* manager = Manager();
    if (!manager)
        return;
    std::pair<bool, bool> dirty = manager->GetAreMenusDirty();
    const bool primary = m_tool && m_tool->IsPrimary();
    bool& mine = primary ? dirty.first : dirty.second;
    if (!mine)
        return;
    RefreshTab();
    mine = false;
    manager->SetAreMenusDirty(dirty);
}
