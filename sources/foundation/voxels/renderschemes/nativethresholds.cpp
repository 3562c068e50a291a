// The intensity controls channel by channel: native thresholds, channel
// toggles and their saved values.
#include <algorithm>
#include <cmath>

#include <json/writer.h>

#include "engine/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"

namespace
{
// The stored brightness of a channel that is switched off.
constexpr float kChannelOff = -19.0f;
// Both stored threshold bounds of a channel whose thresholds are off.
constexpr float kThresholdOff = -4.0f;
// The smallest step of a 16-bit output.
constexpr float kVisible = 1.0f / 65535.0f;

bool ValidChannel(int channel)
{
    return channel >= 0 && channel < 4;
}

// A parameter's shader value, or the neutral value when the render lacks it.
template <typename P, typename T>
T ValueOr(const P* parameter, const T& neutral)
{
    return parameter ? parameter->GetValue() : neutral;
}
} // namespace

float* RenderSchemes::Render::ChannelBrightness(int channel)
{
    if (!ValidChannel(channel))
        return nullptr;
    if (channel == 0 && !IsOptionEnabled("COLORRGB"))
    {
        FloatParameter* brightness = FindFloatParameter("Brightness");
        return brightness ? &brightness->value : nullptr;
    }
    if (channel > 2)
    {
        FloatParameter* brightness = FindFloatParameter(RenderSchemes::k_fourthBrightness);
        return brightness ? &brightness->value : nullptr;
    }
    Vec3Parameter* brightness = GetVec3Parameter("Brightness");
    return brightness ? &brightness->value[channel] : nullptr;
}

glm::vec2 RenderSchemes::Render::GetNativeThreshold(int channel, bool perChannel)
{
    // A channel outside 0 to 3 has only the global controls.
    const bool channelKnown = ValidChannel(channel);
    perChannel = perChannel && channelKnown;
    float contrast = ValueOr(FindFloatParameter("Contrast"), 1.0f);
    if (channelKnown)
        contrast *= ValueOr(GetVec4Parameter("Contrast"), glm::vec4(1.0f))[channel];
    glm::vec2 threshold = ValueOr(GetVec2Parameter("Threshold"), glm::vec2(0.0f, 1.0f));
    glm::vec2 window = ValueOr(GetVec2Parameter("Window"), glm::vec2(0.0f, 1.0f));
    float brightness = ValueOr(FindFloatParameter("Brightness"), 1.0f);
    if (perChannel)
    {
        threshold.x = std::max(threshold.x, ValueOr(GetVec4Parameter("RGBA Threshold Low"), glm::vec4(0.0f))[channel]);
        threshold.y = std::min(threshold.y, ValueOr(GetVec4Parameter("RGBA Threshold High"), glm::vec4(1.0f))[channel]);
        threshold.x = std::min(threshold.x, threshold.y);
        window.x = std::max(window.x, ValueOr(GetVec4Parameter("RGBA Window Low"), glm::vec4(0.0f))[channel]);
        window.y = std::min(window.y, ValueOr(GetVec4Parameter("RGBA Window High"), glm::vec4(1.0f))[channel]);
        window.x = std::min(window.x, window.y);
        brightness *= channel == 3 ? ValueOr(FindFloatParameter(RenderSchemes::k_fourthBrightness), 1.0f)
                                   : ValueOr(GetVec3Parameter("Brightness"), glm::vec3(1.0f))[channel];
    }
    // Where brightness x ((v - low) / (high - low))^contrast reaches one step
    // of a 16-bit output.
    const float p = std::pow(kVisible / brightness, 1.0f / contrast);
    const float visible = window.x + (window.y - window.x) * p;
    return glm::vec2(std::max(std::max(visible, threshold.x), window.x), threshold.y);
}

std::pair<glm::vec4, glm::vec4> RenderSchemes::Render::GetNativeThresholds(int channelCount)
{
    glm::vec4 low(0.0f);
    glm::vec4 high(0.0f);
    if (channelCount == 1)
    {
        const glm::vec2 threshold = GetNativeThreshold(0, false);
        low = glm::vec4(threshold.x);
        high = glm::vec4(threshold.y);
    }
    else
    {
        for (int c = 0; c < 4; ++c)
        {
            if (c >= channelCount)
                continue;
            const glm::vec2 threshold = GetNativeThreshold(c, true);
            low[c] = threshold.x;
            high[c] = threshold.y;
        }
    }
    return std::make_pair(glm::clamp(low, 0.0f, 1.0f), glm::clamp(high, 0.0f, 1.0f));
}

bool RenderSchemes::Render::IsChannelEnabled(int channel)
{
    const float* brightness = ChannelBrightness(channel);
    return brightness && !std::isnan(*brightness) && *brightness != kChannelOff;
}

void RenderSchemes::Render::ToggleIntensityByChannel(int channel, bool on, Core* core)
{
    if (!ValidChannel(channel))
        return;
    if (float* brightness = ChannelBrightness(channel))
        *brightness = on ? m_sliderValues[channel] : kChannelOff;
    if (!core)
        return;
    VoxelProject* current = core->GetCurrentProject();
    NarrationPlayer* narration = core->GetNarrationPlayer();
    // Playing a narration back replays its own settings; nothing is shared.
    if (!narration || narration->GetState() != 2)
    {
        const std::string text = Json::writeString(Json::StreamWriterBuilder(), Serialize());
        if (MultiplayerClient* client = core->GetMultiplayerClient())
        {
            if (current && current == core->GetAttachedProject())
                client->UpdateAttachedShaderUniforms(text);
            else
                client->UpdateShaderUniforms(text);
        }
    }
    // Without a project there are no statistics to recompute.
    if (current)
    {
        current->CreateHistogram();
        current->CalculateColoc();
    }
}

void RenderSchemes::Render::ToggleThresholdByChannel(int channel, bool on)
{
    if (!ValidChannel(channel))
        return;
    if (Vec4Parameter* high = GetVec4Parameter("RGBA Threshold High"))
        high->value[channel] = on ? m_thresholdHighStore[channel] : kThresholdOff;
    if (Vec4Parameter* low = GetVec4Parameter("RGBA Threshold Low"))
        low->value[channel] = on ? m_thresholdLowStore[channel] : kThresholdOff;
}

void RenderSchemes::Render::SaveSliderValue(int channel)
{
    if (!ValidChannel(channel))
        return;
    if (const float* brightness = ChannelBrightness(channel))
        m_sliderValues[channel] = *brightness;
    if (const Vec4Parameter* high = GetVec4Parameter("RGBA Threshold High"))
        m_thresholdHighStore[channel] = high->value[channel];
    if (const Vec4Parameter* low = GetVec4Parameter("RGBA Threshold Low"))
        m_thresholdLowStore[channel] = low->value[channel];
}
