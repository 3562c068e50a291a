/*
 * Edits the block selection, cell size and resolution level from the menu, and starts one of two
 * models. Model 0 sets up the mask octree and a region around the first selected block, on the
 * main thread. Model 1 exports the input, closes the project, runs the segmenter as a task and
 * finally dispatches an action with the project's path. Steps that may outlive the menu are given
 * the core, a weak toolchain and copied values instead of the handler. Two atomic flags, shared by
 * all handlers, mark a pending countdown and a running segmentation.
 */
#include "toolchain/components/blockselector/blockselectortoolmenuhandler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include <boost/filesystem/operations.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/autoannotation/ctsegmentation/ctscanorgansegmenter.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "hud/hud.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxvr/vrdevice.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/blockselector/blockselectortoollogic.h"
#include "toolchain/components/blockselector/mainthreadpoll.h"
#include "toolchain/components/blockselector/menuarguments.h"
#include "toolchain/tool.h"
#include "vrselector/vrselector.h"

namespace
{
constexpr const char* kCellSize = "ovFindCellSize";
constexpr int kLabelFont = 4;

// Set when the countdown starts and cleared at its deadline; do_inference is ignored in between.
std::atomic<bool> s_inferenceScheduled{false};
// Keeps a second segmentation from starting. Whoever adds an exit after it is set must clear it,
// or model 1 stays blocked until the program ends.
std::atomic<bool> s_segmentationRunning{false};
// Guards s_exporter alone. The exporter is copied under the lock and called outside it.
std::mutex s_exporterMutex;
BlockSelectorToolMenuHandler::Exporter s_exporter;

template <typename T>
T* Find(GUIElement* root, const char* name)
{
    // A missing root and an element of another type both give null, which is why callers test the
    // result before use.
    return root ? dynamic_cast<T*>(root->FindElement(name)) : nullptr;
}

// The value of a slider event: what the action carries.
float ValueOr(float value, float fallback)
{
    // NaN stands for an event without a value. It never equals itself, so it needs isnan rather
    // than a comparison.
    return std::isnan(value) ? fallback : value;
}

std::string WrappedLarge(const std::string& text)
{
    TextEngine* engine = TextEngine::GetInstance();
    // Without a text engine the text is returned unwrapped rather than dropped.
    return engine ? engine->GetWordWrappedString(text, 700, engine->GetFontStyleIndex("Large")) : text;
}

void ShowHud(Core* core, const std::string& text, int milliseconds)
{
    if (HUD* hud = core ? core->GetHUD() : nullptr)
        hud->ShowText(text, milliseconds, 0);
}

std::weak_ptr<Toolchain> ChainOf(Tool* tool)
{
    // An empty weak pointer counts as expired, so a missing tool looks the same to later steps as
    // a toolchain that is gone.
    return tool ? tool->GetToolchain() : std::weak_ptr<Toolchain>();
}

std::string ProjectPath(VoxelProject* project)
{
    return project ? project->GetProjectFile().GetPathToOrvFile().string() : std::string();
}
} // namespace

BlockSelectorToolMenuHandler::BlockSelectorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

BlockSelectorToolMenuHandler::~BlockSelectorToolMenuHandler() = default;

bool BlockSelectorToolMenuHandler::IsInferenceScheduled()
{
    return s_inferenceScheduled.load();
}

bool BlockSelectorToolMenuHandler::IsSegmentationRunning()
{
    return s_segmentationRunning.load();
}

void BlockSelectorToolMenuHandler::SetExporter(const Exporter& exporter)
{
    // The lock keeps a run from copying the exporter while it is being replaced.
    std::lock_guard<std::mutex> lock(s_exporterMutex);
    s_exporter = exporter;
}

std::string BlockSelectorToolMenuHandler::CellSizeText(float size)
{
    char text[64];
    // 30 gives "30.000000" after four spaces, with the unit on a second line. The buffer holds
    // even the largest finite float written this way.
    std::snprintf(text, sizeof text, "    %f\nvoxels", static_cast<double>(size));
    return text;
}

Core* BlockSelectorToolMenuHandler::GetCore() const
{
    return m_tool ? m_tool->GetCore() : nullptr;
}

void BlockSelectorToolMenuHandler::ShowText(const std::string& text, int milliseconds) const
{
    ShowHud(GetCore(), text, milliseconds);
}

GUIElement* BlockSelectorToolMenuHandler::CreateMenu()
{
    // Stored first, because the lookups here and in the refresh methods start from m_menuRoot.
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("BlockSelectorToolMenu.xml");
    if (GUIRadioButton* models = Find<GUIRadioButton>(m_menuRoot, "ml_model_radio_button"))
        models->SetItems(glm::ivec2(2, 1), m_selectedModel,
                         {"<b>Cellpose-SAM:</b>\nUse it to annotate cell bodies",
                          "<b>TotalSegmentator:</b>\nSegment organs from CT scan data"},
                         GUILoader::GetInstance()->GetColorVariable("AccentSolid"));
    Core* core = GetCore();
    // With no project open the controls stay as loaded; Update fills them in once there is one.
    if (core && core->GetCurrentProject())
    {
        RefreshResolutionLevel();
        RefreshControls();
    }
    return m_menuRoot;
}

// Writes the size to the configuration, which is what the rest of the code reads, and then to the
// label. updateSlider is false when the slider itself sent the value, so it is not set again from
// its own event.
void BlockSelectorToolMenuHandler::SetCellSize(float size, bool updateSlider)
{
    ConfigManager::SetFloatVariable(kCellSize, size);
    if (GUILabel* label = Find<GUILabel>(m_menuRoot, "cell_size_value"))
        label->SetTextAndFont(CellSizeText(size), kLabelFont, true);
    if (updateSlider)
        if (GUISlider* slider = Find<GUISlider>(m_menuRoot, "cell_size_slider"))
            slider->SetValue(size);
}

void BlockSelectorToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    const std::string& action = event.m_action;
    // Handled before the project check, so a model can be chosen with nothing open. An argument
    // that does not parse keeps the earlier model.
    if (action == "select_ml_model")
    {
        int model = 0;
        if (ParseDecimalArgument(event.m_argument, "model", model))
            m_selectedModel = model;
        return;
    }
    // Lets actions meant for others pass in silence; without it each of them would bring up the
    // open-a-project message. A new action that needs a project must be added here as well as to
    // the chain below.
    static const char* const kProjectActions[] = {"select_all", "unselect_all", "set_cell_size", "inc_cell_size",
                                                  "dec_cell_size", "set_resolution_level", "show_size",
                                                  "do_inference", "select_inference_channel"};
    if (std::find_if(std::begin(kProjectActions), std::end(kProjectActions),
                     [&](const char* name) { return action == name; }) == std::end(kProjectActions))
        return;
    Core* core = GetCore();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!project)
    {
        ShowText("Please open a project", 2000);
        return;
    }
    // May be null, so each use below tests it.
    const std::shared_ptr<BlockSelector> selector = project->GetBlockSelector();
    if (action == "select_all" || action == "unselect_all")
    {
        if (selector && action == "select_all")
            selector->SelectAll();
        else if (selector)
            selector->ClearAll();
    }
    else if (action == "set_cell_size" || action == "inc_cell_size" || action == "dec_cell_size")
    {
        // The buttons step from the stored size, not from the label, and stop at the limits. A
        // size sent by the slider is stored as it comes and clamped by RefreshControls on the next
        // Update.
        const float current = ConfigManager::GetFloatVariable(kCellSize);
        if (action == "set_cell_size")
            SetCellSize(ValueOr(event.m_value, 30.0f), false);
        else if (action == "inc_cell_size")
            SetCellSize(std::min(current + 1.0f, kMaxCellSize), true);
        else
            SetCellSize(std::max(current - 1.0f, kMinCellSize), true);
        // Both flags are raised, one for each hand, and each tool's Update takes its own.
        if (selector)
            selector->SetRefreshFlags(true, true);
    }
    else if (action == "set_resolution_level")
    {
        if (selector)
        {
            // The slider counts from 1 and the selector from 0: a value of 3.0 sets level 2.
            // Rounding comes first, so 2.9 sets level 2 as well.
            selector->SetResolutionLevel(static_cast<int32_t>(std::lround(event.m_value)) - 1);
            selector->SetRefreshFlags(true, true);
            // Shows the level read back from the selector, not the one asked for.
            if (GUILabel* label = Find<GUILabel>(m_menuRoot, "resolution_level_value"))
                label->SetTextAndFont(std::to_string(selector->GetResolutionLevel() + 1), kLabelFont, true);
        }
    }
    else if (action == "show_size")
    {
        // The switch is kept in the tool's logic component; a tool without one ignores the action.
        if (BlockSelectorToolLogic* logic = m_tool->GetComponent<BlockSelectorToolLogic>())
            logic->SetShowCellSize(event.m_isChecked);
    }
    else if (action == "do_inference")
    {
        // A second click during the countdown must not queue another run.
        if (s_inferenceScheduled.load())
            return;
        VRSelector* vr = core->GetVRSelector();
        const std::shared_ptr<VRDevice> device = vr ? vr->GetVR() : nullptr;
        // A device with two views is taken as a headset, whose wearer gets the countdown. With one
        // view, or no device, the run starts at once.
        if (device && device->GetViewCount() == 2)
            ScheduleInference();
        else
            RunInference();
    }
    else if (action == "select_inference_channel")
    {
        int channel = 0;
        if (ParseDecimalArgument(event.m_argument, "channel", channel))
            m_selectedChannel = channel;
    }
}

// OnEvent has already checked the core and the project. The model and channel are copied now, so
// changing them in the menu during the countdown does not affect this run.
void BlockSelectorToolMenuHandler::ScheduleInference()
{
    Core* core = GetCore();
    ShowText("Inference will begin shortly, turning VR off.\nPlease remove the VR headset.", 5000);
    s_inferenceScheduled.store(true);
    // The run is for the project shown now: closed or replaced before the
    // deadline, the run does nothing.
    const std::string path = ProjectPath(core->GetCurrentProject());
    const int model = m_selectedModel;
    const int channel = m_selectedChannel;
    const std::weak_ptr<Toolchain> chain = ChainOf(m_tool);
    const double deadline = FrameClockSeconds() + kCountdownSeconds;
    // The handler is not captured, since the menu may be destroyed while the countdown is going;
    // that is also why the run is a static function.
    PollOnMainThread(chain, [core, chain, path, model, channel, deadline]() {
        if (FrameClockSeconds() < deadline)
            return false;
        // Cleared before the project is compared, so a project replaced in the meantime does not
        // leave do_inference blocked.
        s_inferenceScheduled.store(false);
        VoxelProject* project = core->GetCurrentProject();
        if (project && ProjectPath(project) == path)
            RunInferenceFor(core, chain, model, channel);
        return true;
    });
}

void BlockSelectorToolMenuHandler::Update(float)
{
    Core* core = GetCore();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!project)
        return;
    if (const std::shared_ptr<BlockSelector> selector = project->GetBlockSelector())
    {
        // The first flag belongs to the primary tool, the second to the other. Only the tool's own
        // flag is cleared and the other is written back as read, so the second hand still gets its
        // refresh.
        const std::pair<bool, bool> flags = selector->GetRefreshFlags();
        const bool primary = m_tool->IsPrimary();
        if (primary && flags.first)
        {
            RefreshResolutionLevel();
            selector->SetRefreshFlags(false, flags.second);
        }
        else if (!primary && flags.second)
        {
            RefreshResolutionLevel();
            selector->SetRefreshFlags(flags.first, false);
        }
    }
    // Done without a flag on each update, so a size changed from one hand shows up on the other.
    RefreshControls();
}

void BlockSelectorToolMenuHandler::RefreshResolutionLevel()
{
    Core* core = GetCore();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    const std::shared_ptr<BlockSelector> selector = project ? project->GetBlockSelector() : nullptr;
    if (!selector)
        return;
    // Levels start at 0 in the selector but are shown from 1, on the label as well as the slider.
    const int level = selector->GetResolutionLevel();
    if (GUILabel* label = Find<GUILabel>(m_menuRoot, "resolution_level_value"))
        label->SetTextAndFont(std::to_string(level + 1), kLabelFont, true);
    if (GUISlider* slider = Find<GUISlider>(m_menuRoot, "resolution_level_slider"))
    {
        // The range is set before the value, so the value is placed within this project's range. A
        // pyramid height of 4 gives levels 0 to 4, shown as 1 to 5.
        slider->SetRange(1.0f, static_cast<float>(project->GetProjectFile().GetPyramidHeight() + 1));
        slider->SetValue(static_cast<float>(level + 1));
    }
}

void BlockSelectorToolMenuHandler::RefreshControls()
{
    Core* core = GetCore();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    const std::vector<std::string> channels = InputChannelNames(project ? project->GetChannelCount() : 1);
    // A project with fewer channels may have been opened since the choice was made: channel 3 of a
    // list of two falls back to 0. This has to come before the radio button is filled with the
    // selection.
    if (m_selectedChannel < 0 || m_selectedChannel >= static_cast<int>(channels.size()))
        m_selectedChannel = 0;
    if (GUIRadioButton* radio = Find<GUIRadioButton>(m_menuRoot, "inference_channels_radio_button"))
        radio->SetItems(glm::ivec2(1, static_cast<int>(channels.size())), m_selectedChannel, channels,
                        glm::vec4(-1.0f));
    const float stored = ConfigManager::GetFloatVariable(kCellSize);
    // NaN would pass through min and max, so it is replaced by the smallest size. It also compares
    // unequal to the result below, so the repaired value is saved.
    const float size = std::isnan(stored) ? kMinCellSize : std::min(std::max(stored, kMinCellSize), kMaxCellSize);
    // Saved only when the clamp changed it: this runs every frame.
    if (!(size == stored))
        ConfigManager::SetFloatVariable(kCellSize, size);
    if (GUILabel* label = Find<GUILabel>(m_menuRoot, "cell_size_value"))
        label->SetTextAndFont(CellSizeText(size), kLabelFont, true);
    if (GUISlider* slider = Find<GUISlider>(m_menuRoot, "cell_size_slider"))
        slider->SetValue(size);
    // The checkbox follows the logic component, which owns the setting, so both stay in step if it
    // changes elsewhere.
    if (GUICheckBox* box = Find<GUICheckBox>(m_menuRoot, "show_size_checkbox"))
        if (BlockSelectorToolLogic* logic = m_tool->GetComponent<BlockSelectorToolLogic>())
            box->SetChecked(logic->GetShowCellSize());
}

void BlockSelectorToolMenuHandler::RunInference()
{
    RunInferenceFor(GetCore(), ChainOf(m_tool), m_selectedModel, m_selectedChannel);
}

// Model 0 is done when this returns. Model 1 only gets started here and goes on through a poll and
// a task, so from that point on nothing may refer to the handler that asked for it.
void BlockSelectorToolMenuHandler::RunInferenceFor(Core* core, const std::weak_ptr<Toolchain>& chain, int model,
                                                   int channel)
{
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!project)
        return;
    if (model == 0)
    {
        const std::shared_ptr<BlockSelector> selector = project->GetBlockSelector();
        // The copy is tested for emptiness as well as HasSelection, because its first element is
        // used below.
        const std::vector<uint64_t> selected = selector ? selector->GetSelectedNodeIDs() : std::vector<uint64_t>();
        if (!selector || !selector->HasSelection() || selected.empty())
        {
            ShowHud(core, "Please use block selector tool to select inference area.", 2000);
            return;
        }
        if (VRSelector* vr = core->GetVRSelector())
            vr->TrySetState(0);
        // The renderer is held weakly by the project and may be gone; the steps that need it are
        // skipped then, and the rest goes on.
        const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
        ROIManager* roi = project->GetROIManager();
        if (renderer)
            renderer->SetMasksEnabled(true);
        if (roi)
        {
            roi->SetIsRoiDrawn(true);
            roi->SetMaskEditMode(0);
            roi->SetEnableResizingForMaskOctree(true);
            roi->SetLocked(true);
        }
        if (renderer)
            renderer->SetPaintRequest(true);
        // The block preparation, on the main thread right after.
        OctreeDriver* octree = project->GetOctree();
        // The mask file is read before the octree's mode, level and nodes are changed further
        // down.
        octree->ReadMaskOctreeFile();
        ProjectIO::Project file = project->GetProjectFile();
        const int level = selector->GetResolutionLevel();
        const int treeK = file.GetTreeK();
        // The region comes from the first selected block alone; the others do not widen it.
        const glm::ivec3 cell = BlockSelector::NodeToCell(selected.front(), treeK, level);
        ITransformation* transformation = project->GetTransformation();
        if (transformation && roi)
        {
            const ITransformation::Box box = transformation->GetBoundingBox();
            // Each level halves the block's side, so level 2 makes it a quarter of the volume's.
            // In a box from 0 to 8 the side is 2, and cell 1 covers 2 to 4 on that axis.
            const float e = std::pow(0.5f, static_cast<float>(level));
            glm::vec3 size = (box.second - box.first) * e;
            // With a treeK of 4 the depth is not divided: the block keeps the whole z extent
            // whatever the level.
            if (treeK == 4)
                size.z = box.second.z - box.first.z;
            roi->SetRoiBB(box.first + glm::vec3(cell) * size, box.first + glm::vec3(cell + 1) * size, true);
        }
        octree->SetResolutionMode(1);
        octree->UpdateFixedLevel(0, true);
        octree->ClearMaskNodes(false, false);
        if (roi)
            roi->SetAreMenusDirty(true, true);
        // Sent as a GUI action through the event manager, after the octree and the region have
        // been set up.
        if (QX::EventManager* events = core->GetEventManager())
        {
            QX::BasicEvents::GUIAction show;
            show.m_action = "show_mask_octree";
            show.m_value = -999.9f;
            show.m_isChecked = true;
            events->Dispatch(show, QX::k_allEventsMask);
        }
        return;
    }
    // Model numbers other than 0 and 1 do nothing, and neither does a second request while a
    // segmentation is running.
    if (model != 1 || s_segmentationRunning.load())
        return;
    ProjectIO::Project file = project->GetProjectFile();
    const glm::mat4 affine = file.GetNIfTIAffine();
    const glm::vec4 biasAndScale = file.GetDCMBiasAndScale();
    // A usable affine cannot have a zero column, as that would flatten an axis, so a zero first
    // column means the metadata is missing. This is checked before the running flag is set, so
    // returning here leaves nothing to undo.
    if (affine[0] == glm::vec4(0.0f))
    {
        ErrorMessage("Unfortunately we don't have enough metadata to apply totalsegmentator to this project. Please "
                     "recreate a Orvane project from the original DICOM files, and then try totalSegmentator again "
                     "on that project.");
        return;
    }
    // From here on each way out has to clear the flag, through finish or OnSegmentationDoneFor.
    s_segmentationRunning.store(true);
    // 1000000 ms is nearly 17 minutes, chosen long because the end of the run shows its own
    // message.
    ShowHud(core, WrappedLarge("We are creating masks for your data. This may take several minutes."), 1000000);
    // Kept as text because the project is closed below, while the last step still needs to name
    // it.
    const std::string projectPath = file.GetPathToOrvFile().string();
    // A private folder of this run, never a shared fixed one.
    const boost::filesystem::path folder = CTScanOrganSegmenter::MakeResultsFolder();
    // Failing through the common end tells the user and clears the running flag.
    if (folder.empty())
    {
        Print(PRINT_ERROR, "TotalSegmentator: no results folder could be made.");
        OnSegmentationDoneFor(core, false, projectPath);
        return;
    }
    Exporter exporter;
    {
        // Only the copy is made under the lock: an export may take long, and SetExporter should
        // not have to wait for it.
        std::lock_guard<std::mutex> lock(s_exporterMutex);
        exporter = s_exporter;
    }
    // Stays invalid when there is neither an exporter nor an extractor, which is tested before it
    // is polled.
    std::shared_future<MaskExportResult> exported;
    if (exporter)
        exported = exporter(file, folder.string() + "/", {channel});
    else if (MaskOctreeRasterExtractor* extractor = core->GetMaskOctreeExtractor())
        exported = extractor->ExportTiffFile(file, folder.string() + "/", {channel}, false);
    // The export is requested before the project closes. After this, treat the project pointer and
    // whatever was fetched through it as gone; the later steps use the copies taken above.
    if (MenuStateMachine* menus = core->GetMenuStateMachine())
        menus->CloseProject();
    // The common end of the later steps. When the toolchain has expired it clears the flag and
    // leaves the core alone, as the core may be going away too.
    const auto finish = [core, chain, projectPath](bool succeeded) {
        if (chain.expired())
            s_segmentationRunning.store(false);
        else
            OnSegmentationDoneFor(core, succeeded, projectPath);
    };
    // Waiting on an invalid future is undefined, so this has to be settled before polling starts.
    if (!exported.valid())
    {
        // The error code overload reports failure without throwing. A folder that cannot be
        // removed is left behind and does not change the outcome.
        boost::system::error_code ignored;
        boost::filesystem::remove_all(folder, ignored);
        finish(false);
        return;
    }
    // The runner reads the export: it starts only once the export has
    // finished, and only when it succeeded.
    const glm::mat4 transform = affine;
    PollOnMainThread(chain, [exported, folder, projectPath, transform, biasAndScale, finish]() {
        // A wait of zero only asks for the state, so the main thread never blocks on the export.
        // An exporter must return a future that becomes ready by itself: a deferred one would be
        // polled without end.
        if (exported.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return false;
        // The future is shared, so get can be called again for the message below.
        if (!exported.get().Succeeded())
        {
            Print(PRINT_ERROR, "TotalSegmentator: the export of the input failed: %s",
                  exported.get().refused.c_str());
            boost::system::error_code ignored;
            boost::filesystem::remove_all(folder, ignored);
            finish(false);
            return true;
        }
        // Carries the outcome from the task to its completion. It is on the heap because both run
        // after this poll has returned.
        auto result = std::make_shared<bool>(false);
        // The segmenter reads the folder, so the folder is removed only after it has returned. The
        // end is handed back as the completion rather than called in the task's body, since it
        // touches the HUD and the event manager.
        TaskManager::GetInstance()->AddTask(
            new TaskManager::Task([folder, projectPath, transform, biasAndScale, result, finish](
                                      std::function<void()>& completion) {
                *result = CTScanOrganSegmenter().CreateTotalSegmentatorMask(projectPath, transform, biasAndScale,
                                                                            folder);
                boost::system::error_code ignored;
                boost::filesystem::remove_all(folder, ignored);
                completion = [result, finish]() { finish(*result); };
            }));
        // The poll ends once the task is queued; the task's completion calls finish.
        return true;
    });
}

void BlockSelectorToolMenuHandler::OnSegmentationDone(bool succeeded, const std::string& projectPath)
{
    OnSegmentationDoneFor(GetCore(), succeeded, projectPath);
}

void BlockSelectorToolMenuHandler::OnSegmentationDoneFor(Core* core, bool succeeded, const std::string& projectPath)
{
    ShowHud(core, WrappedLarge(succeeded ? "TotalSegmentator has created masks for your data!"
                                    : "TotalSegmentator has failed to create masks for your data. Please contact us "
                                      "for support."),
             8000);
    // Cleared before the action is dispatched, so whatever reacts to it already finds the
    // segmentation finished.
    s_segmentationRunning.store(false);
    if (QX::EventManager* events = core ? core->GetEventManager() : nullptr)
    {
        // Sent after a failure as well as a success, because the run closes the project along the
        // way and its path is what is needed to get back to it.
        QX::BasicEvents::GUIAction open;
        open.m_action = "dense_voxel_action";
        open.m_argument = projectPath;
        events->Dispatch(open, QX::k_allEventsMask);
    }
}
