// A saved look as a host uses it: captured from one project, applied to a
// project of another experiment, found there by plyvel with the same bytes,
// and drawn by `orvane render` exactly as the original, unlike an untouched
// copy (compared by numpy).
#include <memory>
#include <string>
#include <vector>

#include "datalibraries/shadersettinglibrary/shadersettinglibrary.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "recordlibrarytest.h"

using namespace RecordLibraryTest;

namespace
{
// A 16-voxel cube of rising values, written and closed; its block file.
std::string WriteCube(const std::string& parent, const std::string& name)
{
    {
        ProjectIO::Project made = ProjectIO::CreateProject(parent, name);
        made.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(16), 1, 0);
        Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(16));
        for (int z = 0; z < 16; ++z)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    raster.GetScanLinePtr(y, z)[x] = static_cast<unsigned char>((x + y + z) * 5);
        EXPECT_TRUE(made.AddBlock(raster, 0, 0, made.GetReserver().Reserve(16384), false));
        made.FinilizeConversion();
        made.Close();
    }
    return parent + "/" + name + "/" + name + ".orv";
}

std::string Text(const std::string& value)
{
    const auto n = static_cast<int32_t>(value.size());
    return std::string(reinterpret_cast<const char*>(&n), 4) + value;
}
} // namespace

class ShaderSettingLooks : public Fixture
{
};

TEST_F(ShaderSettingLooks, AppliedLookDrawsAsTheOriginal)
{
    const std::string parent = OrvTest::MakeScratchDir("looks");
    const std::string a = WriteCube(parent, "a");
    const std::string b = WriteCube(parent, "b");
    const std::string c = WriteCube(parent, "c");
    ShaderSettingLibrary library;
    library.ReloadLibrary();
    {
        ProjectIO::Project project = ProjectIO::OpenProject(a);
        ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
        ProjectIO::DBAccessor db = project.GetDBAccessor();
        ASSERT_TRUE(db.PutRaw("default::activeRenderer", Text("Surface")));
        ASSERT_TRUE(db.PutRaw("default::palette", std::string("\x03\0\0\0", 4)));
        ASSERT_TRUE(db.PutRaw("default::renders::Surface::u_intensity", Text("0.2")));
        ASSERT_TRUE(library.AddShaderSetting("look", project));
        project.Close();
    }
    for (const std::string& path : {b, c})
    {
        ProjectIO::Project project = ProjectIO::OpenProject(path);
        ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
        project.AddExperiment("other");
        project.SetExperiment("other");
        if (path == b)
            library.LoadShaderSetting("look", project);
        project.Close();
    }

    // Each key of the look under "other::" in b, with a's bytes.
    const OrvTest::ProcessResult keys = OrvTest::RunPython(R"(
import json, plyvel, sys, tempfile, zipfile
def store(archive):
    folder = tempfile.mkdtemp()
    zipfile.ZipFile(archive).extractall(folder)
    db = plyvel.DB(folder, create_if_missing=False)
    kv = dict(db.iterator())
    db.close()
    return kv
a, b = store(sys.argv[1]), store(sys.argv[2])
look = [k for k in a if k in (b'default::activeRenderer', b'default::palette', b'default::colorSwitch::')
        or k.startswith(b'default::renders::')]
assert len(look) == 3, look
for k in look:
    other = b'other::' + k[len(b'default::'):]
    assert b.get(other) == a[k], (other, b.get(other), a[k])
print('ok')
)",
                                                           {parent + "/a/a.ovm", parent + "/b/b.ovm"});
    EXPECT_EQ(keys.output, "ok\n");

    const std::string shots = OrvTest::MakeScratchDir("looks-shots");
    for (const char* name : {"a", "b", "c"})
    {
        const OrvTest::ProcessResult shot = OrvTest::RunCommand(
            OrvTest::ShellQuote(ORV_HOST_PATH) + " render " + OrvTest::ShellQuote(parent + "/" + name + "/" + name + ".orv") +
            " -o " + OrvTest::ShellQuote(shots + "/" + name + ".png") + " --size 160x120 --view front 2>&1 </dev/null");
        ASSERT_EQ(shot.exitCode, 0) << shot.output;
    }
    // Two renders of one project differ by the renderer's jitter (a level or
    // two on average); a different look differs by far more.
    const OrvTest::ProcessResult compare = OrvTest::RunPython(R"(
import sys
import numpy as np
from PIL import Image
a, b, c = (np.asarray(Image.open(sys.argv[1] + '/' + n + '.png').convert('RGB')).astype(int) for n in 'abc')
print('same' if np.abs(a - b).mean() < 4 else 'a and b differ by %f' % np.abs(a - b).mean())
print('differ' if np.abs(b - c).mean() > 20 else 'b and c differ by only %f' % np.abs(b - c).mean())
)",
                                                              {shots});
    ASSERT_EQ(compare.exitCode, 0) << compare.output;
    EXPECT_EQ(compare.output, "same\ndiffer\n");
}
