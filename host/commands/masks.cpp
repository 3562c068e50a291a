// `orvane masks`: an experiment's masks out to tables and TIFF files, their names in, their statistics.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "foundation/voxels/masks/maskstatscalculator.h"
#include "projectfileio/project/maskfile.h"
#include "projectfileio/project/maskoctreereader.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxtimer.h"

#include "commands.h"

namespace OrvaneHost
{
// --- masks ------------------------------------------------------------------------------

// The masks of an experiment: the ids in its mask file and those with a
// stored name.
std::vector<uint16_t> MaskIds(ProjectIO::Project& project, const std::string& experiment)
{
    const std::vector<uint16_t> inFile = project.GetAllMaskIDs(experiment == "default" ? "" : "_" + experiment);
    std::set<uint16_t> ids(inFile.begin(), inFile.end());
    std::vector<std::pair<std::string, std::string>> names;
    const std::string prefix = experiment + "::mask::";
    project.GetDBAccessor().GetAll(prefix, names);
    for (const auto& name : names)
    {
        const std::string number = name.first.substr(prefix.size());
        if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const unsigned long id = std::strtoul(number.c_str(), nullptr, 10);
        if (id <= 0xFFFF)
            ids.insert(static_cast<uint16_t>(id));
    }
    return std::vector<uint16_t>(ids.begin(), ids.end());
}

// Numbers separated by commas, all of them, or false.
bool ParseIntList(const std::string& text, std::vector<int>& values)
{
    values.clear();
    size_t pos = 0;
    while (pos <= text.size())
    {
        const size_t comma = std::min(text.find(',', pos), text.size());
        const std::string word = text.substr(pos, comma - pos);
        if (word.empty() || word.size() > 10 ||
            word.find_first_not_of("0123456789", word[0] == '-' ? 1 : 0) != std::string::npos || word == "-")
            return false;
        const long long value = std::strtoll(word.c_str(), nullptr, 10);
        if (value < INT32_MIN || value > INT32_MAX)
            return false;
        values.push_back(static_cast<int>(value));
        pos = comma + 1;
    }
    return true;
}

// What the command line of masks gave.
struct MasksArguments
{
    std::vector<std::string> words;
    std::string experiment;
    std::string output;
    std::vector<int> channels;
    std::vector<int> box;
    bool noMasks = false;
    bool stereology = false;
    long long roi = -1;
};

// masks PROJECT export-tiff ...: the export job with a progress line.
int ExportTiff(const MasksArguments& arguments)
{
    const std::string& path = arguments.words[0];
    const std::string& folder = arguments.output;
    std::string experiment = arguments.experiment;
    const std::vector<int>& channels = arguments.channels;
    const std::vector<int>& box = arguments.box;
    const bool masks = !arguments.noMasks;
    const bool stereology = arguments.stereology;
    if (const int refused = CheckProjectPath(path))
        return refused;
    std::error_code ec;
    if (!stdfs::is_directory(folder, ec))
        return Fail("the folder %s does not exist", folder.c_str());
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Fail("the folder %s is not writable", folder.c_str());

    ProjectIO::Project project;
    std::string current;
    const bool chosen = !experiment.empty();
    if (const int refused = OpenExperiment(path, project, experiment, current))
        return refused;
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    if (chosen)
        project.SetExperiment(experiment);
    glm::ivec3 offset(0), size(0);
    if (!box.empty())
    {
        offset = glm::ivec3(box[0], box[1], box[2]);
        size = glm::ivec3(box[3], box[4], box[5]);
        if (size.x <= 0 || size.y <= 0 || size.z <= 0)
        {
            project.Close();
            return Fail("the box's size must be at least one voxel each way");
        }
    }
    const std::string refused = MaskOctreeRasterExtractor::CheckExport(project, folder, channels, offset, size);
    if (!refused.empty())
    {
        project.Close();
        return Fail("%s", refused.c_str());
    }

    MaskExportResult result;
    if (!masks && channels.empty())
        Say("Nothing to export: no masks and no channels asked for.\n");
    else
    {
        MaskOctreeRasterExtractor extractor(nullptr);
        extractor.SetIsStereology(stereology);
        extractor.SetWriteSourceValues(true);
        const uint64_t started = QX::GetTimeMilliseconds();
        Progress progress("Exporting");
        std::shared_future<MaskExportResult> done =
            extractor.ExportTiffFile(project, folder, channels, masks, offset, size);
        auto elapsed = [&] { return static_cast<float>(QX::GetTimeMilliseconds() - started) / 1000.0f; };
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        {
            const float fraction = extractor.GetJobProgress();
            const float seconds = elapsed();
            progress.Show(fraction * 100.0f, seconds, fraction > 0.0f ? seconds * (1.0f - fraction) / fraction : -1.0f,
                          false);
        }
        result = done.get();
        if (result.Succeeded())
            progress.Show(100.0f, elapsed(), 0.0f, true);
    }
    if (chosen && db.HasDirectory(current))
        project.SetExperiment(current);
    project.Close();
    if (!result.refused.empty())
        return Fail("%s", result.refused.c_str());
    if (result.cancelled)
        return Fail("the export was cancelled after %d files", result.written);
    if (result.failed > 0)
        return Fail("%d of %d TIFF files could not be written", result.failed, result.failed + result.written);
    if (masks || !channels.empty())
        Say("Wrote %d TIFF file%s to %s.\n", result.written, result.written == 1 ? "" : "s", folder.c_str());
    return 0;
}

volatile std::sig_atomic_t g_stopStats = 0;

void StopStats(int)
{
    g_stopStats = 1;
}

// masks PROJECT stats ...: the measurement on a thread of its own, with a
// progress line, Ctrl-C calling Stop.
int MaskStatsCommand(const MasksArguments& arguments)
{
    const std::string& path = arguments.words[0];
    const std::string& output = arguments.output;
    std::string experiment = arguments.experiment;
    const long long roi = arguments.roi;
    const bool stereology = arguments.stereology;
    if (const int refused = CheckProjectPath(path))
        return refused;
    std::error_code ec;
    const stdfs::path folder = stdfs::absolute(output, ec).parent_path();
    if (ec || !stdfs::is_directory(folder, ec))
        return Fail("the folder of %s does not exist", output.c_str());
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Fail("the folder of %s is not writable", output.c_str());
    if (stdfs::is_directory(output, ec))
        return Fail("%s is a folder", output.c_str());

    ProjectIO::Project project;
    std::string current;
    const bool chosen = !experiment.empty();
    if (const int refused = OpenExperiment(path, project, experiment, current))
        return refused;
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    if (chosen)
        project.SetExperiment(experiment);
    auto finish = [&] {
        if (chosen && db.HasDirectory(current))
            project.SetExperiment(current);
        project.Close();
    };
    if (roi >= 0)
    {
        const std::vector<int> regions = project.GetRoiIDList();
        if (std::find(regions.begin(), regions.end(), static_cast<int>(roi)) == regions.end())
        {
            finish();
            return Fail("experiment %s has no region %lld", experiment.c_str(), roi);
        }
    }

    {
        // Mask records hold the project's block raised to multiples of 4.
        ProjectIO::MaskOctreeReader masks;
        masks.Init(project, project.GetDataType(), project.GetChannelCount(),
                   ProjectIO::MaskBlockSizeFor(project.GetBlockSize()), project.GetFrameCount(),
                   project.GetPyramidHeight());
        if (!masks.GetHasBlocks())
        {
            finish();
            Say("No masks to measure in %s; nothing was written.\n", path.c_str());
            return 0;
        }
    }
    MaskStatsCalculator calculator(project);
    calculator.SetIsStereology(stereology);
    g_stopStats = 0;
    void (*previousInt)(int) = std::signal(SIGINT, StopStats);
    bool calculated = false;
    {
        const uint64_t started = QX::GetTimeMilliseconds();
        Progress progress("Measuring");
        std::atomic<bool> running{true};
        std::thread worker([&] {
            calculated = calculator.Calculate(experiment, roi < 0, roi < 0 ? 0 : static_cast<int>(roi));
            running = false;
        });
        const double frames = std::max(1, project.GetFrameCount());
        auto elapsed = [&] { return static_cast<float>(QX::GetTimeMilliseconds() - started) / 1000.0f; };
        bool stopAsked = false;
        while (running.load())
        {
            if (g_stopStats && !stopAsked)
            {
                calculator.Stop();
                stopAsked = true;
            }
            const uint64_t total = calculator.GetTotalVoxelCount();
            const double within =
                total > 0 ? static_cast<double>(calculator.GetNumVoxelsProcessed()) / static_cast<double>(total) : 0.0;
            const float fraction =
                static_cast<float>(std::min(1.0, calculator.GetFrameProgress() + within / frames));
            const float seconds = elapsed();
            progress.Show(fraction * 100.0f, seconds,
                          fraction > 0.0f ? seconds * (1.0f - fraction) / fraction : -1.0f, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        worker.join();
        if (calculated)
            progress.Show(100.0f, elapsed(), 0.0f, true);
    }
    std::signal(SIGINT, previousInt);

    const MaskStatsStatus status = calculator.GetMaskStatisticsStatus();
    if (status == MASK_STATS_STOPPED)
    {
        finish();
        return Fail("the measurement was stopped; nothing was written");
    }
    if (!calculated)
    {
        finish();
        return Fail("the measurement failed: a block of %s could not be read; nothing was written", path.c_str());
    }
    if (calculator.GetRecordCount() == 0)
    {
        finish();
        Say("No masks to measure in %s; nothing was written.\n", path.c_str());
        return 0;
    }
    const bool written = calculator.ExportResultsToCSV(output);
    finish();
    if (!written)
        return Fail("the table %s could not be written", output.c_str());
    Say("Wrote the mask statistics of %s to %s.\n", path.c_str(), output.c_str());
    return 0;
}

const std::vector<std::string> kMasksVerbs = {"export", "import", "export-tiff", "stats"};

int Masks(const CLI::App* command, const MasksArguments& arguments)
{
    const std::vector<std::string>& words = arguments.words;
    const std::string verb = words.size() > 1 ? words[1] : std::string();
    const bool job = verb == "export-tiff" || verb == "stats";
    if (!IsVerb(kMasksVerbs, verb))
    {
        if (verb.empty())
            return UsageError("masks", "masks needs a project and export, import, export-tiff or stats");
        return UsageError("masks", "unknown verb %s: export, import, export-tiff or stats", verb.c_str());
    }
    if (words.size() != (job ? 2u : 3u))
        return UsageError("masks", job ? "masks %s takes no file: it writes to -o" : "masks %s needs one table",
                          verb.c_str());
    static const std::vector<std::string> taken[] = {{"--experiment"},
                                                     {"--experiment", "-o", "--channels", "--box", "--no-masks",
                                                      "--stereology"},
                                                     {"--experiment", "-o", "--roi", "--stereology"}};
    const std::string option =
        OptionNotTaken(command, taken[verb == "export-tiff" ? 1 : verb == "stats" ? 2 : 0]);
    if (!option.empty())
        return UsageError("masks", "masks %s does not take %s", verb.c_str(), option.c_str());
    if (job && arguments.output.empty())
        return UsageError("masks", "masks %s needs -o %s", verb.c_str(), verb == "stats" ? "FILE.csv" : "DIR");
    if (verb == "export-tiff")
        return ExportTiff(arguments);
    if (verb == "stats")
        return MaskStatsCommand(arguments);
    std::string experiment = arguments.experiment;
    const std::string& path = words[0];
    const bool exporting = words[1] == "export";
    const std::string& table = words[2];
    if (const int refused = CheckProjectPath(path))
        return refused;
    std::error_code ec;
    if (!exporting && !stdfs::is_regular_file(table, ec))
        return Fail("%s does not exist", table.c_str());

    ProjectIO::Project project;
    std::string current;
    if (const int refused = OpenExperiment(path, project, experiment, current))
        return refused;
    ProjectIO::DBAccessor db = project.GetDBAccessor();

    bool done = false;
    size_t count = 0;
    if (exporting)
    {
        const std::vector<uint16_t> ids = MaskIds(project, experiment);
        count = ids.size();
        done = project.ExportMaskSettingsCSV(experiment, ids, table);
    }
    else
    {
        // The rows the import skipped are part of its outcome.
        WarningsToTerminal warnings;
        done = project.ImportMaskSettingsCSV(experiment, table);
        if (done)
            warnings.Tell();
    }
    if (db.HasDirectory(current))
        project.SetExperiment(current);
    // Closing writes the project's metadata archive.
    const int errorsBefore = g_errorsLogged;
    project.Close();
    if (!done)
        return Fail("the mask table %s could not be %s", table.c_str(), exporting ? "written" : "read");
    if (!exporting && g_errorsLogged != errorsBefore)
        return Fail("the project's metadata could not be saved");
    if (exporting)
        Say("Wrote %zu mask%s of experiment %s to %s.\n", count, count == 1 ? "" : "s", experiment.c_str(),
                    table.c_str());
    else
        Say("Read the masks of %s into experiment %s.\n", table.c_str(), experiment.c_str());
    return 0;
}
Command AddMasks(CLI::App& app)
{
    auto arguments = std::make_shared<MasksArguments>();
    CLI::App *command =
        app.add_subcommand("masks", "exchange an experiment's masks with tables and TIFF files, measure them");
    command->add_option("WORDS", arguments->words,
                        "the project, then export FILE.csv, import FILE.csv, export-tiff or stats")
        ->required();
    AddExperiment(command, arguments->experiment);
    command
        ->add_option("-o", arguments->output, "export-tiff: the folder to write into (it must exist); stats: the table")
        ->type_name("DIR|FILE.csv");
    const auto list = [](size_t count, const std::string& needs) {
        return Accepting(
            [count](const std::string& text) {
                std::vector<int> numbers;
                return ParseIntList(text, numbers) && (count == 0 || numbers.size() == count);
            },
            needs);
    };
    command
        ->add_option_function<std::string>(
            "--channels", [arguments](const std::string& text) { ParseIntList(text, arguments->channels); },
            "export-tiff: the image channels to write (DIR/Image)")
        ->check(list(0, "takes channel numbers separated by commas"))
        ->type_name("C,...");
    command
        ->add_option_function<std::string>(
            "--box", [arguments](const std::string& text) { ParseIntList(text, arguments->box); },
            "export-tiff: the first voxel and the size of the box written (default: the whole image)")
        ->check(list(6, "takes X,Y,Z,W,H,D"))
        ->type_name("X,Y,Z,W,H,D");
    command->add_flag("--no-masks", arguments->noMasks, "export-tiff: write no mask ids");
    command->add_flag("--stereology", arguments->stereology,
                      "export-tiff: write as 0 every mask that touches one of the box's three lower faces; stats: "
                      "leave those masks out");
    AddNumber(command, "--roi", arguments->roi, 0, INT32_MAX, "takes the number of a stored region",
              "stats: measure over stored region N of the experiment (default: the whole image)");
    command->footer(
        "masks PROJECT.orv export|import FILE.csv\n"
        "    write the names and colours of an experiment's masks to a table\n"
        "    (id,name,r,g,b), or read them from one.\n"
        "masks PROJECT.orv export-tiff -o DIR [--channels C,...] [--no-masks] [--box ...]\n"
        "    write the experiment's mask ids (DIR/Mask, 16-bit) and the listed image\n"
        "    channels (DIR/Image) as TIFF files named NAME_C-0_Z-00000.tiff (C-1 for the\n"
        "    image): one file per slice of the box, or per time point of a time series\n"
        "    with a page per slice. Exit status 0 only when every file was written.\n"
        "masks PROJECT.orv stats -o FILE.csv [--roi N]\n"
        "    measure every mask at every time point (volume, surface area, sphericity,\n"
        "    centroid and the intensities under it) and write the table. Ctrl-C stops\n"
        "    without writing (exit status 1).");
    return {command, [command, arguments] { return Masks(command, *arguments); }, kMasksVerbs, 1};
}
} // namespace OrvaneHost
