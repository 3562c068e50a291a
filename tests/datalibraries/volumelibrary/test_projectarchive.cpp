// Project archives: what an export packs, as unzip and python's zipfile see
// it; refusals and cancellations leave no archive; imports stay inside their
// folder and name the project they unpacked.
#include <filesystem>
#include <string>
#include <vector>

#include "librarytestsupport.h"
#include "projectfileio/project/projectsigning.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/zipwriter.h"

using LibraryEntry = VolumeLibrary::LibraryEntry;
using LibraryTest::Contains;
using LibraryTest::FinishTransfers;
using LibraryTest::LibraryFixture;
namespace stdfs = std::filesystem;

namespace
{
// The archive as python's zipfile and unzip -Z -v list it, and whether every
// file entry unpacked by unzip has the bytes of source/<name>.
Json::Value InspectArchive(const std::string& archive, const std::string& source)
{
    // The compression method is read twice, as zipfile's number and as the words of unzip's
    // listing, so two independent readers must agree on the headers. Folder entries carry no bytes
    // and are left out of the digest comparison. With check=True a failing unzip raises before the
    // final print, so a damaged archive yields no JSON rather than a clean looking result.
    return ProjectTest::RunPythonJson(R"(
import hashlib, json, os, re, subprocess, sys, tempfile, zipfile
archive, source = sys.argv[1:3]
entries = zipfile.ZipFile(archive).infolist()
listing = subprocess.run(['unzip', '-Z', '-v', archive], capture_output=True, text=True, check=True).stdout
unzip = {}
for block in listing.split('Central directory entry #')[1:]:
    # zipinfo warns before the name when the local extra fields are shorter
    # than the central ones (ours carry no offset).
    name = [l.strip() for l in block.splitlines()[2:] if l.strip() and 'extra' not in l][0]
    unzip[name] = re.search(r'compression method:\s+(.*)', block).group(1).strip()
out = tempfile.mkdtemp()
subprocess.run(['unzip', '-q', archive, '-d', out], check=True)
digest = lambda p: hashlib.sha256(open(p, 'rb').read()).hexdigest()
different = [e.filename for e in entries if not e.is_dir() and
             digest(os.path.join(out, e.filename)) != digest(os.path.join(source, e.filename))]
print(json.dumps({'names': [e.filename for e in entries],
                  'methods': {e.filename: e.compress_type for e in entries},
                  'unzip': unzip, 'different': different}))
)", {archive, source});
}

std::vector<std::string> Texts(const Json::Value& array)
{
    // The order of the array is kept, because callers compare the order of the archive's entries.
    // A null value iterates as empty and gives an empty vector.
    std::vector<std::string> texts;
    for (const Json::Value& v : array)
        texts.push_back(v.asString());
    return texts;
}

// Names in a folder, python's os.listdir, sorted.
std::vector<std::string> Listing(const std::string& folder)
{
    // os.listdir reports hidden names and subfolders too, so a leftover temporary file shows up
    // whatever it is called.
    const OrvTest::ProcessResult r =
        OrvTest::RunPython("import os, sys\nfor n in sorted(os.listdir(sys.argv[1])): print(n)\n", {folder});
    return OrvTest::SplitLines(r.output);
}

// A project "scan" whose meshes folder has the experiments e1 (two files)
// and e2 (three files), with its mask file and a ".meshz" container.
ProjectTest::Written ProjectWithMeshes(const std::string& parent)
{
    // Only "e2" is registered in the project's store, while both e1 and e2 get a folder on disk.
    // The export test expects the files of both, so packing has to follow the folders and not the
    // registered experiments.
    const ProjectTest::Written w = LibraryTest::MakeProject(parent, "scan", {"e2"});
    OrvTest::WriteFile(w.folder + "/scan.ovk", std::string(300000, 'm'));
    OrvTest::WriteFile(w.folder + "/scan.meshz", "container");
    // The uneven split, two files against three, makes the progress steps differ between the
    // experiments, which the progress test relies on.
    for (const char* file : {"e1/a.obj", "e1/b.obj", "e2/c.obj", "e2/d.obj", "e2/e.obj"})
    {
        // This runs for each file; create_directories accepts a folder that an earlier file
        // already made.
        stdfs::create_directories(stdfs::path(w.folder + "/scan_meshes/" + file).parent_path());
        // The text ends in the file's own relative path, so two entries with swapped contents
        // would be caught by their digests.
        OrvTest::WriteFile(w.folder + "/scan_meshes/" + file, std::string("v 1 2 3 # ") + file);
    }
    return w;
}

LibraryEntry EntryFor(const std::string& name, const std::string& path, LibraryEntry::Signed state)
{
    // The signature state is taken from the caller and not checked against the file, which lets a
    // test enter a project with a state of its choosing.
    LibraryEntry entry;
    entry.name = name;
    entry.path = path;
    entry.isSigned = state;
    return entry;
}
} // namespace

// An unsigned project, entered as a project opened this session is (its
// signature state unknown), packs its mask and meshes folder, not the
// ".meshz" container.
TEST_F(LibraryFixture, ExportPacksAnUnsignedProjectWithItsMeshes)
{
    const ProjectTest::Written w = ProjectWithMeshes(OrvTest::MakeScratchDir("export"));
    VolumeLibrary library;
    library.ReloadLibrary();
    library.PutEntry(EntryFor("scan", w.orv, LibraryEntry::UNKNOWN));
    const std::string archives = OrvTest::MakeScratchDir("archives");
    const std::string archive = archives + "/scan.orvz";
    // A true result means the export was accepted, not that the archive exists. The queue has to
    // be drained before the archive is inspected.
    ASSERT_TRUE(library.ExportProject("scan", archive));
    FinishTransfers();

    const Json::Value seen = InspectArchive(archive, w.folder);
    const std::vector<std::string> names = Texts(seen["names"]);
    // Eleven is three project files, the meshes folder, two experiment folders and five meshes.
    // Had the ".meshz" container been packed as well, there would be twelve.
    EXPECT_EQ(names.size(), 11u);
    // The first four entries have a fixed order. What follows depends on the order in which the
    // file system lists the folders, so those names are searched for instead of compared by
    // position.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"scan.orv", "scan.ovm", "scan.ovk", "scan_meshes/"}));
    for (const char* name : {"scan_meshes/e1/", "scan_meshes/e2/", "scan_meshes/e1/a.obj", "scan_meshes/e1/b.obj",
                             "scan_meshes/e2/c.obj", "scan_meshes/e2/d.obj", "scan_meshes/e2/e.obj"})
    {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        EXPECT_EQ(seen["methods"][name], 0) << name;
        EXPECT_EQ(seen["unzip"][name], "none (stored)") << name;
    }
    EXPECT_EQ(seen["methods"]["scan.orv"], 0);
    EXPECT_EQ(seen["methods"]["scan.ovm"], 0);
    // The mask is the one deflated entry checked here (method 8); the project files and the meshes
    // are stored as they are (method 0).
    EXPECT_EQ(seen["methods"]["scan.ovk"], 8);
    EXPECT_EQ(seen["unzip"]["scan.ovk"], "deflated");
    // An empty array differs from a null value, so this also fails if the script's answer lacks
    // the key.
    EXPECT_EQ(seen["different"], Json::Value(Json::arrayValue));
    EXPECT_EQ(Listing(archives), std::vector<std::string>{"scan.orvz"}) << "no temporary file is left";

    // And back: the archive unpacks into a folder of its own name.
    EXPECT_EQ(library.UnzipORVZ(archive).string(), archives + "/scan/scan.orv");
    // The path alone does not prove that files were written, so queued work is finished before
    // they are read.
    FinishTransfers();
    EXPECT_EQ(OrvTest::ReadFile(archives + "/scan/scan_meshes/e2/e.obj"), "v 1 2 3 # e2/e.obj");
    EXPECT_EQ(OrvTest::ReadFile(archives + "/scan/scan.orv"), OrvTest::ReadFile(w.orv));
}

// A signed project carries its meshes in its container; a meshes folder
// beside it stays home.
TEST_F(LibraryFixture, ExportPacksTheContainerOfASignedProject)
{
    // This has to come before Sign, which needs the maker key from the configuration.
    LibraryTest::LoadSigningSettings();
    const ProjectTest::Written w = ProjectWithMeshes(OrvTest::MakeScratchDir("signed"));
    ASSERT_TRUE(ProjectIO::Sign(w.orv));
    VolumeLibrary library;
    // The project is imported, not put in by hand with a given state, so the library itself must
    // find out that it is signed.
    ASSERT_TRUE(library.ImportProject(w.orv));
    EXPECT_EQ(library.GetEntry("scan").isSigned, LibraryEntry::SIGNED);
    const std::string archive = OrvTest::MakeScratchDir("archives") + "/scan.zip";
    ASSERT_TRUE(library.ExportProject("scan", archive));
    FinishTransfers();
    const Json::Value seen = InspectArchive(archive, w.folder);
    std::vector<std::string> want = {"scan.orv"};
    // The ".ovm" is expected only if it still stands beside the project after signing, so the test
    // follows what is on disk.
    if (stdfs::exists(w.folder + "/scan.ovm"))
        want.push_back("scan.ovm");
    want.push_back("scan.ovk");
    want.push_back("scan.meshz");
    // Comparing the whole list fixes the order and also proves that no "scan_meshes/" entry
    // slipped in.
    EXPECT_EQ(Texts(seen["names"]), want);
    EXPECT_EQ(seen["methods"]["scan.meshz"], 0);
    EXPECT_EQ(seen["different"], Json::Value(Json::arrayValue));
}

// A project signed before today's names keeps its meshes as "my.meshz"
// beside "my.brain.orv": the package carries it (under today's name, as
// python's zipfile reads it back) and the library's rename takes it along;
// beside a project "my.orv" that file is that project's and stays.
TEST_F(LibraryFixture, AnOlderProjectsMeshArchiveIsPackedAndRenamed)
{
    LibraryTest::LoadSigningSettings();
    const ProjectTest::Written w = LibraryTest::MakeProject(OrvTest::MakeScratchDir("older"), "my.brain");
    ASSERT_TRUE(ProjectIO::Sign(w.orv));
    // A container under today's name would hide the older one, so it is cleared away first.
    // Removing a file that is not there is no error.
    stdfs::remove(w.folder + "/my.brain.meshz");
    OrvTest::WriteFile(w.folder + "/my.meshz", "the older container");
    VolumeLibrary library;
    ASSERT_TRUE(library.ImportProject(w.orv));
    const std::string archive = OrvTest::MakeScratchDir("older-archives") + "/my.brain.orvz";
    ASSERT_TRUE(library.ExportProject("my.brain", archive));
    FinishTransfers();
    // If the entry is missing the script prints the names it did find, so the failed comparison
    // shows what was packed instead.
    const OrvTest::ProcessResult packed = OrvTest::RunPython(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(z.read('my.brain.meshz').decode() if 'my.brain.meshz' in z.namelist() else z.namelist())
)", {archive});
    EXPECT_EQ(packed.output, "the older container\n");

    // The container takes the whole new name: "my.meshz" becomes "cortex.meshz", and the old file
    // must be gone, not just copied.
    EXPECT_EQ(library.RenameEntry("cortex", w.orv), w.folder + "/cortex.orv");
    EXPECT_EQ(OrvTest::ReadFile(w.folder + "/cortex.meshz"), "the older container");
    EXPECT_FALSE(stdfs::exists(w.folder + "/my.meshz"));

    // The first project is called "cortex" by now, so this second "my.brain", in a folder of its
    // own, does not meet an entry of the same name.
    const ProjectTest::Written beside = LibraryTest::MakeProject(OrvTest::MakeScratchDir("beside"), "my.brain");
    // The file holds plain text and is no real project, so its mere presence must be enough to
    // keep "my.meshz" from being claimed by "my.brain".
    OrvTest::WriteFile(beside.folder + "/my.orv", "another project");
    OrvTest::WriteFile(beside.folder + "/my.meshz", "my.orv's container");
    ASSERT_TRUE(library.ImportProject(beside.orv));
    EXPECT_EQ(library.RenameEntry("thalamus", beside.orv), beside.folder + "/thalamus.orv");
    EXPECT_EQ(OrvTest::ReadFile(beside.folder + "/my.meshz"), "my.orv's container");
    EXPECT_FALSE(stdfs::exists(beside.folder + "/thalamus.meshz"));
}

// Each refusal says why, queues nothing and leaves no file behind.
TEST_F(LibraryFixture, ExportRefusalsLeaveNoFile)
{
    const std::string projects = OrvTest::MakeScratchDir("refusals");
    const ProjectTest::Written w = LibraryTest::MakeProject(projects, "scan");
    const std::string zarr = projects + "/cells.zarr";
    // A real array is written so that the refusal is about the format and not about a missing
    // path.
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys, numpy, zarr
root = zarr.open_group(sys.argv[1], mode='w')
root.attrs['multiscales'] = [{'version': '0.4', 'axes': [{'name': a, 'type': 'space'} for a in 'zyx'],
                              'datasets': [{'path': '0'}]}]
root.create_dataset('0', data=numpy.zeros((4, 8, 8), dtype='uint16'), chunks=(4, 8, 8))
)", {zarr});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    VolumeLibrary library;
    // The entries fail in different ways: "folder" exists but is a directory, "gone" names a file
    // that was never made, and "scan" is a sound project used to test bad destinations.
    library.PutEntry(EntryFor("scan", w.orv, LibraryEntry::NOT_SIGNED), std::string(), false);
    library.PutEntry(EntryFor("folder", w.folder, LibraryEntry::NOT_SIGNED), std::string(), false);
    library.PutEntry(EntryFor("zarr", zarr, LibraryEntry::NOT_SIGNED), std::string(), false);
    library.PutEntry(EntryFor("gone", projects + "/gone.orv", LibraryEntry::NOT_SIGNED), std::string(), false);
    const std::string out = OrvTest::MakeScratchDir("out");
    struct Case
    {
        const char* entry;
        std::string destination;
        const char* message;
    };
    // Apart from the fault under test, a case is given valid input, so the message tells which
    // check refused it. A case with two faults would depend on the order of the checks.
    const std::vector<Case> cases = {
        {"missing", out + "/a.zip", "Cannot export because file entry does not exist"},
        {"gone", out + "/a.zip", "Cannot export because entry does not contain a project file"},
        {"zarr", out + "/a.zip", "Cannot export OME-Zarr projects"},
        {"scan", out + "/no/such/folder/a.zip", "Cannot export because destination file is invalid"},
        {"scan", out, "Cannot export because destination file is invalid"},
        // An archive written over what it packs would destroy the project.
        {"scan", w.folder + "/scan.ovm", "Cannot export because destination file is invalid"},
        {"scan", w.orv, "Cannot export because destination file is invalid"},
        {"folder", out + "/a.zip", "Cannot export because project file is invalid"},
    };
    // Both snapshots are taken before the first attempt, so damage done by any case shows against
    // the untouched project.
    const std::vector<std::string> projectFiles = Listing(w.folder);
    const std::string blocks = OrvTest::ReadFile(w.orv);
    for (const Case& c : cases)
    {
        // The capture lives for one round of the loop, so a message logged by an earlier case
        // cannot satisfy a later one.
        const OrvTest::LogCapture log;
        EXPECT_FALSE(library.ExportProject(c.entry, c.destination)) << c.message;
        EXPECT_TRUE(Contains(log.Text(), std::string("Notification: ") + c.message)) << log.Text();
        // Draining matters even after a refusal: a transfer queued by mistake would run here and
        // leave its file before the folders are listed.
        FinishTransfers();
        EXPECT_TRUE(Listing(out).empty()) << c.message;
        EXPECT_EQ(Listing(w.folder), projectFiles) << c.message;
    }
    // The listing cannot show a file that was overwritten in place, and one case names the project
    // itself as the destination, so its bytes are compared too.
    EXPECT_EQ(OrvTest::ReadFile(w.orv), blocks);
}

// The meshes of a project as its ".meshz" container holds them: experiment
// folders at the top, and the progress python computes from os.listdir.
TEST_F(LibraryFixture, MeshesReportTheirProgressInListingOrder)
{
    const ProjectTest::Written w = ProjectWithMeshes(OrvTest::MakeScratchDir("meshes"));
    const std::string container = OrvTest::MakeScratchDir("container") + "/scan.meshz";
    std::vector<float> reported;
    {
        QX::AtomicFileWriter file(container);
        QX::ZipWriter writer(file.GetHandle(), "");
        // With false the entries start at the experiment folders, as in "e1/a.obj", without the
        // "scan_meshes/" that stands in front of them in an exported package.
        EXPECT_TRUE(VolumeLibrary::AddMeshesToZipFile(writer, w.orv, false,
                                                      [&](float f) { reported.push_back(f); }));
        // Closing the writer comes first because a zip's central directory is written at its end;
        // a commit before that would publish an incomplete archive.
        ASSERT_TRUE(writer.Close());
        ASSERT_TRUE(file.Commit());
    }
    // std::to_string prints a float with six decimals, as python's '%f' does, so both sides can be
    // compared as text.
    std::string got;
    for (float f : reported)
        got += std::to_string(f) + "\n";
    // A share is the part done before a file starts: (file index / files in the experiment +
    // experiment index) / experiments. If e1 is listed first, the values are 0, 0.25, 0.5,
    // 0.666667 and 0.833333, and 1 is never reported. The listings are deliberately unsorted,
    // since the entries must follow the folder's own order, and float32 repeats the single
    // precision of the reported values.
    const OrvTest::ProcessResult expected = OrvTest::RunPython(R"(
import os, sys, zipfile
import numpy as np
meshes, container = sys.argv[1:3]
names = []
experiments = [e for e in os.listdir(meshes) if os.path.isdir(os.path.join(meshes, e))]
for i, e in enumerate(experiments):
    names.append(e + '/')
    files = [f for f in os.listdir(os.path.join(meshes, e)) if os.path.isfile(os.path.join(meshes, e, f))]
    for j, f in enumerate(files):
        names.append(e + '/' + f)
        share = (np.float32(j) / np.float32(len(files)) + np.float32(i)) / np.float32(len(experiments))
        print('%f' % share)
assert [z.filename for z in zipfile.ZipFile(container).infolist()] == names, names
)", {w.folder + "/scan_meshes", container});
    EXPECT_EQ(expected.exitCode, 0);
    EXPECT_EQ(got, expected.output);
    // Progress is reported once per file and not for the two folder entries.
    EXPECT_EQ(reported.size(), 5u);

    // No meshes folder: nothing is added and nothing is reported.
    QX::FileHandle memory = QX::FileSystem::OpenFile(OrvTest::MakeScratchDir("none") + "/x.zip",
                                                    QX::IFile::FILE_WRITE, QX::Location::WorkingDir);
    QX::ZipWriter empty(memory, "");
    // The shares of the first part are dropped, so that whatever is found below comes from the
    // second call.
    reported.clear();
    EXPECT_TRUE(VolumeLibrary::AddMeshesToZipFile(empty, "/nowhere/scan.orv", true,
                                                  [&](float f) { reported.push_back(f); }));
    EXPECT_TRUE(reported.empty());
}

// A cancelled export, and one cut short by the library going away, leave no
// archive and no temporary file.
TEST_F(LibraryFixture, CancelledExportLeavesNoArchive)
{
    const ProjectTest::Written w = LibraryTest::MakeProject(OrvTest::MakeScratchDir("cancel"), "scan");
    // Noise that deflates slowly keeps the export busy for a while.
    const OrvTest::ProcessResult made =
        OrvTest::RunPython("import os, sys\nopen(sys.argv[1], 'wb').write(os.urandom(48 << 20))\n",
                           {w.folder + "/scan.ovk"});
    ASSERT_EQ(made.exitCode, 0);
    const std::string out = OrvTest::MakeScratchDir("out");
    {
        const OrvTest::LogCapture log;
        VolumeLibrary library;
        library.PutEntry(EntryFor("scan", w.orv, LibraryEntry::NOT_SIGNED), std::string(), false);
        ASSERT_TRUE(library.ExportProject("scan", out + "/scan.zip"));
        // The request must arrive before the 48 MiB mask has been packed. A much smaller file
        // could be finished first, and its archive would then rightly exist.
        library.CancelProjectExport();
        FinishTransfers();
        EXPECT_TRUE(Listing(out).empty());
        EXPECT_TRUE(Contains(log.Text(), "was cancelled; no archive was written")) << log.Text();

        // A new export clears the request.
        ASSERT_TRUE(library.ExportProject("scan", out + "/scan.zip"));
        FinishTransfers();
        EXPECT_EQ(Listing(out), std::vector<std::string>{"scan.zip"});
        // The second half expects an empty folder, so the archive of the successful export has to
        // go.
        stdfs::remove(out + "/scan.zip");
    }
    {
        // The library is held by pointer so that it can be destroyed between queueing the export
        // and draining the queue.
        auto library = std::make_unique<VolumeLibrary>();
        library->PutEntry(EntryFor("scan", w.orv, LibraryEntry::NOT_SIGNED), std::string(), false);
        ASSERT_TRUE(library->ExportProject("scan", out + "/scan.zip"));
        library.reset();
        // What is still queued runs here with the library already gone, so neither the transfer
        // nor its main-thread calls may depend on it.
        FinishTransfers();
        EXPECT_TRUE(Listing(out).empty());
    }
}

// Windows names unpack into folders; names that would leave the folder are
// refused and nothing appears outside it.
TEST_F(LibraryFixture, ImportStaysInsideItsFolder)
{
    const std::string scratch = OrvTest::MakeScratchDir("import");
    // The folder lies under the scratch folder, so the listings before and after cover it and
    // would show a file that landed there.
    const std::string outside = scratch + "/outside";
    stdfs::create_directories(outside);
    const std::string archive = scratch + "/scan.orvz";
    // The literal is raw, so python receives the doubled backslashes and writes single ones into
    // the entry names. The names with "scan" are good and must be unpacked; the others try a
    // parent folder, an absolute path, a drive prefix and a link to the outside folder.
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys, zipfile
archive, outside = sys.argv[1:3]
with zipfile.ZipFile(archive, 'w') as z:
    z.writestr('scan.orv', b'blocks')
    z.writestr('scan_meshes/', b'')
    z.writestr('scan_meshes\\e1/', b'')
    z.writestr('scan_meshes\\e1\\cell.obj', b'v 0 0 0')
    z.writestr('../x', b'x')
    z.writestr(outside + '/x', b'x')
    z.writestr('..\\x', b'x')
    z.writestr('C:x', b'x')
    link = zipfile.ZipInfo('link')
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    z.writestr(link, outside)
)", {archive, outside});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // Taken once the archive exists and before anything is unpacked, so the new destination folder
    // is the one permitted difference.
    const std::string before = OrvTest::RunPython(
        "import os, sys\nfor r, d, f in sorted(os.walk(sys.argv[1])): print(r, sorted(d), sorted(f))\n",
        {scratch}).output;

    const OrvTest::LogCapture log;
    VolumeLibrary library;
    const std::string destination = scratch + "/unpacked";
    // Refused entries do not void the import: the project is still named and the good entries are
    // unpacked, while the log tells that some were left out.
    EXPECT_EQ(library.UnzipORVZ(archive, destination).string(), destination + "/scan.orv");
    FinishTransfers();
    EXPECT_TRUE(Contains(log.Text(), "was not wholly unpacked")) << log.Text();

    // The destination is skipped in the walk and its files are listed on a last line of their own,
    // relative to it.
    const OrvTest::ProcessResult after = OrvTest::RunPython(R"(
import os, sys
scratch, destination = sys.argv[1:3]
for r, d, f in sorted(os.walk(scratch)):
    if r == destination or r.startswith(destination + os.sep):
        continue
    print(r, sorted(d), sorted(f))
print(sorted(os.path.relpath(os.path.join(r, n), destination) for r, d, f in os.walk(destination) for n in f))
)", {scratch, destination});
    // The expected text is the earlier listing with one line replaced. Comparing with the scratch
    // path plus a space picks the line of the scratch folder itself, since a subfolder's line has
    // a slash at that place. The last line shows that the refused names were not written inside
    // the destination under a shortened name such as "x" either.
    EXPECT_EQ(after.output, [&] {
        std::string want;
        for (const std::string& line : OrvTest::SplitLines(before))
            want += (line.compare(0, scratch.size() + 1, scratch + " ") == 0
                         ? scratch + " ['outside', 'unpacked'] ['scan.orvz']"
                         : line) + "\n";
        return want + "['scan.orv', 'scan_meshes/e1/cell.obj']\n";
    }());
}

// The path UnzipORVZ names: the archive's single top-level ".orv" file, else
// its single ".ims" file, else none; by default a folder beside the archive.
TEST_F(LibraryFixture, ImportNamesTheProjectItUnpacks)
{
    const std::string scratch = OrvTest::MakeScratchDir("names");
    struct Case
    {
        const char* archive; // below scratch
        const char* files;   // python list of entry names
        std::string destination;
        std::string want; // below scratch; empty for none
    };
    // In "two.zip" the two ".orv" files rule each other out and the single ".ims" is named. In
    // "deep.zip" the ".orv" lies in a subfolder and does not count. "into.zip" has a destination
    // of its own, which replaces the default folder named after the archive.
    const std::vector<Case> cases = {
        {"a/b.zip", "['b.orv', 'b.ovm']", "", "a/b/b.orv"},
        {"two.zip", "['x.orv', 'y.orv', 'z.ims']", "", "two/z.ims"},
        {"deep.zip", "['sub/x.orv', 'notes.txt']", "", ""},
        {"none.zip", "['a.ims', 'b.ims']", "", ""},
        {"into.zip", "['p.orv']", scratch + "/chosen", "chosen/p.orv"},
    };
    VolumeLibrary library;
    for (const Case& c : cases)
    {
        const std::string archive = scratch + "/" + c.archive;
        stdfs::create_directories(stdfs::path(archive).parent_path());
        // The list is pasted into the script as source text, so it has to be a valid python
        // literal. An entry's content is its own name.
        const OrvTest::ProcessResult made = OrvTest::RunPython(
            "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    for n in " + std::string(c.files) + ": z.writestr(n, n)\n",
            {archive});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string got = library.UnzipORVZ(archive, c.destination).string();
        FinishTransfers();
        EXPECT_EQ(got, c.want.empty() ? std::string() : scratch + "/" + c.want) << c.archive;
        // Where no project is named, nothing is claimed about the files that were unpacked.
        if (!c.want.empty())
        {
            EXPECT_TRUE(stdfs::is_regular_file(scratch + "/" + c.want)) << c.archive;
        }
    }
    // What is no archive is not unpacked at all.
    OrvTest::WriteFile(scratch + "/junk.zip", "not a zip");
    // A file that is no zip and a path that does not exist both give an empty path. The check
    // after draining makes sure that not even the default folder was created.
    EXPECT_TRUE(library.UnzipORVZ(scratch + "/junk.zip").empty());
    EXPECT_TRUE(library.UnzipORVZ(scratch + "/missing.zip").empty());
    FinishTransfers();
    EXPECT_FALSE(stdfs::exists(scratch + "/junk"));
}
