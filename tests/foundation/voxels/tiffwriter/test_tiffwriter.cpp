// The TIFF series writer, read back by tifffile and described by tiffdump.
// Sources come from numpy as padded rows; the expectations are numpy's.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/tiffwriter/tiffwriter.h"
#include "taskmanager/taskmanager.h"

namespace stdfs = std::filesystem;

namespace
{
// make OUT Z Y X S DTYPE SEED: OUT.npy (z, y, x, s) and OUT.raw, the same
// voxels as rows padded to 4 bytes.
// check TIFF NPY [KEEP] [EXCLUDE]: tifffile's pages equal the array, with
// only the channels KEEP ("0,2") and label EXCLUDE written as 0.
const char* const k_script = R"PY(
import sys
import numpy as np
import tifffile
if sys.argv[1] == 'make':
    out, z, y, x, s, dtype, seed = sys.argv[2], *map(int, sys.argv[3:7]), sys.argv[7], int(sys.argv[8])
    rng = np.random.default_rng(seed)
    dt = np.dtype(dtype)
    if dt.kind == 'f':
        a = rng.standard_normal((z, y, x, s)).astype(dt)
    else:
        a = rng.integers(0, min(np.iinfo(dt).max, 9) + 1, size=(z, y, x, s), dtype=dt)
    np.save(out + '.npy', a)
    row = x * s * dt.itemsize
    pad = (row + 3) // 4 * 4 - row
    with open(out + '.raw', 'wb') as f:
        for plane in a:
            for r in plane:
                f.write(r.tobytes() + b'\xee' * pad)
else:
    tiff, npy = sys.argv[2], sys.argv[3]
    a = np.load(npy)
    if len(sys.argv) > 4 and sys.argv[4]:
        a = a[..., [int(c) for c in sys.argv[4].split(',')]]
    if len(sys.argv) > 5:
        a = np.where(a == int(sys.argv[5]), 0, a)
    with tifffile.TiffFile(tiff) as t:
        pages = [p.asarray() for p in t.pages]
    got = np.stack(pages).reshape(a.shape)
    print('pages', len(pages), 'dtype', got.dtype, 'equal', got.dtype == a.dtype and bool((got == a).all()))
)PY";

// npy is the path of the array file, for the script to load; raw is the contents of the padded
// file, ready to hand to the writer.
struct Source
{
    std::string npy;
    std::string raw;
};

// The sizes go from the slowest axis to the fastest, as in numpy, the reverse of the writer's
// width, height and pages. Integer samples lie between 0 and 9 for each type. Padding bytes are
// 0xee, so padding taken for voxels shows up as a difference.
Source Make(const std::string& name, int z, int y, int x, int s, const std::string& dtype)
{
    const std::string out = OrvTest::MakeScratchDir(name) + "/src";
    const OrvTest::ProcessResult made = OrvTest::RunPython(
        k_script, {"make", out, std::to_string(z), std::to_string(y), std::to_string(x), std::to_string(s), dtype, "7"});
    EXPECT_EQ(made.exitCode, 0);
    return {out + ".npy", OrvTest::ReadFile(out + ".raw")};
}

// Returns the script's line with the page count, the sample type and whether type and voxels both
// match.
std::string Check(const std::string& tiff, const std::string& npy, const std::string& keep = "",
                  const std::string& exclude = "")
{
    // keep is passed even when empty, which the script takes as all channels, so that exclude
    // stays in its place behind it. exclude is left off when empty because the script would try to
    // turn it into a number.
    std::vector<std::string> args = {"check", tiff, npy, keep};
    if (!exclude.empty())
        args.push_back(exclude);
    return OrvTest::RunPython(k_script, args).output;
}

// The tag numbers tiffdump lists for the first page, and its page count.
std::string Tags(const std::string& tiff)
{
    const OrvTest::ProcessResult dump = OrvTest::RunCommand("tiffdump " + OrvTest::ShellQuote(tiff));
    EXPECT_EQ(dump.exitCode, 0);
    std::string tags;
    int pages = 0;
    for (const std::string& line : OrvTest::SplitLines(dump.output))
    {
        // tiffdump starts each page with a line beginning "Directory ", so counting these counts
        // the pages.
        if (line.rfind("Directory ", 0) == 0)
        {
            ++pages;
            continue;
        }
        // A tag line looks like "SampleFormat (339) SHORT (3) 1<1>"; the text between the first
        // pair of brackets, 339, is the number. Later pages are counted but their tags are not
        // collected.
        const size_t open = line.find(" (");
        if (pages == 1 && open != std::string::npos && line.find(") ") != std::string::npos)
            tags += line.substr(open + 2, line.find(')') - open - 2) + " ";
    }
    return tags + "pages " + std::to_string(pages);
}

// Whatever the folder holds besides the named files.
std::vector<std::string> Leftovers(const std::string& folder)
{
    // Each name in the folder is listed, in no fixed order, so callers compare either a single
    // name or the count.
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Runs write in a child process and returns its result (the exit status).
template <typename F> int InChild(F write, bool asNobody, rlim_t fileLimit = RLIM_INFINITY)
{
    // The change of user and the size limit cannot be taken back once applied, so they are
    // confined to a child process.
    const pid_t pid = fork();
    if (pid == 0)
    {
        // The group has to change first: after setuid gives up root, setgid would be refused.
        // Status 100 reports that the switch failed.
        if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        if (fileLimit != RLIM_INFINITY)
        {
            // By default this signal ends the process when the limit is passed. Ignored, it lets
            // the write call fail instead, so the writer sees the error and can return its result.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileLimit, fileLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // _exit skips the exit handlers and buffered output inherited from the test process, which
        // would otherwise run or be written a second time.
        _exit(write());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(TiffWriter, PagesAndTagsAsTifffileAndTiffdumpReadThem)
{
    // bytesPerVoxel covers all samples of a voxel: rg16 has two of 2 bytes, so 4. format is the
    // TIFF sample format, 1 for unsigned integers and 3 for floating point.
    const struct
    {
        std::string name;
        int z, y, x, s;
        std::string dtype;
        int bytesPerVoxel, format;
        std::string bits;
    } cases[] = {
        // Rows of 6 bytes padded to 8.
        {"u16", 1, 2, 3, 1, "uint16", 2, 1, "16"},
        {"rgb8", 3, 5, 7, 3, "uint8", 3, 1, "8 8 8"},
        {"f32", 2, 4, 5, 1, "float32", 4, 3, "32"},
        {"rg16", 2, 3, 1, 2, "uint16", 4, 1, "16 16"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Source src = Make("tw" + c.name, c.z, c.y, c.x, c.s, c.dtype);
        // The output gets a folder apart from the source files, so the listing at the end of the
        // loop sees only what the writer made.
        const std::string tiff = OrvTest::MakeScratchDir("twout" + c.name) + "/" + c.name + ".tiff";
        ASSERT_EQ(WriteTiffPages(src.raw.data(), c.x, c.y, c.z, c.bytesPerVoxel, c.s, c.format, tiff), TIFF_WRITTEN);
        EXPECT_EQ(Check(tiff, src.npy), "pages " + std::to_string(c.z) + " dtype " + c.dtype + " equal True\n");
        EXPECT_EQ(Tags(tiff), "256 257 258 259 262 273 274 277 278 279 284 339 pages " + std::to_string(c.z));
        const std::string dump = OrvTest::RunCommand("tiffdump " + OrvTest::ShellQuote(tiff)).output;
        // The tag holds one value per sample, such as "2<1 1>" for rg16. The three-sample text can
        // be fixed because the only such case has format 1.
        EXPECT_NE(dump.find("SampleFormat (339) SHORT (3) " + std::to_string(c.s) + "<" +
                            (c.s == 1 ? std::to_string(c.format)
                                      : c.s == 2 ? std::to_string(c.format) + " " + std::to_string(c.format)
                                                 : "1 1 1") +
                            ">"),
                  std::string::npos)
            << dump;
        EXPECT_NE(dump.find("BitsPerSample (258) SHORT (3) " + std::to_string(c.s) + "<" + c.bits + ">"),
                  std::string::npos)
            << dump;
        // Photometric is 1, the value for grey with 0 as black, for the three-channel case too.
        EXPECT_NE(dump.find("Photometric (262) SHORT (3) 1<1>"), std::string::npos);
        EXPECT_NE(dump.find("Compression (259) SHORT (3) 1<1>"), std::string::npos);
        EXPECT_NE(dump.find("PlanarConfig (284) SHORT (3) 1<1>"), std::string::npos);
        EXPECT_NE(dump.find("Orientation (274) SHORT (3) 1<1>"), std::string::npos);
        // The finished file is alone in its folder: no temporary file stays behind.
        EXPECT_EQ(Leftovers(stdfs::path(tiff).parent_path().string()), std::vector<std::string>{c.name + ".tiff"});
    }
}

TEST(TiffWriter, ChosenChannelsAndExcludedLabels)
{
    // Channels 0 and 2 of three 8-bit channels, by bits and by the raster
    // form's index list (duplicates and indices past 7 change nothing).
    const Source rgb = Make("twsub", 2, 3, 5, 3, "uint8");
    const std::string folder = OrvTest::MakeScratchDir("twsubout");
    // Bits 0 and 2 of the mask 0b101 choose channels 0 and 2. The source is still described in
    // full, with 3 bytes and 3 samples a voxel.
    ASSERT_EQ(WriteTiffPagesOfChannels(rgb.raw.data(), 5, 3, 2, 3, 3, 1, 0b101, folder + "/bits.tiff"), TIFF_WRITTEN);
    EXPECT_EQ(Check(folder + "/bits.tiff", rgb.npy, "0,2"), "pages 2 dtype uint8 equal True\n");
    const std::string dump = OrvTest::RunCommand("tiffdump " + folder + "/bits.tiff").output;
    EXPECT_NE(dump.find("SamplesPerPixel (277) SHORT (3) 1<2>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("BitsPerSample (258) SHORT (3) 2<8 8>"), std::string::npos) << dump;

    Raster r = Raster::ConstructEmpty(Raster::RGB8, {5, 3, 2});
    // The copy below needs both sides to pad alike: rows of 15 bytes take 16, so 16 * 3 * 2 = 96
    // bytes.
    ASSERT_EQ(r.GetDataSize(), rgb.raw.size());
    std::memcpy(r.GetData(), rgb.raw.data(), rgb.raw.size());
    // The list names 2 before 0, yet the file has channel 0 first: the list says which channels to
    // write, not their order.
    ASSERT_EQ(WriteTiffFile(r, 3, {2, 0, 2, 9}, folder + "/list.tiff", false), TIFF_WRITTEN);
    EXPECT_EQ(Check(folder + "/list.tiff", rgb.npy, "0,2"), "pages 2 dtype uint8 equal True\n");
    // The form without a list writes all three channels.
    ASSERT_EQ(WriteTiffFile(r, 3, folder + "/all.tiff", false), TIFF_WRITTEN);
    EXPECT_EQ(Check(folder + "/all.tiff", rgb.npy), "pages 2 dtype uint8 equal True\n");
    // No channel chosen: no file.
    EXPECT_EQ(WriteTiffFile(r, 3, {}, folder + "/none.tiff", false), TIFF_NOT_CREATED);
    EXPECT_FALSE(stdfs::exists(folder + "/none.tiff"));

    // Label 5 (bit 5 of byte 0) written as 0; 0 stays 0. Odd width: padded rows.
    const Source labels = Make("twlab", 3, 4, 5, 1, "uint16");
    // All bits start clear, so label 5 alone is excluded and the other labels must come through
    // unchanged.
    std::vector<uint8_t> excluded(k_tiffExclusionBytes, 0);
    excluded[0] = 1u << 5;
    ASSERT_EQ(WriteTiffPagesWithExclusion(reinterpret_cast<const uint16_t*>(labels.raw.data()), 5, 4, 3,
                                          excluded.data(), folder + "/labels.tiff"),
              TIFF_WRITTEN);
    EXPECT_EQ(Check(folder + "/labels.tiff", labels.npy, "", "5"), "pages 3 dtype uint16 equal True\n");
    // Unlike the pages tested above, a file written with exclusion has no SampleFormat tag (339).
    const std::string tags = Tags(folder + "/labels.tiff");
    EXPECT_EQ(tags.find("339"), std::string::npos) << tags;
    Raster l = Raster::ConstructEmpty(Raster::R16, {5, 4, 3});
    std::memcpy(l.GetData(), labels.raw.data(), labels.raw.size());
    // With true as the last argument the write may still be under way when the call returns, so
    // the file is read only after Wait. The raster and the exclusion bits stay in scope until
    // then.
    ASSERT_EQ(WriteTiffFileWithExclusion(l, excluded.data(), folder + "/async.tiff", true), TIFF_WRITTEN);
    TaskManager::GetInstance()->Wait();
    EXPECT_EQ(Check(folder + "/async.tiff", labels.npy, "", "5"), "pages 3 dtype uint16 equal True\n");
}

TEST(TiffWriter, BigTiffFromFourGibibytesOfRows)
{
    const uint64_t g4 = uint64_t(1) << 32;
    const struct
    {
        // The limit counts from exactly 4 GiB: 65536 * 32768 * 2 is 2^32 and needs BigTIFF, while
        // rows 4 bytes shorter come to 262144 bytes less and do not. In the last case the plain
        // 64-bit product would wrap to 0.
        uint64_t row, height, pages;
        bool big;
    } cases[] = {
        {g4 - 1, 1, 1, false},
        {g4, 1, 1, true},
        {1u << 16, 1u << 15, 2, true},
        {(1u << 16) - 4, 1u << 15, 2, false},
        {8, 2, 1, false},
        {g4, g4, g4, true}, // no wrap-around
    };
    for (const auto& c : cases)
        EXPECT_EQ(TiffWriter::NeedsBigTiff(c.row, c.height, c.pages), c.big) << c.row << " " << c.height;
}

TEST(TiffWriter, FilesThatCannotBeMadeOrAreCutShortLeaveNothing)
{
    // Each page takes 256 * 256 * 2 = 131072 bytes, far more than the size limit used further
    // down.
    const Source src = Make("twfail", 2, 256, 256, 1, "uint16");
    const std::string folder = OrvTest::MakeScratchDir("twfailout");
    const std::string closed = folder + "/closed";
    stdfs::create_directory(closed);
    // Reading and entering stay allowed but nobody may write, so no file can be created inside.
    stdfs::permissions(closed, stdfs::perms::owner_read | stdfs::perms::owner_exec | stdfs::perms::group_read |
                                   stdfs::perms::group_exec | stdfs::perms::others_read | stdfs::perms::others_exec);
    // Root writes anywhere: the write runs as nobody then, who must reach
    // the folders through the scratch root for the closed one alone to
    // refuse: a folder open to all takes the same file.
    const bool root = geteuid() == 0;
    const std::string open = folder + "/open";
    stdfs::create_directory(open);
    stdfs::permissions(open, stdfs::perms::all);
    // Search permission for others is added to the folder and its parents, but only as far up as
    // the scratch root; the prefix test leaves everything above it as it was.
    if (root)
        for (stdfs::path p = folder; p.has_parent_path() && p != p.parent_path(); p = p.parent_path())
            if (p.string().rfind(OrvTest::ScratchRoot(), 0) == 0)
                stdfs::permissions(p, stdfs::perms::others_exec, stdfs::perm_options::add);
    // The counterpart to the refusal below: the same call, as the same user, succeeds when the
    // folder is open.
    EXPECT_EQ(InChild([&] { return WriteTiffPages(src.raw.data(), 256, 256, 2, 2, 1, 1, open + "/x.tiff"); }, root),
              TIFF_WRITTEN);
    EXPECT_TRUE(stdfs::exists(open + "/x.tiff"));
    // Removed so that the later listing of the folder should find "closed" and nothing else.
    stdfs::remove_all(open);
    EXPECT_EQ(InChild([&] { return WriteTiffPages(src.raw.data(), 256, 256, 2, 2, 1, 1, closed + "/x.tiff"); }, root),
              TIFF_NOT_CREATED);
    EXPECT_TRUE(stdfs::is_empty(closed));
    // A missing parent folder fails for root as well, so this call needs no child process.
    EXPECT_EQ(WriteTiffPages(src.raw.data(), 256, 256, 2, 2, 1, 1, folder + "/missing/x.tiff"), TIFF_NOT_CREATED);

    // A file size limit makes libtiff's strip writes fail part way.
    const std::string cut = folder + "/cut.tiff";
    // 20000 bytes is less than one page, so the file can be created but its rows cannot all be
    // written: a different result from a file that never came to be.
    EXPECT_EQ(InChild([&] { return WriteTiffPages(src.raw.data(), 256, 256, 2, 2, 1, 1, cut); }, false, 20000),
              TIFF_ROW_REFUSED);
    EXPECT_EQ(Leftovers(folder), std::vector<std::string>{"closed"});
    // An older file at the path stays as it was.
    OrvTest::WriteFile(cut, "older");
    // The write fails at the same point, but now an earlier file is at the path and must keep its
    // contents.
    EXPECT_EQ(InChild([&] { return WriteTiffPages(src.raw.data(), 256, 256, 2, 2, 1, 1, cut); }, false, 20000),
              TIFF_ROW_REFUSED);
    EXPECT_EQ(OrvTest::ReadFile(cut), "older");
    // No pixels: nothing.
    EXPECT_EQ(WriteTiffFile(Raster(), 1, folder + "/empty.tiff", false), TIFF_NOT_CREATED);
    EXPECT_FALSE(stdfs::exists(folder + "/empty.tiff"));
}

TEST(TiffWriter, WritesStartedTogetherLandAtTheirOwnPaths)
{
    const Source a = Make("twa", 3, 40, 33, 1, "uint16");
    const Source b = Make("twb", 5, 17, 60, 1, "uint8");
    const std::string folder = OrvTest::MakeScratchDir("twtogether");
    // Each thread stores into its own element and the vector is never resized, so no lock is
    // needed. -1 marks a write that has not reported.
    std::vector<int> results(8, -1);
    std::vector<std::thread> threads;
    // i is captured by value because the loop goes on changing it while the threads run; the rest
    // is captured by reference and outlives them.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            const std::string path = folder + "/" + std::to_string(i) + ".tiff";
            // Odd numbers write the 8-bit source of 5 pages and even ones the 16-bit source of 3,
            // so output that got mixed up would differ in type and page count.
            results[i] = i % 2 ? WriteTiffPages(b.raw.data(), 60, 17, 5, 1, 1, 1, path)
                               : WriteTiffPages(a.raw.data(), 33, 40, 3, 2, 1, 1, path);
        });
    // Every thread has to finish before its result and its file are looked at.
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(results[i], TIFF_WRITTEN);
        EXPECT_EQ(Check(folder + "/" + std::to_string(i) + ".tiff", i % 2 ? b.npy : a.npy),
                  i % 2 ? "pages 5 dtype uint8 equal True\n" : "pages 3 dtype uint16 equal True\n")
            << i;
    }
    // Eight names exactly: the writes did not replace one another's files or leave temporary ones.
    EXPECT_EQ(Leftovers(folder).size(), 8u);
}
