// The VR selector's own file work: fresh screenshot names created
// exclusively (never through a link, never over a picture), screenshots as
// PNG files checked by PIL, and the headset help picture read through a
// private temporary file and centred on a 3:2 canvas, against numpy.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "../common/testsupport.h"
#include "../engine/enginetestsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "taskmanager/taskmanager.h"
#include "vrselector/vrselector.h"

namespace
{
namespace fs = boost::filesystem;

std::vector<std::string> FolderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    if (fs::is_directory(folder))
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The raster's rows in stored order, without row padding.
std::string Unpadded(const Raster& raster)
{
    std::string bytes;
    const glm::ivec3 size = raster.GetSize();
    for (int y = 0; y < size.y; ++y)
    {
        const unsigned char* row = raster.GetScanLinePtr(y, 0);
        bytes.append(reinterpret_cast<const char*>(row), raster.GetScanLineSize());
    }
    return bytes;
}
} // namespace

TEST(SelectorFiles, FreshNamesSkipTakenNamesAndLinks)
{
    const std::string folder = OrvTest::MakeScratchDir("fresh");
    OrvTest::WriteFile(folder + "/shot.png", "first");
    OrvTest::WriteFile(folder + "/shot_1.png", "second");
    // A planted link must neither be followed nor replaced.
    const std::string target = OrvTest::MakeScratchDir("elsewhere") + "/victim";
    OrvTest::WriteFile(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), (folder + "/shot_2.png").c_str()), 0);
    ASSERT_EQ(symlink((folder + "/nowhere").c_str(), (folder + "/shot_3.png").c_str()), 0);

    EXPECT_EQ(VRSelector::CreateFreshFile(folder, "shot", ".png"), "shot_4.png");
    EXPECT_EQ(VRSelector::CreateFreshFile(folder, "shot", ".png"), "shot_5.png");
    EXPECT_EQ(OrvTest::ReadFile(folder + "/shot.png"), "first");
    EXPECT_EQ(OrvTest::ReadFile(folder + "/shot_1.png"), "second");
    EXPECT_EQ(OrvTest::ReadFile(target), "keep");
    EXPECT_FALSE(fs::exists(folder + "/nowhere"));
    struct stat info;
    ASSERT_EQ(stat((folder + "/shot_4.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);

    EXPECT_EQ(VRSelector::CreateFreshFile(folder + "/missing", "shot", ".png"), "");
}

TEST(SelectorFiles, ScreenshotsInTheSameSecondGetTheirOwnFiles)
{
    // 5 x 3 RGB, odd width (padded rows), value = 40 y + 7 x + channel.
    Raster picture = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(5, 3, 1));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                picture.GetScanLinePtr(y, 0)[x * 3 + c] = static_cast<unsigned char>(40 * y + 7 * x + c);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i)
        names.push_back(VRSelector::SaveScreenshot(picture));
    // The capture may reuse its raster at once.
    std::memset(picture.GetData(), 0, picture.GetDataSize());
    TaskManager::GetInstance()->Wait();
    ASSERT_EQ(names.size(), 3u);
    for (const std::string& name : names)
        ASSERT_FALSE(name.empty());
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[1], names[2]);
    EXPECT_NE(names[0], names[2]);
    const fs::path folder = QX::FileSystem::GetLocationRoot(QX::Location::UserPictures);
    // Stored bottom-up: the last stored row is the picture's top.
    const char* check = R"(
import sys
import numpy as np
from PIL import Image
y, x, c = np.mgrid[0:3, 0:5, 0:3]
expected = np.flipud((40 * y + 7 * x + c).astype(np.uint8))
for path in sys.argv[1:]:
    image = np.asarray(Image.open(path).convert('RGB'))
    print('ok' if image.shape == expected.shape and (image == expected).all() else 'bad ' + path)
)";
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back((folder / name).string());
    const OrvTest::ProcessResult result = OrvTest::RunPython(check, paths);
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "ok\nok\nok\n");
}

TEST(SelectorFiles, HelpPictureIsCentredOnAThreeByTwoCanvas)
{
    EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    const std::string resources = OrvTest::MakeScratchDir("tvpictures");
    QX::FileSystem::AddResourcesSearchPath(resources);
    // Random pictures of each shape: wide, exactly 3:2, tall, a single
    // pixel; RGB and RGBA. numpy writes the expected canvas bottom-up.
    const char* make = R"(
import sys
import numpy as np
from PIL import Image
folder = sys.argv[1]
rng = np.random.default_rng(7)
for w, h, c in [(9, 4, 3), (3, 2, 3), (6, 4, 4), (5, 7, 3), (1, 1, 4), (2, 11, 3), (400, 200, 3), (300, 300, 4)]:
    picture = rng.integers(0, 256, size=(h, w, c), dtype=np.uint8)
    Image.fromarray(picture).save('%s/tv_%dx%d.png' % (folder, w, h))
    f = np.float32
    if f(w) / f(h) >= f(1.5):
        cw, ch = w, int(f(w) * f(0.6666667))
    else:
        cw, ch = int(f(h) * f(1.5)), h
    canvas = np.zeros((ch, cw, c), dtype=np.uint8)
    x0, y0 = (cw - w) // 2, int(f(ch - h) * f(0.5))
    canvas[y0:y0 + h, x0:x0 + w] = np.flipud(picture)
    open('%s/tv_%dx%d.raw' % (folder, w, h), 'wb').write(canvas.tobytes())
    print(w, h, cw, ch)
)";
    const OrvTest::ProcessResult made = OrvTest::RunPython(make, {resources});
    ASSERT_EQ(made.exitCode, 0);
    const fs::path temp = QX::FileSystem::GetLocationRoot(QX::Location::Temp);
    const std::vector<std::string> tempBefore = FolderNames(temp);
    int cases = 0;
    for (const std::string& line : OrvTest::SplitLines(made.output))
    {
        int w = 0, h = 0, cw = 0, ch = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %d", &w, &h, &cw, &ch), 4);
        const std::string stem = "tv_" + std::to_string(w) + "x" + std::to_string(h);
        const Raster read = VRSelector::ReadHelpPicture(stem + ".png");
        ASSERT_TRUE(read.Valid()) << stem;
        const Raster canvas = VRSelector::MakeTelevisionPicture(read);
        ASSERT_TRUE(canvas.Valid()) << stem;
        EXPECT_EQ(canvas.GetSize(), glm::ivec3(cw, ch, 1)) << stem;
        EXPECT_EQ(canvas.GetDataType(), read.GetDataType()) << stem;
        EXPECT_TRUE(Unpadded(canvas) == OrvTest::ReadFile(resources + "/" + stem + ".raw")) << stem;
        ++cases;
    }
    EXPECT_EQ(cases, 8);
    // Each private copy is gone once read.
    EXPECT_EQ(FolderNames(temp), tempBefore);

    // Missing or broken pictures give nothing, and leave nothing behind.
    OrvTest::WriteFile(resources + "/broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "cut");
    EXPECT_FALSE(VRSelector::ReadHelpPicture("broken.png").Valid());
    EXPECT_FALSE(VRSelector::ReadHelpPicture("absent.png").Valid());
    EXPECT_FALSE(VRSelector::MakeTelevisionPicture(Raster()).Valid());
    EXPECT_EQ(FolderNames(temp), tempBefore);
}
