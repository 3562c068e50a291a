// The import description over generated folders: empty files named like real
// series, and DICOM series written by pydicom whose order dcmdump tells.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <json/json.h>

#include "common/testsupport.h"
#include "foundation/voxels/conversion/directorydescription/directorydescription.h"

namespace
{
using DD = DirectoryDescription;
using Names = std::vector<std::string>;

// Empty files, dated an hour back so that no listing waits for them.
void Touch(const std::string& path)
{
    OrvTest::WriteFile(path, "");
    boost::filesystem::last_write_time(path, std::time(nullptr) - 3600);
}

std::string MakeFolder(const std::string& name, const Names& files)
{
    const std::string folder = OrvTest::MakeScratchDir(name);
    for (const std::string& file : files)
        Touch(folder + "/" + file);
    return folder;
}

// The names of paths inside folder; a path elsewhere is kept whole.
Names InFolder(const Names& paths, const std::string& folder)
{
    Names names;
    for (const std::string& path : paths)
        names.push_back(path.rfind(folder + "/", 0) == 0 ? path.substr(folder.size() + 1) : path);
    return names;
}

Names Range(const std::string& format, int first, int last)
{
    Names names;
    char text[256];
    for (int i = first; i <= last; ++i)
    {
        std::snprintf(text, sizeof(text), format.c_str(), i);
        names.push_back(text);
    }
    return names;
}

Names Concat(std::vector<Names> parts)
{
    Names all;
    for (const Names& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The DICOM and random folders, made once per test process.
const std::string& ImportFolders()
{
    static const std::string s_root = [] {
        const std::string root = OrvTest::MakeScratchDir("import_folders");
        const std::string script = OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/import_folders.py");
        const OrvTest::ProcessResult result = OrvTest::RunPython(script, {root});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return root;
    }();
    return s_root;
}

// One element's value as dcmdump prints it ("(0020,0013) IS [7] ..."); empty
// when the file has no such element or is no DICOM file.
std::string DcmdumpValue(const std::string& path, const std::string& tag)
{
    static std::map<std::string, std::string> s_values;
    const std::string key = path + "|" + tag;
    const auto known = s_values.find(key);
    if (known != s_values.end())
        return known->second;
    std::string& value = s_values[key];
    const OrvTest::ProcessResult result =
        OrvTest::RunCommand("dcmdump +P " + tag + " " + OrvTest::ShellQuote(path) + " 2>/dev/null");
    const size_t open = result.output.find('[');
    const size_t close = result.output.find(']', open);
    if (result.exitCode == 0 && open != std::string::npos && close != std::string::npos)
        value = result.output.substr(open + 1, close - open - 1);
    return value;
}

// The files of the folder in the reference's series, one per instance number
// (of two, the later in name order), by ascending instance number: the
// order dcmdump's numbers give.
Names DcmdumpSeriesOrder(const std::string& folder, const std::string& reference)
{
    const std::string series = DcmdumpValue(folder + "/" + reference, "0020,0011");
    Names listing;
    for (const auto& entry : boost::filesystem::directory_iterator(folder))
        listing.push_back(entry.path().filename().string());
    std::sort(listing.begin(), listing.end());
    std::map<long, std::string> byInstance;
    for (const std::string& name : listing)
    {
        if (DcmdumpValue(folder + "/" + name, "0020,0011") != series)
            continue;
        const std::string instance = DcmdumpValue(folder + "/" + name, "0020,0013");
        if (!instance.empty())
            byInstance[std::stol(instance)] = name;
    }
    Names order;
    for (const auto& entry : byInstance)
        order.push_back(entry.second);
    return order;
}
} // namespace

// The file type of every extension, the listing mask it implies and what
// GetFileList gives: the reference alone for one-file types, the pattern's
// files for series types, nothing for Invalid.
TEST(DirectoryDescriptionTypes, ExtensionTable)
{
    struct Case
    {
        std::string reference;
        Names files; // in the reference's folder; the reference is made too
        bool anyExtension;
        DD::FileType type;
        Names list; // "=" stands for the reference path as passed
    };
    const std::vector<Case> cases = {
        {"IMG_0001.TIF", {"IMG_0002.TIF", "IMG_0003.tif"}, false, DD::TIFF, {"IMG_0001.TIF", "IMG_0002.TIF"}},
        {"a1.tiff", {"a2.tiff", "a3.tif"}, false, DD::TIFF, {"a1.tiff", "a2.tiff"}},
        {"p1.png", {"p2.png", "p3.jpg"}, false, DD::PNG, {"p1.png", "p2.png"}},
        {"j01.jpg", {"j02.jpg", "j03.jpeg"}, false, DD::JPEG, {"j01.jpg", "j02.jpg"}},
        {"J1.JPEG", {"J2.JPEG"}, false, DD::JPEG, {"J1.JPEG", "J2.JPEG"}},
        {"b1.bmp", {"b2.bmp"}, false, DD::BMP, {"b1.bmp", "b2.bmp"}},
        {"vol_1.nii", {"vol_2.nii"}, false, DD::NIFTI, {"vol_1.nii", "vol_2.nii"}},
        {"brain.nii.gz", {"other.gz", "brain2.nii.gz"}, false, DD::NIFTI, {"brain.nii.gz"}},
        {"BRAIN.NII.GZ", {"brain.nii.gz"}, false, DD::NIFTI, {"BRAIN.NII.GZ"}},
        {".nii.gz", {}, false, DD::NIFTI, {".nii.gz"}},
        {"x.ims", {"y.ims"}, false, DD::Imaris, {"="}},
        {"x.vsi", {}, false, DD::VSI, {"="}},
        {"x.oir", {}, false, DD::OIR, {"="}},
        {"x.czi", {}, false, DD::CZI, {"="}},
        {"x.lif", {}, false, DD::LIF, {"="}},
        {"x.sld", {}, false, DD::SLD, {"="}},
        {"x.SLDY", {}, false, DD::SLD, {"="}},
        {".zattrs", {}, false, DD::ZARR, {"="}},
        {"X.ZATTRS", {}, false, DD::ZARR, {"="}},
        {"zarr.json", {}, false, DD::ZARR, {"="}},
        {"Zarr.json", {}, false, DD::Invalid, {}},
        {"x.mrc", {}, false, DD::MRC, {"="}},
        {"x.map", {}, false, DD::MRC, {"="}},
        {"x.tcf", {}, false, DD::TCF, {"="}},
        {"x.nrrd", {}, false, DD::NRRD, {"="}},
        {"x.NHDR", {}, false, DD::NRRD, {"="}},
        {"notes.txt", {"notes2.txt"}, false, DD::Invalid, {}},
        {"bad.dcm", {}, false, DD::Invalid, {}},
        {"IM000123", {}, false, DD::Invalid, {}},
        {"scan.czi", {}, true, DD::Invalid, {}},
        {"a1.tif", {"a2.tif", "a3.txt"}, true, DD::TIFF, {"a1.tif", "a2.tif"}},
        {"nothere.tif", {}, false, DD::Invalid, {}},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reference);
        const std::string folder = MakeFolder("types" + std::to_string(index++), c.files);
        const std::string reference = folder + "/" + c.reference;
        if (c.reference != "nothere.tif")
            Touch(reference);
        DD description;
        EXPECT_EQ(description.GetFileType(), DD::Null);
        description.InspectByReferenceFile(reference, c.anyExtension);
        EXPECT_EQ(description.GetFileType(), c.type);
        EXPECT_EQ(description.GetOnlyReferenceFile(), c.reference);
        Names expected = c.list;
        if (expected == Names{"="})
            expected = {reference};
        EXPECT_EQ(InFolder(description.GetFileList(), folder), InFolder(expected, folder));
    }

    // An unrecognised extension is still listed and analysed.
    const std::string notes = MakeFolder("notes", {"notes.txt"});
    DD description;
    description.InspectByReferenceFile(notes + "/notes.txt");
    EXPECT_EQ(description.GetTemplateString(), "notes.txt");

    // A folder named like a one-file type is that type.
    const std::string parent = OrvTest::MakeScratchDir("imsfolder");
    boost::filesystem::create_directory(parent + "/sample.ims");
    description.InspectByReferenceFile(parent + "/sample.ims");
    EXPECT_EQ(description.GetFileType(), DD::Imaris);
}

// ND2 files need the maker's library, which this machine lacks: the type
// is Invalid and the log names the setting that points at the library.
TEST(DirectoryDescriptionTypes, Nd2IsRefusedWithAReason)
{
    const std::string folder = MakeFolder("nd2", {"scan.nd2"});
    OrvTest::LogCapture log;
    DD description;
    description.InspectByReferenceFile(folder + "/scan.nd2");
    EXPECT_EQ(description.GetFileType(), DD::Invalid);
    EXPECT_TRUE(description.GetFileList().empty());
    EXPECT_NE(log.Text().find("\"nd2SdkLibrary\""), std::string::npos) << log.Text();
}

TEST(DirectoryDescriptionTypes, OneFileTypes)
{
    const std::map<int, bool> oneFile = {{-1, false}, {0, false}, {1, true},   {2, false},  {3, false},
                                         {4, false},  {5, false}, {6, false},  {7, true},   {8, true},
                                         {9, true},   {10, true}, {11, true},  {12, true},  {13, true},
                                         {14, false}, {15, true}, {16, true},  {17, true},  {18, false},
                                         {19, false}};
    for (const auto& entry : oneFile)
        EXPECT_EQ(DD::DoesFileTypeExpectOneFile(static_cast<DD::FileType>(entry.first)), entry.second)
            << entry.first;
}

// A missing reference changes only the reference and the type; the earlier
// inspection's template and keys stay.
TEST(DirectoryDescriptionTypes, MissingReferenceKeepsTheRest)
{
    const std::string folder = MakeFolder("missing", Range("m_%d.tif", 1, 3));
    DD description;
    description.InspectByReferenceFile(folder + "/m_1.tif");
    ASSERT_EQ(description.GetFileType(), DD::TIFF);
    description.InspectByReferenceFile(folder + "/gone_1.tif");
    EXPECT_EQ(description.GetFileType(), DD::Invalid);
    EXPECT_EQ(description.GetOnlyReferenceFile(), "gone_1.tif");
    EXPECT_EQ(description.GetTemplateString(), "m_<0>.tif");
    EXPECT_EQ(description.GetKeyPosCount(), 1);
    EXPECT_EQ(description.GetNumberOfKeyPositionsWithUniqueValues(), 1);
    EXPECT_TRUE(description.GetFileList().empty());

    // A failed DICOM test stops the same way.
    Touch(folder + "/junk.dcm");
    description.InspectByReferenceFile(folder + "/junk.dcm");
    EXPECT_EQ(description.GetFileType(), DD::Invalid);
    EXPECT_EQ(description.GetTemplateString(), "m_<0>.tif");
}

// A reference given without a folder lies in the working directory, which is
// listed; the list holds bare names.
TEST(DirectoryDescriptionTypes, ReferenceWithoutFolder)
{
    const std::string folder = MakeFolder("relative", {"f_2.tif", "f_1.tif", "f_10.tif"});
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    DD description;
    description.InspectByReferenceFile("f_2.tif");
    const Names list = description.GetFileList();
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(description.GetFileType(), DD::TIFF);
    EXPECT_EQ(list, (Names{"f_1.tif", "f_2.tif", "f_10.tif"}));
}

// The worked examples of the name analysis: template, key positions, the
// number of varying counters and the order for each leading position.
TEST(DirectoryDescriptionAnalysis, WorkedExamples)
{
    struct Case
    {
        std::string name;
        Names files;
        std::string reference;
        std::string templateString;
        int keyPosCount;
        int unique;
        Names order;                      // default leading position
        std::vector<std::pair<int, Names>> orderAfter; // after SetKeyPos(key), in turn
    };
    const Names timeMajor = {"exp1_c0_t000.tif", "exp1_c1_t000.tif", "exp1_c0_t001.tif", "exp1_c1_t001.tif",
                             "exp1_c0_t002.tif", "exp1_c1_t002.tif", "exp1_c0_t003.tif", "exp1_c1_t003.tif",
                             "exp1_c0_t004.tif", "exp1_c1_t004.tif"};
    const Names channelMajor = Concat({Range("exp1_c0_t%03d.tif", 0, 4), Range("exp1_c1_t%03d.tif", 0, 4)});
    const std::vector<Case> cases = {
        {"two counters",
         Concat({Range("exp1_c0_t%03d.tif", 0, 4), Range("exp1_c1_t%03d.tif", 0, 4), {"notes.txt"}}),
         "exp1_c0_t000.tif", "exp1_c<0>_t<1>.tif", 2, 2, timeMajor,
         {{0, channelMajor}, {-1, channelMajor}, {7, timeMajor}, {1, timeMajor}}},
        {"no digits", {"scan.tif", "scan2.tif", "Scan.tif"}, "scan.tif", "scan.tif", 0, 0, {"scan.tif"}, {}},
        {"only the reference", {"img_5.tif", "other.tif", "img_5b.tif"}, "img_5.tif", "img_5.tif", 0, 0,
         {"img_5.tif"}, {}},
        {"brackets", {"scan(1).tif", "scan(2).tif", "scan2.tif", "scan(10).tif"}, "scan(1).tif", "scan(<0>).tif", 1,
         1, {"scan(1).tif", "scan(2).tif", "scan(10).tif"}, {}},
        {"search ends at the second varying counter",
         {"a1_b2_c3_d4.tif", "a2_b2_c3_d4.tif", "a1_b3_c3_d4.tif", "a2_b3_c3_d4.tif"}, "a1_b2_c3_d4.tif",
         "a<0>_b<1>_c<2>_d<3>.tif", 4, 2, {"a1_b2_c3_d4.tif", "a2_b2_c3_d4.tif", "a1_b3_c3_d4.tif", "a2_b3_c3_d4.tif"},
         {{0, {"a1_b2_c3_d4.tif", "a1_b3_c3_d4.tif", "a2_b2_c3_d4.tif", "a2_b3_c3_d4.tif"}}}},
        {"constant first counter", Concat({Range("run7_z%d.tif", 1, 3), {"run7_z10.tif"}}), "run7_z1.tif",
         "run7_z<0>.tif", 1, 1, {"run7_z1.tif", "run7_z2.tif", "run7_z3.tif", "run7_z10.tif"}, {}},
        {"letter case", {"IMG_01.tif", "img_01.tif", "img_02.tif", "img_03.tif"}, "img_02.tif", "img_<0>.tif", 1, 1,
         {"img_01.tif", "img_02.tif", "img_03.tif"}, {}},
        {"numeric order with leading zeros", {"p_1.tif", "p_2.tif", "p_10.tif", "p_007.tif", "p_7.tif", "p_0.tif"},
         "p_1.tif", "p_<0>.tif", 1, 1, {"p_0.tif", "p_1.tif", "p_2.tif", "p_007.tif", "p_7.tif", "p_10.tif"}, {}},
        {"equal values", {"img7.tif", "img07.tif", "img8.tif", "img007.tif"}, "img7.tif", "img<0>.tif", 1, 1,
         {"img007.tif", "img07.tif", "img7.tif", "img8.tif"}, {}},
        {"time stamps past 2^31",
         {"t_1700000000456.tif", "t_1700000000123.tif", "t_999.tif", "t_99999999999999999999.tif",
          "t_4294967296.tif"},
         "t_999.tif", "t_<0>.tif", 1, 1,
         {"t_999.tif", "t_4294967296.tif", "t_1700000000123.tif", "t_1700000000456.tif",
          "t_99999999999999999999.tif"},
         {}},
        {"long constant counter", {"scan_20240101123456789_z1.tif", "scan_20240101123456789_z2.tif"},
         "scan_20240101123456789_z2.tif", "scan_20240101123456789_z<0>.tif", 1, 1,
         {"scan_20240101123456789_z1.tif", "scan_20240101123456789_z2.tif"}, {}},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = MakeFolder("analysis" + std::to_string(index++), c.files);
        DD description;
        description.InspectByReferenceFile(folder + "/" + c.reference);
        EXPECT_EQ(description.GetFileType(), DD::TIFF);
        EXPECT_EQ(description.GetTemplateString(), c.templateString);
        EXPECT_EQ(description.GetKeyPosCount(), c.keyPosCount);
        EXPECT_EQ(description.GetNumberOfKeyPositionsWithUniqueValues(), c.unique);
        EXPECT_EQ(InFolder(description.GetFileList(), folder), c.order);
        for (const auto& after : c.orderAfter)
        {
            description.SetKeyPos(after.first);
            EXPECT_EQ(InFolder(description.GetFileList(), folder), after.second) << "SetKeyPos " << after.first;
        }
    }
}

// The order of significance that the last GetFileList used.
TEST(DirectoryDescriptionAnalysis, KeyPosOrder)
{
    const std::string folder = MakeFolder("keyposorder", Concat({Range("k_c0_z%d.tif", 0, 2), Range("k_c1_z%d.tif", 0, 2)}));
    DD description;
    description.InspectByReferenceFile(folder + "/k_c0_z0.tif");
    description.GetFileList();
    EXPECT_EQ(DD::FileKeyCombo::keyPosOrder, (std::vector<int>{1, 0}));
    description.SetKeyPos(2);
    description.GetFileList();
    EXPECT_EQ(DD::FileKeyCombo::keyPosOrder, (std::vector<int>{0, 1}));
    description.SetKeyPos(2147483647);
    description.GetFileList();
    EXPECT_EQ(DD::FileKeyCombo::keyPosOrder, (std::vector<int>{1, 0}));
}

// 300 names whose counters carry random leading zeros, against Python's
// sort by (value, value, text, text) for both leading positions.
TEST(DirectoryDescriptionAnalysis, RandomCountersSortLikePython)
{
    const std::string folder = ImportFolders() + "/random";
    std::istringstream in(OrvTest::ReadFile(ImportFolders() + "/random.json"));
    Json::Value expected;
    Json::CharReaderBuilder builder;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(builder, in, &expected, &errors)) << errors;
    auto names = [](const Json::Value& list) {
        Names out;
        for (const Json::Value& name : list)
            out.push_back(name.asString());
        return out;
    };
    DD description;
    description.InspectByReferenceFile(folder + "/" + expected["byS"][0].asString());
    EXPECT_EQ(description.GetNumberOfKeyPositionsWithUniqueValues(), 2);
    EXPECT_EQ(InFolder(description.GetFileList(), folder), names(expected["byS"]));
    description.SetKeyPos(0);
    EXPECT_EQ(InFolder(description.GetFileList(), folder), names(expected["byR"]));
}

// A name that is no safe file name never becomes a path.
TEST(DirectoryDescriptionAnalysis, UnsafeNamesAreLeftOut)
{
    const std::string folder = MakeFolder("unsafe", {"x\x01_1.tif", "x\x01_2.tif"});
    DD description;
    description.InspectByReferenceFile(folder + "/x\x01_1.tif");
    EXPECT_EQ(description.GetFileType(), DD::TIFF);
    EXPECT_EQ(description.GetKeyPosCount(), 1);
    EXPECT_TRUE(description.GetFileList().empty());
}

// TIFF files named like the reference whose layout differs (sample type,
// size, page count, as tifffile wrote them) are no planes or time points of
// its volume: left out and named. A file that cannot be read stays in, so
// that reading it fails.
TEST(DirectoryDescriptionAnalysis, TiffFilesOfAnotherLayoutAreLeftOut)
{
    const std::string folder = OrvTest::MakeScratchDir("layouts");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import os, sys, time
import numpy as np
import tifffile
folder = sys.argv[1]
tifffile.imwrite(folder + "/a8.tif", np.zeros((10, 48, 64), np.uint8))
tifffile.imwrite(folder + "/a11.tif", np.ones((10, 48, 64), np.uint8))
tifffile.imwrite(folder + "/a16.tif", np.zeros((10, 48, 64), np.uint16))
tifffile.imwrite(folder + "/a17.tif", np.zeros((10, 48, 60), np.uint8))
tifffile.imwrite(folder + "/a18.tif", np.zeros((5, 48, 64), np.uint8))
tifffile.imwrite(folder + "/a19.tif", np.zeros((10, 48, 64), np.float32))
with open(folder + "/a20.tif", "wb") as f:
    f.write(b"not a TIFF file")
for name in os.listdir(folder):
    os.utime(folder + "/" + name, (time.time() - 3600,) * 2)
)PY",
                                                           {folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    DD description;
    description.InspectByReferenceFile(folder + "/a8.tif");
    EXPECT_EQ(InFolder(description.GetFileList(), folder), (Names{"a8.tif", "a11.tif", "a20.tif"}));
    const std::string wanted = ", unlike the picked file's 64 x 48, 1 sample of 8 bits, 10 pages";
    EXPECT_EQ(description.GetLeftOutTiffFiles(),
              (Names{"a16.tif: 64 x 48, 1 sample of 16 bits, 10 pages" + wanted,
                     "a17.tif: 60 x 48, 1 sample of 8 bits, 10 pages" + wanted,
                     "a18.tif: 64 x 48, 1 sample of 8 bits, 5 pages" + wanted,
                     "a19.tif: 64 x 48, 1 sample of 32 bits (floating point), 10 pages" + wanted}));
    // Picked among the others, each keeps its own layout's files.
    description.InspectByReferenceFile(folder + "/a16.tif");
    EXPECT_EQ(InFolder(description.GetFileList(), folder), (Names{"a16.tif", "a20.tif"}));
    EXPECT_EQ(description.GetTemplateString(), "a<0>.tif");
    EXPECT_EQ(description.GetLeftOutTiffFiles().size(), 5u);
}

// Copies are independent values; a moved-from description is empty.
TEST(DirectoryDescriptionAnalysis, CopyAndMove)
{
    const std::string folder = MakeFolder("copies", Range("c_%d.tif", 1, 4));
    DD original;
    original.InspectByReferenceFile(folder + "/c_3.tif");
    DD copy(original);
    EXPECT_EQ(copy.GetFileList(), original.GetFileList());
    DD assigned;
    assigned = copy;
    DD moved(std::move(copy));
    EXPECT_EQ(moved.GetFileList(), original.GetFileList());
    EXPECT_EQ(moved.GetTemplateString(), "c_<0>.tif");
    EXPECT_EQ(copy.GetTemplateString(), "");
    EXPECT_EQ(copy.GetOnlyReferenceFile(), "");
    EXPECT_TRUE(copy.GetFileList().empty());
    DD target;
    target = std::move(assigned);
    EXPECT_EQ(target.GetFileList(), original.GetFileList());
    EXPECT_TRUE(assigned.GetFileList().empty());
}

// One description per channel, each with its own files, template and order.
TEST(DirectoryDescriptionChannels, SplitByChannelCounter)
{
    Names files;
    for (int c = 0; c < 3; ++c)
        for (int z = 0; z < 10; ++z)
            files.push_back("s_c" + std::to_string(c) + "_z" + std::to_string(z) + ".tif");
    const std::string folder = MakeFolder("channels", files);
    DD description;
    description.InspectByReferenceFile(folder + "/s_c0_z0.tif");
    ASSERT_EQ(description.GetTemplateString(), "s_c<0>_z<1>.tif");

    std::vector<DD> channels = description.GenerateChannelDDs(0);
    ASSERT_EQ(channels.size(), 3u);
    for (int c = 0; c < 3; ++c)
    {
        SCOPED_TRACE(c);
        const std::string digit = std::to_string(c);
        EXPECT_EQ(channels[c].GetOnlyReferenceFile(), "s_c" + digit + "_z0.tif");
        EXPECT_EQ(channels[c].GetFileType(), DD::TIFF);
        EXPECT_EQ(channels[c].GetKeyPosCount(), 1);
        EXPECT_EQ(channels[c].GetTemplateString(), "s_c" + digit + "_z<0>.tif");
        EXPECT_EQ(InFolder(channels[c].GetFileList(), folder), Range("s_c" + digit + "_z%d.tif", 0, 9));
    }
    // The source is unchanged.
    EXPECT_EQ(description.GetFileList().size(), 30u);

    // The plane counter taken as the channel: ten descriptions of three files.
    channels = description.GenerateChannelDDs(1);
    ASSERT_EQ(channels.size(), 10u);
    for (int z = 0; z < 10; ++z)
    {
        const std::string digit = std::to_string(z);
        EXPECT_EQ(channels[z].GetTemplateString(), "s_c<0>_z" + digit + ".tif");
        EXPECT_EQ(InFolder(channels[z].GetFileList(), folder),
                  (Names{"s_c0_z" + digit + ".tif", "s_c1_z" + digit + ".tif", "s_c2_z" + digit + ".tif"}));
    }

    EXPECT_TRUE(description.GenerateChannelDDs(-1).empty());
    EXPECT_TRUE(description.GenerateChannelDDs(2).empty());

    // A name holding a channel name with more around it gives that channel a
    // second description.
    Touch(folder + "/x_s_c1_z0.tif");
    description.InspectByReferenceFile(folder + "/s_c0_z0.tif");
    channels = description.GenerateChannelDDs(0);
    ASSERT_EQ(channels.size(), 4u);
    EXPECT_EQ(channels[1].GetOnlyReferenceFile(), "s_c1_z0.tif");
    EXPECT_EQ(channels[2].GetOnlyReferenceFile(), "s_c1_z0.tif");
    EXPECT_EQ(channels[2].GetFileList().size(), 10u);
}

// Channel texts are ordered as text, not as numbers.
TEST(DirectoryDescriptionChannels, ChannelTextOrder)
{
    Names files;
    for (int c = 1; c <= 12; ++c)
        for (int p = 0; p < 2; ++p)
            files.push_back("ch" + std::to_string(c) + "_p" + std::to_string(p) + ".tif");
    const std::string folder = MakeFolder("channeltext", files);
    DD description;
    description.InspectByReferenceFile(folder + "/ch1_p0.tif");
    const std::vector<DD> channels = description.GenerateChannelDDs(0);
    Names references;
    for (const DD& channel : channels)
        references.push_back(channel.GetOnlyReferenceFile());
    const Names order = {"1", "10", "11", "12", "2", "3", "4", "5", "6", "7", "8", "9"};
    Names expected;
    for (const std::string& c : order)
        expected.push_back("ch" + c + "_p0.tif");
    EXPECT_EQ(references, expected);
    for (const DD& channel : channels)
        EXPECT_EQ(channel.GetKeyPosCount(), 1);
}

// A DICOM series reaches the reader in ascending instance-number order, as
// dcmdump reads the numbers; other series, other studies and non-DICOM files
// are left out; of two files with one number the later listed stays.
TEST(DirectoryDescriptionDicom, InstanceNumberOrder)
{
    struct Case
    {
        std::string folder;
        std::string reference;
        bool anyExtension;
        DD::FileType type;
    };
    const std::vector<Case> cases = {
        {"study", "IM1", false, DD::DICOM},
        {"study", "SER4_2", false, DD::DICOM},
        {"study", "OTHER2", false, DD::DICOM},
        {"dcm", "slice_2.dcm", false, DD::DICOM},
        {"dcm", "bad.dcm", false, DD::Invalid},
        // Known by content, whatever the name: each of them takes the
        // folder's whole series.
        {"uid", "1.2.840.10008.7", false, DD::DICOM},
        {"uid", "1.2.840.10008.7", true, DD::DICOM},
        {"uid", "MR.1.2.840.10008.9", false, DD::DICOM},
        {"uid", "IM0003", false, DD::DICOM},
        {"uid", "x.dcm", false, DD::DICOM},
        {"uid", "notes.txt", false, DD::Invalid},
        {"study", "README", false, DD::Invalid},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder + "/" + c.reference);
        const std::string folder = ImportFolders() + "/" + c.folder;
        DD description;
        description.InspectByReferenceFile(folder + "/" + c.reference, c.anyExtension);
        EXPECT_EQ(description.GetFileType(), c.type);
        if (c.type != DD::DICOM)
        {
            EXPECT_TRUE(description.GetFileList().empty());
            continue;
        }
        EXPECT_EQ(description.GetTemplateString(), "<0>");
        EXPECT_EQ(description.GetKeyPosCount(), 1);
        const Names expected = DcmdumpSeriesOrder(folder, c.reference);
        EXPECT_FALSE(expected.empty());
        if (c.folder == "uid")
            EXPECT_EQ(expected.size(), 5u);
        EXPECT_EQ(InFolder(description.GetFileList(), folder), expected);
    }
    // The duplicate instance number: IM2 is listed after IM13.
    DD description;
    description.InspectByReferenceFile(ImportFolders() + "/study/IM1");
    const Names list = InFolder(description.GetFileList(), ImportFolders() + "/study");
    EXPECT_EQ(list.size(), 12u);
    EXPECT_NE(std::find(list.begin(), list.end(), "IM2"), list.end());
    EXPECT_EQ(std::find(list.begin(), list.end(), "IM13"), list.end());
    // The files of study S2 are passed over, and counted.
    EXPECT_EQ(description.GetOtherStudyFileCount(), 2u);
    EXPECT_EQ(description.GetOtherStudyCount(), 1u);
    DD dcm;
    dcm.InspectByReferenceFile(ImportFolders() + "/dcm/slice_2.dcm");
    EXPECT_EQ(dcm.GetOtherStudyFileCount(), 0u);

    // A reference without an instance number is not grouped: the folder's
    // listing goes to the reader, which orders the slices itself.
    DD unnumbered;
    unnumbered.InspectByReferenceFile(ImportFolders() + "/noindex/NOIDX");
    EXPECT_EQ(unnumbered.GetFileType(), DD::DICOM);
    EXPECT_EQ(unnumbered.GetTemplateString(), "NOIDX");
    EXPECT_EQ(InFolder(unnumbered.GetFileList(), ImportFolders() + "/noindex"), (Names{"N1", "N2", "N3", "NOIDX"}));
}

// The series of the reference's study, each described by its last listed
// file; choosing one makes its files the import's.
TEST(DirectoryDescriptionDicom, SeriesSelection)
{
    const std::string folder = ImportFolders() + "/study";
    DD description;
    const std::map<uint32_t, std::string> series = description.InspectForDicomSeriesByReferenceFile(folder + "/IM5");
    EXPECT_EQ(series, (std::map<uint32_t, std::string>{{3, "Axial2"}, {4, "Coronal1"}}));
    EXPECT_EQ(description.GetFileType(), DD::DICOM);
    EXPECT_EQ(description.GetOtherStudyFileCount(), 2u);
    EXPECT_EQ(description.GetOtherStudyCount(), 1u);

    description.SelectDicomFilesBySeries(4);
    EXPECT_EQ(description.GetFileType(), DD::DICOM);
    EXPECT_EQ(InFolder(description.GetFileList(), folder), Range("SER4_%d", 1, 4));

    // Series 3 in listing order, with both files of the repeated number.
    description.SelectDicomFilesBySeries(3);
    EXPECT_EQ(InFolder(description.GetFileList(), folder),
              (Names{"IM1", "IM10", "IM11", "IM12", "IM13", "IM2", "IM3", "IM4", "IM5", "IM6", "IM7", "IM8", "IM9"}));

    // Series 1 belongs to another study.
    description.SelectDicomFilesBySeries(1);
    EXPECT_EQ(description.GetFileType(), DD::Invalid);
    EXPECT_TRUE(description.GetFileList().empty());
    // A selection that failed does not spoil the next one.
    description.SelectDicomFilesBySeries(4);
    EXPECT_EQ(description.GetFileType(), DD::DICOM);
    EXPECT_EQ(InFolder(description.GetFileList(), folder), Range("SER4_%d", 1, 4));

    // A reference without an instance number offers nothing.
    DD unnumbered;
    EXPECT_TRUE(unnumbered.InspectForDicomSeriesByReferenceFile(ImportFolders() + "/noindex/NOIDX").empty());
    EXPECT_EQ(unnumbered.GetFileType(), DD::Invalid);
    EXPECT_TRUE(unnumbered.InspectForDicomSeriesByReferenceFile(ImportFolders() + "/study/README").empty());
    // ... while a numbered reference of that folder does.
    EXPECT_EQ(unnumbered.InspectForDicomSeriesByReferenceFile(ImportFolders() + "/noindex/N2").size(), 1u);

    // Whatever the reference's name, the series holds every DICOM file.
    for (const char* reference : {"MR.1.2.840.10008.9", "x.dcm", "1.2.840.10008.7"})
    {
        DD named;
        EXPECT_EQ(named.InspectForDicomSeriesByReferenceFile(ImportFolders() + "/uid/" + reference).size(), 1u);
        named.SelectDicomFilesBySeries(6);
        EXPECT_EQ(InFolder(named.GetFileList(), ImportFolders() + "/uid"),
                  (Names{"1.2.840.10008.7", "1.2.840.10008.8", "IM0003", "MR.1.2.840.10008.9", "x.dcm"}))
            << reference;
    }
}

// Files with one SOP Instance UID hold one image: the picked file stands for
// its own, else the first in name order (all of these decode); the rest are
// left out as copies. Files without the UID are told apart by instance
// number alone, as before.
TEST(DirectoryDescriptionDicom, FilesOfOneImageCountOnce)
{
    const std::string folder = ImportFolders() + "/copies";
    struct Case
    {
        std::string reference;
        Names files;
    } cases[] = {{"C4", {"C1", "C4"}}, {"C3", {"C3", "C4"}}, {"C2", {"C2", "C4"}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reference);
        DD inspected;
        inspected.InspectByReferenceFile(folder + "/" + c.reference);
        ASSERT_EQ(inspected.GetFileType(), DD::DICOM);
        EXPECT_EQ(InFolder(inspected.GetFileList(), folder), c.files);
        EXPECT_EQ(inspected.GetLeftOutDicomCopyCount(), 2u);
        EXPECT_EQ(inspected.GetLeftOutDicomFiles().size(), 2u);
        EXPECT_TRUE(inspected.GetDamagedDicomImage().empty());

        DD selected;
        EXPECT_EQ(selected.InspectForDicomSeriesByReferenceFile(folder + "/" + c.reference).size(), 1u);
        selected.SelectDicomFilesBySeries(7);
        EXPECT_EQ(selected.GetFileType(), DD::DICOM);
        EXPECT_EQ(InFolder(selected.GetFileList(), folder), c.files);
        EXPECT_EQ(selected.GetLeftOutDicomCopyCount(), 2u);
    }
    const std::string image = DcmdumpValue(folder + "/C1", "0008,0018");
    ASSERT_FALSE(image.empty());
    DD description;
    description.InspectByReferenceFile(folder + "/C4");
    EXPECT_EQ(description.GetLeftOutDicomFiles(),
              (Names{"C2: a copy of the image in C1 (SOP instance " + image + ")",
                     "C3: a copy of the image in C1 (SOP instance " + image + ")"}));

    DD unnamed;
    unnamed.InspectByReferenceFile(ImportFolders() + "/nouid/U1");
    EXPECT_EQ(InFolder(unnamed.GetFileList(), ImportFolders() + "/nouid"), (Names{"U2", "U3"}));
    EXPECT_EQ(unnamed.GetLeftOutDicomCopyCount(), 0u);
}
