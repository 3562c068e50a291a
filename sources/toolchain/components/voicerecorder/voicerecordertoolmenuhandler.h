#pragma once

#include <memory>
#include <string>

#include "toolchain/toolmenuhandler.h"

class AudioRecorder;

// The voice recorder tool's menu: Record and Stop, the recorder's state and
// the voice notes of this run, rebuilt after each stop (both hands' lists).
// Main thread.
class ORV_API VoiceRecorderToolMenuHandler : public ToolMenuHandler
{
public:
    explicit VoiceRecorderToolMenuHandler(Tool* tool);
    ~VoiceRecorderToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsDisabled() override { return false; }

    void SetCaptureButtonEnabled(bool enabled);
    void SetStopButtonEnabled(bool enabled);
    void SetStateDescription(const std::string& text);
    void RebuildList();
    uint64_t GetRebuildCount() const { return m_rebuilds; }

private:
    AudioRecorder* Recorder() const;
    void SetButton(const char* name, bool enabled);

    bool m_rebuildList = false;
    std::unique_ptr<GUIElement> m_rowTemplate;
    uint64_t m_rebuilds = 0;
};
