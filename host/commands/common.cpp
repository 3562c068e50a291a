// What the commands share: the terminal, the engine's log, the option parsers and the opening of a project.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <sys/stat.h>

#include "datalibraries/volumelibrary/volumelibrary.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/directorydescription/directorydescription.h"
#include "foundation/voxels/conversion/live/liveprojectbuilder.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "foundation/voxels/masks/maskstatscalculator.h"
#include "projectfileio/project/maskfile.h"
#include "projectfileio/project/maskoctreereader.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/readers/bossdb/bossdbreader.h"
#include "foundation/voxels/readers/czi/czireader.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/readers/filters/filterreaders.h"
#include "foundation/voxels/readers/imaris/hdf5reader.h"
#include "foundation/voxels/readers/lif/lifreader.h"
#include "foundation/voxels/readers/nd2/nd2reader.h"
#include "foundation/voxels/readers/olympus/olympusreader.h"
#include "foundation/voxels/readers/slidebook/iiireader.h"
#include "foundation/voxels/readers/tcf/tcfreader.h"
#include "foundation/voxels/readers/zarr/zarrreader.h"
#include "projectfileio/zarr/projectimplzarr.h"
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/scene/combinedvolumereader.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "capture/imagewriters/imagewriters.h"
#include "configsettings/configmanager.h"
#include "engine/ovapplication.h"
#include "qxframework/qxvr/nullvr.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "vrselector/vrselector.h"
#include "menustates/menustatemachine.h"
#include "toolchain/toolchain.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/itransformation.h"
#include "qxframework/qxcamera.h"
#include "projects/voxelproject/voxelproject.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/molecules/moleculardownloader.h"
#include "foundation/molecules/pdbmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/keys.h"
#include "logging/logging.h"
#include "orvbuildinfo.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "foundation/countingpointmanager/annotationfiles.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "platform/dialogs/dialogs.h"
#include "platform/filedialog/filedialog.h"
#include "qxframework/qxtimer.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"

#include "commands.h"

namespace OrvaneHost
{
const char* kUsage =
    "Usage: orvane <command> [options]\n"
    "\n"
    "Commands:\n"
    "  convert INPUT... -o OUT.orv [--ram-limit BYTES] [--series N]\n"
    "          [--channel-key K [--channels C,...]] [--image ri|fl]\n"
    "          [--volume N]\n"
    "               convert images into a project. INPUT is one file (TIFF,\n"
    "               PNG, JPEG, BMP, DICOM, NIfTI, NRRD, MRC, Imaris .ims,\n"
    "               Tomocube .tcf, Zeiss .czi, Leica .lif, or, with the\n"
    "               maker's reading library installed, Nikon .nd2, Olympus\n"
    "               .oir and .vsi, 3i SlideBook .sld and .sldy) or a folder:\n"
    "               the import takes the file's series from its folder (files\n"
    "               named alike, ordered by the numbers in their names; for\n"
    "               DICOM the file's series by instance number) and prints\n"
    "               what it found before converting. Several files are planes\n"
    "               in the order given. The metadata archive OUT.ovm, the\n"
    "               conversion log log.txt and the engine's messages OUT.log\n"
    "               go beside OUT.orv. Input that cannot be read whole fails\n"
    "               the conversion.\n"
    "               --ram-limit caps the memory the conversion plans with\n"
    "               (default: half the available memory).\n"
    "               --series N converts DICOM series N of the file's study.\n"
    "               --channel-key K splits the series into channels by the\n"
    "               K-th number in the names (0 for the first) and merges\n"
    "               them (at most 4); --channels keeps those listed.\n"
    "               --image chooses the refractive-index (ri) or the\n"
    "               fluorescence (fl) image of a TCF file that holds both;\n"
    "               without it such a file is refused.\n"
    "               --volume N converts capture N of a SlideBook file\n"
    "               (default 0; orvane info lists them).\n"
    "  convert STORE -o OUT.orv [--ram-limit BYTES]\n"
    "               convert an OME-Zarr image: STORE is its store folder, the\n"
    "               folder's .zattrs or zarr.json, or an http://, https:// or\n"
    "               s3://BUCKET/PREFIX address (s3Endpoint, credentials from\n"
    "               AWS_ACCESS_KEY_ID or ~/.aws/credentials); channels after\n"
    "               the first four are left out\n"
    "  convert bossdb://COLLECTION/EXPERIMENT/CHANNEL --offset X,Y,Z\n"
    "          --size X,Y,Z -o OUT.orv\n"
    "               convert a region of a BossDB channel (the service is the\n"
    "               setting bossdbBaseUrl, the token ORVANE_BOSSDB_TOKEN or\n"
    "               bossdbAccessToken)\n"
    "  info bossdb://[COLLECTION[/EXPERIMENT[/CHANNEL]]]\n"
    "               list a BossDB catalogue's next level, or print a\n"
    "               channel's bit depth, size, voxel size and unit\n"
    "  info PROJECT.orv | FILE.ims | STORE.zarr | FOLDER/DESCRIPTION.json\n"
    "       [--annotations]\n"
    "               print a project's size, data type, channels, time points,\n"
    "               block size, levels, voxel size, whether an orientation is\n"
    "               stored, and status; an Imaris file, an\n"
    "               OME-Zarr store or pointer folder and a MouseLight folder\n"
    "               (through its JSON description) are read in place;\n"
    "               --annotations\n"
    "               adds, per experiment, its counting points, onion series,\n"
    "               trace points, measurements, labels, skeleton nodes,\n"
    "               multivariate data points and meshes with their sizes\n"
    "  info INPUT [--image ri|fl] [--volume N]\n"
    "               (INPUT may be an OME-Zarr http://, https:// or s3://\n"
    "               address) print what the reader of an image that is not a\n"
    "               project\n"
    "               reports: size, data type, channels with their names, time\n"
    "               points, levels, voxel size and unit; the captures of a\n"
    "               SlideBook file\n"
    "  masks PROJECT.orv export|import FILE.csv [--experiment NAME]\n"
    "               write the names and colours of an experiment's masks to a\n"
    "               table (id,name,r,g,b), or read them from one; NAME is the\n"
    "               project's current experiment unless given\n"
    "  masks PROJECT.orv export-tiff -o DIR [--channels C,...] [--no-masks]\n"
    "        [--box X,Y,Z,W,H,D] [--stereology] [--experiment NAME]\n"
    "               write the experiment's mask ids (DIR/Mask, 16-bit) and the\n"
    "               listed image channels (DIR/Image) as TIFF files named\n"
    "               NAME_C-0_Z-00000.tiff (C-1 for the image): one file per\n"
    "               slice of the box, or per time point of a time series with\n"
    "               a page per slice. DIR must exist. --box takes the first\n"
    "               voxel and the size (default: the whole image);\n"
    "               --stereology writes as 0 every mask that touches one of\n"
    "               the box's three lower faces. Exit status 0 only when\n"
    "               every file was written.\n"
    "  masks PROJECT.orv stats -o FILE.csv [--roi N] [--experiment NAME]\n"
    "        [--stereology]\n"
    "               measure every mask at every time point (volume, surface\n"
    "               area, sphericity, centroid and the intensities under it)\n"
    "               over the whole image or stored region N of the\n"
    "               experiment, and write the table. --stereology leaves out\n"
    "               the masks that touch one of the box's three lower faces.\n"
    "               Ctrl-C stops without writing (exit status 1).\n"
    "  annotations PROJECT.orv export|import KIND FILE... [--experiment NAME]\n"
    "        [--origin centre|corner] [--units physical|voxels] [--vaa3d]\n"
    "               exchange an experiment's annotations with other\n"
    "               programs; NAME is the project's current experiment\n"
    "               unless given. KIND skeletons: export to FILE.swc (one\n"
    "               file per connected part, FILE00000.swc, ...), FILE.hoc\n"
    "               (NEURON) or FILE.csv (FILE.csv, FILE (1).csv, ...; with\n"
    "               --adjacency FILE_adjacency.csv and FILE_positions.csv\n"
    "               instead); import replaces the skeleton with one or more\n"
    "               .swc or .hoc files, or with --vaa3d one SWC file in\n"
    "               Vaa3D's convention. Positions are in the project's\n"
    "               physical units, origin at the volume's centre. A file\n"
    "               that cannot be read changes nothing. KIND multivariate:\n"
    "               import one FILE.csv table (plotted beside the volume);\n"
    "               a refused table changes nothing. KIND counts: counting\n"
    "               points to or from FILE.csv or FILE.json, or imported\n"
    "               from a FILE.marker (or a .csv with --vaa3d) of\n"
    "               markers in voxels from the volume's corner; KIND\n"
    "               traces: FILE.csv or FILE.json; KIND onion: onion\n"
    "               series in FILE.csv. Their positions are in the frame\n"
    "               --origin and --units choose (default centre and\n"
    "               physical); an import replaces the experiment's points\n"
    "               of that kind, or changes nothing when the file is\n"
    "               refused. KIND labels: the texts users can place, one\n"
    "               a line in FILE.csv; import adds the texts not there\n"
    "               yet, placed labels stay. KIND measurements: export\n"
    "               to FILE.csv (distances) or FILE.json (distances and\n"
    "               angles); import replaces them from such a file.\n"
    "  mesh PROJECT.orv from-masks [--level N] [--smoothness N] [--components]\n"
    "       [--simplify] [--by-intensity] [--channel C] [--mask ID]\n"
    "               surfaces of the project's masks (or of its label values\n"
    "               with --by-intensity), one mesh per mask id or per\n"
    "               connected component, made at tree level N (default: the\n"
    "               finest) and saved into the project; prints each new mesh\n"
    "               with its vertex and triangle counts. Needs a display.\n"
    "  mesh PROJECT.orv import FILE... [--experiment NAME]\n"
    "               store mesh files (.obj with its .mtl and images, .fbx,\n"
    "               .glb, .stp or .step, .ng) as meshes named after the\n"
    "               files; prints each file with whether it was stored\n"
    "  mesh PROJECT.orv export FOLDER [--experiment NAME] [MESH...]\n"
    "               write every mesh (or those named) as FOLDER/STEM.obj\n"
    "               with STEM.mtl and, for textured meshes, STEM.png\n"
    "  mesh PROJECT.orv list [--experiment NAME]\n"
    "               list an experiment's stored meshes, one a line: name,\n"
    "               vertex count, triangle count and colour as r g b (0 to\n"
    "               255); NAME is the project's current experiment unless\n"
    "               given\n"
    "  molecules PROJECT.orv add FILE.pdb|FILE.cif|--id ID [--experiment NAME]\n"
    "               put a molecule into an experiment, shown beside the\n"
    "               volume: a PDB (.pdb, .ent, .brk) or mmCIF (.cif) file, or\n"
    "               a structure downloaded from the Protein Data Bank by its\n"
    "               identifier (setting pdbDownloadUrl). Its name is the\n"
    "               file's stem or the identifier in capitals; the parsed\n"
    "               molecule is kept as NAME.bin in the program data folder\n"
    "               and stored in the project. A failure changes nothing.\n"
    "  molecules PROJECT.orv list|remove NAME [--experiment NAME]\n"
    "               list an experiment's molecules, or take one out\n"
    "  library      list the projects of this machine's volume library\n"
    "  view [INPUT_OR_PROJECT] [--quit-after FRAMES] [--vr-script FILE]\n"
    "       [LOOK OPTIONS]\n"
    "               without an input, show the main menu over this machine's\n"
    "               volume library, where the mouse opens a project;\n"
    "               else show a project in a window: the mouse and the W, A, S, D\n"
    "               and arrow keys move the view, Escape closes; Control shows\n"
    "               and hides the visualisation menu, keypad 4/6, 2/8 and 1/7\n"
    "               turn the volume about its x, y and z axes, comma and full\n"
    "               stop step back and forward through a time series. An input that\n"
    "               is not a project is converted first, to INPUT's name with\n"
    "               .orv beside it (a project already there is opened).\n"
    "               --quit-after presses Escape after that many frames.\n"
    "               --vr-script drives the session with the scripted headset\n"
    "               from FILE (JSON Lines: head and hand poses, touches,\n"
    "               presses and axes by frame), shown in the window.\n"
    "  render PROJECT -o SHOT.png [--size WxH] [--scheme N] [--view SIDE]\n"
    "         [--frames N] [--wait SECONDS] [--scale-bar] [--level N]\n"
    "         [--background COLOR] [LOOK OPTIONS]\n"
    "               draw a project without showing a window and write the\n"
    "               picture as a PNG (default size 800x600). Frames are drawn\n"
    "               until every block the view needs is loaded, at most\n"
    "               --wait seconds (default 300; 0 draws one frame): when the\n"
    "               wait ends first the picture is still written, the missing\n"
    "               blocks are named and the status is 1. --frames draws\n"
    "               exactly N frames instead. --scheme N draws with render\n"
    "               scheme N; --view front|back|left|right|top|bottom puts\n"
    "               the camera on that side of the volume with a narrow view,\n"
    "               close to an orthographic one (front looks along the\n"
    "               volume's +y, top down its -z; the volume's +z, or +y for\n"
    "               top and bottom, is up in the picture). --scale-bar draws\n"
    "               a scale bar near the lower-left corner, labelled in the\n"
    "               project's physical unit (voxels when none is known).\n"
    "               --level N draws every block of tree level N (0 the\n"
    "               coarsest, up to the project's pyramid height) and\n"
    "               nothing finer or coarser. The volume is drawn on a\n"
    "               plain black background (view draws on it too), or on\n"
    "               --background COLOR (#RRGGBB, or black, white, grey);\n"
    "               a sky box chosen in the settings is kept when no\n"
    "               --background is given.\n"
    "  Look options of view and render, for this run only (nothing is saved):\n"
    "    --auto-window     set the window from the drawn blocks' histogram\n"
    "                      (the darkest 30 % of the non-zero samples black,\n"
    "                      and a background of noise or air that stands\n"
    "                      apart from the object; the brightest sample\n"
    "                      white)\n"
    "    --auto-threshold  set the threshold from that histogram\n"
    "    --option NAME     switch a render option on, for example\n"
    "                      MAXPROJECTION (maximum intensity) or EMISSION;\n"
    "                      one the render lacks is refused with its list\n"
    "               What a project shows first: the window and render\n"
    "               settings stored in it. A new project holds what its\n"
    "               source suggests (a DICOM series its window and the\n"
    "               absorption model); without a stored window the window\n"
    "               is set automatically, as --auto-window does, before the\n"
    "               first picture is shown or written.\n"
    "  live OUT.orv --folder DIR --files-per-image N\n"
    "               grow a project while an acquisition writes TIFF files\n"
    "               into DIR, N files (channels, 1 to 4) per time point; the\n"
    "               sorted file names give the order. A file is taken once\n"
    "               its size and time stamp stayed the same for 200 ms.\n"
    "               When the conversion falls behind, the time points in\n"
    "               between repeat the one before (dropped frames). OUT is\n"
    "               made empty when absent. Each new time point is printed;\n"
    "               Ctrl-C stops and leaves a valid project.\n"
    "  combine A.orv B.orv -o OUT.orv [--stitch]\n"
    "               resample two projects, A current and B attached, placed\n"
    "               as the scene places them, onto one grid that covers both\n"
    "               and convert it into a new project: A's channels, then\n"
    "               B's, or with --stitch shared channels where the brighter\n"
    "               sample wins. Needs an X display, as render does. The\n"
    "               projects' voxels must be of one size and unit.\n"
    "  voxel-size PROJECT.orv X,Y,Z [m|cm|mm|um|nm]\n"
    "               set the size of one voxel (and its unit) of a project\n"
    "               whose source gave none or a wrong one; measurements and\n"
    "               the picture follow it\n"
    "  pack PROJECT -o ARCHIVE\n"
    "               pack a project with its metadata, masks and meshes into\n"
    "               one archive (the project joins the library if needed)\n"
    "  unpack ARCHIVE [-o FOLDER]\n"
    "               unpack a project archive (default: into a folder named\n"
    "               after the archive) and print the project's path\n"
    "\n"
    "Options:\n"
    "  --version    print the build number and source revision\n"
    "  --help       print this text\n";

// --- Terminal output ---------------------------------------------------------------

std::mutex g_outputMutex;
bool g_progressShown = false;
// Info messages are the engine's chatter; warnings and errors are shown.
bool g_showInfo = true;
// Error messages the engine has logged so far, from any thread.
std::atomic<int> g_errorsLogged{0};
// The command's own lines. While the engine's log is diverted (see
// EngineLog) these are the terminal and standard output and error are the log.
FILE* g_out = stdout;
FILE* g_err = stderr;
// The first error the engine reported since the last ForgetEngineError: the
// reason a failing step gives.
std::string g_engineError;
// Ends every failure line: where the details are.
std::string g_failNote;

// Clears a progress bar drawn on the terminal's last line.
void ClearProgressLocked()
{
    if (g_progressShown)
    {
        std::fputs("\r\033[K", g_err);
        g_progressShown = false;
    }
}

// The engine's log goes to standard error. Print hands a message over in
// pieces (prefix, text, line break) from the thread that logs it.

void LogToStderr(const char* format, va_list args)
{
    if (std::strcmp(format, "E: ") == 0)
        ++g_errorsLogged;
    thread_local bool skipping = false;
    thread_local bool inError = false;
    thread_local std::string error;
    if (!g_showInfo && std::strcmp(format, "I: ") == 0)
        skipping = true;
    if (skipping)
    {
        if (std::strcmp(format, "\n") == 0)
            skipping = false;
        return;
    }
    std::lock_guard<std::mutex> lock(g_outputMutex);
    if (std::strcmp(format, "E: ") == 0)
    {
        inError = true;
        error.clear();
    }
    else if (inError && std::strcmp(format, "\n") == 0)
    {
        inError = false;
        if (g_engineError.empty())
            g_engineError = error;
    }
    else if (inError)
    {
        va_list copy;
        va_copy(copy, args);
        char text[1024];
        std::vsnprintf(text, sizeof(text), format, copy);
        va_end(copy);
        error += text;
    }
    if (g_err == stderr)
        ClearProgressLocked();
    std::vfprintf(stderr, format, args);
}

std::string TakeEngineError()
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    std::string error = g_engineError;
    // One line: the engine may spread a message over several.
    std::replace(error.begin(), error.end(), '\n', ' ');
    while (!error.empty() && (error.back() == ' ' || error.back() == '.'))
        error.pop_back();
    return error;
}

void ForgetEngineError()
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    g_engineError.clear();
}

std::string EngineReason(const std::string& already)
{
    const std::string error = TakeEngineError();
    if (error.empty() || (!already.empty() && error.find(already) != std::string::npos))
        return std::string();
    return ": " + error;
}

void Fail(const char* format, ...) ORV_PRINTF(1, 2);
void Fail(const char* format, ...)
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    ClearProgressLocked();
    va_list args;
    va_start(args, format);
    std::fputs("orvane: ", g_err);
    std::vfprintf(g_err, format, args);
    std::fputs(g_failNote.c_str(), g_err);
    std::fputc('\n', g_err);
    std::fflush(g_err);
    va_end(args);
}

std::string Duration(float seconds)
{
    if (!(seconds >= 0.0f) || seconds > 359999.0f)
        return "--:--";
    const long s = static_cast<long>(seconds + 0.5f);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof(text), "%ld:%02ld", s / 60, s % 60);
    return text;
}

bool ParseBytes(const char* text, uint64_t& value)
{
    if (text == nullptr || *text == '\0' || !std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed == 0)
        return false;
    value = parsed;
    return true;
}

// A whole number of at most max, written in decimal digits only.
bool ParseNumber(const char* text, long long max, long long& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    for (const char* c = text; *c != '\0'; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return false;
    errno = 0;
    const long long parsed = std::strtoll(text, nullptr, 10);
    if (errno != 0 || parsed > max)
        return false;
    value = parsed;
    return true;
}

// "0,2,3" -> {0, 2, 3}, each number at most max.
bool ParseList(const char* text, std::vector<int>& values, long long max)
{
    std::string item;
    const std::string all = text == nullptr ? std::string() : std::string(text) + ",";
    for (char c : all)
    {
        if (c != ',')
        {
            item += c;
            continue;
        }
        long long value = 0;
        if (!ParseNumber(item.c_str(), max, value))
            return false;
        values.push_back(static_cast<int>(value));
        item.clear();
    }
    return !values.empty();
}

// The library's resources and the user's settings, where the service and
// its token are configured.
void LoadSettings()
{
    const LoggingFuncType previous = LoggingFunc;
    LoggingFunc = nullptr;
    {
        ovApplication app;
        app.SetupFileSystem();
    }
    LoggingFunc = previous;
}

// "\xB5m" (Latin-1) as UTF-8 for the terminal.
std::string UnitText(const std::string& unit)
{
    std::string text;
    for (unsigned char c : unit)
    {
        if (c < 0x80)
            text += static_cast<char>(c);
        else
        {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// Reads "X,Y,Z" of numbers at or above 0.
bool ParseVector(const char* text, glm::ivec3& value)
{
    std::vector<int> numbers;
    if (!ParseList(text, numbers, 0x7FFFFFFF) || numbers.size() != 3)
        return false;
    value = glm::ivec3(numbers[0], numbers[1], numbers[2]);
    return true;
}

const char* StatusText(ProjectIO::ProjectStatus status)
{
    switch (status)
    {
        case ProjectIO::PS_VALID: return "valid";
        case ProjectIO::PS_CONVERSION_DONE: return "conversion finished";
        case ProjectIO::PS_CONVERTING: return "being converted";
        case ProjectIO::PS_CONVERSION_WAS_INTERRUPTED: return "incomplete (the conversion was interrupted)";
        case ProjectIO::PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANE:
            return "made by a newer version of Orvane";
        default: return "invalid";
    }
}

// --- commands on one experiment of a project ----------------------------------------------

// The words after the command, and the name given with --experiment; 0, or
// the usage status after one line.
int ExperimentArguments(int argc, char** argv, std::vector<std::string>& words, std::string& experiment)
{
    for (int i = 2; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--experiment") == 0)
        {
            if (i + 1 >= argc)
                return Fail("--experiment needs a name\n\n%s", kUsage), 2;
            experiment = argv[++i];
        }
        else
            words.push_back(argv[i]);
    }
    return 0;
}

// 0 when path names a standard project, else the status after one line.
int CheckProjectPath(const std::string& path)
{
    std::error_code ec;
    if (!stdfs::exists(path, ec))
        return Fail("%s does not exist", path.c_str()), 1;
    if (ProjectIO::GetProjectType(path) != ProjectIO::STANDARD)
        return Fail("%s is not an Orvane project", path.c_str()), 1;
    return 0;
}

// Opens the project and settles the experiment: the one given, else the
// project's current one (current receives it). 0 when both are there, else
// the status after one line, with the project closed.
int OpenExperiment(const std::string& path, ProjectIO::Project& project, std::string& experiment,
                   std::string& current)
{
    g_showInfo = false;
    project = ProjectIO::OpenProject(path);
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    if (project.GetStatus() != ProjectIO::PS_VALID || !db.IsOpen())
    {
        project.Close();
        return Fail("%s cannot be opened", path.c_str()), 1;
    }
    current = project.GetCurrentExperiment();
    if (experiment.empty())
        experiment = db.HasDirectory(current) ? current : "default";
    if (!db.HasDirectory(experiment))
    {
        project.Close();
        return Fail("%s has no experiment \"%s\"", path.c_str(), experiment.c_str()), 1;
    }
    return 0;
}

// The library reads the build number and revision from "buildInfo.txt" in its
// resource archive; the texts compiled into this command stand in only for
// what the archive does not give.
int PrintVersion()
{
    std::string build;
    std::string revision;
    const LoggingFuncType previous = LoggingFunc;
    LoggingFunc = nullptr;
    {
        ovApplication app;
        app.SetupFileSystem();
        build = app.GetBuildNumber();
        revision = app.GetGitDescribe();
    }
    LoggingFunc = previous;
    if (build.empty())
        build = ORV_BUILD_NUMBER;
    if (revision.empty())
        revision = ORV_GIT_DESCRIBE;
    std::printf("Orvane build %s (revision %s)\n", build.c_str(), revision.c_str());
    return 0;
}

// A volume block and its texture are buffers of hundreds of megabytes, and
// where the kernel gives huge pages only on request every 4 KiB page of them
// costs a fault of its own: on a virtual machine that is most of a large
// project's first picture. glibc asks for huge pages for its large
// allocations (the graphics driver's textures among them) only when told
// so at start, so the drawing commands start once more with that said. A
// user's own glibc.malloc.hugetlb, any value, is kept.
void StartWithHugePages(char** argv)
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.hugetlb") != nullptr)
        return;
    std::ifstream modeFile("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string mode;
    if (!std::getline(modeFile, mode) || mode.find("[madvise]") == std::string::npos)
        return;
    const std::string previous = tunables != nullptr ? tunables : "";
    const std::string value = previous.empty() ? "glibc.malloc.hugetlb=1" : previous + ":glibc.malloc.hugetlb=1";
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    std::fflush(nullptr);
    execv("/proc/self/exe", argv);
    // Not started again: go on as we are, and leave children what they had.
    if (tunables != nullptr)
        setenv("GLIBC_TUNABLES", previous.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}
} // namespace OrvaneHost
