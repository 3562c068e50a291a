// orvane: runs the engine's main jobs from a terminal.
#include <cstdio>
#include <string>

#include "commands/commands.h"
#include "logging/logging.h"

using namespace OrvaneHost;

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
