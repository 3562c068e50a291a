#include "projectfileio/imaris/projectimplimaris.h"

#include <algorithm>

#include "logging/logging.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;

namespace ProjectIO
{
namespace
{
// The 3-D texture side every driver here takes.
constexpr int kLargestTextureSide = 2048;

int RoundUpTo4(int64_t value)
{
    return static_cast<int>((value + 3) / 4 * 4);
}
} // namespace

ProjectImplImaris::Sizing ProjectImplImaris::ComputeSizing(const glm::ivec3& size, int levels, uint64_t bytesPerVoxel)
{
    int64_t x = size.x, y = size.y, z = size.z;
    for (int l = 1; l < levels; ++l)
    {
        x /= 2;
        y /= 2;
        z /= 2;
    }
    const int64_t b = static_cast<int64_t>(bytesPerVoxel);
    const int64_t sz = size.z;
    int64_t bx = x, by = y, bz = z;
    int k = 8;
    if (b * x * y * sz < (int64_t(1) << 28) && sz * sz < x * y)
    {
        k = 4;
        bz = sz;
    }
    // Doubling stops at level 0: the tree's leaves are the file's finest
    // level.
    int h = levels;
    while (h > 1 && k * b * bx * by * bz < (int64_t(1) << 26))
    {
        bx *= 2;
        by *= 2;
        if (k == 8)
            bz *= 2;
        --h;
    }
    // The tree covers the whole image: a level halved with truncation
    // leaves a last odd row, column or plane of level 0 outside blocks
    // doubled back from it.
    const int64_t scale = int64_t(1) << std::max(h - 1, 0);
    bx = std::max(bx, (size.x + scale - 1) / scale);
    by = std::max(by, (size.y + scale - 1) / scale);
    if (k == 8)
        bz = std::max(bz, (sz + scale - 1) / scale);
    Sizing sizing;
    sizing.treeK = k;
    sizing.blockSize = glm::ivec3(RoundUpTo4(bx), RoundUpTo4(by), RoundUpTo4(bz));
    sizing.pyramidHeight = std::max(h - 1, 0);
    return sizing;
}

ProjectImplImaris::ProjectImplImaris() = default;

ProjectImplImaris::~ProjectImplImaris()
{
    // The loader reads through the reader: it stops while the reader lives.
    ShutDownSource();
}

std::shared_ptr<ProjectImplImaris> ProjectImplImaris::Create()
{
    auto impl = std::make_shared<ProjectImplImaris>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    return impl;
}

bool ProjectImplImaris::Open(const fs::path& folder, const std::string& name)
{
    const fs::path absolute = QX::FileSystem::GetAbsolutePath(folder, QX::Location::WorkingDir);
    m_dataPath = absolute / (name + ".ims");
    if (!SetPaths(absolute, name, m_dataPath))
    {
        Print(PRINT_ERROR, "%s is not a name an Imaris project can have.", name.c_str());
        return false;
    }
    auto reader = std::make_shared<HDF5Reader>();
    if (!reader->OpenFile(m_dataPath.string()))
    {
        Print(PRINT_ERROR, "%s", reader->GetOpenError().c_str());
        return false;
    }
    m_native = reader.get();
    m_reader = DataProvider(reader);
    m_spots = reader->GetCounts();
    return true;
}

void ProjectImplImaris::SetExperiment(const std::string&)
{
    if (!m_reader.Valid())
        return;
    if (m_dbAccessor.Get("voxelSize", glm::vec3(0.0f)) == glm::vec3(0.0f))
    {
        m_dbAccessor.Put("voxelSize", m_reader.GetVoxelDimensions());
        m_dbAccessor.Put("voxelUnit", m_reader.GetVoxelUnit());
    }
}

glm::vec3 ProjectImplImaris::GetVoxelSize()
{
    return m_reader.Valid() ? m_reader.GetVoxelDimensions() : glm::vec3(1.0f);
}

void ProjectImplImaris::CreateIndex()
{
    if (!m_reader.Valid())
        return;
    const Sizing sizing =
        ComputeSizing(m_reader.GetSize(), m_reader.GetResolutionLayersCount(), m_reader.GetBytesPerVoxel());
    if (glm::any(glm::greaterThan(sizing.blockSize, glm::ivec3(kLargestTextureSide))))
        Print(PRINT_WARNING,
              "%s: blocks of %d x %d x %d voxels exceed the 3-D texture size of %d that drivers take; they may "
              "not be shown.",
              m_dataPath.c_str(), sizing.blockSize.x, sizing.blockSize.y, sizing.blockSize.z, kLargestTextureSide);
    BuildIndex(sizing.treeK, sizing.blockSize, sizing.pyramidHeight);
}

void ProjectImplImaris::ApplyIncludedChannels()
{
    const std::vector<int> channels = DBGetIntVector(m_dbAccessor, "includedChannels", {});
    if (!channels.empty() && m_reader.Valid())
        m_reader.GetReader()->SetIncludedChannels(channels);
}

int ProjectImplImaris::GetFrameCount() const
{
    return m_reader.Valid() ? m_reader.GetFrameCount() : 0;
}

Channels ProjectImplImaris::GetChannelCount()
{
    return m_reader.Valid() ? m_reader.GetChannelsCount() : SingleChannel;
}

DataType ProjectImplImaris::GetDataType()
{
    return m_reader.Valid() ? m_reader.GetDataType() : UINT8;
}

SWCP::Graph ProjectImplImaris::GetSWCGraph()
{
    return m_native ? m_native->GetSWCGraph() : SWCP::Graph();
}

glm::ivec3 ProjectImplImaris::GetImageSize() const
{
    return m_reader.Valid() ? m_reader.GetSize() : glm::ivec3(0);
}

int ProjectImplImaris::GetSourceLevelCount()
{
    return m_reader.Valid() ? m_reader.GetResolutionLayersCount() : 0;
}

Raster ProjectImplImaris::ReadSourceBox(const glm::ivec3& offset, const glm::ivec3& size, int timepoint, int level)
{
    // A copy of the handle: the loader and the callers' threads read at once.
    DataProvider reader = m_reader;
    if (!reader.Valid())
        return Raster();
    return reader.ReadBlockAtResolution(offset, size, timepoint, level);
}
} // namespace ProjectIO
