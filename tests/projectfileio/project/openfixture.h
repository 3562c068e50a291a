#pragma once

// Projects written through CreateProject and reopened: the source voxels of
// every block are kept so that what is read back can be compared byte for
// byte, and damaged copies of the block file are made by editing its bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "projectfixture.h"
#include "projectfileio/project/projectio.h"
#include "taskmanager/taskmanager.h"

namespace ProjectTest
{
// An empty project made by CreateProject in a fresh scratch folder.
inline ProjectIO::Project NewProject(const std::string& name)
{
    return ProjectIO::CreateProject(OrvTest::MakeScratchDir(name), name);
}

struct Written
{
    std::string folder; // the project folder
    std::string orv;    // its block file
    std::map<std::pair<int, int>, std::string> blocks;
};

struct Layout
{
    ProjectIO::DataType dataType = ProjectIO::UINT16;
    ProjectIO::Channels channels = ProjectIO::SingleChannel;
    glm::ivec3 blockSize{8, 8, 8};
    int frames = 1;
    int pyramidHeight = 1;
};

// Writes parent/name with every block of the layout (every third one noise,
// stored raw), runs fill on the open project, finishes and closes it.
inline Written WriteProject(const std::string& parent, const std::string& name, const Layout& layout,
                            const std::function<void(ProjectIO::Project&)>& fill = {})
{
    Written w;
    w.folder = parent + "/" + name;
    w.orv = w.folder + "/" + name + ".orv";
    ProjectIO::Project p = ProjectIO::CreateProject(parent, name);
    p.Init(layout.dataType, layout.channels, layout.blockSize, layout.frames, layout.pyramidHeight);
    EXPECT_EQ(p.GetStatus(), ProjectIO::PS_CONVERTING);
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(layout.dataType, layout.channels);
    const int perFrame = static_cast<int>(ProjectIO::BlocksPerFrame(8, layout.pyramidHeight));
    for (int t = 0; t < layout.frames; ++t)
        for (int path = 0; path < perFrame; ++path)
        {
            const Raster block = MakeBlock(type, layout.blockSize, t, path, path % 3 == 1 ? Fill::Noise : Fill::Smooth);
            w.blocks[{t, path}] = RasterBytes(block);
            EXPECT_TRUE(p.AddBlock(block, t, path, ReserveFor(p, block), false));
        }
    if (fill)
        fill(p);
    p.FinilizeConversion();
    EXPECT_EQ(p.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
    return w;
}

// Asks for a block the way the renderer does, once per "frame", until it
// comes or seconds pass.
inline Raster LoadAsync(ProjectIO::Project& p, int timepoint, int path, double seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        Raster r = p.GetBlock(timepoint, path, true);
        if (r.Valid())
            return r;
        TaskManager::GetInstance()->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Raster();
}

// A standard back end over an existing block file, opened as OpenProject
// does but without its store.
inline std::shared_ptr<ProjectIO::ProjectImplStandard> OpenBackEnd(const std::string& folder, const std::string& name)
{
    auto impl = std::make_shared<ProjectIO::ProjectImplStandard>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    EXPECT_TRUE(impl->SetPaths(folder, name));
    EXPECT_TRUE(impl->OpenBlockFile(QX::IFile::FILE_READ_UPDATE));
    impl->CreateIndex();
    return impl;
}

inline uint32_t GetU32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

inline uint64_t GetU64(const std::string& bytes, size_t at)
{
    uint64_t v = 0;
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
}

inline void PutU32(std::string& bytes, size_t at, uint32_t v)
{
    bytes.replace(at, 4, reinterpret_cast<const char*>(&v), 4);
}

inline void PutU64(std::string& bytes, size_t at, uint64_t v)
{
    bytes.replace(at, 8, reinterpret_cast<const char*>(&v), 8);
}

// Where things are in an unflagged block file.
struct FileMap
{
    uint64_t table = 0;
    int32_t count = 0;
    uint64_t Entry(int i) const { return table + 12 + 8 * static_cast<uint64_t>(i); }
};

inline FileMap MapFile(const std::string& bytes)
{
    FileMap m;
    m.table = GetU64(bytes, bytes.size() - 12);
    m.count = static_cast<int32_t>(GetU32(bytes, m.table + 8));
    return m;
}
} // namespace ProjectTest
