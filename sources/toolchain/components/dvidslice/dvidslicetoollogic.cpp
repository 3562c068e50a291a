/*
 * Places a DVID image slice with the controller and moves or hides it afterwards. Button presses
 * only record state; while the trigger is held, each Update calls PlaceSlice, and the release
 * places the slice a last time. Placing locks the slice, and releasing the touchpad toggles that
 * lock. An unlocked slice follows the hand along its normal, and holding the touchpad long enough
 * hides it. Until the grabber is configured, Update draws a message at the controller instead.
 */
#include "toolchain/components/dvidslice/dvidslicetoollogic.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/dvidgrabber.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/tool.h"
#include "vrselector/vrselector.h"

// Named: the unity build puts several tools in one translation unit.
namespace dvidlogic
{
// The VR selector's state of the Oculus runtime, whose controllers anchor
// at the tip.
constexpr int kOculusState = 2;
// Distance along the controller's negative z axis by which the anchor is moved in the Oculus
// state.
constexpr float kAnchorAhead = 0.07f;
const glm::ivec2 kLabelSize(200, 20);
} // namespace dvidlogic

DVIDSliceToolLogic::DVIDSliceToolLogic(Tool* tool) : ToolComponent(tool)
{
}

DVIDSliceToolLogic::~DVIDSliceToolLogic() = default;

// Null when the tool, its core or the project is absent; callers treat that as nothing to act on.
BaseProject* DVIDSliceToolLogic::BoundProject() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetProject() : nullptr;
}

// Reads the setting of the hand holding the tool: "sliceSize" becomes "sliceSizeR" for the primary
// hand and "sliceSizeL" for the other. The controller decides the hand, and the tool's own flag
// counts only when there is no controller.
int DVIDSliceToolLogic::HandVariable(const char* stem) const
{
    const VRHandControllerPtr& controller = m_tool->GetController();
    const bool primary = controller ? controller->IsPrimary() : m_tool->IsPrimary();
    return ConfigManager::GetIntVariable((std::string(stem) + (primary ? "R" : "L")).c_str());
}

// Without a project the tool does not count as disabled; with one, it needs a configured grabber.
bool DVIDSliceToolLogic::IsDisabled()
{
    BaseProject* project = BoundProject();
    DVIDGrabber* grabber = project ? project->GetDVIDGrabber() : nullptr;
    return project && !(grabber && grabber->GetIsConfigured());
}

bool DVIDSliceToolLogic::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button == QX::VR::BUTTON_TRIGGER)
    {
        m_triggerHeld = true;
        return true;
    }
    if (button == QX::VR::BUTTON_TOUCHPAD)
    {
        m_touchpadPressed = true;
        // Each press starts a new count, so time left over from an earlier short press does not
        // add up to a hide.
        m_touchpadHoldTime = 0.0f;
        return true;
    }
    return false;
}

bool DVIDSliceToolLogic::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    BaseProject* project = BoundProject();
    if (button == QX::VR::BUTTON_TRIGGER)
    {
        m_triggerHeld = false;
        if (!project)
            return false;
        PlaceSlice();
        return true;
    }
    if (button == QX::VR::BUTTON_TOUCHPAD)
    {
        m_touchpadPressed = false;
        // Also right after a hold that hid the slice.
        if (DVIDGrabber* grabber = project ? project->GetDVIDGrabber() : nullptr)
            grabber->SetIsLocked(!grabber->GetIsLocked());
    }
    return false;
}

void DVIDSliceToolLogic::Update(float seconds)
{
    BaseProject* project = BoundProject();
    DVIDGrabber* grabber = project ? project->GetDVIDGrabber() : nullptr;
    const VRHandControllerPtr& controller = m_tool->GetController();
    if (!grabber)
        return;
    // Time counts only while the slice is shown. Once it is hidden the count stands still, so one
    // long hold vibrates and hides once.
    if (m_touchpadPressed && grabber->GetIsEnabled())
        m_touchpadHoldTime += seconds;
    if (m_touchpadHoldTime > kHideSeconds && grabber->GetIsEnabled())
    {
        m_touchpadHoldTime = 0.0f;
        if (controller)
            controller->Vibrate(0.5f, 0);
        grabber->SetIsEnabled(false);
    }
    if (!grabber->GetIsConfigured())
    {
        DrawNoAddress();
        return;
    }
    const glm::vec3 tip = GetControllerTipInProject(controller);
    if (!grabber->GetIsLocked())
    {
        // The grabber's normal is the model-space normal times the
        // correction: divided back, whole voxels of model space count.
        const ITransformation* transformation = project->GetTransformation();
        const glm::vec3 correction = transformation ? transformation->GetCorrection() : glm::vec3(1.0f);
        // A zero in the correction makes this infinite or NaN, which the finite test below filters
        // out.
        const glm::vec3 normal = grabber->GetNormal() / correction;
        const float along = glm::dot(tip - m_lastTip, normal);
        // The upper bound keeps the cast to a 32-bit integer within range.
        if (std::isfinite(along) && std::fabs(along) >= 1.0f && std::fabs(along) < 2147483647.0f)
            grabber->MoveAlongNormal(static_cast<int32_t>(along));
    }
    // Also updated while the slice is locked, so that unlocking does not apply all the hand
    // movement made in the meantime.
    m_lastTip = tip;
    if (m_triggerHeld)
        PlaceSlice();
}

// Derives a square slice from the controller's pose, cuts a voxel project along it and requests
// the image. Everything needed is checked before anything is changed, so a missing part leaves the
// old slice and cut as they were.
void DVIDSliceToolLogic::PlaceSlice()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    BaseProject* project = BoundProject();
    const VRHandControllerPtr& controller = m_tool->GetController();
    DVIDGrabber* grabber = project ? project->GetDVIDGrabber() : nullptr;
    ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    // Without an address there is no slice to show, and no cut to make
    // for it.
    if (!controller || !grabber || !grabber->GetIsConfigured() || !transformation || !world)
        return;
    const glm::mat4& pose = controller->GetOrientation();
    glm::vec3 anchor = controller->GetPosition();
    const VRSelector* selector = core->GetVRSelector();
    if (selector && selector->GetCurrentState() == dvidlogic::kOculusState)
        anchor += glm::vec3(pose * glm::vec4(0.0f, 0.0f, -dvidlogic::kAnchorAhead, 1.0f));
    const glm::vec3 anchorInWorld = world->LocalToWorld(anchor);
    // The columns are the controller's own axes in world space. The slice extends along -x and -z
    // from the anchor, and y is its normal.
    const glm::mat4 axes = world->RotateToWorld(pose);
    const glm::vec3 x(axes[0]), y(axes[1]), z(axes[2]);

    // Model space throughout: the corrected transform's inverse takes world
    // points (with translation) and directions (without).
    const glm::mat4 toModel = transformation->GetInverseCorrectedTransform();
    // Taking the 3x3 part drops the translation, as directions need. Normalizing afterwards
    // removes the project's scale, so the axes have unit length in model space.
    const glm::mat3 rotate(toModel);
    const glm::vec3 axisU = glm::normalize(rotate * -x);
    const glm::vec3 axisV = glm::normalize(rotate * -z);
    const glm::vec3 tip(toModel * glm::vec4(anchorInWorld, 1.0f));
    const glm::vec3 normal = glm::normalize(rotate * y);
    const int side = HandVariable("sliceSize");
    // With a side of 512 the centre lies 256 along each axis from the anchor.
    const float half = 0.5f * static_cast<float>(side);
    // The anchor is the slice's corner.
    const glm::vec3 centre = tip + half * axisU + half * axisV;

    // The setting is in hundredths, and dividing by the scale turns it into model units: 20 gives
    // 0.2, which at a scale of 0.001 is 200. A scale of zero gives no offset.
    const float distance = static_cast<float>(HandVariable("sliceDist")) * 0.01f;
    const float scale = transformation->GetScale();
    const glm::vec3 through = centre + normal * (scale != 0.0f ? distance / scale : 0.0f);
    // The plane's value is zero at the offset point and positive on the side facing away from the
    // normal. Projects that are not voxel projects get no cut.
    if (VoxelProject* volume = BaseProject::ToVoxelProject(project))
        volume->SetCutPlaneObject(glm::vec4(-normal, glm::dot(normal, through)), false);

    // The grabber draws through the uncorrected matrix: its plane is the
    // model-space one times the correction, so it shows where the hand put
    // it and a step along its normal is one model voxel.
    const glm::vec3 correction = transformation->GetCorrection();
    DVIDSliceParameters slice;
    slice.centre = centre * correction;
    slice.normal = normal * correction;
    slice.width = side;
    slice.height = side;
    slice.stepA = axisU * correction;
    slice.stepB = axisV * correction;
    grabber->RequestSlice(slice);
    // Locked so that Update does not push the slice along with the hand, and enabled so that
    // placing brings back a hidden slice.
    grabber->SetIsLocked(true);
    grabber->SetIsEnabled(true);
}

// Draws the message just above the controller's tip, and nothing at all if a needed part is
// absent.
void DVIDSliceToolLogic::DrawNoAddress()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const VRHandControllerPtr& controller = m_tool->GetController();
    GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
    LabelTextureFactory* labels = core ? core->GetLabelTextureFactory() : nullptr;
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    TextEngine* engine = TextEngine::GetInstance();
    if (!controller || !renderer || !labels || !world || !engine)
        return;
    const glm::vec3 up(world->RotateToWorld(controller->GetOrientation())[1]);
    const glm::vec3 at = GetControllerTip(controller) + 0.01f * up;
    const int style = engine->GetFontStyleIndex("ScaleBar");
    // 200 pixels cut the message short at both ends: the label is widened
    // to the text as the factory draws it (72 DPI), never narrowed.
    const glm::ivec2 dpi = engine->GetDPI();
    // The text engine is a shared instance, so its DPI is saved before measuring and restored
    // right after.
    engine->SetDPI(72, 72);
    const int width = engine->GetTextSize(kNoAddressText, glm::ivec4(255), style).x + 8;
    engine->SetDPI(dpi.x, dpi.y);
    // An odd width is raised by one so that size / 2 halves it exactly: 241 becomes 242, while 150
    // becomes the minimum of 200.
    const glm::ivec2 size(std::max(dvidlogic::kLabelSize.x, width + (width & 1)), dvidlogic::kLabelSize.y);
    const std::shared_ptr<QX::Texture> texture = labels->GetLabelTexture(
        kNoAddressText, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f), style, size, true);
    renderer->AddVertex(at, 0.0012f, glm::ivec4(255));
    renderer->SetQuadTexture(texture, size, size / 2);
    renderer->EndBillboards();
}
