// Geometry buffers on a real context: what goes in reads back, instances are
// placed and coloured from their texture buffers, draws are counted.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "common/glfixture.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxscene/geometrybuffer.h"
#include "qxframework/qxshader/qxshader.h"

using QX::GeometryBuffer;

namespace
{
// Each instance reads one colour texel and four matrix texels, taken as the matrix's columns:
// instance 2 uses colour texel 2 and matrix texels 8 to 11. A glm::mat4 is stored by columns too,
// so the matrices can be uploaded without transposing.
const char* const kInstancedVertex = "#version 450 compatibility\n"
                                     "in vec2 a_pos;\n"
                                     "uniform samplerBuffer u_color_tbo;\n"
                                     "uniform samplerBuffer u_model_matrix_tbo;\n"
                                     "out vec4 v_color;\n"
                                     "void main()\n"
                                     "{\n"
                                     "    int base = gl_InstanceID * 4;\n"
                                     "    mat4 model = mat4(texelFetch(u_model_matrix_tbo, base),\n"
                                     "                      texelFetch(u_model_matrix_tbo, base + 1),\n"
                                     "                      texelFetch(u_model_matrix_tbo, base + 2),\n"
                                     "                      texelFetch(u_model_matrix_tbo, base + 3));\n"
                                     "    v_color = texelFetch(u_color_tbo, gl_InstanceID);\n"
                                     "    gl_Position = model * vec4(a_pos, 0.0, 1.0);\n"
                                     "}\n";
const char* const kColourFragment = "#version 450 compatibility\n"
                                    "in vec4 v_color;\n"
                                    "out vec4 fragColor;\n"
                                    "void main() { fragColor = v_color; }\n";

// A square of side 0.2 around the origin.
const float kSquare[] = {-0.1f, -0.1f, 0.1f, -0.1f, 0.1f, 0.1f, -0.1f, 0.1f};
const uint16_t kSquareIndices[] = {0, 1, 2, 0, 2, 3};

using GeometryBufferTest = OrvTest::GLTest;
} // namespace

TEST(GeometryBufferWithoutContext, FreshBufferHoldsNothing)
{
    GeometryBuffer buffer;
    EXPECT_EQ(buffer.m_vertexCount, -1);
    EXPECT_EQ(buffer.m_indexCount, -1);
    EXPECT_EQ(buffer.m_instanceCount, 1);
    EXPECT_EQ(buffer.m_vertexStride, -1);
    EXPECT_EQ(buffer.GetIndexSize(), 0);
    EXPECT_EQ(buffer.m_vertexBuffer, 0u);
    EXPECT_EQ(buffer.m_instanceMatrixTexture, 0u);
    // No context exists in this test: any GL call would fail loudly.
    buffer.Release();
    // The 5 is set by hand, without Create, and has to survive Release. A nonzero name alone must
    // therefore not make Release delete anything, since that would need a context.
    buffer.m_vertexBuffer = 5;
    buffer.Release();
    EXPECT_EQ(buffer.m_vertexBuffer, 5u);
}

TEST_F(GeometryBufferTest, WhatGoesInReadsBack)
{
    GeometryBuffer buffer;
    buffer.Create();
    const std::vector<float> vertices = {0.5f, -1.0f, 2.0f, 3.5f, 4.0f, 5.0f, -6.0f, 7.25f, 8.0f};
    // 70000 does not fit into 16 bits, so it would come back changed if the indices were narrowed
    // on the way. The 65535 in the next list is the largest value the narrow type can hold.
    const std::vector<uint32_t> wide = {0, 1, 2, 2, 1, 0, 70000};
    const std::vector<uint16_t> narrow = {2, 0, 1, 65535, 7, 3};

    // Three vertices with a stride of 12 bytes are three floats each, and six indices of 2 bytes
    // make the 12 bytes that the size query below expects.
    buffer.Upload(vertices.data(), 3, 12, narrow.data(), 6, 2);
    EXPECT_EQ(buffer.GetIndexSize(), 2);
    std::vector<uint16_t> narrowBack(6);
    buffer.ReadIndices(narrowBack.data(), 6);
    EXPECT_EQ(narrowBack, narrow);
    std::vector<float> verticesBack(9);
    buffer.ReadVertices(verticesBack.data(), 3, 3);
    EXPECT_EQ(verticesBack, vertices);
    GLint bytes = 0;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer.m_indexBuffer);
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    EXPECT_EQ(bytes, 12);

    // Size 4, then an unknown size 3 that keeps 32-bit indices.
    for (int indexSize : {4, 3})
    {
        SCOPED_TRACE(indexSize);
        buffer.Upload(vertices.data(), 3, 12, wide.data(), 7, indexSize);
        EXPECT_EQ(buffer.GetIndexSize(), 4);
        EXPECT_EQ(buffer.m_indexType, GL_UNSIGNED_INT);
        std::vector<uint32_t> wideBack(7);
        buffer.ReadIndices(wideBack.data(), 7);
        EXPECT_EQ(wideBack, wide);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer.m_indexBuffer);
        glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
        // Seven indices of 4 bytes. With size 3 taken literally the buffer would have 21 bytes, so
        // 28 shows that the fallback applies to the storage as well as to the reported type.
        EXPECT_EQ(bytes, 28);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    // Release deletes every name, the instance textures too.
    buffer.CreateInstanceTextures();
    const glm::vec4 colour(1.0f);
    buffer.UploadInstanceColors(&colour, 1);
    // The names are copied first because Release sets the fields to 0, and the checks afterwards
    // need the old names.
    const GLuint names[] = {buffer.m_vertexBuffer, buffer.m_indexBuffer, buffer.m_instanceColorBuffer,
                            buffer.m_instanceMatrixBuffer};
    const GLuint texture = buffer.m_instanceColorTexture;
    // glIsTexture is also false for a name that was never bound, so this check gives the false
    // result after Release its meaning.
    EXPECT_TRUE(glIsTexture(texture));
    buffer.Release();
    for (GLuint name : names)
        EXPECT_FALSE(glIsBuffer(name)) << name;
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_EQ(buffer.m_vertexBuffer, 0u);
    EXPECT_EQ(buffer.m_instanceColorTexture, 0u);
}

// Five instances, each moved by its matrix and coloured by its colour, land
// where their matrices put them; the statistics count one draw and five
// times the triangles.
TEST_F(GeometryBufferTest, InstancesComeFromTheirTextureBuffers)
{
    Shader program;
    ASSERT_EQ(program.Build("", "instanced", kInstancedVertex, kColourFragment, nullptr), 0);
    // glUniform1i acts on the current program, so Use has to come before the sampler units are
    // set. Units 0 and 1 must be the ones where the buffer's colour and matrix textures sit during
    // the draw.
    ASSERT_TRUE(program.Use());
    glUniform1i(program.GetUniform("u_color_tbo").location, 0);
    glUniform1i(program.GetUniform("u_model_matrix_tbo").location, 1);

    GeometryBuffer buffer;
    buffer.Create();
    buffer.CreateInstanceTextures();
    buffer.Upload(kSquare, 4, 8, kSquareIndices, 6, 2);
    std::vector<glm::mat4> matrices;
    std::vector<glm::vec4> colours;
    for (int i = 0; i < 5; ++i)
    {
        // The centres run from (-0.8, 0.5) to (0.8, -0.5) in steps of 0.4 across, so squares of
        // side 0.2 do not overlap and each centre shows one instance's colour.
        matrices.push_back(glm::translate(glm::mat4(1.0f), glm::vec3(-0.8f + 0.4f * i, 0.5f - 0.25f * i, 0.0f)));
        colours.emplace_back(i / 4.0f, 1.0f - i / 4.0f, (i % 2) ? 1.0f : 0.0f, 1.0f);
    }
    // The instance count follows the matrix upload, not the colour upload: it stays at 2 after
    // five colours and becomes 5 with the five matrices.
    buffer.SetInstanceCount(2);
    buffer.UploadInstanceColors(colours.data(), 5);
    EXPECT_EQ(buffer.m_instanceCount, 2);
    buffer.UploadInstanceMatrices(matrices.data(), 5);
    EXPECT_EQ(buffer.m_instanceCount, 5);

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    QX::FrameRateCounter* counter = QX::FrameRateCounter::GetInstance();
    // One frame of one draw, instanced or not.
    auto drawFrame = [&](bool instanced) {
        // Closes whatever was counted before, so that the figures published by the second Update
        // belong to this one draw. A time of zero adds nothing to the frame rate's clock.
        counter->Update(0.0f);
        glEnableVertexAttribArray(static_cast<GLuint>(program.a_pos));
        buffer.Bind();
        // Must come after Bind, because the attribute takes its data from the vertex buffer bound
        // at this moment; the null pointer is then an offset of 0 into that buffer.
        glVertexAttribPointer(static_cast<GLuint>(program.a_pos), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        if (instanced)
            buffer.DrawInstanced();
        else
            buffer.Draw();
        buffer.Unbind();
        glDisableVertexAttribArray(static_cast<GLuint>(program.a_pos));
        counter->Update(0.0f);
    };
    drawFrame(true);
    EXPECT_EQ(counter->GetDrawCalls(), 1);
    // The six indices make two triangles, and five instances of them make 10.
    EXPECT_EQ(counter->GetTriangles(), 10);

    const OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadRGBA(0, 0, m_context.Width(), m_context.Height());
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        // Maps the range -1 to 1 onto the width: the first centre, -0.8, lands at a tenth of it.
        // The height is turned over because the pixels start with the top row, so 0.5 lands a
        // quarter of the way down.
        const int x = static_cast<int>((-0.8f + 0.4f * i + 1.0f) / 2.0f * m_context.Width());
        const int y = static_cast<int>((1.0f - (0.5f - 0.25f * i)) / 2.0f * m_context.Height()); // top row first
        // The tolerance of 1 covers rounding to 8 bits: the second square's red of 0.25 is 63.75
        // on this scale and can only be stored as a whole number.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixels.At(x, y, c), colours[i][c] * 255.0f, 1.0f) << c;
        // Outside the square: background.
        EXPECT_EQ(pixels.At(x + m_context.Width() / 8, y, 3), 255);
        EXPECT_EQ(pixels.At(x + m_context.Width() / 8, y, 0) + pixels.At(x + m_context.Width() / 8, y, 1), 0);
    }

    // Draw of seven indices counts two triangles.
    const std::vector<uint16_t> seven = {0, 1, 2, 0, 2, 3, 0};
    buffer.Upload(kSquare, 4, 8, seven.data(), 7, 2);
    // The instance count is still 5 from the matrix upload, yet two triangles are counted, so Draw
    // does not use it.
    drawFrame(false);
    EXPECT_EQ(counter->GetDrawCalls(), 1);
    EXPECT_EQ(counter->GetTriangles(), 2);
    buffer.Release();
}
