#pragma once

#include <memory>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

class Core;
namespace QX
{
class Texture;
}

// A shallow camera frustum at p turned by q, with a label above it when the
// label is not empty. Only while a project is bound.
void DrawCameraGlyph(Core* core, const glm::vec3& p, const glm::quat& q, const glm::ivec3& colour,
                     const std::string& label);
// The texture as a billboard beside the glyph of the camera matrix. Only
// while a project is bound.
void DrawCameraPreview(Core* core, const glm::mat4& camera, const std::shared_ptr<QX::Texture>& texture);
