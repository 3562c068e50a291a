#include "projectfileio/project/projectimplinterface.h"

#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "qxframework/qxcommon.h"

namespace ProjectIO
{
ProjectImplInterface::ProjectImplInterface() = default;

ProjectImplInterface::~ProjectImplInterface() = default;

Raster ProjectImplInterface::GetBlock(int timepoint, int path, bool load)
{
    return GetBlock(timepoint, path, load, [] { return true; });
}

Raster ProjectImplInterface::GetBlockWithMask(int timepoint, int path, uint64_t, bool load,
                                              std::function<bool()> stillWanted)
{
    return GetBlock(timepoint, path, load, std::move(stillWanted));
}

Raster ProjectImplInterface::GetMaskBlockRaster(int, int)
{
    return Raster();
}

void ProjectImplInterface::RequestMaskBlock(int, int, uint64_t, bool, std::function<bool()>)
{
}

Raster ProjectImplInterface::GetMaskBlockSynchronous(int, uint64_t, MemoryReservation, bool)
{
    return Raster();
}

std::vector<uint16_t> ProjectImplInterface::GetAllMaskIDs(const std::string&)
{
    return {};
}

std::string ProjectImplInterface::GetOvkFilePathStr(const std::string& experiment)
{
    const std::string suffix = experiment == "default" ? std::string() : "_" + experiment;
    const boost::filesystem::path main = GetPathToOrvFile();
    const boost::filesystem::path mask = main.parent_path() / (main.stem().string() + suffix + ".ovk");
    return mask.string();
}

void ProjectImplInterface::DeleteAllMaskBlocks()
{
}

void ProjectImplInterface::DeleteMaskBlocks(const std::vector<int>&, int)
{
}

std::string ProjectImplInterface::GetProjectHash()
{
    return std::string();
}

boost::filesystem::path ProjectImplInterface::GetPathToOvkFile()
{
    return boost::filesystem::path();
}

void ProjectImplInterface::SetPathToOvkFile(const std::string&)
{
}

void ProjectImplInterface::CloseOvkFile()
{
}

glm::vec3 ProjectImplInterface::GetProjectDimensions(glm::vec3 voxelSize)
{
    const int f = ipow(2, GetPyramidHeight());
    const glm::ivec3 b = GetBlockSize();
    return glm::vec3(static_cast<float>(b.x * f) * voxelSize.x, static_cast<float>(b.y * f) * voxelSize.y,
                     static_cast<float>(b.z * f) * voxelSize.z);
}

bool ProjectImplInterface::DoesBlockExist(int, int)
{
    return true;
}

void ProjectImplInterface::ApplyIncludedChannels()
{
}

bool ProjectImplInterface::HasBlockLoadFailed(int, int)
{
    return false;
}

DBAccessor ProjectImplInterface::GetDBAccessor()
{
    return m_dbAccessor;
}

bool ProjectImplInterface::InitDB(const leveldb::Options& options)
{
    std::string error;
    if (!m_dbAccessor.Open(options, &error))
    {
        Print(PRINT_ERROR, "%s", error.c_str());
        PrintFunc("File:%s\nline:%d\n", "sources\\projectfileio\\projectimplinterface", __LINE__);
        return false;
    }
    if (!m_dbAccessor.AddDirectory("default"))
    {
        Print(PRINT_ERROR, "The metadata store in %s could not register the experiment \"default\".",
              WStringToUtf8(m_dbAccessor.GetPath()).c_str());
        PrintFunc("File:%s\nline:%d\n", "sources\\projectfileio\\projectimplinterface", __LINE__);
        m_dbAccessor.Close();
        return false;
    }
    return true;
}

void ProjectImplInterface::SetPointer(std::shared_ptr<ProjectImplInterface> self)
{
    m_self = self;
}

std::shared_ptr<ProjectImplInterface> ProjectImplInterface::Lock()
{
    return m_self.lock();
}
} // namespace ProjectIO
