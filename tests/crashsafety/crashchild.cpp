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
//   crashsafety_child narration-update-loop BYTES N
//       lists "narration/probe.ovn" in the narration library (made once),
//       then over and over replaces it through the library with a narration
//       whose first project name is "<n>:" and BYTES bytes, printing
//       "saved <n>"; n counts up from N.
//   crashsafety_child narration-preview-loop BYTES N
//       the same narration, made once, gets over and over a preview of one
//       row of 8-bit voxels holding "<n>:" and BYTES bytes, printing
//       "saved <n>".
//   crashsafety_child mask-loop FILE.ovk
//       creates the mask file of one frame of 16^3 mask blocks (tree order 8,
//       pyramid height 2), then for every block n from 0: allocates its
//       record, appends it with the index after it, prints "appended <n>",
//       writes its voxels (all n + 1) and prints "saved <n>".
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "foundation/voxels/octree/maskoctreefile.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/openreaders.h"
#include "logging/logging.h"
#include "narration/narrationfile/narrationfilewriter.h"
#include "qxframework/qxfilesystem/memoryfile.h"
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

// Writes "narration/probe.ovn" over and over: its first project name is the
// probe, its recording 64 KiB.
int NarrationLoop(long bytes, long n)
{
    QX::FileHandle recording(new QX::MemoryFileAppenable(), "");
    const std::string records(65536, '\x5a');
    recording.Write(records.data(), records.size());
    NarrationFileWriter writer;
    Say("ready");
    for (;; ++n)
    {
        const std::string number = std::to_string(n);
        std::string probe = number + ":";
        while (probe.size() < static_cast<size_t>(bytes))
            probe += number + ",";
        writer.WriteFile(1, "probe", recording, 60, {probe, "Brain"}, {}, QX::FileHandle(), QX::FileHandle(), {},
                         {});
        Say("saved " + number);
    }
}

std::string Probe(long bytes, long n)
{
    const std::string number = std::to_string(n);
    std::string probe = number + ":";
    while (probe.size() < static_cast<size_t>(bytes))
        probe += number + ",";
    return probe;
}

// "narration/probe.ovn" listed in a library of its own: a version-5
// narration of build 1, projects "fixed" and "Brain", 60 s and a recording
// of 64 KiB.
NarrationFile ListProbe(NarrationLibrary& library)
{
    NarrationFile narration;
    narration.header.formatVersion = 5;
    narration.header.minBuildNumber = 1;
    narration.projectNames = {"fixed", "Brain"};
    narration.narration.narrationDurationSeconds = 60;
    const std::string records(65536, '\x5a');
    narration.narration.recording.Write(records.data(), records.size());
    library.ReloadLibrary();
    if (!library.HasFile("probe.ovn"))
        library.CreateNarrationFile(narration, "probe");
    return narration;
}

int NarrationUpdateLoop(long bytes, long n)
{
    NarrationLibrary library;
    NarrationFile narration = ListProbe(library);
    Say("ready");
    for (;; ++n)
    {
        narration.projectNames = {Probe(bytes, n), "Brain"};
        library.UpdateNarrationFile(narration, "probe");
        Say("saved " + std::to_string(n));
    }
}

int NarrationPreviewLoop(long bytes, long n)
{
    NarrationLibrary library;
    ListProbe(library);
    Say("ready");
    for (;; ++n)
    {
        const std::string probe = Probe(bytes, n);
        Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(static_cast<int>(probe.size()), 1, 1));
        std::copy(probe.begin(), probe.end(), raster.GetData());
        library.SetThumbnailImage("narration/probe.ovn", raster);
        Say("saved " + std::to_string(n));
    }
}
} // namespace

int MaskLoop(const std::string& path)
{
    MaskOctree::Layout layout;
    layout.blockSize = glm::ivec3(16);
    layout.frames = 1;
    layout.pyramidHeight = 2;
    layout.treeK = 8;
    MaskOctree::MaskOctreeFile file(path, layout);
    ProjectIO::Index index;
    std::string why;
    if (!file.Create(index, why))
        return 2;
    Say("ready");
    uint64_t end = index.indexOffset;
    for (int n = 0; n < index.blocksPerFrame; ++n)
    {
        const uint64_t offset = index.indexOffset;
        index.SetOffset(0, n, offset);
        index.indexOffset += layout.RecordBytes();
        if (!file.AppendRecord(0, n, offset, why))
            return 3;
        end = offset + layout.RecordBytes();
        if (!file.WriteIndex(index, end, why))
            return 3;
        Say("appended " + std::to_string(n));
        const std::vector<uint16_t> voxels(static_cast<size_t>(layout.BodyBytes() / 2), static_cast<uint16_t>(n + 1));
        if (!file.WritePayload(offset + 20, voxels.data(), layout.BodyBytes(), why))
            return 3;
        Say("saved " + std::to_string(n));
    }
    Say("done");
    return 0;
}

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
    if (mode == "mask-loop" && argc == 3)
        return MaskLoop(argv[2]);
    if (mode == "library-loop" && argc == 4)
        return LibraryLoop(std::strtol(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10));
    if (mode == "narration-loop" && argc > 3)
        return NarrationLoop(std::strtol(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10));
    if (mode == "narration-update-loop" && argc > 3)
        return NarrationUpdateLoop(std::strtol(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10));
    if (mode == "narration-preview-loop" && argc > 3)
        return NarrationPreviewLoop(std::strtol(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10));
    std::fprintf(stderr, "usage: crashsafety_child convert|close-loop|config-loop|sign-loop|library-loop|narration-loop|narration-update-loop|narration-preview-loop|mask-loop ...\n");
    return 2;
}
