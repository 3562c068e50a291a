/*
 * Builds GUI elements that are ready to draw, either one at a time at fixed positions or as a
 * whole tree with a repeatable layout. MakeProxy joins mesh, shader and material into a render
 * proxy, and SampleTree gives three such proxies to its panels, buttons and check boxes. PlacePt
 * stands apart from that path and serves callers that lay out single elements. The tree is
 * returned through its root, which the caller owns.
 */
#pragma once

// GUI trees that draw, for the drawing tests and the benchmark: render
// proxies with the quad and a material of the resource archive's programs,
// and a sample tree of about 300 elements. Needs a current context and the
// shader manager's path set.

#include <memory>
#include <string>

#include <glm/vec4.hpp>

#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxscene/quad2d.h"
#include "qxframework/qxshader/qxshadermanager.h"

namespace GuiDraw
{
// The quad with a material of the program "<program>.vs" / ".fs", as the
// loader makes it.
inline QX::RenderProxy MakeProxy(const std::string& program, const glm::vec4& srgb)
{
    std::shared_ptr<QX::Quad2D> quad = std::make_shared<QX::Quad2D>();
    quad->SetRect(glm::vec2(0.0f), glm::vec2(1.0f));
    // The fragment program's name goes before the vertex program's, the reverse of the order in
    // which the two are usually named.
    Shader* shader = QX::ShaderManager::GetInstance()->GetShader(program + ".fs", program + ".vs", "");
    std::shared_ptr<QX::MaterialTemplate> materialTemplate =
        QX::MaterialManager::GetInstance()->CreateTemplate(program, shader);
    QX::RenderProxy proxy;
    proxy.SetMesh(quad);
    proxy.SetMaterial(materialTemplate->CreateMaterial(program));
    proxy.SetColor(srgb);
    return proxy;
}

// Placed in points from its parent's left and top edges.
template <typename Element>
Element* PlacePt(GUIElement& parent, Element* element, const std::string& name, float left, float top, float width,
                 float height)
{
    element->SetNameAndActor(name, nullptr);
    // Left and width settle the horizontal axis, top and height the vertical one, so the element's
    // size doesn't depend on its content.
    element->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, left);
    element->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, top);
    element->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_PT, width);
    element->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_PT, height);
    parent.AddChild(element);
    // The concrete type is handed back so that a caller can go on with, say, a GUIButton without a
    // cast.
    return element;
}

// 30 panels in 6 columns and 5 rows, each with 4 buttons, 4 check boxes and
// a label: 300 elements under the root.
inline std::unique_ptr<GUIElement> SampleTree()
{
    std::unique_ptr<GUIElement> root(new GUIElement());
    root->SetNameAndActor("root", nullptr);
    // A distance of 0 on all four sides makes the root fill the area it is laid out in.
    for (int32_t kind : {GUI_CONSTRAINT_TOP, GUI_CONSTRAINT_LEFT, GUI_CONSTRAINT_RIGHT, GUI_CONSTRAINT_BOTTOM})
        root->AddConstraint(kind, GUI_UNIT_ABS, 0.0f);
    // Made once, outside the loop: 30 panels, 120 buttons and 120 check boxes use these three
    // proxies, so three materials are created and not 270.
    const QX::RenderProxy panelProxy = MakeProxy("Sprite", glm::vec4(0.1f, 0.2f, 0.3f, 0.9f));
    const QX::RenderProxy buttonProxy = MakeProxy("Sprite", glm::vec4(0.8f, 0.3f, 0.1f, 1.0f));
    const QX::RenderProxy boxProxy = MakeProxy("CheckBox", glm::vec4(0.2f, 0.9f, 0.3f, 1.0f));
    for (int panelIndex = 0; panelIndex < 30; ++panelIndex)
    {
        GUIElement* panel = new GUIElement();
        panel->SetNameAndActor("panel" + std::to_string(panelIndex), nullptr);
        // The remainder picks the column and the integer quotient the row. Panel 8 is in column 2,
        // row 1, so it starts at 33.3 % from the left and 20 % from the top. Six widths of 100 / 6
        // and five heights of 20 fill the root without overlap.
        panel->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL, 100.0f / 6.0f * static_cast<float>(panelIndex % 6));
        panel->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_REL, 20.0f * static_cast<float>(panelIndex / 6));
        panel->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_REL, 100.0f / 6.0f);
        panel->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_REL, 20.0f);
        panel->SetRenderProxy(panelProxy);
        root->AddChild(panel);
        for (int i = 0; i < 4; ++i)
        {
            GUIButton* button = new GUIButton();
            // Buttons, check boxes and labels repeat their names in every panel; only the panels,
            // "panel0" to "panel29", have unique ones.
            button->SetNameAndActor("button", nullptr);
            // The buttons start at 5, 28, 51 and 74 %. At 20 % wide they leave gaps of 3, and the
            // last ends at 94, inside the panel.
            button->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL, 5.0f + 23.0f * static_cast<float>(i));
            button->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_REL, 10.0f);
            button->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_REL, 20.0f);
            // No height is set; the aspect of 1 derives it from the width.
            button->AddConstraint(GUI_CONSTRAINT_CONST_ASPECT, GUI_UNIT_ABS, 1.0f);
            button->SetRenderProxy(buttonProxy);
            panel->AddChild(button);
            GUICheckBox* box = new GUICheckBox();
            box->SetNameAndActor("box", nullptr);
            box->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_REL, 15.0f);
            box->AddConstraint(GUI_CONSTRAINT_BOTTOM, GUI_UNIT_REL, 10.0f);
            box->AddConstraint(GUI_CONSTRAINT_CONST_ASPECT, GUI_UNIT_ABS, 1.0f);
            // 12.5, 37.5, 62.5 and 87.5 are the midpoints of four equal quarters of the panel.
            box->AddConstraint(GUI_CONSTRAINT_CLEFT, GUI_UNIT_REL, 12.5f + 25.0f * static_cast<float>(i));
            box->SetRenderProxy(boxProxy);
            // Boxes 0 and 2 are checked, 1 and 3 are not, so each panel draws both states.
            box->SetChecked(i % 2 == 0);
            panel->AddChild(box);
        }
        // The label gets a position but no width, height or render proxy here.
        GUILabel* label = new GUILabel();
        label->SetNameAndActor("label", nullptr);
        label->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL, 5.0f);
        label->AddConstraint(GUI_CONSTRAINT_CBOTTOM, GUI_UNIT_REL, 50.0f);
        label->SetTextAndFont("Panel " + std::to_string(panelIndex), 0, true);
        label->m_alignment = 8 | 4; // LEFT, VCENTER
        panel->AddChild(label);
    }
    return root;
}
} // namespace GuiDraw
