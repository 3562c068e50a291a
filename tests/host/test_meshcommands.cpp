// "orvane mesh PROJECT import FILE..." and "orvane mesh PROJECT export DIR"
// without a display, on a converted project: OBJ files python wrote go in,
// come out as OBJ, MTL and PNG that python, assimp and PIL read. Label
// volumes meshed with "from-masks --by-intensity" and exported are measured
// against scikit-image's marching cubes of the same labels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::Headless;
using HostTest::Orvane;
using HostTest::Q;

namespace
{
std::string ExportScript()
{
    return OrvTest::ReadFile(std::string(ORV_MESHIO_SCRIPTS) + "/meshexport.py");
}

std::string LabelScript()
{
    return OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/labelmeshes.py");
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
    // A model without faces is no mesh: refused with the reason, not listed.
    OrvTest::WriteFile(in + "empty.obj", "# no faces\nv 0 0 0\nv 1 0 0\nv 0 1 0\n");
    r = Headless("mesh " + project + " import " + Q(in + "empty.obj"));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output, "not stored: " + in + "empty.obj: no triangles in empty.obj\n");
    // Kinds no reader takes: the kinds that are read are named.
    std::string others;
    for (const char* kind : {"stl", "ply", "gltf"})
    {
        OrvTest::WriteFile(in + "cell." + kind, "solid cell\n");
        others += " " + Q(in + "cell." + kind);
    }
    r = Headless("mesh " + project + " import" + others);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    for (const char* kind : {"stl", "ply", "gltf"})
        EXPECT_NE(r.output.find("not stored: " + in + "cell." + kind + ": Mesh files of kind ." + kind +
                                " are not read; the kinds read are .obj, .fbx, .glb (binary glTF), .stp and .step "
                                "(STEP) and .ng (Neuroglancer meshes)\n"),
                  std::string::npos)
            << r.output;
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

// Every label value of a converted label volume becomes one closed mesh,
// printed and saved into the project: exported, each matches scikit-image's
// surface of that label in place and enclosed volume. The export's frame
// has its origin at the volume's corner, half a voxel from scikit-image's
// first voxel centre; the script moves its surface by that half voxel, so
// positions are compared, not only sizes. A volume of zeros has none. Mesh
// names end in the value the creation matched: 8-bit labels stand in the
// high byte (7 -> 1792), 16-bit ones as they are.
TEST(MeshCommands, ByIntensityMeshesEveryLabelValue)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> meshes; // name ending -> label
    };
    const std::vector<Case> cases = {
        {"ellipsoid", {{"_1792.obj", "7"}}},
        {"two", {{"_1.obj", "1"}, {"_2.obj", "2"}}},
        {"empty", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string dir = OrvTest::MakeScratchDir(std::string("labelmesh_") + c.name);
        const std::string stem = dir + "/" + c.name;
        OrvTest::ProcessResult r = OrvTest::RunPython(LabelScript(), {"make", stem, c.name});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string project = dir + "/p/" + c.name + ".orv";
        r = Headless("convert " + Q(stem + ".tif") + " -o " + Q(project));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // The voxel size the conversion takes from the file.
        r = Headless("info " + Q(stem + ".tif"));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        float voxel[3] = {0.0f, 0.0f, 0.0f};
        const size_t at = r.output.find("Voxel size:");
        ASSERT_NE(at, std::string::npos) << r.output;
        ASSERT_EQ(std::sscanf(r.output.c_str() + at, "Voxel size: %f x %f x %f", &voxel[0], &voxel[1], &voxel[2]), 3)
            << r.output;

        r = Orvane("mesh " + Q(project) + " from-masks --by-intensity");
        if (c.meshes.empty())
        {
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_NE(r.output.find("No mesh was found."), std::string::npos) << r.output;
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.output;
        size_t printed = 0;
        for (const std::string& line : OrvTest::SplitLines(r.output))
            printed += line.find(".obj ") != std::string::npos ? 1 : 0;
        EXPECT_EQ(printed, c.meshes.size()) << r.output;
        r = Headless("mesh " + Q(project) + " export " + Q(dir + "/out"));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        r = OrvTest::RunPython(LabelScript(), {"check", stem + ".npy", dir + "/out", std::to_string(voxel[0]),
                                               std::to_string(voxel[1]), std::to_string(voxel[2])});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        Json::Value result;
        ASSERT_TRUE(Json::Reader().parse(r.output, result)) << r.output;
        const Json::Value& meshes = result["meshes"];
        ASSERT_EQ(meshes.size(), c.meshes.size()) << r.output;
        for (const std::string& file : meshes.getMemberNames())
        {
            SCOPED_TRACE(file);
            const auto label = std::find_if(c.meshes.begin(), c.meshes.end(),
                                            [&](const auto& entry)
                                            {
                                                return file.size() > entry.first.size() &&
                                                       file.compare(file.size() - entry.first.size(),
                                                                    entry.first.size(), entry.first) == 0;
                                            });
            ASSERT_NE(label, c.meshes.end()) << r.output;
            const Json::Value& mesh = meshes[file];
            const Json::Value& expected = result["labels"][label->second];
            EXPECT_EQ(mesh["open_edges"].asInt(), 0);
            EXPECT_EQ(mesh["parts"].asInt(), 1);
            for (Json::ArrayIndex a = 0; a < 3; ++a)
            {
                const double size = expected["high"][a].asDouble() - expected["low"][a].asDouble();
                EXPECT_NEAR(mesh["low"][a].asDouble(), expected["low"][a].asDouble(), 0.04 * size) << "axis " << a;
                EXPECT_NEAR(mesh["high"][a].asDouble(), expected["high"][a].asDouble(), 0.04 * size) << "axis " << a;
            }
            EXPECT_NEAR(mesh["volume"].asDouble(), expected["volume"].asDouble(), 0.04 * expected["volume"].asDouble());
        }
    }
}
