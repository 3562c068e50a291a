#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/gtc/type_precision.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxscene/scenerenderer.h"
#include "qxframework/qxtexture/qxtexture.h"

class Shader;
class UserGeometrySync;

// Immediate-mode drawing of simple geometry: glowing points, lines and
// cylinders, shaded spheres and tubes, textured billboards and planes, and
// shaded boxes. Callers append vertices, then close them with one of the End
// operations, which turns every vertex added since the last close into
// primitives of one kind. Draw draws everything from client memory, one draw
// call per list (one per billboard and per plane); the owner clears the
// frame's geometry once per frame.
//
// Sizes are in the units of the vertices (scaled with the world matrix given
// to Draw): a point's or a line's width, a sphere's or a tube's diameter, and
// a billboard's size of one texture pixel. Colours are sRGB, 0 to 255 per
// channel (each channel keeps the low 8 bits of the integer given); alpha is
// linear. A box is the unit cube from -0.5 to 0.5 on each axis under its
// transform. Clip planes apply to spheres and tubes only: a point p (in the
// vertices' space) is kept where dot(plane.xyz, p) + plane.w >= 0 for every
// active plane. Context thread only; no locks.
class ORV_API GeometryRenderer : public QX::SceneRenderer
{
public:
    // The layout the shaders read (20 bytes).
    struct Vertex
    {
        glm::vec3 position;
        float size;
        glm::u8vec4 color;
    };
    // A unit box's full transform and its colour (68 bytes).
    struct Box
    {
        glm::mat4 transform;
        glm::u8vec4 color;
    };
    // A billboard, plane or rounded plane: the texture state when it was
    // closed and the vertex that places it.
    struct Billboard
    {
        glm::ivec4 textureParameters;
        std::shared_ptr<QX::Texture> texture;
        int32_t vertexIndex;
    };
    struct AlphaPlane
    {
        int32_t ignoreDepth;
        glm::ivec4 textureParameters;
        std::shared_ptr<QX::Texture> texture;
        int32_t vertexIndex;
    };

    // Room for that many clip planes (none active).
    explicit GeometryRenderer(int clipPlaneCapacity);
    ~GeometryRenderer() override;

    // Lets Draw fetch the programs from the shader manager, each when a
    // primitive of its kind is first drawn; once, before the first Draw.
    void LoadShaders();

    void AddVertex(const glm::vec3& position, float size, const glm::ivec4& color);
    // Alpha 255.
    void AddOpaqueVertex(const glm::vec3& position, float size, const glm::ivec3& color);
    void AddBox(const glm::mat4& transform, const glm::ivec3& color);
    void AddBox(const glm::mat4& transform, const glm::ivec4& color);

    // The closing operations. Each consumes the vertices added since the
    // last one (a strip of n vertices gives n - 1 segments).
    void EndPoints();
    void EndLineStrip();
    void EndCylinderStrip();
    void EndSpheres();
    // Tube segments (cones from one vertex's thickness to the next's).
    void EndSWCCylinders();
    // Glowing line segments with a point on every vertex.
    void EndLineStripWithPoints();
    // Tube segments with a sphere on every vertex.
    void EndTubeStrip();
    // Camera-facing textured quads, one per vertex, with the quad texture
    // upright whichever row it holds first (Texture::bottomRowFirst).
    void EndBillboards();
    // Every three vertices make a textured parallelogram: the first is a
    // corner (the texture's top-left), the second the next corner along the
    // texture's top edge, the third the next along its left edge. A last
    // group of fewer than three is not drawn. Top means the texture's first
    // row: for a texture that holds its bottom row first, the caller puts
    // the first vertex at the picture's lower left.
    void EndPlanes();
    // As EndPlanes, with rounded corners.
    void EndRoundedPlanes();
    // As EndPlanes; with ignoreDepth they show in front of everything.
    void EndAlphaPlanes(bool ignoreDepth);
    // The boxes added since the last EndBoxes.
    void EndBoxes();

    // The texture of the following billboards and planes, and the parameters
    // handed to their shaders: the quad's size in texture pixels, then the
    // pixel (from the top-left) that sits on the vertex. Zero size: a square
    // of the vertex size centred on the vertex.
    void SetQuadTexture(const std::shared_ptr<QX::Texture>& texture, const glm::ivec2& first,
                        const glm::ivec2& second);
    // Activates the first count planes (at most the capacity).
    void SetClipPlanes(const std::vector<glm::vec4>& planes, int count);
    void ClearClipPlanes();
    // The opacity of spheres and tubes.
    void SetSwcAlpha(float alpha);
    // The spheres and tubes closed so far survive Clear(true).
    void KeepPersistentTubes();
    // Empties the frame's geometry; with keepPersistent the spheres and
    // tubes recorded by KeepPersistentTubes stay.
    void Clear(bool keepPersistent);

    // Draws every list; leaves depth test (less or equal), blending, sRGB
    // writes, face culling and depth writes on.
    void Draw(const QX::Camera& camera, const glm::mat4& world);
    void Draw(const QX::Camera& camera);

    // A box from min to max of glowing lines (dashed when dashLength > 0),
    // under the transform unless it is exactly the identity; shared through
    // the sync.
    void DrawWireBox(UserGeometrySync& sync, const glm::vec3& min, const glm::vec3& max, const glm::mat4& transform,
                     float dashLength, float width, const glm::ivec4& color);
    // Three glowing segments through the centre, along x, then y, then z,
    // each from centre + halfLength * axis to centre - halfLength * axis;
    // shared through the sync.
    void AddCross(UserGeometrySync& sync, const glm::vec3& centre, float halfLength, float width,
                  const glm::ivec4& color);
    // Dashes and gaps of equal length from `from`; the last dash ends at `to`.
    // Draws nothing for a dash length that is not positive, values that are
    // not finite, or equal ends.
    void DrawDashedLine(UserGeometrySync& sync, const glm::vec3& from, const glm::vec3& to, float dashLength,
                        float width, const glm::ivec4& color);

    // A simple avatar head for the head pose (columns: the head's axes X, Y, Z
    // and its position; the face looks along -Z): outline in half the colour,
    // and with drawFace the face plane and the features of the emotion (0 to
    // 5; others draw as 0). The mouth opens with the voice level (0 to 1).
    void DrawRemoteUser(const glm::ivec3& color, const glm::mat4& head, float mouth, bool drawFace, int emotion);
    // Only the straight party hat, in half the colour.
    void DrawAvatarHat(const glm::ivec3& color, const glm::mat4& head);
    // A simple controller at the pose (columns: axes and position; it points
    // along -Z): a grip in half the colour and a head in the colour.
    void DrawRemoteController(const glm::ivec3& color, const glm::mat4& pose);

    // Mirror view: the own camera (60 degrees, square) under the projection
    // prefix, the view transform following the view source, and the content
    // mirrored left to right. The model matrix is not used.
    void Render(const glm::mat4& projectionPrefix, const glm::mat4& model) override;
    // The base's EndRender, then the frame's geometry is emptied.
    void EndRender() override;

    // What the lists hold.
    const std::vector<Vertex>& GetVertices() const { return m_vertices; }
    // The first vertex not yet closed.
    size_t GetVertexMark() const { return m_vertexMark; }
    const std::vector<Box>& GetBoxes() const { return m_boxes; }
    size_t GetBoxMark() const { return m_boxMark; }
    const std::vector<int32_t>& GetPoints() const { return m_points; }
    const std::vector<int32_t>& GetGlowLines() const { return m_glowLines; }
    const std::vector<int32_t>& GetGlowCylinders() const { return m_glowCylinders; }
    const std::vector<int32_t>& GetSpheres() const { return m_spheres; }
    const std::vector<int32_t>& GetTubeCylinders() const { return m_tubeCylinders; }
    const std::vector<int32_t>& GetBoxIndices() const { return m_boxIndices; }
    const std::vector<Billboard>& GetBillboards() const { return m_billboards; }
    const std::vector<Billboard>& GetPlanes() const { return m_planes; }
    const std::vector<Billboard>& GetRoundedPlanes() const { return m_roundedPlanes; }
    const std::vector<AlphaPlane>& GetAlphaPlanes() const { return m_alphaPlanes; }
    const std::vector<glm::vec4>& GetClipPlanes() const { return m_clipPlanes; }
    int GetClipPlaneCount() const { return m_clipPlaneCount; }
    float GetSwcAlpha() const { return m_swcAlpha; }
    size_t GetPersistentSphereCount() const { return m_persistentSpheres; }
    size_t GetPersistentTubeCount() const { return m_persistentTubes; }
    // Drops the vertices added since the last close beyond the first `keep`
    // of the list (never closed ones below the mark).
    void DiscardPendingVertices(size_t keep);

private:
    // The pending vertices' range; then the mark moves to the end.
    size_t BeginClose(size_t& end);
    void ClosePairs(std::vector<int32_t>& pairs, std::vector<int32_t>* singles);
    void CloseSingles(std::vector<int32_t>& list);
    void CloseBillboards(std::vector<Billboard>& list);
    void AddFeatureStrip(const glm::mat4& head, const glm::vec3* points, size_t count, float size,
                         const glm::ivec3& color);
    void DrawPartyHat(const glm::mat4& head, float tilt, const glm::ivec3& color);

    std::vector<Vertex> m_vertices;
    size_t m_vertexMark = 0;
    std::vector<Box> m_boxes;
    size_t m_boxMark = 0;
    std::vector<int32_t> m_points;
    std::vector<int32_t> m_glowLines;
    std::vector<int32_t> m_glowCylinders;
    std::vector<int32_t> m_spheres;
    std::vector<int32_t> m_tubeCylinders;
    std::vector<int32_t> m_boxIndices;
    std::vector<Billboard> m_billboards;
    std::vector<Billboard> m_planes;
    std::vector<Billboard> m_roundedPlanes;
    std::vector<AlphaPlane> m_alphaPlanes;
    std::shared_ptr<QX::Texture> m_quadTexture;
    glm::ivec4 m_quadTextureParameters;
    std::vector<glm::vec4> m_clipPlanes;
    int m_clipPlaneCount = 0;
    float m_swcAlpha = 1.0f;
    size_t m_persistentSpheres = 0;
    size_t m_persistentTubes = 0;

    // The program of one kind, fetched on its first use after LoadShaders.
    Shader* Fetched(Shader*& program, const char* geometry, const char* vertex, const char* fragment);

    bool m_shadersWanted = false;
    Shader* m_pointProgram = nullptr;
    Shader* m_glowLineProgram = nullptr;
    Shader* m_glowCylinderProgram = nullptr;
    Shader* m_billboardProgram = nullptr;
    Shader* m_captureBillboardProgram = nullptr;
    Shader* m_sphereProgram = nullptr;
    Shader* m_tubeCylinderProgram = nullptr;
    Shader* m_planeProgram = nullptr;
    Shader* m_roundedPlaneProgram = nullptr;
    Shader* m_alphaPlaneProgram = nullptr;
    Shader* m_boxProgram = nullptr;
    // The billboard program of the current Draw.
    Shader* m_currentBillboardProgram = nullptr;
};
