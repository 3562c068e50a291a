/*
 * Keeps the camera tool's check boxes and the stored settings in step, for a menu that exists once
 * per hand. RefreshMenu reads the settings into the boxes, and OnEvent writes a clicked box back
 * into its setting. The two menus talk through a pair of dirty flags in CaptureManager, first for
 * the primary tool and second for the other. OnEvent raises the other hand's flag, whose Update
 * then refreshes that menu and lowers the flag again.
 */
#include "toolchain/components/camera/cameratoolmenuhandler.h"

#include <cstring>
#include <utility>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "logging/logging.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/tool.h"

namespace
{
// One row ties a box's element name in the menu document to the action its click sends and to the
// configuration variable behind it.
struct Setting
{
    const char* checkBox;
    const char* action;
    const char* key;
};
constexpr Setting kSettings[] = {
    {"skip_save_confirmation_checkbox", "skip_save_confirmation", "cameraToolSkipConfirmation"},
    {"high_res_camera_capture_checkbox", "high_res_camera_capture", "highResCameraCapture"},
    {"anaglyph_capture_checkbox", "anaglyph_capture", "cameraToolAnaglyph"},
};

// Null without a tool or a core, so callers may use m_tool freely once this has returned a
// manager.
CaptureManager* Capture(Tool* tool)
{
    Core* core = tool ? tool->GetCore() : nullptr;
    return core ? core->GetCaptureManager() : nullptr;
}
} // namespace

CameraToolMenuHandler::CameraToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

CameraToolMenuHandler::~CameraToolMenuHandler() = default;

GUIElement* CameraToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("CameraToolMenu.xml");
    RefreshMenu();
    return m_menuRoot;
}

void CameraToolMenuHandler::RefreshMenu()
{
    if (m_menuRoot)
        for (const Setting& setting : kSettings)
        {
            if (auto* box = dynamic_cast<GUICheckBox*>(m_menuRoot->FindElement(setting.checkBox)))
                box->SetChecked(ConfigManager::GetBoolVariable(setting.key));
            else
                Print(PRINT_WARNING, "The camera menu has no check box %s.", setting.checkBox);
        }
    if (CaptureManager* capture = Capture(m_tool))
    {
        // The pair is a copy: the changed flag counts only after SetAreMenusDirty. It is lowered
        // even before the menu is loaded, which loses nothing because CreateMenu refreshes after
        // loading.
        std::pair<bool, bool> dirty = capture->GetAreMenusDirty();
        (m_tool->IsPrimary() ? dirty.first : dirty.second) = false;
        capture->SetAreMenusDirty(dirty);
    }
}

void CameraToolMenuHandler::Update(float)
{
    CaptureManager* capture = Capture(m_tool);
    if (!capture)
        return;
    const std::pair<bool, bool> dirty = capture->GetAreMenusDirty();
    if (m_tool->IsPrimary() ? dirty.first : dirty.second)
        RefreshMenu();
}

void CameraToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    for (const Setting& setting : kSettings)
        if (event.m_action == setting.action)
        {
            // Stores, saves and calls the variable-changed callback.
            ConfigManager::SetBoolVariable(setting.key, event.m_isChecked);
            break;
        }
    // The setting is stored first, since the other menu reads it when it refreshes. A click in the
    // primary hand's menu sets second, one in the other hand's sets first.
    if (CaptureManager* capture = Capture(m_tool))
    {
        std::pair<bool, bool> dirty = capture->GetAreMenusDirty();
        (m_tool->IsPrimary() ? dirty.second : dirty.first) = true;
        capture->SetAreMenusDirty(dirty);
    }
}
