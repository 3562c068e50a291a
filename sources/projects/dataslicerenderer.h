#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

class Shader;
class VoxelProject;
namespace QX
{
class Camera;
class Texture;
}

// Textured flat patches of volume data in the scene (orthogonal slices, the
// raw-data patches of the tools), colour-mapped like the project's current
// render. A producer adds three corners of a patch, sets its texture and
// closes the batch; every patch added since the last ClearSlices is drawn.
// Main thread only.
class ORV_API DataSliceRenderer
{
public:
    // 20 bytes: position, size, colour bytes.
    struct Vertex
    {
        glm::vec3 position;
        float size;
        uint8_t color[4];
    };
    struct BatchEntry
    {
        int32_t vertex;
        std::shared_ptr<QX::Texture> texture;
    };

    DataSliceRenderer();
    ~DataSliceRenderer();

    // The slice program ("GlowGeometry.vs", "GeometryPlane.gs", "Slice.fs").
    void Init();
    // Each colour component is stored as its low byte.
    void AddVertex(const glm::vec3& position, float size, const glm::ivec4& color);
    void SetSliceTexture(const std::shared_ptr<QX::Texture>& texture);
    // The open vertices get their batch entries with the current texture.
    void EndSlices();
    void ClearSlices();
    void Render(const QX::Camera& camera, VoxelProject* project);
    // Draws every whole patch (three entries); one or two entries left over
    // are not drawn. Without a program nothing is drawn, logged once.
    void Draw(const QX::Camera& camera, const glm::mat4& model, VoxelProject* project);

    const std::vector<Vertex>& GetVertices() const { return m_vertices; }
    const std::vector<BatchEntry>& GetBatches() const { return m_batches; }

private:
    void SetProjectUniforms(VoxelProject* project);

    std::vector<Vertex> m_vertices;
    std::vector<BatchEntry> m_batches;
    std::shared_ptr<QX::Texture> m_texture;
    int32_t m_firstOpenVertex = 0;
    Shader* m_program = nullptr;
    bool m_missingProgramLogged = false;
};
