#include "multiplayer/roommanager.h"

void RoomManager::Init(Core* core)
{
    // pending: multiplayer
    (void)core;
}

void RoomManager::OpenProgressBar(const std::string& title)
{
    // pending: multiplayer
    (void)title;
}

void RoomManager::UpdateProgressBar(float fraction)
{
    // pending: multiplayer
    (void)fraction;
}

void RoomManager::CloseProgressBar()
{
    // pending: multiplayer
}
