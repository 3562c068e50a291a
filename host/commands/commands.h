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
// Each family's command, given the whole command line.
int Convert(int argc, char** argv);
int Info(int argc, char** argv);
int Masks(int argc, char** argv);
int Mesh(int argc, char** argv);
int Annotations(int argc, char** argv);
int Molecules(int argc, char** argv);
int Library(int argc, char** argv);
int Pack(int argc, char** argv);
int Unpack(int argc, char** argv);
int View(int argc, char** argv);
int Render(int argc, char** argv);
int Live(int argc, char** argv);
int Combine(int argc, char** argv);
int VoxelSize(int argc, char** argv);

// convert: the inputs converted into a new project at output, what was
// found printed first (view converts what it is given this way).
int ConvertInto(const std::vector<std::string>& inputs, const std::string& output, const ImportOptions& options,
                uint64_t ramLimit);
// Converts input into a new project at output, with the progress shown; a
// failed conversion leaves nothing there.
int WriteProject(DataProvider input, const std::string& output, uint64_t ramLimit);

// masks: the ids in an experiment's mask file and those with a stored name.
std::vector<uint16_t> MaskIds(ProjectIO::Project& project, const std::string& experiment);

// view: opens the project as the current one with the calls a restored view
// makes; null when the file does not open.
VoxelProject* OpenForDrawing(Core* core, const std::string& project);
} // namespace OrvaneHost
