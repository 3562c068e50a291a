// The measurements in the scene: the world state and reloads, the drawing of
// measurements and labels, and the scale bar's snapping, text and pose.

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/countingpointmanager/scene/roomsize.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "statesync/worldstate.h"

namespace
{
// Answers the manager's questions by asking the core afresh on each call, so a change of project
// or client needs no new injection. The pointer is borrowed: the core must outlive the links.
class CoreLinks : public MeasuringToolManager::Links
{
public:
    explicit CoreLinks(Core* core) : m_core(core) {}
    MultiplayerClient* Client() override { return m_core->GetMultiplayerClient(); }
    ObjectScene* Scene() override { return m_core->GetObjectScene(); }
    bool CurrentModelMatrix(glm::mat4& matrix) override
    {
        // Either a null project or a project without a transformation ends in false, and matrix
        // then keeps the caller's value.
        VoxelProject* project = m_core->GetCurrentProject();
        ITransformation* placement = project ? project->GetTransformation() : nullptr;
        if (!placement)
            return false;
        matrix = placement->GetCorrectedTransform();
        return true;
    }

private:
    Core* m_core;
};

const glm::ivec4 k_white(255, 255, 255, 255);
const glm::ivec4 k_leader(25, 25, 25, 255);
const glm::ivec4 k_highlight(255, 60, 0, 255);

// The first three columns' mean length taken off, the last column
// (0, 0, 0, 1).
glm::mat4 Orthonormalised(const glm::mat4& m)
{
    // One common divisor is used for all three columns, so the result has unit columns only if the
    // input scale is uniform. Column lengths of 2, 2, 2 become 1, 1, 1, while 1, 2, 3 become 0.5,
    // 1, 1.5.
    const float scale =
        (glm::length(glm::vec3(m[0])) + glm::length(glm::vec3(m[1])) + glm::length(glm::vec3(m[2]))) / 3.0f;
    glm::mat4 r(1.0f);
    for (int c = 0; c < 3; ++c)
        r[c] = m[c] / scale;
    r[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    return r;
}

std::shared_ptr<QX::Texture> Text(LabelTextureFactory* labels, const std::string& text, const glm::ivec2& size,
                                  int style)
{
    return labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f), style, size, true);
}
} // namespace

// A null core takes the links away as well; the methods that use m_core test it before each use.
void MeasuringToolManager::InjectCore(Core* core)
{
    m_core = core;
    SetLinks(core ? std::make_unique<CoreLinks>(core) : nullptr);
}

// Copies shared measurements into the manager when the world state is dirty, then checks whether a
// session or playback has just ended. This order matters: in a frame where both happen, the reload
// from the project's database comes last and wins. The dirty flag is only read here.
void MeasuringToolManager::FollowWorldState()
{
    if (!m_core)
        return;
    StateSync::WorldState* world = m_core->GetWorldState();
    if (m_followWorldState && world && world->GetIsDirty())
    {
        std::string bytes;
        // The list is emptied before the slot is asked, so a slot without bytes means no angles
        // rather than the old ones. The distances below follow the same rule.
        m_angles.clear();
        if (world->GetSlotBytes(StateSync::WorldState::AngleMeasurements, bytes))
            m_angles = DecodeAngleList(bytes);
        // Labels are matched to measurements by index, so labels of the old list would attach
        // themselves to unrelated new entries.
        RemoveAngleLabels();
        bytes.clear();
        m_distances.clear();
        if (world->GetSlotBytes(StateSync::WorldState::LengthMeasurements, bytes))
            m_distances = DecodeDistanceList(bytes);
        RemoveDistanceLabels();
        // The records point at anchors and angles that DrawMeasurements dereferences, so they must
        // not outlive the lists just replaced.
        ClearNearestRecords();
    }
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    const bool connected = client && client->GetState() == MultiplayerClient::Connected;
    const int state = narration ? narration->GetState() : 0;
    const bool playing = state == 2 || state == 3;
    // The project's own measurements come back when a session or a
    // playback ends.
    if ((m_wasConnected && !connected) || (m_wasPlaying && !playing))
        InjectDB(*m_db);
    // Stored after the comparison, so each change from true to false reloads once; on the next
    // frame both values are false and nothing happens.
    m_wasConnected = connected;
    m_wasPlaying = playing;
}

// Runs once for a project's frame. The world state is followed first, so that the lists drawn
// below are already the new ones, and the matrix is remembered last, because both the labels and
// the scale bar detect movement by comparing with the previous one.
void MeasuringToolManager::Update(GeometryRenderer* renderer, BaseProject* project, LabelTextureFactory* labels)
{
    FollowWorldState();
    const bool current = m_core && project && project == m_core->GetCurrentProject();
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    // The bar is drawn ahead of the m_showMeasurements test, so hiding the measurements leaves it
    // visible. It has a single pose, tied to the current project, and is left out while a client
    // is connected.
    if (renderer && current && ConfigManager::GetBoolVariable("scaleBar") &&
        !(client && client->GetState() == MultiplayerClient::Connected))
        DrawScaleBar(renderer, project);
    // Leaving here also leaves m_lastModelMatrix as it was, so movement made in the meantime is
    // noticed on the next full pass.
    if (!m_showMeasurements || !project || !project->GetTransformation())
        return;
    const glm::mat4 m = project->GetTransformation()->GetCorrectedTransform();
    if (renderer)
        DrawMeasurements(*renderer, *project, labels);
    // The bar keeps its place, turn and length relative to the data.
    if (current && m != m_lastModelMatrix && m_lastModelMatrix != glm::mat4(1.0f) &&
        m_scaleBar->GetSecondScale() > 0.0f)
        m_scaleBar->SetModelMatrix(m * m_scaleBar->GetSecondModelMatrix());
    m_lastModelMatrix = m;
}

void MeasuringToolManager::DrawMeasurements(GeometryRenderer& renderer, BaseProject& project,
                                            LabelTextureFactory* labels)
{
    // Vertices are given in model coordinates, so sizes meant for the room are converted to model
    // units first.
    const auto room = [&](float size) { return RoomSizeInModel(&project, size); };
    for (const NearestPoint& record : m_nearest)
    {
        if (!m_anyNearest)
            break;
        glm::vec3 p(0.0f);
        // Kind 1 marks a distance anchor. Kind 2 marks one of an angle's three points: index 2 is
        // ref1, 3 is ref2 and any other index is position. Records of another kind, or without
        // their pointer, are skipped.
        if (record.kind == 1 && record.anchor)
            p = record.anchor->position;
        else if (record.kind == 2 && record.angle)
            p = record.pointIndex == 2 ? record.angle->ref1 : record.pointIndex == 3 ? record.angle->ref2
                                                                                     : record.angle->position;
        else
            continue;
        // A position of exactly zero is taken as no point and gets no highlight.
        if (p == glm::vec3(0.0f))
            continue;
        renderer.AddVertex(p, room(0.006f), k_highlight);
        renderer.EndPoints();
    }

    const glm::mat4 m = project.GetTransformation()->GetCorrectedTransform();
    const glm::mat4 inverse = glm::inverse(m);
    // The w of 0 makes this a direction, so the model's translation does not enter. Under a
    // uniform model scale of 2 the offset is 0.006 long in model units and a dash 0.012, which
    // keeps both the same length in the room.
    const glm::vec3 offset(inverse * glm::vec4(0.0f, 0.0f, -0.012f, 0.0f));
    const float dash = 2.0f * glm::length(offset);
    const int style = TextEngine::GetInstance()->GetFontStyleIndex("ScaleBar");
    // Valid only because Update stores the new matrix after this method returns.
    const bool moved = m != m_lastModelMatrix;
    UserGeometrySync unshared;
    const float line = room(0.001f);
    const float point = room(0.004f);
    const float billboard = room(0.0012f);
    // A label's second position is its place in the model. When the model has moved, the world
    // position is worked out again from it, so the label travels with the data; otherwise the
    // label's world pose is not touched.
    const auto follow = [&](InteractivePointDualTransformation& label) {
        if (moved)
        {
            label.m_rotation = glm::mat4(1.0f);
            label.m_position = glm::vec3(m * glm::vec4(label.GetSecondPosition(), 1.0f));
        }
    };

    for (size_t k = 0; k < m_angles.size(); ++k)
    {
        const AngleAnchor& a = m_angles[k];
        const glm::ivec4 c = GetiVec4Color(static_cast<int>(k));
        for (const glm::vec3& p : {a.position, a.ref1, a.ref2})
            renderer.AddVertex(p, point, c);
        renderer.EndPoints();
        // Both legs run to a.position, which is the corner of the angle.
        DrawDashedLine(renderer, unshared, a.ref1, a.position, dash, line, c);
        DrawDashedLine(renderer, unshared, a.ref2, a.position, dash, line, c);
        const std::string text = AngleText(a.angle);
        // The label list may be shorter than the list of angles. An angle without a label shows
        // its text at a fixed offset from the corner, with no leader line.
        if (k < m_angleLabels.size())
        {
            InteractivePointDualTransformation& label = *m_angleLabels[k];
            follow(label);
            DrawDashedLine(renderer, unshared, a.position, label.GetSecondPosition(), dash, line, k_leader);
            renderer.AddVertex(label.GetSecondPosition(), billboard, k_white);
        }
        else
        {
            renderer.AddVertex(a.position + offset, billboard, k_white);
        }
        // The last argument is half the size rounded down: 49 / 2 is 24 and 15 / 2 is 7. Without a
        // label factory the texture is null.
        renderer.SetQuadTexture(labels ? Text(labels, text, glm::ivec2(49, 15), style) : nullptr, glm::ivec2(49, 15),
                                glm::ivec2(24, 7));
        renderer.EndBillboards();
    }

    const std::string unit = project.GetProjectUnit();
    for (size_t k = 0; k < m_distances.size(); ++k)
    {
        const Measurement& anchors = m_distances[k];
        // Nothing to place it by.
        if (anchors.empty())
            continue;
        const glm::ivec4 c = GetiVec4Color(static_cast<int>(k));
        for (size_t a = 0; a < anchors.size(); ++a)
        {
            renderer.AddVertex(anchors[a].position, point, c);
            renderer.EndPoints();
            // Each anchor is joined to the one before it, so three anchors give two lines and a
            // single anchor gives just a point and its text.
            if (a > 0)
                DrawDashedLine(renderer, unshared, anchors[a - 1].position, anchors[a].position, dash, line, c);
        }
        // The last anchor carries the length of the whole path, so nothing is summed here.
        const std::string text = LengthText(anchors.back().totalLength, unit);
        if (k < m_distanceLabels.size())
        {
            InteractivePointDualTransformation& label = *m_distanceLabels[k];
            follow(label);
            DrawDashedLine(renderer, unshared, anchors.back().position, label.GetSecondPosition(), dash, line,
                           k_leader);
            renderer.AddVertex(label.GetSecondPosition(), billboard, k_white);
        }
        else
        {
            renderer.AddVertex(anchors.back().position + offset, billboard, k_white);
        }
        renderer.SetQuadTexture(labels ? Text(labels, text, glm::ivec2(75, 15), style) : nullptr, glm::ivec2(75, 15),
                                glm::ivec2(37, 7));
        renderer.EndBillboards();
    }
}

void MeasuringToolManager::DrawDashedLine(GeometryRenderer& renderer, UserGeometrySync& sync, const glm::vec3& a,
                                          const glm::vec3& b, float dashLength, float width, const glm::ivec4& color)
{
    const std::vector<std::pair<glm::vec3, glm::vec3>> pieces = DashPieces(a, b, dashLength);
    for (size_t k = 0; k < pieces.size(); ++k)
    {
        // Even pieces are drawn at half colour so that the dashes show as two alternating tones
        // without gaps. The division covers alpha too: (25, 25, 25, 255) becomes (12, 12, 12,
        // 127).
        const glm::ivec4 c = k % 2 == 0 ? color / 2 : color;
        renderer.AddVertex(pieces[k].first, width, c);
        renderer.AddVertex(pieces[k].second, width, c);
        // Every piece is a strip of its own, because the colour changes at each joint; the sync
        // object is told of each one.
        sync.AddLineStrip();
        renderer.EndLineStrip();
    }
}

// --- scale bar ----------------------------------------------------------------------------

void MeasuringToolManager::ResetScaleBar()
{
    // The callback may outlive the manager, so it holds a weak pointer to m_alive and does nothing
    // once that has expired. It is installed before the size and matrix are set, so that a change
    // notice from those reaches UpdateScaleBar.
    const std::weak_ptr<bool> alive = m_alive;
    m_scaleBar->SetTransformChangedCallback([this, alive] {
        if (!alive.expired())
            UpdateScaleBar();
    });
    m_scaleBar->SetSize(glm::vec3(1.0f));
    glm::vec3 corner(0.0f);
    VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
    // Without a placed project the bar starts at the world origin.
    if (ITransformation* placement = project ? project->GetTransformation() : nullptr)
        corner = placement->ModelToWorld(placement->GetBoundingBox().first);
    // The scaling is applied before the translation, so the corner itself is not scaled. The bar
    // starts at a world scale of 0.1.
    m_scaleBar->SetModelMatrix(glm::scale(glm::translate(glm::mat4(1.0f), corner), glm::vec3(0.1f)));
}

// Snaps the bar's length, renews its text and records its pose relative to the project. Update and
// DrawScaleBar both work from that recorded pose, so it must be written after the snapped scale is
// known.
void MeasuringToolManager::UpdateScaleBar()
{
    VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
    ITransformation* placement = project ? project->GetTransformation() : nullptr;
    if (!placement)
        return;
    const float s = placement->GetScale();
    const ScaleBarSnap snap = SnapScaleBar(m_scaleBar->GetScale(), s, project->GetProjectUnit());
    TextEngine* engine = TextEngine::GetInstance();
    const int style = engine->GetFontStyleIndex("Large");
    m_scaleBarTextSize = engine->GetTextSize(snap.text, glm::ivec4(255), style);
    // Without a factory the previous texture stays; DrawScaleBar draws nothing until there has
    // been one.
    if (LabelTextureFactory* labels = m_core->GetLabelTextureFactory())
        m_scaleBarTexture = labels->GetLabelTexture(snap.text, glm::vec4(255.0f), glm::vec4(0.0f), style,
                                                    m_scaleBarTextSize, true);
    m_scaleBar->SetScale(snap.worldScale);
    const glm::mat4 toProject = placement->GetInverseCorrectedTransform();
    // The length is passed separately as worldScale / s, so the model's scale must be taken out of
    // the rotation or it would count twice. A world length of 1 at a model scale of 0.5 is 2 model
    // units.
    m_scaleBar->SetSecondTransform(glm::vec3(toProject * glm::vec4(m_scaleBar->m_position, 1.0f)),
                                   Orthonormalised(toProject * m_scaleBar->m_rotation), snap.worldScale / s);
}

void MeasuringToolManager::DrawScaleBar(GeometryRenderer* renderer, BaseProject* project)
{
    if (!renderer || !m_scaleBarTexture)
        return;
    // The second matrix places the bar in model space, like the measurements. The origin and the
    // three unit points carried through it are the ends of the axes.
    const glm::mat4 m2 = m_scaleBar->GetSecondModelMatrix();
    const glm::vec3 o(m2 * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    const glm::vec3 px(m2 * glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    const glm::vec3 py(m2 * glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    const glm::vec3 pz(m2 * glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    const float tube = RoomSizeInModel(project, 0.002f);
    const std::pair<glm::vec3, glm::ivec4> axes[3] = {
        {px, glm::ivec4(50, 255, 255, 255)}, {py, glm::ivec4(255, 50, 255, 255)}, {pz, glm::ivec4(255, 255, 50, 255)}};
    for (const auto& axis : axes)
    {
        renderer->AddVertex(o, tube, axis.second);
        renderer->AddVertex(axis.first, tube, axis.second);
        renderer->EndTubeStrip();
    }
    const float h = m_scaleBar->GetSecondScale();
    // The text sits halfway along the x axis and a little behind the bar, against z. For h = 2
    // that is 1 along x and 0.3 back.
    const glm::vec3 at = o + 0.5f * h * glm::normalize(px - o) - 0.15f * h * glm::normalize(pz - o);
    // The text size follows the bar's world scale, so a longer bar has larger text.
    renderer->AddVertex(at, RoomSizeInModel(project, 0.003f * m_scaleBar->GetScale()), k_white);
    renderer->SetQuadTexture(m_scaleBarTexture, m_scaleBarTextSize, m_scaleBarTextSize / 2);
    renderer->EndBillboards();
}

const MeasuringToolManager::NearestPoint* MeasuringToolManager::FindNearestPoint(const glm::vec3& point,
                                                                                BaseProject* project, bool hand)
{
    // Without a placement the identity matrix is used, so the point is then taken as already being
    // in model coordinates.
    ITransformation* placement = project ? project->GetTransformation() : nullptr;
    return FindNearestPoint(point, placement ? placement->GetCorrectedTransform() : glm::mat4(1.0f), hand);
}
