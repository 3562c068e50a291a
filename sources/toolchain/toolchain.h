#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxvr/vrdevice.h"
#include "toolchain/toolcomponent.h"
#include "toolchain/toolfactory/toolfactory.h"

class ControllerLabelManager;
class Core;
class Tool;
class UsageReporter;

namespace QX
{
class Camera;
}

// The user's hand-held tools: each hand has three tool slots, one of them
// current, whose tool is the hand's active tool. The VR device reports the
// controllers and their button events here; an event reaches the components
// of the active tool of the hand that made it, and a release of the face
// button (or, on controllers without one, a short grip click) moves the hand
// to its next tool, unless the tool handled that face button's press or
// release. The slots are filled from the configuration the first
// time a hand gets a controller and saved back on request. Lives in a shared
// pointer (Init needs it), shared with the menus, the screen saver and the
// VR selector. Main thread only.
class ORV_API Toolchain : public VRDeviceListener, public std::enable_shared_from_this<Toolchain>
{
public:
    // The tool factory over the core (may be null: no display, menus or
    // session are told anything).
    explicit Toolchain(Core* core = nullptr);
    ~Toolchain() override;
    Toolchain(const Toolchain&) = delete;
    Toolchain& operator=(const Toolchain&) = delete;

    // Loads the tools, the labels and the stand-in controller of other users'
    // hands. Throws std::bad_weak_ptr unless the tool chain is held by a
    // shared pointer.
    void Init();
    // Not owned; may be null.
    void SetUsageReporter(UsageReporter* reporter) { m_usageReporter = reporter; }

    // --- the device's listener ------------------------------------------------
    void OnButtonPress(const VRControllerPtr& controller, const VRControllerPtr& other, int button) override;
    void OnButtonUnpress(const VRControllerPtr& controller, const VRControllerPtr& other, int button) override;
    void OnButtonTouch(const VRControllerPtr& controller, const VRControllerPtr& other, int button) override;
    void OnButtonUntouch(const VRControllerPtr& controller, const VRControllerPtr& other, int button) override;
    // The same two controller objects again change nothing. A hand's slots
    // are read from the configuration the first time it gets a controller.
    void SetControllers(const VRControllerList& devices, const VRControllerPtr& secondary,
                        const VRControllerPtr& primary) override;

    // --- per frame ------------------------------------------------------------
    // The active tools' components (in a headset), the usage log, the grip
    // timers; with the menus open on the monitor only the tools' menus.
    void Update(float seconds);
    // Puts the wristwatch and the flip menu on the wrist controller.
    void UpdateWristwatchPose();
    // The local hands' tools.
    void DrawLocalTools(QX::Camera& camera);
    // Other users' hands and tools, in a session or a narration.
    void Draw(QX::Camera& camera);

    // --- tools and slots --------------------------------------------------------
    // Puts the named tool into the hand's current slot and returns it. Empty
    // for a name no tool has (the slot keeps its tool); without the hand's
    // controller the tool is returned and no slot changes. Choose tools
    // through MenuStateMachine::SetTool, which also brings the menus along.
    std::shared_ptr<Tool> SetPrimaryTool(const std::string& name);
    std::shared_ptr<Tool> SetSecondaryTool(const std::string& name);
    // Moves the hand to its next slot that holds a tool other than "None";
    // returns the hand's active tool.
    std::shared_ptr<Tool> CycleTool(bool primary);
    // Makes the slot (0 to 2) current and has the menus take its tool.
    std::shared_ptr<Tool> SelectSlot(bool primary, uint64_t slot);
    // Store the index modulo 3 and tell no one.
    void SetPrimarySlotIndex(uint64_t slot) { m_primarySlotIndex = slot % 3; }
    void SetSecondarySlotIndex(uint64_t slot) { m_secondarySlotIndex = slot % 3; }
    // Each hand with a controller, secondary first, takes "CutplaneTool" and
    // then "transformTool" through the menus.
    void ResetHandTools();
    // Writes the six slot keys; a slot still empty keeps its key's value.
    void SaveToolSlots();
    // Every tool starts afresh when next used.
    void ResetAllTools();
    // Re-reads which tools cannot be used with the current project.
    void RefreshDisabledTools();

    // --- queries ----------------------------------------------------------------
    // The active tool of the controller's hand; empty for an empty
    // controller.
    std::shared_ptr<Tool> GetActiveTool(const VRControllerPtr& controller) const;
    std::shared_ptr<Tool> GetActiveTool(bool primary) const;
    // The hand's active tool's name; empty while the hand has no controller
    // or no tool.
    const std::string& GetPrimaryToolName() const;
    const std::string& GetSecondaryToolName() const;
    VRHandControllerPtr GetPrimaryController() const { return m_primaryController; }
    VRHandControllerPtr GetSecondaryController() const { return m_secondaryController; }
    ToolFactory* GetToolFactory() { return &m_toolFactory; }
    ControllerLabelManager* GetLabelManager() const { return m_labelManager.get(); }
    std::vector<std::string> GetDisabledToolNames() const { return m_disabledToolNames; }
    // The hand's current slot, 0 to 2.
    int GetPrimarySlotIndex() const { return static_cast<int>(m_primarySlotIndex); }
    int GetSecondarySlotIndex() const { return static_cast<int>(m_secondarySlotIndex); }
    // The tool in a slot of the hand; empty for an empty slot or an index
    // above 2.
    std::shared_ptr<Tool> GetSlotTool(bool primary, uint64_t slot) const;
    // What the usage log is told every frame: the primary hand's tool name
    // and "R" (or "NoToolR"), "_", the secondary's and "L" (or "NoToolL").
    std::string GetUsageReportName() const;
    // The stand-in controller posed at other users' hands.
    VRHandControllerPtr GetFakeController() const { return m_fakeController; }
    // A controller's pose in the world: its world position, turned by its
    // orientation turned into the world.
    glm::mat4 HandMatrix(const VRHandControllerPtr& controller) const;

private:
    enum Kind
    {
        PRESS,
        UNPRESS,
        TOUCH,
        UNTOUCH,
    };

    void Route(Kind kind, const VRControllerPtr& controller, const VRControllerPtr& other, int button);
    // The hand's slots from the "tool_<i>_<hand>" keys, slot 2 first; the
    // hand ends on slot 0.
    void ConfigureHand(bool primary);
    // SetPrimaryTool or SetSecondaryTool.
    std::shared_ptr<Tool> SetHandTool(bool primary, const std::string& name);
    // Through the menus when there are any.
    void ChooseTool(bool primary, const std::string& name);
    bool HasAButton() const;
    void SendToolNames(const std::string& secondary, const std::string& primary) const;
    void DrawOtherUsers(QX::Camera& camera, bool narration);

    std::shared_ptr<Tool> m_primarySlots[3];
    std::shared_ptr<Tool> m_secondarySlots[3];
    uint64_t m_primarySlotIndex = 0;
    uint64_t m_secondarySlotIndex = 0;
    VRHandControllerPtr m_secondaryController;
    VRHandControllerPtr m_primaryController;
    VRHandControllerPtr m_fakeController;
    std::vector<std::string> m_disabledToolNames;
    VRControllerList m_allControllers;
    QX::RenderList m_renderList;
    ToolFactory m_toolFactory;
    Core* m_core;
    std::unique_ptr<ControllerLabelManager> m_labelManager;
    UsageReporter* m_usageReporter = nullptr;
    bool m_primaryGripHeld = false;
    bool m_secondaryGripHeld = false;
    float m_primaryGripTime = 0.0f;
    float m_secondaryGripTime = 0.0f;
    // The active tool took the hand's last face button press.
    bool m_primaryFaceUsed = false;
    bool m_secondaryFaceUsed = false;
    bool m_primaryConfigured = false;
    bool m_secondaryConfigured = false;
};
