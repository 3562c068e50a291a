// CT organ segmentation through the fake runner: the arguments it gets, its
// private results folder, its label image turned into the project's mask
// file (read back by the independent orvreader.py), and failures that keep
// the old masks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/autoannotation/ctsegmentation/ctscanorgansegmenter.h"
#include "platform/console/runnerconsole.h"
#include "python/pythonfolder.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "runnertestsupport.h"

namespace fs = boost::filesystem;
using RunnerTest::ReadRecord;

namespace
{
// Labels 0 to 5 over odd and even extents, saved as (z, y, x) of the type
// given.
const char* const kMakeLabels = R"PY(
import sys
import numpy as np
rng = np.random.default_rng(7)
np.save(sys.argv[1], rng.integers(0, 6, size=(7, 10, 13)).astype(sys.argv[2]))
)PY";

// The mask file read by orvreader.py: a mask file without problems whose
// single level holds the labels at its origin and zeros in its padding.
const char* const kCheckMask = R"PY(
import json, struct, subprocess, sys
import numpy as np
reader, ovk, npy, blocks = sys.argv[1:5]
out = json.loads(subprocess.run([sys.executable, reader, ovk], check=True, capture_output=True).stdout)
assert not out['problems'], out['problems']
header = out['header']
assert header['isMaskFile'] and header['frames'] == 1, header
assert header['pyramidHeight'] == 0, header
labels = np.load(npy)
bx, by, bz = header['blockSize']
block = np.zeros((bz, by, bx), np.uint16)
block[:labels.shape[0], :labels.shape[1], :labels.shape[2]] = labels
raw = block.tobytes()
with open(blocks, 'wb') as f:
    f.write(struct.pack('<3i', 0, 0, len(raw)) + raw)
out = json.loads(subprocess.run([sys.executable, reader, ovk, blocks], check=True, capture_output=True).stdout)
assert not out['problems'], out['problems']
assert [r['ids'] for r in out['records']] == [sorted(set(np.unique(labels)) - {0})]
print('ok')
)PY";

// Gives each test a scratch project folder with a label volume in it and points the fake runner at
// that volume through FAKE_LABELS. Tests that want a result from the runner also set
// FAKE_RUNNER_MODE.
class CTSegmentation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RunnerTest::LoadSettings();
        RunnerTest::InstallFakeRunner("totalSegmentatorRunner", "generateTotalSegmentatorMask.py");
        m_project = OrvTest::MakeScratchDir("project");
        m_labels = m_project + "/labels.npy";
        // The generator's seed is fixed, so each test starts from the same volume of 13 x 10 x 7
        // voxels. A failed assertion here ends the test before its body, so a Python without numpy
        // does not show up as a segmentation failure.
        ASSERT_EQ(OrvTest::RunPython(kMakeLabels, {m_labels, "uint16"}).exitCode, 0);
        m_env.Set("FAKE_LABELS", m_labels);
    }

    // A fresh results folder and the fake runner's record in it.
    fs::path Results()
    {
        const fs::path folder = CTScanOrganSegmenter::MakeResultsFolder();
        // A fatal assertion cannot be used in a function that returns a value, so an empty path is
        // reported here and still handed to the caller.
        EXPECT_FALSE(folder.empty());
        return folder;
    }

    // The files of a folder but the conversion's log.
    std::vector<std::string> FilesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            if (entry.path().filename() != "log_ovk.txt")
                names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order; sorting lets callers compare the names with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The tests pass an .orv path in this folder without creating that file; the path settles
    // where the mask file goes and what it is called.
    std::string m_project;
    std::string m_labels;
    OrvTest::ScopedEnvs m_env;
};
} // namespace

// Two calls in a row must give two different, empty folders directly under the temp root, each
// open to its owner alone.
TEST_F(CTSegmentation, EachRunHasAPrivateResultsFolder)
{
    const fs::path first = CTScanOrganSegmenter::MakeResultsFolder();
    const fs::path second = CTScanOrganSegmenter::MakeResultsFolder();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    fs::path temp;
    ASSERT_TRUE(QX::FileSystem::EnsureLocationRoot(QX::Location::Temp, temp));
    for (const fs::path& folder : {first, second})
    {
        struct stat info = {};
        // lstat does not follow links, so a link standing in for the folder would fail the
        // directory check below.
        ASSERT_EQ(lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask keeps the set-id and sticky bits beside the nine permission bits, so the match
        // is exact: a mode of 040700 gives 0700 and passes, 040755 gives 0755 and fails.
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
        EXPECT_EQ(info.st_uid, getuid());
        EXPECT_EQ(folder.parent_path(), temp);
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

// 43 entries: the script, the matrix column by column with six decimals,
// the bias and scale, and the Python folder last; the runner starts in the
// results folder, which is not among them.
TEST_F(CTSegmentation, PassesTheMatrixBiasAndScaleAndPythonFolder)
{
    const fs::path results = Results();
    // glm stores a matrix by columns, so the translation lands in transform[3] and is expected as
    // --a30 1.500000, --a31 -2.000000 and --a32 3.250000.
    glm::mat4 transform = glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, -2.0f, 3.25f));
    // One entry off the diagonal, at column 0 and row 1, makes the matrix unsymmetric there:
    // swapped indices would send it as --a10 instead of --a01.
    transform[0][1] = -0.5f;
    OrvTest::LogCapture log;
    // The fake writes no result: the run fails after the runner.
    EXPECT_FALSE(CTScanOrganSegmenter().CreateTotalSegmentatorMask(m_project + "/Liver.orv", transform,
                                                                   glm::vec4(-1024, 1, 16, 0), results));
    const RunnerTest::Record record = ReadRecord((results / "runner.json").string());
    ASSERT_TRUE(record.ran);
    // Both sides are resolved, so a temp root reached through a link does not make equal folders
    // look different.
    EXPECT_EQ(fs::canonical(record.cwd), fs::canonical(results));
    // One script path, 16 matrix entries and 5 further options, each a name and a value: 1 + 32 +
    // 10 = 43. The check is fatal because the lines below index into the list.
    ASSERT_EQ(record.argv.size(), 43u);
    EXPECT_EQ(record.argv[0], (fs::canonical(GetPythonFolder()) / "totalSegmentatorRunner" /
                               "generateTotalSegmentatorMask.py").string());
    std::vector<std::string> expected;
    const char* const values[4][4] = {{"1.000000", "-0.500000", "0.000000", "0.000000"},
                                      {"0.000000", "1.000000", "0.000000", "0.000000"},
                                      {"0.000000", "0.000000", "1.000000", "0.000000"},
                                      {"1.500000", "-2.000000", "3.250000", "1.000000"}};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
        {
            // Each inner list of values is a column, although it is written as a row: c = 3 and r
            // = 0 give --a30 with 1.500000.
            expected.push_back("--a" + std::to_string(c) + std::to_string(r));
            expected.push_back(values[c][r]);
        }
    // The four components of the vector passed above arrive in order as bias, scale, bits per
    // pixel and orvBias. All are printed as floats, hence 16.000000 for the bits.
    for (const char* entry : {"--bias", "-1024.000000", "--scale", "1.000000", "--bitsPerPixel", "16.000000",
                              "--orvBias", "0.000000", "--pyLocation"})
        expected.push_back(entry);
    // Unlike the script path in argv[0], the folder is expected just as GetPythonFolder returns
    // it, with no links resolved.
    expected.push_back(GetPythonFolder().string());
    // Comparing the whole list at once also catches extra, missing or reordered entries.
    EXPECT_EQ(std::vector<std::string>(record.argv.begin() + 1, record.argv.end()), expected);

    const std::string text = log.Text();
    for (const char* line : {"P: Orvane is now working to segment this image volume. The GUI window is hidden, but "
                             "Orvane is still running! \n",
                             "P: When the prediction has finished, the GUI window will reopen. Please do not close "
                             "this console window.\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The console must be closed again after a failed run too.
    EXPECT_FALSE(IsRunnerConsoleOpen());
}

// The runner's labels become Liver.ovk beside Liver.orv, replacing the old
// mask file and its stale index backup; a name with two dots keeps its first.
TEST_F(CTSegmentation, TheLabelImageBecomesTheMaskFile)
{
    m_env.Set("FAKE_RUNNER_MODE", "labels");
    // Plain text takes the place of the old masks, so the check by the reader below can pass only
    // once the file has been replaced as a whole.
    OrvTest::WriteFile(m_project + "/Liver.ovk", "old masks");
    OrvTest::WriteFile(m_project + "/Liver.mib", "old index");
    OrvTest::LogCapture log;
    ASSERT_TRUE(CTScanOrganSegmenter().CreateTotalSegmentatorMask(m_project + "/Liver.orv", glm::mat4(1.0f),
                                                                  glm::vec4(-1024, 1, 16, 0), Results()));
    EXPECT_EQ(log.Text().find("Inference failed"), std::string::npos);
    EXPECT_NE(log.Text().find("P: Starting to merge the mask in"), std::string::npos);
    EXPECT_FALSE(IsRunnerConsoleOpen());
    EXPECT_FALSE(fs::exists(m_project + "/Liver.mib"));
    // The script builds the block it expects, with the labels at the origin and zeros up to the
    // header's block size, and has orvreader.py compare the file with it. It prints ok only after
    // its last assertion, so the output alone tells success.
    const OrvTest::ProcessResult check =
        OrvTest::RunPython(kCheckMask, {ORV_ORVREADER, m_project + "/Liver.ovk", m_labels, m_project + "/blocks"});
    EXPECT_EQ(check.output, "ok\n");

    // 8-bit labels become the same 16-bit ids.
    const std::string bytes = OrvTest::MakeScratchDir("bytes") + "/labels.npy";
    // The same seed gives the same label values as the 16-bit file, only stored in another type.
    ASSERT_EQ(OrvTest::RunPython(kMakeLabels, {bytes, "uint8"}).exitCode, 0);
    m_env.Set("FAKE_LABELS", bytes);
    ASSERT_TRUE(CTScanOrganSegmenter().CreateTotalSegmentatorMask(m_project + "/a.b.orv", glm::mat4(1.0f),
                                                                  glm::vec4(0.0f), Results()));
    // Cutting the name at its first dot would give a.ovk; only the last extension may be
    // exchanged, which gives a.b.ovk.
    EXPECT_FALSE(fs::exists(m_project + "/a.ovk"));
    EXPECT_EQ(OrvTest::RunPython(kCheckMask, {ORV_ORVREADER, m_project + "/a.b.ovk", bytes, m_project + "/blocks"})
                  .output,
              "ok\n");
    for (const std::string& name : FilesIn(m_project))
        EXPECT_EQ(name.find(".new-"), std::string::npos) << name << " left behind";
}

// Each failure keeps the old mask file byte for byte, tells the user and
// leaves no new file beside it.
TEST_F(CTSegmentation, FailuresKeepTheOldMasks)
{
    const std::string old = m_project + "/Liver.ovk";
    const std::string copy = m_project + "/kept";
    // The length of 15 takes in the literal's closing zero byte: 4 leading bytes, 10 of text and
    // the zero.
    OrvTest::WriteFile(old, std::string("\x6d\x8a\xda\x5e old masks", 15));
    fs::copy_file(old, copy);
    const std::string outside = OrvTest::MakeScratchDir("outside") + "/projectMask.tiff";
    // The link's target is a complete TIFF of the usual labels, so that case does not fail merely
    // because the content behind the link is bad.
    ASSERT_EQ(OrvTest::RunPython("import numpy, tifffile, sys\n"
                                 "tifffile.imwrite(sys.argv[1], numpy.load(sys.argv[2]))\n",
                                 {outside, m_labels})
                  .exitCode,
              0);
    m_env.Set("FAKE_LINK_TARGET", outside);
    const std::string floats = OrvTest::MakeScratchDir("floats") + "/labels.npy";
    ASSERT_EQ(OrvTest::RunPython(kMakeLabels, {floats, "float32"}).exitCode, 0);
    struct Case
    {
        const char* what;
        const char* mode;
        const char* exitCode;
        bool runs; // the runner starts
        // Empty selects the fixture's 16-bit labels.
        std::string labels = "";
    } cases[] = {
        {"labels that are no integers", "labels", "0", true, floats},
        {"the runner fails after writing its result", "labels", "3", true},
        {"no result", "", "0", true},
        {"a result cut in half", "cut", "0", true},
        {"a result whose last plane is cut short", "tail", "0", true},
        {"a result that links elsewhere", "link", "0", true},
        {"a result that is a folder", "folder", "0", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OrvTest::ScopedEnv mode("FAKE_RUNNER_MODE", c.mode);
        OrvTest::ScopedEnv exit("FAKE_RUNNER_EXIT", c.exitCode);
        OrvTest::ScopedEnv labels("FAKE_LABELS", (c.labels.empty() ? m_labels : c.labels).c_str());
        // A new folder for each case keeps the record of an earlier run from counting as this
        // one's.
        const fs::path results = Results();
        OrvTest::LogCapture log;
        EXPECT_FALSE(CTScanOrganSegmenter().CreateTotalSegmentatorMask(m_project + "/Liver.orv", glm::mat4(1.0f),
                                                                       glm::vec4(0.0f), results));
        EXPECT_EQ(ReadRecord((results / "runner.json").string()).ran, c.runs);
        EXPECT_NE(log.Text().find("Notification: Inference failed"), std::string::npos) << log.Text();
        // cmp also exits with a status other than 0 when a file is missing, so a deleted mask file
        // fails here as well as a changed one.
        EXPECT_EQ(OrvTest::RunCommand("cmp " + OrvTest::ShellQuote(old) + " " + OrvTest::ShellQuote(copy)).exitCode,
                  0);
        // The full listing shows any leftover of a failed conversion as an extra name. The capital
        // L sorts before the lower-case names.
        EXPECT_EQ(FilesIn(m_project), (std::vector<std::string>{"Liver.ovk", "kept", "labels.npy"}));
        EXPECT_FALSE(IsRunnerConsoleOpen());
    }
    // No results folder: nothing starts.
    OrvTest::LogCapture log;
    // The path is passed directly, since Results() would create the folder that has to be absent
    // here.
    EXPECT_FALSE(CTScanOrganSegmenter().CreateTotalSegmentatorMask(m_project + "/Liver.orv", glm::mat4(1.0f),
                                                                   glm::vec4(0.0f), m_project + "/missing"));
    EXPECT_NE(log.Text().find("Notification: Inference failed"), std::string::npos);
}
