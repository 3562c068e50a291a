// The project commands of the command socket (0, 1 and 11) against a running
// engine (Xvfb): series written by tifffile (makestack.py), the projects read
// back by numpy (checkproject.py) and `orvane info`, the library file by
// python's json.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "taskmanager/taskmanager.h"

#include "ipcsession.h"

namespace IPCTests
{
namespace
{
const std::string kConversionTests = ORV_CONVERSION_TESTS;

// A series of planes written by tifffile into folder/z_1.tif ... z_N.tif, and
// its voxels as a numpy array (frames, z, y, x, channels).
struct Series
{
    std::string folder;
    std::string first;
    std::string npy;
};

Series MakeSeries(const std::string& name, int x, int y, int z, const std::string& dtype)
{
    const std::string out = OrvTest::MakeScratchDir("series") + "/" + name;
    const OrvTest::ProcessResult r =
        OrvTest::RunPython(OrvTest::ReadFile(kConversionTests + "/makestack.py"),
                           {out, std::to_string(x), std::to_string(y), std::to_string(z), dtype, "1", "7", "planes"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return {out, out + "/z_1.tif", out + ".npy"};
}

// The replies as texts (the terminator as a tab).
std::vector<std::string> Texts(const std::vector<std::string>& hexes)
{
    std::vector<std::string> texts;
    for (const std::string& hex : hexes)
    {
        std::string bytes = OrvTest::FromHex(hex);
        if (!bytes.empty() && bytes.back() == '\0')
            bytes.pop_back();
        texts.push_back(bytes);
    }
    return texts;
}

// A successful creation's replies: head, then progress lines that climb to
// 100, then tail, then the terminator. Empty when they are, else what is
// wrong.
std::string CreationProblems(const std::vector<std::string>& texts, const std::vector<std::string>& head,
                             const std::vector<std::string>& tail)
{
    std::string all;
    for (const std::string& t : texts)
        all += "[" + t + "] ";
    if (texts.size() < head.size() + tail.size() + 2)
        return "too few replies: " + all;
    for (size_t i = 0; i < head.size(); ++i)
        if (texts[i] != head[i])
            return "head " + std::to_string(i) + ": " + all;
    const std::regex progress("Creating project: (\\d+)% complete\\.\\.\\.");
    size_t i = head.size();
    int last = -1;
    for (; i < texts.size(); ++i)
    {
        std::smatch m;
        if (!std::regex_match(texts[i], m, progress))
            break;
        const int p = std::stoi(m[1]);
        if (p < last)
            return "progress goes back: " + all;
        last = p;
    }
    if (last != 100)
        return "progress does not end at 100: " + all;
    const std::vector<std::string> rest(texts.begin() + static_cast<long>(i), texts.end());
    std::vector<std::string> want = tail;
    want.push_back("\t");
    if (rest != want)
        return "tail: " + all;
    return "";
}

// checkproject.py's verdict on a one-block project of the array's voxels.
std::string CheckVoxels(const std::string& orv, const std::string& npy, int x, int y, int z)
{
    auto up4 = [](int v) { return std::to_string((v + 3) / 4 * 4); };
    const OrvTest::ProcessResult r = OrvTest::RunPython(OrvTest::ReadFile(kConversionTests + "/checkproject.py"),
                                                        {orv, npy, up4(x), up4(y), up4(z), "0"});
    return r.output;
}

std::string Info(const std::string& orv)
{
    return OrvTest::RunCommand(std::string(ORV_HOST) + " info " + OrvTest::ShellQuote(orv)).output;
}

// The library file's entry of that name as python's json reads it: path,
// name, dataType, signed, grade and local, one a line; "missing" without one.
std::string LibraryEntry(Core* core, const std::string& name)
{
    return OrvTest::RunPython(R"(
import json, sys
projects = json.load(open(sys.argv[1])).get('Projects') or {}
e = projects.get(sys.argv[2])
if e is None:
    print('missing')
else:
    for key in ('path', 'name', 'dataType', 'signed', 'grade', 'local'):
        print(json.dumps(e.get(key)))
)",
                              {core->GetVolumeLibrary()->GetFilePath(), name})
        .output;
}

std::string Json(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string Listing(const std::string& folder)
{
    return OrvTest::RunCommand("cd " + OrvTest::ShellQuote(folder) + " && find . -printf '%p %s\\n' | sort").output;
}

std::string Create(const std::string& source, const std::string& folder, const std::string& name,
                   const std::string& rest)
{
    return "1:" + source + "\t" + folder + "\t" + name + "\t" + rest;
}
} // namespace

// A uint16 series of odd sizes becomes a project: the replies in their
// order, the library entry, the voxels and the voxel size; with "8" the
// blocks hold the samples' top bytes and the entry still names 16 bits.
TEST_F(IPCSession, CreateProjectFromTiffPlanes)
{
    const Series series = MakeSeries("odd16", 37, 23, 9, "uint16");
    const std::string dest = OrvTest::MakeScratchDir("ipccreate");
    const std::string found = "Found 9 file(s) from which to create the project.";

    std::vector<std::string> texts = Texts(Peer("exchange", {Create(series.first, dest, "sixteen", "16\t0.5,0.5,2")}));
    EXPECT_EQ(CreationProblems(texts, {found},
                               {"Finished creating project.", "Added project \"sixteen\" to library.",
                                "Voxel size set to (0.5, 0.5, 2)."}),
              "");
    const std::string orv = dest + "/sixteen/sixteen.orv";
    EXPECT_EQ(LibraryEntry(m_core, "sixteen"), Json(orv) + "\n\"sixteen\"\n\"16-Bit\"\n2\n0\ntrue\n");
    EXPECT_TRUE(m_core->GetVolumeLibrary()->HasEntry("sixteen"));
    EXPECT_EQ(CheckVoxels(orv, series.npy, 37, 23, 9), "ok\n");
    const std::string info = Info(orv);
    EXPECT_NE(info.find("Voxel size:  0.5 x 0.5 x 2"), std::string::npos) << info;
    EXPECT_NE(info.find("Size:        37 x 23 x 9 voxels"), std::string::npos) << info;

    texts = Texts(Peer("exchange", {Create(series.first, dest, "eight", "8")}));
    EXPECT_EQ(CreationProblems(texts, {found, "Marked for downsampling to 8-bit."},
                               {"Finished creating project.", "Added project \"eight\" to library."}),
              "");
    EXPECT_EQ(LibraryEntry(m_core, "eight"),
              Json(dest + "/eight/eight.orv") + "\n\"eight\"\n\"16-Bit\"\n2\n0\ntrue\n");
    ASSERT_EQ(OrvTest::RunPython("import numpy as np, sys\n"
                                 "np.save(sys.argv[2], (np.load(sys.argv[1]) >> 8).astype(np.uint8))\n",
                                 {series.npy, dest + "/top.npy"})
                  .exitCode,
              0);
    EXPECT_EQ(CheckVoxels(dest + "/eight/eight.orv", dest + "/top.npy", 37, 23, 9), "ok\n");
    EXPECT_NE(Info(dest + "/eight/eight.orv").find("Data type:   8-Bit"), std::string::npos);
}

// The fourth and fifth fields as the edge cases give them, a source the
// command does not convert, and a project replaced by a new one of its name.
TEST_F(IPCSession, CreateProjectFieldCases)
{
    const Series series = MakeSeries("small16", 13, 11, 5, "uint16");
    const std::string dest = OrvTest::MakeScratchDir("ipcfields");
    const std::string found = "Found 5 file(s) from which to create the project.";
    const std::string finished = "Finished creating project.";
    struct Case
    {
        std::string name;
        std::string rest;
        std::vector<std::string> tail;
        std::string dataType;
        std::string voxelSize;
    };
    const std::vector<Case> cases = {
        {"zero8", "08", {}, "16-Bit", "not stored"},
        {"spaced", "8 ", {}, "16-Bit", "not stored"},
        {"flat", "16\t0.5,0.5", {"Voxel size was not applied; not enough comma-separated dimensions were found."},
         "16-Bit", "not stored"},
        {"trailing", "16\t", {}, "16-Bit", "not stored"},
        // Read as the C library reads numbers; the parts as sent.
        {"spacedsize", "16\t 1.5x, 2 ,3,9", {"Voxel size set to ( 1.5x,  2 , 3)."}, "16-Bit", "1.5 x 2 x 3"},
        {"words", "16\t1,one,2", {"Voxel size was not applied; \"one\" is not a number."}, "16-Bit", "not stored"},
        {"nothing", "16\t0,1,1", {"Voxel size was not applied; \"0\" is not a positive size."}, "16-Bit",
         "not stored"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> tail = {finished, "Added project \"" + c.name + "\" to library."};
        tail.insert(tail.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(CreationProblems(Texts(Peer("exchange", {Create(series.first, dest, c.name, c.rest)})), {found}, tail),
                  "");
        const std::string orv = dest + "/" + c.name + "/" + c.name + ".orv";
        // The project stays in the library whatever became of its voxel size.
        EXPECT_NE(LibraryEntry(m_core, c.name).find("\"" + c.dataType + "\""), std::string::npos);
        const std::string info = Info(orv);
        EXPECT_NE(info.find("Data type:   16-Bit"), std::string::npos) << info;
        EXPECT_NE(info.find("Voxel size:  " + c.voxelSize), std::string::npos) << info;
    }

    // A PNG is refused before anything is said of files.
    ASSERT_EQ(OrvTest::RunPython("from PIL import Image; import sys\n"
                                 "Image.new('L', (4, 4)).save(sys.argv[1])\n",
                                 {dest + "/picture.png"})
                  .exitCode,
              0);
    EXPECT_EQ(Texts(Peer("exchange", {Create(dest + "/picture.png", dest, "png", "16")})),
              std::vector<std::string>(
                  {"The format of the specified files is not yet supported for project creation.", "\t"}));
    EXPECT_NE(access((dest + "/png").c_str(), F_OK), 0);

    // The same name again: the old project goes, the new one takes its place
    // (another series, another size).
    const Series other = MakeSeries("other16", 9, 7, 3, "uint16");
    EXPECT_EQ(CreationProblems(Texts(Peer("exchange", {Create(other.first, dest, "zero8", "16")})),
                               {"Found 3 file(s) from which to create the project."},
                               {finished, "Added project \"zero8\" to library."}),
              "");
    EXPECT_EQ(CheckVoxels(dest + "/zero8/zero8.orv", other.npy, 9, 7, 3), "ok\n");
}

// Refused requests remove and make nothing: a missing source, a PNG, a name
// that is not a plain file name or too few fields leave an existing project
// as it was (cmp), and a destination that is not a project folder is kept.
TEST_F(IPCSession, CreateProjectRefusalsKeepWhatIsThere)
{
    const Series series = MakeSeries("keep16", 11, 9, 4, "uint16");
    const std::string dest = OrvTest::MakeScratchDir("ipckeep");
    ASSERT_EQ(Texts(Peer("exchange", {Create(series.first, dest, "kept", "16")})).back(), "\t");
    ASSERT_TRUE(m_core->GetVolumeLibrary()->HasEntry("kept"));
    const std::string orv = dest + "/kept/kept.orv";
    OrvTest::RunCommand("cp " + OrvTest::ShellQuote(orv) + " " + OrvTest::ShellQuote(dest + "/kept.copy"));
    const std::string before = Listing(dest + "/kept");
    ASSERT_EQ(OrvTest::RunPython("from PIL import Image; import sys\nImage.new('L', (4, 4)).save(sys.argv[1])\n",
                                 {dest + "/picture.png"})
                  .exitCode,
              0);
    OrvTest::RunCommand("mkdir -p " + OrvTest::ShellQuote(dest + "/mine") + " && echo notes > " +
                        OrvTest::ShellQuote(dest + "/mine/notes.txt"));
    const std::string library = OrvTest::ReadFile(m_core->GetVolumeLibrary()->GetFilePath());

    struct Case
    {
        std::string request;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {Create(dest + "/none.tif", dest, "kept", "16"), "The file at \"" + dest + "/none.tif\" could not be found."},
        {Create(dest + "/picture.png", dest, "kept", "16"),
         "The format of the specified files is not yet supported for project creation."},
        {Create(series.first, dest, "../kept", "16"), ""},
        {Create(series.first, dest, "", "16"), ""},
        {"1:" + series.first + "\t" + dest + "\tkept", "Missing arguments."},
        {"1:", "Missing arguments."},
        {Create(series.first, dest, "mine", "16"), "\"" + dest + "/mine\" is not a project folder; it was left as it is."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        const std::vector<std::string> texts = Texts(Peer("exchange", {c.request}));
        ASSERT_EQ(texts.size(), 2u);
        if (c.reply.empty())
        {
            EXPECT_EQ(texts[0].find("The project name \""), 0u) << texts[0];
        }
        else
        {
            EXPECT_EQ(texts[0], c.reply);
        }
        EXPECT_EQ(OrvTest::RunCommand("cmp " + OrvTest::ShellQuote(orv) + " " + OrvTest::ShellQuote(dest + "/kept.copy"))
                      .exitCode,
                  0);
        EXPECT_EQ(Listing(dest + "/kept"), before);
        EXPECT_EQ(OrvTest::ReadFile(dest + "/mine/notes.txt"), "notes\n");
        EXPECT_EQ(OrvTest::ReadFile(m_core->GetVolumeLibrary()->GetFilePath()), library);
    }
    EXPECT_NE(access((dest + "/../kept").c_str(), F_OK), 0);
}

// A series whose planes stop short fails its conversion: the reply says why
// and no entry is made. With one pool worker a creation still completes.
TEST_F(IPCSession, CreateProjectFailuresAndOneWorker)
{
    const Series series = MakeSeries("cut16", 17, 13, 6, "uint16");
    const std::string dest = OrvTest::MakeScratchDir("ipccut");
    const std::string plane = series.folder + "/z_4.tif";
    ASSERT_EQ(truncate(plane.c_str(), OrvTest::ReadFile(plane).size() / 2), 0);
    const std::vector<std::string> texts = Texts(Peer("exchange", {Create(series.first, dest, "cut", "16")}));
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.front(), "Found 6 file(s) from which to create the project.");
    EXPECT_EQ(texts.back(), "\t");
    // The conversion's own reason: the fourth plane (of 0 to 5).
    EXPECT_EQ(texts[texts.size() - 2], "Could not create project cut: plane 3 of time point 0 could not be read.");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Finished creating project."), 0);
    EXPECT_FALSE(m_core->GetVolumeLibrary()->HasEntry("cut"));
    EXPECT_EQ(LibraryEntry(m_core, "cut"), "missing\n");

    const Series whole = MakeSeries("one16", 15, 9, 4, "uint16");
    const unsigned workers = static_cast<unsigned>(TaskManager::GetInstance()->GetThreadIds().size());
    TaskManager::GetInstance()->SetThreadCount(1);
    EXPECT_EQ(CreationProblems(Texts(Peer("exchange", {Create(whole.first, dest, "oneworker", "16\t1,1,1")})),
                               {"Found 4 file(s) from which to create the project."},
                               {"Finished creating project.", "Added project \"oneworker\" to library.",
                                "Voxel size set to (1, 1, 1)."}),
              "");
    TaskManager::GetInstance()->SetThreadCount(workers);
    EXPECT_EQ(CheckVoxels(dest + "/oneworker/oneworker.orv", whole.npy, 15, 9, 4), "ok\n");
}

// A project made again over one of its name replaces only the project's own
// files: the user's notes and a folder of raw images beside it stay, and
// nothing of the new one's making is left about. A source inside the
// project's folder is refused before anything is touched; a conversion that
// fails leaves the old project as it was. The engine serves on after each.
TEST_F(IPCSession, CreateProjectOverAnOldOneKeepsEverythingElse)
{
    const Series first = MakeSeries("first16", 11, 9, 4, "uint16");
    const Series second = MakeSeries("second16", 9, 7, 3, "uint16");
    const std::string dest = OrvTest::MakeScratchDir("ipcover");
    const std::string folder = dest + "/kept";
    const std::string orv = folder + "/kept.orv";
    const std::vector<std::string> added = {"Finished creating project.", "Added project \"kept\" to library."};
    ASSERT_EQ(CreationProblems(Texts(Peer("exchange", {Create(first.first, dest, "kept", "16")})),
                               {"Found 4 file(s) from which to create the project."}, added),
              "");
    // The user's files, and a log of an earlier command on the project.
    OrvTest::WriteFile(folder + "/notes.txt", "my notes\n");
    OrvTest::RunCommand("mkdir -p " + OrvTest::ShellQuote(folder + "/raw") + " && cp " +
                        OrvTest::ShellQuote(first.folder) + "/z_*.tif " + OrvTest::ShellQuote(folder + "/raw/"));
    OrvTest::WriteFile(folder + "/kept.log", "an earlier command's lines\n");
    const std::string raw = Listing(folder + "/raw");

    EXPECT_EQ(CreationProblems(Texts(Peer("exchange", {Create(second.first, dest, "kept", "16")})),
                               {"Found 3 file(s) from which to create the project."}, added),
              "");
    EXPECT_EQ(CheckVoxels(orv, second.npy, 9, 7, 3), "ok\n");
    EXPECT_EQ(OrvTest::ReadFile(folder + "/notes.txt"), "my notes\n");
    EXPECT_EQ(Listing(folder + "/raw"), raw);
    EXPECT_NE(access((folder + "/kept.log").c_str(), F_OK), 0) << "the project's own log went with it";
    // Only the project's folder and the series beside it.
    const std::string around = Listing(dest);
    EXPECT_EQ(around.find("./.kept"), std::string::npos) << around;

    OrvTest::RunCommand("cp " + OrvTest::ShellQuote(orv) + " " + OrvTest::ShellQuote(dest + "/kept.copy"));
    const std::string before = Listing(folder);
    const std::string inside = folder + "/raw/z_1.tif";
    const std::vector<std::string> refused = Texts(Peer("exchange", {Create(inside, dest, "kept", "16"), "99:"}));
    EXPECT_EQ(refused, std::vector<std::string>({"The source \"" + folder + "/raw/z_1.tif\" lies in the project folder \"" +
                                                     folder + "\" that the new project would replace; it was left as "
                                                              "it is.",
                                                 "\t", "Unknown command", "\t"}));
    EXPECT_EQ(Listing(folder), before);

    // A plane cut short: the conversion fails, the old project stays whole.
    const Series cut = MakeSeries("cut16", 13, 11, 5, "uint16");
    const std::string plane = cut.folder + "/z_3.tif";
    ASSERT_EQ(truncate(plane.c_str(), OrvTest::ReadFile(plane).size() / 2), 0);
    const std::vector<std::string> failed = Texts(Peer("exchange", {Create(cut.first, dest, "kept", "16"), "99:"}));
    ASSERT_GE(failed.size(), 4u);
    EXPECT_EQ(failed[failed.size() - 4], "Could not create project kept: plane 2 of time point 0 could not be read.");
    EXPECT_EQ(std::vector<std::string>(failed.end() - 3, failed.end()),
              std::vector<std::string>({"\t", "Unknown command", "\t"}));
    EXPECT_EQ(OrvTest::RunCommand("cmp " + OrvTest::ShellQuote(orv) + " " + OrvTest::ShellQuote(dest + "/kept.copy"))
                  .exitCode,
              0);
    EXPECT_EQ(Listing(folder), before);
    EXPECT_EQ(CheckVoxels(orv, second.npy, 9, 7, 3), "ok\n");
    EXPECT_EQ(Listing(dest).find("./.kept"), std::string::npos) << Listing(dest);
}

namespace
{
// A library entry of that name for a small project file.
std::string AddToLibrary(Core* core, const std::string& name)
{
    const std::string path = ProjectTest::WriteSmallProjectFile(name, 1);
    VolumeLibrary::LibraryEntry entry;
    entry.name = name;
    entry.path = path;
    core->GetVolumeLibrary()->PutEntry(entry, std::string(), true);
    return path;
}
} // namespace

// Command 0 opens library projects by name, one or two; a name the library
// lacks opens nothing; what is open already is said so; a project whose
// file is gone ends with the bounded reply. Command 11 closes them.
TEST_F(IPCSession, OpenAndCloseProjectsByName)
{
    AddToLibrary(m_core, "alpha");
    AddToLibrary(m_core, "beta");
    const std::string gone = AddToLibrary(m_core, "gone");
    ASSERT_EQ(std::remove(gone.c_str()), 0);

    EXPECT_EQ(Texts(Peer("exchange", {"0:alpha\tnone"})),
              std::vector<std::string>({"No project named none was found.", "\t"}));
    EXPECT_EQ(Texts(Peer("exchange", {"0:none"})), std::vector<std::string>({"No project named none was found.", "\t"}));
    EXPECT_EQ(Texts(Peer("exchange", {"0:"})), std::vector<std::string>({"Missing arguments.", "\t"}));
    Frames(3);
    EXPECT_EQ(m_core->GetProject(), nullptr);

    EXPECT_EQ(Texts(Peer("exchange", {"0:alpha"})), std::vector<std::string>({"Opened project alpha.", "\t"}));
    ASSERT_NE(m_core->GetCurrentProject(), nullptr);
    EXPECT_EQ(m_core->GetCurrentProject()->GetProjectName(), "alpha");
    EXPECT_TRUE(m_core->GetCurrentProject()->IsOpen());
    EXPECT_FALSE(m_core->HasAttachedProject());
    EXPECT_EQ(Texts(Peer("exchange", {"0:alpha"})), std::vector<std::string>({"Project is already open.", "\t"}));

    EXPECT_EQ(Texts(Peer("exchange", {"0:alpha\tbeta"})),
              std::vector<std::string>({"Opened project alpha and project beta.", "\t"}));
    ASSERT_NE(m_core->GetAttachedProject(), nullptr);
    EXPECT_EQ(m_core->GetAttachedProject()->GetProjectName(), "beta");
    EXPECT_TRUE(m_core->GetAttachedProject()->IsOpen());
    EXPECT_EQ(Texts(Peer("exchange", {"0:alpha\tbeta"})), std::vector<std::string>({"Project is already open.", "\t"}));

    EXPECT_EQ(Texts(Peer("exchange", {"11:"})), std::vector<std::string>({"Closed opened projects.", "\t"}));
    EXPECT_EQ(m_core->GetProject(), nullptr);
    EXPECT_EQ(m_core->GetAttachedProject(), nullptr);
    EXPECT_TRUE(m_core->GetMenuStateMachine()->IsGivenState(IState::IDLE));

    ConfigManager::SetIntVariableInMemory("ipcOpenProjectSeconds", 2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Texts(Peer("exchange", {"0:gone", "4:"})),
              std::vector<std::string>({"Could not open project gone.", "\t",
                                        "Refreshed project and presentation list.", "\t"}));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(took, 2.0);
    EXPECT_LT(took, 8.0);
    ConfigManager::SetIntVariableInMemory("ipcOpenProjectSeconds", 60);
}
} // namespace IPCTests
