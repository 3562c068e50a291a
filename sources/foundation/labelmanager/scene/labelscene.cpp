// The labels in the scene: what an edit reaches through Core, the texture
// rendering from the label template, the per-frame reception and drawing,
// and the nearest-label queries.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <epoxy/gl.h>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/labelmanager/labelmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "learningmodules/learningmodulerecorderstate.h"
#include "learningmodules/learningmodulestate.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "statesync/worldstate.h"

namespace
{
// The key-frame track of the world state.
constexpr int k_worldStateTrack = 1;
// Both the wrap width handed to the text engine and the cap on the measured width, so the two must
// stay the same value.
constexpr int k_maxTextWidth = 400;

// Passes what the manager's edits need on to the subsystems held by Core. The pointer is used
// without a null check, which holds because the LabelManager constructor creates this object only
// for a non-null core. Each subsystem is looked up again on every call and may be absent, in which
// case a query answers false.
class CoreLinks : public LabelManager::Links
{
public:
    explicit CoreLinks(Core* core) : m_core(core) {}
    bool IsClientActive() override
    {
        MultiplayerClient* client = m_core->GetMultiplayerClient();
        return client && client->IsActiveState();
    }
    bool IsLearningModuleRunning() override
    {
        LearningModuleState* state = m_core->GetLearningModuleState();
        return state && state->IsRunning();
    }
    bool IsLearningModuleRecording() override
    {
        LearningModuleRecorderState* state = m_core->GetLearningModuleRecorderState();
        return state && state->IsRunning();
    }
    void ShareAndRecord(const std::vector<LabelManager::PlacedLeaderLabelInfo>& labels) override
    {
        // Sharing comes first and does not depend on key frames: the return below for a missing
        // key frame manager skips only the recording.
        if (MultiplayerClient* client = m_core->GetMultiplayerClient())
            client->UpdateLabels(labels);
        KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
        if (!keyFrames)
            return;
        const std::pair<int, int> time = keyFrames->GetKeyFrameTime(k_worldStateTrack);
        // A time of (-1, -1) means there is no key frame to write to, so nothing is recorded even
        // while key frames are active.
        if (keyFrames->GetAreKeyFramesActive() && time != std::make_pair(-1, -1))
            if (std::shared_ptr<ITrack> track = keyFrames->GetKeyFrameTrack(k_worldStateTrack))
                track->AddKeyFrame(time.first, time.second, false);
    }
    void CreateLabelTexture(LabelManager& manager, const std::string& text, bool leader) override
    {
        manager.CreateLabelTexture(text, leader);
    }

private:
    Core* m_core;
};

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one is found at each
// position and the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}
} // namespace

// A null core leads to empty links, which makes the manager headless. The core is stored in the
// body because a delegating constructor cannot initialise members as well.
LabelManager::LabelManager(Core* core)
    : LabelManager(core ? std::unique_ptr<Links>(new CoreLinks(core)) : std::unique_ptr<Links>())
{
    m_core = core;
}

// Renders one text into a texture of its own: normalise and wrap the text, size the target from
// the measurement, fill a clone of the template, draw it, then enter the result in the map. It
// must run with a current GL context. The lookup key stays the untouched label, not the wrapped
// form, because DrawLabels searches by the label's own text.
void LabelManager::CreateLabelTexture(const std::string& label, bool leader)
{
    std::string text = label;
    // Line feeds become the engine's break tag, then carriage returns go, so "a\r\nb" ends as
    // "a<n>b" with one break.
    ReplaceAll(text, "\n", "<n>");
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());

    TextEngine* engine = TextEngine::GetInstance();
    // Set before measuring and again before drawing, so that the text is drawn at the resolution
    // it was measured with.
    engine->SetDPI(72, 72);
    const int style = engine->GetFontStyleIndex("Large");
    std::string wrapped = engine->GetWordWrappedString(text, k_maxTextWidth, style);
    const glm::ivec2 measured = engine->GetTextSize(wrapped, glm::ivec4(255), style);
    wrapped = Labels::Trim(wrapped);
    // The margins are added after the cap: a measured size of 520 by 30 gives 440 by 120, and 100
    // by 30 gives 140 by 120.
    const int width = std::min(measured.x, k_maxTextWidth) + 40;
    const int height = 2 * measured.y + 60;

    // The template and the target are made at the first rendering, so a
    // manager that never draws needs no GL context.
    if (!m_labelTemplate)
    {
        GUIElement* loaded = GUILoader::GetInstance()->LoadDOC("labelTemplate.xml");
        // The smart pointer takes over the loaded element. If loading fails, an empty element
        // takes its place, so later calls neither dereference null nor try the load again.
        m_labelTemplate.reset(loaded ? loaded : new GUIElement());
    }
    if (!m_frameBuffer)
    {
        m_frameBuffer = std::make_shared<QX::FrameBuffer>();
        m_frameBuffer->SetDepthStencil(true);
        m_frameBuffer->CreateOnFirstUse(0, 0, false, true, true, false);
    }
    // The text and the hidden circles are set on a clone, so the shared template stays unchanged
    // for the next label.
    std::unique_ptr<GUIElement> clone(m_labelTemplate->Clone());
    if (auto* textElement = dynamic_cast<GUILabel*>(clone->FindElement("Text")))
        textElement->SetTextAndFont("<c#E1E0E0FF>" + wrapped + "</c>", style, true);
    if (leader)
    {
        if (GUIElement* inner = clone->FindElement("InnerCircle"))
            inner->m_visible = false;
        if (GUIElement* outer = clone->FindElement("OuterCircle"))
            outer->m_visible = false;
    }

    // Text the caller queued belongs to the caller's target.
    engine->Flush();
    // The draw and read bindings are saved separately because the caller may have bound different
    // frame buffers to them.
    GLint drawFrameBuffer = 0, readFrameBuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFrameBuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFrameBuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);

    std::shared_ptr<QX::Texture> texture = QX::Texture::CreateDrawTarget(width, height, GL_RGBA8);
    texture->bottomRowFirst = true;

    m_frameBuffer->AttachTexture(texture);
    m_frameBuffer->Resize(width, height);
    glDisable(GL_CULL_FACE);
    int fw = 0, fh = 0;
    // The size read back from the frame buffer, not the requested one, drives the layout, the
    // viewport and the size stored with the texture.
    m_frameBuffer->GetSize(fw, fh);

    GUILayoutContext layout;
    layout.aspect = fh > 0 ? static_cast<float>(fw) / static_cast<float>(fh) : 1.0f;
    layout.widthPixels = fw;
    layout.heightPixels = fh;
    clone->Layout(layout, 0.0f, true);
    m_frameBuffer->Bind();
    glViewport(0, 0, fw, fh);
    // Clearing to zero alpha leaves the area around the drawn elements transparent.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    engine->SetScreenSize(fw, fh);
    engine->SetDPI(72, 72);
    glm::mat4 matrix(1.0f);
    // Squeezes x by height over width to undo the stretch of a wide target: for 440 by 120 the
    // factor is about 0.27.
    matrix[0][0] = fw > 0 ? static_cast<float>(fh) / static_cast<float>(fw) : 1.0f;
    clone->Draw(matrix, true);
    // Queued text must be drawn while this frame buffer is still bound, otherwise it would land in
    // the caller's target.
    engine->Flush();
    m_frameBuffer->Unbind();
    // Back to the caller's target: a label made while a frame draws into its
    // own target must not send the rest of the frame elsewhere.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFrameBuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFrameBuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

    SetLabelTexture(label, leader, {texture, glm::ivec2(fw, fh)});
}

// Runs in the order receive, draw, clamp. Drawing can append texts to the available list, so the
// index is checked against the final size.
void LabelManager::Update(BaseProject* project, GeometryRenderer* renderer)
{
    StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    if (world && world->GetIsDirty())
    {
        // Both kinds are gathered before the single call that rebuilds the placed list. A slot
        // without bytes leaves its list empty and so contributes no labels.
        std::vector<PlacedLabelInfo> labels;
        std::vector<PlacedLeaderLabelInfo> leaderLabels;
        std::string bytes;
        if (world->GetSlotBytes(StateSync::WorldState::Labels, bytes))
            Labels::DecodeLabelList(bytes, labels);
        bytes.clear();
        if (world->GetSlotBytes(StateSync::WorldState::LeaderLabels, bytes))
            Labels::DecodeLeaderLabelList(bytes, leaderLabels);
        ApplyReceivedLabels(labels, leaderLabels);
    }
    if (ConfigManager::GetBoolVariable("showLabels"))
        DrawLabels(project, renderer);
    if (!m_availableLabels.empty())
    {
        const int32_t last = static_cast<int32_t>(m_availableLabels.size()) - 1;
        // With three texts, an index of 7 becomes 2 and -1 becomes 0. The menus are marked only on
        // a real change, and an empty list leaves the index alone.
        const int32_t clamped = std::max(0, std::min(m_currentLabelIndex, last));
        if (clamped != m_currentLabelIndex)
        {
            m_currentLabelIndex = clamped;
            MarkMenus();
        }
    }
}

void LabelManager::DrawLabels(BaseProject* project, GeometryRenderer* renderer)
{
    if (!renderer)
        return;
    ITransformation* placement = project ? project->GetTransformation() : nullptr;
    // Current scale relative to the fitted one: 3 over a fit scale of 2 gives 1.5. A missing
    // project or a zero fit scale counts as 1, which avoids a division by zero.
    const float ratio =
        placement && placement->GetFitScale() != 0.0f ? placement->GetScale() / placement->GetFitScale() : 1.0f;
    const bool exercise = IsExerciseMode();
    const glm::ivec4 white(255, 255, 255, 255);
    for (size_t i = 0; i < m_placedLabels.size(); ++i)
    {
        // Copies: rendering a texture may not touch the list, but the entry
        // references must not outlive a map insertion either.
        const PlacedLeaderLabelInfo label = m_placedLabels[i];
        // The plain texture is made even for a label with a leader line, because this map also
        // tells whether the text has been met before.
        if (!m_labelTextures.count(label.text))
        {
            RenderText(label.text, false);
            m_availableLabels.push_back(label.text);
        }
        // The subscript inserts an empty entry when rendering stored none, so the text is not
        // rendered and appended again in the next frame.
        LabelTextureInfo entry = m_labelTextures[label.text];
        const bool leader = HasLeader(label);
        if (leader)
        {
            if (!m_leaderLabelTextures.count(label.text))
                RenderText(label.text, true);
            entry = m_leaderLabelTextures[label.text];
        }
        // In exercise mode the label's own scale is ignored and enlarging is capped: a ratio of
        // 1.5 gives 0.0005, a ratio of 0.5 gives 0.00025.
        const float size = exercise ? std::min(ratio, 1.0f) * 0.0005f : ratio * label.scale;
        if (leader)
        {
            renderer->AddVertex(label.position, 0.002f, glm::ivec4(14, 12, 12, 255));
            renderer->AddVertex(label.secondPosition, 0.002f, glm::ivec4(14, 12, 12, 255));
            renderer->EndLineStrip();
        }
        renderer->SetQuadTexture(entry.texture, entry.size, entry.size / 2);
        renderer->AddVertex(label.position, size, white);
        renderer->EndBillboards();
        renderer->EndPoints();
        // Without a leader line both positions are equal, so this point falls on the label's own
        // anchor.
        renderer->AddVertex(label.secondPosition, 0.004f, white);
        renderer->EndPoints();
    }
}

// The point is in world space while anchors are stored in model space, so each anchor is
// transformed before measuring. Anchors at 0.03, 0.02 and 0.05 yield the label of the second; with
// none under 0.04 the result is null.
LabelManager::PlacedLeaderLabelInfo* LabelManager::GetNearestLabel(const glm::vec3& point,
                                                                  ITransformation* transformation)
{
    float best = FLT_MAX;
    PlacedLeaderLabelInfo* result = nullptr;
    if (!transformation)
        return nullptr;
    for (PlacedLeaderLabelInfo& label : m_placedLabels)
    {
        for (const glm::vec3* anchor : {&label.position, &label.secondPosition})
        {
            const float d = glm::distance(point, transformation->ModelToWorld(*anchor));
            if (d < best && d < 0.04f)
            {
                result = &label;
                best = d;
            }
        }
    }
    return result;
}

// An equal distance counts as the first anchor, since the comparison is strict.
bool LabelManager::GetIsNearestSecondAnchor(const PlacedLeaderLabelInfo& label, const glm::vec3& point,
                                            ITransformation* transformation) const
{
    if (!HasLeader(label) || !transformation)
        return false;
    return glm::distance(point, transformation->ModelToWorld(label.position)) >
           glm::distance(point, transformation->ModelToWorld(label.secondPosition));
}
