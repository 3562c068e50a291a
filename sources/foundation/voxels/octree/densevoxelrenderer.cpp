#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "logging/logging.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/uniforms.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

using VolumeUniforms::Location;

namespace
{
const glm::vec4 kWholeScreen(-1.0f, -1.0f, 1.0f, 1.0f);
}

namespace
{
constexpr int kInitialTargetSide = 512;
const char* const kComputeFiles[6] = {"Mask.cs", "Count.cs", "Histogram.cs", "Colocal.cs", "IntenVsDis.cs",
                                      "Dilate.cs"};

// Vertex (i, j) of a columns x rows grid as (x', y', u, v): the grid point
// (u, v) in -1..1, moved radially by the warp strength and its border pushed
// one cell outwards (strength 1: onto -1 and 1 exactly).
std::vector<float> GridVertices(int columns, int rows, float strength)
{
    std::vector<float> vertices(static_cast<size_t>(columns) * rows * 4);
    const float stepX = 2.0f / static_cast<float>(columns - 1);
    const float stepY = 2.0f / static_cast<float>(rows - 1);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
        {
            const float u = stepX * static_cast<float>(j) - 1.0f;
            const float v = stepY * static_cast<float>(i) - 1.0f;
            const float r = std::sqrt(u * u + v * v);
            const float f = 1.0f / ((1.0f / strength) * (1.0f - r) + r);
            float x = u * f;
            float y = v * f;
            if (strength != 1.0f)
            {
                if (j == 0)
                    x -= stepX;
                if (j == columns - 1)
                    x += stepX;
                if (i == 0)
                    y -= stepY;
                if (i == rows - 1)
                    y += stepY;
            }
            else
            {
                if (j == 0)
                    x = -1.0f;
                if (j == columns - 1)
                    x = 1.0f;
                if (i == 0)
                    y = -1.0f;
                if (i == rows - 1)
                    y = 1.0f;
            }
            float* out = &vertices[(static_cast<size_t>(i) * columns + j) * 4];
            out[0] = x;
            out[1] = y;
            out[2] = u;
            out[3] = v;
        }
    return vertices;
}

GLuint MakeBuffer(GLenum target, const void* data, size_t bytes)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    glBindBuffer(target, 0);
    return buffer;
}

// A texture bound on the grid's own unit while it lives; the caller's
// textures and active unit stay as they were.
class GridUnitBinding
{
public:
    GridUnitBinding(GLenum target, GLuint texture) : m_target(target)
    {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &m_activeUnit);
        glActiveTexture(GL_TEXTURE0 + DenseVoxelRenderer::k_warpedGridUnit);
        glBindTexture(target, texture);
    }
    ~GridUnitBinding()
    {
        glBindTexture(m_target, 0);
        glActiveTexture(static_cast<GLenum>(m_activeUnit));
    }
    GridUnitBinding(const GridUnitBinding&) = delete;
    GridUnitBinding& operator=(const GridUnitBinding&) = delete;

private:
    GLenum m_target;
    GLint m_activeUnit = GL_TEXTURE0;
};
} // namespace

DenseVoxelRenderer::DenseVoxelRenderer() : m_maskProofLogger(std::make_shared<MaskProofLogger>())
{
    m_cutPlanes[0] = glm::vec4(0.0f, 0.0f, -1.0f, 1000000.0f);
}

DenseVoxelRenderer::~DenseVoxelRenderer()
{
    DeleteGrids();
}

void DenseVoxelRenderer::DeleteGrids()
{
    for (GLuint* buffer : {&m_warpedGridBuffer, &m_gridIndexBuffer, &m_plainGridBuffer})
    {
        if (*buffer != 0)
            glDeleteBuffers(1, buffer);
        *buffer = 0;
    }
    if (m_warpedGridTexture != 0)
        glDeleteTextures(1, &m_warpedGridTexture);
    m_warpedGridTexture = 0;
    m_warpedPoints.clear();
    m_gridIndexCount = 0;
    DeleteScreenMap();
}

void DenseVoxelRenderer::DeleteScreenMap()
{
    if (m_screenMapFramebuffer != 0)
        glDeleteFramebuffers(1, &m_screenMapFramebuffer);
    if (m_screenMapTexture != 0)
        glDeleteTextures(1, &m_screenMapTexture);
    m_screenMapFramebuffer = 0;
    m_screenMapTexture = 0;
    m_screenMapSize = glm::ivec2(0);
}

void DenseVoxelRenderer::UpdateScreenMap(const glm::ivec2& size)
{
    // Drawn through the warped grid.
    if (!m_foveated)
        return;
    if (m_screenMapSize == size && m_screenMapTexture != 0)
        return;
    DeleteScreenMap();
    if (!m_screenMapProgram || m_gridIndexCount == 0 || size.x <= 0 || size.y <= 0)
        return;
    glGenTextures(1, &m_screenMapTexture);
    {
        // Made on the grid's unit: the caller's textures stay bound.
        const GridUnitBinding bound(GL_TEXTURE_2D, m_screenMapTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, size.x, size.y, 0, GL_RG, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glGenFramebuffers(1, &m_screenMapFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_screenMapFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_screenMapTexture, 0);
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || !m_screenMapProgram->Use())
    {
        DeleteScreenMap();
        return;
    }
    // The grid's own cells, once per target size: each pixel gets the screen
    // point the rasteriser interpolates there, which the copies then read.
    glViewport(0, 0, size.x, size.y);
    glDisable(GL_BLEND);
    glClearColor(4.0f, 4.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    DrawGrid(*m_screenMapProgram);
    m_screenMapSize = size;
}

void DenseVoxelRenderer::Init(uint16_t columns, uint16_t rows)
{
    QX::ShaderManager* shaders = QX::ShaderManager::GetInstance();
    m_compositeProgram = shaders->GetShader("DVR/voxelBlit.fs", "DVR/voxelBlit.vs", "");
    m_depthProgram = shaders->GetShader("DVR/depthBlit.fs", "DVR/depthBlit.vs", "");
    m_depthProgramMS = shaders->GetShader("DVR/depthBlitMS.fs", "DVR/depthBlit.vs", "");
    m_screenMapProgram = shaders->GetShader("DVR/screenMap.fs", "DVR/depthBlit.vs", "");
    // The statistics and mask programs; a file that is not there yet is
    // reported once by the shader manager, and nothing dispatches them.
    for (size_t i = 0; i < m_computePrograms.size(); ++i)
        m_computePrograms[i] = shaders->GetComputeShader(kComputeFiles[i]);
    m_maskOctreeProgram = shaders->GetComputeShader("MaskOctree.cs");

    m_noise = QX::TextureManager::GetInstance()->GetTexture("noise.pvr", false);

    GLint frameBuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &frameBuffer);
    // The paint mask starts as an empty 4 x 4 x 4 block; ResetPaintMask
    // gives it the padded block size.
    m_paintMaskTexture.Init();
    m_paintMaskRaster = std::make_shared<Raster>(Raster::ConstructEmpty(Raster::R16, glm::ivec3(4)));
    if (m_paintMaskRaster->GetData())
        std::memset(m_paintMaskRaster->GetData(), 0, m_paintMaskRaster->GetDataSize());
    ResetPaintMask(true);

    m_volumeTarget.reset(new QX::FrameBuffer());
    m_volumeTarget->SetDepthStencil(true);
    m_volumeTarget->Create(kInitialTargetSide, kInitialTargetSide, true, true, true, false);
    m_depthTarget.reset(new QX::FloatFrameBuffer());
    m_depthTarget->Init(kInitialTargetSide, kInitialTargetSide);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(frameBuffer));

    // The screen grids.
    DeleteGrids();
    m_gridColumns = std::max<uint16_t>(columns, 2);
    m_gridRows = std::max<uint16_t>(rows, 2);
    const int c = m_gridColumns;
    const int r = m_gridRows;
    std::vector<uint16_t> indices;
    indices.reserve(static_cast<size_t>(c - 1) * (r - 1) * 6);
    for (int i = 0; i < r - 1; ++i)
        for (int j = 0; j < c - 1; ++j)
        {
            const int a = i * c + j;
            const int below = a + c;
            for (int index : {a, a + 1, below, a + 1, below + 1, below})
                indices.push_back(static_cast<uint16_t>(index));
        }
    const std::vector<float> warped = GridVertices(c, r, k_fovealWarp);
    const std::vector<float> plain = GridVertices(c, r, 1.0f);
    m_warpedGridBuffer = MakeBuffer(GL_ARRAY_BUFFER, warped.data(), warped.size() * sizeof(float));
    m_gridIndexBuffer = MakeBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.data(), indices.size() * sizeof(uint16_t));
    m_plainGridBuffer = MakeBuffer(GL_ARRAY_BUFFER, plain.data(), plain.size() * sizeof(float));
    m_gridIndexCount = static_cast<uint32_t>(indices.size());
    // The warped grid as the block programs read it when a foveated pass
    // draws a block as one rectangle (see DrawWarpedRectangle).
    glGenTextures(1, &m_warpedGridTexture);
    glBindTexture(GL_TEXTURE_BUFFER, m_warpedGridTexture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, m_warpedGridBuffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    m_warpedPoints.resize(static_cast<size_t>(c) * r);
    for (size_t v = 0; v < m_warpedPoints.size(); ++v)
        m_warpedPoints[v] = glm::vec2(warped[v * 4], warped[v * 4 + 1]);

    m_distanceFade = ConfigManager::GetBoolVariable("distanceFade");
    m_volumeBlendMode = 0;
    m_compositeBlendMode = 4;
    m_initialised = true;
}

glm::ivec4 DenseVoxelRenderer::BlockCells(const QX::Camera& camera, glm::vec4& screen) const
{
    return BoxCells(camera, m_world, m_mapExtent, screen);
}

glm::ivec4 DenseVoxelRenderer::GetBlockCells(const QX::Camera& camera, const glm::mat4& world,
                                             const glm::vec3& extent) const
{
    glm::vec4 screen;
    return BoxCells(camera, world, extent, screen);
}

bool DenseVoxelRenderer::NeedsBarrier(const glm::ivec4& cells, int wave)
{
    const int columns = std::max(m_gridColumns - 1, 1);
    const size_t count = static_cast<size_t>(columns) * std::max(m_gridRows - 1, 1);
    if (m_cellPeriods.size() != count)
    {
        m_cellPeriods.assign(count, 0);
        m_barrierDue = true;
    }
    bool overlaps = m_barrierDue || (wave >= 0 && wave != m_lastWave);
    m_lastWave = wave;
    const int i1 = std::min(cells.w, m_gridRows - 1);
    const int j1 = std::min(cells.z, columns);
    for (int i = std::max(cells.y, 0); i < i1 && !overlaps && wave < 0; ++i)
        for (int j = std::max(cells.x, 0); j < j1 && !overlaps; ++j)
            overlaps = m_cellPeriods[static_cast<size_t>(i) * columns + j] == m_barrierPeriod;
    if (overlaps)
    {
        // A new period; at the counter's end every cell starts over.
        if (++m_barrierPeriod == 0)
        {
            std::fill(m_cellPeriods.begin(), m_cellPeriods.end(), 0);
            m_barrierPeriod = 1;
        }
        m_barrierDue = false;
    }
    for (int i = std::max(cells.y, 0); i < i1; ++i)
        for (int j = std::max(cells.x, 0); j < j1; ++j)
            m_cellPeriods[static_cast<size_t>(i) * columns + j] = m_barrierPeriod;
    return overlaps;
}

glm::ivec4 DenseVoxelRenderer::BoxCells(const QX::Camera& camera, const glm::mat4& world, const glm::vec3& extent,
                                        glm::vec4& screen) const
{
    const glm::ivec4 all(0, 0, m_gridColumns - 1, m_gridRows - 1);
    screen = kWholeScreen;
    const glm::mat4 clip = camera.GetProjectionMatrix() * camera.GetViewMatrix() * world;
    const glm::vec3 half = extent * 0.5f;
    glm::vec2 low(std::numeric_limits<float>::max());
    glm::vec2 high(-std::numeric_limits<float>::max());
    for (int corner = 0; corner < 8; ++corner)
    {
        const glm::vec3 p((corner & 1) ? half.x : -half.x, (corner & 2) ? half.y : -half.y,
                          (corner & 4) ? half.z : -half.z);
        const glm::vec4 c = clip * glm::vec4(p, 1.0f);
        if (!(c.w > 1e-6f))
            return all;
        const glm::vec2 point = glm::vec2(c) / c.w;
        low = glm::min(low, point);
        high = glm::max(high, point);
    }
    screen = glm::vec4(glm::clamp(low, -1.0f, 1.0f), glm::clamp(high, -1.0f, 1.0f));
    // Screen point u of column j is 2 j / (columns - 1) - 1.
    const glm::vec2 scale(0.5f * static_cast<float>(m_gridColumns - 1), 0.5f * static_cast<float>(m_gridRows - 1));
    // A cell's screen points are those of its corners interpolated, so the
    // cells the box's bounds touch hold every pixel whose ray can meet it;
    // a hundredth of a cell to spare for rounding.
    const glm::vec2 first = glm::floor((glm::clamp(low, -1.0f, 1.0f) + 1.0f) * scale - 0.01f);
    const glm::vec2 last = glm::ceil((glm::clamp(high, -1.0f, 1.0f) + 1.0f) * scale + 0.01f);
    // Both corners within the grid's cells (the first corner too: clamped
    // to (0, 0) it would draw every block from the screen's corner).
    const glm::ivec4 limit(all.z, all.w, all.z, all.w);
    return glm::clamp(glm::ivec4(static_cast<int>(first.x), static_cast<int>(first.y), static_cast<int>(last.x),
                                 static_cast<int>(last.y)),
                      glm::ivec4(0), limit);
}

glm::vec2 DenseVoxelRenderer::WarpedPoint(const glm::vec2& screen) const
{
    // Where the grid's triangles put the screen point: (a, a+1, c) below the
    // cell's diagonal and (a+1, c+1, c) above it, as the index buffer cuts
    // the cells.
    const glm::ivec2 cells(m_gridColumns - 1, m_gridRows - 1);
    const glm::vec2 at = (glm::clamp(screen, -1.0f, 1.0f) + 1.0f) * 0.5f * glm::vec2(cells);
    const glm::ivec2 cell = glm::clamp(glm::ivec2(glm::floor(at)), glm::ivec2(0), cells - 1);
    const glm::vec2 f = at - glm::vec2(cell);
    const auto point = [&](int column, int row) {
        return m_warpedPoints[static_cast<size_t>(cell.y + row) * m_gridColumns + cell.x + column];
    };
    if (f.x + f.y <= 1.0f)
        return point(0, 0) + f.x * (point(1, 0) - point(0, 0)) + f.y * (point(0, 1) - point(0, 0));
    return point(1, 1) + (1.0f - f.x) * (point(0, 1) - point(1, 1)) + (1.0f - f.y) * (point(1, 0) - point(1, 1));
}

std::pair<glm::vec2, glm::vec2> DenseVoxelRenderer::WarpedBounds(const glm::vec4& screen) const
{
    // The grid is affine in each triangle, so the rectangle's image is a
    // polygon whose corners are the rectangle's corners and its edges'
    // crossings with the grid's lines and diagonals.
    glm::vec2 low(std::numeric_limits<float>::max());
    glm::vec2 high(-std::numeric_limits<float>::max());
    const auto include = [&](const glm::vec2& point) {
        const glm::vec2 at = WarpedPoint(point);
        low = glm::min(low, at);
        high = glm::max(high, at);
    };
    const glm::vec2 step(2.0f / static_cast<float>(m_gridColumns - 1), 2.0f / static_cast<float>(m_gridRows - 1));
    const glm::vec2 from(screen.x, screen.y);
    const glm::vec2 to(screen.z, screen.w);
    for (int axis = 0; axis < 2; ++axis)
    {
        const int other = 1 - axis;
        for (float fixed : {from[other], to[other]})
        {
            glm::vec2 point;
            point[other] = fixed;
            // Where the edge's line lies in its row (column) of cells: the
            // diagonal crosses it that far from the cell's far side.
            const float inCell = (fixed + 1.0f) / step[other];
            const float diagonal = 1.0f - (inCell - std::floor(inCell));
            point[axis] = from[axis];
            include(point);
            point[axis] = to[axis];
            include(point);
            const int first = static_cast<int>(std::floor((from[axis] + 1.0f) / step[axis]));
            const int last = static_cast<int>(std::ceil((to[axis] + 1.0f) / step[axis]));
            for (int line = first; line <= last; ++line)
                for (float offset : {0.0f, diagonal})
                {
                    point[axis] = (static_cast<float>(line) + offset) * step[axis] - 1.0f;
                    if (point[axis] > from[axis] && point[axis] < to[axis])
                        include(point);
                }
        }
    }
    return {low, high};
}

void DenseVoxelRenderer::DrawGrid(const Shader& program, const glm::ivec4& cells, const glm::vec4& screen) const
{
    if (m_gridIndexCount == 0)
        return;
    // Cell row i, columns j0 to j1 - 1: one run of the index buffer.
    const int cellColumns = m_gridColumns - 1;
    const int j0 = std::max(cells.x, 0);
    const int j1 = std::min(cells.z, cellColumns);
    const int i0 = std::max(cells.y, 0);
    const int i1 = std::min(cells.w, m_gridRows - 1);
    if (j0 >= j1 || i0 >= i1)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, m_foveated ? m_warpedGridBuffer : m_plainGridBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_gridIndexBuffer);
    const GLsizei stride = 4 * sizeof(float);
    if (program.a_pos >= 0)
    {
        glEnableVertexAttribArray(static_cast<GLuint>(program.a_pos));
        glVertexAttribPointer(static_cast<GLuint>(program.a_pos), 2, GL_FLOAT, GL_FALSE, stride, nullptr);
        glVertexAttribDivisor(static_cast<GLuint>(program.a_pos), 0);
    }
    if (program.a_uv >= 0)
    {
        glEnableVertexAttribArray(static_cast<GLuint>(program.a_uv));
        glVertexAttribPointer(static_cast<GLuint>(program.a_uv), 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(2 * sizeof(float)));
        glVertexAttribDivisor(static_cast<GLuint>(program.a_uv), 0);
    }
    if (!m_foveated && m_panels != glm::ivec2(1))
    {
        const auto corner = [this](int column, int row) {
            return glm::vec2(2.0f * static_cast<float>(column) / static_cast<float>(m_gridColumns - 1) - 1.0f,
                             2.0f * static_cast<float>(row) / static_cast<float>(m_gridRows - 1) - 1.0f);
        };
        const glm::vec2 low = j0 == 0 ? glm::vec2(-1.0f, 0.0f) : corner(j0, 0);
        const glm::vec2 high = j1 == cellColumns ? glm::vec2(1.0f, 0.0f) : corner(j1, 0);
        const float bottom = i0 == 0 ? -1.0f : corner(0, i0).y;
        const float top = i1 == m_gridRows - 1 ? 1.0f : corner(0, i1).y;
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        DrawPanels(program, glm::vec4(low.x, bottom, high.x, top));
    }
    else if (!m_foveated)
    {
        // The plain grid is affine (each vertex lands on its own screen
        // point), so the rectangle of the cells drawn as two triangles of
        // its corner vertices covers the same pixels with the same values.
        // A software rasteriser shades small triangles in whole pixel
        // blocks: the grid's own cells would cost the ray casts several
        // times over.
        DrawCornerRectangle(glm::ivec4(j0, i0, j1, i1));
    }
    else if (DrawPlainRectangle(program, glm::ivec4(j0, i0, j1, i1)) || DrawMappedTarget(program) ||
             DrawWarpedRectangle(program, glm::ivec4(j0, i0, j1, i1), screen))
    {
    }
    // Every index of the cells: the grid's last triangle included.
    else if (j0 == 0 && j1 == cellColumns)
    {
        const size_t first = static_cast<size_t>(i0) * cellColumns * 6;
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>((i1 - i0) * cellColumns * 6), GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(first * sizeof(uint16_t)));
    }
    else
    {
        std::vector<GLsizei> counts(static_cast<size_t>(i1 - i0), static_cast<GLsizei>((j1 - j0) * 6));
        std::vector<const void*> offsets;
        offsets.reserve(counts.size());
        for (int i = i0; i < i1; ++i)
            offsets.push_back(
                reinterpret_cast<const void*>((static_cast<size_t>(i) * cellColumns + j0) * 6 * sizeof(uint16_t)));
        glMultiDrawElements(GL_TRIANGLES, counts.data(), GL_UNSIGNED_SHORT, offsets.data(),
                            static_cast<GLsizei>(counts.size()));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (program.a_pos >= 0)
        glDisableVertexAttribArray(static_cast<GLuint>(program.a_pos));
    if (program.a_uv >= 0)
        glDisableVertexAttribArray(static_cast<GLuint>(program.a_uv));
}

void DenseVoxelRenderer::DrawPanels(const Shader& program, const glm::vec4& screen) const
{
    // Panel (px, py) holds screen pixel (x, y) with x mod columns = px and
    // y mod rows = py at (px W / columns + x / columns, py H / rows +
    // y / rows): an affine map per panel, so a rectangle of the screen is a
    // rectangle in each panel whose pixel centres carry exactly the screen
    // points of the pixels they stand for. A software rasteriser shares one
    // draw among its threads by 64-pixel tiles: a block covering a few
    // tiles of the screen covers several in every panel.
    int width = 1;
    int height = 1;
    m_volumeTarget->GetSize(width, height);
    const glm::vec2 size(width, height);
    const glm::vec2 panels(m_panels);
    std::vector<float> vertices;
    std::vector<GLushort> indices;
    vertices.reserve(static_cast<size_t>(m_panels.x * m_panels.y) * 16);
    indices.reserve(static_cast<size_t>(m_panels.x * m_panels.y) * 6);
    for (int py = 0; py < m_panels.y; ++py)
        for (int px = 0; px < m_panels.x; ++px)
        {
            const glm::vec2 panel(px, py);
            const auto place = [&](const glm::vec2& point) {
                const glm::vec2 pixel = (point * 0.5f + 0.5f) * size;
                const glm::vec2 inPanel = panel * size / panels + (pixel - panel - 0.5f) / panels + 0.5f;
                return inPanel / size * 2.0f - 1.0f;
            };
            const GLushort first = static_cast<GLushort>(vertices.size() / 4);
            for (const glm::vec2& point : {glm::vec2(screen.x, screen.y), glm::vec2(screen.z, screen.y),
                                           glm::vec2(screen.x, screen.w), glm::vec2(screen.z, screen.w)})
            {
                const glm::vec2 at = place(point);
                vertices.insert(vertices.end(), {at.x, at.y, point.x, point.y});
            }
            for (int corner : {0, 1, 2, 1, 3, 2})
                indices.push_back(static_cast<GLushort>(first + corner));
        }
    const GLsizei stride = 4 * sizeof(float);
    if (program.a_pos >= 0)
        glVertexAttribPointer(static_cast<GLuint>(program.a_pos), 2, GL_FLOAT, GL_FALSE, stride, vertices.data());
    if (program.a_uv >= 0)
        glVertexAttribPointer(static_cast<GLuint>(program.a_uv), 2, GL_FLOAT, GL_FALSE, stride, vertices.data() + 2);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, indices.data());
}

void DenseVoxelRenderer::DrawCornerRectangle(const glm::ivec4& cells) const
{
    // The grid's vertices at the cells' corners, from the bound grid buffer.
    const GLushort a = static_cast<GLushort>(cells.y * m_gridColumns + cells.x);
    const GLushort b = static_cast<GLushort>(cells.y * m_gridColumns + cells.z);
    const GLushort c = static_cast<GLushort>(cells.w * m_gridColumns + cells.x);
    const GLushort d = static_cast<GLushort>(cells.w * m_gridColumns + cells.z);
    const GLushort corners[6] = {a, b, c, b, d, c};
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, corners);
}

bool DenseVoxelRenderer::DrawPlainRectangle(const Shader& program, const glm::ivec4& cells) const
{
    // A program whose triangles the plain grid places (a_uv) and which reads
    // the target at the warped grid's points (the composite) gets the cells'
    // rectangle of the screen; it interpolates each pixel's target point in
    // its cell's triangle as the rasteriser would over the grid's cells,
    // which cost a software rasteriser a pixel block per small triangle.
    const GLint lookup = Location(&program, "u_warpedLookup");
    if (lookup < 0 || m_warpedGridTexture == 0)
        return false;
    glUniform1i(lookup, 1);
    VolumeUniforms::Set(&program, "u_gridSize", glm::ivec2(m_gridColumns, m_gridRows));
    {
        const GridUnitBinding bound(GL_TEXTURE_BUFFER, m_warpedGridTexture);
        DrawCornerRectangle(cells);
    }
    glUniform1i(lookup, 0);
    return true;
}

bool DenseVoxelRenderer::DrawMappedTarget(const Shader& program) const
{
    // A program that reads each target pixel's screen point from the map
    // (the depth copy) gets the whole target as one rectangle.
    const GLint mapped = Location(&program, "u_screenMap");
    int width = 0;
    int height = 0;
    m_volumeTarget->GetSize(width, height);
    if (mapped < 0 || m_screenMapTexture == 0 || m_screenMapSize != glm::ivec2(width, height))
        return false;
    glUniform1i(mapped, 1);
    DrawTargetRectangle(program, glm::vec2(-1.0f), glm::vec2(1.0f), GL_TEXTURE_2D, m_screenMapTexture);
    glUniform1i(mapped, 0);
    return true;
}

void DenseVoxelRenderer::DrawTargetRectangle(const Shader& program, const glm::vec2& low, const glm::vec2& high,
                                             unsigned int textureTarget, unsigned int texture) const
{
    const GridUnitBinding bound(textureTarget, texture);
    const float vertices[16] = {low.x, low.y, 0.0f, 0.0f, high.x, low.y, 0.0f, 0.0f,
                                low.x, high.y, 0.0f, 0.0f, high.x, high.y, 0.0f, 0.0f};
    const GLushort indices[6] = {0, 1, 2, 1, 3, 2};
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    const GLsizei stride = 4 * sizeof(float);
    if (program.a_pos >= 0)
        glVertexAttribPointer(static_cast<GLuint>(program.a_pos), 2, GL_FLOAT, GL_FALSE, stride, vertices);
    if (program.a_uv >= 0)
        glVertexAttribPointer(static_cast<GLuint>(program.a_uv), 2, GL_FLOAT, GL_FALSE, stride, vertices + 2);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices);
}

bool DenseVoxelRenderer::DrawWarpedRectangle(const Shader& program, const glm::ivec4& cells,
                                             const glm::vec4& screen) const
{
    // The grid's small cells cost a software rasteriser whole pixel blocks
    // at every cell edge, each shaded once per triangle that touches it: a
    // block's rays several times over where the warp makes the cells
    // narrow. One rectangle holding the cells draws each pixel once; the
    // program finds the pixel's grid triangle and interpolates its screen
    // point there as the rasteriser would, and discards the pixels of other
    // cells.
    const GLint lookup = Location(&program, "u_gridLookup");
    if (lookup < 0 || m_warpedGridTexture == 0 || m_warpedPoints.empty())
        return false;
    // The pixels whose screen points lie in the rectangle of the screen.
    auto [low, high] = WarpedBounds(screen);
    int width = 1;
    int height = 1;
    m_volumeTarget->GetSize(width, height);
    // A pixel to spare on each side against rounding.
    const glm::vec2 pixel(2.0f / static_cast<float>(width), 2.0f / static_cast<float>(height));
    low = glm::clamp(low - pixel, -1.0f, 1.0f);
    high = glm::clamp(high + pixel, -1.0f, 1.0f);
    if (!(low.x < high.x && low.y < high.y))
        return true;
    glUniform1i(lookup, 1);
    VolumeUniforms::Set(&program, "u_gridSize", glm::ivec2(m_gridColumns, m_gridRows));
    const GLint cellRange = Location(&program, "u_gridCells");
    if (cellRange >= 0)
        glUniform4i(cellRange, cells.x, cells.y, cells.z, cells.w);
    VolumeUniforms::Set(&program, "u_gridWarp", k_fovealWarp);
    DrawTargetRectangle(program, low, high, GL_TEXTURE_BUFFER, m_warpedGridTexture);
    glUniform1i(lookup, 0);
    return true;
}

glm::ivec2 DenseVoxelRenderer::TargetSize(const glm::ivec2& sizeOverride) const
{
    if (m_foveated)
    {
        const int side = std::max(ConfigManager::GetIntVariable("voxel_render_target_size"), 1);
        return glm::ivec2(side);
    }
    if (sizeOverride.x != 0 || sizeOverride.y != 0)
        return glm::max(sizeOverride, glm::ivec2(1));
    return glm::max(glm::ivec2(m_savedViewport.z, m_savedViewport.w), glm::ivec2(1));
}

void DenseVoxelRenderer::SaveState()
{
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_savedFrameBuffer);
    glGetIntegerv(GL_VIEWPORT, glm::value_ptr(m_savedViewport));
    GLboolean depthMask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    m_savedDepthMask = depthMask;
    glGetIntegerv(GL_DEPTH_FUNC, &m_savedDepthFunc);
}

void DenseVoxelRenderer::BeginVolumePass(const QX::Camera& camera, bool multisampledDepth,
                                         const glm::ivec2& sizeOverride)
{
    if (!m_initialised)
        return;
    // 1.
    SaveState();
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    m_savedProgram = static_cast<uint32_t>(program);
    // 2.
    const glm::ivec2 size = TargetSize(sizeOverride);
    m_depthTarget->Resize(size.x, size.y);
    m_volumeTarget->Resize(size.x, size.y);
    m_panels = !m_foveated && size.x % k_panels.x == 0 && size.y % k_panels.y == 0 ? k_panels : glm::ivec2(1);
    // 3.
    glDisable(GL_FRAMEBUFFER_SRGB);
    // 4: the scene's depth, one texel per target pixel.
    UpdateScreenMap(size);
    const Shader* depthProgram = multisampledDepth ? m_depthProgramMS : m_depthProgram;
    const bool copyDepth = depthProgram && depthProgram->Use();
    if (copyDepth)
    {
        VolumeUniforms::Set(depthProgram, "u_texture", 4);
        VolumeUniforms::Set(depthProgram, "u_size", glm::vec2(m_savedViewport.z, m_savedViewport.w));
        VolumeUniforms::Set(depthProgram, "u_IWV", glm::inverse(camera.GetViewMatrix() * m_world));
        VolumeUniforms::Set(depthProgram, "u_IP", glm::inverse(camera.GetProjectionMatrix()));
    }
    // 5.
    m_depthTarget->Bind();
    glViewport(0, 0, size.x, size.y);
    glDisable(GL_BLEND);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (copyDepth)
        DrawGrid(*depthProgram);
    // 6.
    // The record follows what is current now: an earlier record can be
    // stale (another context's program of the same name), and a block's
    // program would then never be made current.
    glUseProgram(m_savedProgram);
    QX::s_currentProgram = m_savedProgram;
    m_volumeTarget->Bind();
    glViewport(0, 0, size.x, size.y);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // Image writes before the pass (queued strokes) reach its samples.
    glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    StartBlockPass();
    m_depthTarget->BindTexture(4);
    ApplyBlendMode(m_volumeBlendMode);
    if (m_masksEnabled && m_maskColorMap)
        m_maskColorMap->Bind(7);
}

void DenseVoxelRenderer::BindVolumeTargetColor()
{
    if (m_volumeTarget)
        m_volumeTarget->BindTexture(3);
}

void DenseVoxelRenderer::SetBlockUniforms(const QX::Camera& camera, Shader* program,
                                          const glm::vec3& worldHeadPosition)
{
    if (!m_initialised || !program || !program->IsLinked())
        return;
    // 1, 2.
    m_distanceFade = ConfigManager::GetBoolVariable("distanceFade");
    const glm::mat4& view = camera.GetViewMatrix();
    VolumeUniforms::Set(program, "u_cameraTransform", m_inverseWorld * camera.GetCameraTransform());
    VolumeUniforms::Set(program, "u_View", view);
    // 3.
    VolumeUniforms::Set(program, "u_voxels", 0);
    VolumeUniforms::Set(program, "u_voxelsG", 1);
    VolumeUniforms::Set(program, "u_noise", 2);
    VolumeUniforms::Set(program, "u_texture", 3);
    VolumeUniforms::Set(program, "u_depth", 4);
    VolumeUniforms::Set(program, "u_colormap", 5);
    VolumeUniforms::Set(program, "u_mask", 6);
    VolumeUniforms::Set(program, "u_maskColors", 7);
    // 4 - 6.
    VolumeUniforms::Set(program, "u_map", m_mapExtent * 0.5f);
    VolumeUniforms::Set(program, "u_dataEnd", m_dataEnd);
    VolumeUniforms::Set(program, "u_fetchEnd", m_fetchEnd);
    VolumeUniforms::Set(program, "u_colorMatrix", m_colorMatrix);
    VolumeUniforms::Set(program, "u_roiITransform", m_roiInverseTransform);
    VolumeUniforms::Set(program, "u_maskSampleTransform", m_maskSampleTransform);
    VolumeUniforms::Set(program, "u_maskBlank", ConfigManager::GetBoolVariable("showThresholdedMasks") ? 1e-11f : 0.0f);
    VolumeUniforms::Set(program, "u_showMaskedVoxels", m_showMaskedVoxels);
    VolumeUniforms::Set(program, "u_showInvisiblyMaskedVoxels", m_showInvisiblyMaskedVoxels);
    VolumeUniforms::Set(program, "u_showUnmaskedVoxels", m_showUnmaskedVoxels);
    VolumeUniforms::Set(program, "u_showMaskLayer", m_showMaskLayer);
    VolumeUniforms::Set(program, "u_masksEnabled", m_masksEnabled);
    VolumeUniforms::Set(program, "u_distanceFade", m_distanceFade);
    // 7.
    VolumeUniforms::Set(program, "u_planeSize", m_cutPlaneCount);
    const GLint planes = Location(program, "u_planeList[0]");
    if (planes >= 0)
        glUniform4fv(planes, k_maxCutPlanes, glm::value_ptr(m_cutPlanes[0]));
    VolumeUniforms::Set(program, "u_zRange", m_zRange);
    // 8.
    VolumeUniforms::Set(program, "u_IWVP", glm::inverse(camera.GetProjectionMatrix() * view * m_world));
    VolumeUniforms::Set(program, "u_W", m_world);
    VolumeUniforms::Set(program, "u_IW", m_inverseWorld);
    const float scale = (glm::length(glm::vec3(m_world[0])) + glm::length(glm::vec3(m_world[1])) +
                         glm::length(glm::vec3(m_world[2]))) *
                        0.33333334f;
    VolumeUniforms::Set(program, "u_scale", scale);
    VolumeUniforms::Set(program, "u_headPosition", glm::vec3(m_inverseWorld * glm::vec4(worldHeadPosition, 1.0f)));
    // 9, 10.
    VolumeUniforms::Set(program, "u_headClippingRadius", ConfigManager::GetFloatVariable("headClippingRadius"));
    VolumeUniforms::Set(program, "u_noise_vec2", m_hasNextNoiseOffset ? m_nextNoiseOffset : DrawNoiseOffset());
    m_hasNextNoiseOffset = false;
    // 11. The mask passes between blocks write images that this draw
    // samples.
    if (m_noise)
        m_noise->Bind(2);
    if (m_masksEnabled)
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    // Only the cells that can see the block: the others would keep what
    // the target holds anyway.
    glm::vec4 screen;
    const glm::ivec4 cells = BlockCells(camera, screen);
    // The program reads the target it draws into (unit 3), each pixel only
    // where it writes it: the barrier makes what earlier blocks wrote there
    // visible. Blocks that cannot read what another wrote since the last
    // one go without (a software rasteriser finishes its scene at each).
    const int wave = m_nextWave;
    m_nextWave = -1;
    if (NeedsBarrier(cells, wave))
    {
        glTextureBarrier();
        ++m_passBarriers;
    }
    ++m_passBlocks;
    DrawGrid(*program, cells, screen);
}

bool DenseVoxelRenderer::SamplesUnchanged() const
{
    return !m_masksEnabled && m_showUnmaskedVoxels && !ConfigManager::GetBoolVariable("distanceFade");
}

void DenseVoxelRenderer::StartBlockPass()
{
    m_barrierDue = true;
    m_lastWave = -1;
    m_passBlocks = 0;
    m_passBarriers = 0;
}

glm::vec2 DenseVoxelRenderer::DrawNoiseOffset()
{
    // y is drawn first, as the values have always been taken.
    const float y = static_cast<float>(std::rand() % 1024) / 1024.0f;
    return glm::vec2(static_cast<float>(std::rand() % 1024) / 1024.0f, y);
}

void DenseVoxelRenderer::CompositeVolume()
{
    if (!m_initialised)
        return;
    // 1.
    ApplyBlendMode(m_compositeBlendMode);
    const glm::ivec2 panels = m_panels;
    m_panels = glm::ivec2(1);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_savedFrameBuffer));
    glViewport(m_savedViewport.x, m_savedViewport.y, m_savedViewport.z, m_savedViewport.w);
    // 2, 3.
    if (m_compositeProgram && m_compositeProgram->Use())
    {
        VolumeUniforms::Set(m_compositeProgram, "u_texture", 0);
        VolumeUniforms::Set(m_compositeProgram, "u_distortion", m_foveated ? k_fovealWarp : 1.0f);
        VolumeUniforms::Set(m_compositeProgram, "u_panels", panels);
        m_volumeTarget->BindTexture(0);
        DrawGrid(*m_compositeProgram);
    }
    glDepthMask(m_savedDepthMask ? GL_TRUE : GL_FALSE);
    glDepthFunc(static_cast<GLenum>(m_savedDepthFunc));
    glEnable(GL_DEPTH_TEST);
    if (m_masksEnabled && m_maskColorMap)
        m_maskColorMap->Unbind();
}

void DenseVoxelRenderer::BeginOffscreenPass(const QX::Camera&, Shader*, const glm::ivec2& sizeOverride)
{
    if (!m_initialised)
        return;
    SaveState();
    m_panels = glm::ivec2(1);
    m_savedSRGB = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    const glm::ivec2 size = TargetSize(sizeOverride);
    m_volumeTarget->Resize(size.x, size.y);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_BLEND);
    // No scene in front of a slice: the block programs read depth 1.
    m_depthTarget->Resize(size.x, size.y);
    m_depthTarget->Bind();
    glViewport(0, 0, size.x, size.y);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    m_depthTarget->BindTexture(4);
    m_volumeTarget->Bind();
    glViewport(0, 0, size.x, size.y);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    StartBlockPass();
    ApplyBlendMode(m_volumeBlendMode);
}

void DenseVoxelRenderer::EndOffscreenPass()
{
    if (!m_initialised)
        return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_savedFrameBuffer));
    glViewport(m_savedViewport.x, m_savedViewport.y, m_savedViewport.z, m_savedViewport.w);
    glDepthMask(m_savedDepthMask ? GL_TRUE : GL_FALSE);
    glDepthFunc(static_cast<GLenum>(m_savedDepthFunc));
    glEnable(GL_DEPTH_TEST);
    if (m_savedSRGB)
        glEnable(GL_FRAMEBUFFER_SRGB);
}

void DenseVoxelRenderer::ApplyBlendMode(int mode)
{
    struct Blend
    {
        GLenum equation;
        GLenum source;
        GLenum destination;
    };
    // Modes 1 to 4.
    static const Blend kBlends[4] = {{GL_MAX, GL_ONE, GL_ONE},
                                     {GL_FUNC_ADD, GL_ONE, GL_ONE},
                                     {GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                     {GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA}};
    if (mode == 0)
    {
        glDisable(GL_BLEND);
        return;
    }
    if (mode < 1 || mode > 4)
        return;
    const Blend& blend = kBlends[mode - 1];
    glEnable(GL_BLEND);
    glBlendEquation(blend.equation);
    glBlendFunc(blend.source, blend.destination);
}

void DenseVoxelRenderer::SetCutPlane(int index, const glm::vec4& plane)
{
    if (index < 0 || index >= k_maxCutPlanes)
        return;
    m_cutPlanes[static_cast<size_t>(index)] = plane;
    if (m_cutPlaneCount <= index)
        m_cutPlaneCount = index + 1;
    else if (plane == glm::vec4(0.0f))
        --m_cutPlaneCount;
}

glm::vec4 DenseVoxelRenderer::GetCutPlane(int index) const
{
    return index >= 0 && index < k_maxCutPlanes ? m_cutPlanes[static_cast<size_t>(index)] : glm::vec4(0.0f);
}

void DenseVoxelRenderer::SetWorldTransform(const glm::mat4& inverse, const glm::mat4& world)
{
    m_inverseWorld = inverse;
    m_world = world;
}

void DenseVoxelRenderer::SetRoiBox(const glm::vec3& min, const glm::vec3& max, bool identity)
{
    if (identity)
    {
        m_roiTransform = glm::mat4(1.0f);
        m_roiInverseTransform = glm::mat4(1.0f);
        return;
    }
    m_roiTransform = glm::scale(glm::translate(glm::mat4(1.0f), min), max - min);
    m_roiInverseTransform = glm::inverse(m_roiTransform);
}

void DenseVoxelRenderer::SetMaskColor(uint16_t id, const glm::u8vec4& rgba)
{
    if (!m_maskColorMap)
        return;
    m_maskColorMap->Bind(7);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, id & 0xFF, (id >> 8) & 0xFF, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                    glm::value_ptr(rgba));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    m_maskColorMap->Unbind();
}

void DenseVoxelRenderer::SetPaddedBlockSize(const glm::ivec3& blockSize)
{
    m_paddedBlockSize = (blockSize + 3) / 4 * 4;
}

void DenseVoxelRenderer::ResetPaintMask(bool keepRaster)
{
    if (!keepRaster || !m_paintMaskRaster)
    {
        const glm::ivec3 size = glm::max(m_paddedBlockSize, glm::ivec3(1));
        auto raster = std::make_shared<Raster>(Raster::ConstructEmpty(Raster::R16, size));
        if (raster->GetData())
            std::memset(raster->GetData(), 0, raster->GetDataSize());
        m_paintMaskRaster = raster;
    }
    m_paintMaskTexture.Upload(*m_paintMaskRaster);
    m_paintMaskTexture.Bind(0);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_paintMaskTexture.Unbind();
}

void DenseVoxelRenderer::ClearPreviewMaskIDs()
{
    m_hoveredID = 0;
    m_secondPickedID = 0;
}

void DenseVoxelRenderer::SetIdPairMode(bool on)
{
    m_idPairMode = on;
    if (!on)
        m_idToClear = 0;
}

bool DenseVoxelRenderer::HasQueuedStrokes() const
{
    return !m_strokeQueue.empty();
}

bool DenseVoxelRenderer::SetBrushStroke(const glm::vec3& position, float radius, bool erase, int brushType)
{
    const bool finite = std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z) &&
                        std::isfinite(radius);
    if (!finite || radius < 0.0f || radius > glm::length(m_paintScale) ||
        (brushType != k_brushCube && brushType != k_brushSphere))
    {
        Print(PRINT_WARNING, "A brush stroke with a bad position, radius or brush type was dropped.");
        return false;
    }
    m_brushPosition = position;
    m_brushRadius = radius;
    m_erase = erase;
    m_inverseBrushRotation[3][3] = static_cast<float>(brushType);
    m_paintRequest = true;
    return true;
}

void DenseVoxelRenderer::SetBrushRotation(const glm::mat4& inverseRotation)
{
    const float type = m_inverseBrushRotation[3][3];
    m_inverseBrushRotation = inverseRotation;
    m_inverseBrushRotation[3][3] = type;
}

void DenseVoxelRenderer::RequestMaskClear(uint16_t id)
{
    m_paintRequest = true;
    m_idToClear = id;
}

void DenseVoxelRenderer::RequestProbe(const glm::vec3& position, float radius, int type)
{
    m_probeRequested = true;
    m_pairPick = type == 1;
    m_deletePick = type == 2;
    // While a logged merge is being applied its pair must stay; the probe runs the frame after.
    if (type == 1 && !m_idPairMode)
        m_secondPickedID = 0;
    m_brushPosition = position;
    m_brushRadius = radius;
}

void DenseVoxelRenderer::RequestDilation(int channel, const glm::vec2& thresholdRange)
{
    m_dilationRequestState = 1;
    m_dilationChannel = channel;
    m_dilationRange = thresholdRange;
}

bool DenseVoxelRenderer::QueueMaskStroke(const MaskStroke& stroke)
{
    bool finite = std::isfinite(stroke.position.x) && std::isfinite(stroke.position.y) &&
                  std::isfinite(stroke.position.z) && std::isfinite(stroke.radius);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            finite = finite && std::isfinite(stroke.inverseRotation[c][r]);
    const bool idStroke = (stroke.flags & (0x40000u | 0x80000u)) != 0;
    const float type = stroke.inverseRotation[3][3];
    if (!finite ||
        (!idStroke && (stroke.radius < 0.0f || stroke.radius > glm::length(m_paintScale) ||
                       (type != float(k_brushCube) && type != float(k_brushSphere)))))
    {
        Print(PRINT_WARNING, "A mask stroke from the session with bad numbers or brush type was dropped.");
        return false;
    }
    m_strokeQueue.push_back(stroke);
    return true;
}

void DenseVoxelRenderer::ClearStrokeQueue()
{
    m_strokeQueue.clear();
}

bool DenseVoxelRenderer::IsBoxOutsideBrush(const glm::vec3& boxMin, const glm::vec3& boxMax) const
{
    if (m_idOperationLogged)
        return true;
    if (m_idPairMode)
        return false;
    const float reach = m_brushRadius * 1.4142135f;
    const glm::vec3 low = m_brushPosition - glm::vec3(reach);
    const glm::vec3 high = m_brushPosition + glm::vec3(reach);
    return glm::any(glm::lessThanEqual(boxMax, low)) || glm::any(glm::greaterThanEqual(boxMin, high));
}

uint16_t DenseVoxelRenderer::PickMaskID(const std::vector<uint32_t>& counts)
{
    uint16_t winner = 0;
    uint32_t best = 0;
    for (size_t id = 1; id < counts.size() && id < 65536; ++id)
        if (counts[id] > best)
        {
            best = counts[id];
            winner = static_cast<uint16_t>(id);
        }
    return winner;
}

void DenseVoxelRenderer::ResolveProbe(uint16_t winner, bool logging)
{
    if (m_pairPick)
    {
        if (m_hoveredID == 0 || m_secondPickedID != 0)
            m_pairPick = false;
        else
        {
            m_secondPickedID = winner;
            if (winner == 0 || winner == m_hoveredID)
                m_pairPick = false;
            else if (logging)
            {
                m_maskProofLogger->LogMerge(winner, m_hoveredID);
                m_idOperationLogged = true;
            }
        }
    }
    else if (m_deletePick)
    {
        m_deletePick = false;
        if (winner != 0)
        {
            m_paintRequest = true;
            m_idToClear = winner;
            if (logging)
            {
                m_maskProofLogger->LogDelete(winner);
                m_idOperationLogged = true;
            }
        }
    }
    else
    {
        m_hoveredID = winner;
        if (!logging)
            m_secondPickedID = 0;
    }
    m_probeRequested = false;
}

namespace
{
constexpr size_t kMaskIDCount = 65536;

// p mapped into the reference box (0 at its minimum, 1 at its maximum).
glm::vec3 BoxRelative(const glm::vec3& p, const std::pair<glm::vec3, glm::vec3>& reference)
{
    const glm::vec3 extent = reference.second - reference.first;
    glm::vec3 relative(0.0f);
    for (int axis = 0; axis < 3; ++axis)
        if (extent[axis] != 0.0f)
            relative[axis] = (p[axis] - reference.first[axis]) / extent[axis];
    return relative;
}
} // namespace

bool DenseVoxelRenderer::UseMaskProgram(const MaskBox& blockBox, const MaskBox& referenceBox,
                                        const MaskBox& roiBox) const
{
    const Shader* program = m_maskOctreeProgram;
    if (!program || !program->Use())
        return false;
    VolumeUniforms::Set(program, "u_sampleMode", 0);
    const bool whole = blockBox == referenceBox;
    VolumeUniforms::Set(program, "u_bbMin", whole ? glm::vec3(0.0f) : BoxRelative(blockBox.first, referenceBox));
    VolumeUniforms::Set(program, "u_bbMax", whole ? glm::vec3(1.0f) : BoxRelative(blockBox.second, referenceBox));
    VolumeUniforms::Set(program, "u_roibbMin", BoxRelative(glm::floor(roiBox.first), referenceBox));
    VolumeUniforms::Set(program, "u_roibbMax", BoxRelative(roiBox.second, referenceBox));
    return true;
}

void DenseVoxelRenderer::SetBrushUniforms() const
{
    const Shader* program = m_maskOctreeProgram;
    VolumeUniforms::Set(program, "u_position", m_brushPosition);
    VolumeUniforms::Set(program, "u_scale", 1.0f / m_paintScale);
    VolumeUniforms::Set(program, "u_radius", m_brushRadius);
    VolumeUniforms::Set(program, "u_erase", m_erase ? 1 : 0);
    VolumeUniforms::Set(program, "u_clear", 0);
    VolumeUniforms::Set(program, "u_voxels", 0);
    VolumeUniforms::Set(program, "u_maskID", static_cast<int>(m_currentMaskID));
    VolumeUniforms::Set(program, "u_roiTransform", m_roiTransform);
    VolumeUniforms::Set(program, "u_iCubeRotation", m_inverseBrushRotation);
    VolumeUniforms::Set(program, "u_flatStrokeScale", m_flatStroke ? m_voxelSize.z : 0.0f);
    VolumeUniforms::Set(program, "u_planeSize", m_cutPlaneCount);
    const GLint planes = Location(program, "u_planeList[0]");
    if (planes >= 0)
        glUniform4fv(planes, k_maxCutPlanes, glm::value_ptr(m_cutPlanes[0]));
}

std::vector<uint32_t> DenseVoxelRenderer::RunMaskProgram(bool probe) const
{
    GLuint counters = 0;
    if (probe)
    {
        const std::vector<uint32_t> zeros(kMaskIDCount, 0);
        glGenBuffers(1, &counters);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, counters);
        glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(zeros.size() * sizeof(uint32_t)), zeros.data(),
                     GL_DYNAMIC_READ);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, counters);
    }
    // Work groups of 4 x 4 x 4; a padded side that is no multiple of 4 still
    // reaches its last voxels.
    const glm::ivec3 groups = (glm::max(m_paddedBlockSize, glm::ivec3(1)) + 3) / 4;
    glDispatchCompute(static_cast<GLuint>(groups.x), static_cast<GLuint>(groups.y), static_cast<GLuint>(groups.z));
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | (probe ? GL_BUFFER_UPDATE_BARRIER_BIT : 0));
    std::vector<uint32_t> counts;
    if (probe)
    {
        counts.assign(kMaskIDCount, 0);
        glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(counts.size() * sizeof(uint32_t)),
                           counts.data());
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, 0);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
        glDeleteBuffers(1, &counters);
    }
    return counts;
}

bool DenseVoxelRenderer::DispatchMaskEdit(int32_t, const MaskBox& blockBox, const MaskBox& referenceBox,
                                          const MaskBox& roiBox)
{
    if (!UseMaskProgram(blockBox, referenceBox, roiBox))
        return false;
    const Shader* program = m_maskOctreeProgram;
    if (m_idToClear != 0)
    {
        VolumeUniforms::Set(program, "u_clear", 1);
        VolumeUniforms::Set(program, "u_maskID", static_cast<int>(m_idToClear));
    }
    else
        SetBrushUniforms();
    // The frame that applies a logged merge or delete (id-pair mode) must reach every drawn block; a probe
    // resolved now would end the pass at the first one, so it waits for the next frame.
    const bool probe = m_probeRequested && !m_idPairMode;
    VolumeUniforms::Set(program, "u_probe", probe ? 1 : 0);
    VolumeUniforms::Set(program, "u_idPair", m_idPairMode ? glm::ivec2(m_hoveredID, m_secondPickedID) : glm::ivec2(0));
    const std::vector<uint32_t> counts = RunMaskProgram(probe);
    if (!probe)
        return false;
    ResolveProbe(PickMaskID(counts), true);
    return true;
}

void DenseVoxelRenderer::RunProbe(const MaskBox& blockBox, const MaskBox& referenceBox, const MaskBox& roiBox)
{
    if (!m_probeRequested || !UseMaskProgram(blockBox, referenceBox, roiBox))
        return;
    SetBrushUniforms();
    VolumeUniforms::Set(m_maskOctreeProgram, "u_probe", 1);
    VolumeUniforms::Set(m_maskOctreeProgram, "u_idPair", glm::ivec2(0));
    ResolveProbe(PickMaskID(RunMaskProgram(true)), false);
}

void DenseVoxelRenderer::ApplyQueuedStrokes(const MaskBox& box, const MaskBox& roiBox)
{
    if (m_strokeQueue.empty())
        return;
    if (m_paintMaskTexture.GetSize() != m_paddedBlockSize)
        ResetPaintMask(false);
    glBindImageTexture(0, m_paintMaskTexture.GetTextureId(), 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
    m_paintMaskTexture.Bind(6);

    const uint16_t idToClear = m_idToClear, currentID = m_currentMaskID, secondID = m_secondPickedID,
                   hoveredID = m_hoveredID;
    const bool idPairMode = m_idPairMode, flatStroke = m_flatStroke, erase = m_erase, probe = m_probeRequested;
    // A replayed stroke never answers this participant's own probe.
    m_probeRequested = false;
    const Shader* program = m_maskOctreeProgram;
    std::vector<MaskStroke> strokes;
    strokes.swap(m_strokeQueue);
    for (const MaskStroke& stroke : strokes)
    {
        m_paintRequest = true;
        const uint32_t f = stroke.flags;
        if (f & 0x40000u)
            m_idToClear = static_cast<uint16_t>(f & 0xFFFFu);
        else
        {
            m_idToClear = 0;
            if (f & 0x80000u)
            {
                uint32_t radiusWord = 0;
                std::memcpy(&radiusWord, &stroke.radius, sizeof(radiusWord));
                m_hoveredID = static_cast<uint16_t>(radiusWord & 0xFFFFu);
                m_idPairMode = true;
                m_secondPickedID = static_cast<uint16_t>(f & 0xFFFFu);
            }
            else
            {
                m_brushPosition = stroke.position;
                m_brushRadius = stroke.radius;
                m_erase = (f & 0x20000u) != 0;
                m_inverseBrushRotation = stroke.inverseRotation;
                m_idPairMode = false;
                m_flatStroke = (f & 0x800000u) != 0;
                m_hoveredID = 0;
                m_secondPickedID = 0;
                m_currentMaskID = static_cast<uint16_t>(f & 0xFFFFu);
            }
        }
        if (program && program->Use())
        {
            VolumeUniforms::Set(program, "u_paintVisible", (f & 0x100000u) ? 0 : 1);
            VolumeUniforms::Set(program, "u_editCurrent", (f & 0x10000u) ? 1 : 0);
            VolumeUniforms::Set(program, "u_considerPlanes", m_idToClear == 0 && (f & 0x200000u) ? 1 : 0);
            VolumeUniforms::Set(program, "u_editPainted", m_idToClear == 0 && (f & 0x400000u) ? 1 : 0);
        }
        DispatchMaskEdit(0, box, box, roiBox);
    }
    // The stroke rules are the replay's alone: local edits start plain.
    if (program && program->Use())
        for (const char* name : {"u_editCurrent", "u_considerPlanes", "u_editPainted"})
            VolumeUniforms::Set(program, name, 0);

    m_idToClear = idToClear;
    m_currentMaskID = currentID;
    m_secondPickedID = secondID;
    m_hoveredID = hoveredID;
    m_idPairMode = idPairMode;
    m_flatStroke = flatStroke;
    m_erase = erase;
    m_probeRequested = probe;
}
