/*
 * Meshes shapes generated by an oracle script, once plainly and once simplified, and dumps both
 * meshes as binary files for the script to compare. A further run drives the simplifier directly,
 * because the script also wants the iteration count. The asserts are fatal, so a shape that fails
 * one ends the whole call and the shapes after it are not tried.
 */
#pragma once

// The simplifier against VTK's quadric decimation on shapes of mcoracle.py,
// shared by the main and the slow test executables.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/marchingcubes/meshsimplifier.h"
#include "foundation/voxels/raster/raster.h"

namespace SimplifierCheck
{
// Appends the bytes as they lie in memory, so T has to be trivially copyable, and its width and
// byte order become part of the dump's layout.
template <typename T>
inline void Put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

inline std::string WriteMesh(const MarchingCubesMesh& mesh, const std::string& name)
{
    std::string out;
    Put(out, mesh.vertexCount);
    Put(out, mesh.triangleCount);
    // A zero component count and a zero flag: no component arrays follow the indices, even if the
    // mesh has some.
    Put(out, uint64_t(0));
    Put(out, uint64_t(0));
    out.append(reinterpret_cast<const char*>(mesh.vertices.data()), mesh.vertices.size() * 16);
    out.append(reinterpret_cast<const char*>(mesh.indices.data()), mesh.indices.size() * 8);
    // Room for the two bounding box corners, three floats each, left at zero.
    out.append(24, '\0');
    const std::string path = OrvTest::ScratchRoot() + "/" + name;
    OrvTest::WriteFile(path, out);
    return path;
}
} // namespace SimplifierCheck

// Each shape of mcoracle.py meshed, simplified as the assembly does it and
// checked by the oracle against VTK's quadric decimation.
inline void CheckSimplifiedAgainstVtk(const std::vector<std::string>& shapes)
{
    const std::string folder = OrvTest::MakeScratchDir("simplify");
    const std::string oracle = std::string(ORV_TEST_SOURCE_DIR) + "/mcoracle.py";
    ASSERT_EQ(OrvTest::RunCommand(std::string(ORV_PYTHON) + " " + OrvTest::ShellQuote(oracle) + " shapes " +
                                  OrvTest::ShellQuote(folder))
                  .exitCode,
              0);
    for (const std::string& name : shapes)
    {
        SCOPED_TRACE(name);
        glm::ivec3 size;
        std::istringstream(OrvTest::ReadFile(folder + "/" + name + ".txt")) >> size.x >> size.y >> size.z;
        // Two bytes per voxel with x fastest. The index 2 * i below takes the first byte of voxel
        // i, so a label counts as inside by that byte alone.
        const std::string bytes = OrvTest::ReadFile(folder + "/" + name + ".raw");
        // N cubes need N + 1 corners per axis. The loops stop at size, so the last planes stay as
        // ConstructEmpty left them and close the surface on the far sides.
        Raster raster = Raster::ConstructEmpty(Raster::R8, size + 1);
        for (int z = 0; z < size.z; ++z)
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x)
                    raster.GetScanLinePtr(y, z)[x] =
                        bytes[2 * (static_cast<size_t>(x) + size.x * (y + static_cast<size_t>(size.y) * z))];
        MarchingCubesResults results;
        MarchingCubes::ExtractMask(raster, CubeRange{glm::ivec3(0), size}, glm::ivec3(0), size, results, 0);
        const auto input = MarchingCubes::AssembleMesh(results, false, 1);
        const auto simplified = MarchingCubes::AssembleSimplifiedMesh(results, false, 1);

        // The same run by hand, for the iteration it stopped at.
        MeshSimplifier s;
        s.Load(*input);
        // Target and settings have to equal those of AssembleSimplifiedMesh, or the iteration
        // reported below belongs to another run; the two count checks guard this. The division
        // truncates: 1000 triangles give a target of 333.
        s.Simplify(static_cast<int32_t>(input->triangleCount) / 3, 7.0, false);
        ASSERT_EQ(s.triangles.size(), simplified->triangleCount);
        ASSERT_EQ(s.vertices.size(), simplified->vertexCount);

        const OrvTest::ProcessResult result =
            OrvTest::RunCommand(std::string(ORV_PYTHON) + " " + OrvTest::ShellQuote(oracle) + " simplified " +
                                OrvTest::ShellQuote(SimplifierCheck::WriteMesh(*input, name + "-input.mesh")) + " " +
                                OrvTest::ShellQuote(SimplifierCheck::WriteMesh(*simplified, name + "-simplified.mesh")) + " " +
                                std::to_string(s.GetLastIteration()));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::cout << result.output;
        const std::string tag = name + "-simplified.mesh/";
        // The newline in the search text keeps a check from being satisfied by a longer name that
        // merely begins with it.
        for (const std::string check : {"third", "no-zero-area", "no-flip", "hausdorff"})
            EXPECT_NE(result.output.find("ok " + tag + check + "\n"), std::string::npos) << check << "\n"
                                                                                         << result.output;
    }
}
