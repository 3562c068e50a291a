#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

namespace QX
{
class FrameBuffer;
class Texture;
} // namespace QX

class Core;
class SWCManager;
class SWCToolScene;
class VoxelProject;

// The skeleton tracing tool's logic: trigger, grip and touchpad of its hand
// place, join, move, retype and erase skeleton nodes of the current project,
// by hand or snapped to the image ahead of the controller, set the Sholl
// origin and shells, and, in linking mode, trace over the helper graph built
// from the project's counting points along shortest paths. Main thread,
// except the helper-graph calculation (a thread the tool owns) and the path
// previews (asynchronous jobs the tool waits for).
class ORV_API SWCToolLogic : public ToolComponent
{
public:
    enum Mode
    {
        MODE_IDLE = 0,
        MODE_HOVER = 1,
        MODE_ERASE = 2,
        MODE_TRACING = 3,
        MODE_MOVE = 4,
        MODE_HIDDEN = 5,
        MODE_EDIT_TYPE = 6,
        MODE_SHOLL = 7,
        MODE_LINKING = 8,
        MODE_LINKING_TRACE = 9,
    };
    // World units of radius per dial step.
    static constexpr float kRadiusPerStep = 0.003f;
    // Seconds the trigger is held before a hold counts.
    static constexpr float kHoldSeconds = 1.0f;
    // World distance within which a node is hovered.
    static constexpr float kHoverDistance = 0.01f;

    explicit SWCToolLogic(Tool* tool);
    ~SWCToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;

    // Dropped while a helper-graph calculation holds the tool.
    void SetMode(int mode);
    int GetMode() const { return m_mode; }
    int GetPreviousMode() const { return m_previousMode; }
    int GetNodeType() const { return m_nodeType; }
    void SetNodeType(int type) { m_nodeType = type; }
    bool IsCalculating() const { return m_calculating; }
    // Waits for the path previews and the helper-graph calculation, clears
    // the helper graph and returns to mode 0; 0.
    int StopTool();
    void StartHelperGraphCalculation();
    // The jobs and the calculation hold the manager, so that a project
    // closed under them leaves it to them until they end.
    void PathPreviewJob(const std::shared_ptr<SWCManager>& manager, std::shared_ptr<const std::vector<int64_t>> ids);
    void BuildHelperGraph(const std::shared_ptr<SWCManager>& manager, const std::vector<std::vector<double>>& nodes);

    // Radial menu actions.
    void AcceptTrace();
    void DeleteTrace();
    void FinishSegment();
    void ToggleLinkingMode();
    void ToggleDirectLinking();
    void ToggleGraphEdges();
    void ToggleTraces();
    void UndoTraceStep();

    // Assisted snapping, the cursor and the HUD, once per frame.
    void UpdateCursor(const VRHandControllerPtr& controller);
    // The controller's pose in the world (through the VR world transform).
    static glm::mat4 ControllerWorld(Core* core, const VRHandControllerPtr& controller);
    // The controller's pose in project space: its axes and origin.
    glm::mat4 GetControllerFrameInProject(const VRHandControllerPtr& controller) const;

    int64_t GetCurrentNode() const { return m_currentNode; }
    int64_t GetHoveredNode() const { return m_hoveredNode; }
    int64_t GetAnchorNode() const { return m_anchorNode; }
    float GetCursorRadius() const { return m_cursorRadius; }
    const glm::vec3& GetSnappedPosition() const { return m_snappedPosition; }
    const std::vector<int64_t>& GetLinkList() const { return m_linkList; }
    bool GetLinkingMode() const { return m_linkingMode; }
    bool GetPathNotFound() const { return m_pathNotFound; }
    // Path previews launched and not yet collected.
    size_t GetPathJobCount() const { return m_pathJobs.size(); }
    size_t GetPathJobsLaunched() const { return m_pathJobsLaunched; }
    // The menu's request to enable (1) or disable (0) its controls, -1 none;
    // set by the calculation, applied by Update.
    int PeekControlsRequest() const { return m_controlsRequest; }

    // The SWC type id at the head of a "swcTypes" value; 0 (logged) when
    // that part is not an integer.
    static int FirstTypeId(const std::string& types);

private:
    Core* GetCore() const;
    VoxelProject* Project() const;
    SWCManager* Manager() const;
    SWCToolScene* Scene() const;
    bool PrimaryHand() const;
    int SnapChannel() const;
    float PatchSize() const;
    bool RadiusLocked() const;
    // Skeleton units per project unit along the diagonal.
    float SwcScale() const;
    float WorldScale() const;
    float NodeRadius() const;
    glm::vec3 PlacePosition(const VRHandControllerPtr& controller) const;
    void FollowNodeRadius(int64_t id);
    void Pulse() const;
    void UpdateRadialMenu();
    void UpdateHover(const VRHandControllerPtr& controller);
    void UpdateModeActions(const VRHandControllerPtr& controller);
    void UpdateShollDrag(const VRHandControllerPtr& controller);
    void UpdateCutPlane(const VRHandControllerPtr& controller);
    void LaunchPathPreview();
    void Snap(const VRHandControllerPtr& controller, const glm::mat4& frame, const glm::mat4& model,
              const glm::vec3& tip, int channel);
    void UpdateHud();
    void WaitForPathJobs();
    void JoinHelperThread();

    int m_mode = 0;
    int m_previousMode = 0;
    int64_t m_currentNode = -1;
    int64_t m_hoveredNode = -1;
    int64_t m_lastHoveredNode = -1;
    int64_t m_anchorNode = -1;
    float m_cursorRadius = 0.01f;
    int m_nodeType = 0;
    std::vector<int64_t> m_linkList;
    glm::vec3 m_snappedPosition = glm::vec3(0.0f);
    bool m_triggerHeld = false;
    float m_triggerHoldTime = 0.0f;
    bool m_touchpadTouched = false;
    bool m_helperGraphStarted = false;
    bool m_linkingMode = false;
    std::atomic<bool> m_calculating{false};
    std::atomic<int64_t> m_connectionsFound{0};
    std::atomic<bool> m_pathNotFound{false};
    std::atomic<int> m_controlsRequest{-1};
    // The calculation was shown with the progress bar.
    bool m_progressShown = false;
    bool m_radialPending = false;
    std::list<std::future<void>> m_pathJobs;
    size_t m_pathJobsLaunched = 0;
    std::thread m_helperThread;
    std::unique_ptr<QX::FrameBuffer> m_frameBuffer;
    std::mutex m_mutex;

    std::shared_ptr<QX::Texture> m_showIcon;
    std::shared_ptr<QX::Texture> m_hideIcon;
    std::shared_ptr<QX::Texture> m_checkMarkIcon;
    std::shared_ptr<QX::Texture> m_nextIcon;
    std::shared_ptr<QX::Texture> m_xIcon;
    std::shared_ptr<QX::Texture> m_spinIcon;
    std::shared_ptr<QX::Texture> m_blankIcon;
    std::shared_ptr<QX::Texture> m_arrowIcon;
    std::shared_ptr<QX::Texture> m_arrowXIcon;
};
