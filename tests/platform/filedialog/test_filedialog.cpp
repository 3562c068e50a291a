#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/filedialog/filedialog.h"
#include "common/testsupport.h"

namespace
{
using Platform::DesktopFileDialogProvider;

class ProviderReset
{
public:
    ~ProviderReset() { Platform::SetFileDialogProvider(nullptr); }
};

bool FileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

TEST(FileDialogTest, HeadlessDefaultCancelsAndLeavesTheString)
{
    Platform::SetFileDialogProvider(nullptr);
    std::string path = "unchanged";
    OrvTest::LogCapture log;
    EXPECT_FALSE(FileDialog::OpenProjectFile(path));
    EXPECT_EQ("unchanged", path);
    EXPECT_NE(std::string::npos, log.Text().find("Open dialog")) << log.Text();

    FileDialog::Result result;
    FileDialog::Show(result, "Project file (*.json)|*.json|", true);
    EXPECT_FALSE(result.m_isOk);
    EXPECT_EQ("", FileDialog::CopyPath(result));
}

TEST(FileDialogTest, FilterTextSplitsIntoPairs)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ((Pairs{{"Project file (*.json)", "*.json"}}), Platform::ParseFileFilter("Project file (*.json)|*.json|"));
    EXPECT_EQ((Pairs{{"A", "*.a"}, {"B", "*.b;*.c"}}), Platform::ParseFileFilter("A|*.a|B|*.b;*.c|"));
    // Two terminators in a row end the list; a lone description is dropped.
    EXPECT_EQ((Pairs{{"A", "*.a"}}), Platform::ParseFileFilter("A|*.a||B|*.b|"));
    EXPECT_EQ((Pairs{{"A", "*.a"}}), Platform::ParseFileFilter("A|*.a|B"));
    EXPECT_TRUE(Platform::ParseFileFilter("").empty());
    // Cut at 2047 characters: the second pattern loses its end.
    const std::string longName(2041, 'n');
    const Pairs cut = Platform::ParseFileFilter(longName + "|*.json|");
    ASSERT_EQ(1u, cut.size());
    EXPECT_EQ("*.jso", cut[0].second);
}

TEST(FileDialogTest, FileUrisDecode)
{
    EXPECT_EQ("/tmp/a b/c%.orv", Platform::PathFromFileUri("file:///tmp/a%20b/c%25.orv"));
    EXPECT_EQ("/x", Platform::PathFromFileUri("file://localhost/x"));
    EXPECT_EQ("", Platform::PathFromFileUri("file://otherhost/x"));
    EXPECT_EQ("", Platform::PathFromFileUri("http://host/x"));
    EXPECT_EQ("", Platform::PathFromFileUri("file:///bad%2"));
    EXPECT_EQ("", Platform::PathFromFileUri("file:///nul%00here"));
}

// zenity gets an argument vector: the texts reach it as they are, and
// nothing in them is run.
TEST(FileDialogTest, ZenityGetsArgumentsAndItsAnswerIsTaken)
{
    ProviderReset reset;
    const std::string dir = OrvTest::MakeScratchDir("zenity");
    const std::string bin = OrvTest::MakeScratchDir("zenitybin");
    ASSERT_EQ(0, symlink(ORV_FAKE_ZENITY, (bin + "/zenity").c_str()));
    OrvTest::ScopedEnvs env;
    env.Set("PATH", bin + ":" + std::getenv("PATH"));
    env.Set("FAKE_ZENITY_DIR", dir);
    // No session bus: the portal is not there, zenity is next.
    env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir + "/nobus");
    const std::string chosen = dir + "/it's here.orv";
    OrvTest::WriteFile(chosen, "x");
    OrvTest::WriteFile(dir + "/output", chosen + "\n");
    OrvTest::WriteFile(dir + "/answer", "ok");
    Platform::SetFileDialogProvider(std::make_shared<DesktopFileDialogProvider>(0x1200007));

    const std::string marker = dir + "/ran";
    FileDialog::Result result;
    FileDialog::Show(result, "Volumes $(touch " + marker + ") (*.orv)|*.orv|Images; `x`|*.png;*.tif|", true);
    EXPECT_TRUE(result.m_isOk);
    EXPECT_EQ(chosen, result.m_path);
    const std::vector<std::string> expected = {
        "--file-selection", "--title=Save dialog", "--save",
        "--file-filter=Volumes $(touch " + marker + ") (*.orv) | *.orv",
        "--file-filter=Images; `x` | *.png *.tif"};
    EXPECT_EQ(expected, OrvTest::FakeZenityArguments(dir));
    EXPECT_FALSE(FileExists(marker));

    struct Case
    {
        const char* output;
        const char* status;
        bool ok;
    } cases[] = {
        {"", "1", false},                  // cancelled
        {"/a\n/b\n", "0", false},          // more than one line
        {"/no/such/file.orv\n", "0", false}, // a path that is not there
    };
    for (const Case& c : cases)
    {
        OrvTest::WriteFile(dir + "/output", c.output);
        OrvTest::WriteFile(dir + "/answer", c.status);
        std::string kept = "kept";
        EXPECT_EQ(c.ok, FileDialog::OpenProjectFile(kept)) << c.output;
        EXPECT_EQ("kept", kept);
        const std::vector<std::string> open = {
            "--file-selection", "--title=Open dialog",
            "--file-filter=Project files (*.orv, *.ims, .zattrs, zarr.json) | *.orv *.ims .zattrs zarr.json",
            "--file-filter=Orvane projects (*.orv) | *.orv", "--file-filter=Imaris files (*.ims) | *.ims",
            "--file-filter=OME-Zarr stores (.zattrs, zarr.json) | .zattrs zarr.json"};
        EXPECT_EQ(open, OrvTest::FakeZenityArguments(dir));
    }
}

TEST(FileDialogTest, WithoutPortalOrZenityTheAnswerIsCancelled)
{
    ProviderReset reset;
    const std::string dir = OrvTest::MakeScratchDir("nothing");
    OrvTest::ScopedEnvs env;
    env.Set("PATH", dir);
    env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir + "/nobus");
    Platform::SetFileDialogProvider(std::make_shared<DesktopFileDialogProvider>());
    OrvTest::LogCapture log;
    std::string kept = "kept";
    EXPECT_FALSE(FileDialog::OpenProjectFile(kept));
    EXPECT_EQ("kept", kept);
    EXPECT_NE(std::string::npos, log.Text().find("install xdg-desktop-portal")) << log.Text();
}

// The portal: a python3-dbus service on a private bus whose methods take
// exactly the published interface's in-signature.
TEST(FileDialogTest, PortalAnswersAChoiceAndACancel)
{
    ProviderReset reset;
    const std::string dir = OrvTest::MakeScratchDir("portal");
    const std::string chosen = dir + "/my volume.orv";
    OrvTest::WriteFile(chosen, "x");
    OrvTest::WriteFile(dir + "/answer", "file://" + dir + "/my%20volume.orv");
    OrvTest::ChildProcess portal = OrvTest::SpawnChild(
        {"/usr/bin/dbus-run-session", "--", "/usr/bin/python3", std::string(ORV_TEST_SOURCE_DIR) + "/fake_portal.py", dir});
    ASSERT_GT(portal.pid, 0);
    for (int i = 0; i < 100 && !FileExists(dir + "/address"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(FileExists(dir + "/address"));
    {
        OrvTest::ScopedEnvs env;
        env.Set("DBUS_SESSION_BUS_ADDRESS", OrvTest::ReadFile(dir + "/address"));
        // zenity must not be asked while the portal answers.
        env.Set("PATH", dir);
        Platform::SetFileDialogProvider(std::make_shared<DesktopFileDialogProvider>(0x3a00005));

        std::string path;
        EXPECT_TRUE(FileDialog::OpenProjectFile(path));
        EXPECT_EQ(chosen, path);
        OrvTest::WriteFile(dir + "/answer", "cancel");
        FileDialog::Result result;
        FileDialog::Show(result, "A|*.a|B|*.b;*.c|", true);
        EXPECT_FALSE(result.m_isOk);
        EXPECT_EQ("", result.m_path);
    }
    OrvTest::WriteFile(dir + "/stop", "");
    OrvTest::ReapChild(portal, false);

    // The calls as the portal saw them, checked by python.
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"PY(
import json, sys
calls = [json.loads(l) for l in open(sys.argv[1])]
assert len(calls) == 2, calls
for c in calls:
    assert c["signature"] == c["published"] == "ssa{sv}", c
    assert c["options"]["modal"] is True, c
open_, save = calls
assert open_["method"] == "OpenFile" and save["method"] == "SaveFile", calls
assert open_["parent"] == "x11:3a00005" and open_["title"] == "Open dialog", open_
projects = ["Project files (*.orv, *.ims, .zattrs, zarr.json)",
            [[0, "*.orv"], [0, "*.ims"], [0, ".zattrs"], [0, "zarr.json"]]]
assert open_["options"]["filters"] == [
    projects, ["Orvane projects (*.orv)", [[0, "*.orv"]]], ["Imaris files (*.ims)", [[0, "*.ims"]]],
    ["OME-Zarr stores (.zattrs, zarr.json)", [[0, ".zattrs"], [0, "zarr.json"]]]], open_
assert open_["options"]["current_filter"] == projects, open_
assert save["title"] == "Save dialog", save
assert save["options"]["filters"] == [["A", [[0, "*.a"]]], ["B", [[0, "*.b"], [0, "*.c"]]]], save
print("ok")
)PY",
                                                            {dir + "/calls.jsonl"});
    EXPECT_EQ(0, check.exitCode);
    EXPECT_EQ("ok\n", check.output);
}
} // namespace
