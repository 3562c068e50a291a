// The orvane command's families, one file each, and what one family takes
// from another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common.h"
#include "inputs.h"

class Core;
class ExecutionDriver;
class VoxelProject;

namespace OrvaneHost
{
// Each family's command, added to the program's parser.
Command AddConvert(CLI::App& app);
Command AddInfo(CLI::App& app);
Command AddMasks(CLI::App& app);
Command AddMesh(CLI::App& app);
Command AddAnnotations(CLI::App& app);
Command AddMolecules(CLI::App& app);
Command AddLibrary(CLI::App& app);
Command AddView(CLI::App& app);
Command AddServers(CLI::App& app);
Command AddRender(CLI::App& app);
Command AddLive(CLI::App& app);
Command AddCombine(CLI::App& app);
Command AddVoxelSize(CLI::App& app);
Command AddPack(CLI::App& app);
Command AddUnpack(CLI::App& app);
Command AddPacs(CLI::App& app);
Command AddServer(CLI::App& app);
Command AddPresentations(CLI::App& app);
Command AddSettings(CLI::App& app);
Command AddNarrations(CLI::App& app);
Command AddKeyFrames(CLI::App& app);

// The dotted text of an IPv4 address in host order ("127.0.0.1").
std::string Dotted(uint32_t address);

// convert: the inputs converted into a new project at output, what was
// found printed first (view converts what it is given this way).
int ConvertInto(const std::vector<std::string>& inputs, const std::string& output, const ImportOptions& options,
                uint64_t ramLimit);
// Converts input into a new project at output, with the progress shown; a
// failed conversion leaves nothing there.
int WriteProject(DataProvider input, const std::string& output, uint64_t ramLimit);

// The video commands (narrations video, keyframes video): the file named by
// -o, the engine started without showing its window, and the frames run
// while the engine's export writes the video.
struct VideoTarget
{
    std::string given;
    stdfs::path target;
    // The file the export writes, without ".mp4", beside the target.
    std::string working;
};
// 0 when output is an .mp4 file that can be written, else the status after
// one line.
int CheckVideoTarget(const std::string& command, const std::string& output, VideoTarget& video);
// False after the line that says why.
bool OpenEngineWithoutWindow(ExecutionDriver& driver);
// Once the engine's export has started into video.working: its frames until
// the export lets go of the video (seconds long, for the progress), then the
// video put at the target. playing, when given, tells whether what the video
// records still plays: once it has stopped short of the export's end, the
// export fails. The status, after one line. stop is held from before the
// export starts, as its file is there from the start: SIGINT, SIGTERM and
// SIGHUP end the export at its next frame, and its unfinished file goes.
int FinishVideo(ExecutionDriver& driver, const VideoTarget& video, const StopSignals& stop, float seconds,
                const std::function<bool()>& playing = {});

// view: the project's look as a view's window first shows it, without look
// options (its window and opacity settled over the first view's blocks).
void SettleViewLook(ExecutionDriver& driver, VoxelProject* voxels);

// masks: the ids in an experiment's mask file and those with a stored name.
std::vector<uint16_t> MaskIds(ProjectIO::Project& project, const std::string& experiment);
} // namespace OrvaneHost
