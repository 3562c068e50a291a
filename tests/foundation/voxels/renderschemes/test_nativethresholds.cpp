// Native thresholds against the formula worked out in python, and the
// channel toggles with their saved values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "engine/core.h"
#include "schemesfixture.h"

using namespace SchemesTest;

namespace
{
// The raw values of the controls, one line.
std::string RawControls(Render& r)
{
    // Room for 30 numbers: a float printed with %.9g takes at most 15 characters, as in
    // -1.23456789e-05, so with separators the line needs about half of the buffer.
    char line[1024];
    // "Brightness" and "Contrast" each name two controls, one float and one vector. The getter's
    // type decides which one is read, so both must appear in the line.
    const glm::vec3 rgb = r.GetVec3Parameter("Brightness")->value;
    const glm::vec2 t = r.GetVec2Parameter("Threshold")->value;
    const glm::vec2 w = r.GetVec2Parameter("Window")->value;
    const glm::vec4 c = r.GetVec4Parameter("Contrast")->value;
    const glm::vec4 tl = r.GetVec4Parameter("RGBA Threshold Low")->value;
    const glm::vec4 th = r.GetVec4Parameter("RGBA Threshold High")->value;
    const glm::vec4 wl = r.GetVec4Parameter("RGBA Window Low")->value;
    const glm::vec4 wh = r.GetVec4Parameter("RGBA Window High")->value;
    // The order is a contract with the slices of v in kFormula: v[0] is the float brightness,
    // v[1:4] the vec3, v[4] channel 4, v[5] the contrast, v[6:10] threshold and window, v[10:14]
    // the contrasts per channel, then four vec4 up to v[29]. Nine digits bring each float back
    // exactly.
    std::snprintf(line, sizeof(line),
                  "%.9g %.9g %.9g %.9g %.9g  %.9g %.9g %.9g %.9g %.9g  %.9g %.9g %.9g %.9g  %.9g %.9g %.9g %.9g  "
                  "%.9g %.9g %.9g %.9g  %.9g %.9g %.9g %.9g  %.9g %.9g %.9g %.9g",
                  r.FindFloatParameter("Brightness")->value, rgb.x, rgb.y, rgb.z,
                  r.FindFloatParameter("Brightness  Ch. 4")->value, r.FindFloatParameter("Contrast")->value, t.x,
                  t.y, w.x, w.y, c.x, c.y, c.z, c.w, tl.x, tl.y, tl.z, tl.w, th.x, th.y, th.z, th.w, wl.x, wl.y, wl.z,
                  wl.w, wh.x, wh.y, wh.z, wh.w);
    return line;
}

// Per line: the raw controls, then per channel (low, high) without and with
// perChannel, then the vectors for 1, 2 and 4 channels.
const char* const kFormula = R"(
import sys
import numpy as np
problems = []
for n, line in enumerate(open(sys.argv[1]).read().strip().split("\n")):
    raw, got = line.split("|")
    v = [float(x) for x in raw.split()]
    got = [float(x) for x in got.split()]
    e = np.exp
    unit = lambda x: min((e(x) - e(-4)) / (1 - e(-4)), 1.0)
    b, rgb, b4, c = e(v[0]), [e(x) for x in v[1:4]], e(v[4]), v[5]
    t, w = [unit(x) for x in v[6:8]], [unit(x) for x in v[8:10]]
    cc = v[10:14]
    tl, th = [unit(x) for x in v[14:18]], [unit(x) for x in v[18:22]]
    wl, wh = [unit(x) for x in v[22:26]], [unit(x) for x in v[26:30]]
    def native(ch, per):
        lo, hi, a, z, bright = t[0], t[1], w[0], w[1], b
        if per:
            lo, hi = max(lo, tl[ch]), min(hi, th[ch])
            lo = min(lo, hi)
            a, z = max(a, wl[ch]), min(z, wh[ch])
            a = min(a, z)
            bright *= b4 if ch == 3 else rgb[ch]
        p = (1.0 / 65535 / bright) ** (1.0 / (c * cc[ch]))
        return [max(a + (z - a) * p, lo, a), hi]
    want = []
    for ch in range(4):
        want += native(ch, False) + native(ch, True)
    one = [min(max(x, 0), 1) for x in native(0, False)]
    want += [one[0]] * 4 + [one[1]] * 4
    for count in (2, 4):
        pairs = [native(ch, True) if ch < count else [0, 0] for ch in range(4)]
        want += [min(max(p[0], 0), 1) for p in pairs] + [min(max(p[1], 0), 1) for p in pairs]
    if not np.allclose(got, want, rtol=2e-5, atol=2e-6):
        problems.append("line %d:\n got  %s\n want %s" % (n, np.array(got), np.array(want)))
print("\n".join(problems) or "ok")
)";

// Writes 40 numbers in the order in which kFormula builds its want list: 4 channels x 2 modes x
// (low, high) make 16, then 3 channel counts x 2 vectors x 4 components make 24. Changing a loop
// here means changing the script too.
std::string Results(Render& r)
{
    std::string text;
    char number[32];
    const auto add = [&](float x) {
        std::snprintf(number, sizeof(number), " %.9g", x);
        text += number;
    };
    for (int c = 0; c < 4; ++c)
        for (bool per : {false, true})
        {
            const glm::vec2 t = r.GetNativeThreshold(c, per);
            add(t.x);
            add(t.y);
        }
    for (int count : {1, 2, 4})
    {
        const auto both = r.GetNativeThresholds(count);
        for (int i = 0; i < 4; ++i)
            add(both.first[i]);
        for (int i = 0; i < 4; ++i)
            add(both.second[i]);
    }
    return text;
}
} // namespace

TEST(NativeThresholds, EqualThePythonFormula)
{
    Loaded();
    RenderSchemes schemes;
    Render& r = *schemes.GetRender(0);
    // The documented case: brightness 1, contrasts 1, window and threshold
    // 0 to 1 give 1/65535 and 1.
    const glm::vec2 plain = r.GetNativeThreshold(0, false);
    // The controls hold logarithms, so brightness 1 is stored as 0. The low end is then 0 + (1 -
    // 0) * (1 / 65535) ^ 1.
    EXPECT_FLOAT_EQ(plain.x, 1.5259022e-05f);
    EXPECT_EQ(plain.y, 1.0f);
    const auto two = r.GetNativeThresholds(2);
    // Channels from the count upwards are zero in both vectors, here channels 2 and 3.
    EXPECT_EQ(two.first[2] + two.first[3] + two.second[2] + two.second[3], 0.0f);
    EXPECT_EQ(two.second[1], 1.0f);

    // The seed is fixed, but the expected values do not rest on the sequence or on the order in
    // which constructor arguments are drawn: RawControls reads back what was really stored.
    std::mt19937 random(5);
    // The stored range of thresholds and windows: unit() in the script maps -4 to 0, 0 to 1 and,
    // for example, -2 to about 0.119.
    std::uniform_real_distribution<float> logValue(-4.0f, 0.0f);
    std::uniform_real_distribution<float> bright(-3.0f, 3.0f);
    // Kept away from zero because the exponent is 1 / (contrast * channel contrast). The smallest
    // product, 0.09, gives an exponent of about 11.
    std::uniform_real_distribution<float> contrast(0.3f, 3.0f);
    std::string lines;
    for (int round = 0; round < 30; ++round)
    {
        r.FindFloatParameter("Brightness")->value = bright(random);
        r.GetVec3Parameter("Brightness")->value = glm::vec3(bright(random), bright(random), bright(random));
        r.FindFloatParameter("Brightness  Ch. 4")->value = bright(random);
        r.FindFloatParameter("Contrast")->value = contrast(random);
        r.GetVec4Parameter("Contrast")->value = glm::vec4(contrast(random), contrast(random), contrast(random), 1.0f);
        // Low and high are drawn independently, so low may lie above high. With 0.6 and 0.2 the
        // plain call keeps a low of at least 0.6 and a high of 0.2, while perChannel first pulls
        // low down to high.
        r.GetVec2Parameter("Threshold")->value = glm::vec2(logValue(random), logValue(random));
        // A reversed window is covered as well: a + (z - a) * p then falls below a, and the
        // maximum with a holds the result there.
        r.GetVec2Parameter("Window")->value = glm::vec2(logValue(random), logValue(random));
        r.GetVec4Parameter("RGBA Threshold Low")->value =
            glm::vec4(logValue(random), logValue(random), logValue(random), logValue(random));
        // The 0 for channel 3 maps to 1, so this control does not narrow that channel's high end.
        r.GetVec4Parameter("RGBA Threshold High")->value =
            glm::vec4(logValue(random), logValue(random), logValue(random), 0.0f);
        // The -4 for channel 3 maps to 0, so its window start comes from the general window alone.
        r.GetVec4Parameter("RGBA Window Low")->value =
            glm::vec4(logValue(random), logValue(random), logValue(random), -4.0f);
        r.GetVec4Parameter("RGBA Window High")->value =
            glm::vec4(logValue(random), logValue(random), logValue(random), logValue(random));
        // Must follow the random assignment above. exp(-12) is about 6.1e-6, so the base of the
        // power is about 2.5 and p exceeds 1. Single thresholds stay unclamped, while the vectors
        // are clamped to 0 to 1.
        if (round == 0)
            r.FindFloatParameter("Brightness")->value = -12.0f; // below 1/65535: above the window
        lines += RawControls(r) + "|" + Results(r) + "\n";
    }
    const std::string file = OrvTest::MakeScratchDir("native") + "/thresholds.txt";
    OrvTest::WriteFile(file, lines);
    // One Python run checks all the rounds. Comparing its whole output puts the differing lines
    // into the failure message.
    EXPECT_EQ(Python(kFormula, {file}), "ok\n");

    // A render without the controls gets the neutral ones.
    Render bare("bare", "f", "v", "");
    EXPECT_FLOAT_EQ(bare.GetNativeThreshold(2, true).x, 1.5259022e-05f);
    // With a count of 0 every channel is beyond the count.
    EXPECT_EQ(bare.GetNativeThresholds(0).first, glm::vec4(0.0f));
    EXPECT_FALSE(bare.IsChannelEnabled(0));
}

TEST(NativeThresholds, ChannelTogglesRememberTheirValues)
{
    Loaded();
    RenderSchemes schemes;
    Render& r = *schemes.GetRender(0);
    EXPECT_EQ(r.GetSliderValues(), glm::vec4(0.0f));
    Core core(glm::ivec2(96, 96), true);

    // One channel (COLORRGB off): channel 0 is the float Brightness.
    r.FindFloatParameter("Brightness")->value = 0.5f;
    // Saving comes before switching off, since switching on again is expected to bring back the
    // saved 0.5.
    r.SaveSliderValue(0);
    r.ToggleIntensityByChannel(0, false, &core);
    // Off is a stored logarithm of -19, a factor of about 5.6e-9.
    EXPECT_EQ(r.FindFloatParameter("Brightness")->value, -19.0f);
    EXPECT_FALSE(r.IsChannelEnabled(0));
    EXPECT_TRUE(r.IsChannelEnabled(1));
    r.ToggleIntensityByChannel(0, true, &core);
    EXPECT_EQ(r.FindFloatParameter("Brightness")->value, 0.5f);
    EXPECT_TRUE(r.IsChannelEnabled(0));

    // Four channels: 0 to 2 in the vec3, 3 in "Brightness  Ch. 4".
    r.EnableOption("COLORRGB", true, true);
    // Four different values, so that a mix-up of channels would show.
    r.GetVec3Parameter("Brightness")->value = glm::vec3(0.1f, 0.2f, 0.3f);
    r.FindFloatParameter("Brightness  Ch. 4")->value = 0.4f;
    for (int c = 0; c < 4; ++c)
    {
        r.SaveSliderValue(c);
        // Switching off is also called with a null core here.
        r.ToggleIntensityByChannel(c, false, nullptr);
        EXPECT_FALSE(r.IsChannelEnabled(c)) << c;
    }
    EXPECT_EQ(r.GetVec3Parameter("Brightness")->value, glm::vec3(-19.0f));
    EXPECT_EQ(r.FindFloatParameter("Brightness  Ch. 4")->value, -19.0f);
    // With COLORRGB on, channel 0 lives in the vec3, so the float keeps its value from the first
    // part.
    EXPECT_EQ(r.FindFloatParameter("Brightness")->value, 0.5f);
    // Slot 0 now holds 0.1 in place of the 0.5 saved earlier.
    EXPECT_EQ(r.GetSliderValues(), glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    for (int c = 0; c < 4; ++c)
        r.ToggleIntensityByChannel(c, true, &core);
    EXPECT_EQ(r.GetVec3Parameter("Brightness")->value, glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(r.FindFloatParameter("Brightness  Ch. 4")->value, 0.4f);

    // Thresholds of one channel off and back.
    r.GetVec4Parameter("RGBA Threshold Low")->value = glm::vec4(-3.0f, -2.5f, -2.0f, -1.5f);
    r.GetVec4Parameter("RGBA Threshold High")->value = glm::vec4(-0.5f, -0.25f, -0.125f, 0.0f);
    // The same save call also keeps the channel's two thresholds, here -2.5 and -0.25.
    r.SaveSliderValue(1);
    r.ToggleThresholdByChannel(1, false);
    // Off sets both ends of channel 1 to -4, which maps to 0. The other three components must not
    // move.
    EXPECT_EQ(r.GetVec4Parameter("RGBA Threshold Low")->value, glm::vec4(-3.0f, -4.0f, -2.0f, -1.5f));
    EXPECT_EQ(r.GetVec4Parameter("RGBA Threshold High")->value, glm::vec4(-0.5f, -4.0f, -0.125f, 0.0f));
    r.ToggleThresholdByChannel(1, true);
    EXPECT_EQ(r.GetVec4Parameter("RGBA Threshold Low")->value, glm::vec4(-3.0f, -2.5f, -2.0f, -1.5f));
    EXPECT_EQ(r.GetVec4Parameter("RGBA Threshold High")->value, glm::vec4(-0.5f, -0.25f, -0.125f, 0.0f));

    // Channels outside 0 to 3 change nothing; a NaN brightness counts as off.
    const std::string before = RawControls(r);
    // The nearest indices on either side of the valid range.
    for (int bad : {-1, 4})
    {
        r.SaveSliderValue(bad);
        r.ToggleIntensityByChannel(bad, false, &core);
        r.ToggleThresholdByChannel(bad, false);
        EXPECT_FALSE(r.IsChannelEnabled(bad));
    }
    EXPECT_EQ(RawControls(r), before);
    // The y component is channel 1 because COLORRGB is still on.
    r.GetVec3Parameter("Brightness")->value.y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(r.IsChannelEnabled(1));
}
