// The cube-to-equirectangular resampler of the panoramas: its sizes and
// refusals, the face boundaries, and six solid-colour faces resampled into
// the regions an independent numpy version of the mapping predicts.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include <glm/gtc/constants.hpp>

#include "common/testsupport.h"
#include "engine/cubetoequirectangularmapper.h"

namespace
{
constexpr double kPi = glm::pi<double>();

const char* const kPredict = R"(
import sys
import numpy as np
pi = np.pi
path, F, hangle = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]) * pi
W, H = int(hangle * (2 / pi) * F), int(pi * (2 / pi) * F)
stride = (W * 3 + 3) & ~3
got = np.fromfile(path, np.uint8).reshape(H, stride)[:, :W * 3].reshape(H, W, 3)
colours = np.array([[200, 10, 10], [10, 200, 10], [10, 10, 200],
                    [200, 200, 10], [10, 200, 200], [200, 10, 200]], np.int64)
s = np.arange(16)
px = np.arange(W)[:, None, None] - 0.375 + 0.25 * (s % 4)[None, None, :]
py = np.arange(H)[None, :, None] - 0.375 + 0.25 * (s // 4)[None, None, :]
px, py = np.broadcast_arrays(px, py)
tau = (pi / 40) / F
lam = (2 * px / W - 1) * (hangle / (2 * pi)) * pi
phi = (2 * py / H - 1) * pi / 2
X, Y, Z = np.cos(phi) * np.cos(lam), np.sin(phi), np.cos(phi) * np.sin(lam)
face = np.full(lam.shape, 4)
flon = np.where(lam > 0, lam - pi, lam + pi)
front = (lam > -pi / 4 - tau) & (lam <= pi / 4 - tau)
left = (lam > -3 * pi / 4 - tau) & (lam <= -pi / 4 - tau)
right = (lam > pi / 4 - tau) & (lam <= 3 * pi / 4 - tau)
face[front], flon[front] = 2, lam[front]
face[left], flon[left] = 1, lam[left] + pi / 2
face[right], flon[right] = 3, lam[right] - pi / 2
limit = np.arctan2(1, 1 / np.cos(flon))
face[phi > limit] = 5
face[phi < -limit] = 0
h = F / 2
with np.errstate(divide='ignore', invalid='ignore'):
    u = np.select([face == 0, face == 1, face == 2, face == 3, face == 4, face == 5],
                  [h - h * Z / Y, h - h * X / Z, h + h * Z / X, h - h * X / Z, h + h * Z / X, h + h * Z / Y])
    v = np.select([face == 0, face == 1, face == 2, face == 3, face == 4, face == 5],
                  [h - h * X / Y, h - h * Y / Z, h + h * Y / X, h + h * Y / Z, h - h * Y / X, h - h * X / Y])
ok = np.isfinite(u) & np.isfinite(v)
ui, vi = np.trunc(np.where(ok, u, -5)), np.trunc(np.where(ok, v, -5))
ok &= (ui >= 0) & (ui < F) & (vi >= 0) & (vi < F)
summed = (colours[face] * ok[..., None]).sum(axis=2)
count = ok.sum(axis=2)
want = np.where(count[..., None] > 0, summed // np.maximum(count, 1)[..., None], 0).transpose(1, 0, 2)
agree = np.all(want == got, axis=2).mean()
regions = [int(np.all(got == c, axis=2).sum()) for c in colours]
print("agree %.5f regions %s" % (agree, regions))
# Latitude rises with the row: the last row is the top face, the first the bottom.
assert np.all(got[-1] == colours[5]) and np.all(got[0] == colours[0]), (got[-1][:3], got[0][:3])
# A 180 panorama shows no back face.
expected = [True] * 6 if hangle > 4 else [True, True, True, True, False, True]
sys.exit(0 if agree >= 0.999 and [r > 0 for r in regions] == expected else 1)
)";
} // namespace

TEST(CubeToEquirectangular, SizesFollowTheAnglesAndBadOnesAreRefused)
{
    struct Case
    {
        uint32_t face;
        double vertical, horizontal;
        bool accepted;
        uint32_t width, height;
    };
    const Case cases[] = {
        {64, kPi, 2 * kPi, true, 256, 128}, {64, kPi, kPi, true, 128, 128},  {1, kPi, 2 * kPi, true, 4, 2},
        {1024, kPi, 2 * kPi, true, 4096, 2048}, {0, kPi, 2 * kPi, false, 0, 0}, {64, 0.005, kPi, false, 0, 0},
        {64, kPi + 0.01, kPi, false, 0, 0}, {64, kPi, 2 * kPi + 0.01, false, 0, 0}, {64, kPi, 0.005, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        CubeToEquirectangularMapper mapper;
        EXPECT_EQ(mapper.Configure(c.face, c.vertical, c.horizontal), c.accepted) << c.face << " " << c.horizontal;
        EXPECT_EQ(mapper.GetOutputWidth(), c.width);
        EXPECT_EQ(mapper.GetOutputHeight(), c.height);
        // An unconfigured resampler builds nothing and resamples nothing.
        if (!c.accepted)
        {
            EXPECT_FALSE(mapper.BuildTable());
        }
    }
}

TEST(CubeToEquirectangular, FaceBoundariesAndTheCentre)
{
    CubeToEquirectangularMapper mapper;
    ASSERT_TRUE(mapper.Configure(64, kPi, 2 * kPi));
    const double W = mapper.GetOutputWidth();
    const double H = mapper.GetOutputHeight();
    const double tau = mapper.GetTolerance();
    EXPECT_NEAR(tau, (kPi / 40) / 64, 1e-15);
    // Longitude exactly -pi/4: front; 2 tau further west: left; pi/4: right.
    EXPECT_EQ(mapper.Map(W * 3 / 8, H / 2), 2);
    EXPECT_DOUBLE_EQ(mapper.GetLongitude(), -kPi / 4);
    EXPECT_EQ(mapper.Map(W / 2 * (1 + (-kPi / 4 - 2 * tau) / kPi), H / 2), 1);
    EXPECT_EQ(mapper.Map(W * 5 / 8, H / 2), 3);
    EXPECT_DOUBLE_EQ(mapper.GetLongitude(), kPi / 4);
    // Behind the viewer, straight up, straight down.
    EXPECT_EQ(mapper.Map(0.5, H / 2), 4);
    EXPECT_EQ(mapper.Map(W / 2, H - 0.5), 5);
    EXPECT_EQ(mapper.Map(W / 2, 0.5), 0);
    // The first sample of the centre pixel lands near the front face's centre.
    EXPECT_EQ(mapper.Map(W / 2 - 0.375, H / 2 - 0.375), 2);
    EXPECT_NEAR(mapper.GetU(), 32.0, 0.5);
    EXPECT_NEAR(mapper.GetV(), 32.0, 0.5);
}

TEST(CubeToEquirectangular, SolidFacesLandWhereNumpyPredicts)
{
    const std::string folder = OrvTest::MakeScratchDir("cubemapper");
    const unsigned char colours[6][3] = {{200, 10, 10}, {10, 200, 10},  {10, 10, 200},
                                         {200, 200, 10}, {10, 200, 200}, {200, 10, 200}};
    for (const int turns : {2, 1})
    {
        CubeToEquirectangularMapper mapper;
        ASSERT_TRUE(mapper.Configure(64, kPi, turns * kPi));
        std::array<Raster, 6> faces;
        Raster target = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(1));
        EXPECT_FALSE(mapper.Resample(faces, target)) << "no table yet";
        ASSERT_TRUE(mapper.BuildTable());
        for (int f = 0; f < 6; ++f)
        {
            faces[f] = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(64, 64, 1));
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    std::copy(colours[f], colours[f] + 3, faces[f].GetScanLinePtr(y, 0) + x * 3);
        }
        EXPECT_FALSE(mapper.Resample(faces, target)) << "a target of another size";
        target = Raster::ConstructEmpty(Raster::RGB8,
                                        glm::ivec3(mapper.GetOutputWidth(), mapper.GetOutputHeight(), 1));
        ASSERT_TRUE(mapper.Resample(faces, target));
        const std::string path = folder + "/panorama.raw";
        OrvTest::WriteFile(path, std::string(reinterpret_cast<const char*>(target.GetData()), target.GetDataSize()));
        const OrvTest::ProcessResult check =
            OrvTest::RunPython(kPredict, {path, "64", std::to_string(turns)});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
}
