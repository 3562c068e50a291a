// "orvane convert" and "orvane info" on files other programs wrote: every
// DICOM coding, a DICOMDIR, files of several studies, unevenly spaced
// slices, TIFF files of different layouts side by side. Each volume is
// checked against what the program that wrote it (or its decoder) gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commandscripts.h"
#include "common/testsupport.h"

using HostTest::CheckConverted;
using HostTest::Q;

namespace
{
namespace stdfs = std::filesystem;

// The folders of dicomcodings.py, made once per test process.
const std::string& DicomFolders()
{
    static const std::string s_root = [] {
        const std::string root = OrvTest::MakeScratchDir("codings");
        const OrvTest::ProcessResult r =
            OrvTest::RunPythonFile(std::string(ORV_TEST_SOURCE_DIR) + "/dicomcodings.py", {root});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return root;
    }();
    return s_root;
}

bool HasLine(const std::string& output, const std::string& line)
{
    const std::vector<std::string> lines = OrvTest::SplitLines(output);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void ExpectNoProjectAt(const std::string& orv)
{
    EXPECT_FALSE(stdfs::exists(orv)) << orv;
    EXPECT_FALSE(stdfs::exists(stdfs::path(orv).replace_extension(".ovm"))) << orv;
}
} // namespace

// One series compressed in each JPEG coding by DCMTK, and lossy JPEG 2000
// slices whose padded code streams keep 14 stored bits in 16: converted and
// described from the command line, equal to DCMTK's decompressed copies read
// by pydicom, and to opj_decompress's output.
TEST(ImportedFiles, EveryDicomCodingConverts)
{
    const std::string root = DicomFolders();
    const std::string out = OrvTest::MakeScratchDir("coded");
    for (const char* coding : {"baseline", "extended", "progressive", "lossless57", "lossless70", "jpegls", "jpegls_near",
                               "j2k"})
    {
        SCOPED_TRACE(coding);
        const std::string folder = std::string(coding) == "j2k" ? root + "/j2k" : root + "/codings/" + coding;
        const OrvTest::ProcessResult info = HostTest::Orvane("info " + Q(folder));
        EXPECT_EQ(info.exitCode, 0) << info.output;
        EXPECT_TRUE(HasLine(info.output, "Size:        48 x 40 x 3 voxels")) << info.output;

        const std::string orv = out + "/" + coding + ".orv";
        const OrvTest::ProcessResult run = HostTest::Orvane("convert " + Q(folder) + " -o " + Q(orv));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(CheckConverted(orv, root + "/" + coding + ".npy"), "ok\n");
    }
}

// Files that are not what the command expected are called what they are,
// with what to do.
TEST(ImportedFiles, FilesThatHoldNoVolumeSayWhatTheyAre)
{
    const std::string root = DicomFolders();
    const std::string out = OrvTest::MakeScratchDir("refused");
    const std::string cd = root + "/cd";
    const std::string dicomdir =
        cd + "/DICOMDIR is a DICOMDIR: convert one of the series folders it lists (orvane info lists them)";
    OrvTest::ProcessResult r = HostTest::Orvane("info " + Q(cd + "/DICOMDIR"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, dicomdir + "\nSeries:      " + cd + "/DICOM/ST0/SE0 (series 5, CT, 3 files)\nSeries:      " +
                            cd + "/DICOM/ST0/SE1 (series 6, CT, 2 files)\n");
    // A folder it lists converts.
    r = HostTest::Orvane("convert " + Q(cd + "/DICOM/ST0/SE0") + " -o " + Q(out + "/se0.orv"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Wrote " + out + "/se0.orv: 10 x 8 x 3 voxels"), std::string::npos) << r.output;

    const std::string rle =
        root + "/rle/rle.dcm is DICOM with RLE Lossless coding (1.2.840.10008.1.2.5), which is not decoded";
    OrvTest::WriteFile(out + "/notes.txt", "a text\n");
    struct Case
    {
        std::string command;
        std::string said;
    } cases[] = {
        {"info " + Q(root + "/rle/rle.dcm"), rle},
        {"convert " + Q(root + "/rle/rle.dcm"), rle},
        {"convert " + Q(root + "/rle"), "the folder " + root + "/rle holds no image files that can be converted: " + rle},
        {"convert " + Q(cd + "/DICOMDIR"), dicomdir},
        {"convert " + Q(cd), "the folder " + cd + " holds no image files that can be converted: " + dicomdir},
        {"info " + Q(out + "/notes.txt"), out + "/notes.txt is not a project or an image Orvane reads"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        const std::string orv = out + "/none.orv";
        r = HostTest::Orvane(c.command + (c.command.rfind("convert", 0) == 0 ? " -o " + Q(orv) : std::string()));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(HostTest::ErrorLines(r.output), std::vector<std::string>{"orvane: " + c.said}) << r.output;
        ExpectNoProjectAt(orv);
    }
}

// A folder of two studies that both number their series 1 converts the first
// study's, and says how many files it passed over; unevenly spaced slices
// convert as they are, with a warning that names the largest gap.
TEST(ImportedFiles, OtherStudiesAndUnevenSlicesAreTold)
{
    const std::string root = DicomFolders();
    const std::string out = OrvTest::MakeScratchDir("studies");
    OrvTest::ProcessResult r = HostTest::Orvane("convert " + Q(root + "/studies") + " -o " + Q(out + "/a.orv"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(HasLine(r.output, "Left out:    3 files of another study")) << r.output;
    EXPECT_EQ(CheckConverted(out + "/a.orv", root + "/studies.npy"), "ok\n");

    r = HostTest::Orvane("convert " + Q(root + "/uneven") + " -o " + Q(out + "/u.orv"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(HasLine(r.output, "Warning:     the slices are unevenly spaced (the largest gap, between u2.dcm and "
                                  "u3.dcm, is 6 mm); the volume is drawn with an even spacing of 3.33333 mm, so "
                                  "distorted"))
        << r.output;
    EXPECT_EQ(CheckConverted(out + "/u.orv", root + "/uneven.npy"), "ok\n");
    // An even series has no warning.
    r = HostTest::Orvane("convert " + Q(root + "/codings/lossless70") + " -o " + Q(out + "/even.orv"));
    EXPECT_EQ(r.output.find("Warning:"), std::string::npos) << r.output;
}

// tifffile's stacks side by side: a file of another sample type is left out
// of the picked file's series and named; --alone takes the named file by
// itself; a float64 stack says why it is not read.
TEST(ImportedFiles, TiffFilesOfOtherLayoutsStayApart)
{
    const std::string dir = OrvTest::MakeScratchDir("tiffs");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import os, sys
import numpy as np
import tifffile
root = sys.argv[1]
rng = np.random.default_rng(221)
def write(folder, name, volume):
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    tifffile.imwrite(os.path.join(root, folder, name + ".tif"), volume)
    np.save(os.path.join(root, name + ".npy"), volume[np.newaxis, ..., np.newaxis])
write("pair", "a8", rng.integers(0, 255, size=(10, 48, 64), endpoint=True).astype(np.uint8))
write("pair", "a16", rng.integers(0, 65535, size=(10, 48, 64), endpoint=True).astype(np.uint16))
for name in ("scan1", "scan2"):
    write("scans", name, rng.integers(0, 65535, size=(6, 30, 40), endpoint=True).astype(np.uint16))
write("double", "map", rng.random((5, 20, 30)))
)PY",
                                                           {dir});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    OrvTest::ProcessResult r = HostTest::Orvane("convert " + Q(dir + "/pair/a8.tif") + " -o " + Q(dir + "/a8.orv"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(HasLine(r.output, "Left out:    a16.tif: 64 x 48, 1 sample of 16 bits, 10 pages, unlike the picked "
                                  "file's 64 x 48, 1 sample of 8 bits, 10 pages"))
        << r.output;
    EXPECT_TRUE(HasLine(r.output, "Volume:      64 x 48 x 10 voxels, 8-Bit, 1 channel, 1 time point")) << r.output;
    EXPECT_EQ(CheckConverted(dir + "/a8.orv", dir + "/a8.npy"), "ok\n");

    // Two stacks of one layout are time points of one series, unless the
    // named one is taken alone.
    r = HostTest::Orvane("convert " + Q(dir + "/scans/scan1.tif") + " -o " + Q(dir + "/both.orv"));
    EXPECT_TRUE(HasLine(r.output, "Volume:      40 x 30 x 6 voxels, 16-Bit, 1 channel, 2 time points")) << r.output;
    r = HostTest::Orvane("convert " + Q(dir + "/scans/scan2.tif") + " --alone -o " + Q(dir + "/scan2.orv"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(HasLine(r.output, "Files:       " + dir + "/scans/scan2.tif alone")) << r.output;
    EXPECT_EQ(CheckConverted(dir + "/scan2.orv", dir + "/scan2.npy"), "ok\n");

    struct Case
    {
        std::string arguments;
        std::string said;
    } cases[] = {
        {Q(dir + "/scans") + " --alone", "--alone converts one named file by itself; " + dir + "/scans is a folder"},
        {Q(dir + "/scans/scan1.tif") + " " + Q(dir + "/scans/scan2.tif") + " --alone",
         "--alone converts one named file by itself; several files were given"},
        {Q(dir + "/pair/a8.tif") + " --alone --channel-key 0",
         "--alone converts the named file by itself; --series and --channel-key choose files of its series"},
        {Q(dir + "/double/map.tif"), "64 bits per sample are not read"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        r = HostTest::Orvane("convert " + c.arguments + " -o " + Q(dir + "/none.orv"));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        const std::vector<std::string> errors = HostTest::ErrorLines(r.output);
        ASSERT_EQ(errors.size(), 1u) << r.output;
        EXPECT_NE(errors[0].find(c.said), std::string::npos) << errors[0];
        ExpectNoProjectAt(dir + "/none.orv");
    }
}
