#include "projectfileio/project/project.h"

#include <utility>

#include "logging/logging.h"
#include "projectfileio/project/projectimplstandard.h"

namespace ProjectIO
{
namespace
{
Project UnavailableBackEnd(const char* kind)
{
    Print(PRINT_ERROR, "%s projects cannot be opened by this build.", kind);
    return Project();
}
} // namespace

Project::Project()
{
    auto impl = std::make_shared<ProjectImplStandard>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    m_impl = std::move(impl);
}

Project::Project(std::shared_ptr<ProjectImplInterface> impl) : m_impl(std::move(impl)) {}

Project::Project(const Project& other) = default;

Project::Project(Project&& other) noexcept : m_impl(std::move(other.m_impl)) {}

Project& Project::operator=(const Project& other) = default;

Project& Project::operator=(Project&& other) noexcept
{
    m_impl = std::move(other.m_impl);
    return *this;
}

Project::~Project() = default;

Project Project::CreateImaris()
{
    return UnavailableBackEnd("Imaris");
}

Project Project::CreateMouselight()
{
    return UnavailableBackEnd("MouseLight");
}

Project Project::CreateZarr()
{
    return UnavailableBackEnd("OME-Zarr");
}

Project Project::CreateTestProject()
{
    return Project();
}

void Project::Close()
{
    m_impl->Terminate();
    m_impl.reset();
}

Raster Project::GetBlock(int timepoint, int path, bool load)
{
    return m_impl->GetBlock(timepoint, path, load, [] { return true; });
}

Raster Project::GetBlock(int timepoint, int path, bool load, std::function<bool()> stillWanted)
{
    return m_impl->GetBlock(timepoint, path, load, stillWanted);
}

Raster Project::GetBlockWithMask(int timepoint, int path, uint64_t maskOffset, bool load,
                                 std::function<bool()> stillWanted)
{
    return m_impl->GetBlockWithMask(timepoint, path, maskOffset, load, stillWanted);
}

bool Project::AddBlock(Raster block, int timepoint, int path, MemoryReservation reservation, bool keepInCache)
{
    return m_impl->AddBlock(block, timepoint, path, reservation, keepInCache);
}

Raster Project::GetBlockSynchronous(int timepoint, int path, MemoryReservation reservation, bool keepInCache)
{
    return m_impl->GetBlockSynchronous(timepoint, path, reservation, keepInCache);
}

Raster Project::GetMaskBlockSynchronous(int path, uint64_t maskOffset, MemoryReservation reservation,
                                        bool keepInCache)
{
    return m_impl->GetMaskBlockSynchronous(path, maskOffset, reservation, keepInCache);
}

void Project::Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames, int pyramidHeight)
{
    m_impl->Init(dataType, channels, blockSize, frames, pyramidHeight);
}

bool Project::DoesBlockExist(int timepoint, int path)
{
    return m_impl->DoesBlockExist(timepoint, path);
}

void Project::FinilizeConversion()
{
    m_impl->FinalizeConversion();
}

void Project::Wait()
{
    m_impl->Wait();
}

Raster Project::GetMaskBlockRaster(int timepoint, int path)
{
    return m_impl->GetMaskBlockRaster(timepoint, path);
}

std::vector<uint16_t> Project::GetAllMaskIDs(const std::string& experiment)
{
    return m_impl->GetAllMaskIDs(experiment);
}

void Project::DeleteAllMaskBlocks()
{
    m_impl->DeleteAllMaskBlocks();
}

void Project::DeleteMaskBlocks(const std::vector<int>& paths, int timepoint)
{
    m_impl->DeleteMaskBlocks(paths, timepoint);
}

uint64_t Project::GetCacheSize()
{
    return m_impl->GetCacheSize();
}

void Project::SetCacheSize(uint64_t bytes)
{
    m_impl->SetCacheSize(bytes);
}

void Project::SetMinCacheSize(uint64_t bytes)
{
    m_impl->SetMinCacheSize(bytes);
}

void Project::SetMaxCacheSize(uint64_t bytes)
{
    m_impl->SetMaxCacheSize(bytes);
}

uint64_t Project::GetMaxCacheSize()
{
    return m_impl->GetMaxCacheSize();
}

MemoryReserver Project::GetReserver()
{
    return m_impl->GetReserver();
}

ProjectStatus Project::GetStatus()
{
    return m_impl->GetStatus();
}

DataType Project::GetDataType()
{
    return m_impl->GetDataType();
}

Channels Project::GetChannelCount()
{
    return m_impl->GetChannelCount();
}

int Project::GetFrameCount()
{
    return m_impl->GetFrameCount();
}

int Project::GetPyramidHeight()
{
    return m_impl->GetPyramidHeight();
}

int Project::GetTreeK()
{
    return m_impl->GetTreeK();
}

glm::ivec3 Project::GetBlockSize()
{
    return m_impl->GetBlockSize();
}

glm::vec3 Project::GetVoxelSize()
{
    return m_impl->GetVoxelSize();
}

glm::mat4 Project::GetSWCTransform()
{
    return m_impl->GetSWCTransform();
}

std::string Project::GetProjectHash()
{
    return m_impl->GetProjectHash();
}

std::string Project::GetProjectName()
{
    return m_impl->GetProjectName();
}

bool Project::IsSigned()
{
    return m_impl->IsSigned();
}

boost::filesystem::path Project::GetPathToOrvFile()
{
    return m_impl->GetPathToOrvFile();
}

boost::filesystem::path Project::GetPathToOvkFile()
{
    return m_impl->GetPathToOvkFile();
}

std::string Project::GetOvkFilePathStr(const std::string& experiment)
{
    return m_impl->GetOvkFilePathStr(experiment);
}

glm::vec3 Project::GetProjectDimensions()
{
    return m_impl->GetProjectDimensions(m_impl->GetVoxelSize());
}

glm::ivec3 Project::GetProjectDimensionsInUnitVoxels()
{
    return glm::ivec3(m_impl->GetProjectDimensions(glm::vec3(1.0f, 1.0f, 1.0f)));
}

DBAccessor Project::GetDBAccessor()
{
    return m_impl->GetDBAccessor();
}

void Project::AddExperiment(const std::string& name)
{
    m_impl->AddExperiment(name);
}

void Project::SetExperiment(const std::string& name)
{
    m_impl->SetExperiment(name);
}

void Project::DeleteExperiment(const std::string& name)
{
    m_impl->DeleteExperiment(name);
}

bool Project::CopyExperiment(const std::string& from, const std::string& to)
{
    return m_impl->CopyExperiment(from, to);
}

bool Project::CopyAnnotations(const std::string& prefix, const std::string& from, const std::string& to)
{
    return m_impl->CopyAnnotations(prefix, from, to);
}

std::string Project::GetCurrentExperiment()
{
    return m_impl->GetCurrentExperiment();
}

void Project::SetCoordinateFrame(const CoordinateFrame& frame)
{
    m_impl->SetCoordinateFrame(frame);
}

boost::filesystem::path Project::GetPathToMeshes()
{
    return m_impl->GetPathToMeshes();
}
} // namespace ProjectIO
