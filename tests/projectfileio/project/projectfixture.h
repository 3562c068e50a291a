#pragma once

// Builds standard projects the way the project creator does, fills them with
// synthetic blocks and hands the written files to the independent python
// reader (orvreader.py).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>
#include <leveldb/options.h>
#include <lz4.h>

#include "common/testsupport.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectimplstandard.h"

namespace ProjectIO
{
// Puts a back end into the states that only the opening side produces.
struct ProjectImplStandardTestAccess
{
    // As after opening the finished file for reading and updating.
    static void MarkOpened(ProjectImplStandard& impl)
    {
        ASSERT_TRUE(impl.OpenBlockFile(QX::IFile::FILE_READ_UPDATE));
        impl.m_status = PS_VALID;
    }
};
} // namespace ProjectIO

namespace ProjectTest
{
struct Created
{
    std::shared_ptr<ProjectIO::ProjectImplStandard> impl;
    ProjectIO::Project project;
    std::string folder;
};

// A new project N in parent/N with its store, its block file open for
// appending, as the creator leaves it before Init.
inline Created CreateStandard(const std::string& parent, const std::string& name)
{
    Created c;
    c.folder = parent + "/" + name;
    std::filesystem::create_directories(c.folder);
    c.impl = std::make_shared<ProjectIO::ProjectImplStandard>();
    c.impl->SetPointer(c.impl);
    c.impl->InitMemoryReservation();
    EXPECT_TRUE(c.impl->SetPaths(c.folder, name));
    leveldb::Options options;
    options.create_if_missing = true;
    options.error_if_exists = true;
    EXPECT_TRUE(c.impl->InitDB(options));
    EXPECT_TRUE(c.impl->OpenBlockFile(QX::IFile::FILE_APPEND_PLUS));
    c.project = ProjectIO::Project(c.impl);
    return c;
}

enum class Fill
{
    Smooth, // compresses well
    Noise,  // does not compress
};

// A block whose voxels depend on (timepoint, path) only; row padding zero.
inline Raster MakeBlock(Raster::DataType type, const glm::ivec3& size, int timepoint, int path, Fill fill)
{
    Raster r = Raster::ConstructEmpty(type, size);
    std::mt19937 random(static_cast<uint32_t>(timepoint * 1000 + path));
    const size_t row = static_cast<size_t>(r.GetScanLineSize());
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            unsigned char* line = r.GetScanLinePtr(y, z);
            for (size_t i = 0; i < row; ++i)
                line[i] = fill == Fill::Noise ? static_cast<unsigned char>(random() & 0xFF)
                                              : static_cast<unsigned char>((i / 7 + y + z + timepoint + path) & 0xFF);
        }
    return r;
}

inline std::string RasterBytes(const Raster& r)
{
    return std::string(reinterpret_cast<const char*>(r.GetData()), r.GetDataSize());
}

// Source voxels of the added blocks, in the reader's EXPECTED layout.
class Expected
{
public:
    void Add(int timepoint, int path, const Raster& r)
    {
        const int32_t words[3] = {timepoint, path, static_cast<int32_t>(r.GetDataSize())};
        m_bytes.append(reinterpret_cast<const char*>(words), sizeof(words));
        m_bytes += RasterBytes(r);
    }
    std::string Save(const std::string& path) const
    {
        OrvTest::WriteFile(path, m_bytes);
        return path;
    }

private:
    std::string m_bytes;
};

// Room for the compressed copy of a block, taken from the project's budget.
inline MemoryReservation ReserveFor(ProjectIO::Project& project, const Raster& r)
{
    return project.GetReserver().Reserve(static_cast<uint64_t>(LZ4_compressBound(static_cast<int>(r.GetDataSize()))));
}

// The JSON that a python script prints; the script must succeed.
inline Json::Value RunPythonJson(const std::string& script, const std::vector<std::string>& args)
{
    OrvTest::ProcessResult result = OrvTest::RunPython(script, args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(result.output);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors << result.output;
    return value;
}

inline Json::Value ReadOrv(const std::string& orv, const std::string& expected = std::string())
{
    const std::string script = OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/orvreader.py");
    std::vector<std::string> args{orv};
    if (!expected.empty())
        args.push_back(expected);
    return RunPythonJson(script, args);
}

// Extracts an archive with unzip into a fresh folder named after name.
inline std::string Unzip(const std::string& archive, const std::string& name)
{
    const std::string folder = OrvTest::MakeScratchDir(name);
    EXPECT_EQ(OrvTest::RunCommand("unzip -q " + OrvTest::ShellQuote(archive) + " -d " + OrvTest::ShellQuote(folder))
                  .exitCode,
              0);
    return folder;
}

inline std::string Problems(const Json::Value& orv)
{
    std::string text;
    for (const Json::Value& p : orv["problems"])
        text += p.asString() + "\n";
    return text;
}
} // namespace ProjectTest
