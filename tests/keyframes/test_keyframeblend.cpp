// The key-frame blends against python written from the formulas (numpy,
// scipy's Rotation and Slerp, json).
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "blendcheck.h"
#include "keyframes/keyframeblend.h"
#include "keyframes/keyframekeys.h"

using namespace KeyFrameBlend;
using KeyFrameTest::Join;
using KeyFrameTest::Oracle;
using StateSync::WorldState;

namespace
{
const float k_us[] = {0.0f, 0.25f, 0.5f, 0.9f, 1.0f};

std::string Quad(const glm::quat& q)
{
    const float v[4] = {q.x, q.y, q.z, q.w};
    return Join(v, 4);
}
} // namespace

TEST(KeyFrameBlend, CatmullRomMatchesBarryGoldmanForScalarsAndVectors)
{
    // Distinct points, and each nudge: P0 = P1, P3 = P2, both, P1 = P2.
    const std::vector<std::vector<float>> scalars = {
        {0, 1, 3, 4}, {1, 1, 2, 5}, {0, 2, 5, 5}, {3, 3, -1, -1}, {2, 7, 7, 9}, {-4, 0.5f, 0.25f, 8}};
    std::vector<std::string> cases;
    std::vector<float> ours;
    for (const auto& p : scalars)
        for (float u : k_us)
        {
            cases.push_back(Join(&p[0], 1) + ";" + Join(&p[1], 1) + ";" + Join(&p[2], 1) + ";" + Join(&p[3], 1) + ";" +
                            Join(&u, 1));
            ours.push_back(CatmullRom(p[0], p[1], p[2], p[3], u));
        }
    const auto want = Oracle("curve", cases);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_NEAR(ours[i], want[i][0], 1e-4 * (1.0 + std::abs(want[i][0]))) << cases[i];

    const std::vector<std::vector<glm::vec3>> vectors = {
        {{0, 0, 0}, {1, 2, 0}, {3, 1, 1}, {4, 4, 4}},
        {{1, 1, 1}, {1, 1, 1}, {2, -1, 0.5f}, {6, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1, 5, 0}, {1, 5, 0}},
        {{2, 2, 2}, {2, 2, 2}, {-3, 1, 0}, {-3, 1, 0}},
        {{0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {9, 9, 9}},
    };
    cases.clear();
    std::vector<glm::vec3> vecs;
    for (const auto& p : vectors)
        for (float u : k_us)
        {
            cases.push_back(Join(&p[0].x, 3) + ";" + Join(&p[1].x, 3) + ";" + Join(&p[2].x, 3) + ";" +
                            Join(&p[3].x, 3) + ";" + Join(&u, 1));
            vecs.push_back(CatmullRom(p[0], p[1], p[2], p[3], u));
        }
    const auto wantVec = Oracle("curve", cases);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        ASSERT_EQ(wantVec[i].size(), 3u) << cases[i];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(vecs[i][c], wantVec[i][c], 1e-4 * (1.0 + std::abs(wantVec[i][c]))) << cases[i];
    }
}

TEST(KeyFrameBlend, SlerpMatchesScipy)
{
    const glm::quat a = glm::angleAxis(0.3f, glm::normalize(glm::vec3(1, 2, 3)));
    const glm::quat b = glm::angleAxis(2.1f, glm::normalize(glm::vec3(-1, 0.5f, 0.2f)));
    const glm::quat c = glm::angleAxis(-1.0f, glm::vec3(0, 0, 1));
    // b against -b takes the same (shorter) arc.
    const std::vector<std::pair<glm::quat, glm::quat>> pairs = {{a, b}, {a, -b}, {b, c}, {c, a}};
    std::vector<std::string> cases;
    std::vector<glm::quat> ours;
    for (const auto& p : pairs)
        for (float s : {0.0f, 0.2f, 0.5f, 0.8f, 1.0f})
        {
            cases.push_back(Quad(p.first) + ";" + Quad(p.second) + ";" + Join(&s, 1));
            ours.push_back(Slerp(p.first, p.second, s));
        }
    const auto want = Oracle("slerp", cases);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        ASSERT_EQ(want[i].size(), 4u);
        const glm::quat w(static_cast<float>(want[i][3]), static_cast<float>(want[i][0]),
                          static_cast<float>(want[i][1]), static_cast<float>(want[i][2]));
        // A rotation is q or -q.
        EXPECT_NEAR(std::abs(glm::dot(ours[i], w)), 1.0f, 1e-5f) << cases[i];
    }
}

TEST(KeyFrameBlend, OppositeSignsOfOneRotationBlendAsThatRotation)
{
    const glm::quat q = glm::angleAxis(1.2f, glm::normalize(glm::vec3(0.3f, -1, 0.4f)));
    for (float u : k_us)
    {
        const glm::quat r = CatmullRom(q, q, -q, -q, u);
        EXPECT_NEAR(std::abs(glm::dot(r, q)), 1.0f, 1e-5f) << u;
    }
}

TEST(KeyFrameBlend, SmoothstepAndMatrixRoundTrip)
{
    for (float u : k_us)
        EXPECT_FLOAT_EQ(Smoothstep(u), 3 * u * u - 2 * u * u * u);
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(1, -2, 3)) *
                        glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 1, 0))) *
                        glm::scale(glm::mat4(1.0f), glm::vec3(2.5f));
    const KeyTransform t = FromMatrix(m);
    EXPECT_NEAR(t.scale, 2.5f, 1e-5f);
    const glm::mat4 back = ToMatrix(t);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(back[c][r], m[c][r], 1e-5f);
}

namespace
{
WorldState Fresh()
{
    WorldState s;
    s.Reset();
    return s;
}
} // namespace

TEST(KeyFrameWorldStateBlend, SpinTurnsAboutTheSecondKeysAxisAndEndsComplete)
{
    WorldState a = Fresh();
    WorldState b = Fresh();
    const glm::vec3 point(1, 2, 3);
    const glm::vec3 axis = glm::normalize(glm::vec3(0.2f, 0.1f, 1.0f));
    const glm::mat4 end = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0, 0)) *
                          glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0, 1, 0));
    a.GetGlobalRecord()->ProjectTransformation = glm::mat4(1.0f);
    a.GetGlobalRecord()->RotationCount = 0;
    b.GetGlobalRecord()->ProjectTransformation = end;
    b.GetGlobalRecord()->RotationCount = 2;
    b.GetGlobalRecord()->RotationDirection = axis;
    b.GetGlobalRecord()->RotationPoint = point;

    // Both keys unmoved: the blended transformation is the spin alone.
    WorldState still = b.Clone();
    still.GetGlobalRecord()->ProjectTransformation = glm::mat4(1.0f);
    std::vector<std::string> spinCases;
    std::vector<std::string> angleCases;
    for (float u : {0.1f, 0.25f, 0.5f, 0.6f, 0.9f})
    {
        const WorldState r = BlendWorldStates(a, a, still, still, u);
        const glm::mat4 m = r.GetGlobalRecord()->ProjectTransformation;
        spinCases.push_back("2;" + Join(&u, 1));
        angleCases.push_back(Join(&m[0][0], 16));
        // The spin's point stays put; its axis is the second key's.
        const glm::vec3 p(m * glm::vec4(point, 1.0f));
        EXPECT_NEAR(glm::length(p - point), 0.0f, 1e-4f) << u;
        const glm::vec3 turnedAxis(m * glm::vec4(axis, 0.0f));
        EXPECT_NEAR(glm::length(turnedAxis - axis), 0.0f, 1e-4f) << u;
        EXPECT_EQ(r.GetGlobalRecord()->RotationCount, 2);
    }
    const auto want = Oracle("spin", spinCases);
    const auto got = Oracle("angle", angleCases);
    for (size_t i = 0; i < spinCases.size(); ++i)
        EXPECT_NEAR(got[i][0], want[i][0], 2e-3) << spinCases[i];

    // At the end of the transition the project is exactly the second key's.
    const WorldState last = BlendWorldStates(a, a, b, b, 1.0f);
    const glm::mat4 m = last.GetGlobalRecord()->ProjectTransformation;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(m[c][r], end[c][r], 1e-4f) << c << "," << r;
    // At its start the first key's spin settings stand.
    EXPECT_EQ(BlendWorldStates(a, a, b, b, 0.0f).GetGlobalRecord()->RotationCount, 0);
}

TEST(KeyFrameWorldStateBlend, CutPlanesRoiOpacityAndLists)
{
    WorldState a = Fresh();
    WorldState b = Fresh();
    auto& ra = *a.GetGlobalRecord();
    auto& rb = *b.GetGlobalRecord();
    for (int i = 0; i < 10; ++i)
        ra.Cutplanes[i] = rb.Cutplanes[i] = glm::vec4(0.0f);
    ra.Cutplanes[0] = glm::vec4(0, 0, 0, 0); // zero in the first key
    rb.Cutplanes[0] = glm::vec4(0, 1, 0, 5);
    ra.Cutplanes[1] = glm::vec4(0, 1, 0, 5); // zero in the second key
    ra.Cutplanes[2] = glm::vec4(0, 0, 1, 2);
    rb.Cutplanes[2] = glm::vec4(0, 1, 0, 4);
    ra.Cutplanes[3] = glm::vec4(glm::normalize(glm::vec3(1, 1, 0)), -1);
    rb.Cutplanes[3] = glm::vec4(glm::normalize(glm::vec3(0, 1, 1)), 3);
    ra.SurfaceGlobalOpacity = 0.2f;
    rb.SurfaceGlobalOpacity = 1.0f;
    ra.ROI[0] = glm::vec3(0);
    ra.ROI[1] = glm::vec3(1);
    rb.ROI[0] = glm::vec3(0.5f);
    rb.ROI[1] = glm::vec3(2);
    const std::vector<std::pair<float, glm::vec3>> colours3 = {
        {0.0f, {1, 0, 0}}, {0.5f, {0, 1, 0}}, {1.0f, {0, 0, 1}}};
    const std::vector<std::pair<float, glm::vec3>> colours5 = {
        {0.1f, {0, 0, 0}}, {0.3f, {1, 1, 1}}, {0.6f, {0.5f, 0.2f, 0.1f}}, {0.8f, {0, 1, 1}}, {0.9f, {1, 0, 1}}};
    const std::vector<std::pair<float, float>> opacity5 = {{0, 0}, {0.2f, 0.4f}, {0.4f, 1}, {0.7f, 0.3f}, {1, 1}};
    const std::vector<std::pair<float, float>> opacity3 = {{0, 1}, {0.5f, 0.5f}, {1, 0}};
    ASSERT_TRUE(a.SetSlot(WorldState::TransferFunctionColors, colours3));
    ASSERT_TRUE(b.SetSlot(WorldState::TransferFunctionColors, colours5));
    ASSERT_TRUE(a.SetSlot(WorldState::TransferFunctionOpacity, opacity5));
    ASSERT_TRUE(b.SetSlot(WorldState::TransferFunctionOpacity, opacity3));

    const float u = 0.3f;
    const float s = Smoothstep(u);
    const WorldState r = BlendWorldStates(a, a, b, b, u);
    const auto& rr = *r.GetGlobalRecord();
    EXPECT_TRUE(glm::vec4(rr.Cutplanes[0]) == glm::vec4(0.0f));
    EXPECT_TRUE(glm::vec4(rr.Cutplanes[1]) == glm::vec4(0, 1, 0, 5));
    EXPECT_NEAR(rr.SurfaceGlobalOpacity, 0.2f + 0.8f * s, 1e-6f);
    EXPECT_NEAR(glm::vec3(rr.ROI[1]).x, 1.0f + s, 1e-6f);
    EXPECT_TRUE(r.GetIsDirty());

    std::vector<std::string> planeCases;
    for (int i : {2, 3})
    {
        const glm::vec4 pa = ra.Cutplanes[i];
        const glm::vec4 pb = rb.Cutplanes[i];
        planeCases.push_back(Join(&pa.x, 4) + ";" + Join(&pb.x, 4) + ";" + Join(&u, 1));
    }
    const auto planes = Oracle("plane", planeCases);
    for (int k = 0; k < 2; ++k)
    {
        const glm::vec4 got = rr.Cutplanes[2 + k];
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], planes[k][c], 1e-4) << planeCases[k];
    }

    // Lists: the shorter length blends, the longer list's rest follows.
    auto listText = [](const auto& list, auto entry) {
        std::string text;
        for (const auto& e : list)
            text += (text.empty() ? "" : "|") + entry(e);
        return text;
    };
    auto colourEntry = [](const std::pair<float, glm::vec3>& e) {
        const float v[4] = {e.first, e.second.x, e.second.y, e.second.z};
        return Join(v, 4);
    };
    auto opacityEntry = [](const std::pair<float, float>& e) {
        const float v[2] = {e.first, e.second};
        return Join(v, 2);
    };
    const auto want = Oracle("lists", {listText(colours3, colourEntry) + ";" + listText(colours5, colourEntry) + ";" +
                                           Join(&u, 1),
                                       listText(opacity5, opacityEntry) + ";" + listText(opacity3, opacityEntry) + ";" +
                                           Join(&u, 1)});
    std::vector<std::pair<float, glm::vec3>> colours;
    std::vector<std::pair<float, float>> opacity;
    ASSERT_TRUE(r.GetSlot(WorldState::TransferFunctionColors, colours));
    ASSERT_TRUE(r.GetSlot(WorldState::TransferFunctionOpacity, opacity));
    ASSERT_EQ(colours.size(), 5u);
    ASSERT_EQ(opacity.size(), 5u);
    ASSERT_EQ(want[0].size(), 20u);
    ASSERT_EQ(want[1].size(), 10u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(colours[i].first, want[0][4 * i], 1e-5);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(colours[i].second[c], want[0][4 * i + 1 + c], 1e-5);
        EXPECT_NEAR(opacity[i].first, want[1][2 * i], 1e-5);
        EXPECT_NEAR(opacity[i].second, want[1][2 * i + 1], 1e-5);
    }
}

TEST(KeyFrameWorldStateBlend, ShaderUniformsBlendMemberByMember)
{
    struct Case
    {
        const char* a;
        const char* b;
        float u;
    };
    const Case cases[] = {
        {R"({"gain": "0 1", "many": "1 2 3 4 5", "one": "2"})", R"({"gain": "1 3", "many": "1 1 1 1 1"})", 0.5f},
        {R"({"shift": "0.25 -1 4", "words": "", "num": 3})", R"({"shift": "1"})", 0.3f},
        {R"({"c": "1 2 3 4"})", R"(not json)", 0.8f},
    };
    for (const Case& c : cases)
    {
        WorldState a = Fresh();
        WorldState b = Fresh();
        ASSERT_TRUE(a.SetSlot(WorldState::ShaderUniforms, std::string(c.a)));
        ASSERT_TRUE(b.SetSlot(WorldState::ShaderUniforms, std::string(c.b)));
        const WorldState r = BlendWorldStates(a, a, b, b, c.u);
        std::string text;
        ASSERT_TRUE(r.GetSlot(WorldState::ShaderUniforms, text));
        const OrvTest::ProcessResult check = OrvTest::RunCommand(
            "/usr/bin/python3 " + OrvTest::ShellQuote(KeyFrameTest::OraclePath()) + " json " +
            OrvTest::ShellQuote(c.a) + " " + OrvTest::ShellQuote(std::string(c.b) == "not json" ? "{}" : c.b) + " " +
            OrvTest::ShellQuote(std::to_string(c.u)) + " " + OrvTest::ShellQuote(text));
        EXPECT_EQ(check.output, "OK\n") << c.a << " -> " << text;
    }
    // The text the issue names, and an empty text that blends to null.
    EXPECT_EQ(BlendJsonText(R"({"m": "0 1"})", R"({"m": "1 3"})", 0.5f), R"({"m":"0.5 2"})");
    EXPECT_EQ(BlendJsonText(R"({"m": "1 2 3 4 5"})", R"({"m": "1"})", 0.5f), R"({"m":""})");
    EXPECT_EQ(BlendJsonText("", R"({"m": "1"})", 0.5f), "null");
    // Nesting past the reader's limit is a text that does not parse, not an
    // exception out of the blend.
    EXPECT_EQ(BlendJsonText(std::string(5000, '['), R"({"m": "1"})", 0.5f), "null");
}

TEST(KeyFrameStore, ShortOrRefusedBytesThrowAndRepeatedStartsKeepTheLater)
{
    std::map<int32_t, CameraKey> keys;
    keys[0].primary.position = glm::vec3(1, 2, 3);
    keys[0].hold = 1000;
    keys[3000].primary.position = glm::vec3(4, 5, 6);
    const std::string bytes = KeyFrameStore::WriteCameraKeys(keys);
    ASSERT_EQ(bytes.size(), 4u + 2 * (4 + 16 * 4 + 4));
    for (size_t cut : {size_t(0), size_t(3), size_t(4), size_t(40), bytes.size() - 1})
        EXPECT_THROW(KeyFrameStore::ReadCameraKeys(bytes.substr(0, cut)), std::runtime_error) << cut;
    const auto back = KeyFrameStore::ReadCameraKeys(bytes);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.at(0).hold, 1000);
    EXPECT_TRUE(back.at(3000).primary.position == glm::vec3(4, 5, 6));

    // Two entries at one start: the later one stands.
    std::string twice = bytes;
    twice.replace(4 + 72, 4, std::string("\0\0\0\0", 4));
    const auto merged = KeyFrameStore::ReadCameraKeys(twice);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_TRUE(merged.at(0).primary.position == glm::vec3(4, 5, 6));

    std::map<int32_t, WorldStateKey> states;
    states[500].state.Reset();
    states[500].hold = 250;
    const std::string stateBytes = KeyFrameStore::WriteWorldStateKeys(states);
    EXPECT_THROW(KeyFrameStore::ReadWorldStateKeys(stateBytes.substr(0, stateBytes.size() / 2)), std::runtime_error);
    const auto statesBack = KeyFrameStore::ReadWorldStateKeys(stateBytes);
    ASSERT_EQ(statesBack.size(), 1u);
    EXPECT_EQ(statesBack.at(500).hold, 250);
}
