// "orvane mesh PROJECT import FILE..." and "orvane mesh PROJECT export DIR"
// without a display, on a converted project: OBJ files python wrote go in,
// come out as OBJ, MTL and PNG that python, assimp and PIL read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::Headless;
using HostTest::Q;

namespace
{
std::string ExportScript()
{
    return OrvTest::ReadFile(std::string(ORV_MESHIO_SCRIPTS) + "/meshexport.py");
}
} // namespace

TEST(MeshCommands, ImportThenExportEveryMeshOrThoseNamed)
{
    const std::string dir = OrvTest::MakeScratchDir("meshcommands");
    ASSERT_EQ(OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_CONVERSION_SCRIPTS) + "/makestack.py"),
                                 {dir + "/cells", "20", "10", "6", "uint8", "1", "3", "multipage"})
                  .exitCode,
              0);
    const OrvTest::ProcessResult convert =
        Headless("convert " + Q(dir + "/cells.tif") + " -o " + Q(dir + "/p/cells.orv"));
    ASSERT_EQ(convert.exitCode, 0) << convert.output;
    const std::string project = Q(dir + "/p/cells.orv");
    const OrvTest::ProcessResult made = OrvTest::RunPython(ExportScript(), {"make", dir});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string in = dir + "/in/";
    OrvTest::WriteFile(in + "broken.ng", std::string("\x05\0\0\0", 4));

    // One file that is not stored makes the status 1; the others are stored.
    OrvTest::ProcessResult r = Headless("mesh " + project + " import " + Q(in + "one.obj") + " " + Q(in + "bare.obj") +
                                        " " + Q(in + "broken.ng"));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("stored: " + in + "one.obj as one.obj, 50 vertices, 48 triangles"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("not stored: " + in + "broken.ng"), std::string::npos) << r.output;
    r = Headless("mesh " + project + " import " + Q(in + "three.obj"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    r = Headless("mesh " + project + " list");
    EXPECT_EQ(r.output, "bare.obj 40 38 0 0 0\none.obj 50 48 0 0 0\nthree.obj 60 58 0 0 0\n");

    r = Headless("mesh " + project + " export " + Q(dir + "/out") + " one.obj three.obj");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(OrvTest::RunPython(ExportScript(), {"check", dir, dir + "/out", "one.obj,three.obj"}).output, "ok\n");
    EXPECT_FALSE(OrvTest::RunCommand("test -e " + Q(dir + "/out/bare.obj")).exitCode == 0);
    r = Headless("mesh " + project + " export " + Q(dir + "/all"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(OrvTest::RunPython(ExportScript(), {"check", dir, dir + "/all", "one.obj,three.obj,bare.obj"}).output,
              "ok\n");

    // Refusals: a mesh the project lacks, an experiment it lacks, no file.
    r = Headless("mesh " + project + " export " + Q(dir + "/none") + " nosuch.obj");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    r = Headless("mesh " + project + " import " + Q(in + "one.obj") + " --experiment nosuch");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    r = Headless("mesh " + project + " import");
    EXPECT_EQ(r.exitCode, 2) << r.output;
    r = Headless("mesh " + project + " export " + Q(dir + "/none") + " --everything");
    EXPECT_EQ(r.exitCode, 2) << r.output;
}
