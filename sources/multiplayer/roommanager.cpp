#include "multiplayer/roommanager.h"

#include <cmath>

#include "bindings/csharpcallback.h"
#include "engine/core.h"
#include "hud/hud.h"

void RoomManager::Init(Core* core)
{
    m_core = core;
    // pending: multiplayer (the room's furniture and television)
}

void RoomManager::OpenProgressBar(const std::string& title)
{
    if (!m_openCallback)
        return;
    m_progressBarOpen = true;
    if (HUD* hud = m_core ? m_core->GetHUD() : nullptr)
        hud->ShowProgressBar();
    m_openCallback->PerformVoidCallbackStringArg(title);
}

void RoomManager::UpdateProgressBar(float fraction)
{
    if (!m_updateCallback || !std::isfinite(fraction) || fraction >= 1.0f)
        return;
    m_updateCallback->PerformVoidCallbackFloatArg(fraction * 100.0f);
    if (HUD* hud = m_core ? m_core->GetHUD() : nullptr)
        hud->SetProgress(fraction);
}

void RoomManager::CloseProgressBar()
{
    if (!m_closeCallback)
        return;
    m_closeCallback->PerformVoidCallback();
    m_progressBarOpen = false;
    if (HUD* hud = m_core ? m_core->GetHUD() : nullptr)
        hud->HideProgressBar();
}

void RoomManager::SetProgressBarCancelAction(int action)
{
    if (m_cancelCallback)
        m_cancelCallback->PerformVoidCallbackIntArg(action);
}
