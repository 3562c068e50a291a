#pragma once

#include "sphinxvoicecontroller/voicecommandhandler.h"

namespace VoiceCmd
{
// Display and program settings and the virtual room: feature switches,
// trace options, mesh cuts, the room, voxel interpolation, the scale bar,
// the list of commands, confetti, the podium and colour-blind mode.
class ORV_API SettingsVoiceCommandHandler : public VoiceCommandHandler
{
public:
    explicit SettingsVoiceCommandHandler(Core* core);
    void OnEvent(const VoiceCommandEvent& event) override;

private:
    void Handle(const VoiceCommandEvent& event);
    void OnFeature(const std::string& word, const std::string& feature);
    void OnTraceOption(const std::string& word, const std::string& option);
    void OnMeshCuts(const std::string& word);
    void OnVoxelInterpolation(const std::string& word);
    void OnScaleBar(const std::string& word);
    void OnRoom(const std::string& word);
    void OnResetRoom();
    void OnShowCommands();
    void OnPodium(const std::string& word);
    void OnColorBlind(const std::string& word);
    // The two-state rule on a configuration switch with "NAME already
    // enabled|disabled" and "NAME turned on|off"; true when it changed.
    bool SwitchSetting(const std::string& word, const char* variable, const std::string& name,
                       const std::string& hint);
    void MarkCutMenusDirty() const;
};
} // namespace VoiceCmd
