#pragma once

// What both halves of the menu state machine do to its panels' elements;
// every helper takes a missing element (a panel file that did not load) as
// nothing to do.

#include <cstdio>
#include <string>

#include <glm/vec4.hpp>

#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"

namespace PanelAccess
{
inline GUIElement* Find(GUIElement* root, const std::string& name)
{
    return root ? root->FindElement(name) : nullptr;
}

template <typename T>
T* FindAs(GUIElement* root, const std::string& name)
{
    return dynamic_cast<T*>(Find(root, name));
}

inline glm::vec4 Colour(const char* name)
{
    return GUILoader::GetInstance()->GetColorVariable(name);
}

// A value printed with "%.3f ", trailing blank and all.
inline std::string FixedText(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f ", static_cast<double>(value));
    return text;
}

inline void Show(GUIElement* element, bool shown)
{
    if (!element)
        return;
    element->m_visible = shown;
    element->SetActive(shown);
}

inline void SetColour(GUIElement* element, const glm::vec4& colour)
{
    if (element)
        element->GetRenderProxy().SetColor(colour);
}

inline void SetLabelColour(GUIElement* element, const glm::vec4& colour)
{
    if (GUILabel* label = dynamic_cast<GUILabel*>(element))
        label->m_colour = glm::ivec4(colour * 255.0f);
}

// A narration plays (2) or is paused (3).
inline bool Narrating(const NarrationPlayer* narration)
{
    return narration && (narration->GetState() == 2 || narration->GetState() == 3);
}

inline bool Presenting(const PresentationManager* presentations)
{
    return presentations && presentations->GetState() == 1;
}

// A closing project stops what plays over it and leaves the session; true
// when a connected client is to leave the closing to the shared state it
// has just sent (a recording client closes as well).
inline bool StopPlaybackAndLeaveSession(NarrationPlayer* narration, PresentationManager* presentations,
                                        MultiplayerClient* client);

// A closing project leaves the session: no project ("\n"), no render
// values, variants, colour matrices or palettes, for both projects.
inline void ClearSharedProjectView(MultiplayerClient* client)
{
    client->UpdateOpenedProject("\n");
    client->UpdateAttachedProject("\n");
    client->UpdateShaderUniforms("");
    client->UpdateAttachedShaderUniforms("");
    client->UpdateShaderVariant(-1);
    client->UpdateAttachedShaderVariant(-1);
    client->UpdateColorMatrix(glm::ivec4(-1));
    client->UpdateAttachedColorMatrix(glm::ivec4(-1));
    client->UpdateColorPalette(-1);
    client->UpdateNewColorPalette("");
    client->UpdateAttachedColorPalette(-1);
    client->UpdateNewAttachedColorPalette("");
}

inline bool StopPlaybackAndLeaveSession(NarrationPlayer* narration, PresentationManager* presentations,
                                        MultiplayerClient* client)
{
    if (Narrating(narration))
        narration->StopPlaying();
    if (Presenting(presentations))
        presentations->StopPlaying(false);
    if (!client || !client->IsActiveState())
        return false;
    ClearSharedProjectView(client);
    return client->GetState() != MultiplayerClient::Recording;
}
} // namespace PanelAccess
