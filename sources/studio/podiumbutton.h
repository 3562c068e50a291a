#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

class Core;
class InteractiveObject;
class InteractivePoint;

namespace QX
{
class SceneNode;
class Texture;
} // namespace QX

// One pressable sphere of the podium: placed on the desk's arc (angle and
// radius) or at an absolute place, drawn as an instance of the button
// model or as a plain sphere, with an optional label above it.
class PodiumButton
{
public:
    // instances: the podium's list of the button model's instances, which
    // Draw appends to.
    PodiumButton(Core* core, QX::SceneNode* buttonModel, std::vector<glm::mat4>* instances = nullptr);

    // Places the object and queues the button's instance, sphere and label.
    void Draw(const glm::vec3& basePosition);
    // Renders the text (72 x 72 points to pixels) into the label texture.
    void SetLabel(const std::string& text, const std::string& fontStyle);
    // Runs once per press.
    void SetAction(std::function<void()> action);
    std::shared_ptr<InteractiveObject> GetInteractiveObject() const;
    // Where Draw put the object last.
    glm::vec3 GetDrawnPosition() const;

    glm::vec4 m_colour = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
    // (angle in degrees, radius, 0) on the arc, or the world position.
    glm::vec3 m_placement = glm::vec3(0.0f);
    // Columns right, forward, up and a translation.
    glm::mat4 m_frame = glm::mat4(1.0f);
    bool m_hasLabel = false;
    bool m_visible = false;
    bool m_absolute = false;
    bool m_drawModel = true;
    float m_sphereSize = 0.03f;
    std::string m_labelText;
    glm::ivec2 m_labelSize = glm::ivec2(0);
    std::shared_ptr<QX::Texture> m_labelTexture;

private:
    // The label's texture, drawn on the first call after SetLabel.
    void MakeLabel();

    std::string m_labelFont;
    bool m_labelMade = false;
    Core* m_core;
    std::shared_ptr<InteractivePoint> m_object;
    QX::SceneNode* m_model;
    std::vector<glm::mat4>* m_instances;
};
