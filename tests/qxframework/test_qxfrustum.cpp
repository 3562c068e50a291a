// Frustum planes and corners against numpy's Gribb-Hartmann extraction and
// its own solution of each corner's three planes; the box test in the cases
// it tells apart.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "numpyvalues.h"
#include "qxframework/qxfrustum.h"

using CameraTest::RunNumpy;

namespace
{
// argv[1]: sixteen numbers, column by column. Prints the six normalised
// planes (right, left, bottom, top, far, near) and the eight corners, corner
// i on left/right by bit 0, top/bottom by bit 1, near/far by bit 2.
const char* const k_gribbHartmann = R"(
import sys
m = np.array([float(v) for v in sys.argv[1].split(',')]).reshape(4, 4).T
r = m
planes = [r[3] - r[0], r[3] + r[0], r[3] + r[1], r[3] - r[1], r[3] - r[2], r[3] + r[2]]
planes = [p / np.linalg.norm(p[:3]) for p in planes]
for i, p in enumerate(planes):
    print('plane%d' % i, *p)
for i in range(8):
    chosen = [planes[1 if i & 1 else 0], planes[3 if i & 2 else 2], planes[5 if i & 4 else 4]]
    a = np.array([p[:3] for p in chosen])
    b = -np.array([p[3] for p in chosen])
    print('corner%d' % i, *np.linalg.solve(a, b))
)";

std::string Matrix(const glm::mat4& m)
{
    std::ostringstream out;
    out.precision(9);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out << (c || r ? "," : "") << m[c][r];
    return out.str();
}

glm::mat4 PerspectiveView()
{
    const glm::mat4 projection = glm::perspective(glm::radians(50.0f), 1.4f, 0.25f, 40.0f);
    const glm::mat4 view = glm::lookAt(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(-0.5f, 0.2f, -1.0f),
                                       glm::vec3(0.1f, 1.0f, 0.0f));
    const glm::mat4 model = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, -0.2f, 0.1f)),
                                       glm::vec3(2.0f, 0.5f, 1.5f));
    return projection * view * model;
}
} // namespace

TEST(Frustum, PlanesAndCornersMatchNumpy)
{
    for (const glm::mat4& matrix :
         {PerspectiveView(), glm::ortho(-2.0f, 3.0f, -1.0f, 1.5f, 0.5f, 9.0f),
          glm::frustum(-0.8f, 1.2f, -1.1f, 0.9f, 1.0f, 100.0f)})
    {
        SCOPED_TRACE(Matrix(matrix));
        CameraTest::Values numpy = RunNumpy(k_gribbHartmann, {Matrix(matrix)});
        const QX::Frustum frustum = QX::Frustum::FromMatrix(matrix);
        for (int i = 0; i < 6; ++i)
        {
            const std::vector<double>& plane = numpy["plane" + std::to_string(i)];
            ASSERT_EQ(plane.size(), 4u);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(frustum.planes[i][k], plane[k], 1e-4 * (1.0 + std::abs(plane[k])))
                    << "plane " << i << " component " << k;
        }
        for (int i = 0; i < 8; ++i)
            CameraTest::ExpectNear(frustum.corners[i], numpy["corner" + std::to_string(i)],
                                   2e-3 * (1.0 + glm::length(frustum.corners[i])), "corner " + std::to_string(i));
    }
    // Planes through one line meet in no point: the corner is the origin.
    glm::mat4 flat(0.0f);
    flat[3][3] = 1.0f;
    flat[0][0] = 1.0f;
    const QX::Frustum degenerate = QX::Frustum::FromMatrix(flat);
    for (const glm::vec3& corner : degenerate.corners)
        EXPECT_EQ(corner, glm::vec3(0.0f));
}

TEST(Frustum, BoxTest)
{
    // Looking down -z from the origin, a narrow view from 1 to 2 units.
    const QX::Frustum frustum =
        QX::Frustum::FromMatrix(glm::frustum(-0.1f, 0.1f, -0.1f, 0.1f, 1.0f, 2.0f));
    const struct
    {
        glm::vec3 min, max;
        bool intersects;
        const char* why;
    } cases[] = {
        {{-0.05f, -0.05f, -1.6f}, {0.05f, 0.05f, -1.4f}, true, "inside"},
        {{-5.0f, -5.0f, -5.0f}, {5.0f, 5.0f, 5.0f}, true, "around it"},
        {{0.15f, 0.15f, -1.9f}, {5.0f, 5.0f, -1.1f}, true, "over its far corner"},
        {{-1.0f, -1.0f, -0.9f}, {1.0f, 1.0f, 0.5f}, false, "before the near plane"},
        {{-1.0f, -1.0f, -9.0f}, {1.0f, 1.0f, -2.1f}, false, "beyond the far plane"},
        {{1.0f, -1.0f, -1.9f}, {2.0f, 1.0f, -1.1f}, false, "right of it"},
        // Every plane has a box corner on its inner side; every frustum
        // corner lies left of the box.
        {{0.3f, -5.0f, -5.0f}, {5.0f, 5.0f, 5.0f}, false, "beside it, across its planes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frustum.IntersectsBox(c.min, c.max), c.intersects) << c.why;
}
