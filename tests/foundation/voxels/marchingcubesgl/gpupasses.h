#pragma once

// What the tests of the compute passes share: the process's one context with
// the engine's configuration and shaders, and rasters moved to and from the
// unpadded rows (x fastest) that numpy reads and writes.

#include <cstring>
#include <memory>
#include <string>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/raster/raster.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxshader/qxshadermanager.h"

namespace GpuPasses
{
// Programs outlive a test, so every test runs on the shared context.
inline bool UseEngineShaders()
{
    if (!OrvTest::SharedGLContext().Valid())
        return false;
    static const bool s_loaded = [] {
        const std::string path = std::string(ORV_RESOURCE_FOLDER) + "/data.qx";
        QX::FileHandle archive(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
        QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(archive, ORV_RESOURCE_ARCHIVE_KEY));
        ConfigManager::LoadConfig();
        QX::ShaderManager::GetInstance()->SetPath("shaders/");
        return true;
    }();
    return s_loaded;
}

inline Raster FromRows(Raster::DataType type, const glm::ivec3& size, const std::string& rows)
{
    Raster raster = Raster::ConstructEmpty(type, size);
    const size_t line = static_cast<size_t>(raster.GetScanLineSize());
    if (rows.size() != line * static_cast<size_t>(size.y) * static_cast<size_t>(size.z))
        return Raster();
    std::memset(raster.GetData(), 0, raster.GetDataSize());
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            std::memcpy(raster.GetScanLinePtr(y, z), rows.data() + (static_cast<size_t>(z) * size.y + y) * line,
                        line);
    return raster;
}

inline std::string Rows(const Raster& raster)
{
    const glm::ivec3 size = raster.GetSize();
    const size_t line = static_cast<size_t>(raster.GetScanLineSize());
    std::string rows;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            rows.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, z)), line);
    return rows;
}
} // namespace GpuPasses
