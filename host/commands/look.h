// What `orvane view` and `orvane render` share: the look options of their
// first picture and what each does before the engine starts.
#pragma once

#include <cstdint>
#include <string>

#include "engine/stillpicture/stillpicture.h"

namespace CLI
{
class App;
}
namespace ProjectIO
{
class Project;
}

namespace OrvaneHost
{
// A still picture of a project of this many bytes (its finest level) or more
// starts again with huge pages.
constexpr uint64_t kHugePagesFrom = uint64_t(64) << 20;

// How the first picture looks, as the command line asks.
struct LookOptions : StillPicture::LookRequest
{
    // view or render, for the help a usage line points to.
    std::string command;
};

// The look options of view and render, for this run only (nothing is saved).
void AddLookOptions(CLI::App* command, LookOptions& look);

// What a project shows first, said in the help of view and render.
extern const char* const kFirstLookHelp;

// "#RRGGBB", "RRGGBB" or a plain name: an opaque ARGB colour.
bool ParseColour(const std::string& text, uint32_t& argb);

// The root block is read and unpacked on the project's threads while the
// engine starts: the first frames draw it, and a large one takes as long to
// unpack as the start-up.
void StartLoadingRootBlock(ProjectIO::Project& project);
} // namespace OrvaneHost
