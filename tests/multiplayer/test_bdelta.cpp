// Binary delta patches: the byte forms the peers rely on, the decoder's
// refusals, round trips checked by an independent decoder, and the search
// budgets (memory and steps) that send large differences whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "multiplayer/bdelta.h"

namespace
{
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// The patch, checking the trailing zero that the length leaves out.
std::string Diff(const std::string& old, const std::string& now, size_t budget = k_bdeltaDefaultSearchBudget,
                 uint64_t steps = k_bdeltaDefaultStepBudget)
{
    void* patch = nullptr;
    size_t size = 0;
    EXPECT_EQ(bdelta_diff_budget(old.data(), old.size(), now.data(), now.size(), &patch, &size, budget, steps), 0);
    if (!patch)
        return "<null>";
    EXPECT_EQ(static_cast<const char*>(patch)[size], '\0');
    std::string out(static_cast<const char*>(patch), size);
    std::free(patch);
    return out;
}

int Patch(const std::string& old, const std::string& patch, std::string& result)
{
    void* out = reinterpret_cast<void*>(1);
    size_t size = 99;
    const int status = bdelta_patch(old.data(), old.size(), patch.data(), patch.size(), &out, &size);
    if (status != 0)
    {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, 0u);
        return status;
    }
    EXPECT_EQ(static_cast<const char*>(out)[size], '\0');
    result.assign(static_cast<const char*>(out), size);
    std::free(out);
    return 0;
}

std::string RandomBytes(std::mt19937& rng, size_t size)
{
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(rng() & 0xFF);
    return out;
}

// Scattered inserts, deletions and replacements.
std::string Edit(std::mt19937& rng, std::string text, int edits)
{
    for (int i = 0; i < edits; ++i)
    {
        const size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
        const size_t length = 1 + rng() % 8;
        switch (rng() % 3)
        {
            case 0: text.insert(at, RandomBytes(rng, length)); break;
            case 1: text.erase(at, length); break;
            default: text.replace(at, length, RandomBytes(rng, length)); break;
        }
    }
    return text;
}
} // namespace

TEST(BinaryDelta, EncodesTheKnownFormsByteForByte)
{
    const std::string abcdef = "abcdef";
    struct Case
    {
        const char* what;
        std::string old, now, patch;
    } cases[] = {
        {"equal 300 bytes: one copy", std::string(300, 'q'), std::string(300, 'q'), Bytes({0x0B, 0x09, 0x01, 0x2C})},
        {"empty new data", "xyz", "", Bytes({0x0A})},
        {"one new byte: raw is shorter", "", "z", Bytes({0x0A, 'z'})},
        {"short insert: raw is shorter", "abc", "abxc", Bytes({0x0A, 'a', 'b', 'x', 'c'})},
        {"removal at the end: no trailing skip", abcdef, "abc", Bytes({0x0B, 0x05, 0x03})},
        {"length 255: one length byte", std::string(255, 'r'), std::string(255, 'r'), Bytes({0x0B, 0x05, 0xFF})},
        {"length 256: two length bytes", std::string(256, 'r'), std::string(256, 'r'),
         Bytes({0x0B, 0x09, 0x01, 0x00})},
        {"insert among long runs", std::string(40, 'a') + std::string(40, 'b'),
         std::string(40, 'a') + "XY" + std::string(40, 'b'),
         Bytes({0x0B, 0x05, 40, 0x07, 2, 'X', 'Y', 0x05, 40})},
        {"skip among long runs", std::string(40, 'a') + "XYZ" + std::string(40, 'b'),
         std::string(40, 'a') + std::string(40, 'b'), Bytes({0x0B, 0x05, 40, 0x06, 3, 0x05, 40})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string patch = Diff(c.old, c.now);
        EXPECT_EQ(OrvTest::HexDump(patch), OrvTest::HexDump(c.patch));
        std::string back;
        ASSERT_EQ(Patch(c.old, patch, back), 0);
        EXPECT_EQ(back, c.now);
    }
}

TEST(BinaryDelta, DecoderRefusesMalformedAndOverreachingPatches)
{
    const std::string old5 = "12345";
    struct Case
    {
        const char* what;
        std::string patch;
        int status;
    } cases[] = {
        {"empty patch", "", 2},
        {"unknown form 0x0C", Bytes({0x0C, 0x01}), 2},
        {"head byte 0x14", Bytes({0x0B, 0x14}), 2},
        {"head byte 0x00", Bytes({0x0B, 0x00}), 2},
        {"length bytes cut short", Bytes({0x0B, 0x09, 0x01}), 2},
        {"literal cut short", Bytes({0x0B, 0x07, 0x05, 'a', 'b'}), 2},
        {"copy of 10 over 5 old bytes", Bytes({0x0B, 0x05, 0x0A}), 3},
        {"skip past the end", Bytes({0x0B, 0x06, 0x06}), 3},
        {"copy after a skip past the end", Bytes({0x0B, 0x06, 0x04, 0x05, 0x02}), 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string result;
        EXPECT_EQ(Patch(old5, c.patch, result), c.status);
    }
    // What may stand: old data left over, the raw form, an empty raw patch.
    std::string result;
    ASSERT_EQ(Patch(old5, Bytes({0x0B, 0x05, 0x02, 0x02, 0x01, 0x03, 'z'}), result), 0);
    EXPECT_EQ(result, "124z");
    ASSERT_EQ(Patch(old5, Bytes({0x0A}), result), 0);
    EXPECT_EQ(result, "");
}

// Patches of a seeded random set of edits, decoded by the python decoder
// written from the patch layout, and by ours.
TEST(BinaryDelta, RandomRoundTripsDecodeIndependently)
{
    std::mt19937 rng(20240611);
    const std::string dir = OrvTest::MakeScratchDir("bdelta");
    std::string manifest;
    int operationForms = 0;
    for (int i = 0; i < 48; ++i)
    {
        const size_t length = i == 0 ? 0 : rng() % 20001;
        const int edits = static_cast<int>(rng() % 1001) * (i % 4 == 0 ? 1 : 0) + static_cast<int>(rng() % 40);
        // Repetitive text as well as noise: long runs make a search's
        // diagonals matter.
        std::string old = (i % 2) ? RandomBytes(rng, length) : std::string(length, 'a');
        if (i % 2 == 0)
            for (size_t j = 0; j < length; j += 1 + rng() % 64)
                old[j] = static_cast<char>('a' + rng() % 3);
        const std::string now = Edit(rng, old, edits);
        const std::string patch = Diff(old, now);
        ASSERT_FALSE(patch.empty());
        EXPECT_LE(patch.size(), now.size() + 1);
        operationForms += patch[0] == 0x0B;
        std::string back;
        ASSERT_EQ(Patch(old, patch, back), 0);
        ASSERT_TRUE(back == now) << "case " << i;
        const std::string stem = dir + "/" + std::to_string(i);
        OrvTest::WriteFile(stem + ".old", old);
        OrvTest::WriteFile(stem + ".patch", patch);
        OrvTest::WriteFile(stem + ".new", now);
        manifest += stem + ".old " + stem + ".patch " + stem + ".new\n";
    }
    EXPECT_GT(operationForms, 24);
    OrvTest::WriteFile(dir + "/manifest", manifest);
    const auto decoded = OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/bdelta_decode.py"),
                                            {dir + "/manifest"});
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.output, "OK 48\n");
}

// Two unrelated megabytes would need a search of terabytes; the budget
// stops it and the new bytes go whole.
TEST(BinaryDelta, LargeDifferencesGoRawWithinTheSearchBudget)
{
    std::mt19937 rng(7);
    const std::string old = RandomBytes(rng, 1 << 20);
    const std::string now = RandomBytes(rng, 1 << 20);
    void* patch = nullptr;
    size_t size = 0;
    ASSERT_EQ(bdelta_diff(old.data(), old.size(), now.data(), now.size(), &patch, &size), 0);
    ASSERT_EQ(size, now.size() + 1);
    EXPECT_EQ(static_cast<const uint8_t*>(patch)[0], 0x0A);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(patch) + 1, now.data(), now.size()), 0);
    std::free(patch);

    // A difference the default budget searches goes raw under a small one.
    const std::string base = RandomBytes(rng, 20000);
    const std::string edited = Edit(rng, base, 200);
    EXPECT_EQ(Diff(base, edited)[0], 0x0B);
    const std::string capped = Diff(base, edited, 4096);
    EXPECT_EQ(capped, std::string(1, 0x0A) + edited);
}

// Every 256th byte of 256 KiB of zeros changed: a search of a few million
// steps within the memory cap. Past the step budget the new bytes go
// whole; within it the patch is short.
TEST(BinaryDelta, LongSearchesGoRawPastTheStepBudget)
{
    const std::string old(256 << 10, '\0');
    std::string now = old;
    for (size_t i = 255; i < now.size(); i += 256)
        now[i] = 1;
    EXPECT_EQ(Diff(old, now, k_bdeltaDefaultSearchBudget, 1 << 20), std::string(1, 0x0A) + now);

    const std::string searched = Diff(old, now);
    ASSERT_EQ(searched[0], 0x0B);
    EXPECT_LT(searched.size(), 5000u);
    std::string result;
    ASSERT_EQ(Patch(old, searched, result), 0);
    EXPECT_EQ(result, now);
}

TEST(BinaryDelta, NullOutputsAreAllowed)
{
    size_t size = 0;
    EXPECT_EQ(bdelta_diff("abc", 3, "abc", 3, nullptr, &size), 0);
    EXPECT_EQ(size, 3u); // 0B 05 03
    void* patch = nullptr;
    EXPECT_EQ(bdelta_diff("abc", 3, "abd", 3, &patch, nullptr), 0);
    ASSERT_NE(patch, nullptr);
    std::free(patch);
    EXPECT_EQ(bdelta_patch("abc", 3, "\x0b\x05\x03", 3, nullptr, &size), 0);
    EXPECT_EQ(size, 3u);
}
