/*
 * Reads the controller tip every frame, turns it into text and draws that on the controller's
 * display, with a red point at the tip itself. Update sets the project's unit, then computes the
 * readout, then draws, and each step uses what the one before left in the members. Button releases
 * only change the frame name or the crosshair, so a switched frame shows at the next Update.
 */
#include "toolchain/components/coordinatetool/coordinatereaderscene.h"

#include <cstdio>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "projects/baseproject.h"
#include "projects/crosshair.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/tool.h"

namespace
{
constexpr float kTipPointSize = 0.0025f;
const char kWorld[] = "World";
const char kObject[] = "Object";
const char kMetres[] = "m";
} // namespace

CoordinateReaderScene::CoordinateReaderScene(Tool* tool) : DefaultToolScene(tool)
{
}

CoordinateReaderScene::~CoordinateReaderScene() = default;

bool CoordinateReaderScene::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                            int button)
{
    if (button == QX::VR::BUTTON_TOUCHPAD)
    {
        // Anything other than "World" switches back to "World", so the name can't get stuck on an
        // unknown value.
        m_frameName = m_frameName == kWorld ? kObject : kWorld;
        return true;
    }
    if (button == QX::VR::BUTTON_TRIGGER)
    {
        Core* core = m_tool ? m_tool->GetCore() : nullptr;
        VoxelProject* voxels = BaseProject::ToVoxelProject(core ? core->GetProject() : nullptr);
        // The crosshair takes the tip in project coordinates, whichever frame the screen is
        // showing.
        if (voxels && voxels->GetCrosshair())
            voxels->GetCrosshair()->SetPosition(GetControllerTipInProject(controller));
    }
    return false;
}

void CoordinateReaderScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    m_frameName = kWorld;
    m_unitLabel = kMetres;
}

void CoordinateReaderScene::Init(bool primary)
{
    DefaultToolScene::Init(primary);
    // Without a context the display is never attached, its node stays null and DrawTablet returns
    // early.
    if (QX::HasCurrentGLContext())
        m_display.Attach(m_model.root.get());
}

// Has a side effect that FrameLine depends on: m_unitLabel changes together with the returned
// position, so call this before building the text. In the object frame the label comes from
// m_projectUnit, which Update must have set first.
glm::vec3 CoordinateReaderScene::ComputeReadout(const VRHandControllerPtr& controller)
{
    const glm::vec3 tip = GetControllerTip(controller);
    if (m_frameName == kWorld)
    {
        m_unitLabel = kMetres;
        return tip;
    }
    m_unitLabel = m_projectUnit;
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    return transformation ? transformation->WorldToModel(tip) : tip;
}

std::string CoordinateReaderScene::FrameLine() const
{
    // Names and units are arguments, never the format.
    char text[256];
    // With the frame "World" and the unit "m" the coloured part reads "World / m". A longer text
    // is cut to fit the buffer, not written past it.
    std::snprintf(text, sizeof text, "CoordSys: <c#a0a010ff>%s / %s</c>", m_frameName.c_str(), m_unitLabel.c_str());
    return text;
}

std::string CoordinateReaderScene::ReadoutLine() const
{
    char text[256];
    // One coordinate per line with two decimals: (1.234, -0.5, 2) gives 1.23, -0.50 and 2.00.
    std::snprintf(text, sizeof text, "<c#a0a010ff>%.2f</c><n><c#a0a010ff>%.2f</c><n><c#a0a010ff>%.2f</c>",
                  m_readout.x, m_readout.y, m_readout.z);
    return text;
}

void CoordinateReaderScene::Update(float)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    // With no current project the screen keeps its last picture and Update adds no point.
    if (!project)
        return;
    m_projectUnit = project->GetProjectUnit();
    m_readout = ComputeReadout(m_tool->GetController());
    DrawTablet();
    AddTipPoint();
}

void CoordinateReaderScene::DrawTablet()
{
    if (!m_display.GetNode() || !QX::HasCurrentGLContext())
        return;
    m_display.Begin();
    TextEngine* engine = TextEngine::GetInstance();
    const int small = engine->GetFontStyleIndex("Small");
    const glm::ivec4 white(255);
    engine->DrawText(FrameLine(), white, small, glm::vec2(10.0f, 20.0f), TextEngine::ALIGN_LEFT, false);
    // The readout starts 20 units below the frame line and takes three lines of its own through
    // its line-break tags.
    engine->DrawText(ReadoutLine(), white, small, glm::vec2(10.0f, 40.0f), TextEngine::ALIGN_LEFT, false);
    m_display.End();
}

void CoordinateReaderScene::AddTipPoint()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    GeometryRenderer* geometry = core ? core->GetGeometryRenderer() : nullptr;
    // The marker is left out while key frames are being captured; a missing key frame manager
    // counts as not capturing.
    if (!geometry || (keyFrames && keyFrames->GetIsCapturing()))
        return;
    geometry->AddVertex(GetControllerTip(m_tool->GetController()), kTipPointSize, glm::ivec4(255, 0, 0, 255));
    if (UserGeometrySync* sync = core->GetUserGeometrySync())
        sync->AddPoints();
    geometry->EndPoints();
}

void CoordinateReaderScene::Draw(QX::RenderList& list, QX::Camera& camera)
{
    // The display node carries the screen's material: it is drawn with the
    // model, showing the last redrawn picture.
    DefaultToolScene::Draw(list, camera);
    AddTipPoint();
}
