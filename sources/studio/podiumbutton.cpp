/*
 * Places one podium button and queues what is drawn for it: an instance of the button model or a
 * plain sphere, then an optional label. The constructor prepares the model and the grab object,
 * the setters and public fields describe the button, and Draw turns that into a position on each
 * call. A label is measured when it is set but rendered by the first Draw that shows it. The model
 * and the instance list are held as raw pointers and must outlive the button.
 */
#include "studio/podiumbutton.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"

namespace
{
// The order matters: Draw gives the first node the button's colour and the others white.
constexpr const char* kModelNodes[] = {"Sphere", "Cylinder", "Cylinder.001"};
} // namespace

PodiumButton::PodiumButton(Core* core, QX::SceneNode* buttonModel, std::vector<glm::mat4>* instances)
    : m_core(core), m_object(std::make_shared<FixedInteractivePoint>()), m_model(buttonModel), m_instances(instances)
{
    m_object->SetRadius(0.045f);
    m_object->m_enabled = false;
    if (!m_model)
        return;
    // A node with more than one local matrix is drawn with the instances
    // its mesh holds, not with its own world matrix alone.
    for (const char* name : kModelNodes)
        if (QX::SceneNode* node = m_model->FindNode(name))
        {
            // Each button built on the same model adds one more matrix to the node.
            node->m_localMatrices.push_back(glm::mat4(1.0f));
            node->MarkDirty();
        }
}

std::shared_ptr<InteractiveObject> PodiumButton::GetInteractiveObject() const
{
    return m_object;
}

glm::vec3 PodiumButton::GetDrawnPosition() const
{
    return m_object->m_position;
}

void PodiumButton::SetAction(std::function<void()> action)
{
    m_object->m_onGrab = std::move(action);
}

void PodiumButton::SetLabel(const std::string& text, const std::string& fontStyle)
{
    m_labelText = text;
    m_labelFont = fontStyle;
    TextEngine* engine = TextEngine::GetInstance();
    {
        // MakeLabel takes the same guard, so the size measured here fits the texture it renders
        // later.
        const PointsAsPixels points(engine);
        m_labelSize = engine->GetTextSize(text, glm::ivec4(255), engine->GetFontStyleIndex(fontStyle));
    }
    // Drawn the first time the button shows it.
    m_labelTexture.reset();
    m_labelMade = false;
}

void PodiumButton::MakeLabel()
{
    if (m_labelMade)
        return;
    // Set before the attempt, so a missing core or factory is not tried again on later draws until
    // SetLabel clears the flag.
    m_labelMade = true;
    TextEngine* engine = TextEngine::GetInstance();
    const PointsAsPixels points(engine);
    const int index = engine->GetFontStyleIndex(m_labelFont);
    if (LabelTextureFactory* labels = m_core ? m_core->GetLabelTextureFactory() : nullptr)
        m_labelTexture =
            labels->GetLabelTexture(m_labelText, glm::vec4(255.0f), glm::vec4(0.0f), index, m_labelSize, true);
}

void PodiumButton::Draw(const glm::vec3& basePosition)
{
    // Returning here leaves the object's transform as it was, so GetDrawnPosition keeps giving the
    // old place.
    if (!m_visible)
        return;
    const glm::vec3 c0(m_frame[0]), c1(m_frame[1]), c2(m_frame[2]), t(m_frame[3]);
    const glm::vec3 turned =
        glm::vec3(glm::rotate(glm::mat4(1.0f), glm::radians(m_placement.x), c2) * glm::vec4(c0, 0.0f));
    // The arc's centre lies 0.6 behind the base. In a right-handed orthonormal frame, angle 90
    // turns c0 onto c1, so placement (90, 0.6, 0) lands on basePosition + t, and radius 0.8 lands
    // 0.2 further forward.
    glm::vec3 p = basePosition + t + m_placement.y * turned - 0.6f * c1;
    if (m_absolute)
    {
        glm::mat4 rotation = m_frame;
        rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
        m_object->SetTransform(m_placement, rotation);
        p = m_placement;
    }
    else
        m_object->SetTransform(p, glm::mat4(1.0f));
    GeometryRenderer* geometry = m_core ? m_core->GetGeometryRenderer() : nullptr;
    if (!m_drawModel)
    {
        if (geometry)
        {
            geometry->AddVertex(p, m_sphereSize, glm::ivec4(m_colour * 255.0f));
            geometry->EndSpheres();
        }
    }
    else if (m_model && m_instances)
    {
        m_model->MarkDirty();
        glm::mat4 instance = m_frame;
        instance[3] = glm::vec4(p, 1.0f);
        // Each drawn button adds one instance here and one colour per render proxy below, which
        // keeps the two in step.
        m_instances->push_back(instance);
        // The test against kModelNodes[0] compares pointers, not text; it holds because name is
        // read from that same array.
        for (const char* name : kModelNodes)
            if (QX::SceneNode* node = m_model->FindNode(name))
                for (QX::RenderProxy& proxy : node->m_renderProxies)
                    proxy.AddColor(name == kModelNodes[0] ? m_colour : glm::vec4(1.0f));
    }
    if (!m_hasLabel || !geometry)
        return;
    MakeLabel();
    if (!m_labelTexture)
        return;
    const glm::vec3 label =
        m_absolute ? m_placement + 0.025f * c1 + t : basePosition + t + m_placement.y * turned + 0.05f * c2 - 0.6f * c1;
    geometry->AddVertex(label, 0.0005f, glm::ivec4(255));
    geometry->SetQuadTexture(m_labelTexture, m_labelSize, m_labelSize / 2);
    geometry->EndBillboards();
}
