#include "menustates/wristchanneltoggles.h"

#include <string>

#include "engine/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guicheckbox.h"

namespace
{
constexpr uint64_t kWristMask = 32;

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
    if (QX::EventManager* events = m_core ? m_core->GetEventManager() : nullptr)
        events->RemoveListenerFromAll(this);
}

void WristChannelToggles::SetRoot(GUIElement* root)
{
    m_root = root;
    if (root)
        Refresh();
}

void WristChannelToggles::Refresh()
{
    if (!m_root || !m_core || m_core->HasAttachedProject())
        return;
    VoxelProject* project = dynamic_cast<VoxelProject*>(m_core->GetProject());
    if (!project)
        return;
    RenderSchemes::Render* render = CurrentRender(project);
    const int channels = project->GetChannelCount();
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
    if (off)
        if (RenderSchemes::Render* render = CurrentRender(m_core->GetCurrentProject()))
            render->SetSliderValue(channel, 3.0f);
    if (GUICheckBox* box = Box(m_root, channel))
        box->SetChecked(!off);
}
