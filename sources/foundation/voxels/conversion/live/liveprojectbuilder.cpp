#include "foundation/voxels/conversion/live/liveprojectbuilder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <utility>

#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/readers/filters/filterreaders.h"
#include "foundation/voxels/readers/tiff/tiffreader.h"
#include "logging/logging.h"
#include "projectfileio/project/projectimplstandard.h"
#include "qxframework/qxtimer.h"
#include "taskmanager/taskmanager.h"

namespace stdfs = std::filesystem;

namespace
{
// A file is finished once it looked the same over this long.
constexpr uint64_t k_settleMilliseconds = 200;

bool EndsWithNoCase(const char* name, size_t length, const char* suffix, size_t suffixLength)
{
    if (length < suffixLength)
        return false;
    for (size_t i = 0; i < suffixLength; ++i)
        if (std::tolower(static_cast<unsigned char>(name[length - suffixLength + i])) != suffix[i])
            return false;
    return true;
}

bool IsTiffName(const char* name)
{
    const size_t length = std::strlen(name);
    return EndsWithNoCase(name, length, ".tif", 4) || EndsWithNoCase(name, length, ".tiff", 5);
}

float SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

void LiveProjectBuilder::ChooseLayout(const glm::ivec3& size, uint64_t maxBlockVoxels, glm::ivec3& blockSize,
                                      int& pyramidHeight)
{
    glm::ivec3 s = glm::max(size, glm::ivec3(1));
    int halvings = 0;
    while (static_cast<uint64_t>(s.x) * static_cast<uint64_t>(s.y) * static_cast<uint64_t>(s.z) > maxBlockVoxels)
    {
        s = (s + 1) / 2;
        ++halvings;
    }
    blockSize = (s + 3) / 4 * 4;
    pyramidHeight = halvings;
}

LiveProjectBuilder::LiveProjectBuilder(ProjectIO::Project project, OctreeDriver* octree)
    : m_project(std::move(project)), m_octree(octree), m_state(std::make_shared<State>())
{
    m_state->octree = octree;
    const std::string folder = m_project.GetLiveAcquisitionDirectory();
    if (!folder.empty())
        m_liveFolder = folder + "/";
    m_filesPerImage = m_project.GetLiveFilesPerImage();

    const std::shared_ptr<ProjectIO::ProjectImplStandard> backEnd = m_project.GetStandardBackEnd();
    if (!backEnd)
    {
        Print(PRINT_ERROR, "A live project needs a project over a block file; this one takes no time points.");
        return;
    }
    ProjectIO::MainHeader header = backEnd->GetHeaderRecord();
    if (header.blockSize == glm::ivec3(0))
    {
        header.frames = 0;
        backEnd->OverwriteHeaderRecord(header);
        m_state->headerPending = true;
    }
}

LiveProjectBuilder::LiveProjectBuilder(const LiveProjectBuilder& other)
    : m_project(other.m_project), m_octree(other.m_octree), m_liveFolder(other.m_liveFolder),
      m_filesPerImage(other.m_filesPerImage), m_state(std::make_shared<State>()), m_looks(other.m_looks),
      m_toldFolder(other.m_toldFolder), m_toldFilesPerImage(other.m_toldFilesPerImage)
{
    CopyState(other);
}

LiveProjectBuilder::LiveProjectBuilder(LiveProjectBuilder&& other) noexcept
    : m_project(std::move(other.m_project)), m_octree(other.m_octree), m_liveFolder(std::move(other.m_liveFolder)),
      m_filesPerImage(other.m_filesPerImage), m_state(std::move(other.m_state)), m_looks(std::move(other.m_looks)),
      m_toldFolder(other.m_toldFolder), m_toldFilesPerImage(other.m_toldFilesPerImage)
{
}

LiveProjectBuilder& LiveProjectBuilder::operator=(const LiveProjectBuilder& other)
{
    if (this == &other)
        return *this;
    if (m_state)
        m_state->octree = nullptr;
    m_project = other.m_project;
    m_octree = other.m_octree;
    m_liveFolder = other.m_liveFolder;
    m_filesPerImage = other.m_filesPerImage;
    m_state = std::make_shared<State>();
    m_looks = other.m_looks;
    m_toldFolder = other.m_toldFolder;
    m_toldFilesPerImage = other.m_toldFilesPerImage;
    CopyState(other);
    return *this;
}

LiveProjectBuilder& LiveProjectBuilder::operator=(LiveProjectBuilder&& other) noexcept
{
    if (this == &other)
        return *this;
    if (m_state)
        m_state->octree = nullptr;
    m_project = std::move(other.m_project);
    m_octree = other.m_octree;
    m_liveFolder = std::move(other.m_liveFolder);
    m_filesPerImage = other.m_filesPerImage;
    m_state = std::move(other.m_state);
    m_looks = std::move(other.m_looks);
    m_toldFolder = other.m_toldFolder;
    m_toldFilesPerImage = other.m_toldFilesPerImage;
    return *this;
}

LiveProjectBuilder::~LiveProjectBuilder()
{
    // A completion still waiting must not reach a driver that goes with us.
    if (m_state)
        m_state->octree = nullptr;
}

void LiveProjectBuilder::CopyState(const LiveProjectBuilder& other)
{
    // The copy has queued nothing: it is not busy with the original's work.
    m_state->octree = m_octree;
    if (!other.m_state)
        return;
    m_state->headerPending = other.m_state->headerPending.load();
    m_state->droppedFrames = other.m_state->droppedFrames.load();
    m_state->lastFrameSeconds = other.m_state->lastFrameSeconds.load();
}

float LiveProjectBuilder::GetLastFrameSeconds() const
{
    return m_state ? m_state->lastFrameSeconds.load() : -1.0f;
}

int LiveProjectBuilder::GetDroppedFramesCount() const
{
    return m_state ? m_state->droppedFrames.load() : 0;
}

// --- Folder feed ---------------------------------------------------------------------

bool LiveProjectBuilder::IsFileFinished(const std::string& path, uint64_t now)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int64_t modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    auto it = m_looks.find(path);
    if (it == m_looks.end() || it->second.size != size || it->second.modified != modified)
    {
        m_looks[path] = Look{size, modified, now};
        return false;
    }
    return size > 0 && now - it->second.since >= k_settleMilliseconds;
}

void LiveProjectBuilder::Update()
{
    if (!m_state || m_state->busy.load() > 0 || m_liveFolder.empty() || !m_project.GetStandardBackEnd())
        return;
    // The folder comes from the project's store: only an absolute path to
    // an existing folder is followed.
    const stdfs::path folder(m_liveFolder);
    std::error_code error;
    if (!folder.is_absolute() || !stdfs::is_directory(folder, error))
    {
        if (!m_toldFolder)
            Print(PRINT_WARNING, "The live folder %s is not an absolute path to a folder; it is not watched.",
                  m_liveFolder.c_str());
        m_toldFolder = true;
        return;
    }

    // One pass of readdir: this runs once per frame on the main thread.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(m_liveFolder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
        {
            if (!IsTiffName(entry->d_name))
                continue;
            // Regular files only: a link could lead the feed out of the folder.
            bool regular = entry->d_type == DT_REG;
            if (entry->d_type == DT_UNKNOWN)
            {
                struct stat info;
                regular = ::lstat((m_liveFolder + entry->d_name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
            }
            if (regular)
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    if (names.empty())
        return;
    const int n = m_filesPerImage;
    if (n < 1 || n > 4)
    {
        if (!m_toldFilesPerImage)
            Print(PRINT_WARNING, "A live time point must have 1 to 4 files, not %d; the live folder is not read.", n);
        m_toldFilesPerImage = true;
        return;
    }
    std::sort(names.begin(), names.end());

    const int count = static_cast<int>(names.size());
    const int frames = m_project.GetFrameCount();
    const uint64_t now = QX::GetTimeMilliseconds();
    for (int t = n * frames; t < count; t += n)
    {
        // The group is complete but a later complete one exists: skipped.
        if (t > 0 && t < count - count % n - n)
        {
            AddDummyTimepoint(t / n);
            continue;
        }
        if (t + n > count)
            return;
        std::vector<std::string> group;
        for (int i = 0; i < n; ++i)
            group.push_back(m_liveFolder + names[static_cast<size_t>(t + i)]);
        // Only one group is watched at a time: looks at files of groups that
        // were since skipped are dropped.
        for (auto it = m_looks.begin(); it != m_looks.end();)
            it = std::find(group.begin(), group.end(), it->first) == group.end() ? m_looks.erase(it) : std::next(it);
        // Every file is looked at, so that the whole group settles together.
        bool finished = true;
        for (const std::string& path : group)
            finished = IsFileFinished(path, now) && finished;
        if (!finished)
            return;
        for (const std::string& path : group)
            m_looks.erase(path);
        AddTimepoint(group);
        return;
    }
}

void LiveProjectBuilder::AddDummyTimepoint(int timepoint)
{
    const std::shared_ptr<ProjectIO::ProjectImplStandard> backEnd = m_project.GetStandardBackEnd();
    if (backEnd && backEnd->AddDummyTimepoint(timepoint))
        ++m_state->droppedFrames;
    else
        Print(PRINT_ERROR, "The skipped time point %d could not be filled.", timepoint);
}

void LiveProjectBuilder::AddTimepoint(const std::vector<std::string>& files)
{
    std::shared_ptr<State> state = m_state;
    ProjectIO::Project project = m_project;
    ++state->busy;
    TaskManager::GetInstance()->AddTaskFront(new TaskManager::Task([state, project, files](std::function<void()>&) {
        const auto start = std::chrono::steady_clock::now();
        ProjectIO::Project output = project;
        try
        {
            std::vector<DataProvider> volumes;
            for (const std::string& file : files)
            {
                auto reader = std::make_shared<TIFFReader>();
                reader->OpenFile(file);
                volumes.emplace_back(reader);
            }
            DataProvider merged = volumes[0];
            if (volumes.size() == 2)
                merged = Combine2(volumes[0], volumes[1]);
            else if (volumes.size() == 3)
                merged = Combine3(volumes[0], volumes[1], volumes[2]);
            else if (volumes.size() == 4)
                merged = Combine4(volumes[0], volumes[1], volumes[2], volumes[3]);

            ConversionDriver driver(false);
            if (state->headerPending.load())
            {
                const std::shared_ptr<ProjectIO::ProjectImplStandard> backEnd = output.GetStandardBackEnd();
                ProjectIO::MainHeader header = backEnd->GetHeaderRecord();
                const glm::ivec3 size = merged.GetSize();
                LiveProjectBuilder::ChooseLayout(size, driver.GetMaxBlockSize(), header.blockSize,
                                                 header.pyramidHeight);
                header.channels = static_cast<int32_t>(merged.GetChannelsCount());
                header.dataType = static_cast<int32_t>(merged.GetDataType());
                if (!backEnd->OverwriteHeaderRecord(header))
                    throw std::runtime_error("the block layout could not be written");
                output.SetUnpaddedImageDimensions(size);
                // The first time point makes the project what it is.
                ApplyReaderDisplayDefaults(output, merged);
                ApplySourceGeometry(output, GeometryOf(merged));
                state->headerPending = false;
            }
            driver.SetInput(merged);
            driver.SetOutput(output);
            driver.AddTimepoint();
            const std::string why = driver.GetError();
            if (!why.empty())
                throw std::runtime_error(why);
            state->lastFrameSeconds = SecondsSince(start);
        }
        catch (const std::exception& e)
        {
            // Tried again on the next poll; told once while it fails alike.
            const std::string failure = files[0] + ": " + e.what();
            std::lock_guard<std::mutex> lock(state->failureMutex);
            if (failure != state->lastFailure)
                Print(PRINT_ERROR, "The live time point of %s was not added: %s", files[0].c_str(), e.what());
            state->lastFailure = failure;
        }
        --state->busy;
    }));
}

// --- Frame feed ----------------------------------------------------------------------

void LiveProjectBuilder::AddDataFrame(DataFrame& frame, bool* copied)
{
    if (!m_state)
    {
        Print(PRINT_ERROR, "A frame was pushed to a live builder that was moved away; it is not written.");
        if (copied)
            __atomic_store_n(copied, true, __ATOMIC_RELEASE);
        return;
    }
    std::shared_ptr<State> state = m_state;
    ProjectIO::Project project = m_project;
    ++state->busy;
    if (copied)
        *copied = false;
    const DataFrame record = frame;
    TaskManager::GetInstance()->AddTaskFront(
        new TaskManager::Task([state, project, record, copied](std::function<void()>& completion) {
            const auto start = std::chrono::steady_clock::now();
            ProjectIO::Project output = project;
            bool taken = false;
            try
            {
                const int channels = static_cast<int>(output.GetChannelCount());
                const Raster::DataType type =
                    ProjectIO::DataTypeAndChannelToRasterType(output.GetDataType(), output.GetChannelCount());
                std::string refusal;
                if (!record.data || glm::any(glm::lessThan(record.dataSize, glm::ivec3(1))))
                    refusal = "it holds no samples";
                else if (state->headerPending.load() || output.GetBlockSize() == glm::ivec3(0))
                    refusal = "the project has no block layout yet";
                else if (record.channels.empty() || static_cast<int>(record.channels.size()) > channels)
                    refusal = "it names " + std::to_string(record.channels.size()) + " channels for a project of " +
                              std::to_string(channels);
                for (int32_t c : record.channels)
                    if (refusal.empty() && (c < 0 || c >= channels))
                        refusal = "it names channel " + std::to_string(c) + " of a project of " +
                                  std::to_string(channels) + " channels";
                if (!refusal.empty())
                    throw std::runtime_error(refusal);

                Raster raster = Raster::ConstructEmpty(type, record.dataSize);
                bool inOrder = static_cast<int>(record.channels.size()) == channels;
                for (int i = 0; inOrder && i < channels; ++i)
                    inOrder = record.channels[static_cast<size_t>(i)] == i;
                const glm::ivec3 size = record.dataSize;
                if (inOrder)
                {
                    std::memcpy(raster.GetData(), record.data, raster.GetScanLineSizeAligned() * size.y * size.z);
                }
                else
                {
                    const uint64_t b = raster.GetBytesPerVoxel();
                    const uint64_t s = b / static_cast<uint64_t>(channels);
                    const uint64_t m = record.channels.size();
                    const uint8_t* from = record.data;
                    for (int z = 0; z < size.z; ++z)
                        for (int y = 0; y < size.y; ++y)
                        {
                            unsigned char* row = raster.GetScanLinePtr(y, z);
                            for (int x = 0; x < size.x; ++x, from += m * s)
                                for (uint64_t i = 0; i < m; ++i)
                                    std::memcpy(row + x * b + static_cast<uint64_t>(record.channels[i]) * s,
                                                from + i * s, s);
                        }
                }
                if (copied)
                    __atomic_store_n(copied, true, __ATOMIC_RELEASE);
                taken = true;

                ConversionDriver driver(false);
                driver.SetOutput(output);
                driver.AddImageFragment(raster, record.transformation, record.timepointIndex);
                const std::string why = driver.GetError();
                if (!why.empty())
                    throw std::runtime_error(why);
                state->lastFrameSeconds = SecondsSince(start);
                // The new blocks are drawn once the driver forgets the old ones.
                completion = [state] {
                    if (state->octree)
                        state->octree->ClearCache();
                };
            }
            catch (const std::exception& e)
            {
                Print(PRINT_ERROR, "The pushed frame for time point %d was not written: %s", record.timepointIndex,
                      e.what());
            }
            if (!taken && copied)
                __atomic_store_n(copied, true, __ATOMIC_RELEASE);
            --state->busy;
        }));
}
