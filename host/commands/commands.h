// The orvane command's families, one file each, and what one family takes
// from another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common.h"
#include "inputs.h"

class Core;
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

// convert: the inputs converted into a new project at output, what was
// found printed first (view converts what it is given this way).
int ConvertInto(const std::vector<std::string>& inputs, const std::string& output, const ImportOptions& options,
                uint64_t ramLimit);
// Converts input into a new project at output, with the progress shown; a
// failed conversion leaves nothing there.
int WriteProject(DataProvider input, const std::string& output, uint64_t ramLimit);

// masks: the ids in an experiment's mask file and those with a stored name.
std::vector<uint16_t> MaskIds(ProjectIO::Project& project, const std::string& experiment);
} // namespace OrvaneHost
