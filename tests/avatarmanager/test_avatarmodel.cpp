// The avatar manager's decisions without OpenGL: cache names, which
// addresses go to the avatar service, the faces' channels, and which model
// files are read and which refused. The models come from makeavatar.py;
// assimp's own reader confirms the good one is a binary glTF file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <tiny_gltf.h>

#include "avatarfixtures.h"
#include "avatarmanager/avatarmodel.h"
#include "common/testsupport.h"

namespace
{
bool Read(const std::string& path, tinygltf::Model& model, std::string& why)
{
    std::string err;
    std::string warn;
    if (!Avatar::ParseModel(OrvTest::ReadFile(path), model, err, warn))
    {
        why = "parse: " + err;
        return false;
    }
    why = Avatar::CheckModel(model);
    return why.empty();
}
} // namespace

TEST(AvatarModel, CacheNames)
{
    struct Case
    {
        const char* address;
        int version;
        const char* name;
    };
    // The digits: python's hashlib.sha256 of the address, the first 16.
    const Case cases[] = {
        {"https://avatars.example.org/v1/b41c2e.glb", 3, "b41c2e.3.37b20d2fc3f58179.glb"},
        {"https://avatars.example.org/v1/b41c2e.glb", 0, "b41c2e.0.37b20d2fc3f58179.glb"},
        {"https://avatars.example.org/v1/b41c2e.glb", 255, "b41c2e.255.37b20d2fc3f58179.glb"},
        // Another user's avatar that ends alike keeps a file of its own.
        {"https://avatars.example.org/v2/b41c2e.glb", 3, "b41c2e.3.1a8a6bf9d1703341.glb"},
        // No '.' after the last '/': all of what follows is the stem.
        {"https://avatars.example.org/v1.2/b41c2e", 3, "b41c2e3.132cec63799bc82c.glb"},
        // No separator: everything up to and including the last '.'.
        {"b41c2e.model.glb", 3, "b41c2e.model.3.f9632a69dde8aa03.glb"},
        {"b41c2e", 4, "b41c2e4.207576bc653a0b97.glb"},
        {"https://avatars.example.org/v1\\b41c2e.glb", 1, "b41c2e.1.3892e317a8ce751d.glb"},
        {"https://avatars.example.org/v1/", 5, "5.278ab5417ea33276.glb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Avatar::CacheFileName(c.address, c.version), c.name) << c.address << " at " << c.version;
}

TEST(AvatarModel, OnlyAddressesBelowTheServiceAreFetched)
{
    const std::string base = "https://avatars.example.org/v1";
    struct Case
    {
        std::string address;
        std::string service;
        bool fetched;
    };
    const Case cases[] = {
        {base + "/b41c2e.glb", base, true},
        {base + "/users/b41c2e.glb", base + "/", true},
        {"https://AVATARS.example.org/v1/b41c2e.glb", base, true},
        {"http://127.0.0.1:8080/avatars/a.glb", "http://127.0.0.1:8080/avatars", true},
        {"https://avatars.example.org/V1/b41c2e.glb", base, false},
        {"https://avatars.example.org/v1x/b41c2e.glb", base, false},
        {base, base, false},
        {base + "/", base, false},
        {"https://avatars.example.org.evil.net/v1/b41c2e.glb", base, false},
        {"https://evil.net/https://avatars.example.org/v1/a.glb", base, false},
        {"http://avatars.example.org/v1/b41c2e.glb", base, false},
        {"https://user@avatars.example.org/v1/b41c2e.glb", base, false},
        {base + "/b41c2e.glb?x=1", base, false},
        {base + "/b41c2e.glb#face", base, false},
        {base + "/../admin/b41c2e.glb", base, false},
        {base + "/a/%2E%2e/b41c2e.glb", base, false},
        {base + "/./b41c2e.glb", base, false},
        {base + "/a\\b41c2e.glb", base, false},
        {base + "/b41c2e .glb", base, false},
        {base + "/b41c2e\n.glb", base, false},
        {"", base, false},
        // Plain http where the user set it (an avatar carries no secret).
        {"http://avatars.example.org/v1/a.glb", "http://avatars.example.org/v1", true},
        // No service, or one that is not used: nothing is fetched.
        {base + "/b41c2e.glb", "", false},
        {"ftp://avatars.example.org/v1/a.glb", "ftp://avatars.example.org/v1", false},
        {"file:///etc/passwd", "file:///etc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Avatar::CheckServiceAddress(c.address, c.service).empty(), c.fetched)
            << c.address << " under " << c.service << ": " << Avatar::CheckServiceAddress(c.address, c.service);
}

TEST(AvatarModel, ExpressionsBlinkingAndMouth)
{
    struct Case
    {
        int emotion;
        glm::ivec4 targets20;
        glm::ivec4 targets18;
        glm::vec4 weights;
        bool blinks;
    };
    const Case cases[] = {
        {0, {0, 6, 0, 0}, {0, 2, 0, 0}, {2.0f, 0.0f, 0.0f, 0.0f}, true},
        {1, {0, 6, 1, 0}, {0, 2, 1, 0}, {2.0f, 0.0f, 0.45f, 0.0f}, true},
        {2, {0, 6, 5, 2}, {0, 2, 30, 40}, {2.0f, 0.0f, 0.5f, 0.5f}, true},
        {3, {0, 5, 3, 4}, {0, 30, 41, 42}, {2.0f, 0.75f, 0.5f, 0.5f}, false},
        {4, {0, 6, 1, 0}, {0, 2, 1, 0}, {2.0f, 0.0f, 0.45f, 0.0f}, true},
        {5, {0, 6, 0, 0}, {0, 2, 0, 0}, {2.0f, 1.0f, 0.0f, 0.0f}, false},
        // Values the table does not list are Neutral.
        {6, {0, 6, 0, 0}, {0, 2, 0, 0}, {2.0f, 0.0f, 0.0f, 0.0f}, true},
        {-1, {0, 6, 0, 0}, {0, 2, 0, 0}, {2.0f, 0.0f, 0.0f, 0.0f}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.emotion);
        for (bool v20 : {true, false})
        {
            const Avatar::Expression e = Avatar::GetExpression(c.emotion, v20);
            EXPECT_EQ(e.targets, v20 ? c.targets20 : c.targets18);
            EXPECT_EQ(e.weights, c.weights);
            EXPECT_EQ(e.blinks, c.blinks);
        }
    }

    // 1 - min(|1 - 5t|, 1): shut at 0.2 s, half at 0.3 s, open from 0.4 s.
    const float blinks[][2] = {{0.3f, 0.5f}, {0.2f, 1.0f}, {1.0f, 0.0f}, {0.4f, 0.0f}, {0.1f, 0.5f}, {0.0f, 0.0f},
                               {-0.5f, 0.0f}, {12.0f, 0.0f}};
    for (const auto& b : blinks)
        EXPECT_NEAR(Avatar::BlinkWeight(b[0]), b[1], 1e-6f) << "t = " << b[0];
    // The mouth channel is |mouth value x 2.0|: 0.3 gives 1.2, 0.5 or more
    // the full 2.0, nothing below zero.
    const float mouths[][2] = {{0.3f, 1.2f}, {0.5f, 2.0f}, {0.9f, 2.0f}, {0.0f, 0.0f}, {-0.4f, 0.0f}};
    for (const auto& m : mouths)
        EXPECT_NEAR(Avatar::MouthValue(m[0]) * 2.0f, m[1], 1e-6f) << "mouth " << m[0];
    // Blink pauses of 5 to 15 s, whatever the C library's range is.
    std::srand(7);
    float low = 100.0f;
    float high = 0.0f;
    for (int i = 0; i < 2000; ++i)
    {
        const float t = Avatar::NewBlinkTimer();
        low = std::min(low, t);
        high = std::max(high, t);
    }
    EXPECT_GE(low, 5.0f);
    EXPECT_LE(high, 15.0f);
    EXPECT_GT(high - low, 9.0f);
}

TEST(AvatarModel, TheTestModelIsBinaryGltfToAssimp)
{
    const OrvTest::ProcessResult info = OrvTest::RunCommand("assimp info " + OrvTest::ShellQuote(AvatarTest::Model()) +
                                                            " 2>&1");
    ASSERT_EQ(info.exitCode, 0) << info.output;
    for (const char* line : {"Nodes:              5", "Textures (embed.):  4", "Materials:          4",
                             "(Wolf3D_Head)", "(Wolf3D_Hair)", "(Wolf3D_Hands)", "(Wolf3D_Glasses)"})
        EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;
}

TEST(AvatarModel, ModelsThatBreakTheExpectationsAreRefused)
{
    struct Case
    {
        const char* variant;
        const char* reason; // empty: taken
        const char* version;
    };
    const Case cases[] = {
        {"", "", "2.0"},
        {"datauri", "", "2.0"},
        {"many", "", "1.8"},
        {"few", "fewer morph targets", "1.8"},
        {"noindices", "no indices", "2.0"},
        {"sparsepast", "sparse", "2.0"},
        {"badchild", "names no node", "2.0"},
        {"cycle", "tree", "2.0"},
        {"badview", "outside", "2.0"},
        // Refused before the picture is decoded from past its buffer.
        {"badimageview", "outside its buffer", "2.0"},
        {"extern", "", "2.0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.variant);
        tinygltf::Model model;
        std::string why;
        const bool taken = Read(AvatarTest::Model(c.variant), model, why);
        if (std::string(c.variant) == "extern")
        {
            // The image in another file is never read.
            EXPECT_FALSE(taken);
            continue;
        }
        EXPECT_EQ(taken, *c.reason == '\0') << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        if (std::string(c.variant) != "badview" && std::string(c.variant) != "badimageview")
        {
            EXPECT_EQ(Avatar::FormatVersion(model), c.version);
        }
    }
    // A file cut short or one that is larger than an avatar may be.
    const std::string whole = OrvTest::ReadFile(AvatarTest::Model());
    for (size_t cut : {size_t(0), size_t(11), size_t(20), whole.size() / 2, whole.size() - 1})
    {
        tinygltf::Model model;
        std::string err;
        std::string warn;
        EXPECT_FALSE(Avatar::ParseModel(whole.substr(0, cut), model, err, warn)) << cut;
    }
    tinygltf::Model model;
    std::string err;
    std::string warn;
    EXPECT_FALSE(Avatar::ParseModel(whole + std::string(Avatar::kMaxModelBytes, ' '), model, err, warn));
}
