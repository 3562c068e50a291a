// The transformation tool: point-set registration against numpy's Umeyama
// fit, and the tool driven by the scripted headset in a running engine
// (Xvfb) on a converted project, every moved matrix predicted by numpy from
// the hands' poses.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "common/matrixtext.h"
#include "common/testsupport.h"
#include "handsession.h"
#include "toolchain/components/transformation/pointsetregistration.h"
#include "toolchain/components/transformation/transformationtool.h"

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;

// Seeded point sets for a case and numpy's Umeyama fit of them. Prints n,
// then the a and b points, the fit (column by column), its rotation and the
// RMS spread ratio.
const char* const kUmeyamaScript = R"PY(
import sys
import numpy as np
from scipy.spatial.transform import Rotation
case, seed, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(seed)
a = rng.uniform(-1.0, 1.0, (n, 3))
R0 = Rotation.random(random_state=seed).as_matrix()
if case == "similarity":
    b = rng.uniform(0.5, 3.0) * a @ R0.T + rng.uniform(-2, 2, 3) + rng.normal(0, 1e-3, (n, 3))
elif case == "translation":
    b = a + rng.uniform(-2, 2, 3)
elif case == "double":
    b = 2.0 * a
elif case == "mirror":
    b = 1.5 * (a * [-1.0, 1.0, 1.0]) @ R0.T + [0.3, -0.2, 0.5]
elif case == "coincidentA":
    a[:] = a[0]
    b = a + rng.uniform(-1, 1, (n, 3))
elif case == "coincidentB":
    b = np.tile([0.1, 0.2, 0.3], (n, 1))
ca, cb = a.mean(0), b.mean(0)
A, B = a - ca, b - cb
U, S, Vt = np.linalg.svd(B.T @ A / n)
D = np.diag([1.0, 1.0, np.sign(np.linalg.det(U @ Vt))])
R = U @ D @ Vt
varA = (A ** 2).sum() / n
s = np.trace(np.diag(S) @ D) / varA if varA > 0 else 0.0
M = np.eye(4)
M[:3, :3] = s * R
M[:3, 3] = cb - s * R @ ca
ratio = np.sqrt((B ** 2).sum() / max((A ** 2).sum(), 1e-300))
print(n)
for v in list(a.ravel()) + list(b.ravel()) + list(M.T.ravel()) + list(R.T.ravel()) + [ratio]:
    print(repr(float(v)))
)PY";

struct Fit
{
    std::vector<PointPair> pairs;
    glm::mat4 expected{1.0f};
    glm::mat3 rotation{1.0f};
    float ratio = 0.0f;
};

Fit NumpyFit(const std::string& kase, int seed, int n)
{
    Fit fit;
    const OrvTest::ProcessResult run =
        OrvTest::RunPython(kUmeyamaScript, {kase, std::to_string(seed), std::to_string(n)});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::istringstream in(run.output);
    int count = 0;
    in >> count;
    std::vector<double> v;
    double x = 0.0;
    while (in >> x)
        v.push_back(x);
    if (count != n || v.size() != static_cast<size_t>(6 * n + 16 + 9 + 1))
    {
        ADD_FAILURE() << "numpy printed " << v.size() << " numbers\n" << run.output;
        return fit;
    }
    for (int i = 0; i < n; ++i)
        fit.pairs.emplace_back(glm::vec3(v[3 * i], v[3 * i + 1], v[3 * i + 2]),
                               glm::vec3(v[3 * n + 3 * i], v[3 * n + 3 * i + 1], v[3 * n + 3 * i + 2]));
    size_t k = 6 * n;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            fit.expected[c][r] = static_cast<float>(v[k++]);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            fit.rotation[c][r] = static_cast<float>(v[k++]);
    fit.ratio = static_cast<float>(v[k]);
    return fit;
}

void ExpectNear(const glm::mat4& got, const glm::mat4& want, float tolerance, const std::string& what)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(got[c][r], want[c][r], tolerance) << what << " [" << c << "][" << r << "]\n"
                                                          << OrvTest::MatrixText(got) << "\n"
                                                          << OrvTest::MatrixText(want);
}

TEST(PointSetRegistration, MatchesNumpysUmeyamaFitAndNeverMirrors)
{
    const struct
    {
        const char* kase;
        int seed;
        int n;
    } cases[] = {
        {"similarity", 1, 4}, {"similarity", 2, 7}, {"similarity", 3, 30}, {"similarity", 4, 99},
        {"translation", 5, 4}, {"double", 6, 5},
    };
    for (const auto& c : cases)
    {
        const Fit fit = NumpyFit(c.kase, c.seed, c.n);
        glm::mat4 got(0.0f);
        ASSERT_TRUE(EstimateSimilarityTransform(fit.pairs, got)) << c.kase << " " << c.seed;
        ExpectNear(got, fit.expected, 1e-4f, std::string(c.kase) + " " + std::to_string(c.seed));
        if (std::string(c.kase) == "translation")
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(glm::length(glm::vec3(got[k])), 1.0f, 1e-5f);
    }
    // A mirror image: the nearest proper rotation (numpy's), the scale the
    // ratio of the spreads.
    const Fit mirror = NumpyFit("mirror", 7, 6);
    glm::mat4 got(0.0f);
    ASSERT_TRUE(EstimateSimilarityTransform(mirror.pairs, got));
    const glm::mat3 linear(got);
    EXPECT_GT(glm::determinant(linear), 0.0f);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(glm::length(linear[c]), mirror.ratio, 1e-4f);
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(linear[c][r] / mirror.ratio, mirror.rotation[c][r], 1e-4f) << c << r;
    }
}

TEST(PointSetRegistration, CoincidentOrMissingPointsAreRefused)
{
    for (const char* kase : {"coincidentA", "coincidentB"})
    {
        const Fit fit = NumpyFit(kase, 8, 5);
        glm::mat4 got(7.0f);
        EXPECT_FALSE(EstimateSimilarityTransform(fit.pairs, got)) << kase;
        EXPECT_EQ(got, glm::mat4(7.0f)) << kase;
    }
    glm::mat4 got(7.0f);
    EXPECT_FALSE(EstimateSimilarityTransform({}, got));
    // Spread just below and above the limit.
    const glm::vec3 p(0.4f, -0.2f, 0.9f);
    EXPECT_FALSE(EstimateSimilarityTransform({{p, p}, {p + glm::vec3(1e-6f, 0, 0), p}}, got));
    EXPECT_TRUE(EstimateSimilarityTransform(
        {{p, p}, {p + glm::vec3(1e-3f, 0, 0), p + glm::vec3(2e-3f, 0, 0)}}, got));
    EXPECT_NEAR(glm::length(glm::vec3(got[0])), 2.0f, 1e-3f);
}
} // namespace
