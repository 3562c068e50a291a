// An engine process as far as the configuration goes, for the tests that need
// a second process: it mounts the resource archive and loads the
// configuration from the local application data folder it inherits.
//   configsettings_child <archive> first-run
//       loads the configuration and exits.
//   configsettings_child <archive> unloaded
//       without loading it, reads missing names, sets one variable of each
//       kind, resets one and prints the int "captureFrameRate".
//   configsettings_child <archive> save-loop <writer> <bytes> <count>
//       prints "ready", then sets the string "saveProbe" <count> times (0:
//       until killed) to "<writer>:<n>:" followed by <bytes> bytes of n
//       printed as "%08d" again and again; n continues from the value found.
//       Prints "saved" after the first of these saves.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "configsettings/configmanager.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"

namespace
{
std::string Payload(const std::string& writer, long n, long bytes)
{
    char block[32];
    std::snprintf(block, sizeof(block), "%08ld", n);
    std::string text = writer + ":" + std::to_string(n) + ":";
    text.reserve(text.size() + static_cast<size_t>(bytes));
    for (long i = 0; i + 8 <= bytes; i += 8)
        text += block;
    return text;
}

// The n of a probe text, -1 for none.
long Counter(const std::string& probe)
{
    const size_t first = probe.find(':');
    if (first == std::string::npos)
        return -1;
    return std::strtol(probe.c_str() + first + 1, nullptr, 10);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: configsettings_child <archive> first-run|save-loop ...\n");
        return 2;
    }
    const std::string archivePath = argv[1];
    const std::string mode = argv[2];
    QX::FileHandle file(new QX::DiskFile(archivePath, QX::IFile::FILE_READ), archivePath);
    auto archive = std::make_shared<QX::ZipReader>(file, ORV_RESOURCE_ARCHIVE_KEY);
    if (!archive->IsValid())
    {
        std::fprintf(stderr, "configsettings_child: cannot open %s\n", archivePath.c_str());
        return 2;
    }
    QX::FileSystem::AddArchive(archive);
    if (mode == "unloaded")
    {
        // A script's process that never loads the configuration: reads of
        // names it does not hold, every setter and a reset.
        ConfigManager::GetBoolVariable("noSuchSetting");
        ConfigManager::GetIntVariable("captureFrameRate");
        ConfigManager::SetBoolVariable("demoMode", false);
        ConfigManager::SetIntVariable("captureFrameRate", 12);
        ConfigManager::SetFloatVariable("menuBrightness", 0.25f);
        ConfigManager::SetStringVariable("aeTitle", "SCRIPT");
        ConfigManager::SetVec2Variable("podiumOffset", glm::vec2(1.0f, 2.0f));
        ConfigManager::SetVec3Variable("lastDronePosition", glm::vec3(1.0f, 2.0f, 3.0f));
        ConfigManager::ResetVariable("captureFrameRate");
        std::printf("%d\n", ConfigManager::GetIntVariable("captureFrameRate"));
        return 0;
    }
    ConfigManager::LoadConfig();
    ConfigManager::Init();

    if (mode == "first-run")
        return 0;
    if (mode != "save-loop" || argc < 6)
        return 2;
    const std::string writer = argv[3];
    const long bytes = std::strtol(argv[4], nullptr, 10);
    const long count = std::strtol(argv[5], nullptr, 10);
    long n = Counter(ConfigManager::GetStringVariable("saveProbe")) + 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (long i = 0; count == 0 || i < count; ++i, ++n)
    {
        ConfigManager::SetStringVariable("saveProbe", Payload(writer, n, bytes));
        if (i == 0)
        {
            std::printf("saved\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
