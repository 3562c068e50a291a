#include "sphinxvoicecontroller/voicecommandhandlers/visualizationvoicecommandhandler.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <boost/regex.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "keyframes/itrack.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "menustates/wristchanneltoggles.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/project/project.h"
#include "projects/voxelproject/voxelproject.h"

namespace VoiceCmd
{
namespace
{
constexpr const char* kVisualizationSourceName = "sphinxvoicecontroller/voicecommandhandlers/visualizationvoicecommandhandler";
using Render = RenderSchemes::Render;

void LogError(const char* text, int line)
{
    Print(PRINT_ERROR, "%s", text);
    PrintFunc("File:%s\nline:%d\n", kVisualizationSourceName, line);
}

// The channel index of "channel N" in the scope text; -1 for the whole volume.
int ScopeChannel(const std::string& scope)
{
    static const boost::regex channel("channel ([1-4])", boost::regex::perl);
    boost::smatch match;
    if (boost::regex_search(scope, match, channel))
        return match[1].str()[0] - '1';
    return -1;
}

bool IsIncrease(const std::string& direction)
{
    return direction == "up" || direction == "increase";
}

bool IsUpper(const std::string& bound)
{
    return bound == "upper" || bound == "max" || bound == "maximum";
}

// The step of an adjustment and the reply's suffix; false, the refusal
// said, when the percent is refused.
bool PercentStep(const VoiceCommandHandler& handler, const std::string& percent, float& step, std::string& suffix)
{
    if (percent.empty())
    {
        step = 0.05f;
        suffix = " by 5%";
        return true;
    }
    size_t digits = 0;
    while (digits < percent.size() && percent[digits] >= '0' && percent[digits] <= '9')
        ++digits;
    errno = 0;
    const long long value = digits ? std::strtoll(percent.substr(0, digits).c_str(), nullptr, 10) : 0;
    if (!digits || errno == ERANGE || value < 1 || value > 99)
    {
        handler.ShowMessage("Invalid Value: " + percent + "%");
        return false;
    }
    step = static_cast<float>(value) / 100.0f;
    suffix = " by " + percent + "%";
    return true;
}

bool ReadFloat(const std::string& text, float& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtof(text.c_str(), &end);
    return end && *end == '\0' && errno != ERANGE;
}

struct RangeNames
{
    std::string parameter; // "Window" or "Threshold"
    std::string lower;
    std::string upper;
};

// False (logged: the grammar offers no other) for a kind of neither.
bool Range(const std::string& kind, RangeNames& names)
{
    if (kind == "window")
        names = {"Window", "Minimum Window", "Maximum Window"};
    else if (kind == "threshold")
        names = {"Threshold", "Minimum Threshold", "Maximum Threshold"};
    else
    {
        LogError("Invalid slider name. We should not be here.", __LINE__);
        return false;
    }
    return true;
}

// The whole volume's range; null, said inactive, when the render lacks it.
Render::Vec2Parameter* WholeRange(const VoiceCommandHandler& handler, Render* render, const std::string& parameter)
{
    Render::Vec2Parameter* range = render->GetVec2Parameter(parameter);
    if (!range)
        handler.ShowMessage(parameter + " is inactive");
    return range;
}

// The ends of channel c's range; false, said inactive, when the render
// lacks either.
bool ChannelEnds(const VoiceCommandHandler& handler, Render* render, const std::string& parameter, int c,
                 Render::Vec4Parameter*& low, Render::Vec4Parameter*& high)
{
    low = render->GetVec4Parameter("RGBA " + parameter + " Low");
    high = render->GetVec4Parameter("RGBA " + parameter + " High");
    if (low && high)
        return true;
    handler.ShowMessage("Channel " + std::to_string(c + 1) + " " + parameter + " is inactive");
    return false;
}

float Clamp(float value, float low, float high)
{
    return std::max(low, std::min(high, value));
}

// A stored value moved by a share of its range, held inside the range.
void Move(float& value, float delta, float low, float high)
{
    value = Clamp(value + delta, low, high);
}

} // namespace

VisualizationVoiceCommandHandler::VisualizationVoiceCommandHandler(Core* core) : VoiceCommandHandler(core)
{
    RegisterCommands({CMD_CHANNEL, CMD_SET_THRESHOLD_WINDOW, CMD_SET_RENDER_VALUE, CMD_MASK_OPTION, CMD_MASKS,
                      CMD_RENDER_MODE, CMD_AUTO_ADJUST, CMD_ADJUST_THRESHOLD_WINDOW, CMD_ADJUST_RENDER_VALUE});
    RegisterReceiver();
}

bool VisualizationVoiceCommandHandler::IsProjectMissing() const
{
    if (m_core && m_core->GetCurrentProject() && m_core->GetCurrentProject()->GetRenderSchemes() &&
        m_core->GetCurrentProject()->GetRenderSchemes()->GetCurrentRender())
        return false;
    ShowMessage("Open a project to change a visualization setting");
    return true;
}

void VisualizationVoiceCommandHandler::OnEvent(const VoiceCommandEvent& event)
{
    if (!m_core)
        return;
    RunGuarded([this, &event] {
        switch (event.commandId)
        {
        case CMD_MASK_OPTION:
            OnMaskOption(event);
            break;
        case CMD_MASKS:
            OnMasks(event);
            break;
        case CMD_AUTO_ADJUST:
            OnAutoAdjust(event);
            break;
        case CMD_SET_RENDER_VALUE:
            OnSetRenderValue(event);
            break;
        case CMD_SET_THRESHOLD_WINDOW:
            OnSetThresholdWindow(event);
            break;
        case CMD_ADJUST_RENDER_VALUE:
            OnAdjustRenderValue(event);
            break;
        case CMD_ADJUST_THRESHOLD_WINDOW:
            OnAdjustThresholdWindow(event);
            break;
        case CMD_CHANNEL:
            OnChannel(event);
            break;
        case CMD_RENDER_MODE:
            OnRenderMode(event);
            break;
        default:
            break;
        }
    });
    // Whatever the command: the visualisation menu in front rebuilds.
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine())
        if (IState* front = menus->GetFrontState())
            if (front->GetType() == IState::DENSE_VOXEL_ACTION)
                static_cast<DenseVoxelActionMenuState*>(front)->RequestRebuild();
}

void VisualizationVoiceCommandHandler::OnAutoAdjust(const VoiceCommandEvent& event)
{
    if (IsProjectMissing())
        return;
    const std::string& kind = Argument(event, KW_THRESHOLD_OR_WINDOW);
    VoxelProject* project = m_core->GetCurrentProject();
    if (kind == "window")
    {
        project->AutoWindow();
        ShowMessage("Auto Window");
    }
    else if (kind == "threshold")
    {
        project->AutoThreshold();
        ShowMessage("Auto Threshold");
    }
}

void VisualizationVoiceCommandHandler::OnAdjustThresholdWindow(const VoiceCommandEvent& event)
{
    if (IsProjectMissing())
        return;
    const std::string& direction = Argument(event, KW_DIRECTION);
    const std::string& bound = Argument(event, KW_BOUND);
    const std::string& kind = Argument(event, KW_THRESHOLD_OR_WINDOW);
    if (direction.empty() || bound.empty())
    {
        ShowTryToSay("Increase the lower " + kind);
        return;
    }
    float step = 0.0f;
    std::string suffix;
    RangeNames names;
    if (!PercentStep(*this, Argument(event, KW_PERCENT), step, suffix) || !Range(kind, names))
        return;
    const float sign = IsIncrease(direction) ? 1.0f : -1.0f;
    const bool upper = IsUpper(bound);
    const std::string& endName = upper ? names.upper : names.lower;
    const std::string change = sign > 0.0f ? " increased" : " decreased";
    Render* render = m_core->GetCurrentProject()->GetRenderSchemes()->GetCurrentRender();
    const int channel = ScopeChannel(Argument(event, KW_SCOPE));
    if (channel < 0)
    {
        Render::Vec2Parameter* range = WholeRange(*this, render, names.parameter);
        if (!range)
            return;
        const int e = upper ? 1 : 0;
        glm::vec2 value = range->value;
        // The scheme file keeps both ends in -4 ... 0.
        Move(value[e], sign * step * (range->max[e] - range->min[e]), -4.0f, 0.0f);
        if (value[0] > value[1])
            std::swap(value[0], value[1]);
        range->value = value;
        ShowMessage(endName + change + suffix);
        return;
    }
    Render::Vec4Parameter* low = nullptr;
    Render::Vec4Parameter* high = nullptr;
    if (!ChannelEnds(*this, render, names.parameter, channel, low, high))
        return;
    Render::Vec4Parameter* moved = upper ? high : low;
    const Render::Vec4Parameter* other = upper ? low : high;
    float value = moved->value[channel];
    Move(value, sign * step * (moved->max[channel] - moved->min[channel]), moved->min[channel], moved->max[channel]);
    const float otherValue = other->value[channel];
    low->value[channel] = std::min(value, otherValue);
    high->value[channel] = std::max(value, otherValue);
    ShowMessage("Channel " + std::to_string(channel + 1) + " " + endName + change + suffix);
}

void VisualizationVoiceCommandHandler::OnAdjustRenderValue(const VoiceCommandEvent& event)
{
    if (IsProjectMissing())
        return;
    const std::string& direction = Argument(event, KW_DIRECTION);
    const std::string& kind = Argument(event, KW_RENDER_VALUE);
    const std::string& percent = Argument(event, KW_PERCENT);
    if (direction.empty())
    {
        ShowTryToSay("Increase the " + kind + (percent.empty() ? std::string() : " by " + percent + "%"));
        return;
    }
    float step = 0.0f;
    std::string suffix;
    if (!PercentStep(*this, percent, step, suffix))
        return;
    const float s = IsIncrease(direction) ? 1.0f : -1.0f;
    const std::string change = s > 0.0f ? " increased" : " decreased";
    Render* render = m_core->GetCurrentProject()->GetRenderSchemes()->GetCurrentRender();
    const int c = ScopeChannel(Argument(event, KW_SCOPE));
    // A parameter the render lacks is said so, never passed over in silence.
    auto moveFloat = [&](const char* name, float sign, const std::string& reply) {
        if (Render::FloatParameter* p = render->FindFloatParameter(name))
        {
            Move(p->value, sign * step * (p->max - p->min), p->min, p->max);
            ShowMessage(reply + change + suffix);
        }
        else
            ShowMessage(reply + " is inactive");
    };
    auto moveComponent = [&](auto* p, const std::string& reply) {
        if (!p)
        {
            ShowMessage(reply + " is inactive");
            return;
        }
        Move(p->value[c], s * step * (p->max[c] - p->min[c]), p->min[c], p->max[c]);
        ShowMessage(reply + change + suffix);
    };
    const std::string channelName = "Channel " + std::to_string(c + 1);
    if (kind == "quality")
        moveFloat("Quality", -s, "Quality");
    else if (kind == "contrast")
    {
        if (c < 0)
            moveFloat("Contrast", s, "Contrast");
        else
            moveComponent(render->GetVec4Parameter("Contrast"), channelName + " Contrast");
    }
    else if (kind == "brightness")
    {
        if (c < 0)
            moveFloat("Brightness", s, "Brightness");
        else if (c == 3)
            moveFloat(RenderSchemes::k_fourthBrightness, s, "Channel 4 Brightness");
        else
            moveComponent(render->GetVec3Parameter("Brightness"), channelName + " Brightness");
    }
    else if (kind == "opacity")
    {
        if (c < 0)
            moveFloat("Opacity", s, "Opacity");
    }
    else
        LogError("Invalid slider name. We should not be here.", __LINE__);
}

void VisualizationVoiceCommandHandler::OnSetThresholdWindow(const VoiceCommandEvent& event)
{
    if (IsProjectMissing())
        return;
    const std::string& bound = Argument(event, KW_BOUND);
    const std::string& number = Argument(event, KW_NUMBER);
    const std::string& kind = Argument(event, KW_THRESHOLD_OR_WINDOW);
    if (bound.empty() || number.empty())
    {
        ShowTryToSay("Set the lower " + kind + " to 45");
        return;
    }
    float value = 0.0f;
    if (!ReadFloat(number, value))
    {
        ShowMessage("Invalid Slider Value");
        return;
    }
    VoxelProject* project = m_core->GetCurrentProject();
    // The user speaks raw data values.
    const ProjectIO::DataType type = project->GetProjectFile().GetDataType();
    if (type == ProjectIO::UINT8)
        value /= 255.0f;
    else if (type == ProjectIO::UINT16)
        value /= 65535.0f;
    RangeNames names;
    if (!Range(kind, names))
        return;
    const bool upper = IsUpper(bound);
    const std::string& endName = upper ? names.upper : names.lower;
    Render* render = project->GetRenderSchemes()->GetCurrentRender();
    const int c = ScopeChannel(Argument(event, KW_SCOPE));
    if (c < 0)
    {
        Render::Vec2Parameter* range = WholeRange(*this, render, names.parameter);
        if (!range)
            return;
        glm::vec2 display = range->GetValue();
        display[upper ? 1 : 0] = value;
        if (display[0] > display[1])
            std::swap(display[0], display[1]);
        if (range->SetValue(display))
            ShowMessage(endName + " set to " + number);
        else
            ShowMessage("Invalid " + endName + " Value. ");
        return;
    }
    Render::Vec4Parameter* low = nullptr;
    Render::Vec4Parameter* high = nullptr;
    if (!ChannelEnds(*this, render, names.parameter, c, low, high))
        return;
    glm::vec4 lowDisplay = low->GetValue();
    glm::vec4 highDisplay = high->GetValue();
    if (upper)
    {
        highDisplay[c] = std::max(value, lowDisplay[c]);
        lowDisplay[c] = std::min(value, lowDisplay[c]);
    }
    else
    {
        const float oldHigh = highDisplay[c];
        lowDisplay[c] = std::min(value, oldHigh);
        highDisplay[c] = std::max(value, oldHigh);
    }
    // Both ends or neither: a refused high end leaves the low end as it was.
    Render::Vec4Parameter lowTry = *low;
    Render::Vec4Parameter highTry = *high;
    if (lowTry.SetValue(lowDisplay) && highTry.SetValue(highDisplay))
    {
        low->value = lowTry.value;
        high->value = highTry.value;
        ShowMessage("Channel " + std::to_string(c + 1) + " " + endName + " set to " + number);
    }
    else
        ShowMessage("Invalid " + endName + " Value");
}

void VisualizationVoiceCommandHandler::OnSetRenderValue(const VoiceCommandEvent& event)
{
    if (IsProjectMissing())
        return;
    const std::string& kind = Argument(event, KW_RENDER_VALUE);
    const std::string& number = Argument(event, KW_NUMBER);
    if (number.empty())
    {
        ShowTryToSay("Set the " + kind + " to 1.5");
        return;
    }
    float value = 0.0f;
    if (!ReadFloat(number, value))
    {
        ShowMessage("Invalid Slider Value");
        return;
    }
    Render* render = m_core->GetCurrentProject()->GetRenderSchemes()->GetCurrentRender();
    const int c = ScopeChannel(Argument(event, KW_SCOPE));
    const std::string channelName = "Channel " + std::to_string(c + 1);
    // true: accepted, false: refused; a parameter the render lacks is said so.
    auto reply = [this](bool accepted, const std::string& yes, const std::string& no) {
        ShowMessage(accepted ? yes : no);
    };
    auto inactive = [this](const std::string& name) { ShowMessage(name + " is inactive"); };
    // label names the parameter when it is missing, said when it is set.
    auto setFloat = [&](const char* name, const std::string& label, const std::string& said,
                        const std::string& invalid) {
        if (Render::FloatParameter* p = render->FindFloatParameter(name))
            reply(p->SetValue(value), said + " set to " + number, invalid);
        else
            inactive(label);
    };
    auto setComponent = [&](auto* p, const std::string& label, const std::string& said, const std::string& invalid) {
        if (!p)
        {
            inactive(label);
            return;
        }
        auto display = p->GetValue();
        display[c] = value;
        reply(p->SetValue(display), said + " set to " + number, invalid);
    };
    if (kind == "quality")
    {
        if (Render::FloatParameter* p = render->FindFloatParameter("Quality"))
            reply(p->SetValue(p->min + p->max - value), "Quality set to " + number, "Invalid Quality Value");
        else
            inactive("Quality");
    }
    else if (kind == "contrast")
    {
        const char* invalid = "Invalid Contrast Value";
        if (c < 0)
            setFloat("Contrast", "Contrast", "Contrast", invalid);
        else
            setComponent(render->GetVec4Parameter("Contrast"), channelName + " Contrast", channelName + " contrast",
                         invalid);
    }
    else if (kind == "brightness")
    {
        const char* invalid = "Invalid Brightness Value";
        if (c < 0)
            setFloat("Brightness", "Brightness", "Brightness", invalid);
        else if (c == 3)
            setFloat(RenderSchemes::k_fourthBrightness, "Channel 4 Brightness", "Channel 4 brightness", invalid);
        else
            setComponent(render->GetVec3Parameter("Brightness"), channelName + " Brightness",
                         channelName + " brightness", invalid);
    }
    else if (kind == "opacity")
    {
        if (c >= 0)
            return;
        setFloat("Opacity", "Opacity", "Opacity", "Invalid Opacity Value");
    }
    else
        LogError("Invalid slider name. We should not be here.", __LINE__);
}

void VisualizationVoiceCommandHandler::OnRenderMode(const VoiceCommandEvent& event)
{
    if (IsProjectMissing())
        return;
    const std::string& word = Argument(event, KW_SWITCH_STRICT);
    const std::string& phrase = Argument(event, KW_RENDER_MODE);
    if (word.empty())
    {
        ShowTryToSay("Turn on " + phrase);
        return;
    }
    static const boost::regex maxProjection("max(?:imum)? projection", boost::regex::perl);
    std::string option;
    std::string name;
    if (phrase == "absorption")
        option = "EMISSION", name = "Absorption";
    else if (boost::regex_match(phrase, maxProjection))
        option = "MAXPROJECTION", name = "Maximum Projection";
    else if (phrase == "surface")
        option = "SURFACE", name = "Surface";
    else if (phrase == "average")
        option = "AVERAGE", name = "Average";
    else if (phrase == "gradient map")
        option = "GRAD", name = "Gradient Map";
    else if (phrase == "value map")
        option = "COLORMAP", name = "Value Map";
    else if (phrase == "depth map")
        option = "ZMAP", name = "Depth Map";
    else
    {
        LogError("Invalid render mode. We should not be here", __LINE__);
        return;
    }
    if (option == "AVERAGE" && !IsSwitchOn(word))
    {
        ShowMessage(name + " is a default setting and it can't be turned off");
        return;
    }
    if (NarrationPlayer* narration = m_core->GetNarrationPlayer())
        if (narration->GetState() == 2)
            return;
    VoxelProject* project = m_core->GetCurrentProject();
    RenderSchemes* schemes = project->GetRenderSchemes();
    Render* render = schemes->GetCurrentRender();
    const bool enabled = render->IsOptionEnabled(option);
    const bool requested = word == "toggle" ? !enabled : IsSwitchOn(word);
    if (word != "toggle" && requested == enabled)
    {
        ShowMessage(name + (requested ? " already enabled" : " already disabled"));
        return;
    }
    if ((option == "COLORMAP" || option == "ZMAP") && render->IsOptionEnabled("COLORRGB"))
    {
        ShowMessage(name + " is disabled for multichannel datasets");
        return;
    }
    if (option == "GRAD" && schemes->GetCurrentRenderID() == 1)
    {
        ShowMessage("Gradient Map is disabled in Surface Render Mode");
        return;
    }
    const bool roi = render->IsOptionEnabled("ROI");
    const bool cutPlane = render->IsOptionEnabled("CUT_PLANE");
    if (option == "SURFACE")
        schemes->ActivateRender(1, false);
    else if (option == "AVERAGE")
    {
        schemes->ActivateRender(0, false);
        schemes->GetCurrentRender()->EnableOption("EMISSION", false, true);
        schemes->GetCurrentRender()->EnableOption("MAXPROJECTION", false, true);
    }
    else if (option == "COLORMAP" || option == "ZMAP")
        render->EnableOption(option, requested, true);
    else
    {
        schemes->ActivateRender(0, false);
        schemes->GetCurrentRender()->EnableOption(option, requested, true);
    }
    Render* now = schemes->GetCurrentRender();
    now->EnableOption("ROI", roi, false);
    now->EnableOption("CUT_PLANE", cutPlane, false);
    if (MultiplayerClient* client = m_core->GetMultiplayerClient())
    {
        if (project == m_core->GetAttachedProject())
        {
            client->UpdateAttachedShaderVariant(now->GetActiveVariant());
            client->UpdateAttachedShaderRenderID(schemes->GetCurrentRenderID());
        }
        else
        {
            client->UpdateShaderVariant(now->GetActiveVariant());
            client->UpdateShaderRenderID(schemes->GetCurrentRenderID());
        }
    }
    TouchKeyFrame(m_core);
    ShowMessage(name + (requested ? " enabled" : " disabled"));
}

void VisualizationVoiceCommandHandler::OnChannel(const VoiceCommandEvent& event)
{
    if (IsProjectMissing())
        return;
    const std::string& word = Argument(event, KW_SWITCH);
    std::string number = Argument(event, KW_CHANNEL_NUMBER);
    if (word.empty() || number.empty())
    {
        ShowTryToSay("Turn on channel 2");
        return;
    }
    if (number == "one")
        number = "1";
    const int c = number[0] - '1';
    VoxelProject* project = m_core->GetCurrentProject();
    const int count = project->GetChannelCount();
    if (count < c + 1)
    {
        ShowMessage("This project only has " + std::to_string(count) + " channel");
        return;
    }
    Render* render = project->GetRenderSchemes()->GetCurrentRender();
    const bool enabled = render->IsChannelEnabled(c);
    const bool on = word == "toggle" ? !enabled : IsSwitchOn(word);
    if (word != "toggle" && on == enabled)
    {
        ShowMessage("Channel " + number + " already " + OnOff(on));
        return;
    }
    if (!on)
        render->SaveSliderValue(c);
    render->ToggleIntensityByChannel(c, on, m_core);
    render->ToggleThresholdByChannel(c, on);
    if (count > 1)
        if (MenuStateMachine* menus = m_core->GetMenuStateMachine())
            if (WristChannelToggles* wrist = menus->GetWristMenu())
                wrist->SetChannelChecked(c, !on);
    ShowMessage("Channel " + number + " turned " + OnOff(on));
}

VoxelProject* VisualizationVoiceCommandHandler::MaskProject() const
{
    if (IsProjectMissing())
        return nullptr;
    VoxelProject* project = m_core->GetCurrentProject();
    if (project->GetFrameCount() < 2)
        return project;
    ShowMessage("Masks are not enabled for timeseries projects");
    return nullptr;
}

void VisualizationVoiceCommandHandler::OnMasks(const VoiceCommandEvent& event)
{
    VoxelProject* project = MaskProject();
    if (!project)
        return;
    const std::string& word = Argument(event, KW_SWITCH);
    if (word.empty())
    {
        ShowTryToSay("Show masks");
        return;
    }
    const std::shared_ptr<DenseVoxelRenderer> masks = project->GetDVR().lock();
    const bool on = word == "toggle" ? !(masks && masks->GetMasksEnabled()) : IsSwitchOn(word);
    project->GetOctree()->ToggleMaskPreviewMode(on);
    ShowMessage(std::string("Mask data turned ") + OnOff(on));
}

void VisualizationVoiceCommandHandler::OnMaskOption(const VoiceCommandEvent& event)
{
    VoxelProject* project = MaskProject();
    if (!project)
        return;
    const std::string& word = Argument(event, KW_SWITCH);
    const std::string& option = Argument(event, KW_MASK_OPTION);
    if (word.empty())
    {
        ShowTryToSay("Turn on " + option);
        return;
    }
    const bool toggle = word == "toggle";
    if (option == "threshold masks" || option == "thresholded masks")
    {
        const bool on = toggle ? !ConfigManager::GetBoolVariable("showThresholdedMasks") : IsSwitchOn(word);
        ConfigManager::SetBoolVariable("showThresholdedMasks", on);
        ShowMessage(std::string("Thresholded masks turned ") + OnOff(on));
        return;
    }
    const std::shared_ptr<DenseVoxelRenderer> masks = project->GetDVR().lock();
    if (!masks)
        return;
    std::string reply;
    bool on = false;
    if (option == "masked voxels")
    {
        on = toggle ? !masks->GetShowMaskedVoxels() : IsSwitchOn(word);
        masks->SetShowMaskedVoxels(on);
        reply = "Masked voxels turned ";
    }
    else if (option == "unmasked voxels")
    {
        on = toggle ? !masks->GetShowUnmaskedVoxels() : IsSwitchOn(word);
        masks->SetShowUnmaskedVoxels(on);
        reply = "Unmasked voxels turned ";
    }
    else if (option == "mask colors")
    {
        on = toggle ? !masks->GetShowMaskColors() : IsSwitchOn(word);
        masks->SetShowMaskColors(on);
        reply = "Mask colors turned ";
    }
    else
        return;
    if (MultiplayerClient* client = m_core->GetMultiplayerClient())
        client->UpdateShowHideMasks(4 + 8 * masks->GetShowMaskedVoxels() + 16 * masks->GetShowUnmaskedVoxels() +
                                    32 * masks->GetShowMaskColors());
    ShowMessage(reply + OnOff(on));
}
} // namespace VoiceCmd
