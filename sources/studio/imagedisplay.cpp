#include "studio/imagedisplay.h"

#include <algorithm>

void ImageDisplay::SetTexture(const std::shared_ptr<QX::Texture>& texture, const glm::vec2& size)
{
    m_texture = texture;
    m_size = size;
}

void ImageDisplay::SetVisible(bool visible)
{
    m_visible = visible;
    if (m_object)
        m_object->m_enabled = visible;
}

void ImageDisplay::CreateInteractiveObject(bool create)
{
    if (!create)
    {
        m_object.reset();
        return;
    }
    m_object = std::make_shared<InteractiveCuboid>();
    m_object->SetSize(glm::vec3(0.0f));
    m_object->SetTransform(glm::vec3(0.0f), glm::mat4(1.0f));
    m_object->m_enabled = m_visible;
}

glm::vec3 ImageDisplay::GetHalfHeightVector() const
{
    const float longer = std::max(m_size.x, m_size.y);
    if (longer <= 0.0f)
        return glm::vec3(0.0f);
    return -0.1f * m_scale * (m_size.y / longer) * glm::vec3(m_rotation[2]);
}

ImageDisplayQuad ComputeImageDisplayQuad(const ImageDisplay& display)
{
    ImageDisplayQuad quad;
    const glm::vec2 size = display.GetSize();
    const float longer = std::max(size.x, size.y);
    if (!(longer > 0.0f))
        return quad;
    const float w = 0.1f * size.x / longer;
    const float f = -0.1f * (1.0f - size.y / longer);
    quad.boxScale = glm::vec3(w, f + 0.02f, 0.1f);
    const glm::mat4& r = display.GetRotation();
    const glm::vec3 r0(r[0]), r1(r[1]), r2(r[2]), r3(r[3]);
    const float s = display.GetScale();
    const float a = -0.5f * w * s, b = 0.5f * w * s, nearEdge = -0.1f * s, farEdge = f * s;
    const glm::vec3 origin = display.GetPosition() + r3 + 0.1f * r1;
    quad.corners[0] = origin + a * r0 + nearEdge * r2;
    quad.corners[1] = origin + b * r0 + nearEdge * r2;
    quad.corners[2] = origin + a * r0 + farEdge * r2;
    quad.corners[3] = origin + b * r0 + farEdge * r2;
    quad.valid = true;
    return quad;
}
