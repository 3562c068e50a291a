/*
 * Collects vertices and boxes in CPU lists, turns them into index lists and draws these with
 * OpenGL straight from client memory. Added vertices stay pending behind a mark until an End
 * operation claims the range up to the list's end and moves the mark there; boxes have a mark of
 * their own. Draw walks the closed lists kind by kind, fetching each kind's program on first use,
 * and empties nothing, so the lists grow until Clear or EndRender. The line helpers at the end are
 * built from the same add and close steps, and pass each strip to a sync object.
 */
#include "geometryrenderer/geometryrenderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <epoxy/gl.h>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "geometryrenderer/usergeometrysync.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"

namespace
{
// GL finds each attribute by byte offset and stride, so padding or a reordered member would feed
// the shaders wrong data. Three floats, one float and four colour bytes make 12 + 4 + 4 = 20.
static_assert(sizeof(GeometryRenderer::Vertex) == 20, "the shaders read 20-byte vertices");
static_assert(offsetof(GeometryRenderer::Vertex, size) == 12 && offsetof(GeometryRenderer::Vertex, color) == 16,
              "vertex layout");
// Sixteen floats of the matrix take 64 bytes and the colour 4, which gives the 68-byte stride used
// for the box attributes.
static_assert(sizeof(GeometryRenderer::Box) == 68, "the box program reads 68-byte records");
static_assert(offsetof(GeometryRenderer::Box, color) == 64, "box layout");

constexpr GLsizei kVertexStride = sizeof(GeometryRenderer::Vertex);
constexpr GLsizei kBoxStride = sizeof(GeometryRenderer::Box);

// Channels wrap and are not clamped: 300 is stored as 44 and -1 as 255. Callers that compute
// colours have to keep them within 0 to 255 themselves.
glm::u8vec4 StoreColor(const glm::ivec4& color)
{
    // The low 8 bits of each channel.
    return glm::u8vec4(static_cast<uint8_t>(color.r), static_cast<uint8_t>(color.g), static_cast<uint8_t>(color.b),
                       static_cast<uint8_t>(color.a));
}

void SetMatrix(const Shader::UniformInfo& uniform, const glm::mat4& value)
{
    // A negative location means the program has no such uniform, and the call is skipped. This
    // lets one setup routine serve programs that use different sets of uniforms. glm stores
    // matrices by column as GL expects, hence no transpose.
    if (uniform.location >= 0)
        glUniformMatrix4fv(uniform.location, 1, GL_FALSE, &value[0][0]);
}

void SetMatrix(const Shader& program, const char* name, const glm::mat4& value)
{
    SetMatrix(program.GetUniform(name), value);
}

void SetVec3(const Shader& program, const char* name, const glm::vec3& value)
{
    const Shader::UniformInfo uniform = program.GetUniform(name);
    if (uniform.location >= 0)
        glUniform3f(uniform.location, value.x, value.y, value.z);
}

void SetVec4(const Shader& program, const char* name, const glm::vec4& value)
{
    const Shader::UniformInfo uniform = program.GetUniform(name);
    if (uniform.location >= 0)
        glUniform4f(uniform.location, value.x, value.y, value.z, value.w);
}

void SetInt(const Shader::UniformInfo& uniform, int value)
{
    if (uniform.location >= 0)
        glUniform1i(uniform.location, value);
}

// The integer pixel values become floats because the uniform is set as a vec4. Uniforms keep their
// value in the program between draws, so this is repeated for every record.
void SetTextureTransform(const Shader& program, const glm::ivec4& parameters)
{
    if (program.u_textureTransform.location >= 0)
        glUniform4f(program.u_textureTransform.location, static_cast<float>(parameters.x),
                    static_cast<float>(parameters.y), static_cast<float>(parameters.z),
                    static_cast<float>(parameters.w));
}

void BindTexture(const std::shared_ptr<QX::Texture>& texture)
{
    if (texture)
    {
        texture->Bind(0);
        return;
    }
    // Without a texture, unit 0 is unbound explicitly; otherwise the quad would show the texture
    // of the record drawn before it.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void EnableAttribute(int32_t location, GLint components, GLenum type, GLsizei stride, const void* pointer)
{
    // The check has to come before the casts: -1 as an unsigned index would be a huge number and a
    // GL error.
    if (location < 0)
        return;
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    // With no array buffer bound, the pointer is a real address in the caller's vector. The vector
    // must not grow or be cleared between this call and the draw.
    glVertexAttribPointer(static_cast<GLuint>(location), components, type, GL_FALSE, stride, pointer);
}

void DisableAttribute(int32_t location)
{
    if (location >= 0)
        glDisableVertexAttribArray(static_cast<GLuint>(location));
}

void EnableVertexAttributes(const Shader& program, const std::vector<GeometryRenderer::Vertex>& vertices)
{
    const GeometryRenderer::Vertex* base = vertices.data();
    EnableAttribute(program.a_pos, 3, GL_FLOAT, kVertexStride, &base->position);
    EnableAttribute(program.a_weight, 1, GL_FLOAT, kVertexStride, &base->size);
    // Unnormalised: the shaders receive 0 to 255.
    EnableAttribute(program.a_color, 4, GL_UNSIGNED_BYTE, kVertexStride, &base->color);
}

// Arrays left enabled would still point into a vector that may reallocate later, and a following
// draw with another program could read through the stale address. Each enable is therefore paired
// with a disable after the draw.
void DisableVertexAttributes(const Shader& program)
{
    DisableAttribute(program.a_pos);
    DisableAttribute(program.a_weight);
    DisableAttribute(program.a_color);
}

void CountDraw(int primitives)
{
    QX::FrameRateCounter::GetInstance()->AddDrawCall();
    QX::FrameRateCounter::GetInstance()->AddTriangles(primitives);
}

// The matrices of one Draw.
struct DrawMatrices
{
    glm::mat4 world;
    glm::mat4 view;
    glm::mat4 projection;
    // Products apply right to left: a vertex goes through world, then view, then projection.
    glm::mat4 worldView;
    glm::mat4 worldViewProjection;
};

void SetGlowUniforms(const Shader& program, const DrawMatrices& m)
{
    SetMatrix(program.u_WVP, m.worldViewProjection);
    SetMatrix(program.u_WV, m.worldView);
    SetMatrix(program.u_P, m.projection);
}

// DrawPlanes picks one of these two overloads by its record type. Records without the flag yield
// 0, so the uniform is still written with a defined value for them.
int IgnoreDepth(const GeometryRenderer::Billboard&)
{
    return 0;
}

int IgnoreDepth(const GeometryRenderer::AlphaPlane& plane)
{
    return plane.ignoreDepth;
}

// One draw per three records, with the first record's texture state; a last
// group of fewer than three is not drawn.
template <typename Record>
void DrawPlanes(Shader* program, const std::vector<Record>& records, const DrawMatrices& m,
                const std::vector<GeometryRenderer::Vertex>& vertices)
{
    // Use runs last, after the cheap tests, and a program that is null or cannot be used skips the
    // whole list without changing attributes.
    if (records.size() < 3 || !program || !program->Use())
        return;
    SetGlowUniforms(*program, m);
    SetInt(program->u_texture, 0);
    const Shader::UniformInfo ignoreDepth = program->GetUniform("u_ignoreDepth");
    EnableVertexAttributes(*program, vertices);
    // Steps over whole groups only: with 7 records it draws 0 to 2 and 3 to 5 and leaves out
    // record 6.
    for (size_t i = 0; i + 2 < records.size(); i += 3)
    {
        // The records are not indices themselves, so the three vertex numbers are gathered into a
        // local array. That is enough because glDrawElements reads client-side indices before it
        // returns.
        const int32_t indices[3] = {records[i].vertexIndex, records[i + 1].vertexIndex, records[i + 2].vertexIndex};
        SetTextureTransform(*program, records[i].textureParameters);
        SetInt(ignoreDepth, IgnoreDepth(records[i]));
        BindTexture(records[i].texture);
        glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, indices);
        CountDraw(2);
    }
    DisableVertexAttributes(*program);
}

// Takes the stages in the order geometry, vertex, fragment, while the manager is called with
// fragment, vertex, geometry. All are strings, so the compiler would not notice a swap.
Shader* Program(const char* geometry, const char* vertex, const char* fragment)
{
    return QX::ShaderManager::GetInstance()->GetShader(fragment, vertex, geometry);
}

// Each component selects the box's minimum (0) or maximum (1) on that axis. Corners 0 to 3 run
// round the low z face and 4 to 7 round the high one in the same order, so corner i + 4 lies above
// corner i.
const glm::vec3 kCorners[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
} // namespace

// A negative capacity counts as zero. The vector's size then serves as the fixed upper limit for
// SetClipPlanes.
GeometryRenderer::GeometryRenderer(int clipPlaneCapacity)
    : m_quadTextureParameters(0), m_clipPlanes(static_cast<size_t>(std::max(clipPlaneCapacity, 0)), glm::vec4(0.0f))
{
}

GeometryRenderer::~GeometryRenderer() = default;

void GeometryRenderer::LoadShaders()
{
    // Only a flag is set here; no program is requested until Draw has something to draw with it.
    // Without this call Fetched keeps returning null and the lists are skipped.
    m_shadersWanted = true;
}

// The program member is passed by reference and acts as the cache. If the manager returns null,
// the member stays null and the next Draw with that kind of geometry asks again.
Shader* GeometryRenderer::Fetched(Shader*& program, const char* geometry, const char* vertex, const char* fragment)
{
    if (!program && m_shadersWanted)
        program = Program(geometry, vertex, fragment);
    return program;
}

void GeometryRenderer::AddVertex(const glm::vec3& position, float size, const glm::ivec4& color)
{
    m_vertices.push_back(Vertex{position, size, StoreColor(color)});
}

void GeometryRenderer::AddOpaqueVertex(const glm::vec3& position, float size, const glm::ivec3& color)
{
    AddVertex(position, size, glm::ivec4(color, 255));
}

void GeometryRenderer::AddBox(const glm::mat4& transform, const glm::ivec3& color)
{
    AddBox(transform, glm::ivec4(color, 255));
}

void GeometryRenderer::AddBox(const glm::mat4& transform, const glm::ivec4& color)
{
    m_boxes.push_back(Box{transform, StoreColor(color)});
}

// Returns the first pending index and sets end to one past the last. With the mark at 4 and 7
// vertices in the list, the range is 4 to 7 and the mark becomes 7, so a vertex can be claimed by
// one closing operation only.
size_t GeometryRenderer::BeginClose(size_t& end)
{
    const size_t begin = m_vertexMark;
    end = m_vertices.size();
    m_vertexMark = end;
    return begin;
}

void GeometryRenderer::CloseSingles(std::vector<int32_t>& list)
{
    size_t end = 0;
    // The loop's first part runs BeginClose once, which fills in end before the condition first
    // reads it.
    for (size_t i = BeginClose(end); i < end; ++i)
        list.push_back(static_cast<int32_t>(i));
}

// Turns a strip into separate segments. For the range 4 to 7, pairs receives 4, 5, 5, 6 and
// singles, when given, receives 4, 5, 6. Inner vertices appear twice in pairs but once in singles,
// so a joint gets one point or sphere.
void GeometryRenderer::ClosePairs(std::vector<int32_t>& pairs, std::vector<int32_t>* singles)
{
    size_t end = 0;
    const size_t begin = BeginClose(end);
    if (begin == end)
        return;
    // The first vertex is added outside the loop, so a strip of one vertex still leaves a point or
    // sphere although it has no segment.
    if (singles)
        singles->push_back(static_cast<int32_t>(begin));
    for (size_t i = begin + 1; i < end; ++i)
    {
        pairs.push_back(static_cast<int32_t>(i - 1));
        pairs.push_back(static_cast<int32_t>(i));
        if (singles)
            singles->push_back(static_cast<int32_t>(i));
    }
}

void GeometryRenderer::CloseBillboards(std::vector<Billboard>& list)
{
    size_t end = 0;
    // The current quad texture and parameters are copied into every record. SetQuadTexture must
    // therefore come before the closing call, and later changes do not touch closed quads. The
    // shared pointer keeps the texture alive until the record is cleared.
    for (size_t i = BeginClose(end); i < end; ++i)
        list.push_back(Billboard{m_quadTextureParameters, m_quadTexture, static_cast<int32_t>(i)});
}

void GeometryRenderer::EndPoints()
{
    CloseSingles(m_points);
}

void GeometryRenderer::EndLineStrip()
{
    ClosePairs(m_glowLines, nullptr);
}

void GeometryRenderer::EndCylinderStrip()
{
    ClosePairs(m_glowCylinders, nullptr);
}

void GeometryRenderer::EndSpheres()
{
    CloseSingles(m_spheres);
}

void GeometryRenderer::EndSWCCylinders()
{
    ClosePairs(m_tubeCylinders, nullptr);
}

void GeometryRenderer::EndLineStripWithPoints()
{
    ClosePairs(m_glowLines, &m_points);
}

void GeometryRenderer::EndTubeStrip()
{
    ClosePairs(m_tubeCylinders, &m_spheres);
}

void GeometryRenderer::EndBillboards()
{
    CloseBillboards(m_billboards);
}

void GeometryRenderer::EndPlanes()
{
    CloseBillboards(m_planes);
}

void GeometryRenderer::EndRoundedPlanes()
{
    CloseBillboards(m_roundedPlanes);
}

void GeometryRenderer::EndAlphaPlanes(bool ignoreDepth)
{
    size_t end = 0;
    for (size_t i = BeginClose(end); i < end; ++i)
        m_alphaPlanes.push_back(
            AlphaPlane{ignoreDepth ? 1 : 0, m_quadTextureParameters, m_quadTexture, static_cast<int32_t>(i)});
}

// The indices refer to m_boxes and not to m_vertices, so closing boxes leaves pending vertices
// alone. A box that is added but not closed is not drawn.
void GeometryRenderer::EndBoxes()
{
    for (size_t i = m_boxMark; i < m_boxes.size(); ++i)
        m_boxIndices.push_back(static_cast<int32_t>(i));
    m_boxMark = m_boxes.size();
}

void GeometryRenderer::DiscardPendingVertices(size_t keep)
{
    // The result stays between the mark and the present size, so the list never grows and closed
    // indices stay valid. With the mark at 4 and 10 vertices, keep 6 leaves 6, keep 2 leaves 4 and
    // keep 20 leaves 10.
    const size_t size = std::max(m_vertexMark, std::min(keep, m_vertices.size()));
    m_vertices.resize(size);
}

void GeometryRenderer::SetQuadTexture(const std::shared_ptr<QX::Texture>& texture, const glm::ivec2& first,
                                      const glm::ivec2& second)
{
    m_quadTexture = texture;
    m_quadTextureParameters = glm::ivec4(first, second);
}

void GeometryRenderer::SetClipPlanes(const std::vector<glm::vec4>& planes, int count)
{
    // The plane vector keeps the size it was built with.
    m_clipPlaneCount = std::max(0, std::min(count, static_cast<int>(m_clipPlanes.size())));
    // The copy is limited by the vector given as well as by the count, so it does not read past a
    // short input.
    const size_t copied = std::min(static_cast<size_t>(m_clipPlaneCount), planes.size());
    std::copy(planes.begin(), planes.begin() + static_cast<std::ptrdiff_t>(copied), m_clipPlanes.begin());
}

void GeometryRenderer::ClearClipPlanes()
{
    // Only the count is reset; the old plane values stay in the vector and are ignored by it.
    m_clipPlaneCount = 0;
}

void GeometryRenderer::SetSwcAlpha(float alpha)
{
    m_swcAlpha = alpha;
}

void GeometryRenderer::KeepPersistentTubes()
{
    // Stores list lengths, not copies. Both lists only grow between clears, so the first entries
    // up to these lengths are the ones to keep, and a later call extends the kept part to
    // everything closed by then.
    m_persistentSpheres = m_spheres.size();
    m_persistentTubes = m_tubeCylinders.size();
}

void GeometryRenderer::Clear(bool keepPersistent)
{
    // These lists are emptied in both modes, which also releases the textures held by their
    // records.
    m_points.clear();
    m_glowLines.clear();
    m_glowCylinders.clear();
    m_billboards.clear();
    m_planes.clear();
    m_roundedPlanes.clear();
    m_alphaPlanes.clear();
    m_boxIndices.clear();
    m_boxes.clear();
    m_boxMark = 0;
    if (!keepPersistent)
    {
        m_vertices.clear();
        m_spheres.clear();
        m_tubeCylinders.clear();
        m_vertexMark = 0;
        return;
    }
    // Every tube strip of n vertices left n sphere and 2(n - 1) tube
    // indices, so s + c vertices hold every vertex the kept tubes use.
    m_spheres.resize(m_persistentSpheres, 0);
    m_tubeCylinders.resize(m_persistentTubes, 0);
    // A single strip of 3 vertices left 3 spheres and 4 tube indices, so the list is resized to 7:
    // the 3 real vertices, then whatever follows or zeroed filler. The bound counts from the start
    // of the list, so the strips to keep must be the first vertices added.
    m_vertices.resize(m_persistentSpheres + m_persistentTubes, Vertex{glm::vec3(0.0f), 0.0f, glm::u8vec4(0)});
    // New vertices start behind the kept ones and any filler, so the next closing operation does
    // not turn those into primitives.
    m_vertexMark = m_vertices.size();
}

void GeometryRenderer::Draw(const QX::Camera& camera)
{
    Draw(camera, glm::mat4(1.0f));
}

void GeometryRenderer::Draw(const QX::Camera& camera, const glm::mat4& world)
{
    // All state the draws depend on is set here, since other renderers may have changed it in the
    // same context.
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    // Unbinding both buffers makes GL take the attribute and index pointers as memory addresses.
    // With a buffer bound they would be read as offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    DrawMatrices m;
    m.world = world;
    m.view = camera.GetViewMatrix();
    m.projection = camera.GetProjectionMatrix();
    m.worldView = m.view * world;
    m.worldViewProjection = m.projection * m.worldView;

    // Spheres and tubes share their uniforms.
    auto drawTubes = [&](Shader* program, GLenum mode, const std::vector<int32_t>& indices, int primitives) {
        if (!program || !program->Use())
            return;
        SetGlowUniforms(*program, m);
        SetMatrix(*program, "u_IWV", glm::inverse(m.worldView));
        SetVec3(*program, "u_sunDirection", glm::vec3(1.0f, 0.0f, 1.0f));
        SetVec3(*program, "u_sunLuminance", glm::vec3(0.7f));
        SetVec3(*program, "u_skyLuminance", glm::vec3(0.3f));
        // These directions have w = 0, so the view's translation does not affect them. They use
        // the view alone because the light is fixed in the world and does not turn with the
        // geometry's world matrix.
        SetVec4(*program, "u_sunDirectionWV", m.view * glm::vec4(1.0f, 0.0f, 1.0f, 0.0f));
        SetVec4(*program, "u_skyDirectionWV", m.view * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
        const Shader::UniformInfo alpha = program->GetUniform("u_swcAlpha");
        if (alpha.location >= 0)
            glUniform1f(alpha.location, m_swcAlpha);
        SetInt(program->GetUniform("u_planeCount"), m_clipPlaneCount);
        const Shader::UniformInfo planes = program->GetUniform("u_planeList[0]");
        // The upload is limited to the smaller of the plane vector and the size reported for the
        // shader's array. With a capacity of zero the count is 0, and the access to the first
        // element below is never reached.
        const GLsizei planeCount = std::min(static_cast<GLsizei>(m_clipPlanes.size()), planes.size);
        if (planes.location >= 0 && planeCount > 0)
            glUniform4fv(planes.location, planeCount, &m_clipPlanes[0].x);
        EnableVertexAttributes(*program, m_vertices);
        glDrawElements(mode, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, indices.data());
        CountDraw(primitives);
        DisableVertexAttributes(*program);
    };
    // Used for points, lines and cylinders, which need only the three shared matrices. The mode
    // decides whether the geometry shader receives one vertex or a pair.
    auto drawGlow = [&](Shader* program, GLenum mode, const std::vector<int32_t>& indices, int primitives) {
        if (!program || !program->Use())
            return;
        SetGlowUniforms(*program, m);
        EnableVertexAttributes(*program, m_vertices);
        glDrawElements(mode, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, indices.data());
        CountDraw(primitives);
        DisableVertexAttributes(*program);
    };
    const int sphereCount = static_cast<int>(m_spheres.size());
    const int tubeCount = static_cast<int>(m_tubeCylinders.size());

    if (!m_spheres.empty())
        drawTubes(Fetched(m_sphereProgram, "SWCSphere.gs", "SWCVertexCommon.vs", "SWCSphere.fs"), GL_POINTS,
                  m_spheres, sphereCount);
    // Spheres are drawn with culling on. Everything from here on is drawn with both sides visible,
    // until culling is enabled again at the end.
    glDisable(GL_CULL_FACE);
    // Two indices make one segment, so the primitive count is half the list's length.
    if (m_tubeCylinders.size() >= 2)
        drawTubes(Fetched(m_tubeCylinderProgram, "SWCCylinder.gs", "SWCVertexCommon.vs", "SWCCylinder.fs"),
                  GL_LINES, m_tubeCylinders, tubeCount / 2);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Fragments at the same depth as something already drawn now pass, which GL_LESS would reject.
    // This setting also remains after Draw.
    glDepthFunc(GL_LEQUAL);
    if (m_glowLines.size() >= 2)
        drawGlow(Fetched(m_glowLineProgram, "GlowGeometryLine.gs", "GlowGeometry.vs", "GlowGeometryLine.fs"),
                 GL_LINES, m_glowLines, static_cast<int>(m_glowLines.size()) / 2);
    if (!m_points.empty())
        drawGlow(Fetched(m_pointProgram, "GlowGeometryPoint.gs", "GlowGeometry.vs", "GlowGeometryPoint.fs"),
                 GL_POINTS, m_points, static_cast<int>(m_points.size()));
    if (m_glowCylinders.size() >= 2)
        drawGlow(Fetched(m_glowCylinderProgram, "GlowGeometryCylinder.gs", "GlowGeometry.vs",
                         "GlowGeometryCylinder.fs"),
                 GL_LINES, m_glowCylinders, static_cast<int>(m_glowCylinders.size()) / 2);

    // The choice is made anew on each Draw with billboards, because the same renderer may serve a
    // capturing camera and then an ordinary one. Both programs have their own cache member.
    if (!m_billboards.empty())
        m_currentBillboardProgram =
            camera.IsCapturing() ? Fetched(m_captureBillboardProgram, "GeometryBillboardCapture.gs",
                                           "GeometryCapture.vs", "GlowGeometryBillboard.fs")
                                 : Fetched(m_billboardProgram, "GlowGeometryBillboard.gs", "GlowGeometry.vs",
                                           "GlowGeometryBillboard.fs");
    Shader* billboards = m_currentBillboardProgram;
    if (!m_billboards.empty() && billboards && billboards->Use())
    {
        // The uniforms a program has show which set it expects. One with u_WV works in view space;
        // the other gets world and view-projection apart, plus the camera position if it asks for
        // it.
        if (billboards->u_WV.location >= 0)
        {
            SetMatrix(billboards->u_WV, m.worldView);
            SetMatrix(billboards->u_P, m.projection);
        }
        else
        {
            SetMatrix(billboards->u_W, world);
            SetMatrix(billboards->u_VP, m.projection * m.view);
            if (billboards->u_focus.location >= 0)
            {
                const glm::vec3 focus = camera.GetPosition();
                glUniform3f(billboards->u_focus.location, focus.x, focus.y, focus.z);
            }
        }
        SetInt(billboards->u_texture, 0);
        const Shader::UniformInfo bottomRowFirst = billboards->GetUniform("u_bottomRowFirst");
        EnableVertexAttributes(*billboards, m_vertices);
        // Texture and transform are uniforms, so each billboard needs its own draw. The address of
        // its vertexIndex serves as an index array of one element.
        for (const Billboard& billboard : m_billboards)
        {
            SetTextureTransform(*billboards, billboard.textureParameters);
            SetInt(bottomRowFirst, billboard.texture && billboard.texture->bottomRowFirst ? 1 : 0);
            BindTexture(billboard.texture);
            glDrawElements(GL_POINTS, 1, GL_UNSIGNED_INT, &billboard.vertexIndex);
            CountDraw(2);
        }
        DisableVertexAttributes(*billboards);
    }

    if (!m_planes.empty())
        DrawPlanes(Fetched(m_planeProgram, "GeometryPlane.gs", "GlowGeometry.vs", "GlowGeometryBillboard.fs"),
                   m_planes, m, m_vertices);
    if (!m_roundedPlanes.empty())
        DrawPlanes(Fetched(m_roundedPlaneProgram, "GeometryPlane.gs", "GlowGeometry.vs",
                           "GlowGeometryBillboardRounded.fs"),
                   m_roundedPlanes, m, m_vertices);
    if (!m_alphaPlanes.empty())
        DrawPlanes(Fetched(m_alphaPlaneProgram, "GeometryPlane.gs", "GlowGeometry.vs", "GlowGeometryBillboardAlpha.fs"),
                   m_alphaPlanes, m, m_vertices);

    // The order of the tests matters: Fetched fills m_boxProgram through its reference, and only
    // then is the member used.
    if (!m_boxIndices.empty() && Fetched(m_boxProgram, "Box.gs", "BoxVertexCommon.vs", "Box.fs") &&
        m_boxProgram->Use())
    {
        Shader& program = *m_boxProgram;
        SetMatrix(program.u_W, world);
        SetMatrix(program.u_WV, m.worldView);
        SetMatrix(program.u_P, m.projection);
        SetMatrix(program, "u_IWV", glm::inverse(m.worldView));
        SetVec3(program, "u_sunDirection", glm::vec3(0.70710677f, 0.0f, 0.70710677f));
        SetVec3(program, "u_sunLuminance", glm::vec3(0.7f));
        SetVec3(program, "u_skyLuminance", glm::vec3(0.3f));
        const Box* base = m_boxes.data();
        // The transform's four columns go in as separate vec4 attributes, with the translation in
        // a_pos. Here a_pos has four components and the 68-byte stride, unlike the 20-byte
        // vertices used by the other programs.
        EnableAttribute(program.a_tangent, 4, GL_FLOAT, kBoxStride, &base->transform[0]);
        EnableAttribute(program.a_binormal, 4, GL_FLOAT, kBoxStride, &base->transform[1]);
        EnableAttribute(program.a_normal, 4, GL_FLOAT, kBoxStride, &base->transform[2]);
        EnableAttribute(program.a_pos, 4, GL_FLOAT, kBoxStride, &base->transform[3]);
        EnableAttribute(program.a_color, 4, GL_UNSIGNED_BYTE, kBoxStride, &base->color);
        glDrawElements(GL_POINTS, static_cast<GLsizei>(m_boxIndices.size()), GL_UNSIGNED_INT, m_boxIndices.data());
        CountDraw(2 * static_cast<int>(m_boxIndices.size()));
        DisableAttribute(program.a_tangent);
        DisableAttribute(program.a_binormal);
        DisableAttribute(program.a_normal);
        DisableAttribute(program.a_pos);
        DisableAttribute(program.a_color);
    }
    glEnable(GL_CULL_FACE);
}

void GeometryRenderer::Render(const glm::mat4& projectionPrefix, const glm::mat4& /*model*/)
{
    m_camera.SetFieldOfView(60.0f, 1.0f);
    m_camera.UpdateProjection();
    // The prefix stands on the left, so it acts on the result of the camera's own projection.
    m_camera.SetProjectionMatrix(projectionPrefix * m_camera.GetProjectionMatrix());
    if (m_viewSource)
    {
        glm::mat4 transform = m_viewSource->GetCameraTransform();
        // Column 3 is the translation. The view source thus supplies the orientation only, and the
        // position is the own camera's target.
        transform[3] = glm::vec4(m_camera.GetTarget(), 1.0f);
        m_viewTransform = transform;
    }
    // Mirrored left to right in view space.
    const glm::mat4 view = m_camera.GetViewMatrix();
    // Draw multiplies view by world, and view * inverse(view) * mirror * view leaves mirror *
    // view. A point at x = 2 in view space therefore ends up at x = -2, with y and z unchanged.
    glm::mat4 mirror(1.0f);
    mirror[0][0] = -1.0f;
    Draw(m_camera, glm::inverse(view) * mirror * view);
}

void GeometryRenderer::EndRender()
{
    QX::SceneRenderer::EndRender();
    // Passing false also drops the spheres and tubes recorded as persistent.
    Clear(false);
}

void GeometryRenderer::DrawWireBox(UserGeometrySync& sync, const glm::vec3& min, const glm::vec3& max,
                                   const glm::mat4& transform, float dashLength, float width, const glm::ivec4& color)
{
    glm::vec3 corners[8];
    // The comparison is exact, so a matrix with slight rounding still goes through the
    // multiplication.
    const bool identity = transform == glm::mat4(1.0f);
    for (int i = 0; i < 8; ++i)
    {
        for (int axis = 0; axis < 3; ++axis)
            corners[i][axis] = kCorners[i][axis] != 0.0f ? max[axis] : min[axis];
        if (!identity)
            corners[i] = glm::vec3(transform * glm::vec4(corners[i], 1.0f));
    }
    if (dashLength > 0.0f)
    {
        static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        for (const auto& edge : kEdges)
            DrawDashedLine(sync, corners[edge[0]], corners[edge[1]], dashLength, width, color);
        return;
    }
    // Corner numbers, with -1 ending a strip. The first strip covers both faces and the edge 0 to
    // 4 in 9 segments; the three short ones add the remaining upright edges, 12 in all.
    static const int kStrips[] = {0, 1, 2, 3, 0, 4, 5, 6, 7, 4, -1, 1, 5, -1, 2, 6, -1, 3, 7, -1};
    for (int corner : kStrips)
    {
        if (corner >= 0)
        {
            AddVertex(corners[corner], width, color);
            continue;
        }
        // The sync is called while the strip's vertices are still pending, because EndLineStrip
        // moves the mark past them. The same order holds in AddCross and DrawDashedLine.
        sync.AddLineStrip();
        EndLineStrip();
    }
}

void GeometryRenderer::AddCross(UserGeometrySync& sync, const glm::vec3& centre, float halfLength, float width,
                                const glm::ivec4& color)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        glm::vec3 offset(0.0f);
        offset[axis] = halfLength;
        AddVertex(centre + offset, width, color);
        AddVertex(centre - offset, width, color);
        // Each axis is closed by itself; one strip over all six vertices would also join the arms'
        // ends.
        sync.AddLineStrip();
        EndLineStrip();
    }
}

void GeometryRenderer::DrawDashedLine(UserGeometrySync& sync, const glm::vec3& from, const glm::vec3& to,
                                      float dashLength, float width, const glm::ivec4& color)
{
    const float length = glm::distance(from, to);
    // Written as negated comparisons so that NaN is rejected too. The length test also prevents
    // the division by zero below.
    if (!(dashLength > 0.0f) || !std::isfinite(dashLength) || !std::isfinite(length) || !(length > 0.0f))
        return;
    const glm::vec3 direction = (to - from) / length;
    float t = 0.0f;
    do
    {
        AddVertex(from + t * direction, width, color);
        // The end of a dash is cut at the line's length. For length 8 and dash 3 the dashes run
        // from 0 to 3 and from 6 to 8; the next start would be 11, which ends the loop.
        t = std::min(t + dashLength, length);
        AddVertex(from + t * direction, width, color);
        sync.AddLineStrip();
        EndLineStrip();
        const float next = t + dashLength;
        // A dash too short to move t at this distance would never end.
        if (!(next > t))
            break;
        t = next;
    } while (t < length);
}
