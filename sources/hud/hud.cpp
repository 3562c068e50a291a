/*
 * Shows the head-up display: panels from a GUI template, a timed message, a text for one frame, a
 * fade to black and a scale bar. Update advances the voice meter, the pose and the layout;
 * PreDrawGUI then switches panels by the current conditions and, when needed, paints them into an
 * off-screen framebuffer. Draw places that picture and the separate text textures as rectangles in
 * front of the viewer, through the scene's geometry renderer. Timed items share one millisecond
 * clock and hold a start and a duration. Without the template the panels and texts stay away, but
 * the fade and the scale bar still work.
 */
#include "hud/hud.h"

#include <algorithm>
#include <cstdio>
#include <regex>

#include <epoxy/gl.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/flipmenu/flipmenu.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guilayoutcontext.h"
#include "qxframework/qxgui/guitrianglemesh.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxtimer.h"
#include "statesync/worldstate.h"
#include "vrselector/vrselector.h"

namespace
{
// The panels hidden until their condition shows them.
const char* const kHiddenAtStart[] = {"MicOffIcon",     "GrabToMove",      "ProgressBar",   "ProgressBarOverlay",
                                      "AvatarInMirror", "AvatarTextPanel", "WarningPanel",  "RecordingPanel",
                                      "VoiceControl",   "HudTextPanel"};
// The level meter, tallest in the middle.
const float kMeterFactors[5] = {2.0f, 5.0f, 9.0f, 5.0f, 2.0f};
// A recording whose microphone never reached this stays under a warning.
const int32_t kHeardAmplitude = 390;

// Pixels on each side of the text, so ShowFrameText adds it twice to both dimensions.
constexpr int kFrameTextMargin = 20;
// World units of half extent per pixel: a texture 400 pixels wide reaches 0.2 to each side, 0.4 in
// all.
constexpr float kFrameTextScale = 0.0005f;
const glm::vec4 kFrameTextBackground(0.08f, 0.08f, 0.1f, 0.9f);

// Gives -1 when there is no text engine, and callers pass that on as the style.
int StyleIndex(const char* name)
{
    TextEngine* text = TextEngine::GetInstance();
    return text ? text->GetFontStyleIndex(name) : -1;
}
} // namespace

// The clock must be in place before the origin is read through it. The texture manager must
// already exist, as its instance is used without a test.
HUD::HUD(Core* core) : m_core(core)
{
    m_clock = [] { return QX::GetTimeMilliseconds(); };
    m_origin = m_clock();
    m_fadeTexture = QX::Texture::Create();
    m_warningIcon = QX::TextureManager::GetInstance()->GetTexture("warningIconRed.pvr", true);
    m_scaleBar.reset(new HUDScaleBar());
}

HUD::~HUD() = default;

void HUD::Init(int width, int height, int dotsPerInchX, int dotsPerInchY)
{
    m_frameBuffer.reset(new QX::FrameBuffer());
    // Made when the panels are first drawn: most runs show none.
    m_frameBuffer->CreateOnFirstUse(width, height, true, true, true, true);
    m_dotsPerInch = glm::ivec2(dotsPerInchX, dotsPerInchY);
    // A failed load leaves m_root null. The element helpers test for that, so later calls do
    // nothing instead of failing.
    m_root.reset(GUILoader::GetInstance()->LoadDOC("HUDTemplate.xml"));
    if (!m_root)
    {
        Print(PRINT_ERROR, "HUDTemplate.xml cannot be read: the head-up display shows nothing");
        return;
    }
    for (const char* name : kHiddenAtStart)
        SetVisible(name, false);
    // A first layout with no time passed gives the elements their sizes before the first frame;
    // ShowText reads the root's size to place its panel.
    Update(0.0f);
}

// Start times taken from the old clock mean nothing on the new one, so the origin and the starts
// are reset together and Now begins again at 0.
void HUD::SetClock(const std::function<uint64_t()>& clock)
{
    m_clock = clock;
    m_origin = m_clock();
    m_messageStart = m_textStart = m_avatarStart = 0;
}

int32_t HUD::Now() const
{
    // Milliseconds since m_origin. The signed 32-bit count covers about 24.8 days.
    return static_cast<int32_t>(m_clock() - m_origin);
}

// An unknown name or an unloaded template is ignored, so a template may leave panels out.
void HUD::SetVisible(const char* name, bool visible)
{
    if (GUIElement* element = m_root ? m_root->FindElement(name) : nullptr)
        element->m_visible = visible;
}

bool HUD::IsVisible(const char* name)
{
    GUIElement* element = m_root ? m_root->FindElement(name) : nullptr;
    return element && element->m_visible;
}

// The cast also yields null for an element that is not a label, which is then left alone.
void HUD::SetLabel(const char* name, const std::string& text)
{
    if (GUILabel* label = dynamic_cast<GUILabel*>(m_root ? m_root->FindElement(name) : nullptr))
        label->m_text = text;
}

bool HUD::VirtualDisplay() const
{
    return m_core && m_core->GetVRSelector() && m_core->GetVRSelector()->ShouldUseVirtualDisplay();
}

// Read by both PreDrawGUI and Draw, so that the panels painted and the decision to show them
// follow the same rules. Any engine part that is absent turns its condition off.
HUD::Conditions HUD::ReadConditions() const
{
    Conditions c;
    const bool virtualDisplay = VirtualDisplay();
    if (m_core)
    {
        MultiplayerClient* client = m_core->GetMultiplayerClient();
        c.micOff = client && client->GetIsMuted() && virtualDisplay;
        FlipMenu* flip = m_core->GetFlipMenu();
        StateSync::WorldState* world = m_core->GetWorldState();
        c.grab = flip && flip->GetIsGrabMoveEnabled() && virtualDisplay && !(world && world->IsMirrorModeEnabled());
        NarrationPlayer* narration = m_core->GetNarrationPlayer();
        c.recording = narration && narration->GetState() == 1;
    }
    c.listening = m_listening;
    const int32_t now = Now();
    // Comparing the elapsed time avoids the overflow that start plus duration could have with a
    // very long duration. The end is exclusive: started at 1000 for 2000 ms, the text is active at
    // 2999 and gone at 3000. A duration of 0 is never active.
    c.textActive = now - m_textStart < m_textDuration;
    c.messageActive = now - m_messageStart < m_messageDuration;
    c.avatarActive = now - m_avatarStart < m_avatarDuration;
    return c;
}

// Writes minutes and two-digit seconds inside the text engine's colour markup, with a new colour
// from 60 seconds and bold from 90. 75 gives "<c#E89C38FF>1:15</c>" and 95 gives
// "<b><c#780000FF>1:35</c></b>".
std::string HUD::TimestampText(int32_t seconds)
{
    const char* colour = seconds >= 90 ? "780000FF" : seconds >= 60 ? "E89C38FF" : "EEEEEEFF";
    const char* open = seconds >= 90 ? "<b>" : "";
    const char* close = seconds >= 90 ? "</b>" : "";
    char text[96];
    std::snprintf(text, sizeof(text), "%s<c#%s>%d:%02d</c>%s", open, colour, seconds / 60, seconds % 60, close);
    return text;
}

std::string HUD::MicrophoneName(const std::string& deviceName)
{
    std::smatch match;
    // The closing parenthesis is optional, so a name that was cut short still works: "Microphone
    // (USB Audio)" gives "USB Audio" and "Microphone (USB Au" gives "USB Au". A name without an
    // opening parenthesis is returned whole.
    if (!std::regex_search(deviceName, match, std::regex("\\(.*\\)?")))
        return deviceName;
    std::string part = match.str().substr(1);
    if (!part.empty() && part.back() == ')')
        part.pop_back();
    return part;
}

// Held between 10 and 90 so that a bar neither vanishes in silence nor outgrows the panel. At
// level 4 the factors 2, 5 and 9 give 10 (raised from 8), 20 and 36.
float HUD::MeterBarHeight(float level, float factor)
{
    return std::min(std::max(level * factor, 10.0f), 90.0f);
}

void HUD::Update(float dt)
{
    // A frame text lives for the frame that set it; tools set it after this.
    m_frameTextShown = false;
    if (!m_root)
        return;
    if (m_listening)
    {
        AudioScene* audio = m_core ? m_core->GetAudioScene() : nullptr;
        const float level =
            std::max(static_cast<float>(audio ? audio->GetCaptureAmplitude() : 0), 1.0f) * 0.01f;
        // The meter jumps up at once but falls gradually, at twice its level per second, within 15
        // and 300. From level 100 a step of 0.01 s takes off 2; below 7.5 the lower limit keeps it
        // from creeping.
        if (m_voiceLevel > level)
            m_voiceLevel -= dt * std::min(std::max(2.0f * m_voiceLevel, 15.0f), 300.0f);
        else
            m_voiceLevel = level;
        for (int i = 1; i <= 5; ++i)
        {
            GUIElement* bar = m_root->FindElement("bar" + std::to_string(i));
            if (!bar)
                continue;
            const float h = MeterBarHeight(m_voiceLevel, kMeterFactors[i - 1]);
            // Half the height goes above the anchor line and half below, so the bar grows both
            // ways: a height of 36 starts at -18.
            bar->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, -h / 2.0f);
            bar->SetConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_PT, h);
        }
    }
    if (const QX::Camera* camera = m_core ? m_core->GetCamera() : nullptr)
    {
        const glm::mat4& view = camera->GetViewMatrix();
        // An identity pose means none has been taken yet. The first view is then adopted directly,
        // as the display would otherwise swing in from the identity direction. On a plain screen
        // it is locked to the view.
        if (m_pose == glm::mat4(1.0f) || !VirtualDisplay())
        {
            m_pose = view;
        }
        else
        {
            // The headset's HUD follows head turns with a time constant of
            // 0.2 s.
            const float t = std::min(std::max(5.0f * dt, 0.0f), 1.0f);
            glm::quat from = glm::quat_cast(glm::mat3(m_pose));
            // A matrix with no usable rotation would make the normalisation divide by zero, so the
            // identity stands in; glm takes w first.
            from = glm::length(from) > 0.0f ? glm::normalize(from) : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
            const glm::quat to = glm::normalize(glm::quat_cast(glm::mat3(view)));
            // The share of the remaining turn made in this frame: 0.1 at a step of 0.02 s, all of
            // it from 0.2 s up. The result holds rotation only, which is enough because Draw takes
            // the position from elsewhere.
            m_pose = glm::mat4_cast(glm::slerp(from, to, t));
        }
    }
    int width = 0;
    int height = 0;
    if (m_frameBuffer)
        m_frameBuffer->GetSize(width, height);
    GUILayoutContext context;
    // The layout runs from -1 to 1 vertically, which fits the projection in RedrawPanels that
    // scales only the horizontal axis.
    context.halfHeight = 1.0f;
    context.aspect = static_cast<float>(width) / static_cast<float>(std::max(height, 1));
    context.widthPixels = width;
    context.heightPixels = height;
    // A point is 1/72 inch, so 144 dots per inch give 0.5 points per pixel. The lower bound of 1
    // guards against an unset density.
    context.pointsPerPixelX = 72.0f / static_cast<float>(std::max(m_dotsPerInch.x, 1));
    context.pointsPerPixelY = 72.0f / static_cast<float>(std::max(m_dotsPerInch.y, 1));
    m_root->Layout(context, dt, true);
}

// Runs only while recording, from PreDrawGUI. Once the microphone has been heard the flag stays
// set, so later silence does not bring the warning back.
void HUD::UpdateRecordingPanel()
{
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    AudioScene* audio = m_core ? m_core->GetAudioScene() : nullptr;
    const int32_t seconds = narration ? static_cast<int32_t>(narration->GetElapsedSeconds()) : 0;
    if (!m_microphoneHeard && audio && audio->GetCaptureAmplitude() >= kHeardAmplitude)
        m_microphoneHeard = true;
    // The speaker gets time to begin: seconds are whole, so the warning is first decided at 6.
    if (seconds > 5)
        SetVisible("WarningPanel", !m_microphoneHeard);
    SetLabel("Timestamp", TimestampText(seconds));
}

void HUD::PreDrawGUI()
{
    if (!m_root || !m_frameBuffer)
        return;
    const Conditions c = ReadConditions();
    // The visibility tests beside the conditions matter when a condition ends: the panel is still
    // marked visible, so one more redraw wipes it from the picture. The timed message is not
    // listed because it has a texture of its own and is not part of this picture.
    const bool dirty = c.micOff != IsVisible("MicOffIcon") || c.grab != IsVisible("GrabToMove") || c.recording ||
                       IsVisible("RecordingPanel") || m_progressShown || c.listening || IsVisible("VoiceControl") ||
                       c.textActive || IsVisible("HudTextPanel") || m_textChanged || c.avatarActive ||
                       IsVisible("AvatarInMirror") || m_avatarChanged;
    if (!dirty)
        return;
    m_textChanged = m_avatarChanged = false;
    // Voice control takes the text panel's place while listening. The text's time runs on
    // meanwhile.
    SetVisible("HudTextPanel", c.textActive && !c.listening);
    SetVisible("VoiceControl", c.listening);
    SetVisible("AvatarInMirror", c.avatarActive);
    SetVisible("AvatarTextPanel", c.avatarActive);
    SetLabel("PreviewText", "Avatar Preview");
    if (c.listening)
    {
        AudioDeviceSelector* devices = m_core ? m_core->GetAudioDeviceSelector() : nullptr;
        const std::string name = MicrophoneName(devices ? devices->GetCurrentInputDeviceName() : std::string());
        TextEngine* text = TextEngine::GetInstance();
        SetLabel("MicDevice", text ? text->GetWordWrappedString(name, 590, StyleIndex("Large")) : name);
    }
    SetVisible("MicOffIcon", c.micOff);
    SetVisible("GrabToMove", c.grab);
    SetVisible("RecordingPanel", c.recording);
    if (c.recording)
    {
        UpdateRecordingPanel();
    }
    else
    {
        // Each recording must prove its microphone anew; a flag left from the last one would
        // suppress the warning.
        m_microphoneHeard = false;
        SetVisible("WarningPanel", false);
    }
    if (m_progressShown)
    {
        if (GUIElement* bar = m_root->FindElement("ProgressBar"))
            bar->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_REL, 50.0f);
        if (GUIElement* overlay = m_root->FindElement("ProgressBarOverlay"))
            overlay->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_REL, 49.0f);
    }
    RedrawPanels();
}

// Paints the visible panels into the framebuffer that Draw later shows as a texture. The caller
// must have checked the root and the framebuffer.
void HUD::RedrawPanels()
{
    int width = 0;
    int height = 0;
    m_frameBuffer->GetSize(width, height);
    // Neither is switched back on here, so drawing that follows must set the culling and depth
    // test it needs.
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    GLint viewport[4] = {0, 0, 0, 0};
    // The viewport and the target are saved before Bind, because the frame may be going to a
    // framebuffer other than the window's.
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_savedFrameBuffer);
    m_frameBuffer->Bind();
    glViewport(0, 0, width, height);
    // Zero alpha keeps the scene visible wherever no panel is painted.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (TextEngine* text = TextEngine::GetInstance())
    {
        text->SetScreenSize(width, height);
        text->SetDPI(m_dotsPerInch.x, m_dotsPerInch.y);
    }
    glm::mat4 viewProjection(1.0f);
    // Squeezes the wider axis to fit: for 1600 by 800 the factor is 0.5, so horizontal positions
    // from -2 to 2 land on -1 to 1.
    viewProjection[0][0] = static_cast<float>(height) / static_cast<float>(std::max(width, 1));
    m_root->Draw(viewProjection, true);
    // Text must be flushed while the panel framebuffer is still bound, or it would end up in
    // another target.
    if (TextEngine* text = TextEngine::GetInstance())
        text->Flush();
    m_frameBuffer->Unbind();
    // Unbind need not return to the target that was active before, so that one is bound again
    // explicitly.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_savedFrameBuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    ++m_redraws;
}

// Queues one textured rectangle facing the viewer. The left and right edges are distances along
// the right axis from the centre, so they need not be symmetric; the height always is.
void HUD::AddRectangle(const std::shared_ptr<QX::Texture>& texture, const glm::ivec2& pixels,
                       const glm::vec3& centre, const glm::vec3& right, const glm::vec3& up, float left,
                       float rightEdge, float halfHeight, bool topRowFirst)
{
    GeometryRenderer* renderer = m_core ? m_core->GetGeometryRenderer() : nullptr;
    if (!renderer || !texture)
        return;
    // Rendered textures hold their bottom row first, pictures read from files
    // their top row: the plane's first corner (the texture's first texel) is
    // the lower or the upper left, so the picture stands upright.
    const glm::vec3 lowerLeft = centre + left * right - halfHeight * up;
    // With edges -2 and 2 and a half height of 1, a rendered texture starts at (-2, -1) and runs 2
    // upwards, a picture from a file starts at (-2, 1) and runs 2 downwards.
    const glm::vec3 first = topRowFirst ? lowerLeft + 2.0f * halfHeight * up : lowerLeft;
    const glm::vec3 down = topRowFirst ? -2.0f * halfHeight * up : 2.0f * halfHeight * up;
    // The plane program multiplies the texture by the first vertex's colour.
    const glm::ivec4 white(255);
    // Three corners fix the plane: the first, the one along the texture's width and the one along
    // its height. Their order decides how the texture lies, and the texture is set before the
    // plane is closed.
    renderer->AddVertex(first, 0.0f, white);
    renderer->AddVertex(first + (rightEdge - left) * right, 0.0f, white);
    renderer->AddVertex(first + down, 0.0f, white);
    renderer->SetQuadTexture(texture, pixels, pixels / 2);
    renderer->EndAlphaPlanes(true);
}

void HUD::Draw()
{
    if (!m_core)
        return;
    // First, so that the panels and messages stay readable over the dark.
    if (m_fadeOpacity > 0.0f)
        DrawFade(m_fadeOpacity);
    if (!m_root)
        return;
    const Conditions c = ReadConditions();
    // Handled before the early return below, so a frame text shows even when no panel or message
    // is active.
    if (m_frameTextShown && m_frameTextTexture)
    {
        const QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
        const glm::vec3 pivot = world ? world->GetAnchorInWorld() : m_core->GetCamera()->GetPosition();
        const glm::mat3 axes = glm::transpose(glm::mat3(m_pose));
        const float sx = static_cast<float>(m_frameTextSize.x) * kFrameTextScale;
        const float sy = static_cast<float>(m_frameTextSize.y) * kFrameTextScale;
        // Below the timed message, so that both can be read at once.
        const glm::vec3 centre = pivot + 0.5f * -axes[2] - 0.06f * axes[1];
        AddRectangle(m_frameTextTexture, m_frameTextSize, centre, axes[0], axes[1], -sx, sx, sy);
    }
    const bool panel = m_progressShown || c.micOff || c.grab || c.recording || c.listening || c.textActive ||
                       c.avatarActive;
    if (!panel && !c.messageActive)
        return;
    // The panel picture is about 16:9 in both cases. On a screen it sits close, with a half height
    // of 0.05 at distance 0.1 (ratio 0.5). In a headset it is larger but farther away, 0.25 at 0.7
    // (about 0.36), and so takes up less of the view.
    const bool large = VirtualDisplay() && panel;
    const float halfWidth = large ? 0.444f : 0.0889f;
    const float halfHeight = large ? 0.25f : 0.05f;
    const float distance = large ? 0.7f : 0.1f;
    const QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
    const glm::vec3 pivot = world ? world->GetAnchorInWorld() : m_core->GetCamera()->GetPosition();
    // The pose is a view matrix: its rows are the viewer's axes.
    const glm::mat3 axes = glm::transpose(glm::mat3(m_pose));
    const glm::vec3 right = axes[0];
    const glm::vec3 up = axes[1];
    const glm::vec3 forward = -axes[2];
    if (c.messageActive)
    {
        const float sx = static_cast<float>(m_messageSize.x) * m_messageScale;
        const float sy = static_cast<float>(m_messageSize.y) * m_messageScale;
        const glm::vec3 centre = pivot + 0.5f * forward;
        AddRectangle(m_messageTexture, m_messageSize, centre, right, up, -sx, sx, sy);
        // The icon is a square as high as the message, joined to its left edge. With half extents
        // 0.3 and 0.05 it spans -0.4 to -0.3. It is read from a file, hence the top row first.
        if (m_warningIcon)
            AddRectangle(m_warningIcon, glm::ivec2(static_cast<int>(m_warningIcon->width), static_cast<int>(m_warningIcon->height)),
                         centre, right, up, -sx - 2.0f * sy, -sx, sy, true);
        // A message normally hides the panels; only a running progress bar keeps them in the
        // picture behind it.
        if (!m_progressShown)
            return;
    }
    if (!panel || !m_frameBuffer)
        return;
    int width = 0;
    int height = 0;
    m_frameBuffer->GetSize(width, height);
    AddRectangle(m_frameBuffer->GetColorTexture(), glm::ivec2(width, height), pivot + distance * forward, right, up,
                 -halfWidth, halfWidth, halfHeight);
}

// Returns the start time on the HUD's clock, also when there is no template and nothing is shown.
// A new text replaces the current one and its time.
int32_t HUD::ShowText(const std::string& text, int32_t durationMs, const glm::vec2& position, int32_t labelFlag)
{
    const int32_t now = Now();
    if (!m_root)
        return now;
    if (GUILabel* label = dynamic_cast<GUILabel*>(m_root->FindElement("HudText")))
        label->SetTextAndFlag(text, labelFlag != 0);
    TextEngine* engine = TextEngine::GetInstance();
    const glm::ivec2 size =
        (engine ? engine->GetTextSize(text, glm::ivec4(255), StyleIndex("Heading1")) : glm::ivec2(0)) +
        glm::ivec2(100);
    // Half size over units per pixel is half the root's pixels.
    const glm::vec2 rootPoints = 2.0f * m_root->GetDimensionsInPixels() * m_root->GetPointsPerPixel();
    if (GUIElement* panel = m_root->FindElement("HudTextPanel"))
    {
        // Centred, then moved by a fraction of the root's width: with a root of 1000, a panel of
        // 300 and a position of 0.1, the left edge is 350 + 100 = 450.
        panel->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT,
                             (rootPoints.x - static_cast<float>(size.x)) * 0.5f + rootPoints.x * position.x);
        panel->SetConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_PT, static_cast<float>(size.x));
        // Tops count downwards while the position counts upwards, so the offset is subtracted: a
        // root of 500, a panel of 100 and a position of 0.2 give 200 - 100 = 100.
        panel->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT,
                             (rootPoints.y - static_cast<float>(size.y)) * 0.5f - rootPoints.y * position.y);
        panel->SetConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_PT, static_cast<float>(size.y));
    }
    m_textStart = now;
    m_textDuration = durationMs;
    m_textChanged = true;
    return now;
}

int32_t HUD::ShowText(const std::string& text, int32_t durationMs, int32_t labelFlag)
{
    return ShowText(text, durationMs, glm::vec2(0.0f), labelFlag);
}

// Must be called in every frame that should show the text, and after Update, which clears the
// flag.
void HUD::ShowFrameText(const std::string& text)
{
    m_frameText = text;
    m_frameTextShown = true;
    // The same text set frame after frame reuses its texture. Without a texture the rendering is
    // tried again, even for an unchanged text.
    if (m_frameTextTexture && text == m_frameTextRendered)
        return;
    TextEngine* engine = TextEngine::GetInstance();
    const int style = StyleIndex("Large");
    m_frameTextSize = (engine ? engine->GetTextSize(text, glm::ivec4(255), style) : glm::ivec2(0)) +
                      glm::ivec2(2 * kFrameTextMargin);
    LabelTextureFactory* factory = m_core ? m_core->GetLabelTextureFactory() : nullptr;
    m_frameTextTexture = factory ? factory->GetLabelTexture(text, glm::vec4(255.0f), kFrameTextBackground, style,
                                                            m_frameTextSize, true)
                                 : nullptr;
    m_frameTextRendered = text;
}

// Returns a reference, so the empty answer needs a string that outlives the call.
const std::string& HUD::GetFrameText() const
{
    static const std::string none;
    return m_frameTextShown ? m_frameText : none;
}

// Goes by time alone: it stays true while voice control hides the panel.
bool HUD::IsShowingText() const
{
    return Now() - m_textStart < m_textDuration;
}

// Also stores the size and scale that Draw uses for the message, so the texture made here must
// become the current message. The 20 extra pixels leave a margin of 10 on each side.
std::shared_ptr<QX::Texture> HUD::RenderMessage(const std::string& text, const glm::vec4& background)
{
    TextEngine* engine = TextEngine::GetInstance();
    const int style = StyleIndex("Large");
    const glm::ivec2 size = (engine ? engine->GetTextSize(text, glm::ivec4(255), style) : glm::ivec2(0)) + glm::ivec2(20);
    LabelTextureFactory* factory = m_core ? m_core->GetLabelTextureFactory() : nullptr;
    m_messageSize = size;
    m_messageScale = 0.0005f;
    return factory ? factory->GetLabelTexture(text, glm::vec4(255.0f), background, style, size, true) : nullptr;
}

int32_t HUD::ShowTimedMessage(const std::string& text, int32_t durationMs)
{
    m_messageTexture = RenderMessage(text, glm::vec4(0.235f, 0.0f, 0.0f, 0.1f));
    m_messageText = text;
    // Read after the texture is made, so the time spent on rendering does not shorten the message.
    m_messageStart = Now();
    m_messageDuration = durationMs;
    return m_messageStart;
}

// Changes the text and background but keeps the start and duration: the message still ends when it
// would have, and one that has already expired stays hidden.
void HUD::ReplaceTimedMessage(const std::string& text)
{
    m_messageTexture = RenderMessage(text, glm::vec4(0.05f, 0.1f, 0.125f, 1.0f));
    m_messageText = text;
}

std::string HUD::GetTimedMessage() const
{
    return Now() - m_messageStart < m_messageDuration ? m_messageText : std::string();
}

void HUD::ShowAvatarPreview(int32_t durationMs)
{
    m_messageScale = 0.0005f;
    if (GUITriangleMesh* mirror = dynamic_cast<GUITriangleMesh*>(m_root ? m_root->FindElement("AvatarInMirror") : nullptr))
    {
        const int argb = ConfigManager::GetIntVariable("avatarColorARGB");
        // The alpha byte is dropped: 0xFF336699 gives red 51, green 102 and blue 153.
        mirror->SetColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
        AudioScene* audio = m_core ? m_core->GetAudioScene() : nullptr;
        // The mesh gets a pointer and not a value, so it can follow the live amplitude; what it
        // points to must stay valid for as long as the mesh uses it.
        mirror->m_amplitudeSource = audio ? audio->GetCaptureAmplitudePtr() : nullptr;
        // Created on the first preview and reused by later ones.
        if (!mirror->GetRenderer(0))
            mirror->AddRenderer(new GeometryRenderer(0), 0);
        QX::Camera* camera = m_core ? m_core->GetCamera() : nullptr;
        if (QX::SceneRenderer* renderer = mirror->GetRenderer(0))
            renderer->SetViewSource(camera);
        AvatarManager* avatars = m_core ? m_core->GetAvatarManager() : nullptr;
        // The avatar renderer joins in slot 1 only when user 0 has an avatar; slot 0 is drawn
        // either way.
        if (avatars && avatars->HasUserAvatar(0))
        {
            mirror->AddRenderer(avatars, 1);
            avatars->SetViewSource(camera);
        }
    }
    m_avatarStart = Now();
    m_avatarDuration = durationMs;
    m_avatarChanged = true;
}

// Has no duration: the bar stays, and keeps PreDrawGUI redrawing, until HideProgressBar.
void HUD::ShowProgressBar()
{
    m_progressShown = true;
    SetVisible("ProgressBar", true);
    SetVisible("ProgressBarOverlay", true);
}

void HUD::HideProgressBar()
{
    m_progressShown = false;
    SetVisible("ProgressBar", false);
    SetVisible("ProgressBarOverlay", false);
    // Emptied so that the next bar does not open with the last one's progress.
    if (GUIElement* value = m_root ? m_root->FindElement("ProgressValue") : nullptr)
        value->SetConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_REL, 0.0f);
}

void HUD::SetProgress(float fraction)
{
    // A late report after the bar was hidden would otherwise undo the reset in HideProgressBar.
    if (!m_progressShown)
        return;
    // Relative widths are percentages, so 0.25 becomes 25. The fraction is not limited here;
    // callers keep it from 0 to 1.
    if (GUIElement* value = m_root ? m_root->FindElement("ProgressValue") : nullptr)
        value->SetConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_REL, fraction * 100.0f);
}

// Stretches a single black pixel, whose alpha is the opacity, across the view. Unlike the texts,
// it needs the VR world transform and draws nothing without it.
void HUD::DrawFade(float alpha)
{
    GeometryRenderer* renderer = m_core ? m_core->GetGeometryRenderer() : nullptr;
    const QX::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr;
    if (!renderer || !world || !m_fadeTexture)
        return;
    // Limited before the cast, because converting a float outside the byte's range is undefined.
    // 0.5 gives 127.
    const uint8_t pixel[4] = {0, 0, 0, static_cast<uint8_t>(std::min(std::max(alpha, 0.0f), 1.0f) * 255.0f)};
    m_fadeTexture->Bind(0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // The texture has no mip levels, and OpenGL's default minifying filter would treat it as
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_fadeTexture->Unbind();
    // The pixel was uploaded directly through OpenGL, so the size fields are set by hand.
    m_fadeTexture->width = m_fadeTexture->height = 1;
    // Takes the camera's current view and not m_pose: a fade that trailed behind head turns would
    // leave an edge of the scene uncovered.
    const glm::mat3 axes = glm::transpose(glm::mat3(m_core->GetCamera()->GetViewMatrix()));
    const glm::vec3 centre = world->GetAnchorInWorld() - 0.1f * axes[2];
    // Half extents of 0.3 at distance 0.1 cover about 71 degrees to each side.
    AddRectangle(m_fadeTexture, glm::ivec2(1), centre, axes[0], axes[1], -0.3f, 0.3f, 0.3f);
}

// The value holds until the next call, and Draw applies it in every picture until then.
void HUD::SetFadeOpacity(float opacity)
{
    // Not a number counts as no fade.
    m_fadeOpacity = opacity > 0.0f ? std::min(opacity, 1.0f) : 0.0f;
}

// Metres per unit. An unrecognised unit gives 1, as does a volume without a unit; only the flag
// tells the two apart, and the pointer may be null if the caller does not care.
float HUD::UnitFactor(const std::string& unit, bool* inVoxels)
{
    if (inVoxels)
        *inVoxels = unit.empty() || unit == "??";
    if (unit == "nm")
        return 1e-9f;
    // Greek mu, the micro sign in UTF-8 and in Latin-1, and the ASCII form.
    if (unit == "\xCE\xBCm" || unit == "\xC2\xB5m" || unit == "\xB5m" || unit == "um")
        return 1e-6f;
    if (unit == "mm")
        return 0.001f;
    if (unit == "cm")
        return 0.01f;
    return 1.0f;
}

bool HUD::NeedsContrast(int skyboxId, int argb)
{
    const int red = (argb >> 16) & 0xFF;
    const int green = (argb >> 8) & 0xFF;
    const int blue = argb & 0xFF;
    // Compares squared lengths to spare the root: 25600 is 160 squared. Pure green (65025) passes,
    // a grey of 90 in each channel (24300) does not.
    return skyboxId == -2 && red * red + green * green + blue * blue > 25600;
}

void HUD::UpdateScaleBar()
{
    BaseProject* project = m_core ? m_core->GetProject() : nullptr;
    VoxelProject* voxels = BaseProject::ToVoxelProject(project);
    // The order matters: the project is dereferenced only after the voxel project is known to
    // exist.
    if (!voxels || voxels->GetPathToProjectFile() == L"null" || !project->GetTransformation())
    {
        m_scaleBar->Clear();
        return;
    }
    bool inVoxels = false;
    const float factor = UnitFactor(voxels->GetProjectUnit(), &inVoxels);
    ITransformation* transformation = project->GetTransformation();
    const QX::Camera* camera = m_core->GetCamera();
    // The picture's scale at the volume's centre goes with its depth along
    // the view, not its distance: off the axis the two differ.
    const glm::vec4 seen = camera->GetViewMatrix() * glm::vec4(glm::vec3(transformation->GetMatrix()[3]), 1.0f);
    const float distance = -seen.z;
    // Written as a negation so that a depth that is not a number is refused along with a volume
    // behind the viewer.
    if (!(distance > 0.0f))
    {
        m_scaleBar->Clear();
        return;
    }
    // Model space is in the project's unit (voxels times the voxel size): a
    // length in voxels takes the voxel size off again.
    float perModelUnit = factor;
    if (inVoxels)
    {
        // A voxel size of 0.5 makes one model unit 2 voxels. Only the x size counts, and a size
        // that is not positive falls back to a factor of 1.
        const float voxelSize = voxels->GetProjectFile().GetVoxelSize().x;
        perModelUnit = voxelSize > 0.0f ? 1.0f / voxelSize : 1.0f;
    }
    // By similar triangles, a unit length at depth near + 0.01 covers distance / (near + 0.01) at
    // the volume's depth; dividing by the scale takes that into model space. With a factor of
    // 0.001, a bar depth of 0.1, a distance of 1 and a scale of 2 the result is 0.005.
    const float length = perModelUnit / (camera->GetNear() + 0.01f) * distance / transformation->GetScale();
    m_scaleBar->SetLength(length, inVoxels);
}

// Works without the HUD template, but needs a project. The length is computed anew for each
// picture, so nothing from an earlier camera is reused.
void HUD::DrawScaleBar()
{
    if (!m_core || !m_core->GetProject())
        return;
    // From the camera as this picture is drawn (a capture may pose it late).
    UpdateScaleBar();
    // The picture being drawn: the viewport, in pixels.
    GLint viewport[4] = {0, 0, 1, 1};
    // Width and height are the third and fourth values; the first two are the origin and are not
    // used.
    glGetIntegerv(GL_VIEWPORT, viewport);
    m_scaleBar->SetContrast(
        NeedsContrast(ConfigManager::GetIntVariable("skyboxID"), ConfigManager::GetIntVariable("greenScreenColorARGB")));
    m_scaleBar->Draw(*m_core->GetCamera(), glm::ivec2(viewport[2], viewport[3]));
}
