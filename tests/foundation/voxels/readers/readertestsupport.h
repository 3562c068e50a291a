#pragma once

// Shared by the tests of the format readers: a fixture script's cases.json
// and the expected voxels it wrote, compared with what a reader returns.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include <json/json.h>

#include "common/testsupport.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/readers/ireader.h"

namespace ReaderTest
{
struct Fixtures
{
    std::string folder;
    Json::Value cases;

    const Json::Value& Case(const std::string& name) const
    {
        const Json::Value& found = cases[name];
        EXPECT_FALSE(found.isNull()) << "no fixture case " << name;
        return found;
    }
    std::string Path(const Json::Value& entry) const { return folder + "/" + entry["file"].asString(); }
};

// Runs the fixture script (a file beside the test) into a new scratch folder;
// the script of preludePath, when given, runs first in the same module.
inline Fixtures MakeFixtures(const std::string& scriptPath, const std::string& name,
                             const std::string& preludePath = std::string())
{
    Fixtures fixtures;
    fixtures.folder = OrvTest::MakeScratchDir(name);
    const std::string prelude = preludePath.empty() ? std::string() : OrvTest::ReadFile(preludePath) + "\n";
    const OrvTest::ProcessResult result =
        OrvTest::RunPython(prelude + OrvTest::ReadFile(scriptPath), {fixtures.folder});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::istringstream in(OrvTest::ReadFile(fixtures.folder + "/cases.json"));
    Json::CharReaderBuilder builder;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(builder, in, &fixtures.cases, &errors)) << errors;
    return fixtures;
}

// How often part stands in text (a log's warnings, say).
inline int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

inline glm::ivec3 Vec3i(const Json::Value& v)
{
    return glm::ivec3(v[0].asInt(), v[1].asInt(), v[2].asInt());
}

// The voxels a case expects: frames, then z, y, x, then channels; each
// sample little-endian unsigned (or float) of sampleBytes bytes.
struct ExpectedVolume
{
    glm::ivec3 size{0};
    int channels = 1;
    int frames = 1;
    int sampleBytes = 1;
    std::string bytes;

    const char* Sample(const glm::ivec3& voxel, int channel, int frame) const
    {
        const uint64_t index =
            (((static_cast<uint64_t>(frame) * size.z + voxel.z) * size.y + voxel.y) * size.x + voxel.x) * channels +
            channel;
        return bytes.data() + index * sampleBytes;
    }
};

inline ExpectedVolume LoadExpected(const Fixtures& fixtures, const Json::Value& entry)
{
    ExpectedVolume volume;
    volume.size = Vec3i(entry["size"]);
    volume.channels = entry["channels"].asInt();
    volume.frames = entry["frames"].asInt();
    volume.sampleBytes = entry["sampleBytes"].asInt();
    volume.bytes = OrvTest::ReadFile(fixtures.folder + "/" + entry["expected"].asString());
    const uint64_t count = static_cast<uint64_t>(volume.size.x) * volume.size.y * volume.size.z * volume.channels *
                           volume.frames * volume.sampleBytes;
    EXPECT_EQ(volume.bytes.size(), count) << entry["expected"].asString();
    return volume;
}

// The block at offset of frame must hold exactly the expected voxels; the
// first few differences are reported.
inline ::testing::AssertionResult BlockMatches(const Raster& block, const ExpectedVolume& expected,
                                               const glm::ivec3& offset, int frame)
{
    if (!block.Valid())
        return ::testing::AssertionFailure() << "empty raster for frame " << frame;
    const glm::ivec3 size = block.GetSize();
    const uint64_t sampleBytes = static_cast<uint64_t>(expected.sampleBytes);
    if (block.GetBytesPerVoxel() != sampleBytes * expected.channels)
        return ::testing::AssertionFailure() << "voxel of " << block.GetBytesPerVoxel() << " bytes";
    int differences = 0;
    std::ostringstream report;
    for (int k = 0; k < size.z; ++k)
        for (int j = 0; j < size.y; ++j)
        {
            const unsigned char* row = block.GetScanLinePtr(j, k);
            for (int i = 0; i < size.x; ++i)
                for (int c = 0; c < expected.channels; ++c)
                {
                    const unsigned char* got = row + (static_cast<uint64_t>(i) * expected.channels + c) * sampleBytes;
                    const char* want = expected.Sample(offset + glm::ivec3(i, j, k), c, frame);
                    if (std::memcmp(got, want, sampleBytes) != 0 && ++differences <= 5)
                        report << " (" << i << "," << j << "," << k << ") channel " << c << ": got "
                               << OrvTest::HexDump(std::string(reinterpret_cast<const char*>(got), sampleBytes))
                               << " want " << OrvTest::HexDump(std::string(want, sampleBytes)) << ";";
                }
        }
    if (differences)
        return ::testing::AssertionFailure() << differences << " voxels differ in frame " << frame << ":"
                                             << report.str();
    return ::testing::AssertionSuccess();
}

// Every plane of every frame, read as whole planes.
inline ::testing::AssertionResult AllPlanesMatch(IReader& reader, const ExpectedVolume& expected)
{
    const glm::ivec3 size = reader.GetSize();
    for (int frame = 0; frame < expected.frames; ++frame)
        for (int z = 0; z < size.z; ++z)
        {
            const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), frame);
            ::testing::AssertionResult match = BlockMatches(plane, expected, glm::ivec3(0, 0, z), frame);
            if (!match)
                return match << " (plane " << z << ")";
        }
    return ::testing::AssertionSuccess();
}
} // namespace ReaderTest
