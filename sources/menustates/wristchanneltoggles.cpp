/*
 * Applies the wrist menu's check box actions to the current render or to the bound and attached
 * projects, then reports the change to the other listeners. An event's action name picks the
 * branch, its argument is parsed to a small number, and the outcome is dispatched under the same
 * mask this object listens on. It therefore meets its own echoes, whose action names match neither
 * branch and so end there. Boxes are looked up by name under the root on each use, so nothing has
 * to be kept in step when the root is replaced.
 */
#include "menustates/wristchanneltoggles.h"

#include <string>

#include "engine/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/istate.h"
#include "menustates/panelaccess.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guicheckbox.h"

namespace
{
using PanelAccess::kWristMask;

// The visualisation menu's echo of a box it changed.
constexpr float kEchoValue = -999.0f;
// The slider value an echo carries for a channel turned off.
constexpr float kChannelOffValue = -19.0f;

// A whole decimal number from first to last within [low, high], else -1.
int SmallNumber(const std::string& text, int low, int high)
{
    // Three digits at most keep the value below 1000, so the sum further down cannot overflow.
    if (text.empty() || text.size() > 3)
        return -1;
    int value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return -1;
        // "12" gives 1, then 1 * 10 + 2 = 12, which the range 0 to 3 turns into -1; "02" passes as
        // 2.
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high ? value : -1;
}

// Null when the root is null, the name is not found or the element is no check box, so callers
// test the result.
GUICheckBox* Box(GUIElement* root, int channel)
{
    return root ? dynamic_cast<GUICheckBox*>(root->FindElement("Checkbox" + std::to_string(channel))) : nullptr;
}

RenderSchemes::Render* CurrentRender(VoxelProject* project)
{
    RenderSchemes* schemes = project ? project->GetRenderSchemes() : nullptr;
    return schemes ? schemes->GetCurrentRender() : nullptr;
}
} // namespace

WristChannelToggles::WristChannelToggles(Core* core) : m_core(core)
{
    if (QX::EventManager* events = core ? core->GetEventManager() : nullptr)
        events->Register<QX::BasicEvents::GUIAction>(this, kWristMask);
}

WristChannelToggles::~WristChannelToggles()
{
    // The event manager was given this object's address, so it has to be taken out before the
    // object goes. The core must still be alive here.
    if (QX::EventManager* events = m_core ? m_core->GetEventManager() : nullptr)
        events->RemoveListenerFromAll(this);
}

void WristChannelToggles::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    if (event.m_action == "ToggleChn")
    {
        const int channel = SmallNumber(event.m_argument, 0, 3);
        if (channel >= 0)
            ToggleChannel(event, channel);
    }
    else if (event.m_action == "ToggleSelection")
    {
        const int selection = SmallNumber(event.m_argument, 0, 2);
        if (selection < 0)
            return;
        // The echo follows even when the choice had no project to switch to.
        ToggleSelection(selection);
        QX::BasicEvents::GUIAction echo;
        echo.m_action = "wrist_selection_action";
        echo.m_argument = event.m_argument;
        Echo(echo);
    }
}

void WristChannelToggles::ToggleChannel(const QX::BasicEvents::GUIAction& event, int channel)
{
    if (!m_root)
        return;
    // An echo only sets the tick. Going further would toggle the render a second time and send
    // another echo.
    if (event.m_value == kEchoValue)
    {
        if (GUICheckBox* box = Box(m_root, channel))
            box->SetChecked(event.m_isChecked);
        return;
    }
    RenderSchemes::Render* render = CurrentRender(m_core ? m_core->GetCurrentProject() : nullptr);
    if (!render)
        return;
    // Saved before the toggles below, while the slider still stands as it did with the channel on.
    if (!event.m_isChecked)
        render->SaveSliderValue(channel);
    render->ToggleIntensityByChannel(channel, event.m_isChecked, m_core);
    render->ToggleThresholdByChannel(channel, event.m_isChecked);
    UpdateCurrentKeyFrame(m_core);
    QX::BasicEvents::GUIAction echo;
    echo.m_action = "checkbox_channel_select";
    echo.m_argument = event.m_argument;
    echo.m_isChecked = event.m_isChecked;
    // Read after the toggles: a channel turned on reports its slider value from the render, one
    // turned off reports -19.
    echo.m_value = event.m_isChecked ? render->GetSliderValues()[channel] : kChannelOffValue;
    echo.m_value2 = kEchoValue;
    echo.m_isOngoing = false;
    Echo(echo);
}

void WristChannelToggles::ToggleSelection(int selection)
{
    if (!m_core)
        return;
    VoxelProject* bound = dynamic_cast<VoxelProject*>(m_core->GetProject());
    VoxelProject* attached = m_core->GetAttachedProject();
    // Either project may be missing: its steps are skipped.
    const auto makeCurrent = [](VoxelProject* project) {
        if (!project)
            return;
        project->SetIsCurrent(true);
        project->CreateHistogram();
        project->CalculateColoc();
        project->FadeBoundingBox();
    };
    // Done for both projects whatever the choice, even when choice 1 then finds no attached
    // project and returns.
    for (VoxelProject* project : {bound, attached})
        if (project)
            project->DilateMasks(false);
    if (selection == 0)
    {
        // The attached project gives up the focus before the bound one takes it; its box stops
        // fading only after the bound project's fade has begun.
        if (attached)
        {
            attached->SetIsBound(false);
            attached->SetIsCurrent(false);
            attached->SetMoveMeshOnly(false);
        }
        makeCurrent(bound);
        if (attached)
            attached->StopFadingBoundingBox();
    }
    else if (selection == 1)
    {
        // Nothing to hand the focus to: the bound project stays current.
        if (!attached)
            return;
        attached->SetIsBound(false);
        makeCurrent(attached);
        if (bound)
        {
            bound->SetIsCurrent(false);
            bound->SetMoveMeshOnly(false);
            bound->StopFadingBoundingBox();
        }
    }
    else
    {
        // With both chosen, neither project goes through makeCurrent. The histogram and the
        // colocalisation are computed for the bound project alone, while both bounding boxes fade.
        m_core->ResetProjectSelection();
        if (bound)
        {
            bound->CreateHistogram();
            bound->CalculateColoc();
            bound->FadeBoundingBox();
        }
        if (attached)
            attached->FadeBoundingBox();
    }
}

void WristChannelToggles::Echo(const QX::BasicEvents::GUIAction& echo)
{
    if (QX::EventManager* events = m_core ? m_core->GetEventManager() : nullptr)
        events->Dispatch(echo, kWristMask);
}

void WristChannelToggles::SetRoot(GUIElement* root)
{
    m_root = root;
    if (root)
        Refresh();
}

void WristChannelToggles::Refresh()
{
    // With an attached project the boxes keep the colours and ticks they had.
    if (!m_root || !m_core || m_core->HasAttachedProject())
        return;
    VoxelProject* project = dynamic_cast<VoxelProject*>(m_core->GetProject());
    if (!project)
        return;
    RenderSchemes::Render* render = CurrentRender(project);
    const int channels = project->GetChannelCount();
    // A channel without a box is skipped. Without a current render the boxes still take their
    // colours, but their ticks stay as they are.
    for (int i = 0; i < channels; ++i)
        if (GUICheckBox* box = Box(m_root, i))
        {
            const glm::vec3 colour = project->GetColorForChannel(static_cast<unsigned>(i));
            box->GetRenderProxy().SetColor(glm::vec4(colour, 1.0f));
            if (render)
                box->SetChecked(render->IsChannelEnabled(i));
        }
}

void WristChannelToggles::SetChannelChecked(int channel, bool off)
{
    if (!m_core || m_core->HasAttachedProject() || channel > 3 || channel < 0)
        return;
    // The slider is set even without a root, since only the box needs one. Ticking a channel
    // leaves the render untouched.
    if (off)
        if (RenderSchemes::Render* render = CurrentRender(m_core->GetCurrentProject()))
            render->SetSliderValue(channel, 3.0f);
    if (GUICheckBox* box = Box(m_root, channel))
        box->SetChecked(!off);
}
