#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "projectfileio/project/project.h"
#include "toolchain/toolmenuhandler.h"

class Core;
class Toolchain;
struct MaskExportResult;

// The block selector tool's menu: the octree level of the selection, the
// model (Cellpose-SAM for cell bodies, TotalSegmentator for organs in CT
// data), the input channel and the expected cell size, and the start of the
// inference.
class ORV_API BlockSelectorToolMenuHandler : public ToolMenuHandler
{
public:
    static constexpr float kMinCellSize = 3.0f;
    static constexpr float kMaxCellSize = 240.0f;
    // The wait between the warning and the run in a headset, in seconds.
    static constexpr double kCountdownSeconds = 5.0;

    // The export of the input channel that TotalSegmentator reads; the
    // engine's mask extractor by default.
    typedef std::function<std::shared_future<MaskExportResult>(ProjectIO::Project, const std::string&,
                                                               std::vector<int>)>
        Exporter;

    explicit BlockSelectorToolMenuHandler(Tool* tool);
    ~BlockSelectorToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void Update(float seconds) override;

    void RefreshResolutionLevel();
    void RefreshControls();
    void RunInference();
    // Main thread, after the organ segmentation of the project at
    // projectPath.
    void OnSegmentationDone(bool succeeded, const std::string& projectPath);

    int GetSelectedModel() const { return m_selectedModel; }
    int GetSelectedChannel() const { return m_selectedChannel; }

    // A countdown is running: a second "do_inference" is ignored.
    static bool IsInferenceScheduled();
    // A TotalSegmentator run is in progress.
    static bool IsSegmentationRunning();
    // Null restores the default.
    static void SetExporter(const Exporter& exporter);
    // "    30.000000\nvoxels".
    static std::string CellSizeText(float size);

private:
    // The run and its end, with the choices given: a countdown may end after
    // the menu that started it has gone.
    static void RunInferenceFor(Core* core, const std::weak_ptr<Toolchain>& chain, int model, int channel);
    static void OnSegmentationDoneFor(Core* core, bool succeeded, const std::string& projectPath);
    Core* GetCore() const;
    void ShowText(const std::string& text, int milliseconds) const;
    void SetCellSize(float size, bool updateSlider);
    void ScheduleInference();

    int m_selectedModel = 0;
    int m_selectedChannel = 0;
};
