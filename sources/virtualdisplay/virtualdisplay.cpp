#include "virtualdisplay/virtualdisplay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include <epoxy/gl.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "engine/core.h"
#include "interactiveobject/interactiveobject.h"
#include "menustates/menustatemachine.h"
#include "configsettings/configmanager.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxscene/drawfingerprint.h"
#include "qxframework/qxscene/quad2d.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/glyphatlas.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxtimer.h"
#include "qxframework/qxvr/vrcontroller.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/constants.h"

namespace
{
constexpr float kMiss = -3.4028235e38f;
// The off-view cursor position.
constexpr float kOffView = 3.4028235e38f;
constexpr float kQuarterTurn = 1.5707964f;
// The side menus sit this far out, as a share of the display's radius.
constexpr float kToolmenuSide = 0.7017544f;
constexpr float kToolbarSide = 0.6825938f;
constexpr float kToolmenuDepth = 0.225f;
constexpr float kToolbarDepth = 0.25f;
constexpr float kTilt = 0.2f;
// The display stands this far along the gaze and this far below it.
constexpr float kPlacementDistance = 1.25f;
constexpr float kPlacementDrop = 0.1f;
constexpr int64_t kFadeMilliseconds = 500;
constexpr int64_t kRadialGrowMilliseconds = 200;
constexpr int kMainViewHeight = 1024;

// A press that landed outside every view while the tool list was open; one
// value for every display of the process.
std::atomic<bool> s_outsidePress{false};

glm::mat4 T(float x, float y, float z)
{
    return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z));
}

glm::mat4 Rotation(float radians, const glm::vec3& axis)
{
    return glm::rotate(glm::mat4(1.0f), radians, axis);
}

glm::mat4 Yaw(float radians)
{
    return Rotation(radians, glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::mat4 Tilt()
{
    return Rotation(kTilt, glm::vec3(-1.0f, 0.0f, 0.0f));
}

int64_t Now()
{
    return static_cast<int64_t>(QX::GetTimeMilliseconds());
}

// Direction of a radial section in the radial menu's frame.
glm::vec3 SectionDirection(int section)
{
    switch (section)
    {
        case 0: return glm::vec3(0.0f, 0.0f, -1.0f);
        case 1: return glm::vec3(0.0f, 0.0f, 1.0f);
        case 2: return glm::vec3(-1.0f, 0.0f, 0.0f);
        case 3: return glm::vec3(1.0f, 0.0f, 0.0f);
        case 4: return glm::vec3(-0.55f, 0.0f, -1.0f);
        case 5: return glm::vec3(0.55f, 0.0f, -1.0f);
        case 6: return glm::vec3(-0.55f, 0.0f, 1.0f);
        case 7: return glm::vec3(0.55f, 0.0f, 1.0f);
        default: return glm::vec3(0.0f);
    }
}

// Cursor events go to the receivers of one view's mask, through Core's
// event manager; without one (a display not built by Core) nowhere.
template <typename Event>
void Send(const Core* core, int view, const Event& event)
{
    if (QX::EventManager* events = core ? core->GetEventManager() : nullptr)
        events->Dispatch(event, VirtualDisplay::GetMask(view));
}

const glm::vec4 kMarkerNormal(0.235f, 0.235f, 0.235f, 0.275f);
const glm::vec4 kMarkerSelected(0.30f, 0.61f, 0.74f, 0.40f);
} // namespace

VirtualDisplay::VirtualDisplay()
    : m_promptHeight(Constants::confirmationPromptHeight), m_wristSize(Constants::wristmenu_size),
      m_wristHalfAngle(Constants::wristmenu_max_angle), m_self(std::make_shared<VirtualDisplay*>(this))
{
    for (int view = 0; view < k_viewCount; ++view)
    {
        m_hidden[view] = view > 6;
        m_locked[view] = false;
        for (int hand = 0; hand < 2; ++hand)
        {
            m_cursorPositions[view][hand] = glm::vec2(0.0f);
            m_cursorHidden[view][hand] = true;
            m_pressed[view][hand] = false;
            m_hovered[view][hand] = false;
        }
    }
    std::fill(std::begin(m_aspect), std::end(m_aspect), 1.0f);
    m_aspect[9] = Constants::wristmenu_max_aspect;
    m_aspect[10] = Constants::radialmenu_max_aspect;
    m_aspect[11] = Constants::radialmenu_max_aspect;
    std::fill(std::begin(m_layout), std::end(m_layout), glm::mat4(1.0f));
}

VirtualDisplay::~VirtualDisplay()
{
    *m_self = nullptr;
    if (QX::HasCurrentGLContext())
    {
        if (m_vertexBuffer != 0)
            glDeleteBuffers(1, &m_vertexBuffer);
        if (m_indexBuffer != 0)
            glDeleteBuffers(1, &m_indexBuffer);
    }
}

void VirtualDisplay::Init(Core* core, int columns, int rows, const glm::vec2& size, float halfAngle,
                          const glm::ivec2& screenDensity)
{
    m_core = core;
    m_screenDensity = screenDensity;
    m_size = size;
    m_halfAngle = halfAngle;
    m_wristSize = Constants::wristmenu_size;
    m_wristHalfAngle = Constants::wristmenu_max_angle;
    m_aspect[9] = Constants::wristmenu_max_aspect;
    m_aspect[10] = Constants::radialmenu_max_aspect;
    m_aspect[11] = Constants::radialmenu_max_aspect;
    m_layout[10] = Rotation(-kQuarterTurn, glm::vec3(1.0f, 0.0f, 0.0f)) *
                   T(Constants::wristmenu_offset.x, Constants::wristmenu_offset.y, Constants::wristmenu_offset.z);
    m_layout[11] = T(Constants::radialmenu_offset.x, Constants::radialmenu_offset.y, Constants::radialmenu_offset.z) *
                   glm::scale(glm::mat4(1.0f), glm::vec3(3.0f));
    m_capturedView[0] = m_capturedView[1] = -1;
    for (int view = 0; view < k_viewCount; ++view)
    {
        m_frameBuffers[view].reset(new QX::FrameBuffer());
        m_locked[view] = false;
        for (int hand = 0; hand < 2; ++hand)
        {
            m_pressed[view][hand] = false;
            m_hovered[view][hand] = false;
            m_cursorHidden[view][hand] = true;
        }
    }
    ResetSize();
    m_textResolution = glm::ivec2(72, 72);

    const bool graphics = QX::HasCurrentGLContext();
    if (graphics)
    {
        QX::ShaderManager* shaders = QX::ShaderManager::GetInstance();
        m_displayProgram = shaders->GetShader("VirtualDisplay.fs", "VirtualDisplayCurved.vs", "");
        m_sizeUniform = m_displayProgram->GetUniform("u_size").location;
        m_angleUniform = m_displayProgram->GetUniform("u_angle").location;
        m_curvedUniform = m_displayProgram->GetUniform("u_curved").location;
        m_spriteProgram = shaders->GetShader("SpriteTextured.fs", "SpriteTextured.vs", "");
        m_quad.reset(new QX::Quad2D());
        m_quad->SetRect(glm::vec2(0.0f), glm::vec2(1.0f));
    }
    m_resetPending = true;
    if (graphics)
        m_cursorTexture = QX::TextureManager::GetInstance()->GetTexture("LaserPointer.pvr", false);

    // The panel mesh: a grid of (u, v) in 0..1, first row v = 0.
    columns = std::max(columns, 2);
    rows = std::max(rows, 2);
    std::vector<float> vertices;
    vertices.reserve(static_cast<size_t>(columns * rows * 2));
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
        {
            vertices.push_back(static_cast<float>(column) / static_cast<float>(columns - 1));
            vertices.push_back(static_cast<float>(row) / static_cast<float>(rows - 1));
        }
    std::vector<uint32_t> indices;
    for (int row = 0; row + 1 < rows; ++row)
        for (int column = 0; column + 1 < columns; ++column)
        {
            const uint32_t i = static_cast<uint32_t>(row * columns + column);
            const uint32_t c = static_cast<uint32_t>(columns);
            indices.insert(indices.end(), {i, i + 1, i + c, i + 1, i + c + 1, i + c});
        }
    m_indexCount = static_cast<int32_t>(indices.size());
    m_handleOffsetPosition = glm::vec3(0.0f, -m_size.y - Constants::navigationBarHeight, -0.9f);
    m_handleOffset = glm::translate(glm::mat4(1.0f), m_handleOffsetPosition) *
                     Rotation(-0.13089970f, glm::vec3(1.0f, 0.0f, 0.0f)) *
                     Rotation(3.14159265f, glm::vec3(0.0f, 1.0f, 0.0f));
    m_handleOffsetInverse = glm::inverse(m_handleOffset);

    if (graphics)
    {
        if (m_vertexBuffer == 0)
            glGenBuffers(1, &m_vertexBuffer);
        if (m_indexBuffer == 0)
            glGenBuffers(1, &m_indexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    ComputeLayout();
}

void VirtualDisplay::ComputeLayout()
{
    const float R = m_size.x;
    const float H = m_size.y;
    m_layout[0] = glm::mat4(1.0f);
    m_layout[1] = T(0.0f, -Constants::navigationBarHeight - H - 0.05f, 0.05f) * Tilt();
    m_layout[2] = T(kToolbarSide * R, -Constants::toolbarHeight - H - 0.03f, kToolbarDepth) *
                  Yaw(-Constants::toolmenuAngle) * Tilt();
    m_layout[3] = T(-kToolbarSide * R, -Constants::toolbarHeight - H - 0.03f, kToolbarDepth) *
                  Yaw(Constants::toolmenuAngle) * Tilt();
    m_layout[4] = T(kToolmenuSide * R, 0.0f, kToolmenuDepth) * Yaw(-Constants::toolmenuAngle);
    m_layout[5] = T(-kToolmenuSide * R, 0.0f, kToolmenuDepth) * Yaw(Constants::toolmenuAngle);
    m_layout[6] = m_layout[4];
    m_layout[7] = m_layout[5];
    m_layout[9] = T(0.0f, -Constants::viewerPodiumHeight - H - 0.25f, 0.05f) * Tilt();
    m_layout[12] = T(0.0f, 0.05f, 0.05f);
}

void VirtualDisplay::CreateStorage(int view, int width, int height, bool depth)
{
    if (!m_frameBuffers[view] || !QX::HasCurrentGLContext())
        return;
    // Every view stores sRGB, as the main view does: the GUI's colours are
    // linear, and eight linear bits would lose the shades of its dark
    // grounds (18 comes back as 13). Most views are never drawn on a
    // monitor: their storage is made when a menu first draws into them.
    m_frameBuffers[view]->CreateOnFirstUse(width, height, depth, true, true, true);
}

void VirtualDisplay::ResetSize()
{
    const float R = m_size.x;
    const float H = m_size.y;
    const float A = m_halfAngle;
    m_aspect[0] = R * A / H;
    const int w0 = static_cast<int>(m_aspect[0] * static_cast<float>(kMainViewHeight));
    CreateStorage(0, w0, kMainViewHeight, true);
    const float main = static_cast<float>(w0);
    // Views whose pixel width is a share of the main view's.
    struct Share
    {
        int view;
        float widthMul;
        float halfHeight;
    };
    const Share shares[] = {{1, Constants::navigationBarWidthMul, Constants::navigationBarHeight},
                            {6, Constants::viewerPodiumWidthMul, Constants::viewerPodiumHeight},
                            {2, Constants::toolbarWidthMul, Constants::toolbarHeight},
                            {3, Constants::toolbarWidthMul, Constants::toolbarHeight},
                            {7, Constants::confirmationPromptWidthMul, m_promptHeight}};
    for (const Share& share : shares)
    {
        const float aspect = share.widthMul * R * A / share.halfHeight;
        m_aspect[share.view] = aspect;
        CreateStorage(share.view, static_cast<int>(main * share.widthMul),
                      static_cast<int>(main * share.widthMul / aspect), false);
    }
    const int side = static_cast<int>(
        std::sqrt(Constants::toolmenuHeightNormal / Constants::toolmenuHeightDedicated) * 1024.0f);
    const float toolmenuAspect = Constants::toolmenuWidthMulNormal * R * A / Constants::toolmenuHeightNormal;
    const float toolListAspect =
        1.3f * Constants::toolmenuWidthMulNormal * R * A / Constants::toolmenuHeightNormal;
    m_aspect[4] = m_aspect[5] = toolmenuAspect;
    m_aspect[8] = toolListAspect;
    for (int view : {4, 5, 8})
        CreateStorage(view, static_cast<int>(static_cast<float>(side) * m_aspect[view]), side, false);
    CreateStorage(9, static_cast<int>(static_cast<float>(Constants::wristmenu_texture_height) * m_aspect[9]),
                  Constants::wristmenu_texture_height, false);
    for (int view : {10, 11})
        CreateStorage(view,
                      static_cast<int>(static_cast<float>(Constants::radialmenu_texture_height) * m_aspect[view]),
                      Constants::radialmenu_texture_height, false);
}

void VirtualDisplay::ChangeWristMenuWidthHeight(float factor)
{
    m_aspect[9] = Constants::wristmenu_max_aspect * factor;
    m_wristHalfAngle = Constants::wristmenu_max_angle * factor;
    m_wristSize = Constants::wristmenu_size;
    CreateStorage(9, static_cast<int>(Constants::wristmenu_max_aspect * factor *
                                      static_cast<float>(Constants::wristmenu_texture_height)),
                  Constants::wristmenu_texture_height, false);
}

uint64_t VirtualDisplay::GetMask(int view)
{
    static const uint64_t kMasks[10] = {1, 2, 256, 512, 8, 16, 2048, 128, 1024, 32};
    return view >= 0 && view < 10 ? kMasks[view] : 0;
}

GUILayoutContext VirtualDisplay::GetSurface(int view) const
{
    GUILayoutContext context;
    int width = 0;
    int height = 0;
    if (QX::FrameBuffer* buffer = GetFrameBuffer(view))
        buffer->GetSize(width, height);
    context.halfHeight = 1.0f;
    context.aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    context.widthPixels = width;
    context.heightPixels = height;
    context.pointsPerPixelX = 72.0f / static_cast<float>(m_textResolution.x);
    context.pointsPerPixelY = 72.0f / static_cast<float>(m_textResolution.y);
    return context;
}

glm::mat4 VirtualDisplay::GetProjectionMatrix(int view) const
{
    glm::mat4 projection(1.0f);
    int width = 0;
    int height = 0;
    if (QX::FrameBuffer* buffer = GetFrameBuffer(view))
        buffer->GetSize(width, height);
    if (width > 0)
        projection[0][0] = static_cast<float>(height) / static_cast<float>(width);
    return projection;
}

QX::FrameBuffer* VirtualDisplay::GetFrameBuffer(int view) const
{
    return ValidView(view) ? m_frameBuffers[view].get() : nullptr;
}

glm::vec2 VirtualDisplay::GetSize() const
{
    return m_size;
}

glm::mat4 VirtualDisplay::GetViewerPodiumTransform() const
{
    return m_displayMatrix * m_layout[9];
}

bool VirtualDisplay::IsViewVisible(int view) const
{
    if (!ValidView(view) || m_hidden[view])
        return false;
    switch (view)
    {
        case 9: return m_primaryController && m_secondaryController;
        case 10:
        case 12: return m_secondaryController != nullptr;
        case 11:
        case 13: return m_primaryController != nullptr;
        default: return true;
    }
}

bool VirtualDisplay::HasHandleMenu() const
{
    for (int view = 2; view <= 7; ++view)
        if (!m_hidden[view])
            return true;
    for (int view : {9, 10, 11})
        if (IsViewVisible(view))
            return true;
    return false;
}

bool VirtualDisplay::IsViewLocked(int view) const
{
    return ValidView(view) && m_locked[view];
}

void VirtualDisplay::SetViewLocked(int view, bool locked)
{
    if (ValidView(view))
        m_locked[view] = locked;
}

void VirtualDisplay::SetViewVisible(int view, bool visible)
{
    if (!ValidView(view))
        return;
    if (view == 6 && m_hidden[6] && visible)
        m_resetPending = true;
    m_hidden[view] = !visible;
    if (view == 8 && !visible)
        ToolListClosed();
}

void VirtualDisplay::SetToolListPrimary(bool primary)
{
    m_layout[8] = primary ? m_layout[6] : m_layout[7];
}

bool VirtualDisplay::GetIsToolListPrimary() const
{
    return m_layout[8] == m_layout[6];
}

void VirtualDisplay::SetScreenSize(const QX::ScreenBufferSizes& sizes)
{
    m_screenSize = sizes;
}

float VirtualDisplay::GetAspect(int view) const
{
    return view >= 0 && view < 12 ? m_aspect[view] : 0.0f;
}

glm::mat4 VirtualDisplay::GetLayoutMatrix(int index) const
{
    return index >= 0 && index < 13 ? m_layout[index] : glm::mat4(1.0f);
}

glm::vec2 VirtualDisplay::GetCursorPosition(int view, int hand) const
{
    return ValidView(view) && (hand == 0 || hand == 1) ? m_cursorPositions[view][hand] : glm::vec2(0.0f);
}

bool VirtualDisplay::IsCursorHidden(int view, int hand) const
{
    return !ValidView(view) || (hand != 0 && hand != 1) || m_cursorHidden[view][hand];
}

void VirtualDisplay::Bind(int view)
{
    QX::FrameBuffer* buffer = GetFrameBuffer(view);
    if (!buffer)
        return;
    KeepView(view);
    GLint saved = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &saved);
    m_savedFrameBuffer = saved;
    buffer->Bind();
    int width = 0;
    int height = 0;
    buffer->GetSize(width, height);
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT);
}

void VirtualDisplay::AddViewToFingerprint(int view, QX::DrawFingerprint& fingerprint, bool cursor) const
{
    QX::FrameBuffer* buffer = GetFrameBuffer(view);
    fingerprint.AddValue(this);
    fingerprint.AddValue(view);
    fingerprint.AddValue(buffer);
    if (!buffer)
        return;
    fingerprint.AddValue(buffer->IsMade());
    fingerprint.AddValue(buffer->GetStorageRevision());
    int width = 0;
    int height = 0;
    buffer->GetSize(width, height);
    fingerprint.AddValue(width);
    fingerprint.AddValue(height);
    fingerprint.AddValue(GetProjectionMatrix(view));
    fingerprint.AddValue(m_textResolution);
    // A label's quads may meet texels beside their glyphs, and a glyph
    // moves when the atlas starts over: the same text may differ by a pixel
    // once the atlas changed.
    const TextEngine* text = TextEngine::GetInstance();
    const QX::GlyphAtlas* atlas = text ? text->GetAtlas() : nullptr;
    fingerprint.AddValue(text);
    fingerprint.AddValue(atlas);
    if (atlas)
        fingerprint.AddValue(atlas->GetRevision());
    GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    fingerprint.AddValue(clear);
    // The state the clear and the draws meet, which the frame before set.
    for (GLenum capability : {GL_FRAMEBUFFER_SRGB, GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST})
        fingerprint.AddValue(glIsEnabled(capability));
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    fingerprint.AddValue(mask);
    for (GLenum blend : {GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA,
                         GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA})
    {
        GLint value = 0;
        glGetIntegerv(blend, &value);
        fingerprint.AddValue(value);
    }
    fingerprint.AddValue(cursor);
    if (!cursor)
        return;
    fingerprint.AddValue(m_spriteProgram);
    fingerprint.AddValue(m_quad.get());
    fingerprint.AddValue(m_cursorTexture ? m_cursorTexture->GetSerial() : 0);
    if (m_cursorTexture && !m_cursorTexture->fixedContent)
        fingerprint.MarkVolatile();
    for (int hand = 0; hand < 2; ++hand)
    {
        fingerprint.AddValue(m_cursorHidden[view][hand]);
        if (!m_cursorHidden[view][hand])
            fingerprint.AddValue(m_cursorPositions[view][hand]);
    }
}

void VirtualDisplay::KeepView(int view)
{
    QX::FrameBuffer* buffer = GetFrameBuffer(view);
    if (!buffer)
        return;
    glDisable(GL_CULL_FACE);
    int width = 0;
    int height = 0;
    buffer->GetSize(width, height);
    TextEngine* text = TextEngine::GetInstance();
    text->SetScreenSize(width, height);
    text->SetDPI(m_textResolution.x, m_textResolution.y);
}

void VirtualDisplay::UnBind()
{
    TextEngine::GetInstance()->Flush();
    if (m_frameBuffers[0])
        m_frameBuffers[0]->Unbind();
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_savedFrameBuffer));
}

glm::mat4 VirtualDisplay::ViewWorldMatrix(int view) const
{
    switch (view)
    {
        case 6: return m_displayMatrix * m_layout[9];
        case 7: return m_promptAnchor * m_layout[12];
        case 8: return m_displayMatrix * m_layout[8];
        case 9: return m_wristAnchor * m_layout[10];
        default: return m_displayMatrix * m_layout[view];
    }
}

glm::vec2 VirtualDisplay::ViewHalfSize(int view) const
{
    const float R = m_size.x;
    const float A = m_halfAngle;
    switch (view)
    {
        case 0: return glm::vec2(R * std::sin(A), m_size.y);
        case 1:
            return glm::vec2(R * std::sin(Constants::navigationBarWidthMul * A), Constants::navigationBarHeight);
        case 2:
        case 3: return glm::vec2(R * std::sin(Constants::toolbarWidthMul * A), Constants::toolbarHeight);
        case 4:
        case 5:
            return glm::vec2(R * std::sin(Constants::toolmenuWidthMulNormal * A), Constants::toolmenuHeightNormal);
        case 6: return glm::vec2(R * std::sin(Constants::viewerPodiumWidthMul * A), Constants::viewerPodiumHeight);
        case 7: return glm::vec2(R * std::sin(Constants::confirmationPromptWidthMul * A), m_promptHeight);
        case 8: return glm::vec2(1.3f * Constants::toolmenuWidthMulNormal * A * R, Constants::toolmenuHeightNormal);
        case 9: return glm::vec2(m_wristSize.x * std::sin(m_wristHalfAngle), m_wristSize.y);
        default: return glm::vec2(0.0f);
    }
}

MenuViewIntersection VirtualDisplay::TestView(int view, const glm::vec3& origin, const glm::vec3& direction,
                                              int32_t hand)
{
    MenuViewIntersection result = IntersectPanel(ViewWorldMatrix(view), ViewHalfSize(view), origin, direction);
    const bool hit = result.distance != kMiss;
    result.view = view;
    result.id = hand;
    if (hand == 0 || hand == 1)
    {
        m_cursorPositions[view][hand] = result.normalizedPosition;
        m_cursorHidden[view][hand] = !hit;
    }
    return result;
}

MenuViewIntersection VirtualDisplay::IntersectPanel(const glm::mat4& world, const glm::vec2& halfSize,
                                                    const glm::vec3& origin, const glm::vec3& direction)
{
    MenuViewIntersection result;
    const glm::vec3 normal = glm::normalize(-glm::vec3(world[2]));
    const float along = glm::dot(normal, direction);
    // Only rays travelling against the panel's +z (towards its front) hit;
    // the negated test also refuses a degenerate (NaN) panel.
    if (!(along > 0.000001f))
        return result;
    const float t = glm::dot(normal, glm::vec3(world[3]) - origin) / along;
    const glm::vec3 point = origin + t * direction;
    const glm::vec4 local = glm::inverse(world) * glm::vec4(point, 1.0f);
    if (local.y > halfSize.y || local.y < -halfSize.y || local.x < -halfSize.x || local.x > halfSize.x ||
        std::isnan(local.x) || std::isnan(local.y))
        return result;
    result.distance = t;
    result.normalizedPosition = glm::vec2(local.x / halfSize.x, local.y / halfSize.y);
    return result;
}

void VirtualDisplay::Choose(MenuViewIntersection& best, const MenuViewIntersection& candidate)
{
    if ((candidate.distance < best.distance && candidate.distance > 0.0f) || best.distance < 0.0f)
        best = candidate;
}

MenuViewIntersection VirtualDisplay::GetIntersection(const glm::vec3& origin, const glm::vec3& direction,
                                                     int32_t hand, bool menuOpen, bool sidePanels)
{
    const bool anySideLocked = m_locked[2] || m_locked[3] || m_locked[4] || m_locked[5];
    if (!m_hidden[8] && (menuOpen || sidePanels || anySideLocked))
        return TestView(8, origin, direction, hand);
    if (!m_hidden[7])
    {
        const MenuViewIntersection prompt = TestView(7, origin, direction, hand);
        if (prompt.distance > 0.0f || m_forcePromptFocus)
            return prompt;
    }
    if (!m_hidden[6])
    {
        const MenuViewIntersection podium = TestView(6, origin, direction, hand);
        if (podium.distance > 0.0f)
            return podium;
    }
    MenuViewIntersection best = TestView(9, origin, direction, hand);
    if (menuOpen)
        Choose(best, GetIntersection(origin, direction, hand));
    if (menuOpen || m_locked[4] || (!m_hidden[2] && sidePanels))
        for (int view : {2, 4})
            if (!m_hidden[view])
                Choose(best, TestView(view, origin, direction, hand));
    if (menuOpen || m_locked[5] || (!m_hidden[3] && sidePanels))
        for (int view : {3, 5})
            if (!m_hidden[view])
                Choose(best, TestView(view, origin, direction, hand));
    best.id = hand;
    return best;
}

MenuViewIntersection VirtualDisplay::GetIntersection(const std::shared_ptr<QX::VR::IController>& controller,
                                                     bool menuOpen)
{
    int32_t hand = -1;
    if (controller && controller == m_primaryController)
        hand = 0;
    else if (controller && controller == m_secondaryController)
        hand = 1;
    const auto* pointer = dynamic_cast<const QX::VR::IHandController*>(controller.get());
    if (hand < 0 || !pointer)
    {
        // A ray from nowhere: nothing is hit and no cursor of either hand
        // moves.
        QX::Detail::AssertionFailed("virtualdisplay/virtualdisplay.cpp", __LINE__, "false",
                                    "[VirtualDisplay] Uknown controller");
        return MenuViewIntersection();
    }
    glm::vec3 origin = pointer->GetPointerOrigin();
    glm::mat4 orientation = pointer->GetPointerOrientation();
    if (const QX::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr)
    {
        origin = world->LocalToWorld(origin);
        orientation = world->RotateToWorld(orientation);
    }
    return GetIntersection(origin, -glm::vec3(orientation[2]), hand, menuOpen, false);
}

MenuViewIntersection VirtualDisplay::GetIntersection(const glm::vec3& origin, const glm::vec3& direction,
                                                     int32_t hand)
{
    MenuViewIntersection result;
    result.id = hand;
    if (!m_hidden[1])
        result = TestView(1, origin, direction, hand);
    if (!m_hidden[0])
        Choose(result, TestView(0, origin, direction, hand));
    Choose(result, TestView(9, origin, direction, hand));
    if (result.view == 9)
        for (int view : {0, 1, 2, 3, 4, 5, 6, 10, 11})
            m_cursorHidden[view][1] = true;
    return result;
}

glm::vec3 VirtualDisplay::GetViewPoint(int view, const glm::vec2& normalized) const
{
    const glm::vec2 half = ViewHalfSize(view);
    return glm::vec3(ViewWorldMatrix(view) * glm::vec4(normalized * half, 0.0f, 1.0f));
}

int32_t VirtualDisplay::GetPrevIntersection(int32_t hand) const
{
    return hand == 0 || hand == 1 ? m_capturedView[hand] : -1;
}

void VirtualDisplay::SendRelease(int view, int32_t hand) const
{
    QX::GUICursorPress press;
    press.m_isPressed = false;
    press.m_isConsumed = false;
    press.m_hand = hand;
    Send(m_core, view, press);
}

void VirtualDisplay::SendLeave(int view, int32_t hand) const
{
    QX::GUICursorMove move;
    move.m_x = kOffView;
    move.m_y = kOffView;
    move.m_hand = hand;
    Send(m_core, view, move);
}

void VirtualDisplay::ToolListClosed() const
{
    if (MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr)
        menus->ToolListClosed();
}

void VirtualDisplay::CursorMove(const MenuViewIntersection& intersection)
{
    const int view = intersection.view;
    const int32_t hand = intersection.id;
    if (!ValidView(view) || (hand != 0 && hand != 1))
        return;
    QX::GUICursorMove move;
    move.m_x = GetAspect(view) * m_cursorPositions[view][hand].x;
    move.m_y = m_cursorPositions[view][hand].y;
    move.m_hand = hand;
    if (intersection.distance > 0.0f)
    {
        if (m_capturedView[hand] == -1)
        {
            m_capturedView[hand] = view;
        }
        else if (m_capturedView[hand] != view)
        {
            // The press does not follow the cursor to another view.
            for (int pressed = 0; pressed < k_viewCount; ++pressed)
                if (m_pressed[pressed][hand])
                {
                    SendRelease(pressed, hand);
                    m_pressed[pressed][hand] = false;
                }
            m_capturedView[hand] = view;
        }
        Send(m_core, view, move);
        m_hovered[view][hand] = true;
    }
    for (int other = 0; other < k_viewCount; ++other)
    {
        if (m_pressed[other][hand] && intersection.distance < 0.0f)
        {
            SendRelease(other, hand);
            m_pressed[other][hand] = false;
        }
        if (m_hovered[other][hand] && other != view)
        {
            SendLeave(other, hand);
            m_hovered[other][hand] = false;
        }
    }
}

void VirtualDisplay::CursorDown(const MenuViewIntersection& intersection)
{
    const int view = intersection.view;
    const int32_t hand = intersection.id;
    if (!m_hidden[8] && intersection.distance < 0.0f)
    {
        s_outsidePress = true;
        return;
    }
    if (!ValidView(view) || (hand != 0 && hand != 1))
        return;
    QX::GUICursorPress press;
    press.m_isPressed = true;
    press.m_isConsumed = false;
    press.m_hand = hand;
    Send(m_core, view, press);
    m_pressed[view][hand] = true;
}

void VirtualDisplay::CursorUp(const MenuViewIntersection& intersection)
{
    const int view = intersection.view;
    const int32_t hand = intersection.id;
    if (!m_hidden[8] && intersection.distance < 0.0f && s_outsidePress)
    {
        // A press and a release both outside every view close the tool list.
        m_hidden[8] = true;
        ToolListClosed();
    }
    else if (ValidView(view) && (hand == 0 || hand == 1))
    {
        SendRelease(view, hand);
        m_pressed[view][hand] = false;
    }
    s_outsidePress = false;
}

void VirtualDisplay::CursorScroll(const MenuViewIntersection& intersection, int32_t amount)
{
    if (!(intersection.distance > 0.0f) || !ValidView(intersection.view))
        return;
    QX::GUICursorScroll scroll;
    scroll.m_delta = static_cast<float>(amount);
    scroll.m_flag = true;
    scroll.m_hand = intersection.id;
    Send(m_core, intersection.view, scroll);
}

void VirtualDisplay::ReleaseCursor(int32_t hand)
{
    if (hand != 0 && hand != 1)
        return;
    for (int view = 0; view < k_viewCount; ++view)
        if (m_pressed[view][hand])
        {
            SendRelease(view, hand);
            m_pressed[view][hand] = false;
        }
    m_capturedView[hand] = -1;
}

void VirtualDisplay::HideCursor(int32_t hand)
{
    if (hand != 0 && hand != 1)
        return;
    for (int view = 0; view < k_viewCount; ++view)
        m_cursorHidden[view][hand] = true;
}

void VirtualDisplay::SetControllers(const std::shared_ptr<QX::VR::IController>& primary,
                                    const std::shared_ptr<QX::VR::IController>& secondary)
{
    m_primaryController = primary;
    m_secondaryController = secondary;
}

void VirtualDisplay::SetHandleObject(const std::shared_ptr<InteractivePoint>& handle)
{
    m_handle = handle;
    if (!m_handle)
        return;
    m_handle->SetRadius(0.1f);
    // Enabled once the display has been placed.
    m_handle->m_enabled = false;
}

std::shared_ptr<InteractivePoint> VirtualDisplay::GetHandleObject() const
{
    return m_handle;
}

void VirtualDisplay::SetHandleObjectTransform(const glm::mat4& matrix)
{
    if (m_handle)
        m_handle->SetModelMatrix(matrix);
    m_resetPending = false;
}

void VirtualDisplay::SetIsHandleObjectDragged(bool dragged)
{
    if (!m_handle)
        return;
    if (dragged && !m_handle->m_isGrabbed && m_handle->m_onGrab)
        m_handle->m_onGrab();
    else if (!dragged && m_handle->m_isGrabbed && m_handle->m_onRelease)
        m_handle->m_onRelease();
    m_handle->m_isGrabbed = dragged;
}

void VirtualDisplay::ResetPosition(bool level, bool force)
{
    m_resetPending = !m_locationLocked || force;
    if (m_resetPending && level)
        m_levelOnReset = true;
}

void VirtualDisplay::SetIsLocationLocked(bool locked)
{
    m_locationLocked = locked;
}

bool VirtualDisplay::GetIsLocationLocked() const
{
    return m_locationLocked;
}

void VirtualDisplay::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_handle)
        m_handle->m_enabled = enabled;
}

void VirtualDisplay::SetForcePromptFocus(bool force)
{
    m_forcePromptFocus = force;
}

// The up of a display placed along the gaze: the world's, except looking
// straight up or down (the monitor's first look down on a volume), where it
// cannot orient anything and the eye's own up does, or else the world's +y.
static glm::vec3 FacingUp(const QX::Camera& camera, const glm::vec3& direction)
{
    for (const glm::vec3& up : {glm::vec3(0.0f, 0.0f, 1.0f), camera.GetUp()})
        if (glm::length(glm::cross(direction, up)) > 1e-6f)
            return up;
    return glm::vec3(0.0f, 1.0f, 0.0f);
}

glm::mat4 VirtualDisplay::PlaceInFront(const glm::vec3& eye, const glm::vec3& direction, const glm::vec3& up)
{
    const glm::mat4 view = glm::lookAt(eye, eye + direction, up);
    const glm::mat4 moved =
        view * T(-kPlacementDistance * direction.x, -kPlacementDistance * direction.y,
                 kPlacementDrop - kPlacementDistance * direction.z);
    return glm::inverse(moved);
}

void VirtualDisplay::Update(float seconds)
{
    const QX::Camera* camera = m_core ? m_core->GetCamera() : nullptr;
    if (m_resetPending && camera)
    {
        const glm::vec3 eye = camera->GetPosition();
        glm::vec3 direction = camera->GetDirection();
        if (m_levelOnReset)
        {
            m_levelOnReset = false;
            glm::vec2 heading(direction.x, direction.y);
            // Looking straight up or down has no heading: the display keeps
            // facing the way it faced (the world's +y before any placement).
            if (glm::length(heading) <= 0.0f)
                heading = -glm::vec2(m_displayMatrix[2]);
            if (glm::length(heading) <= 0.0f)
                heading = glm::vec2(0.0f, 1.0f);
            heading /= glm::length(heading);
            direction = glm::vec3(heading, 0.0f);
        }
        m_displayMatrix = PlaceInFront(eye, direction, FacingUp(*camera, direction));
        m_promptAnchor = m_displayMatrix;
        if (m_handle)
        {
            m_handle->SetModelMatrix(m_displayMatrix * m_handleOffset);
            m_handle->m_enabled = true;
        }
        m_resetPending = false;
    }
    AnimateToolMenu(m_leftMenu, 5, seconds, false);
    AnimateToolMenu(m_rightMenu, 4, seconds, true);
}

void VirtualDisplay::AnimateToolMenu(ToolMenu& menu, int view, float seconds, bool right)
{
    const float step = Constants::transitionSpeed * seconds;
    if (menu.state == 1)
    {
        if (menu.progress < 1.0f)
        {
            menu.progress = std::min(menu.progress + step, 1.0f);
            LayoutToolMenu(menu, view, right);
        }
    }
    else if (menu.state == 0 && !m_hidden[view])
    {
        menu.progress -= step;
        if (!(menu.progress > 0.0f))
        {
            m_hidden[view] = true;
            menu.progress = 0.0f;
        }
        LayoutToolMenu(menu, view, right);
    }
}

void VirtualDisplay::LayoutToolMenu(const ToolMenu& menu, int view, bool right)
{
    const float R = m_size.x;
    const float H = m_size.y;
    const float m = 0.75f * H * m_aspect[view];
    const float x = m * (1.0f - static_cast<float>(menu.pivot));
    const float side = right ? kToolmenuSide * R : -kToolmenuSide * R;
    const float yaw = right ? -Constants::toolmenuAngle : Constants::toolmenuAngle;
    m_layout[view] = T(side, 0.0f, kToolmenuDepth) * Yaw(yaw) * T(-x, -H, 0.0f) *
                     glm::scale(glm::mat4(1.0f), glm::vec3(menu.progress)) * T(x, H, 0.0f);
}

void VirtualDisplay::Transition(ToolMenu& menu, int view, int32_t state, int32_t pivot)
{
    if (state == 1)
    {
        menu.progress = 0.0f;
        m_hidden[view] = false;
        menu.state = 1;
    }
    else if (state == 0)
    {
        menu.progress = 1.0f;
        menu.state = 0;
    }
    menu.pivot = pivot;
}

void VirtualDisplay::TransitionLeftToolMenu(int32_t state, int32_t pivot)
{
    Transition(m_leftMenu, 5, state, pivot);
}

void VirtualDisplay::TransitionRightToolMenu(int32_t state, int32_t pivot)
{
    Transition(m_rightMenu, 4, state, pivot);
}

float VirtualDisplay::GetToolMenuProgress(bool right) const
{
    return right ? m_rightMenu.progress : m_leftMenu.progress;
}

void VirtualDisplay::SetPromptHeight(float height, bool place)
{
    m_promptHeight = height;
    m_aspect[7] = Constants::confirmationPromptWidthMul * m_size.x * m_halfAngle / height;
    const float main = static_cast<float>(static_cast<int>(m_aspect[0] * static_cast<float>(kMainViewHeight)));
    CreateStorage(7, static_cast<int>(main * Constants::confirmationPromptWidthMul),
                  static_cast<int>(main * Constants::confirmationPromptWidthMul / m_aspect[7]), false);
    if (!place)
        return;
    m_promptPending = true;
    // The placement comes back to the main thread, which owns the camera and
    // the display, as the task's completion.
    std::weak_ptr<VirtualDisplay*> self = m_self;
    TaskManager::GetInstance()->AddTask(new TaskManager::Task([self](std::function<void()>& completion) {
        completion = [self]() {
            const std::shared_ptr<VirtualDisplay*> alive = self.lock();
            VirtualDisplay* display = alive ? *alive : nullptr;
            if (!display)
                return;
            const QX::Camera* camera = display->m_core ? display->m_core->GetCamera() : nullptr;
            if (camera)
                display->m_promptAnchor = PlaceInFront(camera->GetPosition(), camera->GetDirection(),
                                                       FacingUp(*camera, camera->GetDirection()));
            display->m_promptPending = false;
        };
    }));
}

void VirtualDisplay::TrigerFadeOut()
{
    m_fade.start = Now();
}

void VirtualDisplay::StartScaleTimer(bool primary)
{
    Timer& timer = primary ? m_primaryRadialScale : m_secondaryRadialScale;
    timer.start = Now();
    timer.elapsed = 0;
}

void VirtualDisplay::SetRadialTransform(const glm::mat4& transform, bool primary)
{
    m_radialTransform[primary ? 0 : 1] = transform;
}

glm::mat4 VirtualDisplay::GetRadialTransform(bool primary) const
{
    return m_radialTransform[primary ? 0 : 1];
}

void VirtualDisplay::SetSelectedRadial(int32_t section, bool primary)
{
    m_selectedRadial[primary ? 0 : 1] = section;
}

void VirtualDisplay::SetActiveRadialSections(bool primary, int32_t mask)
{
    m_activeRadialSections[primary ? 0 : 1] = mask;
}

int64_t VirtualDisplay::RadialScaleStart(bool primary) const
{
    return primary ? m_primaryRadialScale.start : m_secondaryRadialScale.start;
}

void VirtualDisplay::DrawPanel(const glm::mat4& viewProjection, const glm::mat4& world, int view,
                               const glm::vec2& size, float angle) const
{
    QX::FrameBuffer* buffer = GetFrameBuffer(view);
    if (!buffer || !buffer->GetColorTexture())
        return;
    const glm::mat4 wvp = viewProjection * world;
    if (m_displayProgram->u_WVP.location != -1)
        glUniformMatrix4fv(m_displayProgram->u_WVP.location, 1, GL_FALSE, &wvp[0][0]);
    buffer->BindTexture(0);
    if (m_displayProgram->u_texture.location != -1)
        glUniform1i(m_displayProgram->u_texture.location, 0);
    if (m_sizeUniform != -1)
        glUniform2f(m_sizeUniform, size.x, size.y);
    if (m_angleUniform != -1)
        glUniform1f(m_angleUniform, angle);
    const GLint position = m_displayProgram->a_pos;
    if (position != -1)
    {
        glEnableVertexAttribArray(static_cast<GLuint>(position));
        glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    }
    glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_INT, nullptr);
    if (position != -1)
        glDisableVertexAttribArray(static_cast<GLuint>(position));
    QX::FrameRateCounter* counter = QX::FrameRateCounter::GetInstance();
    counter->AddDrawCall();
    counter->AddTriangles(m_indexCount / 3);
}

void VirtualDisplay::AddMarkers(const glm::mat4& orientation, const glm::mat4& radial, int32_t active,
                                int32_t selected, bool markerView, float markerScale) const
{
    PrimativeMeshRenderer* renderer = m_core ? m_core->GetInstancedMeshRenderer() : nullptr;
    if (!renderer)
        return;
    const glm::vec3 centre(radial[3]);
    for (int section = 0; section < 8; ++section)
    {
        if ((active & (1 << section)) == 0)
            continue;
        bool isSelected = section == selected;
        // The marker views light the main direction for the diagonal ones.
        if (markerView && ((section == 0 && (selected == 4 || selected == 5)) ||
                           (section == 1 && (selected == 6 || selected == 7))))
            isSelected = true;
        const float k = isSelected ? markerScale : 1.0f;
        glm::mat4 marker(1.0f);
        for (int column = 0; column < 3; ++column)
            marker[column] = orientation[column] * k;
        const glm::vec3 position = centre + glm::vec3(orientation * glm::vec4(0.1f * SectionDirection(section), 0.0f));
        marker[3] = glm::vec4(position, 1.0f);
        renderer->AddInstance(marker, isSelected ? kMarkerSelected : kMarkerNormal);
    }
}

void VirtualDisplay::Draw(QX::Camera* camera, bool menuOpen, bool noStencil)
{
    const QX::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr;
    if (m_primaryController && m_secondaryController)
    {
        const glm::mat4 orientation = m_primaryController->GetOrientation();
        const glm::vec3 position = m_primaryController->GetPosition();
        m_wristAnchor = world ? world->PlaceInWorld(orientation, position)
                              : glm::translate(glm::mat4(1.0f), position) * orientation;
    }
    if (m_handle)
        m_displayMatrix = m_handle->GetModelMatrix() * m_handleOffsetInverse;
    if (!camera || !m_displayProgram || m_vertexBuffer == 0 || !m_displayProgram->Use())
        return;

    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glm::mat4 orientation[2];
    for (int hand = 0; hand < 2; ++hand)
    {
        glm::mat4 turned = m_radialTransform[hand];
        turned[3] = glm::vec4(0.0f);
        orientation[hand] = turned * Rotation(kQuarterTurn, glm::vec3(1.0f, 0.0f, 0.0f));
    }

    const int64_t now = Now();
    m_fade.elapsed = now - m_fade.start;
    const float alpha = m_fade.elapsed > kFadeMilliseconds ? 1.0f : static_cast<float>(m_fade.elapsed) * 0.002f;

    if (m_curvedUniform != -1)
        glUniform1i(m_curvedUniform, 0);
    if (!noStencil)
    {
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        glStencilMask(0xFF);
    }
    const float brightness = ConfigManager::GetFloatVariable("menuBrightness");
    const GLint colour = m_displayProgram->u_color.location;
    auto setColour = [colour](float r, float g, float b, float a) {
        if (colour != -1)
            glUniform4f(colour, r, g, b, a);
    };
    setColour(brightness, brightness, brightness, 1.0f);

    const glm::mat4 pv = camera->GetProjectionMatrix() * camera->GetViewMatrix();
    const float R = m_size.x;
    const float A = m_halfAngle;
    // What must stay in front: the prompt, the podium and the tool list.
    if (!m_hidden[7] && !m_promptPending)
        DrawPanel(pv, m_promptAnchor * m_layout[12], 7, glm::vec2(R, m_promptHeight),
                  Constants::confirmationPromptWidthMul * A);
    if (!m_hidden[6])
        DrawPanel(pv, m_displayMatrix * m_layout[9], 6, glm::vec2(R, Constants::viewerPodiumHeight),
                  Constants::viewerPodiumWidthMul * A);
    const bool anySideLocked = m_locked[2] || m_locked[3] || m_locked[4] || m_locked[5];
    if (!m_hidden[8] && (menuOpen || anySideLocked))
        DrawPanel(pv, m_displayMatrix * m_layout[8], 8, glm::vec2(R, Constants::toolmenuHeightNormal), 0.52f * A);
    if (!noStencil)
    {
        glStencilMask(0);
        glStencilFunc(GL_NOTEQUAL, 1, 0xFF);
    }

    setColour(brightness, brightness, brightness, alpha);
    if (menuOpen)
    {
        if (!m_hidden[0])
            DrawPanel(pv, m_displayMatrix * m_layout[0], 0, m_size, A);
        if (!m_hidden[1])
            DrawPanel(pv, m_displayMatrix * m_layout[1], 1, glm::vec2(R, Constants::navigationBarHeight),
                      Constants::navigationBarWidthMul * A);
    }
    const float sideAngle = Constants::toolbarWidthMul * A;
    if (menuOpen || m_locked[4] || m_locked[2])
    {
        if (!m_hidden[4])
            DrawPanel(pv, m_displayMatrix * m_layout[4], 4, glm::vec2(R, Constants::toolmenuHeightNormal), sideAngle);
        if (!m_hidden[2])
            DrawPanel(pv, m_displayMatrix * m_layout[2], 2, glm::vec2(R, Constants::toolbarHeight), sideAngle);
    }
    if (menuOpen || m_locked[5] || m_locked[3])
    {
        if (!m_hidden[5])
            DrawPanel(pv, m_displayMatrix * m_layout[5], 5, glm::vec2(R, Constants::toolmenuHeightNormal), sideAngle);
        if (!m_hidden[3])
            DrawPanel(pv, m_displayMatrix * m_layout[3], 3, glm::vec2(R, Constants::toolbarHeight), sideAngle);
    }
    if (!m_hidden[9] && m_primaryController && m_secondaryController)
    {
        setColour(brightness, brightness, brightness, 1.0f);
        DrawPanel(pv, m_wristAnchor * m_layout[10], 9, m_wristSize, m_wristHalfAngle);
    }

    if (m_curvedUniform != -1)
        glUniform1i(m_curvedUniform, 1);
    // The radial menus and their markers: the secondary hand's, then the
    // primary's.
    struct Radial
    {
        int panel;
        int markers;
        int hand;
        bool primary;
        float markerScale;
    };
    const Radial radials[2] = {{10, 12, 1, false, 1.1f}, {11, 13, 0, true, 1.25f}};
    // The growth of a hand's radial menu: 0 to 1 over 200 ms.
    auto growth = [&](const Radial& radial) {
        const int64_t since = std::min<int64_t>(now - RadialScaleStart(radial.primary), kRadialGrowMilliseconds);
        return static_cast<float>(since) * 0.005f;
    };
    auto grown = [&](const Radial& radial) {
        return orientation[radial.hand] * glm::scale(glm::mat4(1.0f), glm::vec3(growth(radial)));
    };
    auto present = [&](const Radial& radial) {
        return radial.primary ? m_primaryController != nullptr : m_secondaryController != nullptr;
    };
    for (const Radial& radial : radials)
    {
        if (!present(radial) || m_hidden[radial.panel])
            continue;
        const float s = growth(radial);
        setColour(1.0f, 1.0f, 1.0f, 1.0f);
        DrawPanel(pv,
                  m_radialTransform[radial.hand] * glm::scale(glm::mat4(1.0f), glm::vec3(0.65f * s)) *
                      m_layout[11],
                  radial.panel, Constants::radialmenu_size, Constants::radialmenu_max_angle);
        AddMarkers(grown(radial), m_radialTransform[radial.hand], m_activeRadialSections[radial.hand],
                   m_selectedRadial[radial.hand], false, 1.1f);
    }
    for (const Radial& radial : radials)
        if (present(radial) && !m_hidden[radial.markers])
            AddMarkers(grown(radial), m_radialTransform[radial.hand], m_activeRadialSections[radial.hand],
                       m_selectedRadial[radial.hand], true, radial.markerScale);

    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    if (!noStencil)
    {
        glStencilMask(0xFF);
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
    }
}

void VirtualDisplay::DrawCursor(int view)
{
    QX::FrameBuffer* buffer = GetFrameBuffer(view);
    if (!buffer || !m_spriteProgram || !m_quad)
        return;
    int width = 0;
    int height = 0;
    buffer->GetSize(width, height);
    if (width <= 0 || height <= 0)
        return;
    for (int hand = 0; hand < 2; ++hand)
    {
        if (m_cursorHidden[view][hand] || !m_spriteProgram->Use())
            continue;
        if (m_cursorTexture)
            m_cursorTexture->Bind(0);
        const glm::vec2 at = m_cursorPositions[view][hand];
        glm::mat3 sprite(1.0f);
        sprite[0] = glm::vec3(20.0f / static_cast<float>(width), 0.0f, 0.0f);
        sprite[1] = glm::vec3(0.0f, 20.0f / static_cast<float>(height), 0.0f);
        sprite[2] = glm::vec3(at.x, at.y, 1.0f);
        const glm::mat4 identity(1.0f);
        if (m_spriteProgram->u_local2dTransform.location != -1)
            glUniformMatrix3fv(m_spriteProgram->u_local2dTransform.location, 1, GL_FALSE, &sprite[0][0]);
        if (m_spriteProgram->u_WVP.location != -1)
            glUniformMatrix4fv(m_spriteProgram->u_WVP.location, 1, GL_FALSE, &identity[0][0]);
        if (m_spriteProgram->u_color.location != -1)
            glUniform4f(m_spriteProgram->u_color.location, 1.0f, 1.0f, 1.0f, 1.0f);
        if (m_spriteProgram->u_texture.location != -1)
            glUniform1i(m_spriteProgram->u_texture.location, 0);
        if (m_spriteProgram->u_time.location != -1)
            glUniform1f(m_spriteProgram->u_time.location, 0.0f);
        m_quad->Draw(m_spriteProgram);
    }
}
