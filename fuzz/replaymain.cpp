// Runs one of the fuzz targets over files and folders of inputs without
// libFuzzer, as "-runs=0" does: the empty input first, then every file,
// folders in name order. Used where the targets are built with the compiler
// and sanitizers of a test tree, so replaying the corpora compiles nothing
// twice.
// Usage: fuzz_replay TARGET [FILE or FOLDER...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include "common/sanitizers.h"
#include "replaytargets.h"

#if defined(ORV_ADDRESS_SANITIZER)
// As in the tests' main (tests/common/testmain.cpp, which says why): targets
// that open the engine's window load the GL driver, and the runtime's
// __tls_get_addr interception makes the leak checker's tracer crash at exit.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

namespace
{
const OrvFuzzReplayTarget* FindTarget(const char* name)
{
    for (const OrvFuzzReplayTarget* target = kOrvFuzzReplayTargets; target->name; ++target)
        if (std::strcmp(target->name, name) == 0)
            return target;
    return nullptr;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The regular files of a folder, in name order; false when it cannot be read.
bool ListFiles(const std::string& folder, std::vector<std::string>& files)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
    {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = folder + "/" + name;
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            names.push_back(path);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    files.insert(files.end(), names.begin(), names.end());
    return true;
}

bool Run(const OrvFuzzReplayTarget& target, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    // A copy of exactly the input's size, so a read past its end is caught.
    uint8_t* data = new uint8_t[bytes.size() ? bytes.size() : 1];
    std::copy(bytes.begin(), bytes.end(), data);
    target.testOneInput(data, bytes.size());
    delete[] data;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const OrvFuzzReplayTarget* target = argc > 1 ? FindTarget(argv[1]) : nullptr;
    if (!target)
    {
        std::fprintf(stderr, "usage: %s TARGET [FILE or FOLDER...]\n%s%s\ntargets:", argv[0],
                     argc > 1 ? "no fuzz target is named " : "", argc > 1 ? argv[1] : "");
        for (const OrvFuzzReplayTarget* t = kOrvFuzzReplayTargets; t->name; ++t)
            std::fprintf(stderr, " %s", t->name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The target sees the arguments as its own executable would: its inputs
    // after the program's name.
    argv[1] = argv[0];
    --argc;
    ++argv;
    if (target->initialize)
        target->initialize(&argc, &argv);
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (!arg.empty() && arg[0] == '-')
            continue; // libFuzzer's options mean nothing here
        if (IsFolder(arg) ? !ListFiles(arg, files) : (files.push_back(arg), false))
        {
            std::fprintf(stderr, "cannot read the folder %s\n", arg.c_str());
            return 2;
        }
    }
    uint8_t empty = 0;
    target->testOneInput(&empty, 0);
    for (const std::string& file : files)
    {
        std::fprintf(stderr, "Running: %s\n", file.c_str());
        if (!Run(*target, file))
        {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 2;
        }
    }
    std::fprintf(stderr, "Executed %zu inputs and the empty one\n", files.size());
    return 0;
}
