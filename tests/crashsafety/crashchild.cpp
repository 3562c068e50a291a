// The process that the crash-safety tests kill. Each mode prints "ready"
// once it is set up, then works; every line is flushed at once.
//   crashsafety_child convert STACK.tif OUT.orv
//       converts the stack into a new project, closes it (which archives its
//       store into OUT.ovm) and prints "done".
//   crashsafety_child close-loop PROJECT.orv N
//       over and over: opens the project, sets its citation to
//       "citation <n>", prints "set <n>", closes it and prints
//       "closed <n>"; n counts up from N.
//   crashsafety_child config-loop ARCHIVE BYTES N
//       mounts the resource archive, loads the configuration, then sets the
//       string "saveProbe" to "<n>:" and BYTES bytes over and over (every
//       setter saves the file), printing "saved <n>"; n counts up from N.
//   crashsafety_child sign-loop PROJECT.orv
//       loads the configuration (the maker key of self-signed files), makes
//       the project plain if an earlier run left it signed, then over and
//       over self-signs it, printing "signed <n>", and unsigns it, printing
//       "unsigned <n>"; n counts up from 0.
//   crashsafety_child library-loop BYTES N
//       over and over: puts the volume library entry "probe" whose notes
//       are "<n>:" and BYTES bytes (every put saves the library file of the
//       program data folder), printing "saved <n>"; n counts up from N.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/openreaders.h"
#include "logging/logging.h"
#include "orvbuildsettings.h"
#include "projectfileio/project/projectio.h"
#include "projectfileio/project/projectsigning.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"

namespace
{
void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int Convert(const std::string& stack, const std::string& out)
{
    DataProvider input = OpenTIFF(stack);
    if (!input.Valid() || input.GetSize().x <= 0)
        return 2;
    Say("ready");
    {
        ProjectIO::Project project;
        std::string error;
        if (!CreateProjectFile(out, project, error))
        {
            std::fprintf(stderr, "crashsafety_child: %s\n", error.c_str());
            return 1;
        }
        ConversionDriver driver;
        driver.SetInput(input);
        driver.SetOutput(project);
        driver.Start();
        if (!driver.GetError().empty() || project.GetStatus() != ProjectIO::PS_CONVERSION_DONE)
            return 1;
    }
    Say("done");
    return 0;
}

int CloseLoop(const std::string& orv, long n)
{
    Say("ready");
    for (;; ++n)
    {
        ProjectIO::Project project = ProjectIO::OpenProject(orv);
        if (project.GetStatus() != ProjectIO::PS_VALID)
            return 1;
        project.SetCitation("citation " + std::to_string(n));
        Say("set " + std::to_string(n));
        project.Close();
        Say("closed " + std::to_string(n));
    }
}

int ConfigLoop(const std::string& archivePath, long bytes, long n)
{
    QX::FileHandle file(new QX::DiskFile(archivePath, QX::IFile::FILE_READ), archivePath);
    auto archive = std::make_shared<QX::ZipReader>(file, ORV_RESOURCE_ARCHIVE_KEY);
    if (!archive->IsValid())
        return 2;
    QX::FileSystem::AddArchive(archive);
    ConfigManager::LoadConfig();
    ConfigManager::Init();
    Say("ready");
    for (;; ++n)
    {
        const std::string number = std::to_string(n);
        std::string payload = number + ":";
        while (payload.size() < static_cast<size_t>(bytes))
            payload += number + ",";
        ConfigManager::SetStringVariable("saveProbe", payload);
        Say("saved " + number);
    }
}
int SignLoop(const std::string& orv)
{
    QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
    ConfigManager::LoadConfig();
    if (ProjectIO::IsProjectSigned(orv) && !ProjectIO::UnSign(orv))
        return 1;
    Say("ready");
    for (long n = 0;; ++n)
    {
        if (!ProjectIO::Sign(orv))
            return 1;
        Say("signed " + std::to_string(n));
        if (!ProjectIO::UnSign(orv))
            return 1;
        Say("unsigned " + std::to_string(n));
    }
}

int LibraryLoop(long bytes, long n)
{
    VolumeLibrary library;
    library.ReloadLibrary();
    // Some neighbours, so that the file is more than one entry.
    for (int i = 0; i < 20; ++i)
    {
        VolumeLibrary::LibraryEntry entry;
        entry.name = "neighbour" + std::to_string(i);
        entry.path = "/projects/" + entry.name + ".orv";
        library.PutEntry(entry, std::string(), false);
    }
    Say("ready");
    for (;; ++n)
    {
        const std::string number = std::to_string(n);
        VolumeLibrary::LibraryEntry probe;
        probe.name = "probe";
        probe.notes = number + ":";
        while (probe.notes.size() < static_cast<size_t>(bytes))
            probe.notes += number + ",";
        library.PutEntry(probe);
        Say("saved " + number);
    }
}
} // namespace

int main(int argc, char** argv)
{
    LoggingFunc = nullptr;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "convert" && argc == 4)
        return Convert(argv[2], argv[3]);
    if (mode == "close-loop" && argc == 4)
        return CloseLoop(argv[2], std::strtol(argv[3], nullptr, 10));
    if (mode == "config-loop" && argc == 5)
        return ConfigLoop(argv[2], std::strtol(argv[3], nullptr, 10), std::strtol(argv[4], nullptr, 10));
    if (mode == "sign-loop" && argc == 3)
        return SignLoop(argv[2]);
    if (mode == "library-loop" && argc == 4)
        return LibraryLoop(std::strtol(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10));
    std::fprintf(stderr, "usage: crashsafety_child convert|close-loop|config-loop|sign-loop|library-loop ...\n");
    return 2;
}
