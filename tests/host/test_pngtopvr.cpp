// The PNG to PVR converter as the build runs it: PIL-made pictures in,
// textures out, checked by numpy (pvrtool.py) and loaded by the engine's
// reader on a real context.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxtexture/qxpvrreader.h"

namespace fs = std::filesystem;
using OrvTest::ProcessResult;
using OrvTest::ShellQuote;

namespace
{
const std::string kScript = std::string(ORV_TEST_SOURCE_DIR) + "/pvrtool.py";

ProcessResult Tool(const std::string& arguments)
{
    return OrvTest::RunCommand(ShellQuote(ORV_PVR_TOOL) + " " + arguments + " 2>&1");
}

ProcessResult Python(const std::string& arguments)
{
    return OrvTest::RunCommand(std::string(ORV_PYTHON) + " " + ShellQuote(kScript) + " " + arguments);
}

// A fresh folder of the pictures pvrtool.py makes.
std::string Pictures()
{
    const std::string folder = OrvTest::MakeScratchDir("pictures");
    EXPECT_EQ(Python("make " + ShellQuote(folder)).exitCode, 0);
    return folder;
}

std::string Faces(const std::string& folder)
{
    std::string faces;
    for (int i = 0; i < 6; ++i)
        faces += " " + ShellQuote(folder + "/face" + std::to_string(i) + ".png");
    return faces;
}

void SetAge(const std::string& path, int secondsAgo)
{
    struct utimbuf times;
    times.actime = times.modtime = time(nullptr) - secondsAgo;
    utime(path.c_str(), &times);
}

time_t ModificationTime(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_mtime : 0;
}
} // namespace

TEST(PngToPvr, PayloadAndLevelsAreThePictures)
{
    const std::string folder = Pictures();
    std::string jobs;
    for (const char* name : {"rgba", "rgb", "palette", "grey", "greyalpha", "tall"})
    {
        const std::string png = folder + "/" + name + ".png";
        for (bool mips : {false, true})
        {
            const std::string pvr = folder + "/" + name + (mips ? "-mips" : "") + ".pvr";
            const ProcessResult made = Tool((mips ? "--mips " : "") + ShellQuote(pvr) + " " + ShellQuote(png));
            ASSERT_EQ(made.exitCode, 0) << name << made.output;
            jobs += (jobs.empty() ? "" : " -- ") + ShellQuote(pvr) + (mips ? " 0 " : " 1 ") + ShellQuote(png);
        }
    }
    const ProcessResult checked = Python("check " + jobs);
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

TEST(PngToPvr, SixPicturesMakeACubeMap)
{
    const std::string folder = Pictures();
    const std::string pvr = folder + "/cube.pvr";
    const ProcessResult made = Tool("--cube " + ShellQuote(pvr) + Faces(folder));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const ProcessResult checked = Python("check " + ShellQuote(pvr) + " 1" + Faces(folder));
    EXPECT_EQ(checked.exitCode, 0) << checked.output;

    OrvTest::GLContext context;
    ASSERT_TRUE(context.Valid());
    std::shared_ptr<QX::Texture> texture = QX::Texture::Create();
    QX::ReadPVR(texture, QX::FileHandle(new QX::DiskFile(pvr, QX::IFile::FILE_READ), pvr), false);
    EXPECT_TRUE(texture->cube);
    texture->Bind(0);
    ASSERT_EQ(Python("rgba" + Faces(folder)).exitCode, 0);
    for (int face = 0; face < 6; ++face)
    {
        const std::string png = folder + "/face" + std::to_string(face) + ".png";
        const OrvTest::Pixels<uint8_t> pixels =
            OrvTest::ReadTextureRGBA(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0);
        EXPECT_EQ(std::string(pixels.data.begin(), pixels.data.end()), OrvTest::ReadFile(png + ".rgba")) << face;
    }
}

TEST(PngToPvr, RefusesWhatIsNoTexture)
{
    const std::string folder = Pictures();
    OrvTest::WriteFile(folder + "/notapng.png", "plain text");
    std::string unequal = Faces(folder);
    unequal.replace(unequal.rfind(' '), std::string::npos, " " + ShellQuote(folder + "/odd.png"));
    const std::pair<std::string, std::string> cases[] = {
        {ShellQuote(folder + "/out.pvr") + " " + ShellQuote(folder + "/notapng.png"), "not a readable PNG"},
        {ShellQuote(folder + "/out.pvr") + " " + ShellQuote(folder + "/absent.png"), "not a readable PNG"},
        {"--cube " + ShellQuote(folder + "/out.pvr") + unequal, "differ in size"},
        {"--cube " + ShellQuote(folder + "/out.pvr") + " " + ShellQuote(folder + "/face0.png"), "usage"},
        {"--cube " + ShellQuote(folder + "/out.pvr") +
             std::string(" ") + ShellQuote(folder + "/odd.png") + " " + ShellQuote(folder + "/odd.png") + " " +
             ShellQuote(folder + "/odd.png") + " " + ShellQuote(folder + "/odd.png") + " " +
             ShellQuote(folder + "/odd.png") + " " + ShellQuote(folder + "/odd.png"),
         "square"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        const ProcessResult result = Tool(c.first);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.output.find(c.second), std::string::npos) << result.output;
        EXPECT_FALSE(fs::exists(folder + "/out.pvr"));
        EXPECT_FALSE(fs::exists(folder + "/out.pvr.tmp"));
    }
}

// The build's folder mode: pictures to textures, cube folders to cube maps,
// only stale textures rewritten, textures of removed pictures removed, and the
// stamp touched only when something changed.
TEST(PngToPvr, FolderModeKeepsTexturesInStep)
{
    const std::string pictures = Pictures();
    const std::string source = OrvTest::MakeScratchDir("source");
    const std::string output = OrvTest::MakeScratchDir("output") + "/Textures";
    const std::string stamp = output + ".stamp";
    fs::create_directories(source + "/sub");
    fs::create_directories(source + "/sky.cube");
    fs::copy_file(pictures + "/rgba.png", source + "/a.png");
    fs::copy_file(pictures + "/rgb.png", source + "/sub/b.png");
    const char* faceNames[] = {"posx", "negx", "posy", "negy", "posz", "negz"};
    for (int i = 0; i < 6; ++i)
        fs::copy_file(pictures + "/face" + std::to_string(i) + ".png",
                      source + "/sky.cube/" + faceNames[i] + ".png");
    OrvTest::WriteFile(source + "/notes.txt", "not a picture");
    const std::string run = "--folder " + ShellQuote(source) + " " + ShellQuote(output) + " --stamp " + ShellQuote(stamp);

    ProcessResult result = Tool(run);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::string faces;
    for (const char* face : faceNames)
        faces += " " + ShellQuote(source + "/sky.cube/" + face + ".png");
    result = Python("check " + ShellQuote(output + "/a.pvr") + " 0 " + ShellQuote(source + "/a.png") + " -- " +
                    ShellQuote(output + "/sub/b.pvr") + " 0 " + ShellQuote(source + "/sub/b.png") + " -- " +
                    ShellQuote(output + "/sky.pvr") + " 1" + faces);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_FALSE(fs::exists(output + "/notes.pvr"));
    ASSERT_TRUE(fs::exists(stamp));

    // Nothing changed: nothing is written, the stamp stays.
    for (const auto& entry : fs::recursive_directory_iterator(source))
        SetAge(entry.path().string(), 200);
    for (const std::string& path : {stamp, output + "/a.pvr", output + "/sub/b.pvr", output + "/sky.pvr"})
        SetAge(path, 100);
    // Compared with what was set: the clock may pass a second meanwhile.
    const time_t stampTime = ModificationTime(stamp);
    const time_t textureTime = ModificationTime(output + "/a.pvr");
    ASSERT_EQ(Tool(run).exitCode, 0);
    EXPECT_EQ(ModificationTime(stamp), stampTime);
    EXPECT_EQ(ModificationTime(output + "/a.pvr"), textureTime);

    // A newer picture is converted again; a removed one takes its texture along.
    fs::copy_file(pictures + "/grey.png", source + "/a.png", fs::copy_options::overwrite_existing);
    SetAge(source + "/a.png", 0);
    fs::remove(source + "/sub/b.png");
    ASSERT_EQ(Tool(run).exitCode, 0);
    EXPECT_EQ(Python("check " + ShellQuote(output + "/a.pvr") + " 0 " + ShellQuote(source + "/a.png")).exitCode, 0);
    EXPECT_FALSE(fs::exists(output + "/sub/b.pvr"));
    EXPECT_TRUE(fs::exists(output + "/sky.pvr"));
    EXPECT_GT(ModificationTime(stamp), time(nullptr) - 100);

    // Without a source folder no texture is left.
    fs::remove_all(source);
    ASSERT_EQ(Tool(run).exitCode, 0);
    EXPECT_FALSE(fs::exists(output + "/a.pvr"));
    EXPECT_FALSE(fs::exists(output + "/sky.pvr"));
}
