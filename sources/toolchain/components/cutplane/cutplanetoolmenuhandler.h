#pragma once

#include <memory>
#include <string>

#include "toolchain/toolmenuhandler.h"

class CutPlane;
class GUIElement;
class VoxelProject;

// The cut plane tool's menu: a Settings tab with the hand's cut options
// (slab clipping and width, the head-locked slab, the raw data patch,
// orthogonal patches, patch size, angle offset, snapping, and whether cuts
// clip meshes and skeletons) and a Cuts tab listing the project's cuts, one
// item per slot in use, to choose the slot the next hold rewrites or delete a
// cut. The other hand's menu follows through the project's cut-plane
// manager's pair of flags. Main thread only.
class ORV_API CutPlaneToolMenuHandler : public ToolMenuHandler
{
public:
    static constexpr float kItemSpacing = 90.0f;

    explicit CutPlaneToolMenuHandler(Tool* tool);
    ~CutPlaneToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void Update(float seconds) override;
    void ReadParameters(const pugi::xml_node&) override {}

    // Clamped to what the menu allows, stored as the hand's width and shown.
    void SetSlabWidth(float width);
    // Rebuild at the next update; both hands' menus are flagged.
    void MarkCutsDirty(bool dirty);
    void SetSlabCheckbox(bool on);
    void SetPatchCheckbox(bool on);

    // The smallest and largest slab width of the current project.
    static bool SlabWidthRange(VoxelProject* project, float& low, float& high);
    // "%.2f UNIT" with the micrometre shown as U+00B5.
    static std::string SlabWidthText(float width, const std::string& unit);

    int GetCurrentTab() const { return m_currentTab; }
    bool GetCutsDirty() const { return m_cutsDirty; }
    void RefreshMenu();

private:
    bool IsPrimaryHand() const;
    std::string HandKey(const char* base) const;
    CutPlane* Logic() const;
    GUIElement* Find(const char* name) const;
    void MarkOtherHandMenuDirty();
    void HideAllTabs();
    void SelectTab(int tab);
    void CommonTail();
    void RefreshSettings();
    void RefreshCuts();
    void OnSettingsAction(const QX::BasicEvents::GUIAction& event);
    void OnCutsAction(const QX::BasicEvents::GUIAction& event);

    std::unique_ptr<GUIElement> m_itemTemplate;
    bool m_cutsDirty = false;
    bool m_refreshedWithoutProject = false;
    int m_currentTab = 0;
};
