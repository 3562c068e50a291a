// orvane: runs the engine's main jobs from a terminal.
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

namespace
{
namespace stdfs = std::filesystem;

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

// ": " and the engine's first error since ForgetEngineError, unless it says
// no more than already: the why of a failure line.
std::string EngineReason(const std::string& already = std::string());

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

// While a conversion runs, the engine's messages and whatever the format
// libraries write to standard output and error go to a log file; the
// terminal keeps the command's own lines. Without a log file nothing is
// diverted.
class EngineLog
{
public:
    explicit EngineLog(const std::string& path) : m_path(path)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        // Appended to: a file of that name is never lost.
        const int log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log < 0)
            return;
        const int out = ::dup(STDOUT_FILENO);
        const int err = ::dup(STDERR_FILENO);
        FILE* terminalOut = out < 0 ? nullptr : ::fdopen(out, "w");
        FILE* terminalErr = err < 0 ? nullptr : ::fdopen(err, "w");
        if (terminalOut == nullptr || terminalErr == nullptr || ::dup2(log, STDOUT_FILENO) < 0 ||
            ::dup2(log, STDERR_FILENO) < 0)
        {
            if (terminalOut != nullptr)
                std::fclose(terminalOut);
            else if (out >= 0)
                ::close(out);
            if (terminalErr != nullptr)
                std::fclose(terminalErr);
            else if (err >= 0)
                ::close(err);
            ::close(log);
            return;
        }
        ::close(log);
        std::lock_guard<std::mutex> lock(g_outputMutex);
        m_terminalOut = out;
        m_terminalErr = err;
        g_out = terminalOut;
        g_err = terminalErr;
    }
    ~EngineLog()
    {
        if (g_out == stdout)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        std::lock_guard<std::mutex> lock(g_outputMutex);
        std::fflush(g_out);
        std::fflush(g_err);
        ::dup2(m_terminalOut, STDOUT_FILENO);
        ::dup2(m_terminalErr, STDERR_FILENO);
        std::fclose(g_out);
        std::fclose(g_err);
        g_out = stdout;
        g_err = stderr;
    }
    EngineLog(const EngineLog&) = delete;
    EngineLog& operator=(const EngineLog&) = delete;

    bool Diverted() const { return m_terminalOut >= 0; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_terminalOut = -1;
    int m_terminalErr = -1;
};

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

// Redraws the bar in place on a terminal; elsewhere writes a line for every
// whole percent reached, at most one a second.
class Progress
{
public:
    explicit Progress(const char* label = "Converting") : m_terminal(isatty(fileno(g_err)) != 0), m_label(label) {}

    void Show(float percentage, float elapsed, float remaining, bool last)
    {
        const int whole = static_cast<int>(percentage);
        // Too early for the rate to say anything.
        if (percentage < 1.0f || elapsed < 1.0f)
            remaining = -1.0f;
        std::lock_guard<std::mutex> lock(g_outputMutex);
        if (m_terminal)
        {
            constexpr int width = 30;
            const int filled = std::clamp(static_cast<int>(percentage * width / 100.0f), 0, width);
            std::fprintf(g_err, "\r\033[K%s [%s%s] %5.1f%%  %s elapsed, %s left", m_label,
                         std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(), percentage,
                         Duration(elapsed).c_str(), last ? "0:00" : Duration(remaining).c_str());
            g_progressShown = !last;
            if (last)
                std::fputc('\n', g_err);
            std::fflush(g_err);
            return;
        }
        const uint64_t now = QX::GetTimeMilliseconds();
        if (!last && (whole <= m_lastWhole || now - m_lastLine < 1000))
            return;
        m_lastWhole = whole;
        m_lastLine = now;
        std::fprintf(g_err, "%s: %d%% (%s elapsed, %s left)\n", m_label, whole, Duration(elapsed).c_str(),
                     last ? "0:00" : Duration(remaining).c_str());
        std::fflush(g_err);
    }

private:
    bool m_terminal;
    const char* m_label;
    int m_lastWhole = -1;
    uint64_t m_lastLine = 0;
};

// --- Inputs ---------------------------------------------------------------------------

using DD = DirectoryDescription;

const char* TypeName(DD::FileType type)
{
    switch (type)
    {
        case DD::Imaris: return "Imaris";
        case DD::DICOM: return "DICOM";
        case DD::TIFF: return "TIFF";
        case DD::PNG: return "PNG";
        case DD::JPEG: return "JPEG";
        case DD::BMP: return "BMP";
        case DD::VSI: return "VSI";
        case DD::OIR: return "OIR";
        case DD::ND2: return "ND2";
        case DD::CZI: return "CZI";
        case DD::LIF: return "LIF";
        case DD::SLD: return "SLD";
        case DD::ZARR: return "OME-Zarr";
        case DD::NIFTI: return "NIfTI";
        case DD::MRC: return "MRC";
        case DD::TCF: return "TCF";
        case DD::NRRD: return "NRRD";
        default: return "unknown";
    }
}

// Types whose files each hold planes of one volume.
bool IsPlaneSeries(DD::FileType type)
{
    return type == DD::TIFF || type == DD::PNG || type == DD::JPEG || type == DD::BMP || type == DD::DICOM;
}

std::string LowerExtension(const stdfs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// A picked DICOM file stands for its image, damaged or not; a folder picks
// none. So of a first file that does not decode whole, the first copy of its
// image (same SOP Instance UID, same extension) that does stands in for it.
std::string StandingCopy(const std::string& file, const std::vector<std::string>& files)
{
    if (DICOMReader::DecodesWhole(file))
        return file;
    const auto uid = [](const std::string& value) {
        return value.substr(0, value.find_last_not_of(std::string(" \0", 2)) + 1);
    };
    DICOMReader headers;
    DICOMFileInfo info(file);
    if (!headers.GetDICOMFileInfo(file, info) || uid(info.m_strSOPInstanceUID).empty())
        return file;
    for (const std::string& other : files)
    {
        if (other == file || stdfs::path(other).extension() != stdfs::path(file).extension())
            continue;
        DICOMFileInfo copy(other);
        if (headers.GetDICOMFileInfo(other, copy) && uid(copy.m_strSOPInstanceUID) == uid(info.m_strSOPInstanceUID) &&
            DICOMReader::DecodesWhole(other))
            return other;
    }
    return file;
}

void LoadSettings();

// The makers' reading libraries are named by the user's settings: they are
// loaded before such a file is looked at. Whether path is such a file.
bool LoadSettingsForMakersFile(const std::string& path)
{
    static bool loaded = false;
    const std::string extension = LowerExtension(path);
    for (const char* maker : {".nd2", ".oir", ".vsi", ".sld", ".sldy"})
        if (extension == maker)
        {
            if (!loaded)
                LoadSettings();
            loaded = true;
            return true;
        }
    return false;
}

// The first file of the folder, in name order, that an import recognises;
// empty after saying why when there is none.
std::string FindReference(const std::string& folder)
{
    std::error_code ec;
    std::vector<std::string> files;
    for (const stdfs::directory_entry& entry : stdfs::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && entry.path().filename().string()[0] != '.')
            files.push_back(entry.path().string());
    if (ec)
    {
        Fail("cannot list the folder %s: %s", folder.c_str(), ec.message().c_str());
        return std::string();
    }
    std::sort(files.begin(), files.end());
    // An extension that was not recognised once is not tried again.
    std::vector<std::string> refused;
    for (const std::string& file : files)
    {
        const std::string extension = LowerExtension(file);
        if (!extension.empty() && std::find(refused.begin(), refused.end(), extension) != refused.end())
            continue;
        LoadSettingsForMakersFile(file);
        DD description;
        description.InspectByReferenceFile(file);
        if (description.GetFileType() == DD::DICOM)
            return StandingCopy(file, files);
        if (description.GetFileType() != DD::Invalid)
            return file;
        if (!extension.empty())
            refused.push_back(extension);
    }
    Fail("the folder %s holds no image files that can be converted", folder.c_str());
    return std::string();
}

// Answers a TCF file's question which of its images to read with the
// command line's choice (Cancel without one), and remembers that it was
// asked. Other boxes are answered as nobody were there.
class ImageChoice : public Platform::IDialogProvider
{
public:
    explicit ImageChoice(const std::string& image) : m_image(image) {}
    int ShowMessageBox(const Platform::MessageBoxRequest& request) override
    {
        if (request.labels != std::vector<std::string>{"Cancel", "RI", "FL"})
            return Platform::DismissalAnswer(request.buttons);
        asked = true;
        // The options are Cancel, RI, FL, on the Yes, No and Cancel buttons.
        if (m_image == "ri")
            return Platform::DIALOG_NO;
        if (m_image == "fl")
            return Platform::DIALOG_CANCEL;
        return Platform::DIALOG_YES;
    }
    std::atomic<bool> asked{false};

private:
    std::string m_image;
};

// A TCF file's image as --image chose it ("ri", "fl", or empty when the
// file holds one); an invalid provider after saying why.
DataProvider OpenTCFImage(const std::string& file, const std::string& image)
{
    auto choice = std::make_shared<ImageChoice>(image);
    const std::shared_ptr<Platform::IDialogProvider> previous = Platform::GetDialogProvider();
    Platform::SetDialogProvider(choice);
    auto reader = std::make_shared<TCFReader>();
    const bool opened = reader->OpenFile(file);
    Platform::SetDialogProvider(previous);
    if (!opened && choice->asked && image.empty())
    {
        Fail("%s holds a refractive-index and a fluorescence image: choose one with --image ri or --image fl",
             file.c_str());
        return DataProvider();
    }
    if (!opened)
    {
        Fail("cannot read %s: %s", file.c_str(), reader->GetOpenError().c_str());
        return DataProvider();
    }
    if (!image.empty() && reader->IsRI() != (image == "ri"))
    {
        Fail("%s holds no %s image (--image %s)", file.c_str(),
             image == "ri" ? "refractive-index" : "fluorescence", image.c_str());
        return DataProvider();
    }
    return DataProvider(reader);
}

// A file read through a maker's library, with the capture chosen of a
// SlideBook file; an invalid provider after saying why (the library's
// absence names the setting that points at it).
DataProvider OpenVendorFile(DD::FileType type, const std::string& reference, int volume)
{
    if (type == DD::ND2)
    {
        auto reader = std::make_shared<Nd2Reader>();
        reader->OpenFile(reference);
        if (!reader->LastOpenFileSucceeded())
            return Fail("cannot read %s%s", reference.c_str(), EngineReason().c_str()), DataProvider();
        return DataProvider(reader);
    }
    if (type == DD::OIR || type == DD::VSI)
    {
        auto reader = std::make_shared<OlympusReader>();
        reader->OpenFile(reference);
        if (!reader->IsOpen())
            return Fail("cannot read %s%s", reference.c_str(), EngineReason().c_str()), DataProvider();
        return DataProvider(reader);
    }
    auto reader = std::make_shared<IIIReader>();
    reader->OpenFile(reference);
    if (!reader->IsOpen())
        return Fail("cannot read %s%s", reference.c_str(), EngineReason().c_str()), DataProvider();
    const int captures = reader->GetVolumeCount();
    const int chosen = volume < 0 ? 0 : volume;
    if (chosen >= captures)
    {
        if (captures == 0)
            Fail("%s holds no captures", reference.c_str());
        else
            Fail("%s has no capture %d (captures 0 to %d)", reference.c_str(), chosen, captures - 1);
        return DataProvider();
    }
    reader->SetSelectedVolume(chosen);
    return DataProvider(reader);
}

// Opens the files of one volume with the reader of their type; an invalid
// provider after saying why. image chooses a TCF file's image, volume a
// SlideBook file's capture.
DataProvider OpenVolume(DD::FileType type, const std::vector<std::string>& files, const std::string& reference,
                        const std::string& image, int volume)
{
    try
    {
        switch (type)
        {
            case DD::Imaris:
            {
                auto reader = std::make_shared<HDF5Reader>();
                if (!reader->OpenFile(reference))
                {
                    Fail("%s", reader->GetOpenError().c_str());
                    return DataProvider();
                }
                return DataProvider(reader);
            }
            case DD::TCF: return OpenTCFImage(reference, image);
            case DD::CZI:
            {
                auto reader = std::make_shared<CZIReader>();
                if (!reader->OpenFile(reference))
                {
                    Fail("cannot read %s: %s", reference.c_str(), reader->GetOpenError().c_str());
                    return DataProvider();
                }
                return DataProvider(reader);
            }
            case DD::LIF:
            {
                auto reader = std::make_shared<LIFReader>();
                reader->OpenFile(reference);
                if (!reader->IsOpen())
                {
                    Fail("cannot read %s: %s", reference.c_str(), reader->GetOpenError().c_str());
                    return DataProvider();
                }
                return DataProvider(reader);
            }
            case DD::TIFF: return files.size() == 1 ? OpenTIFF(files[0]) : OpenTIFFs(files, false);
            case DD::PNG: return OpenPNGs(files);
            case DD::JPEG: return OpenJPEGs(files);
            case DD::BMP: return OpenBMPs(files);
            case DD::DICOM: return OpenDICOMs(files);
            case DD::NIFTI: return OpenNIFTI(reference);
            case DD::NRRD: return OpenNRRD(reference, false);
            case DD::MRC: return OpenMRC(reference);
            case DD::ND2:
            case DD::OIR:
            case DD::VSI:
            case DD::SLD: return OpenVendorFile(type, reference, volume);
            default: break;
        }
        Fail("%s files cannot be converted by this build: %s", TypeName(type), reference.c_str());
    }
    catch (const std::exception& error)
    {
        Fail("cannot read %s: %s", reference.c_str(), error.what());
    }
    return DataProvider();
}

bool Readable(DataProvider& input)
{
    return input.Valid() && glm::all(glm::greaterThan(input.GetSize(), glm::ivec3(0))) &&
           input.GetFrameCount() >= 1;
}

// The choices of the command line about what to import.
struct ImportOptions
{
    // DICOM series number; -1: the reference's own series.
    long long series = -1;
    // Key position of the file names that numbers the channels; -1: none.
    int channelKey = -1;
    // Indexes of the channels to keep, as listed; empty: all.
    std::vector<int> channels;
    // A TCF file's image: "ri", "fl", or empty.
    std::string image;
    // A SlideBook file's capture; -1: the first.
    long long volume = -1;
};

// What an import found and the volume it reads.
struct Import
{
    DataProvider input;
    // Printed before converting.
    std::vector<std::string> found;
};

std::string Counted(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The series found in a study, as a line to print; the chosen one is
// marked. Leaves study holding the files of its last series.
std::string DescribeDicomSeries(DD& study, const std::map<uint32_t, std::string>& found, long long chosen)
{
    std::string line;
    for (const auto& entry : found)
    {
        study.SelectDicomFilesBySeries(entry.first);
        // DICOM pads texts to an even length with spaces.
        const std::string name = entry.second.substr(0, entry.second.find_last_not_of(' ') + 1);
        const std::string files = study.GetDamagedDicomImage().empty()
                                      ? Counted(study.GetFileList().size(), "file", "files")
                                      : std::string("every copy of one image damaged");
        line += (line.empty() ? "" : ", ") + std::to_string(entry.first) + " \"" + name + "\" (" + files + ")" +
                (static_cast<long long>(entry.first) == chosen ? " [converted]" : "");
    }
    return line;
}

// The channels to merge: each one's files, after listing them all.
bool ChooseChannels(DD& description, const ImportOptions& options, Import& import,
                    std::vector<std::vector<std::string>>& channelFiles)
{
    std::vector<DD> channels = description.GenerateChannelDDs(options.channelKey);
    if (channels.empty())
    {
        Fail("counter %d of the names does not number channels: the names (%s) have %d counter%s", options.channelKey,
             description.GetTemplateString().c_str(), description.GetKeyPosCount(),
             description.GetKeyPosCount() == 1 ? "" : "s");
        return false;
    }
    import.found.push_back("Channels:    " + Counted(channels.size(), "channel", "channels") + " by counter " +
                           std::to_string(options.channelKey) + " of " + description.GetTemplateString());
    std::vector<int> chosen = options.channels;
    if (chosen.empty())
        for (size_t i = 0; i < channels.size(); ++i)
            chosen.push_back(static_cast<int>(i));
    for (size_t i = 0; i < channels.size(); ++i)
    {
        const bool used = std::find(chosen.begin(), chosen.end(), static_cast<int>(i)) != chosen.end();
        import.found.push_back("  " + std::to_string(i) + ": " + channels[i].GetOnlyReferenceFile() + " (" +
                               Counted(channels[i].GetFileList().size(), "file", "files") + ", template " +
                               channels[i].GetTemplateString() + ")" + (used ? "" : " [left out]"));
    }
    for (int c : chosen)
        if (c < 0 || c >= static_cast<int>(channels.size()))
        {
            Fail("there is no channel %d (channels 0 to %zu were found)", c, channels.size() - 1);
            return false;
        }
    if (chosen.size() > 4)
    {
        Fail("a project holds at most 4 channels; choose some of the %zu with --channels", chosen.size());
        return false;
    }
    for (int c : chosen)
        channelFiles.push_back(channels[static_cast<size_t>(c)].GetFileList());
    return true;
}

// One volume from several: the channels side by side.
DataProvider MergeChannels(std::vector<DataProvider> channels)
{
    switch (channels.size())
    {
        case 1: return channels[0];
        case 2: return Combine2(channels[0], channels[1]);
        case 3: return Combine3(channels[0], channels[1], channels[2]);
        default: return Combine4(channels[0], channels[1], channels[2], channels[3]);
    }
}

// --- OME-Zarr stores -------------------------------------------------------------------

void LoadSettings();

bool IsStoreAddress(const std::string& text)
{
    for (const char* scheme : {"http://", "https://", "s3://"})
        if (text.compare(0, std::strlen(scheme), scheme) == 0)
            return true;
    return false;
}

// Whether input names an OME-Zarr store: an address, a store folder (its
// hidden metadata files count), a pointer folder (location is then the store
// it names, or empty with why) or the store's root metadata file, which
// rootFile tells.
bool IsZarrInput(const std::string& input, std::string& location, bool& rootFile, std::string& why)
{
    std::error_code ec;
    rootFile = false;
    location = input;
    if (IsStoreAddress(input))
        return true;
    const stdfs::path path(input);
    if (stdfs::is_regular_file(path / ".Orvane" / "storePath.txt", ec))
    {
        if (!ProjectIO::ProjectImplZarr::FindStoreLocation(input, location, why))
            location.clear();
        return true;
    }
    const std::string leaf = path.filename().string();
    if ((leaf == ".zattrs" || leaf == "zarr.json") && stdfs::is_regular_file(path, ec))
    {
        rootFile = true;
        location = path.parent_path().empty() ? std::string(".") : path.parent_path().string();
        return true;
    }
    return stdfs::is_directory(path, ec) &&
           (stdfs::is_regular_file(path / ".zattrs", ec) || stdfs::is_regular_file(path / "zarr.json", ec));
}

// Opens an OME-Zarr store as the import's input; false after one line.
bool PrepareZarrImport(const std::string& input, const std::string& location, bool rootFile,
                       const ImportOptions& options, Import& import)
{
    if (options.series >= 0 || options.channelKey >= 0 || !options.channels.empty() || !options.image.empty())
    {
        Fail("--series, --channel-key, --channels and --image do not apply to OME-Zarr stores");
        return false;
    }
    // The S3 endpoint and the cache limit are the user's settings.
    if (IsStoreAddress(location))
        LoadSettings();
    auto reader = std::make_shared<ZarrReader>();
    const bool opened = rootFile ? reader->OpenFileDeprecated(input) : reader->OpenFile(location);
    if (!opened)
    {
        Fail("cannot read the OME-Zarr store %s: %s", location.c_str(), reader->GetOpenError().c_str());
        return false;
    }
    import.found.push_back("Reference:   " + location + " (OME-Zarr, Zarr version " +
                           std::to_string(reader->GetZarrVersion()) + ", " +
                           Counted(static_cast<size_t>(reader->GetResolutionLayersCount()), "level", "levels") + ")");
    // The project holds the included channels: at most the first four.
    const std::vector<int> included = reader->GetIncludedChannels();
    reader->SetIncludedChannels(included);
    if (reader->GetArrayChannelCount() > static_cast<int>(included.size()))
        import.found.push_back("Left out:    channels " + std::to_string(included.size()) + " to " +
                               std::to_string(reader->GetArrayChannelCount() - 1) +
                               " (a project holds at most 4 channels)");
    import.input = DataProvider(reader);
    return true;
}

// The OME-Zarr store a store or pointer folder names, as one line; false
// with why when it does not open. True with nothing for other paths.
bool DescribeZarrStore(const std::string& path, std::string& line)
{
    line.clear();
    boost::filesystem::path folder;
    std::string name;
    ProjectIO::ProjectType type = ProjectIO::STANDARD;
    if (!ProjectIO::ParseProjectPath(path, folder, name, type) || type != ProjectIO::OME_ZARR)
        return true;
    std::string location;
    if (!ProjectIO::ProjectImplZarr::FindStoreLocation(folder, location, line))
        return false;
    if (IsStoreAddress(location))
        LoadSettings();
    EngineLog quiet("/dev/null");
    ZarrReader reader;
    if (!reader.OpenFile(location, folder.string()))
    {
        line = "cannot read the OME-Zarr store " + location + ": " + reader.GetOpenError();
        return false;
    }
    line = location + " (OME-Zarr, Zarr version " + std::to_string(reader.GetZarrVersion()) + ", " +
           Counted(static_cast<size_t>(reader.GetResolutionLayersCount()), "level", "levels") + ")";
    return true;
}

// Works out what the inputs are and opens them; false after saying why.
bool PrepareImport(const std::vector<std::string>& inputs, const ImportOptions& options, Import& import)
{
    {
        std::string location, why;
        bool rootFile = false;
        if (inputs.size() == 1 && IsZarrInput(inputs[0], location, rootFile, why))
        {
            if (location.empty())
                return Fail("%s", why.c_str()), false;
            return PrepareZarrImport(inputs[0], location, rootFile, options, import);
        }
    }
    std::error_code ec;
    for (const std::string& input : inputs)
        if (!stdfs::exists(input, ec))
        {
            Fail("%s does not exist", input.c_str());
            return false;
        }
    const bool folder = inputs.size() == 1 && stdfs::is_directory(inputs[0], ec);
    if (!folder)
        for (const std::string& input : inputs)
            if (!stdfs::is_regular_file(input, ec))
            {
                Fail("%s is not a file", input.c_str());
                return false;
            }
    const std::string reference = folder ? FindReference(inputs[0]) : inputs[0];
    if (reference.empty())
        return false;

    LoadSettingsForMakersFile(reference);
    DD description;
    ForgetEngineError();
    description.InspectByReferenceFile(reference);
    const DD::FileType type = description.GetFileType();
    if (type == DD::Invalid && !description.GetDamagedDicomImage().empty())
    {
        Fail("every copy of DICOM image %s is damaged", description.GetDamagedDicomImage().c_str());
        return false;
    }
    if (type == DD::Invalid)
    {
        Fail("%s is not an image file of a kind that can be converted%s", reference.c_str(),
             EngineReason().c_str());
        return false;
    }
    if (options.series >= 0 && type != DD::DICOM)
    {
        Fail("--series chooses a DICOM series; %s is a %s file", reference.c_str(), TypeName(type));
        return false;
    }
    if (options.channelKey >= 0 && (type == DD::DICOM || type == DD::NIFTI || DD::DoesFileTypeExpectOneFile(type)))
    {
        Fail("--channel-key applies to series of files numbered by channel, not to %s", TypeName(type));
        return false;
    }
    if (!options.image.empty() && type != DD::TCF)
    {
        Fail("--image chooses the image of a TCF file; %s is a %s file", reference.c_str(), TypeName(type));
        return false;
    }
    if (options.volume >= 0 && type != DD::SLD)
    {
        Fail("--volume chooses the capture of a SlideBook file; %s is a %s file", reference.c_str(), TypeName(type));
        return false;
    }
    if (options.channelKey < 0 && !options.channels.empty())
    {
        Fail("--channels needs --channel-key, the counter of the names that numbers the channels");
        return false;
    }
    import.found.push_back("Reference:   " + reference + " (" + TypeName(type) + ")");

    std::vector<std::vector<std::string>> channelFiles;
    if (inputs.size() > 1)
    {
        // Files given one by one: planes in the order given.
        if (!IsPlaneSeries(type))
        {
            Fail("only the planes of a TIFF, PNG, JPEG, BMP or DICOM series can be given file by file; %s is a %s "
                 "file",
                 reference.c_str(), TypeName(type));
            return false;
        }
        if (options.channelKey >= 0 || options.series >= 0)
        {
            Fail("--series and --channel-key take one file or a folder, not a list of files");
            return false;
        }
        import.found.push_back("Files:       " + Counted(inputs.size(), "file", "files") + ", in the order given");
        channelFiles.push_back(inputs);
    }
    else if (type == DD::DICOM)
    {
        DICOMReader headers;
        DICOMFileInfo info(reference);
        headers.GetDICOMFileInfo(reference, info);
        const long long own = info.m_iSeries;
        // One pass over the folder's headers both lists the study's series
        // and picks the chosen one.
        DD study;
        const std::map<uint32_t, std::string> found = study.InspectForDicomSeriesByReferenceFile(reference);
        const std::string series = DescribeDicomSeries(study, found, options.series >= 0 ? options.series : own);
        if (options.series >= 0)
        {
            study.SelectDicomFilesBySeries(static_cast<uint32_t>(options.series));
            if (!study.GetDamagedDicomImage().empty())
            {
                Fail("every copy of DICOM image %s is damaged", study.GetDamagedDicomImage().c_str());
                return false;
            }
            if (study.GetFileType() != DD::DICOM)
            {
                // A series that is not there is marked nowhere in the list.
                Fail("the study of %s has no DICOM series %lld%s%s", reference.c_str(), options.series,
                     series.empty() ? "" : "; its series: ", series.c_str());
                return false;
            }
            description = study;
        }
        if (!series.empty())
            import.found.push_back("Series:      " + series);
        for (const std::string& file : description.GetLeftOutDicomFiles())
            import.found.push_back("Left out:    " + file);
        const std::vector<std::string> files = description.GetFileList();
        std::string where = " in " + stdfs::path(reference).parent_path().string();
        if (description.GetLeftOutDicomCopyCount() > 0)
            where += ", " + Counted(description.GetLeftOutDicomCopyCount(), "copy", "copies") + " left out";
        if (options.series < 0 && !info.m_hasImageIndex)
            import.found.push_back("Files:       " + Counted(files.size(), "file", "files") + where +
                                   " (the reference has no instance number: the folder is read as one series)");
        else
            import.found.push_back("Files:       " + Counted(files.size(), "file", "files") + " of series " +
                                   std::to_string(options.series >= 0 ? options.series : own) + where);
        channelFiles.push_back(files);
    }
    else if (DD::DoesFileTypeExpectOneFile(type) || type == DD::NIFTI)
    {
        if (type == DD::NIFTI)
        {
            const size_t volumes = description.GetFileList().size();
            if (volumes > 1)
                import.found.push_back("Note:        " + Counted(volumes, "NIfTI volume", "NIfTI volumes") +
                                       " match the name " + description.GetTemplateString() +
                                       "; the reference alone is converted");
        }
        channelFiles.push_back({reference});
    }
    else
    {
        const std::vector<std::string> files = description.GetFileList();
        const int varying = description.GetNumberOfKeyPositionsWithUniqueValues();
        import.found.push_back("Files:       " + Counted(files.size(), "file", "files") + " named " +
                               description.GetTemplateString() +
                               (varying == 0 ? std::string()
                                             : ", ordered by " + Counted(static_cast<size_t>(varying),
                                                                         "counter", "counters")));
        if (options.channelKey >= 0)
        {
            if (!ChooseChannels(description, options, import, channelFiles))
                return false;
        }
        else
        {
            channelFiles.push_back(files);
        }
    }

    std::vector<DataProvider> channels;
    for (const std::vector<std::string>& files : channelFiles)
    {
        ForgetEngineError();
        DataProvider channel = OpenVolume(type, files, files.size() == 1 ? files[0] : reference, options.image,
                                           static_cast<int>(options.volume));
        if (!channel.Valid())
            return false;
        if (const auto* czi = dynamic_cast<const CZIReader*>(channel.GetReader().get()))
            if (czi->GetCompressedSubBlockCount() + czi->GetPyramidSubBlockCount() > 0)
                import.found.push_back("Left out:    " +
                                       Counted(static_cast<size_t>(czi->GetCompressedSubBlockCount()),
                                               "compressed sub-block", "compressed sub-blocks") +
                                       ", " +
                                       Counted(static_cast<size_t>(czi->GetPyramidSubBlockCount()),
                                               "sub-block", "sub-blocks") +
                                       " of reduced pyramid levels");
        if (!Readable(channel))
        {
            Fail("cannot read %s as an image stack%s", files.size() == 1 ? files[0].c_str() : reference.c_str(),
                 EngineReason().c_str());
            return false;
        }
        if (!channels.empty() && (channel.GetSize() != channels[0].GetSize() ||
                                  channel.GetDataType() != channels[0].GetDataType() ||
                                  channel.GetFrameCount() != channels[0].GetFrameCount()))
        {
            Fail("the channels differ in size, sample type or time points (channel %zu: %d x %d x %d)",
                 channels.size(), channel.GetSize().x, channel.GetSize().y, channel.GetSize().z);
            return false;
        }
        channels.push_back(channel);
    }
    int total = 0;
    for (DataProvider& channel : channels)
        total += static_cast<int>(channel.GetChannelsCount());
    if (total > 4)
    {
        Fail("the channels hold %d channels together; a project holds at most 4", total);
        return false;
    }
    import.input = MergeChannels(channels);
    const glm::ivec3 size = import.input.GetSize();
    import.found.push_back("Volume:      " + std::to_string(size.x) + " x " + std::to_string(size.y) + " x " +
                           std::to_string(size.z) + " voxels, " +
                           ProjectIO::GetDataTypeAsString(import.input.GetDataType()) + ", " +
                           Counted(static_cast<size_t>(import.input.GetChannelsCount()), "channel", "channels") +
                           ", " +
                           Counted(static_cast<size_t>(import.input.GetFrameCount()), "time point", "time points"));
    return true;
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
bool ParseList(const char* text, std::vector<int>& values, long long max = 1000)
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

// --- BossDB ----------------------------------------------------------------------------

const char* kBossDBScheme = "bossdb://";

bool IsBossDB(const std::string& text)
{
    return text.compare(0, std::strlen(kBossDBScheme), kBossDBScheme) == 0;
}

// "bossdb://C/E/CH" -> {C, E, CH}; empty names are refused.
bool SplitBossDB(const std::string& text, std::vector<std::string>& names)
{
    std::string rest = text.substr(std::strlen(kBossDBScheme));
    while (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    names.clear();
    if (rest.empty())
        return true;
    size_t start = 0;
    while (true)
    {
        const size_t slash = rest.find('/', start);
        names.push_back(rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (names.back().empty())
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return names.size() <= 3;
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

int BossDBInfo(const std::string& address)
{
    std::vector<std::string> names;
    if (!SplitBossDB(address, names))
        return Fail("%s is not bossdb://[COLLECTION[/EXPERIMENT[/CHANNEL]]]", address.c_str()), 2;
    LoadSettings();
    g_showInfo = false;
    BossDBReader reader;
    if (names.size() < 3)
    {
        const std::vector<std::string> list =
            names.empty() ? reader.GetCollections()
            : names.size() == 1 ? reader.GetCollectionExperiments(names[0])
                                : reader.GetCollectionExperimentsChannels(names[0], names[1]);
        if (reader.LastRequestFailed())
            return Fail("the BossDB service did not answer for %s", address.c_str()), 1;
        for (const std::string& name : list)
            std::printf("%s\n", name.c_str());
        return 0;
    }
    const int depth = reader.GetChannelBitDepth(names[0], names[1], names[2]);
    if (reader.LastRequestFailed())
        return Fail("the BossDB service did not answer for %s", address.c_str()), 1;
    reader.OpenExperiment(names[0], names[1], names[2], glm::ivec3(0), glm::ivec3(0));
    const glm::ivec3 size = reader.GetTotalSize();
    const glm::vec3 voxel = reader.GetVoxelDimensions();
    std::printf("Channel:     %s\n", address.c_str());
    std::printf("Bit depth:   %d\n", depth);
    std::printf("Size:        %d x %d x %d voxels\n", size.x, size.y, size.z);
    std::printf("Voxel size:  %g x %g x %g %s\n", voxel.x, voxel.y, voxel.z, UnitText(reader.GetVoxelUnit()).c_str());
    return 0;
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

// --- convert ---------------------------------------------------------------------------

int ConvertInto(const std::vector<std::string>& inputs, const std::string& output, const ImportOptions& options,
                uint64_t ramLimit);
// Converts input into a new project at output, with the progress shown; a
// failed conversion leaves nothing there.
int WriteProject(DataProvider input, const std::string& output, uint64_t ramLimit);

// The region of a BossDB channel that is converted.
struct Region
{
    glm::ivec3 offset{0};
    glm::ivec3 size{0};
    bool hasOffset = false;
    bool hasSize = false;
};

int ConvertBossDB(const std::vector<std::string>& names, const Region& region, const std::string& output,
                  uint64_t ramLimit)
{
    LoadSettings();
    DataProvider input = GetBossDBDataProvider(names[0], names[1], names[2], region.offset, region.size);
    if (!input.Valid())
        return Fail("the region does not lie inside the BossDB channel %s/%s/%s", names[0].c_str(),
                    names[1].c_str(), names[2].c_str()), 1;
    return WriteProject(input, output, ramLimit);
}

int Convert(int argc, char** argv)
{
    Region region;
    std::vector<std::string> inputs;
    std::string output;
    uint64_t ramLimit = 0;
    ImportOptions options;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "-o" || arg == "--output")
        {
            if (i + 1 >= argc)
                return Fail("-o needs the project file to write"), 2;
            output = argv[++i];
        }
        else if (arg == "--ram-limit")
        {
            if (i + 1 >= argc || !ParseBytes(argv[i + 1], ramLimit))
                return Fail("--ram-limit needs a number of bytes above 0"), 2;
            ++i;
        }
        else if (arg == "--series")
        {
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], 0xFFFFFFFFll, options.series))
                return Fail("--series needs a DICOM series number"), 2;
            ++i;
        }
        else if (arg == "--channel-key")
        {
            long long key = 0;
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], 1000, key))
                return Fail("--channel-key needs the position of a counter in the file names (0 for the first)"), 2;
            options.channelKey = static_cast<int>(key);
            ++i;
        }
        else if (arg == "--channels")
        {
            if (i + 1 >= argc || !ParseList(argv[i + 1], options.channels))
                return Fail("--channels needs channel numbers as listed, separated by commas (0,2)"), 2;
            ++i;
        }
        else if (arg == "--image")
        {
            if (i + 1 >= argc || (std::strcmp(argv[i + 1], "ri") != 0 && std::strcmp(argv[i + 1], "fl") != 0))
                return Fail("--image needs ri (refractive index) or fl (fluorescence)"), 2;
            options.image = argv[++i];
        }
        else if (arg == "--volume")
        {
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], 0x7FFFFFFFll, options.volume))
                return Fail("--volume needs the number of a SlideBook capture (0 for the first)"), 2;
            ++i;
        }
        else if (arg == "--offset" || arg == "--size")
        {
            glm::ivec3& target = arg == "--offset" ? region.offset : region.size;
            if (i + 1 >= argc || !ParseVector(argv[i + 1], target))
                return Fail("%s needs three whole numbers, X,Y,Z", arg.c_str()), 2;
            (arg == "--offset" ? region.hasOffset : region.hasSize) = true;
            ++i;
        }
        else if (arg.size() > 1 && arg[0] == '-')
            return Fail("unknown option %s\n\n%s", arg.c_str(), kUsage), 2;
        else
            inputs.push_back(arg);
    }
    if (inputs.empty() || output.empty())
        return Fail("convert needs at least one input and -o OUT.orv\n\n%s", kUsage), 2;
    const bool bossdb = inputs.size() == 1 && IsBossDB(inputs[0]);
    if (bossdb != (region.hasOffset || region.hasSize) || (bossdb && !(region.hasOffset && region.hasSize)))
        return Fail("a BossDB channel is converted with --offset X,Y,Z and --size X,Y,Z, and only it\n\n%s",
                    kUsage), 2;
    std::vector<std::string> names;
    if (bossdb && (!SplitBossDB(inputs[0], names) || names.size() != 3))
        return Fail("%s is not bossdb://COLLECTION/EXPERIMENT/CHANNEL", inputs[0].c_str()), 2;

    // The engine's and the libraries' messages go to OUT.log beside the
    // project; the terminal gets what was found, the progress, and one line
    // when something fails.
    std::unique_ptr<EngineLog> log;
    {
        std::error_code ec;
        const stdfs::path orv(output);
        if (orv.extension() == ".orv" && (orv.parent_path().empty() || stdfs::is_directory(orv.parent_path(), ec) ||
                                          stdfs::create_directories(orv.parent_path(), ec)))
            log = std::make_unique<EngineLog>(stdfs::path(orv).replace_extension(".log").string());
    }
    if (log && log->Diverted())
        g_failNote = " (details in " + log->Path() + ")";
    if (bossdb)
    {
        const int status = ConvertBossDB(names, region, output, ramLimit);
        g_failNote.clear();
        return status;
    }
    const int status = ConvertInto(inputs, output, options, ramLimit);
    g_failNote.clear();
    return status;
}

int ConvertInto(const std::vector<std::string>& inputs, const std::string& output, const ImportOptions& options,
                uint64_t ramLimit)
{
    Import import;
    if (!PrepareImport(inputs, options, import))
        return 1;
    {
        std::lock_guard<std::mutex> lock(g_outputMutex);
        for (const std::string& line : import.found)
            std::fprintf(g_out, "%s\n", line.c_str());
        std::fflush(g_out);
    }
    return WriteProject(import.input, output, ramLimit);
}

int WriteProject(DataProvider input, const std::string& output, uint64_t ramLimit)
{
    const glm::ivec3 size = input.GetSize();
    // What the project will say of its voxels' size: said before the
    // conversion, so a wrong one can be stopped.
    const SourceGeometry geometry = GeometryOf(input);
    {
        std::lock_guard<std::mutex> lock(g_outputMutex);
        if (geometry.hasSize)
            std::fprintf(g_out, "Voxel size:  %s\n", VoxelSizeText(geometry.size, geometry.unit).c_str());
        else
            std::fprintf(g_out, "Voxel size:  none given by the source; 1 x 1 x 1 (no unit)\n");
        std::fflush(g_out);
    }
    ProjectIO::Project project;
    std::string error;
    if (!CreateProjectFile(output, project, error))
        return Fail("cannot write the project: %s", error.c_str()), 1;

    g_showInfo = false;
    ForgetEngineError();
    ProjectIO::ProjectStatus status = ProjectIO::PS_INVALID;
    {
        ConversionDriver driver;
        driver.SetInput(input);
        driver.SetOutput(project);
        if (ramLimit != 0)
            driver.SetRAMLimit(ramLimit);
        Progress progress;
        driver.StartAsynchronous();
        while (driver.GetPercentage() < 100.0f)
        {
            progress.Show(driver.GetPercentage(), driver.GetElapsedTime(), driver.GetRemainingTime(), false);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        error = driver.GetError();
        if (error.empty())
            progress.Show(100.0f, driver.GetElapsedTime(), 0.0f, true);
        status = project.GetStatus();
    }
    // The source's window, contrast and optical model, for the first picture.
    if (error.empty() && status == ProjectIO::PS_CONVERSION_DONE)
    {
        ApplyReaderDisplayDefaults(project, input);
        ApplySourceGeometry(project, geometry);
    }
    // The last handle writes the metadata archive as the project closes.
    project = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    g_showInfo = true;

    std::error_code ec;
    const stdfs::path archive = stdfs::path(output).replace_extension(".ovm");
    if (error.empty() && status != ProjectIO::PS_CONVERSION_DONE)
        error = "the project could not be finished; the disk may be full";
    if (error.empty() && !stdfs::is_regular_file(archive, ec))
        error = "the metadata archive " + archive.string() + " could not be written; the disk may be full";
    if (!error.empty())
    {
        RemoveProjectFile(output);
        Fail("the conversion failed: %s%s", error.c_str(), EngineReason(error).c_str());
        return 1;
    }
    std::fprintf(g_out, "Wrote %s: %d x %d x %d voxels, %d time point%s.\n", output.c_str(), size.x, size.y,
                 size.z, input.GetFrameCount(), input.GetFrameCount() == 1 ? "" : "s");
    return 0;
}

// --- live -------------------------------------------------------------------------------

volatile std::sig_atomic_t g_stopLive = 0;

void StopLive(int)
{
    g_stopLive = 1;
}

// A project without blocks yet; its first time point fixes its layout.
bool MakeEmptyLiveProject(const std::string& output, std::string& error)
{
    ProjectIO::Project project;
    if (!CreateProjectFile(output, project, error))
        return false;
    project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(0), 0, 0);
    project.FinilizeConversion();
    const bool done = project.GetStatus() == ProjectIO::PS_CONVERSION_DONE;
    project = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    if (!done)
        error = "the empty project could not be written; the disk may be full";
    return done;
}

int Live(int argc, char** argv)
{
    // The engine's chatter about projects, blocks and indices would bury
    // the lines about time points.
    g_showInfo = false;
    std::string output;
    std::string folder;
    long long filesPerImage = 0;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--folder")
        {
            if (i + 1 >= argc)
                return Fail("--folder needs the folder the acquisition writes into"), 1;
            folder = argv[++i];
        }
        else if (arg == "--files-per-image")
        {
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], 4, filesPerImage) || filesPerImage < 1)
                return Fail("--files-per-image needs the number of files of a time point, 1 to 4"), 1;
            ++i;
        }
        else if (arg.size() > 1 && arg[0] == '-')
            return Fail("unknown option %s", arg.c_str()), 1;
        else if (output.empty())
            output = arg;
        else
            return Fail("live takes one project, not also %s", arg.c_str()), 1;
    }
    if (output.empty() || folder.empty() || filesPerImage == 0)
        return Fail("live needs OUT.orv, --folder DIR and --files-per-image N"), 1;
    std::error_code ec;
    if (stdfs::path(output).extension() != ".orv")
        return Fail("%s is not a project file name (OUT.orv)", output.c_str()), 1;
    if (!stdfs::is_directory(folder, ec))
        return Fail("the live folder %s is not a folder", folder.c_str()), 1;
    folder = stdfs::absolute(folder, ec).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();

    std::string error;
    if (!stdfs::exists(output, ec))
    {
        if (!MakeEmptyLiveProject(output, error))
            return Fail("cannot make the project %s: %s", output.c_str(), error.c_str()), 1;
        std::fprintf(g_out, "Made the empty project %s.\n", output.c_str());
    }
    ProjectIO::Project project = ProjectIO::OpenProject(output);
    if (project.GetStatus() != ProjectIO::PS_VALID || !project.GetStandardBackEnd())
        return Fail("%s is not a project that can grow%s", output.c_str(), EngineReason("").c_str()), 1;
    project.SetLiveAcquisitionDirectory(folder);
    project.SetLiveFilesPerImage(static_cast<int>(filesPerImage));

    std::signal(SIGINT, StopLive);
    std::signal(SIGTERM, StopLive);
    std::fprintf(g_out, "Watching %s for %lld file%s per time point; Ctrl-C stops.\n", folder.c_str(),
                 filesPerImage, filesPerImage == 1 ? "" : "s");
    std::fflush(g_out);
    {
        LiveProjectBuilder builder(project, nullptr);
        int frames = project.GetFrameCount();
        int dropped = 0;
        while (!g_stopLive)
        {
            builder.Update();
            TaskManager::GetInstance()->Update();
            const int nowFrames = project.GetFrameCount();
            const int nowDropped = builder.GetDroppedFramesCount();
            if (nowFrames != frames || nowDropped != dropped)
            {
                std::fprintf(g_out, "Time point %d: %d dropped, %.2f s for the last one.\n", nowFrames - 1,
                             nowDropped, builder.GetLastFrameSeconds());
                std::fflush(g_out);
                frames = nowFrames;
                dropped = nowDropped;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // A time point being converted is finished before the project closes.
        TaskManager::GetInstance()->Wait();
        TaskManager::GetInstance()->Update();
        std::fprintf(g_out, "Stopped: %s holds %d time point%s, %d dropped.\n", output.c_str(),
                     project.GetFrameCount(), project.GetFrameCount() == 1 ? "" : "s",
                     builder.GetDroppedFramesCount());
    }
    project = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    return 0;
}

// --- info -------------------------------------------------------------------------------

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

// Counts of the annotations of every experiment. Reading an experiment
// selects it; the project's own choice is put back afterwards.
void PrintAnnotations(ProjectIO::Project& project)
{
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    if (!db.IsOpen())
        return;
    const std::string current = project.GetCurrentExperiment();
    for (const std::string& e : db.GetDirectories())
    {
        std::printf("\nExperiment %s%s\n", e.c_str(), e == current ? " (current)" : "");
        std::printf("  Counting points:     %d\n", project.GetNumberOfCounts(e));
        std::printf("  Onion series:        %d\n", project.GetNumberOfOnionSeries(e));
        std::printf("  Trace points:        %d\n", project.GetNumberOfTraces(e));
        std::printf("  Measurements:        %d\n", project.GetNumberOfMeasurements(e));
        std::printf("  Labels:              %zu\n", project.GetLabels(e).size());
        std::printf("  Skeleton nodes:      %d\n", project.GetNumberOfSkeletonNodes(e));
        std::printf("  Multivariate points: %d\n", project.GetNumberOfMVDPoints(e));
        const std::map<std::string, std::pair<int, int>> meshes = project.GetMeshNamesAndSizes(e);
        std::printf("  Meshes:              %zu\n", meshes.size());
        for (const auto& mesh : meshes)
            std::printf("    %s: %d vertices, %d triangles\n", mesh.first.c_str(), mesh.second.first,
                        mesh.second.second);
    }
    if (db.HasDirectory(current))
        project.SetExperiment(current);
}

// What the reader of an input that is not a project reports: size, sample
// type, channels with their names, time points, levels, voxel size and unit.
int InputInfo(const std::string& path, const ImportOptions& options)
{
    Import import;
    bool prepared = false;
    {
        // The readers' boxes and the engine's chatter are not the report;
        // a failure still comes as one line.
        EngineLog quiet("/dev/null");
        g_showInfo = false;
        prepared = PrepareImport({path}, options, import);
        g_showInfo = true;
    }
    if (!prepared)
        return 1;
    DataProvider& input = import.input;
    const glm::ivec3 size = input.GetSize();
    const glm::vec3 voxel = input.GetVoxelDimensions();
    std::printf("%s\n", import.found.front().c_str());
    std::printf("Size:        %d x %d x %d voxels\n", size.x, size.y, size.z);
    std::printf("Data type:   %s\n", ProjectIO::GetDataTypeAsString(input.GetDataType()).c_str());
    std::printf("Channels:    %d\n", static_cast<int>(input.GetChannelsCount()));
    for (const std::string& name : input.GetChannelNames())
        std::printf("  %s\n", name.c_str());
    std::printf("Time points: %d\n", input.GetFrameCount());
    std::printf("Levels:      %d\n", input.GetResolutionLayersCount());
    std::printf("Voxel size:  %g x %g x %g %s\n", voxel.x, voxel.y, voxel.z, UnitText(input.GetVoxelUnit()).c_str());
    // Sources of several volumes (SlideBook captures) list them all.
    const std::vector<IReader::VolumeInfo> volumes = input.GetVolumeInfo();
    if (!volumes.empty())
        std::printf("Captures:    %zu\n", volumes.size());
    for (size_t i = 0; i < volumes.size(); ++i)
        std::printf("  %zu: %s, %s voxels, %s channels, %s%s%s\n", i, volumes[i].name.c_str(),
                    volumes[i].dimensions.c_str(), volumes[i].channelCount.c_str(), volumes[i].date.c_str(),
                    volumes[i].comments.empty() ? "" : ", ", volumes[i].comments.c_str());
    return 0;
}

int Info(int argc, char** argv)
{
    bool annotations = false;
    ImportOptions options;
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--annotations") == 0)
            annotations = true;
        else if (std::strcmp(argv[i], "--image") == 0)
        {
            if (i + 1 >= argc || (std::strcmp(argv[i + 1], "ri") != 0 && std::strcmp(argv[i + 1], "fl") != 0))
                return Fail("--image needs ri (refractive index) or fl (fluorescence)"), 2;
            options.image = argv[++i];
        }
        else if (std::strcmp(argv[i], "--volume") == 0)
        {
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], 0x7FFFFFFFll, options.volume))
                return Fail("--volume needs the number of a SlideBook capture (0 for the first)"), 2;
            ++i;
        }
        else if (argv[i][0] == '-' && argv[i][1] != '\0')
            return Fail("unknown option %s\n\n%s", argv[i], kUsage), 2;
        else
            paths.push_back(argv[i]);
    }
    if (paths.size() != 1)
        return Fail("info needs one project\n\n%s", kUsage), 2;
    const std::string path = paths[0];
    if (IsBossDB(path))
        return BossDBInfo(path);
    if (IsStoreAddress(path))
        return InputInfo(path, options);
    std::error_code ec;
    if (!stdfs::exists(path, ec))
        return Fail("%s does not exist", path.c_str()), 1;
    const ProjectIO::ProjectType type = ProjectIO::GetProjectType(path);
    if (type != ProjectIO::STANDARD && type != ProjectIO::IMARIS && type != ProjectIO::OME_ZARR)
    {
        // An image a reader recognises is described by it; another file may
        // be a MouseLight description.
        bool image = stdfs::is_directory(path, ec);
        if (!image && LowerExtension(path) != ".json" && stdfs::is_regular_file(path, ec))
        {
            // A file of a maker's library is described by its reader, or
            // refused in one line that says why.
            if (LoadSettingsForMakersFile(path))
                return InputInfo(path, options);
            DD description;
            description.InspectByReferenceFile(path);
            image = description.GetFileType() != DD::Invalid;
        }
        if (image)
            return InputInfo(path, options);
        if (!(type == ProjectIO::INVALID_PROJECT && stdfs::is_regular_file(path, ec)))
            return Fail("%s is not an Orvane project", path.c_str()), 1;
    }
    if (!options.image.empty())
        return Fail("--image chooses the image of a TCF file; %s is a project", path.c_str()), 2;
    if (type == ProjectIO::IMARIS)
    {
        // Opened in place: a file that is no Imaris file is one line.
        std::string why;
        {
            EngineLog quiet("/dev/null");
            HDF5Reader reader;
            if (!reader.OpenFile(path))
                why = reader.GetOpenError();
        }
        if (!why.empty())
            return Fail("%s", why.c_str()), 1;
    }
    std::string store;
    if (!DescribeZarrStore(path, store))
        return Fail("%s", store.c_str()), 1;
    g_showInfo = false;
    ProjectIO::Project project = ProjectIO::OpenProject(path);
    const ProjectIO::ProjectStatus status = project.GetStatus();
    std::printf("Project:     %s\n", path.c_str());
    if (!store.empty())
        std::printf("Store:       %s\n", store.c_str());
    if (status == ProjectIO::PS_VALID)
    {
        const glm::ivec3 block = project.GetBlockSize();
        const int height = project.GetPyramidHeight();
        const glm::ivec3 size = project.GetUnpaddedImageDimensions();
        if (glm::all(glm::greaterThan(size, glm::ivec3(0))))
            std::printf("Size:        %d x %d x %d voxels\n", size.x, size.y, size.z);
        else
            std::printf("Size:        %d x %d x %d voxels (whole blocks)\n", block.x << height, block.y << height,
                        block.z << height);
        std::printf("Data type:   %s\n", ProjectIO::GetDataTypeAsString(project.GetDataType()).c_str());
        std::printf("Channels:    %d\n", static_cast<int>(project.GetChannelCount()));
        std::printf("Time points: %d\n", project.GetFrameCount());
        std::printf("Block size:  %d x %d x %d voxels\n", block.x, block.y, block.z);
        std::printf("Levels:      %d\n", height + 1);
        const glm::vec3 voxel = project.GetVoxelSize();
        const std::string unit = project.GetVoxelUnit();
        if (unit == "??" && voxel == glm::vec3(1.0f))
            std::printf("Voxel size:  not stored\n");
        else
            std::printf("Voxel size:  %s\n", VoxelSizeText(voxel, unit == "??" ? "" : unit).c_str());
        std::printf("Orientation: %s\n", project.GetNIfTIAffine() != glm::mat4(0.0f) ? "stored" : "not stored");
    }
    std::printf("Status:      %s\n", StatusText(status));
    if (annotations && status == ProjectIO::PS_VALID)
        PrintAnnotations(project);
    project.Close();
    return status == ProjectIO::PS_VALID ? 0 : 1;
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

// masks PROJECT export-tiff ...: the export job with a progress line.
int ExportTiff(int argc, char** argv)
{
    const std::string path = argv[2];
    std::string folder, experiment;
    std::vector<int> channels, box;
    bool masks = true;
    bool stereology = false;
    for (int i = 4; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool valued = arg == "-o" || arg == "--channels" || arg == "--box" || arg == "--experiment";
        if (valued && i + 1 >= argc)
            return Fail("%s needs a value\n\n%s", arg.c_str(), kUsage), 2;
        if (arg == "-o")
            folder = argv[++i];
        else if (arg == "--experiment")
            experiment = argv[++i];
        else if (arg == "--channels")
        {
            if (!ParseIntList(argv[++i], channels))
                return Fail("--channels takes channel numbers separated by commas, not %s", argv[i]), 2;
        }
        else if (arg == "--box")
        {
            if (!ParseIntList(argv[++i], box) || box.size() != 6)
                return Fail("--box takes X,Y,Z,W,H,D, not %s", argv[i]), 2;
        }
        else if (arg == "--no-masks")
            masks = false;
        else if (arg == "--stereology")
            stereology = true;
        else
            return Fail("unknown option %s\n\n%s", arg.c_str(), kUsage), 2;
    }
    if (folder.empty())
        return Fail("masks export-tiff needs -o DIR\n\n%s", kUsage), 2;
    if (const int refused = CheckProjectPath(path))
        return refused;
    std::error_code ec;
    if (!stdfs::is_directory(folder, ec))
        return Fail("the folder %s does not exist", folder.c_str()), 1;
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Fail("the folder %s is not writable", folder.c_str()), 1;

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
            return Fail("the box's size must be at least one voxel each way"), 1;
        }
    }
    const std::string refused = MaskOctreeRasterExtractor::CheckExport(project, folder, channels, offset, size);
    if (!refused.empty())
    {
        project.Close();
        return Fail("%s", refused.c_str()), 1;
    }

    MaskExportResult result;
    if (!masks && channels.empty())
        std::printf("Nothing to export: no masks and no channels asked for.\n");
    else
    {
        MaskOctreeRasterExtractor extractor(nullptr);
        extractor.SetIsStereology(stereology);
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
        return Fail("%s", result.refused.c_str()), 1;
    if (result.cancelled)
        return Fail("the export was cancelled after %d files", result.written), 1;
    if (result.failed > 0)
        return Fail("%d of %d TIFF files could not be written", result.failed, result.failed + result.written), 1;
    if (masks || !channels.empty())
        std::printf("Wrote %d TIFF file%s to %s.\n", result.written, result.written == 1 ? "" : "s", folder.c_str());
    return 0;
}

volatile std::sig_atomic_t g_stopStats = 0;

void StopStats(int)
{
    g_stopStats = 1;
}

// masks PROJECT stats ...: the measurement on a thread of its own, with a
// progress line, Ctrl-C calling Stop.
int MaskStatsCommand(int argc, char** argv)
{
    const std::string path = argv[2];
    std::string output, experiment;
    long long roi = -1;
    bool stereology = false;
    for (int i = 4; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool valued = arg == "-o" || arg == "--roi" || arg == "--experiment";
        if (valued && i + 1 >= argc)
            return Fail("%s needs a value", arg.c_str()), 1;
        if (arg == "-o")
            output = argv[++i];
        else if (arg == "--experiment")
            experiment = argv[++i];
        else if (arg == "--roi")
        {
            if (!ParseNumber(argv[++i], INT32_MAX, roi))
                return Fail("--roi takes the number of a stored region, not %s", argv[i]), 1;
        }
        else if (arg == "--stereology")
            stereology = true;
        else
            return Fail("unknown option %s for masks stats", arg.c_str()), 1;
    }
    if (output.empty())
        return Fail("masks stats needs -o FILE.csv"), 1;
    if (const int refused = CheckProjectPath(path))
        return refused;
    std::error_code ec;
    const stdfs::path folder = stdfs::absolute(output, ec).parent_path();
    if (ec || !stdfs::is_directory(folder, ec))
        return Fail("the folder of %s does not exist", output.c_str()), 1;
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Fail("the folder of %s is not writable", output.c_str()), 1;
    if (stdfs::is_directory(output, ec))
        return Fail("%s is a folder", output.c_str()), 1;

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
            return Fail("experiment %s has no region %lld", experiment.c_str(), roi), 1;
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
            std::printf("No masks to measure in %s; nothing was written.\n", path.c_str());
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
        return Fail("the measurement was stopped; nothing was written"), 1;
    }
    if (!calculated)
    {
        finish();
        return Fail("the measurement failed: a block of %s could not be read; nothing was written", path.c_str()), 1;
    }
    if (calculator.GetRecordCount() == 0)
    {
        finish();
        std::printf("No masks to measure in %s; nothing was written.\n", path.c_str());
        return 0;
    }
    const bool written = calculator.ExportResultsToCSV(output);
    finish();
    if (!written)
        return Fail("the table %s could not be written", output.c_str()), 1;
    std::printf("Wrote the mask statistics of %s to %s.\n", path.c_str(), output.c_str());
    return 0;
}

int Masks(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[3], "export-tiff") == 0)
        return ExportTiff(argc, argv);
    if (argc >= 4 && std::strcmp(argv[3], "stats") == 0)
        return MaskStatsCommand(argc, argv);
    std::vector<std::string> words;
    std::string experiment;
    if (const int refused = ExperimentArguments(argc, argv, words, experiment))
        return refused;
    if (words.size() != 3 || (words[1] != "export" && words[1] != "import"))
        return Fail("masks needs a project, export or import, and a table\n\n%s", kUsage), 2;
    const std::string& path = words[0];
    const bool exporting = words[1] == "export";
    const std::string& table = words[2];
    if (const int refused = CheckProjectPath(path))
        return refused;
    std::error_code ec;
    if (!exporting && !stdfs::is_regular_file(table, ec))
        return Fail("%s does not exist", table.c_str()), 1;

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
        done = project.ImportMaskSettingsCSV(experiment, table);
    if (db.HasDirectory(current))
        project.SetExperiment(current);
    // Closing writes the project's metadata archive.
    const int errorsBefore = g_errorsLogged;
    project.Close();
    if (!done)
        return Fail("the mask table %s could not be %s", table.c_str(), exporting ? "written" : "read"), 1;
    if (!exporting && g_errorsLogged != errorsBefore)
        return Fail("the project's metadata could not be saved"), 1;
    if (exporting)
        std::printf("Wrote %zu mask%s of experiment %s to %s.\n", count, count == 1 ? "" : "s", experiment.c_str(),
                    table.c_str());
    else
        std::printf("Read the masks of %s into experiment %s.\n", table.c_str(), experiment.c_str());
    return 0;
}

// --- mesh -------------------------------------------------------------------------------

int MeshFromMasks(int argc, char** argv);

int MeshImport(const std::string& path, const std::string& experimentGiven, const std::vector<std::string>& files);
int MeshExport(const std::string& path, const std::string& experimentGiven, const std::string& folder,
               const std::vector<std::string>& meshes);

int Mesh(int argc, char** argv)
{
    if (argc > 3 && std::strcmp(argv[3], "from-masks") == 0)
        return MeshFromMasks(argc, argv);
    if (argc > 3 && (std::strcmp(argv[3], "import") == 0 || std::strcmp(argv[3], "export") == 0))
    {
        std::vector<std::string> words;
        std::string experiment;
        if (const int refused = ExperimentArguments(argc, argv, words, experiment))
            return refused;
        const bool importing = words[1] == "import";
        for (const std::string& word : words)
            if (word.size() > 2 && word.compare(0, 2, "--") == 0)
                return Fail("mesh %s does not take %s\n\n%s", words[1].c_str(), word.c_str(), kUsage), 2;
        if (words.size() < 3)
            return Fail("mesh %s needs %s\n\n%s", words[1].c_str(), importing ? "at least one file" : "a folder",
                        kUsage),
                   2;
        if (importing)
            return MeshImport(words[0], experiment, std::vector<std::string>(words.begin() + 2, words.end()));
        return MeshExport(words[0], experiment, words[2], std::vector<std::string>(words.begin() + 3, words.end()));
    }
    std::vector<std::string> words;
    std::string experiment;
    if (const int refused = ExperimentArguments(argc, argv, words, experiment))
        return refused;
    if (words.size() != 2 || words[1] != "list")
        return Fail("mesh needs a project and list, import, export or from-masks\n\n%s", kUsage), 2;
    const std::string& path = words[0];
    if (const int refused = CheckProjectPath(path))
        return refused;
    ProjectIO::Project project;
    std::string current;
    if (const int refused = OpenExperiment(path, project, experiment, current))
        return refused;
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    const std::map<std::string, std::pair<int, int>> meshes = project.GetMeshNamesAndSizes(experiment);
    const std::map<std::string, int> colors = project.GetMeshColors(experiment);
    if (db.HasDirectory(current))
        project.SetExperiment(current);
    project.Close();
    for (const auto& mesh : meshes)
    {
        // A mesh without a stored colour is black, as the store's default.
        const auto color = colors.find(mesh.first);
        const uint32_t argb = color == colors.end() ? 0u : static_cast<uint32_t>(color->second);
        std::printf("%s %d %d %u %u %u\n", mesh.first.c_str(), mesh.second.first, mesh.second.second,
                    (argb >> 16) & 0xFFu, (argb >> 8) & 0xFFu, argb & 0xFFu);
    }
    return 0;
}

// Imports mesh files into the experiment; each file is printed with whether
// it was stored (its name is among the experiment's meshes afterwards).
int MeshImport(const std::string& path, const std::string& experimentGiven, const std::vector<std::string>& files)
{
    if (const int refused = CheckProjectPath(path))
        return refused;
    ProjectIO::Project project;
    std::string experiment = experimentGiven;
    std::string current;
    if (const int refused = OpenExperiment(path, project, experiment, current))
        return refused;
    if (project.IsSigned())
    {
        project.Close();
        return Fail("%s is signed: Cannot import surfaces into a signed project", path.c_str()), 1;
    }
    const bool done = project.ImportMeshOBJsSync(experiment, files);
    const std::map<std::string, std::pair<int, int>> meshes = project.GetMeshNamesAndSizes(experiment);
    if (project.GetDBAccessor().HasDirectory(current))
        project.SetExperiment(current);
    project.Close();
    bool all = done;
    for (const std::string& file : files)
    {
        const std::string name = stdfs::path(file).filename().string();
        const auto mesh = meshes.find(name);
        if (mesh == meshes.end())
        {
            all = false;
            std::printf("not stored: %s\n", file.c_str());
        }
        else
            std::printf("stored: %s as %s, %d vertices, %d triangles\n", file.c_str(), name.c_str(),
                        mesh->second.first, mesh->second.second);
    }
    return all ? 0 : 1;
}

// Writes the experiment's meshes (or those named) as FOLDER/<stem>.obj with
// their ".mtl" and ".png"; a second mesh of the same stem keeps its whole
// name (cell.fbx.obj). 0 only when every file was written.
int MeshExport(const std::string& path, const std::string& experimentGiven, const std::string& folder,
               const std::vector<std::string>& wanted)
{
    if (const int refused = CheckProjectPath(path))
        return refused;
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (!stdfs::is_directory(folder, ec))
        return Fail("%s is not a folder that can be written", folder.c_str()), 1;
    ProjectIO::Project project;
    std::string experiment = experimentGiven;
    std::string current;
    if (const int refused = OpenExperiment(path, project, experiment, current))
        return refused;
    const std::map<std::string, std::pair<int, int>> stored = project.GetMeshNamesAndSizes(experiment);
    std::vector<std::string> names;
    if (wanted.empty())
        for (const auto& mesh : stored)
            names.push_back(mesh.first);
    for (const std::string& name : wanted)
    {
        if (!stored.count(name))
        {
            project.Close();
            return Fail("%s has no mesh \"%s\" in experiment %s", path.c_str(), name.c_str(), experiment.c_str()), 1;
        }
        names.push_back(name);
    }
    bool all = true;
    std::set<std::string> stems;
    std::string nameLines;
    std::string pathLines;
    std::vector<std::string> objFiles;
    for (const std::string& name : names)
    {
        // The mesh name becomes a file name only when it is one safe name.
        const std::string unsafe = QX::SafePath::CheckFileName(name);
        if (!unsafe.empty())
        {
            std::fprintf(stderr, "orvane: the mesh \"%s\" cannot name a file (%s); not exported\n", name.c_str(),
                         unsafe.c_str());
            all = false;
            continue;
        }
        std::string file = stdfs::path(name).stem().string();
        if (file.empty() || file == "." || file == ".." || !stems.insert(file).second)
            file = name;
        const std::string destination = (stdfs::path(folder) / (file + ".obj")).string();
        nameLines += (objFiles.empty() ? "" : "\n") + name;
        pathLines += (objFiles.empty() ? "" : "\n") + destination;
        objFiles.push_back(destination);
    }
    bool result = true;
    if (!objFiles.empty())
    {
        if (!project.ExportMeshOBJs(experiment, nameLines, pathLines))
        {
            project.Close();
            return Fail("the meshes of %s could not be exported", path.c_str()), 1;
        }
        std::string shown;
        while (project.IsMeshIORunning())
        {
            const std::string item = project.GetMeshIOName();
            if (!item.empty() && item != shown)
            {
                const std::pair<int, int> counts = project.GetMeshIOItemizedProgress();
                std::fprintf(stderr, "exporting %s (%d of %d)\n", item.c_str(), counts.first, counts.second);
                shown = item;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        result = project.WaitForMeshIO();
    }
    if (project.GetDBAccessor().HasDirectory(current))
        project.SetExperiment(current);
    project.Close();
    for (const std::string& obj : objFiles)
    {
        const bool written = stdfs::is_regular_file(obj, ec);
        all = all && written;
        std::printf("%s: %s\n", written ? "wrote" : "not written", obj.c_str());
    }
    if (!result)
        return Fail("not every mesh of %s could be exported", path.c_str()), 1;
    return all ? 0 : 1;
}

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
            return Fail("annotations export skeletons needs one file\n\n%s", kUsage), 2;
        const std::string extension = LowerExtension(request.files[0]);
        if (extension != ".swc" && extension != ".hoc" && extension != ".csv")
            return Fail("skeletons are exported to .swc, .hoc or .csv files, not %s", request.files[0].c_str()), 2;
        if (vaa3d)
            return Fail("--vaa3d is an import option"), 2;
        if (adjacency && extension != ".csv")
            return Fail("--adjacency writes .csv tables, not %s", request.files[0].c_str()), 2;
        return 0;
    }
    if (adjacency)
        return Fail("--adjacency is an export option"), 2;
    if (request.files.empty())
        return Fail("annotations import skeletons needs at least one file\n\n%s", kUsage), 2;
    const std::string extension = LowerExtension(request.files[0]);
    for (const std::string& file : request.files)
    {
        const std::string own = LowerExtension(file);
        if (own != ".swc" && own != ".hoc")
            return Fail("skeletons are imported from .swc or .hoc files, not %s", file.c_str()), 2;
        if (own != extension)
            return Fail("the skeleton files of one import are all .swc or all .hoc"), 2;
    }
    if (vaa3d && (request.files.size() != 1 || extension != ".swc"))
        return Fail("--vaa3d imports one .swc file"), 2;
    std::error_code ec;
    for (const std::string& file : request.files)
        if (!stdfs::is_regular_file(file, ec))
            return Fail("%s does not exist", file.c_str()), 1;
    return 0;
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
        return Fail("the skeleton could not be %s%s", request.exporting ? "written" : "read", EngineReason().c_str()),
               1;
    if (request.exporting)
        std::printf("Wrote the skeleton of experiment %s to %s.\n", experiment.c_str(), first.c_str());
    else
        std::printf("Read %zu file%s into the skeleton of experiment %s: %d nodes.\n", request.files.size(),
                    request.files.size() == 1 ? "" : "s", experiment.c_str(),
                    project.GetNumberOfSkeletonNodes(experiment));
    return 0;
}

// Multivariate data: one comma-separated table in; there is no export.
int CheckMultivariateFiles(const AnnotationRequest& request)
{
    if (request.exporting)
        return Fail("multivariate data cannot be exported; import a .csv table"), 2;
    if (request.files.size() != 1)
        return Fail("annotations import multivariate needs one .csv file\n\n%s", kUsage), 2;
    if (LowerExtension(request.files[0]) != ".csv")
        return Fail("multivariate data is imported from a .csv file, not %s", request.files[0].c_str()), 2;
    std::error_code ec;
    if (!stdfs::is_regular_file(request.files[0], ec))
        return Fail("%s does not exist", request.files[0].c_str()), 1;
    return 0;
}

// Keeps the first box the engine would have shown, to say it in one line.
class NoticeKeeper : public Platform::IDialogProvider
{
public:
    int ShowMessageBox(const Platform::MessageBoxRequest& request) override
    {
        if (notice.empty())
        {
            notice = request.text;
            while (!notice.empty() && (notice.back() == '\n' || notice.back() == '\r'))
                notice.pop_back();
        }
        return Platform::DismissalAnswer(request.buttons);
    }
    std::string notice;
};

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
                    keeper->notice.empty() ? EngineReason().c_str() : (": " + keeper->notice).c_str()),
               1;
    std::printf("Read %d rows of %s into the multivariate data of experiment %s.\n",
                project.GetNumberOfMVDPoints(experiment), file.c_str(), experiment.c_str());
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
    // Marker files (counts only): voxels from the volume's corner.
    bool (ProjectIO::Project::*ingestMarker)(const std::string&, const std::string&, const glm::vec3&) = nullptr;
};

const PointFiles kCountFiles{"counting points", {".csv", ".json"}, {".csv", ".json", ".marker"},
                             &ProjectIO::Project::ExportCountCSV, &ProjectIO::Project::ExportCountJSON,
                             &ProjectIO::Project::ImportCountCSV, &ProjectIO::Project::ImportCountJSON,
                             &ProjectIO::Project::GetNumberOfCounts, "points",
                             &ProjectIO::Project::ImportCountCSVFromVaa3D};
const PointFiles kTraceFiles{"traces", {".csv", ".json"}, {".csv", ".json"},
                             &ProjectIO::Project::ExportTraceCSV, &ProjectIO::Project::ExportTraceJSON,
                             &ProjectIO::Project::ImportTraceCSV, &ProjectIO::Project::ImportTraceJSON,
                             &ProjectIO::Project::GetNumberOfTraces, "trace points"};
const PointFiles kOnionFiles{"onion series", {".csv"}, {".csv"},
                             &ProjectIO::Project::ExportOnionSeriesCSV, nullptr,
                             &ProjectIO::Project::ImportOnionSeriesCSV, nullptr,
                             &ProjectIO::Project::GetNumberOfOnionSeries, "series"};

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
        return Fail("annotations %s of %s needs one file\n\n%s", way, kind.noun, kUsage), 2;
    const std::string& file = request.files[0];
    const std::vector<std::string>& formats = request.exporting ? kind.exports : kind.imports;
    const std::string extension = LowerExtension(file);
    if (std::find(formats.begin(), formats.end(), extension) == formats.end())
        return Fail("%s are %sed %s %s files, not %s", kind.noun, way, request.exporting ? "to" : "from",
                    Joined(formats).c_str(), file.c_str()),
               2;
    if (request.options.count("--vaa3d") && (request.exporting || extension == ".json"))
        return Fail("--vaa3d imports a .csv or .marker file of markers"), 2;
    std::error_code ec;
    if (!request.exporting && !stdfs::is_regular_file(file, ec))
        return Fail("%s does not exist", file.c_str()), 1;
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
            return Fail("%s line %d: %s; nothing was imported", file.c_str(), at->line, e.what()), 1;
        return Fail("%s: %s; nothing was imported", file.c_str(), e.what()), 1;
    }
    if (!done)
        return Fail("the %s could not be %s%s", kind.noun, request.exporting ? "written" : "read",
                    EngineReason().c_str()),
               1;
    const int count = (project.*kind.count)(experiment);
    if (request.exporting)
        std::printf("Wrote the %s of experiment %s to %s: %d %s.\n", kind.noun, experiment.c_str(), file.c_str(),
                    count, kind.unit);
    else
        std::printf("Read %s into the %s of experiment %s: %d %s.\n", file.c_str(), kind.noun, experiment.c_str(),
                    count, kind.unit);
    return 0;
}

// Label texts: one .csv file either way.
int CheckLabelFiles(const AnnotationRequest& request)
{
    if (request.files.size() != 1)
        return Fail("annotations %s labels needs one .csv file\n\n%s", request.exporting ? "export" : "import",
                    kUsage),
               2;
    if (LowerExtension(request.files[0]) != ".csv")
        return Fail("labels are exchanged as a .csv file, not %s", request.files[0].c_str()), 2;
    std::error_code ec;
    if (!request.exporting && !stdfs::is_regular_file(request.files[0], ec))
        return Fail("%s does not exist", request.files[0].c_str()), 1;
    return 0;
}

int RunLabelFiles(const AnnotationRequest& request, ProjectIO::Project& project, const std::string& experiment)
{
    const std::string& file = request.files[0];
    bool done = false;
    ForgetEngineError();
    {
        EngineLog quiet("/dev/null");
        done = request.exporting ? project.ExportLabelsCSV(experiment, file) : project.ImportLabelsCSV(experiment, file);
    }
    if (!done)
        return Fail("the labels could not be %s%s", request.exporting ? "written" : "read", EngineReason().c_str()), 1;
    const size_t texts = project.GetLabels(experiment).size();
    if (request.exporting)
        std::printf("Wrote the %zu label texts of experiment %s to %s.\n", texts, experiment.c_str(), file.c_str());
    else
        std::printf("Read %s into the label texts of experiment %s: %zu texts.\n", file.c_str(), experiment.c_str(),
                    texts);
    return 0;
}

// Measurements: distances as .csv, distances and angles as .json.
int CheckMeasurementFiles(const AnnotationRequest& request)
{
    if (request.files.size() != 1)
        return Fail("annotations %s measurements needs one .csv or .json file\n\n%s",
                    request.exporting ? "export" : "import", kUsage),
               2;
    const std::string extension = LowerExtension(request.files[0]);
    if (extension != ".csv" && extension != ".json")
        return Fail("measurements are exchanged as .csv or .json files, not %s", request.files[0].c_str()), 2;
    std::error_code ec;
    if (!request.exporting && !stdfs::is_regular_file(request.files[0], ec))
        return Fail("%s does not exist", request.files[0].c_str()), 1;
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
            done = json ? project.ExportMeasurementJSON(experiment, file) : project.ExportMeasurementCSV(experiment, file);
        else
            done = json ? project.ImportMeasurementJSON(experiment, file) : project.ImportMeasurementCSV(experiment, file);
    }
    if (!done)
        return Fail("the measurements could not be %s%s", request.exporting ? "written" : "read",
                    EngineReason().c_str()),
               1;
    if (request.exporting)
        std::printf("Wrote the measurements of experiment %s to %s.\n", experiment.c_str(), file.c_str());
    else
        std::printf("Read %s into the measurements of experiment %s: %d measurements.\n", file.c_str(),
                    experiment.c_str(), project.GetNumberOfMeasurements(experiment));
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

int Annotations(int argc, char** argv)
{
    std::vector<std::string> words;
    std::string experiment;
    if (const int refused = ExperimentArguments(argc, argv, words, experiment))
        return refused;
    AnnotationRequest request;
    std::vector<std::string> rest;
    for (size_t i = 0; i < words.size(); ++i)
    {
        const std::string& word = words[i];
        // Options with a value are kept as "--name=value".
        if (word == "--origin" || word == "--units")
        {
            const bool origin = word == "--origin";
            const std::string value = i + 1 < words.size() ? words[++i] : std::string();
            if (origin ? value != "centre" && value != "corner" : value != "physical" && value != "voxels")
                return Fail("%s is %s, not \"%s\"\n\n%s", word.c_str(),
                            origin ? "centre or corner" : "physical or voxels", value.c_str(), kUsage),
                       2;
            request.options.insert(word + "=" + value);
        }
        else if (word.size() > 2 && word.compare(0, 2, "--") == 0)
            request.options.insert(word);
        else
            rest.push_back(word);
    }
    if (rest.size() < 4 || (rest[1] != "export" && rest[1] != "import"))
        return Fail("annotations needs a project, export or import, a kind and a file\n\n%s", kUsage), 2;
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
        return Fail("unknown kind of annotation %s: %s\n\n%s", rest[2].c_str(), Joined(names).c_str(), kUsage), 2;
    }
    for (const std::string& option : request.options)
        if (std::find(kind->options.begin(), kind->options.end(), option) == kind->options.end())
            return Fail("unknown option %s\n\n%s", option.c_str(), kUsage), 2;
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
        return Fail("the project's metadata could not be saved"), 1;
    return status;
}

// --- molecules ---------------------------------------------------------------------------

// Loads a molecule file, or downloads one by its identifier, into its cache
// file; the molecule's name (the cache file's stem) on success, else empty
// with why.
std::string CacheMolecule(const std::string& file, const std::string& id, std::string& why)
{
    if (!id.empty() && !MolecularDownloader::IsValidIdentifier(id))
    {
        why = "\"" + id + "\" is not a Protein Data Bank identifier (a digit and three letters or digits, or "
              "pdb_ and eight)";
        return std::string();
    }
    LoadSettings();
    MolecularDownloader downloader;
    auto keeper = std::make_shared<NoticeKeeper>();
    bool done = false;
    ForgetEngineError();
    {
        EngineLog quiet("/dev/null");
        const std::shared_ptr<Platform::IDialogProvider> previous = Platform::GetDialogProvider();
        Platform::SetDialogProvider(keeper);
        done = id.empty() ? downloader.LoadPDB(file) : downloader.DownloadPDB(id);
        Platform::SetDialogProvider(previous);
    }
    if (!done)
    {
        std::string notice = keeper->notice;
        std::replace(notice.begin(), notice.end(), '\n', ' ');
        why = (id.empty() ? file + " could not be read as a molecule" : id + " could not be downloaded") +
              (notice.empty() ? EngineReason() : ": " + notice);
        return std::string();
    }
    const std::string cache = MolecularDownloader::CacheFileName(id.empty() ? stdfs::path(file).stem().string() : id);
    return cache.substr(0, cache.size() - 4);
}

int MoleculeAdd(const std::string& path, std::string experiment, const std::string& file, const std::string& id)
{
    if (const int refused = CheckProjectPath(path))
        return refused;
    if (id.empty())
    {
        const std::string extension = stdfs::path(file).extension().string();
        if (extension != ".pdb" && extension != ".ent" && extension != ".brk" && extension != ".cif")
            return Fail("%s is not a .pdb, .ent, .brk or .cif file", file.c_str()), 1;
        std::error_code ec;
        if (!stdfs::is_regular_file(file, ec))
            return Fail("%s does not exist", file.c_str()), 1;
    }
    ProjectIO::Project project;
    std::string current;
    if (const int refused = OpenExperiment(path, project, experiment, current))
        return refused;
    const bool sealed = project.IsSigned();
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    const auto restore = [&]() {
        if (db.HasDirectory(current))
            project.SetExperiment(current);
        project.Close();
    };
    if (sealed)
    {
        restore();
        return Fail("%s is signed: molecules cannot be added to a signed project", path.c_str()), 1;
    }
    std::string why;
    const std::string name = CacheMolecule(file, id, why);
    if (name.empty())
    {
        restore();
        return Fail("%s", why.c_str()), 1;
    }

    // The placement first, then the record; a record that does not arrive
    // takes the placement back as it was.
    const std::string placementKey = experiment + "::pdb::" + name;
    const std::string recordKey = experiment + "::embeddedPDBs::" + name;
    std::string placement;
    std::string record;
    const bool hadPlacement = db.GetRaw(placementKey, &placement);
    const bool hadRecord = db.GetRaw(recordKey, &record);
    bool stored = project.SetPDB(experiment, name, glm::mat4(1.0f));
    std::string embedded;
    if (stored)
    {
        EngineLog quiet("/dev/null");
        // Gone first, so that an old record never passes for the new one.
        db.Delete("embeddedPDBs::" + name);
        project.EmbedPDBs(experiment);
        stored = db.GetRaw(recordKey, &embedded) && !embedded.empty();
    }
    if (!stored)
    {
        if (hadPlacement)
            db.PutRaw(placementKey, placement);
        else
            db.Delete("pdb::" + name);
        if (hadRecord)
            db.PutRaw(recordKey, record);
        restore();
        return Fail("%s could not be stored in %s%s", name.c_str(), path.c_str(), EngineReason().c_str()), 1;
    }
    restore();
    std::printf("added %s to experiment %s\n", name.c_str(), experiment.c_str());
    return 0;
}

int Molecules(int argc, char** argv)
{
    std::vector<std::string> words;
    std::string experiment;
    std::string id;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--experiment" || arg == "--id")
        {
            if (i + 1 >= argc)
                return Fail("%s needs a value\n\n%s", arg.c_str(), kUsage), 2;
            (arg == "--id" ? id : experiment) = argv[++i];
        }
        else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0)
            return Fail("unknown option %s\n\n%s", arg.c_str(), kUsage), 2;
        else
            words.push_back(arg);
    }
    const std::string verb = words.size() > 1 ? words[1] : std::string();
    const bool adding = verb == "add" && ((words.size() == 3 && id.empty()) || (words.size() == 2 && !id.empty()));
    const bool listing = verb == "list" && words.size() == 2 && id.empty();
    const bool removing = verb == "remove" && words.size() == 3 && id.empty();
    if (!adding && !listing && !removing)
        return Fail("molecules needs a project and add FILE, add --id ID, list or remove NAME\n\n%s", kUsage), 2;
    const std::string& path = words[0];
    if (adding)
        return MoleculeAdd(path, experiment, words.size() == 3 ? words[2] : std::string(), id);

    if (const int refused = CheckProjectPath(path))
        return refused;
    ProjectIO::Project project;
    std::string current;
    if (const int refused = OpenExperiment(path, project, experiment, current))
        return refused;
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    const std::vector<std::string> names = StoredMoleculeNames(db, experiment);
    int status = 0;
    if (removing)
    {
        const std::string& name = words[2];
        if (std::find(names.begin(), names.end(), name) == names.end())
        {
            Fail("%s has no molecule %s in experiment %s", path.c_str(), name.c_str(), experiment.c_str());
            status = 1;
        }
        else if (project.IsSigned())
        {
            Fail("%s is signed: molecules cannot be removed from a signed project", path.c_str());
            status = 1;
        }
        else if (!db.Delete("pdb::" + name) || !db.Delete("embeddedPDBs::" + name))
        {
            Fail("%s could not be removed from %s", name.c_str(), path.c_str());
            status = 1;
        }
        else
            std::printf("removed %s\n", name.c_str());
    }
    else
        for (const std::string& name : names)
            std::printf("%s\n", name.c_str());
    if (db.HasDirectory(current))
        project.SetExperiment(current);
    project.Close();
    return status;
}

// --- voxel-size ---------------------------------------------------------------------------

// Sets the size of one voxel of a project converted without it (or with a
// wrong one); the blocks stay as they are.
int VoxelSize(int argc, char** argv)
{
    if (argc < 4 || argc > 5)
        return Fail("voxel-size needs a project, X,Y,Z and optionally a unit\n\n%s", kUsage), 2;
    const std::string path = argv[2];
    glm::vec3 size(0.0f);
    {
        std::vector<float> numbers;
        std::string text = argv[3];
        size_t start = 0;
        while (start <= text.size())
        {
            const size_t comma = std::min(text.find(',', start), text.size());
            const std::string number = text.substr(start, comma - start);
            char* end = nullptr;
            const float value = std::strtof(number.c_str(), &end);
            if (number.empty() || *end != '\0' || !std::isfinite(value) || value <= 0.0f)
                return Fail("X,Y,Z must be three sizes above 0, such as 0.5,0.5,2"), 2;
            numbers.push_back(value);
            start = comma + 1;
        }
        if (numbers.size() != 3)
            return Fail("X,Y,Z must be three sizes above 0, such as 0.5,0.5,2"), 2;
        size = glm::vec3(numbers[0], numbers[1], numbers[2]);
    }
    std::string unit = argc == 5 ? argv[4] : std::string();
    static const std::vector<std::string> units = {"m", "cm", "mm", "um", "\xC2\xB5m", "micron", "nm"};
    if (!unit.empty() && std::find(units.begin(), units.end(), unit) == units.end())
        return Fail("the unit must be one of m, cm, mm, um (or \xC2\xB5m, micron), nm"), 2;
    if (const int refused = CheckProjectPath(path))
        return refused;
    g_showInfo = false;
    ProjectIO::Project project = ProjectIO::OpenProject(path);
    if (project.GetStatus() != ProjectIO::PS_VALID)
        return Fail("%s cannot be changed: the project is %s", path.c_str(), StatusText(project.GetStatus())), 1;
    if (project.IsSigned())
        return Fail("%s is signed: its voxel size cannot be changed", path.c_str()), 1;
    SourceGeometry geometry;
    geometry.hasSize = true;
    geometry.size = size;
    // Micrometres as projects keep them.
    geometry.unit = unit == "um" || unit == "micron" || unit == "\xC2\xB5m" ? std::string("\xB5m") : unit;
    ApplySourceGeometry(project, geometry);
    const std::string stored = project.GetVoxelUnit();
    std::printf("Voxel size:  %s\n", VoxelSizeText(project.GetVoxelSize(), stored == "??" ? "" : stored).c_str());
    project.Close();
    return 0;
}

// --- library, pack, unpack ----------------------------------------------------------------

const char* SignatureText(VolumeLibrary::LibraryEntry::Signed state)
{
    switch (state)
    {
        case VolumeLibrary::LibraryEntry::NOT_SIGNED: return "no";
        case VolumeLibrary::LibraryEntry::SIGNED: return "yes";
        default: return "unknown";
    }
}

int Library(int argc, char**)
{
    if (argc != 2)
        return Fail("library takes no arguments\n\n%s", kUsage), 2;
    VolumeLibrary library;
    library.ReloadLibrary();
    std::printf("# library: %s\n# name\tfolder\tdata type\tsigned\tpath\n", library.GetFilePath().c_str());
    for (const VolumeLibrary::LibraryEntry& entry : library.GetLibraryEntries())
        std::printf("%s\t%s\t%s\t%s\t%s\n", entry.name.c_str(), entry.displayPath.c_str(), entry.dataType.c_str(),
                    SignatureText(entry.isSigned), entry.path.c_str());
    return 0;
}

// The file's identity, to tell a new file from one that was there before.
bool FileIdentity(const std::string& path, ino_t& inode)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    inode = info.st_ino;
    return true;
}

// Reads "WORD -o PATH" (the option may come first); false for anything else.
bool ParseInputAndOutput(int argc, char** argv, std::string& input, std::string& output)
{
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if ((arg == "-o" || arg == "--output") && i + 1 < argc && output.empty())
            output = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && input.empty())
            input = arg;
        else
            return false;
    }
    return !input.empty();
}

int Pack(int argc, char** argv)
{
    std::string project;
    std::string archive;
    if (!ParseInputAndOutput(argc, argv, project, archive) || archive.empty())
        return Fail("pack needs a project and -o ARCHIVE\n\n%s", kUsage), 2;
    std::error_code ec;
    const stdfs::path absolute = stdfs::absolute(project, ec).lexically_normal();
    boost::filesystem::path folder;
    std::string name;
    ProjectIO::ProjectType type = ProjectIO::STANDARD;
    if (ec || !ProjectIO::IsAProjectFile(absolute.string()) ||
        !ProjectIO::ParseProjectPath(absolute.string(), folder, name, type))
        return Fail("%s is not an Orvane project", project.c_str()), 1;
    if (type == ProjectIO::OME_ZARR)
        return Fail("OME-Zarr projects cannot be packed"), 1;
    const std::string file = (folder / (name + (type == ProjectIO::IMARIS ? ".ims" : ".orv"))).string();

    VolumeLibrary library;
    library.ReloadLibrary();
    std::string entry = library.GetEntryFromPath(file).name;
    if (entry.empty())
    {
        if (library.HasEntry(name))
            return Fail("the library holds another project named %s (%s); rename one of them first", name.c_str(),
                        library.GetEntry(name).path.c_str()),
                   1;
        if (!library.ImportProject(file))
            return Fail("%s cannot join the library", file.c_str()), 1;
        entry = name;
    }
    ino_t before = 0;
    const bool existed = FileIdentity(archive, before);
    const int errors = g_errorsLogged.load();
    if (!library.ExportProject(entry, archive))
        return Fail("%s was not packed", project.c_str()), 1;
    TaskManager::GetInstance()->Wait();
    TaskManager::GetInstance()->Update();
    ino_t after = 0;
    // The archive takes its name only once it is complete: a new file there
    // is the whole archive.
    if (!FileIdentity(archive, after) || (existed && after == before) || g_errorsLogged.load() != errors)
        return Fail("%s was not packed", project.c_str()), 1;
    std::printf("Wrote %s\n", archive.c_str());
    return 0;
}

int Unpack(int argc, char** argv)
{
    std::string archive;
    std::string folder;
    if (!ParseInputAndOutput(argc, argv, archive, folder))
        return Fail("unpack needs an archive\n\n%s", kUsage), 2;
    std::error_code ec;
    if (!stdfs::is_regular_file(archive, ec))
        return Fail("%s is not a file", archive.c_str()), 1;
    const int errors = g_errorsLogged.load();
    VolumeLibrary library;
    const boost::filesystem::path project = library.UnzipORVZ(archive, folder);
    TaskManager::GetInstance()->Wait();
    TaskManager::GetInstance()->Update();
    if (g_errorsLogged.load() != errors)
        return Fail("%s could not be unpacked", archive.c_str()), 1;
    if (project.empty())
        return Fail("%s holds no project file (one .orv or .ims file at its top)", archive.c_str()), 1;
    std::printf("%s\n", project.c_str());
    return 0;
}

// --- view -------------------------------------------------------------------------------

// The root block is read and unpacked on the project's threads while the
// engine starts: the first frames draw it, and a large one takes as long to
// unpack as the start-up.
void StartLoadingRootBlock(ProjectIO::Project& project)
{
    project.GetBlock(0, 0, true);
}

// Opens the project as the current one with the calls a restored view makes;
// null when the file does not open.
VoxelProject* OpenForDrawing(Core* core, const std::string& project)
{
    VoxelProject* voxels = new VoxelProject(core, false);
    voxels->Init();
    voxels->SetIsCurrent(true);
    core->SetProject(voxels);
    voxels->ResetFrameHz();
    voxels->OpenProjectFile(project.c_str(), false, true);
    if (!voxels->IsOpen())
        return nullptr;
    voxels->LoadFirstFrame();
    voxels->FadeBoundingBox();
    return voxels;
}

// Opens the project as the application does (its library entry, the
// project viewer and the visualisation menu over it) and runs the frames
// that take it up; null when the file does not open.
VoxelProject* OpenInViewer(ExecutionDriver& driver, const std::string& project)
{
    ovApplication* app = driver.GetApp();
    Core* core = app->GetCore();
    if (!app->OpenProjectByPath(project))
        return nullptr;
    // The opening is queued for the next frame.
    for (int frame = 0; frame < 4 && !core->GetProject(); ++frame)
        driver.Update();
    VoxelProject* voxels = core->GetCurrentProject();
    return voxels && voxels->IsOpen() ? voxels : nullptr;
}

// The first picture's passes are drawn off screen at this size, for at
// most this long, before a view's window is shown.
const glm::ivec2 kFirstLookSize(800, 600);
// Pictures nobody sees (they load blocks and serve passes) are ray cast at
// this fraction of the side of the one that is shown.
constexpr int kPreviewDivisor = 8;
constexpr uint64_t kFirstLookWaitMs = 20000;
// Frames that may serve the look's passes before a picture that could not
// wait for them: each pass is served by the frame after it was asked for.
constexpr int kLookPassFrames = 8;

// How the first picture looks, as the command line asks: the automatic
// window and threshold forced, and render options switched on for this run.
struct LookOptions
{
    bool autoWindow = false;
    bool autoThreshold = false;
    std::vector<std::string> options;
};

// Reads one of the look options at argv[i] (moving i past its value): 1 when
// it was one, 0 when it was none, -1 after a usage line.
int ParseLookOption(int argc, char** argv, int& i, LookOptions& look)
{
    const std::string arg = argv[i];
    if (arg == "--auto-window")
        look.autoWindow = true;
    else if (arg == "--auto-threshold")
        look.autoThreshold = true;
    else if (arg == "--option")
    {
        if (i + 1 >= argc || argv[i + 1][0] == '\0')
            return Fail("--option needs the name of a render option (for example MAXPROJECTION)"), -1;
        look.options.push_back(argv[++i]);
    }
    else
        return 0;
    return 1;
}

// "#RRGGBB", "RRGGBB" or a plain name: an opaque ARGB colour.
bool ParseColour(const std::string& text, uint32_t& argb)
{
    static const std::pair<const char*, uint32_t> kNamed[] = {
        {"black", 0x000000u}, {"white", 0xFFFFFFu}, {"grey", 0x808080u}, {"gray", 0x808080u}};
    for (const auto& named : kNamed)
        if (text == named.first)
            return argb = 0xFF000000u | named.second, true;
    const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    argb = 0xFF000000u | static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    return true;
}

// Pictures and views of the host are drawn on a plain background: the flat
// colour of the green-screen setting, black unless asked otherwise. A sky
// box the user chose in their settings stays when no colour is asked. For
// this run only: the user's values come back at the end, unless they changed
// them meanwhile (from the view's menus).
class PlainBackground
{
public:
    explicit PlainBackground(std::optional<uint32_t> colour)
    {
        const int skybox = ConfigManager::GetIntVariable("skyboxID");
        if (!colour && skybox != ConfigManager::GetDefaultIntVariable("skyboxID"))
            return;
        m_savedSkybox = skybox;
        m_savedColour = ConfigManager::GetIntVariable("greenScreenColorARGB");
        m_colour = static_cast<int>(colour.value_or(0xFF000000u));
        ConfigManager::SetIntVariableInMemory("skyboxID", kFlatColour);
        ConfigManager::SetIntVariableInMemory("greenScreenColorARGB", m_colour);
        m_active = true;
    }
    ~PlainBackground()
    {
        if (!m_active || ConfigManager::GetIntVariable("skyboxID") != kFlatColour ||
            ConfigManager::GetIntVariable("greenScreenColorARGB") != m_colour)
            return;
        ConfigManager::SetIntVariableInMemory("skyboxID", m_savedSkybox);
        ConfigManager::SetIntVariableInMemory("greenScreenColorARGB", m_savedColour);
        // A save during the run wrote the flat colour: the file gets the
        // user's values back.
        if (ConfigManager::IsConfigLoaded())
            ConfigManager::SaveConfig();
    }
    PlainBackground(const PlainBackground&) = delete;
    PlainBackground& operator=(const PlainBackground&) = delete;

private:
    static constexpr int kFlatColour = -2;
    bool m_active = false;
    int m_savedSkybox = 0;
    int m_savedColour = 0;
    int m_colour = 0;
};

// Whether the project's store holds a window for the current render: a
// stored value of one of its window parameters, as the settings were loaded.
// Whether the project's store holds a value of one of the current render's
// uniforms.
bool StoreHolds(VoxelProject* voxels, RenderSchemes::Render& render, const std::vector<std::string>& uniforms)
{
    ProjectIO::Project file = voxels->GetProjectFile();
    ProjectIO::DBAccessor db = file.GetDBAccessor();
    for (const std::string& uniform : uniforms)
    {
        const std::string key = db.ScopedKey("renders::" + render.GetName() + "::" + uniform);
        if (!key.empty() && db.GetRaw(key, nullptr))
            return true;
    }
    return false;
}

bool StoreHoldsWindow(VoxelProject* voxels)
{
    RenderSchemes* schemes = voxels->GetRenderSchemes();
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    if (!render)
        return true;
    std::vector<std::string> uniforms;
    if (const RenderSchemes::Render::Vec2Parameter* window = render->GetVec2Parameter("Window"))
        uniforms.push_back(window->uniform);
    for (const char* name : {"RGBA Window Low", "RGBA Window High"})
        if (const RenderSchemes::Render::Vec4Parameter* window = render->GetVec4Parameter(name))
            uniforms.push_back(window->uniform);
    return StoreHolds(voxels, *render, uniforms);
}

// The volume programs' density: a sample of strength s over a path of length
// l (room units) adds the optical depth kVolumeDensity x opacity x s x l.
constexpr float kVolumeDensity = 10.0f;
// The first look's optical depth through the volume's whole depth at full
// strength (measured on an fMRI run and an anatomical scan from three sides:
// their silhouettes drawn and their inner structure shown).
constexpr float kOpacityThroughDepth = 20.0f;

// Unless the store holds the render's opacity, the first look's opacity
// suits the volume's depth along the view (room units): emission through a
// thick volume would saturate near its front, a thin one's stay faint. For
// this run only, as the automatic window.
void ScaleOpacityToDepth(VoxelProject* voxels, float depth)
{
    RenderSchemes* schemes = voxels->GetRenderSchemes();
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    RenderSchemes::Render::FloatParameter* opacity = render ? render->FindFloatParameter("Opacity") : nullptr;
    if (!opacity || !opacity->logScale || opacity->unit || !(depth > 0.0f) ||
        StoreHolds(voxels, *render, {opacity->uniform}))
        return;
    opacity->value = std::clamp(std::log(kOpacityThroughDepth / (kVolumeDensity * depth)), opacity->min, opacity->max);
}

// The statistics passes that set the window and the threshold, asked for
// one after the other as the octree driver takes them; each is served by a
// draw over the drawn blocks.
class FirstLook
{
public:
    enum Kind
    {
        AutomaticWindow = 1,
        AutomaticThreshold = 2
    };

    void Ask(Kind kind) { m_kinds.push_back(kind); }

    // Asks for the next pass when the driver is free for it; true once every
    // pass has been served.
    bool Step(VoxelProject* voxels)
    {
        OctreeDriver* octree = voxels->GetOctree();
        while (m_next < m_kinds.size())
        {
            const Kind kind = m_kinds[m_next];
            const bool pending = Pending(octree, kind);
            if (m_asked && !pending)
            {
                ++m_next;
                m_asked = false;
                continue;
            }
            if (!m_asked)
            {
                // Another statistics request may hold the driver: asked
                // again next frame.
                if (kind == AutomaticWindow)
                    voxels->AutoWindow();
                else
                    voxels->AutoThreshold();
                m_asked = Pending(octree, kind);
            }
            return false;
        }
        return true;
    }

    // Step, or true as well when every block the view needs is there and a
    // few frames in a row served no pass: a view that draws no block has
    // nothing to measure. Called once a frame.
    bool Settled(VoxelProject* voxels)
    {
        const size_t served = m_next;
        const bool done = Step(voxels);
        m_loadedFrames = voxels->IsBusy() || m_next != served ? 0 : m_loadedFrames + 1;
        return done || m_loadedFrames > kLoadedFrames;
    }

private:
    static constexpr int kLoadedFrames = 8;

    static bool Pending(const OctreeDriver* octree, Kind kind)
    {
        if (kind == AutomaticWindow)
            return octree->GetIsAutomaticWindowPending();
        return octree->GetCreateHistogram() && octree->GetHistogramKind() == kind;
    }

    std::vector<Kind> m_kinds;
    size_t m_next = 0;
    bool m_asked = false;
    int m_loadedFrames = 0;
};

// Switches the asked options on in the current render and chooses the
// passes: the automatic window when asked or when the store holds no window,
// the threshold when asked. Returns 2 after a usage line, 0 otherwise.
int PrepareLook(VoxelProject* voxels, const LookOptions& look, FirstLook& first)
{
    RenderSchemes* schemes = voxels->GetRenderSchemes();
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    for (const std::string& option : look.options)
    {
        std::set<std::string> names;
        if (render)
            for (const RenderSchemes::Render::Variant& variant : render->GetVariants())
                for (const auto& entry : variant.options)
                    names.insert(entry.first);
        std::string listed;
        for (const std::string& name : names)
            listed += (listed.empty() ? "" : ", ") + name;
        const std::string renderName = render ? render->GetName() : std::string();
        if (names.count(option) == 0)
            return Fail("--option %s: the render %s has no such option; its options: %s", option.c_str(),
                        renderName.c_str(), listed.empty() ? "none" : listed.c_str()),
                   2;
        render->EnableOption(option, true, true);
        if (!render->IsOptionEnabled(option))
            return Fail("--option %s: the render %s cannot switch it on with the options that are on", option.c_str(),
                        renderName.c_str()),
                   2;
    }
    if (look.autoWindow || !StoreHoldsWindow(voxels))
        first.Ask(FirstLook::AutomaticWindow);
    if (look.autoThreshold)
        first.Ask(FirstLook::AutomaticThreshold);
    return 0;
}

// Escape, released, ends the view.
class EscapeWatch : public QX::EventReceiver<QX::BasicEvents::OnKeyEvent>
{
public:
    void OnEvent(const QX::BasicEvents::OnKeyEvent& event) override
    {
        if (event.m_key == QX::KEY_ESCAPE && event.m_action == QX::KEY_ACTION_RELEASE)
            pressed = true;
    }
    bool pressed = false;
};

int RunWindow(ExecutionDriver& driver, const std::string& vrScript, long long quitAfter,
              const std::function<void()>& step);

// The volume in the room: its centre, its axes' directions and its half
// sizes along them.
struct VolumeFrame
{
    glm::vec3 centre{0.0f};
    glm::vec3 axes[3];
    float half[3] = {0.0f, 0.0f, 0.0f};
};

// Of the volume's voxels: the tree's padding beyond them is left out.
VolumeFrame FrameOf(const ITransformation& transformation, const glm::vec3& dataShare)
{
    const glm::mat4 model = transformation.GetCorrectedTransform();
    ITransformation::Box box = transformation.GetBoundingBox();
    box.second = box.first + dataShare * (box.second - box.first);
    VolumeFrame frame;
    for (int i = 0; i < 3; ++i)
    {
        const glm::vec3 column(model[i]);
        frame.axes[i] = glm::normalize(column);
        frame.half[i] = glm::length(column) * std::abs(box.second[i] - box.first[i]) * 0.5f;
    }
    frame.centre = glm::vec3(model * glm::vec4((box.first + box.second) * 0.5f, 1.0f));
    return frame;
}

// Puts the desk camera in front of the volume, looking along the volume's
// +y as render's front view does: outside the volume, near enough for it to
// fill most of the window. The volume's frame (zero sizes without a
// transformation).
VolumeFrame FrameInWindow(ovApplication* app, VoxelProject* voxels)
{
    const ITransformation* transformation = voxels->GetTransformation();
    if (!transformation)
        return VolumeFrame();
    const QX::ScreenBufferSizes& sizes = app->GetScreenViewportSize();
    const float aspect =
        sizes.m_framebufferWidth > 0 && sizes.m_framebufferHeight > 0
            ? static_cast<float>(sizes.m_framebufferWidth) / static_cast<float>(sizes.m_framebufferHeight)
            : 1.5f; // the shape the window opens in
    const VolumeFrame frame = FrameOf(*transformation, voxels->GetOctree()->GetDataShare());
    const float extent = std::max(frame.half[2], frame.half[0] / aspect) * 1.15f;
    // What lies nearer the head than its clipping radius is not drawn: the
    // volume's near side stays beyond it.
    const float clipping = ConfigManager::GetFloatVariable("headClippingRadius") * 1.05f;
    const float distance = frame.half[1] + std::max(extent / NullVR::k_tangentUp, clipping);
    app->SetCameraTransformation(frame.centre - frame.axes[1] * distance, frame.axes[1]);
    return frame;
}

// Opens the view's window; false after the line that says why. File
// choices go to the desktop's own dialog, over this window, and so do the
// boxes when they are wanted.
bool OpenWindow(ExecutionDriver& driver, bool desktopBoxes)
{
    driver.SetDecorated();
    if (driver.Initialize(false) != 0 || !driver.GetHWND())
        return Fail("no window could be opened (is a display set?)"), false;
    const unsigned long window = reinterpret_cast<unsigned long>(driver.GetHWND());
    Platform::SetFileDialogProvider(std::make_shared<Platform::DesktopFileDialogProvider>(window));
    if (desktopBoxes)
        Platform::SetDialogProvider(std::make_shared<Platform::DesktopDialogProvider>(window));
    return true;
}

// The main menu over the machine's volume library, in a window: the mouse
// works it through the monitor's laser and opens projects from it.
int ViewLibrary(const std::string& vrScript, long long quitAfter)
{
    const bool desktopBoxes = quitAfter == 0 && Platform::DesktopDialogsWanted();
    if (desktopBoxes)
        Platform::SetDialogProvider(std::make_shared<Platform::DesktopDialogProvider>());
    g_showInfo = false;
    ExecutionDriver driver;
    if (!OpenWindow(driver, desktopBoxes))
        return 1;
    ovApplication* app = driver.GetApp();
    const PlainBackground plain(std::nullopt);
    long long frame = 0;
    return RunWindow(driver, vrScript, quitAfter, [app, &frame] {
        // The first frame brings the window to the front, which puts open
        // menus away: the main menu opens in the second.
        if (++frame != 2)
            return;
        app->OpenProjectList();
        Core* core = app->GetCore();
        core->GetMenuStateMachine()->SetIsMenuOpen(true, true);
        if (VirtualDisplay* display = core->GetVirtualDisplay())
            display->SetViewVisible(0, true);
    });
}

int View(int argc, char** argv)
{
    std::string input;
    std::string vrScript;
    long long quitAfter = 0;
    LookOptions look;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const int lookOption = ParseLookOption(argc, argv, i, look);
        if (lookOption < 0)
            return 2;
        if (lookOption > 0)
            continue;
        if (arg == "--quit-after")
        {
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], 1000000000ll, quitAfter) || quitAfter < 1)
                return Fail("--quit-after needs a number of frames above 0"), 2;
            ++i;
        }
        else if (arg == "--vr-script")
        {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return Fail("--vr-script needs a script file"), 2;
            vrScript = argv[++i];
        }
        else if (arg.size() > 1 && arg[0] == '-')
            return Fail("unknown option %s\n\n%s", arg.c_str(), kUsage), 2;
        else if (input.empty())
            input = arg;
        else
            return Fail("view shows one project\n\n%s", kUsage), 2;
    }
    if (input.empty() && (look.autoWindow || look.autoThreshold || !look.options.empty()))
        return Fail("the look options need a project to show\n\n%s", kUsage), 2;
    std::error_code ec;
    if (!input.empty() && !stdfs::exists(input, ec))
        return Fail("%s does not exist", input.c_str()), 1;
    if (!vrScript.empty() && !stdfs::is_regular_file(vrScript, ec))
        return Fail("%s does not exist", vrScript.c_str()), 1;
    if (input.empty())
        return ViewLibrary(vrScript, quitAfter);

    // Errors, notes and questions show as desktop boxes where someone can
    // answer them; a scripted run (--quit-after) never waits for one.
    const bool desktopBoxes = quitAfter == 0 && Platform::DesktopDialogsWanted();
    if (desktopBoxes)
        Platform::SetDialogProvider(std::make_shared<Platform::DesktopDialogProvider>());

    std::string project = input;
    const ProjectIO::ProjectType inputType = ProjectIO::GetProjectType(input);
    if (inputType == ProjectIO::OME_ZARR)
    {
        // Opened in place.
        std::string why;
        if (!DescribeZarrStore(input, why))
            return Fail("%s", why.c_str()), 1;
    }
    else if (inputType == ProjectIO::INVALID_PROJECT || stdfs::is_directory(input, ec))
    {
        // An earlier conversion beside the input is opened as it is.
        project = (stdfs::path(input).parent_path() / stdfs::path(input).stem()).string() + ".orv";
        g_showInfo = false;
        const bool converted = stdfs::exists(project, ec) &&
                               ProjectIO::OpenProject(project).GetStatus() == ProjectIO::PS_VALID;
        g_showInfo = true;
        if (!converted)
        {
            const int status = ConvertInto({input}, project, ImportOptions(), 0);
            if (status != 0)
                return status;
        }
    }
    g_showInfo = false;
    // Held until the view has opened it: the project is read once.
    ProjectIO::Project checked = ProjectIO::OpenProject(project);
    const ProjectIO::ProjectStatus status = checked.GetStatus();
    g_showInfo = true;
    if (status != ProjectIO::PS_VALID)
        return Fail("%s cannot be shown: the project is %s", project.c_str(), StatusText(status)), 1;
    StartLoadingRootBlock(checked);

    // The window's start-up and frames would fill the terminal.
    g_showInfo = false;
    ExecutionDriver driver;
    if (!OpenWindow(driver, desktopBoxes))
        return 1;
    ovApplication* app = driver.GetApp();
    const PlainBackground plain(std::nullopt);
    VoxelProject* voxels = OpenInViewer(driver, project);
    checked = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    if (!voxels)
        return Fail("%s could not be opened", project.c_str()), 1;
    FirstLook first;
    if (const int usage = PrepareLook(voxels, look, first))
        return usage;
    // A frame finds the window's size.
    driver.Update();
    ScaleOpacityToDepth(voxels, 2.0f * FrameInWindow(app, voxels).half[1]);
    // The window is shown once the passes of the first picture are served,
    // off screen over the blocks the first view draws. Should the blocks be
    // slow to come, it is shown anyway and the passes follow on screen.
    const uint64_t start = QX::GetTimeMilliseconds();
    app->SetOffScreenDetailHeight(kFirstLookSize.y);
    while (!first.Settled(voxels) && QX::GetTimeMilliseconds() - start < kFirstLookWaitMs && !driver.IsGoingToExit())
    {
        driver.Update();
        if (!app->OffScreenRender(kFirstLookSize / kPreviewDivisor, false, 60.0f, false).GetData())
            break;
    }
    app->SetOffScreenDetailHeight(0);
    return RunWindow(driver, vrScript, quitAfter, [&first, voxels] { first.Step(voxels); });
}

int RunWindow(ExecutionDriver& driver, const std::string& vrScript, long long quitAfter,
              const std::function<void()>& step)
{
    ovApplication* app = driver.GetApp();
    Core* core = app->GetCore();
    if (!vrScript.empty())
    {
        // The scripted headset stands in for the runtime's; a script it
        // cannot use has logged its line and reason.
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR,
                                  [vrScript](Core*) { return std::make_shared<ScriptedVR>(vrScript); });
        std::string error;
        if (!core->GetVRSelector()->TrySetState(VRSelector::VR_STATE_OPENVR, error))
            return Fail("%s cannot drive the session%s%s", vrScript.c_str(), error.empty() ? "" : ": ",
                        error.c_str()),
                   1;
    }

    EscapeWatch escape;
    core->GetEventManager()->Register<QX::BasicEvents::OnKeyEvent>(&escape, QX::k_allEventsMask);
    driver.BringForeground();
    // A scripted session says which tool each hand takes, as it happens.
    const std::shared_ptr<Toolchain> tools = core->GetMenuStateMachine()->GetToolchain();
    std::string held[2];
    int heldSlot[2] = {-1, -1};
    for (long long frame = 1; !escape.pressed && !driver.IsGoingToExit(); ++frame)
    {
        step();
        driver.Update();
        for (int hand = 0; hand < 2 && tools && !vrScript.empty(); ++hand)
        {
            const bool primary = hand == 1;
            const std::string& name = primary ? tools->GetPrimaryToolName() : tools->GetSecondaryToolName();
            const int slot = primary ? tools->GetPrimarySlotIndex() : tools->GetSecondarySlotIndex();
            if (name == held[hand] && slot == heldSlot[hand])
                continue;
            held[hand] = name;
            heldSlot[hand] = slot;
            std::printf("frame %lld: %s hand holds %s in slot %d\n", frame, primary ? "right" : "left",
                        name.empty() ? "no tool" : name.c_str(), slot + 1);
            std::fflush(stdout);
        }
        if (frame == quitAfter)
            for (int action : {QX::KEY_ACTION_PRESS, QX::KEY_ACTION_RELEASE})
            {
                QX::BasicEvents::OnKeyEvent key;
                key.m_key = QX::KEY_ESCAPE;
                key.m_action = action;
                app->OnKeyPressed(key);
            }
    }
    core->GetEventManager()->RemoveListener<QX::BasicEvents::OnKeyEvent>(&escape);
    return 0;
}

// --- render ----------------------------------------------------------------------------

// Where the camera stands for --view: the side of the volume it looks from,
// the volume axis it looks along (with its sign) and the axis that is up.
struct ViewSide
{
    const char* name;
    int axis;
    float sign;
    int up;
};

const ViewSide kViewSides[] = {
    {"front", 1, 1.0f, 2}, {"back", 1, -1.0f, 2}, {"left", 0, 1.0f, 2},
    {"right", 0, -1.0f, 2}, {"top", 2, -1.0f, 1}, {"bottom", 2, 1.0f, 1},
};

// Blocks this far from the eye are not drawn: the whole volume stays nearer.
constexpr float kFarthestVolumePoint = 6.0f;

struct SideCamera
{
    glm::vec3 position{0.0f};
    glm::vec3 target{0.0f};
    glm::vec3 up{0.0f, 0.0f, 1.0f};
    float fieldOfView = 60.0f;
};

// A camera on that side of the volume, far enough for a nearly parallel
// view and near enough for every block to be drawn, its view just holding
// the volume.
SideCamera CameraOnSide(const ITransformation& transformation, const glm::vec3& dataShare, const ViewSide& side,
                        float aspect)
{
    const VolumeFrame frame = FrameOf(transformation, dataShare);
    const int across = 3 - side.axis - side.up;
    const float depth = frame.half[side.axis];
    const float distance = std::max(kFarthestVolumePoint - depth, 2.0f * depth + 0.2f);
    const float extent = std::max(frame.half[side.up], frame.half[across] / aspect) * 1.05f;
    SideCamera camera;
    camera.target = frame.centre;
    camera.position = camera.target - side.sign * frame.axes[side.axis] * distance;
    camera.up = frame.axes[side.up];
    camera.fieldOfView = std::clamp(glm::degrees(2.0f * std::atan(extent / (distance - depth))), 1.0f, 90.0f);
    return camera;
}

// "640x480" (also with "×").
bool ParseSize(std::string text, int& width, int& height)
{
    const std::string times = "\xC3\x97";
    const size_t multiply = text.find(times);
    if (multiply != std::string::npos)
        text.replace(multiply, times.size(), "x");
    const size_t x = text.find('x');
    long long w = 0;
    long long h = 0;
    if (x == std::string::npos || !ParseNumber(text.substr(0, x).c_str(), 1000000, w) ||
        !ParseNumber(text.substr(x + 1).c_str(), 1000000, h) || w < 1 || h < 1)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

int Render(int argc, char** argv)
{
    std::string input;
    std::string output;
    int width = 800;
    int height = 600;
    long long scheme = -1;
    long long frames = 0;
    long long waitSeconds = 300;
    bool scaleBar = false;
    std::optional<uint32_t> background;
    long long level = -1;
    const ViewSide* side = nullptr;
    LookOptions look;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const int lookOption = ParseLookOption(argc, argv, i, look);
        if (lookOption < 0)
            return 2;
        if (lookOption > 0)
            continue;
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "-o" || arg == "--size" || arg == "--scheme" || arg == "--view" || arg == "--frames" ||
            arg == "--wait" || arg == "--level" || arg == "--background")
        {
            if (value == nullptr)
                return Fail("%s needs a value\n\n%s", arg.c_str(), kUsage), 2;
            ++i;
        }
        if (arg == "-o")
            output = value;
        else if (arg == "--size")
        {
            if (!ParseSize(value, width, height))
                return Fail("--size needs WIDTHxHEIGHT, both above 0, not %s", value), 2;
        }
        else if (arg == "--scheme")
        {
            if (!ParseNumber(value, 1000000, scheme))
                return Fail("--scheme needs a render scheme number, not %s", value), 2;
        }
        else if (arg == "--view")
        {
            for (const ViewSide& candidate : kViewSides)
                if (std::strcmp(candidate.name, value) == 0)
                    side = &candidate;
            if (side == nullptr)
                return Fail("--view must be front, back, left, right, top or bottom, not %s", value), 2;
        }
        else if (arg == "--frames")
        {
            if (!ParseNumber(value, 1000000000ll, frames) || frames < 1)
                return Fail("--frames needs a number of frames above 0, not %s", value), 2;
        }
        else if (arg == "--level")
        {
            if (!ParseNumber(value, 1000000, level))
                return Fail("--level needs a tree level number, not %s", value), 2;
        }
        else if (arg == "--wait")
        {
            if (!ParseNumber(value, 1000000000ll, waitSeconds))
                return Fail("--wait needs a number of seconds, not %s", value), 2;
        }
        else if (arg == "--scale-bar")
            scaleBar = true;
        else if (arg == "--background")
        {
            uint32_t argb = 0;
            if (!ParseColour(value, argb))
                return Fail("--background needs #RRGGBB, black, white or grey, not %s", value), 2;
            background = argb;
        }
        else if (arg.size() > 1 && arg[0] == '-')
            return Fail("unknown option %s\n\n%s", arg.c_str(), kUsage), 2;
        else if (input.empty())
            input = arg;
        else
            return Fail("render draws one project\n\n%s", kUsage), 2;
    }
    if (input.empty() || output.empty())
        return Fail("render needs a project and -o SHOT.png\n\n%s", kUsage), 2;
    std::error_code ec;
    if (!stdfs::exists(input, ec))
        return Fail("%s does not exist", input.c_str()), 1;
    if (ProjectIO::GetProjectType(input) == ProjectIO::OME_ZARR)
    {
        std::string why;
        if (!DescribeZarrStore(input, why))
            return Fail("%s", why.c_str()), 1;
    }
    g_showInfo = false;
    // Held until the engine has opened it: the project is read once.
    ProjectIO::Project checked = ProjectIO::OpenProject(input);
    const ProjectIO::ProjectStatus status = checked.GetStatus();
    if (status != ProjectIO::PS_VALID)
        return Fail("%s cannot be drawn: the project is %s", input.c_str(), StatusText(status)), 1;
    StartLoadingRootBlock(checked);
    // Refused before any drawing: a folder that does not take the picture.
    const stdfs::path target = stdfs::absolute(output, ec).lexically_normal();
    const stdfs::path folder = target.parent_path();
    if (ec || target.filename().empty() || stdfs::is_directory(target, ec) || !stdfs::is_directory(folder, ec) ||
        ::access(folder.c_str(), W_OK | X_OK) != 0)
        return Fail("%s cannot be written: its folder is missing or not writable", output.c_str()), 1;

    ExecutionDriver driver;
    // Nothing is shown on the way to the picture.
    driver.SetShowSplash(false);
    if (driver.Initialize(false) != 0 || !driver.GetHWND())
        return Fail("no window could be opened (is a display set?)"), 1;
    ovApplication* app = driver.GetApp();
    Core* core = app->GetCore();
    const PlainBackground plain(background);
    // The bar is drawn for this run only: the user's setting comes back.
    struct ScaleBarSetting
    {
        bool saved;
        explicit ScaleBarSetting(bool on) : saved(ConfigManager::GetBoolVariable("renderScaleBar"))
        {
            if (on != saved)
                ConfigManager::SetBoolVariable("renderScaleBar", on);
        }
        ~ScaleBarSetting()
        {
            if (ConfigManager::GetBoolVariable("renderScaleBar") != saved)
                ConfigManager::SetBoolVariable("renderScaleBar", saved);
        }
    } scaleBarSetting(scaleBar);
    // Pictures show the volume, not the grabbable 3-D bar; --scale-bar is
    // the picture's own. Any save during the run writes the user's value.
    struct BarObjectOff
    {
        bool saved = ConfigManager::GetBoolVariable("scaleBar");
        BarObjectOff() { ConfigManager::SetBoolVariableInMemory("scaleBar", false); }
        ~BarObjectOff()
        {
            ConfigManager::SetBoolVariableInMemory("scaleBar", saved);
            if (saved && ConfigManager::IsConfigLoaded())
                ConfigManager::SaveConfig();
        }
    } barObjectOff;
    VoxelProject* voxels = OpenForDrawing(core, input);
    checked = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    if (!voxels)
        return Fail("%s could not be opened%s", input.c_str(), EngineReason().c_str()), 1;
    if (scheme >= 0)
    {
        RenderSchemes* schemes = voxels->GetRenderSchemes();
        const int count = schemes ? schemes->GetRenderCount() : 0;
        if (scheme >= count)
            return Fail("--scheme %lld is not a render scheme (there are %d, from 0)", scheme, count), 2;
        schemes->ActivateRender(static_cast<int>(scheme));
    }
    if (level >= 0)
    {
        // The blocking mode: each frame holds every block of the level.
        OctreeDriver* octree = voxels->GetOctree();
        const int height = octree->GetMaxFixedLevel();
        if (level > height)
            return Fail("--level %lld is not a level of %s (levels 0 to %d)", level, input.c_str(), height), 2;
        octree->SetForceHighRes(true);
        octree->UpdateFixedLevel(static_cast<int32_t>(level), true);
    }
    FirstLook first;
    if (const int usage = PrepareLook(voxels, look, first))
        return usage;

    QX::Camera* camera = core->GetCamera();
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (const ITransformation* transformation = voxels->GetTransformation())
        ScaleOpacityToDepth(voxels, 2.0f * FrameOf(*transformation, voxels->GetOctree()->GetDataShare())
                                               .half[side != nullptr ? side->axis : 1]);
    // Frames before the last are seen by no one: they load the blocks and
    // serve the passes of the look, so they are ray cast at an eighth of the
    // size but choose their blocks as the full picture does.
    const glm::ivec2 full(width, height);
    const glm::ivec2 preview = glm::max(full / kPreviewDivisor, glm::ivec2(1));
    app->SetOffScreenDetailHeight(height);
    const uint64_t start = QX::GetTimeMilliseconds();
    bool timedOut = false;
    Raster shot;
    ForgetEngineError();
    for (long long frame = 1;; ++frame)
    {
        driver.Update();
        // Whether the frame's blocks are all there, and the passes that set
        // its look served, is known before it draws: that frame is the last.
        const bool complete = first.Settled(voxels) && !voxels->IsBusy();
        bool last = false;
        if (frames > 0)
            last = frame >= frames;
        else if (complete && frame > 1)
            last = true;
        else if (QX::GetTimeMilliseconds() - start >= static_cast<uint64_t>(waitSeconds) * 1000u)
            last = timedOut = true;
        float fieldOfView = 60.0f;
        if (side != nullptr && voxels->GetTransformation())
        {
            const SideCamera place = CameraOnSide(*voxels->GetTransformation(), voxels->GetOctree()->GetDataShare(),
                                                  *side, aspect);
            camera->SetPosition(place.position);
            camera->SetUp(place.up);
            camera->SetTarget(place.target);
            fieldOfView = place.fieldOfView;
            // Blocks are chosen, culled and limited in distance from the
            // head: it stands at the camera.
            voxels->GetOctree()->SetUseFakeHeadPosition(true);
            voxels->GetOctree()->SetFakeHeadPosition(place.position);
        }
        // A last frame that comes before the look's passes were served (one
        // frame asked for, or no wait) has them served first, over the
        // blocks there by now, in frames nobody sees.
        for (int extra = 0; last && extra < kLookPassFrames && !first.Step(voxels); ++extra)
            if (!app->OffScreenRender(preview, false, fieldOfView, false).GetData())
                return Fail("a picture of %dx%d could not be drawn%s", width, height, EngineReason().c_str()), 1;
        // The plain histogram that follows the automatic window would only
        // slow the last picture down: nothing reads it after.
        if (last)
            voxels->GetOctree()->DropPlainHistogramRequest();
        const glm::ivec2 size = last ? full : preview;
        shot = app->OffScreenRender(size, false, fieldOfView, false);
        if (!shot.GetData())
            return Fail("a picture of %dx%d could not be drawn%s", width, height, EngineReason().c_str()), 1;
        if (last)
            break;
    }
    app->SetOffScreenDetailHeight(0);
    ForgetEngineError();
    if (!WritePngFile(shot, target.string(), QX::Location::WorkingDir, false))
        return Fail("%s was not written%s", output.c_str(), EngineReason().c_str()), 1;
    const int missing = voxels->GetOctree()->GetCountOfMissingBlock();
    if (timedOut && missing > 0)
        return Fail("%s was written after %lld s with %d blocks still missing", target.c_str(), waitSeconds,
                    missing),
               1;
    std::printf("Wrote %s\n", target.c_str());
    return 0;
}

// --- mesh from-masks ---------------------------------------------------------------------

// The creation settings the ROI tool's menu keeps, and the time a complete
// frame may take, as the user left them; put back when the command ends.
class MeshSettingsGuard
{
public:
    MeshSettingsGuard()
    {
        for (const char* name : kBools)
            m_bools.emplace_back(name, ConfigManager::GetBoolVariable(name));
        for (const char* name : kFloats)
            m_floats.emplace_back(name, ConfigManager::GetFloatVariable(name));
    }
    ~MeshSettingsGuard()
    {
        for (const auto& entry : m_bools)
            if (ConfigManager::GetBoolVariable(entry.first.c_str()) != entry.second)
                ConfigManager::SetBoolVariable(entry.first.c_str(), entry.second);
        for (const auto& entry : m_floats)
            if (ConfigManager::GetFloatVariable(entry.first.c_str()) != entry.second)
                ConfigManager::SetFloatVariable(entry.first.c_str(), entry.second);
    }
    MeshSettingsGuard(const MeshSettingsGuard&) = delete;
    MeshSettingsGuard& operator=(const MeshSettingsGuard&) = delete;

private:
    static constexpr const char* kBools[] = {"positiveMask", "mcSingleMask", "mcConnectedComponents", "mcSimpl",
                                              "mcSegmentation"};
    static constexpr const char* kFloats[] = {"mcDepth", "mcSmoothness", "completeFrameTimeLimit"};
    std::vector<std::pair<std::string, bool>> m_bools;
    std::vector<std::pair<std::string, float>> m_floats;
};

// The label values of a volume come from a statistics pass over the blocks a
// volume frame draws, and that pass starts the meshes of the values it
// found. This command's window is never shown, so its frames draw nothing:
// they are drawn off screen here, holding every block of the level that is
// meshed (a quadtree's root, which is all the creation meshes of one), not
// the coarser blocks of the view, whose averaged voxels hold values no label
// has, nor only the blocks in view. Returns the number of values found (the
// meshes of those are on their way), or -1 after a message.
int ListLabelValuesAndMesh(ExecutionDriver& driver, VoxelProject* voxels, long long level, long long waitSeconds,
                           uint64_t start)
{
    constexpr int kLabelList = 3;
    // Frames in a row with every block there that drew none: the level holds
    // no stored block, so no pass is served and there is nothing to list.
    constexpr int kSettledFrames = 8;
    const glm::ivec2 frameSize(64, 48);
    ovApplication* app = driver.GetApp();
    OctreeDriver* octree = voxels->GetOctree();
    const std::string name = voxels->GetProjectFile().GetProjectName();
    const int listLevel = voxels->GetProjectFile().GetTreeK() == 4 ? 0 : static_cast<int>(level);
    octree->SetForceHighRes(true);
    octree->UpdateFixedLevel(listLevel, true);
    // One frame may wait for the whole level as long as the command waits.
    ConfigManager::SetFloatVariable("completeFrameTimeLimit", static_cast<float>(waitSeconds));
    octree->DropPlainHistogramRequest();
    const auto pending = [octree] { return octree->GetCreateHistogram() && octree->GetHistogramKind() == kLabelList; };
    bool asked = false;
    int settled = 0;
    for (;;)
    {
        if (asked && !pending())
            break;
        if (!asked)
        {
            // Another statistics request may hold the driver: asked again
            // after the next frame.
            voxels->CreateMeshByIntensity();
            asked = pending();
        }
        if (QX::GetTimeMilliseconds() - start >= static_cast<uint64_t>(waitSeconds) * 1000u)
            return Fail("the label values of %s were not listed within %lld s (the statistics pass over level %d "
                        "was not served)",
                        name.c_str(), waitSeconds, listLevel),
                   -1;
        driver.Update();
        ForgetEngineError();
        if (!app->OffScreenRender(frameSize, false, 60.0f, false).GetData())
            return Fail("the frames that list the label values could not be drawn%s", EngineReason().c_str()), -1;
        const bool empty = !voxels->IsBusy() && octree->GetCountOfMissingBlock() == 0 && octree->GetDrawnList().empty();
        settled = asked && pending() && empty ? settled + 1 : 0;
        if (settled > kSettledFrames)
            return 0;
    }
    if (const int missing = octree->GetCountOfMissingBlock())
        return Fail("the label values of %s were listed with %d blocks of level %d still missing after %lld s",
                    name.c_str(), missing, listLevel, waitSeconds),
               -1;
    return static_cast<int>(octree->GetIntensityList().size());
}

int MeshFromMasks(int argc, char** argv)
{
    const std::string path = argv[2];
    long long level = -1;
    long long smoothness = 0;
    long long channel = 0;
    long long maskId = 0;
    long long waitSeconds = 300;
    bool components = false;
    bool simplify = false;
    bool byIntensity = false;
    for (int i = 4; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long long* number = nullptr;
        long long low = 0;
        long long high = 0;
        if (arg == "--level")
            number = &level, high = 1000;
        else if (arg == "--smoothness")
            number = &smoothness, high = 12;
        else if (arg == "--channel")
            number = &channel, high = 3;
        else if (arg == "--mask")
            number = &maskId, low = 1, high = 65535;
        else if (arg == "--wait")
            number = &waitSeconds, low = 1, high = 1000000;
        else if (arg == "--components")
            components = true;
        else if (arg == "--simplify")
            simplify = true;
        else if (arg == "--by-intensity")
            byIntensity = true;
        else
            return Fail("unknown option %s\n\n%s", arg.c_str(), kUsage), 2;
        if (number)
        {
            if (!ParseNumber(value, high, *number) || *number < low)
                return Fail("%s needs a number from %lld to %lld\n\n%s", arg.c_str(), low, high, kUsage), 2;
            ++i;
        }
    }
    // The menu's switches exclude each other in the same way.
    if (byIntensity && (components || maskId))
        return Fail("--by-intensity meshes label values: it takes neither --components nor --mask"), 2;
    if (components && maskId)
        return Fail("--components meshes every mask: it does not take --mask"), 2;
    if (const int refused = CheckProjectPath(path))
        return refused;
    g_showInfo = false;
    ProjectIO::Project checked = ProjectIO::OpenProject(path);
    if (checked.GetStatus() != ProjectIO::PS_VALID)
        return Fail("%s cannot be opened: the project is %s", path.c_str(), StatusText(checked.GetStatus())), 1;
    const int height = checked.GetPyramidHeight();
    if (level > height)
        return Fail("--level %lld is not a level of %s (levels 0 to %d)", level, path.c_str(), height), 2;
    if (level < 0)
        level = height;
    std::string experiment;
    std::vector<uint16_t> ids;
    if (!byIntensity)
    {
        experiment = checked.GetDBAccessor().GetExperiment();
        ids = maskId ? std::vector<uint16_t>{static_cast<uint16_t>(maskId)} : MaskIds(checked, experiment);
    }

    ExecutionDriver driver;
    driver.SetShowSplash(false);
    if (driver.Initialize(false) != 0 || !driver.GetHWND())
        return Fail("no window could be opened (is a display set?)"), 1;
    Core* core = driver.GetApp()->GetCore();
    MeshSettingsGuard settings;
    VoxelProject* voxels = OpenForDrawing(core, path);
    checked = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    MeshManager* meshes = voxels ? voxels->GetMeshManager() : nullptr;
    const std::shared_ptr<MeshSet> set = voxels ? voxels->GetMeshSetPtr() : nullptr;
    if (!meshes || !set)
        return Fail("%s could not be opened%s", path.c_str(), EngineReason().c_str()), 1;

    // As the ROI tool's menu and its marching-cubes panel leave them.
    ConfigManager::SetBoolVariable("positiveMask", true);
    ConfigManager::SetBoolVariable("mcSingleMask", maskId != 0);
    ConfigManager::SetBoolVariable("mcConnectedComponents", components);
    ConfigManager::SetBoolVariable("mcSimpl", simplify);
    ConfigManager::SetBoolVariable("mcSegmentation", byIntensity);
    ConfigManager::SetFloatVariable("mcSmoothness", static_cast<float>(smoothness));
    ConfigManager::SetFloatVariable("mcDepth", height > 0 ? std::min(2.0f * level / height, 2.0f) : 0.0f);
    meshes->SetCreateByIntensity(byIntensity);
    meshes->SetMarchingCubesChannel(static_cast<int>(channel));
    meshes->SetMarchingCubesDepth(static_cast<int>(level));
    meshes->SetMarchingCubesSmoothness(static_cast<int>(smoothness));
    if (ROIManager* regions = voxels->GetROIManager())
    {
        // The whole volume is the region.
        regions->SetShowRoi(false);
        if (maskId)
            regions->SetMaskID(static_cast<uint16_t>(maskId));
    }
    if (const std::shared_ptr<DenseVoxelRenderer> renderer = voxels->GetDVR().lock())
        renderer->SetMasksEnabled(!byIntensity);
    OctreeDriver* octree = voxels->GetOctree();
    // The mask ids in the file stand for the counting pass's volumes.
    for (uint16_t id : ids)
        if (octree->GetMaskedVolumeByID(id) <= 0.0f)
            octree->SetMaskedVolumeByID(id, 1.0f);

    std::set<std::string> before;
    for (const std::shared_ptr<SurfaceMesh>& mesh : set->GetMeshes())
        before.insert(mesh->GetName());
    const uint64_t start = QX::GetTimeMilliseconds();
    const auto runUntil = [&](const std::function<bool()>& done) {
        while (!done())
        {
            if (QX::GetTimeMilliseconds() - start >= static_cast<uint64_t>(waitSeconds) * 1000u)
                return false;
            driver.Update();
        }
        return true;
    };
    bool started = false;
    size_t labelValues = 0;
    if (!byIntensity && !ids.empty())
    {
        voxels->CreateMesh();
        started = true;
    }
    else if (byIntensity)
    {
        const int listed = ListLabelValuesAndMesh(driver, voxels, level, waitSeconds, start);
        if (listed < 0)
            return 1;
        labelValues = static_cast<size_t>(listed);
        started = labelValues > 0;
    }
    if (started && !runUntil([&] { return !meshes->GetHasRunningTasks(); }))
    {
        if (byIntensity)
            return Fail("the meshes of %zu label values were not finished within %lld s", labelValues, waitSeconds), 1;
        return Fail("no mesh was finished within %lld s", waitSeconds), 1;
    }
    std::vector<std::shared_ptr<SurfaceMesh>> made;
    for (const std::shared_ptr<SurfaceMesh>& mesh : set->GetMeshes())
        if (!before.count(mesh->GetName()))
            made.push_back(mesh);
    if (made.empty() && labelValues > 0)
        return Fail("no mesh was made of the %zu label values present%s", labelValues, EngineReason().c_str()), 1;
    if (made.empty())
        return Fail("No mesh was found."), 1;
    meshes->SaveNewMeshes(set);
    if (!runUntil([&] { return !meshes->GetHasRunningTasks(); }))
        return Fail("the new meshes were not saved within %lld s", waitSeconds), 1;
    if (set->GetUnsavedCount() != 0)
        return Fail("%llu new meshes could not be saved", static_cast<unsigned long long>(set->GetUnsavedCount())), 1;
    for (const std::shared_ptr<SurfaceMesh>& mesh : made)
        std::printf("%s %d %d\n", mesh->GetName().c_str(), mesh->GetVertexCount(), mesh->GetIndexCount() / 3);
    return 0;
}

// --- combine ----------------------------------------------------------------------------

int Combine(int argc, char** argv)
{
    std::vector<std::string> inputs;
    std::string output;
    bool stitch = false;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "-o" || arg == "--output")
        {
            if (i + 1 >= argc)
                return Fail("-o needs the project file to write"), 1;
            output = argv[++i];
        }
        else if (arg == "--stitch")
            stitch = true;
        else if (arg.size() > 1 && arg[0] == '-')
            return Fail("unknown option %s", arg.c_str()), 1;
        else
            inputs.push_back(arg);
    }
    if (inputs.size() != 2 || output.empty())
        return Fail("combine needs two projects and -o OUT.orv"), 1;
    std::error_code ec;
    if (stdfs::path(output).extension() != ".orv")
        return Fail("%s is not a project file name (OUT.orv)", output.c_str()), 1;
    if (stdfs::exists(output, ec))
        return Fail("%s exists already", output.c_str()), 1;
    g_showInfo = false;
    int channels = 0;
    glm::vec3 voxel[2];
    std::string unit[2];
    for (size_t k = 0; k < inputs.size(); ++k)
    {
        const std::string& input = inputs[k];
        if (!stdfs::is_regular_file(input, ec))
            return Fail("%s is not a project file", input.c_str()), 1;
        ProjectIO::Project project = ProjectIO::OpenProject(input);
        const ProjectIO::ProjectStatus status = project.GetStatus();
        const ProjectIO::DataType type = project.GetDataType();
        channels += status == ProjectIO::PS_VALID ? static_cast<int>(project.GetChannelCount()) : 0;
        if (status == ProjectIO::PS_VALID)
        {
            voxel[k] = project.GetVoxelSize();
            unit[k] = project.GetVoxelUnit();
        }
        project = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
        if (status != ProjectIO::PS_VALID)
            return Fail("%s cannot be combined: the project is %s", input.c_str(), StatusText(status)), 1;
        if (type == ProjectIO::HALF_FLOAT || type == ProjectIO::FLOAT)
            return Fail("%s cannot be combined: it holds floating-point samples", input.c_str()), 1;
    }
    // Voxels of other sizes would be laid on one grid as if they were alike.
    const glm::vec3 difference = glm::abs(voxel[0] - voxel[1]) / glm::max(voxel[0], voxel[1]);
    if (unit[0] != unit[1] || glm::any(glm::greaterThan(difference, glm::vec3(0.001f))))
        return Fail("the projects' voxels differ in size (%s and %s); they cannot be combined",
                    VoxelSizeText(voxel[0], unit[0] == "??" ? "" : unit[0]).c_str(),
                    VoxelSizeText(voxel[1], unit[1] == "??" ? "" : unit[1]).c_str()), 1;
    if (!stitch && channels > 4)
        return Fail("the projects have %d channels together, a project at most 4 (--stitch shares them)", channels),
               1;

    ExecutionDriver driver;
    if (driver.Initialize(false) != 0 || !driver.GetHWND())
        return Fail("no window could be opened (is a display set?)"), 1;
    Core* core = driver.GetApp()->GetCore();
    if (!OpenForDrawing(core, inputs[0]))
        return Fail("%s could not be opened%s", inputs[0].c_str(), EngineReason().c_str()), 1;
    VoxelProject* attached = new VoxelProject(core, true);
    attached->Init();
    core->SetAttachedProject(attached);
    attached->OpenProjectFile(inputs[1].c_str(), true, true);
    if (!attached->IsOpen())
        return Fail("%s could not be opened%s", inputs[1].c_str(), EngineReason().c_str()), 1;
    DataProvider combined = GetCombinedDataProvider(core);
    combined.SetStitchMode(stitch);
    if (combined.GetSize() == glm::ivec3(0))
        return Fail("the projects cannot be combined%s", EngineReason().c_str()), 1;
    return WriteProject(combined, output, 0);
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
} // namespace

int main(int argc, char** argv)
{
    LoggingFunc = &LogToStderr;

    if (argc < 2)
    {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--version" || command == "version")
        return PrintVersion();
    if (command == "--help" || command == "-h" || command == "help")
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "convert")
        return Convert(argc, argv);
    if (command == "info")
        return Info(argc, argv);
    if (command == "masks")
        return Masks(argc, argv);
    if (command == "mesh")
        return Mesh(argc, argv);
    if (command == "annotations")
        return Annotations(argc, argv);
    if (command == "molecules")
        return Molecules(argc, argv);
    if (command == "library")
        return Library(argc, argv);
    if (command == "view" || command == "render")
        StartWithHugePages(argv);
    if (command == "view")
        return View(argc, argv);
    if (command == "render")
        return Render(argc, argv);
    if (command == "live")
        return Live(argc, argv);
    if (command == "voxel-size")
        return VoxelSize(argc, argv);
    if (command == "combine")
        return Combine(argc, argv);
    if (command == "pack")
        return Pack(argc, argv);
    if (command == "unpack")
        return Unpack(argc, argv);
    std::fprintf(stderr, "orvane: unknown command '%s'\n\n%s", command.c_str(), kUsage);
    return 2;
}
