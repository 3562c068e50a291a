// The menu state machine's part in choosing tools: a hand's tool through
// SetTool with its tool bar and tool menu, and the tool list's buttons.
#include <algorithm>

#include "engine/core.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "toolchain/toolmenuhandler.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using namespace PanelAccess;

const glm::vec4 kInactiveSlotIcon(0.7f, 0.7f, 0.7f, 1.0f);
const glm::vec4 kDisabledIcon(0.3f, 0.3f, 0.3f, 1.0f);
const glm::vec4 kDisabledButton(0.25f, 0.25f, 0.25f, 1.0f);
constexpr const char* kToolListAction = "tool_list_buttom_action";

// The tool list's grid column of the i-th listed tool.
int GridColumn(int i)
{
    if (i < 2)
        return 0;
    if (i < 7)
        return 1;
    if (i < 14)
        return 2;
    if (i < 17)
        return 3;
    return 4;
}

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}
} // namespace

// --- a hand's tool -----------------------------------------------------------------

void MenuStateMachine::SetTool(bool primary, const std::string& name)
{
    if (m_virtualDisplay)
        m_virtualDisplay->SetViewVisible(primary ? VIEW_RADIAL_PRIMARY : VIEW_RADIAL_SECONDARY, false);
    if (!m_toolchain)
        return;
    BlockToolMenuHandler(primary);
    const std::shared_ptr<Tool> tool =
        primary ? m_toolchain->SetPrimaryTool(name) : m_toolchain->SetSecondaryTool(name);
    const bool menuVisible =
        m_virtualDisplay && m_virtualDisplay->IsViewVisible(primary ? VIEW_TOOLMENU_RIGHT : VIEW_TOOLMENU_LEFT);
    const int slot = primary ? m_toolchain->GetPrimarySlotIndex() : m_toolchain->GetSecondarySlotIndex();
    GUIElement* toolbar = primary ? m_toolbarRight.get() : m_toolbarLeft.get();
    for (int i = 1; i <= 3; ++i)
    {
        GUIElement* button = Find(toolbar, "Tool" + std::to_string(i) + "Button");
        SetColour(Find(button, "Icon"), kInactiveSlotIcon);
        if (GUIElement* label = Find(button, "ToolLabel"))
            label->m_visible = false;
        if (button)
            button->m_selected = false;
        if (GUIElement* indicator = Find(toolbar, "Indicator" + std::to_string(i)))
            indicator->m_visible = false;
    }
    if (GUIElement* indicator = Find(toolbar, "Indicator" + std::to_string(slot + 1)))
        indicator->m_visible = !menuVisible;
    if (!tool)
        return;

    std::string iconFile;
    std::string displayName;
    std::string description;
    tool->GetInfo(iconFile, displayName, description);
    const glm::vec4 white = GUILoader::GetInstance()->GetColorVariable("White");
    GUIElement* toolMenu = primary ? m_toolMenuRight.get() : m_toolMenuLeft.get();
    SetLabelText(toolMenu, primary ? "ToolNameRight" : "ToolNameLeft", displayName);
    const std::shared_ptr<QX::Texture> icon = QX::TextureManager::GetInstance()->GetTexture(iconFile, true);
    const auto showIcon = [&](GUIElement* element) {
        if (!element)
            return;
        if (const std::shared_ptr<QX::Material>& material = element->GetRenderProxy().GetMaterial())
            material->SetFirstTexture(icon);
        SetColour(element, white);
    };
    showIcon(Find(toolMenu, primary ? "ToolIconRight" : "ToolIconLeft"));
    if (GUIElement* button = Find(toolbar, "Tool" + std::to_string(slot + 1) + "Button"))
    {
        SetLabelText(button, "Name", displayName);
        if (GUIElement* label = button->FindElement("ToolLabel"))
            label->m_visible = true;
        showIcon(button->FindElement("Icon"));
        if (menuVisible)
            button->m_selected = true;
    }

    const std::string& toolName = tool->GetName();
    if (toolName == "CountingTool" || toolName == "MeshCorrectorTool")
    {
        if (RadialMenuComponent* radial = tool->GetComponent<RadialMenuComponent>())
            radial->PublishMenu(primary);
    }
    else if (toolName == "RoiTool")
    {
        if (HexaRadialMenuComponent* radial = tool->GetComponent<HexaRadialMenuComponent>())
            radial->PublishMenu(primary);
    }

    GUIElement* content = Find(toolMenu, primary ? "UserContentRight" : "UserContentLeft");
    if (!content)
        return;
    // The old trees may be running the handler that called this: they go at
    // the next tick.
    content->UnregisterEvents();
    while (!content->GetChildren().empty())
        m_detachedElements.push_back(content->DetachElement(content->GetChildren().front().get()));
    const uint64_t mask = primary ? kToolMenuRightMask : kToolMenuLeftMask;
    ToolMenuHandler* handler = tool->GetComponent<ToolMenuHandler>();
    GUIElement* root = handler ? handler->CreateMenu() : nullptr;
    if (root)
    {
        if (m_eventManager)
            root->RegisterEvents(m_eventManager, mask);
        content->AddChild(root);
        const uint64_t receiverMask = mask | (handler->ReceivesWristMenuEvents() ? kWristMask : 0) |
                                      (handler->ReceivesMainPanelEvents() ? kFrontStateMask : 0);
        if (m_eventManager)
        {
            m_eventManager->Register<QX::BasicEvents::GUIAction>(handler, receiverMask);
            m_eventManager->Register<QX::BasicEvents::GUIPress>(handler, receiverMask);
        }
        handler->SetBlocked(false);
    }
    else
    {
        // A tool without a menu of its own says what it does.
        GUILabel* label = new GUILabel();
        label->SetNameAndActor("", nullptr);
        label->m_alignment = TextEngine::ALIGN_LEFT | TextEngine::ALIGN_BOTTOM;
        label->SetTextAndFont(description, TextEngine::GetInstance()->GetFontStyleIndex("Large"), true);
        label->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_ABS, 0.1f);
        label->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_ABS, 0.15f);
        label->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_ABS, 0.0f);
        label->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_ABS, 0.0f);
        content->AddChild(label);
    }
    if (m_virtualDisplay)
        for (GUIElement* menu : {m_toolMenuRight.get(), m_toolMenuLeft.get()})
            if (menu)
                menu->Layout(m_virtualDisplay->GetSurface(VIEW_TOOLMENU_RIGHT), 0.0f, true);
}

void MenuStateMachine::BlockToolMenuHandler(bool primary)
{
    if (!m_toolchain)
        return;
    const std::string name = primary ? m_toolchain->GetPrimaryToolName() : m_toolchain->GetSecondaryToolName();
    if (name.empty())
        return;
    ToolFactory* factory = m_toolchain->GetToolFactory();
    const std::shared_ptr<Tool> tool = primary ? factory->GetPrimaryTool(name) : factory->GetSecondaryTool(name);
    if (ToolMenuHandler* handler = tool ? tool->GetComponent<ToolMenuHandler>() : nullptr)
        handler->SetBlocked(true);
}

void MenuStateMachine::ToolListClosed()
{
    for (GUIElement* toolbar : {m_toolbarRight.get(), m_toolbarLeft.get()})
        for (int i = 1; i <= 3; ++i)
            if (GUIElement* dropdown = Find(toolbar, "ToolListDropdownButton" + std::to_string(i)))
                dropdown->m_selected = false;
}

// --- the tool list ---------------------------------------------------------------

void MenuStateMachine::BuildToolList()
{
    if (!m_toolListRoot)
        return;
    std::unique_ptr<GUIElement> templateButton(m_toolListRoot->DetachElementByName("ToolButtomTemplate"));
    if (templateButton)
        templateButton->UnregisterEvents();
    m_toolListContainer = Find(m_toolListRoot.get(), "ToolList");
    if (!m_toolListContainer)
        return;
    m_toolListContainer->DeleteChildren();
    ToolFactory* factory = m_toolchain ? m_toolchain->GetToolFactory() : nullptr;
    if (templateButton && factory)
    {
        const bool gpu = QX::HasCurrentGLContext();
        Shader* program =
            gpu ? QX::ShaderManager::GetInstance()->GetShader("SpriteTextured.fs", "SpriteTextured.vs", "") : nullptr;
        const bool torch = m_core && m_core->GetTorchMode();
        int column = -1;
        int row = 0;
        int i = 0;
        for (const ToolListEntry& entry : factory->GetToolList())
        {
            const int index = i++;
            const std::shared_ptr<Tool> tool = factory->FindPrimaryTool(entry.name);
            std::string iconFile;
            std::string displayName;
            std::string description;
            if (tool)
                tool->GetInfo(iconFile, displayName, description);
            std::unique_ptr<GUIElement> button(templateButton->Clone());
            // A column restarts its rows even when the tool that opens it
            // gets no button.
            const int c = GridColumn(index);
            if (c != column)
            {
                column = c;
                row = 0;
            }
            if (!torch && (entry.name == "BlockSelectorTool" || entry.name == "AutoTrackingTool"))
                continue;
            if (index == 12 || index == 18 || index == 19 || index == 22 || index == 23)
            {
                std::replace(displayName.begin(), displayName.end(), ' ', '\n');
                if (displayName == "Auto\nSegment")
                    if (GUIElement* label = button->FindElement("ToolButtomLabel"))
                        label->SetConstraint(GUI_CONSTRAINT_BOTTOM, GUI_UNIT_PT, -15.0f);
            }
            if (index == 24)
            {
                SetConstraintValue(button.get(), 2, -125.0f);
                SetConstraintValue(button.get(), 3, 65.0f);
            }
            else
            {
                SetConstraintValue(button.get(), 2, 85.0f + 211.0f * static_cast<float>(column));
                SetConstraintValue(button.get(), 3, 65.0f + 129.0f * static_cast<float>(row));
                ++row;
            }
            if (GUIElement* iconElement = button->FindElement("icon"))
                iconElement->GetRenderProxy().SetMaterial(IconMaterial(program, iconFile, gpu));
            SetLabelText(button.get(), "ToolButtomLabel", displayName);
            button->SetName(displayName);
            if (GUIButton* clickable = dynamic_cast<GUIButton*>(button.get()))
            {
                clickable->SetAction(kToolListAction);
                clickable->SetArgument(entry.name);
            }
            m_toolListContainer->AddChild(button.release());
        }
    }
    templateButton.reset();
    RefreshToolList();
    if (m_eventManager)
        m_toolListContainer->RegisterEvents(m_eventManager, kToolListMask);
    m_setToolListHand = [this](bool primary) {
        const std::string action = std::string(kToolListAction) + (primary ? "_primary" : "_secondary");
        if (m_toolListContainer)
            m_toolListContainer->ForEachChild([&action](GUIElement* button) {
                if (GUIButton* clickable = dynamic_cast<GUIButton*>(button))
                    clickable->SetAction(action);
            });
    };
    m_toolListButtonStyler = [this](GUIElement* button) { StyleToolListButton(button); };
}

void MenuStateMachine::SetToolListHand(bool primary)
{
    if (m_setToolListHand)
        m_setToolListHand(primary);
}

void MenuStateMachine::RefreshToolList()
{
    if (!m_toolchain || !m_toolListContainer)
        return;
    m_toolchain->RefreshDisabledTools();
    const std::vector<std::string> disabled = m_toolchain->GetDisabledToolNames();
    m_toolListContainer->ForEachChild([&disabled](GUIElement* button) {
        SetColour(button, Contains(disabled, button->GetName()) ? kDisabledButton : glm::vec4(1.0f));
    });
}

void MenuStateMachine::StyleToolListButton(GUIElement* button)
{
    if (!button || !m_toolchain)
        return;
    GUILoader* loader = GUILoader::GetInstance();
    const glm::vec4 offWhite = loader->GetColorVariable("OffWhite");
    const glm::vec4 accent = loader->GetColorVariable("Accent") * 1.5f;
    for (const char* marker : {"RightToolLabel", "LeftToolLabel"})
        if (GUIElement* label = button->FindElement(marker))
            label->m_visible = false;
    GUIElement* icon = button->FindElement("icon");
    SetColour(icon, Contains(m_toolchain->GetDisabledToolNames(), button->GetName()) ? kDisabledIcon : offWhite);
    button->SetActive(button->m_visible);
    if (m_virtualDisplay)
    {
        const bool primary = m_virtualDisplay->GetIsToolListPrimary();
        const std::string& current = primary ? m_toolchain->GetPrimaryToolName() : m_toolchain->GetSecondaryToolName();
        const GUIButton* clickable = dynamic_cast<const GUIButton*>(button);
        if (clickable && !current.empty() && clickable->GetArgument() == current)
            SetColour(icon, accent);
    }
}
