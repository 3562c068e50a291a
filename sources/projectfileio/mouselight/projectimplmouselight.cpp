#include "projectfileio/mouselight/projectimplmouselight.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

namespace ProjectIO
{
namespace
{
// Of the free memory (plus what the cache holds), the share the cache takes.
constexpr int k_cacheFraction = 70;
// The archive's entries are deflated: the folder often lies on a shared disk.
constexpr int k_archiveZipMethod = 8;

bool ReadVec3(const Json::Value& json, const char* member, glm::vec3& value, std::string& why)
{
    const Json::Value& v = json[member];
    if (!v.isArray() || v.size() != 3 || !v[0].isNumeric() || !v[1].isNumeric() || !v[2].isNumeric())
    {
        why = std::string("\"") + member + "\" is not three numbers";
        return false;
    }
    value = glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat());
    return true;
}
} // namespace

bool ReadMouselightDescription(const Json::Value& json, const fs::path& folder, MouselightDescription& d,
                               std::string& why)
{
    if (!json.isObject())
    {
        why = "the description is not a JSON object";
        return false;
    }
    if (!ReadVec3(json, "voxelsize_used_um", d.voxelSize, why) || !ReadVec3(json, "origin_um", d.origin, why) ||
        !ReadVec3(json, "swc_offset_um", d.swcOffset, why))
        return false;
    const Json::Value& levels = json["levels"];
    // The index of a taller tree would not fit in memory.
    const int64_t blocks = levels.isInt() ? BlocksPerFrame(8, levels.asInt()) : -1;
    if (!levels.isInt() || levels.asInt() < 0 || blocks <= 0 || blocks > (int64_t(1) << 29))
    {
        why = "\"levels\" is not a pyramid height from 0 to 9";
        return false;
    }
    d.levels = levels.asInt();
    const Json::Value& name = json["block_filename"];
    const std::string reason = name.isString() ? QX::SafePath::CheckFileName(name.asString()) : "it is not a text";
    if (!reason.empty())
    {
        why = "\"block_filename\" is not a file name: " + reason;
        return false;
    }
    d.blockFileName = name.asString();
    d.swcPath.clear();
    if (json.isMember("swc"))
    {
        const Json::Value& swc = json["swc"];
        fs::path joined;
        std::string refusal = "it is not a text";
        if (swc.isString() && QX::SafePath::JoinUnder(folder, swc.asString(), joined, &refusal, true))
            d.swcPath = joined;
        else
            Print(PRINT_WARNING, "The skeleton file of %s is ignored: \"swc\" is not a path inside the folder (%s).",
                  folder.c_str(), refusal.c_str());
    }
    return true;
}

ProjectImplMouselight::ProjectImplMouselight() : ProjectImplWrapped(k_cacheFraction) {}

std::shared_ptr<ProjectImplMouselight> ProjectImplMouselight::Create()
{
    auto impl = std::make_shared<ProjectImplMouselight>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    return impl;
}

ProjectImplMouselight::~ProjectImplMouselight()
{
    SetStopping();
    m_readers.Stop();
    // A project never opened keeps its store folder as it found it.
    if (GetStatus() == PS_INVALID)
        return;
    m_status = PS_INVALID;
    ShutDown(k_archiveZipMethod);
}

void ProjectImplMouselight::Terminate()
{
    SetStopping();
    m_readers.Stop();
}

void ProjectImplMouselight::Wait()
{
    m_readers.Wait();
}

// --- Opening ----------------------------------------------------------------------

void ProjectImplMouselight::SetDescription(const MouselightDescription& description)
{
    m_description = description;
    m_described = true;
}

bool ProjectImplMouselight::SetPaths(const fs::path& folder, const std::string& name)
{
    return SetCompanionPaths(folder, name, folder / ("." + name + "_meta"));
}

bool ProjectImplMouselight::ReadRootBlock()
{
    m_rootRead = false;
    if (!m_described)
        return false;
    const fs::path file = GetBlockFilePath(0);
    Raster root;
    if (!root.Import(file.string()) || !root.Valid())
    {
        Print(PRINT_ERROR, "The root block %s of the MouseLight folder cannot be read.", file.c_str());
        return false;
    }
    DataType dataType = UINT8;
    Channels channels = SingleChannel;
    RasterTypeToDataTypeAndChannel(root.GetDataType(), dataType, channels);
    m_rasterType = root.GetDataType();
    m_dataType = dataType;
    m_channels = channels;
    m_blockSize = root.GetSize();
    m_rootRead = true;
    return true;
}

void ProjectImplMouselight::CreateIndex()
{
    m_status = PS_INVALID;
    if (!m_described || !m_rootRead)
    {
        Print(PRINT_ERROR, "The MouseLight folder %s is not opened: its description or root block is unusable.",
              m_projectFolder.c_str());
        return;
    }
    if (!CreateCache(8, m_blockSize, 1, m_description.levels, false))
        return;
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        m_missing.clear();
    }
    m_status = PS_VALID;
}

// --- Blocks -----------------------------------------------------------------------

std::string ProjectImplMouselight::NodeFolder(int path)
{
    std::string folders;
    for (int64_t p = path; p > 0; p = (p - 1) / 8)
    {
        const char digit = static_cast<char>('1' + (p - 1) % 8);
        folders = folders.empty() ? std::string(1, digit) : std::string(1, digit) + "/" + folders;
    }
    return folders;
}

fs::path ProjectImplMouselight::GetBlockFilePath(int path) const
{
    const std::string folders = NodeFolder(path);
    return folders.empty() ? m_projectFolder / m_description.blockFileName
                           : m_projectFolder / folders / m_description.blockFileName;
}

Raster ProjectImplMouselight::GetBlock(int timepoint, int path, bool load, std::function<bool()> stillWanted)
{
    bool claimed = false;
    uint64_t entry = 0;
    Raster cached = LookUp(timepoint, path, load, claimed, entry);
    if (claimed)
    {
        m_readers.AddTask(new TaskManager::Task(
            [this, entry, path, stillWanted](std::function<void()>&) { LoadBlock(entry, path, stillWanted); }));
    }
    return cached;
}

void ProjectImplMouselight::LoadBlock(uint64_t entry, int path, const std::function<bool()>& stillWanted)
{
    if (!BeginRead(entry, stillWanted))
        return;
    MemoryReservation reservation = ReserveForRead(2 * BlockBytes());
    if (reservation.GetSize() == 0)
    {
        if (!IsStopping())
            FailRead(entry, 0, path, "the cache budget cannot hold it");
        return;
    }
    const fs::path file = GetBlockFilePath(path);
    Raster raster;
    boost::system::error_code error;
    const bool present = fs::exists(file, error);
    // Every block has the root's size and type; anything else is a gap.
    if (present && raster.Import(file.string()) && raster.Valid() && raster.GetSize() == m_blockSize &&
        raster.GetDataType() == m_rasterType)
    {
        raster.AssignMemoryReservation(reservation);
        StoreRead(entry, raster);
        return;
    }
    // Sparse trees leave many nodes without a file; only a file that is
    // there and unusable is worth a message, logged before the gap is
    // marked so that whoever sees the gap finds it.
    if (present)
        Print(PRINT_ERROR, "The block file %s is not a block of %d x %d x %d voxels of type %d; it is shown as a gap.",
              file.c_str(), m_blockSize.x, m_blockSize.y, m_blockSize.z, static_cast<int>(m_rasterType));
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    m_missing.insert(path);
    if (entry < m_cache.useStamps.size() && !IsCachedStamp(m_cache.useStamps[entry]))
        m_cache.useStamps[entry] = k_stampLoadFailed;
}

Raster ProjectImplMouselight::GetBlockSynchronous(int, int, MemoryReservation, bool)
{
    return Raster();
}

bool ProjectImplMouselight::DoesBlockExist(int, int path)
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    return m_missing.count(path) == 0;
}

bool ProjectImplMouselight::HasBlockLoadFailed(int timepoint, int path)
{
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        if (m_missing.count(path) != 0)
            return true;
    }
    return ProjectImplWrapped::HasBlockLoadFailed(timepoint, path);
}

// --- Description ------------------------------------------------------------------

ProjectStatus ProjectImplMouselight::GetStatus()
{
    return static_cast<ProjectStatus>(m_status.load());
}

int ProjectImplMouselight::GetFrameCount() const
{
    return 1;
}

Channels ProjectImplMouselight::GetChannelCount()
{
    return m_channels;
}

DataType ProjectImplMouselight::GetDataType()
{
    return m_dataType;
}

fs::path ProjectImplMouselight::GetPathToOrvFile()
{
    return fs::path();
}

glm::mat4 ProjectImplMouselight::GetSWCTransform()
{
    const float extent = static_cast<float>(int64_t(1) << std::max(0, std::min(m_description.levels, 30)));
    const glm::vec3 half = 0.5f * glm::vec3(m_blockSize) * extent * m_description.voxelSize;
    return glm::translate(glm::mat4(1.0f), m_description.swcOffset - m_description.origin - half);
}
} // namespace ProjectIO
