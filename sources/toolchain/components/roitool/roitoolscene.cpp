/*
 * Feeds touchpad touches into a dial that sets the brush size, and draws a small status picture on
 * the controller. ReadParameters prepares the dial, the touch events drive it, and Update turns
 * its current detent into brush steps for RoiToolLogic. The picture is redrawn on demand:
 * MarkDisplayDirty raises a flag, Update acts on it and RedrawDisplay clears it. Core, project and
 * region manager are looked up again at each use, and any of them may be null.
 */
#include "toolchain/components/roitool/roitoolscene.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace
{
} // namespace

RoiToolScene::RoiToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

RoiToolScene::~RoiToolScene() = default;

void RoiToolScene::SetUpDial(TouchpadDial& dial)
{
    dial.detentCount[0] = kDialDetents;
    dial.coast[0] = false;
    dial.wrap = false;
    dial.velocity[0] = 0.0f;
    // Each detent spans 2π/16, so the middle of detent 15 is 15.5 * 2π/16 = 31π/16, about 6.09
    // radians. The angle and currentDetent must describe the same position.
    dial.angle[0] = 31.0f * 3.14159265f / 16.0f;
    dial.currentDetent[0] = kDialDetents - 1;
}

int RoiToolScene::BrushStepsForDetent(int detent)
{
    // Counting down from 16 keeps the result at 1 or more for valid detents; the resting detent 15
    // gives the smallest brush.
    return std::abs(detent - kDialDetents);
}

void RoiToolScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    SetUpDial(m_dial);
    m_dialCallback = [this] {
        // Turning the dial is no swipe.
        if (SwipeControlComponent* swipe = m_tool ? m_tool->GetComponent<SwipeControlComponent>() : nullptr)
            swipe->CancelSwipe();
    };
    m_dial.onDetentChanged = m_dialCallback;
}

bool RoiToolScene::IsHidden()
{
    return false;
}

bool RoiToolScene::IsDisabled()
{
    return false;
}

void RoiToolScene::Init(bool primary)
{
    DefaultToolScene::Init(primary);
    if (QX::HasCurrentGLContext())
        m_display.Attach(m_model.root.get());
    m_displayDirty = true;
}

bool RoiToolScene::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    ROIManager* roi = project ? project->GetROIManager() : nullptr;
    // The touch is claimed only while the region is locked; otherwise the dial stays as it is.
    if (!roi || button != QX::VR::BUTTON_TOUCHPAD || !roi->GetLocked() || !controller)
        return false;
    const std::pair<float, float> axis = controller->GetAxis(0);
    m_dial.Touch(glm::vec2(axis.first, axis.second));
    return true;
}

bool RoiToolScene::OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    // Unlike the touch, the release does not depend on the lock, so a dial touched before the
    // region was unlocked still gets its Untouch.
    if (button != QX::VR::BUTTON_TOUCHPAD)
        return false;
    m_dial.Untouch();
    return true;
}

void RoiToolScene::Update(float seconds)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    ROIManager* roi = project ? project->GetROIManager() : nullptr;
    // Without a region manager the display is redrawn empty each frame, so no earlier mask stays
    // on it.
    if (!roi)
    {
        m_displayDirty = true;
        RedrawDisplay();
        return;
    }
    // An unlocked region redraws every frame. A locked one redraws on request, which saves the
    // text drawing and the volume query.
    if (m_displayDirty || !roi->GetLocked())
        RedrawDisplay();
    const VRHandControllerPtr controller = m_tool->GetController();
    // A pressed touchpad does not turn the dial, so clicking leaves the brush size alone.
    if (controller && controller->GetButton(QX::VR::BUTTON_TOUCHPAD) < QX::VR::k_buttonPressed &&
        roi->GetMaskEditMode() == RoiToolLogic::MODE_PAINT)
    {
        m_dial.Update(controller, seconds);
        // The size is written only in frames that drive the dial, so a resting dial does not
        // overwrite a size set elsewhere.
        if (m_dial.drivenThisFrame)
            if (RoiToolLogic* logic = m_tool->GetComponent<RoiToolLogic>())
                logic->SetBrushSizeSteps(BrushStepsForDetent(m_dial.currentDetent[0]));
    }
}

void RoiToolScene::MarkDisplayDirty(bool showMask, bool alsoOtherHand)
{
    m_displayDirty = true;
    m_displayShowsMask = showMask;
    if (!alsoOtherHand || !m_tool)
        return;
    const std::shared_ptr<Toolchain> chain = m_tool->GetToolchain().lock();
    const std::shared_ptr<Tool> other = chain ? chain->GetActiveTool(!m_tool->IsPrimary()) : nullptr;
    // Passing false for alsoOtherHand ends the exchange after one hop, and the pointer comparison
    // keeps a tool from notifying itself.
    if (RoiToolScene* scene = other && other.get() != m_tool ? other->GetComponent<RoiToolScene>() : nullptr)
        scene->MarkDisplayDirty(showMask, false);
}

void RoiToolScene::RedrawDisplay()
{
    if (!m_display.GetNode() || !QX::HasCurrentGLContext())
    {
        m_displayDirty = false;
        return;
    }
    ++m_redrawCount;
    m_display.Begin();
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    ROIManager* roi = project ? project->GetROIManager() : nullptr;
    if (roi && roi->GetLocked() && m_displayShowsMask)
    {
        TextEngine* engine = TextEngine::GetInstance();
        const uint16_t id = roi->GetMaskID();
        std::string colour = roi->GetMaskColorHexStringByID(id);
        // Fallback colours repeat every 24 ids: id 1 gives 1, id 24 gives 24 and id 25 gives 1
        // again.
        if (colour.empty())
            colour = GetHexString((static_cast<int>(id) - 1) % 24 + 1);
        const int regular = engine->GetFontStyleIndex("Regular");
        const int small = engine->GetFontStyleIndex("Small");
        const glm::ivec4 white(255);
        // The stored name is text to show, never markup to format with.
        const std::string name = "<c#" + colour + ">\xE2\x96\xA0</c>  <b>" + roi->GetMaskNameByID(id) + "</b>";
        engine->DrawText(name, white, regular, glm::vec2(15.0f, 35.0f), TextEngine::ALIGN_LEFT, false);
        char volume[64];
        std::snprintf(volume, sizeof volume, "<c#888888ff>%1.1f</c>", project->GetOctree()->GetMaskedVolumeByID(id));
        engine->DrawText(volume, white, small, glm::vec2(15.0f, 55.0f), TextEngine::ALIGN_LEFT, false);
        // The 3 is the exponent of the cubic unit; the unit's text ends at x 130, just left of it.
        engine->DrawText("<c#888888ff>3</c>", white, small, glm::vec2(135.0f, 50.0f), TextEngine::ALIGN_RIGHT, false);
        std::string unit = project->GetProjectUnit();
        if (unit.empty() || unit == "??")
            unit = "units";
        engine->DrawText("<c#888888ff>" + unit + "</c>", white, small, glm::vec2(130.0f, 55.0f),
                         TextEngine::ALIGN_RIGHT, false);
    }
    m_display.End();
    m_displayDirty = false;
}

void RoiToolScene::Draw(QX::RenderList& list, QX::Camera& camera)
{
    // The display node carries the screen's material: it is drawn with the
    // model, showing the last redrawn picture.
    DefaultToolScene::Draw(list, camera);
}
