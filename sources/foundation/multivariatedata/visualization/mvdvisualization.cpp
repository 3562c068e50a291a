/*
 * Shows up to four variables of a data set as points in a unit cube, three as position and the
 * fourth as colour. Rebuild turns rows into points and gives the scene an interactive object for
 * each; the callbacks of those objects drive the hovered and selected state. Update is the
 * per-frame entry: it rebuilds after changes, exchanges the frame's matrix and the axes with the
 * shared session, and then draws. Hover and selection hold copies of points, matched to m_points
 * by SamePoint or by row key, and a rebuild resets them.
 */
#include "foundation/multivariatedata/visualization/mvdvisualization.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <type_traits>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "statesync/worldstate.h"

namespace MVD
{
namespace
{
// The first four variables in order, with -1 for an axis that has none: three variables give (0,
// 1, 2, -1).
glm::ivec4 DefaultAxes(size_t variables)
{
    glm::ivec4 axes(0, 1, 2, 3);
    for (int i = 0; i < 4; ++i)
        if (static_cast<size_t>(axes[i]) >= variables)
            axes[i] = -1;
    return axes;
}

glm::vec3 Apply(const glm::mat4& m, const glm::vec3& p)
{
    return glm::vec3(m * glm::vec4(p, 1.0f));
}

// Calls visit with the variable's typed map of row keys to values.
template <typename Visit>
void VisitValues(const Variable& variable, Visit visit)
{
    // The casts rely on GetType telling the true class. A visitor is instantiated for the float,
    // integer and string maps, so its body has to compile for each of them.
    switch (variable.GetType())
    {
    case FLOAT:
        visit(static_cast<const FloatVariable&>(variable).values);
        break;
    case INT:
        visit(static_cast<const IntVariable&>(variable).values);
        break;
    default:
        visit(static_cast<const TextVariable&>(variable).values);
        break;
    }
}

// The number a row's value stands for on an axis: the value itself, or a
// text's place among the variable's categories.
bool AxisNumber(const Variable& variable, const std::string& key, float& x)
{
    bool found = false;
    VisitValues(variable, [&](const auto& values) {
        const auto entry = values.find(key);
        if (entry == values.end())
            return;
        found = true;
        using Value = std::decay_t<decltype(entry->second)>;
        if constexpr (std::is_same_v<Value, std::string>)
        {
            const auto& categories = variable.GetCategories();
            // Places run in the map's order: among categories a, b and c, "b" is 1. With the range
            // 0 to 2 that a text variable keeps, b lands at 0.5. The text must be among the
            // categories, as AddValue ensures.
            x = static_cast<float>(std::distance(categories.begin(), categories.find(entry->second)));
        }
        else
            x = static_cast<float>(entry->second);
    });
    return found;
}

// Row keys of a variable in ascending (byte-wise) order.
std::vector<std::string> RowKeys(const Variable& variable)
{
    std::vector<std::string> keys;
    VisitValues(variable, [&keys](const auto& values) {
        keys.reserve(values.size());
        for (const auto& entry : values)
            keys.push_back(entry.first);
    });
    return keys;
}

// The value under key as a label shows it; false when the row has none.
bool ValueText(const Variable& variable, const std::string& key, std::string& text)
{
    bool found = false;
    VisitValues(variable, [&](const auto& values) {
        const auto entry = values.find(key);
        if (entry == values.end())
            return;
        // A stream prints a float with six significant digits, so 1234567 appears as 1.23457e+06.
        std::ostringstream out;
        out << entry->second;
        text = out.str();
        found = true;
    });
    return found;
}

std::string Format(const char* format, float value)
{
    // Room for the largest finite float under "%.3f": sign, 39 digits, point and 3 decimals make
    // 44 characters.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), format, static_cast<double>(value));
    return buffer;
}
} // namespace

VisualizationPoint VisualizationPoint::Empty()
{
    VisualizationPoint point;
    point.color = glm::ivec4(0);
    point.valid = false;
    return point;
}

// A name unique within the process keeps plots apart: RemoveSceneObjects clears a whole group, and
// with a shared name it would take another plot's points along.
std::string Visualization::NewPickGroup()
{
    static std::atomic<uint64_t> s_groups{0};
    return k_defaultPickGroup + std::to_string(++s_groups);
}

// Copies the data set, but its variables stay shared with the caller's. No points are made here;
// they come with the first Rebuild. A null core is allowed, and the methods that use it check for
// that.
Visualization::Visualization(Core* core, const DataSet& dataSet, std::string pickGroup)
    : m_core(core), m_pickGroup(std::move(pickGroup)), m_dataSet(dataSet), m_frame(std::make_shared<InteractiveCuboid>()),
      m_hovered{VisualizationPoint::Empty(), VisualizationPoint::Empty()}, m_selected(VisualizationPoint::Empty()),
      m_previous(VisualizationPoint::Empty()), m_axisIndex(DefaultAxes(dataSet.variables.size()))
{
    m_frame->SetSize(glm::vec3(1.0f));
    m_frame->SetScale(1.0f);
    m_frame->SetOnHoverExit([this](bool primary) { OnFrameHoverEnd(primary); });
}

Visualization::~Visualization()
{
    // The frame and the point objects are shared pointers and may outlive the plot, in the scene
    // for one. Their callbacks capture this, so they are cut here.
    m_frame->m_onHoverExit = nullptr;
    for (VisualizationPoint& point : m_points)
    {
        if (!point.object)
            continue;
        point.object->m_onHoverEnter = nullptr;
        point.object->m_onHoverExit = nullptr;
        point.object->m_onRelease = nullptr;
        point.object->m_onDeselect = nullptr;
    }
}

// Puts the axes back to the defaults, so LoadAxisIndex has to come after it. The old points stay
// until Rebuild, which Update calls by itself if the given set is marked modified.
void Visualization::SetDataSet(const DataSet& dataSet)
{
    m_dataSet = dataSet;
    m_axisIndex = DefaultAxes(m_dataSet.variables.size());
}

// Axes 0 to 2 are positions and 3 is colour; a negative variable empties the axis. An axis or
// variable out of range is ignored. The new choice goes to the other participants at once, while
// the points here change at the next Rebuild.
void Visualization::SetAxisIndex(int variable, int axis)
{
    if (axis < 0 || axis > 3 || variable >= static_cast<int>(m_dataSet.variables.size()))
        return;
    m_axisIndex[axis] = variable < 0 ? -1 : variable;
    if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
        client->UpdateMVDAxisIndex(m_axisIndex);
}

void Visualization::LoadAxisIndex(const ProjectIO::DBAccessor& accessor)
{
    std::string bytes;
    glm::ivec4 stored(0);
    // Four signed 32-bit integers, lowest byte first; a shorter record is ignored. The step
    // through uint8_t stops a byte above 127 from being sign-extended into the others: FF FF FF FF
    // becomes -1.
    if (accessor.GetRaw(accessor.GetExperiment() + "::mvdAxisIndex", &bytes) && bytes.size() >= 16)
        for (int i = 0; i < 4; ++i)
            stored[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i])) |
                                             static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i + 1])) << 8 |
                                             static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i + 2])) << 16 |
                                             static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i + 3])) << 24);
    // Four zeros stand for no stored choice, so the current axes are kept.
    if (stored == glm::ivec4(0))
        return;
    const int count = static_cast<int>(m_dataSet.variables.size());
    // An index past the last variable falls back to the default for its axis. With three
    // variables, (5, 1, 2, 7) becomes (0, 1, 2, -1).
    for (int i = 0; i < 4; ++i)
        if (stored[i] >= count)
            stored[i] = i < count ? i : -1;
    m_axisIndex = stored;
}

// The pointer is good until m_points is next changed, by Rebuild or Clear.
VisualizationPoint* Visualization::FindPoint(const std::string& key)
{
    for (VisualizationPoint& point : m_points)
        if (point.key == key)
            return &point;
    return nullptr;
}

void Visualization::Rebuild()
{
    // Comes first because the hovered and selected copies and the scene objects belong to the
    // points about to be dropped.
    RemoveSceneObjects();
    m_points.clear();
    m_defaultColors = true;

    // Axes meet a row by its key, so a row without a value on one axis sits
    // at 0 there and the others keep their own values.
    std::map<std::string, size_t> byKey;
    const int count = static_cast<int>(m_dataSet.variables.size());
    for (int axis = 0; axis < 4; ++axis)
    {
        const int a = m_axisIndex[axis];
        if (a < 0 || a >= count || !m_dataSet.variables[a])
            continue;
        const Variable& variable = *m_dataSet.variables[a];
        const float lo = variable.GetMin();
        const float hi = variable.GetMax();
        for (const std::string& key : RowKeys(variable))
        {
            auto found = byKey.find(key);
            if (found == byKey.end())
            {
                // Stores the index and not a pointer, since m_points may move as it grows; the
                // reference below is taken after the push for the same reason.
                found = byKey.emplace(key, m_points.size()).first;
                VisualizationPoint point;
                point.key = key;
                m_points.push_back(point);
            }
            VisualizationPoint& point = m_points[found->second];
            float x = 0.0f;
            AxisNumber(variable, key, x);
            // Scales the value to 0..1 over the variable's range: 5 in 0 to 10 gives 0.5. A column
            // with a single value would divide by zero, so it sits at 0, and on the colour axis it
            // takes red, the ramp's low end.
            if (axis < 3)
                point.position[axis] = hi == lo ? 0.0f : (x - lo) / (hi - lo);
            else if (hi == lo)
                point.color = glm::ivec4(255, 0, 0, 255);
            else
                point.color = RampColor((x - lo) / (hi - lo) * 255.0f);
        }
        // Runs after the position axes, so the callback sees the complete list and may recolour
        // it. A true result means that it did, which turns the legend off. With no variable on the
        // colour axis the loop has already moved on and the callback isn't asked.
        if (axis == 3 && m_customizeColors)
            m_defaultColors = !m_customizeColors(variable.GetName(), m_points);
    }

    std::vector<InteractiveObjectPtr> objects;
    objects.reserve(m_points.size());
    for (VisualizationPoint& point : m_points)
    {
        auto object = std::make_shared<InteractivePoint>();
        // Taken after the axes are done, so it has the final position and colour, and before
        // point.object is set. A copy taken later would hold the object whose callbacks hold the
        // copy, a cycle that would keep both alive.
        const VisualizationPoint copy = point;
        object->SetOnHoverEnter([this, copy](bool primary) { OnPointHoverBegin(copy, primary); });
        object->SetOnHoverExit([this](bool primary) { OnPointHoverEnd(primary); });
        object->SetOnRelease([this, copy]() { OnPointReleased(copy); });
        object->SetOnDeselect([this]() { OnPointDeselected(); });
        // Set for up to 29 points; from 30 on it is off for the whole plot.
        object->m_hapticFeedback = m_points.size() < 30;
        object->m_priority = 1;
        point.object = object;
        objects.push_back(object);
    }
    if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr)
        scene->AddObjects(objects, m_pickGroup);
}

glm::ivec4 Visualization::RampColor(float t)
{
    const auto channel = [](float v) { return static_cast<int>(std::max(0.0f, v)); };
    return glm::ivec4(channel(255.0f - 2.0f * std::fabs(t)), channel(255.0f - 2.0f * std::fabs(t - 255.0f)),
                      channel(255.0f - 2.0f * std::fabs(t - 127.5f)), 255);
}

// Resets hover and selection without telling the callbacks. The points themselves stay in
// m_points; Rebuild and Clear empty that list.
void Visualization::RemoveSceneObjects()
{
    if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr)
        scene->ClearGroup(m_pickGroup);
    m_hovered = {VisualizationPoint::Empty(), VisualizationPoint::Empty()};
    m_selected = VisualizationPoint::Empty();
    m_previous = VisualizationPoint::Empty();
}

void Visualization::Clear()
{
    RemoveSceneObjects();
    m_points.clear();
    // The variables are shared, so this also empties them for other copies of the data set.
    for (const VariablePtr& variable : m_dataSet.variables)
        if (variable)
            variable->Clear();
}

void Visualization::SetVisible(bool visible)
{
    // While hidden, Update returns at once: nothing is drawn or exchanged, and new rows wait,
    // still marked modified, until the plot is shown.
    m_visible = visible;
    m_frame->m_enabled = visible;
}

void Visualization::SetOnPointSelected(std::function<void(const VisualizationPoint&)> callback)
{
    m_onPointSelected = std::move(callback);
}

void Visualization::SetOnPointHovered(std::function<void(const VisualizationPoint&)> callback)
{
    m_onPointHovered = std::move(callback);
}

// The callback is used during Rebuild, so setting it doesn't recolour points that already exist.
void Visualization::SetCustomizeColors(
    std::function<bool(const std::string&, std::vector<VisualizationPoint>&)> callback)
{
    m_customizeColors = std::move(callback);
}

std::string Visualization::GetLabelText(const VisualizationPoint& point) const
{
    std::string text;
    for (size_t v = 0; v < m_dataSet.variables.size(); ++v)
    {
        const VariablePtr& variable = m_dataSet.variables[v];
        if (!variable)
            continue;
        bool marked = false;
        // Variables in use on an axis get a yellow star. For one named age with value 42 the line
        // is "<c#FFFF00FF>*age: </c>42". A row without a value keeps the line with nothing after
        // the colon.
        for (int axis = 0; axis < 4; ++axis)
            marked = marked || (m_axisIndex[axis] != -1 && m_axisIndex[axis] == static_cast<int>(v));
        if (marked)
            text += "<c#FFFF00FF>*";
        text += variable->GetName() + ": ";
        if (marked)
            text += "</c>";
        std::string value;
        if (ValueText(*variable, point.key, value))
            text += value;
        text += "\n";
    }
    return text;
}

void Visualization::OnPointHoverBegin(const VisualizationPoint& point, bool primary)
{
    // A selection freezes hovering: until it ends, other points neither show labels nor reach the
    // callback.
    if (m_selected.valid)
        return;
    VisualizationPoint hovered = point;
    hovered.label = GetLabelText(point);
    // The stored point is preferred over the copy captured at rebuild, and keeps the label. If the
    // key is gone, the captured copy serves alone.
    if (VisualizationPoint* stored = FindPoint(point.key))
    {
        stored->label = hovered.label;
        hovered = *stored;
    }
    m_hovered[primary ? 0 : 1] = hovered;
    if (m_onPointHovered)
        m_onPointHovered(m_hovered[primary ? 0 : 1]);
}

void Visualization::OnPointHoverEnd(bool primary)
{
    if (m_selected.valid)
        return;
    // Leaving a point also ends the chance to select it again through m_previous, which
    // OnPointReleased sets.
    m_previous = VisualizationPoint::Empty();
    m_hovered[primary ? 0 : 1] = VisualizationPoint::Empty();
    if (m_onPointHovered)
        m_onPointHovered(VisualizationPoint::Empty());
}

void Visualization::OnPointReleased(const VisualizationPoint& point)
{
    // Releasing on a hovered point selects it and clears the hover slots. A second release on it
    // matches neither slot, so the branch below deselects it and remembers it in m_previous. That
    // lets a third release select it again without a new hover.
    if (point.SamePoint(m_hovered[0]) || point.SamePoint(m_hovered[1]) || point.SamePoint(m_previous))
    {
        VisualizationPoint selected = point;
        selected.label = GetLabelText(point);
        if (VisualizationPoint* stored = FindPoint(point.key))
        {
            stored->label = selected.label;
            selected = *stored;
        }
        m_selected = selected;
        m_hovered = {VisualizationPoint::Empty(), VisualizationPoint::Empty()};
        m_previous = VisualizationPoint::Empty();
    }
    else if (m_selected.valid)
    {
        m_previous = m_selected;
        m_selected = VisualizationPoint::Empty();
    }
    // Called in each case, also when nothing is selected; the receiver tells by the point's valid
    // flag.
    if (m_onPointSelected)
        m_onPointSelected(m_selected);
}

void Visualization::OnPointDeselected()
{
    // Unlike a second release, this doesn't put the point into m_previous.
    m_selected = VisualizationPoint::Empty();
    if (m_onPointSelected)
        m_onPointSelected(m_selected);
}

// Ends the hover of points still flagged when the frame is left. The flag is cleared before the
// exit callback runs.
void Visualization::OnFrameHoverEnd(bool primary)
{
    for (VisualizationPoint& point : m_points)
    {
        if (!point.object)
            continue;
        bool& flag = primary ? point.object->m_hoveredPrimary : point.object->m_hoveredSecondary;
        if (!flag)
            continue;
        flag = false;
        if (point.object->m_onHoverExit)
            point.object->m_onHoverExit(primary);
    }
    // Needed besides the callbacks because OnPointHoverEnd does nothing during a selection. It
    // empties both slots, whichever one left the frame.
    m_hovered = {VisualizationPoint::Empty(), VisualizationPoint::Empty()};
}

void Visualization::Update()
{
    if (!m_visible)
        return;
    if (m_dataSet.IsModified())
    {
        Rebuild();
        m_dataSet.SetModified(false);
    }
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    if (m_frame->m_moved)
    {
        if (client)
            client->UpdateMVDTransform(m_frame->GetModelMatrix());
        // The flag stays up while the frame is held, so each update sends the matrix; the first
        // update after letting go sends the final one and clears it.
        if (!m_frame->m_isGrabbed)
            m_frame->m_moved = false;
    }
    else if (!m_frame->m_isGrabbed && world)
    {
        // Reached when the frame was neither moved nor held here, so a local move wins over the
        // shared matrix. An all-zero matrix means that none has been shared.
        const glm::mat4 shared = world->GetMVDTransformation();
        if (shared != m_frame->GetModelMatrix() && shared != glm::mat4(0.0f))
            m_frame->SetModelMatrix(shared);
    }
    if (world)
    {
        const glm::ivec4 axes = world->GetMVDAxisIndex();
        // Four zeros mean that no axes have been shared. Other values replace the local choice,
        // and the points have to be rebuilt for them.
        if (axes != m_axisIndex && axes != glm::ivec4(0))
        {
            m_axisIndex = axes;
            Rebuild();
        }
    }
    Draw();
}

float Visualization::BaseSize(size_t count)
{
    // Counting at least one point avoids a division by zero. One point gives 0.1, capped at 0.025;
    // 10 points give 0.01; 1000 give 0.0001, raised to 0.002.
    const float n = static_cast<float>(std::max<size_t>(count, 1));
    return std::min(std::max(0.1f / n, 0.002f), 0.025f);
}

float Visualization::EnlargedSize(size_t count)
{
    // The floor keeps a marked point visible in a dense plot: for 1000 points 0.0022 becomes
    // 0.008, four times the base size.
    return std::max(BaseSize(count) * 1.1f, 0.008f);
}

float Visualization::DimmedSize(size_t count)
{
    return BaseSize(count) * 0.25f;
}

void Visualization::Draw()
{
    // The draw helpers use the core and its geometry renderer without checking, so they have to be
    // reached through here.
    if (!m_core || !m_core->GetGeometryRenderer())
        return;
    const glm::mat4 m = m_frame->GetModelMatrix();
    const float s = m_frame->GetScale();
    DrawGrid(m);
    DrawAxes(m, s);
    DrawLegend(m, s);
    DrawPoints(m);
    DrawPointLabels();
}

void Visualization::DrawGrid(const glm::mat4& m)
{
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    const glm::ivec4 color(35, 35, 35, 35);
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j)
        {
            const float a = i / 4.0f;
            const float b = j / 4.0f;
            const glm::vec3 lines[3][2] = {{{a, b, 0.0f}, {a, b, 1.0f}},
                                           {{0.0f, a, b}, {1.0f, a, b}},
                                           {{b, 0.0f, a}, {b, 1.0f, a}}};
            for (const auto& line : lines)
            {
                geometry->AddVertex(Apply(m, line[0]), 0.001f, color);
                geometry->AddVertex(Apply(m, line[1]), 0.001f, color);
                // Ended after two vertices, or the next line would be joined to this one. Five by
                // five positions in three directions make 75 lines.
                geometry->EndCylinderStrip();
            }
        }
}

void Visualization::DrawLabel(const std::string& text, const glm::vec3& position, float size)
{
    TextEngine* engine = TextEngine::GetInstance();
    LabelTextureFactory* factory = m_core->GetLabelTextureFactory();
    // Without a text engine or label factory the plot is drawn without this text.
    if (!engine || !factory)
        return;
    const int style = engine->GetFontStyleIndex("Large");
    const glm::ivec2 extent = engine->GetTextSize(text, glm::ivec4(255), style);
    const std::shared_ptr<QX::Texture> texture =
        factory->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f), style, extent, false);
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    geometry->SetQuadTexture(texture, extent, extent / 2);
    geometry->AddVertex(position, size, glm::ivec4(255));
    geometry->EndBillboards();
}

void Visualization::DrawAxes(const glm::mat4& m, float s)
{
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    const int count = static_cast<int>(m_dataSet.variables.size());
    bool any = false;
    for (int i = 0; i < 3; ++i)
    {
        if (m_axisIndex[i] == -1)
            continue;
        glm::vec3 unit(0.0f);
        unit[i] = 1.0f;
        // The axes share one strip, ended once below. Starting at the origin again leads the strip
        // back along the axis just drawn, so no line cuts across from one tip to the next.
        geometry->AddVertex(Apply(m, glm::vec3(0.0f)), s * 0.005f, glm::ivec4(10, 10, 10, 255));
        geometry->AddVertex(Apply(m, unit), s * 0.005f, glm::ivec4(10, 10, 10, 255));
        any = true;
    }
    if (any)
        geometry->EndCylinderStrip();

    TextEngine* engine = TextEngine::GetInstance();
    if (!engine)
        return;
    // The text engine is shared, so its DPI is put back once the labels are drawn.
    const glm::ivec2 saved = engine->GetDPI();
    engine->SetDPI(72, 72);
    for (int j = 0; j < 3; ++j)
    {
        const int a = m_axisIndex[j];
        if (a < 0 || a >= count || !m_dataSet.variables[a])
            continue;
        const Variable& variable = *m_dataSet.variables[a];
        const auto at = [&](float t) {
            // Sets the label slightly outside the cube: halfway along the first axis it is at
            // (0.5, -0.01, -0.01).
            glm::vec3 p(-0.01f);
            p[j] = t;
            return Apply(m, p);
        };
        if (variable.GetType() == TEXT)
        {
            const float max = variable.GetMax();
            int n = 0;
            // Spaces the categories as Rebuild spaces the points: three of them, with max 2, stand
            // at 0, 0.5 and 1. A single one has max 0 and stands at 0 without a division.
            for (const auto& category : variable.GetCategories())
                DrawLabel(category.first, at(max == 0.0f ? 0.0f : n++ / max), s * 0.0005f);
        }
        else
        {
            DrawLabel(variable.GetName(), at(0.5f), s * 0.0005f);
            DrawLabel(Format(variable.GetType() == FLOAT ? "%.3f" : "%.f", variable.GetMax()), at(1.0f),
                      s * 0.0005f);
        }
    }
    engine->SetDPI(saved.x, saved.y);
}

void Visualization::DrawLegend(const glm::mat4& m, float s)
{
    const int a = m_axisIndex[3];
    // The ramp explains the built-in colours, so it is left out when the callback chose its own.
    if (!m_defaultColors || a == -1 || a >= static_cast<int>(m_dataSet.variables.size()) || !m_dataSet.variables[a])
        return;
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    // The three colours repeat RampColor at its end, middle and start, so a change to the ramp has
    // to be made here too.
    geometry->AddVertex(Apply(m, glm::vec3(1.0f, 1.0f, 1.0f)), s * 0.005f, glm::ivec4(0, 255, 0, 255));
    geometry->AddVertex(Apply(m, glm::vec3(1.0f, 1.0f, 0.5f)), s * 0.005f, glm::ivec4(0, 0, 255, 255));
    geometry->AddVertex(Apply(m, glm::vec3(1.0f, 1.0f, 0.0f)), s * 0.005f, glm::ivec4(255, 0, 0, 255));
    geometry->EndCylinderStrip();

    TextEngine* engine = TextEngine::GetInstance();
    if (!engine)
        return;
    const glm::ivec2 saved = engine->GetDPI();
    engine->SetDPI(72, 72);
    const Variable& variable = *m_dataSet.variables[a];
    const auto at = [&](float z) { return Apply(m, glm::vec3(1.01f, 1.01f, z)); };
    if (variable.GetType() == TEXT)
    {
        const float max = variable.GetMax();
        int n = 0;
        for (const auto& category : variable.GetCategories())
            DrawLabel(category.first, at(max == 0.0f ? 0.0f : n++ / max), s * 0.0005f);
    }
    else
    {
        const char* format = variable.GetType() == FLOAT ? "%.3f" : "%.0f";
        DrawLabel(variable.GetName(), at(0.5f), s * 0.0005f);
        DrawLabel(Format(format, variable.GetMax()), at(1.0f), s * 0.0005f);
        DrawLabel(Format(format, variable.GetMin()), at(0.0f), s * 0.0005f);
    }
    engine->SetDPI(saved.x, saved.y);
}

void Visualization::DrawPoints(const glm::mat4& m)
{
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    const size_t n = m_points.size();
    const float base = BaseSize(n);
    const float enlarged = EnlargedSize(n);
    const float dimmed = DimmedSize(n);
    const bool anyHovered = m_hovered[0].valid || m_hovered[1].valid;
    for (VisualizationPoint& point : m_points)
    {
        const bool selected = m_selected.valid && point.SamePoint(m_selected);
        // With a selection just that point is drawn. The others are skipped whole, so their scene
        // objects aren't moved either.
        if (m_selected.valid && !selected)
            continue;
        const bool hovered = point.SamePoint(m_hovered[0]) || point.SamePoint(m_hovered[1]);
        float size = base;
        glm::ivec4 color = point.color;
        if (selected || (anyHovered && hovered))
            size = enlarged;
        else if (anyHovered)
        {
            size = dimmed;
            color = glm::ivec4(100, 100, 100, 100);
        }
        const glm::vec3 world = Apply(m, point.position);
        geometry->AddVertex(world, size, color);
        if (auto object = std::dynamic_pointer_cast<InteractivePoint>(point.object))
        {
            // The object gets the enlarged radius whatever size is drawn, so a point dimmed by a
            // neighbour's hover is no harder to hit.
            object->SetRadius(enlarged);
            // Keeps the frame's rotation and scale and replaces the translation with the point's
            // place.
            glm::mat4 placed = m;
            placed[3] = glm::vec4(world, 1.0f);
            object->SetModelMatrix(placed);
        }
    }
    geometry->EndSpheres();
}

void Visualization::DrawPointLabels()
{
    TextEngine* engine = TextEngine::GetInstance();
    LabelTextureFactory* factory = m_core->GetLabelTextureFactory();
    if (!engine || !factory)
        return;
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    const float n = static_cast<float>(std::max<size_t>(m_points.size(), 1));
    const glm::mat4 m = m_frame->GetModelMatrix();
    // Labels come from the copies made at hover or selection, while the place is computed from the
    // current frame matrix, so a label follows a moving plot.
    for (const VisualizationPoint* point : {&m_hovered[0], &m_hovered[1], &m_selected})
    {
        if (!point->valid)
            continue;
        const int style = engine->GetFontStyleIndex("ScaleBar");
        const glm::ivec2 extent = engine->GetTextSize(point->label, glm::ivec4(255), style);
        const std::shared_ptr<QX::Texture> texture = factory->GetLabelTexture(
            point->label, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style, extent, false);
        geometry->SetQuadTexture(texture, extent, extent / 2);
        // The lift is added after the transform, so it goes along the world's z axis however the
        // frame is turned. It grows with the text's height: 300 high with 10 points gives about
        // 0.1 + 0.01 = 0.11.
        const glm::vec3 world = Apply(m, point->position) +
                                glm::vec3(0.0f, 0.0f, static_cast<float>(extent.y) * 0.00033333333f + 0.1f / n);
        geometry->AddVertex(world, 0.0005f, glm::ivec4(255));
        geometry->EndBillboards();
    }
}
} // namespace MVD
