// `orvane annotations`: an experiment's annotations exchanged with files.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/countingpointmanager/annotationfiles.h"
#include "platform/dialogs/dialogs.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/project/project.h"

#include "commands.h"

namespace OrvaneHost
{
// --- annotations ------------------------------------------------------------------------

// One kind of annotation that `annotations` exchanges: the options it takes,
// a check of the files and options before the project opens, and the
// export and the import on the open project. Each returns 0, or the status
// after one line.
struct AnnotationRequest
{
    bool exporting = false;
    std::vector<std::string> files;
    std::set<std::string> options;
};

struct AnnotationKind
{
    const char* name;
    std::vector<std::string> options;
    int (*check)(const AnnotationRequest& request);
    int (*run)(const AnnotationRequest& request, ProjectIO::Project& project, const std::string& experiment);
};

// Skeleton files: the format from the extension.
int CheckSkeletonFiles(const AnnotationRequest& request)
{
    const bool adjacency = request.options.count("--adjacency") != 0;
    const bool vaa3d = request.options.count("--vaa3d") != 0;
    if (request.exporting)
    {
        if (request.files.size() != 1)
            return UsageError("annotations", "annotations export skeletons needs one file");
        const std::string extension = LowerExtension(request.files[0]);
        if (extension != ".swc" && extension != ".hoc" && extension != ".csv")
            return UsageError("annotations", "skeletons are exported to .swc, .hoc or .csv files, not %s",
                              request.files[0].c_str());
        if (vaa3d)
            return UsageError("annotations", "--vaa3d is an import option");
        if (adjacency && extension != ".csv")
            return UsageError("annotations", "--adjacency writes .csv tables, not %s", request.files[0].c_str());
        return 0;
    }
    if (adjacency)
        return UsageError("annotations", "--adjacency is an export option");
    if (request.files.empty())
        return UsageError("annotations", "annotations import skeletons needs at least one file");
    const std::string extension = LowerExtension(request.files[0]);
    for (const std::string& file : request.files)
    {
        const std::string own = LowerExtension(file);
        if (own != ".swc" && own != ".hoc")
            return UsageError("annotations", "skeletons are imported from .swc or .hoc files, not %s", file.c_str());
        if (own != extension)
            return UsageError("annotations", "the skeleton files of one import are all .swc or all .hoc");
    }
    if (vaa3d && (request.files.size() != 1 || extension != ".swc"))
        return UsageError("annotations", "--vaa3d imports one .swc file");
    std::error_code ec;
    for (const std::string& file : request.files)
        if (!stdfs::is_regular_file(file, ec))
            return Fail("%s does not exist", file.c_str());
    return 0;
}

// The files a skeleton export to first wrote (changed since started): one per
// tree for SWC (NAME00000.swc ...) and CSV (NAME.csv, "NAME (1).csv" ...),
// the file itself for HOC, a pair for the adjacency list.
std::vector<std::string> SkeletonFilesWritten(const std::string& first, const std::string& extension,
                                              const AnnotationRequest& request, stdfs::file_time_type started)
{
    std::vector<std::string> candidates;
    const std::string stem = first.size() >= 4 ? first.substr(0, first.size() - 4) : first;
    const stdfs::path base = stdfs::path(first).parent_path() / stdfs::path(first).stem();
    if (request.options.count("--adjacency"))
        candidates = {base.string() + "_adjacency.csv", base.string() + "_positions.csv"};
    else if (extension == ".hoc")
        candidates = {first};
    std::vector<std::string> written;
    std::error_code ec;
    const auto fresh = [&](const std::string& path) {
        return stdfs::is_regular_file(path, ec) && stdfs::last_write_time(path, ec) >= started && !ec;
    };
    for (const std::string& path : candidates)
        if (fresh(path))
            written.push_back(path);
    if (!candidates.empty())
        return written;
    char number[24];
    for (int i = 0;; ++i)
    {
        std::snprintf(number, sizeof(number), extension == ".swc" ? "%05d" : " (%d)", i);
        const std::string path =
            extension == ".swc" ? stem + number + first.substr(stem.size()) : i == 0 ? first : stem + number + ".csv";
        if (!fresh(path))
            break;
        written.push_back(path);
    }
    return written;
}

int RunSkeletonFiles(const AnnotationRequest& request, ProjectIO::Project& project, const std::string& experiment)
{
    // Files hold the engine's own convention: physical units, origin at the
    // volume's centre.
    const glm::vec3 dimensions(project.GetProjectDimensionsInUnitVoxels());
    project.SetCoordinateFrame(ProjectIO::CoordinateFrame(project.GetVoxelSize(), dimensions));
    const std::string& first = request.files[0];
    const std::string extension = LowerExtension(first);
    bool done = false;
    ForgetEngineError();
    // Files are named after the one given; what was written is told by name.
    const auto started = stdfs::file_time_type::clock::now() - std::chrono::seconds(2);
    {
        // The engine's lines would repeat the reason of the one line below.
        EngineLog quiet("/dev/null");
        if (!request.exporting && request.options.count("--vaa3d"))
            done = project.ImportSkeletonSWCFromVaa3D(experiment, first, dimensions);
        else if (!request.exporting && extension == ".swc")
            done = project.ImportSkeletonSWC(experiment, request.files);
        else if (!request.exporting)
            done = project.ImportSkeletonHOC(experiment, request.files);
        else if (request.options.count("--adjacency"))
            done = project.ExportAdjacencyListCSV(experiment, first);
        else if (extension == ".swc")
            done = project.ExportSkeletonSWC(experiment, first);
        else if (extension == ".hoc")
            done = project.ExportSkeletonHOC(experiment, first);
        else
            done = project.ExportSkeletonCSV(experiment, first);
    }
    if (!done)
        return Fail("the skeleton could not be %s%s", request.exporting ? "written" : "read", EngineReason().c_str());
    if (request.exporting)
    {
        const std::vector<std::string> written = SkeletonFilesWritten(first, extension, request, started);
        if (written.empty())
            Say("The skeleton of experiment %s has no nodes; nothing was written.\n", experiment.c_str());
        else if (written.size() <= 3)
        {
            std::string names;
            for (const std::string& name : written)
                names += (names.empty() ? "" : ", ") + name;
            Say("Wrote the skeleton of experiment %s to %s.\n", experiment.c_str(), names.c_str());
        }
        else
            Say("Wrote the skeleton of experiment %s to %s, one file per tree: %s to %s.\n", experiment.c_str(),
                Counted(written.size(), "file", "files").c_str(), written.front().c_str(), written.back().c_str());
    }
    else
        Say("Read %s into the skeleton of experiment %s: %s.\n",
            Counted(request.files.size(), "file", "files").c_str(), experiment.c_str(),
            Counted(static_cast<size_t>(std::max(0, project.GetNumberOfSkeletonNodes(experiment))), "node", "nodes")
                .c_str());
    return 0;
}

// Multivariate data: one comma-separated table in; there is no export.
int CheckMultivariateFiles(const AnnotationRequest& request)
{
    if (request.exporting)
        return UsageError("annotations", "multivariate data cannot be exported; import a .csv table");
    if (request.files.size() != 1)
        return UsageError("annotations", "annotations import multivariate needs one .csv file");
    if (LowerExtension(request.files[0]) != ".csv")
        return UsageError("annotations", "multivariate data is imported from a .csv file, not %s",
                          request.files[0].c_str());
    std::error_code ec;
    if (!stdfs::is_regular_file(request.files[0], ec))
        return Fail("%s does not exist", request.files[0].c_str());
    return 0;
}

int RunMultivariateFiles(const AnnotationRequest& request, ProjectIO::Project& project, const std::string& experiment)
{
    const std::string& file = request.files[0];
    bool done = false;
    ForgetEngineError();
    auto keeper = std::make_shared<NoticeKeeper>();
    {
        EngineLog quiet("/dev/null");
        const std::shared_ptr<Platform::IDialogProvider> previous = Platform::GetDialogProvider();
        Platform::SetDialogProvider(keeper);
        done = project.ImportMultivariateDataCSV(experiment, file);
        Platform::SetDialogProvider(previous);
    }
    if (!done)
        return Fail("the table could not be imported%s",
                    keeper->notice.empty() ? EngineReason().c_str() : (": " + keeper->notice).c_str());
    Say("Read %s of %s into the multivariate data of experiment %s.\n",
        Counted(static_cast<size_t>(std::max(0, project.GetNumberOfMVDPoints(experiment))), "row", "rows").c_str(),
        file.c_str(), experiment.c_str());
    return 0;
}

// Points in one file each way: counts, traces and onion series, their
// positions in the frame the options choose.
struct PointFiles
{
    const char* noun;
    std::vector<std::string> exports;
    std::vector<std::string> imports;
    bool (ProjectIO::Project::*dump)(const std::string&, const std::string&);
    bool (ProjectIO::Project::*dumpJSON)(const std::string&, const std::string&);
    bool (ProjectIO::Project::*ingest)(const std::string&, const std::string&);
    bool (ProjectIO::Project::*ingestJSON)(const std::string&, const std::string&);
    int (ProjectIO::Project::*count)(const std::string&);
    const char* unit;
    const char* units;
    // Marker files (counts only): voxels from the volume's corner.
    bool (ProjectIO::Project::*ingestMarker)(const std::string&, const std::string&, const glm::vec3&) = nullptr;
};

const PointFiles kCountFiles{"counting points", {".csv", ".json"}, {".csv", ".json", ".marker"},
                             &ProjectIO::Project::ExportCountCSV, &ProjectIO::Project::ExportCountJSON,
                             &ProjectIO::Project::ImportCountCSV, &ProjectIO::Project::ImportCountJSON,
                             &ProjectIO::Project::GetNumberOfCounts, "point", "points",
                             &ProjectIO::Project::ImportCountCSVFromVaa3D};
const PointFiles kTraceFiles{"traces", {".csv", ".json"}, {".csv", ".json"},
                             &ProjectIO::Project::ExportTraceCSV, &ProjectIO::Project::ExportTraceJSON,
                             &ProjectIO::Project::ImportTraceCSV, &ProjectIO::Project::ImportTraceJSON,
                             &ProjectIO::Project::GetNumberOfTraces, "trace point", "trace points"};
const PointFiles kOnionFiles{"onion series", {".csv"}, {".csv"},
                             &ProjectIO::Project::ExportOnionSeriesCSV, nullptr,
                             &ProjectIO::Project::ImportOnionSeriesCSV, nullptr,
                             &ProjectIO::Project::GetNumberOfOnionSeries, "series", "series"};

std::string Joined(const std::vector<std::string>& words)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

int CheckPointFiles(const PointFiles& kind, const AnnotationRequest& request)
{
    const char* way = request.exporting ? "export" : "import";
    if (request.files.size() != 1)
        return UsageError("annotations", "annotations %s of %s needs one file", way, kind.noun);
    const std::string& file = request.files[0];
    const std::vector<std::string>& formats = request.exporting ? kind.exports : kind.imports;
    const std::string extension = LowerExtension(file);
    if (std::find(formats.begin(), formats.end(), extension) == formats.end())
        return UsageError("annotations", "%s are %sed %s %s files, not %s", kind.noun, way,
                          request.exporting ? "to" : "from", Joined(formats).c_str(), file.c_str());
    if (request.options.count("--vaa3d") && (request.exporting || extension == ".json"))
        return UsageError("annotations", "--vaa3d imports a .csv or .marker file of markers");
    std::error_code ec;
    if (!request.exporting && !stdfs::is_regular_file(file, ec))
        return Fail("%s does not exist", file.c_str());
    return 0;
}

int RunPointFiles(const PointFiles& kind, const AnnotationRequest& request, ProjectIO::Project& project,
                  const std::string& experiment)
{
    ProjectIO::CoordinateFrame frame(project.GetVoxelSize(), glm::vec3(project.GetProjectDimensionsInUnitVoxels()));
    frame.SetOrigin(request.options.count("--origin=corner") ? ProjectIO::CoordinateFrame::BottomLeft
                                                             : ProjectIO::CoordinateFrame::Center);
    frame.SetUnits(request.options.count("--units=voxels") ? ProjectIO::CoordinateFrame::Voxels
                                                           : ProjectIO::CoordinateFrame::PhysicalUnits);
    project.SetCoordinateFrame(frame);
    const std::string& file = request.files[0];
    const std::string extension = LowerExtension(file);
    const bool json = extension == ".json";
    bool done = false;
    ForgetEngineError();
    try
    {
        // The engine's lines would repeat the reason of the one line below.
        EngineLog quiet("/dev/null");
        if (request.exporting)
            done = (project.*(json ? kind.dumpJSON : kind.dump))(experiment, file);
        else if (kind.ingestMarker && (extension == ".marker" || request.options.count("--vaa3d")))
            done = (project.*kind.ingestMarker)(experiment, file, glm::vec3(0.0f));
        else
            done = (project.*(json ? kind.ingestJSON : kind.ingest))(experiment, file);
    }
    catch (const std::exception& e)
    {
        const auto* at = dynamic_cast<const AnnotationFiles::LineNumber*>(&e);
        if (at)
            return Fail("%s line %d: %s; nothing was imported", file.c_str(), at->line, e.what());
        return Fail("%s: %s; nothing was imported", file.c_str(), e.what());
    }
    if (!done)
        return Fail("the %s could not be %s%s", kind.noun, request.exporting ? "written" : "read",
                    EngineReason().c_str());
    const int count = (project.*kind.count)(experiment);
    if (request.exporting)
        Say("Wrote the %s of experiment %s to %s: %s.\n", kind.noun, experiment.c_str(), file.c_str(),
            Counted(static_cast<size_t>(std::max(0, count)), kind.unit, kind.units).c_str());
    else
        Say("Read %s into the %s of experiment %s: %s.\n", file.c_str(), kind.noun, experiment.c_str(),
            Counted(static_cast<size_t>(std::max(0, count)), kind.unit, kind.units).c_str());
    return 0;
}

// Label texts: one .csv file either way.
int CheckLabelFiles(const AnnotationRequest& request)
{
    if (request.files.size() != 1)
        return UsageError("annotations", "annotations %s labels needs one .csv file",
                          request.exporting ? "export" : "import");
    if (LowerExtension(request.files[0]) != ".csv")
        return UsageError("annotations", "labels are exchanged as a .csv file, not %s", request.files[0].c_str());
    std::error_code ec;
    if (!request.exporting && !stdfs::is_regular_file(request.files[0], ec))
        return Fail("%s does not exist", request.files[0].c_str());
    return 0;
}

int RunLabelFiles(const AnnotationRequest& request, ProjectIO::Project& project, const std::string& experiment)
{
    const std::string& file = request.files[0];
    bool done = false;
    ForgetEngineError();
    {
        EngineLog quiet("/dev/null");
        done =
            request.exporting ? project.ExportLabelsCSV(experiment, file) : project.ImportLabelsCSV(experiment, file);
    }
    if (!done)
        return Fail("the labels could not be %s%s", request.exporting ? "written" : "read", EngineReason().c_str());
    const size_t texts = project.GetLabels(experiment).size();
    if (request.exporting)
        Say("Wrote %s of experiment %s to %s.\n", Counted(texts, "label text", "label texts").c_str(),
            experiment.c_str(), file.c_str());
    else
        Say("Read %s into the label texts of experiment %s: %s.\n", file.c_str(), experiment.c_str(),
            Counted(texts, "text", "texts").c_str());
    return 0;
}

// Measurements: distances as .csv, distances and angles as .json.
int CheckMeasurementFiles(const AnnotationRequest& request)
{
    if (request.files.size() != 1)
        return UsageError("annotations", "annotations %s measurements needs one .csv or .json file",
                    request.exporting ? "export" : "import");
    const std::string extension = LowerExtension(request.files[0]);
    if (extension != ".csv" && extension != ".json")
        return UsageError("annotations", "measurements are exchanged as .csv or .json files, not %s",
                          request.files[0].c_str());
    std::error_code ec;
    if (!request.exporting && !stdfs::is_regular_file(request.files[0], ec))
        return Fail("%s does not exist", request.files[0].c_str());
    return 0;
}

int RunMeasurementFiles(const AnnotationRequest& request, ProjectIO::Project& project, const std::string& experiment)
{
    // Files hold the engine's own convention: physical units, origin at the
    // volume's centre.
    project.SetCoordinateFrame(
        ProjectIO::CoordinateFrame(project.GetVoxelSize(), glm::vec3(project.GetProjectDimensionsInUnitVoxels())));
    const std::string& file = request.files[0];
    const bool json = LowerExtension(file) == ".json";
    bool done = false;
    ForgetEngineError();
    {
        EngineLog quiet("/dev/null");
        if (request.exporting)
            done =
                json ? project.ExportMeasurementJSON(experiment, file) : project.ExportMeasurementCSV(experiment, file);
        else
            done =
                json ? project.ImportMeasurementJSON(experiment, file) : project.ImportMeasurementCSV(experiment, file);
    }
    if (!done)
        return Fail("the measurements could not be %s%s", request.exporting ? "written" : "read",
                    EngineReason().c_str());
    if (request.exporting)
        Say("Wrote the measurements of experiment %s to %s.\n", experiment.c_str(), file.c_str());
    else
        Say("Read %s into the measurements of experiment %s: %s.\n", file.c_str(), experiment.c_str(),
            Counted(static_cast<size_t>(std::max(0, project.GetNumberOfMeasurements(experiment))), "measurement",
                    "measurements")
                .c_str());
    return 0;
}

const std::vector<AnnotationKind>& AnnotationKinds()
{
    static const std::vector<std::string> frameOptions = {"--origin=centre", "--origin=corner", "--units=physical",
                                                          "--units=voxels"};
    static const std::vector<AnnotationKind> kinds = {
        {"skeletons", {"--adjacency", "--vaa3d"}, &CheckSkeletonFiles, &RunSkeletonFiles},
        {"multivariate", {}, &CheckMultivariateFiles, &RunMultivariateFiles},
        {"counts", [] {
             std::vector<std::string> options = frameOptions;
             options.push_back("--vaa3d");
             return options;
         }(),
         [](const AnnotationRequest& r) { return CheckPointFiles(kCountFiles, r); },
         [](const AnnotationRequest& r, ProjectIO::Project& p, const std::string& e) {
             return RunPointFiles(kCountFiles, r, p, e);
         }},
        {"traces", frameOptions, [](const AnnotationRequest& r) { return CheckPointFiles(kTraceFiles, r); },
         [](const AnnotationRequest& r, ProjectIO::Project& p, const std::string& e) {
             return RunPointFiles(kTraceFiles, r, p, e);
         }},
        {"onion", frameOptions, [](const AnnotationRequest& r) { return CheckPointFiles(kOnionFiles, r); },
         [](const AnnotationRequest& r, ProjectIO::Project& p, const std::string& e) {
             return RunPointFiles(kOnionFiles, r, p, e);
         }},
        {"labels", {}, &CheckLabelFiles, &RunLabelFiles},
        {"measurements", {}, &CheckMeasurementFiles, &RunMeasurementFiles},
    };
    return kinds;
}

// What the command line of annotations gave.
struct AnnotationsArguments
{
    std::vector<std::string> words;
    std::string experiment;
    std::string origin;
    std::string units;
    bool vaa3d = false;
    bool adjacency = false;
};

const std::vector<std::string> kAnnotationsVerbs = {"export", "import"};

int Annotations(const AnnotationsArguments& arguments)
{
    std::string experiment = arguments.experiment;
    const std::vector<std::string>& rest = arguments.words;
    AnnotationRequest request;
    // Options with a value are kept as "--name=value".
    if (!arguments.origin.empty())
        request.options.insert("--origin=" + arguments.origin);
    if (!arguments.units.empty())
        request.options.insert("--units=" + arguments.units);
    if (arguments.vaa3d)
        request.options.insert("--vaa3d");
    if (arguments.adjacency)
        request.options.insert("--adjacency");
    if (rest.size() < 4 || !IsVerb(kAnnotationsVerbs, rest[1]))
        return UsageError("annotations", "annotations needs a project, export or import, a kind and a file");
    const std::string& path = rest[0];
    request.exporting = rest[1] == "export";
    request.files.assign(rest.begin() + 3, rest.end());
    const AnnotationKind* kind = nullptr;
    for (const AnnotationKind& candidate : AnnotationKinds())
        if (rest[2] == candidate.name)
            kind = &candidate;
    if (!kind)
    {
        std::vector<std::string> names;
        for (const AnnotationKind& candidate : AnnotationKinds())
            names.push_back(candidate.name);
        return UsageError("annotations", "unknown kind of annotation %s: %s", rest[2].c_str(), Joined(names).c_str());
    }
    for (const std::string& option : request.options)
        if (std::find(kind->options.begin(), kind->options.end(), option) == kind->options.end())
            return UsageError("annotations", "annotations %s %s does not take %s", rest[1].c_str(), rest[2].c_str(),
                              option.substr(0, option.find('=')).c_str());
    if (const int refused = kind->check(request))
        return refused;
    if (const int refused = CheckProjectPath(path))
        return refused;

    ProjectIO::Project project;
    std::string current;
    if (const int refused = OpenExperiment(path, project, experiment, current))
        return refused;
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    const int status = kind->run(request, project, experiment);
    if (db.HasDirectory(current))
        project.SetExperiment(current);
    // Closing writes the project's metadata archive.
    const int errorsBefore = g_errorsLogged;
    project.Close();
    if (status == 0 && !request.exporting && g_errorsLogged != errorsBefore)
        return Fail("the project's metadata could not be saved");
    return status;
}
Command AddAnnotations(CLI::App& app)
{
    auto arguments = std::make_shared<AnnotationsArguments>();
    CLI::App *command =
        app.add_subcommand("annotations", "exchange an experiment's annotations with other programs' files");
    command->add_option("WORDS", arguments->words,
                        "the project, the way, the kind (skeletons, multivariate, counts, traces, onion, labels, "
                        "measurements) and the files")
        ->required();
    AddExperiment(command, arguments->experiment);
    command->add_option("--origin", arguments->origin,
                        "counts, traces, onion: positions from the volume's centre (default) or corner")
        ->check(Accepting([](const std::string& text) { return text == "centre" || text == "corner"; },
                          "is centre or corner"))
        ->type_name("centre|corner");
    command->add_option("--units", arguments->units, "counts, traces, onion: physical units (default) or voxels")
        ->check(Accepting([](const std::string& text) { return text == "physical" || text == "voxels"; },
                          "is physical or voxels"))
        ->type_name("physical|voxels");
    command->add_flag("--vaa3d", arguments->vaa3d,
                      "import skeletons: one SWC file in Vaa3D's convention; import counts: a .csv or .marker file "
                      "of markers in voxels from the volume's corner");
    command->add_flag("--adjacency", arguments->adjacency,
                      "export skeletons: FILE_adjacency.csv and FILE_positions.csv instead of FILE.csv");
    command->footer(
        "NAME is the project's current experiment unless given. An import that reads\n"
        "nothing from its file is refused; a refused import changes nothing.\n"
        "skeletons     export to FILE.swc (one file per connected part, FILE00000.swc,\n"
        "              ...), FILE.hoc (NEURON) or FILE.csv (FILE.csv, FILE (1).csv, ...);\n"
        "              import replaces the skeleton with one or more .swc or .hoc files.\n"
        "              Positions are in the project's physical units, origin at the\n"
        "              volume's centre.\n"
        "multivariate  import one FILE.csv table (plotted beside the volume).\n"
        "counts        counting points to or from FILE.csv or FILE.json, or imported\n"
        "              from a FILE.marker.\n"
        "traces        FILE.csv or FILE.json.\n"
        "onion         onion series in FILE.csv.\n"
        "              Positions of counts, traces and onion series are in the frame\n"
        "              --origin and --units choose; an import replaces the experiment's\n"
        "              points of that kind.\n"
        "labels        the texts users can place, one a line in FILE.csv; import adds\n"
        "              the texts not there yet, placed labels stay.\n"
        "measurements  export to FILE.csv (distances) or FILE.json (distances and\n"
        "              angles); import replaces them from such a file.");
    return {command, [arguments] { return Annotations(*arguments); }, kAnnotationsVerbs, 1};
}
} // namespace OrvaneHost
