#pragma once

#include <string>

#include "toolchain/toolmenuhandler.h"

class CountingPointManager;
class VoxelProject;

// The counting tool's menu: three tabs (Manual, Automated, Proofread) over
// the current project's counting points, automatic count and proofreading.
// The menus of both hands keep each other up to date through the counting
// manager's menus-dirty pair. Main thread.
class ORV_API CountingToolMenuHandler : public ToolMenuHandler
{
public:
    enum Tab
    {
        TAB_MANUAL = 0,
        TAB_AUTOMATED = 1,
        TAB_PROOFREAD = 2,
    };
    // The automatic count's kernel, in voxels.
    static constexpr float kMinKernel = 1.0f;
    static constexpr float kMaxKernel = 60.0f;
    // The counting manager's state while a count is proofread.
    static constexpr int kProofreadingState = 1;

    explicit CountingToolMenuHandler(Tool* tool);
    ~CountingToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    bool ReceivesWristMenuEvents() override;
    void Update(float seconds) override;

    // "%d of %d regions" for a stride s and the largest stride M.
    static std::string RegionCountText(int stride, int maxStride);
    // A decimal integer, optionally signed, and nothing else.
    static bool ParseInteger(const std::string& text, int& value);

    // 0 manual, 1 automated, 2 proofread.
    int32_t m_selectedTab = 0;

private:
    template <typename T>
    T* Find(const char* name) const;
    VoxelProject* Project() const;
    CountingPointManager* Manager() const;
    // The length of the voxel's xy diagonal; 1 without a project.
    float KernelUnit() const;
    void ResetTabs();
    void RefreshTab();
    void UpdateProofreadButtons();
    void SetLabel(const char* name, const std::string& text);
    void SetChecked(const char* name, bool checked);
    void SetStrideSlider(int stride, int maxStride);
    void MarkOtherHand();
    void SetSelectedLabel();
    void CreateRoiWithPoints(VoxelProject* project);
    void DeleteAllPoints();
    void SetProofreadStride(float value);
    void SetupProofread();
};
