// Start-up without a window: the resource archive, the build information,
// the configuration, Core and the About data.
#include <gtest/gtest.h>

#include <Python.h>

#include <climits>
#include <cstdlib>

#include <boost/filesystem/path.hpp>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/aboutjsonparser.h"
#include "engine/core.h"
#include "engine/ovapplication.h"
#include "engine/startuphelpers.h"
#include "enginetestsupport.h"
#include "python/pythonfolder.h"

using EngineTest::RecordingDialogs;
using OrvTest::LogCapture;

namespace
{
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

TEST(ScreenDensity, FromTheMonitorsPixelsAndMillimetres)
{
    struct Case
    {
        int widthPixels, heightPixels, widthMM, heightMM;
        int dpiX, dpiY, appDpiX, appDpiY, windowWidth, windowHeight;
    };
    const Case cases[] = {
        // The 12.5 by 8.33-inch window, fitted to 90 % of a screen it
        // would overrun, in its shape.
        {1920, 1080, 200, 150, 244, 183, 184, 138, 1458, 972},
        // A monitor that reports no size is taken as 96 dots per inch.
        {1920, 1080, 0, 0, 96, 96, 72, 72, 1200, 800},
        {1920, 1080, 508, 0, 96, 96, 72, 72, 1200, 800},
        {640, 480, 169, 127, 96, 96, 72, 72, 576, 384},
        {800, 600, 0, 0, 96, 96, 72, 72, 720, 480},
        {3840, 2160, 600, 340, 163, 161, 123, 122, 2037, 1358},
    };
    for (const Case& c : cases)
    {
        const Engine::ScreenDensity d = Engine::ComputeScreenDensity(c.widthPixels, c.heightPixels, c.widthMM, c.heightMM);
        SCOPED_TRACE(std::to_string(c.widthPixels) + "x" + std::to_string(c.heightPixels) + " at " +
                     std::to_string(c.widthMM) + "x" + std::to_string(c.heightMM) + " mm");
        EXPECT_EQ(d.dpiX, c.dpiX);
        EXPECT_EQ(d.dpiY, c.dpiY);
        EXPECT_EQ(d.appDpiX, c.appDpiX);
        EXPECT_EQ(d.appDpiY, c.appDpiY);
        EXPECT_EQ(d.windowWidth, c.windowWidth);
        EXPECT_EQ(d.windowHeight, c.windowHeight);
    }
}

TEST(BuildInfo, BuildNumberFromItsText)
{
    const std::pair<const char*, int> cases[] = {
        {"local", 0}, {"1234", 1234}, {"", 0}, {"5123-rc2", 5123}, {"abc", 0}, {"99999999999", INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Engine::BuildNumberFromText(c.first), c.second) << c.first;
}

// An archive in the working folder: its build information is read and
// logged line by line; a broken "licenses.json" is logged and start-up goes on.
TEST(Startup, ArchiveGivesTheBuildAndABrokenLicenceListOnlyLogs)
{
    setenv("ORVANE_RESOURCES", OrvTest::MakeScratchDir("noresources").c_str(), 1);
    const std::string work = EngineTest::EnterFreshWorkingFolder("work");
    EngineTest::WriteArchive(work + "/data.qx", {{"buildInfo.txt", "BUILD: 5123\nGIT_DESCRIBE: rel-4-abc\nOTHER: x\n\n"},
                                                 {"licenses.json", "{ \"OrvaneLibs\": [ {\"name\": "}});
    LogCapture log;
    ovApplication app;
    app.SetupFileSystem();
    EXPECT_EQ(app.GetBuildNumber(), "5123");
    EXPECT_EQ(app.GetGitDescribe(), "rel-4-abc");
    for (const char* line : {"I: BUILD: 5123\n", "I: GIT_DESCRIBE: rel-4-abc\n", "I: OTHER: x\n"})
        EXPECT_TRUE(Contains(log.Text(), line)) << line;

    ASSERT_EQ(app.Init(), 0);
    ASSERT_NE(app.GetCore(), nullptr);
    EXPECT_EQ(app.GetCore()->GetBuildNumber(), 5123);
    // Without a window there is no context to ask for the NVIDIA query.
    EXPECT_EQ(app.GetCore()->GetVRamSizeGLint(), 0x87FC);
    EXPECT_EQ(app.GetCore()->GetVRWorldTransform(), nullptr);
    ASSERT_NE(app.GetAboutJSONParser(), nullptr);
    EXPECT_TRUE(app.GetAboutJSONParser()->GetLicenseList().empty());
    EXPECT_TRUE(Contains(log.Text(), "W: Failed to parse licenses.json: "));
    EXPECT_TRUE(Contains(log.Text(), "File:engine/aboutjsonparser\nline:"));
}

TEST(Startup, ArchiveBesideTheWorkingFolderComesFirst)
{
    setenv("ORVANE_RESOURCES", OrvTest::MakeScratchDir("noresources").c_str(), 1);
    const std::string work = EngineTest::EnterFreshWorkingFolder("work");
    EngineTest::WriteArchive(work + "/../data.qx", {{"buildInfo.txt", "BUILD: 1\nGIT_DESCRIBE: parent\n"}});
    EngineTest::WriteArchive(work + "/data.qx", {{"buildInfo.txt", "BUILD: 2\nGIT_DESCRIBE: here\n"}});
    ovApplication app;
    app.SetupFileSystem();
    EXPECT_EQ(app.GetBuildNumber(), "1");
    EXPECT_EQ(app.GetGitDescribe(), "parent");
}

TEST(Startup, MissingArchiveIsReportedAndStartUpGoesOn)
{
    setenv("ORVANE_RESOURCES", OrvTest::MakeScratchDir("noresources").c_str(), 1);
    EngineTest::EnterFreshWorkingFolder("work");
    auto dialogs = RecordingDialogs::Install();
    LogCapture log;
    ovApplication app;
    app.SetupFileSystem();
    const auto requests = dialogs->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(Contains(requests[0].text, "Missing data.qx. Did you run 'buildDataWithArchive.py'?"));
    EXPECT_TRUE(Contains(requests[0].text, "zipfile.Valid() - is false"));
    EXPECT_TRUE(Contains(requests[0].caption, "ovapplication")) << requests[0].caption;

    ASSERT_EQ(app.Init(), 0);
    ASSERT_NE(app.GetCore(), nullptr);
    EXPECT_EQ(app.GetBuildNumber(), "");
    EXPECT_EQ(app.GetGitDescribe(), "");
    EXPECT_EQ(app.GetCore()->GetBuildNumber(), 0);
    EXPECT_TRUE(Contains(log.Text(), "W: Missing About JSON file: licenses.json\n"));
}

// The archive the build packs: its build information and its licence list,
// which python3 reads from the source file for comparison.
TEST(Startup, ShippedArchiveGivesTheBuildAndTheLicences)
{
    EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    ovApplication app;
    app.SetupFileSystem();
    const std::vector<std::string> lines = OrvTest::SplitLines(OrvTest::ReadFile(std::string(ORV_GENERATED_RESOURCES) + "/buildInfo.txt"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ("BUILD: " + app.GetBuildNumber(), lines[0]);
    EXPECT_EQ("GIT_DESCRIBE: " + app.GetGitDescribe(), lines[1]);

    ASSERT_EQ(app.Init(), 0);
    OrvTest::ProcessResult expected = OrvTest::RunPython(R"(
import json, sys
for lib in json.load(open(sys.argv[1], encoding='utf-8'))['OrvaneLibs']:
    print(lib['name'] + '|' + lib['license'] + '|' + lib['website'])
)", {std::string(ORV_RESOURCES_SOURCE) + "/licenses.json"});
    ASSERT_EQ(expected.exitCode, 0);
    std::string listed;
    for (const AboutJSONParser::AboutLicenseEntry& entry : app.GetAboutJSONParser()->GetLicenseList())
        listed += entry.name + "|" + entry.license + "|" + entry.website + "\n";
    EXPECT_EQ(listed, expected.output);
    EXPECT_EQ(app.GetAboutJSONParser()->GetLicenseEntry("GLFW").name, "GLFW");
    EXPECT_EQ(app.GetCore()->GetBuildNumber(), Engine::BuildNumberFromText(app.GetBuildNumber()));
}

TEST(Startup, SecondFreeOnlyWarns)
{
    EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    ovApplication app;
    app.SetupFileSystem();
    ASSERT_EQ(app.Init(), 0);
    LogCapture log;
    app.Free();
    EXPECT_EQ(app.GetCore(), nullptr);
    EXPECT_EQ(app.GetAboutJSONParser(), nullptr);
    EXPECT_FALSE(Contains(log.Text(), "already been freed"));
    app.Free();
    const std::string text = log.Text();
    EXPECT_EQ(text.rfind("W: ovApplication::Free() was called, but ovApplication has already been freed!\n"
                         "File:ovapplication\nline:",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("already been freed"), text.rfind("already been freed"));
}

// Init starts the embedded interpreter: what Python prints reaches the log as
// it stands, and the search path holds the standard library and the engine's
// python folder.
TEST(Startup, InitStartsPythonWithItsLogger)
{
    EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    ovApplication app;
    app.SetupFileSystem();
    ASSERT_EQ(app.Init(), 0);
    ASSERT_TRUE(Py_IsInitialized());
    LogCapture log;
    const PyGILState_STATE gil = PyGILState_Ensure();
    PyObject* folder = PyUnicode_FromString(GetPythonFolder().string().c_str());
    PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
    PyDict_SetItemString(globals, "folder", folder);
    Py_DECREF(folder);
    PyObject* done = PyRun_String("import os, sys\n"
                                  "print('%s {} {}'.format(any(os.path.isfile(os.path.join(p, 'os.py')) for p in sys.path),\n"
                                  "                        folder in sys.path))\n",
                                  Py_file_input, globals, globals);
    EXPECT_NE(done, nullptr);
    Py_XDECREF(done);
    PyGILState_Release(gil);
    const std::vector<std::string> pieces = log.PythonPieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], "%s True True");
    EXPECT_EQ(pieces[1], "\n");
    app.Free();
}

// Narrow text is UTF-8 whatever the user's locale says, and a locale that is
// not installed does not stop the start-up.
TEST(Startup, ProcessLocaleKeepsPathsInUtf8)
{
    for (const char* locale : {"C", "xx_XX.ISO-8859-1"})
    {
        SCOPED_TRACE(locale);
        setenv("LC_ALL", locale, 1);
        ASSERT_TRUE(Engine::SetProcessLocale());
        const boost::filesystem::path path(std::wstring(L"\u00e9t\u00e9/\u65e5\u672c"));
        EXPECT_EQ(path.string(), "\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac");
        EXPECT_EQ(boost::filesystem::path("\xc3\xa9t\xc3\xa9").wstring(), std::wstring(L"\u00e9t\u00e9"));
    }
}

TEST(Startup, InitSetsTheProcessLocale)
{
    setenv("LC_ALL", "C", 1);
    EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    ovApplication app;
    app.SetupFileSystem();
    ASSERT_EQ(app.Init(), 0);
    EXPECT_EQ(boost::filesystem::path(std::wstring(L"\u00e9")).string(), "\xc3\xa9");
}

// The orvane command reports the build that the library read from the
// archive; its own compiled-in texts stand in only without an archive.
TEST(Startup, VersionCommandReportsTheArchivesBuild)
{
    const std::string resources = OrvTest::MakeScratchDir("resources");
    const std::string work = OrvTest::MakeScratchDir("work");
    const std::string command = "cd " + OrvTest::ShellQuote(work) + " && ORVANE_RESOURCES=" +
                                OrvTest::ShellQuote(resources) + " " + OrvTest::ShellQuote(ORV_HOST_PATH) +
                                " --version";
    const std::vector<std::string> built = OrvTest::SplitLines(OrvTest::ReadFile(std::string(ORV_GENERATED_RESOURCES) + "/buildInfo.txt"));
    ASSERT_EQ(built.size(), 2u);
    OrvTest::ProcessResult fallback = OrvTest::RunCommand(command);
    EXPECT_EQ(fallback.exitCode, 0);
    ASSERT_FALSE(fallback.output.empty());
    EXPECT_EQ(OrvTest::SplitLines(fallback.output).back(),
              "Orvane build " + built[0].substr(7) + " (revision " + built[1].substr(14) + ")");

    EngineTest::WriteArchive(resources + "/data.qx", {{"buildInfo.txt", "BUILD: 777\nGIT_DESCRIBE: from-archive\n"}});
    OrvTest::ProcessResult fromArchive = OrvTest::RunCommand(command);
    EXPECT_EQ(fromArchive.exitCode, 0);
    EXPECT_EQ(fromArchive.output, "Orvane build 777 (revision from-archive)\n");
}
