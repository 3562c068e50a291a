/*
 * Loads the meeting room's models in Init, then lets Update turn the current settings into
 * brightness, television content and chair placements once a frame. Those settings come from the
 * shared global record while IsShared holds, and otherwise from the local configuration and this
 * object's own fields. The television is a frame buffer whose colour texture is put on the
 * materials of the TV nodes; m_displayState decides whether Update redraws the text page into it
 * or leaves a picture standing. The chairs are one model drawn as instances: LayOutChairs stores
 * the placements and RenderNodes draws them, so Update has to come first for a frame to show
 * current seating. Progress is passed on to the host's callbacks and the head-up display.
 */
#include "multiplayer/roommanager.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include <epoxy/gl.h>
#include <glm/exponential.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "bindings/csharpcallback.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/imesh.h"
#include "qxframework/qxscene/modelloader.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexture.h"

namespace
{
constexpr const char* kRoomSourceName = "multiplayer/roommanager";
constexpr const char* kRoomModel = "models/room/room_0_windows.bdae";
constexpr const char* kConferenceTableModel = "models/ConferenceTable/ConferenceTable.bdae";
constexpr const char* kRoundTableModel = "models/RoundTable/RoundTable.bdae";
constexpr const char* kChairModel = "models/OfficeChair/OfficeChair.bdae";

// Init drops the whole room when one of these is missing. Later code relies on that: the two
// WalkingDummy nodes are handed to WorldOrigin, which dereferences them without a check.
const char* const kRequiredNodes[] = {"TV",        "WalkingDummyMax", "WalkingDummyMin", "Object004",
                                      "Object006", "Object007",       "Object008",       "Object009",
                                      "Object010", "Object011"};
const char* const kFullyLitNodes[] = {"Object004", "Object006", "Object007", "Object008",
                                      "Object009", "Object010", "Object011"};
// The floor and the television's parts, which stay when the rest is hidden.
const char* const kFloorAndTVParts[] = {"Box001", "Box002", "Box003", "Plane014", "Plane007"};

// Gives null both when the loader throws and when it returns no root, so callers test only the
// pointer. One failed model does not stop Init from loading the others.
std::unique_ptr<QX::SceneNode> LoadModel(QX::ModelLoader& loader, const char* path, bool visible)
{
    std::unique_ptr<QX::SceneNode> root;
    try
    {
        root.reset(loader.Load(path, visible));
    }
    catch (const std::exception& error)
    {
        Print(PRINT_ERROR, "Cannot read %s: %s", path, error.what());
        PrintFunc("File:%s\nline:%d\n", kRoomSourceName, __LINE__);
        return nullptr;
    }
    if (root)
    {
        root->SetVisible(visible);
        root->UploadMeshes(true);
    }
    return root;
}

// Visits a parent before its children. The visitor is passed by value and so copied at each level:
// a visitor that gathers a result must capture it by reference, or what it finds below is lost.
template <typename Visit>
void VisitTree(QX::SceneNode* node, Visit visit)
{
    if (!node)
        return;
    visit(node);
    for (QX::SceneNode* child : node->m_children)
        VisitTree(child, visit);
}

// The whole name has to match, case included: "Box001" counts, "Box0011" does not.
bool IsFloorOrTVPart(const std::string& name)
{
    for (const char* part : kFloorAndTVParts)
        if (name == part)
            return true;
    return false;
}

// The television is drawn in the middle of the application's frame: the
// frame buffers, viewport and switches it changes come back as they were.
class KeepDrawingState
{
public:
    KeepDrawingState()
    {
        // Draw and read frame buffers are saved separately because GL lets them differ; restoring
        // one name to both targets would break a caller that is in the middle of a blit.
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_read);
        glGetIntegerv(GL_VIEWPORT, m_viewport);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, m_clear);
        glGetIntegerv(GL_BLEND_SRC_RGB, &m_sourceRGB);
        glGetIntegerv(GL_BLEND_DST_RGB, &m_destinationRGB);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &m_sourceAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &m_destinationAlpha);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &m_equationRGB);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &m_equationAlpha);
        m_blend = glIsEnabled(GL_BLEND);
        m_depthTest = glIsEnabled(GL_DEPTH_TEST);
        m_srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    }
    ~KeepDrawingState()
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_read));
        glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
        glClearColor(m_clear[0], m_clear[1], m_clear[2], m_clear[3]);
        glBlendFuncSeparate(static_cast<GLenum>(m_sourceRGB), static_cast<GLenum>(m_destinationRGB),
                            static_cast<GLenum>(m_sourceAlpha), static_cast<GLenum>(m_destinationAlpha));
        glBlendEquationSeparate(static_cast<GLenum>(m_equationRGB), static_cast<GLenum>(m_equationAlpha));
        (m_blend ? glEnable : glDisable)(GL_BLEND);
        (m_depthTest ? glEnable : glDisable)(GL_DEPTH_TEST);
        (m_srgb ? glEnable : glDisable)(GL_FRAMEBUFFER_SRGB);
    }
    KeepDrawingState(const KeepDrawingState&) = delete;
    KeepDrawingState& operator=(const KeepDrawingState&) = delete;

private:
    GLint m_draw = 0;
    GLint m_read = 0;
    GLint m_viewport[4] = {};
    GLfloat m_clear[4] = {};
    // The blend defaults are GL's own initial values, so a query that fails and writes nothing
    // still leaves a valid state to restore.
    GLint m_sourceRGB = GL_ONE;
    GLint m_destinationRGB = GL_ZERO;
    GLint m_sourceAlpha = GL_ONE;
    GLint m_destinationAlpha = GL_ZERO;
    GLint m_equationRGB = GL_FUNC_ADD;
    GLint m_equationAlpha = GL_FUNC_ADD;
    GLboolean m_blend = GL_FALSE;
    GLboolean m_depthTest = GL_FALSE;
    GLboolean m_srgb = GL_FALSE;
};

// Multiplying the point (0, 0, 0, 1) keeps only the matrix's translation: a node moved to (3, 0,
// 2) gives (3, 0, 2) however it is turned or scaled. The node must not be null.
glm::vec3 WorldOrigin(QX::SceneNode* node)
{
    return glm::vec3(node->GetWorldMatrix() * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
}
} // namespace

RoomManager::RoomManager()
    : m_modelFiles{kRoomModel, kConferenceTableModel, kRoundTableModel, kChairModel}
{
}

RoomManager::~RoomManager() = default;

// The order matters: nodes are checked before they are used, and the root scales are set before
// the walking area is measured in world space. Without a core the models still load, with a null
// material factory.
void RoomManager::Init(Core* core)
{
    m_core = core;
    QX::ModelLoader loader;
    loader.SetMaterialFactory(core ? core->GetMaterialFactory() : nullptr);

    m_room = LoadModel(loader, m_modelFiles[0].c_str(), false);
    if (m_room)
    {
        for (const char* name : kRequiredNodes)
            if (!m_room->FindNode(name))
            {
                Print(PRINT_ERROR, "The room model %s has no node \"%s\": the room stays hidden",
                      m_modelFiles[0].c_str(), name);
                PrintFunc("File:%s\nline:%d\n", kRoomSourceName, __LINE__);
                // One missing node is enough to give up the room. The furniture is still loaded
                // below, and from here on a null m_room is what marks the room as unavailable.
                m_room.reset();
                break;
            }
    }
    if (m_room)
    {
        HideWindows(ConfigManager::GetIntVariable("skyboxID") < 0);
    }
    m_highlightShader = QX::ShaderManager::GetInstance()->GetShader("HighlightedSurface.fs", "HighlightedSurface.vs", "");
    m_conferenceTable = LoadModel(loader, m_modelFiles[1].c_str(), false);
    m_roundTable = LoadModel(loader, m_modelFiles[2].c_str(), false);
    m_chair = LoadModel(loader, m_modelFiles[3].c_str(), true);

    const std::pair<QX::SceneNode*, float> roots[] = {
        {m_room.get(), 1.0f}, {m_conferenceTable.get(), 0.8f}, {m_roundTable.get(), 1.1f}};
    for (const auto& [root, scale] : roots)
        if (root)
        {
            // The scale replaces the root's first matrix instead of multiplying it, so a transform
            // the file gave the root is lost. With 0.8 a conference table 2 units long becomes
            // 1.6.
            root->m_localMatrices.front() = glm::scale(glm::mat4(1.0f), glm::vec3(scale));
            root->MarkDirty();
        }
    for (QX::SceneNode* furniture : {m_conferenceTable.get(), m_roundTable.get(), m_chair.get()})
        if (furniture)
            furniture->m_enabled = false;

    if (m_room)
        for (const char* name : kFullyLitNodes)
        {
            // These names are also among the required ones, so the lookup succeeds here; the test
            // that matters is for a node without a render proxy.
            QX::SceneNode* node = m_room->FindNode(name);
            if (node && !node->m_renderProxies.empty())
                node->m_renderProxies.front().SetFullyLit(true);
        }

    // The chair is drawn once for all chairs: every node carries a matrix
    // and a colour for each of the twelve it may show.
    if (m_chair)
    {
        // Each pass appends one more copy of the first matrix to the root and to each node below
        // it. The root's list is replaced later by LayOutChairs, while the children keep theirs
        // and DrawInstanced reads only the first entry.
        for (int i = 0; i < RoomLayout::kMaxChairs; ++i)
        {
            m_chair->m_localMatrices.push_back(m_chair->m_localMatrices.front());
            m_chair->MarkDirty();
            for (QX::SceneNode* child : m_chair->m_children)
                VisitTree(child, [](QX::SceneNode* node) {
                    node->m_localMatrices.push_back(node->m_localMatrices.front());
                    node->MarkDirty();
                    // DrawInstanced draws no more instances than a proxy has colours, so each
                    // chair needs its own entry here. White is the neutral value.
                    if (!node->m_renderProxies.empty())
                        node->m_renderProxies.front().AddColor(glm::vec4(1.0f));
                });
        }
    }

    // The entries are plain pointers into the tree m_room owns. They are emptied first so that a
    // second Init cannot leave pointers to a room that has been replaced.
    m_tvNodes.clear();
    if (m_room)
    {
        m_maxWalkingArea = WorldOrigin(m_room->FindNode("WalkingDummyMax"));
        m_minWalkingArea = WorldOrigin(m_room->FindNode("WalkingDummyMin"));
        // Only "TV" is required; a model may lack the other two, and then fewer screens are kept.
        for (const char* name : {"TV", "TV001", "TV002"})
            if (QX::SceneNode* tv = m_room->FindNode(name))
                m_tvNodes.push_back(tv);
    }

    if (TextEngine* text = TextEngine::GetInstance())
        m_fontStyle = text->GetFontStyleIndex("Regular");
    m_displayWidth = 640;
    m_displayHeight = 420;
    m_frameBuffer = std::make_unique<QX::FrameBuffer>();
    m_frameBuffer->Create(m_displayWidth, m_displayHeight, false, true, false, true);
    m_brightness.Reset();
    m_displayState = 0;
    m_chairCount = 0;
}

bool RoomManager::IsConnected() const
{
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    return client && client->GetState() == MultiplayerClient::Connected;
}

// A global record alone is not enough: either the client is connected or the narration player is
// in state 2 or 3. A true result guarantees that Shared() is not null, which callers use to
// dereference it unchecked. The same check makes m_core valid below.
bool RoomManager::IsShared() const
{
    if (!Shared())
        return false;
    if (IsConnected())
        return true;
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    const int state = narration ? narration->GetState() : 0;
    return state == 2 || state == 3;
}

const StateSync::WorldState::GlobalRecord* RoomManager::Shared() const
{
    const StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    return world ? world->GetGlobalRecord() : nullptr;
}

// The cases are tried in order of strength. A running key frame capture shows the room if it is
// switched on locally, whatever the session says; then a connected session in passthrough hides
// it; only then do the switch and the skybox count, taken from the shared record when there is
// one.
QX::SceneNode* RoomManager::GetNode() const
{
    if (!m_room)
        return nullptr;
    KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    if (m_roomOn && keyFrames && keyFrames->GetIsCapturing())
        return m_room.get();
    const StateSync::WorldState::GlobalRecord* shared = Shared();
    if (IsConnected() && shared && shared->IsPassthroughModeEnabled)
        return nullptr;
    bool on = m_roomOn;
    int sky = ConfigManager::GetIntVariable("skyboxID");
    if (IsShared())
    {
        on = shared->IsRoomOn;
        sky = shared->SkyboxID;
    }
    // The conditional binds more weakly than ||, so the whole expression before the question mark
    // is the condition. Keeping the floor and television therefore shows the root even with the
    // room off or a skybox of -2; KeepFloorAndTV has then switched off the other children.
    return m_keepTVAndFloor || (on && sky != -2) ? m_room.get() : nullptr;
}

// Works on the root's direct children only; what lies deeper follows its parent. With the room off
// and keep true, "Box001" stays enabled and a child named "Table" is disabled. With the room on
// and a skybox other than -2 everything is enabled, whatever keep says.
void RoomManager::KeepFloorAndTV(bool keep)
{
    const int sky = IsShared() ? RoomLayout::DecodeSkybox(Shared()->SkyboxID).skybox
                               : ConfigManager::GetIntVariable("skyboxID");
    const bool normal = m_roomOn && sky != -2;
    if (m_room)
        for (QX::SceneNode* child : m_room->m_children)
            child->m_enabled = normal || !keep || IsFloorOrTVPart(child->GetName());
    // The loop may just have enabled both variants of the wall, so one has to be chosen again.
    // While only the floor and television are kept this is skipped, or a wall could come back.
    if (normal || !keep)
        HideWindows(sky < 0);
    m_keepTVAndFloor = keep;
}

void RoomManager::SetRoomVisibleState(bool on)
{
    if (on == m_roomOn)
        return;
    // Must be set before the call below, which reads it to decide which children to enable.
    m_roomOn = on;
    KeepFloorAndTV(IsShared() ? RoomLayout::DecodeSkybox(Shared()->SkyboxID).keepTVAndFloor : m_keepTVAndFloor);
}

void RoomManager::HideWindows(bool hide)
{
    if (!m_room || !m_room->FindNode("wall_px002"))
        return;
    QX::SceneNode* windowed = m_room->FindNode("wall_px001");
    QX::SceneNode* closed = m_room->FindNode("wall_px002");
    // A model with the closed wall but not the windowed one has nothing to
    // swap.
    if (!windowed)
        return;
    // When both walls are off they were hidden on purpose, and neither is brought back. Otherwise
    // exactly one ends up enabled: a true argument leaves wall_px001 on, a false one wall_px002.
    if (windowed->m_enabled || closed->m_enabled)
    {
        windowed->m_enabled = hide;
        closed->m_enabled = !hide;
    }
}

void RoomManager::SetBrightness(float brightness)
{
    const glm::vec4 grey(brightness, brightness, brightness, 1.0f);
    // Screens stay white because their texture is a picture of its own: with a brightness of 0.3
    // the walls get (0.3, 0.3, 0.3, 1) and the television keeps (1, 1, 1, 1). Without a room the
    // visit does nothing.
    VisitTree(m_room.get(), [&](QX::SceneNode* node) {
        bool tv = false;
        for (QX::SceneNode* screen : m_tvNodes)
            tv = tv || screen == node;
        for (QX::RenderProxy& proxy : node->m_renderProxies)
            proxy.SetColor(tv ? glm::vec4(1.0f) : grey);
    });
}

void RoomManager::SetChairCount(int count)
{
    // Also guards against counts from the shared record, which Update passes through here: -1
    // becomes 0 and 20 becomes 12.
    m_chairCount = std::clamp(count, 0, RoomLayout::kMaxChairs);
}

// The waiting picture is handled before the text page, because showing it sets m_displayState to 1
// and so keeps the page from being drawn over it in the same frame. Chairs are laid out after the
// shared table mode and count have been taken over.
void RoomManager::Update(float seconds)
{
    const StateSync::WorldState::GlobalRecord* shared = Shared();
    const bool isShared = IsShared();
    bool automatic = ConfigManager::GetBoolVariable("useAutoRoomBrightness");
    if (isShared)
    {
        // These overwrite the local values at each update, so SetTableSeating and SetChairCount
        // have a lasting effect only while nothing is shared.
        automatic = shared->UseAutoBrightness;
        m_tableMode = shared->FurnitureSettingID;
        SetChairCount(shared->ChairCount);
    }
    const float manual = isShared ? shared->RoomBrightness : ConfigManager::GetFloatVariable("roomBrightness");
    const bool projectOpen = m_core && m_core->GetProject();
    if (m_brightness.Step(seconds, automatic, projectOpen, manual))
        SetBrightness(m_brightness.Value());

    // Nobody sees the television of a hidden room: its picture and page wait.
    const bool floating = IsConnected() && shared && shared->IsPassthroughModeEnabled;
    // In passthrough GetNode returns null, yet the floating screen shows the same frame buffer, so
    // the television still counts as seen.
    const bool seen = floating || GetNode();
    if (seen && m_pictureWhenSeen)
    {
        // The function is taken out of the member before it is called, so it runs at most once,
        // even if the picture it makes turns out invalid.
        const Raster picture = std::exchange(m_pictureWhenSeen, nullptr)();
        if (picture.Valid())
            DisplayRaster(picture, true);
    }
    if (m_displayState == 0 && m_frameBuffer)
    {
        int width = 0;
        int height = 0;
        m_frameBuffer->GetSize(width, height);
        // DisplayRaster resizes the buffer to its picture. After a 1920 x 1080 picture, a return
        // to state 0 brings it back to 640 x 420 before text is drawn.
        if (width != m_displayWidth || height != m_displayHeight)
            m_frameBuffer->Resize(m_displayWidth, m_displayHeight);
        if (seen)
            UpdateDisplayContent();
    }
    // The page lasts for one update, whether or not it was drawn: text that is to stay has to be
    // pushed again for each frame.
    m_textPage.clear();
    LayOutChairs();
    if (floating)
        DrawFloatingScreen();
}

void RoomManager::LayOutChairs()
{
    // Modes outside the known tables return before anything is touched, so placements and enabled
    // flags stay as the last layout left them.
    if (m_tableMode == RoomLayout::kNoTable || m_tableMode > RoomLayout::kInterview)
        return;
    m_chairTransforms = RoomLayout::ChairPlacements(m_tableMode, m_chairCount);
    if (m_conferenceTable)
        m_conferenceTable->m_enabled = m_tableMode == RoomLayout::kConferenceTable;
    if (m_roundTable)
        m_roundTable->m_enabled = m_tableMode == RoomLayout::kRoundTable;
    if (m_chair)
    {
        // An interview shows its chairs even with a count of 0; the other modes need at least one.
        m_chair->m_enabled = m_tableMode == RoomLayout::kInterview || m_chairCount != 0;
        m_chair->m_localMatrices = m_chairTransforms;
        m_chair->MarkDirty();
    }
}

// The quad is given by three corners: two along its lower edge, 0.32 apart, and one above the
// first and further along z, which tilts the screen. The texture's size and its half go along, for
// instance 640 x 420 and 320 x 210.
void RoomManager::DrawFloatingScreen()
{
    GeometryRenderer* geometry = m_core ? m_core->GetGeometryRenderer() : nullptr;
    if (!geometry || !m_frameBuffer)
        return;
    const glm::ivec4 white(255);
    geometry->AddVertex(glm::vec3(-0.16f, -0.5f, 0.72584f), 0.01f, white);
    geometry->AddVertex(glm::vec3(0.16f, -0.5f, 0.72584f), 0.01f, white);
    geometry->AddVertex(glm::vec3(-0.16f, -0.38f, 0.88f), 0.01f, white);
    int width = 0;
    int height = 0;
    m_frameBuffer->GetSize(width, height);
    geometry->SetQuadTexture(m_frameBuffer->GetColorTexture(), glm::ivec2(width, height),
                             glm::ivec2(width / 2, height / 2));
    geometry->EndPlanes();
}

// Switching on adds a placement, so several chairs can be lit at once; with twelve held, the next
// one pushes out the oldest. Switching off clears them all and ignores the placement.
void RoomManager::SetHighlightedChair(bool on, const glm::mat4& placement)
{
    // Only a drawn frame empties the list, and a window in the background
    // draws none while a pointer may aim at a chair at every update: no
    // more chairs are kept than there can be.
    if (on && m_highlightedChairs.size() >= static_cast<size_t>(RoomLayout::kMaxChairs))
        m_highlightedChairs.erase(m_highlightedChairs.begin());
    if (on)
        m_highlightedChairs.push_back(placement);
    else
        m_highlightedChairs.clear();
    m_highlightOn = on;
}

void RoomManager::SetSelectedChairTransform(const glm::mat4& placement)
{
    m_selectedChair = placement;
    m_chairSelected = true;
}

// Does nothing until a chair has been selected. The chair's matrix is set first, because the
// position and rotations read afterwards are meant to follow from it.
void RoomManager::MoveTransformToFrontOfChair(ITransformation* transformation)
{
    if (!m_chairSelected || !transformation)
        return;
    transformation->SetRoomMatrix(m_selectedChair);
    const glm::vec3 position = transformation->GetPosition();
    // The rotation alone: the frame's is applied on top of it.
    const glm::mat4 rotation = glm::inverse(transformation->GetFrameRotation()) * transformation->GetWorldRotation();
    const glm::mat4 inverse = glm::inverse(rotation);
    // For a pure rotation the inverse has no translation, and the first row of the inverse is the
    // rotated x axis; the difference is therefore that axis reversed. With no rotation it gives
    // (-1, 0, 0), and the object moves one unit along negative x. A zero vector is left alone,
    // since normalizing it would divide by zero.
    glm::vec3 facing(inverse[3][0] - inverse[0][0], inverse[3][1] - inverse[1][0], inverse[3][2] - inverse[2][0]);
    if (glm::dot(facing, facing) > 0.0f)
        facing = glm::normalize(facing);
    transformation->SetPosition(position + facing);
    // The quarter turn about z stands on the right, so it acts in the object's own axes before the
    // chair's rotation does.
    transformation->SetRotation(rotation *
                                glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(0.0f, 0.0f, 1.0f)));
}

void RoomManager::RenderNodes(QX::RenderList& list)
{
    if (!m_chair)
        return;
    if (m_highlightOn && !m_highlightedChairs.empty())
        DrawInstanced(m_chair.get(), list, m_highlightedChairs, true);
    if (!m_chair->m_localMatrices.empty())
        DrawInstanced(m_chair.get(), list, m_chair->m_localMatrices, false);
}

// Draws the node's children, not the node itself. Each child's first matrix is multiplied onto
// every placement; a child without a proxy is a group and passes the products on, so a mesh two
// levels down lands at placement * group * mesh. Below a child that has a proxy nothing more is
// visited.
void RoomManager::DrawInstanced(QX::SceneNode* node, QX::RenderList& list, const std::vector<glm::mat4>& placements,
                                bool highlight)
{
    QX::Camera* camera = m_core ? m_core->GetCamera() : nullptr;
    if (!camera || placements.empty())
        return;
    GLint depthFunction = GL_LESS;
    if (highlight)
    {
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_TRUE);
        // Highlighted chairs pass the depth test even behind other things, while the depth mask
        // lets them write their own depth.
        glDepthFunc(GL_ALWAYS);
    }
    for (QX::SceneNode* child : node->m_children)
    {
        std::vector<glm::mat4> matrices;
        matrices.reserve(placements.size());
        for (const glm::mat4& placement : placements)
            matrices.push_back(placement * child->m_localMatrices.front());
        if (child->m_renderProxies.empty())
        {
            DrawInstanced(child, list, matrices, highlight);
            continue;
        }
        QX::RenderProxy& proxy = child->m_renderProxies.front();
        const std::shared_ptr<QX::IMesh>& mesh = proxy.GetMesh();
        if (!mesh)
            continue;
        const std::vector<glm::vec4> colours = proxy.GetColors();
        // The colours are read for every instance drawn.
        if (!colours.empty() && matrices.size() > colours.size())
            matrices.resize(colours.size());
        mesh->SetInstanceCount(static_cast<int>(matrices.size()));
        mesh->SetInstanceColors(colours.empty() ? nullptr : colours.data());
        mesh->UploadInstanceColors();
        mesh->SetInstanceMatrices(matrices.data());
        mesh->UploadInstanceMatrices();
        // Added and drawn one child at a time, while the mesh still points to this child's
        // matrices and colours.
        list.AddNode(child);
        // Without a usable highlight shader the chair is still drawn, in its ordinary look.
        if (!highlight || !m_highlightShader || !m_highlightShader->Use())
            list.Draw(*camera);
        else
        {
            const std::string colour = ConfigManager::GetBoolVariable("useColorBlindMode") ? "Accent" : "GreenTeleport";
            // The frame is sRGB: the GUI's colour is taken to light as the
            // room's colours are, so the chair shows it as the menus do.
            const glm::vec4 srgb = GUILoader::GetInstance()->GetColorVariable(colour);
            // An approximate sRGB decoding: a channel of 0.5 becomes about 0.22, while 0 and 1
            // stay as they are. Alpha is not a colour and is left unchanged.
            const glm::vec4 accent(glm::pow(glm::vec3(srgb), glm::vec3(2.2f)), srgb.a);
            glUniform1f(m_highlightShader->GetUniform("u_instanced").location, 2.0f);
            glUniform1i(m_highlightShader->GetUniform("u_model_matrix_tbo").location, 1);
            glUniform4f(m_highlightShader->GetUniform("u_highlightColor").location, accent.r, accent.g, accent.b,
                        accent.a);
            glUniform1f(m_highlightShader->GetUniform("u_mode").location, 1.0f);
            list.DrawWithShader(*camera, m_highlightShader, false);
            // glUniform writes to the program in use, and the draw before may have bound another
            // one, so the shader is bound again before its mode changes for the second pass.
            m_highlightShader->Use();
            glUniform1f(m_highlightShader->GetUniform("u_mode").location, 0.0f);
            list.DrawWithShader(*camera, m_highlightShader, true);
        }
        // The matrices and colours are locals of this loop pass; the mesh must not hold pointers
        // to them once they are destroyed.
        mesh->SetInstanceMatrices(nullptr);
        mesh->SetInstanceColors(nullptr);
    }
    if (highlight)
    {
        // Only the depth function returns to its earlier value. Blending ends up off and culling
        // on, whatever they were before the call.
        glDepthFunc(static_cast<GLenum>(depthFunction));
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
    }
}

std::shared_ptr<QX::Texture> RoomManager::GetDisplayTexture() const
{
    return m_frameBuffer ? m_frameBuffer->GetColorTexture() : nullptr;
}

void RoomManager::SetTVFullyLit(bool lit)
{
    for (QX::SceneNode* tv : m_tvNodes)
        if (!tv->m_renderProxies.empty())
            tv->m_renderProxies.front().SetFullyLit(lit);
}

void RoomManager::ShowOnTV()
{
    if (!m_frameBuffer)
        return;
    const std::shared_ptr<QX::Texture> texture = m_frameBuffer->GetColorTexture();
    for (QX::SceneNode* tv : m_tvNodes)
        if (!tv->m_renderProxies.empty())
        {
            const std::shared_ptr<QX::Material>& material = tv->m_renderProxies.front().GetMaterial();
            if (material)
                material->SetFirstTexture(texture);
        }
}

// Also drops a picture still waiting to be seen, so that it cannot replace the state chosen here.
// State 0 takes away the full lighting that DisplayRaster gave the screens.
void RoomManager::SetDisplayState(int state)
{
    m_pictureWhenSeen = nullptr;
    m_displayState = state;
    if (state == 0)
        SetTVFullyLit(false);
}

void RoomManager::DisplayRasterWhenSeen(std::function<Raster()> make)
{
    m_pictureWhenSeen = std::move(make);
}

// The picture is checked before the buffer is resized, so a refused one leaves the last content,
// state and slide in place. A waiting picture is dropped even then.
void RoomManager::DisplayRaster(const Raster& raster, bool keep)
{
    m_pictureWhenSeen = nullptr;
    if (!m_frameBuffer)
        return;
    const glm::ivec3 size = raster.GetSize();
    GLenum format = GL_RGB;
    Raster upload;
    switch (raster.GetDataType())
    {
    case Raster::R8:
        // The grey channel is used three times, so a sample of 128 uploads as (128, 128, 128).
        upload = Raster::Combine(raster, raster, raster);
        break;
    case Raster::RGB8:
        upload = raster;
        break;
    case Raster::RGBA8:
        upload = raster;
        format = GL_RGBA;
        break;
    default:
        // Wider samples read as RGB8 would run past the picture's rows.
        Print(PRINT_WARNING, "The room's television shows 8-bit pictures only (R8, RGB8, RGBA8)");
        PrintFunc("File:%s\nline:%d\n", kRoomSourceName, __LINE__);
        return;
    }
    if (!upload.Valid() || size.x <= 0 || size.y <= 0 || !upload.GetData())
        return;
    m_frameBuffer->Resize(size.x, size.y);
    const std::shared_ptr<QX::Texture> texture = m_frameBuffer->GetColorTexture();
    if (!texture)
        return;
    glBindTexture(GL_TEXTURE_2D, texture->name);
    // GL now expects each row to start at a multiple of 4 bytes: an RGB row of 5 pixels has 15
    // bytes and is read in steps of 16. The raster's rows have to be padded the same way.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.x, size.y, format, GL_UNSIGNED_BYTE, upload.GetData());
    glBindTexture(GL_TEXTURE_2D, 0);
    ShowOnTV();
    SetTVFullyLit(true);
    m_displayState = 1;
    if (keep)
        m_slide = raster;
}

// A slide kept earlier does not replace the text page; it only returns in place of another
// picture, such as a video frame.
void RoomManager::DisplaySlideRaster()
{
    if (m_slide.Valid() && m_displayState == 1)
        DisplayRaster(Raster(m_slide), false);
}

void RoomManager::DisplayOffscreenCapture(const Raster& raster, float progress)
{
    // The progress bar belongs to the core's room, which need not be this object; the picture goes
    // to this object's own television. Without a core, or a room in it, both are the same.
    RoomManager* room = m_core ? m_core->GetRoom() : this;
    if (!room)
        room = this;
    // Opens the bar with the first frame only: the flag stays set until CloseProgressBar, so later
    // frames just move the bar.
    if (!room->m_progressBarOpen && room->m_openCallback)
    {
        room->m_progressBarOpen = true;
        if (HUD* hud = m_core ? m_core->GetHUD() : nullptr)
            hud->ShowProgressBar();
        room->m_openCallback->PerformVoidCallbackStringArg("Video Rendering");
    }
    room->UpdateProgressBar(progress);
    if (room != this)
        UpdateProgressBar(progress);
    // DisplayRaster sets the state to 1. Putting the old one back lets a television that showed
    // text return to its page at the next update that sees it.
    const int state = m_displayState;
    DisplayRaster(raster, false);
    m_displayState = state;
    if (state == 0)
        SetTVFullyLit(false);
}

// The caller must have checked that the frame buffer exists and must hold a KeepDrawingState,
// since the binding and clear colour are changed here and not restored.
void RoomManager::BindClearedTV()
{
    m_frameBuffer->Bind();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void RoomManager::ClearFrameBuffer()
{
    if (!m_frameBuffer)
        return;
    const KeepDrawingState keep;
    BindClearedTV();
}

void RoomManager::UpdateDisplayContent()
{
    if (!m_frameBuffer)
        return;
    // Has to be a named object made before the binding: its destructor restores the state at the
    // end of the function, whereas a temporary would restore it at once.
    const KeepDrawingState keep;
    BindClearedTV();
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    // The glyphs' coverage is stored as the font draws it, as on paper; the
    // texture reads it back as sRGB.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glViewport(0, 0, m_displayWidth, m_displayHeight);
    if (TextEngine* text = TextEngine::GetInstance())
    {
        text->SetDPI(72, 72);
        text->SetScreenSize(m_displayWidth, m_displayHeight);
        text->DrawText(m_textPage, glm::ivec4(255), m_fontStyle, glm::vec2(30.0f, 10.0f), 0, true);
        text->Flush();
    }
    ShowOnTV();
}

void RoomManager::PushTextline(const std::string& line)
{
    // The break goes before the line, so the page starts with an empty one: pushing "A" and then
    // "B" gives "\nA\nB".
    m_textPage += '\n';
    m_textPage += line;
}

void RoomManager::OpenProgressBar(const std::string& title)
{
    if (!m_openCallback)
        return;
    m_progressBarOpen = true;
    if (HUD* hud = m_core ? m_core->GetHUD() : nullptr)
        hud->ShowProgressBar();
    m_openCallback->PerformVoidCallbackStringArg(title);
}

void RoomManager::UpdateProgressBar(float fraction)
{
    if (!m_updateCallback || !std::isfinite(fraction) || fraction >= 1.0f)
        return;
    // The host receives a percentage and the head-up display the fraction: 0.25 arrives as 25 and
    // as 0.25.
    m_updateCallback->PerformVoidCallbackFloatArg(fraction * 100.0f);
    if (HUD* hud = m_core ? m_core->GetHUD() : nullptr)
        hud->SetProgress(fraction);
}

void RoomManager::CloseProgressBar()
{
    if (!m_closeCallback)
        return;
    m_closeCallback->PerformVoidCallback();
    // Reached only through a close callback. Without one the flag stays set, and HasProgressBar
    // keeps reporting an open bar.
    m_progressBarOpen = false;
    if (HUD* hud = m_core ? m_core->GetHUD() : nullptr)
        hud->HideProgressBar();
}

void RoomManager::SetProgressBarCancelAction(int action)
{
    if (m_cancelCallback)
        m_cancelCallback->PerformVoidCallbackIntArg(action);
}

glm::vec3 GetTableCenter()
{
    return RoomLayout::TableCenter();
}

// Without a room the seat is the origin. Otherwise the placements of the last layout are used, so
// the result changes when Update lays the chairs out anew.
glm::vec3 GetSeatPosition(int seat, const RoomManager* room)
{
    if (!room)
        return glm::vec3(0.0f);
    return RoomLayout::SeatPosition(seat, room->GetChairTransforms(), room->GetChairCount());
}

// The slot is first turned into a seat as the local user counts them, and the pose passed in is
// then changed in place.
void GetSeatTransform(glm::mat4& transform, int slot, int localSlot, const RoomManager* room)
{
    const int seat = RoomLayout::SeatOfSlot(slot, localSlot);
    RoomLayout::SeatHead(transform, seat, GetSeatPosition(seat, room));
}

void GetSeatHandTransform(glm::mat4& transform, int slot, int localSlot, const RoomManager* room)
{
    // The same slot-to-seat step as for the head: both poses must use one seat, or a user's hands
    // would appear at another chair.
    const int seat = RoomLayout::SeatOfSlot(slot, localSlot);
    RoomLayout::SeatHand(transform, seat, GetSeatPosition(seat, room));
}
