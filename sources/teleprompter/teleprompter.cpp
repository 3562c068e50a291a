/*
 * Shows a script as a textured panel: text goes into a GUI scroll window, the GUI is drawn into a
 * frame buffer, and the buffer's texture is put on a quad in the scene. SetText does the
 * measuring, sizes the buffer and returns the scroll to the top; script changes end there.
 * PreDrawGUI draws the GUI and publishes the texture, while Update lays the GUI out, moves the
 * scroll and submits the panel. Init has to come first, and no panel appears until PreDrawGUI has
 * run once while enabled.
 */
#include "teleprompter/teleprompter.h"

#include <algorithm>

#include <epoxy/gl.h>
#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "datalibraries/teleprompterscriptlibrary/teleprompterscriptlibrary.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "narration/narrationplayer.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guilayoutcontext.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/textengine.h"
#include "studio/studiogeometry.h"

namespace
{
constexpr const char* kFontStyles[] = {"Large", "Medium", "Regular", "Small", "Smaller", "Smallest"};
constexpr int kStyleCount = static_cast<int>(sizeof(kFontStyles) / sizeof(kFontStyles[0]));
// The text is laid out with two pixels to a point, and so is the GUI.
constexpr int kTextDpi = 144;
// 72 / 144 = 0.5, so an 800 pixel text is 400 points long.
constexpr float kPointsPerPixel = 72.0f / static_cast<float>(kTextDpi);

GUIScrollWindow* ScrollWindow(GUIElement* root)
{
    // Null when the layout has no such element or it has another type, so callers test the result.
    return root ? dynamic_cast<GUIScrollWindow*>(root->FindElement("ScrollingList")) : nullptr;
}

GUILabel* TextLabel(GUIElement* root)
{
    return root ? dynamic_cast<GUILabel*>(root->FindElement("TeleprompterText")) : nullptr;
}

// While this holds, Update returns at once: the scroll stands still, a pending relayout waits and
// no panel is submitted.
bool NarrationPlaying(Core* core)
{
    const NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr;
    return player && player->GetState() == 2;
}
} // namespace

Teleprompter::Teleprompter(Core* core) : m_core(core), m_frameBuffer(new QX::FrameBuffer())
{
}

Teleprompter::~Teleprompter()
{
    // Without Init, m_position is still the zero vector, and saving it would overwrite the stored
    // position.
    if (m_initialised)
        ConfigManager::SetVec3Variable("teleprompterPosition", m_position);
    delete m_root;
    m_root = nullptr;
    m_frameBuffer.reset();
    m_texture.reset();
}

void Teleprompter::Init()
{
    m_initialised = true;
    m_root = GUILoader::GetInstance()->LoadDOC("Teleprompter.xml");
    m_frameBuffer->Create(k_width, k_height, false, true, false, true);
    m_position = ConfigManager::GetVec3Variable("teleprompterPosition");
    m_scrollSpeed = ConfigManager::GetFloatVariable("scrollSpeed");
    m_singleScript = ConfigManager::GetBoolVariable("SingleScript");
    // Comes last: SetText writes to the loaded GUI, resizes the created buffer and reads
    // m_singleScript.
    ShowHelpOrFirstScript();
}

int Teleprompter::GetFontSizeIndex()
{
    return std::clamp(ConfigManager::GetIntVariable("teleprompterFontSize"), 0, kStyleCount - 1);
}

const char* Teleprompter::GetFontStyleName(int index)
{
    return kFontStyles[std::clamp(index, 0, kStyleCount - 1)];
}

std::vector<std::string> Teleprompter::GetScriptNames() const
{
    // Stays empty without a core or library, which ShowHelpOrFirstScript treats like a library
    // with no scripts.
    std::vector<std::string> names;
    if (const TeleprompterScriptLibrary* library = m_core ? m_core->GetTeleprompterScriptLibrary() : nullptr)
        for (const boost::filesystem::path& name : library->GetScriptNames())
            names.push_back(name.string());
    return names;
}

void Teleprompter::ShowHelpOrFirstScript()
{
    const std::vector<std::string> names = GetScriptNames();
    if (names.empty())
    {
        SetText(k_helpText);
        // With the name cleared, the first script added later is picked up by the next call.
        m_scriptName.clear();
        return;
    }
    // A chosen script survives a library change; the first one is taken only while no name is set.
    SetScript(m_scriptName.empty() ? names.front() : m_scriptName);
}

void Teleprompter::SetScript(const std::string& name)
{
    m_scriptName = name;
    const TeleprompterScriptLibrary* library = m_core ? m_core->GetTeleprompterScriptLibrary() : nullptr;
    // The script is UTF-8, as the text engine reads it: no locale switch.
    SetText(library ? library->GetScript(name) : std::string());
}

void Teleprompter::ReloadScript()
{
    if (!m_scriptName.empty())
        SetScript(m_scriptName);
}

// Measures and wraps at kTextDpi, then puts the shared text engine's own DPI back so that its
// other users are not affected.
void Teleprompter::SetText(const std::string& text)
{
    TextEngine* engine = TextEngine::GetInstance();
    const glm::ivec2 dpi = engine->GetDPI();
    engine->SetDPI(kTextDpi, kTextDpi);
    const int style = engine->GetFontStyleIndex(GetFontStyleName(GetFontSizeIndex()));
    // Each line of the script is wrapped on its own, so its line breaks stay.
    std::string wrapped;
    size_t start = 0;
    // The <= keeps the empty line after a final line feed and lets an empty text pass once.
    // "a\r\n\nb" gives the lines "a", "" and "b", joined as "a<n><n>b".
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (start > 0)
            wrapped += "<n>";
        if (!line.empty())
            wrapped += engine->GetWordWrappedString(line, k_wrapWidth, style);
        start = end + 1;
    }
    const glm::ivec4 white(255, 255, 255, 255);
    const float height = static_cast<float>(engine->GetTextSize(wrapped, white, style).y);
    const TextEngine::LineMetrics metrics = engine->GetLineMetrics(wrapped, white, style, false);
    // Pixels by which the depth exceeds the ascender, never negative. With a depth of 30 and an
    // ascender of 24 it is 6, and the label's top constraint becomes 3 points.
    const float descent = std::max(0.0f, metrics.depth - metrics.ascender);
    if (GUIScrollWindow* window = ScrollWindow(m_root))
        window->SetInternalLength(height * kPointsPerPixel);
    engine->SetDPI(dpi.x, dpi.y);

    GUILabel* label = TextLabel(m_root);
    if (label)
        label->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, descent * 0.5f);
    int targetHeight = k_height;
    if (m_singleScript)
    {
        m_fullTextHeight = Studio::TeleprompterFullTextHeight(height, descent);
        // In single-script mode the target takes the whole text. The fraction is cut off, and at
        // least one row remains because Update and PreDrawGUI skip a target without height.
        targetHeight = std::max(1, static_cast<int>(m_fullTextHeight));
    }
    m_frameBuffer->Resize(k_width, targetHeight);
    if (label)
        label->SetTextAndFont(wrapped, style, false);
    m_scrollOffset = 0.0f;
}

void Teleprompter::SetSingleScript(bool single)
{
    m_singleScript = single;
    m_isDirty = true;
}

float Teleprompter::GetContentLength() const
{
    const GUIScrollWindow* window = ScrollWindow(m_root);
    // Undoes the conversion in SetText: 400 points / 0.5 are 800 pixels again.
    return window ? window->GetInternalLength() / kPointsPerPixel : 0.0f;
}

int Teleprompter::GetTargetHeight() const
{
    int width = 0, height = 0;
    m_frameBuffer->GetSize(width, height);
    return height;
}

float Teleprompter::GetPanelHeight() const
{
    return m_singleScript ? Studio::TeleprompterPanelHeight(m_fullTextHeight) : 1.0f;
}

void Teleprompter::Update(float dt)
{
    // The dirty flags are left alone here, so a change made while the panel is disabled is laid
    // out once it is enabled.
    if (!m_isEnabled || NarrationPlaying(m_core))
        return;
    TeleprompterScriptLibrary* library = m_core ? m_core->GetTeleprompterScriptLibrary() : nullptr;
    if (m_isDirty || (library && library->GetIsDirty()))
    {
        // Goes back to the library, so a text given directly to SetText is replaced and the scroll
        // starts at the top again.
        ShowHelpOrFirstScript();
        m_isDirty = false;
        if (library)
            library->SetIsDirty(false);
    }
    int width = 0, height = 0;
    m_frameBuffer->GetSize(width, height);
    if (m_root && width > 0 && height > 0)
    {
        GUILayoutContext context;
        context.halfHeight = 1.0f;
        // A 600 by 400 target gives 1.5, the inverse of the 0.667 x scale in PreDrawGUI; the two
        // must stay in step or the GUI is stretched.
        context.aspect = static_cast<float>(width) / static_cast<float>(height);
        context.widthPixels = width;
        context.heightPixels = height;
        context.pointsPerPixelX = kPointsPerPixel;
        context.pointsPerPixelY = kPointsPerPixel;
        m_root->Layout(context, dt, true);
    }
    // Before the first PreDrawGUI there is no image for the panel, so the scroll waits too.
    if (!m_texture)
        return;
    const float old = m_scrollOffset;
    if (m_autoScroll)
        m_scrollOffset += dt * m_scrollSpeed;
    m_scrollLimit = Studio::TeleprompterScrollLimit(GetContentLength());
    // A step that reaches the limit is taken back and ends auto-scrolling. With a limit of 1.0, an
    // offset of 0.99 and a step of 0.02, the offset stays 0.99.
    if (m_scrollOffset >= m_scrollLimit)
    {
        m_scrollOffset = old;
        m_autoScroll = false;
    }
    if (GUIScrollWindow* window = ScrollWindow(m_root))
        window->SetScrollOffset(m_scrollOffset);

    GeometryRenderer* geometry = m_core ? m_core->GetGeometryRenderer() : nullptr;
    const QX::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr;
    if (!geometry || !world)
        return;
    const float heightScale = GetPanelHeight();
    const std::array<glm::vec3, 3> corners =
        Studio::TeleprompterPanelCorners(m_position, world->GetHeadInWorld(), heightScale);
    for (const glm::vec3& corner : corners)
        geometry->AddOpaqueVertex(corner, 0.0025f, glm::ivec3(255, 255, 255));
    geometry->SetQuadTexture(m_texture, glm::ivec2(0), glm::ivec2(0));
    geometry->EndPlanes();
}

void Teleprompter::PreDrawGUI()
{
    if (!m_isEnabled || !m_frameBuffer)
        return;
    int width = 0, height = 0;
    m_frameBuffer->GetSize(width, height);
    if (width <= 0 || height <= 0)
        return;
    glDisable(GL_CULL_FACE);
    // The caller's draw target is remembered and bound again at the end, so later drawing
    // continues there.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_savedFrameBuffer);
    m_frameBuffer->Bind();
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    TextEngine* text = TextEngine::GetInstance();
    const glm::ivec2 dpi = text->GetDPI();
    text->SetScreenSize(width, height);
    text->SetDPI(kTextDpi, kTextDpi);
    glm::mat4 viewProjection(1.0f);
    viewProjection[0][0] = static_cast<float>(height) / static_cast<float>(width);
    if (m_root)
        m_root->Draw(viewProjection, true);
    // Must run before the DPI is restored and the buffer unbound, so that pending text is drawn at
    // kTextDpi into this target.
    text->Flush();
    text->SetDPI(dpi.x, dpi.y);
    m_frameBuffer->Unbind();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_savedFrameBuffer));
    // Fetched after each draw, so Update does not keep showing a texture from before a Resize.
    m_texture = m_frameBuffer->GetColorTexture();
}
