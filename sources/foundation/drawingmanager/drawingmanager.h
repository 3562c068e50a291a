#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/type_precision.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxserialisation/qxserialisation.h"

class Core;
class Shader;

namespace QX
{
class Camera;
class Texture;
} // namespace QX

// The freehand brush strokes of one project, for each of the 32 user slots
// of a session, drawn as lit brush geometry ("FlatLitBrush"). The local
// user's strokes are kept in the store under "drawings"; the others are
// rebuilt from the stream of shared points (world-state slot 27). Points are
// in the project's coordinates and follow the project's placement each
// frame. Main thread only.
class ORV_API DrawingManager
{
public:
    struct DrawingNode
    {
        glm::vec3 position{0.0f};
        glm::vec3 normal{0.0f}; // the brush's orientation
        glm::vec3 color{0.0f};  // whole numbers 0 to 255
        float size = 0.0f;
        uint16_t strokeId = 0; // 0xFFFF on an erase point
        int32_t action = 0;    // 1 add, 2 erase around, 3 clear; 0 nothing
        int32_t brushMode = 0; // 0 plane, 1 cube
    };
    typedef std::vector<DrawingNode> Stroke;
    typedef std::vector<Stroke> Drawing;

    // The brush program's vertex (32 bytes).
    struct RenderVertex
    {
        glm::vec3 position;
        float weight;
        glm::vec3 normal;
        glm::u8vec4 color;
    };

    static constexpr int k_userSlots = 32;
    static constexpr size_t k_nodeRecordSize = 50;
    static constexpr int k_eraserIndex = 7;

    // Builds the brush program, the palette and its swatch textures (these
    // two when a context is current, else on the first use that has one).
    explicit DrawingManager(Core* core);
    ~DrawingManager();
    DrawingManager(const DrawingManager&) = delete;
    DrawingManager& operator=(const DrawingManager&) = delete;

    // Binds the store, clears every user's strokes and the redo list, and
    // loads the local user's strokes.
    void InjectDB(ProjectIO::DBAccessor db);
    // Takes new shared points (in a session or a narration playback) and
    // builds this frame's render lists through the project's placement;
    // without a current project every user's strokes are emptied.
    void Update(float dt);
    // Draws the render lists; once per eye.
    void Draw(QX::Camera* camera);
    // After all views of the frame.
    void ClearRenderLists();

    void AddStroke(const Stroke& stroke);
    void EraseStroke(int index);
    void Undo();
    void Redo();
    // With leaveStore the (emptied) local strokes are not stored.
    void ClearDrawings(bool leaveStore);
    Drawing& GetCurrentUserDrawing();
    void SetCurrentUserDrawing(const Drawing& drawing);

    void ReceiveWorldStateDrawings();
    // The per-slot rules of the above on decoded nodes (one per user slot):
    // connected says whether the session is connected, clientSlots which
    // slots are in use, localSlot is the local user's.
    void ApplyReceivedNodes(const std::vector<DrawingNode>& nodes, bool connected, uint32_t clientSlots,
                            int localSlot);

    // The hand flag selects the pair element: true the first.
    int GetColorIndex(bool hand) const { return colorIndex[Hand(hand)]; }
    void SetColorIndex(bool hand, int index) { colorIndex[Hand(hand)] = index; }
    // Wraps: past the end gives 0, below 0 the last.
    void SelectColor(int index, bool hand);
    glm::ivec3 GetColor(bool hand) const;
    std::shared_ptr<QX::Texture> GetColorTexture(bool hand);
    int GetSavedColorIndex(bool hand) const { return savedColorIndex[Hand(hand)]; }
    void SetSavedColorIndex(bool hand, int index) { savedColorIndex[Hand(hand)] = index; }
    int GetBrushType(bool hand) const { return brushType[Hand(hand)]; }
    void SetBrushType(bool hand, int type) { brushType[Hand(hand)] = type; }
    std::pair<uint8_t, uint8_t> GetMenuRefreshFlags() const { return {menuRefreshFlags[0], menuRefreshFlags[1]}; }
    void SetMenuRefreshFlags(uint8_t first, uint8_t second)
    {
        menuRefreshFlags[0] = first;
        menuRefreshFlags[1] = second;
    }

    // The stroke in progress of the drawing tool.
    void AddRenderVertex(const glm::vec3& position, float weight, const glm::ivec3& color, const glm::vec3& normal);
    void CloseRenderStroke();
    void AddRenderBrushMode(int mode);

    // Every user's strokes into the render lists: positions and normals
    // through the model matrix, sizes times the scale.
    void BuildRenderLists(const glm::mat4& model, float scale);

    const std::vector<std::vector<RenderVertex>>& GetRenderVertices() const { return renderVertices; }
    const std::vector<std::vector<uint32_t>>& GetRenderIndices() const { return renderIndices; }
    const std::vector<int32_t>& GetRenderBrushModes() const { return renderBrushModes; }
    int32_t GetRenderStrokeCount() const { return renderStrokeCount; }
    const Drawing& GetUserDrawing(int slot) const { return userDrawings.at(static_cast<size_t>(slot)); }
    const Drawing& GetRedoStack() const { return redoStack; }
    const std::vector<glm::ivec3>& GetPalette() const { return palette; }
    // The brush program; null before a context was current.
    Shader* GetShader() const { return shader; }

private:
    static int Hand(bool hand) { return hand ? 0 : 1; }
    // The multiplayer client's user id, 0 without one.
    int LocalSlot() const;
    int ClientState() const;
    void StoreLocalDrawing();
    void EnsureGLResources();

    Core* core;
    ProjectIO::DBAccessor store;
    std::vector<Drawing> userDrawings;
    Drawing redoStack;
    std::vector<DrawingNode> lastNodes;
    uint8_t menuRefreshFlags[2] = {0, 0};
    std::vector<glm::ivec3> palette;
    int colorIndex[2] = {0, 0};
    std::vector<std::vector<RenderVertex>> renderVertices;
    std::vector<std::vector<uint32_t>> renderIndices;
    std::vector<int32_t> renderBrushModes;
    int32_t renderStrokeCount = 0;
    Shader* shader = nullptr;
    std::vector<std::shared_ptr<QX::Texture>> colorTextures;
    int brushType[2] = {1, 1};
    int savedColorIndex[2] = {0, 0};
};

inline void Serialise(QXSerialisation::Serialiser& s, DrawingManager::DrawingNode& r)
{
    s.Field(r.position);
    s.Field(r.normal);
    s.Field(r.color);
    s.Field(r.size);
    s.Field(r.strokeId);
    s.Field(r.action);
    s.Field(r.brushMode);
}

namespace Drawings
{
// One 50-byte node record; false when fewer bytes are given.
ORV_API bool DecodeNode(const char* data, size_t size, DrawingManager::DrawingNode& node);
ORV_API std::string EncodeNode(const DrawingManager::DrawingNode& node);
// A drawing as stored: an int32 stroke count, then per stroke an int32 node
// count and the nodes. False, with the drawing empty, when a count is
// negative or more than the bytes hold.
ORV_API bool DecodeDrawing(const std::string& bytes, DrawingManager::Drawing& drawing);
ORV_API std::string EncodeDrawing(const DrawingManager::Drawing& drawing);
// World-state slot 27: an int32 count, then one node per user slot. Always
// 32 nodes out; a slot the bytes do not hold, and a node whose place,
// orientation or size is not finite or whose action is not 0 to 3, becomes
// an all-zero node (action 0, which is never applied). False when the count
// is negative or more than the bytes hold.
ORV_API bool DecodeSlotNodes(const std::string& bytes, std::vector<DrawingManager::DrawingNode>& nodes);
ORV_API std::string EncodeSlotNodes(const std::vector<DrawingManager::DrawingNode>& nodes);
// The DrawingPoints item of a peer: the sender's int32 user slot, then one
// node. False for a slot outside 0 to 31 or a node as above.
ORV_API bool DecodeDrawingPoint(const std::string& bytes, int32_t& slot, DrawingManager::DrawingNode& node);
} // namespace Drawings
