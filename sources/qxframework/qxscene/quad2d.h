#pragma once

#include <cstdint>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxscene/geometrybuffer.h"
#include "qxframework/qxscene/imesh.h"

class Shader;

namespace QX
{
// A rectangle over clip space (-1, -1) to (1, 1) showing a rectangle of a
// texture; its top edge shows the rectangle's first row (texture coordinates
// run downwards). Vertices: a vec2 position ("a_pos") and a vec2 texture
// coordinate ("a_uv"), 16 bytes; 16-bit indices. Render proxies hold it as
// their mesh (GUI elements): it has no instances, collision or raw data, so
// those members do nothing. Context thread only.
class ORV_API Quad2D : public IMesh
{
public:
    Quad2D();
    // Releases the buffers.
    virtual ~Quad2D();
    Quad2D(const Quad2D&) = delete;
    Quad2D& operator=(const Quad2D&) = delete;

    // Draws with the program the caller made current, uploading the texture
    // transform to "u_textureTransform" when the program has it. A program
    // whose build failed draws nothing.
    void Draw(Shader* program) override;
    // The six indices of the two triangles.
    virtual std::vector<uint16_t> CreateIndices(int& count);
    // The four vertices for the texture rectangle with that corner and size.
    virtual std::vector<float> CreateVertices(const glm::vec2& corner, const glm::vec2& size, int& count);

    void Reserved() override {}
    void SetInstanceMatrices(const glm::mat4*) override {}
    void SetInstanceColors(const glm::vec4*) override {}
    void SetInstanceCount(int) override {}
    void Upload(bool, bool) override {}
    void UploadInstanceMatrices() override {}
    void UploadInstanceColors() override {}
    CollisionMesh* GetCollisionMesh() override { return nullptr; }
    int GetKind() override { return 2; }

    // Builds the buffers (anew when called again) and sets the texture
    // transform to (0, 0, 1, 1).
    void SetRect(const glm::vec2& corner, const glm::vec2& size);
    // A new number, unique among the process's quads, each time SetRect
    // builds the buffers (0 before): a drawing's fingerprint notes it, since
    // the buffers change in place.
    uint64_t GetRectRevision() const { return m_rectRevision; }

    GeometryBuffer m_buffer;
    glm::vec4 m_textureTransform{0.0f};
    // For the quad's users; the quad itself does not read it.
    glm::mat3 m_transform{1.0f};

private:
    uint64_t m_rectRevision = 0;
};
} // namespace QX
