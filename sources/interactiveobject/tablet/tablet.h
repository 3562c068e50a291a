#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/raster/raster.h"
#include "interactiveobject/tablet/whiteboardstroke.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

class Core;
class GUIElement;
class InteractiveCuboid;
class Shader;
namespace QX
{
class FrameBuffer;
class Quad2D;
class RenderList;
class SceneNode;
class Texture;
namespace VR
{
class IController;
}
} // namespace QX

// Where a controller's ray meets the tablet's screen.
struct ORV_API TabletHit
{
    // 0 without a hit.
    float distance = 0.0f;
    // -1 to 1 across and up the screen.
    float u = 0.0f;
    float v = 0.0f;
    // 15 on a hit.
    int32_t code = 0;
    int32_t hand = 0;
};

// The hand-held tablet of the VR scene: a model whose screen shows a GUI with
// the tabs "Histogram", "Colocalization" and "Whiteboard", drawn off screen.
// Controllers point at it; their hits become the GUI's cursor events, a laser
// dot, and strokes on the whiteboard. It is also a grabbable object. Main
// thread only (it owns GL objects).
class ORV_API Tablet : public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    static constexpr uint64_t kCursorMask = 64;
    // The largest number of shared strokes drawn; later ones are ignored.
    static constexpr size_t kMaxSharedStrokes = 100000;

    explicit Tablet(Core* core = nullptr);
    ~Tablet() override;
    Tablet(const Tablet&) = delete;
    Tablet& operator=(const Tablet&) = delete;

    // The off-screen GUI's size in pixels and the text size; needs the GL
    // context.
    void Init(int width, int height, int textWidth, int textHeight);
    void SetVisible(bool visible) { m_visible = visible; }
    bool IsVisible() const { return m_visible; }
    void SetTransform(const glm::mat4& matrix);
    // 0 histogram, 1 colocalisation, 2 whiteboard.
    int GetCurrentTab() const { return m_tabIndex; }
    const std::string& GetCurrentTabName() const { return m_currentTab; }
    TabletHit GetIntersection(const std::shared_ptr<QX::VR::IController>& controller) const;
    // The same for a ray in the scene.
    TabletHit GetIntersection(const glm::vec3& origin, const glm::vec3& direction, int32_t hand) const;
    void CursorDown(const TabletHit& hit);
    void CursorMove(const TabletHit& hit);
    void CursorUp(const TabletHit& hit);
    void Update(float dt);
    void PreDrawGUI();
    void Draw();
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void ResetTabs();
    void SetTab(const std::string& name);

    // One bin per entry, a count per channel; one colour per channel column.
    void SetHistogram(const std::vector<glm::vec4>& bins, const glm::mat4& colours);
    // Per channel; negative or NaN: none.
    void SetAverageIntensities(const glm::vec4& averages, const glm::mat4& colours);
    void SetPorosity(float fraction);
    void SetColocalization(float first, float second);
    void ClearWhiteboard();
    // The participants' shared strokes: checked (finite points clamped to the
    // whiteboard, radius 1, at most kMaxSharedStrokes) and each drawn once;
    // a list shorter than what was drawn starts over from a cleared board.
    void DrawSharedStrokes(const std::vector<WhiteboardStroke>& strokes);

    // For tests and benchmarks.
    GUIElement* GetRoot() const { return m_root.get(); }
    QX::FrameBuffer* GetFrameBuffer() const { return m_frameBuffer.get(); }
    const std::shared_ptr<QX::Texture>& GetWhiteboardTexture() const { return m_whiteboardTexture; }
    glm::ivec2 GetWhiteboardSize() const { return m_whiteboardSize; }
    const Raster& GetWhiteboardRaster() const { return m_whiteboardRaster; }
    glm::ivec2 WhiteboardPixel(float u, float v) const;
    const std::shared_ptr<InteractiveCuboid>& GetGrabObject() const { return m_grabObject; }
    // The laser position of a hand until the next pre-draw; (-1, -1): none.
    glm::vec2 GetLaserPosition(int hand) const { return m_laser[hand & 1]; }

private:
    void DrawSegment(const glm::ivec2& start, const glm::ivec2& end, const glm::ivec4& colour, float radius);
    // A press or release of the hand to the tablet's GUI.
    void SendPress(bool pressed, int32_t hand) const;
    void RefreshChannelChoice();
    void ResetRoomDisplay() const;
    void ReadWhiteboardBack();

    QX::EventManager* m_eventManager = nullptr;
    Core* m_core = nullptr;
    std::unique_ptr<QX::FrameBuffer> m_frameBuffer;
    int32_t m_savedFrameBuffer = 0;
    std::unique_ptr<QX::SceneNode> m_model;
    std::unique_ptr<QX::RenderList> m_renderList;
    std::unique_ptr<GUIElement> m_root;
    glm::vec2 m_laser[2] = {glm::vec2(-1.0f), glm::vec2(-1.0f)};
    Shader* m_dotProgram = nullptr;
    std::unique_ptr<QX::Quad2D> m_dotQuad;
    std::shared_ptr<QX::Texture> m_dotTexture;
    std::shared_ptr<InteractiveCuboid> m_grabObject;
    std::string m_currentTab = "Histogram";
    glm::ivec2 m_textSize = glm::ivec2(72, 72);
    glm::ivec2 m_size = glm::ivec2(780, 520);
    int32_t m_tabIndex = 0;
    bool m_visible = false;
    int32_t m_drawingHand = -1;
    glm::ivec2 m_lastStrokePoint = glm::ivec2(INT_MAX, INT_MAX);
    Raster m_whiteboardRaster;
    Shader* m_whiteboardProgram = nullptr;
    std::shared_ptr<QX::Texture> m_whiteboardTexture;
    glm::ivec2 m_whiteboardSize = glm::ivec2(0);
    size_t m_sharedStrokesDrawn = 0;
};
