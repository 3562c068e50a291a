#pragma once

#include "sphinxvoicecontroller/voicecommandhandler.h"

class VoxelProject;

namespace VoiceCmd
{
// How the current volume is drawn: threshold and window ends, brightness,
// contrast, quality and opacity, the rendering mode, single channels and the
// mask display. After every command the visualisation menu in front
// rebuilds its mask and slider panels.
class ORV_API VisualizationVoiceCommandHandler : public VoiceCommandHandler
{
public:
    explicit VisualizationVoiceCommandHandler(Core* core);
    void OnEvent(const VoiceCommandEvent& event) override;

private:
    bool IsProjectMissing() const;
    // The current project when its masks can be shown; null, said why,
    // otherwise.
    VoxelProject* MaskProject() const;
    void OnAutoAdjust(const VoiceCommandEvent& event);
    void OnAdjustThresholdWindow(const VoiceCommandEvent& event);
    void OnAdjustRenderValue(const VoiceCommandEvent& event);
    void OnSetThresholdWindow(const VoiceCommandEvent& event);
    void OnSetRenderValue(const VoiceCommandEvent& event);
    void OnRenderMode(const VoiceCommandEvent& event);
    void OnChannel(const VoiceCommandEvent& event);
    void OnMasks(const VoiceCommandEvent& event);
    void OnMaskOption(const VoiceCommandEvent& event);
};
} // namespace VoiceCmd
