#include "projectfileio/project/project.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>
#include <utility>

#include <glm/gtc/packing.hpp>

#include "logging/logging.h"
#include "misc/timestamp.h"
#include "projectfileio/imaris/projectimplimaris.h"
#include "projectfileio/mouselight/projectimplmouselight.h"
#include "projectfileio/project/projectimplstandard.h"
#include "projectfileio/zarr/projectimplzarr.h"
#include "qxframework/qxcrypto/sha256.h"

namespace ProjectIO
{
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
    return Project(ProjectImplImaris::Create());
}

Project Project::CreateMouselight()
{
    return Project(ProjectImplMouselight::Create());
}

Project Project::CreateZarr()
{
    return Project(ProjectImplZarr::Create());
}

Project Project::CreateTestProject()
{
    return Project();
}

std::shared_ptr<ProjectImplStandard> Project::GetStandardBackEnd() const
{
    return std::dynamic_pointer_cast<ProjectImplStandard>(m_impl);
}

void Project::Close()
{
    // A mesh file job uses the store until it ends.
    m_impl->WaitForMeshIO();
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

bool Project::HasBlockLoadFailed(int timepoint, int path)
{
    return m_impl->HasBlockLoadFailed(timepoint, path);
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

// --- Volume properties ------------------------------------------------------------

namespace ProjectIO
{
void Project::SetLiveAcquisitionDirectory(const std::string& folder)
{
    m_impl->SetLiveAcquisitionDirectory(folder);
}

std::string Project::GetLiveAcquisitionDirectory()
{
    return m_impl->GetLiveAcquisitionDirectory();
}

void Project::SetLiveFilesPerImage(int count)
{
    m_impl->SetLiveFilesPerImage(count);
}

int Project::GetLiveFilesPerImage()
{
    return m_impl->GetLiveFilesPerImage();
}

void Project::SetVoxelSize(const glm::vec3& size)
{
    GetDBAccessor().Put("voxelSize", size);
}

void Project::SetVoxelUnit(const std::string& unit)
{
    GetDBAccessor().Put("voxelUnit", unit);
}

std::string Project::GetVoxelUnit()
{
    const std::string unit = GetDBAccessor().Get("voxelUnit", "??");
    return unit == "\xB5m" ? std::string("\xCE\xBCm") : unit;
}

void Project::SetIncludedChannels(const std::vector<int>& channels)
{
    GetDBAccessor().Put("includedChannels", std::vector<int32_t>(channels.begin(), channels.end()));
}

void Project::SaveDCMBiasAndScale(const glm::vec4& values)
{
    GetDBAccessor().Put("DCMBiasAndScale", values);
}

glm::vec4 Project::GetDCMBiasAndScale()
{
    return GetDBAccessor().Get("DCMBiasAndScale", glm::vec4(0.0f));
}

int64_t Project::GetSampleOffset()
{
    const DataType type = GetDataType();
    if (type != UINT8 && type != UINT16 && type != UINT32)
        return 0;
    // DICOM's (intercept, slope, bits stored, smallest value).
    const glm::vec4 rescale = GetDCMBiasAndScale();
    if (rescale != glm::vec4(0.0f))
        return std::isfinite(rescale.w) && rescale.w < 0.0f ? -static_cast<int64_t>(rescale.w) : 0;
    const int64_t offset = GetDBAccessor().Get("sampleOffset", int64_t(0));
    const int64_t half = type == UINT8 ? 128 : type == UINT16 ? 32768 : int64_t(1) << 31;
    // Only the offset binary of the stored width is a shift that readers make.
    return offset == half ? offset : 0;
}

bool Project::HasSignedSamples()
{
    return GetSampleOffset() > 0;
}

namespace
{
bool IsFloatType(DataType type)
{
    return type == FLOAT || type == HALF_FLOAT;
}

// The samples the textures take to 0..1 by their range: 8 and 16 bits are
// taken by their type's.
bool IsRangeMapped(DataType type)
{
    return IsFloatType(type) || type == UINT32;
}

// The 256 bins of a float or 32-bit block's samples over range, as the
// histogram estimate's tables hold them (one channel: four interleaved
// tables; more: a table of 1,024 per channel). Not a number, and the padding
// beyond the image of the tree's last blocks, count with the zeros in bin 0.
void CountRangeBins(const Raster& block, DataType type, const glm::vec2& range, int channels, const glm::ivec3& image,
                    std::vector<uint32_t>& counts)
{
    const glm::ivec3 size = block.GetSize();
    // One value falls into the top bin unless it is 0 or below, as it is
    // drawn.
    const bool spread = range.y > range.x;
    const float low = spread ? range.x : 0.0f;
    const float scale = spread ? 256.0f / (range.y - range.x) : range.x > 0.0f ? 256.0f / range.x : 0.0f;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            const unsigned char* row = block.GetScanLinePtr(y, z);
            for (int x = 0; x < size.x; ++x)
                for (int c = 0; c < channels; ++c)
                {
                    const size_t i = static_cast<size_t>(x) * static_cast<size_t>(channels) + static_cast<size_t>(c);
                    float value = 0.0f;
                    if (type == FLOAT)
                        std::memcpy(&value, row + 4 * i, 4);
                    else if (type == UINT32)
                    {
                        uint32_t whole = 0;
                        std::memcpy(&whole, row + 4 * i, 4);
                        value = static_cast<float>(whole);
                    }
                    else
                    {
                        uint16_t half = 0;
                        std::memcpy(&half, row + 2 * i, 2);
                        value = glm::unpackHalf1x16(half);
                    }
                    const float t = (value - low) * scale;
                    const bool inside = x < image.x && y < image.y && z < image.z;
                    const size_t bin = inside && t > 0.0f ? static_cast<size_t>(std::min(t, 255.0f)) : 0;
                    ++counts[channels == 1 ? (static_cast<size_t>(x & 3) << 8) + bin
                                           : (static_cast<size_t>(c) << 10) + bin];
                }
        }
}

bool IsSampleRange(const glm::vec2& range)
{
    return std::isfinite(range.x) && std::isfinite(range.y) && range.x <= range.y;
}

// The voxels of the first block (the whole volume, coarsest) that hold the
// image: the rest pads the tree's last blocks.
glm::ivec3 RootImageVoxels(const glm::ivec3& rootSize, const glm::ivec3& padded, const glm::ivec3& image)
{
    glm::ivec3 voxels = rootSize;
    for (int a = 0; a < 3; ++a)
        if (image[a] > 0 && padded[a] > 0 && image[a] < padded[a])
            voxels[a] = static_cast<int>((int64_t(image[a]) * voxels[a] + padded[a] - 1) / padded[a]);
    return voxels;
}
} // namespace

glm::vec2 Project::GetSampleRange()
{
    const glm::vec2 unit(0.0f, 1.0f);
    if (!IsRangeMapped(m_impl->GetDataType()))
        return unit;
    DBAccessor db = GetDBAccessor();
    const glm::vec2 stored = db.Get("sampleRange", glm::vec2(std::numeric_limits<float>::quiet_NaN()));
    if (IsSampleRange(stored))
        return stored;
    // Converted before the range was kept, or opened in place: the voxels of
    // the first block (the whole volume, coarsest), without the padding of
    // the tree's last blocks.
    const Raster root = WaitForRootBlock(true);
    if (!root.Valid())
        return unit;
    const glm::ivec3 voxels =
        RootImageVoxels(root.GetSize(), GetProjectDimensionsInUnitVoxels(), GetUnpaddedImageDimensions());
    glm::vec2 range(std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity());
    if (!root.WidenFiniteRange(glm::ivec3(0), voxels, range))
        return unit;
    db.PutDerived("sampleRange", range);
    return range;
}

void Project::SetSampleRange(const glm::vec2& range)
{
    if (IsSampleRange(range))
        GetDBAccessor().Put("sampleRange", range);
}

void Project::SaveNIfTIAffine(const glm::mat4& transform)
{
    GetDBAccessor().Put("NIfTIAffineTransform", transform);
}

glm::mat4 Project::GetNIfTIAffine()
{
    return GetDBAccessor().Get("NIfTIAffineTransform", glm::mat4(0.0f));
}

void Project::SetProjectCreationTime()
{
    GetDBAccessor().Put("creationTimestamp", GetCurrentTimestamp());
}

std::string Project::GetProjectCreationTime()
{
    DBAccessor db = GetDBAccessor();
    if (!db.IsOpen())
        return std::string();
    return db.Get("creationTimestamp", "");
}

std::vector<int> Project::GetRoiIDList()
{
    DBAccessor db = GetDBAccessor();
    std::vector<int> ids;
    if (!db.IsOpen())
        return ids;
    // Only the first field of a region record, its id, is needed.
    DBAccessor::PrefixIterator it(db, db.GetExperiment() + "::roiMeta::");
    for (; it.Valid(); it.Next())
    {
        ValueReader reader = it.GetValue();
        if (reader.Remaining() < 4)
            continue;
        int32_t id = 0;
        reader.ReadBytes(&id, 4, "ReadInt", __LINE__);
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

Raster Project::WaitForRootBlock(bool sleepBetweenPolls)
{
    return WaitForBlock(0, 0, sleepBetweenPolls);
}

Raster Project::WaitForBlock(int timepoint, int path, bool sleepBetweenPolls)
{
    const auto readable = [this] {
        const ProjectStatus status = m_impl->GetStatus();
        return status == PS_VALID || status == PS_CONVERTING;
    };
    if (!readable())
        return Raster();
    const auto wanted = [] { return true; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    Raster block = m_impl->GetBlock(timepoint, path, true, wanted);
    while (!block.Valid())
    {
        if (!readable() || m_impl->HasBlockLoadFailed(timepoint, path) ||
            std::chrono::steady_clock::now() > deadline)
            return Raster();
        if (sleepBetweenPolls)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        else
            std::this_thread::yield();
        // Asking with load again starts a new read after a failed one.
        block = m_impl->GetBlock(timepoint, path, true, wanted);
    }
    return block;
}

void Project::EstimateHistogram()
{
    if (m_impl->GetBlockSize() == glm::ivec3(0))
        return;
    DBAccessor db = GetDBAccessor();
    if (!db.Get("estimatedHistogram", std::vector<glm::vec4>()).empty())
        return;
    const DataType type = m_impl->GetDataType();
    if (type != UINT8 && type != UINT16 && !IsRangeMapped(type))
    {
        Print(PRINT_ERROR, "%s", "Cannot compute estimated histogram values for unknown data type.");
        PrintFunc("File:%s\nline:%d\n", "sources\\projectfileio\\project", __LINE__);
        return;
    }
    // Float and 32-bit samples fall into the bins as the textures take them
    // to 0..1.
    const glm::vec2 range = IsRangeMapped(type) ? GetSampleRange() : glm::vec2(0.0f, 1.0f);
    const Raster root = WaitForRootBlock(true);
    if (!root.Valid())
    {
        Print(PRINT_ERROR, "The histogram of %s was not estimated: its first block cannot be read.",
              GetPathToOrvFile().c_str());
        return;
    }
    const int channels = std::max(0, std::min(4, static_cast<int>(m_impl->GetChannelCount())));
    const size_t sample = type == UINT8 ? 1 : type == UINT16 || type == HALF_FLOAT ? 2 : 4;
    // Whole counts (a float stops counting at 2^24), one channel in four
    // interleaved tables so that equal neighbours do not wait on each other.
    std::vector<uint32_t> counts(4 * 256 * 4, 0u);
    const glm::ivec3 size = root.GetSize();
    if (IsRangeMapped(type))
        CountRangeBins(root, type, range, channels,
                       RootImageVoxels(size, GetProjectDimensionsInUnitVoxels(), GetUnpaddedImageDimensions()),
                       counts);
    for (int z = 0; z < size.z && !IsRangeMapped(type); ++z)
        for (int y = 0; y < size.y; ++y)
        {
            // The most significant byte of each little-endian sample.
            const unsigned char* top = root.GetScanLinePtr(y, z) + sample - 1;
            if (channels == 1)
            {
                for (int x = 0; x < size.x; ++x)
                    ++counts[(static_cast<size_t>(x & 3) << 8) + top[static_cast<size_t>(x) * sample]];
                continue;
            }
            for (int x = 0; x < size.x; ++x)
                for (int c = 0; c < channels; ++c)
                    ++counts[(static_cast<size_t>(c) << 10) + top[(static_cast<size_t>(x) * channels + c) * sample]];
        }
    std::vector<glm::vec4> bins(256, glm::vec4(0.0f));
    for (size_t b = 0; b < 256; ++b)
    {
        if (channels == 1)
            bins[b][0] = static_cast<float>(uint64_t(counts[b]) + counts[256 + b] + counts[512 + b] + counts[768 + b]);
        else
            for (int c = 0; c < channels; ++c)
                bins[b][c] = static_cast<float>(counts[(static_cast<size_t>(c) << 10) + b]);
    }
    for (int c = 0; c < 4; ++c)
    {
        float largest = 1.0f;
        for (size_t b = 1; b < bins.size(); ++b)
            largest = std::max(largest, bins[b][c]);
        for (glm::vec4& bin : bins)
            bin[c] /= largest;
    }
    // Worked out again at any opening: a look leaves the archive alone.
    db.PutDerived("estimatedHistogram", bins);
}

void Project::EstimateTotalGrayLevel()
{
    if (m_impl->GetBlockSize() == glm::ivec3(0))
        return;
    DBAccessor db = GetDBAccessor();
    std::string stored;
    if (db.GetRaw("estimatedGrayLevelCh1", &stored))
        return;
    const DataType type = m_impl->GetDataType();
    const int height = m_impl->GetPyramidHeight();
    if (height < 0 || height > 20)
    {
        Print(PRINT_ERROR, "The gray level of %s was not estimated: pyramid height %d.", GetPathToOrvFile().c_str(),
              height);
        return;
    }
    const Raster root = WaitForRootBlock(true);
    if (!root.Valid())
    {
        Print(PRINT_ERROR, "The gray level of %s was not estimated: its first block cannot be read.",
              GetPathToOrvFile().c_str());
        return;
    }
    if (type == HALF_FLOAT || (type != UINT8 && type != UINT16 && type != UINT32 && type != FLOAT))
    {
        Print(PRINT_ERROR, "%s",
              type == HALF_FLOAT ? "Cannot compute average gray values for half float data."
                                 : "Cannot compute average gray values for unknown data type.");
        PrintFunc("File:%s\nline:%d\n", "sources\\projectfileio\\project", __LINE__);
    }
    const int channels = std::max(0, std::min(4, static_cast<int>(m_impl->GetChannelCount())));
    const size_t sample = type == UINT8 ? 1 : type == UINT16 ? 2 : 4;
    // Integers sum exactly; floats in double, so normalised data does not
    // truncate every voxel to 0.
    uint64_t wholeSums[4] = {0, 0, 0, 0};
    double floatSums[4] = {0, 0, 0, 0};
    const glm::ivec3 size = root.GetSize();
    const size_t rowSamples = static_cast<size_t>(size.x) * static_cast<size_t>(channels);
    // Whole samples sum in any order: a loop per type and channel count that
    // the compiler can widen. Floats keep the order below.
    const auto sumRows = [&](auto zero) {
        using T = decltype(zero);
        for (int z = 0; z < size.z; ++z)
            for (int y = 0; y < size.y; ++y)
            {
                const unsigned char* line = root.GetScanLinePtr(y, z);
                if (channels == 1)
                {
                    uint64_t sum = 0;
                    for (size_t i = 0; i < rowSamples; ++i)
                    {
                        T value;
                        std::memcpy(&value, line + i * sizeof(T), sizeof(T));
                        sum += value;
                    }
                    wholeSums[0] += sum;
                    continue;
                }
                for (size_t i = 0; i < rowSamples; ++i)
                {
                    T value;
                    std::memcpy(&value, line + i * sizeof(T), sizeof(T));
                    wholeSums[i % static_cast<size_t>(channels)] += value;
                }
            }
    };
    if (type == UINT8)
        sumRows(uint8_t(0));
    else if (type == UINT16)
        sumRows(uint16_t(0));
    else if (type == UINT32)
        sumRows(uint32_t(0));
    for (int z = 0; type == FLOAT && z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            const unsigned char* line = root.GetScanLinePtr(y, z);
            for (int x = 0; x < size.x; ++x)
                for (int c = 0; c < channels; ++c)
                {
                    const unsigned char* at = line + (static_cast<size_t>(x) * channels + c) * sample;
                    float value = 0;
                    std::memcpy(&value, at, 4);
                    floatSums[c] += value;
                }
        }
    const uint64_t scale = uint64_t(1) << (3 * height);
    for (int c = 0; c < 4; ++c)
    {
        uint64_t total = wholeSums[c] * scale;
        if (type == FLOAT)
        {
            const double value = std::round(floatSums[c] * static_cast<double>(scale));
            total = value > 0 && value < 1.8e19 ? static_cast<uint64_t>(value) : 0;
        }
        db.PutRawDerived("estimatedGrayLevelCh" + std::to_string(c + 1),
                         std::string(reinterpret_cast<const char*>(&total), sizeof(total)));
    }
}

void Project::CreateBlockHash()
{
    if (m_impl->GetBlockSize() == glm::ivec3(0))
        return;
    const Raster root = WaitForRootBlock(false);
    if (!root.Valid())
    {
        Print(PRINT_ERROR, "The block hash of %s was not made: its first block cannot be read.",
              GetPathToOrvFile().c_str());
        return;
    }
    // Hashed where it lies: a copy of the whole root block first cost as much
    // again in fresh pages.
    m_impl->SetBlockHash(sha256(root.GetData(), root.GetDataSize()));
}

void Project::CopyShaderSettingsFromProject(Project& source)
{
    DBAccessor from = source.GetDBAccessor();
    DBAccessor to = GetDBAccessor();
    to.PutInExperiment("activeRenderer", from.GetInExperiment("activeRenderer", ""));
    std::string palette;
    int32_t index = 0;
    const std::string paletteKey = from.ScopedKey("palette");
    if (!paletteKey.empty() && from.GetRaw(paletteKey, &palette) && palette.size() >= 4)
        std::memcpy(&index, palette.data(), sizeof(index));
    const std::string target = to.ScopedKey("palette");
    if (!target.empty())
        to.PutRaw(target, std::string(reinterpret_cast<const char*>(&index), sizeof(index)));
    to.CopyKeysFrom("renders", to.GetCurrentExperiment(), from);
}

std::vector<glm::uvec2> Project::GetThresholds(const std::string& experiment, int renderer)
{
    return m_impl->GetThresholds(experiment, renderer, m_impl->GetDataType(), m_impl->GetChannelCount());
}

float Project::GetGrayLevelDensityRatio()
{
    return m_impl->GetGrayLevelDensityRatio();
}

void Project::SetGrayLevelDensityRatio(float ratio)
{
    m_impl->SetGrayLevelDensityRatio(ratio);
}

uint16_t Project::GetMedianFilterSize()
{
    return m_impl->GetMedianFilterSize();
}

void Project::SetMedianFilterSize(uint16_t size)
{
    m_impl->SetMedianFilterSize(size);
}

float Project::GetSampleWeight()
{
    return m_impl->GetSampleWeight();
}

void Project::SetSampleWeight(float weight)
{
    m_impl->SetSampleWeight(weight);
}

bool Project::GetUseDensityRatio()
{
    return m_impl->GetUseDensityRatio();
}

void Project::SetUseDensityRatio(bool use)
{
    m_impl->SetUseDensityRatio(use);
}

uint64_t Project::GetTotalGrayLevelEstimate(int channel)
{
    return m_impl->GetTotalGrayLevelEstimate(channel);
}

glm::ivec3 Project::GetUnpaddedImageDimensions()
{
    return m_impl->GetUnpaddedImageDimensions();
}

void Project::SetUnpaddedImageDimensions(const glm::ivec3& dimensions)
{
    m_impl->SetUnpaddedImageDimensions(dimensions);
}

std::vector<glm::vec4> Project::GetCutplanes(const std::string& experiment)
{
    return m_impl->GetCutplanes(experiment);
}

bool Project::SetDVIDFields(const std::string& experiment, const std::string& server, const std::string& uuid,
                            const std::string& dataTypeName)
{
    return m_impl->SetDVIDFields(experiment, server, uuid, dataTypeName);
}

std::string Project::GetDVIDServer(const std::string& experiment)
{
    return m_impl->GetDVIDServer(experiment);
}

std::string Project::GetDVIDUUID(const std::string& experiment)
{
    return m_impl->GetDVIDUUID(experiment);
}

std::string Project::GetDVIDDataTypeName(const std::string& experiment)
{
    return m_impl->GetDVIDDataTypeName(experiment);
}

void Project::SetCitation(const std::string& citation)
{
    m_impl->SetCitation(citation);
}

std::string Project::GetCitation()
{
    return m_impl->GetCitation();
}

void Project::SetAcquisitionCoordinate(const glm::vec3& coordinate)
{
    m_impl->SetAcquisitionCoordinate(coordinate);
}

glm::vec3 Project::GetAcquisitionCoordinate()
{
    return m_impl->GetAcquisitionCoordinate();
}

std::string Project::GetBlockHash()
{
    return m_impl->GetBlockHash();
}

void Project::ApplyWindowDefaults(const std::string& window)
{
    m_impl->ApplyWindowDefaults(window);
}

void Project::ApplyContrastDefaults(const std::string& contrast)
{
    m_impl->ApplyContrastDefaults(contrast);
}

void Project::ApplyAbsorptionModel()
{
    m_impl->ApplyAbsorptionModel();
}

void Project::ApplyMIPModel()
{
    m_impl->ApplyMIPModel();
}

int Project::GetNumberOfCounts(const std::string& experiment)
{
    return m_impl->GetNumberOfCounts(experiment);
}

void Project::DeleteCounts(const std::string& experiment)
{
    m_impl->DeleteCounts(experiment);
}

bool Project::ExportCountJSON(const std::string& experiment, const std::string& path)
{
    return m_impl->ExportCountJSON(experiment, path);
}

bool Project::ExportCountCSV(const std::string& experiment, const std::string& path)
{
    return m_impl->ExportCountCSV(experiment, path);
}

bool Project::ImportCountJSON(const std::string& experiment, const std::string& path)
{
    return m_impl->ImportCountJSON(experiment, path);
}

bool Project::ImportCountCSV(const std::string& experiment, const std::string& path)
{
    return m_impl->ImportCountCSV(experiment, path);
}

bool Project::ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& path, const glm::vec3&)
{
    return m_impl->ImportCountCSVFromVaa3D(experiment, path, glm::vec3(GetProjectDimensionsInUnitVoxels()));
}

bool Project::ImportCountLists(const std::vector<std::vector<glm::vec3>>& lists)
{
    return m_impl->ImportCountLists(lists);
}

int Project::GetNumberOfOnionSeries(const std::string& experiment)
{
    return m_impl->GetNumberOfOnionSeries(experiment);
}

void Project::DeleteOnionSeries(const std::string& experiment)
{
    m_impl->DeleteOnionSeries(experiment);
}

bool Project::ExportOnionSeriesCSV(const std::string& experiment, const std::string& path)
{
    return m_impl->ExportOnionSeriesCSV(experiment, path);
}

bool Project::ImportOnionSeriesCSV(const std::string& experiment, const std::string& path)
{
    return m_impl->ImportOnionSeriesCSV(experiment, path);
}

bool Project::AddOnionSeries(const std::string& experiment, const std::map<int, glm::vec3>& points)
{
    return m_impl->AddOnionSeries(experiment, points);
}

int Project::GetNumberOfTraces(const std::string& experiment)
{
    return m_impl->GetNumberOfTraces(experiment);
}

void Project::DeleteTraces(const std::string& experiment)
{
    m_impl->DeleteTraces(experiment);
}

bool Project::ExportTraceJSON(const std::string& experiment, const std::string& path)
{
    return m_impl->ExportTraceJSON(experiment, path);
}

bool Project::ExportTraceCSV(const std::string& experiment, const std::string& path)
{
    return m_impl->ExportTraceCSV(experiment, path);
}

bool Project::ImportTraceJSON(const std::string& experiment, const std::string& path)
{
    return m_impl->ImportTraceJSON(experiment, path);
}

bool Project::ImportTraceCSV(const std::string& experiment, const std::string& path)
{
    return m_impl->ImportTraceCSV(experiment, path);
}

int Project::GetNumberOfMeasurements(const std::string& experiment)
{
    return m_impl->GetNumberOfMeasurements(experiment);
}

void Project::DeleteMeasurements(const std::string& experiment)
{
    m_impl->DeleteMeasurements(experiment);
}

bool Project::ExportMeasurementJSON(const std::string& experiment, const std::string& file)
{
    return m_impl->ExportMeasurementJSON(experiment, file);
}

bool Project::ExportMeasurementCSV(const std::string& experiment, const std::string& file)
{
    return m_impl->ExportMeasurementCSV(experiment, file);
}

bool Project::ImportMeasurementJSON(const std::string& experiment, const std::string& file)
{
    return m_impl->ImportMeasurementJSON(experiment, file);
}

bool Project::ImportMeasurementCSV(const std::string& experiment, const std::string& file)
{
    return m_impl->ImportMeasurementCSV(experiment, file);
}

int Project::GetNumberOfSkeletonNodes(const std::string& experiment)
{
    return m_impl->GetNumberOfSkeletonNodes(experiment);
}

void Project::DeleteSkeletons(const std::string& experiment)
{
    m_impl->DeleteSkeletons(experiment);
}

bool Project::ExportSkeletonHOC(const std::string& experiment, const std::string& file)
{
    return m_impl->ExportSkeletonHOC(experiment, file);
}

bool Project::ExportSkeletonSWC(const std::string& experiment, const std::string& file)
{
    return m_impl->ExportSkeletonSWC(experiment, file);
}

bool Project::ExportSkeletonCSV(const std::string& experiment, const std::string& file)
{
    return m_impl->ExportSkeletonCSV(experiment, file);
}

bool Project::ExportAdjacencyListCSV(const std::string& experiment, const std::string& file)
{
    return m_impl->ExportAdjacencyListCSV(experiment, file);
}

bool Project::ImportSkeletonSWC(const std::string& experiment, const std::vector<std::string>& files)
{
    return m_impl->ImportSkeletonSWC(experiment, files);
}

bool Project::ImportSkeletonSWCFromVaa3D(const std::string& experiment, const std::string& file,
                                         const glm::vec3& dimensions)
{
    return m_impl->ImportSkeletonSWCFromVaa3D(experiment, file, dimensions);
}

bool Project::ImportSkeletonHOC(const std::string& experiment, const std::vector<std::string>& files)
{
    return m_impl->ImportSkeletonHOC(experiment, files);
}

bool Project::ImportSWCGraph(SWCP::Graph& graph)
{
    return m_impl->ImportSWCGraph(graph);
}

bool Project::ImportMeshOBJs(const std::string& experiment, const std::string& files)
{
    return m_impl->ImportMeshOBJs(experiment, files);
}

bool Project::ImportMeshOBJsSync(const std::string& experiment, const std::vector<std::string>& files)
{
    return m_impl->ImportMeshOBJsSync(experiment, files);
}

bool Project::ExportMeshOBJs(const std::string& experiment, const std::string& meshes, const std::string& files)
{
    return m_impl->ExportMeshOBJs(experiment, meshes, files);
}

void Project::CancelMeshIO()
{
    m_impl->CancelMeshIO();
}

float Project::GetMeshIOPercentage()
{
    return m_impl->GetMeshIOPercentage();
}

std::string Project::GetMeshIOName()
{
    return m_impl->GetMeshIOName();
}

std::pair<int, int> Project::GetMeshIOItemizedProgress()
{
    return m_impl->GetMeshIOItemizedProgress();
}

bool Project::IsMeshIORunning() const
{
    return m_impl->IsMeshIORunning();
}

bool Project::WaitForMeshIO()
{
    return m_impl->WaitForMeshIO();
}

std::map<std::string, std::pair<int, int>> Project::GetMeshNamesAndSizes(const std::string& experiment)
{
    return m_impl->GetMeshNamesAndSizes(experiment);
}

void Project::DeleteMeshByName(const std::string& experiment, const std::string& mesh)
{
    m_impl->DeleteMeshByName(experiment, mesh);
}

bool Project::RenameMesh(const std::string& experiment, const std::string& from, const std::string& to)
{
    return m_impl->RenameMesh(experiment, from, to);
}

void Project::DeleteAllMeshes(const std::string& experiment)
{
    m_impl->DeleteAllMeshes(experiment);
}

bool Project::SetMeshColor(const std::string& experiment, const std::string& mesh, const int& color)
{
    return m_impl->SetMeshColor(experiment, mesh, color);
}

bool Project::RandomizeMeshColors(const std::string& experiment)
{
    return m_impl->RandomizeMeshColors(experiment);
}

std::map<std::string, int> Project::GetMeshColors(const std::string& experiment)
{
    return m_impl->GetMeshColors(experiment);
}

bool Project::ZipMeshes()
{
    return m_impl->ZipMeshes();
}

void Project::MoveMeshesToNewLocation()
{
    m_impl->MoveMeshesToNewLocation();
}

bool Project::SetPDB(const std::string& experiment, const std::string& name, const glm::mat4& transform)
{
    return m_impl->SetPDB(experiment, name, transform);
}

std::vector<std::string> Project::GetPDBs(const std::string& experiment)
{
    return m_impl->GetPDBs(experiment);
}

bool Project::DeletePDB(const std::string& experiment, const std::string& name)
{
    return m_impl->DeletePDB(experiment, name);
}

void Project::EmbedPDBs(const std::string& experiment)
{
    m_impl->EmbedPDBs(experiment);
}

bool Project::AddPDB(const std::string& experiment, const std::string& name, const glm::mat4& transform)
{
    return m_impl->AddPDB(experiment, name, transform);
}

std::vector<std::string> Project::GetTags(const std::string& experiment)
{
    return m_impl->GetTags(experiment);
}

bool Project::CreateTag(const std::string& experiment, const std::string& tag)
{
    return m_impl->CreateTag(experiment, tag);
}

bool Project::DeleteTag(const std::string& experiment, const std::string& tag)
{
    return m_impl->DeleteTag(experiment, tag);
}

bool Project::AddTagToMesh(const std::string& experiment, const std::string& tag, const std::string& mesh)
{
    return m_impl->AddTagToMesh(experiment, tag, mesh);
}

bool Project::RemoveTagFromMesh(const std::string& experiment, const std::string& tag, const std::string& mesh)
{
    return m_impl->RemoveTagFromMesh(experiment, tag, mesh);
}

std::vector<std::string> Project::GetMeshTags(const std::string& experiment, const std::string& mesh)
{
    return m_impl->GetMeshTags(experiment, mesh);
}

void Project::SetTagOpacity(const std::string& experiment, const std::string& tag, float opacity)
{
    m_impl->SetTagOpacity(experiment, tag, opacity);
}

bool Project::ExportMeshReviewJSON(const std::string& experiment, const std::string& file)
{
    return m_impl->ExportMeshReviewJSON(experiment, file);
}

bool Project::ImportMeshReviewJSON(const std::string& experiment, const std::string& file)
{
    return m_impl->ImportMeshReviewJSON(experiment, file);
}

bool Project::CreateLabel(const std::string& experiment, const std::string& label)
{
    return m_impl->CreateLabel(experiment, label);
}

bool Project::DeleteLabel(const std::string& experiment, const std::string& label)
{
    return m_impl->DeleteLabel(experiment, label);
}

std::vector<std::string> Project::GetLabels(const std::string& experiment)
{
    return m_impl->GetLabels(experiment);
}

bool Project::ImportLabelsCSV(const std::string& experiment, const std::string& file)
{
    return m_impl && m_impl->ImportLabelsCSV(experiment, file);
}

bool Project::ExportLabelsCSV(const std::string& experiment, const std::string& file)
{
    return m_impl && m_impl->ExportLabelsCSV(experiment, file);
}

int Project::GetNumberOfMVDPoints(const std::string& experiment)
{
    return m_impl->GetNumberOfMVDPoints(experiment);
}

bool Project::ImportMultivariateDataCSV(const std::string& experiment, const std::string& path)
{
    return m_impl && m_impl->ImportMultivariateDataCSV(experiment, path);
}

void Project::DeleteMultivariateData(const std::string& experiment)
{
    m_impl->DeleteMultivariateData(experiment);
}

glm::vec3 Project::GetMinROIPoint(const std::string& experiment, int region)
{
    return m_impl->GetMinROIPoint(experiment, region);
}

glm::vec3 Project::GetMaxROIPoint(const std::string& experiment, int region)
{
    return m_impl->GetMaxROIPoint(experiment, region);
}

void Project::UpdateMaskColorMap(const std::string& experiment, const std::vector<uint16_t>& ids,
                                 const std::vector<uint8_t>& colors, uint8_t map)
{
    m_impl->UpdateMaskColorMap(experiment, ids, colors, map);
}

std::map<uint16_t, int> Project::GetMaskIdColorMap(const std::string& experiment, const std::vector<uint16_t>& ids,
                                                   uint8_t map)
{
    return m_impl->GetMaskIdColorMap(experiment, ids, map);
}

std::vector<std::string> Project::GetMaskNamesByIDs(const std::string& experiment, const std::vector<uint16_t>& ids)
{
    return m_impl->GetMaskNamesByIDs(experiment, ids);
}

std::vector<std::string> Project::GetMaskTags(const std::string& experiment)
{
    return m_impl->GetMaskTags(experiment);
}

bool Project::CreateMaskTag(const std::string& experiment, const std::string& tag)
{
    return m_impl->CreateMaskTag(experiment, tag);
}

bool Project::DeleteMaskTags(const std::string& experiment, const std::vector<std::string>& tags)
{
    return m_impl->DeleteMaskTags(experiment, tags);
}

bool Project::AddTagsToMask(const std::string& experiment, const std::vector<std::string>& tags, uint16_t id)
{
    return m_impl->AddTagsToMask(experiment, tags, id);
}

bool Project::RemoveTagsFromMask(const std::string& experiment, const std::vector<std::string>& tags, uint16_t id)
{
    return m_impl->RemoveTagsFromMask(experiment, tags, id);
}

std::vector<std::string> Project::GetMaskTagsByID(const std::string& experiment, uint16_t id)
{
    return m_impl->GetMaskTagsByID(experiment, id);
}

bool Project::ExportMaskSettingsCSV(const std::string& experiment, const std::vector<uint16_t>& ids,
                                    const std::string& file)
{
    return m_impl->ExportMaskSettingsCSV(experiment, ids, file);
}

bool Project::ImportMaskSettingsCSV(const std::string& experiment, const std::string& file)
{
    return m_impl->ImportMaskSettingsCSV(experiment, file);
}

void Project::RenameMask(const std::string& experiment, const std::string& name, uint16_t id)
{
    m_impl->RenameMask(experiment, name, id);
}

void Project::ResetMaskNames(const std::string& experiment, const std::vector<uint16_t>& ids)
{
    m_impl->ResetMaskNames(experiment, ids);
}

void Project::RemoveMaskNameAndTagsByID(uint16_t id)
{
    m_impl->RemoveMaskNameAndTagsByID(id);
}

bool Project::SetMaskRaster(const Raster& raster, int region, const std::string& experiment)
{
    return m_impl->SetMaskRaster(raster, region, experiment, m_impl->GetBlockSize());
}
} // namespace ProjectIO
