// Skeleton files through the project: each call binds a skeleton manager to
// the experiment's store for its duration and uses the project's frame and
// name. Tables are read back by python's csv.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "annotationfixture.h"
#include "configsettings/configmanager.h"

using AnnotationTest::Annotated;
using ProjectIO::Project;
namespace stdfs = std::filesystem;

namespace
{
std::vector<std::string> FileNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(SkeletonFiles, ExportsAndImportsThroughTheProject)
{
    ConfigManager::SetStringVariable("swcTypes", "1:Soma;3:Basal Dendrite");
    const Annotated a = AnnotationTest::WriteAnnotated("skel", {});
    auto impl = AnnotationTest::OpenAnnotated(a);
    Project p(impl);
    p.AddExperiment("run 2");
    // Files in physical units of voxels of side 2.
    p.SetVoxelSize(glm::vec3(2.0f));
    p.SetCoordinateFrame(ProjectIO::CoordinateFrame(glm::vec3(2.0f), glm::vec3(4.0f)));
    const std::string in = OrvTest::MakeScratchDir("skelin");
    OrvTest::WriteFile(in + "/a.swc", "1 1 10 0 0 2 -1\n2 3 20 0 0 2 1\n");
    OrvTest::WriteFile(in + "/b.swc", "1 3 0 10 0 4 -1\n");
    ASSERT_TRUE(p.ImportSkeletonSWC("default", {in + "/a.swc", in + "/b.swc"}));
    EXPECT_EQ(p.GetNumberOfSkeletonNodes("default"), 3);
    EXPECT_EQ(p.GetNumberOfSkeletonNodes("run 2"), 0);

    const std::string out = OrvTest::MakeScratchDir("skelout") + "/out";
    stdfs::create_directory(out);
    ASSERT_TRUE(p.ExportAdjacencyListCSV("default", out + "/cells.csv"));
    EXPECT_EQ(FileNames(out), (std::vector<std::string>{"cells_adjacency.csv", "cells_positions.csv"}));
    const std::string script = R"PY(
import csv, sys
for name in sys.argv[1:]:
    print(list(csv.reader(open(name, newline=''), skipinitialspace=True)))
)PY";
    EXPECT_EQ(OrvTest::RunPython(script, {out + "/cells_adjacency.csv", out + "/cells_positions.csv"}).output,
              "[['Node ID', 'Adjacent Node IDs'], ['2', '3'], ['3', '2']]\n"
              "[['ID', 'X', 'Y', 'Z', 'Radius', 'Type'], ['2', '10.0000', '0.0000', '0.0000', '2.0000', '1'], "
              "['3', '20.0000', '0.0000', '0.0000', '2.0000', '3'], ['4', '0.0000', '10.0000', '0.0000', '4.0000', "
              "'3']]\n");
    // Without an extension the suffixes follow the whole name.
    ASSERT_TRUE(p.ExportAdjacencyListCSV("default", out + "/plain"));
    EXPECT_TRUE(stdfs::is_regular_file(out + "/plain_adjacency.csv") && stdfs::is_regular_file(out + "/plain_positions.csv"));

    ASSERT_TRUE(p.ExportSkeletonSWC("default", out + "/cells.swc"));
    ASSERT_TRUE(p.ExportSkeletonCSV("default", out + "/t.csv"));
    ASSERT_TRUE(p.ExportSkeletonHOC("default", out + "/cells.hoc"));
    EXPECT_NE(OrvTest::ReadFile(out + "/cells00000.swc").find("#|    Project = skel\n"), std::string::npos);
    EXPECT_NE(OrvTest::ReadFile(out + "/cells00001.swc").find("\n1 3 0 10 0 4 -1\n"), std::string::npos);
    EXPECT_TRUE(stdfs::is_regular_file(out + "/t (1).csv"));

    // An experiment that does not exist: false, nothing written or read.
    const std::string none = OrvTest::MakeScratchDir("skelnone");
    EXPECT_FALSE(p.ExportAdjacencyListCSV("nope", none + "/x.csv"));
    EXPECT_FALSE(p.ExportSkeletonSWC("nope", none + "/x.swc"));
    EXPECT_FALSE(p.ImportSkeletonSWC("nope", {in + "/a.swc"}));
    EXPECT_TRUE(FileNames(none).empty());
    EXPECT_EQ(p.GetNumberOfSkeletonNodes("default"), 3);

    // The HOC export read back replaces the skeleton, the Vaa3D file too;
    // a graph adds to the current experiment.
    ASSERT_TRUE(p.ImportSkeletonHOC("run 2", {out + "/cells.hoc"}));
    EXPECT_EQ(p.GetNumberOfSkeletonNodes("run 2"), 2); // an isolated vertex is no section
    OrvTest::WriteFile(in + "/v.swc", "1 1 4 4 4 1 -1\n");
    ASSERT_TRUE(p.ImportSkeletonSWCFromVaa3D("default", in + "/v.swc", glm::vec3(4.0f)));
    EXPECT_EQ(p.GetNumberOfSkeletonNodes("default"), 1);
    SWCP::Graph graph;
    graph.vertices.emplace_back(8, 1, 0.0, 0.0, 0.0, 1.0f);
    ASSERT_TRUE(p.ImportSWCGraph(graph));
    EXPECT_EQ(p.GetNumberOfSkeletonNodes("default"), 2);
    p.Close();
}
