/*
 * Keeps the read-out values that other components set and paints them on the controller's small
 * screen. Update runs RenderTablet, which takes the text from TabletLines and draws it into
 * m_display; Draw then renders the model that carries this display. Without a current GL context
 * the display is neither attached nor painted, while TabletLines still works.
 */
#include "toolchain/components/measuringtool/measuringtoolscene.h"

#include <cstdio>

#include "engine/core.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/tooldrawing.h"
#include "toolchain/tool.h"

namespace
{
const glm::ivec4 kReadoutGreen(0, 255, 0, 255);

std::string Value(const char* format, float value)
{
    // The result is cut at 95 characters; a value of 1.5 with the format %1.2f gives 1.50.
    char text[96];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return text;
}
} // namespace

MeasuringToolScene::MeasuringToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

MeasuringToolScene::~MeasuringToolScene() = default;

void MeasuringToolScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    // Reading the parameters puts the tablet back into distance mode.
    m_isAngleMode = 0;
}

void MeasuringToolScene::Init(bool primary)
{
    DefaultToolScene::Init(primary);
    if (QX::HasCurrentGLContext())
        m_display.Attach(m_model.root.get());
}

void MeasuringToolScene::Update(float)
{
    RenderTablet();
}

std::vector<std::string> MeasuringToolScene::TabletLines() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    // The number of lines returned tells RenderTablet what to draw: one for the missing project,
    // two for an angle, three for distances.
    if (!core || !core->GetCurrentProject())
        return {"Load Project"};
    if (m_isAngleMode)
        return {"Angle Mode", Value("Angle: <c#a0a010ff>%1.2f</c>", m_angle)};
    return {"Distance Mode", Value("Local: <c#a0a010ff>%1.2f</c>", m_localLength),
            Value("Total: <c#a0a010ff>%1.2f</c>", m_totalLength)};
}

void MeasuringToolScene::RenderTablet()
{
    if (!m_display.GetNode() || !QX::HasCurrentGLContext())
        return;
    const std::vector<std::string> lines = TabletLines();
    // The text calls must stay between Begin and End, which enclose the drawing of the screen's
    // picture.
    m_display.Begin();
    TextEngine* engine = TextEngine::GetInstance();
    const int regular = engine->GetFontStyleIndex("Regular");
    const auto draw = [&](size_t line, const glm::ivec4& colour, float y) {
        engine->DrawText(lines[line], colour, regular, glm::vec2(10.0f, y), TextEngine::ALIGN_LEFT, false);
    };
    // A single line is the notice that no project is loaded, hence red; otherwise the first line
    // is the mode in green.
    if (lines.size() == 1)
        draw(0, ToolDrawing::kRed, 30.0f);
    else
    {
        draw(0, kReadoutGreen, 20.0f);
        draw(1, ToolDrawing::kWhite, 45.0f);
        if (lines.size() > 2)
            draw(2, ToolDrawing::kWhite, 65.0f);
    }
    m_display.End();
}

void MeasuringToolScene::Draw(QX::RenderList& list, QX::Camera& camera)
{
    // The display node carries the screen's material: it is drawn with the
    // model, showing the picture of this frame.
    DefaultToolScene::Draw(list, camera);
}
