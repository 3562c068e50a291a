// The two background jobs of the mask extractor: the TIFF export of masks
// and image channels, and the copy of a mask file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <limits>
#include <list>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <tiff.h>

#include "engine/core.h"
#include "foundation/voxels/conversion/blockaddressing.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "foundation/voxels/tiffwriter/tiffwriter.h"
#include "logging/logging.h"
#include "multiplayer/roommanager.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "taskmanager/taskmanager.h"

namespace fs = boost::filesystem;

namespace
{
constexpr size_t k_copyChunk = 32768;

// How a project's stored samples give back its source's: subtract offset
// (after undoing the DICOM reader's 12-bit widening), signed when the source
// was.
struct SourceValues
{
    int64_t offset = 0;
    bool widened12 = false;
    bool isSigned = false;

    bool Changes() const { return offset != 0 || widened12; }

    static SourceValues Of(ProjectIO::Project& project)
    {
        SourceValues values;
        const ProjectIO::DataType type = project.GetDataType();
        if (type != ProjectIO::UINT8 && type != ProjectIO::UINT16 && type != ProjectIO::UINT32)
            return values;
        // (intercept, slope, bits stored, smallest value)
        const glm::vec4 rescale = project.GetDCMBiasAndScale();
        values.widened12 = rescale != glm::vec4(0.0f) && type == ProjectIO::UINT16 && rescale.z == 12.0f;
        values.offset = project.GetSampleOffset();
        values.isSigned = values.offset > 0;
        return values;
    }

    template <typename Stored, typename Written>
    void ApplyAs(unsigned char* bytes, size_t count) const
    {
        for (size_t i = 0; i < count; ++i)
        {
            Stored stored;
            std::memcpy(&stored, bytes + i * sizeof(Stored), sizeof(Stored));
            int64_t value = stored;
            // The reader wrote trunc(v * 65535 / 4095): the nearest v is that.
            if (widened12)
                value = std::llround(static_cast<double>(value) / 16.003662109375);
            value -= offset;
            value = std::min<int64_t>(std::max<int64_t>(value, std::numeric_limits<Written>::min()),
                                      std::numeric_limits<Written>::max());
            const Written written = static_cast<Written>(value);
            std::memcpy(bytes + i * sizeof(Stored), &written, sizeof(Written));
        }
    }

    // Every sample of bytes (samples of sampleBytes each) in place.
    void Apply(unsigned char* bytes, size_t size, size_t sampleBytes) const
    {
        if (sampleBytes == 1)
            isSigned ? ApplyAs<uint8_t, int8_t>(bytes, size) : ApplyAs<uint8_t, uint8_t>(bytes, size);
        else if (sampleBytes == 2)
            isSigned ? ApplyAs<uint16_t, int16_t>(bytes, size / 2) : ApplyAs<uint16_t, uint16_t>(bytes, size / 2);
        else if (sampleBytes == 4)
            isSigned ? ApplyAs<uint32_t, int32_t>(bytes, size / 4) : ApplyAs<uint32_t, uint32_t>(bytes, size / 4);
    }
};

std::string FileName(const std::string& name, int channel, int number)
{
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), "_C-%d_Z-%05d.tiff", channel, number);
    return name + suffix;
}

// Writes all of bytes to fd; false on any error.
bool WriteAll(int fd, const char* bytes, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Moves temporary to destination only when nothing stands there.
bool MoveIntoPlaceExclusively(const std::string& temporary, const std::string& destination)
{
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: a hard link is exclusive too.
    if (link(temporary.c_str(), destination.c_str()) != 0)
        return false;
    unlink(temporary.c_str());
    return true;
}
} // namespace

namespace
{
// The job's reader keeps the blocks it read last: slice after slice meets
// the same blocks, which the plain reader would read from the file for
// every slice.
class CachingMaskReader : public ProjectIO::MaskOctreeReader
{
public:
    Raster GetBlock(int frame, int path, MemoryReservation reservation) override
    {
        const auto key = std::make_pair(frame, path);
        for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it)
            if (it->first == key)
            {
                m_blocks.splice(m_blocks.begin(), m_blocks, it);
                return it->second;
            }
        Raster block = MaskOctreeReader::GetBlock(frame, path, reservation);
        if (!block.Valid())
            return block;
        m_blocks.emplace_front(key, block);
        m_bytes += block.GetDataSize();
        while (m_bytes > k_budget && m_blocks.size() > 1)
        {
            m_bytes -= m_blocks.back().second.GetDataSize();
            m_blocks.pop_back();
        }
        return block;
    }

private:
    static constexpr uint64_t k_budget = uint64_t(64) << 20;
    std::list<std::pair<std::pair<int, int>, Raster>> m_blocks;
    uint64_t m_bytes = 0;
};
} // namespace

namespace
{
// The chosen channels of image with the source's values.
int WriteSourceValues(const Raster& image, int channels, const std::vector<int>& chosen, const SourceValues& values,
                      const std::string& path)
{
    std::vector<unsigned char> bytes(static_cast<const unsigned char*>(image.GetData()),
                                     static_cast<const unsigned char*>(image.GetData()) + image.GetDataSize());
    const int voxelBytes = static_cast<int>(image.GetBytesPerVoxel());
    values.Apply(bytes.data(), bytes.size(), static_cast<size_t>(voxelBytes / std::max(channels, 1)));
    uint8_t bits = 0;
    for (int c : chosen)
        if (c >= 0 && c < 8)
            bits = static_cast<uint8_t>(bits | (1u << c));
    const glm::ivec3 size = image.GetSize();
    return WriteTiffPagesOfChannels(bytes.data(), size.x, size.y, size.z, voxelBytes, channels,
                                    values.isSigned ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT, bits, path);
}
} // namespace

struct MaskOctreeRasterExtractor::ExportJob
{
    ProjectIO::Project project;
    glm::ivec3 size{0};
    bool exportMask = true;
    glm::vec3 offset{0.0f};
    fs::path maskFolder;
    fs::path imageFolder;
    std::string name;
    bool both = false;
    bool exportImage = false;
    std::vector<int> channels;
    SourceValues values;
};

void MaskOctreeRasterExtractor::QueueJob(std::function<void(bool run)> job)
{
    std::shared_ptr<JobGate> gate = m_gate;
    TaskManager::GetInstance()->AddTaskFront(new TaskManager::Task([gate, job](std::function<void()>&) {
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            if (!gate->alive)
            {
                job(false);
                return;
            }
            ++gate->running;
        }
        job(true);
        std::lock_guard<std::mutex> lock(gate->mutex);
        --gate->running;
        gate->done.notify_all();
    }));
}

bool MaskOctreeRasterExtractor::TakeCancel()
{
    return m_shouldCancel.exchange(false);
}

void MaskOctreeRasterExtractor::PostProgress(float fraction)
{
    m_progress = fraction;
    if (!m_core || !m_core->GetRoom())
        return;
    RoomManager* room = m_core->GetRoom();
    TaskManager::GetInstance()->AddCallback(new std::function<void()>([room, fraction] {
        room->UpdateProgressBar(fraction);
    }));
}

void MaskOctreeRasterExtractor::OpenBar(const std::string& title)
{
    m_progress = 0.0f;
    if (m_core && m_core->GetRoom())
        m_core->GetRoom()->OpenProgressBar(title);
}

void MaskOctreeRasterExtractor::CloseBar()
{
    if (!m_core || !m_core->GetRoom())
        return;
    RoomManager* room = m_core->GetRoom();
    TaskManager::GetInstance()->AddCallback(new std::function<void()>([room] { room->CloseProgressBar(); }));
}

std::string MaskOctreeRasterExtractor::CheckExport(ProjectIO::Project project, const std::string& folder,
                                                   const std::vector<int>& channels, glm::ivec3& offset,
                                                   glm::ivec3& size)
{
    if (project.GetStatus() != ProjectIO::PS_VALID)
        return "the project is not open";
    // The image's own extent; whole blocks for projects that do not know it.
    glm::ivec3 dims = project.GetUnpaddedImageDimensions();
    if (dims == glm::ivec3(0))
        dims = project.GetProjectDimensionsInUnitVoxels();
    if (size == glm::ivec3(0))
    {
        offset = glm::ivec3(0);
        size = dims;
    }
    if (glm::any(glm::lessThan(offset, glm::ivec3(0))) || glm::any(glm::lessThanEqual(size, glm::ivec3(0))) ||
        glm::any(glm::greaterThan(glm::i64vec3(offset) + glm::i64vec3(size), glm::i64vec3(dims))))
        return "the box " + std::to_string(offset.x) + "," + std::to_string(offset.y) + "," +
               std::to_string(offset.z) + " of " + std::to_string(size.x) + " x " + std::to_string(size.y) + " x " +
               std::to_string(size.z) + " voxels is not inside the volume of " + std::to_string(dims.x) + " x " +
               std::to_string(dims.y) + " x " + std::to_string(dims.z) + " voxels";
    const int channelCount = static_cast<int>(project.GetChannelCount());
    for (int c : channels)
        if (c < 0 || c >= channelCount)
            return "channel " + std::to_string(c) + " is not one of the project's " + std::to_string(channelCount) +
                   " channels (0 to " + std::to_string(channelCount - 1) + ")";
    // The project's name comes from its store: one safe file name or none.
    const std::string name = QX::SafePath::ReplaceSeparatorsAndControls(project.GetProjectName());
    const std::string bad = QX::SafePath::CheckFileName(name);
    if (!bad.empty())
        return "the project's name \"" + name + "\" cannot name a file: " + bad;
    if (!QX::FileSystem::IsDirectory(fs::path(folder), QX::Location::WorkingDir))
        return "the folder " + folder + " does not exist";
    return std::string();
}

std::shared_future<MaskExportResult> MaskOctreeRasterExtractor::ExportTiffFile(ProjectIO::Project project,
                                                                             const std::string& folder,
                                                                             std::vector<int> channels,
                                                                             bool exportMask, glm::ivec3 offset,
                                                                             glm::ivec3 size)
{
    auto refuse = [](const std::string& why) {
        Print(PRINT_ERROR, "The TIFF export was refused: %s", why.c_str());
        std::promise<MaskExportResult> promise;
        MaskExportResult result;
        result.refused = why;
        promise.set_value(result);
        return promise.get_future().share();
    };
    const std::string why = CheckExport(project, folder, channels, offset, size);
    if (!why.empty())
        return refuse(why);
    auto job = std::make_shared<ExportJob>();
    job->project = project;
    const std::string name = QX::SafePath::ReplaceSeparatorsAndControls(project.GetProjectName());
    const fs::path out(folder);
    job->size = size;
    job->offset = glm::vec3(offset);
    job->exportMask = exportMask;
    job->exportImage = !channels.empty();
    job->both = exportMask && job->exportImage;
    job->channels = std::move(channels);
    if (m_writeSourceValues)
        job->values = SourceValues::Of(project);
    job->name = name;
    job->maskFolder = out / "Mask";
    job->imageFolder = out / "Image";
    auto makeFolder = [](const fs::path& path) {
        return QX::FileSystem::IsDirectory(path, QX::Location::WorkingDir) || QX::FileSystem::MkDir(path);
    };
    if (job->exportMask && !makeFolder(job->maskFolder))
        return refuse("the folder " + job->maskFolder.string() + " cannot be made");
    if (job->exportImage && !makeFolder(job->imageFolder))
        return refuse("the folder " + job->imageFolder.string() + " cannot be made");

    m_shouldCancel = false;
    auto promise = std::make_shared<std::promise<MaskExportResult>>();
    std::shared_future<MaskExportResult> done = promise->get_future().share();
    OpenBar(exportMask ? "Exporting Image and Mask Data" : "Exporting Image Data");
    QueueJob([this, job, promise](bool run) {
        MaskExportResult result;
        result.cancelled = true;
        promise->set_value(run ? RunExport(*job) : result);
    });
    return done;
}

MaskExportResult MaskOctreeRasterExtractor::RunExport(ExportJob& job)
{
    MaskExportResult result;
    const int frames = job.project.GetFrameCount();
    const bool series = frames > 1;
    const int count = series ? frames : job.size.z;
    const int level = job.project.GetPyramidHeight();
    auto boxOf = [&](int i, glm::vec3& offset, glm::vec3& size, int& frame) {
        offset = job.offset;
        size = glm::vec3(job.size);
        frame = 0;
        if (series)
            frame = i;
        else
        {
            offset.z += static_cast<float>(i);
            size.z = 1.0f;
        }
    };
    auto finish = [&](bool cancelled) {
        result.cancelled = cancelled;
        CloseBar();
        if (cancelled)
            Print(PRINT_WARNING, "The TIFF export was cancelled after %d files.", result.written);
        return result;
    };
    auto tally = [&](int code, const fs::path& path) {
        if (code == TIFF_WRITTEN)
            ++result.written;
        else
        {
            ++result.failed;
            Print(PRINT_ERROR, "The TIFF file %s could not be written (%d).", path.string().c_str(), code);
        }
    };

    if (job.exportMask)
    {
        // A reader of the job's own: a host may read through the extractor's.
        CachingMaskReader reader;
        OpenReader(reader, job.project);
        std::vector<uint8_t> excluded(k_tiffExclusionBytes, 0);
        const bool stereology = m_isStereology;
        if (stereology)
        {
            const glm::vec3 s(job.size);
            const glm::vec3 planes[3] = {{1.0f, s.y, s.z}, {s.x, 1.0f, s.z}, {s.x, s.y, 1.0f}};
            for (const glm::vec3& plane : planes)
            {
                const Raster face = ReadMaskBox(reader, job.project, 0, level, job.offset, plane);
                const glm::ivec3 n = face.GetSize();
                for (int z = 0; z < n.z; ++z)
                    for (int y = 0; y < n.y; ++y)
                    {
                        const uint16_t* row = reinterpret_cast<const uint16_t*>(face.GetScanLinePtr(y, z));
                        for (int x = 0; x < n.x; ++x)
                            if (row[x] != 0)
                                excluded[row[x] / 8] = static_cast<uint8_t>(excluded[row[x] / 8] | (1u << (row[x] % 8)));
                    }
            }
        }
        for (int i = 0; i < count; ++i)
        {
            if (TakeCancel())
                return finish(true);
            glm::vec3 offset, size;
            int frame = 0;
            boxOf(i, offset, size, frame);
            const Raster mask = ReadMaskBox(reader, job.project, frame, level, offset, size);
            const fs::path path = job.maskFolder / FileName(job.name, 0, i);
            tally(stereology ? WriteTiffFileWithExclusion(mask, excluded.data(), path.string(), false)
                              : WriteTiffFile(mask, 1, path.string(), false),
                   path);
            const float fraction = static_cast<float>(i + 1) / static_cast<float>(count);
            PostProgress(job.both ? fraction * 0.5f : fraction);
        }
    }
    if (job.exportImage)
    {
        const int channelCount = static_cast<int>(job.project.GetChannelCount());
        for (int j = 0; j < count; ++j)
        {
            if (TakeCancel())
                return finish(true);
            glm::vec3 offset, size;
            int frame = 0;
            boxOf(j, offset, size, frame);
            const Raster image = ::GetCustomBlock(job.project, frame, level, offset, size, true);
            const fs::path path = job.imageFolder / FileName(job.name, 1, j);
            if (job.values.Changes() && image.Valid())
                tally(WriteSourceValues(image, channelCount, job.channels, job.values, path.string()), path);
            else
                tally(static_cast<int>(job.channels.size()) == channelCount
                          ? WriteTiffFile(image, channelCount, path.string(), false)
                          : WriteTiffFile(image, channelCount, job.channels, path.string(), false),
                      path);
            const float fraction = static_cast<float>(j + 1) / static_cast<float>(count);
            PostProgress(job.both ? (fraction + 1.0f) * 0.5f : fraction);
        }
    }
    return finish(false);
}

std::shared_future<bool> MaskOctreeRasterExtractor::DuplicateOvkFile(const std::string& source,
                                                                    const std::string& destination)
{
    struct stat info;
    const bool sourceIsFile = ::stat(source.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    const bool destinationFree = ::lstat(destination.c_str(), &info) != 0 && errno == ENOENT;
    if (!sourceIsFile || !destinationFree || destination.empty())
    {
        Print(PRINT_WARNING, "The mask file %s is not copied to %s: %s.", source.c_str(), destination.c_str(),
              !sourceIsFile ? "it is not a file" : "the destination exists");
        std::promise<bool> refused;
        refused.set_value(false);
        return refused.get_future().share();
    }
    m_shouldCancel = false;
    auto promise = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> done = promise->get_future().share();
    OpenBar("Duplicating the Mask File");
    QueueJob([this, source, destination, promise](bool run) {
        promise->set_value(run && RunDuplicate(source, destination));
    });
    return done;
}

bool MaskOctreeRasterExtractor::RunDuplicate(const std::string& source, const std::string& destination)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    std::string temporary;
    int out = -1;
    for (int attempt = 0; attempt < 64 && out < 0; ++attempt)
    {
        temporary = destination + ".part-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0 && errno != EEXIST)
            break;
    }
    struct stat info;
    bool copied = in >= 0 && out >= 0 && ::fstat(in, &info) == 0;
    bool cancelled = false;
    std::string why = copied ? "" : std::strerror(errno);
    const uint64_t total = copied ? static_cast<uint64_t>(info.st_size) : 0;
    uint64_t done = 0;
    std::vector<char> chunk(k_copyChunk);
    while (copied)
    {
        if (TakeCancel())
        {
            cancelled = true;
            copied = false;
            why = "cancelled";
            break;
        }
        if (total > 0)
            PostProgress(static_cast<float>(static_cast<double>(done) / static_cast<double>(total)));
        const ssize_t n = ::read(in, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !WriteAll(out, chunk.data(), static_cast<size_t>(n))))
        {
            copied = false;
            why = std::strerror(errno);
            break;
        }
        if (n == 0)
            break;
        done += static_cast<uint64_t>(n);
    }
    if (copied && done != total)
    {
        copied = false;
        why = "the source changed while it was copied";
    }
    if (copied && ::fsync(out) != 0)
    {
        copied = false;
        why = std::strerror(errno);
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0 && copied)
    {
        copied = false;
        why = std::strerror(errno);
    }
    if (copied && !MoveIntoPlaceExclusively(temporary, destination))
    {
        copied = false;
        why = errno == EEXIST ? "the destination appeared meanwhile" : std::strerror(errno);
    }
    if (!copied)
    {
        if (out >= 0)
            ::unlink(temporary.c_str());
        Print(cancelled ? PRINT_WARNING : PRINT_ERROR, "The mask file %s was not copied to %s: %s.", source.c_str(),
              destination.c_str(), why.c_str());
    }
    CloseBar();
    return copied;
}
