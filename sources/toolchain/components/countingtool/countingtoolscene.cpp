/*
 * Keeps the counting colour and redraws the controller's small screen on each update while a
 * project is open. Update leads to DrawTablet, which writes either the eraser notice or the texts
 * of ColorLine and CountLine between the display's Begin and End; Draw then shows that picture
 * with the model. Init has to come first, since it looks up the nodes that AnimateMovingParts
 * resets and attaches the display, the latter only with a current GL context.
 */
#include "toolchain/components/countingtool/countingtoolscene.h"

#include <cstdio>
#include <map>

#include "engine/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/tool.h"

CountingToolScene::CountingToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

CountingToolScene::~CountingToolScene() = default;

// The memory is one step deep. From 0, SetColor(3) returns 0 and SetColor(5) returns 3, after
// which RestoreColor goes back to 3. Setting the same id twice makes both values equal, so
// restoring then changes nothing. The ids are stored and returned as given; GetColor does the
// reduction to 0 to 7.
int CountingToolScene::SetColor(int id)
{
    m_previousColor = m_color;
    m_color = id;
    return m_previousColor;
}

void CountingToolScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    m_color = 0;
    m_previousColor = 0;
}

void CountingToolScene::Init(bool primary)
{
    DefaultToolScene::Init(primary);
    QX::SceneNode* root = m_model.root.get();
    // Either node may be missing from a model and stays null, which AnimateMovingParts allows for.
    m_trackpadNode = root ? root->FindNode("trackpad") : nullptr;
    m_arrowNode = root ? root->FindNode("arrow") : nullptr;
    if (QX::HasCurrentGLContext())
        m_display.Attach(root);
}

std::string CountingToolScene::ColorLine() const
{
    // The name is an argument, never the format.
    char text[128];
    std::snprintf(text, sizeof text, "<c#a0a010ff>Color:</c> %s", CountingPointManager::GetColorNameByID(GetColor()));
    return text;
}

std::string CountingToolScene::CountLine() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    CountingPointManager* manager = project ? project->GetCountingPointManager() : nullptr;
    int count = 0;
    // A missing project or manager, or a colour without an entry in the map, reads as a count of
    // 0.
    if (manager)
    {
        const std::map<int, int> counts = manager->GetCountMap();
        const auto found = counts.find(GetColor());
        if (found != counts.end())
            count = found->second;
    }
    char text[128];
    std::snprintf(text, sizeof text, "<c#a0a010ff>Count:</c> %d", count);
    return text;
}

void CountingToolScene::Update(float)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (core && core->GetCurrentProject())
        DrawTablet();
}

void CountingToolScene::DrawTablet()
{
    if (!m_display.GetNode() || !QX::HasCurrentGLContext())
        return;
    m_display.Begin();
    TextEngine* engine = TextEngine::GetInstance();
    const int regular = engine->GetFontStyleIndex("Regular");
    const glm::ivec4 white(255);
    if (GetColor() == kEraser)
        engine->DrawText("<c#aa2222ff>ERASER MODE</c>", white, regular, glm::vec2(10.0f, 30.0f),
                         TextEngine::ALIGN_LEFT, false);
    else
    {
        engine->DrawText(ColorLine(), white, regular, glm::vec2(10.0f, 30.0f), TextEngine::ALIGN_LEFT, false);
        engine->DrawText(CountLine(), white, regular, glm::vec2(10.0f, 60.0f), TextEngine::ALIGN_LEFT, false);
    }
    m_display.End();
}

void CountingToolScene::Draw(QX::RenderList& list, QX::Camera& camera)
{
    // The display node carries the screen's material: it is drawn with the
    // model, showing the last redrawn picture.
    DefaultToolScene::Draw(list, camera);
}

void CountingToolScene::AnimateMovingParts(ControllerModel& model, QX::RenderList& list,
                                           const VRHandControllerPtr& controller)
{
    // The arrow and the touchpad stay at rest on this tool.
    for (QX::SceneNode* node : {m_trackpadNode, m_arrowNode})
        if (node)
        {
            // The nodes are reset before the base class animates the model, and MarkDirty has to
            // follow a direct write to the matrix.
            node->m_localMatrices.front() = glm::mat4(1.0f);
            node->MarkDirty();
        }
    DefaultToolScene::AnimateMovingParts(model, list, controller);
}
