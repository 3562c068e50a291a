#pragma once

#include <cstdint>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/screenbuffersizes.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxgui/guilayoutcontext.h"

class Core;
class InteractivePoint;
class Shader;
namespace QX
{
class Camera;
class DrawFingerprint;
class FrameBuffer;
class Quad2D;
class Texture;
namespace VR
{
class IController;
}
} // namespace QX

// Where a ray meets the menus' screen.
struct ORV_API MenuViewIntersection
{
    // Ray parameter of the hit; the lowest float when the panel was missed.
    float distance = -3.4028235e38f;
    // The hit point, -1 to 1 across the panel.
    glm::vec2 normalizedPosition = glm::vec2(0.0f);
    int32_t view = 0;
    // The hand.
    int32_t id = 0;
};

// The floating screen that carries every VR menu: fourteen views (the main
// screen, navigation bar, toolbars, side tool menus, viewer podium, prompt,
// tool list, wrist menu, radial menus and their markers), each an off-screen
// frame buffer that the owner of its GUI tree draws into and a textured panel
// drawn into the scene. It owns the hit test of a pointing ray against the
// shown panels, turns hits into the GUI cursor events of the view that was
// hit, places itself in front of the user and follows its grab handle.
//
// The display's frame is a camera frame (x right, y up, +z towards the user;
// panels face +z); the world is z-up. Hands are 0 (primary, and the mouse)
// and 1 (secondary). Main thread only (it owns the GL context).
class ORV_API VirtualDisplay
{
public:
    static constexpr int k_viewCount = 14;

    VirtualDisplay();
    // Deletes the frame buffers and the quad; lets go of the cursor texture,
    // the controllers and the handle.
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Layout, views, programs, cursor texture and the panel mesh (a grid of
    // columns x rows). Without a current GL context only the layout is set up
    // (no frame buffers, programs or mesh), which is what the hit test needs.
    // screenDensity is the monitor's (dots per inch, as the application
    // received it), kept for GetScreenDensity: the panels are drawn for the
    // headset at their own text resolution (72 x 72) whatever the monitor.
    void Init(Core* core, int columns, int rows, const glm::vec2& size, float halfAngle,
              const glm::ivec2& screenDensity = glm::ivec2(0));
    glm::ivec2 GetScreenDensity() const { return m_screenDensity; }
    // Aspects and frame-buffer sizes of views 0 to 11; the storage is made
    // when a view is first drawn into.
    void ResetSize();
    void ChangeWristMenuWidthHeight(float factor);

    // Event bits of the view's GUI; 0 for views 10 and above and negatives.
    static uint64_t GetMask(int view);
    GUILayoutContext GetSurface(int view) const;
    glm::mat4 GetProjectionMatrix(int view) const;
    QX::FrameBuffer* GetFrameBuffer(int view) const;
    glm::vec2 GetSize() const;
    glm::mat4 GetViewerPodiumTransform() const;
    bool IsViewVisible(int view) const;
    bool HasHandleMenu() const;
    bool IsViewLocked(int view) const;
    void SetViewLocked(int view, bool locked);
    void SetViewVisible(int view, bool visible);
    void SetToolListPrimary(bool primary);
    bool GetIsToolListPrimary() const;
    void SetScreenSize(const QX::ScreenBufferSizes& sizes);
    // Width / height of views 0 to 11; 0 for others.
    float GetAspect(int view) const;
    // The display's frame in the world, and the prompt's and wrist's anchors.
    const glm::mat4& GetDisplayMatrix() const { return m_displayMatrix; }
    const glm::mat4& GetPromptAnchor() const { return m_promptAnchor; }
    // Layout matrix 0 to 12 (identity for others).
    glm::mat4 GetLayoutMatrix(int index) const;
    float GetPromptHeight() const { return m_promptHeight; }
    bool IsPromptPending() const { return m_promptPending; }
    // The hand's normalised cursor on the view, and whether it is hidden.
    glm::vec2 GetCursorPosition(int view, int hand) const;
    bool IsCursorHidden(int view, int hand) const;

    // Rendering a view's GUI: Bind, draw, DrawCursor, UnBind.
    void Bind(int view);
    void UnBind();
    // What a view's drawing depends on besides its tree: the target, its
    // storage and size, the projection, the text resolution, the GL state
    // the clear and the blending take, and the cursors when they are drawn.
    void AddViewToFingerprint(int view, QX::DrawFingerprint& fingerprint, bool cursor) const;
    // Instead of Bind to UnBind for a view whose pixels stay: the state
    // changes that Bind leaves behind besides the target (culling off, the
    // text engine's target size and resolution), without drawing. Bind
    // starts with it.
    void KeepView(int view);

    // Hit tests. The full one: tool list, prompt, podium, wrist, main screen,
    // side panels. The controller's: its pointer ray in the world, side
    // panels off. The main screen's: navigation bar, main screen, wrist.
    MenuViewIntersection GetIntersection(const glm::vec3& origin, const glm::vec3& direction, int32_t hand,
                                         bool menuOpen, bool sidePanels);
    MenuViewIntersection GetIntersection(const std::shared_ptr<QX::VR::IController>& controller, bool menuOpen);
    MenuViewIntersection GetIntersection(const glm::vec3& origin, const glm::vec3& direction, int32_t hand);
    int32_t GetPrevIntersection(int32_t hand) const;
    // The world point of a normalised position (-1 to 1 across) on the
    // view's hit rectangle: where a ray must meet the view to hit there.
    glm::vec3 GetViewPoint(int view, const glm::vec2& normalized) const;
    // A ray against one flat panel (its world matrix, half-width and
    // half-height): a hit has the ray parameter as distance; a miss the lowest
    // float. Only rays coming at the panel's front (+z side) hit; the edges
    // count as inside.
    static MenuViewIntersection IntersectPanel(const glm::mat4& world, const glm::vec2& halfSize,
                                               const glm::vec3& origin, const glm::vec3& direction);

    // Cursor input from a hit-test record.
    void CursorMove(const MenuViewIntersection& intersection);
    void CursorDown(const MenuViewIntersection& intersection);
    void CursorUp(const MenuViewIntersection& intersection);
    void CursorScroll(const MenuViewIntersection& intersection, int32_t amount);
    void ReleaseCursor(int32_t hand);
    void HideCursor(int32_t hand);

    // Controllers and the grab handle.
    void SetControllers(const std::shared_ptr<QX::VR::IController>& primary,
                        const std::shared_ptr<QX::VR::IController>& secondary);
    void SetHandleObject(const std::shared_ptr<InteractivePoint>& handle);
    std::shared_ptr<InteractivePoint> GetHandleObject() const;
    void SetHandleObjectTransform(const glm::mat4& matrix);
    void SetIsHandleObjectDragged(bool dragged);
    void ResetPosition(bool level = false, bool force = false);
    void SetIsLocationLocked(bool locked);
    bool GetIsLocationLocked() const;
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return m_enabled; }
    void SetForcePromptFocus(bool force);
    bool IsResetPending() const { return m_resetPending; }

    // Per frame: placement when a reset is pending, the side menus' growth.
    void Update(float seconds);
    // The shown panels into the scene, per eye.
    void Draw(QX::Camera* camera, bool menuOpen, bool noStencil = false);
    // The hands' cursors into the bound view.
    void DrawCursor(int view);
    void SetPromptHeight(float height, bool place = true);
    void TrigerFadeOut();
    void StartScaleTimer(bool primary);
    void SetRadialTransform(const glm::mat4& transform, bool primary);
    glm::mat4 GetRadialTransform(bool primary) const;
    void SetSelectedRadial(int32_t section, bool primary);
    void SetActiveRadialSections(bool primary, int32_t mask);
    // state 1 opens, 0 closes, others only set the pivot (0, 1 or 2).
    void TransitionLeftToolMenu(int32_t state, int32_t pivot);
    void TransitionRightToolMenu(int32_t state, int32_t pivot);
    // Growth of the left (false) or right (true) tool menu, 0 to 1.
    float GetToolMenuProgress(bool right) const;

private:
    struct Timer
    {
        int64_t elapsed = 0;
        int64_t start = 0;
    };
    struct ToolMenu
    {
        float progress = 1.0f;
        int32_t pivot = 0;
        int32_t state = 1;
    };

    static bool ValidView(int view) { return view >= 0 && view < k_viewCount; }
    void ComputeLayout();
    // The flat rectangle of the view (world matrix, half-width, half-height).
    glm::mat4 ViewWorldMatrix(int view) const;
    glm::vec2 ViewHalfSize(int view) const;
    // One panel against the ray; writes the view's cursor slot of the hand.
    MenuViewIntersection TestView(int view, const glm::vec3& origin, const glm::vec3& direction, int32_t hand);
    static void Choose(MenuViewIntersection& best, const MenuViewIntersection& candidate);
    void CreateStorage(int view, int width, int height, bool depth);
    // A frame where the display stands 1.25 along the gaze, 0.1 down.
    static glm::mat4 PlaceInFront(const glm::vec3& eye, const glm::vec3& direction, const glm::vec3& up);
    void AnimateToolMenu(ToolMenu& menu, int view, float seconds, bool right);
    void Transition(ToolMenu& menu, int view, int32_t state, int32_t pivot);
    void LayoutToolMenu(const ToolMenu& menu, int view, bool right);
    void SendRelease(int view, int32_t hand) const;
    void SendLeave(int view, int32_t hand) const;
    void ToolListClosed() const;
    void DrawPanel(const glm::mat4& viewProjection, const glm::mat4& world, int view, const glm::vec2& size,
                   float angle) const;
    void AddMarkers(const glm::mat4& orientation, const glm::mat4& radial, int32_t active, int32_t selected,
                    bool markerView, float markerScale) const;
    int64_t RadialScaleStart(bool primary) const;

    uint32_t m_vertexBuffer = 0;
    uint32_t m_indexBuffer = 0;
    int32_t m_indexCount = 0;
    Shader* m_displayProgram = nullptr;
    std::unique_ptr<QX::FrameBuffer> m_frameBuffers[k_viewCount];
    bool m_hidden[k_viewCount];
    bool m_locked[k_viewCount];
    float m_aspect[12];
    int32_t m_savedFrameBuffer = 0;
    bool m_resetPending = false;
    bool m_levelOnReset = false;
    glm::mat4 m_displayMatrix = glm::mat4(1.0f);
    glm::mat4 m_promptAnchor = glm::mat4(1.0f);
    glm::mat4 m_wristAnchor = glm::mat4(1.0f);
    std::shared_ptr<QX::Texture> m_cursorTexture;
    glm::mat4 m_layout[13];
    float m_promptHeight;
    glm::vec2 m_cursorPositions[k_viewCount][2];
    Shader* m_spriteProgram = nullptr;
    std::unique_ptr<QX::Quad2D> m_quad;
    glm::vec2 m_size = glm::vec2(1.175f, 0.4f);
    float m_halfAngle = 0.5f;
    glm::vec2 m_wristSize;
    float m_wristHalfAngle;
    glm::ivec2 m_textResolution = glm::ivec2(72, 72);
    glm::ivec2 m_screenDensity = glm::ivec2(0);
    QX::ScreenBufferSizes m_screenSize;
    Timer m_primaryRadialScale;
    Timer m_secondaryRadialScale;
    Timer m_fade;
    glm::vec3 m_handleOffsetPosition = glm::vec3(0.0f);
    glm::mat4 m_handleOffset = glm::mat4(1.0f);
    glm::mat4 m_handleOffsetInverse = glm::mat4(1.0f);
    bool m_enabled = true;
    std::shared_ptr<InteractivePoint> m_handle;
    bool m_cursorHidden[k_viewCount][2];
    Core* m_core = nullptr;
    std::shared_ptr<QX::VR::IController> m_primaryController;
    std::shared_ptr<QX::VR::IController> m_secondaryController;
    bool m_pressed[k_viewCount][2];
    bool m_hovered[k_viewCount][2];
    bool m_locationLocked = false;
    ToolMenu m_leftMenu;
    ToolMenu m_rightMenu;
    int32_t m_sizeUniform = -1;
    int32_t m_angleUniform = -1;
    int32_t m_curvedUniform = -1;
    int32_t m_capturedView[2] = {-1, -1};
    glm::mat4 m_radialTransform[2] = {glm::mat4(1.0f), glm::mat4(1.0f)};
    int32_t m_selectedRadial[2] = {0, 0};
    int32_t m_activeRadialSections[2] = {0, 0};
    bool m_promptPending = false;
    bool m_forcePromptFocus = true;
    // Held by the prompt placement's completion, which does nothing once the
    // display is gone.
    std::shared_ptr<VirtualDisplay*> m_self;
};
