#pragma once

// What the benchmarks on a context share: the median time of a step that
// ends when the GPU is done, and the engine's resource archive with its
// configuration defaults (for targets that define ORV_RESOURCE_FOLDER).
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <epoxy/gl.h>

#ifdef ORV_RESOURCE_FOLDER
#include "configsettings/configmanager.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#endif

namespace OrvBench
{
// Median milliseconds of rounds runs of step after one run to warm up, each
// timed until glFinish returns.
inline double MedianMilliseconds(int rounds, const std::function<void()>& step)
{
    using Clock = std::chrono::steady_clock;
    step();
    glFinish();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i)
    {
        const Clock::time_point start = Clock::now();
        step();
        glFinish();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
}

#ifdef ORV_RESOURCE_FOLDER
inline void LoadResources()
{
    QX::FileHandle archive(new QX::DiskFile(std::string(ORV_RESOURCE_FOLDER) + "/data.qx", QX::IFile::FILE_READ),
                           std::string(ORV_RESOURCE_FOLDER) + "/data.qx");
    QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(archive, ORV_RESOURCE_ARCHIVE_KEY));
    ConfigManager::LoadConfig();
}

// The resources, and the shader and texture folders a Core started on the
// benchmark's own window reads from.
inline void OpenEngineResources()
{
    LoadResources();
    QX::ShaderManager::GetInstance()->SetPath("shaders/");
    QX::TextureManager::GetInstance()->SetPath("Textures/");
}
#endif
} // namespace OrvBench
