#pragma once

// What both halves of the menu state machine and the tools' menus do to
// their panels' elements; every helper takes a missing element (a panel file
// that did not load) as nothing to do.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace PanelAccess
{
// The main display's views of the panels (VirtualDisplay::k_viewCount).
enum View : int
{
    VIEW_STATE = 0,
    VIEW_NAVIGATION = 1,
    VIEW_TOOLBAR_RIGHT = 2,
    VIEW_TOOLBAR_LEFT = 3,
    VIEW_TOOLMENU_RIGHT = 4,
    VIEW_TOOLMENU_LEFT = 5,
    VIEW_PODIUM = 6,
    VIEW_PROMPT = 7,
    VIEW_TOOL_LIST = 8,
    VIEW_WRIST = 9,
    VIEW_RADIAL_SECONDARY = 10,
    VIEW_RADIAL_PRIMARY = 11,
    VIEW_RADIAL_LEFT = 12,
    VIEW_RADIAL_RIGHT = 13,
};

// The event masks the panels register under: the front state's, the tool
// menus' of the right (primary) and left (secondary) hand, the wrist's, the
// tool list's.
inline constexpr uint64_t kFrontStateMask = 1;
inline constexpr uint64_t kToolMenuRightMask = 8;
inline constexpr uint64_t kToolMenuLeftMask = 16;
inline constexpr uint64_t kWristMask = 32;
inline constexpr uint64_t kToolListMask = 1024;

// A panel document read by the GUI loader; null when it does not load.
inline std::unique_ptr<GUIElement> Load(const char* file)
{
    return std::unique_ptr<GUIElement>(GUILoader::GetInstance()->LoadDOC(file));
}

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

// One number printed with a printf format of one conversion.
inline std::string Formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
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

// Takes input, or does not, and stays shown as it was.
inline void SetActive(GUIElement* element, bool active)
{
    if (element)
        element->SetActive(active);
}

inline void SetChecked(GUIElement* element, bool checked)
{
    if (GUICheckBox* box = dynamic_cast<GUICheckBox*>(element))
        box->SetChecked(checked);
}

inline void SetSliderValue(GUIElement* element, float value)
{
    if (GUISlider* slider = dynamic_cast<GUISlider*>(element))
        slider->SetValue(value);
}

// The argument a button's action carries.
inline void SetArgument(GUIElement* element, const std::string& argument)
{
    if (GUIButton* button = dynamic_cast<GUIButton*>(element))
        button->SetArgument(argument);
}

// A label's text, in the font when one is given.
inline void SetText(GUIElement* element, const std::string& text, int font = -1)
{
    GUILabel* label = dynamic_cast<GUILabel*>(element);
    if (!label)
        return;
    if (font < 0)
        label->SetTextAndFlag(text, true);
    else
        label->SetTextAndFont(text, font, true);
}

// A stored (linear) colour back in the terms SetColor takes.
inline glm::vec4 Unlinearised(const glm::vec4& stored)
{
    const float e = 0.45454544f;
    return glm::vec4(std::pow(stored.r, e), std::pow(stored.g, e), std::pow(stored.b, e), stored.a);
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

// Replaces the value of the element's n-th layout constraint (from 0),
// keeping its kind and unit; nothing when it has fewer.
inline void SetConstraintValue(GUIElement* element, size_t n, float value)
{
    std::vector<GUIConstraint> constraints = element->GetConstraints();
    if (n >= constraints.size())
        return;
    constraints[n].value = value;
    element->ClearConstraints();
    for (const GUIConstraint& constraint : constraints)
        element->AddConstraint(constraint.kind, constraint.unit, constraint.value);
}

// A new material of a template "AutoGenerated Material" over the program,
// drawing the icon file; without a context (textured false) it gets no
// texture.
inline std::shared_ptr<QX::Material> IconMaterial(Shader* program, const std::string& icon, bool textured)
{
    std::shared_ptr<QX::Material> material = QX::MaterialManager::GetInstance()
                                                 ->CreateTemplate("AutoGenerated Material", program)
                                                 ->CreateMaterial("AutoGenerated Material");
    if (textured)
        if (std::shared_ptr<QX::Texture> texture = QX::TextureManager::GetInstance()->GetTexture(icon, true))
            material->GetTextures().push_back(texture);
    return material;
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
