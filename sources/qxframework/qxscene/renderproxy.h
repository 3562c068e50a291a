#pragma once

#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxshader/qxshader.h"

namespace QX
{
class DrawFingerprint;
class IMesh;
class Material;

// One drawable: a mesh with a material, world matrices, colours and a few
// per-draw values. A value: copies share the mesh and the material. Context
// thread only.
class ORV_API RenderProxy
{
public:
    void SetMesh(const std::shared_ptr<IMesh>& mesh) { m_mesh = mesh; }
    // Also finds u_sunDirection, u_sunLuminance, u_skyLuminance, u_fullyLit
    // and the instance buffers' samplers in the material's program (a null material keeps the previous ones).
    void SetMaterial(const std::shared_ptr<Material>& material);
    const std::shared_ptr<IMesh>& GetMesh() const { return m_mesh; }
    const std::shared_ptr<Material>& GetMaterial() const { return m_material; }

    // Colours are given as sRGB and kept linear: r, g, b raised to 2.2.
    void SetColor(const glm::vec4& srgb);
    void AddColor(const glm::vec4& srgb);
    void ClearColors() { m_colors.clear(); }
    // The first colour (linear); the list must not be empty.
    glm::vec4 GetColor() const { return m_colors.front(); }
    const std::vector<glm::vec4>& GetColors() const { return m_colors; }

    void SetWorldMatrix(const glm::mat4& matrix);
    // Replaces the matrix at index when there is one there, else appends.
    void SetWorldMatrixAt(const glm::mat4& matrix, int index);
    const std::vector<glm::mat4>& GetWorldMatrices() const { return m_worldMatrix; }

    void SetUVOffset(const glm::vec2& offset) { m_uvOffset = offset; }
    void SetUVScale(const glm::vec2& scale) { m_uvScale = scale; }
    const glm::vec2& GetUVOffset() const { return m_uvOffset; }
    const glm::vec2& GetUVScale() const { return m_uvScale; }
    void SetTime(float time) { m_time = time; }
    void SetFullyLit(bool fullyLit) { m_fullyLit = fullyLit; }
    void SetRadius(float radius) { m_radius = radius; }
    float GetRadius() const { return m_radius; }

    // The per-proxy uniforms (matrices, eye, time, colours, rim light,
    // texture offset and scale, radius) to the shader, whose program is
    // current. False, after a failed assertion, without a world matrix.
    bool SetUniforms(Shader* shader, const glm::mat4& viewProjection, const glm::vec3& eye);
    // Applies the material and draws the mesh with it; with exactly one
    // world matrix that matrix and the first colour become instance 0. A
    // proxy without mesh, material (or a material whose program did not
    // build) or world matrix draws nothing.
    void Draw(const glm::mat4& viewProjection, const glm::vec3& eye);
    // Draws the mesh with the caller's shader, whose program is current:
    // SetUniforms only, no material, no instance data.
    void DrawWithShader(Shader* shader, const glm::mat4& viewProjection, const glm::vec3& eye);
    // What Draw with this eye would send, for a caller that knows the view
    // projection: the program, the material's uniform words, its textures,
    // the mesh and the per-proxy values. Volatile when the pixels may change
    // without any of them changing: a texture that is not a picture loaded
    // once, a mesh other than a quad, a program that reads u_rand, or u_time
    // (the proxy's time moves every frame).
    void AddToFingerprint(DrawFingerprint& fingerprint, const glm::vec3& eye) const;

private:
    std::shared_ptr<IMesh> m_mesh;
    std::shared_ptr<Material> m_material;
    Shader::UniformInfo m_sunDirectionUniform;
    Shader::UniformInfo m_sunLuminanceUniform;
    Shader::UniformInfo m_skyLuminanceUniform;
    Shader::UniformInfo m_fullyLitUniform;
    Shader::UniformInfo m_colorBufferUniform;
    Shader::UniformInfo m_matrixBufferUniform;
    std::vector<glm::mat4> m_worldMatrix = std::vector<glm::mat4>(1, glm::mat4(1.0f));
    std::vector<glm::vec4> m_colors = std::vector<glm::vec4>(1, glm::vec4(1.0f));
    glm::vec2 m_uvOffset = glm::vec2(0.0f);
    glm::vec2 m_uvScale = glm::vec2(1.0f);
    float m_time = 0.0f;
    float m_rimLight = 0.0f;
    bool m_fullyLit = false;
    float m_radius = 0.0f;
};
} // namespace QX
