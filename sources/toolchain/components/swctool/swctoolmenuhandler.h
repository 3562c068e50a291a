#pragma once

#include <string>
#include <utility>
#include <vector>

#include <glm/vec4.hpp>

#include "toolchain/toolmenuhandler.h"

class Core;
class SWCManager;
class SWCToolLogic;
class VoxelProject;

// The skeleton tool's menu, one per hand, in two tabs: Manual (snapping
// channel, trace cut, look-ahead patch size, radius lock, node type, type
// editing and Sholl analysis) and Assisted (linking over the counting
// points' helper graph, its radius, calculation and deletion). Per-hand
// settings end in R for the primary hand's tool and L for the other's.
// Main thread, except SetControlsEnabled (see there).
class ORV_API SWCToolMenuHandler : public ToolMenuHandler
{
public:
    // One entry of "swcTypes": its id, name and colour (0 to 1).
    struct NodeType
    {
        int id = 0;
        std::string name;
        glm::vec4 colour{1.0f};
    };

    explicit SWCToolMenuHandler(Tool* tool);
    ~SWCToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    // The tab headers and the counting-point check box of this hand.
    void Update(float seconds) override;
    bool ReceivesWristMenuEvents() override { return true; }
    void OnProjectChanged() override { OnProjectReload(); }

    // Both tabs unselected: transparent headers, contents hidden, plain labels.
    void ResetTabs();
    void ShowCurrentTab();
    // Enables the controls a helper-graph calculation must not be disturbed
    // by. The logic applies its calculation's requests on the main thread.
    void SetControlsEnabled(bool enabled);
    // The check boxes follow the logic's mode.
    void SyncCheckboxes();
    // Both hands' snapping channels return to none; the tool stops.
    void OnProjectReload();

    int GetCurrentTab() const { return m_currentTab; }
    // 0 manual, 1 assisted; kept when the menu is built again.
    int m_currentTab = 0;

    // The entries of a "swcTypes" value in order; entries without ":" or
    // with an id that is not a decimal integer are skipped with a log line.
    static std::vector<NodeType> ParseTypes(const std::string& types);

private:
    Core* GetCore() const;
    VoxelProject* Project() const;
    SWCManager* BoundManager() const;
    SWCToolLogic* Logic() const;
    bool IsPrimary() const;
    // The hand's variable: the R name for the primary hand, else the L one.
    const char* HandVariable(const char* right, const char* left) const;
    GUIElement* Find(const char* name) const;
    void SelectTab(int tab);
    bool OnManualAction(const QX::BasicEvents::GUIAction& event);
    bool OnAssistedAction(const QX::BasicEvents::GUIAction& event);
    void ConfirmClearNodes();
};
