// The visualisation menu's action table: the 45 entries in their fixed order
// and their bodies (sliders, channels, palettes, render modes, masks, frames,
// the two projects, saving, the tablet and closing).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "interactiveobject/tablet/tablet.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "menustates/panelaccess.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guidoubleslider.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using namespace PanelAccess;
using GuiAction = QX::BasicEvents::GUIAction;

constexpr float kSendInterval = 0.25f;
// A value that marks an event mirroring a check box its sender already set.
constexpr float kMirrorOnly = -999.0f;
constexpr float kChannelOffBrightness = -19.0f;
constexpr int kNarrationPlaying = 2;
constexpr const char* kSaveLabel =
    "This will save changes to visualization settings, but will not alter<n>the original data.";
constexpr const char* kSaveTitle = "Save visualization settings?";
constexpr float kNoticeSeconds = 1.0f;

// The whole text as a decimal integer within [low, high]; false otherwise.
bool DecimalInteger(const std::string& text, long low, long high, int& result)
{
    if (text.empty() || text.size() > 11)
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || std::isspace(static_cast<unsigned char>(text[0])) ||
        value < low || value > high)
        return false;
    result = static_cast<int>(value);
    return true;
}

std::string ChannelBox(int channel)
{
    return "Channel" + std::to_string(channel) + "CheckBox";
}

bool NarrationPlays(Core* core)
{
    const NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
    return narration && narration->GetState() == kNarrationPlaying;
}
} // namespace

// --- shared steps ---------------------------------------------------------------

RenderSchemes::Render* DenseVoxelActionMenuState::ProjectRender() const
{
    RenderSchemes* schemes = m_project ? m_project->GetRenderSchemes() : nullptr;
    return schemes ? schemes->GetCurrentRender() : nullptr;
}

RenderSchemes::Render* DenseVoxelActionMenuState::CurrentProjectRender() const
{
    VoxelProject* project = GetCurrentProject();
    RenderSchemes* schemes = project ? project->GetRenderSchemes() : nullptr;
    return schemes ? schemes->GetCurrentRender() : nullptr;
}

int DenseVoxelActionMenuState::ChannelState() const
{
    return m_project ? static_cast<int>(m_project->GetChannelControlState()) : 0;
}

void DenseVoxelActionMenuState::MarkUnsaved()
{
    SetColour(Find(m_root.get(), "Save icon"), Colour("White"));
}

void DenseVoxelActionMenuState::ShareUniforms(const Json::StreamWriterBuilder& writer, bool throttled, bool ongoing)
{
    if (throttled && ongoing && m_sendTimer <= kSendInterval)
        return;
    m_sendTimer = 0.0f;
    RenderSchemes::Render* render = ProjectRender();
    if (!render)
        return;
    const std::string text = Json::writeString(writer, render->Serialize());
    ++m_uniformShares;
    Core* core = GetCore();
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    if (!client || NarrationPlays(core))
        return;
    if (m_project->GetIsAttached())
        client->UpdateAttachedShaderUniforms(text);
    else
        client->UpdateShaderUniforms(text);
}

void DenseVoxelActionMenuState::ReleaseRecompute()
{
    VoxelProject* project = GetCurrentProject();
    if (!project)
        return;
    project->UpdateHistogram();
    project->CalculateColoc();
    ++m_releaseRecomputes;
}

void DenseVoxelActionMenuState::WristNotice(const GuiAction& notice)
{
    if (QX::EventManager* events = IState::GetEventManager())
        events->Dispatch(notice, kWristMask);
}

void DenseVoxelActionMenuState::WristChannelNotice(int channel, bool off)
{
    if (WristChannelToggles* wrist = m_machine->GetWristMenu())
        wrist->SetChannelChecked(channel, off);
}

void DenseVoxelActionMenuState::FrameChangeGuard(bool frameChanges)
{
    if (!m_project)
        return;
    OctreeDriver* octree = m_project->GetOctree();
    octree->ClearOutdatedMaskRasters();
    // Leaving a frame: its painted blocks are written before the next loads.
    octree->SaveUpdatedMaskBlocks(!frameChanges);
}

// --- sliders --------------------------------------------------------------------


RenderSchemes::Render* DenseVoxelActionMenuState::BeginSliderChange(const GuiAction& action,
                                                                    const Json::StreamWriterBuilder& writer)
{
    MarkUnsaved();
    FocusSlider(action.m_argument, action.m_isOngoing);
    ShareUniforms(writer, true, action.m_isOngoing);
    m_project->SetIsAdjustingUniforms(action.m_isOngoing);
    return ProjectRender();
}

void DenseVoxelActionMenuState::SliderAction(const GuiAction& action, const Json::StreamWriterBuilder& writer)
{
    if (!m_project)
        return;
    RenderSchemes::Render* render = BeginSliderChange(action, writer);
    if (!render)
        return;
    const int s = ChannelState();
    const float value = action.m_value;
    const std::string& name = action.m_argument;

    // Only the brightness decides whether a channel shows.
    if (s != 0 && name == "Brightness")
    {
        const float* minimum = nullptr;
        RenderSchemes::Render* current = CurrentProjectRender();
        if (s == 4)
        {
            if (const FloatParameter* fourth =
                    current ? current->FindFloatParameter(RenderSchemes::k_fourthBrightness) : nullptr)
                minimum = &fourth->min;
        }
        else if (const RenderSchemes::Render::Vec3Parameter* brightness = render->GetVec3Parameter("Brightness"))
            minimum = &brightness->min[s - 1];
        GUICheckBox* box = FindAs<GUICheckBox>(m_root.get(), ChannelBox(s));
        if (minimum && box)
        {
            if (value != *minimum && !box->IsChecked())
            {
                box->SetChecked(true);
                RefreshThresholdSlider(s - 1);
            }
            else if (value == *minimum)
                box->SetChecked(false);
        }
    }

    bool general = false;
    if (RenderSchemes::Render::Vec4Parameter* vec4 = s != 0 ? render->GetVec4Parameter(name) : nullptr)
    {
        vec4->value[s - 1] = value;
        SetText(GetValueLabel(name), FixedText(value), k_labelFontStyle);
    }
    else if (FloatParameter* fourth = s == 4 && name == "Brightness"
                                          ? render->FindFloatParameter(RenderSchemes::k_fourthBrightness)
                                          : nullptr)
    {
        fourth->value = value;
        if (RenderSchemes::Render::Vec3Parameter* brightness = render->GetVec3Parameter("Brightness"))
        {
            RenderSchemes::Render::Vec3Parameter copy = *brightness;
            copy.value[0] = value;
            SetText(GetValueLabel("Brightness"), ValueText(copy.GetValue()[0]), k_labelFontStyle);
        }
        WristChannelNotice(3, value == fourth->min);
    }
    else if (RenderSchemes::Render::Vec3Parameter* vec3 =
                 s >= 1 && s <= 3 ? render->GetVec3Parameter(name) : nullptr)
    {
        vec3->value[s - 1] = value;
        RenderSchemes::Render::Vec3Parameter copy = *vec3;
        copy.value[0] = value;
        SetText(GetValueLabel(name), ValueText(copy.GetValue()[0]), k_labelFontStyle);
        if (name == "Brightness")
            WristChannelNotice(s - 1, value == vec3->min[0]);
    }
    else if (FloatParameter* parameter = render->FindFloatParameter(name))
    {
        parameter->value = value;
        SetText(GetValueLabel(name), ValueText(parameter->GetValue()), k_labelFontStyle);
        general = name == "Quality" || name == "Opacity";
    }
    UpdateCurrentKeyFrame(GetCore());
    if (!action.m_isOngoing && !general)
        ReleaseRecompute();
}

void DenseVoxelActionMenuState::InvertedSliderAction(const GuiAction& action, const Json::StreamWriterBuilder& writer)
{
    if (!m_project)
        return;
    RenderSchemes::Render* render = BeginSliderChange(action, writer);
    if (FloatParameter* parameter = render ? render->FindFloatParameter(action.m_argument) : nullptr)
    {
        parameter->value = parameter->min + parameter->max - action.m_value;
        SetText(GetValueLabel(action.m_argument), FixedText(action.m_value), k_labelFontStyle);
    }
    UpdateCurrentKeyFrame(GetCore());
}

void DenseVoxelActionMenuState::WriteDoubleSliderLabels(const std::string& name, const glm::vec2& userValue, bool cut)
{
    const int type = DataType();
    const auto text = [&](float v) {
        if (type < 2)
            return std::to_string(std::lround(MaximumIntensity(type) * static_cast<double>(v)));
        return cut ? ValueText(v) : FixedText(v);
    };
    SetText(GetValueLabel(name + "Min"), text(userValue.x), k_labelFontStyle);
    SetText(GetValueLabel(name + "Max"), text(userValue.y), k_labelFontStyle);
}

void DenseVoxelActionMenuState::DoubleSliderAction(const GuiAction& action, const Json::StreamWriterBuilder& writer)
{
    if (!m_project)
        return;
    RenderSchemes::Render* render = BeginSliderChange(action, writer);
    if (!render)
        return;
    const int s = ChannelState();
    const std::string& name = action.m_argument;
    const float a = action.m_value;
    const float b = action.m_value2;
    GUIDoubleSlider* slider = FindAs<GUIDoubleSlider>(m_root.get(), name);
    if (s != 0)
    {
        RenderSchemes::Render::Vec4Parameter* low = render->GetVec4Parameter("RGBA " + name + " Low");
        RenderSchemes::Render::Vec4Parameter* high = render->GetVec4Parameter("RGBA " + name + " High");
        const Vec2Parameter* pair = render->GetVec2Parameter(name);
        if (low && high)
        {
            low->value[s - 1] = std::min(a, b);
            high->value[s - 1] = std::max(a, b);
            if (pair)
            {
                Vec2Parameter copy = *pair;
                copy.value = glm::vec2(low->value[s - 1], high->value[s - 1]);
                WriteDoubleSliderLabels(name, copy.GetValue(), true);
                SetDoubleSliderSteps(slider, copy);
            }
            GUICheckBox* box = FindAs<GUICheckBox>(m_root.get(), ChannelBox(s));
            if (name == "Threshold" && box && !box->IsChecked())
            {
                box->SetChecked(true);
                RefreshBrightnessSlider(s - 1);
                WristChannelNotice(s - 1, false);
            }
        }
    }
    else if (Vec2Parameter* pair = render->GetVec2Parameter(name))
    {
        pair->value = glm::vec2(a, b);
        if (pair->GetValue().x > pair->GetValue().y)
            pair->value = glm::vec2(b, a);
        WriteDoubleSliderLabels(name, pair->GetValue(), false);
        SetDoubleSliderSteps(slider, *pair);
    }
    UpdateCurrentKeyFrame(GetCore());
    if (!action.m_isOngoing)
        ReleaseRecompute();
}

void DenseVoxelActionMenuState::WristSliderAction(const GuiAction& action, const Json::StreamWriterBuilder& writer)
{
    int channel = 0;
    RenderSchemes::Render* render = ProjectRender();
    if (!DecimalInteger(action.m_argument, 0, 3, channel) || !render)
        return;
    if (channel == 3)
    {
        if (FloatParameter* fourth = render->FindFloatParameter(RenderSchemes::k_fourthBrightness))
        {
            fourth->value = action.m_value;
            VoxelProject* current = GetCurrentProject();
            if (current && static_cast<int>(current->GetChannelControlState()) == 4)
                SetText(GetValueLabel(RenderSchemes::k_fourthBrightness), ValueText(fourth->GetValue()),
                        k_labelFontStyle);
        }
    }
    else if (RenderSchemes::Render::Vec3Parameter* brightness = render->GetVec3Parameter("Brightness"))
        brightness->value[channel] = action.m_value;
    ShareUniforms(writer, false, false);
    RequestRebuild();
    UpdateCurrentKeyFrame(GetCore());
}

void DenseVoxelActionMenuState::StepSlider(const GuiAction& action, bool up)
{
    GUIValueSlider* slider = FindAs<GUIValueSlider>(m_root.get(), action.m_argument);
    const auto entry = m_actions.find("slider_action");
    if (!slider || entry == m_actions.end())
        return;
    if (up)
        slider->StepUp();
    else
        slider->StepDown();
    GuiAction forwarded;
    forwarded.m_action = "slider_action";
    forwarded.m_argument = action.m_argument;
    forwarded.m_value = slider->GetValue();
    forwarded.m_isOngoing = false;
    entry->second(forwarded);
}

void DenseVoxelActionMenuState::StepDoubleSlider(const GuiAction& action, bool low, bool up)
{
    GUIDoubleSlider* slider = FindAs<GUIDoubleSlider>(m_root.get(), action.m_argument);
    const auto entry = m_actions.find("double_slider_action");
    if (!slider || entry == m_actions.end())
        return;
    if (low)
        up ? slider->StepUpA() : slider->StepDownA();
    else
        up ? slider->StepUpB() : slider->StepDownB();
    GuiAction forwarded;
    forwarded.m_action = "double_slider_action";
    forwarded.m_argument = action.m_argument;
    forwarded.m_value = slider->GetValueA();
    forwarded.m_value2 = slider->GetValueB();
    forwarded.m_isOngoing = false;
    entry->second(forwarded);
}

// --- channels -------------------------------------------------------------------

void DenseVoxelActionMenuState::ChannelCheckBoxAction(const GuiAction& action)
{
    int channel = 0;
    if (!DecimalInteger(action.m_argument, 0, 3, channel))
        return;
    RenderSchemes::Render* render = CurrentProjectRender();
    const bool mirrored = action.m_value2 == kMirrorOnly;
    if (!mirrored && render)
    {
        if (!action.m_isChecked)
            render->SaveSliderValue(channel);
        render->ToggleIntensityByChannel(channel, action.m_isChecked, GetCore());
        render->ToggleThresholdByChannel(channel, action.m_isChecked);
    }
    if (GUICheckBox* box = FindAs<GUICheckBox>(m_root.get(), ChannelBox(channel + 1)))
        box->SetChecked(action.m_isChecked);
    GuiAction brightness;
    brightness.m_action = "wrist_slider_action";
    brightness.m_argument = action.m_argument;
    brightness.m_value = action.m_isChecked && render ? render->GetSliderValues()[channel] : kChannelOffBrightness;
    WristNotice(brightness);
    if (mirrored)
        return;
    GuiAction toggle;
    toggle.m_action = "ToggleChn";
    toggle.m_argument = action.m_argument;
    toggle.m_isChecked = action.m_isChecked;
    toggle.m_value = kMirrorOnly;
    WristNotice(toggle);
}

// --- palettes -------------------------------------------------------------------

void DenseVoxelActionMenuState::PaletteAction(const GuiAction& action)
{
    GUIElement* list = Find(m_root.get(), "LUTList");
    if (list)
        for (const std::unique_ptr<GUIElement>& child : list->GetChildren())
            if (GUICheckBox* item = dynamic_cast<GUICheckBox*>(child.get()))
                item->SetChecked(item->GetArgument() == action.m_argument);
    if (!action.m_isChecked || !m_project)
        return;
    if (GUICheckBox* box = FindAs<GUICheckBox>(m_root.get(), "TFCheckBox"))
        box->SetChecked(false);
    RenderSchemes* schemes = m_project->GetRenderSchemes();
    if (!schemes)
        return;
    schemes->SetCurrentPalette(action.m_argument);
    VoxelProject* current = GetCurrentProject();
    RenderSchemes* currentSchemes = current ? current->GetRenderSchemes() : schemes;
    if (MultiplayerClient* client = GetCore()->GetMultiplayerClient())
    {
        if (m_project->GetIsAttached())
        {
            client->UpdateNewAttachedColorPalette(action.m_argument);
            client->UpdateAttachedRasterPalette(currentSchemes->GetRaster());
        }
        else
        {
            client->UpdateNewColorPalette(action.m_argument);
            client->UpdateRasterPalette(currentSchemes->GetRaster());
        }
    }
    UpdateCurrentKeyFrame(GetCore());
}

void DenseVoxelActionMenuState::TransferFunctionAction()
{
    RenderSchemes* schemes = m_project ? m_project->GetRenderSchemes() : nullptr;
    if (!schemes)
        return;
    schemes->SetCurrentPalette(RenderSchemes::k_transferFunctionPaletteID);
    if (GUICheckBox* box = FindAs<GUICheckBox>(m_root.get(), "TFCheckBox"))
        box->SetChecked(true);
    if (GUIElement* list = Find(m_root.get(), "LUTList"))
        for (const std::unique_ptr<GUIElement>& child : list->GetChildren())
            if (GUICheckBox* item = dynamic_cast<GUICheckBox*>(child.get()))
                item->SetChecked(false);
    if (MultiplayerClient* client = GetCore()->GetMultiplayerClient())
    {
        if (m_project->GetIsAttached())
        {
            client->UpdateNewAttachedColorPalette(RenderSchemes::k_transferFunctionPaletteID);
            client->UpdateAttachedRasterPalette(schemes->GetRaster());
        }
        else
        {
            client->UpdateNewColorPalette(RenderSchemes::k_transferFunctionPaletteID);
            client->UpdateRasterPalette(schemes->GetRaster());
        }
    }
    m_machine->PushState<TransferFunctionMenuState>();
}

// --- render modes and masks -----------------------------------------------------

void DenseVoxelActionMenuState::RenderModeAction(const GuiAction& action)
{
    RenderSchemes* schemes = m_project ? m_project->GetRenderSchemes() : nullptr;
    if (NarrationPlays(GetCore()) || !schemes)
        return;
    MarkUnsaved();
    RenderSchemes::Render* render = schemes->GetCurrentRender();
    if (!render)
        return;
    const bool roi = render->IsOptionEnabled("ROI");
    const bool cutPlane = render->IsOptionEnabled("CUT_PLANE");
    const std::string& name = action.m_argument;
    const bool checked = action.m_isChecked;
    if (name == "SURFACE")
        schemes->ActivateRender(checked ? 1 : 0, false);
    else if (name == "AVERAGE")
    {
        schemes->ActivateRender(0, false);
        if (RenderSchemes::Render* now = schemes->GetCurrentRender())
        {
            now->EnableOption("EMISSION", false, true);
            now->EnableOption("MAXPROJECTION", false, true);
        }
    }
    else if (name == "COLORMAP" || name == "ZMAP")
        render->EnableOption(name, checked, true);
    else
    {
        schemes->ActivateRender(0, false);
        if (RenderSchemes::Render* now = schemes->GetCurrentRender())
            now->EnableOption(name, checked, true);
    }
    render = schemes->GetCurrentRender();
    if (!render)
        return;
    render->EnableOption("ROI", roi, false);
    render->EnableOption("CUT_PLANE", cutPlane, false);
    if (MultiplayerClient* client = GetCore()->GetMultiplayerClient())
    {
        if (m_project->GetIsAttached())
        {
            client->UpdateAttachedShaderVariant(render->GetActiveVariant());
            client->UpdateAttachedShaderRenderID(schemes->GetCurrentRenderID());
        }
        else
        {
            client->UpdateShaderVariant(render->GetActiveVariant());
            client->UpdateShaderRenderID(schemes->GetCurrentRenderID());
        }
    }
    RequestRebuild();
    UpdateCurrentKeyFrame(GetCore());
}

void DenseVoxelActionMenuState::MaskViewAction(const GuiAction& action, void (DenseVoxelRenderer::*setter)(bool),
                                               bool shared)
{
    std::shared_ptr<DenseVoxelRenderer> renderer = m_project ? m_project->GetDVR().lock() : nullptr;
    if (!renderer)
        return;
    ((*renderer).*setter)(action.m_isChecked);
    if (!shared)
        return;
    const int flags = 4 + 8 * renderer->GetShowMaskedVoxels() + 16 * renderer->GetShowUnmaskedVoxels() +
                      32 * renderer->GetShowMaskColors();
    if (MultiplayerClient* client = GetCore()->GetMultiplayerClient())
        client->UpdateShowHideMasks(flags);
}

// --- projects, tablet, saving, closing --------------------------------------------

void DenseVoxelActionMenuState::SelectProject(bool second, const GuiAction& action)
{
    Core* core = GetCore();
    VoxelProject* bound = dynamic_cast<VoxelProject*>(core->GetProject());
    VoxelProject* attached = core->GetAttachedProject();
    VoxelProject* chosen = second ? attached : bound;
    VoxelProject* other = second ? bound : attached;
    // Without the project to choose there is nothing to switch to.
    if (!chosen)
        return;
    if (!second)
        for (VoxelProject* project : {bound, attached})
            if (project)
                project->DilateMasks(false);
    if (attached)
        attached->SetIsBound(false);
    if (other)
    {
        other->SetIsCurrent(false);
        other->SetMoveMeshOnly(false);
    }
    chosen->SetIsCurrent(true);
    chosen->CreateHistogram();
    chosen->CalculateColoc();
    chosen->FadeBoundingBox();
    if (other)
        other->StopFadingBoundingBox();
    m_machine->ReloadProjectDependentMenus(chosen->GetChannelCount());
    SetColour(Find(m_root.get(), second ? "SecondThumbnailBackground" : "ThumbnailBackground"), Colour("Accent"));
    SetColour(Find(m_root.get(), second ? "ThumbnailBackground" : "SecondThumbnailBackground"), Colour("Line"));
    GuiAction notice;
    notice.m_action = "wrist_selection_action";
    notice.m_argument = action.m_argument;
    WristNotice(notice);
}

void DenseVoxelActionMenuState::ShowTablet(bool shown)
{
    Core* core = GetCore();
    if (Tablet* tablet = core->GetTablet())
    {
        tablet->SetVisible(shown);
        if (shown)
        {
            if (VoxelProject* project = GetCurrentProject())
            {
                project->CreateHistogram();
                project->CalculateColoc();
            }
            const QX::Camera* camera = core->GetCamera();
            const glm::mat4 world = camera ? glm::inverse(camera->GetViewMatrix()) : glm::mat4(1.0f);
            glm::mat4 placement = glm::translate(world, glm::vec3(-0.05f, -0.4f, -0.75f));
            placement = glm::rotate(placement, 3.1415927f, glm::vec3(0.0f, 0.0f, 1.0f));
            placement = glm::rotate(placement, 3.4906588f, glm::vec3(0.0f, 1.0f, 0.0f));
            placement = glm::rotate(placement, 1.2566371f, glm::vec3(1.0f, 0.0f, 0.0f));
            tablet->SetTransform(placement);
        }
    }
    RequestRebuild();
}

void DenseVoxelActionMenuState::SaveSettingsNow()
{
    VoxelProject* project = m_project;
    if (!project)
        return;
    // Only a save whose every write landed counts as saved.
    if (project->SaveSettings())
    {
        SetColour(Find(m_root.get(), "Save icon"), Colour("OffWhite"));
        m_machine->ShowPrompt("Settings saved", kNoticeSeconds);
    }
    else
        m_machine->ShowPrompt("Settings could not be saved", kNoticeSeconds);
}

void DenseVoxelActionMenuState::CloseProjectAction()
{
    Core* core = GetCore();
    // A connected client leaves the closing to the state it just sent.
    if (StopPlaybackAndLeaveSession(core->GetNarrationPlayer(), core->GetPresentationManager(),
                                    core->GetMultiplayerClient()))
        return;
    if (m_project)
        m_project->SetPlayState(false, true);
    // The pops delete this state later; nothing of it is used after them.
    MenuStateMachine* machine = m_machine;
    machine->PopState();
    machine->PopState();
}

// --- the table ------------------------------------------------------------------

void DenseVoxelActionMenuState::FillActionTable()
{
    m_actions.clear();
    m_actionOrder.clear();
    const auto add = [this](const char* name, Action body) {
        m_actions[name] = std::move(body);
        m_actionOrder.push_back(name);
    };
    using Event = const QX::BasicEvents::GUIAction&;
    // The four slider entries keep their own writer.
    const Json::StreamWriterBuilder writer = m_writer;

    add("show_mask_octree", [this](Event a) {
        if (a.m_value < kMirrorOnly && m_root)
        {
            if (GUICheckBox* box = FindAs<GUICheckBox>(m_root.get(), "MaskOctreePreviewCheckbox"))
                box->SetChecked(a.m_isChecked);
        }
        else if (m_project)
            m_project->GetOctree()->ToggleMaskPreviewMode(a.m_isChecked);
        RequestRebuild();
    });
    add("show_mask_colors", [this](Event a) { MaskViewAction(a, &DenseVoxelRenderer::SetShowMaskColors, true); });
    add("show_masked_voxels", [this](Event a) { MaskViewAction(a, &DenseVoxelRenderer::SetShowMaskedVoxels, true); });
    add("show_invisibly_masked_voxels",
        [this](Event a) { MaskViewAction(a, &DenseVoxelRenderer::SetShowInvisiblyMaskedVoxels, false); });
    add("show_unmasked_voxels",
        [this](Event a) { MaskViewAction(a, &DenseVoxelRenderer::SetShowUnmaskedVoxels, true); });
    add("thresholded_masks", [](Event a) {
        // Stores, saves the configuration and tells its listener.
        ConfigManager::SetBoolVariable("showThresholdedMasks", a.m_isChecked);
    });
    add("volaction_close", [this](Event) { CloseProjectAction(); });
    add("palette", [this](Event a) { PaletteAction(a); });
    add("volaction_loop", [this](Event) {
        if (!m_project)
            return;
        m_project->ToggleLoop();
        RefreshMovieControls();
    });
    add("use_alt_frame", [this](Event) {
        GUIValueSlider* frame = dynamic_cast<GUIValueSlider*>(m_frameSlider);
        GUIValueSlider* alternate = dynamic_cast<GUIValueSlider*>(m_altFrameSlider);
        if (!m_project || !frame || !alternate)
            return;
        const int a = static_cast<int>(frame->GetValue());
        const int b = static_cast<int>(alternate->GetValue());
        if (a != b)
            FrameChangeGuard(true);
        m_project->SetAltFrameId(a);
        m_project->LoadFrame(b, true);
        m_project->UpdateKeyFrameTime();
        RefreshMovieControls();
    });
    add("mm_help", [this](Event) { m_machine->PushState<HelpMenuState>(); });
    add("volaction_play_movie", [this](Event) {
        if (!m_project)
            return;
        if (!m_project->GetPlayState())
            FrameChangeGuard(true);
        m_project->SetPlayState(!m_project->GetPlayState(), true);
        RequestRebuild();
    });
    add("volaction_previous_frame", [this](Event) {
        if (!m_project)
            return;
        FrameChangeGuard(true);
        m_project->LoadPreviousFrame();
        RequestRebuild();
    });
    add("volaction_next_frame", [this](Event) {
        if (!m_project)
            return;
        FrameChangeGuard(true);
        m_project->LoadNextFrame();
        RequestRebuild();
    });
    add("frameHzSlider", [this](Event a) {
        const int end = m_project ? m_project->GetFrameHzIndexEnd() : 0;
        if (end == 0)
            return;
        const int index = static_cast<int>(a.m_value) % end;
        if (index == m_project->GetFrameHzIndex())
            return;
        m_project->SetFrameHzIndex(index, true);
        RefreshMovieControls();
    });
    add("show_time_series_settings", [this](Event) {
        if (m_project)
            m_timeSeriesTab = true;
    });
    add("show_segmentation_settings", [this](Event) {
        if (m_project)
            m_timeSeriesTab = false;
    });
    add("volaction_colorSwitch", [this](Event) { m_machine->PushState<ColorSwitchMenuState>(); });
    add("volaction_transferFunction", [this](Event) { TransferFunctionAction(); });
    add("slider_action_frame", [this](Event a) {
        if (!m_project)
            return;
        const int frame = static_cast<int>(a.m_value);
        if (!a.m_isOngoing)
        {
            if (frame != m_project->GetCurrentFrameId())
                FrameChangeGuard(true);
            m_project->LoadFrame(frame, true);
            m_project->UpdateKeyFrameTime();
            RefreshMovieControls();
        }
        UpdateFrameLabel(static_cast<unsigned>(frame), false);
        m_frameSliderHeld = a.m_isOngoing;
    });
    add("slider_action_alt_frame", [this](Event a) {
        if (!m_project)
            return;
        const int frame = static_cast<int>(a.m_value);
        m_project->SetAltFrameId(frame);
        UpdateAltFrameLabel(static_cast<unsigned>(frame), false);
    });
    add("volaction_regen_content", [this](Event) { RequestRebuild(); });
    add("close_menu", [this](Event) {
        if (VirtualDisplay* display = GetCore()->GetVirtualDisplay())
            display->SetViewVisible(0, false);
    });
    add("volaction_save", [this](Event) {
        m_machine->ShowPrompt(kSaveLabel, kSaveTitle, "Cancel", "Save", "", [] {},
                              [this] { SaveSettingsNow(); }, nullptr);
    });
    add("volaction_show_tablet", [this](Event a) { ShowTablet(a.m_isChecked); });
    add("channel_select", [this](Event a) {
        GUIElement* anchor = Find(m_root.get(), "ChannelButtonsAnchor");
        if (anchor && m_project)
        {
            int counter = 0;
            for (const std::unique_ptr<GUIElement>& child : anchor->GetChildren())
            {
                const GUIButton* button = dynamic_cast<const GUIButton*>(child.get());
                if (button && button->GetArgument() == a.m_argument)
                {
                    m_project->SetChannelControlState(static_cast<VoxelProject::ChannelControlState>(counter));
                    break;
                }
                ++counter;
            }
        }
        RequestRebuild();
    });
    add("checkbox_channel_select", [this](Event a) { ChannelCheckBoxAction(a); });
    add("slider_action", [this, writer](Event a) { SliderAction(a, writer); });
    add("wrist_slider_action", [this, writer](Event a) { WristSliderAction(a, writer); });
    add("double_slider_action", [this, writer](Event a) { DoubleSliderAction(a, writer); });
    add("slider_action_inverted", [this, writer](Event a) { InvertedSliderAction(a, writer); });
    add("wrist_selection_action", [this](Event) {
        m_project = GetCurrentProject();
        if (!m_project)
            return;
        const float last = static_cast<float>(m_project->GetFrameCount() - 1);
        for (GUIElement* element : {m_frameSlider, m_altFrameSlider})
            if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(element))
                slider->SetRange(0.0f, last);
        RequestRebuild();
    });
    add("checkbox_action", [this](Event a) { RenderModeAction(a); });
    add("increase_increment", [this](Event a) { StepSlider(a, true); });
    add("increase_min_increment", [this](Event a) { StepDoubleSlider(a, true, true); });
    add("increase_max_increment", [this](Event a) { StepDoubleSlider(a, false, true); });
    add("decrease_increment", [this](Event a) { StepSlider(a, false); });
    add("decrease_min_increment", [this](Event a) { StepDoubleSlider(a, true, false); });
    add("decrease_max_increment", [this](Event a) { StepDoubleSlider(a, false, false); });
    add("update_shader_settings", [this](Event) { RequestRebuild(); });
    add("shader_preset", [this](Event a) {
        int preset = 0;
        if (!m_project || !DecimalInteger(a.m_argument, INT_MIN + 1L, INT_MAX, preset))
            return;
        m_project->SetShaderPreset(preset - 1);
        m_project->CreateHistogram();
        m_project->CalculateColoc();
        RequestRebuild();
    });
    add("auto_window", [this](Event) {
        if (VoxelProject* project = GetCurrentProject())
            project->AutoWindow();
    });
    add("auto_threshold", [this](Event) {
        const int s = ChannelState();
        if (GUICheckBox* box = s > 0 ? FindAs<GUICheckBox>(m_root.get(), ChannelBox(s)) : nullptr)
        {
            if (!box->IsChecked())
                box->SetChecked(true);
            RefreshBrightnessSlider(s - 1);
            RefreshThresholdSlider(s - 1);
            WristChannelNotice(s - 1, false);
        }
        if (VoxelProject* project = GetCurrentProject())
            project->AutoThreshold();
    });
    add("first_project_settings", [this](Event a) { SelectProject(false, a); });
    add("second_project_settings", [this](Event a) { SelectProject(true, a); });
}
