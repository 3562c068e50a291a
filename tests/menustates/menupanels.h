#pragma once

// The display's panels as the menus' tests reach them: the views and event
// masks they name, where the scripted right hand stands to point at the
// menu, and what a label shows.

#include <cstdint>
#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "common/menudriver.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"

namespace MenuPanels
{
inline constexpr int kMenuView = 0;
inline constexpr int kPromptView = 7;
inline constexpr uint64_t kFrontMask = 1;
inline constexpr uint64_t kWristMask = 32;
inline constexpr uint64_t kPromptMask = 128;

inline const glm::vec3 kRightHand(0.2f, 1.2f, -0.2f);

// A colour variable of the GUI files as an element stores it (linear).
inline glm::vec4 Named(const char* name)
{
    return MenuTest::StoredColour(GUILoader::GetInstance()->GetColorVariable(name));
}

inline std::string Text(GUIElement* element)
{
    GUILabel* label = dynamic_cast<GUILabel*>(element);
    return label ? label->m_text : std::string("<no label>");
}
} // namespace MenuPanels
