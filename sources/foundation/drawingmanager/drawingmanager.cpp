/*
 * Keeps a drawing of strokes for each user slot, saves the local one, merges points shared by
 * other users and draws the lot as GL line strips. Adding, erasing, undo and redo change a drawing
 * in memory and then rewrite it whole in the store, unless a session is active. Update takes in
 * shared points while connected or while a narration plays, then appends the strokes, placed by
 * the project's transform, to the render lists that Draw reads. Neither of them empties those
 * lists, so ClearRenderLists has to run between frames or strokes pile up. GL resources are made
 * by the first call that finds a current context.
 */
#include "foundation/drawingmanager/drawingmanager.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include <epoxy/gl.h>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include "engine/core.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "statesync/worldstate.h"

namespace
{
// Position, weight, normal and colour take 12 + 4 + 12 + 4 bytes, so the struct may have no
// padding.
static_assert(sizeof(DrawingManager::RenderVertex) == 32, "the brush program reads 32-byte vertices");
static_assert(offsetof(DrawingManager::RenderVertex, weight) == 12 &&
                  offsetof(DrawingManager::RenderVertex, normal) == 16 &&
                  offsetof(DrawingManager::RenderVertex, color) == 28,
              "render vertex layout");

const char* const k_drawingsItem = "drawings";
constexpr int k_drawingSlot = 27;
// Compared in Update with what NarrationPlayer::GetState returns, so it has to change together
// with that numbering.
constexpr int k_narrationPlaying = 2;

// The order matters: colorIndex picks an entry by position, and EnsureGLResources makes
// colorTextures in the same order.
const glm::ivec3 k_palette[8] = {{255, 0, 15},   {255, 127, 0}, {255, 240, 15},  {0, 240, 15},
                                 {0, 255, 255},  {0, 0, 255},   {139, 0, 139},   {255, 255, 255}};

// A negative location means the linked program has no such uniform. GL_FALSE leaves the matrix
// untransposed, since glm already stores columns first as GL expects.
void SetMatrix(const Shader::UniformInfo& uniform, const glm::mat4& value)
{
    if (uniform.location >= 0)
        glUniformMatrix4fv(uniform.location, 1, GL_FALSE, &value[0][0]);
}

void SetVec3(const Shader& program, const char* name, const glm::vec3& value)
{
    const Shader::UniformInfo uniform = program.GetUniform(name);
    if (uniform.location >= 0)
        glUniform3f(uniform.location, value.x, value.y, value.z);
}

void SetInt(const Shader& program, const char* name, int value)
{
    const Shader::UniformInfo uniform = program.GetUniform(name);
    if (uniform.location >= 0)
        glUniform1i(uniform.location, value);
}

// An attribute the program lacks is skipped, because its negative location would turn into a huge
// index in the cast. Values are passed unnormalised, so a colour byte of 255 reaches the shader as
// 255.0, not 1.0.
void EnableAttribute(int32_t location, GLint components, GLenum type, const void* pointer)
{
    if (location < 0)
        return;
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    glVertexAttribPointer(static_cast<GLuint>(location), components, type, GL_FALSE,
                          sizeof(DrawingManager::RenderVertex), pointer);
}

// Has to follow each draw: an attribute left enabled would keep pointing into a stroke's vector,
// whose memory may be gone by a later draw.
void DisableAttribute(int32_t location)
{
    if (location >= 0)
        glDisableVertexAttribArray(static_cast<GLuint>(location));
}

// Tells a repeated shared point from a new one by place and action alone; a node that differs only
// in strokeId, size or colour counts as the same.
bool SameNode(const DrawingManager::DrawingNode& a, const DrawingManager::DrawingNode& b)
{
    return a.position.x == b.position.x && a.position.y == b.position.y && a.position.z == b.position.z &&
           a.action == b.action;
}
} // namespace

DrawingManager::DrawingManager(Core* core_)
    : core(core_), userDrawings(k_userSlots), lastNodes(k_userSlots), palette(std::begin(k_palette), std::end(k_palette))
{
    EnsureGLResources();
}

DrawingManager::~DrawingManager() = default;

void DrawingManager::EnsureGLResources()
{
    // Without a context this does nothing and leaves shader null, so Draw and GetColorTexture try
    // again later.
    if (shader || !QX::HasCurrentGLContext())
        return;
    shader = QX::ShaderManager::GetInstance()->GetShader("FlatLitBrush.fs", "FlatLitBrush.vs", "FlatLitBrush.gs");
    // When GetShader gives null, the next call comes through here again; without the clear each
    // retry would append another set of textures.
    colorTextures.clear();
    for (const glm::ivec3& color : palette)
    {
        std::shared_ptr<QX::Texture> texture = QX::Texture::Create();
        texture->Bind(0);
        const uint8_t pixel[4] = {static_cast<uint8_t>(color.r), static_cast<uint8_t>(color.g),
                                  static_cast<uint8_t>(color.b), 255};
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Back to GL's default, since this setting belongs to the context and would affect later
        // uploads elsewhere.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        texture->Unbind();
        colorTextures.push_back(texture);
    }
}

int DrawingManager::ClientState() const
{
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    return client ? static_cast<int>(client->GetState()) : static_cast<int>(MultiplayerClient::Disconnected);
}

// The result can index userDrawings without a check: no client, an id of -1 or an id past the last
// slot all give slot 0.
int DrawingManager::LocalSlot() const
{
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    const int id = client ? client->GetUserId() : -1;
    return id >= 0 && id < k_userSlots ? id : 0;
}

// Writes the whole drawing under one key, an empty one included, which is how a clear reaches the
// store. While the client is active nothing is written, so the saved drawing stays as it was
// before the session.
void DrawingManager::StoreLocalDrawing()
{
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    if ((client && client->IsActiveState()) || !store.IsOpen())
        return;
    const std::string key = store.ScopedKey(k_drawingsItem);
    if (!key.empty())
        store.PutRaw(key, Drawings::EncodeDrawing(userDrawings[static_cast<size_t>(LocalSlot())]));
}

void DrawingManager::InjectDB(ProjectIO::DBAccessor db)
{
    store = db;
    // The new store is already bound here, so the clear must leave it alone; storing the emptied
    // drawing would overwrite the one about to be read.
    ClearDrawings(true);
    // ClearDrawings may just have put the former project's strokes here, and Undo would bring them
    // into this project.
    redoStack.clear();
    if (!store.IsOpen())
        return;
    const std::string key = store.ScopedKey(k_drawingsItem);
    std::string bytes;
    if (key.empty() || !store.GetRaw(key, &bytes))
        return;
    // Decoded into a local first, so bytes that fail leave slot 0 empty instead of half filled.
    Drawing drawing;
    if (!Drawings::DecodeDrawing(bytes, drawing))
    {
        Print(PRINT_WARNING, "The stored drawing \"%s\" (%zu bytes) does not decode; it is not loaded.", key.c_str(),
              bytes.size());
        return;
    }
    userDrawings[0] = std::move(drawing);
}

DrawingManager::Drawing& DrawingManager::GetCurrentUserDrawing()
{
    return userDrawings[static_cast<size_t>(LocalSlot())];
}

// Changes memory only; the new drawing reaches the store with the next edit that calls
// StoreLocalDrawing.
void DrawingManager::SetCurrentUserDrawing(const Drawing& drawing)
{
    GetCurrentUserDrawing() = drawing;
}

void DrawingManager::AddStroke(const Stroke& stroke)
{
    if (ClientState() == MultiplayerClient::Connected)
    {
        GetCurrentUserDrawing().push_back(stroke);
        return;
    }
    userDrawings[0].push_back(stroke);
    StoreLocalDrawing();
}

// An index outside the drawing removes nothing. Later strokes move down by one, so indices held by
// a caller are stale afterwards.
void DrawingManager::EraseStroke(int index)
{
    Drawing& drawing = GetCurrentUserDrawing();
    if (index >= 0 && static_cast<size_t>(index) < drawing.size())
        drawing.erase(drawing.begin() + index);
    StoreLocalDrawing();
}

// Normally moves the last stroke to redoStack. On an empty drawing it takes the whole redoStack
// back at once, which is how a ClearDrawings is undone: three cleared strokes return together in
// their old order.
void DrawingManager::Undo()
{
    Drawing& drawing = GetCurrentUserDrawing();
    if (!drawing.empty())
    {
        redoStack.push_back(std::move(drawing.back()));
        drawing.pop_back();
    }
    else if (!redoStack.empty())
    {
        drawing = std::move(redoStack);
        redoStack.clear();
    }
    StoreLocalDrawing();
}

// Puts back the stroke undone last: after undoing C and then B from A, B, C, the first call
// returns B and the second C. On an empty drawing the whole stack comes back in one call.
void DrawingManager::Redo()
{
    Drawing& drawing = GetCurrentUserDrawing();
    if (drawing.empty() && !redoStack.empty())
    {
        drawing = std::move(redoStack);
        redoStack.clear();
    }
    else if (!redoStack.empty())
    {
        drawing.push_back(std::move(redoStack.back()));
        redoStack.pop_back();
    }
    StoreLocalDrawing();
}

// Without a user id every slot is emptied, and slot 0 is kept in redoStack so that Undo can
// restore it. With an id only the user's own slot is emptied, the others are told through a shared
// node, and neither redoStack nor the store is touched.
void DrawingManager::ClearDrawings(bool leaveStore)
{
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    if (!client || client->GetUserId() == -1)
    {
        redoStack = userDrawings[0];
        for (Drawing& drawing : userDrawings)
            drawing.clear();
        if (!leaveStore)
            StoreLocalDrawing();
        return;
    }
    DrawingNode clear;
    // The action that ApplyReceivedNodes answers by clearing the sender's drawing.
    clear.action = 3;
    client->UpdateDrawingPoints(clear);
    GetCurrentUserDrawing().clear();
}

// Lets a caller step past either end: with eight colours, 8 gives 0 and -1 gives 7. Larger jumps
// do not wrap by their distance; 20 also gives 0.
void DrawingManager::SelectColor(int index, bool hand)
{
    const int size = static_cast<int>(palette.size());
    if (index >= size)
        index = 0;
    else if (index < 0)
        index = size - 1;
    colorIndex[Hand(hand)] = index;
}

glm::ivec3 DrawingManager::GetColor(bool hand) const
{
    const int index = colorIndex[Hand(hand)];
    return index >= 0 && static_cast<size_t>(index) < palette.size() ? palette[static_cast<size_t>(index)]
                                                                       : glm::ivec3(0);
}

// Null when the index has no texture, which includes the time before a GL context was current.
std::shared_ptr<QX::Texture> DrawingManager::GetColorTexture(bool hand)
{
    EnsureGLResources();
    const int index = colorIndex[Hand(hand)];
    return index >= 0 && static_cast<size_t>(index) < colorTextures.size() ? colorTextures[static_cast<size_t>(index)]
                                                                            : nullptr;
}

// Entry i of nodes is the latest point of user i, and each new one is applied once to that user's
// drawing. Bit i of clientSlots marks a used slot, so 5 (binary 101) lets users 0 and 2 through;
// when not connected the mask is ignored.
void DrawingManager::ApplyReceivedNodes(const std::vector<DrawingNode>& nodes, bool connected, uint32_t clientSlots,
                                        int localSlot)
{
    const size_t slots = std::min(nodes.size(), static_cast<size_t>(k_userSlots));
    for (size_t i = 0; i < slots; ++i)
    {
        const DrawingNode& r = nodes[i];
        if (SameNode(r, lastNodes[i]) || r.action == 0)
            continue;
        // Remembered before the slot checks, so a point passed over here is not applied later when
        // its slot comes into use.
        lastNodes[i] = r;
        const bool fromUsedSlot = !connected || (clientSlots >> i & 1u) != 0;
        if (!fromUsedSlot || static_cast<int>(i) == localSlot)
            continue;
        Drawing& drawing = userDrawings[i];
        switch (r.action)
        {
            case 1:
                // A change of strokeId starts a new stroke: ids 4, 4, 5 give one stroke of two
                // points and one of a single point.
                if (drawing.empty() || drawing.back().empty() || drawing.back().back().strokeId != r.strokeId)
                    drawing.push_back(Stroke{r});
                else
                    drawing.back().push_back(r);
                break;
            case 2:
                // Removes each whole stroke that has a point closer than r.size. The index stays
                // put after an erase because the next stroke has moved into its place.
                for (size_t s = 0; s < drawing.size();)
                {
                    bool near = false;
                    for (const DrawingNode& node : drawing[s])
                        near = near || glm::distance(node.position, r.position) < r.size;
                    if (near)
                        drawing.erase(drawing.begin() + static_cast<std::ptrdiff_t>(s));
                    else
                        ++s;
                }
                break;
            case 3: drawing.clear(); break;
            default: break;
        }
    }
}

void DrawingManager::ReceiveWorldStateDrawings()
{
    StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    std::string bytes;
    if (!world || !world->GetSlotBytes(k_drawingSlot, bytes))
        return;
    std::vector<DrawingNode> nodes;
    if (!Drawings::DecodeSlotNodes(bytes, nodes))
    {
        Print(PRINT_WARNING, "The shared drawing points (%zu bytes) do not decode; none are taken.", bytes.size());
        return;
    }
    ApplyReceivedNodes(nodes, ClientState() == MultiplayerClient::Connected, client ? client->GetClientSlots() : 0u,
                       LocalSlot());
}

void DrawingManager::Update(float /*dt*/)
{
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!project)
    {
        // Clears memory without storing, so the saved drawing survives the closing of its project.
        for (Drawing& drawing : userDrawings)
            drawing.clear();
        return;
    }
    NarrationPlayer* narration = core->GetNarrationPlayer();
    if (ClientState() == MultiplayerClient::Connected || (narration && narration->GetState() == k_narrationPlaying))
        ReceiveWorldStateDrawings();
    ITransformation* placement = project->GetTransformation();
    if (placement)
        BuildRenderLists(placement->GetCorrectedTransform(), placement->GetScale());
}

// Only appends. Each stroke adds one entry to the vertices, the indices and the brush modes, and
// Draw relies on these sharing an index.
void DrawingManager::BuildRenderLists(const glm::mat4& model, float scale)
{
    const glm::mat3 turn(model);
    for (const Drawing& drawing : userDrawings)
        for (const Stroke& stroke : drawing)
        {
            for (const DrawingNode& node : stroke)
                AddRenderVertex(glm::vec3(model * glm::vec4(node.position, 1.0f)), scale * node.size,
                                glm::ivec3(node.color), turn * node.normal);
            // An empty stroke has added no vertex and so opened no list. It gets an empty one
            // here, or CloseRenderStroke would return early while its brush mode was still pushed,
            // giving later strokes the wrong mode.
            if (renderVertices.size() == static_cast<size_t>(renderStrokeCount))
                renderVertices.emplace_back();
            CloseRenderStroke();
            renderBrushModes.push_back(stroke.empty() ? 0 : stroke.front().brushMode);
        }
}

// Adds to the open stroke, the list at index renderStrokeCount, and opens it when needed. Colour
// channels are cut to 8 bits, so 256 would become 0; alpha is always 255.
void DrawingManager::AddRenderVertex(const glm::vec3& position, float weight, const glm::ivec3& color,
                                     const glm::vec3& normal)
{
    if (renderVertices.size() == static_cast<size_t>(renderStrokeCount))
        renderVertices.emplace_back();
    RenderVertex vertex;
    vertex.position = position;
    vertex.weight = weight;
    vertex.normal = normal;
    vertex.color = glm::u8vec4(static_cast<uint8_t>(color.r), static_cast<uint8_t>(color.g),
                               static_cast<uint8_t>(color.b), 255);
    renderVertices[static_cast<size_t>(renderStrokeCount)].push_back(vertex);
}

void DrawingManager::CloseRenderStroke()
{
    // A close without a stroke being built has nothing to complete.
    if (renderVertices.size() <= static_cast<size_t>(renderStrokeCount))
        return;
    const size_t n = renderVertices[static_cast<size_t>(renderStrokeCount)].size();
    if (renderIndices.size() <= static_cast<size_t>(renderStrokeCount))
        renderIndices.resize(static_cast<size_t>(renderStrokeCount) + 1);
    std::vector<uint32_t>& indices = renderIndices[static_cast<size_t>(renderStrokeCount)];
    // The vertices are drawn in the order added, so five of them get the indices 0, 1, 2, 3, 4.
    indices.resize(n);
    for (size_t i = 0; i < n; ++i)
        indices[i] = static_cast<uint32_t>(i);
    ++renderStrokeCount;
}

// For strokes built through AddRenderVertex: call it once per closed stroke, in the same order.
// Draw uses mode 0 for strokes beyond the end of this list.
void DrawingManager::AddRenderBrushMode(int mode)
{
    renderBrushModes.push_back(mode);
}

void DrawingManager::ClearRenderLists()
{
    renderVertices.clear();
    renderIndices.clear();
    renderBrushModes.clear();
    renderStrokeCount = 0;
}

void DrawingManager::Draw(QX::Camera* camera)
{
    if (!camera)
        return;
    EnsureGLResources();
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    // Client-side arrays.
    glBindVertexArray(0);
    // With a buffer bound, GL would read the attribute pointers below as offsets into it instead
    // of as addresses.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The element buffer binding is part of the vertex array object, so array 0 has to be bound
    // first; otherwise this would change someone else's array.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDepthFunc(GL_LEQUAL);

    const glm::mat4& view = camera->GetViewMatrix();
    const glm::mat4& projection = camera->GetProjectionMatrix();
    const glm::vec4 eye = camera->GetCameraTransform()[3];
    // A stroke still being built has vertices but no indices yet, and the smaller size leaves it
    // out.
    const size_t strokes = std::min(renderIndices.size(), renderVertices.size());
    for (size_t j = 0; j < strokes && shader; ++j)
    {
        const std::vector<uint32_t>& indices = renderIndices[j];
        const std::vector<RenderVertex>& vertices = renderVertices[j];
        if (indices.size() < 2 || indices.size() > vertices.size())
            continue;
        if (!shader->Use())
            break;
        SetMatrix(shader->u_WVP, projection * view);
        SetMatrix(shader->u_WV, view);
        SetMatrix(shader->u_VP, projection * view);
        SetMatrix(shader->u_P, projection);
        SetVec3(*shader, "u_sunDirection", glm::vec3(1.0f, 0.0f, 1.0f));
        SetVec3(*shader, "u_sunLuminance", glm::vec3(0.5f));
        SetVec3(*shader, "u_skyLuminance", glm::vec3(0.8f));
        if (shader->u_eyePosition.location >= 0)
            glUniform4f(shader->u_eyePosition.location, eye.x, eye.y, eye.z, eye.w);
        SetInt(*shader, "u_brushMode", j < renderBrushModes.size() ? renderBrushModes[j] : 0);
        SetInt(*shader, "u_smoothing", 8);
        // A strip with adjacency uses its first and last vertex only as neighbours, so n vertices
        // make n - 3 segments and n - 4 is the index of the last one. Six vertices give segments 0
        // to 2 and the value 2.
        SetInt(*shader, "u_lastPoint", static_cast<int>(vertices.size()) - 4);

        const RenderVertex* base = vertices.data();
        EnableAttribute(shader->a_pos, 3, GL_FLOAT, &base->position);
        EnableAttribute(shader->a_weight, 1, GL_FLOAT, &base->weight);
        EnableAttribute(shader->a_normal, 3, GL_FLOAT, &base->normal);
        EnableAttribute(shader->a_color, 4, GL_UNSIGNED_BYTE, &base->color);
        // Fewer than four vertices pass the check above, yet GL forms no segment from them.
        glDrawElements(GL_LINE_STRIP_ADJACENCY, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT,
                       indices.data());
        DisableAttribute(shader->a_pos);
        DisableAttribute(shader->a_weight);
        DisableAttribute(shader->a_normal);
        DisableAttribute(shader->a_color);
        QX::FrameRateCounter::GetInstance()->AddDrawCall();
        QX::FrameRateCounter::GetInstance()->AddTriangles(static_cast<int>(indices.size() / 2));
    }
    // Only culling is set back; blending, sRGB output and the GL_LEQUAL depth test stay on for
    // whatever is drawn next.
    glEnable(GL_CULL_FACE);
}
