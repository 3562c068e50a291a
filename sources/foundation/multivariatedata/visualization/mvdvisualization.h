#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/multivariatedata/mvddataset.h"
#include "interactiveobject/interactiveobject.h"
#include "qxframework/qxexport.h"

class Core;

namespace ProjectIO
{
class DBAccessor;
}

namespace MVD
{
// Where a plot takes its data from; one byte of the session's state.
enum DataSource
{
    NONE = 0,
    ANNOTATION = 1,
    MASK_STATISTICS = 2,
    MASKS_ANNOTATIONS = 3,
};

// One row of the plotted set as a point of the plot's unit cube.
struct ORV_API VisualizationPoint
{
    glm::vec3 position{0.0f};
    glm::ivec4 color{255, 30, 10, 255}; // 0 to 255 each
    InteractiveObjectPtr object;
    std::string label;
    std::string key;
    bool valid = true;

    // All fields zero or empty, not valid.
    static VisualizationPoint Empty();
    // The same row, or both empty.
    bool SamePoint(const VisualizationPoint& other) const { return valid == other.valid && key == other.key; }
};

// A data set as a 3-D scatter plot: up to three variables on the axes of the
// unit cube and one as colour, placed in the world by a grabbable frame. The
// points are interactive objects of the plot's scene group (one per project,
// shared by its plots); the frame's placement and the axis choice are shared
// with the session. Main thread.
class ORV_API Visualization
{
public:
    // The group a plot files its points under when its owner names none.
    static constexpr const char* k_defaultPickGroup = "MVD";
    // A group name no other caller of this process gets: "MVD1", "MVD2", ...
    static std::string NewPickGroup();

    Visualization(Core* core, const DataSet& dataSet, std::string pickGroup = k_defaultPickGroup);
    // The frame and point objects may outlive the plot in the scene; their
    // handlers no longer reach it.
    ~Visualization();
    Visualization(const Visualization&) = delete;
    Visualization& operator=(const Visualization&) = delete;

    DataSet& GetDataSet() { return m_dataSet; }
    const DataSet& GetDataSet() const { return m_dataSet; }
    // The default axes for its variable count; no rebuild.
    void SetDataSet(const DataSet& dataSet);
    // Variable shown on x, y, z and as colour; -1 shows nothing.
    glm::ivec4 GetAxisIndex() const { return m_axisIndex; }
    // Ignored for an axis outside 0 to 3 or a variable not below the
    // variable count; a negative variable clears the axis. Shared with the
    // session; no rebuild.
    void SetAxisIndex(int variable, int axis);
    // The axes stored under "mvdAxisIndex"; all zero (or absent) changes
    // nothing, entries past the variables fall back to their own axis.
    void LoadAxisIndex(const ProjectIO::DBAccessor& accessor);

    void Rebuild();
    // Empties the plot's scene group (the points of its project's plots) and
    // the hover and selection; no callback runs.
    void RemoveSceneObjects();
    // As RemoveSceneObjects, then no points and every variable cleared.
    void Clear();
    // Once per frame: rebuild when rows came, follow or share the frame's
    // placement and the axes, draw.
    void Update();

    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }
    void SetToolFlags(bool first, bool second) { m_toolFlags = {first, second}; }
    std::pair<bool, bool> GetToolFlags() const { return m_toolFlags; }

    void SetOnPointSelected(std::function<void(const VisualizationPoint&)> callback);
    void SetOnPointHovered(std::function<void(const VisualizationPoint&)> callback);
    // Takes the colour variable's name and the points, may recolour them;
    // true when it did.
    void SetCustomizeColors(std::function<bool(const std::string&, std::vector<VisualizationPoint>&)> callback);

    std::shared_ptr<InteractiveCuboid> GetFrame() const { return m_frame; }
    const std::string& GetPickGroup() const { return m_pickGroup; }
    // One line per variable, the shown ones marked, with its value under the
    // point's key.
    std::string GetLabelText(const VisualizationPoint& point) const;

    const std::vector<VisualizationPoint>& GetPoints() const { return m_points; }
    const VisualizationPoint& GetHovered(bool primary) const { return m_hovered[primary ? 0 : 1]; }
    const VisualizationPoint& GetSelected() const { return m_selected; }
    const VisualizationPoint& GetPrevious() const { return m_previous; }
    bool HasDefaultColors() const { return m_defaultColors; }

    // What the scene's events call; the hand flag is true for the primary
    // hand.
    void OnPointHoverBegin(const VisualizationPoint& point, bool primary);
    void OnPointHoverEnd(bool primary);
    void OnPointReleased(const VisualizationPoint& point);
    void OnPointDeselected();
    void OnFrameHoverEnd(bool primary);

    // Point sizes for n points: base, enlarged (hovered, selected) and dimmed.
    static float BaseSize(size_t count);
    static float EnlargedSize(size_t count);
    static float DimmedSize(size_t count);
    // The colour of a value t in 0..255 of the colour axis: red low, blue in
    // the middle, green high.
    static glm::ivec4 RampColor(float t);

private:
    void Draw();
    void DrawGrid(const glm::mat4& m);
    void DrawAxes(const glm::mat4& m, float s);
    void DrawLegend(const glm::mat4& m, float s);
    void DrawPoints(const glm::mat4& m);
    void DrawPointLabels();
    void DrawLabel(const std::string& text, const glm::vec3& position, float size);
    VisualizationPoint* FindPoint(const std::string& key);

    Core* m_core = nullptr;
    std::string m_pickGroup;
    DataSet m_dataSet;
    std::vector<VisualizationPoint> m_points;
    std::shared_ptr<InteractiveCuboid> m_frame;
    std::array<VisualizationPoint, 2> m_hovered;
    VisualizationPoint m_selected;
    VisualizationPoint m_previous;
    std::function<void(const VisualizationPoint&)> m_onPointSelected;
    std::function<void(const VisualizationPoint&)> m_onPointHovered;
    std::function<bool(const std::string&, std::vector<VisualizationPoint>&)> m_customizeColors;
    bool m_visible = true;
    bool m_defaultColors = true;
    std::pair<bool, bool> m_toolFlags{false, false};
    glm::ivec4 m_axisIndex{0, 1, 2, 3};
};
} // namespace MVD
