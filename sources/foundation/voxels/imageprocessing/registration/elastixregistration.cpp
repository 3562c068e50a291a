/*
 * Holds up to four image series and writes them, registered onto the first, from a task in the
 * background. Adding a series reads it into memory and appends it to a state guarded by one lock;
 * starting a run takes a snapshot of those images and queues the task. The task writes the fixed
 * image, then has elastix register each moving image in a private work folder and writes each
 * result. Progress goes back through the shared state, marked with a run number so that only the
 * latest run reports.
 */
#include "foundation/voxels/imageprocessing/registration/elastixregistration.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>

#include "foundation/voxels/imageprocessing/registration/elastixrun.h"
#include "foundation/voxels/imageprocessing/registration/seriesimage.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/tiffwriter/tiffwriter.h"
#include "logging/logging.h"
#include "platform/folders/knownfolders.h"
#include "taskmanager/taskmanager.h"

namespace Registration
{
using Images = std::vector<std::shared_ptr<const Image>>;

// What the object and its writing tasks share: the task keeps it alive when
// the object goes first.
struct SharedState
{
    // Guards every field below; it is held for short reads and updates only, not while files are
    // read or elastix runs.
    std::mutex lock;
    // The order of adding matters: index 0 is the fixed image, and each index pairs with the
    // target path of the same index.
    Images images;
    float progress = 0.0f;
    // The latest run; an older run that still goes on no longer reports.
    uint64_t run = 0;
};
} // namespace Registration

namespace
{
using namespace Registration;

constexpr size_t k_maxImages = 4;
const char* const k_sourceName = "elastixregistration";

// An error line followed by the line that says where it was logged.
#define LOG_ERROR_HERE(...)                                                                                          \
    do                                                                                                               \
    {                                                                                                                \
        Print(PRINT_ERROR, __VA_ARGS__);                                                                             \
        PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);                                                     \
    } while (0)

// The comparison ignores case, so scan.TIFF passes. The path must be longer than the ending, so a
// bare .tif does not.
bool IsTiffPath(const std::string& path)
{
    std::string lower = path;
    // tolower is undefined for negative values other than EOF, so each character goes through
    // unsigned char; bytes of UTF-8 names would otherwise be negative where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const std::string ending : {".tif", ".tiff"})
        if (lower.size() > ending.size() && lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    return false;
}

// The run number is compared under the lock that also guards its change, so a step from an older
// run cannot slip into the progress of a newer one.
void AddProgress(SharedState& state, uint64_t run, float step)
{
    std::lock_guard<std::mutex> lock(state.lock);
    if (state.run == run)
        state.progress = std::min(1.0f, state.progress + step);
}

void EndProgress(SharedState& state, uint64_t run)
{
    std::lock_guard<std::mutex> lock(state.lock);
    if (state.run == run)
        state.progress = 1.0f;
}

// Writes samples through the TIFF writer, which renames a whole file into
// place or leaves none.
void WriteOutput(const std::vector<uint16_t>& samples, const glm::ivec3& size, const std::string& path, size_t index)
{
    // The samples are packed without gaps while raster rows are aligned, so the copy goes row by
    // row. In a 5 x 4 x 3 image, row y = 2 of slice z = 1 starts at sample (1 * 4 + 2) * 5 = 30.
    Raster raster = Raster::ConstructEmpty(Raster::R16, size);
    const size_t rowBytes = static_cast<size_t>(size.x) * sizeof(uint16_t);
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            std::memcpy(raster.GetScanLinePtr(y, z),
                        samples.data() + (static_cast<size_t>(z) * size.y + static_cast<size_t>(y)) * size.x, rowBytes);
    if (WriteTiffFile(raster, 1, path, false) != TIFF_WRITTEN)
        LOG_ERROR_HERE("Image %zu of the registration could not be written to %s.", index, path.c_str());
}

// The private folder of one run: the fixed image once, a folder per moving
// image. Removed with everything in it when the run ends.
class WorkFolder
{
public:
    // The error code overload keeps a failed removal from throwing out of the destructor. The path
    // is empty when no folder was made, and then nothing is removed.
    ~WorkFolder()
    {
        if (!m_path.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }

    // Makes the folder and writes the fixed image on first use.
    bool Ready(const Image& fixed, std::string& reason)
    {
        // The first outcome is kept, good or bad: later moving images reuse the folder and fixed
        // image, or get the same reason without another attempt.
        if (m_tried)
        {
            reason = m_reason;
            return m_reason.empty();
        }
        m_tried = true;
        std::string base = Platform::GetKnownFolder(Platform::KnownFolder::Temp);
        std::string pattern = (base.empty() ? std::string("/tmp") : base) + "/orvane-registration-XXXXXX";
        // mkdtemp replaces the X characters in the string itself, so pattern holds the real folder
        // name afterwards.
        if (!mkdtemp(&pattern[0]))
            m_reason = "no working folder could be made in " + base + ": " + std::strerror(errno);
        else
        {
            // Set before the fixed image is written, so the folder is still removed if that
            // writing fails.
            m_path = pattern;
            WriteMetaImage(fixed, FixedHeader(), "fixed.raw", m_reason);
        }
        reason = m_reason;
        return m_reason.empty();
    }
    const std::string& Path() const { return m_path; }
    std::string FixedHeader() const { return m_path + "/fixed.mhd"; }

private:
    std::string m_path;
    bool m_tried = false;
    std::string m_reason;
};

// Runs on the task pool. A moving image that fails is logged and the loop goes on with the next
// one; an exception ends the whole run but still reaches the final progress.
void RunWriting(SharedState& state, uint64_t run, const Images& images, const std::vector<std::string>& paths,
                const ElastixSettings& settings)
{
    const size_t count = images.size();
    try
    {
        if (count == 1)
            Print(PRINT_WARNING, "Only one image series is held: there is nothing to register and nothing was written.");
        WorkFolder work;
        for (size_t i = 1; i < count; ++i)
        {
            // The fixed image is written inside the loop, so a run with a single image writes
            // nothing, as the warning says.
            if (i == 1)
            {
                WriteOutput(ToFullRangeUInt16(*images[0]), images[0]->size, paths[0], 0);
                AddProgress(state, run, 0.1f);
            }
            Image result;
            std::string reason;
            // Ready comes first because elastix needs the fixed image on disk; when it fails,
            // elastix is not started and its reason is the one logged.
            if (work.Ready(*images[0], reason) &&
                RunElastix(settings, work.Path(), work.FixedHeader(), *images[0], *images[i], static_cast<int>(i),
                           result, reason))
                WriteOutput(ToFullRangeUInt16(result), result.size, paths[i], i);
            else
                LOG_ERROR_HERE("Image %zu was not registered onto the fixed image: %s.", i, reason.c_str());
            // Failed images count too. With three images the progress goes 0.1, 0.55, 1.0. The
            // loop body needs at least two images, so the divisor is not zero.
            AddProgress(state, run, 0.9f / static_cast<float>(count - 1));
        }
    }
    catch (const std::exception& error)
    {
        LOG_ERROR_HERE("The registration stopped: %s", error.what());
    }
    catch (...)
    {
        LOG_ERROR_HERE("The registration stopped on an unknown error.");
    }
    // The work folder went out of scope with the try block, so its removal has been attempted
    // before a host sees 1. Setting the value outright also covers rounding, exceptions and runs
    // without a moving image.
    EndProgress(state, run);
}
} // namespace

ElastixRegistration::ElastixRegistration() : m_state(std::make_shared<SharedState>())
{
}

ElastixRegistration::~ElastixRegistration() = default;

bool ElastixRegistration::AddImageSeries(std::vector<std::string> fileNames)
{
    const auto refuseFifth = [this] {
        std::lock_guard<std::mutex> lock(m_state->lock);
        if (m_state->images.size() < k_maxImages)
            return false;
        Print(PRINT_ERROR, "Cannot register more than four images.");
        PrintFunc("File:%s\nline:%d\n", k_sourceName, 22);
        return true;
    };
    // Asked before the files are read, so that a refused series costs no reading.
    if (refuseFifth())
        return false;
    // Filled without holding the lock, so slow files do not block GetProgress.
    auto image = std::make_shared<Image>();
    std::string reason;
    if (!ReadImageSeries(fileNames, *image, reason))
    {
        LOG_ERROR_HERE("The image series was not added for registration: %s.", reason.c_str());
        return false;
    }
    if (refuseFifth())
        return false;
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->images.push_back(std::move(image));
    return true;
}

bool ElastixRegistration::WriteRegisteredFiles(std::vector<std::string> targetPaths)
{
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        if (targetPaths.size() != m_state->images.size())
        {
            Print(PRINT_ERROR,
                  "Number of target paths given for registration must match number of images for registration.");
            PrintFunc("File:%s\nline:%d\n", k_sourceName, 40);
            return false;
        }
    }
    for (const std::string& path : targetPaths)
        if (!IsTiffPath(path))
        {
            LOG_ERROR_HERE("Registered images are written as TIFF files: the target path %s does not end in .tif or "
                           ".tiff.",
                           path.c_str());
            return false;
        }
    // Read at queueing time: a later change of the configuration does not touch this run.
    const ElastixSettings settings = ElastixSettingsFromConfiguration();
    Images images;
    uint64_t run = 0;
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_state->progress = 0.0f;
        // The new number and the reset progress are set under one lock. An older run is not
        // stopped by this and still writes its files; only its progress reports are dropped.
        run = ++m_state->run;
        // Copies pointers, not samples. Series added afterwards do not join this run.
        images = m_state->images;
    }
    std::shared_ptr<SharedState> state = m_state;
    TaskManager::GetInstance()->AddTask(new TaskManager::Task(
        [state, run, images, paths = std::move(targetPaths), settings](std::function<void()>&) {
            RunWriting(*state, run, images, paths, settings);
        }));
    return true;
}

float ElastixRegistration::GetProgress()
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->progress;
}
