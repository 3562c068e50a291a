#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "interactiveobject/interactiveobject.h"

namespace QX
{
class Texture;
}

// A picture floating in the studio: a slide (kind 0), a scene (kind 1) or
// the studio camera's mirror (kind 2). Main thread only.
class ImageDisplay
{
public:
    void SetPosition(const glm::vec3& position) { m_position = position; }
    const glm::vec3& GetPosition() const { return m_position; }
    void SetRotation(const glm::mat4& rotation) { m_rotation = rotation; }
    const glm::mat4& GetRotation() const { return m_rotation; }
    void SetScale(float scale) { m_scale = scale; }
    float GetScale() const { return m_scale; }
    void SetKind(int32_t kind) { m_kind = kind; }
    int32_t GetKind() const { return m_kind; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }
    void SetHighlighted(bool highlighted) { m_highlighted = highlighted; }
    bool GetHighlighted() const { return m_highlighted; }
    void SetTexture(const std::shared_ptr<QX::Texture>& texture, const glm::vec2& size);
    const std::shared_ptr<QX::Texture>& GetTexture() const { return m_texture; }
    const glm::vec2& GetSize() const { return m_size; }
    // The grab box follows.
    void SetVisible(bool visible);
    bool GetVisible() const { return m_visible; }
    void SetWasTap(bool tap) { m_wasTap = tap; }
    bool GetWasTap() const { return m_wasTap; }
    // true: a new grab box with size 0 at the origin; false: none.
    void CreateInteractiveObject(bool create);
    const std::shared_ptr<InteractiveCuboid>& GetInteractiveObject() const { return m_object; }
    // From the picture's far edge to its near edge.
    glm::vec3 GetHalfHeightVector() const;

private:
    glm::vec3 m_position = glm::vec3(0.0f);
    glm::mat4 m_rotation = glm::mat4(1.0f);
    glm::vec2 m_size = glm::vec2(0.0f);
    std::shared_ptr<QX::Texture> m_texture;
    float m_scale = 1.0f;
    bool m_highlighted = false;
    std::shared_ptr<InteractiveCuboid> m_object;
    int32_t m_kind = 0;
    bool m_wasTap = false;
    bool m_visible = true;
    std::string m_name;
};
typedef std::shared_ptr<ImageDisplay> ImageDisplayPtr;

// Where a display's quad lies: corners 0 and 1 along the near edge, 2 and
// 3 along the far one, and the size its grab box gets. No quad for a
// display of size (0, 0).
struct ImageDisplayQuad
{
    bool valid = false;
    std::array<glm::vec3, 4> corners{};
    glm::vec3 boxScale = glm::vec3(0.0f);
};
ImageDisplayQuad ComputeImageDisplayQuad(const ImageDisplay& display);
