/*
 * OpenLevels runs the level script, takes the level sizes from its output, loads the raw files
 * into a TestLevelSource and wraps that in a Project. Blocks asked for through the Project end in
 * ReadSourceBox, which waits at a gate, counts the read and crops the box out of the level in
 * memory. Tests set up faults through Opened::impl, poll with Stream and compare with
 * Opened::expected. The gate has a mutex and the read count is atomic; the other settings are
 * plain members, to be changed while no read is running.
 */
#pragma once

// A back end over resolution levels that python wrote (makelevels.py), in
// place of a file reader: it counts and can hold back its reads, and can
// pretend to lack levels or fail them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"
#include "projectfileio/project/project.h"
#include "projectfileio/wrapped/projectimpllevelsource.h"

namespace WrappedTest
{
inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class TestLevelSource : public ProjectIO::ProjectImplLevelSource
{
public:
    // Opening the gate comes first, since a read still held would wait for ever. The shutdown is
    // called here because ReadSourceBox and the members it uses are gone by the time the base
    // class destructor runs.
    ~TestLevelSource() override
    {
        Release();
        ShutDownSource();
    }

    // Reads the levels of frames time points from folder (makelevels.py).
    void LoadLevels(const std::string& folder, int frames, const std::vector<glm::ivec3>& sizes)
    {
        m_frames = frames;
        m_levels.assign(static_cast<size_t>(frames), {});
        for (int f = 0; f < frames; ++f)
            for (size_t l = 0; l < sizes.size(); ++l)
            {
                const std::string bytes =
                    OrvTest::ReadFile(folder + "/level" + std::to_string(l) + "_t" + std::to_string(f) + ".raw");
                Raster r = Raster::ConstructEmpty(Raster::R16, sizes[l]);
                // Guards the memcpy against a file of another size. The assertion leaves only
                // LoadLevels: levelCount keeps its earlier value and the caller goes on.
                ASSERT_EQ(bytes.size(), r.GetDataSize());
                std::memcpy(r.GetData(), bytes.data(), bytes.size());
                m_levels[static_cast<size_t>(f)].push_back(r);
            }
        // Tests may lower this later to hide levels; ReadSourceBox goes by m_levels and does not
        // notice.
        levelCount = static_cast<int>(sizes.size());
    }

    // Geometry of CreateIndex.
    int treeK = 8;
    glm::ivec3 blockSize{16, 12, 8};
    int height = 2;
    // Levels the source says it has.
    int levelCount = 0;
    // Reads of these levels give nothing.
    std::set<int> failingLevels;
    // Counted after the gate, so a held read does not show until Release; reads that give nothing
    // count too.
    std::atomic<int> reads{0};

    // While held, reads wait (the loader stays busy).
    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_held = true;
    }
    void Release()
    {
        {
            // The flag changes under the mutex so that no waiting read misses it; the lock ends
            // before the notify so that a woken read can take it at once.
            std::lock_guard<std::mutex> lock(m_gateMutex);
            m_held = false;
        }
        m_gate.notify_all();
    }

    // Takes the geometry as it stands now, so treeK, blockSize and height must be set before.
    void CreateIndex() override { BuildIndex(treeK, blockSize, height); }
    int GetFrameCount() const override { return m_frames; }
    ProjectIO::Channels GetChannelCount() override { return ProjectIO::SingleChannel; }
    ProjectIO::DataType GetDataType() override { return ProjectIO::UINT16; }
    boost::filesystem::path GetPathToOrvFile() override { return GetDataFolder() / (GetProjectName() + ".lvl"); }

protected:
    int GetSourceLevelCount() override { return levelCount; }
    const char* GetSourceKind() const override { return "test"; }
    Raster ReadSourceBox(const glm::ivec3& offset, const glm::ivec3& size, int timepoint, int level) override
    {
        {
            std::unique_lock<std::mutex> lock(m_gateMutex);
            // The predicate lets a read pass at once when nothing is held and sends it back to
            // waiting after a spurious wakeup.
            m_gate.wait(lock, [this] { return !m_held; });
        }
        ++reads;
        // An invalid Raster is how a failed read is told to the caller.
        if (failingLevels.count(level) || timepoint >= m_frames || level >= static_cast<int>(m_levels[0].size()))
            return Raster();
        return m_levels[static_cast<size_t>(timepoint)][static_cast<size_t>(level)].Crop(offset, size);
    }

private:
    int m_frames = 1;
    std::vector<std::vector<Raster>> m_levels;
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_held = false;
};

// A source over python's levels in a new folder, opened and indexed as the
// opener does, with its store. expected[f] holds every node's block of frame f.
struct Opened
{
    std::shared_ptr<TestLevelSource> impl;
    // Starts over a null back end; OpenLevels replaces it with one that shares ownership of impl.
    ProjectIO::Project project{std::shared_ptr<ProjectIO::ProjectImplInterface>()};
    std::string folder;
    std::vector<std::string> expected;
    // Node path starts at path * blockBytes in expected[f]: with 3072 bytes a block, node 9 starts
    // at byte 27648.
    uint64_t blockBytes = 0;
};

// Uses EXPECT throughout, as ASSERT cannot return from a function with a result: after a failed
// step the rest still runs.
inline Opened OpenLevels(const std::string& name, int treeK = 8, int frames = 1, int height = 2)
{
    Opened o;
    o.folder = OrvTest::MakeScratchDir(name);
    const glm::ivec3 block(16, 12, 8);
    const OrvTest::ProcessResult made =
        OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/makelevels.py"),
                           {o.folder, std::to_string(treeK), std::to_string(height), std::to_string(block.x),
                            std::to_string(block.y), std::to_string(block.z), std::to_string(frames)});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    std::vector<glm::ivec3> sizes;
    std::istringstream in(made.output);
    std::string triple;
    // The position of a triple is its level number, which LoadLevels puts into the file name.
    while (in >> triple)
    {
        glm::ivec3 s;
        EXPECT_EQ(std::sscanf(triple.c_str(), "%d,%d,%d", &s.x, &s.y, &s.z), 3);
        sizes.push_back(s);
    }
    o.impl = std::make_shared<TestLevelSource>();
    o.impl->SetPointer(o.impl);
    o.impl->InitMemoryReservation();
    o.impl->treeK = treeK;
    o.impl->blockSize = block;
    o.impl->height = height;
    o.impl->LoadLevels(o.folder, frames, sizes);
    EXPECT_TRUE(o.impl->SetPaths(o.folder, "vol", o.folder + "/vol.lvl"));
    o.impl->CreateIndex();
    o.impl->OpenStore();
    o.impl->SetExperiment(o.impl->GetCurrentExperiment());
    o.impl->SetPathToOvkFile(o.impl->GetCurrentExperiment());
    o.project = ProjectIO::Project(o.impl);
    for (int f = 0; f < frames; ++f)
        o.expected.push_back(OrvTest::ReadFile(o.folder + "/expected_t" + std::to_string(f) + ".bin"));
    // Two bytes a voxel: 2 * 16 * 12 * 8 = 3072. The leading 2ull keeps the whole product in 64
    // bits.
    o.blockBytes = 2ull * block.x * block.y * block.z;
    return o;
}

inline std::string Bytes(const Raster& r)
{
    return std::string(reinterpret_cast<const char*>(r.GetData()), r.GetDataSize());
}

// Asks for a block frame by frame until it comes or its read failed.
inline Raster Stream(Opened& o, int timepoint, int path)
{
    // Past the deadline the last, invalid raster is returned, so a lost block fails the test
    // instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;)
    {
        Raster r = o.project.GetBlock(timepoint, path, true);
        if (r.Valid() || o.impl->HasBlockLoadFailed(timepoint, path) || std::chrono::steady_clock::now() > deadline)
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
} // namespace WrappedTest
