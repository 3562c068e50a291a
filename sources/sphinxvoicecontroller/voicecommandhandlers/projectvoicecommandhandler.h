#pragma once

#include "sphinxvoicecontroller/voicecommandhandler.h"

class VoxelProject;

namespace VoiceCmd
{
// The open project's features: key frames, counting points, traces,
// surfaces, tracks, resetting the cut planes and closing the project.
class ORV_API ProjectVoiceCommandHandler : public VoiceCommandHandler
{
public:
    explicit ProjectVoiceCommandHandler(Core* core);
    void OnEvent(const VoiceCommandEvent& event) override;

private:
    void Handle(const VoiceCommandEvent& event);
    bool IsProjectMissing() const;
    void OnKeyFrames(const std::string& word);
    void OnCountingPoints(const std::string& word);
    void OnTraces(const std::string& word);
    void OnTracks(const std::string& word);
    void OnSurfaces(const std::string& word);
    void OnResetCuts();
    void OnCloseProject();

    VoxelProject* m_project = nullptr;
};
} // namespace VoiceCmd
