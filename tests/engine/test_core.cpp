#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bindings/csharpcallback.h"
#include "common/testsupport.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "datalibraries/pythonscriptlibrary/pythonscriptlibrary.h"
#include "datalibraries/shadersettinglibrary/shadersettinglibrary.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "datalibraries/teleprompterscriptlibrary/teleprompterscriptlibrary.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "qxframework/qxtextengine/textengine.h"

// Neither constructor without graphics needs a display.
TEST(Core, WithoutGraphicsAndDataOnlyBuildWithoutADisplay)
{
    unsetenv("DISPLAY");
    {
        Core core(glm::ivec2(96, 96), false, true);
        EXPECT_EQ(core.GetVRWorldTransform(), nullptr);
        EXPECT_EQ(core.GetLabelTextureFactory(), nullptr);
        EXPECT_EQ(TextEngine::GetInstance()->GetTypefaceCount(), 0u) << "fonts belong to the graphics";
        EXPECT_TRUE(core.GetTorchMode());
        EXPECT_EQ(core.GetBuildNumber(), 0);
        EXPECT_EQ(core.GetVRamSizeGLint(), 0);
        EXPECT_EQ(core.GetHWND(), nullptr);
        EXPECT_EQ(core.GetWhisperRunner(), nullptr);
    }
    {
        Core core;
        EXPECT_EQ(core.GetVRWorldTransform(), nullptr);
        EXPECT_FALSE(core.GetTorchMode());
    }
}

namespace
{
class CountingCallback : public CSharpCallback
{
public:
    void PerformVoidCallback() override { ++calls; }
    int calls = 0;
};
} // namespace

TEST(Core, CloseRequestReachesTheHostOnlyWhenItListens)
{
    Core core;
    core.CloseOrvaneFromLayoutManager();
    CountingCallback callback;
    core.SetCloseOrvaneFromLayoutManagerCallback(&callback);
    core.CloseOrvaneFromLayoutManager();
    EXPECT_EQ(callback.calls, 1);
    core.SetCloseOrvaneFromLayoutManagerCallback(nullptr);
    core.CloseOrvaneFromLayoutManager();
    EXPECT_EQ(callback.calls, 1);
}

// Both constructors build the volume library first and load it; a library
// file with members of wrong types does not keep Core from starting.
TEST(Core, BuildsTheVolumeLibraryFromADamagedFile)
{
    const std::string programData = OrvTest::MakeScratchDir("programdata");
    setenv("ORVANE_PROGRAM_DATA", programData.c_str(), 1);
    const OrvTest::ProcessResult written = OrvTest::RunPython(R"(
import json, sys
json.dump({'Folders': 'A', 'Hashes': [], 'Projects': {
              'good': {'name': 'good', 'path': '/p/good.orv'},
              'bad': {'name': 'bad', 'grade': [], 'local': 'no'}}},
          open(sys.argv[1], 'w'))
)", {programData + "/OrvaneProjectsLibrary.json"});
    ASSERT_EQ(written.exitCode, 0);
    {
        Core core;
        ASSERT_NE(core.GetVolumeLibrary(), nullptr);
        EXPECT_TRUE(core.GetVolumeLibrary()->HasEntry("good"));
        EXPECT_FALSE(core.GetVolumeLibrary()->HasEntry("bad"));
        EXPECT_EQ(core.GetRoom(), nullptr) << "the room belongs to the full construction";
    }
    Core withoutGraphics(glm::ivec2(96, 96), false);
    ASSERT_NE(withoutGraphics.GetVolumeLibrary(), nullptr);
    EXPECT_EQ(withoutGraphics.GetVolumeLibrary()->GetLibraryEntries().size(), 1u);
}

// Both constructors build the script and shader setting libraries and load
// them; record files cut short (python's struct) do not keep Core from
// starting: the script libraries adopt their folders again, the shader
// settings keep their whole records.
TEST(Core, BuildsTheRecordLibrariesFromDamagedFiles)
{
    const std::string programData = OrvTest::MakeScratchDir("programdata");
    setenv("ORVANE_PROGRAM_DATA", programData.c_str(), 1);
    const std::string damage = R"(
import os, struct, sys, time
def text(b): return struct.pack('<i', len(b)) + b
root = sys.argv[1]
for folder in ('pythonScripts', 'scripts', 'shaderSettings'):
    os.makedirs(os.path.join(root, folder), exist_ok=True)
open(os.path.join(root, 'pythonScripts/a.py'), 'w').write('print(1)')
os.utime(os.path.join(root, 'pythonScripts/a.py'), (time.time() - 3600, time.time() - 3600))
open(os.path.join(root, 'pythonScripts/PythonScriptRecords.bin'), 'wb').write(struct.pack('<i', 3) + text(b'x')[:3])
open(os.path.join(root, 'scripts/ScriptRecords.bin'), 'wb').write(struct.pack('<i', -1))
first = struct.pack('<I', 2) + text(b'first') + text(b'') + struct.pack('<iii', 0, 0, 0)
open(os.path.join(root, 'shaderSettings/ShaderSettingRecords.bin'), 'wb').write(
    struct.pack('<i', 2) + first + struct.pack('<I', 2) + text(b'second')[:6])
)";
    for (bool dataOnly : {true, false})
    {
        SCOPED_TRACE(dataOnly);
        ASSERT_EQ(OrvTest::RunPython(damage, {programData}).exitCode, 0);
        std::unique_ptr<Core> core(dataOnly ? new Core() : new Core(glm::ivec2(96, 96), false));
        ASSERT_NE(core->GetPythonScriptLibrary(), nullptr);
        ASSERT_NE(core->GetTeleprompterScriptLibrary(), nullptr);
        ASSERT_NE(core->GetShaderSettingLibrary(), nullptr);
        EXPECT_EQ(core->GetPythonScriptLibrary()->GetScriptNames(), std::vector<boost::filesystem::path>{"a"});
        EXPECT_TRUE(core->GetTeleprompterScriptLibrary()->GetScriptNames().empty());
        EXPECT_TRUE(core->GetTeleprompterScriptLibrary()->GetIsDirty());
        EXPECT_EQ(core->GetShaderSettingLibrary()->GetShaderSettingNames(), std::vector<std::string>{"first"});
    }
}

// Both constructors build the supplemental and narration libraries after
// the volume library and load them: their index files come from the
// folders found.
TEST(Core, BuildsTheSupplementalAndNarrationLibraries)
{
    const std::string programData = OrvTest::MakeScratchDir("programdata");
    setenv("ORVANE_PROGRAM_DATA", programData.c_str(), 1);
    OrvTest::RunCommand("mkdir -p " + OrvTest::ShellQuote(programData + "/supplemental/show") + " " +
                        OrvTest::ShellQuote(programData + "/narration"));
    OrvTest::WriteFile(programData + "/narration/talk.ovn", "n");
    {
        Core core;
        ASSERT_NE(core.GetSupplementalLibrary(), nullptr);
        ASSERT_NE(core.GetNarrationLibrary(), nullptr);
        EXPECT_EQ(core.GetSupplementalLibrary()->GetFolders().size(), 1u);
        EXPECT_EQ(core.GetNarrationLibrary()->GetFileNames(), std::vector<std::string>{"talk"});
    }
    std::remove((programData + "/narrationLibrary.json").c_str());
    Core withoutGraphics(glm::ivec2(96, 96), false);
    EXPECT_EQ(withoutGraphics.GetNarrationLibrary()->GetFiles().size(), 1u);
    EXPECT_NE(OrvTest::ReadFile(programData + "/narrationLibrary.json").find("narration/talk.ovn"), std::string::npos);
    EXPECT_NE(OrvTest::ReadFile(programData + "/supplementalLibrary.json").find("supplemental/show"),
              std::string::npos);
}
