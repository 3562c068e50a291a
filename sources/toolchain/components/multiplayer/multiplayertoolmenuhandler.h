#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolchain/toolmenuhandler.h"

// The multiplayer tool's menu: a row per other participant (name, colour,
// voice volume, mute and leader icons, a teleport button), the user's
// emotion and mute switch, the teacher buttons, disconnect, and the
// session-wide mirror and passthrough switches. It checks no role; the
// session server decides what it takes.
class ORV_API MultiplayerToolMenuHandler : public ToolMenuHandler
{
public:
    // The emotion numbers' names; each face element is a name + "_face".
    static const std::vector<std::string> s_emotionNames;

    explicit MultiplayerToolMenuHandler(Tool* tool);
    ~MultiplayerToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void Update(float seconds) override;
    bool ReceivesWristMenuEvents() override;

    void RefreshUserList();
    void RefreshEmotionButtons();
    void RefreshMuteIcon();
    void DisconnectFromSession();
    // Turns and moves the user onto the participant's head; a head pose
    // that is not finite is refused (false).
    bool TeleportTo(int slot);

    // A participant's name as the row shows it: invalid UTF-8 replaced and
    // every '<' drawn as U+2039, so a name is never markup.
    static std::string PlainName(const std::string& name);

private:
    void MarkOtherHand();
    void RemoveRows(GUIElement* list);
    void RegisterRoot();
    uint64_t HandMask() const;
    void SetColour(GUIElement* element, const char* variable);
    uint8_t TeacherId() const;
    // The names and colours the rows show, to notice one arriving later.
    std::string RowSignature() const;

    std::unique_ptr<GUIElement> m_userItemTemplate;
    uint8_t m_lastClientState = 255;
    uint32_t m_lastClientSlots = 0;
    uint8_t m_lastTeacherId = 0;
    std::string m_rowSignature;
    // Queued disconnections may run after the handler is gone.
    std::shared_ptr<bool> m_alive;
};
