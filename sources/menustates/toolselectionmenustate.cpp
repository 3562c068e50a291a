#include "menustates/toolselectionmenustate.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using namespace PanelAccess;

constexpr const char* kToolSelectionMenuStateSourceName = "sources/menustates/toolselectionmenustate";
constexpr int kColumns = 8;
constexpr float kToolRowStep = 1.2f;
const glm::vec4 kAvailable(0.7f, 0.7f, 0.7f, 1.0f);
const glm::vec4 kUnavailable(0.3f, 0.3f, 0.3f, 1.0f);
} // namespace

ToolSelectionMenuState::ToolSelectionMenuState(MenuStateMachine* machine)
    : ActionMenuState(machine, kToolSelectionMenuStateSourceName, __LINE__)
{
}

void ToolSelectionMenuState::OnEnter()
{
    ListenToAllActions();
    m_root.reset(GUILoader::GetInstance()->LoadDOC("Toolbar.xml"));
    BuildToolList();
    m_actions["close_menu"] = [this](const QX::BasicEvents::GUIAction&) {
        if (VirtualDisplay* display = m_machine->GetVirtualDisplay())
            display->SetViewVisible(0, false);
    };
    m_actions["toolbuttom_action"] = [this](const QX::BasicEvents::GUIAction& action) {
        m_machine->SetTool(action.m_hand == 0, action.m_argument);
    };
}

void ToolSelectionMenuState::BuildToolList()
{
    if (!m_root)
        return;
    std::unique_ptr<GUIElement> buttonTemplate(m_root->DetachElementByName("ToolButtomTemplate"));
    if (buttonTemplate)
        buttonTemplate->UnregisterEvents();
    m_toolList = m_root->FindElement("ToolList");
    if (!m_toolList)
        return;
    m_toolList->DeleteChildren();
    ToolFactory* factory = m_toolchain ? m_toolchain->GetToolFactory() : nullptr;
    if (buttonTemplate && factory)
    {
        // Without a context nothing can be drawn: buttons get no program
        // and no icon.
        const bool gpu = QX::HasCurrentGLContext();
        Shader* program =
            gpu ? QX::ShaderManager::GetInstance()->GetShader("SpriteTextured.fs", "SpriteTextured.vs", "") : nullptr;
        const std::vector<GUIConstraint>& constraints = buttonTemplate->GetConstraints();
        const float step = constraints.empty() ? 0.0f : constraints.front().value + constraints.back().value;
        int i = 0;
        for (const ToolListEntry& entry : factory->GetToolList())
        {
            const std::shared_ptr<Tool> tool = factory->FindPrimaryTool(entry.name);
            std::string icon;
            std::string displayName;
            std::string description;
            if (tool)
                tool->GetInfo(icon, displayName, description);
            GUIElement* button = buttonTemplate->Clone();
            SetConstraintValue(button, 3, static_cast<float>(i % kColumns) * step);
            SetConstraintValue(button, 2, static_cast<float>(i / kColumns) * step * kToolRowStep);
            QX::RenderProxy proxy = button->GetRenderProxy();
            proxy.SetMaterial(IconMaterial(program, icon, gpu));
            button->SetRenderProxy(proxy);
            if (GUILabel* label = dynamic_cast<GUILabel*>(button->FindElement("ToolButtomLabel")))
                label->SetTextAndFlag(displayName, true);
            button->SetName(displayName);
            if (GUIButton* clickable = dynamic_cast<GUIButton*>(button))
            {
                clickable->SetAction("toolbuttom_action");
                clickable->SetArgument(entry.name);
            }
            m_toolList->AddChild(button);
            ++i;
        }
    }
    buttonTemplate.reset();
    RefreshDisabledTools();
}

void ToolSelectionMenuState::RefreshDisabledTools()
{
    if (m_toolchain)
        m_toolchain->RefreshDisabledTools();
}

void ToolSelectionMenuState::OnTick(float)
{
    if (!m_toolList || !m_toolchain)
        return;
    const std::string& primary = m_toolchain->GetPrimaryToolName();
    const std::string& secondary = m_toolchain->GetSecondaryToolName();
    const std::vector<std::string> disabled = m_toolchain->GetDisabledToolNames();
    const glm::vec4 held = GUILoader::GetInstance()->GetColorVariable("AccentBrightSolid");
    m_toolList->ForEachChild([&](GUIElement* button) {
        const GUIButton* clickable = dynamic_cast<const GUIButton*>(button);
        const std::string& tool = clickable ? clickable->GetArgument() : button->GetName();
        const bool right = !primary.empty() && tool == primary;
        const bool left = !secondary.empty() && tool == secondary;
        if (GUIElement* marker = button->FindElement("RightToolLabel"))
            marker->m_visible = right;
        if (GUIElement* marker = button->FindElement("LeftToolLabel"))
            marker->m_visible = left;
        const bool unavailable = std::find(disabled.begin(), disabled.end(), button->GetName()) != disabled.end();
        SetColour(button, right || left ? held : unavailable ? kUnavailable : kAvailable);
        button->SetActive(button->m_visible);
    });
}
