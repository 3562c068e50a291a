#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/octree/maskstroke.h"
#include "foundation/voxels/raster/raster.h"
#include "toolchain/toolmenuhandler.h"

class Core;
class DenseVoxelRenderer;
class MeshManager;
class OctreeDriver;
class ROIManager;
class RoiToolLogic;
class VoxelProject;

// The region tool's menu, one per hand, in four tabs: General (saved regions,
// the lock, the current mask, resolution and dilation), Masks (brush options,
// mask navigation, names, visibility and colours), Meshes (surface and
// supervoxel settings) and Proof (timed proofreading sessions). Actions edit
// the current project's region manager, renderer, octree driver, mesh
// manager and the settings; the two hands' menus stay in step through the
// region manager's pair of menus-dirty flags. Main thread only.
class ORV_API RoiToolMenuHandler : public ToolMenuHandler
{
public:
    enum Tab
    {
        ROI_TAB_GENERAL = 0,
        ROI_TAB_MASKS = 1,
        ROI_TAB_MESHES = 2,
        ROI_TAB_PROOF = 3,
    };

    // What the setter prompts (division counts, colour picker) share.
    struct SetterPromptState
    {
        int counts[3] = {1, 1, 1};
        glm::vec3 hueColor = glm::vec3(1.0f, 0.0f, 0.0f);
        glm::vec3 pickedColor = glm::vec3(1.0f, 0.0f, 0.0f);
        glm::vec2 cursor = glm::vec2(1.0f, 0.0f);
    };
    static SetterPromptState s_setterPromptState;
    // Mesh work was seen running; shared by both hands' menus.
    static bool s_meshTasksWereBusy;

    explicit RoiToolMenuHandler(Tool* tool);
    ~RoiToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void Update(float seconds) override;
    bool ReceivesWristMenuEvents() override { return true; }
    bool ReceivesMainPanelEvents() override { return true; }
    void ResetTool();

    void RefreshMenu();
    void ResetTabs();
    // Asks the other hand's menu to refresh; the region manager (null
    // without a project).
    ROIManager* MarkOtherMenuDirty();
    void UpdateLoggingButtons(int state);

    // Prompt answers.
    void CreateSurfaces();
    void CreateSupervoxels();
    void DeleteCurrentMask(const std::string& id);
    void ResetCurrentMaskName(uint16_t id);
    void RenameCurrentMask(uint16_t id);
    void UpdateColorPicker(const QX::BasicEvents::GUIAction& action);
    void AcceptPickedColor();
    void UpdateDivisionCounts(const QX::BasicEvents::GUIAction& action);
    // The labels of a finished supervoxel job (main thread).
    void ApplySupervoxels(const Raster& labels);

    int GetCurrentTab() const { return m_currentTab; }
    bool IsMenuDirty() const { return m_menuDirty; }
    const std::vector<glm::vec3>& GetCustomColors() const { return m_customColors; }
    int GetSelectedCustomColor() const { return m_selectedCustomColor; }
    // How many times RefreshMenu ran.
    int GetRefreshCount() const { return m_refreshCount; }

    // The picker's colour for a hue colour and a cursor (0 to 1 each).
    static glm::vec3 PickerColor(const glm::vec3& hue, const glm::vec2& cursor);
    // The fully saturated colour of hue h (0 to 1).
    static glm::vec3 HueColor(float h);
    // The hue (0 to 1) of a colour.
    static float HueOf(const glm::vec3& rgb);
    // The session time as the Proof tab shows it: "42s", "3:7", "1:2:5".
    static std::string SessionTimeText(double seconds);
    // What the session receives for deleting a whole mask.
    static MaskStroke DeleteMaskStroke(uint16_t id);
    // The mask colour of a picked colour with bits 24 to 31 of the old one.
    static uint32_t PackColor(const glm::vec3& rgb, uint32_t previous);

private:
    Core* GetCore() const;
    VoxelProject* Project() const;
    ROIManager* Roi() const;
    std::shared_ptr<DenseVoxelRenderer> Renderer() const;
    OctreeDriver* Octree() const;
    MeshManager* Meshes() const;
    RoiToolLogic* Logic() const;
    bool IsPrimary() const;
    void ShowText(const std::string& text, int milliseconds) const;
    GUIElement* Find(const std::string& name) const;
    void SwitchTab(int tab);

    // Each tab's actions; false when the tab does not know the action. They
    // report whether the other hand's menu should refresh.
    bool OnGeneralAction(const QX::BasicEvents::GUIAction& event, bool& other);
    bool OnMasksAction(const QX::BasicEvents::GUIAction& event, bool& other);
    bool OnMeshesAction(const QX::BasicEvents::GUIAction& event, bool& other);
    bool OnProofAction(const QX::BasicEvents::GUIAction& event);

    void SelectRoi(const std::string& argument, bool& other);
    void DeselectRoi(bool& other);
    // Saves the pending mask blocks of the region asynchronously.
    void SavePendingMaskBlocks();
    bool CurrentMaskExists();
    void RenameOrReset(bool rename, bool& other);
    void ToggleMaskVisibility(bool& other);
    void OpenColorPicker();
    void MeshSlider(const QX::BasicEvents::GUIAction& event);
    void ShowDepthLabel(float depth);
    uint16_t SessionMaskCount();
    void StartLogging();
    void StopLogging();
    void PauseLogging();
    void CreateProofreadingRois();

    void RefreshGeneral();
    void RefreshRoiRows();
    void RefreshMasks();
    void RefreshMeshes();
    void UpdateMasksTab();
    void UpdateProofTab();
    void UpdateMeshCountLabel();

    GUIElement* m_roiItemTemplate = nullptr;
    bool m_menuDirty = false;
    bool m_noProjectRefreshed = false;
    bool m_meshCountShown = false;
    int m_currentTab = ROI_TAB_GENERAL;
    std::vector<glm::vec3> m_customColors;
    int m_selectedCustomColor = 0;
    int m_refreshCount = 0;
    // Prompt callbacks and task completions run only while it lives.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
